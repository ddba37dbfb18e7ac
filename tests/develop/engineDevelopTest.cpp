// Develops through the develop library and the real JE2 and JE1 engines (the
// kit's output folder): a flat field developed by KVDevelopEx into a BMP
// file of the image's size that is flat and neutral, and the developed rows
// converted to a DCF JPEG that the parsing library walks and TurboJPEG
// decodes to the same size and colour.
#include "hostStream.h"
#include "imageTestSupport.h"
#include "publicNumbers.h"
#include "rawObjectFixtures.h"
#include "streams/filterStreams.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::HostStream;

constexpr uint32_t kWidth = 56, kHeight = 44; // the fixtures' crop

// For its lifetime the kit finds the real engines first.
struct RealEngines {
    RealEngines() {
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
    }
    ~RealEngines() { unsetenv("KV_HOST_PROGRAM_DIR"); }
};

// A flat field: every sensor sample 400 above the black levels (within 3),
// well inside the output's range.
Bytes flatFile(uint32_t modelId) {
    return fixtures::rawTr2File(
        fixtures::jeDevelopOptions(modelId, std::vector<uint16_t>(64 * 48, 912)));
}

uint32_t u32At(const Bytes &b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// The pixels are all within 2 of the first one, whose channels lie within
// 12 of each other (the fixture's colour tables shift the colour
// differences by a constant), and unsaturated; the border where the filters
// reach past the image is left out.
void expectFlatNeutral(const std::vector<develop_test::Rgb> &pixels) {
    ASSERT_FALSE(pixels.empty());
    const develop_test::Rgb ref = pixels.front();
    for (const develop_test::Rgb &p : pixels) ASSERT_TRUE(develop_test::near(p, ref, 2));
    EXPECT_LE(std::abs(ref.r - ref.g), 12);
    EXPECT_LE(std::abs(ref.b - ref.g), 12);
    EXPECT_GT(ref.g, 20);
    EXPECT_LT(ref.g, 200);
}

std::vector<develop_test::Rgb> inner(const Bytes &rgb, uint32_t stride, uint32_t width,
                                     uint32_t height, uint32_t margin) {
    std::vector<develop_test::Rgb> pixels;
    for (uint32_t y = margin; y + margin < height; ++y)
        for (uint32_t x = margin; x + margin < width; ++x) {
            const uint8_t *p = &rgb[size_t(y) * stride + 3 * size_t(x)];
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

class EngineDevelop : public ::testing::TestWithParam<uint32_t> {
protected:
    RealEngines engines;
};

TEST_P(EngineDevelop, FlatFieldIntoABmpFile) {
    HostStream file(flatFile(GetParam()));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    HostStream bmp;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 14, nullptr, bmp.stream()), 0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    const Bytes &b = bmp.data();
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32At(b, 18), kWidth);
    EXPECT_EQ(int32_t(u32At(b, 22)), -int32_t(kHeight)); // top-down
    const uint32_t offset = u32At(b, 10), stride = (kWidth * 3 + 3) & ~3u;
    ASSERT_EQ(b.size(), offset + size_t(stride) * kHeight);
    // BMP pixels are B, G, R: neutrality does not care, flatness neither.
    const Bytes pixels(b.begin() + offset, b.end());
    expectFlatNeutral(inner(pixels, stride, kWidth, kHeight, 4));
}

TEST_P(EngineDevelop, DevelopedRowsIntoADcfJpeg) {
    HostStream file(flatFile(GetParam()));
    DevRawObject *raw = nullptr;
    ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), 0u);
    ASSERT_EQ(rows.data().size(), size_t(kWidth) * kHeight * 3);

    HostStream image(rows.data());
    PixmapInfo info = kv::develop::rgbPixmap(kv::develop::pixmapKind::RgbRows, kWidth, kHeight);
    kvlPropertyRecord *records[] = {nullptr};
    HostStream dcf;
    ASSERT_EQ(KVDevelopConvertToDCFeX2(raw, image.stream(), nullptr, 0, 0, 0, 0, 0, &info, nullptr,
                                       nullptr, records, dcf.stream(), 0),
              0u);
    EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);

    // The parsing library walks it as a JPEG with Exif.
    HostStream walked(dcf.data());
    kvlPixmapHead thumbnail{};
    PixmapInfo parsed{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    ASSERT_EQ(KVParseThumbnailFileStreamEx2(walked.stream(), 0, &thumbnail, &parsed, nullptr,
                                            &capture, &exposure, nullptr, nullptr, nullptr,
                                            nullptr),
              0u);
    const develop_test::DecodedJpeg decoded = develop_test::decodeJpeg(dcf.data());
    ASSERT_EQ(decoded.width, int(kWidth));
    ASSERT_EQ(decoded.height, int(kHeight));
    ASSERT_FALSE(decoded.rgb.empty());
    // The coded image keeps the developed colour within the coder's loss.
    const size_t centre = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
    const Bytes &d = rows.data();
    const develop_test::Rgb developed = {d[centre], d[centre + 1], d[centre + 2]};
    for (const develop_test::Rgb &p : inner(decoded.rgb, kWidth * 3, kWidth, kHeight, 4))
        ASSERT_TRUE(develop_test::near(p, developed, 6));
}

INSTANTIATE_TEST_SUITE_P(JeEngines, EngineDevelop,
                         ::testing::Values(fixtures::model::kJE2, fixtures::model::kJE1));

} // namespace
