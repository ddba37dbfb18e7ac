// The exports that work on a file's stream alone: the thin-image and
// extract sizes from the parser's description and the camera tables, the
// at-capture thumbnail (DCF thumbnail or made from the embedded JPEG, with
// its picture rectangle), and the older develop entry on plain JPEGs,
// camera JPEGs and JPEGs with a heap, each output kind decoded with
// TurboJPEG or walked marker by marker.
#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "libTiffReader.h"
#include "publicNumbers.h"
#include "rawObjectFixtures.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using develop_test::decodeJpeg;
using develop_test::encodeJpeg;
using develop_test::quadrants;
using develop_test::segmentsOf;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

namespace tiff = testing_support::tiff;
using testing_support::developResult::kInvalidPointer;
using testing_support::developResult::kNotSupported;
// Status expected from each entry point when the input stream lacks a callback. It differs from
// kInvalidPointer, which answers a null stream or null output pointer.
constexpr kvlResult kNoCallback = testing_support::developResult::kInvalidFnPointer;

constexpr uint32_t kReduced = 0x100; // flags: reduced output

// The quadrants filling width x height RGB rows.
void expectQuadrants(const Bytes &rgb, uint32_t width, uint32_t height) {
    // The size is checked first because the comparison that follows indexes rgb by position. A
    // failed ASSERT returns from this helper alone, so the calling test carries on with its next
    // statement.
    ASSERT_EQ(rgb.size(), size_t{width} * height * 3);
    develop_test::expectQuadrants(rgb, width, 0, 0, width, height);
}

// JPEG is lossy, so tests wanting exact bytes compare with decodeJpeg of this result instead of
// the source pixels. Tests that shrink the picture go through expectQuadrants.
Bytes quadrantJpeg(uint16_t width, uint16_t height) {
    return encodeJpeg(quadrants(width, height), width, height);
}

// The maker note of a camera whose model identifier is modelId.
std::vector<fixtures::TiffEntry> makerNoteOfModel(uint32_t modelId) {
    // Starts from the fixture's usual maker note and swaps the entry with tag 0x0010 in place,
    // which keeps the number and order of the entries. A note without that tag would come back
    // unchanged.
    auto entries = fixtures::ExifCameraSpec::makerNoteOfTheMaker();
    for (fixtures::TiffEntry &entry : entries)
        if (entry.tag == 0x0010) entry = fixtures::wordsEntry(0x0010, tiff::Long, {modelId});
    return entries;
}

fixtures::RawFileOptions rawOfSize(uint16_t width, uint16_t height) {
    fixtures::RawFileOptions options;
    options.width = width;
    options.height = height;
    return options;
}

// An Exif TIFF whose camera marks its image as an uncompressed LCD image.
Bytes lcdExifTiff() {
    fixtures::ExifCameraSpec spec;
    // 46 Short values take 46 x 2 = 92 bytes, which is the number stored in element 0. Apart from
    // it just element 9 is non-zero, so the 4 there is what sets this image apart.
    std::vector<uint32_t> shot(46, 0);
    shot[0] = 92;
    shot[9] = 4;
    // Replaces the whole list of maker note entries, so this camera carries no 0x0010 entry and
    // thus no model identifier.
    spec.makerNoteEntries = {fixtures::wordsEntry(0x0001, tiff::Short, shot)};
    return fixtures::exifTiffWithThumbnail(fixtures::cameraIfdOf(spec), 16, 12).bytes;
}

// ---------------------------------------------------------------------------
// Thin and extract sizes

struct SizeAnswer {
    kvlResult result;
    int32_t width, height;
};

using SizeQuery = kvlResult(KVL_STDCALL *)(kvlStream *, int32_t *, int32_t *);

// Runs one size query on a fresh stream. Width and height start at -1, so a 0 in the answer proves
// that the query wrote it, and the stream must be closed again whether the query succeeds or
// refuses.
SizeAnswer askSize(SizeQuery query, const Bytes &file) {
    HostStream in(file);
    SizeAnswer a{0, -1, -1};
    a.result = query(in.stream(), &a.width, &a.height);
    EXPECT_FALSE(in.isOpen());
    return a;
}

struct SizeCase {
    const char *name;
    Bytes file;
    SizeAnswer expected;
};

// Compares status and both sizes for each case. Refusals are listed with 0 x 0, so a query that
// returned an error but left the caller's -1 untouched would fail here.
void expectSizes(SizeQuery query, const std::vector<SizeCase> &cases) {
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SizeAnswer a = askSize(query, c.file);
        EXPECT_EQ(a.result, c.expected.result);
        EXPECT_EQ(a.width, c.expected.width);
        EXPECT_EQ(a.height, c.expected.height);
    }
}

TEST(ThinImageSizeTest, HalvesBelow720OrRefuses) {
    // The width is halved until it is below 720, and the height is divided by the same factor.
    // 3000 gives 1500, 750, 375, since 750 is still too wide, and 2000 / 8 = 250. 5760 passes
    // through 720, which is halved once more to 360, while 719 stays as it is.
    const std::vector<SizeCase> cases = {
        {"3000 x 2000: an eighth", fixtures::rawTr2File(rawOfSize(3000, 2000)), {0, 375, 250}},
        {"719 wide: as it is", fixtures::rawTr2File(rawOfSize(719, 480)), {0, 719, 480}},
        {"720 wide: halved", fixtures::rawTr2File(rawOfSize(720, 480)), {0, 360, 240}},
        {"5760 wide: a sixteenth", fixtures::rawTr2File(rawOfSize(5760, 3840)), {0, 360, 240}},
        {"heap raw file", fixtures::rawTrwFile({}), {kNotSupported, 0, 0}},
        {"uncompressed LCD image", lcdExifTiff(), {kNotSupported, 0, 0}},
    };
    expectSizes(KVDevelopGetThinImageSize, cases);
    // The parser's own failure keeps its component.
    const SizeAnswer garbage = askSize(KVDevelopGetThinImageSize, fixtures::unparseableRawFile());
    // The component field alone is compared, so the rest of the status may vary. The same kind of
    // input given to KVDevelop reports component 6 instead of 4, which tells a parser failure from
    // a coder failure.
    EXPECT_EQ(KVL_RESULT_COMPONENT(garbage.result), 4u);
    EXPECT_EQ(garbage.width, 0);
}

TEST(ExtractJpegSizeTest, FromRecord134ThenTheModelThenThePreview) {
    fixtures::RawFileOptions withRecord;
    withRecord.modelId = fixtures::model::kJC2[0]; // in the table too: the record wins
    // Index 6 of record 134 supplies the width and index 8 the height. If the model table won
    // instead, the answer would be 3072 x 2048, as in the JC2 case below.
    withRecord.values = {{134, 6, 1536}, {134, 8, 1024}};
    fixtures::RawFileOptions jc2;
    jc2.modelId = fixtures::model::kJC2[1];
    fixtures::RawFileOptions jc1;
    jc1.modelId = fixtures::model::kJC1[0];
    fixtures::RawFileOptions ja1;
    ja1.modelId = fixtures::model::kJA1[0];
    fixtures::RawFileOptions jb1;
    jb1.modelId = fixtures::model::kJB1[2];
    fixtures::Tr2Options preview; // no record 134, no known model
    preview.previewWidth = 640;
    preview.previewHeight = 424;
    // This one is wrapped as a TRW file without record 134 or a preview, so all three sources come
    // up empty and the query must refuse.
    fixtures::RawFileOptions unknown;
    unknown.modelId = fixtures::model::kUnknown;

    // The cases follow the order of precedence: record 134, then the model table, then the preview
    // size. The JC2 case has a preview as well, which shows that the table outranks it.
    const std::vector<SizeCase> cases = {
        {"record 134", fixtures::rawTr2File(withRecord), {0, 1536, 1024}},
        {"JC2 model (TR2 with a preview)", fixtures::rawTr2File(jc2), {0, 3072, 2048}},
        {"JC1 model", fixtures::rawTrwFile(jc1), {0, 2048, 1360}},
        {"JA1 model", fixtures::rawTrwFile(ja1), {0, 1440, 960}},
        {"JB1 model", fixtures::rawTrwFile(jb1), {0, 288, 192}},
        {"TR2 preview", fixtures::tr2File(preview).bytes, {0, 640, 424}},
        {"nothing tells it", fixtures::rawTrwFile(unknown), {kNotSupported, 0, 0}},
    };
    expectSizes(KVDevelopGetExtractJpegSize, cases);
}

// ---------------------------------------------------------------------------
// At-capture thumbnail

struct Thumbnail {
    kvlResult result;
    std::array<int32_t, 2> size;
    // Left, right, top, bottom, with both ends inclusive. A full 160 x 120 picture is therefore
    // {0, 159, 0, 119}, not {0, 160, 0, 120}.
    std::array<int32_t, 4> rectangle;
    Bytes output;
};

// Each call gets its own pair of streams, so asking the same file for two kinds starts from the
// beginning both times. Both streams must be closed on return, also when the call fails.
Thumbnail atCapture(const Bytes &file, uint32_t kind) {
    HostStream in(file), out;
    Thumbnail t{};
    t.result = KVDevelopGetAtCaptureThumbnail(in.stream(), kind, t.size.data(), t.rectangle.data(),
                                              out.stream());
    EXPECT_FALSE(in.isOpen());
    EXPECT_FALSE(out.isOpen());
    t.output = out.data();
    return t;
}

TEST(AtCaptureThumbnailTest, TheDcfThumbnailWithItsPictureRectangle) {
    const struct {
        const char *name;
        uint16_t width, height;
        uint32_t modelId;
        // A known camera's 160 x 120 thumbnail has 7 rows cut at the top and 7 at the bottom: rows
        // 7 to 112 are 106 rows, close to the 3:2 shape of 160 / 1.5. A 120 x 160 thumbnail loses
        // columns instead. At 80 x 60 the rectangle is the full picture even for a known camera.
        std::array<int32_t, 4> rectangle;
    } cases[] = {
        {"160 x 120 of a known camera", 160, 120, 0x80000E01, {0, 159, 7, 112}},
        {"120 x 160 of a known camera", 120, 160, 0x80000E01, {7, 112, 0, 159}},
        {"160 x 120 of an unknown camera", 160, 120, fixtures::model::kUnknown, {0, 159, 0, 119}},
        {"another size of a known camera", 80, 60, 0x80000E55, {0, 79, 0, 59}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ExifCameraSpec spec;
        spec.thumbnail = quadrantJpeg(c.width, c.height);
        spec.makerNoteEntries = makerNoteOfModel(c.modelId);
        const Bytes file = fixtures::exifCameraJpeg(spec).bytes;
        const Thumbnail rows = atCapture(file, 4);
        ASSERT_EQ(rows.result, 0u) << std::hex << rows.result;
        EXPECT_EQ(rows.size, (std::array<int32_t, 2>{c.width, c.height}));
        EXPECT_EQ(rows.rectangle, c.rectangle);
        // The output holds the complete thumbnail, bars included. The rectangle is reported beside
        // it and crops nothing.
        EXPECT_EQ(rows.output, decodeJpeg(spec.thumbnail).rgb);
        // Any other kind: the thumbnail's JPEG data.
        EXPECT_EQ(atCapture(file, 2).output, spec.thumbnail);
    }
    // The same from a TR2 file's DCF thumbnail.
    fixtures::Tr2Options options;
    // The default camera spec is expected to give the trimmed rectangle, so its model has to count
    // as a known one. Changing that default in the fixtures would change the result here.
    options.camera = fixtures::cameraIfdOf(fixtures::ExifCameraSpec{});
    options.jpegThumbnail = quadrantJpeg(160, 120);
    const Thumbnail tr2 = atCapture(fixtures::tr2File(options).bytes, 4);
    ASSERT_EQ(tr2.result, 0u) << std::hex << tr2.result;
    EXPECT_EQ(tr2.size, (std::array<int32_t, 2>{160, 120}));
    EXPECT_EQ(tr2.rectangle, (std::array<int32_t, 4>{0, 159, 7, 112}));
    EXPECT_EQ(tr2.output, decodeJpeg(options.jpegThumbnail).rgb);
}

TEST(AtCaptureThumbnailTest, MadeFromTheEmbeddedJpegWithoutADcfThumbnail) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known camera" : "unknown camera");
        fixtures::ExifCameraSpec spec;
        spec.makerNoteEntries = makerNoteOfModel(known ? 0x80000E01 : fixtures::model::kUnknown);
        fixtures::Tr2Options options;
        options.camera = fixtures::cameraIfdOf(spec);
        options.previewWidth = 640;
        options.previewHeight = 480;
        options.preview = quadrantJpeg(640, 480);
        // An empty thumbnail leaves the file without a DCF one, which forces the path that decodes
        // the embedded preview.
        options.jpegThumbnail = {};
        const Bytes file = fixtures::tr2File(options).bytes;
        const Thumbnail t = atCapture(file, 4);
        ASSERT_EQ(t.result, 0u) << std::hex << t.result;
        // 640 x 480 comes down by 4 in both directions to 160 x 120, the same size as a DCF
        // thumbnail, so the same rectangle rule for known cameras applies.
        EXPECT_EQ(t.size, (std::array<int32_t, 2>{160, 120}));
        EXPECT_EQ(t.rectangle, (std::array<int32_t, 4>{0, 159, known ? 7 : 0, known ? 112 : 119}));
        // The quadrants must fill all 160 x 120 pixels, also for the known camera, whose rectangle
        // covers just rows 7 to 112.
        expectQuadrants(t.output, 160, 120);
        // As a BMP file.
        EXPECT_EQ(atCapture(file, 13).output.size(), 54u + 160 * 120 * 3);
    }
}

TEST(AtCaptureThumbnailTest, DamagedFilesGiveAStatus) {
    fixtures::Tr2Options options;
    options.preview = Bytes(300, 0x42); // not a JPEG
    options.jpegThumbnail = {};
    // The two files fail at different stages: the first is a TR2 file whose embedded picture
    // cannot be decoded, the second is refused by the parser.
    for (const Bytes &file : {fixtures::tr2File(options).bytes, fixtures::unparseableRawFile()}) {
        const Thumbnail t = atCapture(file, 4);
        EXPECT_NE(t.result, 0u);
        EXPECT_EQ(t.size, (std::array<int32_t, 2>{0, 0}));
    }
}

// ---------------------------------------------------------------------------
// Streams without the callbacks the parser needs

TEST(ImageQueriesTest, AFileStreamWithoutReadSeekOrTellIsRefusedUnread) {
    const Bytes file = fixtures::tr2File().bytes;
    // One callback is missing at a time, so each must be checked for by itself. One stream serves
    // all four entry points, and its call counts therefore cover all of them together.
    for (const Call dropped : {Call::Read, Call::Seek, Call::Tell}) {
        HostStream in(file), out;
        in.drop(dropped);
        int32_t w = -1, h = -1, size[2], rectangle[4];
        EXPECT_EQ(KVDevelopGetThinImageSize(in.stream(), &w, &h), kNoCallback);
        // The width is cleared from -1 to 0 even though the stream was refused before any use.
        EXPECT_EQ(w, 0);
        EXPECT_EQ(KVDevelopGetExtractJpegSize(in.stream(), &w, &h), kNoCallback);
        EXPECT_EQ(KVDevelopGetAtCaptureThumbnail(in.stream(), 4, size, rectangle, out.stream()),
                  kNoCallback);
        EXPECT_EQ(KVDevelop(in.stream(), 0, 4, 0, 0, 0, 0, out.stream(), 0, 0, 0, 0, 0),
                  kNoCallback);
        // Open is counted too: the check for callbacks has to come before the stream is opened, or
        // a refusal could leave it open.
        for (const Call c : {Call::Open, Call::Read, Call::Seek, Call::Tell})
            EXPECT_EQ(in.calls(c), 0);
        EXPECT_EQ(out.calls(Call::Write), 0);
    }
    int32_t w = 0, h = 0;
    HostStream in(file);
    // A null stream and a null width pointer give the pointer status, not the callback one,
    // although the second call has a complete stream.
    EXPECT_EQ(KVDevelopGetThinImageSize(nullptr, &w, &h), kInvalidPointer);
    EXPECT_EQ(KVDevelopGetExtractJpegSize(in.stream(), nullptr, &h), kInvalidPointer);
}

// ---------------------------------------------------------------------------
// The older develop entry

struct Developed {
    kvlResult result;
    Bytes output;
};

// Calls KVDevelop with zeros except for what the tests vary: the kind is the third argument, the
// option the fifth, the output stream the eighth and the flags the tenth.
Developed developOlder(const Bytes &file, uint32_t kind, uint32_t flags = 0, uint16_t option = 0) {
    HostStream in(file), out;
    Developed d;
    d.result = KVDevelop(in.stream(), 0, kind, 0, option, 0, 0, out.stream(), 0, flags, 0, 0, 0);
    EXPECT_FALSE(in.isOpen());
    EXPECT_FALSE(out.isOpen());
    d.output = out.data();
    return d;
}

// The segments of a fixture's JPEG before its tables or frame header, then
// the tables, frame and scan of the quadrants encoded by TurboJPEG at the
// same size: the fixture's head over an image that decodes.
Bytes withQuadrants(const Bytes &file, uint16_t width, uint16_t height) {
    // Finds the first quantisation table (0xDB) or baseline frame header (0xC0), whichever comes
    // earlier. With neither present the result is 0, which would make the head empty or take the
    // whole encoded image.
    auto tablesAt = [](const Bytes &jpeg) {
        for (const auto &s : segmentsOf(jpeg))
            if (s.marker == 0xDB || s.marker == 0xC0) return s.at;
        return size_t{0};
    };
    const Bytes image = quadrantJpeg(width, height);
    // The head keeps the fixture's start marker and application segments. The image is joined from
    // its tables on, so its own start marker is not repeated in the middle of the file.
    Bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(tablesAt(file)));
    out.insert(out.end(), image.begin() + static_cast<ptrdiff_t>(tablesAt(image)), image.end());
    return out;
}

// A camera JPEG whose image is the quadrants.
Bytes cameraJpeg(uint16_t width, uint16_t height) {
    fixtures::ExifCameraSpec spec;
    // The fixture is told the same size as the quadrants, so the camera's description agrees with
    // the frame that is joined on.
    spec.width = width;
    spec.height = height;
    return withQuadrants(fixtures::exifCameraJpeg(spec).bytes, width, height);
}

// A JPEG with a JFIF APP0 and an APP0 holding a heap that describes an
// 8-bit colour JPEG image of width x height.
Bytes heapJpeg(uint32_t width, uint32_t height) {
    fixtures::HeapFileSpec spec;
    spec.formatWord = 0x00010000; // a JPEG
    spec.image->width = width;
    spec.image->height = height;
    spec.image->componentDepth = 8;
    // Three components of 8 bits each give the 24, so this has to change together with
    // componentDepth.
    spec.image->colourDepth = 24;
    return fixtures::heapJpegFile(fixtures::heapFileRecords(spec));
}

TEST(KVDevelopTest, DecodesAPlainJpegToRowsAndReducesIt) {
    const Bytes jpeg = quadrantJpeg(320, 240);
    const Developed rows = developOlder(jpeg, 4);
    ASSERT_EQ(rows.result, 0u) << std::hex << rows.result;
    EXPECT_EQ(rows.output, decodeJpeg(jpeg).rgb);

    // Reduced: halved until narrower than 720 (4:3) or lower than 480 (wider than 3:2).
    const struct {
        uint16_t width, height;
        // 4000 goes to 2000, 1000 and 500, the first value below 720, and 3000 / 8 = 375. For 1440
        // x 480 the ratio is 3, so the height decides: 480 is not lower than 480 and becomes 240,
        // while the width may stay at 720.
        uint32_t reducedWidth, reducedHeight;
    } cases[] = {
        {4000, 3000, 500, 375}, // f = 8 by the width
        {1440, 480, 720, 240},  // wider than 3:2: f = 2 by the height
        {700, 500, 700, 500},   // already small
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Developed reduced = developOlder(quadrantJpeg(c.width, c.height), 4, kReduced);
        ASSERT_EQ(reduced.result, 0u) << std::hex << reduced.result;
        expectQuadrants(reduced.output, c.reducedWidth, c.reducedHeight);
    }
    // Only the reduction 1 is known.
    EXPECT_EQ(developOlder(jpeg, 4, 0x200).result, kNotSupported);
}

TEST(KVDevelopTest, AGreyJpegComesAsRgbRows) {
    std::vector<uint8_t> grey(64 * 48);
    // A horizontal ramp repeated in each row: column 63 gives 63 x 4 = 252, which still fits a
    // byte.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 64 * 4);
    const Bytes jpeg = develop_test::encodeJpeg(grey, 64, 48, true);
    ASSERT_FALSE(jpeg.empty());
    const Developed rows = developOlder(jpeg, 4);
    ASSERT_EQ(rows.result, 0u) << std::hex << rows.result;
    ASSERT_EQ(rows.output.size(), size_t{64} * 48 * 3);
    for (size_t i = 0; i < 64 * 48; ++i) {
        // Checks that the one grey sample was spread over red, green and blue. The ramp values
        // themselves are not compared.
        EXPECT_EQ(rows.output[i * 3], rows.output[i * 3 + 1]);
        EXPECT_EQ(rows.output[i * 3], rows.output[i * 3 + 2]);
    }
    EXPECT_EQ(developOlder(jpeg, 13).output.size(), 54u + 64 * 48 * 3);
}

TEST(KVDevelopTest, CameraJpegAsBmpInBothRowOrders) {
    const Bytes file = cameraJpeg(96, 64);
    const Bytes rgb = decodeJpeg(file).rgb;
    ASSERT_FALSE(rgb.empty());
    for (const uint32_t kind : {13u, 14u}) {
        SCOPED_TRACE(kind);
        const Developed bmp = developOlder(file, kind);
        ASSERT_EQ(bmp.result, 0u) << std::hex << bmp.result;
        ASSERT_EQ(bmp.output.size(), 54u + 96 * 64 * 3);
        int32_t height = 0;
        // Bytes 22 to 25 of a BMP file hold the height. They are not aligned for a 32-bit read,
        // hence the copy. A positive height means the bottom row comes first, a negative one the
        // top row.
        std::memcpy(&height, &bmp.output[22], 4);
        EXPECT_EQ(height, kind == 13 ? 64 : -64);
        // The first pixel of the file: blue, green, red of the bottom or top row.
        const size_t first = kind == 13 ? size_t{63} * 96 * 3 : 0;
        // Kind 13 starts with the last picture row, at 63 x 96 x 3 = 18144 in the RGB data, and
        // kind 14 with the first. BMP stores blue first, so file byte 54 matches the third RGB
        // sample and byte 56 the first.
        EXPECT_EQ(bmp.output[54], rgb[first + 2]);
        EXPECT_EQ(bmp.output[56], rgb[first]);
    }
    // Reduced: 1600 wide gives a quarter.
    const Developed reduced = developOlder(cameraJpeg(1600, 1200), 4, kReduced);
    ASSERT_EQ(reduced.result, 0u) << std::hex << reduced.result;
    // 1600 halves to 800, which is still not below 720, and then to 400. The height follows with
    // 1200 / 4 = 300.
    expectQuadrants(reduced.output, 400, 300);
}

TEST(KVDevelopTest, Kind8IsKind3) {
    const Bytes file = cameraJpeg(96, 64);
    const Developed three = developOlder(file, 3);
    ASSERT_EQ(three.result, 0u) << std::hex << three.result;
    // More than 96 x 64 x 3 = 18432 bytes means the samples are stored uncompressed with the TIFF
    // structure on top.
    ASSERT_GT(three.output.size(), size_t{96} * 64 * 3);
    // A TIFF file begins with II or MM depending on its byte order, and either is accepted.
    EXPECT_TRUE(three.output[0] == 'I' || three.output[0] == 'M');
    const Developed eight = developOlder(file, 8);
    EXPECT_EQ(eight.result, 0u);
    EXPECT_EQ(eight.output, three.output);
}

// Kind 9 is kind 3 at 16 bits a sample: each sample v of kind 3's Exif-TIFF,
// read back by libtiff, is v x 257 in kind 9's. A grey JPEG's rows are
// widened after the grey expander, a reduced picture's after the halving.
TEST(KVDevelopTest, Kind9IsKind3WidenedTo16Bits) {
    std::vector<uint8_t> grey(64 * 48);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 64 * 4);
    const struct {
        const char *name;
        Bytes file;
        // Width and height are those of the output: with kReduced, 960 x 640 is expected as 480 x
        // 320.
        uint32_t flags, width, height;
    } cases[] = {
        {"camera JPEG", cameraJpeg(96, 64), 0, 96, 64},
        {"camera JPEG halved", cameraJpeg(960, 640), kReduced, 480, 320},
        {"grey JPEG", encodeJpeg(grey, 64, 48, true), 0, 64, 48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Developed three = developOlder(c.file, 3, c.flags);
        const Developed nine = developOlder(c.file, 9, c.flags);
        ASSERT_EQ(three.result, 0u) << std::hex << three.result;
        ASSERT_EQ(nine.result, 0u) << std::hex << nine.result;
        const testing_support::LibTiff eight(three.output), sixteen(nine.output);
        // Both files must have opened before any tag or row is read from them.
        ASSERT_NE(*eight, nullptr);
        ASSERT_NE(*sixteen, nullptr);
        EXPECT_EQ(eight.u16(TIFFTAG_BITSPERSAMPLE), 8);
        EXPECT_EQ(sixteen.u16(TIFFTAG_BITSPERSAMPLE), 16);
        EXPECT_EQ(sixteen.u32(TIFFTAG_IMAGEWIDTH), c.width);
        EXPECT_EQ(sixteen.u32(TIFFTAG_IMAGELENGTH), c.height);
        const Bytes narrow = eight.rows(), wide = sixteen.rows();
        ASSERT_EQ(narrow.size(), size_t{c.width} * c.height * 3);
        ASSERT_EQ(wide.size(), narrow.size() * 2);
        // Differences are counted and reported once, since a check per sample could print up to
        // 480 x 320 x 3 = 460800 failures.
        size_t differing = 0;
        for (size_t i = 0; i < narrow.size(); ++i) {
            uint16_t sample = 0;
            std::memcpy(&sample, &wide[2 * i], 2);
            // Multiplying by 257 repeats the byte in both halves, so 0x12 becomes 0x1212 and 255
            // becomes 65535. Black and white stay at the ends of the range, which a shift by 8
            // would not achieve for white. The copied sample is in host byte order, as libtiff
            // delivers it.
            differing += sample != narrow[i] * 257;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(KVDevelopTest, RefusesKindsOptionsAndTargetsItHasNoOutputFor) {
    const Bytes file = cameraJpeg(96, 64);
    const struct {
        uint32_t kind;
        uint16_t option;
        uint32_t flags;
        // 0 stands for success. Kind 0x104 is refused although its low byte is the valid kind 4,
        // so the upper bits count. Option 1 passes with kind 4 but not with 3 or 13, and flags
        // 0x20 pass while 0x30, which adds 0x10, do not.
        kvlResult expected;
    } cases[] = {
        {0, 0, 0, kNotSupported},
        {1, 0, 0, kNotSupported},
        {6, 0, 0, kNotSupported},
        {7, 0, 0, kNotSupported},
        {10, 0, 0, kNotSupported},
        {15, 0, 0, kNotSupported},
        {0x87, 0, 0, kNotSupported},
        {0x104, 0, 0, kNotSupported},
        {3, 1, 0, kNotSupported},
        {13, 1, 0, kNotSupported},
        {4, 0, 0x30, kNotSupported},
        {4, 0, 0x40, kNotSupported},
        {4, 1, 0, 0},
        {4, 0, 0x20, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " option " << c.option << " flags " << c.flags);
        const Developed d = developOlder(file, c.kind, c.flags, c.option);
        EXPECT_EQ(d.result, c.expected);
        if (c.expected != 0) {
            // A refusal must come before any output is written, so the caller is not left with
            // part of a file.
            EXPECT_TRUE(d.output.empty());
        }
    }
    // An image that is not the one the file's heap describes decodes at its
    // own frame's size.
    const Developed other = developOlder(withQuadrants(heapJpeg(64, 48), 48, 32), 13);
    EXPECT_EQ(other.result, 0u);
    // The heap says 64 x 48 but the frame says 48 x 32. The expected 54 + 4608 = 4662 bytes follow
    // the frame.
    EXPECT_EQ(other.output.size(), 54u + 48 * 3 * 32);
    // LCD images are refused.
    EXPECT_EQ(developOlder(lcdExifTiff(), 4).result, kNotSupported);
    // Input that is no JPEG at all: the coder's status.
    const Developed garbage = developOlder(fixtures::unparseableRawFile(), 4);
    EXPECT_EQ(KVL_RESULT_COMPONENT(garbage.result), 6u);
    HostStream in(file);
    // The input is a valid camera JPEG, so the null output stream is the sole reason for the
    // refusal.
    EXPECT_EQ(KVDevelop(in.stream(), 0, 4, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0), kInvalidPointer);
}

TEST(KVDevelopTest, TheDevelopedFileCarriesTheSourceHeap) {
    // A JPEG whose second APP0 holds a heap describing its image.
    const Bytes file = withQuadrants(heapJpeg(64, 48), 64, 48);

    // Kind 2 gives a JPEG, which is walked by segments here, parsed again and finally decoded.
    const Developed d = developOlder(file, 2);
    ASSERT_EQ(d.result, 0u) << std::hex << d.result;
    const auto segments = segmentsOf(d.output);
    // Guards the indexing of segments 1 and 2 below.
    ASSERT_GE(segments.size(), 4u);
    EXPECT_EQ(segments[1].marker, 0xE0);
    // Offset 12 is the minor version: 2 bytes of start marker, 2 of APP0 marker, 2 of length, 5 of
    // the JFIF identifier with its zero, then the major version at 11.
    EXPECT_EQ(d.output[12], 0x02); // JFIF 1.02: a heap follows
    EXPECT_EQ(segments[2].marker, 0xE0);
    // The parsing library finds the heap in it.
    HostStream reread(d.output);
    uint8_t kind = 0;
    kvlHeapObject heap{};
    kvlSofInfo sof{};
    kvlAppMarkerTable markers{};
    kvlTiffInfo tiffInfo{};
    int32_t err = 0;
    // The stream is opened and closed by the test around the parsing call, unlike the develop
    // entries above, which are handed a closed stream.
    reread.stream()->Open(reread.stream()->context, KVL_OPEN_READ, &err);
    ASSERT_EQ(kvParseGetPropHeapObject(reread.stream(), &kind, &heap, &sof, &markers, &tiffInfo),
              0u);
    reread.stream()->Close(reread.stream()->context, &err);
    EXPECT_EQ(kind, 2);
    // A JPEG segment's length counts its own two bytes, hence the 2 on top of the heap's header
    // and body. Equality shows that the segment holds nothing else.
    EXPECT_EQ(segments[2].length, heap.headerLength + heap.heapLength + 2);
    // The parsed heap object belongs to the caller and is released here, after the last use of its
    // lengths.
    EXPECT_EQ(kvParseFreeHeapObject(heap), 0u);
    const auto decoded = decodeJpeg(d.output);
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 48);
    // Carrying the heap over must not disturb the picture, so the output still has to decode to
    // the same quadrants.
    expectQuadrants(decoded.rgb, 64, 48);
}

} // namespace
