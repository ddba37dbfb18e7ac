// The interpolation stages behind the White Balance stage, which turn its
// colour-filter lines into full colour signals:
// - "VHDiff": the direction measure D, vertical activity minus horizontal
//   activity, of every sample;
// - " hokan VH Proc ": four bilinear planes R, G1, G2, B (4 x sample), the
//   greens exchanged where the horizontal activity dominates;
// - the interpolation circuit: smoothed colour planes, R and B blended by a
//   weight of the direction and the local level, a low-pass signal, and the
//   red-side and blue-side colour differences.
// The circuit imitates fixed-width hardware: its register widths,
// truncations and cleared low bits are kept exactly.
#ifndef KV_IMG_CORE_INTERPOLATION_NODES_H
#define KV_IMG_CORE_INTERPOLATION_NODES_H

#include "core/imgProc.h"
#include "core/pipelineParams.h"
#include "core/stageSupport.h"
#include "core/weightRamp.h"
#include "support/fixedWidth.h"

#include <cstdint>

namespace kv::img::core {

namespace interp {

constexpr int32_t kWeightEntries = 256;
constexpr int32_t kFullWeight = 32;

// The blend weight by table index: 0 below the start, then a ramp of
// 2^shift entries up to 32, then 32. The shift is the low byte of its word,
// held to 8; start and ramp end are held to the table.
WeightRamp weightRamp(int32_t shiftWord, int32_t start);

// The weight table's index of a direction magnitude g at a local green
// level (0..64): scaled down as the level rises unless the scaling is off
// (1). Any g from 65536 on counts as 65535 (its index is past 255 anyway).
inline int32_t weightIndex(int64_t g, int32_t level, int32_t levelScaleOff) {
    const auto m = int32_t(g < 65535 ? g : 65535);
    if (levelScaleOff == 1) return m;
    if (level <= 16) return m >> 1;
    if (level <= 32) return ((192 - 4 * level) * m) >> 8;
    return ((192 - 2 * level) * m) >> 9;
}

// The one's-complement magnitude: v for v >= 0, else -v - 1.
inline int32_t magnitude(int32_t v) { return v < 0 ? ~v : v; }

// A choice of the colour-difference step, from its three flags (bit 0 of
// each): the test result, inverted, cleared or forced.
struct Choice {
    int32_t force = 0, disable = 0, invert = 0;
    int32_t operator()(int32_t test) const {
        return ((test ^ invert) & ~disable & 1) | (force & 1);
    }
};

// The parameters of the colour-difference step.
struct DifferenceParams {
    int32_t directionThreshold = 0;
    Choice direct, luma, cross;
};

// The two colour differences of one sample (4 x sample, low two bits clear):
// red = R minus a green, blue = a green minus B.
struct Differences {
    int32_t red, blue;
};

// The colour differences of one column from the smoothed planes R, G1, G2,
// B, the low-pass signal L and the direction D: the pair that follows the
// direction, the smallest difference, the crossed pair or the low-pass pair,
// as the tests and the flags decide.
[[gnu::always_inline]] inline Differences colourDifferences(int32_t r, int32_t g1, int32_t g2,
                                                            int32_t b, int32_t l, int32_t d,
                                                            const DifferenceParams &p) {
    const bool horizontal = d < -p.directionThreshold;
    const int32_t pb = horizontal ? g1 - b : g2 - b, qb = horizontal ? g2 - b : g1 - b;
    const int32_t pr = horizontal ? r - g2 : r - g1, qr = horizontal ? r - g1 : r - g2;
    const int32_t lb = l - b, rl = r - l;
    // Ties take the later choice: G1, then L.
    const int32_t cb = magnitude(g2 - b) < magnitude(g1 - b) ? g2 - b : g1 - b;
    int32_t bd = kvShiftRight(magnitude(cb) < magnitude(lb) ? cb : lb, 2);
    const int32_t cr = magnitude(r - g2) < magnitude(r - g1) ? r - g2 : r - g1;
    int32_t rd = kvShiftRight(magnitude(cr) < magnitude(rl) ? cr : rl, 2);
    const int32_t levels = magnitude(rl) + magnitude(lb);
    const int32_t s1 = kvShiftRight(magnitude(qr) + magnitude(qb) - levels, 15) & 1;
    const int32_t s2 = kvShiftRight(magnitude(pr) + magnitude(pb) - levels, 15) & 1;
    const int32_t o = int32_t((uint32_t(qr ^ rl) >> 14) & (uint32_t(qb ^ lb) >> 14) & 1u);
    if (p.cross(s1) != 0) {
        bd = kvShiftRight(qb, 2);
        rd = kvShiftRight(qr, 2);
    }
    if (p.luma(o) != 0) {
        bd = kvShiftRight(lb, 2);
        rd = kvShiftRight(rl, 2);
    }
    if (p.direct(s2) != 0) return {int32_t(uint32_t(pr) & ~3u), int32_t(uint32_t(pb) & ~3u)};
    return {rd * 4, bd * 4};
}

// The parameters of the colour-difference step from the develop's block.
DifferenceParams differenceParams(const PipelineParamBlock &params);

} // namespace interp

class CVHDiffNode : public CImgProc {
public:
    // D for the lines first..last over the processing window: 0 at its two
    // first and two last columns. 98 without a develop, an input or one of
    // its lines.
    Status Process(int32_t first, int32_t last) override;

protected:
    CVHDiffNode(const SensorInfoRecord &geometry, int32_t sampleSize);
};

class CVHInterpNode : public CImgProc {
public:
    // The four planes of the lines first..last over the processing window;
    // nothing in a thumbnail develop. 98 without a develop, a White Balance
    // or a VHDiff input or one of their lines; 3 when the working lines
    // cannot be had.
    Status Process(int32_t first, int32_t last) override;
    // The direction of VHDiff is read at the line computed alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::VHDiff ? 0 : CImgProc::InputReach(input);
    }

protected:
    CVHInterpNode(const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    WorkLines work_; // the two step-one planes: own samples, sums of neighbours
};

class CInterpCircuitNode : public CImgProc {
public:
    ~CInterpCircuitNode() override;

    // The nine outputs of the lines first..last over the processing window.
    // 98 without a develop, a White Balance or a VHDiff input or one of their
    // lines; 3 when the weight table or the working lines cannot be had.
    Status Process(int32_t first, int32_t last) override;
    // The directions of VHDiff are read at the line computed alone.
    int32_t InputReach(const CImgProc &input) const override {
        return input.Kind() == StageKind::VHDiff ? 0 : CImgProc::InputReach(input);
    }

    const uint8_t *WeightTable() const { return weights_; }

protected:
    CInterpCircuitNode(const SensorInfoRecord &geometry, int32_t sampleSize);

private:
    // The padded copy of input line y (of `from`) in a work line, padding it
    // only when the slot holds another line.
    int32_t *PaddedLine(int32_t set, int64_t y, const int32_t *from, int32_t width);

    uint8_t *weights_ = nullptr; // 256 entries, built on first use from the ramp
    WeightRamp ramp_;
    WorkLines work_;
    // What each padded slot holds: five slots per input set, line y % 5.
    struct HeldLine {
        int64_t y = 0;
        const int32_t *from = nullptr;
    };
    HeldLine held_[2][5];
    int64_t lastY_ = INT64_MIN; // the last line computed; a line at or above it starts over
};

// The stages of the 8-bit set and of the 16-bit set: the same arithmetic.
#define KV_CORE_FINAL_STAGE(Final, Base)                                                           \
    class Final final : public Base {                                                              \
    public:                                                                                        \
        explicit Final(const SensorInfoRecord &geometry, int32_t sampleSize = 4)                   \
            : Base(geometry, sampleSize) {}                                                        \
    }
KV_CORE_FINAL_STAGE(CVHDiffNode8, CVHDiffNode);
KV_CORE_FINAL_STAGE(CVHDiffNode16, CVHDiffNode);
KV_CORE_FINAL_STAGE(CVHInterpNode8, CVHInterpNode);
KV_CORE_FINAL_STAGE(CVHInterpNode16, CVHInterpNode);
KV_CORE_FINAL_STAGE(CInterpCircuitNode8, CInterpCircuitNode);
KV_CORE_FINAL_STAGE(CInterpCircuitNode16, CInterpCircuitNode);
#undef KV_CORE_FINAL_STAGE

} // namespace kv::img::core

#endif
