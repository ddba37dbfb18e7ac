/*
 * Tests two exported JPEG functions through scripted host streams: KVParseGetJPEGInfo, which
 * reports size, component count and sampling from a baseline frame, and KVParseGetSOFData, which
 * copies the frame header segment to a second stream. Inputs are encoder-made files for realistic
 * layouts and hand-built marker sequences for the edge cases. The rest pins down which callbacks
 * are required, which error wins when several occur, and that streams are opened and closed.
 */
#include "hostStream.h"
#include "jpegFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

using fixtures::Bytes;
using fixtures::JpegBuilder;
using fixtures::JpegOptions;
using testing_support::Call;
using testing_support::HostStream;

namespace {
constexpr kvlResult kInvalidParameter = 0x04000060;
constexpr kvlResult kUnrecognized = 0x0400002C;
} // namespace

TEST(GetJpegInfo, RealJpegsFromTheEncoder) {
    struct Case {
        const char *name;
        JpegOptions options;
        kvlResult result;
        kvlJpegInfo info;
    };
    JpegOptions colour;
    colour.width = 123;
    colour.height = 45;
    JpegOptions grey = colour;
    grey.greyscale = true;
    JpegOptions withApps = colour;
    // The 300-byte payload makes the segment length 302 (0x012E), so a scan that ignored the high
    // length byte would land in the wrong place.
    withApps.appSegments = {{1, fixtures::exifPayload()}, {2, Bytes(300, 7)}, {15, Bytes(3, 1)}};
    withApps.restartRows = 1;
    JpegOptions noJfif = colour;
    noJfif.jfif = false;
    JpegOptions progressive = colour;
    progressive.progressive = true;
    const Case cases[] = {
        {"baseline colour", colour, 0, {123, 45, 3, 0x22}},
        {"greyscale", grey, 0, {123, 45, 1, 0x11}},
        {"extra APPn segments", withApps, 0, {123, 45, 3, 0x22}},
        {"no JFIF", noJfif, 0, {123, 45, 3, 0x22}},
        {"progressive has no baseline frame", progressive, kUnrecognized, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        HostStream host(fixtures::makeJpeg(c.options));
        // Filled with 9s because the progressive case expects zeros: the function has to clear the
        // result even when it fails.
        kvlJpegInfo info{9, 9, 9, 9};
        EXPECT_EQ(KVParseGetJPEGInfo(host.stream(), &info), c.result) << c.name;
        EXPECT_EQ(info.width, c.info.width) << c.name;
        EXPECT_EQ(info.height, c.info.height) << c.name;
        EXPECT_EQ(info.components, c.info.components) << c.name;
        EXPECT_EQ(info.sampling, c.info.sampling) << c.name;
        EXPECT_EQ(host.calls(Call::Open), 1) << c.name;
        // Holds for the failing case too, so an unrecognized file must not leave the stream open.
        EXPECT_EQ(host.calls(Call::Close), 1) << c.name;
    }
}

TEST(GetJpegInfo, HandBuiltMarkerSequences) {
    // Width alone is enough to tell which frame the scan picked: 77 rather than 1 when a 0xC1
    // frame comes before the 0xC0 one.
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        uint16_t width;
    };
    // In the first case FF 00 is not a marker, and the extra FFs run straight into the frame's own
    // FF C0. The short header has 7 payload bytes plus 2 for the length, giving 9, one below the
    // minimum. The cut segment declares 500 bytes but holds 3. An empty file gets a different code
    // from one that is merely unrecognized.
    const Case cases[] = {
        {"fill and stuffed bytes",
         JpegBuilder().soi().raw({0xFF, 0x00, 0xFF, 0xFF}).frame(0xC0, 640, 480).eoi().bytes(), 0,
         640},
        {"other frames skipped", JpegBuilder().soi().frame(0xC1, 1, 1).frame(0xC0, 77, 5).bytes(),
         0, 77},
        {"missing SOI", JpegBuilder().jfif().frame(0xC0, 640, 480).eoi().bytes(), kUnrecognized, 0},
        {"frame header shorter than 10",
         JpegBuilder().soi().segment(0xC0, {8, 0, 1, 0, 2, 3, 1}).eoi().bytes(), kUnrecognized, 0},
        {"EOI before a frame", JpegBuilder().soi().app(1, {1, 2}).eoi().frame(0xC0, 5, 5).bytes(),
         kUnrecognized, 0},
        {"cut inside a segment",
         JpegBuilder().soi().segmentWithLength(0xE1, 500, {1, 2, 3}).bytes(), kUnrecognized, 0},
        {"empty", Bytes{}, 0x04000002, 0},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        kvlJpegInfo info{};
        EXPECT_EQ(KVParseGetJPEGInfo(host.stream(), &info), c.result) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
    }
}

TEST(GetJpegInfo, ArgumentsOpenAndClose) {
    Bytes jpeg = JpegBuilder().soi().frame(0xC0, 8, 8).eoi().bytes();
    EXPECT_EQ(KVParseGetJPEGInfo(nullptr, nullptr), kInvalidParameter);
    for (Call missing : {Call::Read, Call::Seek, Call::Tell}) {
        HostStream host(jpeg);
        host.drop(missing);
        // The null info pointer is not what fails here, since a complete stream accepts it below;
        // the missing callback is.
        EXPECT_EQ(KVParseGetJPEGInfo(host.stream(), nullptr), kInvalidParameter);
    }

    HostStream noOpen(jpeg);
    noOpen.drop(Call::Open);
    noOpen.drop(Call::Close);
    kvlJpegInfo info{};
    EXPECT_EQ(KVParseGetJPEGInfo(noOpen.stream(), &info), 0u) << "Open and Close are optional";
    EXPECT_EQ(info.width, 8);

    HostStream noInfo(jpeg);
    EXPECT_EQ(KVParseGetJPEGInfo(noInfo.stream(), nullptr), 0u);

    HostStream openFails(jpeg);
    openFails.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    EXPECT_EQ(KVParseGetJPEGInfo(openFails.stream(), &info),
              static_cast<kvlResult>(FILE_OPEN_ERROR));
    // A failed open ends the call before any byte is read.
    EXPECT_EQ(openFails.calls(Call::Read), 0);

    HostStream closeFails(jpeg);
    closeFails.failCall(Call::Close, 1, 36);
    EXPECT_EQ(KVParseGetJPEGInfo(closeFails.stream(), &info), 36u)
        << "Close's error when all else succeeded";

    // Three bytes without an SOI make the scan fail, and Close is set to fail as well, so two
    // errors compete for the one result.
    HostStream both(Bytes{1, 2, 3});
    both.failCall(Call::Close, 1, 36);
    EXPECT_EQ(KVParseGetJPEGInfo(both.stream(), &info), kUnrecognized)
        << "the scan's status comes first";
}

TEST(GetSofData, CopiesTheFrameHeaderSegmentWithoutItsMarker) {
    JpegOptions options;
    options.width = 33;
    options.height = 17;
    Bytes jpeg = fixtures::makeJpeg(options);
    HostStream source(jpeg);
    HostStream output(Bytes(1000, 0xEE)); // older, longer content must go
    ASSERT_EQ(KVParseGetSOFData(source.stream(), output.stream()), 0u);

    // Locate the frame header independently: the bytes after FF C0.
    size_t at = 0;
    // Stopping at i + 1 < size keeps the two-byte comparison inside the buffer.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            at = i + 2;
            break;
        }
    // Zero can stand for "not found" because a match gives at least 2.
    ASSERT_NE(at, 0u);
    // The length is big-endian and counts its own two bytes, so a slice of that many bytes from
    // the length field is the whole segment without its marker. With three components it is 8 + 3
    // * 3 = 17, stored as 00 11.
    size_t length = jpeg[at] * 256u + jpeg[at + 1];
    EXPECT_EQ(output.data(), Bytes(jpeg.begin() + at, jpeg.begin() + at + length));
    EXPECT_EQ(output.lastOpenMode(), KVL_OPEN_CREATE);
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
}

TEST(GetSofData, NoFrameHeaderWritesNothing) {
    HostStream source(JpegBuilder().soi().app(1, {1}).eoi().bytes());
    HostStream output;
    // Reaching EOI without a frame is a success here, whereas KVParseGetJPEGInfo calls such a file
    // unrecognized. Only a file that ends before EOI is an error, as the second half shows.
    EXPECT_EQ(KVParseGetSOFData(source.stream(), output.stream()), 0u);
    EXPECT_EQ(output.calls(Call::Write), 0);

    HostStream cut(JpegBuilder().soi().app(1, {1}).bytes());
    EXPECT_EQ(KVParseGetSOFData(cut.stream(), output.stream()), kUnrecognized);
}

TEST(GetSofData, ArgumentsAndStreamErrors) {
    // A 0xC2 frame, unlike the baseline one KVParseGetJPEGInfo needs, is copied too: the Write
    // failure below could not occur if nothing were written.
    Bytes jpeg = JpegBuilder().soi().frame(0xC2, 8, 8).eoi().bytes();
    HostStream okSource(jpeg), okOutput;
    EXPECT_EQ(KVParseGetSOFData(nullptr, okOutput.stream()), kInvalidParameter);
    EXPECT_EQ(KVParseGetSOFData(okSource.stream(), nullptr), kInvalidParameter);
    // Open and Close are required here, although KVParseGetJPEGInfo treats them as optional. The
    // output list further down has Write in place of Read.
    for (Call missing : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell}) {
        HostStream source(jpeg), output;
        source.drop(missing);
        EXPECT_EQ(KVParseGetSOFData(source.stream(), output.stream()), kInvalidParameter);
    }
    for (Call missing : {Call::Open, Call::Close, Call::Write, Call::Seek, Call::Tell}) {
        HostStream source(jpeg), output;
        output.drop(missing);
        EXPECT_EQ(KVParseGetSOFData(source.stream(), output.stream()), kInvalidParameter);
    }

    // Failures of the output are failures of the call.
    for (Call failing : {Call::Open, Call::Write, Call::Close}) {
        HostStream source(jpeg), output;
        output.failCall(failing, 1, FILE_WRITE_ERROR);
        // Only a non-zero result is required, so the exact code for output failures is left open.
        EXPECT_NE(KVParseGetSOFData(source.stream(), output.stream()), 0u);
    }

    HostStream sourceOpenFails(jpeg), output;
    sourceOpenFails.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    EXPECT_EQ(KVParseGetSOFData(sourceOpenFails.stream(), output.stream()),
              static_cast<kvlResult>(FILE_OPEN_ERROR));

    HostStream sourceCloseFails(jpeg);
    sourceCloseFails.failCall(Call::Close, 1, 36);
    // The copy itself succeeds, so the source's Close error becomes the result unchanged.
    EXPECT_EQ(KVParseGetSOFData(sourceCloseFails.stream(), output.stream()), 36u);
}
