#include "core/stageSupport.h"

#include "support/kvlAlloc.h"

#include <cstring>

namespace kv::img::core {

WorkLines::~WorkLines() { (void)kvlFree(block_); }

bool WorkLines::Ensure(int32_t lines, int32_t width) {
    if (block_ != nullptr) return lines <= lines_ && size_t(width) + 2 * kMargin <= stride_;
    if (lines <= 0 || width < 0) return false;
    const uint64_t stride = uint64_t(width) + 2 * kMargin;
    const uint64_t bytes = stride * uint64_t(lines) * sizeof(int32_t);
    if (bytes > UINT32_MAX) return false;
    block_ = static_cast<int32_t *>(kvlAlloc(uint32_t(bytes)));
    if (block_ == nullptr) return false;
    stride_ = size_t(stride);
    lines_ = lines;
    return true;
}

void padLine(const int32_t *line, int32_t width, int32_t *to) {
    std::memcpy(to, line, size_t(width) * sizeof(int32_t));
    const int32_t last = width - 1;
    for (int32_t k = 1; k <= WorkLines::kMargin; ++k) {
        // Column -k takes column 0 or 1, column last + k column last or last - 1.
        to[-k] = line[width > 1 ? (k & 1) : 0];
        to[last + k] = line[width > 1 && (k & 1) != 0 ? last - 1 : last];
    }
}

} // namespace kv::img::core
