// The 5 x 5 median of the JA1 develop against a plain sort of every window
// on random rows of signed samples (values above 32767 read as negative) at
// every lane set, its copied ends, a window holding 13 equal values, and the
// switch.
#include "JA1/ja1Median.h"

#include "laneSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using kv::img::ja1::Median5x5Signed;
using kv::img::ja1::Sample;
using Row = std::vector<Sample>;

// The median of each window by sorting its 25 signed values.
Row medianBySort(const Row (&r)[5]) {
    const int32_t n = int32_t(r[2].size());
    Row out = r[2];
    for (int32_t x = 2; x + 2 < n; ++x) {
        std::vector<int32_t> window;
        for (const Row &row : r)
            for (int32_t c = x - 2; c <= x + 2; ++c) window.push_back(int16_t(row[size_t(c)]));
        std::sort(window.begin(), window.end());
        out[size_t(x)] = Sample(uint32_t(window[12]) & 0xFFFFu);
    }
    return out;
}

TEST(Ja1Median, MatchesAPlainSortOfEveryWindow) {
    std::mt19937 rng(725);
    // Widths around the vector groups of 8 and 16 and the chunks of 256
    // columns;
    // values from a narrow range (many ties) and from the whole 16 bits.
    for (int32_t n : {5, 6, 12, 13, 20, 21, 37, 100, 259, 260, 261, 517, 3072}) {
        for (int spread : {7, 65536}) {
            Row r[5];
            for (Row &row : r) {
                row.resize(size_t(n));
                for (Sample &v : row) v = Sample(spread == 7 ? 32765 + rng() % 7 : rng() % 65536);
            }
            const Sample *rows[5] = {r[0].data(), r[1].data(), r[2].data(), r[3].data(),
                                     r[4].data()};
            const Row expected = medianBySort(r);
            for (const KvLaneSet set : testing_support::everyLaneSet()) {
                Row out(size_t(n), 0xBEEF);
                Median5x5Signed(rows, n, true, out.data(), set);
                ASSERT_EQ(out, expected)
                    << "n " << n << " spread " << spread << " set " << int(set);
            }
        }
    }
}

TEST(Ja1Median, ThirteenEqualValuesWinWhateverTheOthers) {
    // 13 samples of 40000 (-25536 signed) and 12 of each extreme.
    std::mt19937 rng(13);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<Sample> window(25, 40000);
        for (int i = 0; i < 12; ++i) window[size_t(i)] = Sample(rng() % 2 ? 0x7FFF : 0x8000);
        std::shuffle(window.begin(), window.end(), rng);
        Row r[5];
        for (int i = 0; i < 5; ++i) r[i].assign(window.begin() + 5 * i, window.begin() + 5 * i + 5);
        const Sample *rows[5] = {r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data()};
        Row out(5);
        Median5x5Signed(rows, 5, true, out.data(), kvProcessorLaneSet());
        EXPECT_EQ(out[2], 40000);
        EXPECT_EQ(out[0], r[2][0]);
        EXPECT_EQ(out[4], r[2][4]);
    }
}

TEST(Ja1Median, OffOrNarrowCopiesTheCentreRow) {
    Row r[5];
    for (int i = 0; i < 5; ++i)
        r[i] = Row{Sample(i), Sample(10 + i), Sample(20 + i), Sample(30 + i)};
    const Sample *rows[5] = {r[0].data(), r[1].data(), r[2].data(), r[3].data(), r[4].data()};
    Row out(4);
    Median5x5Signed(rows, 4, true, out.data(), kvProcessorLaneSet());
    EXPECT_EQ(out, r[2]);
    Row wide[5];
    for (int i = 0; i < 5; ++i) wide[i] = Row(9, Sample(100 * i));
    const Sample *w[5] = {wide[0].data(), wide[1].data(), wide[2].data(), wide[3].data(),
                          wide[4].data()};
    wide[2][4] = 7;
    Row off(9);
    Median5x5Signed(w, 9, false, off.data(), kvProcessorLaneSet());
    EXPECT_EQ(off, wide[2]);
    Median5x5Signed(w, 9, true, off.data(), kvProcessorLaneSet());
    EXPECT_EQ(off[4], 200);
}

} // namespace
