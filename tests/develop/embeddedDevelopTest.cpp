// Develops from the embedded JPEG on TR2 files whose preview TurboJPEG
// encoded from four flat quadrants: the reduction plans (halving, fitting,
// centring on black) checked by size and by pixels inside each quadrant and
// in the border, each output kind, and the DCF thumbnail that serves a
// 160 x 120 request.
#include "streams/embeddedDevelop.h"

#include "exifFileFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "streams/filterStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace kv::develop;
using develop_test::decodeJpeg;
using develop_test::encodeJpeg;
using develop_test::expectQuadrants;
using develop_test::kBlack;
using develop_test::near;
using develop_test::pixel;
using develop_test::quadrants;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

// A TR2 file whose preview is a JPEG of the quadrants; its DCF thumbnail is
// damaged unless one is given, so that only the preview can serve.
Bytes tr2WithPreview(uint16_t width, uint16_t height, Bytes thumbnail = Bytes(64, 0x55)) {
    fixtures::Tr2Options options;
    options.previewWidth = width;
    options.previewHeight = height;
    options.preview = encodeJpeg(quadrants(width, height), width, height);
    options.jpegThumbnail = std::move(thumbnail);
    return fixtures::tr2File(options).bytes;
}

Bytes develop(const Bytes &file, uint8_t kind, uint32_t width, uint32_t height) {
    HostStream in(file), out;
    const Status status = developFromEmbedded(in.stream(), out.stream(), kind, width, height);
    EXPECT_TRUE(status.ok()) << std::hex << status.value();
    return out.data();
}

TEST(DevelopFromEmbeddedTest, ReducesFitsAndCentres) {
    const struct {
        const char *name;
        uint16_t jpegWidth, jpegHeight;
        uint32_t width, height;
        // Where the picture lies in the output.
        uint32_t x0, y0, pictureWidth, pictureHeight;
    } cases[] = {
        // Halved three times to 200 x 150, then resampled: no border.
        {"1600x1200 to 160x120", 1600, 1200, 160, 120, 0, 0, 160, 120},
        // Exactly an eighth: halving alone.
        {"1600x1200 to 200x150", 1600, 1200, 200, 150, 0, 0, 200, 150},
        // 4:3 into a square: fitted to 160 x 120, centred on black.
        {"640x480 to 160x160", 640, 480, 160, 160, 0, 20, 160, 120},
        // 3:2 into 4:3: fitted to 160 x 106.
        {"600x400 to 160x120", 600, 400, 160, 120, 0, 7, 160, 106},
        // Smaller than the request: centred as it is, never enlarged.
        {"80x60 to 160x120", 80, 60, 160, 120, 40, 30, 80, 60},
        // A width the factor does not divide.
        {"1603x1201 to 200x150", 1603, 1201, 200, 150, 0, 0, 200, 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rgb = develop(tr2WithPreview(c.jpegWidth, c.jpegHeight), pixmapKind::RgbRows,
                                  c.width, c.height);
        ASSERT_EQ(rgb.size(), size_t{c.width} * c.height * 3);
        expectQuadrants(rgb, c.width, c.x0, c.y0, c.pictureWidth, c.pictureHeight);
        if (c.y0 > 0) {
            EXPECT_TRUE(near(pixel(rgb, c.width, c.width / 2, 0), kBlack, 0));
            EXPECT_TRUE(near(pixel(rgb, c.width, c.width / 2, c.height - 1), kBlack, 0));
        }
        if (c.x0 > 0) {
            EXPECT_TRUE(near(pixel(rgb, c.width, 0, c.height / 2), kBlack, 0));
            EXPECT_TRUE(near(pixel(rgb, c.width, c.width - 1, c.height / 2), kBlack, 0));
        }
    }
}

TEST(DevelopFromEmbeddedTest, WritesEveryKind) {
    const Bytes file = tr2WithPreview(640, 480);
    const Bytes rows = develop(file, pixmapKind::RgbRows, 200, 150);
    // A BMP file of those rows, bottom row first.
    const Bytes bmp = develop(file, pixmapKind::BmpBottomUp, 200, 150);
    ASSERT_EQ(bmp.size(), 54u + 200 * 150 * 3);
    const size_t lastRow = size_t{149} * 200 * 3;
    EXPECT_EQ(bmp[54], rows[lastRow + 2]); // blue of the bottom-left pixel
    EXPECT_EQ(bmp[56], rows[lastRow]);
    // A JPEG of them.
    const auto decoded = decodeJpeg(develop(file, KVL_FILE_HEAP_JPEG, 200, 150));
    ASSERT_EQ(decoded.width, 200);
    ASSERT_EQ(decoded.height, 150);
    expectQuadrants(decoded.rgb, 200, 0, 0, 200, 150);
}

TEST(DevelopFromEmbeddedTest, TheDcfThumbnailServesA160By120Request) {
    const Bytes thumbnail = encodeJpeg(quadrants(160, 120), 160, 120);
    const Bytes file = tr2WithPreview(640, 480, thumbnail);
    EXPECT_EQ(develop(file, pixmapKind::RgbRows, 160, 120), decodeJpeg(thumbnail).rgb);
    // Another size still comes from the preview.
    EXPECT_EQ(develop(file, pixmapKind::RgbRows, 80, 60).size(), size_t{80} * 60 * 3);
}

TEST(DevelopFromEmbeddedTest, DamagedFilesGiveAStatus) {
    fixtures::Tr2Options options;
    options.preview = Bytes(300, 0x42); // not a JPEG
    options.jpegThumbnail = Bytes(64, 0x55);
    HostStream notJpeg(fixtures::tr2File(options).bytes), out;
    EXPECT_FALSE(developFromEmbedded(notJpeg.stream(), out.stream(), 4, 160, 120).ok());
    HostStream garbage(Bytes(200, 0x11));
    EXPECT_FALSE(developFromEmbedded(garbage.stream(), out.stream(), 4, 160, 120).ok());
    EXPECT_EQ(developFromEmbedded(garbage.stream(), out.stream(), 4, 0, 120),
              Status(Error::InvalidParameter));
    EXPECT_TRUE(out.data().empty());
}

TEST(EmbeddedJpegOutputTest, DecodesOrCopiesThePreview) {
    fixtures::Tr2Options options;
    options.previewWidth = 96;
    options.previewHeight = 64;
    options.preview = encodeJpeg(quadrants(96, 64), 96, 64);
    const Bytes file = fixtures::tr2File(options).bytes;
    for (uint8_t kind : {pixmapKind::RgbRows, uint8_t{2}}) {
        HostStream in(file), out;
        ASSERT_TRUE(embeddedJpegOutput(in.stream(), kind, out.stream()).ok());
        EXPECT_EQ(out.data(), kind == 2 ? options.preview : decodeJpeg(options.preview).rgb);
    }
}

} // namespace
