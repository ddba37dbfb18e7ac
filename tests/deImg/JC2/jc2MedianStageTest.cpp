// JC2's median stage: the circuit's planes 1 and 2 filtered into its planes
// 0 and 1, the median switch, the vector path against the exact path on the
// same lines, and the missing circuit.
#include "JC2/jc2MedianStage.h"

#include "jc2StageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;
using PlaneField = std::function<int32_t(int32_t x, int32_t line, int32_t plane)>;

struct MedianGraph {
    MedianGraph(int32_t width, const PlaneField &planes, int16_t medianSwitch)
        : circuit(kKindInterpCircuit, width, 3, planes),
          median("Median", width, 20, medianModeOf(medianSwitch)), sink(1, width) {
        connect(median, {&circuit});
        connect(sink, {&median});
    }
    FixedLines circuit;
    CMedianComp median;
    SinkStage sink;
};

TEST(Jc2Median, FiltersTheColourDifferencesIndependently) {
    // Plane 1: 0 with an outlier at line 5, column 4; plane 2: 10 with
    // an outlier at line 5, column 2; plane 0 (never read) 777.
    const PlaneField planes = [](int32_t x, int32_t line, int32_t plane) {
        if (plane == 0) return 777;
        const int32_t outlierColumn = plane == 1 ? 4 : 2;
        const int32_t base = plane == 1 ? 0 : 10;
        return line == 5 && x == outlierColumn ? 1000 : base;
    };
    MedianGraph g(8, planes, 0);
    EXPECT_EQ(g.median.kind(), 16);
    EXPECT_STREQ(g.median.name(), "Median");
    ASSERT_EQ(g.sink.Start(5), 0);
    EXPECT_EQ(lineOf(g.median, 0, 0), Lines(8, 0));
    EXPECT_EQ(lineOf(g.median, 0, 1), Lines(8, 10));
    // In an end column the outlier stays (the centre line is copied there).
    MedianGraph edge(
        8,
        [](int32_t x, int32_t line, int32_t plane) {
            return plane == 1 && line == 5 && x == 1 ? -500 : 3;
        },
        0);
    ASSERT_EQ(edge.sink.Start(5), 0);
    EXPECT_EQ(lineOf(edge.median, 0, 0), (Lines{3, -500, 3, 3, 3, 3, 3, 3}));
}

TEST(Jc2Median, SwitchWordMinusOneLeavesThePlanesUnwritten) {
    const PlaneField planes = [](int32_t x, int32_t, int32_t) { return 40 + x; };
    for (int16_t word : {-1, 0, 1, 7, -2}) {
        SCOPED_TRACE(word);
        MedianGraph g(6, planes, word);
        EXPECT_EQ(g.median.mode(), word == -1 ? 0 : 1);
        ASSERT_EQ(g.sink.Start(0), 0);
        ASSERT_EQ(g.sink.RequestLine(1), 0);
        const Lines unwritten(6, 0), filtered = {40, 41, 42, 43, 44, 45};
        EXPECT_EQ(lineOf(g.median, 0, 0), word == -1 ? unwritten : filtered);
        EXPECT_EQ(lineOf(g.median, 0, 1), word == -1 ? unwritten : filtered);
    }
}

TEST(Jc2Median, VectorPathAgainstTheExactPathOnTheSameLines) {
    // Lines of 16-bit values take the vector path; the same lines moved by
    // 2^20 no longer fit 16 bits and take the exact path. A median moves
    // with its values, so both must give the same medians, and each the
    // eighth smallest of its window.
    std::mt19937 random(66);
    std::uniform_int_distribution<int32_t> value(-32768, 32767);
    const int32_t w = 37;
    std::vector<Lines> rows(3, Lines(w));
    for (Lines &row : rows)
        for (int32_t &v : row) v = value(random);
    for (int32_t x : {0, 5, 6, 20}) rows[1][size_t(x)] = x % 2 ? 32767 : -32768; // the extremes
    const auto planes = [&rows](int32_t offset) {
        return [&rows, offset](int32_t x, int32_t line, int32_t plane) {
            const int32_t v = rows[size_t(line + 1)][size_t(x)];
            return (plane == 1 ? v : ~v) + offset; // ~v fits 16 bits too
        };
    };
    MedianGraph vector(w, planes(0), 0), exact(w, planes(1 << 20), 0);
    ASSERT_EQ(vector.sink.Start(0), 0);
    ASSERT_EQ(exact.sink.Start(0), 0);
    for (int32_t plane = 0; plane < 2; ++plane) {
        SCOPED_TRACE(plane);
        const Lines fast = lineOf(vector.median, 0, plane), slow = lineOf(exact.median, 0, plane);
        for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ(fast[size_t(x)], slow[size_t(x)] - (1 << 20)) << x;
            if (x < 2 || x >= w - 2) continue;
            Lines window;
            for (const Lines &row : rows)
                for (int32_t c = x - 2; c <= x + 2; ++c)
                    window.push_back(plane == 0 ? row[size_t(c)] : ~row[size_t(c)]);
            std::sort(window.begin(), window.end());
            EXPECT_EQ(fast[size_t(x)], window[7]) << x;
        }
    }
}

TEST(Jc2Median, NeedsTheCircuit) {
    FixedLines other(kKindVHInterp, 6, 3, [](int32_t, int32_t, int32_t) { return 1; });
    CMedianComp median("Median", 6, 20, 1), alone("Median", 6, 20, 1);
    connect(median, {&other});
    SinkStage sink(1, 6), sinkAlone(1, 6);
    connect(sink, {&median});
    connect(sinkAlone, {&alone});
    EXPECT_EQ(sink.Start(0), 98);
    EXPECT_EQ(sinkAlone.Start(0), 98);
}

} // namespace
} // namespace jc2_tests
