// The detail stages on the luminance of the line pass: false-colour
// suppression, which fades the chroma of a column where a luminance edge
// meets a colour in its wedge, and sharpening, which adds vertical and
// horizontal detail to the luminance. Each keeps the luminance smoothed
// across (a ring of rows) and down (one row), and both are centred on row
// 3 of the luminance ring.
#include "JB1/linePrecision.h"
#include "JB1/lineProcessor.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kv::img::jb1 {

namespace {

template <class P> struct DetailForm;

template <> struct DetailForm<Lines8> {
    static int32_t smooth(int32_t s) { return s < 4096 ? kvShiftRight(s, 4) : 255; }
    static constexpr int32_t kQuietEdge = 199;
    // Chroma faded by the edge measure m (above the quiet level).
    static int32_t fade(int32_t c, int32_t m) {
        const int32_t a = std::min(8191, 4 * m - 800);
        if (a > 4096) return 0;
        return kvClamp(kvShiftRight(c * (4096 - a), 12), -128, 127);
    }
    static constexpr int32_t kDetailLimit = 65536;
};

template <> struct DetailForm<Lines16> {
    static int32_t smooth(int32_t s) { return kvShiftRight(s, 4); }
    static constexpr int32_t kQuietEdge = 51199;
    static int32_t fade(int32_t c, int32_t m) {
        const int32_t n = std::min((m - 51200) / 64, 131072);
        const int32_t f = 65536 - n;
        if (f < 0) return 0;
        return kvClamp(kvShiftRight(kvWrap32(int64_t{c} * f), 16), -32768, 32767);
    }
    static constexpr int32_t kDetailLimit = 0x1000000;
};

// (1, 4, 6, 4, 1) across row y at column x, and down rows 1 .. 5 at x.
template <class S> int32_t across(const S *y, int32_t x) {
    return y[x - 2] + 4 * y[x - 1] + 6 * y[x] + 4 * y[x + 1] + y[x + 2];
}
template <class S> int32_t down(const S *const *y, int32_t x) {
    return y[1][x] + 4 * y[2][x] + 6 * y[3][x] + 4 * y[4][x] + y[5][x];
}

// The edge kernel (-4, 8, -9, 10, -9, 8, -4) over seven values.
template <class Get> int32_t edge(Get v) {
    return -4 * v(0) + 8 * v(1) - 9 * v(2) + 10 * v(3) - 9 * v(4) + 8 * v(5) - 4 * v(6);
}

// The detail kernels over seven values: wide (1, -1, -4, 8, -4, -1, 1) and
// narrow (0, -4, 0, 8, 0, -4, 0), weighted, then limited and >> 5.
template <class P, class Get> int32_t detail(Get v, int32_t wide, int32_t narrow) {
    const int32_t p = v(0) - v(1) - 4 * v(2) + 8 * v(3) - 4 * v(4) - v(5) + v(6);
    const int32_t n = 8 * v(3) - 4 * v(1) - 4 * v(5);
    const int32_t d = kvWrap32(int64_t{wide} * p + int64_t{narrow} * n);
    constexpr int32_t limit = DetailForm<P>::kDetailLimit;
    return kvShiftRight(kvClamp(d, -limit, limit - 1), 5);
}

template <class P> using LumaRows = DetailRows<typename P::Sample>;

template <class P> LumaRows<P> lumaRows(const CLineProcessor &lines, Ring ring, Row column) {
    LumaRows<P> rows{};
    for (int32_t k = 0; k < 7; ++k) {
        rows.y[k] = samplesOf<P>(lines.row(Ring::R, k));
        rows.ring[k] = samplesOf<P>(lines.row(ring, k));
    }
    rows.column = samplesOf<P>(lines.row(column));
    return rows;
}

// Smooths row 6 across into the ring's row 6 at x, and rows 1 .. 5 down
// into the smoothed row at x + 3.
template <class P> void smoothAt(const LumaRows<P> &rows, int32_t x) {
    using F = DetailForm<P>;
    using S = typename P::Sample;
    rows.ring[6][x] = S(F::smooth(across(rows.y[6], x)));
    rows.column[x + 3] = S(F::smooth(down(rows.y, x + 3)));
}

// The edge measure of the false-colour suppression at x, from the smoothed
// rows.
template <class P> int32_t edgeAt(const LumaRows<P> &rows, int32_t x) {
    return std::abs(edge([&](int32_t k) { return int32_t{rows.ring[k][x]}; })) +
           std::abs(edge([&](int32_t k) { return int32_t{rows.column[x - 3 + k]}; }));
}

// The suppressed chroma at x (kept as it is away from edges and wedges).
template <class P>
void suppressAt(const LumaRows<P> &rows, int32_t x, const int16_t *cbRow, const int16_t *crRow,
                int16_t *outCb, int16_t *outCr) {
    using F = DetailForm<P>;
    const int32_t m = edgeAt<P>(rows, x);
    if (m <= F::kQuietEdge) return;
    const int32_t cb = cbRow[x], cr = crRow[x];
    // Chroma in the wedges Cb < 0, Cb / 4 <= Cr <= -Cb and Cr < 0,
    // Cr / 2 <= Cb <= -Cr.
    const bool wedge =
        (-16 * cb >= 16 * cr && 16 * cr >= 4 * cb) || (-16 * cr >= 16 * cb && 16 * cb >= 8 * cr);
    if (!wedge) return;
    outCb[x] = int16_t(F::fade(cb, m));
    outCr[x] = int16_t(F::fade(cr, m));
}

// The sharpened luminance at x.
template <class P>
typename P::Sample sharpenedAt(const LumaRows<P> &rows, int32_t x, const SharpenSettings &s) {
    using S = typename P::Sample;
    const int32_t cv =
        detail<P>([&](int32_t k) { return int32_t{rows.ring[k][x]}; }, s.wideV, s.narrowV);
    const int32_t ch =
        detail<P>([&](int32_t k) { return int32_t{rows.column[x - 3 + k]}; }, s.wideH, s.narrowH);
    const int32_t added = kvShiftRight(kvWrap32((int64_t{cv} + ch) * 16 * s.sharpGain), 10);
    return S(kvClamp(int64_t{rows.y[3][x]} + added, 0, P::kOutMax));
}

#ifdef KV_X86_SIMD
// The 8-bit detail stages in N lanes. The smoothing of the whole row comes
// first: each column's detail reads the smoothed row down at three columns
// past its own, which the plain loop has made by then too.
namespace detail_lanes {

using namespace kv::lanes;
template <int N> using Lanes = LaneVector<N>;

template <int N> KV_LANES_INLINE Lanes<N> smooth(Lanes<N> s) {
    return select<N>(s < splat<N>(4096), s >> 4, splat<N>(255));
}
template <int N>
KV_LANES_INLINE Lanes<N> fiveTaps(Lanes<N> a, Lanes<N> b, Lanes<N> c, Lanes<N> d, Lanes<N> e) {
    return a + 4 * b + 6 * c + 4 * d + e;
}
// The seven values a kernel weighs at x: the ring's rows down, or the
// smoothed row across.
template <int N> struct Seven { Lanes<N> v[7]; };
template <int N> KV_LANES_INLINE Seven<N> ringAt(const DetailRows<int16_t> &rows, int32_t x) {
    Seven<N> s;
    for (int32_t k = 0; k < 7; ++k) s.v[k] = load<N>(rows.ring[k] + x);
    return s;
}
template <int N> KV_LANES_INLINE Seven<N> columnAt(const DetailRows<int16_t> &rows, int32_t x) {
    Seven<N> s;
    for (int32_t k = 0; k < 7; ++k) s.v[k] = load<N>(rows.column + x - 3 + k);
    return s;
}
template <int N> KV_LANES_INLINE Lanes<N> edge(const Seven<N> &s) {
    const Lanes<N> *v = s.v;
    return -4 * v[0] + 8 * v[1] - 9 * v[2] + 10 * v[3] - 9 * v[4] + 8 * v[5] - 4 * v[6];
}
template <int N> KV_LANES_INLINE Lanes<N> detail(const Seven<N> &s, int32_t wide, int32_t narrow) {
    const Lanes<N> *v = s.v;
    const Lanes<N> p = v[0] - v[1] - 4 * v[2] + 8 * v[3] - 4 * v[4] - v[5] + v[6];
    const Lanes<N> n = 8 * v[3] - 4 * v[1] - 4 * v[5];
    const Lanes<N> d = addWrap<N>(mulWrap<N>(p, splat<N>(wide)), mulWrap<N>(n, splat<N>(narrow)));
    constexpr int32_t limit = DetailForm<Lines8>::kDetailLimit;
    return clampLanes<N>(d, -limit, limit - 1) >> 5;
}

// Smooths the columns 3 .. w - 5 into the ring's row 6 and the row down.
template <int N> KV_LANES_INLINE void smoothRow(const DetailRows<int16_t> &rows, int32_t w) {
    const int16_t *const *y = rows.y;
    int32_t x = 3;
    for (; x + N - 1 <= w - 5; x += N) {
        store<N>(
            rows.ring[6] + x,
            smooth<N>(fiveTaps<N>(load<N>(y[6] + x - 2), load<N>(y[6] + x - 1), load<N>(y[6] + x),
                                  load<N>(y[6] + x + 1), load<N>(y[6] + x + 2))));
        store<N>(rows.column + x + 3,
                 smooth<N>(fiveTaps<N>(load<N>(y[1] + x + 3), load<N>(y[2] + x + 3),
                                       load<N>(y[3] + x + 3), load<N>(y[4] + x + 3),
                                       load<N>(y[5] + x + 3))));
    }
    for (; x <= w - 5; ++x) smoothAt<Lines8>(rows, x);
}

// The columns x .. while whole vectors fit before w - 4, the whole row
// smoothed first; answers the first column not done.
template <int N>
KV_LANES_INLINE int32_t sharpenRow(int32_t x, const DetailRows<int16_t> &rows, int32_t w,
                                   const SharpenSettings &s, int16_t *out) {
    smoothRow<N>(rows, w);
    const int32_t gain = 16 * int32_t{s.sharpGain};
    for (; x + N - 1 <= w - 5; x += N) {
        const Lanes<N> cv = detail<N>(ringAt<N>(rows, x), s.wideV, s.narrowV);
        const Lanes<N> ch = detail<N>(columnAt<N>(rows, x), s.wideH, s.narrowH);
        const Lanes<N> added = mulWrap<N>(cv + ch, splat<N>(gain)) >> 10;
        store<N>(out + x, clampLanes<N>(load<N>(rows.y[3] + x) + added, 0, Lines8::kOutMax));
    }
    return x;
}

template <int N>
KV_LANES_INLINE int32_t suppressRow(int32_t x, const DetailRows<int16_t> &rows, int32_t w,
                                    const int16_t *cbRow, const int16_t *crRow, int16_t *outCb,
                                    int16_t *outCr) {
    smoothRow<N>(rows, w);
    const Lanes<N> zero = splat<N>(0);
    for (; x + N - 1 <= w - 5; x += N) {
        const Lanes<N> m =
            absLanes<N>(edge<N>(ringAt<N>(rows, x))) + absLanes<N>(edge<N>(columnAt<N>(rows, x)));
        const Lanes<N> cb = load<N>(cbRow + x), cr = load<N>(crRow + x);
        const Lanes<N> wedge = ((zero - 16 * cb >= 16 * cr) & (16 * cr >= 4 * cb)) |
                               ((zero - 16 * cr >= 16 * cb) & (16 * cb >= 8 * cr));
        const Lanes<N> faded = (m > splat<N>(DetailForm<Lines8>::kQuietEdge)) & wedge;
        const Lanes<N> a = minLanes<N>(splat<N>(8191), 4 * m - 800);
        const Lanes<N> kept = ~(a > splat<N>(4096)) & faded;
        const Lanes<N> f = splat<N>(4096) - a;
        // Faded lanes past the fade's end become 0, the others in range.
        store<N>(outCb + x, select<N>(faded, clampLanes<N>((cb * f) >> 12, -128, 127) & kept, cb));
        store<N>(outCr + x, select<N>(faded, clampLanes<N>((cr * f) >> 12, -128, 127) & kept, cr));
    }
    return x;
}

} // namespace detail_lanes
#endif

// The false-colour suppression and the sharpening from column x to w - 5:
// each column's rows smoothed, then its detail. After the 8-bit lanes,
// which smooth the whole row first, smoothing a column again gives the
// values it holds.
template <class P>
void suppressFrom(int32_t x, const LumaRows<P> &rows, int32_t w, const int16_t *cbRow,
                  const int16_t *crRow, int16_t *outCb, int16_t *outCr) {
    for (; x <= w - 5; ++x) {
        smoothAt<P>(rows, x);
        suppressAt<P>(rows, x, cbRow, crRow, outCb, outCr);
    }
}
template <class P>
void sharpenFrom(int32_t x, const LumaRows<P> &rows, int32_t w, const SharpenSettings &s,
                 typename P::Sample *out) {
    for (; x <= w - 5; ++x) {
        smoothAt<P>(rows, x);
        out[x] = sharpenedAt<P>(rows, x, s);
    }
}

// The 8-bit detail stages in N lanes from column 3 on.
struct SuppressLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const LumaRows<Lines8> &rows, int32_t w,
                                         const int16_t *cbRow, const int16_t *crRow, int16_t *outCb,
                                         int16_t *outCr) {
        return detail_lanes::suppressRow<N>(x, rows, w, cbRow, crRow, outCb, outCr);
    }
#endif
    static void plain(int32_t x, const LumaRows<Lines8> &rows, int32_t w, const int16_t *cbRow,
                      const int16_t *crRow, int16_t *outCb, int16_t *outCr) {
        suppressFrom<Lines8>(x, rows, w, cbRow, crRow, outCb, outCr);
    }
};
struct SharpenLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const LumaRows<Lines8> &rows, int32_t w,
                                         const SharpenSettings &s, int16_t *out) {
        return detail_lanes::sharpenRow<N>(x, rows, w, s, out);
    }
#endif
    static void plain(int32_t x, const LumaRows<Lines8> &rows, int32_t w, const SharpenSettings &s,
                      int16_t *out) {
        sharpenFrom<Lines8>(x, rows, w, s, out);
    }
};

// The false-colour suppression of a row: the chroma copied, then faded
// where it must be.
template <class P>
void suppressRow(const LumaRows<P> &rows, int32_t w, const int16_t *cbRow, const int16_t *crRow,
                 int16_t *outCb, int16_t *outCr, KvLaneSet set) {
    std::memcpy(outCb, cbRow, size_t(w) * sizeof(int16_t));
    std::memcpy(outCr, crRow, size_t(w) * sizeof(int16_t));
    if constexpr (std::is_same_v<P, Lines8>)
        kv::lanes::run<SuppressLine8>(set, 3, rows, w, cbRow, crRow, outCb, outCr);
    else
        suppressFrom<P>(3, rows, w, cbRow, crRow, outCb, outCr);
}

// The sharpening of a row: the columns the detail does not reach keep the
// plain luminance.
template <class P>
void sharpenRow(const LumaRows<P> &rows, int32_t w, const SharpenSettings &s,
                typename P::Sample *out, KvLaneSet set) {
    const typename P::Sample *centre = rows.y[3];
    for (int32_t x = 0; x < std::min(w, 3); ++x) out[x] = centre[x];
    for (int32_t x = std::max(3, w - 4); x < w; ++x) out[x] = centre[x];
    if constexpr (std::is_same_v<P, Lines8>)
        kv::lanes::run<SharpenLine8>(set, 3, rows, w, s, out);
    else
        sharpenFrom<P>(3, rows, w, s, out);
}

template <class P> Status suppressFalseColour(const CLineProcessor &lines) {
    const int32_t w = lines.width();
    if (w < 1) return status::NoData;
    suppressRow<P>(lumaRows<P>(lines, Ring::FalseColour, Row::FalseColourColumn), w,
                   chromaOf(lines.row(Ring::MedianCb, 1)), chromaOf(lines.row(Ring::MedianCr, 1)),
                   chromaOf(lines.row(Row::SuppressedCb)), chromaOf(lines.row(Row::SuppressedCr)),
                   lines.lanes());
    return status::Ok;
}

template <class P> Status sharpen(const CLineProcessor &lines, const SharpenSettings &s) {
    const int32_t w = lines.width();
    if (w < 1) return status::NoData;
    sharpenRow<P>(lumaRows<P>(lines, Ring::Smoothed, Row::VerticalSmoothed), w, s,
                  samplesOf<P>(lines.row(Row::Sharpened)), lines.lanes());
    return status::Ok;
}

} // namespace

Status CLineProcessor::SuppressFalseColour8() { return suppressFalseColour<Lines8>(*this); }
Status CLineProcessor::SuppressFalseColour16() { return suppressFalseColour<Lines16>(*this); }
Status CLineProcessor::Sharpen8(const SharpenSettings &s) { return sharpen<Lines8>(*this, s); }
Status CLineProcessor::Sharpen16(const SharpenSettings &s) { return sharpen<Lines16>(*this, s); }

void SharpenRow8(const DetailRows<int16_t> &rows, int32_t width, const SharpenSettings &sharpen,
                 int16_t *out, KvLaneSet set) {
    if (width >= 1) sharpenRow<Lines8>(rows, width, sharpen, out, set);
}

void SuppressFalseColourRow8(const DetailRows<int16_t> &rows, int32_t width, const int16_t *cb,
                             const int16_t *cr, int16_t *outCb, int16_t *outCr, KvLaneSet set) {
    if (width >= 1) suppressRow<Lines8>(rows, width, cb, cr, outCb, outCr, set);
}

} // namespace kv::img::jb1
