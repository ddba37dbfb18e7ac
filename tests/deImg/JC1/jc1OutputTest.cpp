// The develop entry's image operations on their own: the thumbnail's
// letterbox and five-point sampling, the bilinear resize worked by hand,
// and the click white balance's gains and refusals.
#include "hostStream.h"
#include "older/developOutput.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

TEST(Jc1Thumbnail, LetterboxesWithTheTruncatedRowCount) {
    // 320 x 213 pixels: step 2, 213 / 2 = 106.5 rows truncated to 106, so
    // 14 blank rows: 7 above, 7 below.
    const uint32_t w = 320, h = 213;
    std::vector<uint8_t> rgb(size_t{w} * h * 3, 200);
    std::vector<uint8_t> out(kThumbnailWidth * kThumbnailHeight * 3, 0xEE);
    ThumbnailPixels(rgb.data(), w, h, out.data());
    for (uint32_t row = 0; row < kThumbnailHeight; ++row) {
        const bool image = row >= 7 && row < 113;
        for (uint32_t i = 0; i < kThumbnailWidth * 3; ++i)
            ASSERT_EQ(out[row * kThumbnailWidth * 3 + i], image ? 200 : 0) << "row " << row;
    }
}

TEST(Jc1Thumbnail, SamplesFivePointMeansAfterEachStep) {
    // A 160 x 120 source (step 1): thumbnail pixel (j, i) is the mean of
    // source (j + 1, i + 1) and its four neighbours, clamped at the edges.
    const uint32_t w = 160, h = 120;
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    auto value = [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y * 7) % 251); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = uint8_t(value(x, y) + c);
    std::vector<uint8_t> out(kThumbnailWidth * kThumbnailHeight * 3);
    ThumbnailPixels(rgb.data(), w, h, out.data());
    auto clampAt = [&](int32_t x, int32_t y) {
        x = std::min(std::max(x, 0), int32_t(w) - 1);
        y = std::min(std::max(y, 0), int32_t(h) - 1);
        return uint32_t(value(uint32_t(x), uint32_t(y)));
    };
    for (uint32_t i : {0u, 57u, 118u, 119u}) {
        for (uint32_t j : {0u, 80u, 158u, 159u}) {
            const int32_t sx = std::min<int32_t>(int32_t(j) + 1, w - 1);
            const int32_t sy = std::min<int32_t>(int32_t(i) + 1, h - 1);
            const uint32_t sum = clampAt(sx, sy) + clampAt(sx, sy - 1) + clampAt(sx, sy + 1) +
                                 clampAt(sx - 1, sy) + clampAt(sx + 1, sy);
            EXPECT_EQ(out[(i * kThumbnailWidth + j) * 3], sum / 5) << j << "," << i;
        }
    }
}

TEST(Jc1Resize, InterpolatesBetweenNeighboursAndHoldsTheEdge) {
    // Two by two source, step 0.5: positions 0, 0.5, 1 (the last pixel and
    // row repeat beyond it).
    const uint8_t source[] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255};
    uint8_t out[3 * 3 * 3];
    ResizeRgbBilinear(out, 3, 3, source, 2, 2, 0.5f);
    const uint8_t expected[3][3] = {{0, 50, 100}, {100, 138, 177}, {200, 227, 255}};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(out[(y * 3 + x) * 3], expected[y][x]) << x << "," << y;
}

// A plane of 40 x 30 samples, crop (4, 2) 32 x 24: red 400, greens 800 and
// 810, blue 1600, by the Bayer site of the plane position.
struct ClickPlane {
    PlaneGeometry g;
    std::vector<uint8_t> bytes;
    ClickPlane() {
        g.planeWidth = 40;
        g.planeHeight = 30;
        g.cropLeft = 4;
        g.cropTop = 2;
        g.cropWidth = 32;
        g.cropHeight = 24;
        const uint16_t bySite[4] = {800, 400, 1600, 810}; // colours 0 (G1), 1 (R), 2 (B), 3 (G2)
        for (uint32_t y = 0; y < 30; ++y) {
            for (uint32_t x = 0; x < 40; ++x) {
                const uint32_t colour = x % 2 == 0 ? (y % 2 == 0 ? 1 : 3) : (y % 2 == 0 ? 0 : 2);
                bytes.push_back(uint8_t(bySite[colour] & 0xFF));
                bytes.push_back(uint8_t(bySite[colour] >> 8));
            }
        }
    }
};

TEST(Jc1ClickWhiteBalance, GainsMakeTheGreensMeanNeutral) {
    // S = 832 x (800 + 810) = 1339520: R 1339520 / 800, G1 / 1600, G2 / 1620,
    // B / 3200. Near the bottom right only the rows and columns inside the
    // plane count.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 23}}) {
        ClickPlane p;
        testing_support::HostStream plane(p.bytes);
        EngineWbResult wb{};
        ASSERT_EQ(ClickWhiteBalance(plane.stream(), p.g, wb, x, y), 0);
        EXPECT_EQ(+wb.valid, 1);
        EXPECT_EQ(+wb.gains[0], 1674);
        EXPECT_EQ(+wb.gains[1], 837);
        EXPECT_EQ(+wb.gains[2], 826);
        EXPECT_EQ(+wb.gains[3], 418);
        EXPECT_FALSE(plane.isOpen());
    }
}

TEST(Jc1ClickWhiteBalance, RefusesPointsOutsideTheCropAndCapsRedAndBlue) {
    ClickPlane p;
    testing_support::HostStream plane(p.bytes);
    EngineWbResult wb{};
    for (auto [x, y] : {std::pair{32, 0}, std::pair{0, 24}, std::pair{-1, 0}}) {
        EXPECT_EQ(ClickWhiteBalance(plane.stream(), p.g, wb, x, y), 96) << x << "," << y;
        EXPECT_EQ(plane.calls(testing_support::Call::Open), 0);
    }
    // Red of 1 (its mean at least 1) reaches the cap.
    for (size_t i = 0; i < p.bytes.size(); i += 2) {
        const uint32_t x = uint32_t(i / 2 % 40), y = uint32_t(i / 2 / 40);
        if (x % 2 == 0 && y % 2 == 0) p.bytes[i] = 1, p.bytes[i + 1] = 0;
    }
    testing_support::HostStream dim(p.bytes);
    ASSERT_EQ(ClickWhiteBalance(dim.stream(), p.g, wb, 2, 2), 0);
    EXPECT_EQ(+wb.gains[0], kClickGainLimit);
}

} // namespace
