// The component framework's JC1 build (eight planes on the older engines'
// own rings): the ring and its rotation, and the framework's cases
// (componentFrameworkCases.h) for this build.
#include "JC1/jc1Component.h"

#include "componentFrameworkCases.h"

#include <gtest/gtest.h>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

TEST(ComponentLines, RingOffsetsAndRotation) {
    CComponentLines ring("Component0", 3, 4);
    EXPECT_EQ(ring.LinePointer(0), nullptr);
    EXPECT_EQ(ring.Advance(), nullptr);
    EXPECT_EQ(ring.Allocate(0), 96);
    ASSERT_EQ(ring.Allocate(5), 0);
    EXPECT_EQ(ring.Allocate(7), 0); // allocated already: unchanged
    EXPECT_EQ(ring.lineCount(), 5);
    for (int32_t d = -2; d <= 2; ++d) {
        ASSERT_NE(ring.LinePointer(d), nullptr);
        EXPECT_EQ(ring.LinePointer(d)[2], 0);
    }
    EXPECT_EQ(ring.LinePointer(3), nullptr);
    EXPECT_EQ(ring.LinePointer(-3), nullptr);
    int32_t *oldest = ring.LinePointer(-2);
    int32_t *second = ring.LinePointer(-1);
    EXPECT_EQ(ring.Advance(), oldest);
    EXPECT_EQ(ring.LinePointer(2), oldest);
    EXPECT_EQ(ring.LinePointer(-2), second);
    ring.Reset();
    EXPECT_EQ(ring.LinePointer(0), ring.LinePointer(-2) + 2 * 3);
}

INSTANTIATE_TYPED_TEST_SUITE_P(EightPlanes, ComponentFramework, CComponent);

} // namespace
} // namespace older_tests
