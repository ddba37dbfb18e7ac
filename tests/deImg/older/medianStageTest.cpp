// The median stage: the 3 x 5 row kernel against a plain sort, its edge
// columns and narrow lines, the stage over the circuit's planes 0 and 3,
// mode 0 and the missing circuit.
#include "JC1/jc1MedianStage.h"
#include "laneSets.h"
#include "olderStageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

std::vector<int32_t> medianRowAt(const std::vector<int32_t> &up, const std::vector<int32_t> &centre,
                                 const std::vector<int32_t> &down, KvLaneSet set) {
    std::vector<int32_t> out(centre.size(), -7);
    EXPECT_EQ(MedianRow3x5(up.data(), centre.data(), down.data(), int32_t(centre.size()),
                           out.data(), set),
              0);
    return out;
}

// The medians of a line by the exact path, checked to be every lane set's.
std::vector<int32_t> medianRow(const std::vector<int32_t> &up, const std::vector<int32_t> &centre,
                               const std::vector<int32_t> &down) {
    const std::vector<int32_t> exact = medianRowAt(up, centre, down, KvLaneSet::Plain);
    for (const KvLaneSet set : testing_support::vectorLaneSets())
        EXPECT_EQ(medianRowAt(up, centre, down, set), exact) << "set " << int(set);
    return exact;
}

TEST(MedianRow, RampAndOutliers) {
    const std::vector<int32_t> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(medianRow(ramp, ramp, ramp), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (size_t at = 0; at < 8; ++at) {
        SCOPED_TRACE(at);
        std::vector<int32_t> zero(8, 0), spike(8, 0);
        spike[at] = 1000;
        const std::vector<int32_t> out = medianRow(zero, spike, zero);
        const bool edge = at < 2 || at >= 6;
        EXPECT_EQ(out[at], edge ? 1000 : 0);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), edge ? 7 : 8);
    }
    // Ties count as separate values: seven 5s and eight 9s give 9.
    const std::vector<int32_t> a = {5, 5, 5, 5, 5}, b = {5, 5, 9, 9, 9}, c = {9, 9, 9, 9, 9};
    EXPECT_EQ(medianRow(a, b, c)[2], 9);
}

TEST(MedianRow, MatchesASortOfEachWindow) {
    std::mt19937 random(40);
    std::uniform_int_distribution<int32_t> value(-3000, 3000);
    for (int32_t w : {5, 6, 7, 31}) {
        std::vector<int32_t> rows[3];
        for (auto &row : rows) {
            for (int32_t x = 0; x < w; ++x) row.push_back(value(random) / (x % 3 == 0 ? 100 : 1));
        }
        const std::vector<int32_t> out = medianRow(rows[0], rows[1], rows[2]);
        for (int32_t x = 2; x < w - 2; ++x) {
            std::vector<int32_t> window;
            for (const auto &row : rows)
                window.insert(window.end(), row.begin() + x - 2, row.begin() + x + 3);
            std::sort(window.begin(), window.end());
            EXPECT_EQ(out[size_t(x)], window[7]) << w << " " << x;
        }
    }
}

// Stretches of sixteen-bit samples go sixteen (SSE2) or thirty-two (AVX2)
// columns at a time, two a lane (the last group overlapping, a short last
// stretch starting early, the last column of an odd stretch taken alone, a
// line too short for thirty-two taking sixteen), any sample beyond sixteen
// bits sends its stretch the column-by-column way; every lane set must
// give every window's eighth smallest.
TEST(MedianRow, WideLinesWithinAndBeyondSixteenBits) {
    std::mt19937 random(41);
    struct Case {
        int32_t width, low, high;
        int32_t beyondAt = -1; // a window of samples from 70000 around this column
    } cases[] = {
        {12, -32768, 32767},         {13, -5, 5},
        {19, -32768, 32767},         {3072, -20000, 20000},
        {40, 30000, 32768},          {40, -32769, -32000},
        {200, INT32_MIN, INT32_MAX}, {261, -9, 9},
        {263, -32768, 32767},        {600, -20000, 20000, 400},
        {600, -20000, 20000, 259},   {19, -300, 300},
        {20, -32768, 32767},         {21, -32768, 32767},
        {35, -20000, 20000},         {269, -20000, 20000},
        {271, -32768, 32767},        {600, -20000, 20000, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " " << c.low << ".." << c.high << " " << c.beyondAt);
        std::uniform_int_distribution<int32_t> value(c.low, c.high);
        std::vector<int32_t> rows[3];
        for (auto &row : rows) {
            for (int32_t x = 0; x < c.width; ++x) row.push_back(value(random));
            row[size_t(c.width / 2)] = c.high; // the extreme itself once per line
        }
        if (c.beyondAt >= 0)
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t d = -2; d <= 2; ++d)
                    rows[k][size_t(c.beyondAt + d)] = 70000 + 5 * k + d;
        std::vector<int32_t> expected(rows[1]);
        for (int32_t x = 2; x < c.width - 2; ++x) {
            std::vector<int32_t> window;
            for (const auto &row : rows)
                window.insert(window.end(), row.begin() + x - 2, row.begin() + x + 3);
            std::nth_element(window.begin(), window.begin() + 7, window.end());
            expected[size_t(x)] = window[7];
        }
        for (const KvLaneSet set : testing_support::everyLaneSet())
            ASSERT_EQ(medianRowAt(rows[0], rows[1], rows[2], set), expected) << "set " << int(set);
    }
}

// Every width around the lanes' steps and the stretches' ends, on lines
// of many ties and of the whole sixteen bits: each lane set as the exact
// path.
TEST(MedianRow, LanesMatchTheExactPathAtEveryWidth) {
    std::mt19937 random(42);
    std::vector<int32_t> widths;
    for (int32_t w = 5; w <= 80; ++w) widths.push_back(w);
    for (int32_t w = 255; w <= 300; ++w) widths.push_back(w);
    for (int32_t w = 505; w <= 520; ++w) widths.push_back(w);
    for (const int32_t w : widths) {
        for (const int32_t range : {3, 32767}) {
            std::uniform_int_distribution<int32_t> value(-range - 1, range);
            std::vector<int32_t> rows[3];
            for (auto &row : rows)
                for (int32_t x = 0; x < w; ++x) row.push_back(value(random));
            const std::vector<int32_t> exact =
                medianRowAt(rows[0], rows[1], rows[2], KvLaneSet::Plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets())
                ASSERT_EQ(medianRowAt(rows[0], rows[1], rows[2], set), exact)
                    << "width " << w << " range " << range << " set " << int(set);
        }
    }
}

TEST(MedianRow, NarrowLinesCopyTheCentre) {
    for (size_t w = 1; w < 5; ++w) {
        const std::vector<int32_t> up(w, 50), centre = std::vector<int32_t>{3, 1, 4, 1},
                                              down(w, 50);
        const std::vector<int32_t> c(centre.begin(), centre.begin() + long(w));
        EXPECT_EQ(medianRow(up, c, down), c) << w;
    }
}

// Circuit planes: plane 0 has a spike at (3, line 5), plane 3 a ramp.
int32_t circuitValue(int32_t x, int32_t line, int32_t plane) {
    if (plane == 0) return x == 3 && line == 5 ? 900 : 10;
    if (plane == 3) return x + line;
    return -1;
}

TEST(MedianStage, FiltersBothColourDifferencePlanes) {
    FixedLines circuit(kKindInterpCircuit, 8, 4, circuitValue);
    CMedianComp median("Median CrCb", 8, 20, 1);
    SinkStage sink(1, 8);
    ASSERT_EQ(median.AddInput(&circuit), 0);
    ASSERT_EQ(sink.AddInput(&median), 0);
    ASSERT_EQ(sink.Start(4), 0);
    for (int32_t line = 4; line < 7; ++line) {
        if (line > 4) {
            ASSERT_EQ(sink.RequestLine(line), 0);
        }
        EXPECT_EQ(lineOf(median, 0, 0), std::vector<int32_t>(8, 10)) << line;
        // A ramp in x and the line: the median is the centre value.
        std::vector<int32_t> ramp;
        for (int32_t x = 0; x < 8; ++x) ramp.push_back(x + line);
        EXPECT_EQ(lineOf(median, 0, 1), ramp);
    }
}

TEST(MedianStage, ModeZeroWritesNothingAndTheCircuitIsRequired) {
    FixedLines circuit(kKindInterpCircuit, 8, 4, circuitValue);
    CMedianComp off("Median CrCb", 8, 20, 0);
    SinkStage sink(1, 8);
    ASSERT_EQ(off.AddInput(&circuit), 0);
    ASSERT_EQ(sink.AddInput(&off), 0);
    ASSERT_EQ(sink.Start(0), 0);
    ASSERT_EQ(sink.RequestLine(1), 0);
    EXPECT_EQ(lineOf(off, 0, 0), std::vector<int32_t>(8, 0));
    EXPECT_EQ(lineOf(off, 0, 1), std::vector<int32_t>(8, 0));

    FixedLines other(kKindVHInterp, 8, 4, circuitValue);
    CMedianComp median("Median CrCb", 8, 20, 1);
    ASSERT_EQ(median.AddInput(&other), 0);
    EXPECT_EQ(median.Start(0), 98);
}

TEST(MedianStage, BaseCopiesInModeZeroAndFiltersInModeOne) {
    for (int32_t mode : {0, 1}) {
        FixedLines in(kKindInterpCircuit, 8, 1, circuitValue);
        CMedianBaseComp base("median", 3, 8, 20, 4, 1, mode);
        EXPECT_EQ(base.kind(), kKindMedianBase);
        ASSERT_EQ(base.AddInput(&in), 0);
        ASSERT_EQ(base.Start(5), 0);
        EXPECT_EQ(lineOf(base, 0, 0)[3], mode == 1 ? 10 : 900);
    }
}

} // namespace
} // namespace older_tests
