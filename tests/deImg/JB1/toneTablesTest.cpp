// The tone tables: the spline against a natural cubic spline solved in
// double precision, the linear (gamma) table, the exposure tables and the
// channel tables held past the white point, with their refusals.
#include "JB1/toneTables.h"

#include "jb1LineSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace jb1_tests {
namespace {

// The natural cubic spline through (0, 0) and the points, in double: the
// four inner second derivatives by Gaussian elimination of the full
// system, then the cubic of the interval that holds t.
double splineAt(const CurvePoints &points, double t) {
    // Index 0 is the fixed knot (0, 0), so points[k] lands at k + 1 and the six knots bound five
    // intervals.
    double x[6] = {0}, y[6] = {0};
    for (int k = 0; k < 5; ++k) x[k + 1] = points[size_t(k)].x, y[k + 1] = points[size_t(k)].y;
    // Row r is the equation of knot r + 1. Columns 0 to 3 belong to the unknowns m[1] to m[4],
    // column 4 is the right-hand side.
    double a[4][5] = {};
    for (int r = 0; r < 4; ++r) {
        const int k = r + 1;
        const double h0 = x[k] - x[k - 1], h1 = x[k + 1] - x[k];
        if (r > 0) a[r][r - 1] = h0;
        a[r][r] = 2 * (h0 + h1);
        if (r < 3) a[r][r + 1] = h1;
        a[r][4] = 6 * ((y[k + 1] - y[k]) / h1 - (y[k] - y[k - 1]) / h0);
    }
    // No row exchange is needed: while the knots increase, the diagonal 2 * (h0 + h1) outweighs
    // the other coefficients of its row, so no pivot becomes 0.
    for (int c = 0; c < 4; ++c)
        for (int r = c + 1; r < 4; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int j = c; j < 5; ++j) a[r][j] -= f * a[c][j];
        }
    // m[0] and m[5] stay 0, which is the natural end condition. That is why the first and last
    // rows above carry no term for them.
    double m[6] = {0};
    // Back substitution runs from the last row up, since row r needs the m of the later knots.
    for (int r = 3; r >= 0; --r) {
        double s = a[r][4];
        for (int j = r + 1; j < 4; ++j) s -= a[r][j] * m[j + 1];
        m[r + 1] = s / a[r][r];
    }
    // A t equal to a knot stays in the interval below it: with a first knot at 500, t = 500 gives
    // k = 0 and t = 501 gives k = 1. Past the last knot k stops at 4, so the last cubic is
    // extended.
    int k = 0;
    while (k < 4 && t > x[k + 1]) ++k;
    // u and v are the weights of the two ends and add up to 1. At a knot one is 1 and the other 0,
    // so the cubic terms vanish and the result is that knot's y.
    const double h = x[k + 1] - x[k], u = (x[k + 1] - t) / h, v = (t - x[k]) / h;
    return u * y[k] + v * y[k + 1] +
           ((u * u * u - u) * m[k] + (v * v * v - v) * m[k + 1]) * h * h / 6;
}

// Every entry whose exact value lies clearly inside an integer step and
// away from the knots matches the double-precision spline, limited.
TEST(SplineTable, MatchesTheNaturalSplineAwayFromKnotsAndSteps) {
    struct Case {
        const char *name;
        CurvePoints points;
        // The limit is exclusive: with 256 the largest entry is 255.
        int32_t count, limit;
        bool overshoots; // below 0 and above the limit, where it is limited
    } cases[] = {
        {"8-bit curve",
         {{{500, 40}, {1200, 110}, {2500, 200}, {3583, 240}, {4095, 255}}},
         4096,
         256,
         false},
        {"16-bit curve",
         {{{8007, 9215}, {20015, 30463}, {40007, 52223}, {57343, 63231}, {65535, 65535}}},
         65536,
         65536,
         false},
        {"overshooting curve",
         {{{300, 250}, {600, 0}, {900, 255}, {1500, 60}, {4095, 255}}},
         4096,
         256,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> table(size_t(c.count), 0xBEEF);
        ASSERT_EQ(SplineTable(table.data(), c.points, c.count, c.limit), status::Ok);
        int32_t compared = 0, low = 0, high = 0;
        for (int32_t i = 0; i < c.count; ++i) {
            // The knot at 0 is not among the points, so entries 0 and 1 are left out here.
            bool nearKnot = i < 2;
            for (const CurvePoint &p : c.points) nearKnot = nearKnot || std::abs(i - p.x) < 2;
            const double exact = splineAt(c.points, i);
            const double fraction = exact - std::floor(exact);
            // Entries are truncated, so close to an integer a tiny rounding difference changes the
            // result: 99.99 gives 99 but 100.01 gives 100.
            if (nearKnot || fraction < 0.02 || fraction > 0.98) continue;
            const double limited = std::min(std::max(exact, 0.0), double(c.limit - 1));
            // Counted on the value before limiting, to show that the curve really leaves the range
            // on both sides.
            low += exact<0, high += exact> c.limit - 1;
            EXPECT_EQ(table[size_t(i)], uint16_t(limited)) << "entry " << i;
            ++compared;
        }
        // Keeps the skipping above from hollowing out the test: of 4096 entries more than 3686
        // must have been compared.
        EXPECT_GT(compared, c.count * 9 / 10);
        EXPECT_EQ(low > 0 && high > 0, c.overshoots);
    }
}

TEST(SplineTable, RefusesKnotsThatDoNotIncrease) {
    // Each case below spoils one x of this valid curve, so the refusal can come from that knot
    // alone. An x of 0 collides with the implied knot at (0, 0).
    const CurvePoints fine = {{{500, 40}, {1200, 110}, {2500, 200}, {3583, 240}, {4095, 255}}};
    struct Case {
        const char *name;
        int32_t point, x;
    } cases[] = {
        {"second x equal to the first", 1, 500},    {"third x equal to the second", 2, 1200},
        {"fourth x below the third", 3, 2000},      {"first x at 0", 0, 0},
        {"end point not past the fourth", 4, 3583},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CurvePoints points = fine;
        points[size_t(c.point)].x = c.x;
        std::vector<uint16_t> table(4096, 7);
        EXPECT_EQ(SplineTable(table.data(), points, 4096, 256), status::BadValue);
        // The fill value 7 is still there, so the refused call left this entry alone.
        EXPECT_EQ(table[100], 7);
    }
    std::vector<uint16_t> table(4096);
    // The knots are valid here, so the count of 0 and then the limit are at fault. A limit of
    // 65537 would allow the entry 65536, which does not fit 16 bits.
    EXPECT_EQ(SplineTable(table.data(), fine, 0, 256), status::BadValue);
    EXPECT_EQ(SplineTable(table.data(), fine, 4096, 65537), status::BadValue);
}

// With exponent 1.0 entry i holds floor((i + 0.5) x maximum / white point)
// below the white point and the maximum from it on; checked where that
// quotient is not an integer (the start index of a level).
TEST(GammaTable, LinearTableRisesToTheWhitePointAndStays) {
    struct Case {
        // The count is the last index, so the table has count + 1 entries. In the case with white
        // point 5000 the table ends before the white point, and its last entry is floor(4095.5 x
        // 255 / 5000) = 208.
        int32_t count, whitePoint, maximum;
    } cases[] = {
        {4095, 3300, 255}, {65535, 52800, 65535}, {65535, 65535, 65535}, {4095, 5000, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.whitePoint << " " << c.maximum);
        std::vector<uint16_t> table(size_t(c.count) + 1, 0xBEEF);
        ASSERT_EQ(GammaTable(table.data(), c.count, c.whitePoint, c.maximum, 1.0), status::Ok);
        EXPECT_EQ(table[0], 0);
        for (int32_t i = 1; i <= c.count; ++i) {
            if (i >= c.whitePoint) {
                ASSERT_EQ(table[size_t(i)], c.maximum) << i;
                continue;
            }
            // For example, entry 100 with white point 3300 and maximum 255: 100.5 x 255 / 3300 =
            // 7.77, so 7.
            const double exact = (i + 0.5) * c.maximum / c.whitePoint;
            if (std::abs(exact - std::round(exact)) < 1e-6) continue;
            ASSERT_EQ(table[size_t(i)], uint16_t(std::floor(exact))) << i;
        }
    }
    std::vector<uint16_t> table(4096);
    EXPECT_EQ(GammaTable(table.data(), -1, 3300, 255, 1.0), status::BadValue);
    EXPECT_EQ(GammaTable(table.data(), 4095, 3300, 65536, 1.0), status::BadValue);
}

// The expected entries are floor(index x 2^(e / 10)), capped at n - 1: at e = 20 entry 1023 is
// 4092, while 1024 would be 4096 and becomes 4095. A negative e scales the white point by the same
// factor, 3300 to 825 at e = -20; otherwise it stays.
TEST(ExposureTable, EdgeExposuresAndTheWhitePoint) {
    struct Probe {
        int32_t index, value;
    };
    struct Case {
        int32_t e, n, whitePoint, whitePointAfter;
        std::vector<Probe> probes;
    } cases[] = {
        {-10, 4096, 3300, 1650, {{0, 0}, {1, 0}, {3, 1}, {2001, 1000}, {4095, 2047}}},
        {-10, 65536, 52800, 26400, {{3, 1}, {65535, 32767}}},
        {-20, 4096, 3300, 825, {{7, 1}, {4095, 1023}}},
        {20, 4096, 3300, 3300, {{1, 4}, {1023, 4092}, {1024, 4095}, {4095, 4095}}},
        {20, 65536, 52800, 52800, {{16383, 65532}, {16384, 65535}}},
        {10, 4096, 3300, 3300, {{1000, 2000}, {2048, 4095}}},
        {0, 4096, 3300, 3300, {{0, 0}, {1234, 1234}, {4095, 4095}}},
        // 2^0.3 = 1.2311...
        {3, 4096, 3300, 3300, {{1000, 1231}, {3000, 3693}}},
        // Products just below an integer, which single precision would round
        // up: 1.515716552734375 x 1877 = 2844.99..., 0.61557221... x 5330 =
        // 3280.99...
        {6, 4096, 3300, 3300, {{1877, 2844}}},
        {-7, 65536, 52800, 32502, {{5330, 3280}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e << " n " << c.n);
        // A new object for each case, because building the table can change the white point it
        // holds.
        CLineProcessor lines;
        // Must come before ExposureTable, which derives the new white point from this one.
        lines.SetWhitePoint(c.whitePoint);
        ASSERT_EQ(lines.ExposureTable(c.e, c.n), status::Ok);
        ASSERT_EQ(lines.exposureTableSize(), c.n);
        for (const Probe &p : c.probes)
            EXPECT_EQ(lines.exposureTable()[p.index], p.value) << p.index;
        EXPECT_EQ(lines.whitePoint(), c.whitePointAfter);
    }
    // These lie one step outside the accepted ranges, -20 to 20 for the exposure and 1 to 65536
    // for the size. A refusal leaves the object without a table and with its default white point.
    for (auto [e, n] : {std::pair{21, 4096}, {-21, 4096}, {0, 0}, {0, 65537}}) {
        CLineProcessor lines;
        EXPECT_EQ(lines.ExposureTable(e, n), status::BadValue) << e << " " << n;
        EXPECT_EQ(lines.exposureTable(), nullptr);
        EXPECT_EQ(lines.whitePoint(), CLineProcessor::kDefaultWhitePoint);
    }
}

TEST(ChannelTable, SplineUpToTheWhitePointThenHeld) {
    const CurvePoints points = {{{500, 40}, {1200, 110}, {2500, 200}, {3583, 240}, {4095, 255}}};
    // ChannelTable with 4096 yields 4097 entries, indexes 0 to 4096, so the reference spline is
    // built with that count.
    std::vector<uint16_t> spline(4097);
    ASSERT_EQ(SplineTable(spline.data(), points, 4097, 256), status::Ok);
    CLineProcessor lines;
    // 2000 lies between the knots 1200 and 2500, so the held value comes from the middle of the
    // curve and differs from its end value.
    lines.SetWhitePoint(2000);
    ASSERT_EQ(lines.ChannelTable(Channel::G, points, 4096, 256), status::Ok);
    ASSERT_EQ(lines.channelTableSize(Channel::G), 4097);
    const uint16_t *table = lines.channelTable(Channel::G);
    for (int32_t i = 0; i <= 2000; ++i) ASSERT_EQ(table[i], spline[size_t(i)]) << i;
    for (int32_t i = 2001; i <= 4096; ++i) ASSERT_EQ(table[i], spline[2000]) << i;

    CurvePoints flat = points;
    // Two knots now share x = 1200, which the spline refuses. Channel R had no table before, so it
    // must still have none.
    flat[2].x = flat[1].x;
    EXPECT_EQ(lines.ChannelTable(Channel::R, flat, 4096, 256), status::BadValue);
    EXPECT_EQ(lines.channelTable(Channel::R), nullptr);
    EXPECT_EQ(lines.channelTableSize(Channel::R), 0);
}

} // namespace
} // namespace jb1_tests
