// The JE2 engine object: un-focus, stream replacement and disposal, the plane
// geometry handed to the white balance, the thumbnail planes of a thumbnail
// develop with their geometry, and the bilinear resize they are made with.
#include "core/paramRecord.h"
#include "core/thumbnailResize.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;
using je2test::Output;
using je2test::region;
using je2test::TestStages;
using testing_support::Call;
using testing_support::HostStream;

namespace {

using Samples = std::vector<uint16_t>;

Samples resize(const Samples &source, int32_t sw, int32_t sh, int32_t ow, int32_t oh) {
    Samples out(size_t(ow) * oh * 3, 0xEEEE);
    resizeRgb16Bilinear(out.data(), ow, oh, source.data(), sw, sh);
    return out;
}

// Component k of pixel (x, y): distinct small values.
uint16_t sample(int32_t x, int32_t y, int k) { return uint16_t(x * 7 + y * 11 + k * 1000); }

Samples image(int32_t w, int32_t h) {
    Samples s;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) s.push_back(sample(x, y, k));
    return s;
}

uint16_t at(const Samples &s, int32_t w, int32_t x, int32_t y, int k) {
    return s[(size_t(y) * w + x) * 3 + k];
}

TEST(ThumbnailResize, SmallExactImages) {
    // Step 1: a copy row for row, the first rows of a taller source.
    {
        const Samples out = resize(image(8, 9), 8, 9, 8, 6);
        const Samples src = image(8, 9);
        EXPECT_EQ(out, Samples(src.begin(), src.begin() + 8 * 6 * 3));
    }
    // Step 2: every other pixel, exactly.
    {
        const Samples src = image(8, 6), out = resize(src, 8, 6, 4, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(at(out, 4, x, y, k), sample(2 * x, 2 * y, k)) << x << "," << y;
    }
    // Step 0.5: the midpoints average their neighbours (truncated); the last
    // column and row repeat the source's last.
    {
        const Samples src = {0, 0, 0, 100, 10, 1, 50, 20, 3, 151, 31, 4}; // 2 x 2
        const Samples out = resize(src, 2, 2, 4, 4);
        EXPECT_EQ(at(out, 4, 1, 0, 0), 50);  // (0 + 100) / 2
        EXPECT_EQ(at(out, 4, 0, 1, 0), 25);  // (0 + 50) / 2
        EXPECT_EQ(at(out, 4, 1, 1, 0), 75);  // (0 + 100 + 50 + 151) / 4 = 75.25
        EXPECT_EQ(at(out, 4, 1, 1, 2), 2);   // (0 + 1 + 3 + 4) / 4
        EXPECT_EQ(at(out, 4, 3, 0, 0), 100); // x = 1.5: the last column twice
        EXPECT_EQ(at(out, 4, 3, 3, 1), 31);  // the last pixel
        EXPECT_EQ(at(out, 4, 2, 3, 0), 151); // y = 1.5 on the last row
    }
    // A source wider than 4:3 (one step for both axes): rows past the
    // source's last repeat it, never read beyond it.
    {
        const Samples src = image(8, 3), out = resize(src, 8, 3, 8, 6);
        for (int32_t y = 2; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(at(out, 8, x, y, 1), sample(x, 2, 1));
    }
    // Clamped to 0..4095.
    {
        const Samples src(4 * 4 * 3, 60000), out = resize(src, 4, 4, 2, 2);
        EXPECT_EQ(out, Samples(2 * 2 * 3, 4095));
    }
    // No size: nothing written.
    {
        const Samples src = image(2, 2);
        EXPECT_EQ(resize(src, 0, 2, 2, 2), Samples(12, 0xEEEE));
        EXPECT_EQ(resize(src, 2, 2, 0, 2), Samples(0));
    }
}

TEST(Je2RawObject, UnFocusReplaceAndDispose) {
    Engine engine;
    ASSERT_EQ(engine.createStatus(), 0);
    TestStages stages;
    engine.object().stages = &stages;
    HostStream other(je2test::je2File());
    EXPECT_EQ(DEImg_UnFocusJE2RawObject(engine.handle()), 0);
    EXPECT_EQ(DEImg_UnFocusJE2RawObject(engine.handle()), 0);
    EXPECT_EQ(DEImg_ReplaceStreamOfJE2Raw(engine.handle(), other.stream()), 0);
    EXPECT_EQ(engine.object().source, other.stream());
    // The thumbnail develop reads the new stream.
    Output out;
    auto params = je2test::params();
    EXPECT_EQ(
        DEImg_DevelopJE2(engine.handle(), 1, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
    EXPECT_GT(other.calls(Call::Read), 0);
    EXPECT_EQ(DEImg_ReplaceStreamOfJE2Raw(engine.handle(), nullptr), 0);
    EXPECT_EQ(engine.object().source, nullptr);
}

TEST(Je2RawObject, PlaneGeometryFromTheSensorRecord) {
    fixtures::RawFileOptions o = je2test::je2Options();
    o.recordBytes[66] = fixtures::sensorRecord({64, 48, 4, 2, 59, 45, 1, 3, 3, 47});
    Engine engine(je2test::je2File(o));
    TestStages stages;
    engine.object().stages = &stages;
    auto params = je2test::params();
    ASSERT_EQ(DEImg_DevelopJE2(engine.handle(), 7, region(0, 0, 0, 0), 4, params.get(), nullptr),
              0);
    const PlaneGeometry &g = stages.geometry;
    EXPECT_EQ(g.order[0], 'I');
    EXPECT_EQ(+g.sensorWidth, 64);
    EXPECT_EQ(+g.sensorHeight, 48);
    EXPECT_EQ(+g.cropLeft, 4);
    EXPECT_EQ(+g.cropTop, 2);
    EXPECT_EQ(+g.cropWidth, 56);
    EXPECT_EQ(+g.cropHeight, 44);
    EXPECT_EQ(+g.maskLeft, 1);
    EXPECT_EQ(+g.maskTop, 2);     // lowest bit cleared
    EXPECT_EQ(+g.maskWidth, 3);   // 3 - 1 + 1
    EXPECT_EQ(+g.maskHeight, 45); // 46 - 2 + 1
    EXPECT_EQ(+g.cropWidth2, 56);
    EXPECT_EQ(+g.cropHeight3, 44);
    EXPECT_EQ(stages.colorMap, (CfaColorMap{1, 0, 3, 2}));
    // No click white balance asked for: no raw plane.
    EXPECT_EQ(std::count(stages.calls.begin(), stages.calls.end(), "raw plane"), 0);
    // Click white balance without coefficients: the decoded raw plane first.
    // (the first develop handed its coefficients back: cleared again)
    setField(params->block, block::WbMode, -1);
    setClickWb(params->block, ClickWbBlock{});
    ASSERT_EQ(DEImg_DevelopJE2(engine.handle(), 7, region(0, 0, 0, 0), 4, params.get(), nullptr),
              0);
    EXPECT_EQ(std::count(stages.calls.begin(), stages.calls.end(), "raw plane"), 1);
}

// A thumbnail file: 160 x 107 bytes b -> samples 16 b through the tone table.
fixtures::RawFileOptions thumbnailOptions(std::optional<std::vector<uint16_t>> tone) {
    fixtures::RawFileOptions o = je2test::je2Options();
    o.thumbnailWidth = 160;
    o.thumbnailHeight = 107;
    o.thumbnailStrip = fixtures::countingBytes(160 * 107 * 3, 5);
    o.recordBytes[68] = fixtures::packedColorData(tone);
    return o;
}

TEST(Je2RawObject, ThumbnailPlanesThroughTheInverseToneTable) {
    std::vector<uint16_t> tone(256);
    for (uint16_t i = 0; i < 256; ++i) tone[i] = uint16_t(16 * i);
    tone[7] = 0x8000; // negative: 0
    tone[8] = 5000;   // beyond 12 bits: 4095 after the resize
    const struct {
        const char *name;
        std::optional<std::vector<uint16_t>> tone;
    } cases[] = {{"tone table", tone}, {"no tone table: black", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::RawFileOptions o = thumbnailOptions(c.tone);
        Engine engine(je2test::je2File(o));
        CEngineRawObject &object = engine.object();
        ASSERT_EQ(object.LoadThumbnailPlanes().number(), 0);
        for (uint32_t i = 0; i < kThumbnailSamples; ++i)
            for (int k = 0; k < 3; ++k) {
                const uint8_t b = (*o.thumbnailStrip)[i * 3 + k];
                int32_t expected = 0;
                if (c.tone) expected = b == 7 ? 0 : b == 8 ? 4095 * 8 : 128 * b;
                ASSERT_EQ(object.thumbnailPlane(k)[i], expected) << i << " " << k;
            }
        object.FreeThumbnailPlanes();
        EXPECT_EQ(object.thumbnailPlane(0), nullptr);
    }
}

TEST(Je2RawObject, ThumbnailDevelopGeometryAndItsRestore) {
    Engine engine(je2test::je2File(thumbnailOptions(std::nullopt)));
    TestStages stages;
    engine.object().stages = &stages;
    CEngineRawObject &object = engine.object();
    // A release asked for while the develop runs frees nothing.
    bool planesDuringRun = false;
    stages.onPipeline = [&](CEngineRawObject &o) {
        EXPECT_EQ(DEImg_UnFocusJE2RawObject(engine.handle()), 0);
        planesDuringRun = o.thumbnailPlane(2) != nullptr;
    };
    Output out;
    auto params = je2test::params();
    ASSERT_EQ(
        DEImg_DevelopJE2(engine.handle(), 3, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
    EXPECT_TRUE(planesDuringRun);
    EXPECT_EQ(stages.thumbnailWidth, 160); // the planes' size, handed to the run
    EXPECT_EQ(stages.thumbnailHeight, 107);
    EXPECT_EQ(object.thumbnailPlane(0), nullptr); // freed after the develop
    EXPECT_EQ(+stages.geometry.sensorWidth, 160);
    EXPECT_EQ(+stages.geometry.cropWidth, 160);
    EXPECT_EQ(+stages.geometry.cropHeight, 107);
    EXPECT_EQ(object.info.image.width, 160u); // until the next request
    EXPECT_EQ(object.info.sensor[sensor::CropRight], 159);

    // The next develop sees the full-size geometry again.
    stages.onPipeline = nullptr;
    ASSERT_EQ(
        DEImg_DevelopJE2(engine.handle(), 0, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
    EXPECT_EQ(+stages.geometry.sensorWidth, 64);
    EXPECT_EQ(+stages.geometry.cropWidth, 56);
    EXPECT_EQ(object.info.image.width, 56u);
    EXPECT_EQ(object.thumbnail, 0);
    EXPECT_EQ(stages.thumbnailWidth, 0);
}

TEST(Je2RawObject, ThumbnailThatCannotBeRead) {
    // A stream that is no camera file, or a thumbnail of no size: 96.
    fixtures::RawFileOptions empty = je2test::je2Options();
    empty.thumbnailWidth = 0;
    empty.thumbnailStrip = Bytes(3, 1);
    const struct {
        const char *name;
        Bytes source;
    } cases[] = {{"not a camera file", fixtures::unparseableRawFile()},
                 {"width 0", je2test::je2File(empty)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        TestStages stages;
        engine.object().stages = &stages;
        HostStream source(c.source);
        ASSERT_EQ(DEImg_ReplaceStreamOfJE2Raw(engine.handle(), source.stream()), 0);
        Output out;
        auto params = je2test::params();
        EXPECT_EQ(
            DEImg_DevelopJE2(engine.handle(), 1, region(0, 0, 0, 0), 4, params.get(), out.stream()),
            96);
        EXPECT_EQ(engine.object().thumbnailPlane(0), nullptr);
        EXPECT_EQ(stages.calls, (std::vector<std::string>{"resolve", "to caller"}));
    }
}

} // namespace
