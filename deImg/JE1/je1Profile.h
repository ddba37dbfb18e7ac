// The JE1 engine's profile: the JE2 engine's but for the green offset in
// the temperature scaling of the white balance.
#ifndef KV_IMG_JE1_PROFILE_H
#define KV_IMG_JE1_PROFILE_H

#include "JE2/je2Profile.h"

namespace kv::img::je1 {

constexpr core::EngineProfile kProfile = [] {
    core::EngineProfile p = je2::kProfile;
    p.greenGainOffset = 8;
    return p;
}();

} // namespace kv::img::je1

#endif
