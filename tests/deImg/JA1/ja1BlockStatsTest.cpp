// The JA1 block statistics on a plane far smaller than the statistics
// region (which is clipped to it): grey blocks on the class locus, warmer
// blocks on its next segment, a saturated block discarded, the grid cells
// and classes they fall into, and the set-up guards.
#include "JA1/ja1BlockStats.h"

#include "developThreads.h"
#include "ja1PlaneSupport.h"
#include "records/engineStatus.h"

#include <gtest/gtest.h>

namespace ja1_tests {
namespace {

// A sample whose light (v - 68) / 4 is m.
constexpr uint16_t lit(uint32_t m) { return uint16_t(68 + 4 * m); }

// 128 x 24: blocks at columns 80 to 124 and rows 12, 16 and 20. Every
// block is grey (each colour mean 100) but those of row 20, whose B mean is
// 104, and the block at column 84 of row 12, whose R mean is 600.
uint16_t scene(uint32_t x, uint32_t y) {
    const uint32_t colour = colourAt(x, y);
    if (y == 12 && (x == 84 || x == 86)) return lit(600);
    if (y == 21 && colour == cfa::B) return lit(104);
    return lit(100);
}

TRWDevelopInfo shot(uint16_t sensitivity) {
    TRWDevelopInfo info = infoWithSensor({34, 128, 24, 0, 0, 2, 2, 125, 21, 0, 0, 2, 23});
    info.shotInfo[2] = sensitivity;
    info.shotInfo[3] = 100;
    info.wbStatisticsWeights[0] = 3;
    info.wbStatisticsWeights[1] = 1;
    return info;
}

TEST(Ja1BlockStats, CellsAndClassesOfAClippedRegion) {
    // The codes make the outputs the colour means; luminance 100 (101 for
    // the warmer blocks) lies in both windows, brightness weight q = 46.
    // Grey: u = v = 0 lies on segment 2 of the class locus (mapped points
    // (-180, 8), (-80, 28), (20, 38), (120, 28), (220, 8)), whose line
    // gives y = 37: d = -37 inside (-70, 50); u = 0 is in class 3
    // [-40, 16). Warmer: u = 46 x 4 / 4 = 46 on segment 3: slope -102,
    // intercept 28 + 11 = 39, y = 39 + floor(46 x -102 / 1024) = 34, d = -34;
    // class 4 [16, 80). Cells are 32 x 64: columns 80 to 108 in cell 0, 112
    // to 124 in cell 1.
    const WbModel model = modelOf(simpleCodesRecord());
    const TRWDevelopInfo info = shot(160);
    Plane plane(memoryPlane(128, 24, scene));
    BlockStatistics st;
    ASSERT_EQ(GatherWbStatistics(plane.stream, 128, 24, info, model, &st), 0);

    EXPECT_EQ(st.classBounds,
              (std::array<int32_t, 9>{-180, -160, -96, -40, 16, 80, 136, 200, 220}));
    for (uint32_t k = 0; k < kClassCount; ++k) {
        SCOPED_TRACE(k);
        const int32_t count = k == 3 ? 23 : k == 4 ? 12 : 0;
        EXPECT_EQ(st.classes[k].count, count);
        const Channels sum = k == 3   ? Channels{2300, 2300, 2300, 2300}
                             : k == 4 ? Channels{1200, 1200, 1200, 1248}
                                      : Channels{};
        EXPECT_EQ(st.classes[k].sum, sum);
    }
    EXPECT_EQ(st.cells[0].count, 23);
    EXPECT_EQ(st.cells[0].sum, (Channels{2300, 2300, 2300, 2332}));
    EXPECT_EQ(st.cells[1].count, 12);
    EXPECT_EQ(st.cells[1].sum, (Channels{1200, 1200, 1200, 1216}));
    for (uint32_t i = 2; i < st.cells.size(); ++i) EXPECT_EQ(st.cells[i].count, 0) << i;
    EXPECT_EQ(st.threshold, 100);
    EXPECT_EQ(st.sensitivity, 160);
    EXPECT_EQ(st.weight1, 3);
    EXPECT_EQ(st.weight2, 1);
}

TEST(Ja1BlockStats, HalvedLocusAtSensitivity288) {
    // At 288 the luminance offset is field 635 (24) and the shift code
    // field 637 (3: no shift): grey L = 201 - 24 = 177, q = 26. The class
    // locus, its limits and the class boundaries are halved: grey u = 0 on
    // segment 2 of (-90, 4), (-40, 14), (10, 19), (60, 14), (110, 4) gives
    // y = 19, d = -19 inside (-35, 25); warmer u = 26 x 4 / 4 = 26 on segment
    // 3 gives y = 19 + floor(26 x -102 / 1024) = 16. The boundaries -80,
    // -50, -20, 10, 40, 70, 100 cut to multiples of 8.
    const WbModel model = modelOf(simpleCodesRecord());
    Plane plane(memoryPlane(128, 24, scene));
    BlockStatistics st;
    ASSERT_EQ(GatherWbStatistics(plane.stream, 128, 24, shot(288), model, &st), 0);
    EXPECT_EQ(st.classBounds, (std::array<int32_t, 9>{-90, -80, -48, -16, 8, 40, 64, 96, 110}));
    EXPECT_EQ(st.classes[3].count, 23);
    EXPECT_EQ(st.classes[4].count, 12);
    EXPECT_EQ(st.cells[0].count + st.cells[1].count, 35);
}

TEST(Ja1BlockStats, SumsWrapOnThirtyTwoBits) {
    // The whole region of 528 x 360 blocks at the brightest sample the
    // decoder can give (65535, light 16366), all grey in class 3: the sums
    // pass 2^31 and wrap as a 32-bit register does.
    Ja1WbRecord record = simpleCodesRecord();
    record.usableChannelMax = 32767;
    record.luminances = {1023, 0, 1023, 0, 0, 2};
    const WbModel model = modelOf(record);
    Plane plane(memoryPlane(2192, 1452, [](uint32_t, uint32_t) { return uint16_t(65535); }));
    BlockStatistics st;
    ASSERT_EQ(GatherWbStatistics(plane.stream, 2192, 1452, shot(160), model, &st), 0);
    EXPECT_EQ(st.classes[3].count, 528 * 360);
    const int64_t total = int64_t{528} * 360 * 16366;
    EXPECT_EQ(st.classes[3].sum[0], int32_t(total - (int64_t{1} << 32)));
}

TEST(Ja1BlockStats, APlaneInMemoryGathersOnEveryThreadCountWhatItsStreamGives) {
    // 400 x 300: 72 block rows, shared among up to four parts; blocks of
    // many levels and tints fill cells and classes.
    const auto tinted = [](uint32_t x, uint32_t y) {
        const uint32_t bx = x / 4, by = y / 2, base = 60 + (bx * 7 + by * 3) % 80;
        const uint32_t c = colourAt(x, y);
        return lit(c == cfa::B ? base + (bx + by) % 9 : c == cfa::R ? base + bx * by % 7 : base);
    };
    const std::vector<uint16_t> samples = samplesOf(400, 300, tinted);
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    HostStream streamed(bytes);
    TRWDevelopInfo info = shot(160);
    const WbModel model = modelOf(simpleCodesRecord());
    BlockStatistics expected;
    ASSERT_EQ(GatherWbStatistics(streamed.stream(), 400, 300, info, model, &expected), 0);
    int32_t filled = 0;
    for (const BlockBin &b : expected.classes) filled += b.count > 0 ? 1 : 0;
    ASSERT_GT(filled, 1);
    const auto same = [](const BlockBin &a, const BlockBin &b) {
        return a.count == b.count && a.sum == b.sum;
    };
    for (const char *threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const testing_support::DevelopThreads setting(threads);
        Plane plane(memoryPlane(400, 300, tinted));
        BlockStatistics st;
        ASSERT_EQ(GatherWbStatistics(plane.stream, 400, 300, info, model, &st), 0);
        for (size_t k = 0; k < st.cells.size(); ++k)
            EXPECT_TRUE(same(st.cells[k], expected.cells[k])) << "cell " << k;
        for (size_t k = 0; k < st.classes.size(); ++k)
            EXPECT_TRUE(same(st.classes[k], expected.classes[k])) << "class " << k;
    }
}

TEST(Ja1BlockStats, SaturatedPlaneLeavesEverythingEmpty) {
    const WbModel model = modelOf(simpleCodesRecord());
    Plane plane(memoryPlane(128, 24, [](uint32_t, uint32_t) { return uint16_t(4095); }));
    BlockStatistics st;
    ASSERT_EQ(GatherWbStatistics(plane.stream, 128, 24, shot(160), model, &st), 0);
    for (const BlockBin &b : st.cells) EXPECT_EQ(b.count, 0);
    for (const BlockBin &b : st.classes) EXPECT_EQ(b.count, 0);
}

TEST(Ja1BlockStats, SetUpGuardsAndUnreadableRows) {
    struct Case {
        const char *name;
        std::function<void(Ja1WbRecord &)> change;
        uint16_t sensitivity;
        Status expected;
    };
    const Case cases[] = {
        {"cell width code 2 (width 0)", [](Ja1WbRecord &r) { r.cellCodes[0] = 2; }, 160,
         status::BadModel},
        {"cell width code -5", [](Ja1WbRecord &r) { r.cellCodes[0] = -5; }, 160, status::BadModel},
        {"cell height code -1 (height 0)", [](Ja1WbRecord &r) { r.cellCodes[1] = -1; }, 160,
         status::BadModel},
        {"luminance shift code 4", [](Ja1WbRecord &r) { r.luminances[5] = 4; }, 160,
         status::BadModel},
        {"shift code 5 at 288 only, used at 160", [](Ja1WbRecord &r) { r.at288[1] = 5; }, 160,
         status::Ok},
        {"shift code 5 at 288", [](Ja1WbRecord &r) { r.at288[1] = 5; }, 288, status::BadModel},
        {"class-locus segment of no width",
         [](Ja1WbRecord &r) { r.classLocus[2][0] = r.classLocus[1][0]; }, 160, status::BadModel},
        {"the same at 288", [](Ja1WbRecord &r) { r.classLocus[2][0] = r.classLocus[1][0]; }, 288,
         status::BadModel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ja1WbRecord record = simpleCodesRecord();
        c.change(record);
        const WbModel model = modelOf(record);
        Plane plane(memoryPlane(128, 24, scene));
        BlockStatistics st;
        EXPECT_EQ(GatherWbStatistics(plane.stream, 128, 24, shot(c.sensitivity), model, &st),
                  c.expected);
    }
    // A plane that holds fewer rows than it claims.
    const WbModel model = modelOf(simpleCodesRecord());
    Plane plane(memoryPlane(128, 24, scene));
    BlockStatistics st;
    EXPECT_EQ(GatherWbStatistics(plane.stream, 128, 40, shot(160), model, &st),
              status::StatisticsRowUnread);
}

} // namespace
} // namespace ja1_tests
