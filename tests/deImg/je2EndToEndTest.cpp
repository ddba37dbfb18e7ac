// Whole develops through the JE2 entry point and the engine's own stages:
// the rows and their sizes for each output kind, scale and region, the
// thumbnail frame, the progress reports, identical bytes on a repeated
// develop, a flat field giving a flat, neutral image and a ramp a rising
// one, and the 16-bit requests the reduced paths cannot serve.
#include "core/engineRawObject.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <vector>

using je2test::Bytes;
using je2test::Engine;

namespace {

struct Result {
    int32_t status;
    std::vector<Bytes> rows;
    std::vector<uint16_t> progress;
};

Result develop(Engine &engine, int32_t mode, EngineRegion region, int32_t kind) {
    je2test::Output out;
    auto params = je2test::params();
    Result r;
    r.status = DEImg_DevelopJE2(engine.handle(), mode, region, kind, params.get(), out.stream());
    r.rows = out.writes();
    r.progress = out.progressReports();
    EXPECT_FALSE(out.isOpen());
    return r;
}

// A file whose sensor sample at (y, x) is given.
Bytes fileOf(const std::function<uint16_t(uint32_t, uint32_t)> &sample) {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples.push_back(sample(y, x));
    return je2test::je2FileWithStrip(samples);
}

TEST(Je2EndToEnd, RowsOfEachOutputKindScaleAndRegion) {
    struct Case {
        const char *name;
        int32_t mode;
        EngineRegion region;
        int32_t kind;
        size_t rows, rowBytes;
    } cases[] = {
        {"full size", 0, je2test::region(0, 0, 0, 0), 4, 44, 56 * 3},
        {"full size, 16-bit", 0, je2test::region(0, 0, 0, 0), 7, 44, 56 * 6},
        {"full size, whole rows", 0, je2test::region(0, 0, 0, 0), 0x87, 44, 56 * 3},
        {"region, margin crop", 2, je2test::region(10, 29, 5, 8), 4, 4, 20 * 3},
        {"region at the corner", 2, je2test::region(0, 6, 0, 2), 4, 3, 7 * 3},
        {"region, 16-bit", 2, je2test::region(40, 55, 30, 43), 7, 14, 16 * 6},
        {"half", 0, je2test::region(0, 0, 0, 0, 2048), 4, 22, 28 * 3},
        {"quarter, region", 0, je2test::region(2, 9, 1, 4, 1024), 4, 4, 8 * 3},
        {"eighth", 0, je2test::region(0, 0, 0, 0, 512), 4, 5, 7 * 3},
        {"eighth, whole rows", 0, je2test::region(0, 0, 0, 0, 512), 0x87, 5, 7 * 3},
        {"scale 3000", 0, je2test::region(0, 0, 0, 0, 3000), 4, 32, 41 * 3},
        {"thumbnail: the 160 x 120 frame", 1, je2test::region(0, 0, 0, 0), 4, 120, 480},
        {"thumbnail of mode 3", 3, je2test::region(0, 0, 0, 0), 0x87, 120, 480},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(je2test::je2PatternFile());
        ASSERT_EQ(engine.createStatus(), 0);
        const Result r = develop(engine, c.mode, c.region, c.kind);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.rows.size(), c.rows);
        for (const Bytes &row : r.rows) ASSERT_EQ(row.size(), c.rowBytes);
        // Progress: after resolution and the white balance, rising, ending at 100.
        ASSERT_GE(r.progress.size(), 3u);
        EXPECT_EQ(r.progress[0], 3);
        EXPECT_EQ(r.progress[1], 5);
        EXPECT_EQ(r.progress.back(), 100);
        for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_LE(r.progress[i - 1], r.progress[i]);
    }
}

TEST(Je2EndToEnd, ThumbnailFrameHasBlackBandsAroundTheDevelopedRows) {
    Engine engine(je2test::je2PatternFile());
    const Result r = develop(engine, 1, je2test::region(0, 0, 0, 0), 4);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.rows.size(), 120u);
    const Bytes black(480, 0);
    for (size_t y : {size_t(0), size_t(6), size_t(114), size_t(119)}) EXPECT_EQ(r.rows[y], black);
    for (size_t y = 7; y < 114; ++y) EXPECT_NE(r.rows[y], black) << y;
}

TEST(Je2EndToEnd, SixteenBitBelowFullSizeOrOfAThumbnailIsRefused) {
    struct Case {
        const char *name;
        int32_t mode;
        int32_t scale;
    } cases[] = {{"half", 0, 2048}, {"eighth", 0, 512}, {"thumbnail", 1, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(je2test::je2PatternFile());
        const Result r = develop(engine, c.mode, je2test::region(0, 0, 0, 0, c.scale), 7);
        EXPECT_EQ(r.status, 96);
        EXPECT_TRUE(r.rows.empty());
    }
}

TEST(Je2EndToEnd, AnIdenticalRequestGivesIdenticalBytes) {
    Engine engine(je2test::je2PatternFile());
    const EngineRegion full = je2test::region(0, 0, 0, 0);
    const EngineRegion eighth = je2test::region(0, 0, 0, 0, 512);
    const Result first = develop(engine, 0, full, 4);
    const Result eighthFirst = develop(engine, 0, eighth, 4);
    const Result thumbnail = develop(engine, 1, full, 4);
    const Result region = develop(engine, 2, je2test::region(10, 29, 5, 8), 7);
    const Result again = develop(engine, 0, full, 4);
    const Result eighthAgain = develop(engine, 0, eighth, 4); // from the kept planes
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(eighthFirst.status, 0);
    ASSERT_EQ(thumbnail.status, 0);
    ASSERT_EQ(region.status, 0);
    EXPECT_EQ(again.rows, first.rows);
    EXPECT_EQ(eighthAgain.rows, eighthFirst.rows);
    // A fresh object develops the same.
    Engine fresh(je2test::je2PatternFile());
    EXPECT_EQ(develop(fresh, 0, full, 4).rows, first.rows);
    EXPECT_EQ(develop(fresh, 0, eighth, 4).rows, eighthFirst.rows);
}

// The pixels of the rows, leaving out a border of `margin` pixels where the
// filters' ends reach past the image.
struct Pixels {
    std::vector<std::array<int32_t, 3>> inner;
    std::vector<std::vector<std::array<int32_t, 3>>> lines;
};
Pixels pixelsOf(const std::vector<Bytes> &rows, size_t margin) {
    Pixels p;
    for (size_t y = margin; y + margin < rows.size(); ++y) {
        std::vector<std::array<int32_t, 3>> line;
        const size_t width = rows[y].size() / 3;
        for (size_t x = margin; x + margin < width; ++x) {
            const uint8_t *px = &rows[y][3 * x];
            line.push_back({px[0], px[1], px[2]});
            p.inner.push_back(line.back());
        }
        p.lines.push_back(line);
    }
    return p;
}

TEST(Je2EndToEnd, FlatFieldGivesAFlatNeutralImage) {
    // Every sensor sample 400 or 800 above the black levels (within 3).
    // Flat: within 2 levels of 255. Neutral: red and blue within 12 of
    // green (the fixture's colour tables shift the colour differences by a
    // constant, so the offsets are the same at every level).
    std::array<int32_t, 3> offsets[2] = {};
    for (int level = 0; level < 2; ++level) {
        const uint16_t sample = uint16_t(912 + 400 * level);
        Engine engine(fileOf([sample](uint32_t, uint32_t) { return sample; }));
        for (int32_t scale : {4096, 2048, 512}) {
            SCOPED_TRACE(scale);
            const Result r = develop(engine, 0, je2test::region(0, 0, 0, 0, scale), 4);
            ASSERT_EQ(r.status, 0);
            const Pixels p = pixelsOf(r.rows, scale == 4096 ? 4 : 1);
            ASSERT_FALSE(p.inner.empty());
            const std::array<int32_t, 3> ref = p.inner.front();
            for (const auto &px : p.inner)
                for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(px[k] - ref[k]), 2) << k;
            EXPECT_LE(std::abs(ref[0] - ref[1]), 12);
            EXPECT_LE(std::abs(ref[2] - ref[1]), 12);
            EXPECT_GT(ref[1], 20 + 50 * level);
            EXPECT_LT(ref[1], 200);
            if (scale == 4096) offsets[level] = {ref[0] - ref[1], 0, ref[2] - ref[1]};
        }
    }
    EXPECT_EQ(offsets[0], offsets[1]);
}

TEST(Je2EndToEnd, RampGivesARisingImage) {
    // A left-to-right ramp, the same on every colour-filter site, from 0 to
    // about 1000 above the black levels.
    Engine engine(fileOf([](uint32_t, uint32_t x) { return uint16_t(512 + 16 * x); }));
    const Result r = develop(engine, 0, je2test::region(0, 0, 0, 0), 4);
    ASSERT_EQ(r.status, 0);
    const Pixels p = pixelsOf(r.rows, 4);
    for (const auto &line : p.lines) {
        for (size_t x = 1; x < line.size(); ++x) ASSERT_GE(line[x][1], line[x - 1][1]) << x;
        EXPECT_GT(line.back()[1], line.front()[1] + 20);
    }
}

} // namespace
