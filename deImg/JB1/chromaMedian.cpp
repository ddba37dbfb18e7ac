#include "JB1/chromaMedian.h"

#include "JB1/jb1Status.h"
#include "JB1/linePrecision.h"
#include "JB1/lineProcessor.h"
#include "support/fixedWidth.h"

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

// Cb from G rows 2 .. 6 into MedianCb row 2, Cr from B rows 2 .. 6 into
// MedianCr row 2. The 16-bit histogram needs the scratch of 16-bit tables.
template <int32_t bits> int32_t medianStage(const CLineProcessor &lines, void *scratch) {
    const int32_t w = lines.width();
    if (w < 1 || (bits == 16 && lines.tableSize() < 65536)) return status::NoData;
    const int16_t *cb[5], *cr[5];
    for (int32_t k = 0; k < 5; ++k) {
        cb[k] = chromaOf(lines.row(Ring::G, 2 + k));
        cr[k] = chromaOf(lines.row(Ring::B, 2 + k));
    }
    medianRow<bits>(cb, w, chromaOf(lines.row(Ring::MedianCb, 2)), scratch);
    medianRow<bits>(cr, w, chromaOf(lines.row(Ring::MedianCr, 2)), scratch);
    return status::Ok;
}

} // namespace

void ChromaMedianRow8(const int16_t *const (&rows)[5], int32_t width, int16_t *out, void *scratch) {
    medianRow<8>(rows, width, out, scratch);
}

void ChromaMedianRow16(const int16_t *const (&rows)[5], int32_t width, int16_t *out,
                       void *scratch) {
    medianRow<16>(rows, width, out, scratch);
}

int32_t CLineProcessor::ChromaMedian8() { return medianStage<8>(*this, scratch_.get()); }
int32_t CLineProcessor::ChromaMedian16() { return medianStage<16>(*this, scratch_.get()); }

} // namespace kv::img::jb1
