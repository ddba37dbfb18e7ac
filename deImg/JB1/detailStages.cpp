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

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

template <class P> struct LumaRows {
    using S = typename P::Sample;
    const S *y[7]; // luminance rows 0 .. 6
    S *ring[7];    // the stage's smoothed ring (across)
    S *column;     // the stage's smoothed row (down)
};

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

template <class P> Status suppressFalseColour(const CLineProcessor &lines) {
    using F = DetailForm<P>;
    const int32_t w = lines.width();
    if (w < 1) return status::NoData;
    const LumaRows<P> rows = lumaRows<P>(lines, Ring::FalseColour, Row::FalseColourColumn);
    const int16_t *cbRow = chromaOf(lines.row(Ring::MedianCb, 1));
    const int16_t *crRow = chromaOf(lines.row(Ring::MedianCr, 1));
    int16_t *outCb = chromaOf(lines.row(Row::SuppressedCb));
    int16_t *outCr = chromaOf(lines.row(Row::SuppressedCr));
    std::memcpy(outCb, cbRow, size_t(w) * sizeof(int16_t));
    std::memcpy(outCr, crRow, size_t(w) * sizeof(int16_t));
    for (int32_t x = 3; x <= w - 5; ++x) {
        smoothAt(rows, x);
        const int32_t m =
            std::abs(edge([&](int32_t k) { return int32_t{rows.ring[k][x]}; })) +
            std::abs(edge([&](int32_t k) { return int32_t{rows.column[x - 3 + k]}; }));
        if (m <= F::kQuietEdge) continue;
        const int32_t cb = cbRow[x], cr = crRow[x];
        // Chroma in the wedges Cb < 0, Cb / 4 <= Cr <= -Cb and Cr < 0,
        // Cr / 2 <= Cb <= -Cr.
        const bool wedge = (-16 * cb >= 16 * cr && 16 * cr >= 4 * cb) ||
                           (-16 * cr >= 16 * cb && 16 * cb >= 8 * cr);
        if (!wedge) continue;
        outCb[x] = int16_t(F::fade(cb, m));
        outCr[x] = int16_t(F::fade(cr, m));
    }
    return status::Ok;
}

template <class P> Status sharpen(const CLineProcessor &lines, const SharpenSettings &s) {
    using S = typename P::Sample;
    const int32_t w = lines.width();
    if (w < 1) return status::NoData;
    const LumaRows<P> rows = lumaRows<P>(lines, Ring::Smoothed, Row::VerticalSmoothed);
    const S *centre = rows.y[3];
    S *out = samplesOf<P>(lines.row(Row::Sharpened));
    // The columns the detail does not reach keep the plain luminance.
    for (int32_t x = 0; x < std::min(w, 3); ++x) out[x] = centre[x];
    for (int32_t x = std::max(3, w - 4); x < w; ++x) out[x] = centre[x];
    for (int32_t x = 3; x <= w - 5; ++x) {
        smoothAt(rows, x);
        const int32_t cv =
            detail<P>([&](int32_t k) { return int32_t{rows.ring[k][x]}; }, s.wideV, s.narrowV);
        const int32_t ch = detail<P>([&](int32_t k) { return int32_t{rows.column[x - 3 + k]}; },
                                     s.wideH, s.narrowH);
        const int32_t added = kvShiftRight(kvWrap32((int64_t{cv} + ch) * 16 * s.sharpGain), 10);
        out[x] = S(kvClamp(int64_t{centre[x]} + added, 0, P::kOutMax));
    }
    return status::Ok;
}

} // namespace

Status CLineProcessor::SuppressFalseColour8() { return suppressFalseColour<Lines8>(*this); }
Status CLineProcessor::SuppressFalseColour16() { return suppressFalseColour<Lines16>(*this); }
Status CLineProcessor::Sharpen8(const SharpenSettings &s) { return sharpen<Lines8>(*this, s); }
Status CLineProcessor::Sharpen16(const SharpenSettings &s) { return sharpen<Lines16>(*this, s); }

} // namespace kv::img::jb1
