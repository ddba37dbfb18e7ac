// What the processing stages share beyond the framework: the develop's
// processing column window held to the lines a stage writes and reads, and
// working lines allocated once per stage, with margins either side, for the
// stages whose arithmetic reads past the ends of a line.
#ifndef KV_IMG_CORE_STAGE_SUPPORT_H
#define KV_IMG_CORE_STAGE_SUPPORT_H

#include "core/engineRawObject.h"
#include "core/imgProc.h"

#include <algorithm>
#include <cstdint>

namespace kv::img::core {

// Columns first..last, inclusive; empty when last < first.
struct ColumnSpan {
    int32_t first = 0;
    int32_t last = -1;
    bool empty() const { return last < first; }
    int32_t count() const { return empty() ? 0 : last - first + 1; }
};

// The processing column window of the owner's develop held to 0..width - 1,
// where width is the narrowest line the stage writes or reads.
inline ColumnSpan processingColumns(const CEngineRawObject &owner, int32_t width) {
    return {std::max(owner.firstColumn, 0), std::min(owner.lastColumn, width - 1)};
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

} // namespace kv::img::core

#endif
