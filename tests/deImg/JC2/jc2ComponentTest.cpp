// The JC2 component framework: the framework's cases for its ten-plane
// build on the families' shared line rings, the ring's block (a ring of 5
// lines of 100 samples asks for 2008 bytes, its lines 8 bytes in), a
// component of nine planes, and the stage kinds with their node names.
#include "JC2/jc2Component.h"

#include "componentFrameworkCases.h"
#include "JC1/jc1Component.h"
#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace older_tests {
namespace {

// The framework's cases for JC2's build.
INSTANTIATE_TYPED_TEST_SUITE_P(Jc2TenPlanes, ComponentFramework, kv::img::jc2::CComponent);

} // namespace
} // namespace older_tests

namespace jc2_tests {
namespace {

using namespace kv::img::jc2;

static_assert(std::is_same_v<CComponent, kv::img::older::CTenPlaneComponent>,
              "JC2's stages derive from the one ten-plane build");
static_assert(!std::is_same_v<CComponent, kv::img::jc1::CComponent>, "not JC1's build");
static_assert(CComponent::kPlanes == 10, "ten planes");

class Stage : public CComponent {
public:
    Stage(int32_t planes, int32_t width) : CComponent("stage", 1, width, 10, 4, planes) {}
    kv::img::older::Status Process(int32_t, int32_t) override { return kv::img::older::status::Ok; }
};

TEST(Jc2Component, RingBlockIsTheCoresAndLinesStartEightBytesIn) {
    CComponentLines ring("Component0", 100, 4);
    ASSERT_EQ(ring.Allocate(5), 0);
    const auto *first = reinterpret_cast<const uint8_t *>(ring.LinePointer(-2));
    ASSERT_NE(first, nullptr);
    // Blocks start 16-aligned, so the lines start 8 bytes in.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(kvlBlockSize(first - 8), 5u * 100 * 4 + 8);
    for (int32_t d = -2; d <= 2; ++d)
        for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(ring.LinePointer(d)[x], 0);
}

TEST(Jc2Component, NinePlanesHaveNoTenthRing) {
    Stage nine(9, 8), ten(10, 8);
    ASSERT_EQ(nine.Start(0), 0);
    ASSERT_EQ(ten.Start(0), 0);
    EXPECT_STREQ(nine.output(8)->Name(), "Component8");
    EXPECT_EQ(nine.output(9), nullptr);
    EXPECT_EQ(nine.LinePointer(0, 9), nullptr);
    EXPECT_STREQ(ten.output(9)->Name(), "Component9");
    EXPECT_NE(ten.LinePointer(0, 9), nullptr);
}

TEST(Jc2Component, StageKindsAndNames) {
    std::set<int32_t> kinds;
    for (const StageName &s : kStageNames) {
        EXPECT_TRUE(kinds.insert(s.kind).second) << s.kind;
        EXPECT_STREQ(stageName(s.kind), s.name);
    }
    EXPECT_STREQ(stageName(kKindBcApc), "BC-APC Procs"); // JC1's 24 is A-APC
    EXPECT_EQ(int32_t(kKindBcApc), int32_t(kv::img::jc1::kKindAApc));
    EXPECT_STREQ(stageName(kKindMedian), "Median");
    EXPECT_STREQ(stageName(kKindHNotchLpf), "H-Pai-Notch LPF");
    EXPECT_STREQ(stageName(kKindVerLpf2), "VerLpf2 for A-Filter");
    EXPECT_EQ(std::string(stageName(kKindInterpCircuit)), "\x95\xE2\x8A\xD4\x89\xF1\x98\x48");
    EXPECT_EQ(stageName(21), nullptr); // no A-APC stage
    EXPECT_EQ(stageName(25), nullptr);
}

} // namespace
} // namespace jc2_tests
