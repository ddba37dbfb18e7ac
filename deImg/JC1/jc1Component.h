// The component graph JC1 develops through. Every stage is a CComponent
// (the framework of older/componentFramework.h) with up to eight output
// planes; each plane is a ring of 32-bit sample lines (CComponentLines)
// holding exactly the lines its consumers need around the current line. A
// Bayer site's colour follows the parity of the absolute line.
//
// These rings are not the engine core's node rings (kv::img::core) nor the
// line rings JC2's ten-plane build shares with it (graph/lineRing.h): each
// family's build lives in its own namespace.
#ifndef KV_IMG_JC1_COMPONENT_H
#define KV_IMG_JC1_COMPONENT_H

#include "older/componentFramework.h"
#include "older/stageKinds.h"

namespace kv::img::jc1 {

// What JC1's code takes of the older engines' shared code by name.
using older::oddLine;
using older::Status;
using older::status;

// The stage kinds: those JC1 shares with JC2, and its A-APC stage's own
// (JC2 gives 24 to its BC-APC stage).
using namespace older::stage_kind;
constexpr StageKind kKindAApc = StageKind(24);

// JC1's plane limit.
constexpr int32_t kMaxPlanes = 8;

// One output plane: a ring of n = 2h + 1 lines of 32-bit samples; line
// offsets -h..+h live in slot (centre + offset) wrapped into 0..n-1.
class CComponentLines {
public:
    CComponentLines(const char *name, int32_t width, int32_t sampleSize);
    ~CComponentLines();
    CComponentLines(const CComponentLines &) = delete;
    CComponentLines &operator=(const CComponentLines &) = delete;

    // 0 when allocated already; BadArgument for n <= 0 or a width that is
    // not positive; NoMemory when the lines cannot be had. Zero-filled.
    [[nodiscard]] Status Allocate(int32_t n);
    // The line at an offset; null when unallocated or outside -h..+h.
    int32_t *LinePointer(int32_t offset) const;
    // Moves the ring on by one line: the oldest line (offset -h) becomes the
    // newest (offset +h), still holding its old samples. Null when
    // unallocated.
    int32_t *Advance();
    void Reset() { centre_ = lineCount_ / 2; }

    const char *name() const { return name_; }
    int32_t width() const { return width_; }
    int32_t lineCount() const { return lineCount_; }
    int32_t sampleSize() const { return sampleSize_; }

private:
    int32_t sampleSize_;
    char name_[older::kNameLength] = {};
    int32_t width_;
    int32_t centre_ = 0;
    int32_t *data_ = nullptr;
    int32_t lineCount_ = 0;
};

} // namespace kv::img::jc1

namespace kv::img::older {
extern template class CComponentOf<jc1::kMaxPlanes, jc1::CComponentLines>;
} // namespace kv::img::older

namespace kv::img::jc1 {

// The base of every JC1 stage: eight planes on the rings above.
using CComponent = older::CComponentOf<kMaxPlanes, CComponentLines>;

} // namespace kv::img::jc1

#endif
