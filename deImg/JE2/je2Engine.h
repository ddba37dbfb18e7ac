// The JE2 engine: the stages its develop requests run with, over its
// profile.
#ifndef KV_IMG_JE2_ENGINE_H
#define KV_IMG_JE2_ENGINE_H

#include "core/developStages.h"

namespace kv::img::je2 {

// The stages every engine object of this module is made with.
core::DevelopStages &engineStages();

} // namespace kv::img::je2

#endif
