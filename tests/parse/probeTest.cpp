// The container probe: one table of synthetic files, a row per container and
// per precedence case, and the records each probe hands out.
#include "exifTestSupport.h"
#include "jpegFixtures.h"
#include "probe/containerProbe.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace probe_tests {

using namespace kv::parse;

using exif_test::StreamFile;
using fixtures::Bytes;
using fixtures::CameraIfd;
using fixtures::HeapRecord;
using fixtures::TiffIfd;

namespace {

// What one run of the probe handed out; the blocks are released with it.
struct Probe {
    // failRead: the host's read of that number fails (0: none does).
    explicit Probe(const Bytes &file, int failRead = 0) : stream(file) {
        // The failure is armed before the probe starts, because the constructor body runs the
        // whole probe and a later setting would come too late. The 39 is the host's own error
        // code, which the last test expects back unchanged.
        if (failRead != 0) stream.host.failCall(testing_support::Call::Read, failRead, 39);
        // The default member initialisers have already run here, so every output starts as None or
        // zeros and a failed probe can be checked for what it left untouched.
        status = kvParseProbeContainer(stream.source, &container, &heap, &exif, &sof, &appMarkers,
                                       &tiffInfo, &embedded);
    }
    // Both blocks are released whatever the status was, including runs in which the tests expect
    // one or both of them to be null.
    ~Probe() {
        kvlFree(heap.block);
        kvlFree(exif.block);
    }
    // A copy would hold the same two block pointers and its destructor would free them a second
    // time.
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    StreamFile stream;
    Status status;
    Container container = Container::None;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    kvlEmbeddedTiffInfo embedded{};
};

// The heap files below share these records, so their rows differ by container and not by content.
// The one built without the camera record has its own list.
const std::vector<HeapRecord> kProperties = {fixtures::heapFormatRecord(2),
                                             fixtures::heapCameraRecord("Tavex", "Tavex R1")};

// The bytes in afterHeader sit between the TIFF header and the directory and push the directory
// back. The tests below find it at offset 8 without them and at 16 for a file from tr2().
Bytes tiffBytes(const TiffIfd &ifd0, bool bigEndian = false, const Bytes &afterHeader = {}) {
    return fixtures::buildTiff(ifd0, bigEndian, afterHeader).bytes;
}

// A 16-bit TIFF: BitsPerSample one SHORT in the entry (greyscale) or three
// SHORTs at an offset (RGB).
Bytes tiff16(bool rgb, bool bigEndian = false) {
    TiffIfd ifd0;
    // A TIFF entry holds up to 4 bytes of value itself. One SHORT takes 2 and stays inside, three
    // take 6 and move to an offset, so the two variants exercise both ways of reading
    // BitsPerSample.
    ifd0.entries = {
        fixtures::wordsEntry(256, 3, {64}),
        fixtures::wordsEntry(258, 3,
                             rgb ? std::vector<uint32_t>{16, 16, 16} : std::vector<uint32_t>{16}),
        fixtures::wordsEntry(262, 3, {rgb ? 2u : 1u})};
    ifd0.footer = Bytes(64, 0);
    return tiffBytes(ifd0, bigEndian);
}

Bytes tr2(uint8_t major, bool bigEndian = false) {
    // Only the major version varies between calls. Version 2 is expected as Tr2, while the same
    // directory under version 3 is expected as ExifTiff.
    CameraIfd camera;
    camera.makerNote = false;
    return tiffBytes(fixtures::cameraIfd(camera), bigEndian, fixtures::tr2HeaderTail(major));
}

// A maker's Exif JPEG whose maker note has shot values and tag 0x4006.
Bytes makerJpeg(uint16_t first, uint16_t mode, bool withEmbeddedTag) {
    // Recognition as JpegTr2 needs all three parameters to fit: jpegTr2() uses 92 and mode 3 and
    // has the tag. Each precedence row that calls this helper spoils exactly one of them and
    // expects a plain ExifJpeg.
    CameraIfd camera;
    camera.shot = fixtures::shotValues(first, mode);
    if (withEmbeddedTag) camera.embedded = 5000;
    return fixtures::exifJpeg(tiffBytes(fixtures::cameraIfd(camera)));
}

// The byte order passed here is the one expected of the embedded structure. A caller that passes a
// pointer in at gets the offset of that structure's header within the file; the default null suits
// callers that need just the bytes.
Bytes jpegTr2(bool bigEndian = false, uint32_t *at = nullptr) {
    CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    CameraIfd inner;
    inner.makerNote = false;
    return fixtures::jpegWithTr2(camera, fixtures::cameraIfd(inner), bigEndian, at);
}

// A heap TIFF whose directory holds 33 entries, with or without 16-bit samples.
Bytes heapTiffWith33Entries(bool sixteenBits) {
    fixtures::HeapTiffOptions options;
    // The loop adds 29 entries, tags 0x9300 to 0x931C, to those heapTiff writes itself, which
    // makes up the 33 of the name.
    for (uint16_t tag = 0x9300; options.extra.size() < 29; ++tag)
        options.extra.push_back(fixtures::wordsEntry(tag, 3, {1}));
    // The last extra entry is replaced rather than a new one appended, so both variants have the
    // same number of entries and differ in the 16-bit samples alone.
    if (sixteenBits) options.extra.back() = fixtures::wordsEntry(258, 3, {16});
    return fixtures::heapTiff(kProperties, options).bytes;
}

} // namespace

TEST(ContainerProbe, DecidesAmongTheContainersInOrder) {
    struct Case {
        const char *name;
        Bytes file;
        Status status;
        Container container;
    };
    fixtures::HeapTiffOptions bigHeapTiff;
    bigHeapTiff.bigEndian = true;
    fixtures::HeapTiffOptions movedDirectory;
    // The filler moves the directory away from its usual place right after the header, so a probe
    // that assumed offset 8 instead of following the header would read 0xAB bytes as entries.
    movedDirectory.afterHeader = Bytes(24, 0xAB);
    fixtures::HeapTiffOptions palette;
    palette.photometric = 3;

    // This TIFF answers to two descriptions at once: it has an Exif directory, and one of its
    // entries carries a complete heap file. Its row expects the Exif directory to win.
    CameraIfd exifAndHeap;
    exifAndHeap.extra = {
        fixtures::bytesEntry(0x9219, 7, fixtures::heapFile(kProperties, {"TIFP"}))};
    exifAndHeap.padding = 400;

    const Bytes exifTiff = tiffBytes(fixtures::cameraIfd(CameraIfd{}));
    const Bytes trwNoProperties = fixtures::heapFile({fixtures::heapFormatRecord(2)}, {"TVDR"});
    // Record 0x300A reaches past the data area and the end of the file.
    Bytes trwRecordPastEnd =
        fixtures::heapFile({HeapRecord::subHeap(0x300A, kProperties).withEntry(5000, 0)}, {"TVDR"});
    // A valid JPEG with neither a heap in APP0 nor Exif in APP1, so nothing in it identifies a
    // supported container.
    const Bytes plainJfif = fixtures::JpegBuilder().soi().jfif().frame(0xC0, 8, 8).eoi().bytes();

    // The failing rows fix the exact code as well as the container, since an unrecognised TIFF, an
    // unrecognised JPEG, a damaged record and a file that ends too soon are reported differently.
    // The two rows of 33 entries show the fall-through: with 16-bit samples the file still ends as
    // Tiff16, without them as NOT_FOUND.
    const Case cases[] = {
        {"TIFF heap", fixtures::heapTiff(kProperties).bytes, Code::OK, Container::TiffHeap},
        {"TIFF heap, big-endian", fixtures::heapTiff(kProperties, bigHeapTiff).bytes, Code::OK,
         Container::TiffHeap},
        {"TIFF heap, directory not at 8", fixtures::heapTiff(kProperties, movedDirectory).bytes,
         Code::OK, Container::TiffHeap},
        {"JPEG heap", fixtures::heapJpeg(kProperties), Code::OK, Container::JpegHeap},
        {"TRW", fixtures::trwFile(kProperties), Code::OK, Container::Trw},
        {"TRW, big-endian", fixtures::trwFile(kProperties, true), Code::OK, Container::Trw},
        {"Exif JPEG", fixtures::exifJpeg(exifTiff), Code::OK, Container::ExifJpeg},
        {"Exif TIFF", exifTiff, Code::OK, Container::ExifTiff},
        {"Exif TIFF, big-endian", tiffBytes(fixtures::cameraIfd(CameraIfd{}), true), Code::OK,
         Container::ExifTiff},
        {"16-bit greyscale TIFF", tiff16(false), Code::OK, Container::Tiff16},
        {"16-bit RGB TIFF, values at an offset", tiff16(true, true), Code::OK, Container::Tiff16},
        {"TR2", tr2(2), Code::OK, Container::Tr2},
        {"TR2, big-endian", tr2(2, true), Code::OK, Container::Tr2},
        {"JPEG with TR2", jpegTr2(), Code::OK, Container::JpegTr2},
        // Precedence.
        {"JPEG with heap APP0 and Exif APP1",
         fixtures::JpegBuilder()
             .soi()
             .jfif()
             .app(0, fixtures::heapFile(kProperties))
             .app(1, fixtures::app1Payload(exifTiff))
             .frame(0xC0, 8, 8)
             .eoi()
             .bytes(),
         Code::OK, Container::ExifJpeg},
        {"TIFF with Exif directory and heap", tiffBytes(fixtures::cameraIfd(exifAndHeap)), Code::OK,
         Container::ExifTiff},
        {"TR2 of major version 3", tr2(3), Code::OK, Container::ExifTiff},
        {"heap TIFF of 33 entries, 16-bit", heapTiffWith33Entries(true), Code::OK,
         Container::Tiff16},
        {"heap TIFF of 33 entries", heapTiffWith33Entries(false), Code::NOT_FOUND, Container::None},
        {"maker note mode 1", makerJpeg(92, 1, true), Code::OK, Container::ExifJpeg},
        {"maker note first value 19", makerJpeg(19, 3, true), Code::OK, Container::ExifJpeg},
        {"maker note without 0x4006", makerJpeg(92, 3, false), Code::OK, Container::ExifJpeg},
        // Nothing recognised, or a probe's failure that ends the cascade.
        {"heap TIFF with palette colours", fixtures::heapTiff(kProperties, palette).bytes,
         Code::NOT_FOUND, Container::None},
        {"plain JFIF JPEG", plainJfif, Code::NOT_THIS_FORMAT, Container::None},
        {"TRW record past the end", trwRecordPastEnd, Code::CORRUPT, Container::None},
        {"TRW without properties record", trwNoProperties, Code::BUF_PAST_END, Container::None},
        {"one byte", Bytes{0xFF}, Code::BUF_PAST_END, Container::None},
        {"15-byte TIFF header", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Code::BUF_PAST_END, Container::None},
        {"empty", Bytes{}, Code::BUF_PAST_END, Container::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Probe p(c.file);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.container, c.container);
        // This comparison relies on the order of the enum, with the heap containers up to Trw.
        // None has to be excluded through the status, and a new container placed before Trw would
        // be counted as a heap one.
        const bool heapContainer = c.status == Code::OK && c.container <= Container::Trw;
        const bool jpegContainer =
            c.container == Container::ExifJpeg || c.container == Container::JpegTr2;
        // A block is handed out for heap containers and for the two JPEG ones. ExifTiff, Tiff16
        // and Tr2 succeed with both pointers null.
        EXPECT_EQ(p.heap.block != nullptr, heapContainer);
        EXPECT_EQ(p.exif.block != nullptr, c.status == Code::OK && jpegContainer);
        EXPECT_EQ(+p.embedded.found, c.container == Container::JpegTr2 ? 1 : 0);
    }
}

TEST(ContainerProbe, HeapObjectsOfTheThreeHeapContainers) {
    {
        // A big-endian file makes the comparison below cover the byte order as well as the extent
        // of the block.
        Probe p(fixtures::trwFile(kProperties, true));
        ASSERT_EQ(p.status, Code::OK);
        // The properties sub-heap alone, read whole.
        const Bytes expected = fixtures::buildHeap(kProperties, true);
        // No file header precedes the sub-heap in the block, so heapStart equals block, although
        // the type still comes from the enclosing file.
        EXPECT_EQ(p.heap.headerLength, 0u);
        EXPECT_STREQ(p.heap.type, "TVDR");
        EXPECT_EQ(p.heap.version, 0x00010002u);
        EXPECT_EQ(p.heap.bigEndian, 1);
        EXPECT_EQ(p.heap.heapStart, p.heap.block);
        // The lengths must agree before memcmp runs, or it could read past the end of the shorter
        // buffer.
        ASSERT_EQ(p.heap.heapLength, expected.size());
        EXPECT_EQ(std::memcmp(p.heap.heapStart, expected.data(), expected.size()), 0);
    }
    {
        fixtures::HeapTiffOptions options;
        options.width = 3000;
        options.height = 2000;
        // Photometric 1 is greyscale, which is why rgb is expected to be 0 while image is 1.
        options.photometric = 1;
        Probe p(fixtures::heapTiff(kProperties, options).bytes);
        ASSERT_EQ(p.status, Code::OK);
        EXPECT_STREQ(p.heap.type, "TIFP");
        // Unlike the TRW case, the block here begins with a header, so the heap does not start at
        // its first byte.
        EXPECT_EQ(p.heap.headerLength, 26u);
        EXPECT_EQ(+p.tiffInfo.image, 1u);
        EXPECT_EQ(+p.tiffInfo.rgb, 0u);
        EXPECT_EQ(+p.tiffInfo.width, 3000);
        EXPECT_EQ(+p.tiffInfo.height, 2000);
    }
    {
        Probe p(fixtures::heapJpeg(kProperties, true));
        ASSERT_EQ(p.status, Code::OK);
        EXPECT_STREQ(p.heap.type, "JPGM");
        EXPECT_EQ(+p.sof.found, 1u);
        EXPECT_EQ(+p.sof.width, 64);
        EXPECT_EQ(+p.appMarkers.jfifFound, 1u);
    }
}

// These containers return no block, so the byte order and the directory offset are what a reader
// has to go on.
TEST(ContainerProbe, TiffContainersCarryByteOrderAndFirstDirectory) {
    Probe exifTiff(tiffBytes(fixtures::cameraIfd(CameraIfd{}), true));
    EXPECT_EQ(exifTiff.exif.bigEndian, 1);
    EXPECT_EQ(exifTiff.exif.ifd0Offset, 8u);
    Probe tr2File(tr2(2));
    EXPECT_EQ(tr2File.exif.bigEndian, 0);
    EXPECT_EQ(tr2File.exif.ifd0Offset, 16u);
}

TEST(ContainerProbe, LocatesTheEmbeddedTr2Structure) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        uint32_t at = 0;
        const Bytes file = jpegTr2(bigEndian, &at);
        Probe p(file);
        ASSERT_EQ(p.container, Container::JpegTr2);
        EXPECT_EQ(+p.embedded.found, 1);
        EXPECT_EQ(+p.embedded.bigEndian, bigEndian ? 1 : 0);
        EXPECT_EQ(+p.embedded.headerOffset, at);
        // Offsets are reported from the start of the file: the directory lies 16 bytes into the
        // structure, so the structure's own position is added.
        EXPECT_EQ(+p.embedded.ifd0Offset, at + 16);
        // The single directory has no successor: its next offset is 0.
        EXPECT_EQ(+p.embedded.ifd1Offset, at);
    }
    // A pointer past the end of the stream leaves the structure unlocated.
    CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    // 0x10000 is 65536, beyond the end of this small file.
    camera.embedded = 0x10000;
    Probe p(fixtures::exifJpeg(tiffBytes(fixtures::cameraIfd(camera))));
    EXPECT_EQ(p.status, Code::OK);
    EXPECT_EQ(p.container, Container::JpegTr2);
    // The found flag tells that the file qualifies and has the tag, not that the structure was
    // reached. A headerOffset of 0 is what distinguishes the two.
    EXPECT_EQ(+p.embedded.found, 1);
    EXPECT_EQ(+p.embedded.headerOffset, 0u);
}

TEST(ContainerProbe, HostFailureWhileLocatingTheEmbeddedStructureEndsTheProbe) {
    const Bytes file = jpegTr2();
    // Count the reads a clean probe makes; fail the last one, which reads the
    // embedded structure.
    int reads;
    {
        // The inner scope releases the clean probe's blocks before the second run. Both runs read
        // the same bytes, so the read numbers of the first apply to the second.
        Probe clean(file);
        reads = clean.stream.host.calls(testing_support::Call::Read);
    }
    Probe p(file, reads);
    // A host error is fatal here, whereas the pointer past the end in the previous test still gave
    // OK.
    EXPECT_EQ(p.status, Code::STREAM_ERROR);
    EXPECT_EQ(p.stream.source.hostError(), 39);
    EXPECT_EQ(p.exif.block, nullptr);
}

} // namespace probe_tests
