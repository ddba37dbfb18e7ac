// JC2's A-Filter branch: the older engines' A-Filter stages with JC2's
// kernels, codes and inputs.
// - VerLpf (kind 31) and VerLpf2 (kind 38): the older vertical low-pass,
//   each with its own code (filter-level values bytes 24 and 26); JC2 adds
//   kernel 58 ([0 2 8 12 8 2 0]) to the older kernels. A code without a
//   kernel answers BadArgument.
// - HorLpf: the older stage on JC2's components.
// - The Hokan LPF (kind 32): a five-tap interpolation low-pass by its code
//   (filter-level values byte 22): the older codes take {0, 4, 8}, code 817
//   {1, 4, 6}: (t2 s[x] + t0 (s[x-2] + s[x+2])) >> 2 at green sites,
//   (t1 (s[x-1] + s[x+1])) >> 2 at R and B sites. Another code, or input 0
//   not the white balance, answers BadArgument.
// - The H-Pai-Notch LPF (kind 37): 2 s[x] at green sites, s[x-1] + s[x+1]
//   at R and B sites (the older interpolation low-pass); input 0 must be the
//   white balance (else BadArgument). It feeds the aperture correction.
// - The body (kind 33): exactly five inputs, one each of the interpolation
//   circuit, HorLpf, VHDiff, the Hokan LPF and VerLpf2 in slots 0 to 4
//   (any other set answers BadArgument), VerLpf2 in the place of VerLpf;
//   its weights from the interpolation values (shift byte 4, start byte 6)
//   and its direction measure scaled by the brightness of the circuit's
//   smoothed green (plane 4) under the mode at byte 8.
#ifndef KV_IMG_JC2_A_FILTER_STAGES_H
#define KV_IMG_JC2_A_FILTER_STAGES_H

#include "JC2/jc2Component.h"
#include "JC2/jc2DirectionWeights.h"
#include "JC2/jc2StageSettings.h"
#include "older/aFilterStages.h"
#include "support/cpuFeatures.h"

namespace kv::img::older {
extern template class HorLpfOf<CTenPlaneComponent>;
} // namespace kv::img::older

namespace kv::img::jc2 {

// The vertical kernel of a code: JC2's kernel 58 or one of the older ones;
// null for a code without one.
const older::VerticalKernel *verticalKernel(int32_t code);

class CVerLpfComp : public CComponent {
public:
    CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

protected:
    CVerLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                const StageSettings &settings, int32_t kind, uint32_t codeByte);

private:
    const StageSettings &settings_;
    uint32_t codeByte_;
};

class CVerLpf2Comp : public CVerLpfComp {
public:
    CVerLpf2Comp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                 const StageSettings &settings);
};

using CHorLpfComp = older::HorLpfOf<CComponent>;

class CAFilterInterpLpfComp : public CComponent {
public:
    CAFilterInterpLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                          const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

private:
    const StageSettings &settings_;
};

class CHorNotchLpfComp : public CComponent {
public:
    CHorNotchLpfComp(const char *name, int32_t width, int32_t height, int32_t sampleSize);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;
};

// One line of the body's inputs: HorLpf, VHDiff, VerLpf2, the Hokan LPF,
// the circuit's smoothed green (plane 4), and the output.
struct AFilterBodyRows {
    const int32_t *hor, *diff, *ver, *interp, *green;
    int32_t *out;
};

// The body's direction weights: the ramp table of a shift and a start word
// (buildDirectionWeights) and, where its rule gives every entry
// (directionRampOf), that rule, by which the lanes work each weight out
// rather than look it up.
struct BodyWeights {
    uint8_t table[256];
    DirectionRamp rule;
    bool ruled;
};
BodyWeights bodyWeights(int16_t shiftWord, int16_t startWord);

// One body line of w columns: the direction weight of |VHDiff| scaled by
// the brightness under the mode, then ((4V - H) w) / 32 where VHDiff < 0
// and ((8A - H) w) / 32 elsewhere (32-bit products). Every lane set gives
// the plain loop's values.
void AFilterBodyLine(int32_t w, const AFilterBodyRows &rows, const BodyWeights &weights,
                     int32_t mode, KvLaneSet set);

class CAFilterBodyComp : public CComponent {
public:
    CAFilterBodyComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                     const StageSettings &settings);
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The direction weights, 0..32; null until the first Process has built
    // them.
    const uint8_t *weightTable() const { return weightsBuilt_ ? weights_.table : nullptr; }

private:
    const StageSettings &settings_;
    bool weightsBuilt_ = false;
    BodyWeights weights_ = {};
};

} // namespace kv::img::jc2

#endif
