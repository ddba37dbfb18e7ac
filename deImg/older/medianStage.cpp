#include "older/medianStage.h"

#include "support/laneKernels.h"

#include <cstddef>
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
// images do) take 2K columns at a time, a pair a lane, in K 16-bit lanes
// (eight with SSE2, sixteen with AVX2), with a selection built of minima
// and maxima only: no branch depends on the data.

template <int K> struct ShortLanes;
template <> struct ShortLanes<8> {
    typedef int16_t V __attribute__((vector_size(16)));
    typedef int16_t Both __attribute__((vector_size(32)));
    typedef int32_t Wide __attribute__((vector_size(32)));
    typedef int32_t WideBoth __attribute__((vector_size(64)));
};
template <> struct ShortLanes<16> {
    typedef int16_t V __attribute__((vector_size(32)));
    typedef int16_t Both __attribute__((vector_size(64)));
    typedef int32_t Wide __attribute__((vector_size(64)));
    typedef int32_t WideBoth __attribute__((vector_size(128)));
};

template <class V> KV_LANES_INLINE V mn(V a, V b) { return a < b ? a : b; }
template <class V> KV_LANES_INLINE V mx(V a, V b) { return a > b ? a : b; }

template <class V> struct Sorted3 { V lo, mid, hi; };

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

// The fifth to eighth smallest of four sorted columns, given as the two
// runs of six f (of the first two) and s (of the next two).
template <class V>
KV_LANES_INLINE void middleOfTwelve(const V (&f)[6], const V (&s)[6], V (&a)[4]) {
    V a4 = mn(s[4], f[4]), a5 = mn(s[5], f[5]), a6 = mx(f[0], s[5]), a7 = mx(f[1], s[5]);
    for (int i = 1; i <= 4; ++i) a4 = mn(a4, mx(f[i - 1], s[4 - i]));
    for (int i = 1; i <= 5; ++i) a5 = mn(a5, mx(f[i - 1], s[5 - i]));
    for (int i = 2; i <= 6; ++i) a6 = mn(a6, mx(f[i - 1], s[6 - i]));
    for (int i = 3; i <= 6; ++i) a7 = mn(a7, mx(f[i - 1], s[7 - i]));
    a[0] = a4;
    a[1] = a5;
    a[2] = a6;
    a[3] = a7;
}

// The eighth smallest of four sorted columns (their fifth to eighth
// smallest a) and a fifth column, on either side of them.
template <class V> KV_LANES_INLINE V eighthOfFifteen(const V (&a)[4], const Sorted3<V> &fifth) {
    return mn(mn(a[3], mx(a[2], fifth.lo)), mn(mx(a[1], fifth.mid), mx(a[0], fifth.hi)));
}

// K samples of a line as 16-bit lanes, and whether they fit: lifted
// gathers the samples plus 2^15, taken unsigned, which lie below 2^16
// exactly for those that do.
template <int K>
KV_LANES_INLINE typename ShortLanes<K>::V shortsChecked(const int32_t *p,
                                                        kv::lanes::ULaneVector<K / 2> *lifted) {
    using namespace kv::lanes;
    using U = ULaneVector<K / 2>;
    const LaneVector<K / 2> a = load<K / 2>(p), b = load<K / 2>(p + K / 2);
    *lifted |= (U(a) + 0x8000u) | (U(b) + 0x8000u);
    if constexpr (K == 8) {
        return typename ShortLanes<K>::V(_mm_packs_epi32(__m128i(a), __m128i(b)));
    } else {
        // Samples that fit keep their value when cut to 16 bits.
        typename ShortLanes<K>::Wide wide;
        std::memcpy(&wide, p, sizeof wide);
        return __builtin_convertvector(wide, typename ShortLanes<K>::V);
    }
}

// The even (Odd false) or odd samples of 2K in a (the first K) and b.
template <bool Odd, class V, std::size_t... I>
KV_LANES_INLINE V everyOther(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, (2 * I + Odd)...);
}

// K medians of even columns and the K of the odd columns between them, in
// column order into out as 32-bit samples.
template <int K, std::size_t... I>
KV_LANES_INLINE void putInterleaved(int32_t *out, typename ShortLanes<K>::V evens,
                                    typename ShortLanes<K>::V odds, std::index_sequence<I...>) {
    const typename ShortLanes<K>::Both both =
        __builtin_shufflevector(evens, odds, (I / 2 + (I % 2) * K)...);
    const typename ShortLanes<K>::WideBoth wide =
        __builtin_convertvector(both, typename ShortLanes<K>::WideBoth);
    std::memcpy(out, &wide, sizeof wide);
}

template <int K> KV_LANES_INLINE typename ShortLanes<K>::V shortsAt(const int16_t *p) {
    typename ShortLanes<K>::V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <int K> KV_LANES_INLINE void putShorts(int16_t *p, typename ShortLanes<K>::V v) {
    std::memcpy(p, &v, sizeof v);
}

// The outputs a chunk of a line takes at most, and the column pairs of
// its windows: 128 pairs, eight groups of sixteen lanes with no overlap in
// any step of a whole chunk.
constexpr int32_t kChunkOutputs = 252;
constexpr int32_t kChunkPairs = (kChunkOutputs + 4) / 2;

// The sorted triples of one parity of a chunk's columns, by pair.
struct ChunkTriples {
    int16_t lo[kChunkPairs], mid[kChunkPairs], hi[kChunkPairs];
};

template <int K>
KV_LANES_INLINE Sorted3<typename ShortLanes<K>::V> sortedAt(const ChunkTriples &t, int32_t i) {
    return {shortsAt<K>(t.lo + i), shortsAt<K>(t.mid + i), shortsAt<K>(t.hi + i)};
}

// The medians of the columns xa..xb (an even count of at least 2K;
// 2 <= xa, xb <= width - 3) into out. The window's columns, from xa - 2,
// are taken in pairs, the even columns and the odd ones in lanes apart:
// each column of the three lines is sorted once into a 16-bit triple, each
// pair merged once into a run of six, and each two neighbouring pairs once
// into the fifth to eighth smallest of their twelve. Those of the pairs
// from column c serve two windows: the one with column c + 4 (centred on
// c + 2) and the one with column c - 1 (centred on c + 1), so that a
// window costs half a merge of its runs. False, with nothing written,
// where a sample of the columns does not fit 16 bits.
template <int K>
KV_LANES_INLINE bool chunkMediansLanes(const int32_t *up, const int32_t *centre,
                                       const int32_t *down, int32_t xa, int32_t xb, int32_t *out) {
    using V = typename ShortLanes<K>::V;
    const auto lanes = std::make_index_sequence<K>();
    ChunkTriples columns[2]; // the even columns, the odd ones
    int16_t runs[6][kChunkPairs], middles[4][kChunkPairs];
    // Pairs 0 .. pairs - 1 from column c0, K at a time, sorted and merged;
    // the last group ends at the last pair, overlapping the one before it.
    const int32_t c0 = xa - 2, pairs = (xb - xa + 5) / 2;
    kv::lanes::ULaneVector<K / 2> lifted{};
    for (int32_t i = 0;; i += K) {
        if (i + K > pairs) i = pairs - K;
        const int32_t *const lines[3] = {up + c0 + 2 * i, centre + c0 + 2 * i, down + c0 + 2 * i};
        V even[3], odd[3];
        for (int32_t l = 0; l < 3; ++l) {
            const V a = shortsChecked<K>(lines[l], &lifted);
            const V b = shortsChecked<K>(lines[l] + K, &lifted);
            even[l] = everyOther<false>(a, b, lanes);
            odd[l] = everyOther<true>(a, b, lanes);
        }
        const Sorted3<V> sorted[2] = {sort3(even[0], even[1], even[2]),
                                      sort3(odd[0], odd[1], odd[2])};
        for (int32_t p = 0; p < 2; ++p) {
            putShorts<K>(columns[p].lo + i, sorted[p].lo);
            putShorts<K>(columns[p].mid + i, sorted[p].mid);
            putShorts<K>(columns[p].hi + i, sorted[p].hi);
        }
        V m[6];
        merge33(sorted[0], sorted[1], m);
        for (int32_t r = 0; r < 6; ++r) putShorts<K>(runs[r] + i, m[r]);
        if (i + K == pairs) break;
    }
    if (!kv::lanes::noneSet<K / 2>(kv::lanes::LaneVector<K / 2>(lifted >> 16))) return false;
    // The middles of the pairs i and i + 1, for i up to pairs - 2.
    for (int32_t i = 0;; i += K) {
        if (i + K > pairs - 1) i = pairs - 1 - K;
        V f[6], s[6], a[4];
        for (int32_t r = 0; r < 6; ++r) {
            f[r] = shortsAt<K>(runs[r] + i);
            s[r] = shortsAt<K>(runs[r] + i + 1);
        }
        middleOfTwelve<V>(f, s, a);
        for (int32_t r = 0; r < 4; ++r) putShorts<K>(middles[r] + i, a[r]);
        if (i + K == pairs - 1) break;
    }
    // Lane i: the windows centred on columns xa + 2i (the middles from pair
    // i and the even column of pair i + 2) and xa + 2i + 1 (the odd column
    // of pair i and the middles from pair i + 1).
    const int32_t halves = (xb - xa + 1) / 2;
    for (int32_t i = 0;; i += K) {
        if (i + K > halves) i = halves - K;
        V here[4], next[4];
        for (int32_t r = 0; r < 4; ++r) {
            here[r] = shortsAt<K>(middles[r] + i);
            next[r] = shortsAt<K>(middles[r] + i + 1);
        }
        putInterleaved<K>(out + xa + 2 * i,
                          eighthOfFifteen<V>(here, sortedAt<K>(columns[0], i + 2)),
                          eighthOfFifteen<V>(next, sortedAt<K>(columns[1], i)),
                          std::make_index_sequence<2 * K>());
        if (i + K == halves) break;
    }
    return true;
}

// The chunks of a line from column xa to last, k columns (two a lane) at a
// time; a chunk of fewer than k starts earlier, overlapping the one before
// it (its columns come out the same). The lanes take an even count of
// columns: the last of an odd count takes the exact path, as does a chunk
// whose samples do not all fit 16 bits.
template <int K>
KV_LANES_INLINE void chunkMedians(const int32_t *up, const int32_t *centre, const int32_t *down,
                                  int32_t last, int32_t *out) {
    constexpr int32_t k = 2 * K;
    for (int32_t xa = 2; xa <= last; xa += kChunkOutputs) {
        const int32_t xb = xa + kChunkOutputs - 1 < last ? xa + kChunkOutputs - 1 : last;
        if (xb - xa + 1 < k) xa = xb - (k - 1);
        const int32_t evenEnd = (xb - xa + 1) % 2 == 0 ? xb : xb - 1;
        if (!chunkMediansLanes<K>(up, centre, down, xa, evenEnd, out))
            medianColumns(up, centre, down, xa, xb, out);
        else if (evenEnd != xb)
            medianColumns(up, centre, down, xb, xb, out);
    }
}
#endif

// The medians of columns x.. up to width - 3 (x is 2). The lanes take the
// whole interior where it has at least as many columns as one chunk of
// theirs (AVX2 narrower lines take the four-lane chunks), the exact path
// the rest from where they left it.
struct Median3x5 {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const int32_t *up, const int32_t *centre,
                             const int32_t *down, int32_t width, int32_t *out) {
        const int32_t last = width - 3;
        if (last - x + 1 < 16) return x;
        chunkMedians<8>(up, centre, down, last, out);
        return last + 1;
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const int32_t *up, const int32_t *centre,
                                            const int32_t *down, int32_t width, int32_t *out) {
        const int32_t last = width - 3;
        if (last - x + 1 < 16) return x;
        if (last - x + 1 < 32)
            chunkMedians<8>(up, centre, down, last, out);
        else
            chunkMedians<16>(up, centre, down, last, out);
        return last + 1;
    }
#endif
    static void plain(int32_t x, const int32_t *up, const int32_t *centre, const int32_t *down,
                      int32_t width, int32_t *out) {
        if (x <= width - 3) medianColumns(up, centre, down, x, width - 3, out);
    }
};

} // namespace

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
    kv::lanes::run<Median3x5>(set, 2, up, centre, down, width, out);
    return 0;
}

} // namespace kv::img::older
