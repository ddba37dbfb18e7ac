// The JD1 engine: the family's stages over its profile and its own records,
// white-balance calculator and shot values.
#ifndef KV_IMG_JD1_ENGINE_H
#define KV_IMG_JD1_ENGINE_H

#include "jd/jdStages.h"

namespace kv::img::jd1 {

// What the JD1 engine brings to the family's stages.
extern const jd::JdEngine kEngine;

// The stages every engine object of this module is made with.
core::DevelopStages &engineStages();

} // namespace kv::img::jd1

#endif
