#include "older/medianStage.h"

#include "support/laneVectors.h"

#include <cstring>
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

#ifdef KV_X86_SIMD
// Stretches whose samples all fit in 16 bits (colour differences of real
// images do) take K columns at a time in 16-bit lanes (eight with SSE2,
// sixteen with AVX2), with a selection built of minima and maxima only: no
// branch depends on the data.

template <int K> struct ShortLanes;
template <> struct ShortLanes<8> {
    typedef int16_t V __attribute__((vector_size(16)));
    typedef int32_t Wide __attribute__((vector_size(32)));
};
template <> struct ShortLanes<16> {
    typedef int16_t V __attribute__((vector_size(32)));
    typedef int32_t Wide __attribute__((vector_size(64)));
};

template <class V> KV_LANES_INLINE V mn(V a, V b) { return a < b ? a : b; }
template <class V> KV_LANES_INLINE V mx(V a, V b) { return a > b ? a : b; }

template <class V> struct Sorted3 {
    V lo, mid, hi;
};

template <class V> KV_LANES_INLINE Sorted3<V> sort3(V a, V b, V c) {
    const V ab0 = mn(a, b), ab1 = mx(a, b);
    const V bc = mn(ab1, c);
    return {mn(ab0, bc), mx(ab0, bc), mx(ab1, c)};
}

// The k-th smallest (k from 1) of the union of two sorted runs is the least,
// over i + j = k, of the larger of a's i-th and b's j-th smallest (the 0-th
// counting as below everything). These spell it out for the runs used.

// Two sorted triples merged into a sorted run of six.
template <class V>
KV_LANES_INLINE void merge33(const Sorted3<V> &a, const Sorted3<V> &b, V (&m)[6]) {
    m[0] = mn(a.lo, b.lo);
    m[1] = mn(mn(a.mid, b.mid), mx(a.lo, b.lo));
    m[2] = mn(mn(a.hi, b.hi), mn(mx(a.lo, b.mid), mx(a.mid, b.lo)));
    m[3] = mn(mn(mx(a.lo, b.hi), mx(a.mid, b.mid)), mx(a.hi, b.lo));
    m[4] = mn(mx(a.mid, b.hi), mx(a.hi, b.mid));
    m[5] = mx(a.hi, b.hi);
}

// The eighth smallest of five sorted columns: the fifth to eighth smallest
// of the first four, given as the two runs of six f (of the first two) and
// s (of the next two), then the eighth with the fifth column.
template <class V>
KV_LANES_INLINE V median15(const V (&f)[6], const V (&s)[6], const Sorted3<V> &fifth) {
    V a4 = mn(s[4], f[4]), a5 = mn(s[5], f[5]), a6 = mx(f[0], s[5]), a7 = mx(f[1], s[5]);
    for (int i = 1; i <= 4; ++i) a4 = mn(a4, mx(f[i - 1], s[4 - i]));
    for (int i = 1; i <= 5; ++i) a5 = mn(a5, mx(f[i - 1], s[5 - i]));
    for (int i = 2; i <= 6; ++i) a6 = mn(a6, mx(f[i - 1], s[6 - i]));
    for (int i = 3; i <= 6; ++i) a7 = mn(a7, mx(f[i - 1], s[7 - i]));
    return mn(mn(a7, mx(a6, fifth.lo)), mn(mx(a5, fifth.mid), mx(a4, fifth.hi)));
}

// K samples of a line as 16-bit lanes, and whether they fit: outside
// gathers the lanes of those that do not.
template <int K>
KV_LANES_INLINE typename ShortLanes<K>::V shortsChecked(const int32_t *p,
                                                        kv::lanes::LaneVector<K / 2> *outside) {
    using namespace kv::lanes;
    const LaneVector<K / 2> a = load<K / 2>(p), b = load<K / 2>(p + K / 2);
    *outside |= outsideBits<K / 2>(a, 15) | outsideBits<K / 2>(b, 15);
    if constexpr (K == 8) {
        return typename ShortLanes<K>::V(_mm_packs_epi32(__m128i(a), __m128i(b)));
    } else {
        // Samples that fit keep their value when cut to 16 bits.
        typename ShortLanes<K>::Wide wide;
        std::memcpy(&wide, p, sizeof wide);
        return __builtin_convertvector(wide, typename ShortLanes<K>::V);
    }
}

template <int K> KV_LANES_INLINE typename ShortLanes<K>::V shortsAt(const int16_t *p) {
    typename ShortLanes<K>::V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <int K> KV_LANES_INLINE void putShorts(int16_t *p, typename ShortLanes<K>::V v) {
    std::memcpy(p, &v, sizeof v);
}

// The sorted triple of column i of the chunk's three sorted lines.
template <int K>
KV_LANES_INLINE Sorted3<typename ShortLanes<K>::V> sortedAt(const int16_t *lo, const int16_t *mid,
                                                            const int16_t *hi, int32_t i) {
    return {shortsAt<K>(lo + i), shortsAt<K>(mid + i), shortsAt<K>(hi + i)};
}

// The outputs a chunk of a line takes at most.
constexpr int32_t kChunkOutputs = 256;

// The medians of the columns xa..xb (at least K; 2 <= xa, xb <= width - 3)
// into out, each column of the three lines sorted once into 16-bit triples,
// and each two neighbouring columns merged once into a run of six, that
// the windows over them then read (a window takes the runs of its first
// and of its third column, and its fifth column). False, with nothing
// written, where a sample of the columns does not fit 16 bits.
template <int K>
KV_LANES_INLINE bool chunkMediansLanes(const int32_t *up, const int32_t *centre,
                                       const int32_t *down, int32_t xa, int32_t xb,
                                       int32_t *out) {
    using V = typename ShortLanes<K>::V;
    constexpr int32_t kColumns = kChunkOutputs + 4 + K;
    int16_t lo[kColumns], mid[kColumns], hi[kColumns], runs[6][kColumns];
    // Columns c0 .. c1 - 1, K at a time; the last group ends at the last
    // column, overlapping the one before it.
    const int32_t c0 = xa - 2, c1 = xb + 3;
    kv::lanes::LaneVector<K / 2> outside{};
    for (int32_t c = c0;; c += K) {
        if (c + K > c1) c = c1 - K;
        const Sorted3<V> t = sort3(shortsChecked<K>(up + c, &outside),
                                   shortsChecked<K>(centre + c, &outside),
                                   shortsChecked<K>(down + c, &outside));
        const int32_t at = c - c0;
        putShorts<K>(lo + at, t.lo);
        putShorts<K>(mid + at, t.mid);
        putShorts<K>(hi + at, t.hi);
        if (c + K == c1) break;
    }
    if (!kv::lanes::noneSet<K / 2>(outside)) return false;
    // The runs of the columns c0 .. c1 - 2 with their right neighbours, K at
    // a time, the last group again ending at the last one.
    for (int32_t i = 0;; i += K) {
        if (i + K > c1 - c0 - 1) i = c1 - c0 - 1 - K;
        V m[6];
        merge33(sortedAt<K>(lo, mid, hi, i), sortedAt<K>(lo, mid, hi, i + 1), m);
        for (int32_t r = 0; r < 6; ++r) putShorts<K>(runs[r] + i, m[r]);
        if (i + K == c1 - c0 - 1) break;
    }
    for (int32_t x = xa;; x += K) {
        if (x + K - 1 > xb) x = xb - (K - 1);
        const int32_t i = x - 2 - c0;
        V f[6], s[6];
        for (int32_t r = 0; r < 6; ++r) {
            f[r] = shortsAt<K>(runs[r] + i);
            s[r] = shortsAt<K>(runs[r] + i + 2);
        }
        const typename ShortLanes<K>::Wide m = __builtin_convertvector(
            median15<V>(f, s, sortedAt<K>(lo, mid, hi, i + 4)), typename ShortLanes<K>::Wide);
        std::memcpy(out + x, &m, sizeof m);
        if (x + K - 1 == xb) break;
    }
    return true;
}

bool chunkMediansSse2(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t xa,
                      int32_t xb, int32_t *out) {
    return chunkMediansLanes<8>(up, centre, down, xa, xb, out);
}
KV_AVX2_TARGET bool chunkMediansAvx2(const int32_t *up, const int32_t *centre,
                                     const int32_t *down, int32_t xa, int32_t xb, int32_t *out) {
    return chunkMediansLanes<16>(up, centre, down, xa, xb, out);
}

#endif

} // namespace

int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out) {
    return MedianRow3x5(up, centre, down, width, out, kvBestLaneSet());
}

int32_t MedianRow3x5(const int32_t *up, const int32_t *centre, const int32_t *down, int32_t width,
                     int32_t *out, KvLaneSet set) {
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
#ifdef KV_X86_SIMD
    // Chunks of the line, K columns at a time; a chunk of fewer than K
    // starts earlier, overlapping the one before it (its columns come out
    // the same). A chunk whose samples do not all fit 16 bits takes the
    // exact path. Lines with fewer than K interior columns take narrower
    // lanes, or none.
    const int32_t interior = last - 2 + 1;
    if (set == KvLaneSet::Avx2 && interior < 16) set = KvLaneSet::Sse2;
    if (set != KvLaneSet::Plain && interior >= 8) {
        const int32_t k = set == KvLaneSet::Avx2 ? 16 : 8;
        for (int32_t xa = 2; xa <= last; xa += kChunkOutputs) {
            const int32_t xb = xa + kChunkOutputs - 1 < last ? xa + kChunkOutputs - 1 : last;
            if (xb - xa + 1 < k) xa = xb - (k - 1);
            const bool done = set == KvLaneSet::Avx2
                                  ? chunkMediansAvx2(up, centre, down, xa, xb, out)
                                  : chunkMediansSse2(up, centre, down, xa, xb, out);
            if (!done) medianColumns(up, centre, down, xa, xb, out);
        }
        return 0;
    }
#endif
    (void)set;
    medianColumns(up, centre, down, 2, last, out);
    return 0;
}

} // namespace kv::img::older
