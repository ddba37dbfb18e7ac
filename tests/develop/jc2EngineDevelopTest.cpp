// JC2 files through the develop library and the real JC2 engine (the kit's
// output folder): a flat field developed into a BMP file that is flat and
// neutral, a region at half size, 16-bit rows at a reduced scale served
// from a full-size develop, a 16-bit thumbnail refused and an 8-bit one
// from the engine.
#include "hostStream.h"
#include "imageTestSupport.h"
#include "jc2DevelopSupport.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace jc2_engine_develop_tests {

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::HostStream;

// The crop of the develop file: 64 x 36 pixels.
constexpr uint32_t kWidth = 64, kHeight = 36;

// For its lifetime the kit finds the real engines first.
struct RealEngines {
    RealEngines() {
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
    }
    ~RealEngines() { unsetenv("KV_HOST_PROGRAM_DIR"); }
};

// A flat field 3000 above the black levels.
Bytes flatJc2File() {
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    return jc2_files::jc2HostFile(spec, jc2_files::flatSamples(spec, 3000));
}

// Every pixel of the rows (three samples of `bytes` bytes each, host
// order) equal to the first within `flat`, and the first's channels within
// `neutral` of each other, above black.
void expectFlatNeutral(const Bytes &rows, uint32_t bytes, int32_t flat, int32_t neutral) {
    ASSERT_FALSE(rows.empty());
    const auto sample = [&](size_t i) {
        uint16_t v = 0;
        std::memcpy(&v, &rows[i * bytes], bytes);
        return int32_t(v);
    };
    const int32_t r = sample(0), g = sample(1), b = sample(2);
    EXPECT_LE(std::abs(r - g), neutral);
    EXPECT_LE(std::abs(b - g), neutral);
    EXPECT_GT(g, 0);
    for (size_t i = 0; i < rows.size() / bytes; ++i)
        ASSERT_LE(std::abs(sample(i) - sample(i % 3)), flat) << i;
}

class Jc2EngineDevelop : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<HostStream>(flatJc2File());
        ASSERT_EQ(KVDevelopCreateRAWObject(file->stream(), &raw), 0u);
    }
    void TearDown() override {
        if (raw != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
        }
    }
    RealEngines engines;
    std::unique_ptr<HostStream> file;
    DevRawObject *raw = nullptr;
};

TEST_F(Jc2EngineDevelop, FlatFieldIntoABmpFileIsFlatAndNeutral) {
    HostStream bmp;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 14, nullptr, bmp.stream()), 0u);
    const Bytes pixels = develop_test::topDownBmpPixels(bmp.data(), kWidth, kHeight);
    ASSERT_FALSE(pixels.empty());
    // The engine's flat field is exactly flat and grey (the filters mirror
    // the borders): a tolerance of 1 for the rounding of the colour path.
    expectFlatNeutral(pixels, 1, 1, 1);
}

TEST_F(Jc2EngineDevelop, ARegionAtHalfSize) {
    DevRegion region{4, 19, 3, 14, 2048, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, out.stream()), 0u);
    EXPECT_EQ(region.outWidth, 16);
    EXPECT_EQ(region.outHeight, 12);
    ASSERT_EQ(out.data().size(), 16u * 12 * 3);
    expectFlatNeutral(out.data(), 1, 1, 1);
    // The same pixels as the whole half-size image has there.
    DevRegion whole{0, 0, 0, 0, 2048, 0, 0};
    HostStream all;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &whole, all.stream()), 0u);
    ASSERT_EQ(whole.outWidth, int32_t(kWidth / 2));
    ASSERT_EQ(whole.outHeight, int32_t(kHeight / 2));
    EXPECT_EQ(out.data()[0], all.data()[(3 * size_t(kWidth / 2) + 4) * 3]);
}

TEST_F(Jc2EngineDevelop, SixteenBitRowsAtAReducedScaleAndNoSixteenBitThumbnail) {
    DevRegion region{0, 0, 0, 0, 2048, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 7, &region, out.stream()), 0u);
    EXPECT_EQ(region.outWidth, int32_t(kWidth / 2));
    EXPECT_EQ(region.outHeight, int32_t(kHeight / 2));
    ASSERT_EQ(out.data().size(), size_t(kWidth / 2) * (kHeight / 2) * 6);
    expectFlatNeutral(out.data(), 2, 8, 8);
    // The 16-bit full-size image is the same flat grey.
    HostStream full;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 7, nullptr, full.stream()), 0u);
    ASSERT_EQ(full.data().size(), size_t(kWidth) * kHeight * 6);
    EXPECT_EQ(Bytes(out.data().begin(), out.data().begin() + 6),
              Bytes(full.data().begin(), full.data().begin() + 6));

    HostStream thumbnail;
    EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 7, nullptr, thumbnail.stream()), 0x05000060u);
    EXPECT_TRUE(thumbnail.data().empty());
}

// Away from the camera's settings the library asks the engine for an 8-bit
// thumbnail: 160 x 120 pixels, the image between a top band of black rows
// and a bottom one of the same height or one row less.
TEST_F(Jc2EngineDevelop, EightBitThumbnailFromTheEngine) {
    ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_NEUTRAL, 1), 0u);
    ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 4, nullptr, out.stream()), 0u);
    const Bytes &t = out.data();
    ASSERT_EQ(t.size(), 160u * 120 * 3);
    const auto blank = [&t](size_t row) {
        return std::all_of(t.begin() + row * 480, t.begin() + (row + 1) * 480,
                           [](uint8_t v) { return v == 0; });
    };
    size_t top = 0, bottom = 0;
    while (top < 120 && blank(top)) ++top;
    while (bottom < 120 - top && blank(119 - bottom)) ++bottom;
    ASSERT_LT(top + bottom, 120u);
    EXPECT_TRUE(top == bottom || top == bottom + 1) << top << " " << bottom;
    expectFlatNeutral(Bytes(t.begin() + top * 480, t.end() - bottom * 480), 1, 1, 1);
}

} // namespace

} // namespace jc2_engine_develop_tests
