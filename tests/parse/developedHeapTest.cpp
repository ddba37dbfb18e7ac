/*
 * Builds heap objects through the library's exports and reads them back to check single values.
 * The inputs are combinations of image, capture and exposure descriptions, property records and a
 * source file. A Heap receives the result and owns its block; top() decodes the outer heap into a
 * HeapView, and sub() descends into a nested one. Expected values are then picked out by tag and
 * element index. The last tests check the heap of an already developed file and that the source
 * stream stays unchanged.
 */
#include "heapFileFixtures.h"
#include "heapFixtures.h"
#include "hostStream.h"
#include "jpegFixtures.h"
#include "outputTestSupport.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"
#include "tiffFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <map>

namespace developed_heap_tests {

using namespace output_test;
using fixtures::HeapRecord;
using testing_support::HostStream;

namespace {

// The answer for a file without a heap, and from KVParseSetDeveloped also for a heap without
// record 0x1810.
constexpr kvlResult kUnrecognized = 0x0400002C;
// The top two bits of a tag hold the storage class: 0x5003 & 0x3FFF is 0x1003.
constexpr uint16_t kMask = 0x3FFF;

// A heap's records by tag (storage class left out), sub-heaps decoded.
struct HeapView {
    // If a tag occurs twice the later value replaces the earlier one here, while tags lists both,
    // in the order of the entries.
    std::map<uint16_t, Bytes> values;
    std::vector<uint16_t> tags;
    bool has(uint16_t tag) const { return values.count(tag) != 0; }
    // Throws when the tag is absent, so a missing record fails the test instead of reading as
    // zero.
    const Bytes &at(uint16_t tag) const { return values.at(tag); }
    HeapView sub(uint16_t tag, bool bigEndian = false) const;
    // k counts 16-bit elements, low byte first whatever byte order the heap was decoded with. A k
    // past the end of the value throws.
    uint16_t u16(uint16_t tag, size_t k) const {
        return uint16_t(at(tag).at(2 * k) | at(tag).at(2 * k + 1) << 8);
    }
    // k counts 32-bit elements: k = 1 joins 16-bit elements 2 and 3, that is bytes 4 to 7, with
    // the low half first.
    uint32_t u32(uint16_t tag, size_t k) const {
        return uint32_t(u16(tag, 2 * k)) | uint32_t(u16(tag, 2 * k + 1)) << 16;
    }
};

HeapView view(const uint8_t *heap, size_t length, bool bigEndian) {
    HeapView v;
    for (const fixtures::HeapEntry &e : fixtures::readHeapEntries(heap, length, bigEndian)) {
        v.values[e.tag & kMask] = e.value;
        v.tags.push_back(e.tag & kMask);
    }
    return v;
}
HeapView HeapView::sub(uint16_t tag, bool bigEndian) const {
    return view(at(tag).data(), at(tag).size(), bigEndian);
}

// A heap object handed out by an export, released at the end of the scope.
struct Heap {
    kvlResult result = 0;
    kvlHeapObject object{};
    // Also runs after a failed build, when block is still null.
    ~Heap() { kvParseFreeHeapObject(object); }
    HeapView top() const {
        return view(object.heapStart, object.heapLength, object.bigEndian != 0);
    }
    // Copies the whole allocation including the header in front of heapStart, which top() skips.
    Bytes block() const {
        const auto *p = static_cast<const uint8_t *>(object.block);
        return Bytes(p, p + kvlBlockSize(object.block));
    }
};

using CreateExport = kvlResult(KVL_STDCALL *)(kvlStream *, const PixmapInfo *,
                                              const kvlCaptureInfo *, const kvlExposureInfo *,
                                              kvlPropertyRecord *const *, kvlHeapObject *);

// Takes the export as a parameter so both forms get identical arguments. The Heap comes by
// reference because a copy would free the same block twice.
void create(Heap &h, CreateExport e, kvlStream *source, const PixmapInfo *image,
            const kvlCaptureInfo *capture, const kvlExposureInfo *exposure,
            kvlPropertyRecord *const *list) {
    h.result = e(source, image, capture, exposure, list, &h.object);
}

// Text records have a fixed size and are filled up with zeros; a string longer than n would be
// cut.
Bytes padded(const std::string &s, size_t n) {
    Bytes b(s.begin(), s.end());
    b.resize(n, 0);
    return b;
}

TEST(DevelopedHeap, EmptyBuildHoldsTheCommentAndTheFirmwareText) {
    Heap h;
    create(h, kvParseCreateHeapObjectEx, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(h.result, 0u);
    EXPECT_STREQ(h.object.type, "JPGM");
    const HeapView top = h.top();
    // The comparison covers the order of the records as well, and shows that nothing else is
    // written without input.
    EXPECT_EQ(top.tags, (std::vector<uint16_t>{0x0805, 0x2807}));
    EXPECT_EQ(top.at(0x0805), Bytes(256, 0));
    const HeapView camera = top.sub(0x2807);
    EXPECT_EQ(camera.tags, std::vector<uint16_t>{0x3004});
    const HeapView firmware = camera.sub(0x3004);
    EXPECT_EQ(firmware.tags, std::vector<uint16_t>{0x080B});
    EXPECT_EQ(firmware.at(0x080B), padded("Firmware Version 00.00", 32));

    Heap plain;
    create(plain, kvParseCreateHeapObject, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(plain.result, 0u);
    // The plain form writes the same firmware record but leaves its 32 bytes zero; only the Ex
    // form puts text in it.
    EXPECT_EQ(plain.top().sub(0x2807).sub(0x3004).at(0x080B), Bytes(32, 0));
    // The output pointer is the one argument that may not be null.
    EXPECT_EQ(kvParseCreateHeapObject(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0x04000060u);
}

TEST(DevelopedHeap, ImageCaptureAndExposureRecords) {
    pinZone();
    PixmapInfo img = image(3000, 2000, KVL_FILE_HEAP_JPEG, "Kivra Solo C");
    img.kind = 2;
    img.bitsPerPixelOfFile = 2.5f;
    img.flags = 2;
    kvlCaptureInfo capture{};
    capture.captureTime = 1000000000;
    capture.fileNumber = 1170001;
    std::strcpy(capture.ownerName, "owner");
    std::strcpy(capture.imageType, "TYPE A");
    kvlExposureInfo e = sampleExposure(1);
    Heap h;
    create(h, kvParseCreateHeapObjectEx, nullptr, &img, &capture, &e, nullptr);
    ASSERT_EQ(h.result, 0u);
    const HeapView top = h.top();
    EXPECT_EQ(top.u32(0x1803, 0), 0x00010001u);
    EXPECT_EQ(top.u32(0x1803, 1), 0x40200000u); // 2.5f
    EXPECT_EQ(top.u32(0x1810, 0), 3000u);
    EXPECT_EQ(top.u32(0x1810, 1), 2000u);
    // 0x3F800000 is the bit pattern of 1.0f.
    EXPECT_EQ(top.u32(0x1810, 2), 0x3F800000u);
    EXPECT_EQ(top.u32(0x1810, 4), 8u);
    EXPECT_EQ(top.u32(0x1810, 5), 24u);
    EXPECT_EQ(top.u32(0x1810, 6), 0x101u);
    EXPECT_EQ(top.u32(0x180E, 0), 1000000000u);
    EXPECT_EQ(top.u32(0x1817, 0), 1170001u);
    EXPECT_EQ(top.sub(0x2804).at(0x0815), padded("TYPE A", 32));
    const HeapView camera = top.sub(0x2807);
    EXPECT_EQ(camera.at(0x0810), padded("owner", 32));
    // Maker and model share one 64-byte field with a zero between them. The length 18 = 5 + 1 + 12
    // is given because a string built from the literal alone would end at that zero.
    EXPECT_EQ(camera.at(0x080A), padded(std::string("Tavex\0Kivra Solo C", 18), 64));
    const HeapView shot = top.sub(0x300B);
    EXPECT_EQ(shot.u16(0x102A, 5), 224);
    EXPECT_EQ(shot.u16(0x102A, 4), 160);
    // Negative values are stored as 16-bit two's complement, so -16 reads back as 0xFFF0.
    EXPECT_EQ(shot.u16(0x102A, 6), uint16_t(-16));
    EXPECT_EQ(shot.u16(0x102A, 13), 8);
    EXPECT_EQ(shot.u16(0x102D, 2), 1000); // the timer as it is
    EXPECT_EQ(shot.u16(0x102D, 1), 1);
    EXPECT_EQ(shot.u16(0x102D, 0), 92);

    // The flag-1 form keeps the source's shot arrays when a description is given.
    Heap plain;
    create(plain, kvParseCreateHeapObject, nullptr, &img, nullptr, &e, nullptr);
    ASSERT_EQ(plain.result, 0u);
    EXPECT_FALSE(plain.top().has(0x300B));
    Heap noImage;
    // Without an image description the plain form does write the exposure, so it is the image that
    // holds it back above.
    create(noImage, kvParseCreateHeapObject, nullptr, nullptr, nullptr, &e, nullptr);
    EXPECT_EQ(noImage.top().sub(0x300B).u16(0x102A, 5), 224);
}

TEST(DevelopedHeap, PropertyRecordsMapBackToHeapRecords) {
    Records records{{PROP_ISO, u16s({125})},
                    {PROP_MN1_10, u16s({6, 11, 12, 13})},
                    {PROP_ORIENTATION, cat({u32s({90}), u16s({1})})},
                    {PROP_MN1_5, u16s({1, 4})},
                    {PROP_MN0002, u16s({0, 100, 36, 24})},
                    {PROP_MN1_23, u16s({1, 2, 64})},
                    {PROP_TEXT_11, cat({Bytes(8, 0), u32s({5}), text("hello")})},
                    {PROP_MAKE, cat({u32s({6}), text(std::string("Tavex\0", 6))})},
                    {PROP_MN0094, Bytes(12, 7)},
                    {PROP_MN4003, u16s({1, 2})}};
    const PixmapInfo img = image(640, 480);
    Heap h;
    create(h, kvParseCreateHeapObjectEx, nullptr, &img, nullptr, nullptr, records.list());
    ASSERT_EQ(h.result, 0u);
    const HeapView top = h.top();
    const HeapView shot = top.sub(0x300B);
    // One ISO record feeds two arrays. Here 125 is on a logarithmic scale, fitting 160 + 32 *
    // log2(125 / 100), about 170.3; below it stands as the number itself with bit 0x4000 set.
    EXPECT_EQ(shot.u16(0x102A, 2), 170);
    EXPECT_EQ(shot.u16(0x102D, 16), 125 | 0x4000);
    // The record's first word counts bytes including itself: 6 bytes are three words, the count
    // and two values, so the 13 behind them is not used.
    EXPECT_EQ(shot.u16(0x102D, 10), 11); // byte count 6: two values
    EXPECT_EQ(shot.u16(0x102D, 11), 12);
    EXPECT_EQ(shot.u16(0x102D, 12), 0); // its default
    EXPECT_EQ(top.u32(0x1810, 3), 0u);  // mirrored: not taken
    EXPECT_EQ(shot.u16(0x102D, 5), 1);
    EXPECT_EQ(shot.u16(0x102A, 9), 5);
    // The 100 from PROP_MN0002 is scaled with the third word of PROP_MN1_23: 100 * 64 / 32 = 200.
    // Neither record gives this value alone.
    EXPECT_EQ(shot.u16(0x1029, 1), 200); // focal fix-up by 64 / 32
    EXPECT_EQ(top.at(0x0805), padded("hello", 256));
    // The maker comes from the record and the model from the image description, joined into one
    // field.
    EXPECT_EQ(top.sub(0x2807).at(0x080A), padded(std::string("Tavex\0Kivra Solo C", 18), 64));
    EXPECT_EQ(shot.at(0x0085), Bytes(12, 7));
    EXPECT_FALSE(shot.has(0x5003 & kMask)); // only over a value already there

    // The same record without the mirror flag: now the angle is taken over.
    Records upright{{PROP_ORIENTATION, cat({u32s({270}), u16s({0})})}};
    Heap turned;
    create(turned, kvParseCreateHeapObjectEx, nullptr, &img, nullptr, nullptr, upright.list());
    EXPECT_EQ(turned.top().u32(0x1810, 3), 270u);
}

TEST(DevelopedHeap, TiffImagesGetATiffHeap) {
    PixmapInfo img = image(640, 480, KVL_FILE_HEAP_TIFF16);
    img.kind = 3;
    Heap h;
    create(h, kvParseCreateHeapObjectEx, nullptr, &img, nullptr, nullptr, nullptr);
    ASSERT_EQ(h.result, 0u);
    EXPECT_STREQ(h.object.type, "TIFP");
    // The block's own header names the same type, so the heap reads back as one.
    const Bytes block = h.block();
    // Bytes 6 to 13 of the block hold the type and subtype, eight characters without a final zero.
    EXPECT_EQ(Bytes(block.begin() + 6, block.begin() + 14), text("HEAPTIFP"));
    EXPECT_EQ(h.top().u32(0x1803, 0), 0x00030002u);
}

TEST(DevelopedHeap, SourceRecordsTheArgumentsLeaveReachTheHeapAsTheyAre) {
    fixtures::HeapFileSpec spec;
    spec.comment = "source comment";
    spec.firmware = "Firmware 1.2.3";
    spec.top = {HeapRecord::bytes(0x0007, Bytes(40, 0x33))};
    spec.camera = {fixtures::makerArrayRecord(0x102A, 33, {{2, 192}, {5, 100}}),
                   HeapRecord::u16(0x108C, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}),
                   HeapRecord::u16(0x10B4, {1}), HeapRecord::u16(0x5003, {3, 4}),
                   HeapRecord::bytes(0x1881, Bytes(10, 9))};
    const Bytes file = fixtures::trwFile(fixtures::heapFileRecords(spec));
    // The heap starts after a 26-byte file header. These source records sit one level down, in
    // sub-heap 0x300A, while the built heap has them at the top; that is why the two views start
    // at different depths.
    const HeapView source = view(file.data() + 26, file.size() - 26, false).sub(0x300A);

    HostStream host(file);
    Records records{{PROP_MN4_7, u16s({7, 8})}, {PROP_MN4003, u16s({5, 6})}};
    Heap h;
    create(h, kvParseCreateHeapObjectEx, host.stream(), nullptr, nullptr, nullptr, records.list());
    ASSERT_EQ(h.result, 0u);
    EXPECT_EQ(host.calls(testing_support::Call::Open), 0);
    const HeapView top = h.top();
    EXPECT_EQ(top.at(0x0007), source.at(0x0007));
    EXPECT_EQ(top.at(0x1810), source.at(0x1810));
    EXPECT_EQ(top.at(0x180E), source.at(0x180E));
    EXPECT_EQ(top.at(0x0805), Bytes(256, 0)); // the source's comment is never kept
    EXPECT_EQ(top.sub(0x2807).sub(0x3004).at(0x080B), padded("Firmware Version 00.00", 32));
    const HeapView shot = top.sub(0x300B), sourceShot = source.sub(0x300B);
    EXPECT_EQ(shot.at(0x1881), sourceShot.at(0x1881));
    // PROP_MN4_7 changes only element 7 of this array. The elements set in the source keep their
    // values, so the array is edited and not built anew.
    EXPECT_EQ(shot.u16(0x102A, 2), 192); // read from the source, then changed
    EXPECT_EQ(shot.u16(0x102A, 5), 100);
    EXPECT_EQ(shot.u16(0x102A, 7), 7);
    // The source already has this record, so PROP_MN4003 may replace it. An inline value fills 8
    // bytes, hence the two zero words after 5 and 6.
    EXPECT_EQ(shot.at(0x5003 & kMask),
              u16s({5, 6, 0, 0}));     // tag 0x5003 is record 0x1003 of the inline class
    EXPECT_EQ(shot.u16(0x10B4, 0), 2); // Adobe RGB in 0x108C
}

// A file with no heap is treated like no source and gives the same records as the empty build. A
// heap that is present but damaged is an error instead, and then no object is handed out.
TEST(DevelopedHeap, SourcesWithoutAHeapCountAsNone) {
    const Bytes exif =
        fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd({}), false).bytes);
    for (const Bytes &file : {exif, Bytes(100, 0x55)}) {
        HostStream host(file);
        Heap h;
        create(h, kvParseCreateHeapObjectEx, host.stream(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(h.result, 0u);
        EXPECT_EQ(h.top().tags, (std::vector<uint16_t>{0x0805, 0x2807}));
    }
    HostStream broken(fixtures::trwFile({HeapRecord::bytes(1, Bytes(4, 0))}));
    // The last four bytes of a heap give the position of its directory, low byte first. Flipping
    // this bit of the final byte moves it by 0x40000000, far beyond the data.
    broken.data()[broken.data().size() - 1] ^= 0x40; // the trailer points outside the heap
    Heap h;
    create(h, kvParseCreateHeapObjectEx, broken.stream(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(h.result, 0u);
    EXPECT_EQ(h.object.block, nullptr);
}

TEST(DevelopedHeap, ExtraRecord) {
    kvlHeapExtraInfo extra{};
    extra.a = 1;
    extra.b = 2;
    extra.e = 5;
    extra.g = 7;
    // The float is stored as an integer cut towards zero, so -3.75 becomes -3 and not -4. Fields
    // left unset are written as 0.
    extra.h = -3.75f;
    extra.j = 10;
    Heap h;
    h.result =
        kvParseCreateHeapObjectEx2(nullptr, nullptr, nullptr, nullptr, nullptr, &extra, &h.object);
    ASSERT_EQ(h.result, 0u);
    const HeapView shot = h.top().sub(0x300B);
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t expected[10] = {1, 2, 0, 0, 5, 0, 7, uint32_t(-3), 0, 10};
        EXPECT_EQ(shot.u32(0x183D, k), expected[k]) << k;
    }
}

TEST(DevelopedHeap, ShortPayloadsAreIgnoredAndCountsBounded) {
    // Each id is paired with a payload length, and the loop sends one byte less. Such a record
    // must be skipped entirely: not even an empty 0x300B heap may appear.
    const uint16_t fixed[][2] = {{PROP_MN1_5, 4},       {PROP_MN0005, 12},     {PROP_MN0002, 8},
                                 {PROP_MN4_7, 4},       {PROP_ORIENTATION, 6}, {PROP_MN1_3, 2},
                                 {PROP_MN1_10, 2},      {PROP_TEXT_11, 12},    {PROP_ISO, 2},
                                 {PROP_MN000C, 4},      {PROP_MN1_4, 2},       {PROP_MN4_16, 6},
                                 {PROP_MN4_15, 4},      {PROP_MN1_23, 6},      {PROP_MN1_26, 4},
                                 {PROP_COLOR_SPACE, 2}, {PROP_MAKE, 4}};
    for (const auto &f : fixed) {
        Records records;
        records.add(f[0], Bytes(f[1] - 1, 0x41));
        Heap h;
        create(h, kvParseCreateHeapObjectEx, nullptr, nullptr, nullptr, nullptr, records.list());
        ASSERT_EQ(h.result, 0u);
        EXPECT_EQ(h.top().tags, (std::vector<uint16_t>{0x0805, 0x2807})) << "id " << f[0];
    }
    // These records claim far more data than they carry, and only what is really there may be
    // used. For PROP_MAKE, 4 + 0xFFFFFFFF wraps to 3 in 32 bits, which would look as if it fitted
    // the 9-byte payload.
    Records claims{{PROP_TEXT_11, cat({Bytes(8, 0), u32s({0xFFFFFFF0}), text("abc")})},
                   {PROP_MAKE, cat({u32s({0xFFFFFFFF}), text("Tavex")})},
                   {PROP_MN1_32, u16s({0xFFFF, 1, 2})}};
    Heap h;
    create(h, kvParseCreateHeapObjectEx, nullptr, nullptr, nullptr, nullptr, claims.list());
    ASSERT_EQ(h.result, 0u);
    EXPECT_EQ(h.top().at(0x0805), padded("abc", 256));
    EXPECT_EQ(h.top().sub(0x2807).at(0x080A), padded("Tavex", 64));
    const HeapView shot = h.top().sub(0x300B);
    EXPECT_EQ(shot.u16(0x102D, 32), 1);
    EXPECT_EQ(shot.u16(0x102D, 33), 2);
    // Only two values follow the count, so element 34 keeps its default, which is 0xFFFF here and
    // not 0.
    EXPECT_EQ(shot.u16(0x102D, 34), 0xFFFF);
}

TEST(DevelopedHeap, HeapOfADevelopedFile) {
    PixmapInfo out = image(1500, 1000);
    out.width2 = 1500;
    out.height2 = 1000;
    out.aspect2 = 1.0f;
    fixtures::HeapFileSpec spec;
    spec.formatWord = 0x00020003;
    // Only the low byte of this word survives: 0x0201 is expected back as 0x0001 in element 6 of
    // record 0x1810.
    spec.image->colourWord = 0x0201; // bits 8 to 15 set, low byte 1
    const Bytes file = fixtures::trwFile(fixtures::heapFileRecords(spec));
    HostStream host(file);
    Heap h;
    h.result = kvParseGetHeapObjectDeveloped(host.stream(), &out, 1, 1, &h.object);
    ASSERT_EQ(h.result, 0u);
    EXPECT_STREQ(h.object.type, "JPGM");
    const HeapView top = h.top();
    EXPECT_EQ(top.u32(0x1803, 0), 0x00010000u); // v = 3 with colour byte 1
    EXPECT_EQ(top.u32(0x1803, 1), 0x41000000u); // 8.0f kept
    // The size comes from the image passed in, while the float in 0x1803 stays as the file had it.
    EXPECT_EQ(top.u32(0x1810, 0), 1500u);
    EXPECT_EQ(top.u32(0x1810, 1), 1000u);
    EXPECT_EQ(top.u32(0x1810, 6), 0x0001u);
    // The changes go into the new object only; the source keeps every byte.
    EXPECT_EQ(host.data(), file);

    // Without record 0x1810 the file's own heap is handed out.
    spec.image.reset();
    const Bytes noInfo = fixtures::trwFile(fixtures::heapFileRecords(spec));
    HostStream host2(noInfo);
    Heap own;
    own.result = kvParseGetHeapObjectDeveloped(host2.stream(), &out, 1, 1, &own.object);
    ASSERT_EQ(own.result, 0u);
    // The type shows that nothing was converted: a changed heap would say JPGM, and the missing
    // 0x1810 is not added.
    EXPECT_STREQ(own.object.type, "TVDR");
    EXPECT_FALSE(own.top().has(0x1810));

    HostStream exif(fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd({}), false).bytes));
    Heap none;
    EXPECT_EQ(kvParseGetHeapObjectDeveloped(exif.stream(), &out, 1, 1, &none.object),
              kUnrecognized);
    EXPECT_EQ(none.object.block, nullptr);
}

// A success means only that the file has a heap with record 0x1810; nothing is written. Without
// that record the call is refused, unlike the previous export, which then hands out the heap as it
// is.
TEST(DevelopedHeap, SetDevelopedChecksWithoutChangingTheFile) {
    const Bytes file = fixtures::trwFile(fixtures::heapFileRecords({}));
    HostStream host(file);
    EXPECT_EQ(KVParseSetDeveloped(host.stream(), 0, 0), 0u);
    EXPECT_EQ(host.data(), file);
    EXPECT_EQ(host.calls(testing_support::Call::Write), 0);

    fixtures::HeapFileSpec spec;
    spec.image.reset();
    HostStream missing(fixtures::trwFile(fixtures::heapFileRecords(spec)));
    EXPECT_EQ(KVParseSetDeveloped(missing.stream(), 0, 0), kUnrecognized);
    HostStream exif(fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd({}), false).bytes));
    EXPECT_EQ(KVParseSetDeveloped(exif.stream(), 0, 0), kUnrecognized);
    EXPECT_EQ(KVParseSetDeveloped(nullptr, 0, 0), 0x04000060u);
}

} // namespace

} // namespace developed_heap_tests
