#include "older/medianStage.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace kv::img::older {

namespace {

struct Triple {
    int32_t v[3];
};

Triple sortedTriple(int32_t a, int32_t b, int32_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return {{a, b, c}};
}

// The k smallest of two sorted runs, in order (k <= na + nb).
void mergeFirst(const int32_t *a, int32_t na, const int32_t *b, int32_t nb, int32_t *out,
                int32_t k) {
    int32_t i = 0, j = 0;
    for (int32_t n = 0; n < k; ++n) {
        if (j >= nb || (i < na && a[i] <= b[j]))
            out[n] = a[i++];
        else
            out[n] = b[j++];
    }
}

// The eighth smallest of five sorted triples.
int32_t medianOf(const Triple (&t)[5]) {
    int32_t first6[6], second6[6], run8[8], final8[8];
    mergeFirst(t[0].v, 3, t[1].v, 3, first6, 6);
    mergeFirst(t[2].v, 3, t[3].v, 3, second6, 6);
    mergeFirst(first6, 6, second6, 6, run8, 8);
    mergeFirst(run8, 8, t[4].v, 3, final8, 8);
    return final8[7];
}

// The window's medians for the columns first..last (2 <= first, last <=
// width - 3), each column of the window kept as a sorted triple in one of
// five slots: moving on by a column sorts only the entering column and puts
// it into the slot of the column that leaves.
void medianColumns(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t first,
                   int32_t last, int32_t *out) {
    Triple window[5];
    for (int32_t c = first - 2; c <= first + 2; ++c)
        window[c % 5] = sortedTriple(up[c], centre[c], down[c]);
    for (int32_t x = first; x <= last; ++x) {
        if (x > first) {
            const int32_t entering = x + 2;
            window[entering % 5] = sortedTriple(up[entering], centre[entering], down[entering]);
        }
        out[x] = medianOf(window);
    }
}

#if defined(__SSE2__)
// Stretches whose samples all fit in 16 bits (colour differences of real
// images do) take eight columns at a time in SSE2 registers, with a
// selection built of minima and maxima only: no branch depends on the data.

struct Sorted3 {
    __m128i lo, mid, hi;
};

Sorted3 sort3(__m128i a, __m128i b, __m128i c) {
    const __m128i ab0 = _mm_min_epi16(a, b), ab1 = _mm_max_epi16(a, b);
    const __m128i bc = _mm_min_epi16(ab1, c);
    return {_mm_min_epi16(ab0, bc), _mm_max_epi16(ab0, bc), _mm_max_epi16(ab1, c)};
}

// The k-th smallest (k from 1) of the union of two sorted runs is the least,
// over i + j = k, of the larger of a's i-th and b's j-th smallest (the 0-th
// counting as below everything). These spell it out for the runs used.
inline __m128i mn(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m128i mx(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }

// Two sorted triples merged into a sorted run of six.
[[gnu::always_inline]] inline void merge33(const Sorted3 &a, const Sorted3 &b, __m128i (&m)[6]) {
    m[0] = mn(a.lo, b.lo);
    m[1] = mn(mn(a.mid, b.mid), mx(a.lo, b.lo));
    m[2] = mn(mn(a.hi, b.hi), mn(mx(a.lo, b.mid), mx(a.mid, b.lo)));
    m[3] = mn(mn(mx(a.lo, b.hi), mx(a.mid, b.mid)), mx(a.hi, b.lo));
    m[4] = mn(mx(a.mid, b.hi), mx(a.hi, b.mid));
    m[5] = mx(a.hi, b.hi);
}

// The eighth smallest of five sorted columns: the fifth to eighth smallest
// of the first four (two runs of six), then the eighth with the fifth
// column.
__m128i median15(const Sorted3 (&col)[5]) {
    __m128i f[6], s[6];
    merge33(col[0], col[1], f);
    merge33(col[2], col[3], s);
    __m128i a4 = mn(s[4], f[4]), a5 = mn(s[5], f[5]), a6 = mx(f[0], s[5]), a7 = mx(f[1], s[5]);
    for (int i = 1; i <= 4; ++i) a4 = mn(a4, mx(f[i - 1], s[4 - i]));
    for (int i = 1; i <= 5; ++i) a5 = mn(a5, mx(f[i - 1], s[5 - i]));
    for (int i = 2; i <= 6; ++i) a6 = mn(a6, mx(f[i - 1], s[6 - i]));
    for (int i = 3; i <= 6; ++i) a7 = mn(a7, mx(f[i - 1], s[7 - i]));
    return mn(mn(a7, mx(a6, col[4].lo)), mn(mx(a5, col[4].mid), mx(a4, col[4].hi)));
}

// Eight samples of a line as 16-bit lanes, and whether they fit: outside
// gathers the high bits of each sample biased by 32768.
__m128i eightChecked(const int32_t *p, __m128i *outside) {
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i high = _mm_set1_epi32(int32_t(0xFFFF0000u));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4));
    *outside = _mm_or_si128(*outside, _mm_and_si128(_mm_add_epi32(a, bias), high));
    *outside = _mm_or_si128(*outside, _mm_and_si128(_mm_add_epi32(b, bias), high));
    return _mm_packs_epi32(a, b);
}

// The outputs a chunk of a line takes at most.
constexpr int32_t kChunkOutputs = 256;

// The medians of the columns xa..xb (at least eight; 2 <= xa, xb <= width
// - 3) into out, each column of the three lines sorted once into 16-bit
// triples that the five windows over it then read. False, with nothing
// written, where a sample of the columns does not fit 16 bits.
bool chunkMedians(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t xa,
                  int32_t xb, int32_t *out) {
    alignas(16) int16_t lo[kChunkOutputs + 8], mid[kChunkOutputs + 8], hi[kChunkOutputs + 8];
    // Columns c0 .. c1 - 1, eight at a time; the last group ends at the
    // last column, overlapping the one before it.
    const int32_t c0 = xa - 2, c1 = xb + 3;
    __m128i outside = _mm_setzero_si128();
    for (int32_t c = c0;; c += 8) {
        if (c + 8 > c1) c = c1 - 8;
        const Sorted3 t =
            sort3(eightChecked(up + c, &outside), eightChecked(centre + c, &outside),
                  eightChecked(down + c, &outside));
        const int32_t at = c - c0;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lo + at), t.lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mid + at), t.mid);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(hi + at), t.hi);
        if (c + 8 == c1) break;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) != 0xFFFF) return false;
    const auto at = [](const int16_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    for (int32_t x = xa;; x += 8) {
        if (x + 7 > xb) x = xb - 7;
        Sorted3 col[5];
        for (int32_t d = 0; d < 5; ++d) {
            const int32_t i = x - 2 + d - c0;
            col[d] = {at(lo + i), at(mid + i), at(hi + i)};
        }
        const __m128i m = median15(col);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         _mm_srai_epi32(_mm_unpacklo_epi16(m, m), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 4),
                         _mm_srai_epi32(_mm_unpackhi_epi16(m, m), 16));
        if (x + 7 == xb) break;
    }
    return true;
}

#endif

} // namespace

int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out) {
    if (width <= 0) return 0;
    if (width < 5) {
        std::memcpy(out, centre, size_t(width) * sizeof(int32_t));
        return 0;
    }
    out[0] = centre[0];
    out[1] = centre[1];
    out[width - 2] = centre[width - 2];
    out[width - 1] = centre[width - 1];
    const int32_t last = width - 3;
#if defined(__SSE2__)
    if (last - 2 + 1 >= 8) {
        // Chunks of the line, eight columns at a time; a chunk of fewer
        // than eight starts earlier, overlapping the one before it (its
        // columns come out the same). A chunk whose samples do not all fit
        // 16 bits takes the exact path.
        for (int32_t xa = 2; xa <= last; xa += kChunkOutputs) {
            const int32_t xb = xa + kChunkOutputs - 1 < last ? xa + kChunkOutputs - 1 : last;
            if (xb - xa + 1 < 8) xa = xb - 7;
            if (!chunkMedians(up, centre, down, xa, xb, out))
                medianColumns(up, centre, down, xa, xb, out);
        }
        return 0;
    }
#endif
    medianColumns(up, centre, down, 2, last, out);
    return 0;
}

} // namespace kv::img::older
