/*
 * Keeps one output plane as a ring of lines in a single block. Allocate sets the centre slot,
 * LinePointer turns an offset into a slot, and Advance moves the centre without copying samples.
 */
#include "JC1/jc1Component.h"

#include "older/componentFrameworkBody.h"
#include "support/kvlAlloc.h"

#include <cstring>
#include <new>

namespace kv::img::jc1 {

CComponentLines::CComponentLines(const char *name, int32_t width, int32_t sampleSize)
    : sampleSize_(sampleSize), width_(width) {
    older::framework_detail::copyName(name_, name);
}

CComponentLines::~CComponentLines() { (void)kvlFree(data_); }

Status CComponentLines::Allocate(int32_t n) {
    if (data_ != nullptr) return status::Ok;
    if (n <= 0 || width_ <= 0) return status::BadArgument;
    // Taken in 64 bits, where two positive 32-bit factors times 4 still fit, so the check precedes
    // the narrowing.
    const uint64_t bytes = uint64_t(uint32_t(n)) * uint32_t(width_) * sizeof(int32_t);
    if (bytes > UINT32_MAX) return status::NoMemory;
    data_ = static_cast<int32_t *>(kvlAlloc(static_cast<uint32_t>(bytes)));
    if (data_ == nullptr) return status::NoMemory;
    lineCount_ = n;
    centre_ = n / 2;
    return status::Ok;
}

int32_t *CComponentLines::LinePointer(int32_t offset) const {
    if (data_ == nullptr) return nullptr;
    const int32_t h = lineCount_ / 2;
    if (offset < -h || offset > h) return nullptr;
    int32_t slot = centre_ + offset;
    if (slot < 0) slot += lineCount_;
    if (slot >= lineCount_) slot -= lineCount_;
    return data_ + int64_t(slot) * width_;
}

int32_t *CComponentLines::Advance() {
    if (data_ == nullptr) return nullptr;
    // Fetched before the centre moves. With 5 lines and centre 2 this is slot 0; at centre 3,
    // offset +2 gives 5, wrapped to 0 again.
    int32_t *oldest = LinePointer(-(lineCount_ / 2));
    centre_ = centre_ + 1 == lineCount_ ? 0 : centre_ + 1;
    return oldest;
}

} // namespace kv::img::jc1

namespace kv::img::older {
template class CComponentOf<jc1::kMaxPlanes, jc1::CComponentLines>;
} // namespace kv::img::older
