// Which form of a JB1 row kernel with vector lanes runs: the plain loop,
// four 32-bit lanes (SSE2, the x86-64 baseline) or eight (AVX2, where the
// processor has it). Every form gives the same values, which the tests
// compare; a develop runs the widest form the processor has.
#ifndef KV_IMG_JB1_LINE_LANES_H
#define KV_IMG_JB1_LINE_LANES_H

#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::jb1 {

enum class LaneForm : uint8_t { Plain, Sse2, Avx2 };

// Whether the build and the processor run the form.
inline bool laneFormRuns(LaneForm form) {
#ifdef KV_X86_SIMD
    return form != LaneForm::Avx2 || kvCpuHasAvx2();
#else
    return form == LaneForm::Plain;
#endif
}

// The widest form that runs.
inline LaneForm bestLaneForm() {
    return laneFormRuns(LaneForm::Avx2)   ? LaneForm::Avx2
           : laneFormRuns(LaneForm::Sse2) ? LaneForm::Sse2
                                          : LaneForm::Plain;
}

} // namespace kv::img::jb1

#endif
