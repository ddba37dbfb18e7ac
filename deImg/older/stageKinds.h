// The kinds of the stages the engines with a component graph (JC1, JC2)
// share, by which a consumer finds its inputs: both engines give these
// stages the same numbers, and the shared stage templates look for them.
// Each engine's own stages take kinds of its own (JC1/jc1Component.h,
// JC2/jc2Component.h).
#ifndef KV_IMG_OLDER_STAGE_KINDS_H
#define KV_IMG_OLDER_STAGE_KINDS_H

#include <cstdint>

namespace kv::img::older {

namespace stage_kind {
enum StageKind : int32_t {
    kKindInterpCircuit = 2,
    kKindHorLpf = 3,
    kKindVHDiff = 4,
    kKindMedianBase = 5,
    kKindSourceReader = 6,
    kKindChromaSuppress = 13,
    kKindMatrix4x3 = 14,
    kKindColourSystem = 15,
    kKindMedian = 16,
    kKindHApc = 19,
    kKindRApc = 20,
    kKindVApc = 23,
    kKindRgbOutput = 28,
    kKindYMain = 29,
    kKindWhiteBalance = 30,
    kKindVerLpf = 31,
    kKindAFilterInterpLpf = 32,
    kKindAFilterBody = 33,
    kKindYMix = 34,
    kKindVHInterp = 36,
};
} // namespace stage_kind
using namespace stage_kind;

} // namespace kv::img::older

#endif
