// The digest the older engines' pinned develops are compared by: FNV-1a
// over every byte written, in order.
#ifndef KV_TESTS_OLDER_DIGEST_H
#define KV_TESTS_OLDER_DIGEST_H

#include "hostStream.h"

#include <cstdint>

namespace older_tests {

inline uint64_t digestOf(const testing_support::HostStream &out) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const auto &w : out.writes())
        for (uint8_t b : w) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

} // namespace older_tests

#endif
