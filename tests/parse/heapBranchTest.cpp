// The heap-file branch of the image-file parser: information records,
// property records and the property streams, over TRW files and JPEGs and
// TIFFs that carry a heap.
#include "heapbranch/heapBranch.h"

#include "heapBranchTestSupport.h"
#include "probeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace heap_branch_tests {

using namespace kv::parse;

using namespace heap_branch_test;
using fixtures::floatBits;
using fixtures::HeapFileSpec;
using fixtures::HeapImageInfo;
using fixtures::HeapRecord;
using fixtures::makerArrayRecord;
// Named here, so that neighbours' constants of these names in the suite's unity
// batch cannot make them ambiguous.
using heap_branch_test::kUnavailable;
using heap_branch_test::kUnrecognized;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// Heap records are built from 32-bit words, so a float is stored as its bit pattern; 1.0f becomes
// 0x3F800000.
uint32_t bitsOf(float f) { return floatBits(f); }

// A heap file with something in every part of the branch.
HeapFileSpec fullSpec() {
    // The values are chosen to differ from one another where possible, so that a property filled
    // from the wrong record shows up. Make, model, capture time and zone are left at the defaults
    // of the spec.
    HeapFileSpec s;
    // In order: width, height, pixel aspect, rotation in degrees, bits per sample, bits per pixel
    // and the colour word. The low byte of 0x0101 marks a colour image, and bit 0x0100 is the flag
    // that comes out as 0x02 in the image's flags.
    s.image = HeapImageInfo{3000, 2000, 1.0f, 90, 12, 36, 0x0101};
    s.fileNumber = 1234567;
    s.owner = "Owner Name";
    s.imageType = "RAW IMAGE";
    s.comment = "hello";
    s.firmware = "Firmware Version 1.0.0";
    // Record 0x1818 holds exposure bias, shutter and aperture in that order, here 0.5, 7.0 and
    // 4.0. The first float of 0x1813 is the flash level and 0x1805 is the timer value.
    s.shooting = {HeapRecord::u16(0x1010, {3, 4}),
                  HeapRecord::u32(0x1818, {bitsOf(0.5f), bitsOf(7.0f), bitsOf(4.0f)}),
                  HeapRecord::u32(0x1813, {bitsOf(1.5f), 0}), HeapRecord::u32(0x1805, {10})};
    uint16_t sizes[4] = {3000, 2000, 3000, 2000};
    const Bytes geometry =
        fixtures::afGeometryArray({{0, 0, true}, {-200, 100, false}}, sizes, 40, 60);
    // makerArrayRecord takes the record id, the number of 16-bit elements and the elements to set
    // by index. Several records are longer than the property made from them: 0x1881 has two words,
    // but only 01 02 03 04, the little-endian bytes of its first word, reach PROP_MN0080.
    s.camera = {
        makerArrayRecord(0x1003, 22, {{4, 0x44}, {5, 0x55}, {6, 0x66}}), // MN 0x4003 table
        makerArrayRecord(0x1086, 14, {{10, 2}, {12, 3}}),                // MNA0
        makerArrayRecord(0x102A, 10, {{2, 160}, {7, 7}, {8, 8}}),        // MN4
        HeapRecord::u16(0x1029, {1, 50, 3, 4}),
        HeapRecord::u16(0x1027, {1, 2, 3, 4, 5, 6}),
        HeapRecord::u32(0x1834, {0x80000E66}),
        HeapRecord::u16(0x1039, {9, 9, 9, 9}),
        HeapRecord::u32(0x183E, {90}),
        fixtures::u16ArrayRecord(0x1038, geometry),
        HeapRecord::u32(0x1881, {0x04030201, 0x08070605}),
        HeapRecord::u16(0x1033, {0x33, 0x34}),
        HeapRecord::u16(0x1081, {0x81}),
        HeapRecord::u16(0x10AE, {0x1111, 0x2222}),
        HeapRecord::u16(0x10B4, {2, 0x3333}),
        HeapRecord::u16(0x1028, {0, 0, 5, 6}),
        HeapRecord::u16(0x10AA, {0xAA}),
        HeapRecord::u16(0x1001, {0x4001}),
    };
    return s;
}

} // namespace

// One file with something in every part is checked against each output in turn: thumbnail, image,
// capture and exposure records, then the property and comment streams. Values that other tests
// vary are fixed here once.
TEST(HeapBranch, TrwFileFillsEveryRecordAndWritesItsProperties) {
    const Parsed p = parse(trw(fullSpec()));
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.fileType, KVL_FILE_HEAP_RAW);

    // A TRW file's thumbnail is described by its model name only.
    EXPECT_EQ(text(p.thumbnail.model, 32), "Kivra Solo C");
    // A zeroed head with the same model must match byte for byte, which proves that the remaining
    // thumbnail fields are zero without naming them.
    kvlPixmapHead modelOnly{};
    std::memcpy(modelOnly.model, p.thumbnail.model, 32);
    EXPECT_EQ(std::memcmp(&p.thumbnail, &modelOnly, sizeof modelOnly), 0);

    const PixmapInfo &i = p.image;
    EXPECT_EQ(text(i.model, 32), "Kivra Solo C");
    EXPECT_EQ(+i.fileType, 1);
    EXPECT_EQ(+i.bitsPerSample, 12);
    EXPECT_EQ(+i.bitsPerPixel, 36);
    EXPECT_EQ(+i.colour, 1);
    EXPECT_EQ(+i.width, 3000);
    EXPECT_EQ(+i.height, 2000);
    EXPECT_EQ(+i.aspect, 1.0f);
    EXPECT_EQ(+i.bitsPerPixelOfFile, 8.0f); // raw files keep the ratio of record 0x1803
    EXPECT_EQ(+i.kind, 1);
    EXPECT_EQ(+i.width2, 3000);
    EXPECT_EQ(+i.height2, 2000);
    EXPECT_EQ(+i.aspect2, 1.0f);
    EXPECT_EQ(+i.xResolution, 180);
    EXPECT_EQ(+i.yResolution, 180);
    EXPECT_EQ(+i.xResolution2, 180);
    EXPECT_EQ(+i.yResolution2, 180);
    EXPECT_EQ(+i.reserved1, -1);
    EXPECT_EQ(+i.reserved2, -1);
    EXPECT_EQ(+i.reserved3, -1);
    EXPECT_EQ(+i.flags, 0x02);

    // The stored seconds less the zone offset: 1000000000 - 3600 = 999996400.
    EXPECT_EQ(+p.capture.captureTime, 1000000000 - 3600);
    EXPECT_EQ(+p.capture.fileNumber, 1234567u);
    EXPECT_EQ(text(p.capture.ownerName, 32), "Owner Name");
    EXPECT_EQ(text(p.capture.imageType, 32), "RAW IMAGE");

    EXPECT_EQ(+p.exposure.aperture, 4.0f);
    EXPECT_EQ(+p.exposure.shutter, 7.0f);
    EXPECT_EQ(+p.exposure.exposureBias, 0.5f);
    EXPECT_EQ(+p.exposure.flashLevel, 1.5f);
    EXPECT_EQ(+p.exposure.timerValue, 10);
    // 0xFF means that the mode is not known; this spec has neither record 0x1026 nor 0x102D, from
    // which other tests get it.
    EXPECT_EQ(+p.exposure.modeFlag, 0xFF);

    // Heap files leave the auxiliary record zero.
    EXPECT_EQ(+p.aux.head.width, 0);
    EXPECT_EQ(+p.aux.movieValues[2], 0);

    // The list fixes the order of writing as well as the set of ids. Id 133 occurs twice, at
    // positions 1 and 17, which is why those two records are reached by index below and not by
    // find.
    const std::vector<uint16_t> expected = {69,  133, 2,   3,   4,   6,   7,   12,  27,
                                            34,  58,  59,  128, 129, 130, 131, 132, 133,
                                            135, 144, 153, 261, 265, 65,  67,  148, 149};
    EXPECT_EQ(p.ids(), expected);
    EXPECT_EQ(p.records[1].u16(), 0x66); // the value derived from the MN 0x4003 table
    EXPECT_EQ(p.find(PROP_MN1_5)->payload, (Bytes{3, 0, 4, 0}));
    EXPECT_EQ(p.find(PROP_ORIENTATION)->i32(), 90);
    EXPECT_EQ(p.find(PROP_ORIENTATION)->u16(4), 0);
    EXPECT_EQ(p.find(PROP_MN0002)->u16(2), 50);
    EXPECT_EQ(p.find(PROP_ISO)->u16(), 100);
    EXPECT_EQ(p.find(PROP_MN0080)->payload, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(p.find(PROP_MN0010)->u32(), 0x80000E66u);
    // A text property starts with a 32-bit length that counts the NUL, so "Tavex" is stored with
    // 6.
    EXPECT_EQ(p.find(PROP_MAKE)->payload, (Bytes{6, 0, 0, 0, 'T', 'a', 'v', 'e', 'x', 0}));
    EXPECT_EQ(p.find(PROP_MN0090)->payload, (Bytes{0x81, 0}));
    EXPECT_EQ(p.find(PROP_ROTATION)->u32(), 90u);
    EXPECT_EQ(p.find(PROP_MN00AE)->payload, (Bytes{0x11, 0x11}));
    EXPECT_EQ(p.records[17].payload, (Bytes{2, 0})); // the file's own 0x10B4, first 2 bytes
    // Elements 2 and 3 of record 0x1028 are joined into one word with the earlier one in the high
    // half: 5 and 6 give 0x00050006.
    EXPECT_EQ(p.find(PROP_MN3_2)->u32(), 0x00050006u);
    // The payload has 20 fixed bytes and 28 for each focus point, so the two points of the spec
    // make 76.
    EXPECT_EQ(p.find(PROP_AF_POINTS)->payload.size(), 20u + 2 * 28);
    EXPECT_EQ(p.find(PROP_COLOR_SPACE_CHOICE)->u16(), 2); // 0x10B4 says Adobe RGB
    EXPECT_EQ(p.find(PROP_265)->u16(), 0);
    EXPECT_EQ(p.find(PROP_MN4001)->payload, (Bytes{0x01, 0x40}));
    EXPECT_EQ(p.find(PROP_MN00A0_12)->u16(), 3);

    ASSERT_EQ(p.comments.size(), 1u);
    EXPECT_EQ(p.comments[0].id, PROP_TEXT_11);
    // Eight zero bytes come before the length, which again counts the NUL: five letters and one
    // make 6.
    EXPECT_EQ(p.comments[0].payload,
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0}));
}

// The same record list is written in both byte orders, so a difference in the results can come
// only from a value that was not swapped, or was swapped twice.
TEST(HeapBranch, BigEndianHeapGivesTheSameRecords) {
    const auto records = fixtures::heapFileRecords(fullSpec());
    const Parsed little = parse(fixtures::trwFile(records, false));
    const Parsed big = parse(fixtures::trwFile(records, true));
    ASSERT_EQ(big.result, 0u);
    EXPECT_EQ(std::memcmp(&little.image, &big.image, sizeof big.image), 0);
    EXPECT_EQ(std::memcmp(&little.exposure, &big.exposure, sizeof big.exposure), 0);
    // This has to be an ASSERT, because the loop below uses one list's size to index both.
    ASSERT_EQ(little.records.size(), big.records.size());
    for (size_t k = 0; k < big.records.size(); ++k) {
        SCOPED_TRACE(big.records[k].id);
        EXPECT_EQ(little.records[k].payload, big.records[k].payload);
    }
}

// The frame itself serves as thumbnail only while it is small: 96 x 95 passes, but 96 x 96 and 97
// x 60 do not. Kind 0 in a row means that only the model name is filled in.
TEST(HeapBranch, SmallHeapJpegIsItsOwnThumbnail) {
    struct Case {
        const char *name;
        fixtures::HeapJpegOptions jpeg;
        int kind;
        int xResolution;
        int yResolution;
        float aspect;
    };
    auto jpeg = [](uint16_t w, uint16_t h, uint8_t components = 3, uint8_t units = 1,
                   uint16_t x = 72, uint16_t y = 144) {
        fixtures::HeapJpegOptions o;
        o.width = w;
        o.height = h;
        o.components = components;
        o.units = units;
        o.xDensity = x;
        o.yDensity = y;
        return o;
    };
    // The aspect is vertical over horizontal density: 144 / 72 = 2.0. Without a density unit the
    // numbers are ignored and 180 by 180 is used. A horizontal density of 0 gives aspect 1.0 in
    // place of a division by zero, while the densities are returned as stored.
    const Case cases[] = {
        {"80 x 60 with densities", jpeg(80, 60), 2, 72, 144, 2.0f},
        {"96 x 95, the largest", jpeg(96, 95), 2, 72, 144, 2.0f},
        {"no density unit", jpeg(80, 60, 3, 0), 2, 180, 180, 1.0f},
        {"horizontal density 0", jpeg(80, 60, 3, 1, 0, 72), 2, 0, 72, 1.0f},
        {"monochrome", jpeg(80, 60, 1), 2, 72, 144, 2.0f},
        {"160 x 120", jpeg(160, 120), 0, 0, 0, 0.0f},
        {"96 x 96", jpeg(96, 96), 0, 0, 0, 0.0f},
        {"97 x 60", jpeg(97, 60), 0, 0, 0, 0.0f},
    };
    HeapFileSpec spec;
    // The high half of the format word names the container, 1 for JPEG, 2 for TRW and 3 for TIFF;
    // the low half selects the compression kind.
    spec.formatWord = 0x00010000;
    spec.image = HeapImageInfo{80, 60, 1.0f, 0, 8, 24, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(fixtures::heapJpegFile(fixtures::heapFileRecords(spec), c.jpeg));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.fileType, KVL_FILE_HEAP_JPEG);
        EXPECT_EQ(+p.thumbnail.fileType, c.kind);
        EXPECT_EQ(text(p.thumbnail.model, 32), "Kivra Solo C");
        if (c.kind == 0) {
            EXPECT_EQ(+p.thumbnail.width, 0);
            continue;
        }
        // The colour fields follow the frame's component count and not the image record, which
        // says colour in every row.
        const bool colour = c.jpeg.components == 3;
        EXPECT_EQ(+p.thumbnail.width, c.jpeg.width);
        EXPECT_EQ(+p.thumbnail.height, c.jpeg.height);
        EXPECT_EQ(+p.thumbnail.colour, colour ? 1 : 0);
        EXPECT_EQ(+p.thumbnail.bitsPerPixel, colour ? 24 : 8);
        EXPECT_EQ(+p.thumbnail.bitsPerSample, 8);
        EXPECT_EQ(+p.thumbnail.xResolution, c.xResolution);
        EXPECT_EQ(+p.thumbnail.yResolution, c.yResolution);
        EXPECT_EQ(+p.thumbnail.aspect, c.aspect);
    }
}

TEST(HeapBranch, TiffHeapThumbnailFromItsRecordOrAsAPair) {
    HeapFileSpec spec;
    spec.formatWord = 0x00030000;
    // Words 1 to 9 fill the thumbnail fields in turn and are cut to the field's width: 0x103
    // becomes file type 3, 0x118 becomes 0x18 or 24 bits, and 0x10000 + 160 becomes width 160. The
    // aspect is stored as the integer 2 and comes out as 2.0f.
    spec.camera = {
        HeapRecord::u32(0x183D, {0, 0x103, 8, 0x118, 1, 0x10000 + 160, 120, 2, 300, 0x10000 + 72})};
    fixtures::HeapTiffOptions tiff;
    // The TIFF image differs in size from the thumbnail record, so the width tells which source
    // was used: 320 from the image, 160 from the record.
    tiff.width = 320;
    tiff.height = 240;
    {
        SCOPED_TRACE("record 0x183D, values cut to the head's fields");
        const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes);
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.fileType, KVL_FILE_HEAP_TIFF);
        EXPECT_EQ(+p.thumbnail.fileType, 3);
        EXPECT_EQ(+p.thumbnail.bitsPerSample, 8);
        EXPECT_EQ(+p.thumbnail.bitsPerPixel, 0x18);
        EXPECT_EQ(+p.thumbnail.colour, 1);
        EXPECT_EQ(+p.thumbnail.width, 160);
        EXPECT_EQ(+p.thumbnail.height, 120);
        EXPECT_EQ(+p.thumbnail.aspect, 2.0f);
        EXPECT_EQ(+p.thumbnail.xResolution, 300);
        EXPECT_EQ(+p.thumbnail.yResolution, 72);
    }
    {
        SCOPED_TRACE("the first name of group 15: the TIFF image with non-square pixels");
        spec.model = "Kivra Twin A";
        const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes);
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.thumbnail.fileType, 3);
        EXPECT_EQ(+p.thumbnail.bitsPerSample, 8);
        EXPECT_EQ(+p.thumbnail.colour, 1);
        EXPECT_EQ(+p.thumbnail.bitsPerPixel, 24);
        EXPECT_EQ(+p.thumbnail.width, 320);
        EXPECT_EQ(+p.thumbnail.height, 240);
        // The comparison is on the bit pattern because the factor, about 0.9661, has to come out
        // exactly and not just nearly.
        EXPECT_EQ(floatBits(p.thumbnail.aspect), 0x3F775270u);
        EXPECT_EQ(+p.thumbnail.xResolution, 186);
        EXPECT_EQ(+p.thumbnail.yResolution, 180);
    }
    {
        SCOPED_TRACE("the pair flag needs the whole name");
        // One extra letter turns the pair rule off, and the thumbnail comes from record 0x183D
        // again, with width 160.
        spec.model = "Kivra Twin AB";
        const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes);
        EXPECT_EQ(+p.thumbnail.width, 160);
    }
    {
        SCOPED_TRACE("a greyscale TIFF of a pair model");
        spec.model = "Kivra Twin B";
        // Photometric value 1 is BlackIsZero in TIFF, so the pair thumbnail becomes monochrome
        // with 8 bits per pixel.
        tiff.photometric = 1;
        const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes);
        EXPECT_EQ(+p.thumbnail.colour, 0);
        EXPECT_EQ(+p.thumbnail.bitsPerPixel, 8);
    }
}

TEST(HeapBranch, SixteenBitTiffHeapBecomesCodeNine) {
    HeapFileSpec spec;
    // The format word still says TIFF; the 16 bits per sample in the image record turn the file
    // into KVL_FILE_HEAP_TIFF16.
    spec.formatWord = 0x00030000;
    spec.image = HeapImageInfo{640, 480, 0.5f, 0, 16, 48, 0};
    spec.top = {HeapRecord::u16(0x1026, {1, 1, 7})};
    // Element 3 is set on purpose: the property PROP_MN1_3 would have a value to carry, so its
    // absence below is due to the container.
    spec.camera = {makerArrayRecord(0x102D, 10, {{3, 5}})};
    const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec)).bytes);
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.fileType, KVL_FILE_HEAP_TIFF16);
    EXPECT_EQ(+p.image.fileType, KVL_FILE_HEAP_TIFF16);
    EXPECT_EQ(+p.image.bitsPerSample, 8); // monochrome
    // The plain display rule, monochrome: the file's aspect at 186 dpi across.
    EXPECT_EQ(+p.image.width2, 640);
    EXPECT_EQ(+p.image.height2, 480);
    EXPECT_EQ(+p.image.aspect2, 0.5f);
    EXPECT_EQ(+p.image.xResolution2, 186);
    EXPECT_EQ(+p.image.yResolution2, 180);
    EXPECT_EQ(p.find(PROP_MN1_3), nullptr); // no id 9 for TIFF heap files
    EXPECT_EQ(+p.exposure.modeFlag, 1);     // 0x1026 element 1
}

// The firmware text must start with "firmware" in any mix of case for the camera records to be
// used. A text that fails this drops them, but a file with no firmware record at all keeps them.
TEST(HeapBranch, FirmwareTextDecidesWhetherTheCameraRecordsCount) {
    struct Case {
        const char *name;
        const char *firmware; // "": no firmware record
        bool kept;
    };
    const Case cases[] = {
        {"Firmware", "Firmware Version 1.0.0", true},
        {"all capitals", "FIRMWARE 2", true},
        {"mixed case", "fIrMwArE", true},
        {"another word", "Software 1.0", false},
        {"too short", "Firm", false},
        {"no firmware record", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeapFileSpec spec = fullSpec();
        // Without the shooting records, exposure and PROP_MN1_5 can come only from the camera
        // records; otherwise their values would hide whether those were dropped.
        spec.shooting.clear();
        spec.firmware = c.firmware;
        const Parsed p = parse(trw(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(p.find(PROP_ISO) != nullptr, c.kept);
        EXPECT_EQ(p.find(PROP_MN0010) != nullptr, c.kept);
        EXPECT_EQ(p.find(PROP_MN4003) != nullptr, c.kept);
        EXPECT_EQ(p.find(PROP_MN1_5) != nullptr, c.kept); // made from MN4 here
        // The MN4 array of the full spec leaves its shutter element at 0, which gives 0.0. When
        // the array is dropped, the value for an unknown shutter, 100.0, stays.
        EXPECT_EQ(+p.exposure.shutter, c.kept ? 0.0f : 100.0f);
        EXPECT_NE(p.find(PROP_MAKE), nullptr);
        EXPECT_EQ(p.find(PROP_COLOR_SPACE_CHOICE)->u16(), 2); // the decision reads the heap itself
    }
}

// A name field has 32 bytes with its NUL. 31 characters fit unchanged; with 32, the first 28 are
// kept and "..." is added, which again makes 31 and a NUL.
TEST(HeapBranch, ModelNamesAreCutAtThirtyTwoCharacters) {
    const std::string name31(31, 'n');
    const std::string name32 = "Kivra Model With A Long Name 32X";
    ASSERT_EQ(name32.size(), 32u);
    HeapFileSpec spec;
    spec.model = name31;
    Parsed p = parse(trw(spec));
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(text(p.image.model, 32), name31);
    EXPECT_EQ(text(p.thumbnail.model, 32), name31);

    spec.model = name32;
    p = parse(trw(spec));
    EXPECT_EQ(text(p.image.model, 32), "Kivra Model With A Long Name...");
    EXPECT_EQ(text(p.thumbnail.model, 32), "Kivra Model With A Long Name...");

    // A make of 62 characters leaves room for its NUL and an empty model.
    spec.make = std::string(62, 'm');
    spec.model = "";
    p = parse(trw(spec));
    EXPECT_EQ(p.result, 0u);
    // The stored length is 62 characters and the NUL.
    EXPECT_EQ(p.find(PROP_MAKE)->u32(), 63u);
}

TEST(HeapBranch, CaptureTextsKeepTheirStoredBytes) {
    // Texts stored without a NUL: one that fills its 32 bytes arrives as
    // stored with its last byte made a NUL; a longer one is cut and marked.
    HeapFileSpec spec;
    // Ending the texts without a NUL makes the stored size equal to the character count. That is
    // why 32 letters are not marked with "..." here, while a model name of 32 characters, which
    // also stores a NUL, is.
    spec.unterminatedTexts = true;
    spec.owner = std::string(32, 'o');
    spec.imageType = std::string(40, 't');
    const Parsed p = parse(trw(spec));
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(text(p.capture.ownerName, 32), std::string(31, 'o'));
    EXPECT_EQ(text(p.capture.imageType, 32), std::string(28, 't') + "...");
}

// The zone offset is subtracted from the stored seconds, so a negative offset adds: -7200 moves
// the time 7200 seconds later.
TEST(HeapBranch, CaptureTimeCountsFromTheCamerasZone) {
    struct Case {
        uint32_t seconds;
        int32_t zone;
        int32_t expected;
    };
    const Case cases[] = {{1000000000, 3600, 1000000000 - 3600},
                          {1000000000, -7200, 1000000000 + 7200},
                          {100, 3600, 0}, // earlier than its zone offset
                          {0xFFFFFFF0u, 0x7FFFFFFF, int32_t(0xFFFFFFF0u - 0x7FFFFFFFu)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        HeapFileSpec spec;
        spec.captureSeconds = c.seconds;
        spec.zoneOffset = c.zone;
        const Parsed p = parse(trw(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.capture.captureTime, c.expected);
    }
}

// Each file lacks one thing that the heap branch insists on. The result is kUnrecognized although
// the file type is already known, and neither property stream gets a record.
TEST(HeapBranch, FilesWithoutWhatEveryHeapFileHasAreRefused) {
    HeapFileSpec noCaptureTime;
    noCaptureTime.captureSeconds.reset();
    HeapFileSpec longMake;
    // 63 characters, their NUL and the NUL of the empty model need 65 bytes, one more than the
    // longest pair that is accepted.
    longMake.make = std::string(63, 'm');
    longMake.model = "";
    HeapFileSpec noFormat;
    noFormat.formatWord.reset();
    HeapFileSpec noImage;
    noImage.image.reset();
    // These records are written out by hand because only the make and model record can be missing
    // here, and the spec has no switch used for that.
    const std::vector<HeapRecord> noNames = {HeapRecord::u32(0x180E, {5, 0, 0}),
                                             HeapRecord::u32(0x1803, {0x00010000, 0})};
    fixtures::HeapJpegOptions jpeg;
    // At 120 x 90 the frame is too large to be its own heap thumbnail, so a thumbnail height of 90
    // can come only from the description made from the frame header.
    jpeg.width = 120;
    jpeg.height = 90;
    struct Case {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {
        {"no make and model", fixtures::heapJpegFile(noNames, jpeg)},
        {"make of 63 characters",
         fixtures::heapJpegFile(fixtures::heapFileRecords(longMake), jpeg)},
        {"no capture time", fixtures::heapJpegFile(fixtures::heapFileRecords(noCaptureTime), jpeg)},
        {"no format record", fixtures::heapJpegFile(fixtures::heapFileRecords(noFormat), jpeg)},
        {"no image record", fixtures::heapJpegFile(fixtures::heapFileRecords(noImage), jpeg)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.file);
        EXPECT_EQ(p.result, kUnrecognized);
        EXPECT_EQ(+p.fileType, KVL_FILE_HEAP_JPEG);
        EXPECT_TRUE(p.records.empty());
        EXPECT_TRUE(p.comments.empty());
        // The records keep what the frame header put there; a thumbnail
        // computed before the failure is not copied out.
        EXPECT_EQ(+p.image.fileType, 2);
        EXPECT_EQ(+p.image.width, 120);
        EXPECT_EQ(+p.thumbnail.height, 90);
        EXPECT_EQ(text(p.image.model, 32), "");
        // These are the values for an unknown file number and an unknown shutter, so neither
        // record was filled from the heap before the refusal.
        EXPECT_EQ(+p.capture.fileNumber, 0xFFFFFFFFu);
        EXPECT_EQ(+p.exposure.shutter, 100.0f);
    }
}

// A model name that begins with "Kivra Zeta 80" is accepted without format and image records. The
// sizes are then fixed ones, 640 x 480 and an 80 x 60 thumbnail, while the frame decides between
// colour and monochrome.
TEST(HeapBranch, ZetaFilesWithoutImageRecordsAreDescribedByTheirFrame) {
    HeapFileSpec spec;
    spec.model = "Kivra Zeta 80 Mk2";
    spec.formatWord.reset();
    spec.image.reset();
    // The shot record is there to be ignored: a shutter of 7.0 in the result would mean that it
    // had been read.
    spec.shooting = {HeapRecord::u32(0x1818, {bitsOf(0.5f), bitsOf(7.0f), bitsOf(4.0f)})};
    fixtures::HeapJpegOptions jpeg;
    // The frame is larger than the expected 640 x 480, which shows that its size is not used for
    // this model.
    jpeg.width = 1600;
    jpeg.height = 1200;
    jpeg.components = 1;
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(spec), jpeg);

    // Without property stream 3 the status says the properties were not all there.
    pinUtc();
    HostStream host(file);
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlExposureInfo exposure{};
    kvlCaptureInfo capture{};
    uint8_t code = 0;
    // The heap is parsed and the records are filled in spite of the error status, so the checks
    // after it still apply.
    EXPECT_EQ(dispatchFile(host.stream(), 1000, &thumbnail, &image, &capture, &exposure, nullptr,
                           nullptr, nullptr, &code, nullptr, nullptr),
              kUnavailable);
    EXPECT_EQ(+image.fileType, 2);
    EXPECT_EQ(+image.width, 640);
    EXPECT_EQ(+image.height, 480);
    EXPECT_EQ(+image.colour, 0);
    EXPECT_EQ(+image.bitsPerPixel, 8);
    // The given file size of 1000 bytes is 8000 bits, spread over 307200 pixels: about 0.026 bits
    // for each.
    EXPECT_FLOAT_EQ(+image.bitsPerPixelOfFile, 8000.0f / (640 * 480));
    EXPECT_EQ(+image.kind, 1);
    EXPECT_EQ(+image.width2, 640);
    EXPECT_EQ(+image.reserved1, -1);
    EXPECT_EQ(text(image.model, 32), "Kivra Zeta 80 Mk2");
    EXPECT_EQ(text(thumbnail.model, 32), "Kivra Zeta 80 Mk2");
    EXPECT_EQ(+thumbnail.width, 80);
    EXPECT_EQ(+thumbnail.height, 60);
    EXPECT_EQ(+exposure.shutter, 100.0f); // none values: the shot records are not read
    EXPECT_EQ(+capture.captureTime, 1000000000 - 3600);

    // Without an exposure record the status is 0; opening stream 3 clears it too.
    HostStream again(file);
    EXPECT_EQ(dispatchFile(again.stream(), 1000, nullptr, &image, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &code, nullptr, nullptr),
              0u);
    const Parsed p = parse(file, 1000);
    EXPECT_EQ(p.result, 0u);
    EXPECT_NE(p.find(PROP_MAKE), nullptr);
    EXPECT_EQ(p.find(PROP_ORIENTATION), nullptr); // no 0x1810

    // Another model gets no default description.
    spec.model = "Kivra Zeta 8";
    EXPECT_EQ(parse(fixtures::heapJpegFile(fixtures::heapFileRecords(spec), jpeg)).result,
              kUnrecognized);
}

// An unknown format number is no error here. The image record of the spec is passed over, and both
// image and thumbnail take the 200 x 100 size of the frame.
TEST(HeapBranch, UnknownFormatFallsBackToTheFrame) {
    HeapFileSpec spec;
    spec.formatWord = 0x00070000;
    fixtures::HeapJpegOptions jpeg;
    jpeg.width = 200;
    jpeg.height = 100;
    const Parsed p = parse(fixtures::heapJpegFile(fixtures::heapFileRecords(spec), jpeg));
    EXPECT_EQ(p.result, 0u); // stream 3 was opened
    EXPECT_EQ(+p.image.width, 200);
    EXPECT_EQ(+p.image.bitsPerPixelOfFile, 2.0f); // no file size given
    EXPECT_EQ(+p.thumbnail.width, 200);
    EXPECT_EQ(+p.thumbnail.fileType, 2);
}

// The factor is file size in bytes times 8, divided by width times height. Where the size or a
// dimension is 0, the ratio stored in the format record, 8.0, is kept and no division takes place.
TEST(HeapBranch, CompressionFactorOfLargeImagesIsFormedIn64Bits) {
    HeapFileSpec spec;
    spec.formatWord = 0x00010002;
    struct Case {
        uint32_t width, height, size;
        float expected;
    };
    // 65536 x 65536 is 2^32 and 0x80000000 bytes are 2^34 bits, so the factor is 4. For 3000 x
    // 2000 it is 24000000 / 6000000 = 4. In the first row both the bit count and the pixel count
    // exceed 32 bits.
    const Case cases[] = {
        {70000, 70000, 0xFFFFFFFFu, float(0xFFFFFFFFu * 8.0 / (70000.0 * 70000.0))},
        {65536, 65536, 0x80000000u, 4.0f}, // width x height wraps to 0 in 32 bits
        {3000, 2000, 3000000, 4.0f},
        {3000, 2000, 0, 8.0f}, // no size: the record's ratio
        {0, 2000, 3000000, 8.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        spec.image = HeapImageInfo{c.width, c.height, 1.0f, 0, 8, 24, 1};
        const Parsed p = parse(fixtures::heapJpegFile(fixtures::heapFileRecords(spec)), c.size);
        ASSERT_EQ(p.result, 0u);
        EXPECT_FLOAT_EQ(+p.image.bitsPerPixelOfFile, c.expected);
        EXPECT_EQ(+p.image.kind, 3);
    }
}

TEST(HeapBranch, CompressionKindFollowsTheFormatWord) {
    struct Case {
        uint32_t low;
        uint32_t colourWord;
        int kind;
    };
    // Low halves 0, 1 and 2 give kinds 1, 2 and 3. Value 3 depends on the image, kind 1 for colour
    // and 3 for monochrome, and an unlisted value such as 9 falls back to 2.
    const Case cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 1}, {3, 0, 3}, {9, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.low);
        HeapFileSpec spec;
        spec.formatWord = 0x00020000 | c.low;
        spec.image = HeapImageInfo{100, 100, 1.0f, 0, 12, 36, c.colourWord};
        EXPECT_EQ(+parse(trw(spec)).image.kind, c.kind);
    }
}

// The frame is compared with the image record first. If colour and component count disagree, the
// frame's size with square pixels wins, even over a set flag in the colour word, and the flags
// come out as 0.
TEST(HeapBranch, DisplayGeometryOfHeapJpegs) {
    struct Case {
        const char *name;
        uint32_t colourWord;
        uint8_t components;
        int width2, height2;
        float aspect2;
        int x, y, x2, y2;
        int flags;
    };
    const Case cases[] = {
        // The frame's components do not fit the image: the frame's size, square pixels.
        {"colour image, 1 component", 0x0101, 1, 320, 240, 1.0f, 180, 180, 180, 180, 0},
        {"monochrome image, 3 components", 0x0000, 3, 320, 240, 1.0f, 180, 180, 180, 180, 0},
        // Fitting frame, colour-word flag: the pair geometry (tall colour image).
        {"flagged colour image", 0x0101, 3, 1000, 1104, 1.0f, 186, 180, 180, 180, 2},
        // Fitting frame without the flag: the JFIF densities.
        {"plain colour image", 0x0001, 3, 1000, 1000, 0.9f, 72, 96, 72, 96, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeapFileSpec spec;
        spec.formatWord = 0x00010000;
        // The image is 1000 x 1000 and the frame 320 x 240, so width2 shows which of the two the
        // display size was taken from.
        spec.image = HeapImageInfo{1000, 1000, 0.9f, 0, 8, 24, c.colourWord};
        fixtures::HeapJpegOptions jpeg;
        jpeg.width = 320;
        jpeg.height = 240;
        jpeg.components = c.components;
        jpeg.xDensity = 72;
        jpeg.yDensity = 96;
        const Parsed p = parse(fixtures::heapJpegFile(fixtures::heapFileRecords(spec), jpeg));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.image.width2, c.width2);
        EXPECT_EQ(+p.image.height2, c.height2);
        EXPECT_EQ(+p.image.aspect2, c.aspect2);
        EXPECT_EQ(+p.image.xResolution, c.x);
        EXPECT_EQ(+p.image.yResolution, c.y);
        EXPECT_EQ(+p.image.xResolution2, c.x2);
        EXPECT_EQ(+p.image.yResolution2, c.y2);
        EXPECT_EQ(+p.image.flags, c.flags);
    }
}

TEST(HeapBranch, PairModelsOfRawFilesFitTheirDisplay) {
    HeapFileSpec spec;
    spec.model = "Kivra Twin B";
    // The pair rule applies by model name here, as the colour word has no flag. The height becomes
    // 1000 / 0.5 = 2000, already a multiple of 8, and the display resolution goes from 186 to a
    // square 180.
    spec.image = HeapImageInfo{1000, 1000, 0.5f, 0, 12, 36, 1};
    const Parsed p = parse(trw(spec));
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.image.height2, 2000);
    EXPECT_EQ(+p.image.xResolution, 186);
    EXPECT_EQ(+p.image.xResolution2, 180);
}

// Only colour images of more than 480 rows have their height stretched by the aspect. At exactly
// 480 rows the height stays but the pixels still become square; monochrome images keep height,
// aspect and 186 dpi.
TEST(FitDisplayGeometry, TallColourImagesGetSquarePixels) {
    struct Case {
        const char *name;
        uint16_t height;
        uint8_t colour;
        float aspect;
        int height2;
        float aspect2;
        int x2;
    };
    const float nan = std::nanf("");
    // Zero, negative and NaN aspects leave the height unscaled, but the mask still applies: 1999 &
    // 0xFFF8 = 1992. In the first row 2222 & 0xFFF8 = 2216. The tiny aspect gives a height beyond
    // 16 bits, which is held at the maximum and then masked to 0xFFF8.
    const Case cases[] = {
        {"tall colour", 2000, 1, 0.9f, 2216, 1.0f, 180}, // trunc(2222.2) & 0xFFF8
        {"tall colour, aspect 0", 2000, 1, 0.0f, 2000, 1.0f, 180},
        {"tall colour, negative aspect", 2000, 1, -2.0f, 2000, 1.0f, 180},
        {"tall colour, NaN aspect", 1999, 1, nan, 1992, 1.0f, 180},
        {"tall colour, infinite aspect", 1000, 1, INFINITY, 1000, 1.0f, 180},
        {"tall colour, tiny aspect", 60000, 1, 1e-6f, 0xFFF8, 1.0f,
         180}, // saturates, then the mask
        {"tall monochrome", 2000, 0, 0.9f, 2000, 0.9f, 186},
        {"480 rows, colour", 480, 1, 0.5f, 480, 1.0f, 180},
        {"short monochrome", 300, 0, 0.5f, 300, 0.5f, 186},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixmapInfo info{};
        // The width has to come through unchanged in width2; only the height is ever adjusted.
        info.width = 1234;
        info.height = c.height;
        info.colour = c.colour;
        info.aspect = c.aspect;
        kvParseFitDisplayGeometry(&info);
        EXPECT_EQ(+info.width2, 1234);
        EXPECT_EQ(+info.height2, c.height2);
        EXPECT_EQ(+info.aspect2, c.aspect2);
        EXPECT_EQ(+info.xResolution, 186);
        EXPECT_EQ(+info.yResolution, 180);
        EXPECT_EQ(+info.xResolution2, c.x2);
        EXPECT_EQ(+info.yResolution2, 180);
    }
}

TEST(DefaultImageInfo, OnlyWithAFrameHeader) {
    kvlSofInfo sof{};
    PixmapInfo image{};
    // The record is filled with a pattern, not zeros, so that any write shows, including a write
    // of zero.
    std::memset(&image, 0x5A, sizeof image);
    const PixmapInfo before = image;
    // Without a frame header the call has nothing to describe and must leave the record exactly as
    // it was.
    EXPECT_EQ(kvParseDefaultImageInfo(100, &sof, nullptr, &image, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);

    sof.found = 1;
    sof.components = 3;
    sof.width = 100;
    sof.height = 50;
    kvlPixmapHead thumbnail{};
    kvlExposureInfo exposure{};
    EXPECT_EQ(kvParseDefaultImageInfo(0, &sof, &thumbnail, &image, &exposure, 0), 0);
    EXPECT_EQ(+image.width, 100);
    EXPECT_EQ(+image.bitsPerPixel, 24);
    // With a file size of 0 the factor cannot be worked out, and 2.0 is used.
    EXPECT_EQ(+image.bitsPerPixelOfFile, 2.0f);
    // Only the two lowest flag bits are cleared and the others keep what the caller had: 0x5A
    // becomes 0x58.
    EXPECT_EQ(+image.flags, 0x5A & ~3);
    // The thumbnail is a copy of the image's leading part, so both structures have to begin with
    // the same fields.
    EXPECT_EQ(std::memcmp(&thumbnail, &image, sizeof thumbnail), 0);
    EXPECT_EQ(+exposure.shutter, 0.0f); // only the Zeta files clear it
}

// The two arrays are read independently, and a value that cannot be read keeps its unknown marker:
// -1.0 for aperture and flash, 100.0 for shutter and bias, 0xFFFF for the timer and 0xFF for the
// mode.
TEST(HeapBranch, ExposureFromTheMakersArrays) {
    struct Case {
        const char *name;
        // An empty optional leaves the record out of the file, which is not the same as a record
        // that is too short.
        std::optional<HeapRecord> mn4;
        std::optional<HeapRecord> mn1;
        std::string model;
        float aperture, shutter, bias, flash;
        int timer, mode;
    };
    // The last argument sets the size the array states for itself, apart from the elements it
    // really has, to make an array that claims 13 bytes.
    auto mn4 = [](uint32_t elements, std::map<uint32_t, uint16_t> v,
                  std::optional<uint16_t> claim = {}) {
        return makerArrayRecord(0x102A, elements, v, claim);
    };
    auto mn1 = [](uint32_t elements, std::map<uint32_t, uint16_t> v) {
        return makerArrayRecord(0x102D, elements, v);
    };
    // MN4 values are signed and count in 1/32 steps: 160 / 32 = 5.0 for the aperture, -64 / 32 =
    // -2.0 for the shutter, 16 / 32 = 0.5 for the bias and 96 / 32 = 3.0 for the flash.
    const std::map<uint32_t, uint16_t> shot = {{4, 160}, {5, uint16_t(-64)}, {6, 16}, {13, 96}};
    // Aperture, shutter and bias need MN4 to reach element 6, which is 14 bytes. With 13 all three
    // stay unknown; with 14 they are read, but not the flash in element 13. In MN1, mode 1 gives 1
    // and mode 2 gives 0, except for the model groups listed, where it stays 0xFF.
    const Case cases[] = {
        {"whole arrays", mn4(14, shot), mn1(3, {{1, 1}, {2, 30}}), "Kivra Solo C", 5.0f, -2.0f,
         0.5f, 3.0f, 30, 1},
        {"aperture -32768", mn4(14, {{4, 0x8000}}), std::nullopt, "Kivra Solo C", -1.0f, 0.0f, 0.0f,
         0.0f, 0xFFFF, 0xFF},
        {"MN4 of 13 bytes", mn4(14, shot, 13), std::nullopt, "Kivra Solo C", -1.0f, 100.0f, 100.0f,
         -1.0f, 0xFFFF, 0xFF},
        {"MN4 without the flash", mn4(7, shot), std::nullopt, "Kivra Solo C", 5.0f, -2.0f, 0.5f,
         -1.0f, 0xFFFF, 0xFF},
        {"MN1 of 4 bytes, mode 2", std::nullopt, mn1(2, {{1, 2}}), "Kivra Solo C", -1.0f, 100.0f,
         100.0f, -1.0f, 0xFFFF, 0},
        {"mode 2, fifth name of group 14", std::nullopt, mn1(2, {{1, 2}}),
         "Kivra Delta Macro Studio X", -1.0f, 100.0f, 100.0f, -1.0f, 0xFFFF, 0xFF},
        {"mode 2, group 29", std::nullopt, mn1(2, {{1, 2}}), "Kivra Pro 1Vs II", -1.0f, 100.0f,
         100.0f, -1.0f, 0xFFFF, 0xFF},
        {"mode 2, group 29 by 12 characters", std::nullopt, mn1(2, {{1, 2}}), "Kivra Pro 1Nx",
         -1.0f, 100.0f, 100.0f, -1.0f, 0xFFFF, 0xFF},
        {"mode 3", std::nullopt, mn1(2, {{1, 3}}), "Kivra Solo C", -1.0f, 100.0f, 100.0f, -1.0f,
         0xFFFF, 0xFF},
        {"MN1 of 2 bytes", std::nullopt, mn1(1, {}), "Kivra Solo C", -1.0f, 100.0f, 100.0f, -1.0f,
         0xFFFF, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeapFileSpec spec;
        spec.model = c.model;
        if (c.mn4) spec.camera.push_back(*c.mn4);
        if (c.mn1) spec.camera.push_back(*c.mn1);
        const Parsed p = parse(trw(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.exposure.aperture, c.aperture);
        EXPECT_EQ(+p.exposure.shutter, c.shutter);
        EXPECT_EQ(+p.exposure.exposureBias, c.bias);
        EXPECT_EQ(+p.exposure.flashLevel, c.flash);
        EXPECT_EQ(+p.exposure.timerValue, c.timer);
        EXPECT_EQ(+p.exposure.modeFlag, c.mode);
    }
}

// Some properties have one id for ordinary models and another for a model group. The two choices
// are separate: Kivra Omega 1X takes the group id for one pair only, and Kivra Pro 1N for the
// other.
TEST(HeapBranch, ModelGroupsChooseTheirIds) {
    struct Case {
        const char *model;
        std::vector<uint16_t> present;
        std::vector<uint16_t> absent;
    };
    const Case cases[] = {
        {"Kivra Omega 1X",
         {PROP_MN000F_GROUP, PROP_MN0090, PROP_MN1_4},
         {PROP_MN000F, PROP_MN0090_GROUP}},
        {"Kivra Pro 1N", {PROP_MN000F, PROP_MN0090_GROUP}, {PROP_MN000F_GROUP, PROP_MN0090}},
        {"Kivra Solo C", {PROP_MN000F, PROP_MN0090}, {PROP_MN1_4, PROP_MN000F_GROUP}},
        {"Kivra Delta 10", {PROP_MN000C}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        HeapFileSpec spec = fullSpec();
        spec.model = c.model;
        // Element 4 gives PROP_MN1_4 a value in every file, so its absence for Kivra Solo C comes
        // from the model and not from missing data.
        spec.camera.push_back(makerArrayRecord(0x102D, 6, {{4, 9}}));
        spec.firmwareInfo = {HeapRecord::u32(0x180B, {0xC0C0})};
        const Parsed p = parse(trw(spec));
        ASSERT_EQ(p.result, 0u);
        for (uint16_t id : c.present) EXPECT_NE(p.find(id), nullptr) << id;
        for (uint16_t id : c.absent) EXPECT_EQ(p.find(id), nullptr) << id;
    }
}

TEST(HeapBranch, FocalLengthOfTheFourthModelOfGroup15IsScaled) {
    HeapFileSpec spec;
    spec.camera = {HeapRecord::u16(0x1029, {1, 50, 3, 4})};
    spec.model = "Kivra Solo D";
    // The focal length 50 is multiplied by 32 for this model, which gives 1600. Without MN1 there
    // is no divisor to normalise by.
    EXPECT_EQ(parse(trw(spec)).find(PROP_MN0002)->u16(2), 1600);
    // Normalised by MN1[25]: 50 x 32 / 64 x 32 = 800.
    spec.camera.push_back(makerArrayRecord(0x102D, 26, {{25, 64}}));
    EXPECT_EQ(parse(trw(spec)).find(PROP_MN0002)->u16(2), 800);
    spec.model = "Kivra Solo C";
    // The MN1 array is still in the spec, so this model gets only the normalised value: 50 x 32 /
    // 64 = 25.
    EXPECT_EQ(parse(trw(spec)).find(PROP_MN0002)->u16(2), 25);
}

TEST(HeapBranch, TiffHeapsCarryTheirProfileAndIim) {
    HeapFileSpec spec;
    spec.formatWord = 0x00030000;
    Bytes profile(300);
    // The pattern makes neighbouring bytes differ and wraps past 255, so a shifted or shortened
    // copy of the profile would not compare equal.
    for (size_t k = 0; k < profile.size(); ++k) profile[k] = uint8_t(k * 7);
    // One IIM data set: the marker 0x1C, record 2, data set 120, a big-endian length of 3 and
    // three characters.
    const Bytes iim = {0x1C, 2, 120, 0, 3, 'a', 'b', 'c'};
    fixtures::HeapTiffOptions tiff;
    // Tag 34675 holds an ICC profile and 33723 the IIM block; both are placed in the directory of
    // the TIFF around the heap.
    tiff.extra = {fixtures::bytesEntry(34675, 7, profile), fixtures::bytesEntry(33723, 1, iim)};
    const Parsed p = parse(fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes);
    ASSERT_EQ(p.result, 0u);
    ASSERT_NE(p.find(PROP_ICC_PROFILE), nullptr);
    EXPECT_EQ(p.find(PROP_ICC_PROFILE)->payload, profile);
    EXPECT_EQ(p.find(PROP_IIM)->payload, iim);
    const std::vector<uint16_t> ids = p.ids();
    // The two embedded blocks are written between ids 261 and 265, so their place in the stream is
    // checked along with their content.
    const std::vector<uint16_t> tail(ids.end() - 4, ids.end());
    EXPECT_EQ(tail, (std::vector<uint16_t>{261, 262, 263, 265}));
    EXPECT_EQ(p.find(PROP_COLOR_SPACE_CHOICE)->u16(),
              0xFFFF); // a TIFF heap says nothing of its space

    // A TRW file has neither.
    const Parsed raw = parse(trw(spec));
    EXPECT_EQ(raw.find(PROP_ICC_PROFILE), nullptr);
    EXPECT_EQ(raw.find(PROP_IIM), nullptr);
}

// A block that does not lie wholly inside the file is dropped by itself; parsing succeeds and the
// later property PROP_265 is still written.
TEST(HeapBranch, EmbeddedBlocksBeyondTheFileAreLeftOut) {
    HeapFileSpec spec;
    spec.formatWord = 0x00030000;
    fixtures::HeapTiffOptions tiff;
    tiff.padding = 400;
    struct Case {
        const char *name;
        uint32_t offset;
        uint32_t count;
    };
    const Case cases[] = {
        {"one byte past the end", 0, 0},
        {"offset wraps with the count", 0xFFFFFF00u, 0x200},
        {"offset beyond the file", 0x7FFFFFF0u, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TiffEntry icc;
        icc.tag = 34675;
        icc.type = 7;
        icc.count = c.count;
        icc.field = c.offset;
        tiff.extra = {icc};
        Bytes file = fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes;
        // The end of the file is known only after a first build, so the file is built again with
        // the real values. The entry keeps its size, so the length does not change: 16 bytes from
        // size - 15 end one byte too far.
        if (c.count == 0) {
            // A profile whose last byte would lie one past the end of the file.
            tiff.extra[0].count = 16;
            tiff.extra[0].field = uint32_t(file.size() - 15);
            file = fixtures::heapTiff(fixtures::heapFileRecords(spec), tiff).bytes;
        }
        const Parsed p = parse(file);
        EXPECT_EQ(p.result, 0u);
        EXPECT_EQ(p.find(PROP_ICC_PROFILE), nullptr);
        EXPECT_NE(p.find(PROP_265), nullptr);
    }
}

// The number a property stream fails with is returned unchanged, and the records filled before the
// streams were written stay valid.
TEST(HeapBranch, PropertyStreamFailures) {
    const Bytes file = trw(fullSpec());
    pinUtc();
    struct Case {
        const char *name;
        int stream; // 2 or 3
        Call call;
        int nth;
    };
    const Case cases[] = {
        {"stream 3 open", 3, Call::Open, 1},          {"stream 3 first write", 3, Call::Write, 1},
        {"stream 3 tenth write", 3, Call::Write, 10}, {"stream 3 close", 3, Call::Close, 1},
        {"stream 2 open", 2, Call::Open, 1},          {"stream 2 write", 2, Call::Write, 1},
        {"stream 2 close", 2, Call::Close, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(file), stream2, stream3;
        (c.stream == 2 ? stream2 : stream3).failCall(c.call, c.nth, 0x777);
        PixmapInfo image{};
        uint8_t code;
        EXPECT_EQ(dispatchFile(host.stream(), 0, nullptr, &image, nullptr, nullptr, nullptr,
                               stream2.stream(), stream3.stream(), &code, nullptr, nullptr),
                  0x777u);
        EXPECT_EQ(+image.width, 3000); // the records were filled before
        // A failed write ends stream 3's records; the stream is still closed.
        if (c.stream == 3 && c.call == Call::Write) {
            // The count equals the number of the failed write, so nothing more was attempted after
            // it.
            EXPECT_EQ(stream3.calls(Call::Write), c.nth);
            EXPECT_FALSE(stream3.isOpen());
        }
        // Stream 2 is written after a failed write to stream 3, not after a failed close.
        if (c.stream == 3) {
            // Stream 3 is handled before stream 2. A failed Open or Close of stream 3 stops the
            // work, but a failed Write lets stream 2 be opened, and its error is still the one
            // returned.
            EXPECT_EQ(stream2.calls(Call::Open), c.call == Call::Write ? 1 : 0);
        }
    }
    {
        SCOPED_TRACE("stream 2 without Write");
        HostStream host(file), stream2;
        // A stream that cannot write is skipped without being opened, and that counts as success.
        stream2.drop(Call::Write);
        uint8_t code;
        EXPECT_EQ(dispatchFile(host.stream(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               stream2.stream(), nullptr, &code, nullptr, nullptr),
                  0u);
        EXPECT_EQ(stream2.calls(Call::Open), 0);
    }
}

} // namespace heap_branch_tests
