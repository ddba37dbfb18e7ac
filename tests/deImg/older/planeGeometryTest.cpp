// Mosaic plane geometry: the geometry at every level, the reductions (kept
// cells, filter weights, limits, fills, bounds), the crop rectangle and the
// crop of a level plane, and the border mirror with narrow and wide margins.
#include "older/planeGeometry.h"

#include "jc1DevelopSupport.h"
#include "olderTestSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <functional>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

// A sensor of 2000 x 1500, image area (10, 8) to (1989, 1491), mask (0, 3)
// to (7, 1499).
const std::array<uint16_t, 17> kLarge = {34, 2000, 1500, 0, 0, 10, 8, 1989, 1491, 0, 3, 7, 1499};
// A sensor of 72 x 40, image area (4, 2) to (67, 37).
const std::array<uint16_t, 17> kSmall = {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};

struct Fields {
    uint16_t v[15];
};
Fields fieldsOf(const PlaneGeometry &g) {
    return {{g.planeWidth, g.planeHeight, g.cropLeft, g.cropTop, g.cropWidth, g.cropHeight,
             g.maskLeft, g.maskTop, g.maskWidth, g.maskHeight, g.cropHeight2, g.outputLeft,
             g.outputTop, g.outputWidth, g.outputHeight}};
}
std::vector<uint16_t> asVector(const Fields &f) { return {f.v, f.v + 15}; }

PlaneGeometry geometryAt(const std::array<uint16_t, 17> &sensor, uint32_t level) {
    RawPropertyBlock block = blockWithSensor(sensor);
    PlaneGeometry g;
    EXPECT_EQ(MakePlaneGeometry(block, level, &g, kPlaneRules), 0);
    return g;
}

TEST(PlaneGeometry, EveryLevel) {
    struct Case {
        uint32_t level;
        Fields expected; // plane w h, crop l t w h, mask l t w h, h2, output l t w h
    } cases[] = {
        {4096, {{2000, 1500, 10, 8, 1980, 1484, 0, 2, 8, 1497, 1484, 10, 8, 1980, 1484}}},
        {2048, {{1004, 754, 5, 4, 990, 742, 0, 1, 4, 1497, 742, 5, 4, 990, 742}}},
        {1024, {{504, 380, 2, 2, 495, 371, 0, 0, 2, 1497, 371, 2, 2, 495, 371}}},
        {512, {{254, 192, 1, 1, 247, 185, 0, 0, 1, 1497, 185, 1, 1, 247, 185}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        RawPropertyBlock block = blockWithSensor(kLarge);
        PlaneGeometry g;
        ASSERT_EQ(MakePlaneGeometry(block, c.level, &g, kPlaneRules), 0);
        EXPECT_EQ(g.order[0], 'I');
        EXPECT_EQ(asVector(fieldsOf(g)), asVector(c.expected));
        // Mask top and bottom are rounded down to even in the block.
        const kv::ByteView sensor = propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
        EXPECT_EQ(sensor.u16(20), 2);
        EXPECT_EQ(sensor.u16(24), 1498);
    }
}

TEST(PlaneGeometry, RefusesRecordsThatDescribeNoSensor) {
    auto with = [](uint8_t word, uint16_t value) {
        std::array<uint16_t, 17> s = kSmall;
        s[word] = value;
        return s;
    };
    for (const auto &s : {with(7, 3), with(8, 40), with(11, 72), with(1, 0), with(10, 40)}) {
        RawPropertyBlock block = blockWithSensor(s);
        PlaneGeometry g;
        EXPECT_EQ(MakePlaneGeometry(block, 4096, &g, kPlaneRules), status::BadArgument);
    }
}

// A full plane of the sensor filled by f(x, y), and its reduction.
struct Reduced {
    PlaneGeometry g;
    std::vector<uint16_t> samples;
    uint16_t at(uint32_t x, uint32_t y) const { return samples[size_t{y} * g.planeWidth + x]; }
};
Reduced reduced(const std::array<uint16_t, 17> &sensor, uint32_t level,
                const std::function<uint16_t(uint32_t, uint32_t)> &f) {
    RawPropertyBlock block = blockWithSensor(sensor);
    const uint32_t w = sensor[1], h = sensor[2];
    kvlStream *full = kvlCreateMemStream(w * h * 2, 1, nullptr);
    auto *p = static_cast<uint16_t *>(kvlMemStreamData(full));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = f(x, y);
    Reduced r;
    EXPECT_EQ(MakePlaneGeometry(block, level, &r.g, kPlaneRules), 0);
    kvlStream *out = nullptr;
    EXPECT_EQ(ReducePlane(&out, full, r.g, block, level, kPlaneRules), 0);
    const PlaneSamples s = planeSamples(out);
    EXPECT_EQ(s.count, uint64_t{r.g.planeWidth} * r.g.planeHeight * 4);
    r.samples.assign(s.data, s.data + s.count);
    kvlDisposeMemStream(out, 1);
    kvlDisposeMemStream(full, 1);
    return r;
}

TEST(PlaneGeometry, ReductionsKeepOneBayerCellPerBlockAndFillTheEdges) {
    // On ramps every filter gives the kept sample's own position, so each
    // destination sample names the source row or column it was kept from.
    struct Case {
        uint32_t level;
        uint32_t period, firstRow, firstColumn;
        uint32_t keptRows, keptColumns; // of 1500 rows and 2000 columns
        bool filled;
    } cases[] = {
        {2048, 4, 0, 0, 750, 1000, false},
        {1024, 8, 2, 2, 376, 500, true},
        {512, 16, 4, 6, 188, 250, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const Reduced rows = reduced(kLarge, c.level, [](uint32_t, uint32_t y) { return y; });
        const Reduced columns = reduced(kLarge, c.level, [](uint32_t x, uint32_t) { return x; });
        const uint32_t w = rows.g.planeWidth, h = rows.g.planeHeight;
        auto source = [&](uint32_t m, uint32_t first) {
            return c.period * (m / 2) + first + m % 2;
        };
        for (uint32_t m = 0; m < c.keptRows; ++m) {
            ASSERT_EQ(rows.at(0, m), source(m, c.firstRow)) << m;
            ASSERT_EQ(rows.at(c.keptColumns / 2, m), source(m, c.firstRow)) << m;
        }
        for (uint32_t n = 0; n < c.keptColumns; ++n)
            ASSERT_EQ(columns.at(n, c.keptRows / 2), source(n, c.firstColumn)) << n;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint16_t row = c.filled ? rows.at(7, h - 6 + j % 2) : 0;
            const uint16_t column = c.filled ? columns.at(w - 6 + j % 2, 7) : 0;
            EXPECT_EQ(rows.at(7, h - 4 + j), row);
            EXPECT_EQ(columns.at(w - 4 + j, 7), column);
        }
        // Kept samples never reach past the rows and columns they fill.
        if (!c.filled) {
            EXPECT_EQ(h, c.keptRows + 4);
            EXPECT_EQ(w, c.keptColumns + 4);
        }
    }
}

TEST(PlaneGeometry, ReductionFilterWeightsAndLimits) {
    // A spike at a kept interior sample and one two columns right of it:
    // horizontal then vertical filter, each truncated.
    const std::array<uint16_t, 17> sensor = {34, 64, 64, 0, 0, 0, 0, 63, 63, 0, 0, 63, 63};
    struct Case {
        uint32_t level, x, y; // a kept interior sample
        uint16_t centre, beside;
    } cases[] = {
        {2048, 16, 16, 1600 * 2 / 4 * 2 / 4, 1600 * 1 / 4 * 2 / 4},
        {1024, 18, 18, 1600 * 6 / 16 * 6 / 16, 1600 * 4 / 16 * 6 / 16},
        {512, 22, 20, 1600 * 20 / 64 * 20 / 64, 1600 * 15 / 64 * 20 / 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        for (uint32_t dx : {0u, 2u}) {
            const Reduced r = reduced(sensor, c.level, [&](uint32_t x, uint32_t y) {
                return uint16_t(x == c.x + dx && y == c.y ? 1600 : 0);
            });
            const uint32_t period = c.level == 2048 ? 4 : c.level == 1024 ? 8 : 16;
            const uint32_t m = 2 * (c.y / period), n = 2 * (c.x / period);
            EXPECT_EQ(r.at(n, m), dx == 0 ? c.centre : c.beside);
        }
        // Above 4095: limited at 2048 and 1024, not at 512.
        const Reduced bright = reduced(sensor, c.level, [](uint32_t, uint32_t) { return 5000; });
        EXPECT_EQ(bright.at(2, 2), c.level == 512 ? 5000 : 4095);
    }
    RawPropertyBlock block = blockWithSensor(sensor);
    kvlStream *full = kvlCreateMemStream(64 * 64 * 2, 1, nullptr);
    kvlStream *out = reinterpret_cast<kvlStream *>(&block);
    EXPECT_EQ(ReducePlane(&out, full, PlaneGeometry{}, block, 4096, kPlaneRules), status::BadArgument);
    EXPECT_EQ(out, nullptr);
    kvlDisposeMemStream(full, 1);
    kvlStream *small = kvlCreateMemStream(64 * 63 * 2, 1, nullptr);
    EXPECT_EQ(ReducePlane(&out, small, PlaneGeometry{}, block, 2048, kPlaneRules), status::BadArgument);
    kvlDisposeMemStream(small, 1);
}

TEST(PlaneGeometry, ReductionsWriteOnlyInsideTheirDestination) {
    // A 64 x 64 source keeps 32, 16 or 8 rows and columns; destinations of
    // 3 x 5 receive the first kept samples and nothing beyond them.
    std::vector<uint16_t> source(64 * 64, 1000);
    for (const auto &[level, rule] :
         {std::pair{2048u, kPlaneRules.half}, {1024u, kPlaneRules.quarter},
          {512u, kPlaneRules.eighth}}) {
        std::vector<uint16_t> destination(3 * 5 + 8, 0xBEEF);
        ReduceBayer(level, rule, source.data(), 64, 64, destination.data(), 3, 5);
        EXPECT_EQ(destination[0], 1000);
        for (size_t i = 15; i < destination.size(); ++i) EXPECT_EQ(destination[i], 0xBEEF) << i;
    }
}

TEST(PlaneGeometry, NormaliseCropRect) {
    const PlaneGeometry full = geometryAt(kSmall, 4096); // plane 72 x 40, crop (4, 2) 64 x 36
    struct Case {
        const char *what;
        uint32_t left, right, top, bottom;
        uint16_t planeWidth, cropLeft, cropWidth, planeHeight, cropTop, cropHeight;
    } cases[] = {
        {"inside", 10, 19, 6, 15, 18, 4, 10, 14, 2, 10},
        {"corners swapped", 19, 10, 15, 6, 18, 4, 10, 14, 2, 10},
        {"odd left and top", 11, 20, 7, 16, 20, 5, 10, 16, 3, 10},
        {"right and bottom beyond the crop area", 50, 200, 30, 99, 22, 4, 14, 10, 2, 6},
        {"plane limited by the incoming plane", 61, 63, 6, 15, 10, 5, 3, 14, 2, 10},
        {"left beyond the crop area", 70, 80, 40, 50, 72, 4, 64, 40, 2, 36},
        {"the whole crop area", 0, 63, 0, 35, 72, 4, 64, 40, 2, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlaneGeometry g = full;
        NormaliseCropRect(g, c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(std::vector<uint16_t>({g.planeWidth, g.cropLeft, g.cropWidth, g.outputWidth,
                                         g.planeHeight, g.cropTop, g.cropHeight, g.outputHeight}),
                  std::vector<uint16_t>({c.planeWidth, c.cropLeft, c.cropWidth, c.cropWidth,
                                         c.planeHeight, c.cropTop, c.cropHeight, c.cropHeight}));
        EXPECT_EQ(g.outputLeft, full.outputLeft);
        EXPECT_EQ(g.outputTop, full.outputTop);
    }
}

// A 72 x 40 plane whose samples count up in raster order.
kvlStream *countingPlane(uint32_t bytes) {
    kvlStream *plane = kvlCreateMemStream(bytes, 1, nullptr);
    auto *p = static_cast<uint16_t *>(kvlMemStreamData(plane));
    for (uint32_t i = 0; i < 72 * 40 && i < bytes / 2; ++i) p[i] = uint16_t(i);
    return plane;
}

TEST(PlaneGeometry, CropLevelPlaneKeepsTheMarginsAroundTheRectangle) {
    for (uint32_t left : {10u, 11u}) {
        SCOPED_TRACE(left);
        kvlStream *plane = countingPlane(72 * 40 * 2);
        PlaneGeometry g = geometryAt(kSmall, 4096);
        kvlStream *out = nullptr;
        ASSERT_EQ(CropLevelPlane(&out, plane, g, left, left + 9, 6, 15), 0);
        EXPECT_EQ(planeSamples(out).count, uint64_t{g.planeWidth} * g.planeHeight * 4);
        const uint16_t *p = planeSamples(out).data;
        // The rectangle's top-left pixel is the crop-area pixel (left, 6):
        // plane sample (4 + left, 8) of the old plane.
        EXPECT_EQ(p[g.cropTop * g.planeWidth + g.cropLeft], 8 * 72 + 4 + left);
        // The copy starts at the even column at or left of `left`.
        EXPECT_EQ(p[0], 6 * 72 + 10);
        EXPECT_EQ(p[(g.planeHeight - 1) * g.planeWidth + g.planeWidth - 1],
                  (6 + g.planeHeight - 1) * 72 + 10 + g.planeWidth - 1);
        kvlDisposeMemStream(out, 1);
        kvlDisposeMemStream(plane, 1);
    }
    kvlStream *small = countingPlane(72 * 39 * 2);
    PlaneGeometry g = geometryAt(kSmall, 4096);
    kvlStream *out = nullptr;
    EXPECT_EQ(CropLevelPlane(&out, small, g, 1, 2, 1, 2), status::BadArgument);
    EXPECT_EQ(out, nullptr);
    kvlDisposeMemStream(small, 1);
}

TEST(PlaneGeometry, MirrorPlaneBorders) {
    kvlStream *plane = countingPlane(72 * 40 * 2);
    std::vector<uint16_t> before(72 * 40);
    std::memcpy(before.data(), kvlMemStreamData(plane), before.size() * 2);
    ASSERT_EQ(MirrorPlaneBorders(kSmall, plane), 0);
    const auto *p = static_cast<const uint16_t *>(kvlMemStreamData(plane));
    auto old = [&](uint32_t x, uint32_t y) { return before[y * 72 + x]; };
    auto now = [&](uint32_t x, uint32_t y) { return p[y * 72 + x]; };
    // Rows: above the crop about row 2, from row 38 (the first below) on
    // about row 38, which keeps its samples.
    EXPECT_EQ(now(30, 1), old(30, 3));
    EXPECT_EQ(now(30, 0), old(30, 4));
    EXPECT_EQ(now(30, 38), old(30, 38));
    EXPECT_EQ(now(30, 39), old(30, 37));
    // Columns: left about column 4, from column 68 on about column 68.
    EXPECT_EQ(now(3, 20), old(5, 20));
    EXPECT_EQ(now(0, 20), old(8, 20));
    EXPECT_EQ(now(68, 20), old(68, 20));
    EXPECT_EQ(now(71, 20), old(65, 20));
    EXPECT_EQ(now(0, 0), old(8, 4));
    kvlDisposeMemStream(plane, 1);

    // Margins wider than the image area: positions whose mirror lies
    // outside the plane keep their samples.
    const std::array<uint16_t, 17> wide = {34, 20, 10, 0, 0, 14, 6, 15, 7, 0, 0, 1, 9};
    kvlStream *narrow = kvlCreateMemStream(20 * 10 * 2, 1, nullptr);
    auto *q = static_cast<uint16_t *>(kvlMemStreamData(narrow));
    for (uint16_t i = 0; i < 200; ++i) q[i] = i;
    ASSERT_EQ(MirrorPlaneBorders(wide, narrow), 0);
    EXPECT_EQ(q[0 * 20 + 0], 0);            // row 12 and column 28 lie outside: kept
    EXPECT_EQ(q[3 * 20 + 0], 9 * 20 + 0);   // row 3 from row 9
    EXPECT_EQ(q[5 * 20 + 10], 7 * 20 + 18); // row 5 from row 7, column 10 from column 18
    EXPECT_EQ(q[9 * 20 + 16], 7 * 20 + 16); // row 9 from row 7, column 16 its own mirror
    kvlDisposeMemStream(narrow, 1);

    HostStream refusing(Bytes(72 * 40 * 2, 0));
    refusing.failCall(Call::Write, 3, kInjectedError);
    EXPECT_EQ(MirrorPlaneBorders(kSmall, refusing.stream()), kInjectedError);
    EXPECT_FALSE(refusing.isOpen());
}

} // namespace
} // namespace older_tests
