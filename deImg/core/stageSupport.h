// What the processing stages share beyond the framework: the develop's
// processing column window held to the lines a stage writes and reads;
// working lines allocated once per stage, with margins either side, and
// padded copies of line spans, for the stages whose arithmetic reads past
// the ends of a line; and tables in SDK blocks owned by a stage.
#ifndef KV_IMG_CORE_STAGE_SUPPORT_H
#define KV_IMG_CORE_STAGE_SUPPORT_H

#include "core/developContext.h"
#include "core/imgProc.h"
#include "core/paramRecord.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace kv::img::core {

// Columns first..last, inclusive; empty when last < first.
struct ColumnSpan {
    int32_t first = 0;
    int32_t last = -1;
    bool empty() const { return last < first; }
    int32_t count() const { return empty() ? 0 : last - first + 1; }
};

// The processing column window of the develop held to 0..width - 1, where
// width is the narrowest line the stage writes or reads.
inline ColumnSpan processingColumns(const DevelopContext &develop, int32_t width) {
    return {std::max(develop.firstColumn, 0), std::min(develop.lastColumn, width - 1)};
}

// The width of the narrowest line of the stages given.
inline int32_t narrowestLine(std::initializer_list<const CImgProc *> stages) {
    int32_t width = INT32_MAX;
    for (const CImgProc *s : stages) width = std::min(width, s->Width());
    return width;
}

// The processing window held to a stage's own lines and to its inputs'.
inline ColumnSpan processingColumns(const CImgProc &stage,
                                    std::initializer_list<const CImgProc *> inputs) {
    return processingColumns(*stage.Context(), std::min(stage.Width(), narrowestLine(inputs)));
}

// Working lines of one stage: `lines` lines of a width plus kMargin samples
// either side, made once (zero-filled) and kept for the stage's life.
class WorkLines {
public:
    static constexpr int32_t kMargin = 8;

    WorkLines() = default;
    ~WorkLines();
    WorkLines(const WorkLines &) = delete;
    WorkLines &operator=(const WorkLines &) = delete;

    // Storage for the lines (once; later calls must ask for no more): false
    // when memory runs out.
    bool Ensure(int32_t lines, int32_t width);
    // Column 0 of a line; columns -kMargin..width + kMargin - 1 are there.
    int32_t *Line(int32_t line) const { return block_ + size_t(line) * stride_ + kMargin; }

private:
    int32_t *block_ = nullptr;
    size_t stride_ = 0;
    int32_t lines_ = 0;
};

// Copies columns 0..width - 1 (width >= 1) of a sensor line to `to` (its
// column 0) and fills the margins of WorkLines with the nearest samples of
// the same column parity, so a read past either end meets the same colour
// of the colour-filter pattern.
void padLine(const int32_t *line, int32_t width, int32_t *to);

// A zero-filled table of n entries in an SDK block, freed with the owner.
template <typename T> class CStageTable {
public:
    CStageTable() = default;
    ~CStageTable() { Free(); }
    CStageTable(const CStageTable &) = delete;
    CStageTable &operator=(const CStageTable &) = delete;

    // Storage for n entries once; false when it cannot be had.
    bool Allocate(size_t n) {
        if (data_ != nullptr) return true;
        const uint64_t bytes = uint64_t(n) * sizeof(T);
        if (n == 0 || bytes > UINT32_MAX) return false;
        data_ = static_cast<T *>(kvlAlloc(uint32_t(bytes)));
        return data_ != nullptr;
    }
    void Free() {
        (void)kvlFree(data_);
        data_ = nullptr;
    }
    T *Data() const { return data_; }
    bool Built() const { return data_ != nullptr; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
};

// A copy of the columns lo - kPad .. hi + kPad of a line, so that a kernel
// over the span lo..hi may read up to kPad columns past either end without
// a test per sample and never outside the line.
class CPaddedSpan {
public:
    static constexpr int32_t kPad = 4;

    // Room for a span of up to `width` columns; false when it cannot be had.
    bool Reserve(int32_t width) { return table_.Allocate(size_t(std::max(width, 1)) + 2 * kPad); }
    // The columns beyond the span are the line's own, held to the line's
    // `lineWidth` columns (the nearest end column stands in beyond it).
    void Load(const int32_t *line, int32_t lineWidth, int32_t lo, int32_t hi) {
        Fill(line, lo, hi, 0, lineWidth - 1);
    }
    // The columns beyond the span repeat the span's own end columns.
    void LoadHeld(const int32_t *line, int32_t lo, int32_t hi) { Fill(line, lo, hi, lo, hi); }
    // The copy of column lo; entries -kPad .. hi - lo + kPad may be read.
    const int32_t *First() const { return table_.Data() + kPad; }

private:
    // Columns lo - kPad..hi + kPad of the line, each held to a..b (a <= b):
    // the columns inside copied whole, the nearest end repeated outside.
    void Fill(const int32_t *line, int32_t lo, int32_t hi, int32_t a, int32_t b) {
        int32_t *to = table_.Data();
        const int32_t from = lo - kPad, end = hi + kPad;
        const int32_t inFirst = std::max(from, a), inLast = std::min(end, b);
        int32_t x = from;
        for (; x <= end && x < inFirst; ++x) *to++ = line[std::clamp(x, a, b)];
        if (x <= inLast) {
            std::memcpy(to, line + x, size_t(inLast - x + 1) * sizeof(int32_t));
            to += inLast - x + 1;
            x = inLast + 1;
        }
        for (; x <= end; ++x) *to++ = line[std::clamp(x, a, b)];
    }

    CStageTable<int32_t> table_;
};

// The neutral switch of the develop (the block's first field); 0 without
// a resolved block.
inline int32_t neutralSwitch(const DevelopContext &develop) {
    return develop.resolvedBlock != nullptr ? fieldOf(*develop.resolvedBlock, 0) : 0;
}

// A parameter group of the develop's pipeline parameters.
inline const int16_t *paramGroup(const DevelopContext &develop, uint32_t field) {
    return develop.pipelineParams.v + field;
}

// The processing window held to the stage's own lines and to the lines of
// the stages given: false when no column is left.
inline bool windowColumns(const CImgProc &stage, std::initializer_list<const CImgProc *> inputs,
                          int32_t *first, int32_t *last) {
    const ColumnSpan span = processingColumns(stage, inputs);
    *first = span.first;
    *last = span.last;
    return !span.empty();
}

} // namespace kv::img::core

#endif
