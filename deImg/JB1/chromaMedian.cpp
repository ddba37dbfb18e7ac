#include "JB1/chromaMedian.h"

#include "JB1/linePrecision.h"
#include "JB1/lineProcessor.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/laneKernels.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace kv::img::jb1 {

namespace {

constexpr int32_t kRank = 13; // the median of 25 values

// A histogram of 2^bits bins over -2^(bits - 1) .. 2^(bits - 1) - 1, the
// median bin and the count of values below it. Two bitmaps find the
// nearest occupied bin in a few steps however far it lies: one bit for
// each occupied bin, and one for each word of those bits that is not zero.
// Adding and removing a value do not branch.
template <int32_t bits> class RunningMedian {
public:
    static constexpr int32_t kBins = 1 << bits, kOffset = kBins / 2;
    static constexpr int32_t kWords = kBins / 64, kSummaryWords = (kWords + 63) / 64;
    static constexpr uint32_t kScratchBytes = kBins + 8 * (kWords + kSummaryWords);

    explicit RunningMedian(void *scratch)
        : count_(static_cast<uint8_t *>(scratch)),
          occupied_(reinterpret_cast<uint64_t *>(count_ + kBins)), summary_(occupied_ + kWords) {}

    static int32_t binOf(int32_t v) { return kvClamp(v, -kOffset, kOffset - 1) + kOffset; }

    void add(int32_t bin) {
        const int32_t word = bin >> 6;
        occupied_[word] |= uint64_t{1} << (bin & 63);
        summary_[word >> 6] |= uint64_t{1} << (word & 63);
        ++count_[bin];
        below_ += bin < median_;
    }
    void remove(int32_t bin) {
        const int32_t word = bin >> 6;
        const uint64_t emptied = --count_[bin] == 0;
        occupied_[word] &= ~(emptied << (bin & 63));
        summary_[word >> 6] &= ~(uint64_t{occupied_[word] == 0} << (word & 63));
        below_ -= bin < median_;
    }

    // The median of the 25 values held, moved from where it was.
    __attribute__((always_inline)) int32_t settle() {
        while (below_ >= kRank) {
            median_ = occupiedAtOrBelow(median_ - 1);
            below_ -= count_[median_];
        }
        while (below_ + count_[median_] < kRank) {
            below_ += count_[median_];
            median_ = occupiedAtOrAbove(median_ + 1);
        }
        return median_ - kOffset;
    }

    // Back to an empty histogram (after every value is removed).
    void restart() { median_ = below_ = 0; }

private:
    // The nearest occupied bin at or above `bin`; one exists whenever the
    // median has to move up.
    int32_t occupiedAtOrAbove(int32_t bin) const {
        int32_t word = bin >> 6;
        const uint64_t set = occupied_[word] & (~uint64_t{0} << (bin & 63));
        if (set != 0) return word * 64 + __builtin_ctzll(set);
        ++word;
        int32_t s = word >> 6;
        uint64_t words = summary_[s] & (~uint64_t{0} << (word & 63));
        while (words == 0) words = summary_[++s];
        word = s * 64 + __builtin_ctzll(words);
        return word * 64 + __builtin_ctzll(occupied_[word]);
    }
    int32_t occupiedAtOrBelow(int32_t bin) const {
        int32_t word = bin >> 6;
        const uint64_t set = occupied_[word] & (~uint64_t{0} >> (63 - (bin & 63)));
        if (set != 0) return word * 64 + 63 - __builtin_clzll(set);
        --word;
        int32_t s = word >> 6;
        uint64_t words = summary_[s] & (~uint64_t{0} >> (63 - (word & 63)));
        while (words == 0) words = summary_[--s];
        word = s * 64 + 63 - __builtin_clzll(words);
        return word * 64 + 63 - __builtin_clzll(occupied_[word]);
    }

    uint8_t *count_;
    uint64_t *occupied_, *summary_;
    int32_t median_ = 0, below_ = 0;
};

static_assert(RunningMedian<8>::kScratchBytes == kChromaMedianScratch8);
static_assert(RunningMedian<16>::kScratchBytes == kChromaMedianScratch16);
static_assert(kChromaMedianScratch16 <= 65536 * sizeof(uint16_t));

template <int32_t bits>
void medianRow(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch) {
    using Median = RunningMedian<bits>;
    const int32_t copied[4] = {0, 1, width - 2, width - 1};
    for (int32_t x : copied)
        if (x >= 0 && x < width) out[x] = rows[0][x];
    if (width < 5) {
        for (int32_t x = 0; x < width; ++x) out[x] = rows[0][x];
        return;
    }
    Median median(scratch);
    const auto column = [&](int32_t x, auto step) {
        for (const int16_t *r : rows) step(Median::binOf(r[x]));
    };
    const auto add = [&](int32_t bin) { median.add(bin); };
    const auto remove = [&](int32_t bin) { median.remove(bin); };
    for (int32_t x = 0; x < 5; ++x) column(x, add);
    out[2] = int16_t(median.settle());
    for (int32_t x = 3; x <= width - 3; ++x) {
        column(x - 3, remove);
        column(x + 2, add);
        out[x] = int16_t(median.settle());
    }
    for (int32_t x = width - 5; x < width; ++x) column(x, remove);
    median.restart();
}

#ifdef KV_X86_SIMD
// The 8-bit median in vector lanes: the values limited to -128..127 and
// offset by 128 are bytes in unsigned order, 16 columns to a vector (SSE2)
// or 32 (AVX2). Each column of five is sorted once; the median of a window
// is then picked out of its five sorted columns by a selection network.
namespace median_lanes {

// Each width spelled out (an alias template would drop the vector
// attribute): B bytes, B signed bytes and B 16-bit values.
template <int B> struct Types;
template <> struct Types<16> {
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    typedef int8_t Signed __attribute__((vector_size(16)));
    typedef int16_t Values __attribute__((vector_size(32)));
};
template <> struct Types<32> {
    typedef uint8_t Bytes __attribute__((vector_size(32)));
    typedef int8_t Signed __attribute__((vector_size(32)));
    typedef int16_t Values __attribute__((vector_size(64)));
};
template <int B> using Vec = typename Types<B>::Bytes;

// The comparators of a network: Both puts the smaller value at the first
// place and the larger at the second, Low only the smaller at the first,
// High only the larger at the second (the other place is not read again).
enum Keep { Both, Low, High };
struct Comparator {
    int32_t first, second;
    Keep keep;
};

template <int B, int32_t first, int32_t second, Keep keep> KV_LANES_INLINE void compare(Vec<B> *v) {
    const Vec<B> a = v[first], b = v[second];
    if (keep != High) v[first] = a < b ? a : b;
    if (keep != Low) v[second] = a < b ? b : a;
}

template <int B, const auto &network, size_t... k>
KV_LANES_INLINE void run(Vec<B> *v, std::index_sequence<k...>) {
    (compare<B, network[k].first, network[k].second, network[k].keep>(v), ...);
}
template <int B, const auto &network> KV_LANES_INLINE void run(Vec<B> *v) {
    run<B, network>(v, std::make_index_sequence<std::size(network)>());
}

// Sorts five values.
constexpr Comparator kSortFive[] = {{0, 1, Both}, {3, 4, Both}, {2, 4, Both},
                                    {2, 3, Both}, {0, 3, Both}, {0, 2, Both},
                                    {1, 4, Both}, {1, 3, Both}, {1, 2, Both}};

// The 13th smallest of 25 values at place 4, the values given as five sorted
// columns (place 5 c + k holds the k-th smallest of column c): the sorted
// columns merged two by two, every comparator whose outcome the sorted
// columns settle and every one that cannot reach place 4 left out.
constexpr int32_t kMedianPlace = 4;
constexpr Comparator kMedianOfSortedColumns[] = {
    {0, 5, Both},   {4, 9, Both},   {4, 5, Both},   {2, 7, Both},   {2, 4, Both},   {7, 5, Both},
    {1, 6, Both},   {3, 8, Both},   {3, 6, Both},   {1, 2, Both},   {3, 4, Both},   {6, 7, Both},
    {8, 5, Both},   {10, 15, Both}, {14, 19, Both}, {14, 15, Both}, {12, 17, Both}, {12, 14, Both},
    {17, 15, Both}, {11, 16, Both}, {13, 18, Both}, {13, 16, Both}, {11, 12, Both}, {13, 14, Both},
    {16, 17, Both}, {18, 15, Both}, {20, 0, Both},  {5, 0, Both},   {24, 4, Both},  {24, 5, Both},
    {4, 0, Both},   {22, 2, Both},  {7, 2, Both},   {22, 24, Both}, {7, 5, Both},   {2, 4, Both},
    {21, 1, Both},  {9, 1, Both},   {6, 9, Both},   {23, 3, Both},  {8, 3, Both},   {23, 6, Both},
    {8, 9, Both},   {3, 1, Both},   {21, 22, Both}, {23, 24, Both}, {6, 7, Both},   {8, 5, Both},
    {9, 2, Both},   {3, 4, Both},   {1, 0, Low},    {10, 20, High}, {15, 5, Low},   {15, 20, High},
    {14, 24, High}, {4, 24, Low},   {4, 20, Low},   {12, 22, High}, {2, 22, Low},   {17, 7, Low},
    {17, 2, High},  {2, 4, High},   {11, 21, High}, {19, 9, Low},   {19, 21, High}, {16, 6, High},
    {1, 6, Low},    {1, 21, Low},   {13, 23, High}, {3, 23, Low},   {18, 8, Low},   {18, 3, High},
    {3, 1, Low},    {3, 4, High},
};

// B values of a row as ordered bytes.
template <int B> KV_LANES_INLINE Vec<B> orderedBytes(const int16_t *p) {
    using Values = typename Types<B>::Values;
    Values v;
    std::memcpy(&v, p, sizeof v);
    v = v < -128 ? Values{} - 128 : v;
    v = v > 127 ? Values{} + 127 : v;
    return Vec<B>(__builtin_convertvector(v, typename Types<B>::Signed)) ^ 0x80;
}

// Ordered bytes back to B values of a row.
template <int B> KV_LANES_INLINE void storeValues(int16_t *p, Vec<B> bytes) {
    using Signed = typename Types<B>::Signed;
    const auto v = __builtin_convertvector(Signed(bytes ^ 0x80), typename Types<B>::Values);
    std::memcpy(p, &v, sizeof v);
}

constexpr int32_t kChunk = 512; // outputs a chunk

// out[x0 .. x1 - 1] (2 <= x0, x1 <= width - 2, at least 16 of them): the
// columns x0 - 2 .. x1 + 1 sorted into `sorted`, then the medians. The last
// vector of each pass starts early enough to end at the pass's end,
// working a few columns twice to the same values.
template <int B>
KV_LANES_INLINE void chunk(const int16_t *const (&rows)[5], int32_t x0, int32_t x1, int16_t *out,
                           uint8_t (&sorted)[5][kChunk + 4]) {
    const int32_t columns = x1 - x0 + 4, outputs = x1 - x0;
    for (int32_t j = 0;; j += B) {
        if (j > columns - B) j = columns - B;
        Vec<B> v[5];
        for (int32_t k = 0; k < 5; ++k) v[k] = orderedBytes<B>(rows[k] + x0 - 2 + j);
        run<B, kSortFive>(v);
        for (int32_t k = 0; k < 5; ++k) std::memcpy(&sorted[k][j], &v[k], sizeof v[k]);
        if (j == columns - B) break;
    }
    for (int32_t i = 0;; i += B) {
        if (i > outputs - B) i = outputs - B;
        Vec<B> v[25];
        for (int32_t c = 0; c < 5; ++c)
            for (int32_t k = 0; k < 5; ++k)
                std::memcpy(&v[5 * c + k], &sorted[k][i + c], sizeof v[0]);
        run<B, kMedianOfSortedColumns>(v);
        storeValues<B>(out + x0 + i, v[kMedianPlace]);
        if (i == outputs - B) break;
    }
}

// The lane form of medianRow<8> with B columns to a vector, for a width of
// at least B + 4.
template <int B>
KV_LANES_INLINE void medianRowOf(const int16_t *const (&rows)[5], int32_t width, int16_t *out) {
    const int32_t copied[4] = {0, 1, width - 2, width - 1};
    for (int32_t x : copied) out[x] = rows[0][x];
    uint8_t sorted[5][kChunk + 4];
    for (int32_t x0 = 2; x0 < width - 2; x0 += kChunk) {
        const int32_t x1 = std::min(x0 + kChunk, width - 2);
        chunk<B>(rows, std::min(x0, x1 - B), x1, out, sorted);
    }
}

} // namespace median_lanes
#endif

// The 8-bit median of a row, whole: in lanes where the row is wide enough
// for their vectors (32 columns to a vector in AVX2 for rows of 36 columns
// or more, else 16 for rows of 20 or more), else by the histogram. The
// lanes answer the row's end when they have made it, the histogram's
// plain loop the row from its start when they have not.
struct MedianRow8 {
#ifdef KV_X86_SIMD
    static constexpr int32_t kNarrowColumns = 16;
    template <int N>
    KV_LANES_INLINE static int32_t lanes(int32_t x, const int16_t *const (&rows)[5], int32_t width,
                                         int16_t *out, void *) {
        constexpr int32_t columns = 4 * N; // the bytes of a vector of N 32-bit lanes
        if (width >= columns + 4) {
            median_lanes::medianRowOf<columns>(rows, width, out);
            return width;
        }
        if (columns > kNarrowColumns && width >= kNarrowColumns + 4) {
            median_lanes::medianRowOf<kNarrowColumns>(rows, width, out);
            return width;
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int16_t *const (&rows)[5], int32_t width, int16_t *out,
                      void *scratch) {
        if (x < width) medianRow<8>(rows, width, out, scratch);
    }
};

// Cb from G rows 2 .. 6 into MedianCb row 2, Cr from B rows 2 .. 6 into
// MedianCr row 2. The 16-bit histogram needs the scratch of 16-bit tables.
void medianRow8(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch,
                KvLaneSet set) {
    kv::lanes::run<MedianRow8>(set, 0, rows, width, out, scratch);
}

template <int32_t bits> Status medianStage(const CLineProcessor &lines, void *scratch) {
    const int32_t w = lines.width();
    if (w < 1 || (bits == 16 && lines.tableSize() < 65536)) return status::NoData;
    const int16_t *cb[5], *cr[5];
    for (int32_t k = 0; k < 5; ++k) {
        cb[k] = chromaOf(lines.row(Ring::G, 2 + k));
        cr[k] = chromaOf(lines.row(Ring::B, 2 + k));
    }
    const auto row = [&](const int16_t *const(&rows)[5], int32_t width, int16_t *out) {
        if constexpr (bits == 8)
            medianRow8(rows, width, out, scratch, lines.lanes());
        else
            medianRow<bits>(rows, width, out, scratch);
    };
    row(cb, w, chromaOf(lines.row(Ring::MedianCb, 2)));
    row(cr, w, chromaOf(lines.row(Ring::MedianCr, 2)));
    return status::Ok;
}

} // namespace

void ChromaMedianRow8(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch,
                      KvLaneSet set) {
    medianRow8(rows, width, out, scratch, set);
}

void ChromaMedianRow16(const int16_t *const (&rows)[5], int32_t width, int16_t *out,
                       void *scratch) {
    medianRow<16>(rows, width, out, scratch);
}

Status CLineProcessor::ChromaMedian8() { return medianStage<8>(*this, scratch_.get()); }
Status CLineProcessor::ChromaMedian16() { return medianStage<16>(*this, scratch_.get()); }

} // namespace kv::img::jb1
