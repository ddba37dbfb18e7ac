/*
 * Length-checked copies out of a delivered value and into an array element.
 */
#include "props/makerArray.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

void copyValuePrefix(ByteView value, void *dst, uint32_t n) {
    const uint32_t have = std::min(n, value.size());
    value.copyTo(0, dst, have);
    if (have < n) std::memset(static_cast<uint8_t *>(dst) + have, 0, n - have);
}

bool MakerArray::copyTo(uint32_t k, const void *source, uint32_t n) {
    if (n < 2) return false;
    // Bytes after the second are ignored, and memcpy lets source have any alignment.
    uint16_t value;
    std::memcpy(&value, source, sizeof value);
    return set(k, value);
}

} // namespace kv::parse
