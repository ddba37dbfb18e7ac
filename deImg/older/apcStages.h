// The aperture-correction (detail) kernels and line loops of the older
// engines: the stage tables, the odd-symmetric lookup of a coring table,
// the line passes of V-APC and R-APC, and the loop of a detail stage that
// reads seven lines of one input. Each engine's detail stages
// (JC1/jc1ApcStages.h, JC2/jc2ApcStages.h) bring their settings, their
// coring and gain curves and the tables built from them.
#ifndef KV_IMG_OLDER_APC_STAGES_H
#define KV_IMG_OLDER_APC_STAGES_H

#include "older/componentFramework.h"
#include "older/stageHelpers.h"
#include "older/stageKinds.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

namespace kv::img::older {

// A table of a stage in one SDK block, allocated zero-filled on first use
// and freed with the stage.
template <class T> class StageTable {
public:
    StageTable() = default;
    ~StageTable() {
        if (entries_ != nullptr) (void)kvlFree(entries_);
    }
    StageTable(const StageTable &) = delete;
    StageTable &operator=(const StageTable &) = delete;

    // NoMemory when the block cannot be had.
    [[nodiscard]] Status allocate(uint32_t n) {
        if (entries_ != nullptr) return status::Ok;
        entries_ = static_cast<T *>(kvlAlloc(n * uint32_t(sizeof(T))));
        return entries_ != nullptr ? status::Ok : status::NoMemory;
    }
    T *get() const { return entries_; }
    bool built() const { return built_; }
    void markBuilt() { built_ = true; }

private:
    T *entries_ = nullptr;
    bool built_ = false;
};

// One line of a detail signal through a table of n entries, odd-symmetric:
// d = source / divisor limited to -(n-1)..n-1, target = T[d] or -T[-d].
// Source and target may be the same line. The lanes (with the lookups per
// column, and one entry for every lane where all details are 0) divide by
// shifts: a set other than Plain only for a divisor that is a positive
// power of two (lanesDivide), for which every lane set gives the plain
// loop's values.
void ApplyApcLut(int32_t width, const int16_t *table, const int32_t *source, int32_t *target,
                 int32_t divisor, int32_t n, KvLaneSet set);

// The line passes of V-APC and R-APC, which the newer engine's detail
// stages share; l[0..6] are the input lines at offsets -3..3.
// The horizontal pass of R-APC by code, from v into out: code 0 [1 2 1]
// (each end twice itself and twice its neighbour), code 3 [1 4 6 4 1] / 4,
// code 2 [-1 4 10 4 -1] / 4, each of the last two leaving the two columns
// at each end times `edgeFactor`. False for another code.
bool rApcHorizontal(int32_t code, const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor);
// V-APC's vertical band-pass: code 0 three lines, code 5 seven lines; 0
// for another code.
inline int32_t vApcVertical(int32_t code, const int32_t *const (&l)[7], int32_t x) {
    if (code == 0) return kvWrapSub32(kvWrapSub32(kvWrapMul32(2, l[3][x]), l[1][x]), l[5][x]) / 2;
    if (code == 5) {
        const int32_t outer =
            kvWrapSub32(kvWrapAdd32(l[0][x], l[6][x]), kvWrapAdd32(l[2][x], l[4][x]));
        return kvWrapSub32(kvWrapAdd32(kvWrapMul32(8, l[3][x]), outer),
                           kvWrapMul32(4, kvWrapAdd32(l[1][x], l[5][x]))) /
               8;
    }
    return 0;
}
// R-APC's plane-0 vertical low-pass [1 4 6 4 1] / 4.
inline int32_t rApcLowVertical(const int32_t *const (&l)[7], int32_t x) {
    return kvWrapAdd32(
               kvWrapAdd32(kvWrapMul32(6, l[3][x]), kvWrapMul32(4, kvWrapAdd32(l[2][x], l[4][x]))),
               kvWrapAdd32(l[1][x], l[5][x])) /
           4;
}
// R-APC's plane-1 vertical low-pass by code 2, 1 or (any other) 0.
inline int32_t rApcVertical(int32_t code, const int32_t *const (&l)[7], int32_t x) {
    const int32_t c = l[3][x], n1 = kvWrapAdd32(l[2][x], l[4][x]),
                  n2 = kvWrapAdd32(l[1][x], l[5][x]), n3 = kvWrapAdd32(l[0][x], l[6][x]);
    if (code == 2) return kvWrapAdd32(kvWrapAdd32(kvWrapMul32(6, c), kvWrapMul32(4, n1)), n2) / 4;
    if (code == 1)
        return kvWrapAdd32(kvWrapAdd32(kvWrapMul32(20, c), kvWrapMul32(15, n1)),
                           kvWrapAdd32(kvWrapMul32(6, n2), n3)) /
               16;
    return kvWrapSub32(kvWrapAdd32(kvWrapAdd32(kvWrapMul32(28, c), kvWrapMul32(17, n1)),
                                   kvWrapMul32(2, n2)),
                       n3) /
           16;
}
// R-APC's three-line low-pass (into *low) and the unsharp difference of the
// column by the mixing weight.
inline int32_t rApcUnsharp(const int32_t *const (&l)[7], int32_t x, int32_t p0, int32_t p1,
                           int32_t weight, int32_t *low) {
    *low = kvWrapMul32(4, kvWrapAdd32(kvWrapAdd32(l[2][x], kvWrapMul32(2, l[3][x])), l[4][x]));
    return kvWrapSub32(kvWrapSub32(kvWrapMul32(8, *low), kvWrapMul32(kvWrapSub32(8, weight), p0)),
                       kvWrapMul32(weight, p1)) /
           8;
}

// The `reach` columns at each end of a line of w (every column of a line
// narrower than 2 reach + 1) as edge(x); the columns between as inner(x),
// those before innerFrom left to the caller (done in lanes).
template <class Edge, class Inner>
void edgesAndInterior(int32_t w, int32_t reach, const Edge &edge, const Inner &inner,
                      int32_t innerFrom = 0) {
    const int32_t firstInner = reach < w ? reach : w;
    const int32_t lastInner = w - 1 - reach;
    for (int32_t x = 0; x < firstInner; ++x) edge(x);
    for (int32_t x = innerFrom > reach ? innerFrom : reach; x <= lastInner; ++x) inner(x);
    for (int32_t x = lastInner + 1 > firstInner ? lastInner + 1 : firstInner; x < w; ++x) edge(x);
}

// The horizontal smoothing [Sign 4 Centre 4 Sign] / Divisor of columns
// 2..W-3 of v into out; the two columns at each end are v times
// edgeFactor.
// On 32-bit registers (modulo 2^32), as the 64-bit sums wrapped.
template <int32_t Centre, int32_t Sign, int32_t Divisor>
int32_t smooth5Column(const int32_t *v, int32_t x) {
    const int32_t s = kvWrapAdd32(
        kvWrapAdd32(kvWrapMul32(Centre, v[x]), kvWrapMul32(4, kvWrapAdd32(v[x - 1], v[x + 1]))),
        kvWrapMul32(Sign, kvWrapAdd32(v[x - 2], v[x + 2])));
    return s / Divisor;
}
template <int32_t Centre, int32_t Sign, int32_t Divisor>
void smooth5(const int32_t *v, int32_t *out, int32_t w, int64_t edgeFactor) {
    edgesAndInterior(
        w, 2, [&](int32_t x) { out[x] = kvWrap32(edgeFactor * v[x]); },
        [&](int32_t x) { out[x] = smooth5Column<Centre, Sign, Divisor>(v, x); });
}

// R-APC's three planes of one line from the input lines l[0..6], with v a
// scratch line of w: plane 0 the vertical [1 4 6 4 1] / 4 low-pass then
// the horizontal pass of code0, plane 1 the vertical pass of verticalCode
// then the horizontal pass of horizontalCode (its ends times 4 for code
// 2), plane 2 the three-line low-pass, and plane 0 then their unsharp
// difference by the mixing weight. Horizontal codes are 0, 2 or 3 (the
// stages refuse others before a line), which the lanes take for granted.
// Every lane set gives the plain loops' values (the SSE2 set runs them).
void rApcPlanes(const int32_t *const (&l)[7], int32_t *v, int32_t w, int32_t code0,
                int32_t verticalCode, int32_t horizontalCode, int32_t weight, int32_t *p0,
                int32_t *p1, int32_t *p2, KvLaneSet set);

// The seven line pointers of a line pass copied by its kernel, so that the
// compiler, which must assume a store of the pass could change the caller's
// array, need not load them again for every vector.
struct SevenLinePointers {
    explicit SevenLinePointers(const int32_t *const (&l)[7]) {
        for (int32_t i = 0; i < 7; ++i) at[i] = l[i];
    }
    const int32_t *at[7];
};

// The input lines at offsets y - 3 .. y + 3 (index 0..6) of plane 0; false
// when one is missing.
template <class Input> bool sevenLines(Input &in, int32_t y, const int32_t *(&l)[7]) {
    for (int32_t i = 0; i < 7; ++i) {
        l[i] = in.LinePointer(y + i - 3, 0);
        if (l[i] == nullptr) return false;
    }
    return true;
}

// The lines first..last of a detail stage of either build that reads seven
// lines of one input: for each, the input's lines at offsets -3..3 and the
// stage's planes 0..Planes-1 go to line(y, l, out), whose status other
// than Ok ends the loop; MissingInput for a line not there.
template <int32_t Planes, class Stage, class Input, class Line>
Status sevenLineApcLines(Stage &self, Input &in, int32_t first, int32_t last, const Line &line) {
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *l[7];
        int32_t *out[Planes];
        if (!sevenLines(in, y, l)) return status::MissingInput;
        for (int32_t plane = 0; plane < Planes; ++plane) {
            out[plane] = self.LinePointer(y, plane);
            if (out[plane] == nullptr) return status::MissingInput;
        }
        if (const Status done = line(y, l, out); done != status::Ok) return done;
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
