#ifndef KV_DEIMG_CORE_CIRCUIT_LINE_H
#define KV_DEIMG_CORE_CIRCUIT_LINE_H

// One line of the interpolation circuit: the arithmetic of its steps A to F
// over a column span, in a plain form (one column at a time, as the
// circuit's hardware steps are written) and in vector lanes that give the
// same values. The tests compare the two.

#include "core/interpolationNodes.h"
#include "core/lineKernels.h"
#include "core/stageSupport.h"

#include <cstdint>

namespace kv::img::core::interp {

// The circuit's parameters of a develop.
struct CircuitParams {
    int32_t phase, detailOff, columnPhase, rowPhase, detailShift, levelScaleOff;
    DifferenceParams differences;
};

CircuitParams circuitParams(const PipelineParamBlock &params);

// The working lines of the circuit, all of one width with margins.
enum CircuitWorkLine : int32_t {
    InA = 0,      // 5 White Balance lines y - 2..y + 2, padded (steps A to D)
    InE = 5,      // the same for step E, when its stage is another
    StepA = 10,   // 7 components of the vertical separation
    StepB = 17,   // components 5 and 6 after the horizontal step
    StepC = 19,   // components 7 and 8
    StepD = 21,   // components 0 to 4 smoothed
    Running = 26, // v, w and b of step E
    CircuitLines = 29,
};

// Which input lines and outputs one line of the circuit works on. The input
// lines are padded (WorkLines margins, the White Balance range 0..65535);
// the direction lines are read and the outputs written over the span only.
struct CircuitLineIo {
    int64_t y;
    const int32_t *in[5];  // steps A to D
    const int32_t *inE[5]; // step E
    const int32_t *dirE, *dirF;
    int32_t *out[9];
};

// The nine outputs of one line over the span (its first column even, its
// last at most the padded lines' width - 1), using the work lines from StepA
// on; the weights are 256 entries and the ramp they were filled from.
void circuitLine(const CircuitLineIo &io, ColumnSpan span, const WorkLines &work,
                 const CircuitParams &params, const RampWeights &weights, KvLaneSet lanes);

} // namespace kv::img::core::interp

#endif
