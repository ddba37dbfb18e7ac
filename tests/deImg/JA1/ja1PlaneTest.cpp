// The JA1 sensor plane: its geometry at every level (mask width without +1,
// the record left as it is), the region cut at an odd column and regions
// the crop cannot take, the black mask's refusals and its sums on a mask
// with unequal counts per colour, the decode that subtracts nothing and
// measures before it mirrors, and the level-512 kept columns against
// JC1's on the same plane, and a mirror whose plane does not open.
#include "JA1/ja1Plane.h"
#include "JC1/jc1Plane.h"
#include "JC1/jc1Properties.h"

#include "ja1PlaneSupport.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

namespace ja1_tests {
namespace {

namespace older = kv::img::older;
namespace ja1 = kv::img::ja1;

using Fields = std::array<uint32_t, 15>; // plane w h, crop l t w h, mask l t w h, h2, out l t w h

Fields fieldsOf(const PlaneGeometry &g) {
    return {g.planeWidth,  g.planeHeight, g.cropLeft,  g.cropTop,     g.cropWidth,
            g.cropHeight,  g.maskLeft,    g.maskTop,   g.maskWidth,   g.maskHeight,
            g.cropHeight2, g.outputLeft,  g.outputTop, g.outputWidth, g.outputHeight};
}

TEST(Ja1Plane, GeometryAtEveryLevel) {
    // 2000 x 1500, crop (12, 8) to (1987, 1491), mask (2, 3) to (9, 1497):
    // mask width 9 - 2 and height 1497 - 3, the odd mask top kept.
    const TRWDevelopInfo info =
        infoWithSensor({34, 2000, 1500, 0, 0, 12, 8, 1987, 1491, 2, 3, 9, 1497});
    const std::pair<uint32_t, Fields> levels[] = {
        {4096, {2000, 1500, 12, 8, 1976, 1484, 2, 3, 7, 1494, 1484, 12, 8, 1976, 1484}},
        {2048, {1004, 754, 6, 4, 988, 742, 1, 1, 3, 1494, 742, 6, 4, 988, 742}},
        {1024, {504, 380, 3, 2, 494, 371, 0, 0, 1, 1494, 371, 3, 2, 494, 371}},
        {512, {254, 192, 1, 1, 247, 185, 0, 0, 0, 1494, 185, 1, 1, 247, 185}},
    };
    for (const auto &[level, expected] : levels) {
        PlaneGeometry g;
        ASSERT_EQ(MakePlaneGeometry(info, level, &g), 0);
        EXPECT_EQ(fieldsOf(g), expected) << level;
    }
    EXPECT_EQ(info.sensorInfo[10], 3); // the record is not rounded

    // A mask whose right lies before its left still makes a geometry (the
    // black measurement judges it); a crop outside the sensor does not.
    PlaneGeometry g;
    EXPECT_EQ(
        MakePlaneGeometry(infoWithSensor({34, 64, 32, 0, 0, 4, 2, 59, 29, 9, 0, 2, 31}), 4096, &g),
        0);
    EXPECT_EQ(
        MakePlaneGeometry(infoWithSensor({34, 64, 32, 0, 0, 4, 2, 64, 29, 0, 0, 2, 31}), 4096, &g),
        status::BadArgument);
}

// A level plane of 20 x 12 samples 100 y + x around a crop of 14 x 8 from
// (2, 2): a right margin of 4 and a bottom margin of 2.
PlaneGeometry levelGeometry() {
    PlaneGeometry g;
    g.planeWidth = 20;
    g.planeHeight = 12;
    g.cropLeft = g.outputLeft = 2;
    g.cropTop = g.outputTop = 2;
    g.cropWidth = g.outputWidth = 14;
    g.cropHeight = g.cropHeight2 = g.outputHeight = 8;
    return g;
}

kvlStream *levelPlane() {
    kvlStream *plane = kvlCreateMemStream(20 * 12 * 8, 1, nullptr);
    auto *s = static_cast<uint16_t *>(kvlMemStreamData(plane));
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x) s[y * 20 + x] = uint16_t(100 * y + x);
    return plane;
}

TEST(Ja1Plane, RegionCuts) {
    struct Case {
        const char *name;
        uint32_t left, right, top, bottom;
        // crop left, width, plane width; crop top, height, plane height
        std::array<uint32_t, 6> expected;
        uint32_t fromX, fromY; // where the new plane's samples come from
    };
    const Case cases[] = {
        // Column 3 of the crop is plane column 5: the copy starts at column
        // 2 and the crop left grows by one, so the new crop origin is that
        // sample; the rows alike from row 1 of the crop.
        {"odd column and row", 3, 8, 1, 4, {3, 6, 14, 3, 4, 10}, 2, 0},
        // Seven columns more than the crop: nothing changes on either axis.
        {"wider than the crop", 0, 14, 1, 4, {2, 14, 20, 2, 8, 12}, 0, 0},
        // A right before the left is as wide as the unsigned difference.
        {"reversed columns", 8, 3, 1, 4, {2, 14, 20, 2, 8, 12}, 8, 0},
        // A valid column range with rows beyond the crop: the columns only.
        {"taller than the crop", 4, 9, 0, 8, {2, 6, 12, 2, 8, 12}, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaneGeometry g = levelGeometry();
        Plane source(levelPlane()), cut;
        ASSERT_EQ(
            ja1::CropJa1LevelPlane(&cut.stream, source.stream, g, c.left, c.right, c.top, c.bottom),
            0);
        EXPECT_EQ((std::array<uint32_t, 6>{g.cropLeft, g.cropWidth, g.planeWidth, g.cropTop,
                                           g.cropHeight, g.planeHeight}),
                  c.expected);
        EXPECT_EQ(g.outputWidth, g.cropWidth);
        EXPECT_EQ(g.outputHeight, g.cropHeight);
        // The output starts where the crop does: at the region's first
        // sample.
        EXPECT_EQ(g.outputLeft, g.cropLeft);
        EXPECT_EQ(g.outputTop, g.cropTop);
        ASSERT_EQ(cut.count(), uint64_t{g.planeWidth} * g.planeHeight * 4);
        for (uint32_t y = 0; y < g.planeHeight; ++y)
            for (uint32_t x = 0; x < g.planeWidth; ++x) {
                const uint32_t sx = x + c.fromX, sy = y + c.fromY;
                const uint16_t expected = sx < 20 && sy < 12 ? uint16_t(100 * sy + sx) : 0;
                ASSERT_EQ(cut.at(x, y, g.planeWidth), expected) << x << ", " << y;
            }
    }
    // The region's first sample is the new crop origin.
    PlaneGeometry g = levelGeometry();
    Plane source(levelPlane()), cut;
    ASSERT_EQ(ja1::CropJa1LevelPlane(&cut.stream, source.stream, g, 3, 8, 1, 4), 0);
    EXPECT_EQ(cut.at(g.cropLeft, g.cropTop, g.planeWidth), 100 * (2 + 1) + 2 + 3);

    // A cut that starts at or beyond the plane's width or height.
    for (const auto &[left, top] : {std::pair{20u, 0u}, {0u, 12u}, {25u, 30u}}) {
        PlaneGeometry before = levelGeometry();
        Plane plane(levelPlane());
        kvlStream *out = plane.stream; // anything but null
        EXPECT_EQ(ja1::CropJa1LevelPlane(&out, plane.stream, before, left, left + 2, top, top + 2),
                  status::BadArgument);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(fieldsOf(before), fieldsOf(levelGeometry()));
    }
}

TEST(Ja1Plane, BlackMaskRefusals) {
    // A 16 x 8 plane of 100s; the mask words vary.
    struct Case {
        const char *name;
        uint16_t left, top, right, bottom;
        Status expected;
    };
    const Case cases[] = {
        {"width -2", 4, 1, 2, 5, status::BadBlackMask},
        {"width -2 without rows", 4, 3, 2, 3, status::EmptyBlackColour},
        {"width -1", 4, 1, 3, 5, status::EmptyBlackColour},
        {"width 0", 4, 1, 4, 5, status::EmptyBlackColour},
        {"width 1", 4, 1, 5, 5, status::EmptyBlackColour},
        {"height 0", 4, 3, 8, 3, status::EmptyBlackColour},
        {"one row", 4, 3, 8, 4, status::EmptyBlackColour},
        {"columns beyond the plane", 14, 1, 18, 5, status::BadBlackMask},
        {"rows beyond the plane", 2, 6, 6, 10, status::BadBlackMask},
        {"inside", 2, 1, 6, 5, status::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TRWDevelopInfo info =
            infoWithSensor({34, 16, 8, 0, 0, 2, 2, 13, 5, c.left, c.top, c.right, c.bottom});
        Plane plane(memoryPlane(16, 8, [](uint32_t, uint32_t) { return 100; }));
        BlackMaskSums sums;
        EXPECT_EQ(MeasureBlack(info, plane.stream, &sums), c.expected);
    }
}

TEST(Ja1Plane, BlackSumsAndStatisticsBlacks) {
    // Mask (1, 1) to (6, 4): a width of 5 is two pairs, columns 1 to 4, and
    // rows 1 to 3. The odd rows give B and G2 two samples each, the even
    // row R and G1: counts R 2, G1 2, G2 4, B 4.
    const TRWDevelopInfo info = infoWithSensor({34, 16, 8, 0, 0, 2, 2, 13, 5, 1, 1, 6, 4});
    const uint16_t level[4] = {480, 400, 600, 520}; // by colour: G1, R, B, G2
    Plane plane(memoryPlane(16, 8, [&](uint32_t x, uint32_t y) {
        return x == 5 ? uint16_t(4000) : level[colourAt(x, y)];
    }));
    BlackMaskSums sums;
    ASSERT_EQ(MeasureBlack(info, plane.stream, &sums), 0);
    EXPECT_EQ(sums.count, (std::array<uint32_t, 4>{2, 2, 4, 4}));
    EXPECT_EQ(sums.sum, (std::array<uint32_t, 4>{960, 800, 2400, 2080}));
    // Every colour's sum / 4 / the R count - 17, as R, G1, G2, B.
    EXPECT_EQ(StatisticsBlacks(sums),
              (Channels{800 / 8 - 17, 960 / 8 - 17, 2080 / 8 - 17, 2400 / 8 - 17}));
}

// Mask columns 0 and 1 hold each colour's black; the image is 1000 + x + y.
uint16_t maskedScene(uint32_t x, uint32_t y) {
    const uint16_t black[4] = {250, 260, 280, 270}; // G1, R, B, G2
    return x < 2 ? black[colourAt(x, y)] : uint16_t(1000 + x + y);
}

TEST(Ja1Plane, DecodeMeasuresBeforeMirroringAndSubtractsNothing) {
    // 72 x 40, crop (4, 2) to (67, 37), mask (0, 0) to (3, 39): one pair of
    // columns (0 and 1) over rows 0 to 38, which the mirror overwrites
    // afterwards. Counts R 20, G1 20, G2 19, B 19.
    const OlderTrwSpec spec =
        ja1Spec({34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39}, fixtures::ja1CameraWbRecord());
    const Bytes file = ja1File(spec, maskedScene);
    const TRWDevelopInfo info = infoOf(file);
    HostStream host(file);
    Plane plane;
    PlaneMeasurement measured;
    ASSERT_EQ(DecodeRawPlane(&plane.stream, host.stream(), info, &measured), 0);
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(measured.black.count, (std::array<uint32_t, 4>{20, 20, 19, 19}));
    EXPECT_EQ(measured.black.sum,
              (std::array<uint32_t, 4>{20 * 250, 20 * 260, 19 * 280, 19 * 270}));
    EXPECT_EQ(StatisticsBlacks(measured.black), (Channels{48, 45, 47, 49}));
    ASSERT_EQ(plane.count(), uint64_t{72} * 40);
    EXPECT_EQ(plane.at(10, 10, 72), 1020); // nothing subtracted
    EXPECT_EQ(plane.at(67, 37, 72), 1104);
    // Mirrored: column 0 takes column 8, row 0 takes row 4.
    EXPECT_EQ(plane.at(0, 10, 72), 1018);
    EXPECT_EQ(plane.at(10, 0, 72), 1014);
}

TEST(Ja1Plane, FailedDecodesLeaveNoPlane) {
    const SensorWords sensor = {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};
    struct Case {
        const char *name;
        std::function<void(OlderTrwSpec &)> change;
        std::function<void(Bytes &)> damage;
        Status expected;
    };
    Ja1WbRecord badVersion = fixtures::ja1CameraWbRecord();
    badVersion.version = 9;
    const Case cases[] = {
        {"mask width -2",
         [](OlderTrwSpec &s) {
             s.words[0x1031][11] = 0;
             s.words[0x1031][9] = 2;
         },
         nullptr, status::BadBlackMask},
        {"mask width 1", [](OlderTrwSpec &s) { s.words[0x1031][11] = 1; }, nullptr,
         status::EmptyBlackColour},
        {"model version 9",
         [&](OlderTrwSpec &s) {
             s.words[0x0032] = fixtures::wordsOf(fixtures::ja1WbRecordBytes(badVersion));
         },
         nullptr, status::BadModel},
        {"coded data cut short", nullptr, [](Bytes &f) { f.resize(26 + 72 * 40 / 4 + 40); },
         older::status::CorruptData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OlderTrwSpec spec = ja1Spec(sensor, fixtures::ja1CameraWbRecord());
        if (c.change) c.change(spec);
        const Bytes file = ja1File(spec, maskedScene);
        const TRWDevelopInfo info = infoOf(file);
        Bytes damaged = file;
        if (c.damage) c.damage(damaged);
        HostStream host(damaged);
        kvlStream *plane = nullptr;
        PlaneMeasurement measured;
        EXPECT_EQ(DecodeRawPlane(&plane, host.stream(), info, &measured), c.expected);
        EXPECT_EQ(plane, nullptr);
        EXPECT_FALSE(host.isOpen());
    }
}

TEST(Ja1Plane, MirrorReportsAPlaneThatDoesNotOpen) {
    // The error of the open itself, not a read error after it.
    constexpr int32_t kOpenError = 0x7E57;
    HostStream plane(Bytes(72 * 40 * 2, 0));
    plane.failCall(Call::Open, 1, kOpenError);
    older::SensorInfoRecord s{};
    const SensorWords words = {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};
    std::copy(words.begin(), words.end(), s.begin());
    EXPECT_EQ(older::MirrorPlaneBorders(s, plane.stream()), kOpenError);
    EXPECT_EQ(plane.calls(Call::Read), 0);
}

TEST(Ja1Plane, EighthLevelKeepsColumnsEightAndNineAgainstJc1s) {
    // 200 x 40 samples 16 y + x, which every filter keeps exactly. 200 is
    // not a multiple of 16: JA1 keeps the twelve whole groups that reach
    // column 8 (columns 8, 9, 24, 25, ..., 184, 185) and rows 8, 9, 24, 25,
    // and fills nothing; JC1 keeps columns 6 and 7 of all thirteen groups
    // and rows 4, 5, 20, 21, 36, 37.
    const SensorWords words = {34, 200, 40, 0, 0, 8, 4, 191, 35, 0, 0, 2, 39};
    const TRWDevelopInfo info = infoWithSensor(words);
    kv::img::jc1::RawPropertyBlock block;
    const kv::MutableByteView s = older::propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < words.size(); ++i) s.putU16(2 * i, words[i]);
    Plane full(memoryPlane(200, 40, [](uint32_t x, uint32_t y) { return uint16_t(16 * y + x); }));

    PlaneGeometry ja1Level, jc1Level;
    ASSERT_EQ(MakePlaneGeometry(info, 512, &ja1Level), 0);
    ASSERT_EQ(older::MakePlaneGeometry(block, 512, &jc1Level, kv::img::jc1::kPlaneRules), 0);
    ASSERT_EQ(ja1Level.planeWidth, 30);
    ASSERT_EQ(ja1Level.planeHeight, 10);
    Plane ja1, jc1;
    ASSERT_EQ(ReducePlane(&ja1.stream, full.stream, ja1Level, info, 512), 0);
    ASSERT_EQ(older::ReducePlane(&jc1.stream, full.stream, jc1Level, block, 512, kv::img::jc1::kPlaneRules), 0);

    const uint32_t ja1Rows[4] = {8, 9, 24, 25};
    for (uint32_t m = 0; m < 10; ++m)
        for (uint32_t n = 0; n < 30; ++n) {
            const uint32_t column = 16 * (n / 2) + 8 + n % 2;
            const uint16_t expected = m < 4 && n < 24 ? uint16_t(16 * ja1Rows[m] + column) : 0;
            ASSERT_EQ(ja1.at(n, m, 30), expected) << n << ", " << m;
        }
    const uint32_t jc1Rows[6] = {4, 5, 20, 21, 36, 37};
    for (uint32_t m = 0; m < 6; ++m)
        for (uint32_t n = 0; n < 26; ++n)
            ASSERT_EQ(jc1.at(n, m, 30), 16 * jc1Rows[m] + 16 * (n / 2) + 6 + n % 2) << n;

    // Level 4096 is no reduction.
    kvlStream *none = nullptr;
    EXPECT_EQ(ReducePlane(&none, full.stream, ja1Level, info, 4096), status::BadArgument);
    EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace ja1_tests
