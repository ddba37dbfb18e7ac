#include "older/interpStages.h"

#include "support/fixedWidth.h"

namespace kv::img::older {

namespace {

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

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

// The four VH planes of line y from the white-balance lines around it.
// Reads the step-one values straight from the input lines, so the
// horizontal pass never reads a value it has already changed.
int32_t fillVhPlanes(const CComponent &self, CComponent *wb, int32_t y, int32_t *const p[4]) {
    const int32_t *u1 = wb->LinePointer(y - 1, 0);
    const int32_t *c = wb->LinePointer(y, 0);
    const int32_t *d1 = wb->LinePointer(y + 1, 0);
    if (u1 == nullptr || c == nullptr || d1 == nullptr) return status::MissingInput;
    for (int32_t k = 0; k < 4; ++k) {
        if (p[k] == nullptr) return status::MissingInput;
    }
    const int32_t w = self.width() < wb->width() ? self.width() : wb->width();
    const auto doubled = [c](int32_t x) { return 2 * int64_t(c[x]); };
    const auto vertical = [u1, d1](int32_t x) { return int64_t(u1[x]) + d1[x]; };
    if (!oddLine(self.currentLine() + y)) {
        spreadEvens(p[0], w, doubled);
        spreadOdds(p[1], w, doubled);
        spreadEvens(p[2], w, vertical);
        spreadOdds(p[3], w, vertical);
    } else {
        spreadEvens(p[0], w, vertical);
        spreadOdds(p[1], w, vertical);
        spreadEvens(p[2], w, doubled);
        spreadOdds(p[3], w, doubled);
    }
    return status::Ok;
}

} // namespace

CVHDiffComp::CVHDiffComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                         const StageSettings &settings)
    : CSettingsStage(name, 5, width, height, sampleSize, 1, kKindVHDiff, settings) {}

int32_t CVHDiffComp::Process(int32_t first, int32_t last) {
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    CComponent *in = inputs_[0];
    if (in == nullptr) return status::MissingInput;
    const int32_t w = width_ < in->width() ? width_ : in->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *u2 = in->LinePointer(y - 2, 0);
        const int32_t *u1 = in->LinePointer(y - 1, 0);
        const int32_t *c = in->LinePointer(y, 0);
        const int32_t *d1 = in->LinePointer(y + 1, 0);
        const int32_t *d2 = in->LinePointer(y + 2, 0);
        int32_t *out = LinePointer(y, 0);
        if (!u2 || !u1 || !c || !d1 || !d2 || !out) return status::MissingInput;
        // The two columns at each end have no neighbours two columns away;
        // lines narrower than five columns are all edge.
        for (int32_t x = 0; x < width_; ++x) {
            if (x < 2 || x >= w - 2) out[x] = 0;
        }
        for (int32_t x = 2; x < w - 2; ++x) {
            const int64_t twice = 2 * int64_t(c[x]);
            const int64_t h =
                abs64(twice - c[x - 2] - c[x + 2]) + abs64(int64_t(c[x - 1]) - c[x + 1]);
            const int64_t v = abs64(twice - u2[x] - d2[x]) + abs64(int64_t(u1[x]) - d1[x]);
            out[x] = kvWrap32(v - h);
        }
    }
    return status::Ok;
}

CVHPlanesStage::CVHPlanesStage(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                               int32_t kind, const StageSettings &settings)
    : CSettingsStage(name, 3, width, height, sampleSize, 4, kind, settings) {}

int32_t CVHPlanesStage::Process(int32_t first, int32_t last) {
    CComponent *wb = inputOfKind(kKindWhiteBalance);
    CComponent *vhDiff = inputOfKind(kKindVHDiff);
    if (wb == nullptr || vhDiff == nullptr) return status::MissingInput;
    const LevelRowSettings *row = nullptr;
    const int32_t level = levelSettings(&row);
    if (level != status::Ok) return level;
    const int32_t threshold = row->threshold;
    const int32_t w = width_ < vhDiff->width() ? width_ : vhDiff->width();
    for (int32_t y = first; y <= last; ++y) {
        int32_t *const p[4] = {LinePointer(y, 0), LinePointer(y, 1), LinePointer(y, 2),
                               LinePointer(y, 3)};
        const int32_t filled = fillVhPlanes(*this, wb, y, p);
        if (filled != status::Ok) return filled;
        const int32_t *diff = vhDiff->LinePointer(y, 0);
        if (diff == nullptr) return status::MissingInput;
        finishLine(p, diff, w, threshold);
    }
    return status::Ok;
}

CVHInterpComp::CVHInterpComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                             const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindVHInterp, settings) {}

void CVHInterpComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                               int64_t threshold) {
    for (int32_t x = 0; x < w; ++x) {
        if (diff[x] < -threshold) {
            const int32_t g = p[1][x];
            p[1][x] = p[2][x];
            p[2][x] = g;
        }
    }
}

CInterpCircuitComp::CInterpCircuitComp(const char *name, int32_t width, int32_t height,
                                       int32_t sampleSize, const StageSettings &settings)
    : CVHPlanesStage(name, width, height, sampleSize, kKindInterpCircuit, settings) {}

void CInterpCircuitComp::finishLine(int32_t *const p[4], const int32_t *diff, int32_t w,
                                    int64_t threshold) {
    const bool exchange = settings_.exchangeSwitch != 0;
    for (int32_t x = 0; x < w; ++x) {
        const bool swap = exchange && diff[x] < -threshold;
        const int64_t g1 = swap ? p[2][x] : p[1][x];
        const int64_t g2 = swap ? p[1][x] : p[2][x];
        const int64_t a = p[0][x] - g1, b = p[3][x] - g2;
        const int64_t m = kvWrapDiv32(int64_t(p[1][x]) + p[2][x], 2);
        const int64_t am = p[0][x] - m, bm = p[3][x] - m;
        const bool mean = abs64(a) + abs64(b) > abs64(am) + abs64(bm);
        p[0][x] = kvWrap32(mean ? am : a);
        p[3][x] = kvWrap32(mean ? bm : b);
    }
}

} // namespace kv::img::older
