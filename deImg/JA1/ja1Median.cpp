#include "JA1/ja1Median.h"

#include "support/laneKernels.h"

#include <algorithm>
#include <cstring>

namespace kv::img::ja1 {

namespace {

inline int32_t vmin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t vmax(int32_t a, int32_t b) { return a < b ? b : a; }

#ifdef KV_X86_SIMD
// 2N signed 16-bit samples, one window's value in each lane.
template <int N> struct Lanes16 { kv::lanes::SampleLanes<N> v; };
template <int N> KV_LANES_INLINE Lanes16<N> vmin(Lanes16<N> a, Lanes16<N> b) {
    return {kv::lanes::minSamples<N>(a.v, b.v)};
}
template <int N> KV_LANES_INLINE Lanes16<N> vmax(Lanes16<N> a, Lanes16<N> b) {
    return {kv::lanes::maxSamples<N>(a.v, b.v)};
}
#endif

// a := min, b := max.
template <class V> [[gnu::always_inline]] inline void cs(V &a, V &b) {
    const V low = vmin(a, b);
    b = vmax(a, b);
    a = low;
}

// Sorts five values ascending.
template <class V> [[gnu::always_inline]] inline void sort5(V &a, V &b, V &c, V &d, V &e) {
    cs(a, b);
    cs(d, e);
    cs(c, e);
    cs(c, d);
    cs(a, d);
    cs(a, c);
    cs(b, e);
    cs(b, d);
    cs(b, c);
}

// The median of a window whose five columns are sorted: m[5 i + j] is the
// rank i sample of column j. The network sorts each rank across the
// columns (the columns stay sorted), then takes the 7th smallest of the 13
// samples that are neither below 13 others nor above 13 others, through
// the needed part of an odd-even merge sort.
template <class V> [[gnu::always_inline]] inline V median25(V m[25]) {
    cs(m[0], m[1]);
    cs(m[3], m[4]);
    cs(m[2], m[4]);
    m[3] = vmax(m[2], m[3]);
    m[3] = vmax(m[0], m[3]);
    cs(m[1], m[4]);
    m[3] = vmax(m[1], m[3]);
    cs(m[5], m[6]);
    cs(m[8], m[9]);
    cs(m[7], m[9]);
    cs(m[7], m[8]);
    cs(m[5], m[8]);
    m[7] = vmax(m[5], m[7]);
    cs(m[6], m[9]);
    cs(m[6], m[8]);
    m[7] = vmax(m[6], m[7]);
    cs(m[10], m[11]);
    cs(m[13], m[14]);
    cs(m[12], m[14]);
    cs(m[12], m[13]);
    cs(m[10], m[13]);
    m[12] = vmax(m[10], m[12]);
    m[11] = vmin(m[11], m[14]);
    cs(m[11], m[13]);
    cs(m[11], m[12]);
    cs(m[15], m[16]);
    cs(m[18], m[19]);
    cs(m[17], m[19]);
    cs(m[17], m[18]);
    cs(m[15], m[18]);
    cs(m[15], m[17]);
    m[16] = vmin(m[16], m[19]);
    m[16] = vmin(m[16], m[18]);
    cs(m[16], m[17]);
    cs(m[20], m[21]);
    cs(m[23], m[24]);
    cs(m[22], m[24]);
    cs(m[22], m[23]);
    cs(m[20], m[23]);
    cs(m[20], m[22]);
    m[21] = vmin(m[21], m[24]);
    m[21] = vmin(m[21], m[23]);
    m[21] = vmin(m[21], m[22]);
    cs(m[3], m[4]);
    cs(m[7], m[8]);
    cs(m[9], m[11]);
    cs(m[12], m[13]);
    cs(m[15], m[16]);
    cs(m[17], m[20]);
    cs(m[3], m[7]);
    cs(m[4], m[8]);
    cs(m[9], m[12]);
    cs(m[11], m[13]);
    cs(m[15], m[17]);
    cs(m[16], m[20]);
    cs(m[4], m[7]);
    cs(m[11], m[12]);
    cs(m[16], m[17]);
    cs(m[3], m[9]);
    cs(m[4], m[11]);
    cs(m[7], m[12]);
    m[8] = vmin(m[8], m[13]);
    cs(m[15], m[21]);
    cs(m[7], m[9]);
    cs(m[8], m[11]);
    cs(m[17], m[21]);
    cs(m[4], m[7]);
    cs(m[8], m[9]);
    cs(m[11], m[12]);
    cs(m[16], m[17]);
    cs(m[20], m[21]);
    m[15] = vmax(m[3], m[15]);
    m[16] = vmax(m[4], m[16]);
    m[17] = vmax(m[7], m[17]);
    m[8] = vmin(m[8], m[20]);
    m[9] = vmin(m[9], m[21]);
    m[15] = vmax(m[9], m[15]);
    m[11] = vmin(m[11], m[16]);
    m[12] = vmin(m[12], m[17]);
    m[11] = vmax(m[8], m[11]);
    m[12] = vmin(m[12], m[15]);
    m[12] = vmax(m[11], m[12]);
    return m[12];
}

constexpr int32_t kChunk = 256;

// The sorted columns of a chunk: ranks[i][k] is the rank i sample of
// column first + k.
struct SortedColumns {
    int16_t ranks[5][kChunk + 4];
};

// Sorts the columns k .. count - 1 of the chunk from column first on.
struct SortColumns {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t k, const Sample *const *rows, int32_t first,
                                         int32_t count, SortedColumns *s) {
        for (; k + 2 * N <= count; k += 2 * N) {
            Lanes16<N> v[5];
            for (int i = 0; i < 5; ++i) v[i].v = kv::lanes::loadSamples<N>(rows[i] + first + k);
            sort5(v[0], v[1], v[2], v[3], v[4]);
            for (int i = 0; i < 5; ++i) kv::lanes::storeSamples<N>(&s->ranks[i][k], v[i].v);
        }
        return k;
    }
#endif
    static void plain(int32_t k, const Sample *const *rows, int32_t first, int32_t count,
                      SortedColumns *s) {
        for (; k < count; ++k) {
            int32_t v[5];
            for (int i = 0; i < 5; ++i) v[i] = int16_t(rows[i][first + k]);
            sort5(v[0], v[1], v[2], v[3], v[4]);
            for (int i = 0; i < 5; ++i) s->ranks[i][k] = int16_t(v[i]);
        }
    }
};

// The medians of the windows x .. end - 1 of the chunk from column start
// on, window x reading the sorted columns x - start .. x - start + 4.
struct ChunkMedians {
#ifdef KV_X86_SIMD
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const SortedColumns *s, int32_t start,
                                         int32_t end, Sample *out) {
        for (; x + 2 * N <= end; x += 2 * N) {
            Lanes16<N> m[25];
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                    m[5 * i + j].v = kv::lanes::loadSamples<N>(&s->ranks[i][x - start + j]);
            kv::lanes::storeSamples<N>(out + x, median25(m).v);
        }
        return x;
    }
#endif
    static void plain(int32_t x, const SortedColumns *s, int32_t start, int32_t end, Sample *out) {
        for (; x < end; ++x) {
            int32_t m[25];
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) m[5 * i + j] = s->ranks[i][x - start + j];
            out[x] = Sample(uint32_t(median25(m)) & 0xFFFFu);
        }
    }
};

} // namespace

void Median5x5Signed(const Sample *const rows[5], int32_t n, bool on, Sample *out, KvLaneSet set) {
    if (n <= 0) return;
    const Sample *centre = rows[2];
    if (!on || n < 5) {
        std::memcpy(out, centre, size_t(n) * sizeof(Sample));
        return;
    }
    out[0] = centre[0];
    out[1] = centre[1];
    out[n - 2] = centre[n - 2];
    out[n - 1] = centre[n - 1];
    SortedColumns sorted;
    for (int32_t start = 2; start < n - 2; start += kChunk) {
        const int32_t end = std::min(start + kChunk, n - 2);
        // Columns start - 2 .. end + 1; window x reads columns x - 2 .. x + 2,
        // at offsets x - start .. x - start + 4.
        kv::lanes::run<SortColumns>(set, 0, rows, start - 2, end - start + 4, &sorted);
        kv::lanes::run<ChunkMedians>(set, start, static_cast<const SortedColumns *>(&sorted), start,
                                     end, out);
    }
}

} // namespace kv::img::ja1
