// JC2's white balance: the exposure curve SetExposure makes (double
// precision, not limited to 4095, out of range refused without a change,
// a memory failure answered 3 and kept), the gains by Bayer site with the
// fixed clip at 4095, the row's lanes against its plain loop, and the
// refusals; the reader on JC2's components.
#include "JC2/jc2SourceStages.h"

#include "jc2StageSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace jc2_tests {
namespace {

// A source (kind 6) of fixed samples, the white balance and a sink.
struct WbGraph {
    WbGraph(const StageSettings &given, const Field &samples, int32_t width = 4)
        : settings(given), source(fieldLines(kKindSourceReader, width, samples)),
          wb("White Balance", width, 1, 4, settings), sink(1, width) {
        connect(wb, {&source});
        connect(sink, {&wb});
    }
    StageSettings settings; // the stage keeps a reference to it
    FixedLines source;
    CWhiteBalanceComp wb;
    SinkStage sink;
};

StageSettings gains(int32_t r, int32_t g1, int32_t g2, int32_t b) {
    StageSettings s = validSettings();
    const int32_t g[4] = {r, g1, g2, b};
    for (int32_t i = 0; i < 4; ++i) s.develop.wb.gains[i] = g[i];
    return s;
}

TEST(Jc2WhiteBalance, ExposureCurveEntries) {
    struct Case {
        int32_t exposure;
        int32_t index, entry; // worked from i x 2^(e x 0.1), truncated
    } cases[] = {
        {10, 3000, 6000},  {-10, 4095, 2047}, // the clip is not lowered (below)
        {3, 2665, 3280},                      // 3281 with the factor in single precision
        {17, 3534, 11481},                    // not limited to 4095; 11480 in single precision
        {20, 4095, 16380}, {-20, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exposure);
        WbGraph g(validSettings(), [](int32_t, int32_t) { return 0; });
        ASSERT_EQ(g.wb.SetExposure(c.exposure), 0);
        ASSERT_NE(g.wb.exposureTable(), nullptr);
        EXPECT_EQ(g.wb.exposureTable()[c.index], c.entry);
        EXPECT_EQ(g.wb.exposureTable()[0], 0);
    }
}

TEST(Jc2WhiteBalance, SitesGainsCurveAndClip) {
    // Samples 3000 (R), 1000 (G1) / 1000 (G2), 5000 (B): the B sample lies
    // beyond the curve and takes entry 4095.
    const Field samples = [](int32_t x, int32_t line) {
        return line % 2 == 0 ? (x % 2 == 0 ? 3000 : 1000) : (x % 2 == 0 ? 1000 : 5000);
    };
    {
        // EXPOSURE +10 with gain 832: entry 6000, 6000 x 832 / 1024 + 128
        // = 5003, clipped to 4095; G 2000 x 832 / 1024 + 128 = 1753.
        WbGraph g(gains(832, 832, 416, 100), samples);
        ASSERT_EQ(g.wb.SetExposure(10), 0);
        ASSERT_EQ(g.sink.Start(2), 0);
        EXPECT_EQ(lineOf(g.wb, 0, 0), (std::vector<int32_t>{4095, 1753, 4095, 1753}));
        ASSERT_EQ(g.sink.RequestLine(3), 0);
        // G2 2000 x 416 / 1024 + 128 = 940; B 8190 x 100 / 1024 + 128 = 927.
        EXPECT_EQ(lineOf(g.wb, 0, 0), (std::vector<int32_t>{940, 927, 940, 927}));
    }
    {
        // EXPOSURE -10 keeps the clip at 4095 (JC1 lowers it to 1664):
        // entry 1500 of R x 4000 / 1024 = 5859 + 128, clipped.
        WbGraph g(gains(4000, 1024, 1024, 1024), samples);
        ASSERT_EQ(g.wb.SetExposure(-10), 0);
        ASSERT_EQ(g.sink.Start(0), 0);
        EXPECT_EQ(lineOf(g.wb, 0, 0), (std::vector<int32_t>{4095, 500 + 128, 4095, 628}));
    }
    {
        // No curve: the sample as it is (5000 is not limited), gains only.
        WbGraph g(gains(1024, 2048, 512, 600), samples);
        ASSERT_EQ(g.wb.SetExposure(0), 0);
        EXPECT_EQ(g.wb.exposureTable(), nullptr);
        ASSERT_EQ(g.sink.Start(1), 0);
        EXPECT_EQ(lineOf(g.wb, 0, 0), (std::vector<int32_t>{628, 3057, 628, 3057}));
    }
}

// The white balance's row without a curve, each lane set against the plain
// loop: samples at the ends of 32 bits and random over them, gains whose
// products wrap, negative quotients (toward zero), clips below the offset,
// widths that leave tails for four and eight lanes; and by hand, a product
// of 2^32 that wraps to 0.
TEST(Jc2WhiteBalance, RowLanesMatchThePlainLoop) {
    int32_t wrapped = 0;
    older::whiteBalanceRow(std::vector<int32_t>{1 << 20}.data(), &wrapped, 1, 4096, 1, 4095,
                           KvLaneSet::Plain);
    EXPECT_EQ(wrapped, 128);
    std::mt19937 random(12);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), level(-2000, 20000);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, -1025, 1 << 20};
    for (int32_t w : {1, 3, 4, 7, 8, 9, 17, 33}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            std::vector<int32_t> s;
            for (int32_t x = 0; x < w; ++x)
                s.push_back(pattern == 0   ? extremes[size_t(x) % 7]
                            : pattern == 1 ? any(random)
                                           : level(random));
            for (const auto &[even, odd] :
                 {std::pair{1024, 600}, {-3000, 4096}, {INT32_MAX, INT32_MIN}}) {
                for (int32_t clip : {4095, 100, -5, INT32_MAX}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << w << ", pattern " << pattern << ", gains " << even
                                 << " " << odd << ", clip " << clip);
                    std::vector<int32_t> plain(size_t(w), 5);
                    older::whiteBalanceRow(s.data(), plain.data(), w, even, odd, clip,
                                           KvLaneSet::Plain);
                    for (KvLaneSet set : vectorLaneSets()) {
                        std::vector<int32_t> lanes(size_t(w), 5);
                        older::whiteBalanceRow(s.data(), lanes.data(), w, even, odd, clip, set);
                        EXPECT_EQ(lanes, plain) << "lane set " << int(set);
                    }
                }
            }
        }
    }
}

TEST(Jc2WhiteBalance, ExposureOutsideItsRangeChangesNothing) {
    WbGraph g(validSettings(), [](int32_t, int32_t) { return 3000; });
    ASSERT_EQ(g.wb.SetExposure(10), 0);
    const int32_t *curve = g.wb.exposureTable();
    for (int32_t e : {25, 21, -21, -32768}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(g.wb.SetExposure(e), 96);
        EXPECT_EQ(g.wb.exposureTable(), curve);
    }
    // The develop runs with the curve it had (3000 -> 6000, clipped).
    ASSERT_EQ(g.sink.Start(0), 0);
    EXPECT_EQ(lineOf(g.wb, 0, 0)[0], 4095);

    // An EXPOSURE of 25 before any other: no curve, the develop runs
    // without exposure change.
    WbGraph plain(validSettings(), [](int32_t, int32_t) { return 3000; });
    EXPECT_EQ(plain.wb.SetExposure(25), 96);
    EXPECT_EQ(plain.wb.exposureTable(), nullptr);
    ASSERT_EQ(plain.sink.Start(0), 0);
    EXPECT_EQ(lineOf(plain.wb, 0, 0)[0], 3128);
}

// A white balance whose curve block cannot be had.
class StarvedWhiteBalance : public CWhiteBalanceComp {
public:
    using CWhiteBalanceComp::CWhiteBalanceComp;
    bool starve = true;

protected:
    int32_t *allocateTable() override {
        return starve ? nullptr : CWhiteBalanceComp::allocateTable();
    }
};

TEST(Jc2WhiteBalance, CurveWithoutMemoryIsAFailure) {
    const StageSettings settings = validSettings();
    FixedLines source = fieldLines(kKindSourceReader, 4, [](int32_t, int32_t) { return 3000; });
    StarvedWhiteBalance wb("White Balance", 4, 1, 4, settings);
    SinkStage sink(1, 4);
    connect(wb, {&source});
    connect(sink, {&wb});
    EXPECT_EQ(wb.SetExposure(10), 3);
    EXPECT_EQ(wb.exposureTable(), nullptr);
    // Never a develop without the exposure asked for.
    EXPECT_EQ(sink.Start(0), 3);
    // A later curve that can be had clears the failure.
    wb.starve = false;
    EXPECT_EQ(wb.SetExposure(10), 0);
    EXPECT_EQ(sink.Start(1), 0);
    EXPECT_EQ(lineOf(wb, 0, 0)[0], 4095);
}

TEST(Jc2WhiteBalance, Refusals) {
    {
        StageSettings s = validSettings();
        s.develop.wb.valid = 0;
        WbGraph g(s, [](int32_t, int32_t) { return 1; });
        EXPECT_EQ(g.sink.Start(0), 96);
    }
    {
        // A source of another kind, or none.
        const StageSettings s = validSettings();
        FixedLines other = fieldLines(kKindWhiteBalance, 4, [](int32_t, int32_t) { return 1; });
        CWhiteBalanceComp wb("White Balance", 4, 1, 4, s), alone("White Balance", 4, 1, 4, s);
        connect(wb, {&other});
        SinkStage sink(1, 4), sinkAlone(1, 4);
        connect(sink, {&wb});
        connect(sinkAlone, {&alone});
        EXPECT_EQ(sink.Start(0), 98);
        EXPECT_EQ(sinkAlone.Start(0), 98);
    }
}

// The older reader on JC2's components: image lines as 32-bit lines, the
// edge lines repeated above and below the image.
TEST(Jc2SourceReader, ServesThePlaneWithItsEdgeLines) {
    PlaneSource source(4, 3, [](int32_t x, int32_t y) { return uint16_t(100 * y + x); });
    SinkStage sink(5, 4);
    connect(sink, {&source.reader});
    ASSERT_EQ(sink.Start(0), 0);
    for (int32_t d = -2; d <= 2; ++d) {
        const int32_t line = d < 0 ? 0 : d;
        EXPECT_EQ(
            lineOf(source.reader, d, 0),
            (std::vector<int32_t>{100 * line, 100 * line + 1, 100 * line + 2, 100 * line + 3}))
            << d;
    }
    ASSERT_EQ(sink.RequestLine(1), 0);
    ASSERT_EQ(sink.RequestLine(2), 0);
    EXPECT_EQ(lineOf(source.reader, 2, 0)[3], 203);
}

} // namespace
} // namespace jc2_tests
