// Helpers of the stages that work on line spans: tables in SDK blocks owned
// by a stage, a padded copy of a span of a line for kernels that read a few
// columns past it, the processing window held to the lines a stage touches,
// and the 32-bit register arithmetic of the stages' sums.
#ifndef KV_IMG_CORE_NODE_LINES_H
#define KV_IMG_CORE_NODE_LINES_H

#include "core/engineRawObject.h"
#include "core/imgProc.h"
#include "core/paramRecord.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kv::img::core {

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
        int32_t *to = table_.Data();
        for (int32_t x = lo - kPad; x <= hi + kPad; ++x)
            *to++ = line[std::clamp(x, 0, lineWidth - 1)];
    }
    // The columns beyond the span repeat the span's own end columns.
    void LoadHeld(const int32_t *line, int32_t lo, int32_t hi) {
        int32_t *to = table_.Data();
        for (int32_t x = lo - kPad; x <= hi + kPad; ++x) *to++ = line[std::clamp(x, lo, hi)];
    }
    // The copy of column lo; entries -kPad .. hi - lo + kPad may be read.
    const int32_t *First() const { return table_.Data() + kPad; }

private:
    CStageTable<int32_t> table_;
};

// The 32-bit register arithmetic of the stages: a sum formed wider, wrapped
// to 32 bits, then shifted toward minus infinity or divided toward zero.
inline int32_t sar32(int64_t v, uint32_t s) { return kvShiftRight(kvWrap32(v), s); }
inline int32_t div32(int64_t v, int32_t d) { return kvDivTrunc(kvWrap32(v), d); }
inline int32_t mul32(int64_t a, int64_t b) { return kvWrap32(a * b); }

// The neutral switch of the develop (the block's first field); the block
// must exist.
inline int32_t neutralSwitch(const CEngineRawObject &owner) {
    return fieldOf(*owner.resolvedBlock, 0);
}

// A parameter group of the develop's pipeline parameters.
inline const int16_t *paramGroup(const CEngineRawObject &owner, uint32_t field) {
    return owner.pipelineParams.v + field;
}

// The processing window held to the stage's own lines and to the lines of
// the stages given: false when no column is left.
inline bool windowColumns(const CImgProc &stage, std::initializer_list<const CImgProc *> inputs,
                          int32_t *first, int32_t *last) {
    int32_t x0 = std::max(stage.Owner()->firstColumn, 0);
    int32_t x1 = std::min(stage.Owner()->lastColumn, stage.Width() - 1);
    for (const CImgProc *input : inputs) x1 = std::min(x1, input->Width() - 1);
    *first = x0;
    *last = x1;
    return x0 <= x1;
}

} // namespace kv::img::core

#endif
