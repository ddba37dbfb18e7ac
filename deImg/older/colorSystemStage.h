// The colour-system kernels and line loop of the older engines: the line
// low-pass (9 or 7 taps), the exact conversion back to colour differences,
// the saturation gain, the hue correction and JC1's colour line (to R, G
// and B less the black offsets, the colour tone curve, back to colour
// differences, saturation and hue) over the tables its stage builds
// (JC1/jc1ColourSystemStage.h).
//
// Sums and products the stage defines as 32-bit are taken modulo 2^32
// before they are divided, as a 32-bit register holds them. The stages are
// JC1/jc1ColourSystemStage.h and JC2/jc2ColourSystemStage.h.
#ifndef KV_IMG_OLDER_COLOR_SYSTEM_STAGE_H
#define KV_IMG_OLDER_COLOR_SYSTEM_STAGE_H

#include "older/componentFramework.h"
#include "older/stageHelpers.h"
#include "older/stageKinds.h"
#include "older/stageNames.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <initializer_list>

namespace kv::img::older {

// One line low-passed into out: the 9-tap filter over 128 or the 7-tap one
// over 64 for columns 4..W-5; the four columns at each end are copied.
// Every lane set gives the plain loop's values.
void lowPassLine(const int32_t *a, int32_t *out, int32_t w, bool nineTaps, KvLaneSet set);

// The colour system's lines first..last of a stage of either build: for
// each, the matrix stage's luminance (plane 0) and the chroma suppression's
// two colour differences (planes 0 and 1) go to
// line(luma, cr, cb, p0, p1, p2, w), which fills the stage's three planes,
// over the narrowest of the three widths. MissingInput for a line not
// there.
template <class Component, class Line>
Status colourSystemLines(Component &self, Component &matrix, Component &chroma, int32_t first,
                         int32_t last, const Line &line) {
    int32_t w = self.width();
    for (const Component *in : {&matrix, &chroma}) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *luma = matrix.LinePointer(y, 0);
        const int32_t *cr = chroma.LinePointer(y, 0);
        const int32_t *cb = chroma.LinePointer(y, 1);
        int32_t *p0 = self.LinePointer(y, 0);
        int32_t *p1 = self.LinePointer(y, 1);
        int32_t *p2 = self.LinePointer(y, 2);
        if (!luma || !cr || !cb || !p0 || !p1 || !p2) return status::MissingInput;
        line(luma, cr, cb, p0, p1, p2, w);
    }
    return status::Ok;
}

// The colour differences of R, G and B (16-bit values): Cr = (512 R - 429 G
// - 83 B) / 1024 and Cb = (512 B - 340 G - 172 R) / 1024, each clamped to
// -4096..4095.
inline void colourDifferences(int32_t r, int32_t g, int32_t b, int32_t *cr, int32_t *cb) {
    *cr = clamp32((512 * r - 429 * g - 83 * b) / 1024, -4096, 4095);
    *cb = clamp32((512 * b - 340 * g - 172 * r) / 1024, -4096, 4095);
}

// A colour difference times a saturation gain (128 = 1.0), the 32-bit rule.
inline int32_t saturated(int32_t v, int32_t gain) { return kvWrapMul32(v, gain) / 128; }

// The hue correction's shares (x 8, within 20 bits), each by the sign of
// the other difference: [0] where it is 0 or more, [1] where it is
// negative.
struct HueShares {
    int32_t crFromCb[2];
    int32_t cbFromCr[2];
};
inline HueShares hueSharesOf(int16_t crIntoCbNeg, int16_t cbIntoCrNeg, int16_t crIntoCb,
                             int16_t cbIntoCr) {
    return {{8 * int32_t(cbIntoCr), 8 * (int32_t(cbIntoCr) + cbIntoCrNeg)},
            {8 * int32_t(crIntoCb), 8 * (int32_t(crIntoCb) + crIntoCbNeg)}};
}
// Each difference gains its share of the other (/ 1024), both from the
// values before the step (the 32-bit rule).
inline void correctHue(const HueShares &k, int32_t *cr, int32_t *cb) {
    const int32_t r = *cr, b = *cb;
    const int32_t crShare = b < 0 ? k.crFromCb[1] : k.crFromCb[0];
    const int32_t cbShare = r < 0 ? k.cbFromCr[1] : k.cbFromCr[0];
    *cr = kvWrapAdd32(r, kvWrapMul32(crShare, b) / 1024);
    *cb = kvWrapAdd32(b, kvWrapMul32(cbShare, r) / 1024);
}

// The constants of the colour line: four times the black offsets, the hue
// shares, the tone table at level -512 (levels -512..8191, values within
// 16 bits), the 256 saturation gains, and whether the gains and shares are
// narrow (narrowGrading, decided where the tables are built), which lets
// the four lanes take 16-bit multiply-adds.
struct ColourLineConstants {
    int64_t blackR, blackG, blackB;
    HueShares hue;
    const int32_t *tone;
    const int32_t *sat;
    bool narrow;
};

// Whether the 256 saturation gains lie within -1023..1023 and the hue
// shares within signed 16 bits.
bool narrowGrading(const HueShares &hue, const int32_t *sat);

// Steps 2 to 7 in place over one low-passed line (Y, Cr, Cb in p0..p2):
// to R, G and B less the black offsets, the tone curve, back to colour
// differences, saturation and hue (the last three only when graded), into
// R, Cr and Cb. Every lane set gives the plain loop's values.
void colourSystemLine(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                      const ColourLineConstants &k, bool graded, KvLaneSet set);

} // namespace kv::img::older

#endif
