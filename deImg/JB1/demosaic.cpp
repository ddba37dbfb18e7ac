// The adaptive Bayer demosaic of the line pass. Each call estimates green
// at every site of the Bayer row in the middle of the five-row window
// (Bayer row 8, rows 6 .. 10 around it), choosing horizontal, vertical or
// blended interpolation by comparing gradients, and completes red and blue
// of the row above (row 7) from colour differences against the
// Laplacian-corrected green (G2).
//
// The pattern is G R / B G: in rows of even line number the even columns
// are green and the odd ones red; in odd lines the even columns are blue
// and the odd ones green.
#include "JB1/linePrecision.h"
#include "JB1/lineProcessor.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace kv::img::jb1 {

namespace {

// What the two precisions do differently: the threshold of directional
// interpolation, the blend weight of a gradient difference, and the
// average of two neighbours.
template <class P> struct DemosaicForm;

template <> struct DemosaicForm<Lines8> {
    static constexpr int32_t kThreshold = 127;
    static int32_t weight(int32_t difference) { return ((difference * 4) >> 5) + 1; }
    static int32_t average(int32_t a, int32_t b) { return (a + b) / 2; }
};

template <> struct DemosaicForm<Lines16> {
    static constexpr int32_t kThreshold = 496;
    static int32_t weight(int32_t difference) { return (difference >> 5) + 1; }
    static int32_t average(int32_t a, int32_t b) { return int32_t(uint32_t(a + b) >> 1); }
};

template <class P> struct Window {
    using S = typename P::Sample;
    const S *bay[5]; // Bayer rows 6 .. 10
    S *green8;       // G row 8
    S *g2[3];        // G2 rows 6 .. 8
    S *red7, *blue7; // R and B rows 7
};

template <class P> int32_t limited(int32_t v) { return kvClamp(v, 0, P::kSampleMax); }

#ifdef KV_X86_SIMD
// greenPass<Lines8> and colourPass<Lines8> in N 32-bit lanes: both kinds of
// site and every branch worked in each lane, the lane's own kept by masks.
// The products of the blend are formed on a 32-bit register, as unsigned
// lanes wrap.
namespace demosaic_lanes {

using namespace kv::lanes;
template <int N> using Lanes = LaneVector<N>;

template <int N> KV_LANES_INLINE Lanes<N> limited(Lanes<N> v) {
    return clampLanes<N>(v, 0, Lines8::kSampleMax);
}
// (a + b) / 2 and v / 16, truncated toward zero.
template <int N> KV_LANES_INLINE Lanes<N> half(Lanes<N> s) {
    return (s + ((s >> 31) & splat<N>(1))) >> 1;
}
template <int N> KV_LANES_INLINE Lanes<N> sixteenth(Lanes<N> v) {
    return addWrap<N>(v, (v >> 31) & splat<N>(15)) >> 4;
}
// The low 16 bits of the lanes kept by the mask into N samples at p.
template <int N> KV_LANES_INLINE void put(int16_t *p, Lanes<N> v, Lanes<N> keep) {
    store<N>(p, select<N>(keep, v, load<N>(p)));
}

// The columns x .. while whole vectors fit before w - 3 - p; answers the
// first column not done.
template <int N>
KV_LANES_INLINE int32_t greenRow(const int16_t *const (&bay)[5], int32_t w, int32_t p,
                                 int16_t *green, int16_t *g2, int32_t x) {
    const int16_t *b6 = bay[0], *b7 = bay[1], *b8 = bay[2], *b9 = bay[3], *b10 = bay[4];
    constexpr int32_t max = Lines8::kSampleMax;
    // Lane k is a red or blue site where x + k + p is odd.
    Lanes<N> ramp{};
    for (int32_t k = 0; k < N; ++k) ramp[k] = k;
    const Lanes<N> odd = ((splat<N>(x + p) + ramp) & splat<N>(1)) == splat<N>(1);
    const Lanes<N> thresholdLanes = splat<N>(DemosaicForm<Lines8>::kThreshold), zero = splat<N>(0),
                   maxLanes = splat<N>(max);
    for (; x + N - 1 <= w - 3 - p; x += N) {
        const Lanes<N> X = load<N>(b8 + x), left = load<N>(b8 + x - 1), right = load<N>(b8 + x + 1),
                       up = load<N>(b7 + x), down = load<N>(b9 + x), far0 = load<N>(b8 + x - 2),
                       far1 = load<N>(b8 + x + 2), top = load<N>(b6 + x), bottom = load<N>(b10 + x);
        const Lanes<N> c = absLanes<N>(X + X - far0 - far1) + absLanes<N>(left - right);
        const Lanes<N> g = absLanes<N>(X + X - top - bottom) + absLanes<N>(up - down);
        const Lanes<N> diff = g - c;
        const Lanes<N> horizontal = diff >= thresholdLanes,
                       vertical = zero - diff >= thresholdLanes;
        const Lanes<N> blend = ~(horizontal | vertical);
        const Lanes<N> a = select<N>(blend & (diff > zero), ((diff * 4) >> 5) + 1, zero);
        const Lanes<N> bw = select<N>(blend & (diff < zero), (((zero - diff) * 4) >> 5) + 1, zero);
        // A red or blue site.
        const Lanes<N> th = half<N>(left + right), tv = half<N>(up + down);
        const Lanes<N> gh = limited<N>((X * 2 + (left + right) * 2 - far0 - far1) >> 2);
        const Lanes<N> gv = limited<N>((X * 2 + (up + down) * 2 - top - bottom) >> 2);
        const Lanes<N> m = ((left + right + up + down) * 2) >> 3;
        const Lanes<N> blended = minLanes<N>(
            maxLanes, m + sixteenth<N>(addWrap<N>(mulWrap<N>(th - m, a), mulWrap<N>(tv - m, bw))));
        const Lanes<N> k = select<N>(diff > zero, a + 16, splat<N>(16) - bw);
        const Lanes<N> siteGreen =
            select<N>(horizontal, minLanes<N>(th, maxLanes),
                      select<N>(vertical, minLanes<N>(tv, maxLanes), blended));
        const Lanes<N> siteG2 =
            select<N>(horizontal, gh,
                      select<N>(vertical, gv, limited<N>((k * gh + (splat<N>(32) - k) * gv) >> 5)));
        // A green site.
        const Lanes<N> mg = (load<N>(b7 + x - 1) + load<N>(b7 + x + 1) + X * 4 +
                             load<N>(b9 + x - 1) + load<N>(b9 + x + 1)) >>
                            3;
        const Lanes<N> greenGreen =
            select<N>(horizontal | vertical, minLanes<N>(X, maxLanes),
                      minLanes<N>(maxLanes, mg + sixteenth<N>(mulWrap<N>(X - mg, a + bw))));
        store<N>(green + x, select<N>(odd, siteGreen, greenGreen));
        put<N>(g2 + x, siteG2, odd);
    }
    return x;
}

// A colour from the green and a colour difference: within the sample
// range, base + difference >> shift.
template <int N>
KV_LANES_INLINE Lanes<N> colourOf(Lanes<N> base, Lanes<N> difference, int32_t shift) {
    return limited<N>(base + (difference >> shift));
}

// colourPass<Lines8> in N lanes over the columns x .. while the vector
// ends before the row's last column (each pair's right neighbour inside
// the row), both kinds of column worked in each lane and its own kept by
// masks; answers the first column not done (even, as x).
template <int N>
KV_LANES_INLINE int32_t colourRow(const int16_t *const (&bay)[3], const int16_t *const (&g2)[3],
                                  int32_t w, int32_t q, int16_t *red, int16_t *blue, int32_t x) {
    Lanes<N> even{};
    for (int32_t k = 0; k < N; k += 2) even[k] = -1;
    for (; x + N <= w - 1; x += N) {
        const Lanes<N> base = load<N>(g2[1] + x);
        const Lanes<N> vertical =
            load<N>(bay[0] + x) + load<N>(bay[2] + x) - load<N>(g2[0] + x) - load<N>(g2[2] + x);
        const Lanes<N> horizontal = load<N>(bay[1] + x - 1) + load<N>(bay[1] + x + 1) -
                                    load<N>(g2[1] + x - 1) - load<N>(g2[1] + x + 1);
        const Lanes<N> diagonal = load<N>(bay[0] + x - 1) + load<N>(bay[0] + x + 1) +
                                  load<N>(bay[2] + x - 1) + load<N>(bay[2] + x + 1) -
                                  load<N>(g2[0] + x - 1) - load<N>(g2[0] + x + 1) -
                                  load<N>(g2[2] + x - 1) - load<N>(g2[2] + x + 1);
        if (q == 0) {
            // Even columns green, odd ones red.
            store<N>(blue + x, select<N>(even, colourOf<N>(base, vertical, 1),
                                         colourOf<N>(base, diagonal, 2)));
            store<N>(red + x, select<N>(even, colourOf<N>(base, horizontal, 1), load<N>(red + x)));
        } else {
            // Even columns blue, odd ones green.
            store<N>(red + x, select<N>(even, colourOf<N>(base, diagonal, 2),
                                        colourOf<N>(base, vertical, 1)));
            store<N>(blue + x,
                     select<N>(even, load<N>(blue + x), colourOf<N>(base, horizontal, 1)));
        }
    }
    return x;
}
} // namespace demosaic_lanes
#endif

// Green of Bayer row 8 over the columns x .. w - 3 - p, of which those
// where x + p is odd are red or blue sites.
template <class P> void greenFrom(int32_t x, const Window<P> &win, int32_t w, int32_t p) {
    using F = DemosaicForm<P>;
    using S = typename P::Sample;
    const S *b6 = win.bay[0], *b7 = win.bay[1], *b8 = win.bay[2], *b9 = win.bay[3],
            *b10 = win.bay[4];
    S *green = win.green8, *g2 = win.g2[2];
    constexpr int32_t max = P::kSampleMax, threshold = F::kThreshold;
    for (; x <= w - 3 - p; ++x) {
        const int32_t X = b8[x];
        const int32_t left = b8[x - 1], right = b8[x + 1], up = b7[x], down = b9[x];
        const int32_t c = std::abs(2 * X - b8[x - 2] - b8[x + 2]) + std::abs(left - right);
        const int32_t g = std::abs(2 * X - b6[x] - b10[x]) + std::abs(up - down);
        const int32_t diff = g - c; // > 0: the horizontal gradient is the smaller
        const bool directional = diff >= threshold || -diff >= threshold;
        const int32_t a = diff > 0 && !directional ? F::weight(diff) : 0;
        const int32_t bw = diff < 0 && !directional ? F::weight(-diff) : 0;
        if (((x + p) & 1) != 0) {
            // A red or blue site.
            const int32_t th = F::average(left, right), tv = F::average(up, down);
            const int32_t gh =
                limited<P>(kvShiftRight(2 * X + 2 * (left + right) - b8[x - 2] - b8[x + 2], 2));
            const int32_t gv =
                limited<P>(kvShiftRight(2 * X + 2 * (up + down) - b6[x] - b10[x], 2));
            if (diff >= threshold) {
                green[x] = S(std::min(th, max));
                g2[x] = S(gh);
            } else if (-diff >= threshold) {
                green[x] = S(std::min(tv, max));
                g2[x] = S(gv);
            } else {
                const int32_t m = kvShiftRight((left + right + up + down) * 2, 3);
                green[x] = S(
                    std::min(max, m + kvWrapDiv32(int64_t{th - m} * a + int64_t{tv - m} * bw, 16)));
                const int32_t k = diff > 0 ? a + 16 : 16 - bw;
                g2[x] = S(limited<P>(kvShiftRight(k * gh + (32 - k) * gv, 5)));
            }
        } else {
            // A green site: G2 keeps its own sample.
            if (directional) {
                green[x] = S(std::min(X, max));
            } else {
                const int32_t m =
                    kvShiftRight(b7[x - 1] + b7[x + 1] + 4 * X + b9[x - 1] + b9[x + 1], 3);
                green[x] = S(std::min(max, m + kvWrapDiv32(int64_t{X - m} * (a + bw), 16)));
            }
        }
    }
}

// Red and blue of row 7 (parity q) at the pair of columns x, x + 1, where
// `right` stands for column x + 2 (x itself where x + 2 lies past the row:
// the same colour one pair back).
template <class P> void colourPair(const Window<P> &win, int32_t q, int32_t x, int32_t right) {
    const auto *b6 = win.bay[0], *b7 = win.bay[1], *b8 = win.bay[2];
    const auto *g6 = win.g2[0], *g7 = win.g2[1], *g8 = win.g2[2];
    auto *red = win.red7, *blue = win.blue7;
    using S = typename P::Sample;
    // Colour differences: vertical (rows 6 and 8), horizontal (row 7) and
    // diagonal, each against G2.
    const auto vertical = [&](int32_t c) { return b6[c] + b8[c] - g6[c] - g8[c]; };
    const auto horizontal = [&](int32_t l, int32_t r) { return b7[l] + b7[r] - g7[l] - g7[r]; };
    const auto diagonal = [&](int32_t l, int32_t r) {
        return b6[l] + b6[r] + b8[l] + b8[r] - g6[l] - g6[r] - g8[l] - g8[r];
    };
    const int32_t base0 = g7[x], base1 = g7[x + 1];
    if (q == 0) {
        // x green, x + 1 red.
        blue[x] = S(limited<P>(base0 + kvShiftRight(vertical(x), 1)));
        red[x] = S(limited<P>(base0 + kvShiftRight(horizontal(x - 1, x + 1), 1)));
        blue[x + 1] = S(limited<P>(base1 + kvShiftRight(diagonal(x, right), 2)));
    } else {
        // x blue, x + 1 green.
        red[x] = S(limited<P>(base0 + kvShiftRight(diagonal(x - 1, x + 1), 2)));
        red[x + 1] = S(limited<P>(base1 + kvShiftRight(vertical(x + 1), 1)));
        blue[x + 1] = S(limited<P>(base1 + kvShiftRight(horizontal(x, right), 1)));
    }
}

// Red and blue of row 7 (parity q) from the column pair at x (even) on.
template <class P> void colourFrom(int32_t x, const Window<P> &win, int32_t w, int32_t q) {
    for (; x - 2 < w - 3 && x + 2 < w; x += 2) colourPair(win, q, x, x + 2);
    if (x - 2 < w - 3) colourPair(win, q, x, x);
}

// The 8-bit demosaic's green from column 3 - p on, and its red and blue
// from column 2 on, in N lanes.
struct GreenLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const Window<Lines8> &win, int32_t w,
                                         int32_t p) {
        return demosaic_lanes::greenRow<N>(win.bay, w, p, win.green8, win.g2[2], x);
    }
#endif
    static void plain(int32_t x, const Window<Lines8> &win, int32_t w, int32_t p) {
        greenFrom(x, win, w, p);
    }
};
struct ColourLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const Window<Lines8> &win, int32_t w,
                                         int32_t q) {
        const int16_t *const bay[3] = {win.bay[0], win.bay[1], win.bay[2]};
        const int16_t *const g2[3] = {win.g2[0], win.g2[1], win.g2[2]};
        return demosaic_lanes::colourRow<N>(bay, g2, w, q, win.red7, win.blue7, x);
    }
#endif
    static void plain(int32_t x, const Window<Lines8> &win, int32_t w, int32_t q) {
        colourFrom(x, win, w, q);
    }
};

// The passes of a line: green of Bayer row 8 over the columns 3 - p ..
// w - 3 - p, then red and blue of row 7; the 8-bit ones in the set.
template <class P> void greenPass(const Window<P> &win, int32_t w, int32_t p, KvLaneSet set) {
    if constexpr (std::is_same_v<P, Lines8>)
        kv::lanes::run<GreenLine8>(set, 3 - p, win, w, p);
    else
        greenFrom(3 - p, win, w, p);
}
template <class P> void colourPass(const Window<P> &win, int32_t w, int32_t q, KvLaneSet set) {
    if constexpr (std::is_same_v<P, Lines8>)
        kv::lanes::run<ColourLine8>(set, 2, win, w, q);
    else
        colourFrom(2, win, w, q);
}

template <class P> Window<P> windowOf(const CLineProcessor &lines) {
    Window<P> win{};
    for (int32_t k = 0; k < 5; ++k) win.bay[k] = samplesOf<P>(lines.row(Ring::Bayer, 6 + k));
    win.green8 = samplesOf<P>(lines.row(Ring::G, 8));
    for (int32_t k = 0; k < 3; ++k) win.g2[k] = samplesOf<P>(lines.row(Ring::G2, 6 + k));
    win.red7 = samplesOf<P>(lines.row(Ring::R, 7));
    win.blue7 = samplesOf<P>(lines.row(Ring::B, 7));
    return win;
}

template <class P> Status demosaic(const CLineProcessor &lines, int32_t line) {
    if (lines.width() < 1) return status::NoData;
    const Window<P> win = windowOf<P>(lines);
    const int32_t p = line & 1;
    greenPass(win, lines.width(), p, lines.lanes());
    colourPass(win, lines.width(), 1 - p, lines.lanes());
    return status::Ok;
}

} // namespace

void DemosaicGreenRow8(const int16_t *const (&bayer)[5], int32_t width, int32_t parity,
                       int16_t *green, int16_t *g2, KvLaneSet set) {
    Window<Lines8> win{};
    for (int32_t k = 0; k < 5; ++k) win.bay[k] = bayer[k];
    win.green8 = green;
    win.g2[2] = g2;
    greenPass(win, width, parity & 1, set);
}

void DemosaicColourRow8(const int16_t *const (&bayer)[3], const int16_t *const (&g2)[3],
                        int32_t width, int32_t parity, int16_t *red, int16_t *blue, KvLaneSet set) {
    Window<Lines8> win{};
    for (int32_t k = 0; k < 3; ++k) {
        win.bay[k] = bayer[k];
        win.g2[k] = const_cast<int16_t *>(g2[k]);
    }
    win.red7 = red;
    win.blue7 = blue;
    if (width >= 1) colourPass(win, width, parity & 1, set);
}

Status CLineProcessor::Demosaic8(int32_t line) { return demosaic<Lines8>(*this, line); }
Status CLineProcessor::Demosaic16(int32_t line) { return demosaic<Lines16>(*this, line); }

} // namespace kv::img::jb1
