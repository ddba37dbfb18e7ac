// The digest the older engines' pinned develops are compared by: FNV-1a
// over every byte written, in order; and the thread counts they are pinned
// at, each set for a scope.
#ifndef KV_TESTS_OLDER_DIGEST_H
#define KV_TESTS_OLDER_DIGEST_H

#include "graph/rowBands.h"
#include "hostStream.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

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

// The threads a develop uses, set for a scope; the variable gets its former
// value back (or goes) when the scope ends.
class DevelopThreads {
public:
    explicit DevelopThreads(const char *value) {
        if (const char *was = std::getenv(kv::img::graph::kDevelopThreadsVariable)) saved_ = was;
        setenv(kv::img::graph::kDevelopThreadsVariable, value, 1);
    }
    ~DevelopThreads() {
        if (saved_)
            setenv(kv::img::graph::kDevelopThreadsVariable, saved_->c_str(), 1);
        else
            unsetenv(kv::img::graph::kDevelopThreadsVariable);
    }
    DevelopThreads(const DevelopThreads &) = delete;
    DevelopThreads &operator=(const DevelopThreads &) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace older_tests

#endif
