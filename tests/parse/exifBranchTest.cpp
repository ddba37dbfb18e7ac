// The Exif-family branch of the image-file parser: what it reads from Exif
// JPEGs, Exif TIFFs, TR2 files and JPEGs carrying a TR2, the information
// records it fills and the thumbnails it delivers.
#include "exifbranch/exifBranch.h"

#include "exifBranchTestSupport.h"
#include "probe/containerProbe.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace exif_branch_tests {

using namespace kv::parse;

using namespace exif_branch_test;
using fixtures::CameraIfd;
using heap_branch_test::dispatchFile;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The result for a file this parser declines, as with a TIFF in which no image size can be found.
constexpr uint32_t kNotThisFormat = 0x6044;

// 2021-06-15 10:20:30 UTC.
constexpr int32_t kSpecTime = 1623752430;

// Narrows a double formula to float, the precision the exposure record is compared in. It does no
// conversion of its own; the callers write out the logarithms.
float apex(double v) { return float(v); }

// A TIFF whose IFD0 is the camera's, read through the stream (an Exif TIFF).
Bytes exifTiff(const CameraIfd &camera, bool bigEndian = false) {
    // Turns the camera description into IFD0 and keeps the finished bytes alone. Tests use them as
    // a file of their own or wrap them into a JPEG with markerJpeg.
    return fixtures::buildTiff(fixtures::cameraIfd(camera), bigEndian).bytes;
}

} // namespace

TEST(ExifBranch, CameraJpegFillsEveryRecord) {
    // Both byte orders must give identical records, so the expectations below are written once, in
    // host values.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec;
        spec.bigEndian = bigEndian;
        spec.userComment = "a comment";
        const fixtures::ExifJpeg jpeg = fixtures::exifCameraJpeg(spec);
        // The file length is passed separately because the parser needs it for the bits per pixel
        // of the file; without it that field is 0.
        const ExifParsed p = parseExif(jpeg.bytes, uint32_t(jpeg.bytes.size()));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.fileType, KVL_FILE_EXIF_JPEG);

        const PixmapInfo &i = p.image;
        EXPECT_EQ(text(i.model, 32), "Kivra Omega 1X");
        EXPECT_EQ(+i.fileType, 5);
        EXPECT_EQ(+i.bitsPerSample, 8);
        EXPECT_EQ(+i.bitsPerPixel, 24);
        EXPECT_EQ(+i.colour, 1);
        EXPECT_EQ(+i.width, 96);
        EXPECT_EQ(+i.height, 64);
        EXPECT_EQ(+i.aspect, 1.0f);
        EXPECT_EQ(+i.xResolution, 72);
        EXPECT_EQ(+i.yResolution, 72);
        // The whole file counts, headers and thumbnail included: its bytes x 8, divided by 96 x 64
        // = 6144 pixels.
        EXPECT_FLOAT_EQ(+i.bitsPerPixelOfFile, float(jpeg.bytes.size() * 8.0 / (96 * 64)));
        EXPECT_EQ(+i.kind, 1);
        // Size, aspect and resolution appear twice in the record, and both sets must agree for an
        // ordinary JPEG.
        EXPECT_EQ(+i.width2, 96);
        EXPECT_EQ(+i.height2, 64);
        EXPECT_EQ(+i.aspect2, 1.0f);
        EXPECT_EQ(+i.xResolution2, 72);
        EXPECT_EQ(+i.yResolution2, 72);
        EXPECT_EQ(+i.reserved1, -1);
        EXPECT_EQ(+i.reserved2, -1);
        EXPECT_EQ(+i.reserved3, -1);
        EXPECT_EQ(+i.flags, 0);

        // The IFD1 thumbnail: described from its own frame header, delivered whole.
        EXPECT_EQ(text(p.thumbnail.model, 32), "Kivra Omega 1X");
        EXPECT_EQ(+p.thumbnail.fileType, 5);
        EXPECT_EQ(+p.thumbnail.width, 160);
        EXPECT_EQ(+p.thumbnail.height, 120);
        EXPECT_EQ(+p.thumbnail.xResolution, 72);
        EXPECT_EQ(p.thumbnailBytes, spec.thumbnail);

        EXPECT_EQ(+p.capture.captureTime, kSpecTime);
        EXPECT_EQ(+p.capture.fileNumber, 1000123u);
        EXPECT_EQ(text(p.capture.ownerName, 32), "Sample Owner");
        EXPECT_EQ(text(p.capture.imageType, 32), "JPEG IMAGE");

        // Aperture and shutter from F-number and exposure time; bias and
        // flash from the maker's shot values; timer and mode from tag 1.
        EXPECT_FLOAT_EQ(+p.exposure.aperture, apex(2 * std::log2(2.8)));
        EXPECT_FLOAT_EQ(+p.exposure.shutter, apex(-std::log2(1.0 / 250)));
        // The maker's -1.0 wins over the -2/3 of the Exif tag, the value that remains when the
        // maker note is not read.
        EXPECT_EQ(+p.exposure.exposureBias, -1.0f);
        EXPECT_EQ(+p.exposure.flashLevel, 0.0f);
        EXPECT_EQ(+p.exposure.timerValue, 1000);
        EXPECT_EQ(+p.exposure.modeFlag, 0);

        kvlAuxImageInfo none{};
        // The auxiliary record describes movies, so for an ordinary photograph it must remain zero
        // in every byte.
        EXPECT_EQ(std::memcmp(&p.aux, &none, sizeof none), 0);

        ASSERT_EQ(p.comments.size(), 1u);
        // The payload is the 8-byte character code, a 32-bit length of 9 and the text. The length
        // has its low byte first in both runs, so it does not follow the byte order of the file.
        EXPECT_EQ(p.comments[0].payload, (Bytes{'A', 'S', 'C', 'I', 'I', 0,   0,   0,   9,   0,  0,
                                                0,   'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'}));
    }
}

TEST(ExifBranch, Tr2FileFillsItsRecords) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec;
        spec.bigEndian = bigEndian;
        // The file object also keeps the embedded thumbnail, which lets the delivered bytes be
        // compared with the source.
        const fixtures::Tr2File tr2 = fixtures::tr2CameraFile(spec);
        const ExifParsed p = parseExif(tr2.bytes);
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.fileType, KVL_FILE_TR2);
        EXPECT_EQ(+p.image.fileType, 15);
        EXPECT_EQ(+p.image.kind, 3);
        EXPECT_EQ(+p.image.width, 96); // the Exif pixel dimensions, not the preview's
        EXPECT_EQ(+p.image.height, 64);
        EXPECT_EQ(+p.image.bitsPerPixel, 24);
        EXPECT_EQ(+p.image.bitsPerPixelOfFile, 0.0f); // no file length given
        EXPECT_EQ(+p.thumbnail.fileType, 15);
        EXPECT_EQ(+p.thumbnail.width, 160);
        EXPECT_EQ(+p.thumbnail.height, 120);
        EXPECT_EQ(p.thumbnailBytes, tr2.jpegThumbnail);
        EXPECT_EQ(+p.capture.captureTime, kSpecTime);
        EXPECT_EQ(+p.capture.fileNumber, 1000123u);
        EXPECT_FLOAT_EQ(+p.exposure.aperture, apex(2 * std::log2(2.8)));
        EXPECT_FLOAT_EQ(+p.exposure.shutter, apex(-std::log2(1.0 / 250)));
        // A file length whose bits overflow 32 bits still gives its ratio.
        EXPECT_FLOAT_EQ(+parseExif(tr2.bytes, 0xF0000000u, false).image.bitsPerPixelOfFile,
                        float(0xF0000000u * 8.0 / (96 * 64)));
    }
}

TEST(ExifBranch, JpegCarryingATr2ReportsTheRawCrop) {
    fixtures::Tr2Options options;
    ExifCameraSpec spec;
    options.camera = fixtures::cameraIfdOf(spec);
    // The shot values come from camera.shot here, so the maker note entry with tag 1 that the
    // specification brings along is dropped afterwards.
    options.camera.shot = fixtures::shotValues(92, 3);
    dropEntry(options.camera.makerNoteEntries, 1);
    dropEntry(options.camera.makerNoteEntries, 6); // not the thumbnail file of a movie
    // The first element is the array's length in bytes, 9 x 2 = 18. Elements 5 to 8 are the left,
    // top, right and bottom edges of the crop, with both edges included: 5009 - 10 + 1 = 5000 and
    // 3020 - 20 + 1 = 3001.
    options.camera.makerNoteEntries.push_back(shorts(0xE0, {18, 0, 0, 0, 0, 10, 20, 5009, 3020}));
    const ExifParsed p = parseExif(fixtures::jpegTr2File(options).bytes);
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.fileType, KVL_FILE_TR2);
    EXPECT_EQ(+p.image.fileType, 15);
    EXPECT_EQ(+p.image.width, 5000);
    EXPECT_EQ(+p.image.width2, 5000);
    EXPECT_EQ(+p.image.height, 3001);
    EXPECT_EQ(+p.image.height2, 3001);
    EXPECT_EQ(p.find(PROP_265)->u16(), 1);
    EXPECT_EQ(p.find(PROP_MN1_3)->u16(), 4);
    // A crop the array does not hold leaves the size alone.
    dropEntry(options.camera.makerNoteEntries, 0xE0);
    // Seven elements end after left and top. With right and bottom missing no crop is formed, and
    // the width stays at the 64 found elsewhere.
    options.camera.makerNoteEntries.push_back(shorts(0xE0, {14, 0, 0, 0, 0, 10, 20}));
    EXPECT_EQ(+parseExif(fixtures::jpegTr2File(options).bytes).image.width, 64);
}

TEST(ExifBranch, ImageSizeComesFromTheFirstSourceThatHasIt) {
    const std::vector<uint16_t> makersSize = {0, 0, 3000, 2000};
    // The frame size matters in the JPEG rows only, since the other rows parse the bare TIFF. A
    // non-zero result goes with an expected size of 0 x 0, as the image record is then not filled.
    struct Case {
        const char *name;
        bool jpeg;
        std::vector<TiffEntry> ifd0, exif, note;
        bool interop;
        uint16_t frameWidth, frameHeight;
        uint32_t result;
        uint16_t width, height;
    };
    // Writes a size as LONG where the other rows use SHORT, because the parser looks for the two
    // types separately.
    const auto longs = [](uint16_t tag, uint32_t v) {
        return fixtures::wordsEntry(tag, kLong, {v});
    };
    // The rows descend through the sources: Interop size, maker's size, JPEG frame, Exif tags,
    // IFD0 tags. A maker's 3000 x 2000 is swapped to 2000 x 3000 when the frame stands upright. An
    // Exif LONG counts by its low 16 bits, so 0x10000 is 0 and the search moves on to IFD0. A lone
    // width without a height is no size.
    const Case cases[] = {
        {"maker's size, frame stored upright",
         true,
         {},
         {},
         {shorts(18, {0, 0, 3000, 2000})},
         false,
         2000,
         3000,
         0,
         2000,
         3000},
        {"maker's size over the frame",
         true,
         {},
         {},
         {shorts(18, {0, 0, 3000, 2000})},
         false,
         640,
         480,
         0,
         3000,
         2000},
        {"maker's size of zeros still counts",
         true,
         {},
         {},
         {shorts(18, {0, 0, 0, 0})},
         false,
         640,
         480,
         0,
         0,
         0},
        {"Interop size, maker's size ignored",
         true,
         {},
         {},
         {shorts(18, {0, 0, 3000, 2000})},
         true,
         640,
         480,
         0,
         800,
         600},
        {"JPEG frame",
         true,
         {},
         {shorts(40962, {1}), shorts(40963, {1})},
         {},
         false,
         640,
         480,
         0,
         640,
         480},
        {"Exif SHORT",
         false,
         {shorts(256, {9}), shorts(257, {9})},
         {shorts(40962, {700}), shorts(40963, {500})},
         {},
         false,
         0,
         0,
         0,
         700,
         500},
        {"Exif LONG, low 16 bits",
         false,
         {},
         {longs(40962, 0x10000 + 700), longs(40963, 500)},
         {},
         false,
         0,
         0,
         0,
         700,
         500},
        {"IFD0 SHORT",
         false,
         {shorts(256, {300}), shorts(257, {200})},
         {longs(40962, 0x10000), longs(40963, 5)},
         {},
         false,
         0,
         0,
         0,
         300,
         200},
        {"IFD0 LONG", false, {longs(256, 310), longs(257, 210)}, {}, {}, false, 0, 0, 0, 310, 210},
        {"no size", false, {shorts(256, {300})}, {}, {}, false, 0, 0, kNotThisFormat, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraIfd camera;
        camera.extra = c.ifd0;
        camera.exifEntries = c.exif;
        camera.makerNoteEntries = c.note;
        if (c.interop) {
            // The Interop directory hangs below the Exif IFD through tag 40965 and carries 800 x
            // 600, a size that no other source in the row has.
            auto interop = std::make_shared<fixtures::TiffIfd>();
            interop->entries = {shorts(4097, {800}), shorts(4098, {600})};
            camera.exifEntries.push_back(fixtures::subEntry(40965, interop));
        }
        const Bytes tiff = exifTiff(camera);
        const ExifParsed p =
            parseExif(c.jpeg ? markerJpeg(tiff, c.frameWidth, c.frameHeight) : tiff);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(+p.image.width, c.width);
        EXPECT_EQ(+p.image.height, c.height);
        // The refused row also proves that nothing leaks out halfway: capture and exposure still
        // show the values that mean unknown elsewhere in these tests, and no property record was
        // written.
        if (c.result != 0) {
            // Nothing is copied out or written.
            EXPECT_EQ(+p.capture.fileNumber, 0xFFFFFFFFu);
            EXPECT_EQ(+p.exposure.shutter, 100.0f);
            EXPECT_TRUE(p.records.empty());
        }
    }
}

TEST(ExifBranch, SamplesResolutionAndModel) {
    // x and y are numerator and denominator of the two resolution tags; unit is the value of tag
    // 296, where 2 is the inch and 3 the centimetre.
    struct Case {
        const char *name;
        std::vector<uint32_t> x, y;
        uint16_t unit;
        float aspect;
        uint16_t xdpi, ydpi;
    };
    // 72 dots per centimetre are 182.88 per inch, cut to 182. The aspect is the vertical over the
    // horizontal resolution, 150 / 300 = 0.5. An unknown unit or a zero denominator sets both axes
    // to 180, even if the other axis is readable, while 1/2 is a legal value that truncates to 0.
    const Case cases[] = {
        {"inch", {300, 1}, {300, 1}, 2, 1.0f, 300, 300},
        {"centimetre, truncated", {72, 1}, {72, 1}, 3, 1.0f, 182, 182},
        {"another unit", {300, 1}, {300, 1}, 1, 1.0f, 180, 180},
        {"non-square pixels", {300, 1}, {150, 1}, 2, 0.5f, 300, 150},
        {"a zero denominator", {300, 0}, {300, 1}, 2, 1.0f, 180, 180},
        {"below one dot", {1, 2}, {300, 1}, 2, 1.0f, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraIfd camera;
        camera.extra = {fixtures::wordsEntry(282, kRational, c.x),
                        fixtures::wordsEntry(283, kRational, c.y), shorts(296, {c.unit})};
        // The frame of 64 x 48 supplies the image size, without which the parse would be refused
        // before the resolution is of interest.
        const ExifParsed p = parseExif(markerJpeg(exifTiff(camera), 64, 48));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.image.aspect, c.aspect);
        EXPECT_EQ(+p.image.xResolution, c.xdpi);
        EXPECT_EQ(+p.image.yResolution, c.ydpi);
        EXPECT_EQ(+p.image.xResolution2, c.xdpi);
    }

    // A long model name is cut to 31 characters; a grey JPEG has 8 bits a pixel.
    CameraIfd camera;
    // The model field has 32 bytes, so 31 characters and the terminating NUL are what fits.
    camera.model = std::string(40, 'M');
    // The last argument is the number of colour components in the JPEG frame; one component means
    // grey.
    const ExifParsed grey = parseExif(markerJpeg(exifTiff(camera), 64, 48, 1));
    EXPECT_EQ(text(grey.image.model, 32), std::string(31, 'M'));
    EXPECT_EQ(+grey.image.bitsPerPixel, 8);
    EXPECT_EQ(+grey.image.colour, 0);

    // TIFF files: samples per pixel and 16-bit samples.
    CameraIfd sixteen;
    // Without an Exif IFD the file is reported as a 16-bit TIFF and not as an Exif TIFF, though it
    // goes through the same parser.
    sixteen.exifIfd = false;
    sixteen.extra = {shorts(256, {40}), shorts(257, {30}), shorts(258, {16, 16, 16}),
                     shorts(277, {1})};
    sixteen.padding = 400;
    const ExifParsed p16 = parseExif(exifTiff(sixteen, true));
    ASSERT_EQ(p16.result, 0u);
    EXPECT_EQ(+p16.fileType, KVL_FILE_HEAP_TIFF16);
    EXPECT_EQ(+p16.image.bitsPerSample, 16);
    // One sample per pixel from tag 277 times 16 bits. The three values in tag 258 do not raise
    // the count.
    EXPECT_EQ(+p16.image.bitsPerPixel, 16);
    EXPECT_EQ(+p16.image.colour, 0);
    EXPECT_EQ(+p16.image.kind, 2);
}

TEST(ExifBranch, MakerNoteOnlyForTheMakersFiles) {
    struct Case {
        const char *make;
        const char *firmware;
        bool read;
    };
    // Both texts must match for the maker note to be read. The make is compared as a whole, so an
    // added word rules it out, while the firmware text needs only the right beginning; case does
    // not matter in either.
    const Case cases[] = {{"tavex", "Firmware 1.0", true},   {"TaVeX", "firmware 2", true},
                          {"Tavex Corp", "Firmware", false}, {"Other", "Firmware", false},
                          {"Tavex", "Version 1.0", false},   {"Tavex", "Firmware 3", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.make) + " / " + c.firmware);
        ExifCameraSpec spec;
        spec.make = c.make;
        if (spec.make == "Tavex") {
            // Stored without its NUL: the cleared buffer ends it.
            spec.make.clear();
            spec.ifd0Entries = {fixtures::bytesEntry(271, 2, {'T', 'a', 'v', 'e', 'x'})};
        }
        // Replaces the firmware text and leaves the other maker note entries as they are, so a
        // refused row still contains a complete note that must be ignored.
        setEntry(spec.makerNoteEntries, fixtures::asciiEntry(7, c.firmware));
        const ExifParsed p = parseExif(jpegOf(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.capture.fileNumber, c.read ? 1000123u : 0xFFFFFFFFu);
        // A maker note that is refused must also leave no property records behind, not just
        // default values in the fixed records.
        EXPECT_EQ(p.find(PROP_MN0010) != nullptr, c.read);
        // Without the maker note the exposure comes from the Exif tags alone.
        EXPECT_EQ(+p.exposure.exposureBias, c.read ? -1.0f : apex(-2.0 / 3));
        EXPECT_EQ(+p.exposure.timerValue, c.read ? 1000 : 0xFFFF);
    }
}

TEST(ExifBranch, JpegsThatAreThumbnailsOfOtherFiles) {
    struct Case {
        const char *name;
        // Empty means that tag 6 is left out, which differs from an empty text: the decision can
        // then fall to the Interop index.
        std::optional<std::string> imageType;
        std::vector<TiffEntry> note;
        std::optional<std::string> interopIndex;
        uint8_t thumbnailKind;
        // When the JPEG turns out to be the thumbnail of some other file, the main record no
        // longer describes it: it is either given the raw file's type or cleared.
        uint8_t imageFileType; // 0: the main record is cleared
        uint8_t movieFileType;
        std::vector<uint16_t> movieValues;
    };
    // Tag 17 starts with its length in bytes: 8 covers three values after it, 6 covers two, so the
    // 33 is dropped and 0 stays. A length of 40 over a single stored value yields that value and
    // zeros. The Interop index is recognised in lower case as well.
    const Case cases[] = {
        {"raw file's thumbnail",
         std::string("TRW IMAGE"),
         {},
         std::nullopt,
         6,
         KVL_FILE_HEAP_RAW,
         0,
         {0, 0, 0}},
        {"movie by its type",
         std::string("MVI CLIP"),
         {shorts(17, {8, 11, 22, 33})},
         std::nullopt,
         6,
         0,
         10,
         {11, 22, 33}},
        {"movie by its shot mode",
         std::string("CLIP"),
         {sizedShorts(1, 46, {{9, 3}}), shorts(17, {6, 11, 22, 33})},
         std::nullopt,
         6,
         0,
         10,
         {11, 22, 0}},
        {"movie values beyond the array",
         std::string("MVI"),
         {shorts(17, {40, 11})},
         std::nullopt,
         6,
         0,
         10,
         {11, 0, 0}},
        {"other thumbnail file", std::string("JPEG"), {}, std::nullopt, 6, 0, 0, {0, 0, 0}},
        {"DCF thumbnail", std::nullopt, {}, std::string("thm"), 6, 0, 0, {0, 0, 0}},
        {"plain JPEG without thumbnail", std::nullopt, {}, std::string("R98"), 0, 5, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExifCameraSpec spec;
        // Without an embedded thumbnail, anything in the thumbnail record must come from the file
        // being a thumbnail itself.
        spec.thumbnail.clear();
        spec.exifEntries = {fixtures::wordsEntry(37122, kRational, {5, 2})};
        // The specification's own image type is removed first, so the rows without one really have
        // none.
        dropEntry(spec.makerNoteEntries, 6);
        if (c.imageType) spec.makerNoteEntries.push_back(fixtures::asciiEntry(6, *c.imageType));
        for (const TiffEntry &e : c.note) setEntry(spec.makerNoteEntries, e);
        if (c.interopIndex) {
            spec.interop = std::make_shared<fixtures::TiffIfd>();
            spec.interop->entries = {fixtures::asciiEntry(1, *c.interopIndex)};
        }
        const ExifParsed p = parseExif(jpegOf(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.thumbnail.fileType, c.thumbnailKind);
        // The file's own 96 x 64 pixels describe the thumbnail, as the JPEG itself is the small
        // picture.
        EXPECT_EQ(+p.thumbnail.width, c.thumbnailKind != 0 ? 96 : 0);
        EXPECT_EQ(+p.thumbnail.height, c.thumbnailKind != 0 ? 64 : 0);
        // Described but not delivered: nothing goes to the thumbnail stream, since there is no
        // embedded picture to copy out.
        EXPECT_FALSE(p.thumbnailWritten);
        EXPECT_EQ(+p.image.fileType, c.imageFileType);
        EXPECT_EQ(+p.image.width, c.imageFileType != 0 ? 96 : 0);
        EXPECT_EQ(+p.aux.head.fileType, c.movieFileType);
        EXPECT_EQ(+p.aux.head.width, c.movieFileType != 0 ? 96 : 0);
        EXPECT_EQ(std::vector<uint16_t>(p.aux.movieValues, p.aux.movieValues + 3), c.movieValues);
        if (c.imageFileType == KVL_FILE_HEAP_RAW) {
            EXPECT_EQ(+p.image.kind, 2);
            EXPECT_EQ(+p.image.flags, 2);
            EXPECT_EQ(+p.image.bitsPerPixelOfFile, 2.0f); // 5 / 2, whole numbers
        }
    }
}

TEST(ExifBranch, ExifTiffThumbnailStrip) {
    CameraIfd camera;
    // The second argument decides how the same kind of file is classified: 4 here gives the raw
    // variant, 1 further down a plain Exif TIFF.
    camera.shot = fixtures::shotValues(92, 4); // the shot values mark an Exif TIFF of raw data
    camera.extra = {shorts(256, {320}), shorts(257, {240}), shorts(258, {8, 8, 8})};
    fixtures::ThumbnailTiff file = fixtures::exifTiffWithThumbnail(camera, 80, 60, true);
    ExifParsed p = parseExif(file.bytes);
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.fileType, KVL_FILE_EXIF_TIFF);
    EXPECT_EQ(+p.image.fileType, KVL_FILE_EXIF_MODE4);
    EXPECT_EQ(+p.image.kind, 3);
    EXPECT_EQ(+p.image.flags, 2);
    // IFD0 says 8 bits in three samples, yet the raw case reports 16, so its depth is not taken
    // from IFD0.
    EXPECT_EQ(+p.image.bitsPerSample, 16); // IFD1 has no BitsPerSample: raw data counts 16
    EXPECT_EQ(+p.image.width, 320);
    EXPECT_EQ(+p.thumbnail.fileType, KVL_FILE_EXIF_MODE4);
    EXPECT_EQ(+p.thumbnail.width, 80);
    EXPECT_EQ(+p.thumbnail.height, 60);
    // For raw data the uncompressed strip is handed out as it stands, all of its bytes and without
    // conversion.
    EXPECT_EQ(p.thumbnailBytes, file.thumbnail);

    // A plain Exif TIFF describes its strip but does not hand it out.
    camera.shot = fixtures::shotValues(92, 1);
    file = fixtures::exifTiffWithThumbnail(camera, 80, 60);
    p = parseExif(file.bytes);
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.image.fileType, KVL_FILE_EXIF_TIFF);
    EXPECT_EQ(+p.thumbnail.fileType, KVL_FILE_EXIF_TIFF);
    EXPECT_EQ(+p.thumbnail.width, 80);
    EXPECT_FALSE(p.thumbnailWritten);

    // A strip without a size: 160 x 120, and the parse succeeds, with or
    // without property streams.
    fixtures::StripIfd ifd0;
    // IFD0 gets no strip tags, so the strip of IFD1 is the only one in the file and cannot be
    // confused with image data.
    ifd0.ifd = fixtures::cameraIfd(camera);
    ifd0.stripTags = false;
    fixtures::StripIfd ifd1;
    ifd1.strip = Bytes(30, 1);
    const Bytes sizeless = fixtures::buildStripTiff({ifd0, ifd1}, false).bytes;
    // The sizeless strip takes a fallback size, and that must not depend on whether the caller
    // also asked for property records.
    for (bool properties : {true, false}) {
        p = parseExif(sizeless, 0, properties);
        EXPECT_EQ(p.result, 0u);
        EXPECT_EQ(+p.thumbnail.width, 160);
        EXPECT_EQ(+p.thumbnail.height, 120);
    }
    // IFD1 without a strip: no thumbnail.
    ifd1.stripTags = false;
    p = parseExif(fixtures::buildStripTiff({ifd0, ifd1}, false).bytes);
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(+p.thumbnail.fileType, 0);
}

TEST(ExifBranch, CaptureAndExposureSources) {
    const auto rational = [](uint16_t tag, uint32_t n, uint32_t d) {
        return fixtures::wordsEntry(tag, kRational, {n, d});
    };
    const auto srational = [](uint16_t tag, int32_t n, int32_t d) {
        return fixtures::wordsEntry(tag, kSRational, {uint32_t(n), uint32_t(d)});
    };
    // The values the unchanged specification leads to. A row that expects one of them shows that
    // its edit left that source in force.
    const float fNumber = apex(2 * std::log2(2.8));
    const float exposureTime = apex(-std::log2(1.0 / 250));
    const float bias = apex(-2.0 / 3);
    // The maker note is read only when its firmware text has the right beginning, so rows that
    // replace the note's entries must bring this one along.
    const TiffEntry firmware = fixtures::asciiEntry(7, "Firmware");
    struct Case {
        const char *name;
        bool tr2;
        // Applied after the common settings, so a row can replace whole entry lists as well as
        // single fields.
        std::function<void(ExifCameraSpec &)> edit;
        // The fields are aperture, shutter, bias, flash, timer and mode. Unknown is shown as -1
        // for aperture and flash, 100 for the shutter, 0xFFFF for the timer and 0xFF for the mode.
        kvlExposureInfo expected;
    };
    const Case cases[] = {
        {"APEX tags first",
         false,
         [&](ExifCameraSpec &s) {
             // Both APEX tags are whole numbers here and differ from what f/2.8 and 1/250 s would
             // give, so the source used is plain from the result.
             s.exifEntries = {rational(37378, 5, 1), srational(37377, 8, 1)};
         },
         {5.0f, 8.0f, bias, -1.0f, 0xFFFF, 0xFF}},
        {"aperture unknown",
         false,
         [&](ExifCameraSpec &s) { s.exifEntries = {rational(37378, 0x80000000u, 1)}; },
         {-1.0f, exposureTime, bias, -1.0f, 0xFFFF, 0xFF}},
        {"maker's values",
         false,
         [&](ExifCameraSpec &s) {
             s.fNumber.clear();
             // A zero denominator makes the exposure time unusable although the tag exists, which
             // opens the way to the maker's value.
             s.exposureTime = {1, 0};
             s.exposureBias.clear();
             // Elements 4, 5 and 6 are aperture, shutter and bias in 1/32 steps: 64 gives 2.0,
             // 0xFFC0 read as signed is -64 and gives -2.0, and 16 gives 0.5.
             s.makerNoteEntries = {sizedShorts(4, 14, {{4, 64}, {5, 0xFFC0}, {6, 16}}), firmware};
         },
         {2.0f, -2.0f, 0.5f, 0.0f, 0xFFFF, 0xFF}},
        {"maker's unset values",
         false,
         [&](ExifCameraSpec &s) {
             s.fNumber.clear();
             s.exposureTime = {1, 0};
             // 0x8000 marks an unset aperture and 0 an unset shutter. Element 6 is not supplied,
             // so the bias falls back to the Exif tag.
             s.makerNoteEntries = {sizedShorts(4, 6, {{4, 0x8000}, {5, 0}}), firmware};
         },
         {-1.0f, 100.0f, bias, -1.0f, 0xFFFF, 0xFF}},
        {"flash energy",
         false,
         [&](ExifCameraSpec &s) { s.exifEntries = {rational(41483, 2, 1)}; },
         {fNumber, exposureTime, bias, apex(std::sqrt(2.0 * 200 * 1158.0162048) / 32), 0xFFFF,
          0xFF}},
        {"TR2 takes F-number and exposure time",
         true,
         [&](ExifCameraSpec &s) {
             // The same tags as in the first row, but with a TR2 file they lose to F-number and
             // exposure time.
             s.exifEntries = {rational(37378, 5, 1), srational(37377, 8, 1)};
         },
         {fNumber, exposureTime, bias, -1.0f, 0xFFFF, 0xFF}},
        {"mode 1",
         false,
         [&](ExifCameraSpec &s) {
             // Element 1 is the mode and element 2 the timer in units of 100, so 5 becomes 500.
             s.makerNoteEntries = {sizedShorts(1, 10, {{1, 1}, {2, 5}}), firmware};
         },
         {fNumber, exposureTime, bias, -1.0f, 500, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExifCameraSpec spec;
        // Starts from a note with nothing but the firmware text, so no shot value or owner of the
        // default specification can hide the source under test.
        spec.makerNoteEntries = {firmware};
        spec.dateTime = "2001:02:03 04:05:06";
        // With no owner in the maker note the artist tag supplies it, cut to 31 characters to
        // leave room for the NUL.
        spec.ifd0Entries = {fixtures::asciiEntry(315, "Artist of the picture with a long name")};
        c.edit(spec);
        const ExifParsed p = parseExif(c.tr2 ? fixtures::tr2CameraFile(spec).bytes : jpegOf(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_FLOAT_EQ(+p.exposure.aperture, c.expected.aperture);
        EXPECT_FLOAT_EQ(+p.exposure.shutter, c.expected.shutter);
        EXPECT_FLOAT_EQ(+p.exposure.exposureBias, c.expected.exposureBias);
        EXPECT_FLOAT_EQ(+p.exposure.flashLevel, c.expected.flashLevel);
        EXPECT_EQ(+p.exposure.timerValue, c.expected.timerValue);
        EXPECT_EQ(+p.exposure.modeFlag, c.expected.modeFlag);
        // The date text read as UTC: 4:05:06 on 3 February 2001. No local zone enters into it.
        EXPECT_EQ(+p.capture.captureTime, 981173106);
        EXPECT_EQ(text(p.capture.ownerName, 32), "Artist of the picture with a lo");
        EXPECT_EQ(text(p.capture.imageType, 32), "");
    }

    // Mode 2 is 0, but undecided for the macro models.
    ExifCameraSpec macro;
    macro.model = "Kivra Macro M2";
    // The default maker note gives mode 0 for the usual model, so the change of name alone leads
    // to the undecided 0xFF.
    EXPECT_EQ(+parseExif(jpegOf(macro)).exposure.modeFlag, 0xFF);
}

TEST(ExifBranch, EmbeddedThumbnailBounds) {
    // Offsets and lengths of IFD1's JPEG thumbnail measured against the
    // TIFF data of the Exif block (whose size the values do not change).
    ExifCameraSpec spec;
    dropEntry(spec.makerNoteEntries, 6); // not a thumbnail file itself
    // Offset and length are single LONG values stored inside their entries. Changing them moves
    // nothing, so the size measured once holds for every row.
    auto build = [&](uint32_t offset, uint32_t length) {
        fixtures::TiffIfd ifd0 = fixtures::cameraIfd(fixtures::cameraIfdOf(spec));
        auto ifd1 = std::make_shared<fixtures::TiffIfd>();
        ifd1->entries = {fixtures::wordsEntry(513, kLong, {offset}),
                         fixtures::wordsEntry(514, kLong, {length})};
        ifd0.next = ifd1;
        return fixtures::buildTiff(ifd0, false).bytes;
    };
    const auto size = uint32_t(build(0, 0).size());
    struct Case {
        const char *name;
        uint32_t offset, length;
        size_t bytes; // delivered, 0 for no thumbnail
    };
    // A length that runs over the end is cut: from size - 50 just 50 bytes remain. But an offset
    // equal to the size, or a length not smaller than the size, means no thumbnail, even where
    // cutting would have been possible.
    const Case cases[] = {
        {"inside", 8, 100, 100},
        {"length cut at the block's end", size - 50, size - 1, 50},
        {"offset at the end", size, 10, 0},
        {"length as long as the block", 8, size, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built again outside the JPEG so that the expected bytes can be taken from the TIFF data,
        // where offsets count from 0.
        const Bytes data = build(c.offset, c.length);
        const ExifParsed p = parseExif(markerJpeg(data, 96, 64));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(p.thumbnailWritten, c.bytes != 0);
        EXPECT_EQ(p.thumbnailBytes,
                  c.bytes != 0 ? Bytes(data.begin() + c.offset, data.begin() + c.offset + c.bytes)
                               : Bytes{});
        EXPECT_EQ(+p.thumbnail.width, c.bytes != 0 ? 160 : 0); // no frame header inside: 160 x 120
    }
}

TEST(ExifBranch, UnexpectedFileTypeCode) {
    HostStream host(Bytes(16, 0));
    ProbedFile probed(host.stream());
    // This function serves the Exif family and turns down other type codes. The read count of 0
    // shows that the check comes before the file is touched, so the sixteen zero bytes never
    // matter.
    EXPECT_EQ(toResult(kvParseExifFile(probed, ParseOutputs{}, KVL_FILE_HEAP_TIFF)), 0x6022u);
    EXPECT_EQ(host.calls(Call::Read), 0);
}

TEST(ExifBranch, ExportsServeEveryExifFamilyFile) {
    ExifCameraSpec spec;
    fixtures::Tr2Options jpegTr2;
    jpegTr2.camera = fixtures::cameraIfdOf(spec);
    jpegTr2.camera.shot = fixtures::shotValues(92, 3);
    dropEntry(jpegTr2.camera.makerNoteEntries, 1);
    dropEntry(jpegTr2.camera.makerNoteEntries, 6);
    CameraIfd tiffCamera = fixtures::cameraIfdOf(spec);
    struct Case {
        // fileType is what the type-only export reports and kind is what the image record holds;
        // the size is the exact number of thumbnail bytes written.
        const char *name;
        Bytes file;
        uint8_t fileType;
        uint8_t kind; // byte 0x20 of the image record
        size_t thumbnailBytes;
    };
    const Case cases[] = {
        {"Exif JPEG", jpegOf(spec), 5, 5, spec.thumbnail.size()},
        {"RuZa JPEG",
         [&] {
             Bytes b = jpegOf(spec);
             // Offset 6 lies behind the start marker, the APP1 marker and its length, two bytes
             // each, where the identifier begins. The replacement has four letters too, so no
             // length or offset changes.
             std::memcpy(b.data() + 6, "RuZa", 4);
             return b;
         }(),
         5, 5, spec.thumbnail.size()},
        {"JPEG carrying a TR2", fixtures::jpegTr2File(jpegTr2).bytes, 15, 15, 0},
        {"Exif TIFF", exifTiff(tiffCamera), 8, 8, 0},
        {"TR2", fixtures::tr2CameraFile(spec).bytes, 15, 15,
         fixtures::tr2CameraFile(spec).jpegThumbnail.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(c.file), p1, p2, p3, output;
        kvlPixmapHead thumbnail;
        PixmapInfo image;
        kvlAuxImageInfo aux;
        kvlCaptureInfo capture;
        kvlExposureInfo exposure;
        // The dispatching export must find the right parser from the bytes alone; no file type is
        // passed in.
        ASSERT_EQ(KVParseThumbnailFileStreamEx2(host.stream(), 0, &thumbnail, &image, &aux,
                                                &capture, &exposure, p1.stream(), p2.stream(),
                                                p3.stream(), output.stream()),
                  0u);
        EXPECT_EQ(+image.fileType, c.kind);
        EXPECT_EQ(text(image.model, 32), "Kivra Omega 1X");
        EXPECT_EQ(output.data().size(), c.thumbnailBytes);
        // The first property stream is not even opened for these files, whereas the third has to
        // receive data.
        EXPECT_EQ(p1.calls(Call::Open), 0);
        EXPECT_FALSE(p3.data().empty());
        // The export opened the input and must leave it closed on return.
        EXPECT_FALSE(host.isOpen());
        uint8_t type = 0;
        // A fresh stream for the second export, which here is asked for nothing but the type code.
        HostStream again(c.file);
        EXPECT_EQ(KVParseStream(again.stream(), nullptr, nullptr, nullptr, nullptr, &type), 0u);
        EXPECT_EQ(type, c.fileType);
    }
}

TEST(ExifBranch, ThumbnailStreamFailuresAreReported) {
    const Bytes jpeg = jpegOf(ExifCameraSpec{});
    const Bytes tr2 = fixtures::tr2CameraFile(ExifCameraSpec{}).bytes;
    for (const Bytes *file : {&jpeg, &tr2}) {
        // Each stage of delivering the thumbnail fails once, for an embedded thumbnail in a JPEG
        // and for one in a TR2.
        for (Call call : {Call::Open, Call::Write, Call::Close}) {
            HostStream host(*file), stream3, thumbnail;
            // Makes the first call of this kind fail with a code of the host's own, which can then
            // be recognised in the result.
            thumbnail.failCall(call, 1, 0x7777);
            PixmapInfo image{};
            const kvlResult result =
                dispatchFile(host.stream(), 0, nullptr, &image, nullptr, nullptr, nullptr, nullptr,
                             stream3.stream(), nullptr, thumbnail.stream(), nullptr);
            // The stream's code comes back unchanged and is not mapped to one of the parser's.
            EXPECT_EQ(result, 0x7777u);
            EXPECT_EQ(+image.width, 96); // the records were copied out first
            // The thumbnail is written before the property records, so a failure there must leave
            // the property stream empty.
            EXPECT_TRUE(stream3.data().empty());
        }
    }
}

TEST(ExifBranch, DamagedMakerNoteArraysAreReadWithinWhatTheyHold) {
    // Arrays that claim more than they hold, or hold less than the rules
    // look at: every element beyond counts as absent (the sanitizer build
    // catches a read past them).
    ExifCameraSpec spec;
    // Leaves the JPEG without an embedded thumbnail, so the image type "MVI" below can mark it as
    // a movie's thumbnail.
    spec.thumbnail.clear();
    // A leading 200 claims 200 bytes where one or two shorts are stored. The firmware text stays
    // intact, because otherwise the whole note would be passed over and none of these arrays
    // examined.
    spec.makerNoteEntries = {
        shorts(1, {200, 2}),
        shorts(4, {200, 64}),
        shorts(0x12, {0, 0}),
        shorts(0x11, {200}),
        shorts(0xA0, {200, 0}),
        shorts(0x4003, {200, 1}),
        shorts(0x93, {200}),
        shorts(0xE0, {200, 1}),
        fixtures::asciiEntry(6, "MVI"),
        fixtures::asciiEntry(7, "Firmware"),
        fixtures::wordsEntry(0x10, kLong, {0x80000E55u}),
        fixtures::bytesEntry(0x94, kUndefined, {0, 0xFF}),
    };
    const ExifParsed p = parseExif(jpegOf(spec));
    ASSERT_EQ(p.result, 0u);
    // The array exists, so the timer is 0 and not the 0xFFFF that stands for a missing one.
    EXPECT_EQ(+p.exposure.timerValue, 0); // MN1[2] is beyond the 6 bytes delivered
    EXPECT_EQ(+p.aux.head.fileType, 10);
    // The movie array holds just its length, so the first value is 0 although the movie itself is
    // recognised.
    EXPECT_EQ(+p.aux.movieValues[0], 0);
    // Asserted because the next line goes through the pointer.
    ASSERT_NE(p.find(PROP_AF_POINTS), nullptr); // the mask's missing bytes count as 0
    EXPECT_EQ(p.find(PROP_AF_POINTS)->u32(16), 45u);
}

} // namespace exif_branch_tests
