// The component graph JC1 develops through. Every stage is a CComponent
// (the framework of older/componentFramework.h) with up to eight output
// planes; each plane is a ring of 32-bit sample lines (CComponentLines)
// holding exactly the lines its consumers need around the current line. A
// Bayer site's colour follows the parity of the absolute line.
//
// These rings are not the engine core's node rings (kv::img::core): the two
// families live side by side and are kept apart by their namespaces.
#ifndef KV_IMG_OLDER_COMPONENT_H
#define KV_IMG_OLDER_COMPONENT_H

#include "older/componentFramework.h"

namespace kv::img::older {

// The stage types; consumers find their inputs by them.
enum StageKind : int32_t {
    kKindInterpCircuit = 2,
    kKindHorLpf = 3,
    kKindVHDiff = 4,
    kKindMedianBase = 5,
    kKindSourceReader = 6,
    kKindChromaSuppress = 13,
    kKindMatrix4x3 = 14,
    kKindColourSystem = 15,
    kKindMedian = 16,
    kKindHApc = 19,
    kKindRApc = 20,
    kKindVApc = 23,
    kKindAApc = 24,
    kKindRgbOutput = 28,
    kKindYMain = 29,
    kKindWhiteBalance = 30,
    kKindVerLpf = 31,
    kKindAFilterInterpLpf = 32,
    kKindAFilterBody = 33,
    kKindYMix = 34,
    kKindVHInterp = 36,
};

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
    char name_[kNameLength] = {};
    int32_t width_;
    int32_t centre_ = 0;
    int32_t *data_ = nullptr;
    int32_t lineCount_ = 0;
};

// The base of every JC1 stage: eight planes on the rings above.
extern template class CComponentOf<kMaxPlanes, CComponentLines>;
using CComponent = CComponentOf<kMaxPlanes, CComponentLines>;

} // namespace kv::img::older

#endif
