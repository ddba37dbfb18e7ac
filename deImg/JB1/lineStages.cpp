// The line stages around the demosaic: white balance and exposure of each
// new Bayer row, the colour stage (two matrices around the tone tables,
// then YCbCr with highlight and shadow chroma suppression), and the way
// back to RGB and into the output row.
#include "JB1/linePrecision.h"
#include "JB1/lineProcessor.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kv::img::jb1 {

namespace {

// White balance of Bayer row 10 from column x on. A sample v (16 v in the
// 16-bit form) is looked up in the exposure table when there is one, then
// becomes min(white point, (gain x t) >> 9), kept within what a sample row
// holds (cap).
template <class P>
void whiteBalanceFrom(int32_t x, typename P::Sample *row, int32_t w, const int32_t (&gain)[2],
                      const uint16_t *exposure, int32_t exposureSize, int32_t cap) {
    // Starting at x rather than 0 lets this loop finish a row whose first part was done in lanes.
    // The gain goes by the absolute column (x & 1), so the Bayer pattern carries on unbroken
    // wherever the loop begins.
    for (; x < w; ++x) {
        int32_t t = P::kWide ? 16 * int32_t{row[x]} : int32_t{row[x]};
        // Samples past the end of the table take its last entry and negative ones its first. A
        // table that is present must therefore hold at least one entry.
        if (exposure != nullptr) t = exposure[kvClamp(t, 0, exposureSize - 1)];
        // The product is formed in 64 bits and then cut to 32, which gives the wrapped result of
        // the lane form without signed overflow. A gain of 512 leaves a sample as it is; a gain of
        // 1024 makes 100 into 102400 >> 9 = 200.
        const int32_t v = kvShiftRight(kvWrap32(int64_t{gain[x & 1]} * t), 9);
        // The limit at 0 comes last, so a wrapped negative product or a negative cap still ends as
        // 0.
        row[x] = typename P::Sample(std::max(0, std::min(cap, v)));
    }
}

// The 8-bit white balance in N lanes, the exposure table's lookups one
// lane at a time.
struct WhiteBalanceLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int16_t *samples, int32_t w,
                                         const int32_t (&gain)[2], const uint16_t *exposure,
                                         int32_t exposureSize, int32_t cap) {
        using namespace kv::lanes;
        LaneVector<N> gains;
        // Lane k gets the gain of column parity k & 1, which fits the columns only while x is even
        // at the start of each group. That holds for a start at 0 and an even N.
        for (int32_t k = 0; k < N; ++k) gains[k] = gain[k & 1];
        // Stops before a group that would run past w; the columns left over are finished by plain
        // from the returned x.
        for (; x + N <= w; x += N) {
            LaneVector<N> t = load<N>(samples + x);
            if (exposure != nullptr) {
                const LaneVector<N> at = clampLanes<N>(t, 0, exposureSize - 1);
                // The indices were clamped one step earlier, so each lane reads inside the table.
                for (int32_t k = 0; k < N; ++k) t[k] = exposure[at[k]];
            }
            // The cap is applied before the limit at 0, in the same order as whiteBalanceFrom, so
            // both forms agree for a negative cap too.
            const LaneVector<N> v = minLanes<N>(mulWrap<N>(t, gains) >> 9, splat<N>(cap));
            store<N>(samples + x, select<N>(v < splat<N>(0), splat<N>(0), v));
        }
        return x;
    }
#endif
    static void plain(int32_t x, int16_t *samples, int32_t w, const int32_t (&gain)[2],
                      const uint16_t *exposure, int32_t exposureSize, int32_t cap) {
        whiteBalanceFrom<Lines8>(x, samples, w, gain, exposure, exposureSize, cap);
    }
};

// The gains of the sites of a row of the line's parity (even and odd
// columns) and the cap of its samples.
struct BalanceSites {
    // Indexed by x & 1, so entry 0 serves columns 0, 2, 4 and entry 1 serves columns 1, 3, 5.
    int32_t gain[2];
    int32_t cap;
};
template <class P>
BalanceSites balanceSitesOf(int32_t line, const WhiteBalanceGains &gains, int32_t whitePoint) {
    // Only the parity of the line counts. Even lines run G R G R and odd lines B G B G, so green
    // sits at even columns on even lines and at odd columns on odd lines.
    const bool evenLine = (line & 1) == 0;
    return {{evenLine ? gains.g : gains.b, evenLine ? gains.r : gains.g},
            std::min(whitePoint, P::kStoreMax)};
}

// The per-precision arithmetic of the colour stage.
template <class P> struct ColourForm;

template <> struct ColourForm<Lines8> {
    // matrix1 sums (on a 32-bit register) >> 7, limited to 0 .. 4095.
    static int32_t first(int64_t sum) { return kvClamp(kvShiftRight(kvWrap32(sum), 7), 0, 4095); }
    // A table index: (gain x value) >> 9, at most 4095.
    static int32_t index(int32_t product) { return kvClamp(kvShiftRight(product, 9), 0, 4095); }
    // matrix2x8 sums >> 12, limited to 0 .. 255.
    static int32_t second(int64_t sum) { return kvClamp(kvShiftRight(kvWrap32(sum), 12), 0, 255); }
    // Scales chroma down near black and near white, going by the table indices and not by the
    // finished luminance. The ramps meet the untouched middle almost without a step: level 25
    // gives 41 x 25 + 3070 = 4095 and level 2048 gives 6143 - 2048 = 4095. At level 0 the factor
    // is 3070, so a cb of 100 becomes 74.
    static void suppress(int32_t iR, int32_t iG, int32_t iB, int32_t &cb, int32_t &cr) {
        const int32_t level = ((iR + iG + iB) * 5) >> 4;
        int32_t factor = 4096; // 4096 leaves chroma as it is
        if (level >= 6144)
            factor = 0;
        else if (level > 2047)
            factor = 6143 - level;
        else if (level <= 25)
            factor = 41 * level + 3070;
        if (factor != 4096) {
            cb = kvShiftRight(cb * factor, 12);
            cr = kvShiftRight(cr * factor, 12);
        }
    }
};

template <> struct ColourForm<Lines16> {
    static int32_t first(int64_t sum) { return kvClamp(kvShiftRight(kvWrap32(sum), 7), 0, 65535); }
    // The product arrives already formed in int32_t. With values up to 65535, a gain must not
    // exceed 32768 for it to fit.
    static int32_t index(int32_t product) { return kvClamp(kvShiftRight(product, 9), 0, 65535); }
    static int32_t second(int64_t sum) {
        return kvClamp(kvShiftRight(kvWrap32(sum), 12), 0, 65535);
    }
    // The same curve on 16-bit indices, with 65536 as the full factor. The level keeps its four
    // low bits until a ramp needs it: level 6415 gives 400 x 41 + 49135 = 65535, and level 524288
    // gives 98303 - 32768 = 65535. Levels from 6416 to 0x7FFFF leave cb and cr untouched.
    static void suppress(int32_t iR, int32_t iG, int32_t iB, int32_t &cb, int32_t &cr) {
        const int32_t level = (iR + iG + iB) * 5;
        if (level >= 0x180000) {
            cb = cr = 0;
        } else if (level > 0x7FFFF) {
            const int32_t factor = 98303 - (level >> 4);
            // Chroma lies within -32768 .. 32767 and the factor is at most 65535 here, so the
            // product just fits in int32_t.
            cb = kvShiftRight(cb * factor, 16);
            cr = kvShiftRight(cr * factor, 16);
        } else if (level < 6416) {
            const int32_t factor = (level >> 4) * 41 + 49135;
            cb = kvShiftRight(cb * factor, 16);
            cr = kvShiftRight(cr * factor, 16);
        }
    }
};

// How the colour stage reaches the second matrix: through the channel
// tables with chroma suppression, through them without it, or (the 8-bit
// neutral form) through the gains alone.
enum class ToneRoute { Tables, TablesUnsuppressed, GainsOnly };

// One pixel through matrix1, the colour gains and the channel tables (or
// the gains alone), then matrix2x8: the three values the way to YCbCr
// starts from, and the table indices the chroma suppression reads.
struct ToneResult {
    int32_t d, e, k;
    // These stay 0 on the GainsOnly route, which is why suppression must not be run on its result:
    // a level of 0 would count as deep shadow.
    int32_t iR = 0, iG = 0, iB = 0;
};

template <class P, ToneRoute route>
inline ToneResult throughMatrices(int32_t r0, int32_t g0, int32_t b0, const ColourSettings &cs,
                                  const uint16_t *const (&tables)[3]) {
    using F = ColourForm<P>;
    const auto &m1 = cs.matrix1;
    const auto &m2 = cs.matrix2x8;
    const int32_t gainA = cs.colourGain[0], gainB = cs.colourGain[1], gainC = cs.colourGain[2];
    // Both matrices are stored row by row, three coefficients for each output. The 64-bit terms
    // keep the sum exact until F::first wraps it.
    const int32_t a = F::first(int64_t{m1[0]} * r0 + int64_t{m1[1]} * g0 + int64_t{m1[2]} * b0);
    const int32_t b = F::first(int64_t{m1[3]} * r0 + int64_t{m1[4]} * g0 + int64_t{m1[5]} * b0);
    const int32_t c = F::first(int64_t{m1[6]} * r0 + int64_t{m1[7]} * g0 + int64_t{m1[8]} * b0);
    ToneResult t{};
    int32_t r, g, bl;
    if constexpr (route == ToneRoute::GainsOnly) {
        // Stands in for a table: the gained value is brought from 12 bits down to 8 by shifting 4
        // bits further, and anything from 4096 up becomes 255. With gain 512 and a = 2048 the
        // product is 1048576, and >> 13 gives 128.
        const auto neutral = [](int32_t product) {
            return kvShiftRight(product, 9) >= 4096 ? 255 : kvShiftRight(product, 13);
        };
        r = neutral(gainA * a), g = neutral(gainB * b), bl = neutral(gainC * c);
    } else {
        t.iR = F::index(gainA * a), t.iG = F::index(gainB * b), t.iB = F::index(gainC * c);
        // There is no bounds check here. F::index keeps the indices within 4096 or 65536 entries,
        // and the public entry points ask hasChannelTables for just that size.
        r = tables[0][t.iR], g = tables[1][t.iG], bl = tables[2][t.iB];
    }
    // A matrix2x8 coefficient of 4096 stands for 1.0, as F::second shifts by 12.
    t.d = F::second(int64_t{m2[0]} * r + int64_t{m2[1]} * g + int64_t{m2[2]} * bl);
    t.e = F::second(int64_t{m2[3]} * r + int64_t{m2[4]} * g + int64_t{m2[5]} * bl);
    t.k = F::second(int64_t{m2[6]} * r + int64_t{m2[7]} * g + int64_t{m2[8]} * bl);
    return t;
}

// Works in place: luminance replaces red, cb replaces green and cr replaces blue. Later stages
// therefore find luminance in the R ring and signed chroma in the other two.
template <class P, ToneRoute route>
void colourRow(typename P::Sample *rowR, typename P::Sample *rowG, typename P::Sample *rowB,
               int32_t w, const ColourSettings &cs, const uint16_t *const (&tables)[3]) {
    using F = ColourForm<P>;
    // Chroma can be negative, so these rows are written as signed 16-bit values even when the
    // samples are unsigned.
    int16_t *cbRow = reinterpret_cast<int16_t *>(rowG);
    int16_t *crRow = reinterpret_cast<int16_t *>(rowB);
    for (int32_t x = 0; x < w; ++x) {
        // All three samples of a position are read here, before the stores below overwrite them.
        const ToneResult t = throughMatrices<P, route>(rowR[x], rowG[x], rowB[x], cs, tables);
        const int32_t d = t.d, e = t.e, k = t.k;
        // The weights add up to 1024, so y stays within the range of d, e and k. Three equal
        // values of 200 give y = 200.
        const int32_t y = (306 * d + 601 * e + 117 * k) >> 10;
        // Each chroma row's weights add up to 0, so a grey pixel gets cb = cr = 0. Full-range
        // 16-bit input gives -32768 .. 32767, which still fits the int16_t rows.
        int32_t cb = kvShiftRight(128 * k - 43 * d - 85 * e, 8);
        int32_t cr = kvShiftRight(512 * d - 429 * e - 83 * k, 10);
        if constexpr (route == ToneRoute::Tables) F::suppress(t.iR, t.iG, t.iB, cb, cr);
        rowR[x] = typename P::Sample(y);
        cbRow[x] = int16_t(cb);
        crRow[x] = int16_t(cr);
    }
}

// colourRow<Lines8, ToneRoute::Tables> in N 32-bit lanes, a block of
// positions at a time, the table lookups between the lane passes. Every
// sum is formed on a 32-bit register, as unsigned lanes wrap.
struct ColourLine8 {
    // Must be a multiple of each lane width N in use, because the passes step by N up to exactly
    // this count and load and store whole vectors.
    static constexpr int32_t kBlock = 64;
#ifdef KV_X86_SIMD
    // a x k0 + b x k1 + c x k2 on a 32-bit register.
    template <int N>
    KV_LANES_INLINE static kv::lanes::LaneVector<N>
    weigh(kv::lanes::LaneVector<N> a, kv::lanes::LaneVector<N> b, kv::lanes::LaneVector<N> c,
          int32_t k0, int32_t k1, int32_t k2) {
        using namespace kv::lanes;
        // The order of the additions does not matter, since wrapping sums end in the same 32 bits.
        // The result matches kvWrap32 of the 64-bit sum in throughMatrices.
        return addWrap<N>(addWrap<N>(mulWrap<N>(a, splat<N>(k0)), mulWrap<N>(b, splat<N>(k1))),
                          mulWrap<N>(c, splat<N>(k2)));
    }

    // Positions x0 .. x0 + kBlock - 1.
    template <int N>
    KV_LANES_INLINE static void block(int16_t *rowR, int16_t *rowG, int16_t *rowB, int32_t x0,
                                      const ColourSettings &cs,
                                      const uint16_t *const (&tables)[3]) {
        using namespace kv::lanes;
        using Lanes = LaneVector<N>;
        // The indices are kept beside the toned values because the last pass needs them again for
        // the suppression level.
        alignas(32) int32_t index[3][kBlock], toned[3][kBlock];
        const auto &m1 = cs.matrix1;
        const auto &m2 = cs.matrix2x8;
        // Matrix1, the gains and the table indices.
        for (int32_t i = 0; i < kBlock; i += N) {
            // The rows are only read in this pass and are overwritten in the last one, so every
            // input of the block is taken before its place is reused.
            const Lanes r0 = load<N>(rowR + x0 + i), g0 = load<N>(rowG + x0 + i),
                        b0 = load<N>(rowB + x0 + i);
            for (int32_t c = 0; c < 3; ++c) {
                const Lanes v =
                    clampLanes<N>(weigh<N>(r0, g0, b0, m1[size_t(3 * c)], m1[size_t(3 * c + 1)],
                                           m1[size_t(3 * c + 2)]) >>
                                      7,
                                  0, 4095);
                store<N>(
                    index[c] + i,
                    clampLanes<N>(mulWrap<N>(v, splat<N>(cs.colourGain[size_t(c)])) >> 9, 0, 4095));
            }
        }
        // The lookups run one by one between the two lane passes; the clamp to 0 .. 4095 above
        // keeps each inside its table.
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < kBlock; ++i) toned[c][i] = tables[c][index[c][i]];
        // Matrix2x8, YCbCr and the chroma suppression by the indices' level.
        for (int32_t i = 0; i < kBlock; i += N) {
            const Lanes r = load<N>(toned[0] + i), g = load<N>(toned[1] + i),
                        bl = load<N>(toned[2] + i);
            const Lanes d = clampLanes<N>(weigh<N>(r, g, bl, m2[0], m2[1], m2[2]) >> 12, 0, 255);
            const Lanes e = clampLanes<N>(weigh<N>(r, g, bl, m2[3], m2[4], m2[5]) >> 12, 0, 255);
            const Lanes k = clampLanes<N>(weigh<N>(r, g, bl, m2[6], m2[7], m2[8]) >> 12, 0, 255);
            const Lanes y = (d * 306 + e * 601 + k * 117) >> 10;
            const Lanes cb = (k * 128 - d * 43 - e * 85) >> 8;
            const Lanes cr = (d * 512 - e * 429 - k * 83) >> 10;
            const Lanes level =
                ((load<N>(index[0] + i) + load<N>(index[1] + i) + load<N>(index[2] + i)) * 5) >> 4;
            // The branches of ColourForm<Lines8>::suppress become selects. A factor of 4096
            // followed by >> 12 gives the chroma back unchanged, so untouched lanes need no
            // special case.
            Lanes factor = splat<N>(4096);
            factor = select<N>(level <= splat<N>(25), level * 41 + 3070, factor);
            factor = select<N>(level > splat<N>(2047), splat<N>(6143) - level, factor);
            // Has to come after the select for levels above 2047, because a level of 6144 or more
            // meets that condition too and the last select wins.
            factor = select<N>(level >= splat<N>(6144), splat<N>(0), factor);
            store<N>(rowR + x0 + i, y);
            store<N>(rowG + x0 + i, (cb * factor) >> 12);
            store<N>(rowB + x0 + i, (cr * factor) >> 12);
        }
    }

    // Whole blocks from x on; answers the first position not done.
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, int16_t *r, int16_t *g, int16_t *b,
                                         int32_t width, const ColourSettings &colour,
                                         const uint16_t *const (&tables)[3]) {
        // Only full blocks are done. A width of 200 gives three blocks and returns 192, which
        // leaves eight positions to plain.
        for (; x + kBlock <= width; x += kBlock) block<N>(r, g, b, x, colour, tables);
        return x;
    }
#endif
    static void plain(int32_t x, int16_t *r, int16_t *g, int16_t *b, int32_t width,
                      const ColourSettings &colour, const uint16_t *const (&tables)[3]) {
        // colourRow counts from 0, so the rows are moved on by x and the width shortened to match.
        // This is allowed because the colour stage, unlike white balance, does not depend on
        // column parity.
        if (x < width)
            colourRow<Lines8, ToneRoute::Tables>(r + x, g + x, b + x, width - x, colour, tables);
    }
};

// The common body of the four colour entry points, working on row 7 of the three colour rings. It
// refuses to run without tables unless the route never reads them, so haveTables has no effect for
// GainsOnly.
template <class P, ToneRoute route>
Status colourStage(const CLineProcessor &lines, const ColourSettings &colour, bool haveTables) {
    if (lines.width() < 1 || (route != ToneRoute::GainsOnly && !haveTables)) return status::NoData;
    const uint16_t *const tables[3] = {lines.channelTable(Channel::R),
                                       lines.channelTable(Channel::G),
                                       lines.channelTable(Channel::B)};
    // Only the 8-bit route with tables and suppression has a lane form; the other routes go
    // through the scalar row.
    if constexpr (std::is_same_v<P, Lines8> && route == ToneRoute::Tables)
        ColourRowToYcc8(samplesOf<P>(lines.row(Ring::R, 7)), samplesOf<P>(lines.row(Ring::G, 7)),
                        samplesOf<P>(lines.row(Ring::B, 7)), lines.width(), colour, tables,
                        lines.lanes());
    else
        colourRow<P, route>(samplesOf<P>(lines.row(Ring::R, 7)),
                            samplesOf<P>(lines.row(Ring::G, 7)),
                            samplesOf<P>(lines.row(Ring::B, 7)), lines.width(), colour, tables);
    return status::Ok;
}

// The way back to RGB at x from luminance y and chroma cb, cr.
template <class P> struct RgbOf {
    using S = typename P::Sample;
    // Each product is shifted on its own before the sum, so rounding happens per term and the lane
    // form has to do the same. With y = 100, cb = -10 and cr = 20, b = 100 - 18 - 0 = 82, g = 100
    // + 4 - 14 = 90 and r = 100 + 28 = 128.
    static void at(S y0, int16_t cb0, int16_t cr0, S &r, S &g, S &b) {
        const int32_t y = y0, cb = cb0, cr = cr0;
        b = S(kvClamp(y + kvShiftRight(cb * 7, 2) - kvShiftRight(cr * 5, 12), 0, P::kOutMax));
        g = S(kvClamp(y - kvShiftRight(cb * 11, 5) - kvShiftRight(cr * 731, 10), 0, P::kOutMax));
        r = S(kvClamp(y + kvShiftRight(cr * 359, 8), 0, P::kOutMax));
    }
};

struct YccToRgbLine8 {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int16_t *luma, const int16_t *cbRow,
                                         const int16_t *crRow, int32_t w, int16_t *outR,
                                         int16_t *outG, int16_t *outB) {
        using namespace kv::lanes;
        for (; x + N <= w; x += N) {
            const LaneVector<N> y = load<N>(luma + x), cb = load<N>(cbRow + x),
                                cr = load<N>(crRow + x);
            // Keeps the separate shifts of RgbOf::at; joining the terms before shifting would
            // change the rounding and make the lanes differ from plain.
            store<N>(outB + x, clampLanes<N>(y + ((cb * 7) >> 2) - ((cr * 5) >> 12), 0, 255));
            store<N>(outG + x, clampLanes<N>(y - ((cb * 11) >> 5) - ((cr * 731) >> 10), 0, 255));
            store<N>(outR + x, clampLanes<N>(y + ((cr * 359) >> 8), 0, 255));
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int16_t *luma, const int16_t *cb, const int16_t *cr,
                      int32_t w, int16_t *r, int16_t *g, int16_t *b) {
        for (; x < w; ++x) RgbOf<Lines8>::at(luma[x], cb[x], cr[x], r[x], g[x], b[x]);
    }
};

template <class P> Status yccToRgb(const CLineProcessor &lines, YccSources sources) {
    if (lines.width() < 1) return status::NoData;
    // The chroma comes from the suppressed rows or straight from row 1 of the median rings. The
    // caller must name only sources whose stage has already filled its rows for this line.
    const int16_t *cbRow =
        chromaOf(sources.suppressed ? lines.row(Row::SuppressedCb) : lines.row(Ring::MedianCb, 1));
    const int16_t *crRow =
        chromaOf(sources.suppressed ? lines.row(Row::SuppressedCr) : lines.row(Ring::MedianCr, 1));
    // Without sharpening, luminance is taken from the R ring, because the colour stage stored it
    // over the red samples.
    uint16_t *luma = sources.sharpened ? lines.row(Row::Sharpened) : lines.row(Ring::R, 3);
    if constexpr (std::is_same_v<P, Lines8>) {
        YccRowToRgb8(samplesOf<P>(luma), cbRow, crRow, lines.width(),
                     samplesOf<P>(lines.row(Row::OutR)), samplesOf<P>(lines.row(Row::OutG)),
                     samplesOf<P>(lines.row(Row::OutB)), lines.lanes());
    } else {
        const typename P::Sample *y = samplesOf<P>(luma);
        auto *outR = samplesOf<P>(lines.row(Row::OutR)), *outG = samplesOf<P>(lines.row(Row::OutG)),
             *outB = samplesOf<P>(lines.row(Row::OutB));
        for (int32_t x = 0; x < lines.width(); ++x)
            RgbOf<P>::at(y[x], cbRow[x], crRow[x], outR[x], outG[x], outB[x]);
    }
    return status::Ok;
}

bool columnsInside(const CLineProcessor &lines, const void *out, int32_t left, int32_t count) {
    // The sum is formed in 64 bits, so a large left and count cannot wrap round to look valid. A
    // count of 0 passes, and the store loops then write nothing.
    return out != nullptr && left >= 0 && count >= 0 && int64_t{left} + count <= lines.width();
}

} // namespace

void ColourRowToYcc8(int16_t *r, int16_t *g, int16_t *b, int32_t width,
                     const ColourSettings &colour, const uint16_t *const (&tables)[3],
                     KvLaneSet set) {
    // The 0 is the position to start from. Lanes and plain use the same arithmetic, so the choice
    // of lane set changes speed and not the values.
    kv::lanes::run<ColourLine8>(set, 0, r, g, b, width, colour, tables);
}

void YccRowToRgb8(const int16_t *luma, const int16_t *cb, const int16_t *cr, int32_t width,
                  int16_t *r, int16_t *g, int16_t *b, KvLaneSet set) {
    kv::lanes::run<YccToRgbLine8>(set, 0, luma, cb, cr, width, r, g, b);
}

void WhiteBalanceRow8(int16_t *row, int32_t width, int32_t line, const WhiteBalanceGains &gains,
                      const uint16_t *exposure, int32_t exposureSize, int32_t whitePoint,
                      KvLaneSet set) {
    // The sites are worked out once for the row, since parity and cap do not change along it.
    const BalanceSites sites = balanceSitesOf<Lines8>(line, gains, whitePoint);
    kv::lanes::run<WhiteBalanceLine8>(set, 0, row, width, sites.gain, exposure, exposureSize,
                                      sites.cap);
}

// Balances Bayer row 4 in place, so it must run just once for each new row; a second call would
// apply gains and exposure again. The line number must have the parity of the sensor line held in
// that row, or the gains land on the wrong colours.
Status CLineProcessor::ApplyWhiteBalance8(int32_t line, const WhiteBalanceGains &gains) {
    if (!ready()) return status::NoData;
    WhiteBalanceRow8(samplesOf<Lines8>(bayer_.rows[4]), width_, line, gains, exposure_.get(),
                     exposureSize_, whitePoint_, lanes_);
    return status::Ok;
}

Status CLineProcessor::ApplyWhiteBalance16(int32_t line, const WhiteBalanceGains &gains) {
    if (!ready()) return status::NoData;
    // The 16-bit form has no lane version and runs the scalar loop over the whole row.
    const BalanceSites sites = balanceSitesOf<Lines16>(line, gains, whitePoint_);
    whiteBalanceFrom<Lines16>(0, samplesOf<Lines16>(bayer_.rows[4]), width_, sites.gain,
                              exposure_.get(), exposureSize_, sites.cap);
    return status::Ok;
}

Status CLineProcessor::ColourToYcc8(const ColourSettings &colour) {
    // The 4096 entries match the upper limit of ColourForm<Lines8>::index.
    return colourStage<Lines8, ToneRoute::Tables>(*this, colour, hasChannelTables(4096));
}
Status CLineProcessor::ColourToYcc16(const ColourSettings &colour) {
    // The 65536 entries match the upper limit of ColourForm<Lines16>::index.
    return colourStage<Lines16, ToneRoute::Tables>(*this, colour, hasChannelTables(65536));
}
Status CLineProcessor::ColourToYccNeutral8(const ColourSettings &colour) {
    // Passes true because this route reads no table.
    return colourStage<Lines8, ToneRoute::GainsOnly>(*this, colour, true);
}
Status CLineProcessor::ColourToYccNeutral16(const ColourSettings &colour) {
    // Unlike the 8-bit neutral form, this one still goes through the channel tables and leaves out
    // only the chroma suppression.
    return colourStage<Lines16, ToneRoute::TablesUnsuppressed>(*this, colour,
                                                               hasChannelTables(65536));
}

bool CLineProcessor::hasWholePlanes(const WholePlanes &planes) const {
    return wholeImage_ != nullptr && planes.r != nullptr && planes.g != nullptr &&
           planes.b != nullptr;
}

// Takes the interleaved whole image apart into three planes, each of which must hold width x
// height values. It comes before WhiteBalanceWholeImage and ColourWholeImage, which work on those
// planes in place.
Status CLineProcessor::SplitWholeImage(const WholePlanes &planes) const {
    if (!hasWholePlanes(planes)) return status::NoData;
    // Both sides are widened before multiplying, so the pixel count is not limited to 32-bit
    // signed range where size_t is 64 bits.
    const size_t pixels = size_t(wholeWidth_) * size_t(wholeHeight_);
    for (size_t i = 0; i < pixels; ++i) {
        planes.r[i] = wholeImage_[3 * i];
        planes.g[i] = wholeImage_[3 * i + 1];
        planes.b[i] = wholeImage_[3 * i + 2];
    }
    return status::Ok;
}

// Applies the gain and shift of the row form to full planes, one gain per plane as there is no
// Bayer pattern left. The exposure table is not consulted here.
Status CLineProcessor::WhiteBalanceWholeImage(const WholePlanes &planes,
                                              const WhiteBalanceGains &gains) const {
    if (!hasWholePlanes(planes)) return status::NoData;
    const size_t pixels = size_t(wholeWidth_) * size_t(wholeHeight_);
    // Keeps the cap at 0 or more, so the clamp's upper limit is never below its lower one, and
    // within what uint16_t holds.
    const int32_t cap = std::max(0, std::min<int32_t>(whitePoint_, 65535));
    auto balance = [&](uint16_t *plane, int32_t gain) {
        for (size_t i = 0; i < pixels; ++i)
            plane[i] =
                uint16_t(kvClamp(kvShiftRight(kvWrap32(int64_t{gain} * plane[i]), 9), 0, cap));
    };
    balance(planes.r, gains.r);
    balance(planes.g, gains.g);
    balance(planes.b, gains.b);
    return status::Ok;
}

// Runs the matrices and tables over the planes but stops before YCbCr, so the planes end as RGB
// values of 0 .. 255 held in 16 bits. No chroma suppression takes place.
Status CLineProcessor::ColourWholeImage(const WholePlanes &planes, const ColourSettings &colour) {
    if (!hasWholePlanes(planes) || !hasChannelTables(4096)) return status::NoData;
    const uint16_t *const tables[3] = {channelTable(Channel::R), channelTable(Channel::G),
                                       channelTable(Channel::B)};
    const size_t pixels = size_t(wholeWidth_) * size_t(wholeHeight_);
    for (size_t i = 0; i < pixels; ++i) {
        const ToneResult t = throughMatrices<Lines8, ToneRoute::Tables>(
            planes.r[i], planes.g[i], planes.b[i], colour, tables);
        planes.r[i] = uint16_t(t.d);
        planes.g[i] = uint16_t(t.e);
        planes.b[i] = uint16_t(t.k);
    }
    // The channel tables are released once the image is done. They have to be set up again before
    // another stage that reads them.
    for (Rows &table : channel_) table.reset();
    channelSize_ = {};
    return status::Ok;
}

Status CLineProcessor::YccToRgb8(YccSources sources) { return yccToRgb<Lines8>(*this, sources); }
Status CLineProcessor::YccToRgb16(YccSources sources) { return yccToRgb<Lines16>(*this, sources); }

// Writes count pixels as R, G, B bytes. The offset left applies to the source rows only: left = 2
// and count = 3 put columns 2 to 4 into out[0] .. out[8], so out needs 3 x count bytes.
Status CLineProcessor::StoreRow8(uint8_t *out, int32_t left, int32_t count) const {
    if (!ready()) return status::NoData;
    if (!columnsInside(*this, out, left, count)) return status::BadValue;
    const int16_t *r = chromaOf(single_[size_t(Row::OutR)]) + left;
    const int16_t *g = chromaOf(single_[size_t(Row::OutG)]) + left;
    const int16_t *b = chromaOf(single_[size_t(Row::OutB)]) + left;
    for (int32_t i = 0; i < count; ++i) {
        // Narrowing loses nothing after YccToRgb8, which limits its output rows to 0 .. 255.
        out[3 * i] = uint8_t(r[i]);
        out[3 * i + 1] = uint8_t(g[i]);
        out[3 * i + 2] = uint8_t(b[i]);
    }
    return status::Ok;
}

// The 16-bit counterpart of StoreRow8; out needs room for 3 x count uint16_t values, and the
// samples are copied unscaled.
Status CLineProcessor::StoreRow16(uint16_t *out, int32_t left, int32_t count) const {
    if (!ready()) return status::NoData;
    if (!columnsInside(*this, out, left, count)) return status::BadValue;
    const uint16_t *r = single_[size_t(Row::OutR)] + left;
    const uint16_t *g = single_[size_t(Row::OutG)] + left;
    const uint16_t *b = single_[size_t(Row::OutB)] + left;
    for (int32_t i = 0; i < count; ++i) {
        out[3 * i] = r[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = b[i];
    }
    return status::Ok;
}

} // namespace kv::img::jb1
