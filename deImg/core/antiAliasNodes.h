// The anti-alias filters of the full-size path. They read the white-balanced
// sensor lines as a colour-filter mosaic whose green samples form a
// checkerboard (a sample is green when line + column - first column is odd)
// and low-pass that green plane: vertically ("VerLpf", "VerLpf2", four times
// the green level), horizontally after the vertical one ("HorLpf", sixteen
// times), horizontally by interpolation ("A-Filter Hokan LPF", twice) and by
// a notch at the horizontal Nyquist frequency ("H-Pai-Notch LPF", twice).
// The A-Filter body then forms the anti-alias term: the directional
// low-pass chosen by the direction difference, less the two-dimensional one,
// weighted by a ramp over the size of that difference.
//
// Every stage writes component 0 of its ring over the processing column
// window (the VerLpf2 stage over its own crop columns); column pairs that
// would reach past a line stop at its last column, and a neighbour that
// would lie past it is read mirrored about the column being computed, as
// the filters' own ends are.
#ifndef KV_IMG_CORE_ANTI_ALIAS_NODES_H
#define KV_IMG_CORE_ANTI_ALIAS_NODES_H

#include "core/imgProc.h"
#include "core/weightRamp.h"

#include <cstdint>

namespace kv::img::core {

// The finals of the 8-bit and the 16-bit stage sets: the same stage under
// two class identities.
#define KV_IMG_FINAL_PAIR(Stage)                                                                   \
    class Stage##8 final : public Stage {                                                          \
    public:                                                                                        \
        using Stage::Stage;                                                                        \
    };                                                                                             \
    class Stage##16 final : public Stage {                                                         \
    public:                                                                                        \
        using Stage::Stage;                                                                        \
    }

// The A-Filter body's weights: 256 entries of 0..32 over the size of the
// direction difference, a ramp from `start` in steps of 256 >> shift (the
// low byte of the shift word, taken as at most 8) over an eighth of the
// index; every write stays inside the table.
constexpr int32_t kAFilterWeights = 256;
WeightRamp aFilterWeightRamp(int32_t shiftWord, uint16_t start);

// A 7-line vertical low-pass of the green samples, its kernel chosen by a
// code of the pipeline parameters: 96 for any other code (nothing written)
// or without an input, 98 for a line the input does not hold or a stage
// without owner.
class CVerLpfNode : public CImgProc {
public:
    CVerLpfNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    // Over the processing column window; the sums rounded toward minus
    // infinity.
    Status Process(int32_t first, int32_t last) override;
};
KV_IMG_FINAL_PAIR(CVerLpfNode);

class CVerLpf2Node : public CImgProc {
public:
    CVerLpf2Node(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    // Over the stage's own crop columns, even-aligned and two beyond the
    // right one; the sums divided toward zero.
    Status Process(int32_t first, int32_t last) override;
};
KV_IMG_FINAL_PAIR(CVerLpf2Node);

// A horizontal low-pass of 3, 5, 7 or 9 taps over the processing column
// window; the columns within half the kernel of either end take the
// kernel's gain times the sample. 1 for another tap count, 96 without an
// input.
class CHorLpfNode : public CImgProc {
public:
    static constexpr int32_t kMaxTaps = 15;

    CHorLpfNode(const char *name, int32_t taps, const SensorInfoRecord &geometry,
                int32_t sampleSize, int32_t outputCount);
    // Replaces the tap count's default kernel: the first `tap count` taps
    // and the divisor (0 is taken as 1: no division). Answers 0.
    Status SetKernel(const int32_t *taps, int32_t divisor);
    Status Process(int32_t first, int32_t last) override;

    int32_t TapCount() const { return taps_; }

private:
    template <int32_t Taps> Status Filter(int32_t first, int32_t last);
    void UseDivisor(int32_t divisor);

    int32_t taps_;
    int32_t divisor_ = 1;
    bool divisorInLanes_ = true; // the kernel's lanes take the divisor
    int16_t customKernel_ = 0;
    int32_t kernel_[kMaxTaps] = {};
};
KV_IMG_FINAL_PAIR(CHorLpfNode);

// The 5-tap interpolating low-pass ("A-Filter Hokan LPF"): the first input
// must be the White Balance stage and the kernel code one of the list, else
// 96.
class CAFilterInterpLpfNode : public CImgProc {
public:
    CAFilterInterpLpfNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    Status Process(int32_t first, int32_t last) override;
};
KV_IMG_FINAL_PAIR(CAFilterInterpLpfNode);

// The horizontal [1 2 1] notch of the green samples ("H-Pai-Notch LPF"):
// the first input must be the White Balance stage, else 96.
class CHorNotchLpfNode : public CImgProc {
public:
    CHorNotchLpfNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    Status Process(int32_t first, int32_t last) override;
};
KV_IMG_FINAL_PAIR(CHorNotchLpfNode);

// The A-Filter body: its five inputs (interpolation circuit, HorLpf,
// VHDiff, A-Filter Hokan LPF, VerLpf2) in the first five slots in any
// order, else 96; 3 when the weight table cannot be had.
class CAFilterBodyNode : public CImgProc {
public:
    CAFilterBodyNode(const char *name, const SensorInfoRecord &geometry, int32_t sampleSize);
    ~CAFilterBodyNode() override;
    Status Process(int32_t first, int32_t last) override;
    // (Re)builds the weight table from the pipeline parameters: 0, 3 when it
    // cannot be allocated, 98 without owner.
    Status BuildWeightTable();
    const uint8_t *WeightTable() const { return weights_; }

private:
    uint8_t *weights_ = nullptr;
    WeightRamp ramp_;
};
KV_IMG_FINAL_PAIR(CAFilterBodyNode);

#undef KV_IMG_FINAL_PAIR

// The stage names the builder gives these stages.
namespace stageName {
constexpr char VerLpf[] = "VerLpf for A-Filter";
constexpr char VerLpf2[] = "VerLpf2 for A-Filter";
constexpr char HorLpf[] = "HorLpf for A-Filter after V-LPF";
constexpr char AFilterInterpLpf[] = "A-Filter Hokan LPF";
constexpr char HorNotchLpf[] = "H-Pai-Notch LPF";
// "A-Filter" and "main body" in Shift-JIS.
constexpr char AFilterBody[] = "A-Filter\x96\x7B\x91\xCC";
} // namespace stageName

} // namespace kv::img::core

#endif
