// The digest the older engines' pinned develops are compared by: FNV-1a
// over every byte written, in order; and the thread counts they are pinned
// at, each set for a scope.
#ifndef KV_TESTS_OLDER_DIGEST_H
#define KV_TESTS_OLDER_DIGEST_H

#include "developThreads.h"
#include "hostStream.h"

#include <cstdint>

namespace older_tests {

inline uint64_t digestOf(const testing_support::HostStream &out) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const auto &w : out.writes())
        for (uint8_t b : w) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// One thread, two and three (bands shared unevenly), and more workers than
// a small image has bands.
inline constexpr const char *kThreadCounts[] = {"1", "2", "3", "8"};

// The threads a develop uses, set for a scope.
using testing_support::DevelopThreads;

} // namespace older_tests

#endif
