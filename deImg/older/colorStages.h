// The colour matrix's and the chroma suppression's kernels and line loops
// of the older engines.
// - The 4x3 matrix turns the four VH planes (R, two greens, B) into a
//   luminance (plane 0) and the red and blue colour differences (planes 1
//   and 2), coefficients in 1/2048; with the median stage in use the
//   colour differences come from the median's two filtered planes instead,
//   by each engine's own median line. NEUTRAL 1 takes a fixed matrix (a
//   halved BT.601 luminance and differences).
// - The chroma suppression weakens the two colour differences where the
//   picture is very dark or very bright, by a 1024-entry gain curve over a
//   luminance level; the curve's lines are shared, its unity gain, dark
//   segment and tail rule are each engine's (ChromaCurveForm), and so is
//   the arithmetic of a line.
// Sums and products the stages define as 32-bit are taken modulo 2^32
// before they are divided, as a 32-bit register holds them. The stages are
// JC1/jc1ColourStages.h and JC2/jc2ColourStages.h.
#ifndef KV_IMG_OLDER_COLOR_STAGES_H
#define KV_IMG_OLDER_COLOR_STAGES_H

#include "older/componentFramework.h"
#include "older/stageHelpers.h"
#include "older/stageKinds.h"
#include "older/stageNames.h"
#include "records/engineStatus.h"
#include "records/neutralMatrix.h"
#include "support/cpuFeatures.h"

#include <initializer_list>

namespace kv::img::older {

// The stages' node names (the matrix's in older/stageNames.h).
constexpr char kChromaSuppressName[] = "Chroma Suppress";

// One line of the matrix from the four VH planes p[0..3] over w columns:
// the luminance into luma and, when cr and cb are not null, the two colour
// differences into them, each a sum of products in 1/2048 (the 32-bit rule)
// with the planes taken in the order P0, P1, P3, P2. Every lane set gives
// the plain loop's values (the SSE2 set runs it).
void matrixLineFromVh(const int32_t *const (&p)[4], const int16_t (&m)[12], int32_t w,
                      int32_t *luma, int32_t *cr, int32_t *cb, KvLaneSet set);

// The fixed matrix NEUTRAL 1 takes (records/neutralMatrix.h), coefficients
// m0..m11 in 1/2048: m0..m3 give plane 1, m4..m7 plane 0, m8..m11 plane 2,
// applied to the VH planes in the order P0, P1, P3, P2.
using core::kNeutralMatrix;

// One line of the matrix with the median in use: the luminance from the VH
// planes as matrixLineFromVh gives it, the two colour differences from the
// median's planes m0 and m1 by the coefficients m0, m2 and m8, m10 (the
// 32-bit rule). Every lane set gives the plain loops' values, as
// matrixLineFromVh's.
void matrixLineFromMedian(const int32_t *m0, const int32_t *m1, const int32_t *const (&p)[4],
                          const int16_t (&m)[12], int32_t w, int32_t *luma, int32_t *cr,
                          int32_t *cb, KvLaneSet set);

// The matrix's lines first..last of a stage of either build, from the VH
// planes (kind 36) and the median (kind 16), the last of each kind in the
// ten slots (MissingInput when one is not there, or for a line not there):
// with the median off each line is matrixLineFromVh's; with it on,
// medianLine(m0, m1, p, m, w, luma, cr, cb, set) with the median's planes 0
// and 1, over the narrowest width the line reads; each at the stage's lane
// set.
template <class Stage, class MedianLine>
Status matrixLines(Stage &self, const int16_t (&m)[12], bool fromMedian, int32_t first,
                   int32_t last, const MedianLine &medianLine) {
    typename Stage::CComponent *vh = lastInputOfKind(self, kKindVHInterp, kMaxInputs);
    typename Stage::CComponent *median = lastInputOfKind(self, kKindMedian, kMaxInputs);
    if (vh == nullptr || median == nullptr) return status::MissingInput;
    int32_t w = self.width() < vh->width() ? self.width() : vh->width();
    if (fromMedian && median->width() < w) w = median->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *const p[4] = {vh->LinePointer(y, 0), vh->LinePointer(y, 1),
                                     vh->LinePointer(y, 2), vh->LinePointer(y, 3)};
        int32_t *luma = self.LinePointer(y, 0);
        int32_t *cr = self.LinePointer(y, 1);
        int32_t *cb = self.LinePointer(y, 2);
        if (!p[0] || !p[1] || !p[2] || !p[3] || !luma || !cr || !cb) return status::MissingInput;
        if (!fromMedian) {
            matrixLineFromVh(p, m, w, luma, cr, cb, self.laneSet());
            continue;
        }
        const int32_t *m0 = median->LinePointer(y, 0);
        const int32_t *m1 = median->LinePointer(y, 1);
        if (!m0 || !m1) return status::MissingInput;
        medianLine(m0, m1, p, m, w, luma, cr, cb, self.laneSet());
    }
    return status::Ok;
}

// The words of a chroma-suppress row, in the stage's order of its fields.
struct ChromaSuppressFields {
    int16_t unused = 0;       // row word 0
    int16_t lowCode = 0;      // row word 1: start and slope of the dark segment
    int16_t midCode = 0;      // row word 3: slope before the knee
    uint16_t kneeStep = 0;    // row word 4: knee position in steps of 16
    uint16_t kneeGain = 0;    // row word 5
    int16_t highCode = 0;     // row word 2: slope after the knee
    uint16_t tailStart = 0;   // row word 7
    int16_t kneeBaseFlag = 0; // row word 6: 1 counts the knee from 0, else from 512
    uint16_t tailSlope = 0;   // row word 8, in eighths
};

// The fields of the nine words of a chroma-suppress row (row order), each
// word's low 16 bits.
ChromaSuppressFields chromaFieldsFromRow(const int32_t (&row)[9]);

// How an engine reads a row's gain curve over luminance 0..1023.
struct ChromaCurveForm {
    int32_t unity;     // the flat gain (1.0) and the ceiling of the rising lines
    bool darkSegment;  // the low code's rising dark segment enters the table
    int32_t shortTail; // a tail start below this reads as 1023 (0: every one holds)
};

// The lines of a chroma gain curve: a dark segment rising from the low
// code's start, flat at the unity, falling through the knee (p, v) and the
// tail start (q, r) toward the highlights, never below 0. The end of the
// flat part is where the line before the knee meets 128, whatever the
// unity.
class ChromaGainCurve {
public:
    static constexpr int32_t kSize = 1024;

    // The lines of a row's fields; BadArgument for a low, mid or high code
    // without a meaning.
    [[nodiscard]] Status Set(const ChromaSuppressFields &fields, const ChromaCurveForm &form);
    // The kSize entries; later segments overwrite earlier ones where their
    // ranges meet.
    void Fill(int32_t *table) const;

private:
    int32_t unity_ = 128;
    bool dark_ = true;
    double s1_ = 0, k1_ = 0, k2_ = 0, i2_ = 0, k3_ = 0, i3_ = 0, k4_ = 0, i4_ = 0;
    int64_t e1_ = 0, e2_ = 0, p_ = 0, q_ = 0;
};

// The luminance level of each centre 1..w-1 of a line into level (0..1023):
// the 1-2-1 sums of VH planes 0 and 3 (the second twice) and the low-passed
// green, over 256 less 32, summed modulo 2^32; the last centre takes its
// own column for the one beyond the line. Every lane set gives the plain
// loop's values.
void ChromaLevelLine(const int32_t *p0, const int32_t *p3, const int32_t *h, int32_t w,
                     int32_t *level, KvLaneSet set);

// The suppressed differences of columns 1..w-2 of a line (columns 0 and
// w-1 are 0): each matrix difference times the gain of the brightest of
// the seven levels around it (max4[x-3] and max4[x], the brightest of each
// four from x) and its own gain, over 16384; columns w-3 and w-2 take the
// gain of their own level. Every lane set gives the plain loop's values.
void ChromaSuppressLine(const int32_t *c1, const int32_t *c2, const int32_t *level,
                        const int32_t *max4, const int32_t *table, int32_t gCr, int32_t gCb,
                        int32_t w, int32_t *cr, int32_t *cb, KvLaneSet set);

// The lines a chroma suppression reads and writes at one offset: VH planes
// 0 and 3, the low-passed green, the matrix's two colour differences, and
// its own planes (the third only when the stage has one).
struct ChromaSuppressRows {
    const int32_t *p0, *p3, *h, *c1, *c2;
    int32_t *cr, *cb, *third;
};

// The chroma suppression's lines first..last of a stage of either build:
// the low-passed green (kind 3), the matrix (kind 14) and the VH planes
// (kind 36), the last of each in the first three slots (MissingInput when
// one is not there, or for a line not there), and for each line
// line(rows, w) over the narrowest of the four widths, whose status other
// than Ok ends the loop. Planes is the stage's plane count, 2 or 3.
template <int32_t Planes, class Stage, class Line>
Status chromaSuppressLines(Stage &self, int32_t first, int32_t last, const Line &line) {
    static_assert(Planes == 2 || Planes == 3, "two colour differences, and maybe one more");
    using Input = typename Stage::CComponent;
    Input *hor = lastInputOfKind(self, kKindHorLpf, 3);
    Input *matrix = lastInputOfKind(self, kKindMatrix4x3, 3);
    Input *vh = lastInputOfKind(self, kKindVHInterp, 3);
    if (hor == nullptr || matrix == nullptr || vh == nullptr) return status::MissingInput;
    int32_t w = self.width();
    for (const Input *in : {hor, matrix, vh}) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const ChromaSuppressRows rows = {
            vh->LinePointer(y, 0),     vh->LinePointer(y, 3),
            hor->LinePointer(y, 0),    matrix->LinePointer(y, 1),
            matrix->LinePointer(y, 2), self.LinePointer(y, 0),
            self.LinePointer(y, 1),    Planes == 3 ? self.LinePointer(y, 2) : nullptr};
        if (!rows.p0 || !rows.p3 || !rows.h || !rows.c1 || !rows.c2 || !rows.cr || !rows.cb ||
            (Planes == 3 && !rows.third))
            return status::MissingInput;
        if (const Status done = line(rows, w); done != status::Ok) return done;
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
