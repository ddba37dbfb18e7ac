// The digest the older engines' pinned develops are compared by: FNV-1a
// over every byte written, in order; the thread counts they are pinned at,
// each set for a scope; the check of one pinned develop at each count,
// under each lane set the processor runs; and the table of an engine's
// pinned develops.
#ifndef KV_TESTS_OLDER_DIGEST_H
#define KV_TESTS_OLDER_DIGEST_H

#include "deImg.h"
#include "developThreads.h"
#include "hostStream.h"
#include "laneSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace older_tests {

inline uint64_t digestOf(const testing_support::HostStream &out) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const auto &w : out.writes())
        for (uint8_t b : w) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// The threads a develop uses, set for a scope.
using testing_support::DevelopThreads;

// Develops one pinned case at each thread count, at each lane set (KV_LANES)
// the processor runs: develop(out) develops into a fresh host stream and
// answers the develop's number. Every count must answer 0, write, give the
// digest (a digest of 0: the first count's) and make the first count's
// calls (opens, writes, progress, closes) in order. The counts pinned by
// default: one thread, two and three (bands shared unevenly), and more
// workers than a small image has bands.
template <class Develop>
void expectDigestAtThreadCounts(uint64_t digest, const Develop &develop,
                                std::initializer_list<const char *> threadCounts = {"1", "2", "3",
                                                                                    "8"}) {
    std::vector<std::string> firstLog;
    testing_support::atEveryDevelopLaneSet([&] {
        for (const char *threads : threadCounts) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const DevelopThreads setting(threads);
            testing_support::HostStream out;
            ASSERT_EQ(develop(out), 0);
            ASSERT_FALSE(out.writes().empty());
            if (firstLog.empty() && digest == 0) digest = digestOf(out);
            EXPECT_EQ(digestOf(out), digest) << std::hex << "0x" << digestOf(out);
            if (firstLog.empty())
                firstLog = out.log();
            else
                EXPECT_EQ(out.log(), firstLog);
        }
    });
}

// One pinned develop: its size mode, output kind and region, and the
// digest of the bytes it writes.
struct PinnedDevelop {
    const char *what;
    uint32_t mode, kind;
    EngineRegionOld region;
    uint64_t digest;
};

// Each pinned develop at each thread count (expectDigestAtThreadCounts):
// develop(c, out) develops the case into a fresh host stream and answers
// the develop's number.
template <class Develop>
void expectDevelopsAsPinned(const std::vector<PinnedDevelop> &cases, const Develop &develop,
                            std::initializer_list<const char *> threadCounts = {"1", "2", "3",
                                                                                "8"}) {
    for (const PinnedDevelop &c : cases) {
        SCOPED_TRACE(c.what);
        expectDigestAtThreadCounts(
            c.digest, [&](testing_support::HostStream &out) { return develop(c, out); },
            threadCounts);
    }
}

} // namespace older_tests

#endif
