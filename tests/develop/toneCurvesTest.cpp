// Tone curves through control points and the log position scale: fixed
// points of the scale, the curve tables against a textbook natural spline in
// double precision, clamping, the monotone form and the refusals.
#include "publicNumbers.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace result = testing_support::developResult;
using Table = std::vector<uint16_t>;
using Points = std::vector<DevCurvePoint>;

uint16_t logPosition(uint16_t value) {
    uint16_t position = 0xBEEF;
    EXPECT_EQ(KVDevelopNomalPosToLogPos(value, &position), result::kOk);
    return position;
}

uint16_t linearValue(uint16_t position) {
    uint16_t value = 0xBEEF;
    EXPECT_EQ(KVDevelopLogPosToNormalPos(position, &value), result::kOk);
    return value;
}

// The natural cubic spline through the points by the moment equations,
// solved in double precision; outside the knots the end interval continues.
double referenceSpline(const Points &points, double at) {
    const size_t n = points.size();
    std::vector<double> h(n - 1), moment(n, 0.0), diagonal(n, 0.0), right(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i) h[i] = double(points[i + 1].x) - points[i].x;
    for (size_t i = 1; i + 1 < n; ++i) {
        diagonal[i] = 2 * (h[i - 1] + h[i]);
        right[i] = 6 * ((double(points[i + 1].y) - points[i].y) / h[i] -
                        (double(points[i].y) - points[i - 1].y) / h[i - 1]);
    }
    for (size_t i = 2; i + 1 < n; ++i) { // forward elimination
        const double factor = h[i - 1] / diagonal[i - 1];
        diagonal[i] -= factor * h[i - 1];
        right[i] -= factor * right[i - 1];
    }
    for (size_t i = n - 2; i >= 1; --i)
        moment[i] = (right[i] - (i + 2 < n ? h[i] * moment[i + 1] : 0.0)) / diagonal[i];
    size_t k = 0;
    while (k + 2 < n && at >= points[k + 1].x) ++k;
    const double t0 = points[k].x, t1 = points[k + 1].x, d = h[k];
    const double a = (t1 - at) / d, b = (at - t0) / d;
    return a * points[k].y + b * points[k + 1].y +
           ((a * a * a - a) * moment[k] + (b * b * b - b) * moment[k + 1]) * d * d / 6;
}

// Every entry agrees with the reference, cut to 0 .. limit - 1 and truncated,
// within one unit (single-precision vectors against double).
void expectReference(const Points &points, const Table &table, double limit) {
    for (size_t i = 0; i < table.size(); ++i) {
        const double expected =
            std::trunc(std::clamp(referenceSpline(points, double(i)), 0.0, limit - 1));
        ASSERT_NEAR(table[i], expected, 1.0) << "entry " << i;
    }
}

TEST(LogPositionTest, FixedPointsOfTheScale) {
    const struct {
        uint16_t value, position;
    } cases[] = {{0, 0}, {15, 0}, {16, 0}, {256, 2047}, {1024, 3071}};
    for (const auto &c : cases) EXPECT_EQ(logPosition(c.value), c.position) << c.value;
    EXPECT_EQ(linearValue(0), 16);
    // Values beyond 12 bits lie beyond the scale's end and stay within a u16.
    EXPECT_GT(logPosition(65535), 6000);
    EXPECT_LT(logPosition(65535), 6200);
}

TEST(LogPositionTest, PositionsAndValuesInvertEachOtherWithinTruncation) {
    for (uint32_t v = 16; v <= 4095; ++v) {
        const uint16_t p = logPosition(uint16_t(v));
        ASSERT_LE(linearValue(p), v) << v;
        if (p < 4095) {
            ASSERT_GE(linearValue(uint16_t(p + 1)), v) << v;
        }
        if (v > 16) {
            ASSERT_GE(p, logPosition(uint16_t(v - 1))) << v;
        }
    }
    EXPECT_GE(linearValue(4095), 4094);
    EXPECT_LE(linearValue(4095), 4095);
}

TEST(LogPositionTest, TableConversionTakesTheValueAtEachPosition) {
    Table identity(4096), target(4096, 0xBEEF);
    for (size_t i = 0; i < identity.size(); ++i) identity[i] = uint16_t(i);
    ASSERT_EQ(KVDevelopNormalTblToLogTbl(identity.data(), target.data()), result::kOk);
    for (uint16_t p = 0; p <= 4095; ++p) ASSERT_EQ(target[p], linearValue(p)) << p;

    // In place, each position still takes the source's value.
    Table reversed(4096);
    for (size_t i = 0; i < reversed.size(); ++i) reversed[i] = uint16_t(4095 - i);
    ASSERT_EQ(KVDevelopNormalTblToLogTbl(reversed.data(), reversed.data()), result::kOk);
    for (uint16_t p = 0; p <= 4095; ++p) ASSERT_EQ(reversed[p], 4095 - target[p]) << p;
}

TEST(LogPositionTest, RefusesNullsAndPositionsBeyondTheScale) {
    Table table(4096);
    uint16_t out = 0xBEEF;
    EXPECT_EQ(KVDevelopLogPosToNormalPos(4096, &out), result::kInvalidParameter);
    EXPECT_EQ(KVDevelopLogPosToNormalPos(65535, &out), result::kInvalidParameter);
    EXPECT_EQ(out, 0xBEEF);
    EXPECT_EQ(KVDevelopLogPosToNormalPos(0, nullptr), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopNomalPosToLogPos(100, nullptr), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopNormalTblToLogTbl(nullptr, table.data()), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopNormalTblToLogTbl(table.data(), nullptr), result::kInvalidPointer);
}

// The six points KVDevelopGetSplineArray's curve runs through.
Points withEnds(const Points &four) {
    Points all{{0, 0}};
    all.insert(all.end(), four.begin(), four.end());
    all.push_back({4095, 4095});
    return all;
}

TEST(SplineArrayTest, PointsOnTheDiagonalGiveTheIdentity) {
    const Points points = {{1024, 1024}, {2048, 2048}, {3072, 3072}, {3500, 3500}};
    Table table(4096, 0xBEEF);
    ASSERT_EQ(KVDevelopGetSplineArray(points.data(), table.data()), result::kOk);
    for (size_t i = 0; i < table.size(); ++i) ASSERT_NEAR(table[i], double(i), 1.0) << i;
}

TEST(SplineArrayTest, CurvesFollowTheNaturalSplineAndAreCutTo12Bits) {
    const Points cases[] = {
        {{500, 1500}, {1500, 2200}, {2500, 3300}, {3500, 3900}}, // a plain S-shape
        {{400, 3000}, {900, 4095}, {1400, 4095}, {1900, 4095}},  // overshoots above 4095
        {{200, 0}, {400, 0}, {600, 0}, {800, 3000}},             // undershoots below 0
    };
    for (const Points &four : cases) {
        SCOPED_TRACE(testing::Message() << "first point " << four[0].x << "," << four[0].y);
        Table table(4096, 0xBEEF);
        ASSERT_EQ(KVDevelopGetSplineArray(four.data(), table.data()), result::kOk);
        expectReference(withEnds(four), table, 4096);
    }
    // The overshoot and the undershoot really happen and are cut.
    Table table(4096);
    ASSERT_EQ(KVDevelopGetSplineArray(cases[1].data(), table.data()), result::kOk);
    EXPECT_GT(referenceSpline(withEnds(cases[1]), 1150), 4096);
    EXPECT_EQ(table[1150], 4095);
    ASSERT_EQ(KVDevelopGetSplineArray(cases[2].data(), table.data()), result::kOk);
    EXPECT_LT(referenceSpline(withEnds(cases[2]), 500), -1);
    EXPECT_EQ(table[500], 0);
}

TEST(SplineArrayExTest, MonotoneTablesNeverFallNorPassTheNextPoint) {
    // The spline overshoots the second point's y before the third and dips after it.
    const Points points = {{0, 0}, {1000, 2500}, {2000, 2600}, {3000, 3500}, {3600, 3600}};
    // Beyond the last point's x the last point bounds the table.
    for (uint16_t entries : {uint16_t(4096), uint16_t(1500), uint16_t(1)}) {
        SCOPED_TRACE(entries);
        Table table(entries, 0xBEEF);
        ASSERT_EQ(KVDevelopGetSplineArrayEx(points.data(), uint16_t(points.size()), table.data(),
                                            entries, 4096),
                  result::kOk);
        EXPECT_EQ(table[0], 0);
        for (size_t i = 1; i < table.size(); ++i) {
            size_t next = 1;
            while (next + 1 < points.size() && points[next].x < i - 1) ++next;
            ASSERT_GE(table[i], table[i - 1]) << i;
            ASSERT_LE(table[i], points[next].y) << i;
        }
    }
    // Where the spline rises, the monotone table is the spline itself.
    Table table(4096);
    ASSERT_EQ(
        KVDevelopGetSplineArrayEx(points.data(), uint16_t(points.size()), table.data(), 4096, 4096),
        result::kOk);
    EXPECT_NEAR(table[500], std::trunc(referenceSpline(points, 500)), 1.0);
}

TEST(SplineArrayExTest, TablesOfAnyLengthAndLimit) {
    const Points points = {{0, 0}, {100, 200}, {200, 900}};
    Table table(300, 0xBEEF);
    ASSERT_EQ(KVDevelopGetSplineArrayEx(points.data(), 3, table.data(), 300, 256), result::kOk);
    expectReference(points, Table(table.begin(), table.begin() + 60), 256);
    EXPECT_EQ(*std::max_element(table.begin(), table.end()), 255);
    EXPECT_EQ(table[299], 255);
    // No entries: nothing written, not even through a null table.
    EXPECT_EQ(KVDevelopGetSplineArrayEx(points.data(), 3, nullptr, 0, 256), result::kOk);
}

TEST(SplineArrayTest, RefusesPointsThatCarryNoSplineAndLeavesTheTable) {
    const Points good = {{0, 0}, {10, 10}, {20, 20}};
    const struct {
        const char *what;
        Points points;
        uint16_t count, limit;
        uint32_t expected;
    } cases[] = {
        {"no points", good, 0, 4096, result::kInvalidParameter},
        {"one point", good, 1, 4096, result::kInvalidParameter},
        {"equal x", {{0, 0}, {10, 10}, {10, 20}}, 3, 4096, result::kInvalidParameter},
        {"falling x", {{0, 0}, {10, 10}, {5, 20}}, 3, 4096, result::kInvalidParameter},
        {"limit 0", good, 3, 0, result::kInvalidParameter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Table table(64, 0xBEEF);
        EXPECT_EQ(KVDevelopGetSplineArrayEx(c.points.data(), c.count, table.data(), 64, c.limit),
                  c.expected);
        EXPECT_EQ(std::count(table.begin(), table.end(), 0xBEEF), 64);
    }
    Table table(4096, 0xBEEF);
    EXPECT_EQ(KVDevelopGetSplineArrayEx(nullptr, 3, table.data(), 64, 4096),
              result::kInvalidPointer);
    EXPECT_EQ(KVDevelopGetSplineArrayEx(good.data(), 3, nullptr, 64, 4096),
              result::kInvalidPointer);
    // The fixed ends (0, 0) and (4095, 4095) count: a point on either is refused.
    const Points onStart = {{0, 100}, {1000, 1000}, {2000, 2000}, {3000, 3000}};
    const Points onEnd = {{1000, 1000}, {2000, 2000}, {3000, 3000}, {4095, 4000}};
    EXPECT_EQ(KVDevelopGetSplineArray(onStart.data(), table.data()), result::kInvalidParameter);
    EXPECT_EQ(KVDevelopGetSplineArray(onEnd.data(), table.data()), result::kInvalidParameter);
    EXPECT_EQ(std::count(table.begin(), table.end(), 0xBEEF), 4096);
    EXPECT_EQ(KVDevelopGetSplineArray(nullptr, table.data()), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopGetSplineArray(onStart.data(), nullptr), result::kInvalidPointer);
}

} // namespace
