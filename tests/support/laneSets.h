// The vector lane sets this processor runs (SSE2, and AVX2 where it has
// it), for the tests that compare every vector form of a line kernel with
// its plain loop: each set is forced by name, so the SSE2 form stays tested
// on a processor whose best set is wider.
#ifndef KV_TEST_SUPPORT_LANE_SETS_H
#define KV_TEST_SUPPORT_LANE_SETS_H

#include "support/cpuFeatures.h"

#include <vector>

namespace testing_support {

inline const std::vector<KvLaneSet> &vectorLaneSets() {
    static const std::vector<KvLaneSet> sets = [] {
        std::vector<KvLaneSet> v;
        for (const KvLaneSet set : {KvLaneSet::Sse2, KvLaneSet::Avx2})
            if (kvRunsLaneSet(set)) v.push_back(set);
        return v;
    }();
    return sets;
}

} // namespace testing_support

#endif
