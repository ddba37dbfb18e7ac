// The conversions of the develop library: BMP rotation and reduction on
// small exact images from the test-side BMP writer, the Exif-TIFF
// conversions read back with libtiff (an independent TIFF reader), and every
// export over host streams that fail one call after another.
#include "bmpFixtures.h"
#include "developTestSupport.h"
#include "exifFileFixtures.h"
#include "imageTestSupport.h"
#include "libTiffReader.h"
#include "streams/bmpRotate.h"
#include "streams/filterStreams.h"
#include "streams/halveChain.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>

namespace develop_test {
namespace {

using fixtures::bmpFile;
using fixtures::BmpOptions;
using fixtures::bmpPattern;
using testing_support::Call;
using testing_support::HostStream;
using testing_support::LibTiff;

// Fits in the low 16 bits, so it can be joined with a component in the top byte without disturbing
// it: 0x05000000 | 0x5A5A is 0x05005A5A.
constexpr int32_t kInjected = 0x5A5A;

// ---------------------------------------------------------------------------
// Images

// Pixels of width x height, each distinct.
Bytes distinctPixels(uint32_t width, uint32_t height) {
    // Three bytes a pixel with no row padding. Pixel 0 is 0, 37, 74 and pixel 1 is 112, 149, 186,
    // so swapped channels or a shift by one pixel change the bytes.
    Bytes rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 3);
    return rgb;
}

// The image turned as displayed: 1 a quarter turn clockwise, 2 a half turn,
// 3 counterclockwise, anything else as it is. *width and *height become the
// turned sizes.
Bytes turned(const Bytes &rgb, uint32_t *width, uint32_t *height, uint16_t code) {
    // The old sizes are copied first because the source index needs them throughout, while the
    // caller's values are overwritten at the end.
    const uint32_t w = *width, h = *height;
    const bool quarter = code == 1 || code == 3;
    const uint32_t ow = quarter ? h : w, oh = quarter ? w : h;
    Bytes out(rgb.size());
    for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x) {
            // Works backwards, finding for each output pixel the source pixel it shows. With 3 x 2
            // and code 1 the output is 2 x 3: output (0, 0) takes sx = 0, sy = 1, the bottom left
            // corner, and output (1, 0) takes sx = 0, sy = 0, the top left. That is a clockwise
            // turn.
            uint32_t sx = x, sy = y;
            if (code == 1) sx = y, sy = h - 1 - x;
            if (code == 2) sx = w - 1 - x, sy = h - 1 - y;
            if (code == 3) sx = w - 1 - y, sy = x;
            std::memcpy(&out[(size_t{y} * ow + x) * 3], &rgb[(size_t{sy} * w + sx) * 3], 3);
        }
    *width = ow;
    *height = oh;
    return out;
}

BmpOptions bmp24(uint32_t width, uint32_t height, Bytes rgb, bool topDown = false) {
    // Options not set here keep the defaults of BmpOptions. The pixels are given top row first in
    // either case; topDown changes only how the file stores them.
    BmpOptions o;
    o.width = width;
    o.height = height;
    o.topDown = topDown;
    o.rgb = std::move(rgb);
    return o;
}

// ---------------------------------------------------------------------------
// BMP rotation

// The rotation as it should come out: the test-side writer's file of the
// turned pixels, resolutions exchanged by a quarter turn.
Bytes expectedRotation(BmpOptions o, uint16_t code) {
    // o is a copy, so the caller's options stay as they were. The call also exchanges o.width and
    // o.height for a quarter turn, which the writer below relies on, and topDown is left alone:
    // the result is expected in the orientation of its source.
    o.rgb = turned(o.rgb, &o.width, &o.height, code);
    if (code == 1 || code == 3) std::swap(o.xPerMetre, o.yPerMetre);
    // The rotation writes the 40-byte info header whatever the source had, so the expected file
    // must not inherit a longer one.
    o.infoSize = 40;
    return bmpFile(o);
}

// Codes 0 and 9 stand for values that name no turn and must give the image back unturned. The
// files are compared whole, so headers and padding count as well as pixels.
TEST(RotateBmpTest, TurnsTheImageAsDisplayedInEitherOrientation) {
    // Chosen for their row padding. Widths 3, 5, 4 and 1 need 3, 1, 0 and 1 bytes to reach a
    // multiple of four; after a quarter turn the widths 2, 3, 4 and 7 need 2, 3, 0 and 3.
    const std::pair<uint32_t, uint32_t> sizes[] = {{3, 2}, {5, 3}, {4, 4}, {1, 7}};
    for (auto [w, h] : sizes)
        for (bool topDown : {false, true})
            for (uint16_t code : {0, 1, 2, 3, 9}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << (topDown ? " top-down" : "")
                                                << " code " << code);
                BmpOptions o = bmp24(w, h, distinctPixels(w, h), topDown);
                // The two resolutions differ, so a quarter turn that failed to exchange them would
                // show.
                o.xPerMetre = 2835;
                o.yPerMetre = 3937;
                HostStream source(bmpFile(o)), out;
                ASSERT_EQ(KVDevelopRotateBMP(source.stream(), out.stream(), code), result::kOk);
                EXPECT_EQ(out.data(), expectedRotation(o, code));
                EXPECT_FALSE(source.isOpen() || out.isOpen());
                EXPECT_EQ(out.lastOpenMode(), KVL_OPEN_CREATE);
            }
}

// Checks the layout against numbers worked out by hand, independent of the test-side writer used
// for the expected files elsewhere.
TEST(RotateBmpTest, AQuarterTurnOfThreeByTwoHasRowsOfEightBytes) {
    HostStream source(bmpFile(bmp24(3, 2, distinctPixels(3, 2)))), out;
    ASSERT_EQ(KVDevelopRotateBMP(source.stream(), out.stream(), 1), result::kOk);
    const Bytes &f = out.data();
    // 54 is the 14-byte file header plus the 40-byte info header. The turned image is 2 wide, so a
    // row has 6 bytes of pixels and 2 of padding, and there are 3 rows.
    ASSERT_EQ(f.size(), 54u + 3 * 8);
    int32_t width, height;
    // In a BMP the width is at byte 18 and the height at byte 22, both signed. A height of +3 also
    // says that the rows are stored bottom-up, as in the source.
    std::memcpy(&width, &f[18], 4);
    std::memcpy(&height, &f[22], 4);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    // Bytes 6 and 7 of a row are padding and must be written as zero, not left with whatever the
    // buffer held.
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(f[54 + row * 8 + 6], 0);
        EXPECT_EQ(f[54 + row * 8 + 7], 0);
    }
    // A half turn keeps sizes and stride.
    HostStream again(bmpFile(bmp24(3, 2, distinctPixels(3, 2)))), half;
    // Both files are 54 + 2 x 12 = 78 bytes, and as nothing in the size changes the 54 bytes of
    // headers must match too.
    ASSERT_EQ(KVDevelopRotateBMP(again.stream(), half.stream(), 2), result::kOk);
    EXPECT_EQ(half.data().size(), again.data().size());
    EXPECT_TRUE(std::equal(half.data().begin(), half.data().begin() + 54, again.data().begin()));
}

TEST(RotateBmpTest, LongerHeadersBecomeTheFortyByteForm) {
    BmpOptions o = bmp24(5, 3, distinctPixels(5, 3));
    // A source header of 124 bytes puts the pixels further into the file, so reading them from
    // byte 54 would fail. expectedRotation() sets the size back to 40 for the comparison.
    o.infoSize = 124;
    for (uint16_t code : {1, 2}) {
        HostStream source(bmpFile(o)), out;
        ASSERT_EQ(KVDevelopRotateBMP(source.stream(), out.stream(), code), result::kOk);
        EXPECT_EQ(out.data(), expectedRotation(o, code));
    }
}

// The memory limit passed to rotateBmpFile() decides how many rows are handled at a time. It may
// change the number of passes but not the output.
TEST(RotateBmpTest, BandsSmallerThanTheImageGiveTheSameFile) {
    // 70 rows: more than one tile of source rows, and a last tile part full.
    BmpOptions o = bmp24(7, 70, distinctPixels(7, 70));
    for (bool topDown : {false, true})
        for (uint16_t code : {1, 2, 3}) {
            o.topDown = topDown;
            // Bytes in an output row: a half turn keeps 7 pixels, 21 bytes padded to 24, while a
            // quarter turn makes rows of 70 pixels, 210 bytes padded to 212.
            const uint64_t outStride = code == 2 ? 24 : 212;
            for (uint64_t rows : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << (topDown ? "top-down" : "bottom-up") << " code "
                                                << code << ", " << rows << " rows a band");
                // Room for the rows and, turning, their tiles of 64 source rows.
                const uint64_t limit = rows * std::max<uint64_t>(outStride, code == 2 ? 0 : 192);
                // One output row of a quarter turn needs 64 x 3 = 192 bytes of tile, less than its
                // 212-byte stride, so the stride sets the limit: 212, 424 and 636 bytes for 1, 2
                // and 3 rows. A half turn gets 24, 48 and 72.
                HostStream source(bmpFile(o)), out;
                ASSERT_TRUE(
                    kv::develop::rotateBmpFile(source.stream(), out.stream(), code, limit).ok());
                EXPECT_EQ(out.data(), expectedRotation(o, code));
            }
            // 3 bytes hold not even one row of either kind. The refusal must come before the
            // output is opened, since opening it for creation could already cost the host an
            // existing file.
            HostStream source(bmpFile(o)), out;
            EXPECT_EQ(kv::develop::rotateBmpFile(source.stream(), out.stream(), code, 3).toResult(),
                      result::kAllocFailed);
            EXPECT_EQ(out.calls(Call::Open), 0);
            EXPECT_FALSE(source.isOpen());
        }
}

// Mode 3 reports steps, mode 2 just the closing 100 and mode 1 nothing.
TEST(RotateBmpTest, ReportsMultiplesOfSevenAtOrBelowTheBytesWritten) {
    // 100 rows: each written row is one percent.
    const Bytes file = bmpFile(bmp24(2, 100, distinctPixels(2, 100)));
    // The expected list is 0, the fourteen multiples from 7 to 98, and 100. As 100 is no multiple
    // of 7 it is added by itself.
    std::vector<uint16_t> steps{0};
    for (uint16_t p = 7; p <= 98; p += 7) steps.push_back(p);
    steps.push_back(100);
    const struct {
        uint16_t mode;
        std::vector<uint16_t> seen;
    } cases[] = {{3, steps}, {2, {100}}, {1, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        HostStream source(file), data;
        ProgressRecorder out(c.mode, data.stream());
        // A half turn keeps the 100 rows. A quarter turn would leave 2 rows, each worth 50
        // percent, and the steps of 7 could not be seen.
        ASSERT_EQ(KVDevelopRotateBMP(source.stream(), &out.record, 2), result::kOk);
        EXPECT_EQ(out.seen, c.seen);
    }
}

TEST(RotateBmpTest, RefusesHeadersItCannotRead) {
    // The base for the damaged copies: rows of 12 bytes, so 54 + 3 x 12 = 90 bytes in all. The
    // limits in the table are worked out from this size.
    const Bytes good = bmpFile(bmp24(4, 3, distinctPixels(4, 3)));
    // Patches one little-endian field in a fresh copy, so each case has a single defect and does
    // not inherit that of another.
    auto with = [&](size_t at, uint32_t value, size_t bytes = 4) {
        Bytes b = good;
        for (size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    namespace f = fixtures::bmpField;
    BmpOptions eight = bmp24(4, 3, bmpPattern(4, 3, 5));
    eight.bitCount = 8;
    // Against the 90-byte file: height 4 needs 54 + 48 = 102 bytes, and an offset of 55 ends at
    // 91. 0xFFFFFFFC is -4, a negative width or a top-down height of 4 rows. INT_MIN has no
    // positive counterpart in 32 bits. 0x55555556 x 3 is 0x100000002, which in 32 bits would wrap
    // to 2 and look like a tiny row, so the size must be computed wider. An info header of 200
    // would end at byte 214, behind the pixels at 54.
    const struct {
        const char *name;
        Bytes file;
        kvlResult expected;
    } cases[] = {
        {"8 bits a pixel", bmpFile(eight), result::kNotSupported},
        {"16 bits a pixel", with(f::kBitCount, 16, 2), result::kNotSupported},
        {"run-length compressed", with(f::kCompression, 1), result::kNotSupported},
        {"core header of 12 bytes", with(f::kInfoSize, 12), result::kNotSupported},
        {"not BM", with(0, 'B' | 'A' << 8, 2), result::kCorrupt},
        {"width 0", with(f::kWidth, 0), result::kCorrupt},
        {"negative width", with(f::kWidth, 0xFFFFFFFC), result::kCorrupt},
        {"height 0", with(f::kHeight, 0), result::kCorrupt},
        {"height INT_MIN", with(f::kHeight, 0x80000000u), result::kCorrupt},
        {"height beyond the file", with(f::kHeight, 4), result::kCorrupt},
        {"top-down height beyond the file", with(f::kHeight, 0xFFFFFFFC), result::kCorrupt},
        {"width x height overflowing 32 bits", with(f::kWidth, 0x55555556), result::kCorrupt},
        {"height 2^31 - 1", with(f::kHeight, 0x7FFFFFFF), result::kCorrupt},
        {"pixels past the end", with(f::kPixelOffset, 55), result::kCorrupt},
        {"pixels inside the headers", with(f::kPixelOffset, 40), result::kCorrupt},
        {"info header past the pixels", with(f::kInfoSize, 200), result::kCorrupt},
        {"last byte missing", Bytes(good.begin(), good.end() - 1), result::kCorrupt},
        {"headers cut short", Bytes(good.begin(), good.begin() + 53), result::kCorrupt},
        {"empty", Bytes{}, result::kCorrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream source(c.file), out;
        EXPECT_EQ(KVDevelopRotateBMP(source.stream(), out.stream(), 1), c.expected);
        // A refused source must leave the output unopened, not merely empty, while the source
        // itself has to be closed again.
        EXPECT_EQ(out.calls(Call::Open), 0);
        EXPECT_TRUE(out.data().empty());
        EXPECT_FALSE(source.isOpen());
    }
    HostStream source(good), out;
    EXPECT_EQ(KVDevelopRotateBMP(nullptr, out.stream(), 1), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopRotateBMP(source.stream(), nullptr, 1), result::kInvalidPointer);
    // The file behind this source is the intact one, so the status comes from the dropped Seek and
    // not from the headers. It is compared as a full value, component included.
    source.drop(Call::Seek);
    EXPECT_EQ(KVDevelopRotateBMP(source.stream(), out.stream(), 1), 0x05000065u);
}

// ---------------------------------------------------------------------------
// Reduction

kvlPixmapHead head(uint8_t kind, uint16_t width, uint16_t height, uint16_t dpi = 0) {
    // Zeroed first, so fields not set here are 0. With the default dpi of 0 the head states no
    // resolution.
    kvlPixmapHead h{};
    h.fileType = kind;
    h.width = width;
    h.height = height;
    h.xResolution = h.yResolution = dpi;
    return h;
}

// The rows written into a chain made by make, given rows of width x height.
Bytes throughChain(const Bytes &rgb, uint32_t width, uint32_t height,
                   const std::function<kvlStream *(kvlStream *)> &make,
                   const std::function<void(kvlStream *)> &dispose) {
    // Drives a filter chain by hand to get the rows a conversion should give. make builds the
    // chain on top of the output stream and returns its entry; dispose takes it down.
    HostStream out;
    kvlStream *chain = make(out.stream());
    EXPECT_NE(chain, nullptr);
    // The expectation above records a null chain but does not leave the function, so this return
    // is what prevents the calls below from using it.
    if (chain == nullptr) return {};
    int32_t err = 0;
    chain->Open(chain->context, KVL_OPEN_CREATE, &err);
    for (uint32_t y = 0; y < height && err == 0; ++y) {
        // Set anew for each row, because Write takes the count by pointer and may change it.
        uint32_t n = width * 3;
        chain->Write(chain->context, &rgb[size_t{y} * width * 3], &n, &err);
    }
    EXPECT_EQ(err, 0);
    // The chain is disposed of before the output is read, so bytes it passes on while being taken
    // down are included.
    dispose(chain);
    return out.data();
}

// The expected rows come from the same filters, set up by hand. What is tested is the choice the
// export makes: which power of two to halve by, and whether a resampler follows.
TEST(ReductionTest, HalvesByTheLargestPowerOfTwoThenResamples) {
    using namespace kv::develop;
    const Bytes rgb = develop_test::rgbRamp(640, 480);
    // 160 x 120: two halvings, nothing resampled.
    const Bytes byFour = throughChain(
        rgb, 640, 480, [](kvlStream *out) { return createHalveChain(out, 640, 480, 4); },
        [](kvlStream *s) { (void)disposeHalveChain(s); });
    // 200 x 150: one halving to 320 x 240, resampled from there.
    kvlStream *resampler = nullptr;
    // 640 / 200 is 3.2, so the largest power of two that does not go below the target is 2;
    // halving by 4 would give 160, already too small.
    const Bytes byTwo = throughChain(
        rgb, 640, 480,
        [&](kvlStream *out) {
            // Built from the output end upwards, since each stream needs its target when created.
            // The pointer is kept outside the lambda because the halving chain is all that is
            // returned, and the resampler must be disposed of separately, after the chain that
            // writes into it.
            resampler = createAreaResampleStream(out, 320, 240, 200, 150);
            return createHalveChain(resampler, 640, 480, 2);
        },
        [&](kvlStream *s) {
            (void)disposeHalveChain(s);
            (void)disposeAreaResampleStream(resampler);
        });
    // The table holds references, so the expected rows are not copied; they are locals of this
    // test and outlive it. The third case has factor 1, where the rows must come out unchanged.
    const struct {
        uint16_t width, height;
        const Bytes &expected;
    } cases[] = {{160, 120, byFour}, {200, 150, byTwo}, {640, 480, rgb}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        HostStream source(rgb), out;
        ASSERT_EQ(KVDevelopReduction(source.stream(), head(4, 640, 480), out.stream(),
                                     head(4, c.width, c.height)),
                  result::kOk);
        EXPECT_EQ(out.data(), c.expected);
        EXPECT_FALSE(source.isOpen() || out.isOpen());
    }
}

TEST(ReductionTest, ReadsAndWritesBmpFiles) {
    // Rows of 18 bytes are padded to 20 in the file, so padding has to be skipped in reading and
    // added in writing.
    const Bytes rgb = distinctPixels(6, 4);
    for (bool topDownIn : {false, true})
        for (uint8_t outKind : {13, 14}) {
            SCOPED_TRACE(testing::Message()
                         << "top-down in " << topDownIn << ", out kind " << int(outKind));
            // The source head given below says 1 x 1. Were it believed, the 6 x 4 output would be
            // larger than its source and refused.
            HostStream source(bmpFile(bmp24(6, 4, rgb, topDownIn))), out;
            // The head's size and depth are the file's own.
            ASSERT_EQ(KVDevelopReduction(source.stream(), head(13, 1, 1), out.stream(),
                                         head(outKind, 6, 4, 72)),
                      result::kOk);
            // Output kind 13 is a bottom-up file and 14 a top-down one, whichever way the source
            // was stored.
            BmpOptions expected = bmp24(6, 4, rgb, outKind == 14);
            // 72 / 0.0254 is 2834.6, so rounding would give 2835 and differ from the file in both
            // resolution fields.
            expected.xPerMetre = expected.yPerMetre = 2834; // 72 dpi, truncated
            EXPECT_EQ(out.data(), bmpFile(expected));
        }
}

// A report needs progress of at least 7 past the last one, and then names the next multiple of 7.
// At 10 percent that is 14; 20 is just 6 further and stays silent; 30 gives 35. In the same way
// 50, 70 and 90 give 56, 77 and 91, and the end gives 100.
TEST(ReductionTest, ReportsMultiplesOfSevenAboveTheRowsRead) {
    // 10 source rows: 0, 10, ..., 90 percent read.
    const struct {
        uint16_t mode;
        std::vector<uint16_t> seen;
    } cases[] = {{3, {14, 35, 56, 77, 91, 100}}, {2, {100}}, {0, {}}};
    for (const auto &c : cases)
        for (uint16_t outWidth : {20, 5}) { // the rows as they are, and through filters
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", width " << outWidth);
            // Both output widths expect the same reports, because progress counts source rows read
            // and not output rows written: 5 x 2 leaves far fewer rows than the 10 read.
            HostStream source(distinctPixels(20, 10)), data;
            ProgressRecorder out(c.mode, data.stream());
            ASSERT_EQ(KVDevelopReduction(source.stream(), head(4, 20, 10), &out.record,
                                         head(4, outWidth, outWidth / 2)),
                      result::kOk);
            EXPECT_EQ(out.seen, c.seen);
        }
}

TEST(ReductionTest, RefusesKindsAndSizesItCannotServe) {
    const Bytes rgb = distinctPixels(8, 6);
    Bytes eightBit = [] {
        BmpOptions o = bmp24(8, 6, bmpPattern(8, 6, 5));
        o.bitCount = 8;
        Bytes b = bmpFile(o);
        // Changes the lowest byte of the offset. The expected status for this file is kCorrupt, so
        // its 8-bit depth is not what gets it refused.
        b[fixtures::bmpField::kPixelOffset] = 0xFF; // pixels past the end
        return b;
    }();
    // The cases fix an order of checks as well: output kind 5 gives kNotSupported, but with a
    // width of 9 over a source of 8 it gives kInvalidParameter, so sizes are looked at before the
    // output kind. The rows fall short by one byte of 8 x 6 x 3 = 144, which shows only while
    // reading and so carries a stream status.
    const struct {
        const char *name;
        Bytes source;
        kvlPixmapHead in, out;
        kvlResult expected;
    } cases[] = {
        {"source kind 5", rgb, head(5, 8, 6), head(4, 4, 3), result::kNotSupported},
        {"output kind 5", rgb, head(4, 8, 6), head(5, 4, 3), result::kNotSupported},
        {"output kind 5, larger", rgb, head(4, 8, 6), head(5, 9, 3), result::kInvalidParameter},
        {"output width 0", rgb, head(4, 8, 6), head(4, 0, 3), result::kInvalidParameter},
        {"output height 0", rgb, head(4, 8, 6), head(4, 4, 0), result::kInvalidParameter},
        {"output wider", rgb, head(4, 8, 6), head(4, 9, 3), result::kInvalidParameter},
        {"output taller", rgb, head(4, 8, 6), head(4, 8, 7), result::kInvalidParameter},
        {"source of no pixels", rgb, head(4, 0, 0), head(4, 0, 0), result::kInvalidParameter},
        {"damaged BMP", eightBit, head(13, 8, 6), head(4, 4, 3), result::kCorrupt},
        {"rows missing", Bytes(rgb.begin(), rgb.end() - 1), head(4, 8, 6), head(4, 4, 3),
         0x050000A7u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only closed streams are asked for here, not an unopened output, since the missing byte
        // is met after the conversion has begun.
        HostStream source(c.source), out;
        EXPECT_EQ(KVDevelopReduction(source.stream(), c.in, out.stream(), c.out), c.expected);
        EXPECT_FALSE(source.isOpen() || out.isOpen());
    }
    HostStream source(rgb), out;
    EXPECT_EQ(KVDevelopReduction(nullptr, head(4, 8, 6), out.stream(), head(4, 4, 3)),
              result::kInvalidPointer);
    EXPECT_EQ(KVDevelopReduction(source.stream(), head(4, 8, 6), nullptr, head(4, 4, 3)),
              result::kInvalidPointer);
}

// ---------------------------------------------------------------------------
// Exif-TIFF

constexpr uint16_t kImageWidth = 40, kImageHeight = 30;
// Differs from the image in both directions, so a thumbnail written with the image's size, or the
// reverse, cannot pass.
constexpr uint16_t kThumbWidth = 16, kThumbHeight = 12;

PixmapInfo description() {
    PixmapInfo p;
    // memset clears padding bytes too, which matters because a test below compares whole records
    // with memcmp.
    std::memset(&p, 0, sizeof p);
    p.fileType = 3;
    p.width = 9; // the source's size: replaced by the output size
    p.height = 7;
    p.aspect = p.aspect2 = 1.0f;
    p.width2 = kImageWidth;
    p.height2 = kImageHeight;
    p.xResolution2 = p.yResolution2 = 300;
    return p;
}

// 16-bit rows in host order.
Bytes wideRows(uint32_t width, uint32_t height) {
    // Six bytes a pixel: three samples of two bytes each.
    Bytes rows(size_t{width} * height * 6);
    for (size_t i = 0; i < rows.size() / 2; ++i) {
        // The product is shifted and then cut to its low 16 bits. Sample 1 becomes 0x6EF3, whose
        // two bytes differ, so a sample written in the wrong byte order would be noticed.
        const auto v = static_cast<uint16_t>(i * 2654435761u >> 7);
        std::memcpy(&rows[2 * i], &v, 2);
    }
    return rows;
}

TEST(ExifTiffTest, WritesRowsThatLibTiffReadsBack) {
    const PixmapInfo info = description();
    // Kind 3 takes 8-bit rows and kind 9 16-bit rows; the sample depth in the file must follow the
    // kind, as the description does not change.
    for (uint32_t kind : {3u, 9u}) {
        SCOPED_TRACE(kind);
        const Bytes rows = kind == 9 ? wideRows(kImageWidth, kImageHeight)
                                     : distinctPixels(kImageWidth, kImageHeight);
        HostStream image(rows), out;
        PixmapInfo given = info;
        ASSERT_EQ(KVDevelopConvertToExifTiff(image.stream(), kind, &given, nullptr, nullptr,
                                             nullptr, out.stream(), nullptr),
                  result::kOk);
        EXPECT_EQ(std::memcmp(&given, &info, sizeof info), 0); // the caller's record stays
        EXPECT_FALSE(image.isOpen() || out.isOpen());
        // The reader works on the finished bytes, after both streams have been found closed, so it
        // sees what a host would keep.
        LibTiff tiff(out.data());
        ASSERT_NE(*tiff, nullptr);
        EXPECT_EQ(tiff.u32(TIFFTAG_IMAGEWIDTH), kImageWidth);
        EXPECT_EQ(tiff.u32(TIFFTAG_IMAGELENGTH), kImageHeight);
        EXPECT_EQ(tiff.u16(TIFFTAG_BITSPERSAMPLE), kind == 9 ? 16 : 8);
        EXPECT_EQ(tiff.u16(TIFFTAG_SAMPLESPERPIXEL), 3);
        EXPECT_EQ(tiff.rows(), rows);
        // libtiff returns 0 when no directory follows, so the file must end with the main image.
        EXPECT_FALSE(TIFFReadDirectory(*tiff)); // no thumbnail
    }
}

TEST(ExifTiffTest, WritesTheThumbnailAsTheSecondImage) {
    const Bytes thumb = distinctPixels(kThumbWidth, kThumbHeight);
    const Bytes rows = distinctPixels(kImageWidth, kImageHeight);
    const PixmapInfo info = description();
    // Kind 8 is accepted by this export but refused by the one without a thumbnail, as the refusal
    // test below shows.
    for (uint32_t kind : {3u, 8u}) {
        SCOPED_TRACE(kind);
        HostStream image(rows), thumbnail(thumb), out;
        ASSERT_EQ(KVDevelopConvertToExifTiffeX(image.stream(), kind, thumbnail.stream(), 4,
                                               kThumbWidth, kThumbHeight, &info, nullptr, nullptr,
                                               nullptr, out.stream(), nullptr),
                  result::kOk);
        EXPECT_FALSE(image.isOpen() || thumbnail.isOpen() || out.isOpen());
        LibTiff tiff(out.data());
        ASSERT_NE(*tiff, nullptr);
        EXPECT_EQ(tiff.rows(), rows);
        // Moves the reader on to the second directory, so the same calls now describe the
        // thumbnail. ASSERT, because otherwise the checks below would read the main image.
        ASSERT_TRUE(TIFFReadDirectory(*tiff));
        EXPECT_EQ(tiff.u32(TIFFTAG_IMAGEWIDTH), kThumbWidth);
        EXPECT_EQ(tiff.u32(TIFFTAG_IMAGELENGTH), kThumbHeight);
        EXPECT_EQ(tiff.rows(), thumb);

        // And read back by the library.
        HostStream file(out.data()), back;
        kvlPixmapHead got{};
        uint32_t size = 0;
        ASSERT_EQ(KVDevelopGetThumbnailFromExifTiff(file.stream(), back.stream(), &size, &got), 0u);
        EXPECT_EQ(back.data(), thumb);
        // 16 x 12 x 3 = 576 bytes, the size of the rows without any TIFF structure around them.
        EXPECT_EQ(size, thumb.size());
        // The plus sign makes a plain int of the field, so the macro binds to a temporary and not
        // to the struct's own member.
        EXPECT_EQ(+got.width, kThumbWidth);
        EXPECT_EQ(+got.height, kThumbHeight);
    }
}

TEST(ExifTiffTest, RefusesKindsAndMissingStreams) {
    const PixmapInfo info = description();
    HostStream image(distinctPixels(kImageWidth, kImageHeight)), thumbnail, out;
    // Wrappers that vary just the arguments under test; the streams and the remaining arguments
    // stay the same from call to call.
    auto plain = [&](uint32_t kind, kvlStream *img, const PixmapInfo *i) {
        return KVDevelopConvertToExifTiff(img, kind, i, nullptr, nullptr, nullptr, out.stream(),
                                          nullptr);
    };
    auto withThumb = [&](uint32_t kind, uint32_t thumbKind) {
        return KVDevelopConvertToExifTiffeX(image.stream(), kind, thumbnail.stream(), thumbKind,
                                            kThumbWidth, kThumbHeight, &info, nullptr, nullptr,
                                            nullptr, out.stream(), nullptr);
    };
    // Kind 8 needs the export that takes a thumbnail, so here it is as wrong as kind 2.
    EXPECT_EQ(plain(8, image.stream(), &info), result::kInvalidParameter);
    EXPECT_EQ(plain(2, image.stream(), &info), result::kInvalidParameter);
    EXPECT_EQ(plain(3, nullptr, &info), result::kInvalidPointer);
    EXPECT_EQ(plain(3, image.stream(), nullptr), result::kInvalidPointer);
    EXPECT_EQ(withThumb(3, 5), result::kInvalidParameter);
    // 4 is right as the thumbnail's kind but not as the image's; the case above has it the other
    // way round, with a good image kind and a wrong thumbnail kind.
    EXPECT_EQ(withThumb(4, 4), result::kInvalidParameter);
    EXPECT_EQ(KVDevelopConvertToExifTiff(image.stream(), 3, &info, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              result::kInvalidPointer);
    // Counted over all the refusals above together: arguments are checked before either stream is
    // touched.
    EXPECT_EQ(out.calls(Call::Open), 0);
    EXPECT_EQ(image.calls(Call::Open), 0);
}

TEST(ExifTiffTest, ReportsProgressInStepsAboveSeven) {
    const PixmapInfo info = description();
    for (uint16_t mode : {3, 2}) {
        SCOPED_TRACE(mode);
        HostStream image(distinctPixels(kImageWidth, kImageHeight)), data;
        ProgressRecorder out(mode, data.stream());
        ASSERT_EQ(KVDevelopConvertToExifTiff(image.stream(), 3, &info, nullptr, nullptr, nullptr,
                                             &out.record, nullptr),
                  result::kOk);
        // Stops here if nothing was reported, because back() on an empty vector is undefined.
        ASSERT_FALSE(out.seen.empty());
        EXPECT_EQ(out.seen.back(), 100);
        if (mode == 2) {
            EXPECT_EQ(out.seen.size(), 1u);
        }
        // Before the closing 100, each report passes the one before by more than 7.
        for (size_t i = 0; i + 1 < out.seen.size(); ++i)
            EXPECT_GT(out.seen[i], (i == 0 ? 0 : out.seen[i - 1]) + 7);
    }
}

TEST(ExifTiffTest, TheRawObjectsParametersReachTheProperties) {
    // Declared before the raw object and so destroyed after it: the object lives entirely within
    // the scope of the fake engines.
    FakeEngineScope engines;
    RawObject raw(rawFile(fixtures::model::kJD2));
    ASSERT_EQ(raw.result(), result::kOk);
    const PixmapInfo info = description();
    // The same raw object serves both passes, so the second also shows that a changed setting
    // replaces the one of the pass before.
    for (int32_t space : {2, 1}) {
        SCOPED_TRACE(space);
        setValue(raw.get(), KVDEV_COLOR_SPACE, space);
        setValue(raw.get(), KVDEV_WB_MODE, KVDEV_WB_AS_SHOT);
        // Values that were set are edits at first. They have to be reflected before the
        // conversion, which is expected to report the reflected ones.
        ASSERT_EQ(KVDevelopReflectParamValues(raw.get(), KVDEV_REFLECT_EDIT_TO_REFLECTED),
                  result::kOk);
        // New records for each pass, because the conversion writes its values into the caller's
        // records and the checks below must not see those of an earlier pass.
        HostRecord colourSpace(PROP_COLOR_SPACE, 2), whiteBalance(6, 4);
        // The list has no count; the null pointer ends it.
        kvlPropertyRecord *list[] = {colourSpace.get(), whiteBalance.get(), nullptr};
        HostStream image(distinctPixels(kImageWidth, kImageHeight)),
            thumbnail(distinctPixels(kThumbWidth, kThumbHeight)), out;
        ASSERT_EQ(KVDevelopConvertToExifTiffeX2(raw.get(), image.stream(), 3, thumbnail.stream(), 4,
                                                kThumbWidth, kThumbHeight, &info, nullptr, list,
                                                nullptr, out.stream(), nullptr),
                  result::kOk);
        // 0xFFFF is Exif's value for uncalibrated colour and 1 is its value for sRGB.
        EXPECT_EQ(colourSpace.u16(0), space == 2 ? 0xFFFF : 1);
        EXPECT_EQ(whiteBalance.u16(0), 6); // the as-shot mode, as converted files name it
        EXPECT_NE(*LibTiff(out.data()), nullptr);
    }
}

TEST(ExifTiffTest, StatusesKeepTheComponentTheyCarry) {
    FakeEngineScope engines;
    RawObject raw(rawFile(fixtures::model::kJD2));
    PixmapInfo info = description();
    info.width2 = 0; // the coding library refuses an image of no pixels
    HostStream image(distinctPixels(kImageWidth, kImageHeight)),
        thumbnail(distinctPixels(kThumbWidth, kThumbHeight)), out;
    // Captures by reference, so the changes made to info and image between the two calls take
    // effect without building the arguments again.
    auto convert = [&] {
        return KVDevelopConvertToExifTiffeX2(raw.get(), image.stream(), 3, thumbnail.stream(), 4,
                                             kThumbWidth, kThumbHeight, &info, nullptr, nullptr,
                                             nullptr, out.stream(), nullptr);
    };
    // The top byte names the component: 0x06 here for the coding library, 0x05 below for a host
    // stream. The export must pass it on and not replace it by a status of its own.
    EXPECT_EQ(convert(), 0x06000060u);
    // The description has to be valid again, or the refusal above would come back and hide the
    // failing read.
    info = description();
    image.failCall(Call::Read, 1, kInjected);
    EXPECT_EQ(convert(), 0x05000000u | kInjected);
    EXPECT_FALSE(image.isOpen() || thumbnail.isOpen() || out.isOpen());
}

// ---------------------------------------------------------------------------
// Host streams failing one call after another

// Host streams of one run and the export over them.
struct Run {
    // A factory and not a set of streams, because each run needs hosts with fresh data, positions
    // and call counts.
    std::function<std::vector<std::unique_ptr<HostStream>>()> hosts;
    std::function<kvlResult(std::vector<std::unique_ptr<HostStream>> &)> call;
};

// A clean run counts the calls made on each host. Then the export is run again once for each of
// those calls, with that one failing: five reads on host 0 mean five runs with a failing read
// there. This relies on the export making the same calls for the same data, so that the nth call
// exists again.
void expectEveryFailureReported(const Run &run) {
    constexpr Call kinds[] = {Call::Open, Call::Close, Call::Read,    Call::Write,
                              Call::Seek, Call::Tell,  Call::Progress};
    auto clean = run.hosts();
    // Has to succeed, since the counts of a run that broke off would leave later calls untested.
    // The return ends this helper only; the caller goes on with its next conversion.
    ASSERT_EQ(run.call(clean), result::kOk);
    for (size_t h = 0; h < clean.size(); ++h)
        for (Call c : kinds)
            for (int nth = 1; nth <= clean[h]->calls(c); ++nth) {
                SCOPED_TRACE(testing::Message() << "host " << h << ", call kind "
                                                << static_cast<int>(c) << " #" << nth);
                auto hosts = run.hosts();
                hosts[h]->failCall(c, nth, kInjected);
                EXPECT_NE(run.call(hosts), result::kOk);
                // The streams must be closed again after a failure too. The one exception is the
                // host whose Close was made to fail, which may still count as open.
                for (size_t k = 0; k < hosts.size(); ++k)
                    EXPECT_FALSE(hosts[k]->isOpen() && !(k == h && c == Call::Close)) << k;
            }
}

// One host for each argument, in the order given, so h[0] in a caller is its first source. The
// output must come last.
template <class... Data> std::vector<std::unique_ptr<HostStream>> hostsOf(Data... data) {
    std::vector<std::unique_ptr<HostStream>> hosts;
    (hosts.push_back(std::make_unique<HostStream>(data)), ...);
    // Asks the output for progress steps, so that Progress calls take place and can be made to
    // fail like the others. Needs at least one argument, as back() is used.
    hosts.back()->stream()->progressMode = KVL_PROGRESS_STEPS; // the output
    return hosts;
}

TEST(ConversionFaultTest, EveryFailingCallIsReported) {
    // Rows of 27 bytes are padded to 28, and after the quarter turn rows of 21 to 24, so the sweep
    // covers padded rows on both sides.
    const Bytes bmp = bmpFile(bmp24(9, 7, distinctPixels(9, 7)));
    const Bytes rows = distinctPixels(kImageWidth, kImageHeight);
    const Bytes thumb = distinctPixels(kThumbWidth, kThumbHeight);
    const PixmapInfo info = description();
    SCOPED_TRACE("rotation");
    expectEveryFailureReported(
        {[&] { return hostsOf(bmp, Bytes{}); },
         [](auto &h) { return KVDevelopRotateBMP(h[0]->stream(), h[1]->stream(), 1); }});
    SCOPED_TRACE("reduction");
    expectEveryFailureReported({[&] { return hostsOf(bmp, Bytes{}); },
                                [](auto &h) {
                                    // For a BMP source the head's sizes are not used, so 0 x 0
                                    // will do. Going from 9 x 7 to 3 x 2 sends the rows through
                                    // the reducing filters, whose failures must reach the caller
                                    // as well.
                                    return KVDevelopReduction(h[0]->stream(), head(13, 0, 0),
                                                              h[1]->stream(), head(13, 3, 2));
                                }});
    SCOPED_TRACE("Exif-TIFF");
    expectEveryFailureReported({[&] { return hostsOf(rows, thumb, Bytes{}); },
                                [&](auto &h) {
                                    // Three hosts here: the image, the thumbnail and the output. A
                                    // failure on any one must leave the other two closed.
                                    return KVDevelopConvertToExifTiffeX(
                                        h[0]->stream(), 3, h[1]->stream(), 4, kThumbWidth,
                                        kThumbHeight, &info, nullptr, nullptr, nullptr,
                                        h[2]->stream(), nullptr);
                                }});
    SCOPED_TRACE("JFIF");
    expectEveryFailureReported({[&] { return hostsOf(rows, Bytes{}); },
                                [](auto &h) {
                                    return KVDevelopEncodeJFIF(h[0]->stream(), kImageWidth,
                                                               kImageHeight, 0, 300, 72, 3,
                                                               h[1]->stream());
                                }});
    SCOPED_TRACE("DCF");
    // 160 x 120 is the thumbnail size that DCF prescribes, so the small thumbnail used for
    // Exif-TIFF does not serve here.
    const Bytes dcfThumb = distinctPixels(160, 120);
    expectEveryFailureReported({[&] { return hostsOf(rows, dcfThumb, Bytes{}); },
                                [](auto &h) {
                                    PixmapInfo rgb = kv::develop::rgbPixmap(
                                        kv::develop::pixmapKind::RgbRows, kImageWidth,
                                        kImageHeight);
                                    // An empty list is still a list: it holds just the null that
                                    // ends it.
                                    kvlPropertyRecord *noRecords[] = {nullptr};
                                    return KVDevelopConvertToDCFeX(
                                        h[0]->stream(), h[1]->stream(),
                                        kv::develop::pixmapKind::RgbRows, 0, 0, 0, 0, &rgb,
                                        nullptr, nullptr, noRecords, h[2]->stream(), 0);
                                }});
    SCOPED_TRACE("JPEG rotation");
    fixtures::ExifCameraSpec camera;
    camera.width = 96;
    camera.height = 64;
    const Bytes dcf = fixtures::exifCameraJpeg(camera).bytes;
    // Rotation 0 is swept along with a real turn, so the failures are also tried when the picture
    // is not to be turned.
    for (uint16_t rotation : {0, 1}) {
        SCOPED_TRACE(rotation);
        expectEveryFailureReported({[&] { return hostsOf(dcf, Bytes{}); },
                                    [rotation](auto &h) {
                                        return KVDevelopRotateJPEG(h[0]->stream(), rotation,
                                                                   h[1]->stream());
                                    }});
    }
}

} // namespace
} // namespace develop_test
