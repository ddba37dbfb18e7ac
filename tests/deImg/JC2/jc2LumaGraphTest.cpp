// JC2's luminance, detail and RGB output stages wired as the JC2 graph has
// them (YMIX, BC-APC, H-, V- and R-APC, YMain, the RGB output) over a grey
// field: no band-pass has detail, so the RGB samples follow from the
// luminance alone, in both output depths, worked by hand.
#include "JC2/jc2ApcStages.h"
#include "JC2/jc2LuminanceStages.h"
#include "JC2/jc2RgbOutputStage.h"
#include "jc2StageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;
constexpr int32_t kWidth = 9;

// An identity tone table (one segment up to 4 x 2048, slope 1), identity
// coring tables with strength 1, flat YMain gains 128, the BC-APC table
// 100 (doubled), and the mix weight 32 (1.0) on the main term alone.
StageSettings greySettings(int16_t levelB) {
    StageSettings s;
    s.develop.levelB = levelB;
    put(s.ramenRow, 0, 2048);
    put(s.ramenRow, 4, 64);
    s.tempValues = {0, 32, 0};
    put(s.apcParamRow, 0, 1);
    put(s.apcParamRow, 8, 6);
    for (uint32_t byte : {20u, 36u, 52u, 68u}) {
        put(s.apcParamRow, byte, 1);
        put(s.apcParamRow, byte + 2, 16);
        put(s.apcParamRow, byte + 4, 512);
    }
    const int16_t gains[11] = {128, 0, 0, 0, 0, 0, 0, 128, 128, 7, 19};
    for (uint32_t k = 0; k < 11; ++k) {
        put(s.apcParamRow, 100 + 2 * k, gains[k]);
        put(s.apcParamRow, 122 + 2 * k, gains[k]);
    }
    for (uint32_t k : {0u, 2u, 4u, 6u}) put(s.apcParamRow, 150 + 2 * k, 100);
    put(s.apcParamRow, 168, 1);
    put(s.yMainLevelWord, 0, 1);
    return s;
}

struct LumaGraph {
    LumaGraph(const StageSettings &given, int32_t outputSampleSize)
        : settings(given), hor(flat(kKindHorLpf, 1, 8000)), body(flat(kKindAFilterBody, 1, 0)),
          vh(flat(kKindVHInterp, 4, 0)), notch(flat(kKindHNotchLpf, 1, 3000)),
          chroma(flat(kKindChromaSuppress, 3, 20000)), colour(flat(kKindColourSystem, 3, 0)),
          yMix("Ramen to YMIX", kWidth, 1, 4, 0, outputSampleSize, settings),
          bc("BC-APC Procs", kWidth, 1, 4, settings), hApc("H-APC Procs", kWidth, 1, 4, settings),
          vApc("V-APC Procs", kWidth, 1, 4, settings), rApc("R-APC Procs", kWidth, 1, 4, settings),
          yMain("YMain Procs", kWidth, 1, 4, 0, outputSampleSize, settings),
          rgb(kv::img::older::kRgbOutputStageName, kWidth, 1, outputSampleSize == 2 ? 2 : 1) {
        if (settings.develop.levelB == 3) {
            for (CJc2ApcStage *stage :
                 std::initializer_list<CJc2ApcStage *>{&bc, &hApc, &vApc, &rApc})
                stage->setEnabled(0);
        }
        connect(yMix, {&hor, &body, &vh});
        connect(bc, {&notch, &chroma});
        connect(hApc, {&yMix, &bc});
        connect(vApc, {&notch, &bc});
        connect(rApc, {&notch, &bc});
        connect(yMain, {&hApc, &rApc, &vApc, &yMix, &colour});
        connect(rgb, {&colour, &yMain});
    }
    static FixedLines flat(int32_t kind, int32_t planes, int32_t value) {
        return FixedLines(kind, kWidth, planes,
                          [value](int32_t, int32_t, int32_t) { return value; });
    }
    StageSettings settings;
    FixedLines hor, body, vh, notch, chroma, colour;
    CRamenToYMixComp yMix;
    CBCApcComp bc;
    CHApcComp hApc;
    CVApcComp vApc;
    CRApcComp rApc;
    CYMainComp yMain;
    CLastStageComp rgb;
};

TEST(Jc2LumaGraph, GreyFieldThroughEveryStage) {
    // YMIX: m = 8000 / 8 = 1000 at the ends, ((8000 >> 2) >> 1) = 1000
    // between; exact mix 32 x 1000 / 32, 8-bit mix (31 x 32 & ~63) & ~255 =
    // 768 between. BC-APC: index 20000 >> 6 = 312, coring 200 everywhere;
    // every band-pass is 0, so every detail is T[0] = 0.
    struct Case {
        const char *what;
        int16_t levelB;
        int32_t outputSampleSize;
        Lines yMix, yMain, rgb;
    } cases[] = {
        // YMain: 1000 / 256 = 3 and 768 / 256 = 3, times 32 = 96; RGB:
        // 1024 x 112 / 32768 = 3.
        {"8-bit",
         0,
         1,
         {1000, 768, 768, 768, 768, 768, 768, 768, 1000},
         Lines(kWidth, 96),
         Lines(3 * kWidth, 3)},
        // YMain: 1000 / 8 = 125; RGB: (128000 + 124) / 128 + 7.
        {"16-bit", 0, 2, Lines(kWidth, 1000), Lines(kWidth, 125), Lines(3 * kWidth, 1007)},
        {"LEVEL_B 3, 16-bit", 3, 2, Lines(kWidth, 1000), Lines(kWidth, 125),
         Lines(3 * kWidth, 1007)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LumaGraph g(greySettings(c.levelB), c.outputSampleSize);
        ASSERT_EQ(g.rgb.Start(0), 0);
        EXPECT_EQ(lineOf(g.yMix, 0, 0), c.yMix);
        EXPECT_EQ(lineOf(g.yMain, 0, 0), c.yMain);
        EXPECT_EQ(lineOf(g.rgb, 0, 0), c.rgb);
        EXPECT_EQ(lineOf(g.hApc, 0, 0), Lines(kWidth, 0));
        EXPECT_EQ(lineOf(g.rApc, 0, 0), Lines(kWidth, 0));
        EXPECT_EQ(lineOf(g.vApc, 0, 0), Lines(kWidth, 0));
        EXPECT_EQ(lineOf(g.bc, 0, 1), Lines(kWidth, c.levelB == 3 ? 0 : 200));
    }
}

} // namespace
} // namespace jc2_tests
