// The DCF conversion and JPEG rotation over files from the fixture writers:
// the segment layout of what they write (walked marker by marker, read back
// by the parsing library, decoded by TurboJPEG), the thumbnail's size and
// orientation, the compression factor rules, the develop request that
// serves the embedded JPEG as a DCF file, and the records a rotation
// rewrites.
#include "api/dcfConversion.h"

#include "developTestSupport.h"
#include "exifFileFixtures.h"
#include "imageTestSupport.h"
#include "streams/filterStreams.h"
#include "support/kvlMemStream.h"
#include "tqDcd.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kv::develop;
using develop_test::decodeJpeg;
using develop_test::encodeJpeg;
using develop_test::quadrants;
using develop_test::segmentsOf;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;
namespace result = testing_support::developResult;

// Property records held in memory, as a null-terminated pointer list.
class Records {
public:
    // Packs one record as a 2-byte id, a 4-byte payload length and the payload, with no padding
    // between them. A 4-byte payload thus makes a 10-byte record whose data starts at offset 6.
    // The length does not count the 6-byte head, and of() steps by 6 + length for that reason.
    void add(uint16_t id, const Bytes &payload) {
        Bytes r(6 + payload.size());
        const uint32_t length = static_cast<uint32_t>(payload.size());
        std::memcpy(r.data(), &id, 2);
        std::memcpy(r.data() + 2, &length, 4);
        std::copy(payload.begin(), payload.end(), r.begin() + 6);
        storage_.push_back(std::move(r));
    }
    // Every record the parser reads from a file.
    static Records of(const Bytes &file) {
        // The parser spreads the records it finds over three streams, so each gets its own here
        // and all three are walked afterwards. The thumbnail, image, capture and exposure results
        // are demanded by the call but dropped.
        HostStream in(file), p1, p2, p3;
        kvlPixmapHead thumbnail{};
        PixmapInfo image{};
        kvlCaptureInfo capture{};
        kvlExposureInfo exposure{};
        EXPECT_EQ(KVParseThumbnailFileStreamEx2(in.stream(), 0, &thumbnail, &image, nullptr,
                                                &capture, &exposure, p1.stream(), p2.stream(),
                                                p3.stream(), nullptr),
                  0u);
        Records records;
        for (HostStream *p : {&p1, &p2, &p3}) {
            const Bytes &b = p->data();
            // The bound keeps a whole 6-byte head readable before the two copies below; a tail
            // shorter than that ends the walk.
            for (size_t at = 0; at + 6 <= b.size();) {
                uint16_t id;
                uint32_t length;
                std::memcpy(&id, &b[at], 2);
                std::memcpy(&length, &b[at + 2], 4);
                // An id of 0 ends the stream's records, and so does a length that runs past its
                // end. Without the second test the copy below would read beyond the buffer.
                if (id == 0 || at + 6 + length > b.size()) break;
                records.add(id, Bytes(b.begin() + at + 6, b.begin() + at + 6 + length));
                at += 6 + length;
            }
        }
        return records;
    }
    // Builds the pointer array afresh at each call, so records added since the last call are
    // included. The array belongs to this object and is overwritten by the next list(), and an
    // empty set still gives a valid list holding just the null terminator.
    kvlPropertyRecord **list() {
        pointers_.clear();
        for (Bytes &r : storage_)
            pointers_.push_back(reinterpret_cast<kvlPropertyRecord *>(r.data()));
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    // Owns the bytes; the pointers below only refer into these buffers, so a Records object has to
    // outlive every use of the list it hands out.
    std::vector<Bytes> storage_;
    std::vector<kvlPropertyRecord *> pointers_;
};

// Low byte first, the order in which the records are read: 0x8003 becomes 03 80.
Bytes u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// What the parser reports of a written file. The other two members mean something only when status
// is 0, so the tests assert it first.
struct ReadBack {
    kvlResult status;
    kvlPixmapHead thumbnail;
    PixmapInfo image;
};
// Parses without record streams, since only the descriptions are wanted. The status is handed
// back, not checked here, which lets the calling test stop at its own ASSERT.
ReadBack readBack(const Bytes &file) {
    HostStream in(file);
    ReadBack r{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    r.status =
        KVParseThumbnailFileStreamEx2(in.stream(), 0, &r.thumbnail, &r.image, nullptr, &capture,
                                      &exposure, nullptr, nullptr, nullptr, nullptr);
    return r;
}

// Adds a 300-byte ICC block and an IIM caption to the default camera file, so that the records
// parsed from it give the conversion something to put in the APP2 and APP13 segments.
fixtures::ExifCameraSpec cameraWithSegments() {
    fixtures::ExifCameraSpec spec;
    spec.icc = Bytes(300, 0x11);
    spec.iim = fixtures::iimBlock("a caption");
    return spec;
}

// Converts plain rows once in landscape and once in portrait. The source records come from a
// camera file that carries Exif, ICC and IIM, and the written file is then checked three ways:
// segment order, decoded size and the parser's view of the thumbnail.
TEST(DcfConversionTest, EncodedRowsGetExifIccAndIimSegments) {
    const fixtures::ExifCameraSpec spec = cameraWithSegments();
    Records records = Records::of(fixtures::exifCameraJpeg(spec).bytes);
    const struct {
        uint16_t width, height;
        uint16_t thumbnailWidth, thumbnailHeight;
    } cases[] = {{64, 48, 160, 120}, {48, 64, 120, 160}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The image and its thumbnail are given the same orientation: 64 x 48 goes with 160 x 120,
        // and 48 x 64 with 120 x 160.
        HostStream image(quadrants(c.width, c.height));
        HostStream thumbnail(
            quadrants(c.width > c.height ? 160 : 120, c.width > c.height ? 120 : 160));
        PixmapInfo info = rgbPixmap(pixmapKind::RgbRows, c.width, c.height);
        HostStream out;
        ASSERT_EQ(KVDevelopConvertToDCFeX(image.stream(), thumbnail.stream(), pixmapKind::RgbRows,
                                          0, 0, 0, 0, &info, nullptr, nullptr, records.list(),
                                          out.stream(), 0),
                  0u);
        const Bytes &file = out.data();
        const auto segments = segmentsOf(file);
        // The segments are indexed up to 3 below, so a short list has to stop the test here.
        ASSERT_GE(segments.size(), 5u);
        EXPECT_EQ(segments[1].marker, 0xE1);
        // Offset 2 puts APP1 directly behind the two bytes of the file's SOI, with no APP0 in
        // between.
        EXPECT_EQ(segments[1].at, 2u);
        // The APP1 payload ends with the encoder's SOI.
        const size_t app1End = 4 + segments[1].length;
        // The length counts its own two bytes but not the marker. With the marker at 2 and the
        // length field at 4, the segment ends at 4 + length: a length of 100 would end it at
        // offset 104, so its last two bytes are 102 and 103.
        EXPECT_EQ(file[app1End - 2], 0xFF);
        EXPECT_EQ(file[app1End - 1], 0xD8);
        EXPECT_EQ(segments[2].marker, 0xE2);
        EXPECT_EQ(segments[3].marker, 0xED);
        const auto decoded = decodeJpeg(file);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        const ReadBack back = readBack(file);
        ASSERT_EQ(back.status, 0u);
        EXPECT_EQ(+back.thumbnail.width, c.thumbnailWidth);
        EXPECT_EQ(+back.thumbnail.height, c.thumbnailHeight);
    }
}

// A source that is already a JPEG is carried over with its coded image as it stands; the
// application segments are replaced and the picture is not coded again.
TEST(DcfConversionTest, ACopiedJpegKeepsItsImageData) {
    const Bytes source = encodeJpeg(quadrants(96, 64), 96, 64);
    Records records = Records::of(fixtures::exifCameraJpeg({}).bytes);
    HostStream image(source), thumbnail(encodeJpeg(quadrants(160, 120), 160, 120));
    PixmapInfo info = rgbPixmap(KVL_FILE_HEAP_JPEG, 96, 64);
    HostStream out;
    ASSERT_EQ(KVDevelopConvertToDCF(image.stream(), thumbnail.stream(), KVL_FILE_HEAP_JPEG, 0, 0, 0,
                                    0, &info, nullptr, nullptr, records.list(), out.stream()),
              0u);
    const Bytes &file = out.data();
    const auto segments = segmentsOf(file);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[1].marker, 0xE1);
    const size_t app1End = 4 + segments[1].length;
    EXPECT_EQ(file[app1End - 2], 0x00); // the copy's pad, not an SOI
    EXPECT_EQ(file[app1End - 1], 0x00);
    // Index 2 is the first segment after the new APP1. From there on no marker from 0xE0 to 0xEF
    // may appear, so a JFIF or Exif segment of the source would be caught.
    for (size_t i = 2; i < segments.size(); ++i)
        EXPECT_FALSE(segments[i].marker >= 0xE0 && segments[i].marker <= 0xEF)
            << "the source's application segments are not carried";
    // The pixels are compared for equality, not within a tolerance, which leaves no room for a
    // second lossy coding.
    EXPECT_EQ(decodeJpeg(file).rgb, decodeJpeg(source).rgb);
    EXPECT_EQ(readBack(file).thumbnail.width, 160);
}

// A known quality record decides the factor; otherwise the file's own bits per pixel are used, and
// 1.9 when that is 0 as well. Bit 15 of the record is ignored: 0x8003 counts as 3 and gives 3.9.
// The value 7 is in no rule, so its case falls back to the 4.5 of the description.
TEST(DcfConversionTest, CompressionFactorRules) {
    const struct {
        const char *name;
        std::optional<uint16_t> quality;
        float infoFactor;
        float expected;
    } cases[] = {
        {"no record, no factor", std::nullopt, 0.0f, 1.9f},
        {"no record", std::nullopt, 2.5f, 2.5f},
        {"1", 1, 0.0f, 0.9f},
        {"2", 2, 0.0f, 1.9f},
        {"3", 3, 0.0f, 3.9f},
        {"4", 4, 0.0f, 2.9f},
        {"5", 5, 0.0f, 10.0f},
        {"6", 6, 0.0f, 5.9f},
        {"bit 15 set", 0x8003, 0.0f, 3.9f},
        {"unknown", 7, 4.5f, 4.5f},
    };
    for (const auto &c : cases) {
        Records records;
        // Without a quality the list holds only its terminator, which is the case of no record at
        // all.
        if (c.quality) records.add(PROP_MN1_3, u16(*c.quality));
        PixmapInfo info{};
        info.bitsPerPixelOfFile = c.infoFactor;
        EXPECT_EQ(dcfJpegFactor(records.list(), info), c.expected) << c.name;
    }
}

// Two requests that must fail before the output is touched: an image stream that cannot seek, and
// a file type the conversion does not take.
TEST(DcfConversionTest, RefusedRequests) {
    Records records;
    PixmapInfo info = rgbPixmap(pixmapKind::RgbRows, 8, 8);
    HostStream image(Bytes(8 * 8 * 3)), out;
    image.drop(Call::Seek);
    EXPECT_EQ(KVDevelopConvertToDCF(image.stream(), nullptr, 4, 0, 0, 0, 0, &info, nullptr, nullptr,
                                    records.list(), out.stream()),
              0x05000065u);
    // A complete image stream replaces the crippled one, so that the file type is the only thing
    // left to refuse.
    HostStream good(Bytes(8 * 8 * 3));
    info.fileType = 8;
    EXPECT_EQ(KVDevelopConvertToDCF(good.stream(), nullptr, 4, 0, 0, 0, 0, &info, nullptr, nullptr,
                                    records.list(), out.stream()),
              result::kNotSupported);
    // Both requests were given the same output stream, so this one count covers them both.
    EXPECT_EQ(out.calls(Call::Open), 0);
}

TEST(DcfConversionTest, ThumbnailsLargerThanTheirRecordAreRefused) {
    Records records = Records::of(fixtures::exifCameraJpeg({}).bytes);
    HostStream image(quadrants(32, 24));
    Bytes huge = encodeJpeg(quadrants(160, 120), 160, 120);
    // The last two bytes are the EOI marker, so the zeros go in front of it. A JPEG segment's
    // length field is 16 bits wide and ends at 65535, so 120000 extra bytes cannot fit in one APP1
    // segment.
    huge.insert(huge.end() - 2, 120000, 0); // padding before EOI
    HostStream thumbnail(huge), out;
    PixmapInfo info = rgbPixmap(pixmapKind::RgbRows, 32, 24);
    // A kind-6 thumbnail is taken as it is (kinds 2 and 5 are copied through
    // the coding library first), so its padding counts.
    EXPECT_EQ(KVDevelopConvertToDCFeX(image.stream(), thumbnail.stream(), 6, 0, 0, 0, 0, &info,
                                      nullptr, nullptr, records.list(), out.stream(), 0),
              0x05000064u);
}

// The thumbnail supplied is 168 x 112, a 3:2 picture, while the written one must be 160 x 120,
// which is 4:3. Its size therefore has to be changed on the way, with the raw object passed along
// to the conversion.
TEST(DcfConversionTest, AJb1ThumbnailIsFittedIntoTheDcfFrame) {
    develop_test::FakeEngineScope scope;
    fixtures::RawFileOptions options;
    options.modelId = fixtures::model::kJB1[1];
    develop_test::RawObject raw(fixtures::rawTr2File(options));
    ASSERT_EQ(raw.result(), 0u);
    Records records = Records::of(fixtures::exifCameraJpeg({}).bytes);
    HostStream image(quadrants(48, 32)), thumbnail(quadrants(168, 112)), out;
    PixmapInfo info = rgbPixmap(pixmapKind::RgbRows, 48, 32);
    ASSERT_EQ(KVDevelopConvertToDCFeX2(raw.get(), image.stream(), thumbnail.stream(),
                                       pixmapKind::RgbRows, 0, 0, 0, 0, &info, nullptr, nullptr,
                                       records.list(), out.stream(), 0),
              0u);
    const ReadBack back = readBack(out.data());
    ASSERT_EQ(back.status, 0u);
    EXPECT_EQ(+back.thumbnail.width, 160);
    EXPECT_EQ(+back.thumbnail.height, 120);
}

// ---------------------------------------------------------------------------
// The embedded JPEG as a DCF file

TEST(DcfConversionTest, ModeFiveServesTheEmbeddedJpegAsDcf) {
    // Declared before the raw object so that it is destroyed after it: the fake engines stay in
    // place for the object's whole life.
    develop_test::FakeEngineScope scope;
    fixtures::RawFileOptions options;
    options.modelId = fixtures::model::kJE2;
    options.width = 240;
    options.height = 160;
    // The preview has the same 240 x 160 size as the raw image and is kept in the options, so the
    // served file can be compared with it below.
    options.preview = encodeJpeg(quadrants(240, 160), 240, 160);
    options.previewWidth = 240;
    options.previewHeight = 160;
    develop_test::RawObject raw(fixtures::rawTr2File(options));
    ASSERT_EQ(raw.result(), 0u);
    DevRegion region{0, 0, 0, 0, 4096, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw.get(), 5, 2, &region, out.stream()), 0u);
    // No develop call reached the JE2 engine, which shows that the picture came from the file's
    // own JPEG.
    EXPECT_TRUE(fakeEngines::calls("JE2", "develop").empty());
    const auto segments = segmentsOf(out.data());
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[1].marker, 0xE1);
    EXPECT_EQ(decodeJpeg(out.data()).rgb, decodeJpeg(*options.preview).rgb);
    const ReadBack back = readBack(out.data());
    ASSERT_EQ(back.status, 0u);
    // The embedded picture is 3:2, yet the thumbnail comes out at the 4:3 size of 160 x 120.
    EXPECT_EQ(+back.thumbnail.width, 160);
    EXPECT_EQ(+back.thumbnail.height, 120);
}

// ---------------------------------------------------------------------------
// Rotation

TEST(RotationTest, PixelsTurnByQuarters) {
    // A 3 x 2 image of pixels numbered 1..6, one sample each shown.
    const Bytes source = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    // The source rows are 1 2 3 and 4 5 6. Rotation 1 is a clockwise quarter, giving the rows 4 1,
    // 5 2 and 6 3; rotation 3 is the opposite quarter, giving 3 6, 2 5 and 1 4. Rotation 0 copies.
    const struct {
        uint16_t rotation;
        std::vector<uint8_t> order;
    } cases[] = {{1, {4, 1, 5, 2, 6, 3}},
                 {2, {6, 5, 4, 3, 2, 1}},
                 {3, {3, 6, 2, 5, 1, 4}},
                 {0, {1, 2, 3, 4, 5, 6}}};
    for (const auto &c : cases) {
        Bytes out(source.size());
        rotateRgbPixels(source.data(), out.data(), 3, 2, c.rotation);
        Bytes expected;
        for (uint8_t v : c.order) expected.insert(expected.end(), {v, v, v});
        EXPECT_EQ(out, expected) << c.rotation;
    }
}

TEST(RotationTest, PropertyListRewrite) {
    Records records;
    // Four payload bytes holding 90 in little-endian order.
    records.add(PROP_ORIENTATION, {90, 0, 0, 0});
    records.add(PROP_MN0012, {0, 0, 0, 0, 0x10, 0, 0x20, 0});
    records.add(PROP_MN0002, {0, 0, 0, 0, 0x30, 0, 0x40, 0});
    Bytes focal(24);
    // Each byte holds its own index, so after the call a byte's value tells where it came from.
    for (size_t i = 0; i < focal.size(); ++i) focal[i] = uint8_t(i);
    records.add(PROP_FOCAL, focal);
    // The call appends to the list in place. The array from records.list() has exactly five
    // entries, four records and the null, so the pointers are copied into one with spare slots.
    // The zeroed rest keeps it null-terminated.
    kvlPropertyRecord *list[8] = {};
    kvlPropertyRecord **given = records.list();
    int32_t count = 0;
    // The count leaves out the terminator, so the call starts with 4.
    while (given[count] != nullptr) {
        list[count] = given[count];
        ++count;
    }
    PixmapInfo info = rgbPixmap(2, 300, 200);
    info.width2 = 30;
    info.height2 = 20;
    info.xResolution = 72;
    info.yResolution = 96;
    info.aspect = 2.0f;
    // This stream stays open through both calls and the last read of the appended record, and is
    // disposed only at the end of the test.
    kvlStream *memory = kvlCreateGrowStream(64, 0, nullptr, "rotation");
    ASSERT_EQ(KVDevelopRotatePropertiesWithRttArray(&info, &count, list, 1, memory), 0u);
    // A rotation record of 90 degrees was appended.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(list[5], nullptr);
    uint16_t id;
    uint32_t angle;
    std::memcpy(&id, list[4], 2);
    // The payload starts 6 bytes into the record, which need not be aligned for a 32-bit read, so
    // it is copied out.
    std::memcpy(&angle, reinterpret_cast<uint8_t *>(list[4]) + 6, 4);
    EXPECT_EQ(id, PROP_ROTATION);
    EXPECT_EQ(angle, 90u);
    auto payload = [&](int i) { return reinterpret_cast<uint8_t *>(list[i]) + 6; };
    EXPECT_EQ(payload(0)[0], 0);    // orientation 0 degrees
    // The two sides sit at bytes 4 and 6 of the payload; after a quarter turn the 0x20 from byte 6
    // is found at byte 4.
    EXPECT_EQ(payload(1)[4], 0x20); // sides exchanged
    EXPECT_EQ(payload(2)[4], 0x40);
    // A rational takes 8 bytes, so the second starts at byte 8 and the third at 16. Finding 16 at
    // byte 8 and 8 at byte 16 shows whole rationals changing places.
    EXPECT_EQ(payload(3)[8], 16); // second and third rationals exchanged
    EXPECT_EQ(payload(3)[16], 8);
    // A quarter turn exchanges the width and height pairs and the two resolutions, and inverts the
    // aspect: 2.0 becomes 0.5.
    EXPECT_EQ(+info.width, 200);
    EXPECT_EQ(+info.height, 300);
    EXPECT_EQ(+info.width2, 20);
    EXPECT_EQ(+info.xResolution, 96);
    EXPECT_EQ(+info.aspect, 0.5f);

    // The record now there grows by the next turn, modulo 360.
    ASSERT_EQ(KVDevelopRotatePropertiesWithRttArray(&info, &count, list, 3, memory), 0u);
    // The count stays at 5 because the rotation record is updated, not added again. Three more
    // quarters make 90 + 270 = 360, which is stored as 0.
    EXPECT_EQ(count, 5);
    std::memcpy(&angle, reinterpret_cast<uint8_t *>(list[4]) + 6, 4);
    EXPECT_EQ(angle, 0u);
    kvlDisposeMemStream(memory, 1);
}

TEST(RotationTest, ADcfJpegTurnsWithItsThumbnail) {
    fixtures::ExifCameraSpec spec;
    spec.width = 96;
    spec.height = 64;
    const Bytes file = fixtures::exifCameraJpeg(spec).bytes;
    const auto source = decodeJpeg(file);
    for (uint16_t rotation : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(rotation);
        HostStream in(file), out;
        ASSERT_EQ(KVDevelopRotateJPEG(in.stream(), rotation, out.stream()), 0u);
        const auto turned = decodeJpeg(out.data());
        // Of the two rotations tried, just the quarter turn exchanges the sides; the half turn
        // keeps 96 x 64.
        const bool sideways = rotation == 1;
        ASSERT_EQ(turned.width, sideways ? 64 : 96);
        ASSERT_EQ(turned.height, sideways ? 96 : 64);
        const ReadBack back = readBack(out.data());
        ASSERT_EQ(back.status, 0u);
        // The thumbnail turns whole (160 x 120 in 4:2:0 to 120 x 160).
        EXPECT_EQ(+back.thumbnail.width, sideways ? 120 : 160);
        EXPECT_EQ(+back.image.width2, sideways ? 64 : 96);
        // Parsed from the written file, so the check covers what was stored, not what was held in
        // memory. The named object is needed because the pointer found below refers into it.
        Records records = Records::of(out.data());
        kvlPropertyRecord *angle = findFirstPropertyRecord(records.list(), PROP_ROTATION);
        ASSERT_NE(angle, nullptr);
        uint32_t degrees;
        std::memcpy(&degrees, recordPayload(angle), 4);
        // One quarter is stored as 90 and two as 180.
        EXPECT_EQ(degrees, rotation * 90u);
    }
}

TEST(RotationTest, AFileTheParserDoesNotTakeTurnsAsItIs) {
    const Bytes plain = encodeJpeg(quadrants(32, 16), 32, 16);
    HostStream in(plain), out, expected(plain), reference;
    ASSERT_EQ(KVDevelopRotateJPEG(in.stream(), 2, out.stream()), 0u);
    // The expected bytes come from calling the coding library's rotation directly on the same
    // JPEG. Equality byte for byte shows that nothing is added to a file without camera data, not
    // even a thumbnail.
    ASSERT_EQ(KVCode_RotateJPEG(expected.stream(), reference.stream(), 2, 2), 0u);
    EXPECT_EQ(out.data(), reference.data());
}

} // namespace
