// The coded blocks form one Huffman-coded stream without restart points, so
// of all threads only the first knows where its blocks start. Each part of
// the stream is therefore decoded from its first bit as though a block
// started there, and taken up again one bit on wherever a code leads
// nowhere. A decode out of step with the blocks soon falls into step with
// them, after which the part finds the blocks the stream really holds. A
// part then goes on past its end until one of its block starts is one the
// next part found too: from that bit on both decode alike, so the next
// part's blocks are the stream's from there. Joined at those meeting points,
// the parts give the coefficients and the running coefficient-0 sum of
// every block, each part keeping those it decoded; the samples are then
// made in bands side by side, each band from the first block of a row,
// where the predictors start again.
//
// The parts decode a few blocks twice (where they fall into step and
// meet) and make the samples in a pass of their own; whether that pays is
// the caller's to decide (graph/partsThatPay.h). They run as one pass in
// steps on threads started once.
#include "older/trwPartsDecoder.h"

#include "graph/workerParts.h"
#include "older/trwBlockCoding.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

namespace kv::img::older {
namespace {

using namespace trw_blocks;

// The decodes taken up again within one part before it gives up: a part
// that does not fall into step by then is not worth following.
constexpr uint32_t kMostRestarts = 4096;
// Marks a block start taken up again after a code that led nowhere: the
// block before it is not one of the stream's.
constexpr uint64_t kRestart = uint64_t{1} << 63;
constexpr uint64_t kNone = ~uint64_t{0};

// A block start one part found: its bit (with kRestart where the decode
// was taken up again there) and the running coefficient-0 sum before it,
// counted from the part's first bit.
struct BlockStart {
    uint64_t bit;
    uint32_t firstSum;
};
inline uint64_t bitOf(const BlockStart &start) { return start.bit & ~kRestart; }

// Values a part keeps, in room made for the most it may keep.
template <class T> class Kept {
public:
    void place(T *room, uint64_t most) {
        data_ = room;
        capacity_ = most;
    }
    bool push(T value) {
        if (count_ == capacity_) return false;
        data_[count_++] = value;
        return true;
    }
    // Room for n more values at the end, or null.
    T *append(uint64_t n) {
        if (capacity_ - count_ < n) return nullptr;
        count_ += n;
        return data_ + (count_ - n);
    }
    uint64_t size() const { return count_; }
    const T &operator[](uint64_t i) const { return data_[i]; }
    const T &back() const { return data_[count_ - 1]; }

private:
    T *data_ = nullptr;
    uint64_t count_ = 0, capacity_ = 0;
};

// The block starts of one part: those up to its end, which the part before
// reads while looking for a meeting point, and those it found beyond its
// end looking for its own; and where it met the next part.
struct PartTrace {
    // What the part keeps, in one block made for the most it may keep,
    // faulted in as it fills: one image-sized block on large pages where
    // arrays grown step by step would take many small ones.
    std::unique_ptr<uint8_t, kvlBlockFree> memory;
    Kept<BlockStart> starts;
    Kept<BlockStart> onward;
    // The 64 coefficients of the block from each start (counted through
    // both arrays) to the next; nothing that counts where the next start
    // was taken up again.
    Kept<int16_t> coefficients;
    uint32_t restarts = 0;
    // No further block found: the data's end, a limit, no memory.
    bool ended = false;
    // The start (counted through both arrays) where the next part takes
    // over, and the same start in the next part's starts.
    uint64_t meetsAt = kNone;
    uint64_t theirStart = kNone;

    const BlockStart &operator[](uint64_t i) const {
        return i < starts.size() ? starts[i] : onward[i - starts.size()];
    }
    uint64_t size() const { return starts.size() + onward.size(); }
};

// Finds the block starts after the one at `at` (running sum `sum`),
// appending each to `into`, until one lies at or beyond `until`; meet(start)
// is asked at each and ends the search on a true answer.
template <class Meet>
void findBlocks(PartTrace &trace, Kept<BlockStart> &into, MemoryBitReader &in,
                const BlockTables &tables, uint64_t at, uint32_t sum, uint64_t until,
                const Meet &meet) {
    BitWindow w = in.startAt(at);
    int32_t coefficient[64];
    while (at < until) {
        uint64_t start;
        if (decodeBlock(in, w, tables, coefficient)) {
            sum += static_cast<uint32_t>(coefficient[0]);
            at = in.bitOf(w);
            start = at;
        } else {
            // Out of step or damaged: taken up again one bit on.
            if (++trace.restarts > kMostRestarts || at + 1 >= in.bits()) {
                trace.ended = true;
                return;
            }
            w = in.startAt(++at);
            start = at | kRestart;
        }
        // The block's coefficients beside the start before it (those of a
        // block that failed are never read).
        int16_t *kept = trace.coefficients.append(64);
        if (kept != nullptr)
            for (uint32_t k = 0; k < 64; ++k) kept[k] = static_cast<int16_t>(coefficient[k]);
        if (kept == nullptr || !into.push({start, sum})) {
            trace.ended = true;
            return;
        }
        if (meet(into.back())) return;
    }
}

// One stretch of the stream's blocks in a part's trace: its starts first to
// last (the end of the stretch's last block), the first one block `block`
// of the stream, whose running sum is the trace's plus `base`.
struct Stretch {
    const PartTrace *trace;
    uint64_t first, last;
    uint64_t block;
    uint32_t base;
};

// A block that starts a row: the stream's predictors start again there.
struct RowStart {
    uint64_t block;
    uint32_t firstSum;
};

} // namespace

bool DecodeTrwBytesInParts(const TrwCodedBytes &data, const TrwCodedBlocks &coded,
                           const BlockTables &tables, int32_t parts) {
    if (parts < 2 || coded.width < 64 || coded.blocks == 0 || !data.relay) return false;
    const uint8_t *const bytes = data.relay->Bytes();
    const uint64_t length = data.length;
    const uint64_t bits = length * 8;

    // Every part's block starts, then its way on to the next part's, the
    // stretches of the stream's blocks joined on one thread, then the
    // samples in bands: one pass in steps, on threads started once.
    std::unique_ptr<PartTrace[]> traces(new (std::nothrow) PartTrace[size_t(parts)]);
    std::unique_ptr<Stretch[]> stretches(new (std::nothrow) Stretch[size_t(parts)]);
    if (!traces || !stretches) return false;
    const auto partStart = [&](int32_t k, int32_t n) { return bits * uint64_t(k) / uint64_t(n); };
    const auto find = [&](int32_t k, int32_t n) {
        PartTrace &trace = traces[size_t(k)];
        // A part holds at most three times its share of the blocks, and a
        // few it finds out of step: a stream whose blocks crowd into fewer
        // parts is left to the stream decoder, so that what damaged data
        // can make the parts keep stays bounded.
        const uint64_t share = (coded.blocks + uint64_t(n) - 1) / uint64_t(n);
        const uint64_t most = std::min(coded.blocks, 3 * share) + kMostRestarts + 1;
        const uint64_t startBytes = (most + 1) * sizeof(BlockStart);
        const uint64_t room = 2 * startBytes + 64 * most * sizeof(int16_t);
        if (room <= UINT32_MAX)
            trace.memory.reset(static_cast<uint8_t *>(kvlAllocUninit(uint32_t(room))));
        if (!trace.memory) {
            trace.ended = true;
            return;
        }
        uint8_t *kept = trace.memory.get();
        trace.starts.place(reinterpret_cast<BlockStart *>(kept), most + 1);
        trace.onward.place(reinterpret_cast<BlockStart *>(kept + startBytes), most + 1);
        trace.coefficients.place(reinterpret_cast<int16_t *>(kept + 2 * startBytes), 64 * most);
        if (!trace.starts.push({partStart(k, n), 0})) {
            trace.ended = true;
            return;
        }
        MemoryBitReader in(bytes, length);
        findBlocks(trace, trace.starts, in, tables, partStart(k, n), 0,
                   k + 1 < n ? partStart(k + 1, n) : bits,
                   [](const BlockStart &) { return false; });
    };
    const auto meetNext = [&](int32_t k) {
        PartTrace &mine = traces[size_t(k)];
        const PartTrace &next = traces[size_t(k + 1)];
        if (mine.ended || next.starts.size() == 0) return;
        // Both parts' starts rise bit by bit: the next part's are walked
        // once, beside this part's.
        uint64_t j = 0;
        const auto meet = [&](const BlockStart &start) {
            const uint64_t bit = bitOf(start);
            while (j < next.starts.size() && bitOf(next.starts[j]) < bit) ++j;
            if (j == next.starts.size() || bitOf(next.starts[j]) != bit) return false;
            mine.meetsAt = mine.size() - 1;
            mine.theirStart = j;
            return true;
        };
        const BlockStart &last = mine.starts.back();
        if (meet(last)) return;
        MemoryBitReader in(bytes, length);
        findBlocks(mine, mine.onward, in, tables, bitOf(last), last.firstSum,
                   bitOf(next.starts.back()) + 1, meet);
    };

    // The stream's blocks through the traces: from the first part's start
    // to where the next part takes over, and so on, none of them after a
    // code that led nowhere; and the blocks that start rows.
    int32_t stretchCount = 0;
    const uint64_t rowPeriod = coded.width / std::gcd<uint64_t>(coded.width, 64);
    const uint64_t rowStartCount = (coded.blocks + rowPeriod - 1) / rowPeriod;
    std::unique_ptr<RowStart[]> rows(new (std::nothrow) RowStart[size_t(rowStartCount)]);
    if (!rows) return false;
    uint64_t rowCount = 0;
    const auto join = [&](int32_t n) {
        uint64_t block = 0, from = 0;
        uint32_t base = 0;
        for (int32_t k = 0; k < n; ++k) {
            const PartTrace &trace = traces[size_t(k)];
            if (trace.size() == 0) return false;
            // A part that meets none after it may still hold the last blocks.
            const bool meets = k + 1 < n && trace.meetsAt != kNone;
            const uint64_t to = meets ? trace.meetsAt : trace.size() - 1;
            if (to < from) return false;
            const uint64_t end = from + std::min(to - from, coded.blocks - block);
            for (uint64_t i = from + 1; i <= end; ++i)
                if ((trace[i].bit & kRestart) != 0) return false;
            stretches[size_t(stretchCount++)] = {&trace, from, end, block, base};
            block += end - from;
            if (block == coded.blocks) break;
            if (!meets) return false;
            base =
                base + trace[to].firstSum - traces[size_t(k + 1)].starts[trace.theirStart].firstSum;
            from = trace.theirStart;
        }
        if (block < coded.blocks) return false;
        for (int32_t s = 0; s < stretchCount; ++s) {
            const Stretch &stretch = stretches[size_t(s)];
            uint64_t first = (stretch.block + rowPeriod - 1) / rowPeriod * rowPeriod;
            for (uint64_t b = first; b < stretch.block + (stretch.last - stretch.first);
                 b += rowPeriod) {
                if (rowCount == rowStartCount) return false;
                const BlockStart &start = (*stretch.trace)[stretch.first + (b - stretch.block)];
                rows[size_t(rowCount++)] = {b, stretch.base + start.firstSum};
            }
        }
        return rowCount == rowStartCount;
    };

    // The samples, in bands of whole rows side by side, from the blocks'
    // coefficients the parts kept.
    const auto samples = [&](int32_t w, int32_t n) {
        const uint64_t firstRow = rowCount * uint64_t(w) / uint64_t(n);
        const uint64_t endRow = rowCount * uint64_t(w + 1) / uint64_t(n);
        if (firstRow == endRow) return;
        const uint64_t endBlock = endRow < rowCount ? rows[size_t(endRow)].block : coded.blocks;
        SampleRun run;
        run.firstSum = rows[size_t(firstRow)].firstSum;
        const Stretch *stretch = stretches.get();
        int32_t coefficient[64];
        for (uint64_t b = rows[size_t(firstRow)].block; b < endBlock; ++b) {
            while (b >= stretch->block + (stretch->last - stretch->first)) ++stretch;
            const int16_t *kept =
                &stretch->trace->coefficients[64 * (stretch->first + (b - stretch->block))];
            for (uint32_t k = 0; k < 64; ++k) coefficient[k] = kept[k];
            storeBlock(coefficient, coded.lowBits + 16 * b, coded.samples + 64 * b, coded.width,
                       run);
        }
    };

    bool joined = false;
    graph::runPartsInSteps(parts, [&](int32_t k, int32_t n, graph::PartSteps &steps) {
        find(k, n);
        steps.Together();
        if (k + 1 < n) meetNext(k);
        steps.Together([&] { joined = join(n); });
        if (joined) samples(k, n);
    });
    return joined;
}

TrwPartsOutcome DecodeTrwBlocksInParts(kvlStream *source, const TrwCodedBlocks &coded,
                                       const BlockTables &tables, int32_t threads,
                                       TrwCodedBytes *read, const graph::PartCosts &costs) {
    read->relay.reset();
    read->length = 0;
    const int32_t parts = graph::partsThatPay(coded.bytes, threads, costs);
    if (parts == 0 || coded.width < 64) return TrwPartsOutcome::DeclinedWithNothingRead;
    if (!ReadTrwCodedBytes(source, coded, read))
        return read->relay ? TrwPartsOutcome::DeclinedWithBytesRead
                           : TrwPartsOutcome::DeclinedWithNothingRead;
    if (!DecodeTrwBytesInParts(*read, coded, tables, parts)) {
        PutBackTrwCodedBytes(read, coded);
        return TrwPartsOutcome::DeclinedWithBytesRead;
    }
    read->relay.reset();
    return TrwPartsOutcome::Decoded;
}

} // namespace kv::img::older
