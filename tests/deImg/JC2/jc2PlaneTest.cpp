// The JC2 sensor plane: black levels by Bayer site against JC1's by colour
// on the same file, the geometry at every level and JC2's level table, the
// reductions equal to JC1's, a cut at an odd left column, coded data that
// ends early, sizes beyond what a plane can address, and a mirror margin
// wider than the crop area.
#include "JC1/jc1Plane.h"
#include "JC2/jc2Plane.h"

#include "jc2TestSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace jc2_tests {
namespace {

namespace older = kv::img::older;

// A plane's samples; disposes of the plane when it goes.
struct Plane {
    kvlStream *stream = nullptr;
    Plane() = default;
    Plane(const Plane &) = delete;
    Plane &operator=(const Plane &) = delete;
    ~Plane() {
        if (stream != nullptr) kvlDisposeMemStream(stream, 1);
    }
    const uint16_t *samples() const { return older::planeSamples(stream).data; }
    uint64_t count() const { return older::planeSamples(stream).count; }
};

// A block holding only a sensor record.
RawPropertyBlock blockWithSensor(const std::array<uint16_t, 13> &words) {
    RawPropertyBlock block;
    const kv::MutableByteView s =
        older::propertySlot(block, tag::SensorInfo).withOrder(kv::hostByteOrder);
    for (uint32_t i = 0; i < words.size(); ++i) (void)s.putU16(2 * i, words[i]);
    return block;
}

TEST(Jc2Plane, BlackLevelsBySiteAgainstJc1sByColour) {
    // Record 0x10A9 holds levels by colour at bytes 58 to 65 (JC1's place,
    // which in JC2's record is the last preset set) and by site at 74 to 81
    // (JC2's); a flat field of 1600 shows which level each sample lost.
    // Mirroring keeps every sample's site.
    OlderTrwSpec spec = fixtures::jc2TrwSpec(); // black 128, 130, 129, 128 by site
    for (uint16_t c = 0; c < 4; ++c)
        spec.words[tag::ColourBalance][29 + c] = uint16_t(100 * (c + 1));
    const Bytes file = jc2File(spec, samplesOf(spec, [](uint32_t, uint32_t) { return 1600; }));
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(file, &block), 0);
    EXPECT_EQ(blackLevels(block), (std::array<uint16_t, 4>{128, 130, 129, 128}));

    HostStream host(file);
    Plane jc2, jc1;
    ASSERT_EQ(DecodeRawPlane(&jc2.stream, host.stream(), block), 0);
    ASSERT_EQ(older::DecodeRawPlane(&jc1.stream, host.stream(), block, kv::img::jc1::kPlaneRules), 0);
    EXPECT_FALSE(host.isOpen());
    // Sites: even row even column, even row odd column, odd row even
    // column, odd row odd column. By colour those are red (200), the first
    // green (100), the second green (400) and blue (300).
    const uint16_t bySite[4] = {1472, 1470, 1471, 1472};
    const uint16_t byColour[4] = {1400, 1500, 1200, 1300};
    ASSERT_EQ(jc2.count(), uint64_t{72} * 40);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 72; ++x) {
            const uint32_t site = (x & 1) + 2 * (y & 1);
            ASSERT_EQ(jc2.samples()[y * 72 + x], bySite[site]) << x << ", " << y;
            ASSERT_EQ(jc1.samples()[y * 72 + x], byColour[site]) << x << ", " << y;
        }
}

TEST(Jc2Plane, GeometryAtEveryLevel) {
    // 2000 x 1500, crop (12, 8) to (1987, 1491), mask (2, 3) to (9, 1497).
    RawPropertyBlock block =
        blockWithSensor({34, 2000, 1500, 0, 0, 12, 8, 1987, 1491, 2, 3, 9, 1497});
    using G = std::array<uint16_t, 15>; // plane w, h; crop l, t, w, h; mask l, t, w, h; h2; out
    const std::pair<uint32_t, G> levels[] = {
        {4096, {2000, 1500, 12, 8, 1976, 1484, 2, 2, 8, 1495, 1484, 12, 8, 1976, 1484}},
        {2048, {1004, 754, 6, 4, 988, 742, 1, 1, 4, 1495, 742, 6, 4, 988, 742}},
        {1024, {504, 380, 3, 2, 494, 371, 0, 0, 2, 1495, 371, 3, 2, 494, 371}},
        {512, {254, 192, 1, 1, 247, 185, 0, 0, 1, 1495, 185, 1, 1, 247, 185}},
    };
    for (const auto &[level, expected] : levels) {
        SCOPED_TRACE(level);
        PlaneGeometry g;
        ASSERT_EQ(MakePlaneGeometry(block, level, &g), 0);
        EXPECT_EQ(g.order[0], 'I');
        const G got = {g.planeWidth,  g.planeHeight, g.cropLeft,  g.cropTop,     g.cropWidth,
                       g.cropHeight,  g.maskLeft,    g.maskTop,   g.maskWidth,   g.maskHeight,
                       g.cropHeight2, g.outputLeft,  g.outputTop, g.outputWidth, g.outputHeight};
        EXPECT_EQ(got, expected);
        // The mask top and bottom are even in the block from the first call on.
        EXPECT_EQ(recordU16(block, tag::SensorInfo, 20), 2);
        EXPECT_EQ(recordU16(block, tag::SensorInfo, 24), 1496);
    }
}

TEST(Jc2Plane, LevelOfEachScale) {
    // JC1 works at 2048 down to 1366 and at 1024 from 1365; JC2 at 2048 down
    // to 1025.
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {32, 4096, 4096}, {32, 2731, 4096},  {32, 2730, 2048}, {32, 1365, 2048}, {32, 1200, 2048},
        {32, 1025, 2048}, {32, 1024, 1024},  {32, 513, 1024},  {32, 512, 512},   {32, 1, 512},
        {0, 400, 4096},   {256, 4096, 1024}, {512, 4096, 512},
    };
    for (const auto &[mode, scale, level] : cases)
        EXPECT_EQ(developLevel(mode, scale), level) << mode << " " << scale;
}

TEST(Jc2Plane, ReductionsAreJc1s) {
    const OlderTrwSpec spec = fixtures::jc2TrwSpec();
    const Bytes file = jc2File(spec, samplesOf(spec, textured));
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(file, &block), 0);
    HostStream host(file);
    Plane full;
    ASSERT_EQ(DecodeRawPlane(&full.stream, host.stream(), block), 0);
    for (uint32_t level : {2048u, 1024u, 512u}) {
        SCOPED_TRACE(level);
        PlaneGeometry g;
        ASSERT_EQ(MakePlaneGeometry(block, level, &g), 0);
        Plane ours, jc1s;
        ASSERT_EQ(ReducePlane(&ours.stream, full.stream, g, block, level), 0);
        ASSERT_EQ(older::ReducePlane(&jc1s.stream, full.stream, g, block, level, kv::img::jc1::kPlaneRules), 0);
        ASSERT_EQ(ours.count(), uint64_t{g.planeWidth} * g.planeHeight * 4);
        EXPECT_EQ(std::memcmp(ours.samples(), jc1s.samples(), ours.count() * 2), 0);
        EXPECT_NE(ours.samples()[g.planeWidth + 1], 0); // something was kept
    }
    PlaneGeometry g;
    ASSERT_EQ(MakePlaneGeometry(block, 4096, &g), 0);
    Plane none;
    EXPECT_EQ(ReducePlane(&none.stream, full.stream, g, block, 4096), 96);
    EXPECT_EQ(none.stream, nullptr);
}

TEST(Jc2Plane, CutAtAnOddLeftColumnKeepsOneMoreColumn) {
    const OlderTrwSpec spec = fixtures::jc2TrwSpec(); // 72 x 40, crop (4, 2) to (67, 37)
    const Bytes file = jc2File(spec, samplesOf(spec, textured));
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(file, &block), 0);
    HostStream host(file);
    Plane full, cut;
    ASSERT_EQ(DecodeRawPlane(&full.stream, host.stream(), block), 0);
    PlaneGeometry g;
    ASSERT_EQ(MakePlaneGeometry(block, 4096, &g), 0);
    // Crop-area columns 5 to 20 and rows 2 to 11.
    ASSERT_EQ(CropLevelPlane(&cut.stream, full.stream, g, 5, 20, 2, 11), 0);
    EXPECT_EQ(g.cropLeft, 5); // 4 + 1: the cut starts at the even column before
    EXPECT_EQ(g.cropWidth, 16);
    EXPECT_EQ(g.planeWidth, 26); // right margin 4 + crop left 5 + 16, made even
    EXPECT_EQ(g.cropTop, 2);
    EXPECT_EQ(g.cropHeight, 10);
    // The cut's first crop sample is crop-area pixel (5, 2): plane (9, 4).
    const uint16_t *d = cut.samples();
    const uint16_t *s = full.samples();
    EXPECT_EQ(d[g.cropTop * g.planeWidth + g.cropLeft], s[4 * 72 + 9]);
    EXPECT_EQ(d[(g.cropTop + 9) * g.planeWidth + g.cropLeft + 15], s[13 * 72 + 24]);
    EXPECT_EQ(d[0], s[2 * 72 + 4]); // from the even column and row in front of it
}

TEST(Jc2Plane, CodedDataEndingEarlyLeavesNoPlane) {
    const OlderTrwSpec spec = fixtures::jc2TrwSpec();
    const Bytes file = jc2File(spec, samplesOf(spec, textured));
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(file, &block), 0);
    // The low bits and 40 bytes of the coded blocks.
    HostStream cut(Bytes(file.begin(), file.begin() + 26 + 72 * 40 / 4 + 40));
    kvlStream *plane = nullptr;
    EXPECT_EQ(DecodeRawPlane(&plane, cut.stream(), block), 2);
    EXPECT_EQ(plane, nullptr);
    EXPECT_FALSE(cut.isOpen());
}

TEST(Jc2Plane, SizesBeyondAPlaneAreRefusedBeforeAnyAllocation) {
    const Bytes file = jc2File(fixtures::jc2TrwSpec(), std::vector<uint16_t>(72 * 40, 2048));
    struct Case {
        uint16_t width, height;
        int32_t expected;
    } cases[] = {
        {65535, 65535, 96}, // 2^33 bytes: wraps in 32 bits, refused in 64
        {40000, 30000, 96}, // 2.4e9 bytes: beyond the stream's signed seek
        {30000, 30000, 2},  // addressable, but the file holds not its low bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        RawPropertyBlock block =
            blockWithSensor({34, c.width, c.height, 0, 0, 0, 0, uint16_t(c.width - 1),
                             uint16_t(c.height - 1), 0, 0, 1, 1});
        HostStream host(file);
        kvlStream *plane = nullptr;
        EXPECT_EQ(DecodeRawPlane(&plane, host.stream(), block), c.expected);
        EXPECT_EQ(plane, nullptr);
    }
}

TEST(Jc2Plane, MirrorMarginWiderThanTheCropStaysInside) {
    // 72 x 40 with crop rows 30 to 33: rows 0 to 20 mirror about row 30
    // from rows 60 to 40, outside the plane, and keep their samples; rows
    // 21 to 29 take rows 39 to 31 (before those below the crop mirror).
    OlderTrwSpec spec = fixtures::jc2TrwSpec();
    spec.sensor = {34, 72, 40, 0, 0, 4, 30, 67, 33, 0, 0, 3, 39};
    spec.black = {0, 0, 0, 0};
    const std::vector<uint16_t> samples = samplesOf(spec, textured);
    const Bytes file = jc2File(spec, samples);
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(file, &block), 0);
    HostStream host(file);
    Plane full;
    ASSERT_EQ(DecodeRawPlane(&full.stream, host.stream(), block), 0);
    const uint16_t *p = full.samples();
    EXPECT_EQ(p[20 * 72 + 30], samples[20 * 72 + 30]);
    EXPECT_EQ(p[21 * 72 + 30], samples[39 * 72 + 30]);
    EXPECT_EQ(p[29 * 72 + 30], samples[31 * 72 + 30]);
    EXPECT_EQ(p[39 * 72 + 30], samples[31 * 72 + 30]); // row 39 takes row 29
}

} // namespace
} // namespace jc2_tests
