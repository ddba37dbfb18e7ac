/*
 * Builds Exif property blocks and maker notes through the library's C exports and compares what
 * was written with expected tags, arrays and bytes. A test passes records, exposure, image or
 * capture data to build(), whose Built object calls the export, copies the payload and decodes
 * IFD0, the Exif IFD and the maker note for lookup by tag. Expected bytes for input-free builds
 * come from a separate writer, so a mistake in the exporter is not repeated in the expectation.
 * Date texts depend on the process-wide time zone, which must be pinned before the build. Refused
 * builds and the standalone maker note call the exports directly, because their output record
 * itself is under test.
 */
#include "output/exifApp1.h"

#include "outputTestSupport.h"
#include "props/isoSpeed.h"
#include "support/kvlAlloc.h"
#include "tiffDecode.h"
#include "tiffFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace exif_app1_tests {

using namespace kv::parse;

using namespace output_test;
using fixtures::DecodedIfd;
using fixtures::TiffEntry;
using fixtures::TiffIfd;
using fixtures::valueText;
using fixtures::valueU16;
using fixtures::valueU32;

namespace {

// Returned for a null output pointer as well as for a block beyond the APP1 limit, so the code
// alone does not tell which check refused the call.
constexpr kvlResult kInvalid = 0x04000060;

using Export = kvlResult(KVL_STDCALL *)(const PixmapInfo *, const kvlCaptureInfo *,
                                        const kvlExposureInfo *, kvlPropertyRecord *const *,
                                        kvlExifBuffer *);

// A block built by an export, with its directories decoded independently.
struct Built {
    // Zero means success. After any other value the byte copies and directories below stay empty,
    // so a test must look here before it trusts a missing tag.
    kvlResult result = 0;
    // Starts zeroed and owns the block once the export has succeeded; the destructor gives it
    // back.
    kvlExifBuffer out{};
    Bytes payload; // the whole APP1 payload
    Bytes tiff;
    DecodedIfd ifd0, exif, note;
    // Counted from the TIFF header, as are the offsets inside the note, which is why the note is
    // decoded from the whole TIFF data and not from a slice.
    uint32_t noteOffset = 0;

    Built(Export build, const PixmapInfo *image, const kvlCaptureInfo *capture,
          const kvlExposureInfo *exposure, kvlPropertyRecord *const *list) {
        // The call order is the exports' own: image, capture, exposure, list, output.
        result = build(image, capture, exposure, list, &out);
        if (result != 0) return;
        const auto *block = static_cast<const uint8_t *>(out.block);
        payload.assign(block, block + kvlBlockSize(out.block));
        // The TIFF data gets its own copy because offsets in the directories count from the TIFF
        // header, not from the start of the payload.
        tiff.assign(out.tiffHeader, out.tiffHeader + out.tiffSize);
        // IFD0 follows the 8-byte TIFF header directly, and false selects little-endian reading.
        // The Exif IFD is found through tag 34665 of IFD0 and the maker note through tag 37500 of
        // the Exif IFD, so the three steps must keep this order.
        ifd0 = fixtures::decodeIfd(tiff, 8, false);
        exif = fixtures::decodeIfd(tiff, ifd0.at(34665).field, false);
        noteOffset = exif.at(37500).field;
        note = fixtures::decodeIfd(tiff, noteOffset, false);
    }
    // Runs after a refused build too, so the free function has to accept a record that holds no
    // block.
    ~Built() { kvParseFreeExifBuffer(&out); }
    // A copy would free the same block twice. This declaration also suppresses the move
    // constructor, so build() can return a Built only because C++17 constructs the returned
    // temporary directly in the caller's variable.
    Built(const Built &) = delete;

    uint16_t exifU16(uint16_t tag) const { return valueU16(exif.at(tag), 0, false); }
    // Reads numerator and denominator as raw 32-bit words. A signed rational therefore shows a
    // negative numerator in two's complement, and tests compare it with uint32_t(-3) or the like.
    std::pair<uint32_t, uint32_t> rational(const DecodedIfd &ifd, uint16_t tag) const {
        return {valueU32(ifd.at(tag), 0, false), valueU32(ifd.at(tag), 1, false)};
    }
    // Reads element k, counted from 0, of a SHORT array in the maker note: array(4, 5) is the
    // sixth value of tag 4.
    uint16_t array(uint16_t tag, size_t k) const { return valueU16(note.at(tag), k, false); }
};

// Takes the record list first and leaves the other inputs null by default. The order differs from
// the exports', and the definition below puts the arguments back in place.
Built build(Export e, kvlPropertyRecord *const *list = nullptr,
            const kvlExposureInfo *exposure = nullptr, const PixmapInfo *image = nullptr,
            const kvlCaptureInfo *capture = nullptr);
Built build(Export e, kvlPropertyRecord *const *list, const kvlExposureInfo *exposure,
            const PixmapInfo *image, const kvlCaptureInfo *capture) {
    return Built(e, image, capture, exposure, list);
}

// The block of a build without any input, written independently: IFD0, the
// Exif IFD with the maker note (and its footer) and a zero user comment, all
// laid out in entry order.
Bytes allNullPayload(bool withFirmware, const std::string &identifier) {
    using fixtures::bytesEntry;
    using fixtures::wordsEntry;
    auto note = std::make_shared<TiffIfd>();
    Bytes firmware(32, 0);
    // Copies the 22 characters without their NUL; the zero-filled 32-byte buffer supplies the
    // terminator and the padding.
    if (withFirmware) std::memcpy(firmware.data(), "Firmware Version 00.00", 22);
    // The second argument is the TIFF type: 2 ASCII, 3 SHORT, 4 LONG, and further down 5 RATIONAL
    // and 7 UNDEFINED. The texts keep their full 32 bytes even when they are empty.
    note->entries = {bytesEntry(6, 2, Bytes(32, 0)), bytesEntry(7, 2, firmware),
                     wordsEntry(8, 4, {0}),          bytesEntry(9, 2, Bytes(32, 0)),
                     wordsEntry(0x19, 3, {1}),       wordsEntry(0xB4, 3, {1})};
    note->footerMark = "II";
    TiffEntry noteEntry;
    noteEntry.tag = 37500;
    noteEntry.type = 7;
    // The note is attached as a directory and not as finished bytes, since its value offsets count
    // from the TIFF header and are known only once the note has its place.
    noteEntry.makerNote = note;

    auto exif = std::make_shared<TiffIfd>();
    exif->entryOrder = true;
    // Version texts are four characters without a NUL. The user comment takes 264 bytes, an 8-byte
    // character code and 256 bytes of text, and the pixel dimensions are 0 because no image is
    // given.
    exif->entries = {bytesEntry(36864, 7, text("0221")),
                     bytesEntry(36867, 2, Bytes(20, 0)),
                     bytesEntry(36868, 2, Bytes(20, 0)),
                     bytesEntry(37121, 7, {1, 2, 3, 0}),
                     noteEntry,
                     bytesEntry(37510, 7, Bytes(264, 0)),
                     bytesEntry(40960, 7, text("0100")),
                     wordsEntry(40961, 3, {1}),
                     wordsEntry(40962, 3, {0}),
                     wordsEntry(40963, 3, {0})};
    TiffIfd ifd0;
    ifd0.entryOrder = true;
    // The explicit length 6 keeps the NUL after the five letters; a plain string constructor would
    // stop before it and the entry would be one byte short.
    ifd0.entries = {bytesEntry(271, 2, text(std::string("Tavex\0", 6))),
                    bytesEntry(272, 2, Bytes(32, 0)),
                    wordsEntry(274, 3, {1}),
                    wordsEntry(282, 5, {180, 1}),
                    wordsEntry(283, 5, {180, 1}),
                    wordsEntry(296, 3, {2}),
                    bytesEntry(306, 2, Bytes(20, 0)),
                    wordsEntry(531, 3, {1}),
                    fixtures::subEntry(34665, exif)};
    return fixtures::app1Payload(fixtures::buildTiff(ifd0, false).bytes, identifier);
}

// Runs three exports without input. They differ in two things here: whether the firmware text is
// filled in, and which four-letter identifier opens the payload.
TEST(ExifApp1, AllNullBlockMatchesTheFixtureByteForByte) {
    pinZone();
    const struct {
        Export build;
        bool firmware;
        const char *identifier;
    } cases[] = {{kvParseCreateExifPropBuffer, false, "Exif"},
                 {kvParseCreateExifPropBufferEx, true, "Exif"},
                 {kvParseCreateLossLessPropBuffer, true, "RuZa"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier + std::string(c.firmware ? " with firmware" : ""));
        Built b = build(c.build);
        ASSERT_EQ(b.result, 0u);
        EXPECT_EQ(b.payload, allNullPayload(c.firmware, c.identifier));
        // Six bytes precede the TIFF header: the four identifier letters and two more bytes.
        EXPECT_EQ(b.out.tiffHeader, static_cast<uint8_t *>(b.out.block) + 6);
        // The unary plus makes a promoted temporary, so a byte-sized value prints as a number and
        // the matcher does not bind a reference to the record's field.
        EXPECT_EQ(+b.out.bigEndian, 0);
        EXPECT_EQ(+b.out.ifd0Offset, 8u);
    }
}

TEST(ExifApp1, ExposureInformationGivesApexValuesAndTheirRationals) {
    pinZone();
    kvlExposureInfo e = sampleExposure(0);
    Built b = build(kvParseCreateExifPropBufferEx, nullptr, &e);
    ASSERT_EQ(b.result, 0u);
    // APEX values are written over 65536: 458752 / 65536 = 7 for the shutter and 327680 / 65536 =
    // 5 for the aperture.
    EXPECT_EQ(b.rational(b.exif, 37377), std::make_pair(458752u, 65536u));
    // The key is the APEX value times 32, so 7 gives 224 and 5 gives 160. The table row supplies
    // the nominal figure, 1/125 and not the exact 1/128.
    EXPECT_EQ(b.rational(b.exif, 33434), std::make_pair(1u, 125u)); // key 224
    EXPECT_EQ(b.rational(b.exif, 37378), std::make_pair(327680u, 65536u));
    EXPECT_EQ(b.rational(b.exif, 33437), std::make_pair(56u, 10u)); // key 160
    // The bias of -0.5 appears twice: as -3/6 in the Exif tag and as -0.5 x 32 = -16 in element 6
    // of maker note array 4.
    EXPECT_EQ(b.rational(b.exif, 37380), std::make_pair(uint32_t(-3), 6u));
    EXPECT_EQ(b.array(4, 5), 224);
    EXPECT_EQ(b.array(4, 4), 160);
    EXPECT_EQ(b.array(4, 6), uint16_t(-16));
    EXPECT_EQ(b.array(4, 13), 8);
    EXPECT_EQ(b.array(1, 1), 2);  // mode flag 0
    EXPECT_EQ(b.array(1, 2), 10); // timer / 100

    // A shutter whose key lies above the table's last row, and the none values.
    e = noExposure();
    // 40 x 32 = 1280 is the key here. The APEX tag is still written, since it needs no table row,
    // while the exposure time is left out.
    e.shutter = 40.0f;
    Built above = build(kvParseCreateExifPropBufferEx, nullptr, &e);
    EXPECT_TRUE(above.exif.has(37377));
    EXPECT_FALSE(above.exif.has(33434));
    e = noExposure();
    Built none = build(kvParseCreateExifPropBufferEx, nullptr, &e);
    for (uint16_t tag : {33434, 33437, 37377, 37378, 37380})
        EXPECT_FALSE(none.exif.has(tag)) << tag;
    // With no value to store, the two shot arrays are left out entirely; they are not written with
    // defaults.
    EXPECT_FALSE(none.note.has(1));
    EXPECT_FALSE(none.note.has(4));
}

TEST(ExifApp1, IsoCodesFromTheTableAndTheFormula) {
    const struct {
        uint16_t speed, code;
    } cases[] = {{0, 0},     {1, 0},     {2, 0},       {3, 0},       {4, 11},
                 {100, 160}, {125, 170}, {12500, 384}, {12800, 383}, {65535, 459}};
    // The codes count in 1/32 steps from a speed of 3.125: 100 gives 32 x log2(32) = 160, and 125
    // gives 170.3, cut to 170. Speeds of 3 and below would come out negative and give 0.
    for (const auto &c : cases) EXPECT_EQ(kvParseIsoCodeFromSpeed(c.speed), c.code) << c.speed;

    // One ISO record feeds two places: the Exif tag gets the speed itself, element 2 of array 4
    // gets its code.
    Records records{{PROP_ISO, u16s({125})}};
    Built b = build(kvParseCreateExifPropBufferEx, records.list());
    EXPECT_EQ(b.exifU16(34855), 125);
    EXPECT_EQ(b.array(4, 2), 170);
}

TEST(ExifApp1, OrientationFromDegreesAndMirroring) {
    const struct {
        int32_t degrees;
        uint16_t mirrored, orientation;
    } cases[] = {{0, 0, 1},  {90, 0, 6},  {180, 0, 3}, {270, 0, 8}, {0, 1, 2},
                 {90, 1, 7}, {180, 1, 4}, {270, 1, 5}, {45, 0, 1},  {-90, 1, 1}};
    // Degrees other than 0, 90, 180 and 270 give orientation 1, even when mirroring is set; -90 is
    // not taken as 270.
    for (const auto &c : cases) {
        // The payload is 32-bit signed degrees followed by a 16-bit mirror flag. The cast keeps
        // the bit pattern, so -90 is stored as 0xFFFFFFA6.
        Records records{{PROP_ORIENTATION, cat({u32s({uint32_t(c.degrees)}), u16s({c.mirrored})})}};
        Built b = build(kvParseCreateExifPropBufferEx, records.list());
        EXPECT_EQ(valueU16(b.ifd0.at(274), 0, false), c.orientation)
            << c.degrees << " " << c.mirrored;
    }
}

TEST(ExifApp1, AdobeRgbAddsTheColourEntriesAndTheInteroperabilityIfd) {
    const PixmapInfo img = image(640, 480);
    // Reports the presence of the five colour-dependent tags together, so one comparison proves
    // that they appear or stay away as a group.
    const auto colourTags = [](const Built &b) {
        return std::vector<bool>{b.ifd0.has(318), b.ifd0.has(319), b.ifd0.has(529),
                                 b.exif.has(40965), b.exif.has(42240)};
    };
    Records adobe{{PROP_COLOR_SPACE, u16s({0xFFFF})}};
    Built b = build(kvParseCreateExifPropBufferEx, adobe.list(), nullptr, &img);
    ASSERT_EQ(b.result, 0u);
    EXPECT_EQ(colourTags(b), std::vector<bool>(5, true));
    EXPECT_EQ(b.rational(b.ifd0, 318), std::make_pair(313u, 1000u));
    // Tag 319 holds six rationals, twelve words in all; index 11 is the last denominator, so this
    // reaches the end of the value.
    EXPECT_EQ(valueU32(b.ifd0.at(319), 11, false), 100u);
    EXPECT_EQ(b.rational(b.exif, 42240), std::make_pair(22u, 10u));
    const DecodedIfd interop = fixtures::decodeIfd(b.tiff, b.exif.at(40965).field, false);
    EXPECT_EQ(valueText(interop.at(1)), "R03");
    EXPECT_EQ(text("0100"), interop.at(2).value);
    // The interoperability directory repeats the image size, which is why this test passes a 640 x
    // 480 image.
    EXPECT_EQ(valueU16(interop.at(4097), 0, false), 640);
    EXPECT_EQ(valueU16(interop.at(4098), 0, false), 480);
    EXPECT_EQ(b.array(0xB4, 0), 2);
    EXPECT_EQ(b.exifU16(40961), 0xFFFF);

    Built plain = build(kvParseCreateExifPropBufferEx, nullptr, nullptr, &img);
    EXPECT_EQ(colourTags(plain), std::vector<bool>(5, false));
    EXPECT_EQ(plain.array(0xB4, 0), 1);

    // The maker's records decide over PROP_COLOR_SPACE: 0x00B1 element 10
    // when set, else 0x00A0's; a record too short to hold it counts as 0.
    auto mnArray = [](uint16_t element10, size_t bytes) {
        // Eleven shorts make 22 bytes and element 10 occupies the last two. Cutting to 21 leaves
        // only half of it, which must not be used.
        Bytes b = u16s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, element10});
        b.resize(bytes);
        return b;
    };
    // In element 10, 4 stands for Adobe RGB and 1 for sRGB. The 0xB4 record is consulted when no
    // colour space record is given: a 2 there gives 0xFFFF alone, but loses to a given 1.
    struct {
        const char *what;
        Records records;
        uint16_t colorSpace;
    } cases[] = {
        {"A0 says Adobe RGB",
         {{PROP_COLOR_SPACE, u16s({1})}, {PROP_MN00A0, mnArray(4, 22)}},
         0xFFFF},
        {"B1 says sRGB over A0", {{PROP_MN00B1, mnArray(1, 22)}, {PROP_MN00A0, mnArray(4, 22)}}, 1},
        {"B1 too short", {{PROP_MN00B1, mnArray(4, 21)}}, 1},
        {"B4 not 1", {{PROP_MN00B4, u16s({2})}}, 0xFFFF},
        {"B4 under a given colour space",
         {{PROP_COLOR_SPACE, u16s({1})}, {PROP_MN00B4, u16s({2})}},
         1},
    };
    for (auto &c : cases) {
        Built r = build(kvParseCreateExifPropBufferEx, c.records.list(), nullptr, &img);
        EXPECT_EQ(r.exifU16(40961), c.colorSpace) << c.what;
    }
}

TEST(ExifApp1, ExifVersionRule) {
    const PixmapInfo landscape = image(640, 480), portrait = image(480, 640);
    const struct {
        const char *given;
        Export build;
        const PixmapInfo *image;
        const char *written;
    } cases[] = {{"0220", kvParseCreateExifPropBufferEx, &landscape, "0221"},
                 {"0200", kvParseCreateExifPropBufferEx, &portrait, "0210"},
                 {"0200", kvParseCreateExifPropBuffer, &landscape, "0210"},
                 {"0210", kvParseCreateExifPropBuffer, &portrait, "0200"},
                 {"9", kvParseCreateExifPropBuffer, &portrait, "0221"}};
    // The written version is never the given text in these rows. It varies with the given version,
    // the export used and the image, and a one-character text still gives a four-character
    // version.
    for (const auto &c : cases) {
        Records records{{PROP_EXIF_VERSION, text(c.given)}};
        Built b = build(c.build, records.list(), nullptr, c.image);
        EXPECT_EQ(b.exif.at(36864).value, text(c.written)) << c.given;
    }
}

TEST(ExifApp1, PlainFormNeverWritesTheShotArrays) {
    kvlExposureInfo e = noExposure();
    e.shutter = 7.0f;
    e.modeFlag = 1;
    Records records{
        {PROP_MN1_5, u16s({1, 2})}, {PROP_MN4_7, u16s({3, 4})}, {PROP_ISO, u16s({100})}};
    // Everything that could start a shot array is supplied here, so its absence comes from the
    // export chosen and not from missing input.
    Built plain = build(kvParseCreateExifPropBuffer, records.list(), &e);
    EXPECT_FALSE(plain.note.has(1));
    EXPECT_FALSE(plain.note.has(4));
    EXPECT_EQ(valueText(plain.note.at(7)), "");
    Built ex = build(kvParseCreateExifPropBufferEx, records.list(), &e);
    // A record named for an array and an element fills from that element on: {1, 2} lands in
    // elements 5 and 6 of array 1. ISO 100 adds its code 160 to array 4.
    EXPECT_EQ(ex.array(1, 5), 1);
    EXPECT_EQ(ex.array(1, 6), 2);
    EXPECT_EQ(ex.array(4, 7), 3);
    EXPECT_EQ(ex.array(4, 2), 160);
    // The arrays have fixed lengths however few elements were supplied: 46 shorts are 92 bytes and
    // 33 shorts are 66 bytes.
    EXPECT_EQ(ex.note.at(1).count, 46u);
    EXPECT_EQ(ex.note.at(4).count, 33u);
}

TEST(ExifApp1, ThumbnailGoesIntoTheAreaOfIfd1) {
    Records empty{{PROP_THUMBNAIL_JPEG, {}}};
    Built none = build(kvParseCreateExifPropBufferEx, empty.list());
    // An empty thumbnail record creates no IFD1, so the link after IFD0's entries stays 0.
    EXPECT_EQ(none.ifd0.next, 0u);

    const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    Records records{{PROP_THUMBNAIL_JPEG, jpeg}};
    Built b = build(kvParseCreateExifPropBufferEx, records.list());
    // Must stop the test on failure, because the next line decodes a directory at this offset.
    ASSERT_NE(b.ifd0.next, 0u);
    const DecodedIfd ifd1 = fixtures::decodeIfd(b.tiff, b.ifd0.next, false);
    EXPECT_EQ(ifd1.order, (std::vector<uint16_t>{259, 282, 283, 296, 513, 514}));
    EXPECT_EQ(valueU16(ifd1.at(259), 0, false), 6);
    // Tag 513 holds the offset from the TIFF header and tag 514 the length. The length is asserted
    // before the two form a range, so a wrong one cannot run past the copy.
    const uint32_t at = ifd1.at(513).field, length = ifd1.at(514).field;
    ASSERT_EQ(length, jpeg.size());
    EXPECT_EQ(Bytes(b.tiff.begin() + at, b.tiff.begin() + at + length), jpeg);
}

TEST(ExifApp1, MakerNoteEntriesInTheirOrder) {
    Records records{{PROP_MN00B3, u16s({3})}, {PROP_MN00AA, u16s({1})},    {PROP_MN00AE, u16s({2})},
                    {PROP_MN00A0, u16s({4})}, {PROP_MN4003, u16s({0, 9})}, {PROP_MN4004, u16s({5})},
                    {PROP_MN000C, u32s({77})}};
    Built b = build(kvParseCreateExifPropBufferEx, records.list());
    // The order is the exporter's own, neither the order of the records nor ascending: 0xB3 stands
    // before 0xAA. The 0x4003 record, given as {0, 9}, leaves no entry.
    EXPECT_EQ(b.note.order, (std::vector<uint16_t>{6, 7, 8, 9, 0x0C, 0x19, 0xA0, 0xB3, 0xAA, 0xAE,
                                                   0xB4, 0x4004}));
    EXPECT_EQ(b.note.at(0x0C).field, 77u);
}

TEST(ExifApp1, FocalValuesFromMakerNoteTag2) {
    const PixmapInfo img = image(640, 480);
    Records records{{PROP_MN1_23, u16s({10, 20, 64})}, {PROP_MN0002, u16s({0, 100, 36, 24})}};
    Built b = build(kvParseCreateExifPropBufferEx, records.list(), nullptr, &img);
    EXPECT_EQ(b.array(2, 1), 200); // 100 x 64 / 32
    // The 64 of the first record is the number of units per millimetre, so 200 / 64 is 3.125 mm;
    // the same 200 is stored in element 1 of array 2.
    EXPECT_EQ(b.rational(b.exif, 37386), std::make_pair(200u, 64u));
    // The focal plane resolution is pixels x 1024 over the sensor size taken from tag 2: 640 x
    // 1024 / 36 across and 480 x 1024 / 24 down, with unit 2, the inch.
    EXPECT_EQ(b.rational(b.exif, 41486), std::make_pair(640u * 1024, 36u));
    EXPECT_EQ(b.rational(b.exif, 41487), std::make_pair(480u * 1024, 24u));
    EXPECT_EQ(b.exifU16(41488), 2);
}

TEST(ExifApp1, DateTextsFollowTheLocalZone) {
    kvlCaptureInfo capture{};
    capture.captureTime = 1000000000;
    capture.fileNumber = 1234;
    std::strcpy(capture.ownerName, "owner");
    std::strcpy(capture.imageType, "TYPE A");
    // The zone has to be set before the build, since the text is formed inside the export.
    // 1000000000 is 01:46:40 UTC on 9 September 2001.
    pinZone("UTC");
    Built utc = build(kvParseCreateExifPropBufferEx, nullptr, nullptr, nullptr, &capture);
    EXPECT_EQ(valueText(utc.ifd0.at(306)), "2001:09:09 01:46:40");
    EXPECT_EQ(utc.exif.at(36867).value, utc.ifd0.at(306).value);
    EXPECT_EQ(utc.note.at(8).field, 1234u);
    EXPECT_EQ(valueText(utc.note.at(9)), "owner");
    EXPECT_EQ(valueText(utc.note.at(6)), "TYPE A");
    // POSIX zone strings count hours west of Greenwich as positive, so the minus sign means east.
    pinZone("UTC-2"); // two hours east of UTC
    Built east = build(kvParseCreateExifPropBufferEx, nullptr, nullptr, nullptr, &capture);
    EXPECT_EQ(valueText(east.ifd0.at(306)), "2001:09:09 03:46:40");
    // A zone whose daylight saving lasts the whole year: three hours east in
    // standard time, four in daylight time, which is what counts.
    pinZone("XST-3XDT-4,J1/0,J365/25");
    Built summer = build(kvParseCreateExifPropBufferEx, nullptr, nullptr, nullptr, &capture);
    EXPECT_EQ(valueText(summer.ifd0.at(306)), "2001:09:09 05:46:40");
    pinZone("UTC");
    // A negative time gives the same 20 zero bytes as a build without capture information.
    capture.captureTime = -1;
    Built negative = build(kvParseCreateExifPropBufferEx, nullptr, nullptr, nullptr, &capture);
    EXPECT_EQ(negative.ifd0.at(306).value, Bytes(20, 0));
}

// Every record whose fixed fields the payload does not hold is passed over:
// the block is the all-null one. Each payload sits in an allocation of its
// exact size, so a read past it fails the sanitizer build.
TEST(ExifApp1, ShortPayloadsAreIgnored) {
    pinZone();
    const Bytes expected = allNullPayload(true, "Exif");
    const struct {
        uint16_t id;
        size_t needs;
    } cases[] = {
        {PROP_MN1_5, 4},       {PROP_MN0005, 12},       {PROP_MN0002, 8},  {PROP_MN4_7, 4},
        {PROP_ORIENTATION, 6}, {PROP_FOCAL, 26},        {PROP_MN1_3, 2},   {PROP_MN1_10, 2},
        {PROP_TEXT_11, 12},    {PROP_ISO, 2},           {PROP_MN000C, 4},  {PROP_MN1_4, 2},
        {PROP_MN4_14, 2},      {PROP_MN4_24, 2},        {PROP_MN1_7, 2},   {PROP_MN1_20, 2},
        {PROP_MN1_23, 6},      {PROP_MN1_29, 2},        {PROP_MN4_16, 6},  {PROP_MN4_15, 4},
        {PROP_MN1_32, 2},      {PROP_MN1_18, 2},        {PROP_MN1_26, 4},  {PROP_MN1_40, 2},
        {PROP_MN1_42, 2},      {PROP_EXPOSURE_TIME, 8}, {PROP_FNUMBER, 8}, {PROP_SHUTTER_SPEED, 8},
        {PROP_APERTURE, 8},    {PROP_EXPOSURE_BIAS, 8}, {PROP_FLASH, 2},   {PROP_COLOR_SPACE, 2},
        {PROP_MAKE, 4},        {PROP_MN4003, 2}};
    for (const auto &c : cases) {
        Records records;
        // One byte less than needed. The filler 0x41 is not zero, so any byte taken from the
        // payload would show up against the all-null block.
        records.add(c.id, Bytes(c.needs - 1, 0x41));
        Built b = build(kvParseCreateExifPropBufferEx, records.list());
        ASSERT_EQ(b.result, 0u) << c.id;
        EXPECT_EQ(b.payload, expected) << "id " << c.id;
    }
}

TEST(ExifApp1, InnerCountsAreBoundedByThePayload) {
    // PROP_TEXT_11 and PROP_MAKE claim more text than they hold; the
    // counted arrays claim more values than they hold.
    Records records{
        {PROP_TEXT_11, cat({text("ASCII"), Bytes(3, 0), u32s({100000}), text("hello")})},
        {PROP_MAKE, cat({u32s({0xFFFFFFFF}), text("Tavex")})},
        {PROP_MN1_10, u16s({18, 5, 6})},
        {PROP_MN1_32, u16s({14, 7})}};
    Built b = build(kvParseCreateExifPropBufferEx, records.list());
    ASSERT_EQ(b.result, 0u);
    // The record has an 8-byte character code, a 32-bit length and then the text. The length is
    // dropped on writing, the text is limited to the five characters present, and zeros fill up to
    // 264 bytes.
    Bytes comment = cat({text("ASCII"), Bytes(3, 0), text("hello")});
    comment.resize(264, 0);
    EXPECT_EQ(b.exif.at(37510).value, comment);
    // The make ends where its payload does, and no NUL is added.
    EXPECT_EQ(b.ifd0.at(271).value, text("Tavex"));
    // The first short is a byte length: it claims 18, but the record holds 6, which leaves two
    // values after the length itself.
    EXPECT_EQ(b.array(1, 10), 5); // L = 6: values 1 and 2
    EXPECT_EQ(b.array(1, 11), 6);
    EXPECT_EQ(b.array(1, 12), 0); // its default
    EXPECT_EQ(b.array(1, 32), 7);
    EXPECT_EQ(b.array(1, 33), 0xFFFF);
}

TEST(ExifApp1, BlocksBeyondTheApp1LimitAreRefused) {
    // A user comment that can never fit: refused before the build, out as given.
    Records comment{{PROP_TEXT_1, Bytes(70000, 'c')}};
    kvlExifBuffer out{};
    // A non-zero pattern makes an untouched record distinguishable from a cleared one. The later
    // refusal starts from the same pattern, so its null block and zero size prove that the call
    // cleared them.
    std::memset(&out, 0x5A, sizeof out);
    const kvlExifBuffer before = out;
    EXPECT_EQ(kvParseCreateExifPropBufferEx(nullptr, nullptr, nullptr, comment.list(), &out),
              kInvalid);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);

    // Records that fit one by one but not together: refused after the build,
    // out all zero and no block left.
    Records many{{PROP_MN0094, Bytes(30000, 1)},
                 {PROP_MN0080, Bytes(30000, 2)},
                 {PROP_THUMBNAIL_JPEG, Bytes(6000, 3)}};
    EXPECT_EQ(kvParseCreateExifPropBufferEx(nullptr, nullptr, nullptr, many.list(), &out),
              kInvalid);
    EXPECT_EQ(out.block, nullptr);
    EXPECT_EQ(out.tiffSize, 0u);

    // The largest payload that fits is built.
    // The all-null payload is 814 bytes; the entry takes 12 more.
    Records fits{{PROP_MN0094, Bytes(65533 - 814 - 12, 1)}};
    // The 814 bytes are 6 + 8 of headers, 188 for IFD0, 126 + 304 for the Exif IFD and 182 for the
    // note with its 8-byte footer. The limit of 65533 is what a 16-bit segment length leaves after
    // counting its own two bytes.
    Built b = build(kvParseCreateExifPropBufferEx, fits.list());
    ASSERT_EQ(b.result, 0u);
    EXPECT_EQ(b.payload.size(), 65533u);
}

TEST(ExifApp1, MakerNoteAlone) {
    kvlExposureInfo e = noExposure();
    e.shutter = 7.0f;
    for (uint8_t bigEndian : {0, 1}) {
        // The make is in lower case and still accepted, so the comparison ignores case.
        Records records{{PROP_MAKE, cat({u32s({6}), text(std::string("tavex\0", 6))})},
                        {PROP_MN1_3, u16s({9})}};
        kvlMakerNoteBuffer note{};
        // The byte order is an input: the caller sets it in the output record before the call.
        note.bigEndian = bigEndian;
        ASSERT_EQ(kvParseCreateMakerNote(nullptr, nullptr, &e, records.list(), &note), 0u);
        EXPECT_EQ(+note.bigEndian, bigEndian);
        ASSERT_EQ(kvlBlockSize(note.block), note.size);
        // The directory decoded in place: its values lie relative to the
        // TIFF header `offset` bytes before it.
        Bytes tiff(note.offset, 0);
        const auto *p = static_cast<const uint8_t *>(note.block);
        tiff.insert(tiff.end(), p, p + note.size);
        const DecodedIfd ifd = fixtures::decodeIfd(tiff, note.offset, bigEndian != 0);
        EXPECT_EQ(ifd.order, (std::vector<uint16_t>{1, 4, 6, 7, 8, 9, 0x19, 0xB4}));
        EXPECT_EQ(valueU16(ifd.at(1), 3, bigEndian != 0), 9);
        EXPECT_EQ(valueU16(ifd.at(4), 5, bigEndian != 0), 224);
        EXPECT_EQ(valueText(ifd.at(7)), "Firmware Version 00.00");
        // No footer: the directory and its values end the note.
        EXPECT_EQ(note.offset + 2 + 12 * 8 + 4 + 92 + 66 + 3 * 32, note.offset + note.size);
        EXPECT_EQ(kvParseFreeMakerNoteBuffer(&note), 0u);
        EXPECT_EQ(note.block, nullptr);
        EXPECT_EQ(note.size, 0u);
    }

    Records other{{PROP_MAKE, cat({u32s({7}), text(std::string("Others\0", 7))})}};
    kvlMakerNoteBuffer note{};
    // A marker value: another maker's note is refused with its own code, and the record must keep
    // what the caller put there.
    note.offset = 99;
    EXPECT_EQ(kvParseCreateMakerNote(nullptr, nullptr, nullptr, other.list(), &note), 0x04000007u);
    EXPECT_EQ(note.block, nullptr);
    EXPECT_EQ(note.offset, 99u);

    kvlMakerNoteBuffer zero{};
    EXPECT_EQ(kvParseFreeMakerNoteBuffer(&zero), 0u);
    EXPECT_EQ(kvParseCreateMakerNote(nullptr, nullptr, nullptr, nullptr, nullptr), kInvalid);
    EXPECT_EQ(kvParseCreateExifPropBuffer(nullptr, nullptr, nullptr, nullptr, nullptr), kInvalid);
}

} // namespace

} // namespace exif_app1_tests
