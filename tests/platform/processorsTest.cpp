// The threads a develop uses: the processors of the calling thread's
// affinity mask, under the control group's CPU quota, unless the variable
// says otherwise; the quota read from `cpu.max` files along the group's
// path, here in a test folder.
#include "developThreads.h"
#include "platform/kvProcessors.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kvPlatform;

// The processors of this thread's mask, lowest first.
std::vector<int> maskProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// The develop's threads asked on a thread of its own pinned to the first
// `count` processors of the mask.
int32_t threadsPinnedTo(size_t count) {
    const std::vector<int> cpus = maskProcessors();
    int32_t threads = -1;
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
        if (sched_setaffinity(0, sizeof set, &set) == 0) threads = developThreads();
    });
    pinned.join();
    return threads;
}

// The quota this process's own control group sets (0: none).
int32_t ownQuota() {
    char path[4096];
    return ownCgroupPath(path, sizeof path) ? cgroupProcessorLimit(kCgroupRoot, path) : 0;
}

TEST(DevelopThreads, FollowTheAffinityMaskUnlessTheVariableIsSet) {
    const size_t available = maskProcessors().size();
    ASSERT_GE(available, 1u);
    const int32_t quota = ownQuota();
    for (const size_t pinned : {size_t{1}, size_t{2}}) {
        if (pinned > available) continue;
        SCOPED_TRACE(pinned);
        const int32_t expected = quota > 0 ? std::min(int32_t(pinned), quota) : int32_t(pinned);
        {
            const testing_support::DevelopThreads unset(nullptr);
            EXPECT_EQ(threadsPinnedTo(pinned), expected);
        }
        {
            const testing_support::DevelopThreads five("5");
            EXPECT_EQ(threadsPinnedTo(pinned), 5);
        }
        {
            const testing_support::DevelopThreads unusable("0");
            EXPECT_EQ(threadsPinnedTo(pinned), expected);
        }
    }
    // The mask of this thread, untouched by the pinned ones.
    EXPECT_EQ(maskProcessors().size(), available);
}

TEST(DevelopThreads, CpuMaxGivesItsQuotaRoundedUp) {
    const std::pair<const char *, int32_t> cases[] = {
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"1000 100000", 1},
        {"100001 100000\n", 2},
        {"max 100000\n", 0},
        {"max", 0},
        {"100000", 0},
        {"100000 0", 0},
        {"0 100000", 0},
        {"-5 100000", 0},
        {"abc 100000", 0},
        {"200000 100000 7", 0},
        {"", 0},
        {"1000000000000000000000 1", 0},
    };
    for (const auto &[contents, expected] : cases)
        EXPECT_EQ(cpuMaxProcessors(contents), expected) << '"' << contents << '"';
}

TEST(DevelopThreads, QuotaIsTheSmallestAlongTheGroupPath) {
    struct Case {
        const char *name;
        const char *leaf, *parent, *root; // cpu.max of /a/b, /a and the root; nullptr: none
        const char *path;
        int32_t expected;
    };
    const Case cases[] = {
        {"no quota anywhere", nullptr, nullptr, nullptr, "/a/b", 0},
        {"the leaf's", "250000 100000\n", nullptr, nullptr, "/a/b", 3},
        {"the parent's under a leaf without one", "max 100000\n", "150000 100000\n", nullptr,
         "/a/b", 2},
        {"the leaf's, smaller than the parent's", "50000 100000\n", "400000 100000\n", nullptr,
         "/a/b", 1},
        {"the parent's, smaller than the leaf's", "400000 100000\n", "200000 100000\n", nullptr,
         "/a/b", 2},
        {"the root folder's", nullptr, nullptr, "300000 100000\n", "/a/b", 3},
        {"a malformed file counts for nothing", "many\n", "500000 100000\n", nullptr, "/a/b", 5},
        {"only the path's own folders", nullptr, "100000 100000\n", nullptr, "/c", 0},
        {"a path with a trailing slash", "200000 100000\n", nullptr, nullptr, "/a/b/", 2},
        {"the root's own path", "200000 100000\n", nullptr, "400000 100000\n", "/", 4},
        {"a relative path is none", "200000 100000\n", nullptr, nullptr, "a/b", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir root;
        const std::filesystem::path base = root.file("");
        std::filesystem::create_directories(base / "a" / "b");
        std::filesystem::create_directories(base / "c");
        const auto put = [](const std::filesystem::path &file, const char *contents) {
            if (contents != nullptr) std::ofstream(file) << contents;
        };
        put(base / "a" / "b" / "cpu.max", c.leaf);
        put(base / "a" / "cpu.max", c.parent);
        put(base / "cpu.max", c.root);
        EXPECT_EQ(cgroupProcessorLimit(base.c_str(), c.path), c.expected);
    }
}

TEST(DevelopThreads, ProcessorsUsableAreOneAtLeast) {
    char path[4096];
    if (ownCgroupPath(path, sizeof path)) {
        EXPECT_EQ(path[0], '/');
    }
    // Without a hierarchy at the root, the mask alone.
    testing_support::TempDir empty;
    EXPECT_EQ(usableProcessors(empty.file("").c_str()), std::max(affinityProcessors(), 1));
    EXPECT_GE(usableProcessors(), 1);
}

} // namespace
