// A ring of the lines of one output plane of a stage: int32 samples, width a
// line, shared by both engine families' stages. A ring holds a window of line
// offsets from its stage's current line, low..high: one made for n lines
// answers -n/2..n/2 (with n odd exactly n of them; with n even the two ends
// name one slot), one made for a window answers exactly that window. The
// line at offset o lives in slot (base + o - low) mod n, base being the slot
// of the line at low. Its storage is one block of n x width x 4 + 8 zero
// bytes whose lines start at the first multiple of 8 bytes strictly past the
// block's start, taken from the ring arena the ring is given
// (graph/ringArena.h) when there is one.
#ifndef KV_IMG_GRAPH_LINE_RING_H
#define KV_IMG_GRAPH_LINE_RING_H

#include "graph/ringArena.h"
#include "kvlTypes.h"
#include "support/kvlAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kv::img::graph {

class LineRing {
public:
    // No storage yet. The sample size is kept; storage is four bytes a sample
    // whatever it says. The name is copied (up to 255 characters; null
    // gives "").
    LineRing(const char *name, int32_t width, int32_t sampleSize)
        : sampleSize_(sampleSize), width_(width) {
        std::snprintf(name_, sizeof name_, "%s", name != nullptr ? name : "");
    }
    virtual ~LineRing() {
        if (ownBlock_) (void)kvlFree(block_);
    }
    LineRing(const LineRing &) = delete;
    LineRing &operator=(const LineRing &) = delete;

    // Storage for `lines` zero-filled lines at the offsets -lines/2..lines/2,
    // once (0 when it exists already), from the arena when one is given and
    // the block fits its blocks: 96 for lines <= 0 or a negative width, 3
    // when the block cannot be had (also beyond 32 bits of size).
    int32_t Allocate(int32_t lines, RingArena *arena = nullptr) {
        if (block_ != nullptr) return 0;
        if (lines <= 0) return INVALID_PARAMETER;
        return Make(lines, -(lines / 2), lines / 2, arena);
    }
    // Storage for the offsets low..high, one line each, as Allocate; 96 for
    // high < low as well.
    int32_t AllocateWindow(int32_t low, int32_t high, RingArena *arena = nullptr) {
        if (block_ != nullptr) return 0;
        if (high < low) return INVALID_PARAMETER;
        const int64_t lines = int64_t{high} - low + 1;
        return lines > INT32_MAX ? int32_t{MEM_ALLOC_FAILED}
                                 : Make(int32_t(lines), low, high, arena);
    }
    // The line at an offset; null without storage or outside the window.
    int32_t *LinePointer(int32_t offset) const {
        if (data_ == nullptr || offset < low_ || offset > high_) return nullptr;
        int32_t slot = base_ + (offset - low_);
        if (slot >= lines_) slot -= lines_;
        return data_ + size_t(slot) * size_t(width_);
    }
    // The line at the window's low end (null without storage); the window
    // then moves on by one, so that line is the one the stage fills next.
    int32_t *Advance() {
        int32_t *oldest = LinePointer(low_);
        if (oldest == nullptr) return nullptr;
        if (++base_ == lines_) base_ = 0;
        return oldest;
    }
    // Back to the first slot holding the window's low end.
    void Reset() { base_ = 0; }

    const char *Name() const { return name_; }
    int32_t Width() const { return width_; }
    int32_t LineCount() const { return lines_; }
    int32_t SampleSize() const { return sampleSize_; }
    int32_t WindowLow() const { return low_; }
    int32_t WindowHigh() const { return high_; }

private:
    int32_t Make(int32_t lines, int32_t low, int32_t high, RingArena *arena) {
        if (width_ < 0) return INVALID_PARAMETER;
        const uint64_t size = uint64_t(lines) * uint64_t(width_) * 4 + 8;
        if (size > UINT32_MAX) return MEM_ALLOC_FAILED;
        block_ = arena != nullptr ? arena->Take(size) : nullptr;
        ownBlock_ = block_ == nullptr;
        if (ownBlock_) block_ = kvlAlloc(uint32_t(size));
        if (block_ == nullptr) return MEM_ALLOC_FAILED;
        const auto start = reinterpret_cast<uintptr_t>(block_);
        data_ = reinterpret_cast<int32_t *>(static_cast<uint8_t *>(block_) + (8 - start % 8));
        lines_ = lines;
        low_ = low;
        high_ = high;
        base_ = 0;
        return 0;
    }

    int32_t sampleSize_;
    char name_[256];
    int32_t width_;
    int32_t base_ = 0;        // the slot of the line at low_
    int32_t low_ = 0;         // the window of offsets answered
    int32_t high_ = -1;       //
    int32_t *data_ = nullptr; // block advanced to the next multiple of 8 bytes
    int32_t lines_ = 0;
    void *block_ = nullptr;
    bool ownBlock_ = false; // else the arena's, which outlives the ring
};

} // namespace kv::img::graph

#endif
