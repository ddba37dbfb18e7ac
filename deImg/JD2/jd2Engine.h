// The JD2 engine: the family's stages over its profile and its own records.
#ifndef KV_IMG_JD2_ENGINE_H
#define KV_IMG_JD2_ENGINE_H

#include "jd/jdStages.h"

namespace kv::img::jd2 {

// What the JD2 engine brings to the family's stages.
extern const jd::JdEngine kEngine;

// The stages every engine object of this module is made with.
core::DevelopStages &engineStages();

} // namespace kv::img::jd2

#endif
