// The interpolation line loops of the older engines, over the
// white-balanced mosaic (values 128..4095):
// - VHDiff measures at every site whether the image changes more
//   vertically (positive) or horizontally (negative);
// - the VH planes are R (0), two green estimates (1, 2) and B (3), on four
//   times the sample scale; at an R site plane 1 is the horizontal and
//   plane 2 the vertical estimate, at a B site the other way round;
// - the green exchange swaps the two estimates where the vertical
//   direction is clearly smoother.
// The loops are templates over the stage, so that every build of the
// framework runs the same ones; the stages are each engine's
// (JC1/jc1InterpStages.h, JC2/jc2InterpStages.h).
#ifndef KV_IMG_OLDER_INTERP_STAGES_H
#define KV_IMG_OLDER_INTERP_STAGES_H

#include "older/componentFramework.h"
#include "older/stageKinds.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"

#include <climits>

namespace kv::img::older {

// VHDiff of lines first..last of a stage from input 0's plane 0: V - H with
// H = |2c[x] - c[x-2] - c[x+2]| + |c[x-1] - c[x+1]| and V the same down the
// column; the two columns at each end (every column of a line narrower than
// five) are 0.
template <class Stage> Status vhDiffLines(Stage &self, int32_t first, int32_t last);

// VHDiff of columns 2..w-3 of one line from the lines two and one above
// (rows[0], rows[1]), the line (rows[2]) and the lines below (rows[3],
// rows[4]). Every lane set gives the plain loop's values.
void vhDiffInterior(const int32_t *const (&rows)[5], int32_t *out, int32_t w, KvLaneSet set);

// The four VH planes of lines first..last of a stage from the white-balance
// lines around each (at the stage's lane set), then finish(planes, VHDiff
// line, width) on each line.
template <class Stage, class Input, class Finish>
Status vhPlanesLines(Stage &self, Input &wb, Input &vhDiff, int32_t first, int32_t last,
                     Finish finish);

// The VH stage's last step: exchanges the green estimates where VHDiff <
// -threshold. The lanes compare with -threshold in 32 bits: a set other
// than Plain only for a threshold exchangeLanes lets through, for which
// every lane set gives the plain loop's values.
void exchangeGreens(int32_t *green1, int32_t *green2, const int32_t *diff, int32_t width,
                    int64_t threshold, KvLaneSet set);

// The lane set of a green exchange by a threshold: the set given where
// -threshold has 32 bits, else the plain loop.
inline KvLaneSet exchangeLanes(KvLaneSet set, int64_t threshold) {
    return threshold > INT32_MIN && threshold <= INT32_MAX ? set : KvLaneSet::Plain;
}

// ---- Definitions ----

namespace interp_detail {

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// A plane line from values that the vertical pass leaves in the even
// columns (evens) or the odd columns (odds), as the horizontal pass spreads
// them: a column holding a value doubles it, a column between two takes
// their sum, and an edge column with one neighbour takes twice that
// neighbour (column 0 of an odds line; the last column where it has no
// right neighbour, also for odd widths). A line of one column has no odd
// value: its odds line is 0.
template <class Source> void spreadEvens(int32_t *out, int32_t w, const Source &s) {
    for (int32_t x = 0; x < w; x += 2) out[x] = kvWrap32(2 * s(x));
    for (int32_t x = 1; x < w; x += 2)
        out[x] = kvWrap32(x + 1 < w ? s(x - 1) + s(x + 1) : 2 * s(x - 1));
}
template <class Source> void spreadOdds(int32_t *out, int32_t w, const Source &s) {
    if (w == 1) {
        out[0] = 0;
        return;
    }
    out[0] = kvWrap32(2 * s(1));
    for (int32_t x = 1; x < w; x += 2) out[x] = kvWrap32(2 * s(x));
    for (int32_t x = 2; x < w; x += 2)
        out[x] = kvWrap32(x + 1 < w ? s(x - 1) + s(x + 1) : 2 * s(x - 1));
}

// Columns from.. up to w - 2 and the two end columns of a spread line of
// at least three columns whose columns 1..from - 1 are done.
template <bool Evens>
void spreadSumsRest(int32_t *out, int32_t w, const int32_t *a, const int32_t *b, int32_t from) {
    const auto s = [a, b](int32_t x) { return int64_t(a[x]) + b[x]; };
    for (int32_t x = from; x < w - 1; ++x)
        out[x] = kvWrap32((x % 2 == 0) == Evens ? 2 * s(x) : s(x - 1) + s(x + 1));
    out[0] = kvWrap32(Evens ? 2 * s(0) : 2 * s(1));
    out[w - 1] = kvWrap32(((w - 1) % 2 == 0) == Evens ? 2 * s(w - 1) : 2 * s(w - 2));
}

// A plane line spread as spreadEvens (Evens) or spreadOdds from the sums
// a[x] + b[x]. Every lane set gives the plain loop's values.
template <bool Evens>
void spreadSums(int32_t *out, int32_t w, const int32_t *a, const int32_t *b, KvLaneSet set);

// The four VH planes of a line from its samples c and the lines above (u)
// and below (d): twice the line's samples spread as evens into plane 0 and
// as odds into plane 1, and the sums u[x] + d[x] so into planes 2 and 3;
// on an odd line the other way round. The lanes take each pair of planes
// in one pass; every lane set gives the plain loops' values.
void spreadVhPlanes(int32_t *const p[4], int32_t w, const int32_t *c, const int32_t *u,
                    const int32_t *d, bool oddLine, KvLaneSet set);

// The four VH planes of line y from the white-balance lines around it.
// Reads the step-one values straight from the input lines, so the
// horizontal pass never reads a value it has already changed.
template <class Stage, class Input>
Status fillVhPlanes(const Stage &self, Input &wb, int32_t y, int32_t *const p[4]) {
    const int32_t *u1 = wb.LinePointer(y - 1, 0);
    const int32_t *c = wb.LinePointer(y, 0);
    const int32_t *d1 = wb.LinePointer(y + 1, 0);
    if (u1 == nullptr || c == nullptr || d1 == nullptr) return status::MissingInput;
    for (int32_t k = 0; k < 4; ++k) {
        if (p[k] == nullptr) return status::MissingInput;
    }
    const int32_t w = self.width() < wb.width() ? self.width() : wb.width();
    spreadVhPlanes(p, w, c, u1, d1, oddLine(self.currentLine() + y), self.laneSet());
    return status::Ok;
}

} // namespace interp_detail

template <class Stage> Status vhDiffLines(Stage &self, int32_t first, int32_t last) {
    auto *in = self.input(0);
    if (in == nullptr) return status::MissingInput;
    const int32_t width = self.width();
    const int32_t w = width < in->width() ? width : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *u2 = in->LinePointer(y - 2, 0);
        const int32_t *u1 = in->LinePointer(y - 1, 0);
        const int32_t *c = in->LinePointer(y, 0);
        const int32_t *d1 = in->LinePointer(y + 1, 0);
        const int32_t *d2 = in->LinePointer(y + 2, 0);
        int32_t *out = self.LinePointer(y, 0);
        if (!u2 || !u1 || !c || !d1 || !d2 || !out) return status::MissingInput;
        // The two columns at each end have no neighbours two columns away;
        // lines narrower than five columns are all edge.
        for (int32_t x = 0; x < width && x < 2; ++x) out[x] = 0;
        for (int32_t x = w - 2 > 2 ? w - 2 : 2; x < width; ++x) out[x] = 0;
        vhDiffInterior({u2, u1, c, d1, d2}, out, w, self.laneSet());
    }
    return status::Ok;
}

template <class Stage, class Input, class Finish>
Status vhPlanesLines(Stage &self, Input &wb, Input &vhDiff, int32_t first, int32_t last,
                     Finish finish) {
    const int32_t w = self.width() < vhDiff.width() ? self.width() : vhDiff.width();
    for (int32_t y = first; y <= last; ++y) {
        int32_t *const p[4] = {self.LinePointer(y, 0), self.LinePointer(y, 1),
                               self.LinePointer(y, 2), self.LinePointer(y, 3)};
        const Status filled = interp_detail::fillVhPlanes(self, wb, y, p);
        if (filled != status::Ok) return filled;
        const int32_t *diff = vhDiff.LinePointer(y, 0);
        if (diff == nullptr) return status::MissingInput;
        finish(p, diff, w);
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
