// JC2's last stage over fixed planes, worked by hand: the 8-bit nearest
// step and the 16-bit rounding offset at Y 0, 16 and 8191 and with colour,
// the inputs in either slot and the slot refusals.
#include "JC2/jc2RgbOutputStage.h"

#include "jc2StageSupport.h"

#include <gtest/gtest.h>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

struct RgbGraph {
    RgbGraph(int32_t sampleSize, int32_t y, int32_t cr, int32_t cb)
        : luma(kKindYMain, 2, 1, [y](int32_t, int32_t, int32_t) { return y; }),
          colour(kKindColourSystem, 2, 3,
                 [cr, cb](int32_t, int32_t, int32_t p) { return p == 1   ? cr
                                                                : p == 2 ? cb
                                                                         : 0; }),
          rgb(kv::img::older::kRgbOutputStageName, 2, 1, sampleSize) {}
    FixedLines luma, colour;
    CLastStageComp rgb;
};

TEST(Jc2RgbOutput, SamplesByHandInBothDepths) {
    struct Case {
        const char *what;
        int32_t sampleSize, y, cr, cb;
        Lines rgb;
    } cases[] = {
        // 1024 (16 + 16) / 32768: one step where the older stage gives 0.
        {"Y 16, 8-bit", 1, 16, 0, 0, {1, 1, 1}},
        // (16384 + 124) / 128 + 7.
        {"Y 16, 16-bit", 2, 16, 0, 0, {135, 135, 135}},
        {"Y 8191, 8-bit", 1, 8191, 0, 0, {255, 255, 255}},
        // (8387584 + 124) / 128 = 65528, + 7.
        {"Y 8191, 16-bit", 2, 8191, 0, 0, {65535, 65535, 65535}},
        {"Y 0, 8-bit", 1, 0, 0, 0, {0, 0, 0}},
        {"Y 0, 16-bit", 2, 0, 0, 0, {7, 7, 7}},
        // 4210688 + 143600, + 70400 - 73100, - 362800 - 100; over 32768.
        {"colour, 8-bit", 1, 4096, 100, -200, {132, 128, 117}},
        // 4194304 + 124 + the same colour terms, over 128, + 7.
        {"colour, 16-bit", 2, 4096, 100, -200, {33897, 32754, 29940}},
        // G: (16384 - 731000) / 32768 below 0.
        {"negative green", 1, 0, 1000, 0, {44, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RgbGraph g(c.sampleSize, c.y, c.cr, c.cb);
        connect(g.rgb, {&g.colour, &g.luma});
        ASSERT_EQ(g.rgb.Start(0), 0);
        EXPECT_EQ(g.rgb.kind(), 28);
        Lines twice = c.rgb;
        twice.insert(twice.end(), c.rgb.begin(), c.rgb.end());
        EXPECT_EQ(lineOf(g.rgb, 0, 0), twice);
    }
}

TEST(Jc2RgbOutput, InputSlots) {
    {
        // YMain in slot 0 and the colour system in slot 1.
        RgbGraph g(1, 16, 0, 0);
        connect(g.rgb, {&g.luma, &g.colour});
        ASSERT_EQ(g.rgb.Start(0), 0);
        EXPECT_EQ(lineOf(g.rgb, 0, 0), Lines(6, 1));
    }
    FixedLines other(kKindYMix, 2, 1, [](int32_t, int32_t, int32_t) { return 0; });
    {
        RgbGraph g(1, 16, 0, 0);
        connect(g.rgb, {&g.luma, &other, &g.colour});
        EXPECT_EQ(g.rgb.Start(0), 96);
    }
    {
        RgbGraph g(1, 16, 0, 0);
        connect(g.rgb, {&g.luma});
        EXPECT_EQ(g.rgb.Start(0), 98);
    }
    {
        RgbGraph g(4, 16, 0, 0);
        connect(g.rgb, {&g.luma, &g.colour});
        EXPECT_EQ(g.rgb.Start(0), 7);
    }
}

} // namespace
} // namespace jc2_tests
