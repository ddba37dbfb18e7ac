// The line processor's buffers and rings: allocation and its refusals, how
// a plane row travels through the rings, the stages' refusals without the
// buffers or tables of their precision, the output row's crop, and the
// whole image of the thumbnail pass.
#include "JB1/lineProcessor.h"

#include "jb1LineSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <vector>

namespace jb1_tests {
namespace {

TEST(LineBuffers, AllocationAndItsRefusals) {
    struct Case {
        int32_t width, height, tableSize;
        Status expected;
    } cases[] = {
        {16, 10, 4096, status::Ok},
        {16, 0, 65536, status::Ok},
        {0, 10, 4096, status::BadValue},
        {-5, 10, 4096, status::BadValue},
        {16, -1, 4096, status::BadValue},
        {16, 10, 1024, status::BadValue},
        {16, 10, 4097, status::BadValue},
        {0x7FFFFFFF, 10, 4096, status::NoMemory},
        {40000000, 10, 65536, status::NoMemory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " " << c.tableSize);
        CLineProcessor lines;
        EXPECT_EQ(lines.AllocateLineBuffers(c.width, c.height, c.tableSize, KvLaneSet::Plain),
                  c.expected);
        const bool made = c.expected == status::Ok;
        EXPECT_EQ(lines.width(), made ? c.width : 0);
        EXPECT_EQ(lines.row(Ring::Bayer, 10) != nullptr, made);
        EXPECT_EQ(lines.row(Row::OutB) != nullptr, made);
        if (!made) continue;
        // Every ring is cleared, and rows outside a ring are refused.
        for (Ring ring : {Ring::R, Ring::G, Ring::B, Ring::G2})
            for (int32_t k = 0; k < 9; ++k)
                for (int32_t x = 0; x < c.width; ++x) ASSERT_EQ(lines.row(ring, k)[x], 0);
        EXPECT_EQ(lines.row(Ring::Bayer, 5), nullptr);
        EXPECT_EQ(lines.row(Ring::R, 9), nullptr);
        EXPECT_EQ(lines.row(Ring::MedianCb, 3), nullptr);
        lines.FreeLineBuffers();
        EXPECT_EQ(lines.row(Ring::Bayer, 10), nullptr);
    }
}

// A row enters Bayer row 10 and reaches row 8 two lines later, when it is
// copied into row 8 of the colour rings; every ring moves up a row a line.
TEST(LineBuffers, RowsTravelThroughTheRings) {
    CLineProcessor lines;
    allocate(lines, 8, kPrecision8);
    std::vector<std::vector<uint16_t>> plane;
    for (int32_t j = 0; j < 8; ++j) plane.emplace_back(8, uint16_t(100 + j));
    for (int32_t j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        ASSERT_EQ(lines.LoadLine(plane[size_t(j)].data()), status::Ok);
        for (int32_t k = 6; k <= 10; ++k) {
            const int32_t source = j - (10 - k);
            EXPECT_EQ(lines.row(Ring::Bayer, k)[7], source >= 0 ? 100 + source : 0) << k;
        }
        for (Ring ring : {Ring::R, Ring::G, Ring::B, Ring::G2}) {
            // Row 8 was loaded two lines ago; row 7 one line before that.
            EXPECT_EQ(lines.row(ring, 8)[0], j >= 2 ? 100 + j - 2 : 0);
            EXPECT_EQ(lines.row(ring, 7)[0], j >= 3 ? 100 + j - 3 : 0);
            EXPECT_EQ(lines.row(ring, 0)[0], j >= 10 ? 100 + j - 10 : 0);
        }
        // Rows of the median and detail rings move up with the line.
        lines.row(Ring::MedianCb, 2)[0] = uint16_t(200 + j);
        lines.row(Ring::Smoothed, 6)[0] = uint16_t(300 + j);
        if (j > 0) {
            EXPECT_EQ(lines.row(Ring::MedianCb, 1)[0], 200 + j - 1);
            EXPECT_EQ(lines.row(Ring::Smoothed, 5)[0], 300 + j - 1);
        }
        lines.AdvanceLines();
    }
}

TEST(LineBuffers, StagesRefuseWithoutTheirBuffersOrTables) {
    CLineProcessor none;
    const ColourSettings colour = identityColour();
    const uint16_t row[4] = {};
    EXPECT_EQ(none.LoadLine(row), status::NoData);
    EXPECT_EQ(none.ApplyWhiteBalance8(0, {}), status::NoData);
    EXPECT_EQ(none.Demosaic16(0), status::NoData);
    EXPECT_EQ(none.ColourToYccNeutral8(colour), status::NoData);
    EXPECT_EQ(none.ChromaMedian8(), status::NoData);
    EXPECT_EQ(none.SuppressFalseColour16(), status::NoData);
    EXPECT_EQ(none.Sharpen8({}), status::NoData);
    EXPECT_EQ(none.YccToRgb16({}), status::NoData);
    uint8_t out[12];
    EXPECT_EQ(none.StoreRow8(out, 0, 4), status::NoData);

    CLineProcessor lines;
    allocate(lines, 16, kPrecision8);
    EXPECT_EQ(lines.LoadLine(nullptr), status::NoData);
    // The colour stage needs all three channel tables, of its precision.
    EXPECT_EQ(lines.ColourToYcc8(colour), status::NoData);
    for (Channel c : {Channel::R, Channel::G})
        ASSERT_EQ(lines.ChannelGammaTable(c, 4095, 255, 1.0), status::Ok);
    EXPECT_EQ(lines.ColourToYcc8(colour), status::NoData);
    ASSERT_EQ(lines.ChannelGammaTable(Channel::B, 4095, 255, 1.0), status::Ok);
    EXPECT_EQ(lines.ColourToYcc8(colour), status::Ok);
    EXPECT_EQ(lines.ColourToYcc16(colour), status::NoData);
    EXPECT_EQ(lines.ColourToYccNeutral16(colour), status::NoData);
    // The 16-bit median's histogram needs the buffers of 16-bit tables.
    EXPECT_EQ(lines.ChromaMedian16(), status::NoData);
    EXPECT_EQ(lines.ChromaMedian8(), status::Ok);
}

TEST(StoreRow, CropColumnsAsInterleavedRgb) {
    for (const Precision &p : kBothPrecisions) {
        SCOPED_TRACE(p.name);
        CLineProcessor lines;
        allocate(lines, 10, p);
        fillRow(lines.row(Row::OutR), 10, [](int32_t x) { return 10 + x; });
        fillRow(lines.row(Row::OutG), 10, [](int32_t x) { return 20 + x; });
        fillRow(lines.row(Row::OutB), 10, [](int32_t x) { return 30 + x; });
        const std::vector<int32_t> expected = {13, 23, 33, 14, 24, 34, 15, 25, 35};
        if (p.wide) {
            std::vector<uint16_t> out(9);
            ASSERT_EQ(lines.StoreRow16(out.data(), 3, 3), status::Ok);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), expected);
        } else {
            std::vector<uint8_t> out(9);
            ASSERT_EQ(lines.StoreRow8(out.data(), 3, 3), status::Ok);
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), expected);
        }
        uint16_t out16[60];
        uint8_t out8[60];
        for (auto [left, count] : {std::pair{-1, 3}, {8, 3}, {0, 11}, {0, -1}}) {
            EXPECT_EQ(lines.StoreRow16(out16, left, count), status::BadValue);
            EXPECT_EQ(lines.StoreRow8(out8, left, count), status::BadValue);
        }
        EXPECT_EQ(lines.StoreRow8(nullptr, 0, 1), status::BadValue);
    }
}

TEST(WholeImage, ExposureOverEverySample) {
    CLineProcessor lines;
    EXPECT_EQ(lines.SetWholeImage(nullptr, 2, 1), status::NoData);
    EXPECT_EQ(lines.ExposeWholeImage(-10, 4096, 3), status::NoData);
    std::vector<uint16_t> image = {100, 200, 301, 4095, 5000, 7, 9, 9};
    EXPECT_EQ(lines.SetWholeImage(image.data(), 0, 1), status::BadValue);
    ASSERT_EQ(lines.SetWholeImage(image.data(), 2, 1), status::Ok);
    EXPECT_EQ(lines.ExposeWholeImage(-10, 4096, 2), status::BadValue);
    EXPECT_EQ(lines.ExposeWholeImage(-21, 4096, 3), status::BadValue);
    ASSERT_EQ(lines.ExposeWholeImage(-10, 4096, 3), status::Ok);
    // A sample beyond the table takes its last entry; samples beyond the
    // image are not touched.
    EXPECT_EQ(image, (std::vector<uint16_t>{50, 100, 150, 2047, 2047, 3, 9, 9}));
    EXPECT_EQ(lines.whitePoint(), 1650);
    EXPECT_EQ(lines.exposureTable(), nullptr);
    ASSERT_EQ(lines.ExposeWholeImage(10, 4096, 1), status::Ok);
    EXPECT_EQ(image, (std::vector<uint16_t>{100, 200, 150, 2047, 2047, 3, 9, 9}));
}

} // namespace
} // namespace jb1_tests
