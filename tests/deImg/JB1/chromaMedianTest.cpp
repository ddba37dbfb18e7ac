// The chroma median: the running histogram against a plain sort of every
// 5 x 5 window on random rows (values beyond the 8-bit histogram limited
// first), the copied edge columns and narrow rows, the scratch left clean
// for the next row, the 8-bit lanes against the plain loop on hostile rows,
// and a lone spike removed by the stage in both precisions.
#include "JB1/chromaMedian.h"

#include "jb1LineSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace jb1_tests {
namespace {

using Rows = std::vector<std::vector<int16_t>>;

std::vector<int16_t> medianRow(const Rows &rows, bool wide, std::vector<uint64_t> &scratch) {
    const int32_t width = int32_t(rows[0].size());
    const int16_t *const in[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                  rows[4].data()};
    std::vector<int16_t> out(size_t(width), -999);
    if (wide)
        ChromaMedianRow16(in, width, out.data(), scratch.data());
    else
        ChromaMedianRow8(in, width, out.data(), scratch.data(), kvProcessorLaneSet());
    return out;
}

// The 13th smallest of each window, every value limited to lo .. hi.
std::vector<int16_t> sortedMedians(const Rows &rows, int32_t lo, int32_t hi) {
    const int32_t width = int32_t(rows[0].size());
    std::vector<int16_t> out(rows[0]);
    for (int32_t x = 2; x < width - 2; ++x) {
        std::vector<int32_t> window;
        for (const auto &row : rows)
            for (int32_t c = x - 2; c <= x + 2; ++c)
                window.push_back(std::clamp<int32_t>(row[size_t(c)], lo, hi));
        std::sort(window.begin(), window.end());
        out[size_t(x)] = int16_t(window[12]);
    }
    return out;
}

TEST(ChromaMedianRow, MatchesASortOfEveryWindow) {
    struct Case {
        bool wide;
        int32_t width, low, high;
        int32_t outlierEvery; // every n-th value from the whole i16 range (0: none)
    } cases[] = {
        {false, 5, -128, 127, 0},     {false, 6, -128, 127, 0},     {false, 64, -20, 20, 0},
        {false, 301, -128, 127, 0},   {false, 301, -3000, 3000, 0}, {false, 4082, -6, 9, 7},
        {true, 5, -32768, 32767, 0},  {true, 7, -100, 100, 0},      {true, 301, -32768, 32767, 0},
        {true, 4082, -2000, 2000, 0}, {true, 4082, 500, 900, 5},    {true, 999, -32768, -32700, 3},
    };
    std::mt19937 random(1275);
    std::vector<uint64_t> scratch8(kChromaMedianScratch8 / 8, 0),
        scratch16(kChromaMedianScratch16 / 8, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wide ? "16-bit " : "8-bit ") << c.width << " "
                                        << c.low << ".." << c.high);
        std::uniform_int_distribution<int32_t> value(c.low, c.high), any(-32768, 32767);
        Rows rows(5);
        int32_t n = 0;
        for (auto &row : rows)
            for (int32_t x = 0; x < c.width; ++x, ++n)
                row.push_back(int16_t(
                    c.outlierEvery != 0 && n % c.outlierEvery == 0 ? any(random) : value(random)));
        const int32_t lo = c.wide ? -32768 : -128, hi = c.wide ? 32767 : 127;
        // The same scratch serves every row: each leaves it empty.
        EXPECT_EQ(medianRow(rows, c.wide, c.wide ? scratch16 : scratch8),
                  sortedMedians(rows, lo, hi));
    }
    EXPECT_TRUE(std::all_of(scratch16.begin(), scratch16.end(), [](uint64_t v) { return v == 0; }));
}

// The 8-bit lanes of each width against the plain loop: widths around a
// vector (16 or 32 outputs from 20 or 36 columns) and a chunk of 512
// outputs, with short tails;
// values at and beyond the histogram's limits, long runs of one value,
// rows that rise and fall against each other, and random values.
TEST(ChromaMedianRow, LanesMatchThePlainLoop) {
    using Pattern = int16_t (*)(int32_t k, int32_t x, std::mt19937 & random);
    const struct {
        const char *what;
        Pattern value;
    } patterns[] = {
        {"limits and beyond",
         [](int32_t k, int32_t x, std::mt19937 &) {
             const int16_t v[] = {-32768, 32767, -129, 128, -128, 127, 0, -1};
             return v[size_t(3 * k + x) % 8];
         }},
        {"runs of one value",
         [](int32_t k, int32_t x, std::mt19937 &) {
             return int16_t((x / 7 + k) % 2 == 0 ? 127 : -128);
         }},
        {"crossing ramps",
         [](int32_t k, int32_t x, std::mt19937 &) {
             return int16_t(k % 2 == 0 ? (x * 5) % 300 - 150 : 150 - (x * 3 + 40 * k) % 300);
         }},
        {"random",
         [](int32_t, int32_t, std::mt19937 &random) {
             return int16_t(std::uniform_int_distribution<int32_t>(-200, 200)(random));
         }},
    };
    std::mt19937 random(90);
    std::vector<uint64_t> scratch(kChromaMedianScratch8 / 8, 0);
    for (int32_t width : {19, 20, 21, 35, 36, 37, 50, 515, 516, 517, 530, 1029, 4082}) {
        for (const auto &pattern : patterns) {
            SCOPED_TRACE(testing::Message() << width << ", " << pattern.what);
            Rows rows(5);
            for (int32_t k = 0; k < 5; ++k)
                for (int32_t x = 0; x < width; ++x)
                    rows[size_t(k)].push_back(pattern.value(k, x, random));
            const int16_t *const in[5] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                          rows[3].data(), rows[4].data()};
            std::vector<int16_t> plain(size_t(width), -999);
            ChromaMedianRow8(in, width, plain.data(), scratch.data(), KvLaneSet::Plain);
            for (const KvLaneSet set : vectorLaneSets()) {
                std::vector<int16_t> lanes(size_t(width), -999);
                ChromaMedianRow8(in, width, lanes.data(), scratch.data(), set);
                EXPECT_EQ(lanes, plain) << "set " << int(set);
            }
        }
    }
}

TEST(ChromaMedianRow, NarrowRowsCopyTheFirstRow) {
    std::vector<uint64_t> scratch(kChromaMedianScratch16 / 8, 0);
    for (int32_t width : {1, 2, 4}) {
        Rows rows(5);
        for (int32_t k = 0; k < 5; ++k)
            for (int32_t x = 0; x < width; ++x) rows[size_t(k)].push_back(int16_t(10 * k + x));
        for (bool wide : {false, true}) EXPECT_EQ(medianRow(rows, wide, scratch), rows[0]) << width;
    }
}

// A spike in a flat window is gone; the edge columns copy G or B row 2.
TEST(ChromaMedian, LoneSpikeRemoved) {
    for (const Precision &p : kBothPrecisions) {
        SCOPED_TRACE(p.name);
        const int32_t width = 12, cb = p.wide ? 1000 : 10, cr = p.wide ? -1300 : -5;
        CLineProcessor lines;
        allocate(lines, width, p);
        for (int32_t k = 2; k <= 6; ++k) {
            fillRow(lines.row(Ring::G, k), width, [&](int32_t) { return cb; });
            fillRow(lines.row(Ring::B, k), width, [&](int32_t) { return cr; });
        }
        lines.row(Ring::G, 4)[6] = uint16_t(p.wide ? 30000 : 100);
        lines.row(Ring::B, 5)[3] = uint16_t(p.wide ? -32768 : -120);
        lines.row(Ring::G, 2)[0] = lines.row(Ring::B, 2)[11] = 77;
        ASSERT_EQ(p.wide ? lines.ChromaMedian16() : lines.ChromaMedian8(), status::Ok);
        for (int32_t x = 0; x < width; ++x) {
            EXPECT_EQ(signedAt(lines.row(Ring::MedianCb, 2), x), x == 0 ? 77 : cb) << x;
            EXPECT_EQ(signedAt(lines.row(Ring::MedianCr, 2), x), x == 11 ? 77 : cr) << x;
        }
    }
}

} // namespace
} // namespace jb1_tests
