// The vector lane sets this processor runs (SSE2, and AVX2 where it has
// it), for the tests that compare every vector form of a line kernel with
// its plain loop: each set is forced by name, so the SSE2 form stays tested
// on a processor whose best set is wider. And the lane set of whole
// develops forced through KV_LANES for a scope, at each value the
// processor runs, so that a pinned develop is checked at every set.
#ifndef KV_TEST_SUPPORT_LANE_SETS_H
#define KV_TEST_SUPPORT_LANE_SETS_H

#include "support/cpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

inline const std::vector<KvLaneSet> &vectorLaneSets() {
    static const std::vector<KvLaneSet> sets = [] {
        std::vector<KvLaneSet> v;
        for (const KvLaneSet set : {KvLaneSet::Sse2, KvLaneSet::Avx2})
            if (kvProcessorRunsLaneSet(set)) v.push_back(set);
        return v;
    }();
    return sets;
}

// Every lane set this processor runs, the plain loop first: the sets a
// kernel's table runs through kv::lanes::run.
inline const std::vector<KvLaneSet> &everyLaneSet() {
    static const std::vector<KvLaneSet> sets = [] {
        std::vector<KvLaneSet> v{KvLaneSet::Plain};
        v.insert(v.end(), vectorLaneSets().begin(), vectorLaneSets().end());
        return v;
    }();
    return sets;
}

// The values of KV_LANES that force a set this processor runs: plain and
// sse2 on every x86-64 processor, avx2 where it has it.
inline std::vector<const char *> developLaneValues() {
    std::vector<const char *> values;
    for (const char *value : {"plain", "sse2", "avx2"}) {
        const KvLaneSet asked = kvLaneSetFor(value, KvLaneSet::Avx2);
        if (kvLaneSetFor(value, kvProcessorLaneSet()) == asked) values.push_back(value);
    }
    return values;
}

// KV_LANES set (or unset) for a scope: the variable gets its former value
// back (or goes) when the scope ends, and the lane set of this module's
// kernels follows it again, as at the start of a develop.
class DevelopLanes {
public:
    explicit DevelopLanes(const char *value) {
        if (const char *was = std::getenv(kvLanesVariable)) saved_ = was;
        set(value);
    }
    ~DevelopLanes() {
        set(saved_ ? saved_->c_str() : nullptr);
        (void)kvReadDevelopLanes();
    }
    DevelopLanes(const DevelopLanes &) = delete;
    DevelopLanes &operator=(const DevelopLanes &) = delete;

private:
    static void set(const char *value) {
        if (value != nullptr)
            setenv(kvLanesVariable, value, 1);
        else
            unsetenv(kvLanesVariable);
    }
    std::optional<std::string> saved_;
};

// The values a pinned develop is checked at: every one the processor runs;
// under the thread checker its widest alone, since a lane set changes what
// a thread computes but not which thread touches what, and the other trees
// check every set.
inline std::vector<const char *> digestLaneValues() {
    std::vector<const char *> values = developLaneValues();
#if defined(__SANITIZE_THREAD__)
    values.erase(values.begin(), values.end() - 1);
#endif
    return values;
}

// check() once under each value of digestLaneValues(), the variable set for
// the call.
template <class Check> void atEveryDevelopLaneSet(const Check &check) {
    for (const char *value : digestLaneValues()) {
        SCOPED_TRACE(std::string("KV_LANES=") + value);
        const DevelopLanes lanes(value);
        check();
    }
}

} // namespace testing_support

#endif
