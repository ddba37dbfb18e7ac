// The lane set a develop's kernels run at: KV_LANES read as a develop
// starts, each set no wider than the processor runs, the processor's
// widest without the variable or with a value it does not know.
#include "laneSets.h"
#include "support/cpuFeatures.h"

#include <gtest/gtest.h>

namespace {

TEST(DevelopLanes, VariableValuesAndTheProcessorsWidest) {
    constexpr KvLaneSet P = KvLaneSet::Plain, S = KvLaneSet::Sse2, A = KvLaneSet::Avx2;
    struct Case {
        const char *value;
        KvLaneSet processor, expected;
    };
    const Case cases[] = {
        {nullptr, A, A},  {nullptr, S, S},  {"plain", A, P},  {"sse2", A, S},
        {"avx2", A, A},   {"plain", S, P},  {"sse2", S, S},   {"avx2", S, S},
        {"avx2", P, P},   {"sse2", P, P},   {"", A, A},       {"AVX2", S, S},
        {"avx512", A, A}, {"sse2 ", A, A},  {"Plain", A, A},  {"none", S, S},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvLaneSetFor(c.value, c.processor), c.expected)
            << (c.value != nullptr ? c.value : "(unset)") << " on " << int(c.processor);
}

TEST(DevelopLanes, ReadAsADevelopStartsAndHeldUntilTheNext) {
    const KvLaneSet widest = kvProcessorLaneSet();
    struct Case {
        const char *value;
        KvLaneSet expected;
    };
    const Case cases[] = {
        {"plain", KvLaneSet::Plain},
        {"sse2", kvLaneSetFor("sse2", widest)},
        {"avx2", widest},
        {"fast", widest},
        {nullptr, widest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        testing_support::DevelopLanes lanes(c.value);
        // Not before a develop reads it.
        EXPECT_EQ(kvDevelopLaneSet(), widest);
        EXPECT_EQ(kvReadDevelopLanes(), c.expected);
        EXPECT_EQ(kvDevelopLaneSet(), c.expected);
        // What the processor runs stays as it is.
        EXPECT_TRUE(kvProcessorRunsLaneSet(widest));
    }
    // The scope's end puts the processor's widest back.
    EXPECT_EQ(kvDevelopLaneSet(), widest);
}

TEST(DevelopLanes, EveryValueTheProcessorRunsIsChecked) {
    const std::vector<const char *> values = testing_support::developLaneValues();
    ASSERT_FALSE(values.empty());
    EXPECT_STREQ(values.front(), "plain");
    EXPECT_EQ(values.size(), size_t(kvProcessorLaneSet()) + 1);
}

} // namespace
