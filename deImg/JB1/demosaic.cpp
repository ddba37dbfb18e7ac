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

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#ifdef KV_X86_SIMD
#include <emmintrin.h>
#endif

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
// greenPass<Lines8> in four 32-bit lanes: both kinds of site and every
// branch worked in each lane, the lane's own kept by masks. The products of
// the blend are formed on a 32-bit register, as unsigned lanes wrap.
namespace green_lanes {

typedef int32_t Values __attribute__((vector_size(16)));
typedef uint32_t Sums __attribute__((vector_size(16)));
#define KV_JB1_GREEN_INLINE inline __attribute__((always_inline))

KV_JB1_GREEN_INLINE Values splat(int32_t v) { return Values(_mm_set1_epi32(v)); }
KV_JB1_GREEN_INLINE Values select(Values mask, Values a, Values b) {
    return (a & mask) | (b & ~mask);
}
KV_JB1_GREEN_INLINE Values minLanes(Values a, Values b) { return select(a < b, a, b); }
KV_JB1_GREEN_INLINE Values absLanes(Values v) { return (v ^ (v >> 31)) - (v >> 31); }
KV_JB1_GREEN_INLINE Values limited(Values v) {
    v = select(v < splat(0), splat(0), v);
    return minLanes(v, splat(Lines8::kSampleMax));
}
// (a + b) / 2 and v / 16, truncated toward zero.
KV_JB1_GREEN_INLINE Values half(Values s) { return (s + ((s >> 31) & splat(1))) >> 1; }
KV_JB1_GREEN_INLINE Values sixteenth(Values v) {
    return Values(Sums(v) + Sums((v >> 31) & splat(15))) >> 4;
}
KV_JB1_GREEN_INLINE Values at(const int16_t *p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    return Values(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}
KV_JB1_GREEN_INLINE void storeSamples(int16_t *p, Values v) {
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(__m128i(v), 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(low, low));
}
// The low 16 bits of the lanes kept by the mask into four samples at p.
KV_JB1_GREEN_INLINE void put(int16_t *p, Values v, Values keep) {
    storeSamples(p, select(keep, v, at(p)));
}

} // namespace green_lanes
#endif

// Green of Bayer row 8 over the columns 3 - p .. w - 3 - p, the first of
// them and every second after it a red or blue site.
template <class P>
void greenPass(const Window<P> &win, int32_t w, int32_t p,
               KvRowKernelForm lanes = KvRowKernelForm::Lanes) {
    using F = DemosaicForm<P>;
    using S = typename P::Sample;
    const S *b6 = win.bay[0], *b7 = win.bay[1], *b8 = win.bay[2], *b9 = win.bay[3],
            *b10 = win.bay[4];
    S *green = win.green8, *g2 = win.g2[2];
    constexpr int32_t max = P::kSampleMax, threshold = F::kThreshold;
    int32_t x = 3 - p;
#ifdef KV_X86_SIMD
    if constexpr (std::is_same_v<P, Lines8>) {
        if (lanes == KvRowKernelForm::Lanes) {
            using namespace green_lanes;
            // Lane k is a red or blue site where x + k + p is odd.
            const Values odd = ((splat(x + p) + Values{0, 1, 2, 3}) & splat(1)) == splat(1);
            const Values thresholdLanes = splat(threshold), zero = splat(0);
            for (; x + 3 <= w - 3 - p; x += 4) {
                const Values X = at(b8 + x), left = at(b8 + x - 1), right = at(b8 + x + 1),
                             up = at(b7 + x), down = at(b9 + x), far0 = at(b8 + x - 2),
                             far1 = at(b8 + x + 2), top = at(b6 + x), bottom = at(b10 + x);
                const Values c = absLanes(X + X - far0 - far1) + absLanes(left - right);
                const Values g = absLanes(X + X - top - bottom) + absLanes(up - down);
                const Values diff = g - c;
                const Values horizontal = diff >= thresholdLanes,
                             vertical = zero - diff >= thresholdLanes;
                const Values blend = ~(horizontal | vertical);
                const Values a = select(blend & (diff > zero), ((diff * 4) >> 5) + 1, zero);
                const Values bw =
                    select(blend & (diff < zero), (((zero - diff) * 4) >> 5) + 1, zero);
                // A red or blue site.
                const Values th = half(left + right), tv = half(up + down);
                const Values gh = limited((X * 2 + (left + right) * 2 - far0 - far1) >> 2);
                const Values gv = limited((X * 2 + (up + down) * 2 - top - bottom) >> 2);
                const Values m = ((left + right + up + down) * 2) >> 3;
                const Values blended = minLanes(
                    splat(max),
                    m + sixteenth(Values(Sums(th - m) * Sums(a) + Sums(tv - m) * Sums(bw))));
                const Values k = select(diff > zero, a + 16, splat(16) - bw);
                const Values siteGreen =
                    select(horizontal, minLanes(th, splat(max)),
                           select(vertical, minLanes(tv, splat(max)), blended));
                const Values siteG2 =
                    select(horizontal, gh,
                           select(vertical, gv, limited((k * gh + (splat(32) - k) * gv) >> 5)));
                // A green site.
                const Values mg =
                    (at(b7 + x - 1) + at(b7 + x + 1) + X * 4 + at(b9 + x - 1) + at(b9 + x + 1)) >>
                    3;
                const Values greenGreen = select(
                    horizontal | vertical, minLanes(X, splat(max)),
                    minLanes(splat(max), mg + sixteenth(Values(Sums(X - mg) * Sums(a + bw)))));
                storeSamples(green + x, select(odd, siteGreen, greenGreen));
                put(g2 + x, siteG2, odd);
            }
        }
    }
#endif
    (void)lanes;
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

template <class P> void colourPass(const Window<P> &win, int32_t w, int32_t q) {
    int32_t x = 2;
    for (; x - 2 < w - 3 && x + 2 < w; x += 2) colourPair(win, q, x, x + 2);
    if (x - 2 < w - 3) colourPair(win, q, x, x);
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
    greenPass(win, lines.width(), p);
    colourPass(win, lines.width(), 1 - p);
    return status::Ok;
}

} // namespace

void DemosaicGreenRow8(const int16_t *const (&bayer)[5], int32_t width, int32_t parity,
                       int16_t *green, int16_t *g2, KvRowKernelForm form) {
    Window<Lines8> win{};
    for (int32_t k = 0; k < 5; ++k) win.bay[k] = bayer[k];
    win.green8 = green;
    win.g2[2] = g2;
    greenPass(win, width, parity & 1, form);
}

Status CLineProcessor::Demosaic8(int32_t line) { return demosaic<Lines8>(*this, line); }
Status CLineProcessor::Demosaic16(int32_t line) { return demosaic<Lines16>(*this, line); }

} // namespace kv::img::jb1
