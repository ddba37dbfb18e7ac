// The develop library's JPEG sinks and KVDevelopEncodeJFIF over host
// streams in memory: the header bytes each sink writes, the segment order
// and lengths of developed and DCF files (walked marker by marker, through
// the parsing library, and decoded with TurboJPEG), the row conversions, and
// what each sink refuses.
#include "streams/jpegSinks.h"

#include "bmpFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "publicNumbers.h"
#include "rawObjectFixtures.h"
#include "streams/filterStreams.h"
#include "support/kvlMemStream.h"
#include "tiffDecode.h"
#include "tqDcd.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace jpeg_sinks_tests {

namespace {

using namespace kv::develop;
using develop_test::decodeJpeg;
using develop_test::ProgressRecorder;
using develop_test::rgbRamp;
using develop_test::segmentsOf;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;
namespace result = testing_support::developResult;

// The error number a failing output stream answers with; a sink has to hand back exactly this
// number, so a number of its own would show.
constexpr int32_t kInjected = 0x5A5A;

// Describes 8-bit RGB rows. width2 and height2 are the size the sinks write and width and height
// that of the source image, equal here unless a test changes them. What is not set stays zero, the
// resolutions included.
PixmapInfo rgbInfo(uint16_t width, uint16_t height, uint8_t kind = KVL_FILE_HEAP_JPEG) {
    PixmapInfo info{};
    info.fileType = kind;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    info.width = info.width2 = width;
    info.height = info.height2 = height;
    info.bitsPerPixelOfFile = 3.9f;
    return info;
}

// The range is not checked: from + n must lie within b, so a test asserts sizes first where the
// length of b is itself in question.
Bytes slice(const Bytes &b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<ptrdiff_t>(from),
                 b.begin() + static_cast<ptrdiff_t>(from + n));
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The JPEG the coding library writes for the rows, straight to memory.
Bytes encoded(const Bytes &rgb, const PixmapInfo &info) {
    // The tests use this as their reference: the sinks wrap the same coder, so with the same rows
    // and info their output can be compared with it byte for byte.
    HostStream source(rgb), out;
    EXPECT_EQ(KVCode_EncodeView(source.stream(), &info, out.stream()), 0u);
    return out.data();
}

// Rows go in one at a time, and each must be taken whole. The size of rows has to be a multiple of
// rowSize, or the last write would read past the end. A failed ASSERT leaves this helper but not
// the test that called it.
void writeRows(kvlStream *sink, const Bytes &rows, uint32_t rowSize) {
    for (size_t at = 0; at < rows.size(); at += rowSize) {
        uint32_t length = rowSize;
        int32_t err = -1;
        // length goes in as the bytes offered and comes back as the bytes taken; err starts at -1
        // so that a sink which does not set it fails the check.
        sink->Write(sink->context, rows.data() + at, &length, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(length, rowSize);
    }
}

// Returns the error of a single write and, if asked, how many bytes the sink took, so that partly
// taken and refused writes can be told apart.
int32_t write(kvlStream *s, const Bytes &data, uint32_t *length = nullptr) {
    uint32_t n = static_cast<uint32_t>(data.size());
    int32_t err = -1;
    s->Write(s->context, data.data(), &n, &err);
    if (length != nullptr) *length = n;
    return err;
}

// ---------------------------------------------------------------------------
// KVDevelopEncodeJFIF

TEST(EncodeJfifTest, StampsTheResolutionIntoTheJfifHeader) {
    // A resolution of 0 turns into 180 dots per inch (0x00B4). 300 and 72 go in as big-endian
    // 0x012C and 0x0048, each axis on its own.
    const struct {
        uint16_t x, y;
        uint8_t expected[4];
    } cases[] = {{0, 0, {0x00, 0xB4, 0x00, 0xB4}}, {300, 72, {0x01, 0x2C, 0x00, 0x48}}};
    const Bytes rgb = rgbRamp(33, 17);
    for (const auto &c : cases) {
        HostStream source(rgb), out;
        // The fourth argument is an arbitrary number here and 0 in the other tests; the encode is
        // expected to succeed with either.
        ASSERT_EQ(
            KVDevelopEncodeJFIF(source.stream(), 33, 17, 0xDEADBEEF, c.x, c.y, 3, out.stream()),
            0u);
        // SOI, then an APP0 of length 16: the identifier with its zero, version 1.01, unit 1 for
        // dots per inch, the two densities and an empty 0 x 0 thumbnail. That makes 2 + 18 = 20
        // bytes, the header size the other tests cut at.
        const Bytes head = {0xFF,          0xD8,          0xFF,          0xE0, 0x00,
                            0x10,          'J',           'F',           'I',  'F',
                            0x00,          0x01,          0x01,          0x01, c.expected[0],
                            c.expected[1], c.expected[2], c.expected[3], 0x00, 0x00};
        EXPECT_EQ(slice(out.data(), 0, 20), head) << c.x;
        const auto decoded = decodeJpeg(out.data());
        EXPECT_EQ(decoded.width, 33);
        EXPECT_EQ(decoded.height, 17);
        EXPECT_FALSE(decoded.rgb.empty());
    }
}

TEST(EncodeJfifTest, QualityChoosesTheCompressionFactor) {
    Bytes rgb = rgbRamp(64, 48);
    // The mask runs through 0 to 28 (0, 8, 16, 24 for the first four bytes), so the low five bits
    // vary from sample to sample. A smooth ramp alone would compress so well that the factors
    // might hardly differ in size.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(rgb[i] ^ (i * 37 % 29));
    auto encode = [&](uint16_t quality) {
        HostStream source(rgb), out;
        EXPECT_EQ(KVDevelopEncodeJFIF(source.stream(), 64, 48, 0, 0, 0, quality, out.stream()), 0u);
        return out.data();
    };
    // 1, 4 and any other value share the smallest factor; 2, 3 and 5 grow.
    const Bytes smallest = encode(1);
    // Equality is of whole files, not just of sizes, so the values that share a factor must take
    // the very same path through the coder.
    EXPECT_EQ(encode(4), smallest);
    EXPECT_EQ(encode(0xFFFF), smallest);
    EXPECT_LT(smallest.size(), encode(2).size());
    EXPECT_LT(encode(2).size(), encode(3).size());
    EXPECT_LT(encode(3).size(), encode(5).size());
}

TEST(EncodeJfifTest, ReportsProgressAndPassesFailuresOn) {
    HostStream source(rgbRamp(16, 16)), sink;
    // The recorder stands in front of the real sink: its record is the stream handed to the
    // encoder, and it notes each percentage reported on the way.
    ProgressRecorder out(KVL_PROGRESS_STEPS, sink.stream());
    ASSERT_EQ(KVDevelopEncodeJFIF(source.stream(), 16, 16, 0, 0, 0, 3, &out.record), 0u);
    ASSERT_FALSE(out.seen.empty());
    EXPECT_EQ(out.seen.back(), 100);

    // Half the rows: 16 x 8 x 3 = 384 bytes where 16 x 16 needs 768. The coding library's
    // short-read number must come back unchanged, while the null source below is answered with the
    // develop library's own number.
    HostStream shortSource(rgbRamp(16, 8)), out2;
    EXPECT_EQ(KVDevelopEncodeJFIF(shortSource.stream(), 16, 16, 0, 0, 0, 3, out2.stream()),
              testing_support::codingResult::kShortRead);
    EXPECT_EQ(KVDevelopEncodeJFIF(nullptr, 16, 16, 0, 0, 0, 3, out2.stream()),
              result::kInvalidPointer);
}

// ---------------------------------------------------------------------------
// JFIF header sink

TEST(JfifHeaderSinkTest, LeavesOtherDataUnchanged) {
    const Bytes jfif = encoded(rgbRamp(8, 8), rgbInfo(8, 8));
    Bytes app1 = jfif;
    // Byte 3 is the second byte of the marker after SOI, so APP0 becomes APP1 while the rest still
    // looks like a JFIF header.
    app1[3] = 0xE1;
    // Each case breaks one condition for stamping the resolution: at least 20 bytes in the first
    // write, a JFIF APP0 in them, and an output that stands at position 0.
    const struct {
        const char *name;
        Bytes first;
        Bytes before; // written to the output ahead of the sink
    } cases[] = {
        {"19 bytes", slice(jfif, 0, 19), {}},
        {"not a JFIF APP0", app1, {}},
        {"output not at 0", jfif, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        HostStream out(c.before);
        int32_t err = 0;
        // Puts the output behind the bytes it already holds: position 3 in the last case, and
        // still 0 in the other two.
        kvlStreamSeek(out.stream(), KVL_SEEK_END, 0, &err);
        Status status;
        kvlStream *sink = createJfifHeaderSink(out.stream(), 300, 300, &status);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(write(sink, c.first), 0) << c.name;
        // This second write is a complete JFIF header and must come out unstamped as well.
        EXPECT_EQ(write(sink, jfif), 0) << c.name; // later writes pass through too
        EXPECT_EQ(out.data(), concat({c.before, c.first, jfif})) << c.name;
        EXPECT_TRUE(disposeJfifHeaderSink(sink).ok());
    }
}

TEST(JfifHeaderSinkTest, AFailedHeaderWriteLeavesTheHeaderToDo) {
    const Bytes jfif = encoded(rgbRamp(8, 8), rgbInfo(8, 8));
    HostStream out;
    // The output's first write fails, which is the one that carries the stamped header.
    out.failCall(Call::Write, 1, kInjected);
    Status status;
    kvlStream *sink = createJfifHeaderSink(out.stream(), 0x0102, 0x0304, &status);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(write(sink, jfif), kInjected);
    // After the failure the producer offers the same bytes again. The sink must still treat them
    // as the start of the file; had it marked the header as done, the retry would pass through
    // with the encoder's own densities.
    EXPECT_EQ(write(sink, jfif), 0);
    ASSERT_EQ(out.data().size(), jfif.size());
    // Offset 13 is the unit byte, after SOI (2), marker (2), length (2), identifier (5) and
    // version (2). The densities follow high byte first.
    EXPECT_EQ(slice(out.data(), 13, 5), (Bytes{0x01, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(slice(out.data(), 20, jfif.size() - 20), slice(jfif, 20, jfif.size() - 20));
    EXPECT_TRUE(disposeJfifHeaderSink(sink).ok());
    // Dispose recognises its own sinks and refuses another stream instead of freeing it.
    EXPECT_EQ(disposeJfifHeaderSink(out.stream()), Status(Error::InvalidPointer));
}

// ---------------------------------------------------------------------------
// Heap JPEG sink and developed-file sink

TEST(DevelopedFileSinkTest, WritesJfif102AndTheSourceHeapBeforeTheImage) {
    HostStream source(fixtures::rawTrwFile({})), out;
    PixmapInfo info = rgbInfo(40, 24);
    // 350 is 0x015E and 72 is 0x0048, the density bytes expected in the header below. They come
    // from the second pair of resolution fields, the one for the output.
    info.xResolution2 = 350;
    info.yResolution2 = 72;
    info.bitsPerPixel = 48; // the sink encodes 8-bit rows whatever the producer had
    Status status;
    kvlStream *sink = createDevelopedFileSink(source.stream(), out.stream(), &info, &status);
    ASSERT_NE(sink, nullptr) << status.value();
    const Bytes rgb = rgbRamp(40, 24);
    writeRows(sink, rgb, 40 * 3);
    // The file is examined after the dispose, which also has to close the output.
    EXPECT_TRUE(disposeDevelopedFileSink(sink).ok());
    EXPECT_FALSE(out.isOpen());

    // The heap the parsing library makes for this output, as the sink must place it.
    kvlHeapObject heap{};
    int32_t err = 0;
    kvlStreamOpen(source.stream(), KVL_OPEN_READ, &err);
    ASSERT_EQ(kvParseGetHeapObjectDeveloped(source.stream(), &info, 1, 1, &heap), 0u);
    kvlStreamClose(source.stream(), &err);
    const size_t heapBytes = heap.headerLength + heap.heapLength;
    // The block holds the header directly followed by the heap, so one copy takes both. The copy
    // is needed because the block is freed before the comparison.
    const Bytes heapBlock(static_cast<uint8_t *>(heap.block),
                          static_cast<uint8_t *>(heap.block) + heapBytes);
    EXPECT_EQ(kvParseFreeHeapObject(heap), 0u);

    const Bytes &file = out.data();
    const Bytes jfif102 = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                           0x01, 0x02, 0x01, 0x01, 0x5E, 0x00, 0x48, 0x00, 0x00};
    EXPECT_EQ(slice(file, 2, 18), jfif102);
    // The walk counts SOI as segment 0, so 1 is the JFIF header and 2 the heap, which starts at 2
    // + 18 = 20.
    const auto segments = segmentsOf(file);
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments[2].marker, 0xE0);
    EXPECT_EQ(segments[2].at, 20u);
    // A segment's length counts its own two bytes but not the marker, hence the + 2; the heap's
    // data begin at 20 + 2 + 2 = 24.
    EXPECT_EQ(segments[2].length, heapBytes + 2);
    EXPECT_EQ(slice(file, 24, heapBytes), heapBlock);
    EXPECT_EQ(segments[3].marker, 0xDB); // the encoder's own segments follow

    // The parsing library finds a JPEG with a heap; TurboJPEG decodes the image.
    HostStream reread(file);
    uint8_t kind = 0;
    kvlHeapObject found{};
    kvlSofInfo sof{};
    kvlAppMarkerTable markers{};
    kvlTiffInfo tiffInfo{};
    kvlStreamOpen(reread.stream(), KVL_OPEN_READ, &err);
    ASSERT_EQ(kvParseGetPropHeapObject(reread.stream(), &kind, &found, &sof, &markers, &tiffInfo),
              0u);
    kvlStreamClose(reread.stream(), &err);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(found.heapLength, heap.heapLength);
    EXPECT_EQ(kvParseFreeHeapObject(found), 0u);
    const auto decoded = decodeJpeg(file);
    EXPECT_EQ(decoded.width, 40);
    EXPECT_EQ(decoded.height, 24);
}

TEST(DevelopedFileSinkTest, RefusesWhatItCannotWrite) {
    const PixmapInfo info = rgbInfo(16, 16);
    Status status;
    {
        // A heap too large for one APP0 segment.
        fixtures::RawFileOptions options;
        // A segment length has 16 bits and counts itself, so at most 65535 - 2 = 65533 bytes of
        // data fit, and a 70000-byte record alone exceeds that.
        options.heapRecords = {fixtures::HeapRecord::bytes(0x0099, Bytes(70000, 7))};
        HostStream source(fixtures::rawTrwFile(options)), out;
        EXPECT_EQ(createDevelopedFileSink(source.stream(), out.stream(), &info, &status), nullptr);
        EXPECT_EQ(status, Status(Error::InvalidLength));
        // The size is checked before the first byte goes out, and the source opened for reading
        // the heap is closed again on this failing path too.
        EXPECT_EQ(out.calls(Call::Write), 0);
        EXPECT_FALSE(source.isOpen());
    }
    {
        // The parsing library's failure for a file without a heap, as it answered.
        HostStream source(encoded(rgbRamp(8, 8), rgbInfo(8, 8))), out;
        EXPECT_EQ(createHeapJpegSink(source.stream(), out.stream(), &info, &status), nullptr);
        EXPECT_EQ(status.value(), 0x0400002Cu);
        EXPECT_FALSE(source.isOpen());
    }
    HostStream source(fixtures::rawTrwFile({}));
    EXPECT_EQ(createDevelopedFileSink(source.stream(), nullptr, &info, &status), nullptr);
    EXPECT_EQ(status, Status(Error::InvalidPointer));
    // Null and a stream that is not such a sink get the same answer from both dispose functions.
    EXPECT_EQ(disposeDevelopedFileSink(nullptr), Status(Error::InvalidPointer));
    EXPECT_EQ(disposeHeapJpegSink(source.stream()), Status(Error::InvalidPointer));
}

// ---------------------------------------------------------------------------
// Encoder sink

TEST(EncoderSinkTest, HandsWholeRowsToTheCoder) {
    HostStream out;
    const PixmapInfo info = rgbInfo(10, 4);
    Status status;
    // This kind of sink works without a source stream; the TIFF kinds below are given one.
    kvlStream *sink = createEncoderSink(nullptr, out.stream(), &info, &status);
    ASSERT_NE(sink, nullptr);
    const Bytes rgb = rgbRamp(10, 4);
    // Two and a half rows: two are taken, the rest is left to the producer.
    uint32_t length = 0;
    // A row is 10 x 3 = 30 bytes, so of 75 bytes 60 are taken without an error. The producer must
    // look at length and offer the remaining 15 again, as the next write does by starting at 60.
    EXPECT_EQ(write(sink, slice(rgb, 0, 75), &length), 0);
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(write(sink, slice(rgb, 60, 60), &length), 0);
    // A fifth row is more than the image: the coder's refusal comes back.
    EXPECT_EQ(static_cast<uint32_t>(write(sink, slice(rgb, 0, 30))),
              testing_support::codingResult::kInvalidParameter);
    // The coder's failure is kept and reported once more at the dispose, so a producer that looks
    // only at the end still learns of it.
    EXPECT_EQ(disposeEncoderSink(sink).value(), testing_support::codingResult::kInvalidParameter);

    // Without an output there is no sink, yet the status reads ok: a caller has to check the
    // pointer, not just the status.
    EXPECT_EQ(createEncoderSink(nullptr, nullptr, &info, &status), nullptr);
    EXPECT_TRUE(status.ok());
}

TEST(EncoderSinkTest, WritesExifTiffForTheTiffKinds) {
    const struct {
        uint8_t kind;
        uint16_t bits;
    } cases[] = {{KVL_FILE_HEAP_TIFF, 8}, {KVL_FILE_HEAP_TIFF16, 16}};
    for (const auto &c : cases) {
        HostStream source(fixtures::rawTrwFile({})), out;
        PixmapInfo info = rgbInfo(12, 5, c.kind);
        // These two differ from width2 and height2 on purpose: a sink that took the wrong pair
        // would write 3504 x 2336 into the tags checked below.
        info.width = 3504; // the source image; the output is 12 x 5
        info.height = 2336;
        info.bitsPerSample = static_cast<uint8_t>(c.bits);
        info.bitsPerPixel = static_cast<uint8_t>(c.bits * 3);
        Status status;
        kvlStream *sink = createEncoderSink(source.stream(), out.stream(), &info, &status);
        ASSERT_NE(sink, nullptr) << status.value();
        // 12 x 8 x 3 / 8 = 36 bytes for 8-bit samples and 72 for 16-bit ones.
        const uint32_t rowSize = 12u * c.bits * 3 / 8;
        writeRows(sink, Bytes(size_t{rowSize} * 5, 0x41), rowSize);
        EXPECT_TRUE(disposeEncoderSink(sink).ok());

        const Bytes &tiff = out.data();
        ASSERT_GE(tiff.size(), 8u);
        ASSERT_EQ(tiff[0], 'I');
        // The offset of the first directory, put together byte by byte in the little-endian order
        // that the leading 'I' announces.
        const uint32_t ifd0 = uint32_t(tiff[4]) | uint32_t(tiff[5]) << 8 | uint32_t(tiff[6]) << 16 |
                              uint32_t(tiff[7]) << 24;
        const auto ifd = fixtures::decodeIfd(tiff, ifd0, false);
        // TIFF allows the image sizes as SHORT (type 3) or LONG, so the entry's own type decides
        // how it is read.
        auto number = [](const fixtures::DecodedEntry &e) {
            return e.type == 3 ? fixtures::valueU16(e, 0, false) : fixtures::valueU32(e, 0, false);
        };
        EXPECT_EQ(number(ifd.at(256)), 12u);
        EXPECT_EQ(number(ifd.at(257)), 5u);
        EXPECT_EQ(fixtures::valueU16(ifd.at(258), 0, false), c.bits);
    }
}

// ---------------------------------------------------------------------------
// Row depth sink

// Both depths' sinks: one whole row a write converted, a short row refused
// rather than read past its end, a zero width refused at creation.
TEST(RowDepthSinkTest, ConvertsEveryRowAndRefusesAShortOne) {
    using Create = kvlStream *(*)(kvlStream *, const PixmapInfo *, Status *);
    // 16-bit samples lie low byte first: 0x34, 0x12 is 0x1234 and narrows to 0x12. Narrowing cuts
    // off rather than rounds, so 0x00FF gives 0x00. Widening maps 0xFF to 0xFFFF, which keeps full
    // white full.
    const struct {
        const char *name;
        Create create;
        Bytes row, converted;
    } cases[] = {
        {"narrowed: the high byte of every sample",
         createRowDepthSink,
         {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00, 0x00, 0xFF, 0x01, 0x80, 0xFE, 0x7F},
         {0x12, 0xAB, 0x00, 0xFF, 0x80, 0x7F}},
        {"widened: every sample v as v x 257",
         createRowWidenSink,
         {0x00, 0x01, 0x80, 0xFE, 0xFF, 0x7F},
         {0x00, 0x00, 0x01, 0x01, 0x80, 0x80, 0xFE, 0xFE, 0xFF, 0xFF, 0x7F, 0x7F}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream out;
        // Two pixels of three samples: the narrowing sink must expect rows of 12 bytes and the
        // widening one rows of 6, although the info is the same for both.
        PixmapInfo info = rgbInfo(2, 1);
        Status status;
        kvlStream *sink = c.create(out.stream(), &info, &status);
        ASSERT_NE(sink, nullptr);
        uint32_t length = 0;
        EXPECT_EQ(write(sink, c.row, &length), 0);
        EXPECT_EQ(length, c.row.size());
        EXPECT_EQ(out.data(), c.converted);
        // One byte short of a row: nothing is taken and nothing reaches the output, whose size
        // stays that of the first row.
        EXPECT_EQ(write(sink, slice(c.row, 0, c.row.size() - 1), &length), INVALID_LENGTH);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(out.data().size(), c.converted.size());
        disposeRowDepthSink(sink);

        // It is the output width that sets the row size, so zeroing width2 is enough to be refused
        // while width is still 2.
        info.width2 = 0;
        EXPECT_EQ(c.create(out.stream(), &info, &status), nullptr);
        EXPECT_EQ(status, Status(Error::InvalidParameter));
    }
    // Null is accepted here, unlike by the dispose functions of the JPEG sinks, which answer it
    // with a status.
    disposeRowDepthSink(nullptr);
}

// ---------------------------------------------------------------------------
// DCF JPEG sink

kvlAppMarkerData segment(Bytes &bytes) {
    // The result points into bytes and does not own them, so the vector must outlive it and must
    // not be resized meanwhile. bytes is a complete segment, its second byte the marker, and the
    // length covers the marker too.
    return {0xFF, bytes[1], static_cast<uint16_t>(bytes.size()), bytes.data()};
}

TEST(DcfSinkTest, PutsTheExifIccAndIimSegmentsWhereTheJfifHeaderWas) {
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    for (int i = 0; i < 30; ++i) exif.push_back(static_cast<uint8_t>(i));
    // Both segments bring their own marker and length: 0x0A is 12 - 2 and, in the next one, 0x06
    // is 8 - 2. The sink copies them as they are.
    Bytes icc = {0xFF, 0xE2, 0x00, 0x0A, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F'};
    Bytes iim = {0xFF, 0xED, 0x00, 0x06, 1, 2, 3, 4};
    const kvlAppMarkerData app2 = segment(icc), app13 = segment(iim);
    // A segment of length 0 without data must count as absent, just like the null pointer it is
    // paired with below.
    const kvlAppMarkerData empty{0xFF, 0xE2, 0, nullptr};
    const Bytes rgb = rgbRamp(24, 16);
    const PixmapInfo info = rgbInfo(24, 16);
    const Bytes plain = encoded(rgb, info);
    // The coder's file without SOI and APP0, the 20 bytes the sink replaces.
    const Bytes image = slice(plain, 20, plain.size() - 20);

    const struct {
        const kvlAppMarkerData *app2, *app13;
        Bytes segments;
    } cases[] = {{&app2, &app13, concat({icc, iim})}, {nullptr, &empty, {}}};
    for (const auto &c : cases) {
        HostStream source(rgb), out;
        DcfSink sink;
        ASSERT_TRUE(initDcfSink(sink, out.stream(), exif.data(), static_cast<uint32_t>(exif.size()),
                                c.app2, c.app13)
                        .ok());
        // The coder writes straight into the stream inside the sink, which lives on the stack and
        // needs no dispose. With 36 Exif bytes the APP1 length comes to 40.
        ASSERT_EQ(KVCode_EncodeView(source.stream(), &info, &sink.stream), 0u);
        // APP1's length counts itself, the Exif block and the two bytes after it.
        const Bytes expected =
            concat({{0xFF, 0xD8, 0xFF, 0xE1, 0x00, static_cast<uint8_t>(exif.size() + 4)},
                    exif,
                    {0xFF, 0xD8},
                    c.segments,
                    image});
        EXPECT_EQ(out.data(), expected);
        // The extra 0xFF 0xD8 lies within APP1's length, so a walk from marker to marker steps
        // over it and does not see a second SOI.
        const auto segments = segmentsOf(out.data());
        ASSERT_GE(segments.size(), 3u);
        EXPECT_EQ(segments[1].marker, 0xE1);
        const auto decoded = decodeJpeg(out.data());
        EXPECT_EQ(decoded.rgb, decodeJpeg(plain).rgb);
    }
}

TEST(DcfSinkTest, EachSinkKeepsItsOwnApp1Length) {
    const Bytes header = encoded(rgbRamp(8, 8), rgbInfo(8, 8));
    const Bytes small(10, 1), large(100, 2);
    HostStream outA, outB;
    DcfSink a, b;
    ASSERT_TRUE(initDcfSink(a, outA.stream(), small.data(), 10, nullptr, nullptr).ok());
    // Both sinks are set up before either is written to: a length kept in shared storage would put
    // 104 into the first file as well, where 10 + 4 = 14 is expected.
    ASSERT_TRUE(initDcfSink(b, outB.stream(), large.data(), 100, nullptr, nullptr).ok());
    EXPECT_EQ(write(&a.stream, header), 0);
    EXPECT_EQ(write(&b.stream, header), 0);
    EXPECT_EQ(slice(outA.data(), 4, 2), (Bytes{0x00, 14}));
    EXPECT_EQ(slice(outB.data(), 4, 2), (Bytes{0x00, 104}));

    // The largest Exif block an APP1 segment holds, and one byte more.
    const Bytes limit(65532, 0);
    HostStream out;
    DcfSink sink;
    // 65531 + 4 = 65535 fills the 16-bit length field exactly; one byte more would wrap it to 0,
    // so the block is refused at the setup.
    EXPECT_TRUE(initDcfSink(sink, out.stream(), limit.data(), 65531, nullptr, nullptr).ok());
    EXPECT_EQ(write(&sink.stream, header), 0);
    EXPECT_EQ(slice(out.data(), 4, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(initDcfSink(sink, out.stream(), limit.data(), 65532, nullptr, nullptr),
              Status(Error::InvalidLength));
    // A first write too short to hold the encoder's header.
    HostStream shortOut;
    ASSERT_TRUE(initDcfSink(sink, shortOut.stream(), small.data(), 10, nullptr, nullptr).ok());
    // 19 bytes cannot hold the 20-byte header to be replaced. The JFIF header sink lets such a
    // write through, but here it is an error and nothing is written.
    EXPECT_EQ(write(&sink.stream, slice(header, 0, 19)), INVALID_LENGTH);
    EXPECT_TRUE(shortOut.data().empty());
}

// ---------------------------------------------------------------------------
// Memory JPEG sink

TEST(MemoryJpegSinkTest, KeepsTheJpegWithoutItsJfifHeader) {
    const Bytes rgb = rgbRamp(160, 120);
    const PixmapInfo info = rgbInfo(160, 120);
    const Bytes plain = encoded(rgb, info);
    Bytes block(115200 - 6, 0xEE);
    MemoryJpegSink sink;
    initMemoryJpegSink(sink, block.data(), static_cast<uint32_t>(block.size()));
    HostStream source(rgb);
    ASSERT_EQ(KVCode_EncodeView(source.stream(), &info, &sink.stream), 0u);
    // SOI is kept and the 18 bytes of APP0 dropped, so the block holds plain.size() - 18 bytes.
    const Bytes expected = concat({{0xFF, 0xD8}, slice(plain, 20, plain.size() - 20)});
    ASSERT_EQ(sink.context.position, expected.size());
    EXPECT_EQ(slice(block, 0, expected.size()), expected);
    EXPECT_EQ(decodeJpeg(expected).rgb, decodeJpeg(plain).rgb);
}

TEST(MemoryJpegSinkTest, RefusesWhatRunsPastTheBlock) {
    const Bytes rgb = rgbRamp(64, 64);
    const PixmapInfo info = rgbInfo(64, 64);
    const Bytes plain = encoded(rgb, info);
    // 10 bytes run out near the start; plain.size() - 19 is one byte less than the image needs, so
    // the overrun comes at the very end.
    for (uint32_t capacity : {10u, static_cast<uint32_t>(plain.size() - 19)}) {
        // The 16 bytes after the capacity belong to the test: they must still be 0xEE afterwards,
        // which shows that the sink checked before it copied.
        Bytes block(capacity + 16, 0xEE);
        MemoryJpegSink sink;
        initMemoryJpegSink(sink, block.data(), capacity);
        HostStream source(rgb);
        // The sink's refusal travels through the coder and comes back as the result of the encode.
        EXPECT_EQ(KVCode_EncodeView(source.stream(), &info, &sink.stream), uint32_t{INVALID_LENGTH})
            << capacity;
        EXPECT_LE(sink.context.position, capacity);
        EXPECT_EQ(slice(block, capacity, 16), Bytes(16, 0xEE)) << "nothing past the block";
    }
}

// ---------------------------------------------------------------------------
// writeBmpFromMemory

kvlStream *memoryHolding(const Bytes &bytes) {
    // The caller owns the stream and has to dispose of it. It is not rewound after the write, so
    // the code under test is not handed a stream standing at its start.
    kvlStream *memory = kvlCreateGrowStream(16, 0, nullptr, "test image");
    uint32_t length = static_cast<uint32_t>(bytes.size());
    int32_t err = 0;
    memory->Write(memory->context, bytes.data(), &length, &err);
    EXPECT_EQ(err, 0);
    return memory;
}

TEST(BmpFromMemoryTest, WritesBottomUpAndTopDownFiles) {
    // Rows of 5 x 3 = 15 bytes without padding, as the memory image holds them; in a BMP file each
    // row is filled up to 16.
    const Bytes rgb = fixtures::bmpPattern(5, 3, 15);
    for (bool topDown : {false, true}) {
        kvlStream *memory = memoryHolding(rgb);
        PixmapInfo info = rgbInfo(5, 3, topDown ? pixmapKind::BmpTopDown : pixmapKind::BmpBottomUp);
        HostStream out;
        EXPECT_TRUE(writeBmpFromMemory(memory, &info, out.stream()).ok());
        fixtures::BmpOptions expected;
        expected.width = 5;
        expected.height = 3;
        expected.topDown = topDown;
        // The info carries no resolution, so the file's two fields are expected to be 0.
        expected.xPerMetre = expected.yPerMetre = 0;
        expected.rgb = rgb;
        EXPECT_EQ(out.data(), fixtures::bmpFile(expected)) << topDown;
        kvlDisposeMemStream(memory, 1);
    }
}

TEST(BmpFromMemoryTest, ReportsProgressInStepsOfSeven) {
    kvlStream *memory = memoryHolding(Bytes(100 * 3, 9));
    // With 100 rows each row is one percent, so the steps can be predicted exactly.
    const PixmapInfo info = rgbInfo(1, 100, pixmapKind::BmpBottomUp);
    HostStream file;
    ProgressRecorder out(KVL_PROGRESS_STEPS, file.stream());
    EXPECT_TRUE(writeBmpFromMemory(memory, &info, &out.record).ok());
    std::vector<uint16_t> expected;
    // 0, 7, 14 and so on up to 98, then the closing 100: 16 reports, not one for each row.
    for (uint16_t p = 0; p <= 98; p += 7) expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(out.seen, expected);
    kvlDisposeMemStream(memory, 1);
}

TEST(BmpFromMemoryTest, RefusesOtherKindsAndShortImages) {
    // One byte less than the 48 of a 4 x 4 image. The first call is refused for its kind although
    // the image is short as well, so the kind is checked first.
    kvlStream *memory = memoryHolding(Bytes(4 * 4 * 3 - 1, 9));
    HostStream out;
    PixmapInfo info = rgbInfo(4, 4, KVL_FILE_HEAP_JPEG);
    EXPECT_EQ(writeBmpFromMemory(memory, &info, out.stream()), Status(Error::NotSupported));
    info.fileType = pixmapKind::BmpTopDown;
    EXPECT_EQ(writeBmpFromMemory(memory, &info, out.stream()), Status(Error::InvalidLength));
    // Both refusals come before the output is opened, so an existing file would be left untouched.
    EXPECT_EQ(out.calls(Call::Open), 0);
    EXPECT_EQ(out.calls(Call::Write), 0);
    kvlDisposeMemStream(memory, 1);
}

} // namespace

} // namespace jpeg_sinks_tests
