// The White Balance stage: its gains (rounding, the host's extremes),
// exposure mapping, the pedestal and the limit, the gain pair by line parity,
// the thumbnail planes scaled in place, and its statuses.
#include "core/whiteBalanceNode.h"

#include "core/pipelineBuilder.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kv::img::core;
using namespace nodeHarness;

namespace {

// A White Balance stage over a source stub serving `samples` on every line,
// with the gains R, G1, G2, B and an exposure (tenths of a stop).
struct BalanceGraph {
    BalanceGraph(std::vector<int32_t> samples, std::array<int32_t, 4> gains, int32_t exposure = 0)
        : width(uint16_t(samples.size())), develop(balancedDevelop(0, width - 1)),
          source(StageKind::SourceStreamReader, width, 1,
                 [samples](int32_t, int32_t) { return samples; }),
          balance(geometry(width, 100)) {
        setClickWb(develop->Resolved(), ClickWbBlock{1, {gains[0], gains[1], gains[2], gains[3]}});
        setField(develop->Resolved(), block::Exposure, exposure);
        buildBrightnessTable(exposure, develop->brightness, &develop->exposureFactor);
        EXPECT_EQ(balance.AddInput(&source), Status{});
    }
    Status run() {
        (void)handOver(balance, *develop);
        return balance.StartLine(0);
    }
    Line line(int32_t offset = 0) const { return readRing(balance, 0, offset, offset)[0]; }

    uint16_t width;
    std::unique_ptr<DevelopContext> develop;
    StubStage source;
    CWhiteBalanceNode8 balance;
};

struct GainCase {
    const char *what;
    int32_t gain, sample, exposure, expected;
};

// v = map(t) x gain / 1024 + 128, at most 4095, worked by hand with the gain
// as the stage rounds or holds it.
const GainCase kGainCases[] = {
    {"4099 acts as 4096", 4099, 342, 0, 1368 + 128},
    {"4095 acts as 4094", 4095, 700, 0, 2798 + 128},
    {"2049 acts as 2048", 2049, 1500, 0, 3000 + 128},
    {"2047 is used unchanged", 2047, 1500, 0, 2998 + 128},
    {"sample 0 gives the pedestal", 1024, 0, 0, 128},
    {"4223 is limited", 1024, 4095, 0, 4095},
    {"exposure +10 doubles first", 1024, 1000, 10, 2000 + 128},
    {"a sample past the table reads its last entry", 256, 5000, 10, 8190 / 4 + 128},
    {"a negative sample reads entry 0", 1024, -5, 10, 128},
    // 40000 x 60000 = 2400000000 wraps to -1894967296 on 32 bits, then / 1024.
    {"a product past 32 bits wraps before the division", 40000, 60000, 0, -1850554 + 128},
    {"the largest gain", INT32_MAX, 1, 0, 4095},
    {"the largest gain on 0", INT32_MAX, 0, 0, 128},
    {"the smallest gain held to -32768", INT32_MIN, 4095, 0, -131040 + 128},
};

TEST(WhiteBalanceNode, GainsRoundAndLimitAsTheCasesSay) {
    for (const GainCase &c : kGainCases) {
        BalanceGraph graph({c.sample, 0}, {c.gain, 1024, 1024, 1024}, c.exposure);
        ASSERT_EQ(graph.run(), Status{}) << c.what;
        EXPECT_EQ(graph.line()[0], c.expected) << c.what;
    }
}

// Line 0 takes R and G1, odd lines G2 and B, also line -1 of a window that
// starts above line 0.
TEST(WhiteBalanceNode, GainPairFollowsLineParity) {
    BalanceGraph graph({1000, 1000, 1000, 1000}, {1024, 2048, 3072, 512});
    KernelSumStage consumer(StageKind::VHDiff, 3, 4);
    ASSERT_EQ(consumer.AddInput(&graph.balance), Status{});
    (void)handOver(consumer, *graph.develop);
    ASSERT_EQ(consumer.StartLine(0), Status{});
    const Line even{1128, 2128, 1128, 2128}, odd{3128, 628, 3128, 628};
    EXPECT_EQ(graph.line(-1), odd);
    EXPECT_EQ(graph.line(0), even);
    EXPECT_EQ(graph.line(1), odd);
    ASSERT_EQ(consumer.RequestLine(1), Status{});
    EXPECT_EQ(graph.line(1), even); // line 2
}

// A click white balance that failed leaves the block invalid: the first
// line answers 96 and nothing is written. A stage without its source, or
// with a stage of another kind there, answers 98.
TEST(WhiteBalanceNode, RefusesAnInvalidBlockAndAMissingSource) {
    BalanceGraph invalid({500, 500}, {1024, 1024, 1024, 1024});
    setClickWb(invalid.develop->Resolved(), ClickWbBlock{0, {1024, 1024, 1024, 1024}});
    EXPECT_EQ(invalid.run(), Error::BadArgument);
    EXPECT_EQ(invalid.line(), Line(2, 0));

    auto develop = balancedDevelop(0, 1);
    CWhiteBalanceNode16 alone(geometry(2, 10));
    (void)handOver(alone, *develop);
    EXPECT_EQ(alone.StartLine(0), Error::StateError);

    StubStage notSource(StageKind::VHDiff, 2, 1, constantLines(2, {1}));
    CWhiteBalanceNode8 wrong(geometry(2, 10));
    ASSERT_EQ(wrong.AddInput(&notSource), Status{});
    (void)handOver(wrong, *develop);
    EXPECT_EQ(wrong.StartLine(0), Error::StateError);
}

// In a thumbnail develop the planes' rows are scaled in place, each once as
// the lines go by: t = p sar 3, v = t x gain / 1024, p = 8 v + 1024, at most
// 32767; R, G and B take the R, G1 and B gains.
TEST(WhiteBalanceNode, ScalesThumbnailRowsInPlaceOnce) {
    BalanceGraph graph({0, 0}, {1024, 2048, 9999, 40960});
    DevelopContext &develop = *graph.develop;
    const auto object = engineObject();
    ASSERT_TRUE(thumbnailDevelop(develop, *object));
    develop.lastColumn = kThumbnailWidth - 1;
    for (int k = 0; k < 3; ++k) {
        object->thumbnailPlane(k)[0] = 0;
        object->thumbnailPlane(k)[1] = 8000;
        object->thumbnailPlane(k)[kThumbnailWidth + 1] = 8000; // row 1
    }
    CWhiteBalanceNode8 balance(geometry(kThumbnailWidth, kThumbnailHeight));
    ASSERT_EQ(balance.AddInput(&graph.source), Status{});
    (void)handOver(balance, develop, object.get());
    ASSERT_EQ(balance.StartLine(0), Status{});
    const int32_t expected[3][2] = {{1024, 9024}, {1024, 17024}, {1024, 32767}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(object->thumbnailPlane(k)[0], expected[k][0]) << k;
        EXPECT_EQ(object->thumbnailPlane(k)[1], expected[k][1]) << k;
        EXPECT_EQ(object->thumbnailPlane(k)[kThumbnailWidth + 1], 8000) << k; // not yet
    }
    ASSERT_EQ(balance.RequestLine(1), Status{});
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(object->thumbnailPlane(k)[1], expected[k][1]) << k; // not scaled twice
        EXPECT_EQ(object->thumbnailPlane(k)[kThumbnailWidth + 1], expected[k][1]) << k;
    }
}

} // namespace
