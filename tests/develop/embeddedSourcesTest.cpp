// The embedded-image sources on camera files from the fixture writers: each
// image as RGB rows, as a BMP file either way up, and as JPEG data, compared
// with the bytes the writer embedded and with TurboJPEG's decode of them.
#include "streams/embeddedSources.h"

#include "bmpFixtures.h"
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "streams/filterStreams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kv::develop;
using develop_test::decodeJpeg;
using develop_test::rgbRamp;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kJpegKind = KVL_FILE_HEAP_JPEG;

Bytes bmpOf(const Bytes &rgb, uint32_t width, uint32_t height, bool topDown) {
    fixtures::BmpOptions options;
    options.width = width;
    options.height = height;
    options.topDown = topDown;
    options.xPerMetre = options.yPerMetre = 0;
    options.rgb = rgb;
    return fixtures::bmpFile(options);
}

using Source = Status (*)(kvlStream *, uint8_t, kvlStream *);

Bytes run(Source source, const Bytes &file, uint8_t kind) {
    HostStream in(file), out;
    const Status status = source(in.stream(), kind, out.stream());
    EXPECT_TRUE(status.ok()) << std::hex << status.value();
    return out.data();
}

// A JPEG image embedded in a file, and the pixels TurboJPEG decodes from it.
void expectJpegImage(Source source, const Bytes &file, const Bytes &jpeg) {
    const auto decoded = decodeJpeg(jpeg);
    ASSERT_FALSE(decoded.rgb.empty());
    const uint32_t w = static_cast<uint32_t>(decoded.width),
                   h = static_cast<uint32_t>(decoded.height);
    EXPECT_EQ(run(source, file, pixmapKind::RgbRows), decoded.rgb);
    EXPECT_EQ(run(source, file, pixmapKind::BmpBottomUp), bmpOf(decoded.rgb, w, h, false));
    EXPECT_EQ(run(source, file, pixmapKind::BmpTopDown), bmpOf(decoded.rgb, w, h, true));
    EXPECT_EQ(run(source, file, kJpegKind), jpeg);
}

TEST(EmbeddedSourcesTest, TiffPreviewInEveryKind) {
    fixtures::Tr2Options options;
    options.previewWidth = 48;
    options.previewHeight = 32;
    options.preview = fixtures::ExifCameraSpec::smallJpeg(48, 32);
    const fixtures::Tr2File file = fixtures::tr2File(options);
    expectJpegImage(tiffPreviewSource, file.bytes, file.preview);
}

TEST(EmbeddedSourcesTest, DcfThumbnailInEveryKind) {
    fixtures::ExifCameraSpec spec;
    const fixtures::ExifJpeg file = fixtures::exifCameraJpeg(spec);
    expectJpegImage(dcfThumbnailSource, file.bytes, spec.thumbnail);
}

TEST(EmbeddedSourcesTest, LcdImageInEveryKind) {
    fixtures::Tr2Options options;
    options.previewWidth = 6;
    options.previewHeight = 4;
    options.preview = rgbRamp(6, 4);
    const Bytes file = fixtures::tr2File(options).bytes;
    EXPECT_EQ(run(lcdImageSource, file, pixmapKind::RgbRows), options.preview);
    EXPECT_EQ(run(lcdImageSource, file, pixmapKind::BmpBottomUp),
              bmpOf(options.preview, 6, 4, false));
    EXPECT_EQ(run(lcdImageSource, file, pixmapKind::BmpTopDown),
              bmpOf(options.preview, 6, 4, true));
    const auto decoded = decodeJpeg(run(lcdImageSource, file, kJpegKind));
    EXPECT_EQ(decoded.width, 6);
    EXPECT_EQ(decoded.height, 4);
}

TEST(EmbeddedSourcesTest, DamagedImagesGiveAStatus) {
    // An LCD strip shorter than its size claims.
    fixtures::Tr2Options lcd;
    lcd.previewWidth = 6;
    lcd.previewHeight = 4;
    lcd.preview = Bytes(6 * 4 * 3 - 5, 1);
    HostStream lcdFile(fixtures::tr2File(lcd).bytes), out;
    EXPECT_EQ(lcdImageSource(lcdFile.stream(), pixmapKind::BmpBottomUp, out.stream()),
              Status(Error::FileDataCorrupt));
    EXPECT_TRUE(out.data().empty());

    // A preview that is not a JPEG: the coding library's refusal, nothing written.
    fixtures::Tr2Options preview;
    preview.preview = Bytes(500, 0x42);
    HostStream previewFile(fixtures::tr2File(preview).bytes);
    for (uint8_t kind : {pixmapKind::RgbRows, pixmapKind::BmpTopDown}) {
        HostStream target;
        EXPECT_FALSE(tiffPreviewSource(previewFile.stream(), kind, target.stream()).ok());
        EXPECT_TRUE(target.data().empty());
    }
    // A file without a DCF thumbnail.
    HostStream notExif(Bytes(64, 0)), target;
    EXPECT_FALSE(dcfThumbnailSource(notExif.stream(), pixmapKind::RgbRows, target.stream()).ok());
}

} // namespace
