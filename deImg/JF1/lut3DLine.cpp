#include "JF1/lut3DLine.h"

#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#ifdef KV_X86_SIMD
#include <immintrin.h>
#endif

namespace kv::img::jf1 {

namespace {

// The grid's steps along R, G and B, and from a cell's first corner to its
// last (1 + 9 + 81).
constexpr int32_t kStepR = 1, kStepG = 9, kStepB = 81, kStepRGB = 91;

// Mode 1 works on 9-bit RGB (cells of 64), mode 2 on 14-bit RGB (cells of
// 2048). Either way R, G and B are clamped before they index the grid, so a
// cell index is 0..7 and the last corner of a cell at most 7 + 63 + 567 + 91
// = 728: every read stays inside the 729 points.
template <int Mode> struct ModeConstants {
    static constexpr uint32_t kCellShift = Mode == 1 ? 6 : 11;
    static constexpr int32_t kFraction = (1 << kCellShift) - 1;
    static constexpr int32_t kTop = Mode == 1 ? 511 : 16383;
};

// --- The plain form: one pixel at a time ---

// The tetrahedron of a cell that holds a point, by its type t = 4 (fR < fG)
// + 2 (fR < fB) + (fG < fB): the axes (0 R, 1 G, 2 B) in the order of
// falling fractions. From the cell's first corner P0 the walk steps along
// the first axis to P1, along the second to P2 and along the third to P3 =
// P0 + 91; each step is weighted by its axis's fraction. Types 2 and 5
// cannot occur (their fractions would contradict each other) and stand as
// type 0.
//   t  order of fractions   axes
//   0  fR >= fG >= fB       R G B
//   1  fR >= fB >  fG       R B G
//   3  fB >  fR >= fG       B R G
//   4  fG >  fR >= fB       G R B
//   6  fG >= fB >  fR       G B R
//   7  fB >  fG >  fR       B G R
constexpr uint8_t kFirstAxis[8] = {0, 0, 0, 2, 1, 0, 1, 2};
constexpr uint8_t kSecondAxis[8] = {1, 2, 1, 0, 0, 1, 2, 1};
constexpr uint8_t kThirdAxis[8] = {2, 1, 2, 1, 2, 2, 0, 0};
constexpr int32_t kAxisStep[3] = {kStepR, kStepG, kStepB};

// A difference of two table values on a 32-bit register.
inline int64_t diff32(int32_t a, int32_t b) { return kvWrap32(int64_t{a} - b); }

// Value k (0 new Y, 1 new Cr, 2 new Cb) of grid point n.
inline int32_t gridValue(const Lut3DGrid &grid, int32_t n, int k) {
    if (k == 0) return grid.y[n];
    return k == 1 ? kvWrap16(grid.colour[n]) : kvShiftRight(grid.colour[n], 16);
}

template <int Mode, bool Narrow>
void linePlain(const Lut3DGrid &grid, int32_t *yLine, int32_t *crLine, int32_t *cbLine,
               int32_t *rgb, int32_t x0, int32_t x1) {
    using M = ModeConstants<Mode>;
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t r, g, b;
        if constexpr (Mode == 1) {
            const int32_t y = kvShiftRight(yLine[x], 5), cb = kvShiftRight(cbLine[x], 5),
                          cr = kvShiftRight(crLine[x], 5);
            // The products on their registers: y x 205 as a u16, cb x 70 on
            // 15 bits, cr x 146 on 16, cr x 287 and cb x 363 on 17.
            const int32_t y205 = int32_t(uint32_t(uint64_t(int64_t{y} * 205) & 0xFFFFu));
            const int32_t cr287 = kvWrap17(int64_t{cr} * 287);
            const int32_t cb70 = kvWrapBits(kvWrap32(int64_t{cb} * 70), 15);
            const int32_t cr146 = kvWrap16(int64_t{cr} * 146);
            const int32_t cb363 = kvWrap17(int64_t{cb} * 363);
            r = kvShiftRight(y205 + cr287 + 64, 7);
            g = kvShiftRight(y205 - cb70 - cr146 + 64, 7);
            b = kvShiftRight(y205 + cb363 + 64, 7);
        } else {
            // Sums on a 32-bit register.
            const int64_t y = yLine[x], cb = cbLine[x], cr = crLine[x];
            r = kvShiftRight(kvWrap32(y * 205 + cr * 287 + 64), 7);
            g = kvShiftRight(kvWrap32(y * 205 - cb * 70 - cr * 146 + 64), 7);
            b = kvShiftRight(kvWrap32(y * 205 + cb * 363 + 64), 7);
        }
        r = std::clamp(r, 0, M::kTop);
        g = std::clamp(g, 0, M::kTop);
        b = std::clamp(b, 0, M::kTop);
        rgb[3 * x] = r;
        rgb[3 * x + 1] = g;
        rgb[3 * x + 2] = b;

        constexpr uint32_t s = M::kCellShift;
        const int32_t p0 = (r >> s) * kStepR + (g >> s) * kStepG + (b >> s) * kStepB;
        const int32_t f[3] = {r & M::kFraction, g & M::kFraction, b & M::kFraction};
        const int32_t type = 4 * (f[0] < f[1]) + 2 * (f[0] < f[2]) + (f[1] < f[2]);
        const int32_t wA = f[kFirstAxis[type]], wB = f[kSecondAxis[type]], wC = f[kThirdAxis[type]];
        const int32_t p1 = p0 + kAxisStep[kFirstAxis[type]];
        const int32_t p2 = p1 + kAxisStep[kSecondAxis[type]], p3 = p0 + kStepRGB;
        int32_t out[3];
        for (int k = 0; k < 3; ++k) {
            const int32_t v0 = gridValue(grid, p0, k), v1 = gridValue(grid, p1, k),
                          v2 = gridValue(grid, p2, k), v3 = gridValue(grid, p3, k);
            if constexpr (Narrow) {
                // New Y in 0..1023 and new Cr and Cb in -512..511: an edge
                // differs by at most 1023, so a weighted edge of mode 1
                // stays within 63 x 1023 < 2^16 (its 17-bit register never
                // wraps), and every sum of either mode stays far inside 32
                // bits. The same results as below, without the wraps.
                const int32_t p = wA * (v1 - v0) + wB * (v2 - v1) + wC * (v3 - v2);
                out[k] = Mode == 1 ? kvShiftRight(v0 * 64 + p + 64, 7)
                                   : kvShiftRight(v0 * 2048 + p + 1024, 7);
                continue;
            }
            const int64_t d1 = diff32(v1, v0), d2 = diff32(v2, v1), d3 = diff32(v3, v2);
            if constexpr (Mode == 1) {
                // Each weighted edge on a 17-bit register.
                const int64_t p =
                    int64_t{kvWrap17(wA * d1)} + kvWrap17(wB * d2) + kvWrap17(wC * d3);
                out[k] = kvShiftRight(kvWrap32(int64_t{v0} * 64 + p + 64), 7);
            } else {
                const int64_t p = kvWrap32(wA * d1 + wB * d2 + wC * d3);
                out[k] = kvShiftRight(kvWrap32(int64_t{v0} * 2048 + p + 1024), 7);
            }
        }
        if constexpr (Mode == 1) {
            yLine[x] = std::clamp(out[0], 0, 255) * 32;
            crLine[x] = std::clamp(out[1], -128, 127) * 32;
            cbLine[x] = std::clamp(out[2], -128, 127) * 32;
        } else {
            yLine[x] = std::max(out[0], 0);
            crLine[x] = std::max(out[1], -4096);
            cbLine[x] = std::max(out[2], -4096);
        }
    }
}

#ifdef KV_X86_SIMD
// --- The lane forms: N pixels at a time in 32-bit lanes (SSE2 N = 4, AVX2
// N = 8). Every wrap of the plain form is a wrap of a 32-bit lane or of its
// low bits, so the lanes give the plain form's values. The corners are
// fetched by index from the grid's tables: one word a corner for a narrow
// grid, two otherwise. ---

using namespace kv::lanes;


// N pixels' clamped R, G and B, the indices of the first three corners of
// each pixel's tetrahedron (the fourth is the first + 91) and the weights of
// its three steps.
template <int N> struct Cells {
    LaneVector<N> r, g, b;
    LaneVector<N> p0, p1, p2, wA, wB, wC;
};

// R, G and B of N pixels into the RGB line, three values a pixel: each
// four pixels' lanes interleaved by shuffles (r0 g0 b0 r1, g1 b1 r2 g2,
// b2 r3 g3 b3).
template <int N>
KV_LANES_INLINE void storeRgb(int32_t *rgb, LaneVector<N> r, LaneVector<N> g, LaneVector<N> b) {
    for (int h = 0; h < N / 4; ++h) {
        __m128i r4, g4, b4;
        std::memcpy(&r4, reinterpret_cast<const char *>(&r) + 16 * h, 16);
        std::memcpy(&g4, reinterpret_cast<const char *>(&g) + 16 * h, 16);
        std::memcpy(&b4, reinterpret_cast<const char *>(&b) + 16 * h, 16);
        const auto pick = [](__m128i lo, __m128i hi, auto order) {
            return _mm_castps_si128(
                _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), decltype(order)::value));
        };
        using Order0 = std::integral_constant<int, _MM_SHUFFLE(3, 0, 1, 0)>;
        using Order1 = std::integral_constant<int, _MM_SHUFFLE(1, 0, 3, 2)>;
        using Order2 = std::integral_constant<int, _MM_SHUFFLE(3, 2, 3, 0)>;
        // r0 g0 | b0 r1, g1 b1 | r2 g2, b2 r3 | g3 b3.
        const __m128i out0 = pick(_mm_unpacklo_epi32(r4, g4), _mm_unpacklo_epi32(b4, r4), Order0{});
        const __m128i out1 = pick(_mm_unpacklo_epi32(g4, b4), _mm_unpackhi_epi32(r4, g4), Order1{});
        const __m128i out2 = pick(_mm_unpackhi_epi32(b4, r4), _mm_unpackhi_epi32(g4, b4), Order2{});
        __m128i *to = reinterpret_cast<__m128i *>(rgb + 12 * h);
        _mm_storeu_si128(to, out0);
        _mm_storeu_si128(to + 1, out1);
        _mm_storeu_si128(to + 2, out2);
    }
}

// The conversion of columns x..x + N - 1 to clamped R, G and B and their
// tetrahedra.
template <int N, int Mode>
KV_LANES_INLINE Cells<N> cellLanes(const int32_t *yLine, const int32_t *crLine,
                                   const int32_t *cbLine, int32_t x) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    using M = ModeConstants<Mode>;
    V r, g, b;
    if constexpr (Mode == 1) {
        const V y = load<N>(yLine + x) >> 5, cr = load<N>(crLine + x) >> 5,
                cb = load<N>(cbLine + x) >> 5;
        // Each product's low bits are those of its 32-bit lane.
        const V y205 = V(U(y) * 205u) & 0xFFFF;
        const V cr287 = wrapBits<N>(V(U(cr) * 287u), 17);
        const V cb70 = wrapBits<N>(V(U(cb) * 70u), 15);
        const V cr146 = wrapBits<N>(V(U(cr) * 146u), 16);
        const V cb363 = wrapBits<N>(V(U(cb) * 363u), 17);
        r = (y205 + cr287 + 64) >> 7;
        g = (y205 - cb70 - cr146 + 64) >> 7;
        b = (y205 + cb363 + 64) >> 7;
    } else {
        const U y205 = U(load<N>(yLine + x)) * 205u, cr = U(load<N>(crLine + x)),
                cb = U(load<N>(cbLine + x));
        r = V(y205 + cr * 287u + 64u) >> 7;
        g = V(y205 - cb * 70u - cr * 146u + 64u) >> 7;
        b = V(y205 + cb * 363u + 64u) >> 7;
    }
    r = clampLanes<N>(r, 0, M::kTop);
    g = clampLanes<N>(g, 0, M::kTop);
    b = clampLanes<N>(b, 0, M::kTop);

    constexpr int32_t s = M::kCellShift;
    Cells<N> c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.p0 = (r >> s) * kStepR + (g >> s) * kStepG + (b >> s) * kStepB;
    const V fR = r & M::kFraction, fG = g & M::kFraction, fB = b & M::kFraction;
    // The type's comparisons (all ones where true). The first axis is B for
    // types 3 and 7, G for 4 and 6, else R; the last is R for 6 and 7, G
    // for 1 and 3, else B; the middle one is the axis left.
    const V rg = fR < fG, rb = fR < fB, gb = fG < fB;
    const V firstB = rb & gb, firstG = rg & ~gb;
    const V lastR = rg & rb, lastG = ~rg & gb;
    // The first step's weight is the largest fraction, the last one's the
    // smallest.
    c.wA = maxLanes<N>(maxLanes<N>(fR, fG), fB);
    c.wC = minLanes<N>(minLanes<N>(fR, fG), fB);
    c.wB = fR + fG + fB - c.wA - c.wC;
    const V stepA =
        select<N>(firstB, splat<N>(kStepB), select<N>(firstG, splat<N>(kStepG), splat<N>(kStepR)));
    const V stepC =
        select<N>(lastR, splat<N>(kStepR), select<N>(lastG, splat<N>(kStepG), splat<N>(kStepB)));
    c.p1 = c.p0 + stepA;
    c.p2 = c.p0 + kStepRGB - stepC;
    return c;
}

// A corner's three values: new Y, Cr and Cb.
template <int N> struct Corner { LaneVector<N> v[3]; };

// A narrow grid's point from its word.
template <int N> KV_LANES_INLINE Corner<N> unpackNarrow(const LaneVector<N> &word) {
    return {{word & 1023, LaneVector<N>(ULaneVector<N>(word) << 11) >> 22, word >> 22}};
}

// A grid's point from its Y and its colour word.
template <int N>
KV_LANES_INLINE Corner<N> unpackWide(const LaneVector<N> &y, const LaneVector<N> &colour) {
    return {{y, LaneVector<N>(ULaneVector<N>(colour) << 16) >> 16, colour >> 16}};
}

// The interpolation of the N pixels from their four corners, the clamps,
// and the results into the lines.
template <int N, int Mode, bool Narrow>
KV_LANES_INLINE void finishLanes(const Cells<N> &c, const Corner<N> (&k)[4], int32_t *yLine,
                                 int32_t *crLine, int32_t *cbLine, int32_t x) {
    using V = LaneVector<N>;
    using U = ULaneVector<N>;
    const U wA = U(c.wA), wB = U(c.wB), wC = U(c.wC);
    V out[3];
    for (int j = 0; j < 3; ++j) {
        const U v0 = U(k[0].v[j]), v1 = U(k[1].v[j]), v2 = U(k[2].v[j]), v3 = U(k[3].v[j]);
        const U e1 = wA * (v1 - v0), e2 = wB * (v2 - v1), e3 = wC * (v3 - v2);
        if constexpr (Mode == 1) {
            // Each weighted edge on a 17-bit register (a narrow grid's
            // never wraps there).
            U p;
            if constexpr (Narrow)
                p = e1 + e2 + e3;
            else
                p = U(wrapBits<N>(V(e1), 17) + wrapBits<N>(V(e2), 17) + wrapBits<N>(V(e3), 17));
            out[j] = V((v0 << 6) + p + 64u) >> 7;
        } else {
            out[j] = V((v0 << 11) + e1 + e2 + e3 + 1024u) >> 7;
        }
    }
    if constexpr (Mode == 1) {
        store<N>(yLine + x, clampLanes<N>(out[0], 0, 255) * 32);
        store<N>(crLine + x, clampLanes<N>(out[1], -128, 127) * 32);
        store<N>(cbLine + x, clampLanes<N>(out[2], -128, 127) * 32);
    } else {
        const V least = splat<N>(-4096);
        store<N>(yLine + x, maxLanes<N>(out[0], V{}));
        store<N>(crLine + x, maxLanes<N>(out[1], least));
        store<N>(cbLine + x, maxLanes<N>(out[2], least));
    }
}

// Table entries by index, one lane at a time.
KV_LANES_INLINE LaneVector<4> fetch4(const int32_t *table, LaneVector<4> at) {
    return LaneVector<4>{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}

KV_AVX2_TARGET inline LaneVector<8> fetch8(const int32_t *table, LaneVector<8> at) {
    return LaneVector<8>(_mm256_i32gather_epi32(table, __m256i(at), 4));
}

#endif

// The lookup of one mode and grid form: each width its own lanes (the
// corners fetched one lane at a time in SSE2, gathered in AVX2), then the
// plain tail.
template <int Mode, bool Narrow> struct Lut3DLineKernel {
    static void plain(int32_t x, const Lut3DGrid &grid, int32_t *y, int32_t *cr, int32_t *cb,
                      int32_t *rgb, int32_t x1) {
        linePlain<Mode, Narrow>(grid, y, cr, cb, rgb, x, x1);
    }
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const Lut3DGrid &grid, int32_t *yLine, int32_t *crLine,
                             int32_t *cbLine, int32_t *rgb, int32_t x1) {
        for (; x + 3 <= x1; x += 4) {
            const Cells<4> c = cellLanes<4, Mode>(yLine, crLine, cbLine, x);
            storeRgb<4>(rgb + 3 * x, c.r, c.g, c.b);
            const LaneVector<4> at[4] = {c.p0, c.p1, c.p2, c.p0 + kStepRGB};
            Corner<4> k[4];
            for (int i = 0; i < 4; ++i)
                k[i] = Narrow ? unpackNarrow<4>(fetch4(grid.packed, at[i]))
                              : unpackWide<4>(fetch4(grid.y, at[i]), fetch4(grid.colour, at[i]));
            finishLanes<4, Mode, Narrow>(c, k, yLine, crLine, cbLine, x);
        }
        return x;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const Lut3DGrid &grid, int32_t *yLine,
                                            int32_t *crLine, int32_t *cbLine, int32_t *rgb,
                                            int32_t x1) {
        for (; x + 7 <= x1; x += 8) {
            const Cells<8> c = cellLanes<8, Mode>(yLine, crLine, cbLine, x);
            storeInterleaved3(rgb + 3 * x, c.r, c.g, c.b);
            const LaneVector<8> at[4] = {c.p0, c.p1, c.p2, c.p0 + kStepRGB};
            Corner<8> k[4];
            for (int i = 0; i < 4; ++i)
                k[i] = Narrow ? unpackNarrow<8>(fetch8(grid.packed, at[i]))
                              : unpackWide<8>(fetch8(grid.y, at[i]), fetch8(grid.colour, at[i]));
            finishLanes<8, Mode, Narrow>(c, k, yLine, crLine, cbLine, x);
        }
        return x;
    }
#endif
};

template <int Mode, bool Narrow>
void line(const Lut3DGrid &grid, int32_t *y, int32_t *cr, int32_t *cb, int32_t *rgb, int32_t x0,
          int32_t x1, KvLaneSet lanes) {
    kv::lanes::run<Lut3DLineKernel<Mode, Narrow>>(lanes, x0, grid, y, cr, cb, rgb, x1);
}

} // namespace

void makeLut3DGrid(const int32_t *table, Lut3DGrid &grid) {
    grid.narrow =
        std::all_of(table, table + kLutPoints, [](int32_t v) { return v >= 0 && v <= 1023; });
    for (int32_t n = 0; n < kLutPoints; ++n) {
        const int32_t cr = kvWrapBits(table[kLutPoints + n], 10);
        const int32_t cb = kvWrapBits(table[2 * kLutPoints + n], 10);
        grid.y[n] = table[n];
        grid.colour[n] = int32_t((uint32_t(cr) & 0xFFFFu) | (uint32_t(cb) << 16));
        grid.packed[n] = grid.narrow ? int32_t(uint32_t(table[n]) | ((uint32_t(cr) & 1023u) << 11) |
                                               (uint32_t(cb) << 22))
                                     : 0;
    }
}

void lut3DLine(const Lut3DGrid &grid, int32_t mode, int32_t *y, int32_t *cr, int32_t *cb,
               int32_t *rgb, int32_t x0, int32_t x1, KvLaneSet lanes) {
    if (mode == 1)
        grid.narrow ? line<1, true>(grid, y, cr, cb, rgb, x0, x1, lanes)
                    : line<1, false>(grid, y, cr, cb, rgb, x0, x1, lanes);
    else
        grid.narrow ? line<2, true>(grid, y, cr, cb, rgb, x0, x1, lanes)
                    : line<2, false>(grid, y, cr, cb, rgb, x0, x1, lanes);
}

} // namespace kv::img::jf1
