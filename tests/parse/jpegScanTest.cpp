/*
 * Builds small JPEG files in memory and checks what the probe's segment scan, its frame header
 * search and its in-place heap write make of them. The fixture builder produces the bytes, a
 * HostStream serves them through a Source, and the parser fills plain structs that the tests
 * compare with offsets worked out from the builder. A scan can hand out an allocated block, so a
 * test that gets one has to release it. The write-back test needs the marker table of an earlier
 * scan on the same stream, because that table tells the writer where the heap lies.
 */
#include "jpeg/jpegScan.h"

#include "hostStream.h"
#include "jpegFixtures.h"
#include "probe/jpegProbe.h"
#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::JpegBuilder;
using testing_support::HostStream;

namespace {

// Both payloads are shared by the tests and must stay unchanged, since expected lengths and
// offsets are computed from their sizes. The Exif payload has 6 bytes ahead of its TIFF header.
const Bytes kExif = fixtures::exifPayload();
const Bytes kHeap = fixtures::heapPayload("JPGM");

// Outputs of one scan. The blocks in heap and exif belong to whoever holds the result and are
// given back with release().
struct ScanResult {
    Status status;
    Container container = Container::None;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable table{};
};

// Runs the probe's scan and releases what it handed out.
ScanResult scan(const Bytes &file) {
    // The stream and source end with this function while the result lives on, so a test may look
    // at the blocks but cannot read or write the file again through them.
    HostStream host(file);
    Source source(host.stream());
    ScanResult r;
    r.status = kvParseScanJpeg(source, &r.heap, &r.exif, &r.sof, &r.table, &r.container);
    return r;
}

// Also runs for scans that kept nothing, where both block pointers are null.
void release(ScanResult &r) {
    kvlFree(r.heap.block);
    kvlFree(r.exif.block);
}

// Takes the builder by value, so the frame and EOI are appended to a copy. 0xC0 is the baseline
// frame marker.
Bytes withFrame(JpegBuilder b) { return b.frame(0xC0, 320, 240).eoi().bytes(); }

} // namespace

// The rows pin the choice between segments: an Exif APP1 wins over a heap whichever comes first,
// and a heap counts only when a JFIF segment precedes it. A file with neither ends as
// NOT_THIS_FORMAT with no container.
TEST(JpegProbeScan, KeepsTheRightSegmentInEveryOrder) {
    struct Case {
        const char *name;
        Bytes file;
        Status status;
        Container container;
    };
    // XMP shares the APP1 marker with Exif, so the marker alone cannot decide. The scan has to
    // look at the signature, and must neither stop at this segment nor let it replace an Exif
    // block already kept.
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'x', 0};
    const Case cases[] = {
        {"JFIF then Exif", withFrame(JpegBuilder().soi().jfif().app(1, kExif)), Code::OK,
         Container::ExifJpeg},
        {"JFIF then heap", withFrame(JpegBuilder().soi().jfif().app(0, kHeap)), Code::OK,
         Container::JpegHeap},
        {"heap without JFIF, Exif", withFrame(JpegBuilder().soi().app(0, kHeap).app(1, kExif)),
         Code::OK, Container::ExifJpeg},
        {"heap without JFIF only", withFrame(JpegBuilder().soi().app(0, kHeap)),
         Code::NOT_THIS_FORMAT, Container::None},
        {"JFIF, heap, Exif", withFrame(JpegBuilder().soi().jfif().app(0, kHeap).app(1, kExif)),
         Code::OK, Container::ExifJpeg},
        {"JFIF, Exif, heap", withFrame(JpegBuilder().soi().jfif().app(1, kExif).app(0, kHeap)),
         Code::OK, Container::ExifJpeg},
        {"lower-case exif",
         withFrame(JpegBuilder().soi().app(1, fixtures::exifPayload(std::string("exif\0", 5)))),
         Code::OK, Container::ExifJpeg},
        {"RuZa",
         withFrame(
             JpegBuilder().soi().app(1, fixtures::exifPayload(std::string("RuZa\0", 5), false))),
         Code::OK, Container::ExifJpeg},
        {"XMP then Exif", withFrame(JpegBuilder().soi().app(1, xmp).app(1, kExif)), Code::OK,
         Container::ExifJpeg},
        {"Exif then XMP", withFrame(JpegBuilder().soi().app(1, kExif).app(1, xmp)), Code::OK,
         Container::ExifJpeg},
        {"XMP only", withFrame(JpegBuilder().soi().app(1, xmp)), Code::NOT_THIS_FORMAT,
         Container::None},
        {"heap of another type",
         withFrame(JpegBuilder().soi().jfif().app(0, fixtures::heapPayload("TIFP"))),
         Code::NOT_THIS_FORMAT, Container::None},
        {"no APP segment", withFrame(JpegBuilder().soi()), Code::NOT_THIS_FORMAT, Container::None},
        {"Exif after the frame header",
         JpegBuilder().soi().frame(0xC0, 8, 8).app(1, kExif).eoi().bytes(), Code::NOT_THIS_FORMAT,
         Container::None},
        {"TIFF signature", Bytes{'M', 'M', 0xFF, 0xD8, 0xFF, 0xE1}, Code::NOT_THIS_FORMAT,
         Container::None},
        {"empty stream", Bytes{}, Code::NOT_THIS_FORMAT, Container::None},
    };
    for (const Case &c : cases) {
        ScanResult r = scan(c.file);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.container, c.container) << c.name;
        // At most one block may come back. In the row with JFIF, heap and Exif, the heap is met
        // first but must not be handed out beside the Exif block.
        if (c.container == Container::ExifJpeg) {
            EXPECT_NE(r.exif.block, nullptr) << c.name;
            EXPECT_EQ(r.heap.block, nullptr) << c.name;
        } else if (c.container == Container::JpegHeap) {
            // The comparison needs the type to be terminated, so the field holds the four
            // characters and a zero.
            EXPECT_STREQ(r.heap.type, "JPGM") << c.name;
            EXPECT_EQ(r.exif.block, nullptr) << c.name;
        } else {
            EXPECT_EQ(r.exif.block, nullptr) << c.name;
            EXPECT_EQ(r.heap.block, nullptr) << c.name;
        }
        release(r);
    }
}

// Two conventions meet here: the JFIF and frame positions point at the length field, two bytes
// after the marker begins, while the APP table and the Exif file offset point at the marker
// itself.
TEST(JpegProbeScan, RecordsPositionsOfTheJfifExifAndFrame) {
    JpegBuilder b;
    b.soi().jfif(2, 300, 150);
    // SOI takes 2 bytes, the JFIF marker 2 and its segment 16, so the Exif marker starts at offset
    // 20.
    const size_t exifAt = b.size();
    b.app(1, kExif).app(2, Bytes(20, 1));
    const size_t frameAt = b.size();
    Bytes file = b.frame(0xC2, 4000, 3000).eoi().bytes();

    ScanResult r = scan(file);
    ASSERT_EQ(r.status, Code::OK);
    EXPECT_EQ(r.table.jfifFound, 1u);
    // SOI fills bytes 0 and 1 and the APP0 marker bytes 2 and 3, which puts the length field at 4.
    EXPECT_EQ(r.table.jfifPosition, 4u);
    // The length counts its own two bytes but not the marker.
    EXPECT_EQ(r.table.jfifLength, 16u);
    EXPECT_EQ(r.table.jfifVersion, 0x0102);
    EXPECT_EQ(r.table.jfifUnits, 2);
    EXPECT_EQ(r.table.jfifXDensity, 300);
    EXPECT_EQ(r.table.jfifYDensity, 150);
    // The unary plus passes a promoted copy, so gtest's reference parameters do not bind to the
    // table's field and a byte prints as a number.
    EXPECT_EQ(+r.table.app[0].present, 0u) << "the JFIF read clears the table";
    EXPECT_EQ(+r.table.app[1].present, 1u);
    EXPECT_EQ(+r.table.app[1].position, exifAt);
    EXPECT_EQ(+r.table.app[1].length, kExif.size() + 2);
    // The next marker follows after 2 marker bytes, 2 length bytes and the Exif payload, hence the
    // 4.
    EXPECT_EQ(+r.table.app[2].position, exifAt + kExif.size() + 4);

    EXPECT_EQ(r.exif.fileOffset, exifAt);
    // The TIFF header starts after the 6 signature bytes, and the size on the next line leaves out
    // the same 6.
    EXPECT_EQ(r.exif.tiffHeader, static_cast<uint8_t *>(r.exif.block) + 6);
    EXPECT_EQ(r.exif.tiffSize, kExif.size() - 6);
    EXPECT_EQ(r.exif.bigEndian, 1);
    EXPECT_EQ(r.exif.ifd0Offset, 0u);

    EXPECT_EQ(r.sof.found, 1u) << "a progressive frame header counts for the probe";
    EXPECT_EQ(r.sof.position, frameAt + 2);
    // A frame header stores height before width. The unequal sides would expose a swap.
    EXPECT_EQ(r.sof.width, 4000);
    EXPECT_EQ(r.sof.height, 3000);
    EXPECT_EQ(r.sof.components, 3);
    release(r);
}

// A length of 2 covers just the length field, so there are 0 payload bytes to pass over. Skipping
// even one byte more would lose the start of the Exif marker behind it.
TEST(JpegProbeScan, ShortSegmentLengthsAreNotSkipped) {
    // An APP1 of length 2 is followed directly by the next marker.
    Bytes file = JpegBuilder()
                     .soi()
                     .segmentWithLength(0xE1, 2, {})
                     .app(1, kExif)
                     .frame(0xC0, 8, 8)
                     .eoi()
                     .bytes();
    ScanResult r = scan(file);
    EXPECT_EQ(r.status, Code::OK);
    EXPECT_EQ(r.container, Container::ExifJpeg);
    release(r);
}

// Between segments the scan must hunt for a marker: 0xFF 0x00 is not one, and a run of 0xFF bytes
// before the marker code is padding. The restart marker has no length field; reading one would
// take the following 0xFF 0xC1 as 65473 and jump over the frame header.
TEST(JpegProbeScan, FillAndStuffedBytesBetweenSegments) {
    Bytes file = JpegBuilder()
                     .soi()
                     .raw({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0xFF}) // junk, stuffed byte, fills
                     .app(1, kExif)
                     .raw({0xFF, 0xD3}) // a restart marker stands alone
                     .frame(0xC1, 10, 20)
                     .eoi()
                     .bytes();
    ScanResult r = scan(file);
    ASSERT_EQ(r.status, Code::OK);
    EXPECT_EQ(r.sof.width, 10);
    EXPECT_EQ(r.sof.height, 20);
    release(r);
}

// The segment claims 1000 bytes, 998 of them payload, but the stream stops after the Exif fixture.
// The block must have the size really read, or later reads would trust bytes that never arrived.
// The file has no frame header or EOI either, and the scan still succeeds.
TEST(JpegProbeScan, KeptSegmentCutByTheEndOfTheStreamKeepsTheCutSize) {
    Bytes file = JpegBuilder().soi().segmentWithLength(0xE1, 1000, kExif).bytes();
    ScanResult r = scan(file);
    ASSERT_EQ(r.status, Code::OK);
    EXPECT_EQ(r.container, Container::ExifJpeg);
    EXPECT_EQ(kvlBlockSize(r.exif.block), kExif.size());
    EXPECT_EQ(r.exif.tiffSize, kExif.size() - 6);
    release(r);
}

// Three payload bytes hold the sample precision and the height, and then the header stops before
// the width. Unlike a missing frame header, this fails the whole scan.
TEST(JpegProbeScan, TruncatedFrameHeaderFails) {
    Bytes file = JpegBuilder().soi().app(1, kExif).segment(0xC0, {8, 0, 1}).eoi().bytes();
    ScanResult r = scan(file);
    EXPECT_EQ(r.status, Code::NOT_THIS_FORMAT);
    // The Exif segment came before the failure, so the scan must not hand its block out. That is
    // why this test has no release().
    EXPECT_EQ(r.exif.block, nullptr);
}

// Uses a file from a JPEG encoder instead of hand-placed segments, with real tables and
// entropy-coded data. The APP13 segment is not kept but must still be noted in the table.
TEST(JpegProbeScan, RealEncoderOutput) {
    fixtures::JpegOptions options;
    options.width = 100;
    options.height = 75;
    options.progressive = true;
    options.appSegments = {{1, kExif}, {13, Bytes(40, 'p')}};
    ScanResult r = scan(fixtures::makeJpeg(options));
    ASSERT_EQ(r.status, Code::OK);
    EXPECT_EQ(r.container, Container::ExifJpeg);
    EXPECT_EQ(r.sof.width, 100);
    EXPECT_EQ(r.sof.height, 75);
    EXPECT_EQ(+r.table.app[13].present, 1u);
    release(r);
}

// Status and found are separate answers: reaching EOI without a usable frame header is OK with
// found 0, while running out of data before EOI is NOT_THIS_FORMAT. A short frame header counts as
// not found here, although the full scan fails on one. 0xC4 lies among the frame codes but marks
// Huffman tables.
TEST(JpegFindSof, FindsTheFirstFrameHeaderOrReportsNone) {
    struct Case {
        const char *name;
        Bytes file;
        Status status;
        uint32_t found;
    };
    const Case cases[] = {
        {"baseline", JpegBuilder().soi().app(1, kExif).frame(0xC0, 64, 32).eoi().bytes(), Code::OK,
         1},
        {"lossless", JpegBuilder().soi().frame(0xC3, 64, 32).eoi().bytes(), Code::OK, 1},
        {"DHT is no frame", JpegBuilder().soi().segment(0xC4, Bytes(10, 0)).eoi().bytes(), Code::OK,
         0},
        {"frame header too short", JpegBuilder().soi().segment(0xC0, {8, 0}).eoi().bytes(),
         Code::OK, 0},
        {"cut before EOI", JpegBuilder().soi().app(2, Bytes(5, 0)).bytes(), Code::NOT_THIS_FORMAT,
         0},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        Source source(host.stream());
        kvlSofInfo sof{};
        EXPECT_EQ(kvParseFindSof(source, &sof), c.status) << c.name;
        EXPECT_EQ(sof.found, c.found) << c.name;
        // The rows with a frame all use 64 by 32, so one pair of checks serves them.
        if (c.found) {
            EXPECT_EQ(sof.width, 64) << c.name;
            EXPECT_EQ(sof.height, 32) << c.name;
        }
    }
}

// Calls the scan directly instead of through scan(), because the write needs the same stream and
// source to be alive afterwards. Exif wins the container choice here, yet the table still leads
// the writer to the heap segment.
TEST(JpegHeapWriteBack, WritesAHeapOfTheSameSizeInPlace) {
    Bytes heap = fixtures::heapPayload("JPGM");
    Bytes file = withFrame(JpegBuilder().soi().jfif().app(0, heap).app(1, kExif));
    HostStream host(file);
    Source source(host.stream());
    ScanResult r;
    r.status = kvParseScanJpeg(source, &r.heap, &r.exif, &r.sof, &r.table, &r.container);
    ASSERT_EQ(r.status, Code::OK);
    ASSERT_EQ(r.container, Container::ExifJpeg);

    // Build a heap object over a changed copy of the same size.
    kvlHeapObject replacement{};
    // The block must hold exactly headerLength plus heapLength bytes, here 26 and the rest of the
    // payload. The later steps break this agreement on purpose.
    replacement.block = kvlAlloc(static_cast<uint32_t>(heap.size()));
    std::memcpy(replacement.block, heap.data(), heap.size());
    static_cast<uint8_t *>(replacement.block)[20] = 0x5A; // a reserved header byte
    replacement.headerLength = 26;
    replacement.heapLength = static_cast<uint32_t>(heap.size() - 26);
    EXPECT_EQ(kvParseWriteHeapApp0(source, &r.table, &replacement), Code::OK);
    Bytes expected = file;
    // The JFIF length field at 4 plus its length 16 gives 20, the heap's marker. Four more bytes
    // pass marker and length, and byte 20 of the payload is then file offset 44.
    expected[r.table.jfifPosition + r.table.jfifLength + 4 + 20] = 0x5A;
    EXPECT_EQ(host.data(), expected);

    // One byte longer would run over the next segment: refused, file untouched.
    kvlFree(replacement.block);
    // The contents are left unset, as the call has to refuse on the lengths before it uses them.
    replacement.block = kvlAlloc(static_cast<uint32_t>(heap.size() + 1));
    replacement.heapLength += 1;
    EXPECT_EQ(kvParseWriteHeapApp0(source, &r.table, &replacement), Code::LENGTH_MISMATCH);
    EXPECT_EQ(host.data(), expected);
    kvlFree(replacement.block);

    // The right length in a block one byte short: refused, nothing read past the block.
    replacement.block = kvlAlloc(static_cast<uint32_t>(heap.size() - 1));
    // The lengths now match the segment in the file again, so just the check against the allocated
    // block size can refuse this one.
    replacement.heapLength -= 1;
    EXPECT_EQ(kvParseWriteHeapApp0(source, &r.table, &replacement), Code::LENGTH_MISMATCH);
    EXPECT_EQ(host.data(), expected);
    kvlFree(replacement.block);
    // Frees what the scan handed out. The replacement blocks are the test's own and were freed one
    // by one above.
    release(r);
}
