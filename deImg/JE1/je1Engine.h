// The JE1 engine: the JE2 engine's core under the JE1 entry points, its
// greens lowered by 8 instead of 4 before the gains are scaled by the
// colour temperature.
#ifndef KV_IMG_JE1_ENGINE_H
#define KV_IMG_JE1_ENGINE_H

#include "core/developStages.h"

namespace kv::img::je1 {

// The stages every engine object of this module is made with.
core::DevelopStages &engineStages();

} // namespace kv::img::je1

#endif
