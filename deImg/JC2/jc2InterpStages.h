// JC2's VHDiff, VH and interpolation-circuit stages over the white-balanced
// mosaic (values 128..4095).
// - VHDiff is the older engines' VHDiff without a LEVEL_B test.
// - The VH stage builds the older engines' four VH planes and exchanges the
//   green estimates where VHDiff < -T, T from the interpolation values
//   (table byte 32) for every LEVEL_B.
// - The interpolation circuit (kind 2, five kernel lines, nine planes)
//   builds, in six steps each computed from what the planes held before it:
//     0  R, low-passed both ways (x4)       5  R blended by direction (x4)
//     1  R - green, the chosen difference   6  B blended by direction (x4)
//     2  B - green                          7  R, vertical then linear (x4)
//     3  B, low-passed both ways (x4)       8  B, likewise (x4)
//     4  green (the sample at green sites, the vertical mean elsewhere),
//        low-passed along the line (x4)
//   Steps A to D need the white balance (kind 30), the direction blending
//   (E) and the colour differences (F) VHDiff (kind 4); a missing one
//   answers MissingInput after the steps before it have run.
//   A neighbour beyond either end of a line is the one at the same distance
//   on the other side of the column (older::neighbourPair).
//
// Settings (signed words of the stage settings): the exchange switch S
// (head values byte 8), T (interpolation values byte 2), and for the
// blending the weight shift (byte 10, its low byte), the weight start (byte
// 12, unsigned) and the brightness scaling mode M (byte 14, 1 = off).
#ifndef KV_IMG_JC2_INTERP_STAGES_H
#define KV_IMG_JC2_INTERP_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2DirectionWeights.h"
#include "JC2/jc2StageSettings.h"
#include "support/cpuFeatures.h"

namespace kv::img::jc2 {

class CVHDiffComp : public CComponent {
public:
    CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

class CVHInterpComp : public CComponent {
public:
    CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                  const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
    // The direction of VHDiff is read at the line computed alone.
    int32_t inputReach(const CComponent &input) const override {
        return input.kind() == kKindVHDiff ? 0 : CComponent::inputReach(input);
    }

private:
    const StageSettings &settings_;
};

// The settings of the circuit's direction blending: the weight ramp, the
// brightness scaling mode, the exchange switch and T, and the ramp's rule
// where it gives every entry of the ramp (the lanes then work the weights
// out; null: they look them up).
struct BlendSettings {
    const uint8_t (&weights)[256];
    int32_t mode;
    bool exchange;
    int64_t threshold;
    const DirectionRamp *ramp = nullptr;
};

class CInterpCircuitComp : public CComponent {
public:
    static constexpr int32_t kCircuitPlanes = 9;

    CInterpCircuitComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                       const StageSettings &settings);
    ~CInterpCircuitComp() override;
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
    // The direction of VHDiff is read at the line computed alone.
    int32_t inputReach(const CComponent &input) const override {
        return input.kind() == kKindVHDiff ? 0 : CComponent::inputReach(input);
    }

    // The direction weights, 0..32; null until the first blending has
    // built them.
    const uint8_t *weightTable() const { return weightsBuilt_ ? weights_ : nullptr; }

private:
    // Steps A to D of line y through the scratch lines, and with VHDiff
    // steps E and F.
    [[nodiscard]] Status circuitLineAt(CComponent &wb, CComponent *vhDiff, int32_t y, int32_t w);

    const StageSettings &settings_;
    bool weightsBuilt_ = false;
    uint8_t weights_[256] = {};
    bool rampKnown_ = false; // ramp_ gives every entry of weights_
    DirectionRamp ramp_ = {};
    int32_t *scratch_ = nullptr; // seven lines of step-A values
};

// The white-balance lines y-2..y+2 around a circuit line y.
using CircuitRows = const int32_t *const (&)[5];

// Steps A to D of one line of width w (odd: a G B line) from its five
// white-balance lines into the circuit's nine planes p, through scratch
// (seven lines of w values). Every lane set gives the plain loop's values.
void smoothCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                       bool odd, int32_t w, int32_t *scratch, KvLaneSet set);

// Steps E and F over one line of the circuit's nine planes p (in place)
// with the VHDiff line diff. Every lane set gives the plain loop's values.
void blendCircuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], const int32_t *diff,
                      int32_t w, const BlendSettings &s, KvLaneSet set);

// Steps A to F of one line: smoothCircuitLine, then blendCircuitLine over
// the first blendWidth columns (at most w), the lanes blending each vector
// of columns as soon as its planes are worked. The same values as the two
// in turn.
void circuitLine(int32_t *const (&p)[CInterpCircuitComp::kCircuitPlanes], CircuitRows rows,
                 bool odd, int32_t w, int32_t *scratch, const int32_t *diff, int32_t blendWidth,
                 const BlendSettings &s, KvLaneSet set);

} // namespace kv::img::jc2

#endif
