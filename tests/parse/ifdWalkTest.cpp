#include "exif/exifEntryPoints.h"
#include "exifTestSupport.h"
#include "publicNumbers.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace ifd_walk_tests {

using namespace kv::parse;
using namespace testing_support::result;
// Named here, so that a neighbour's constant of the same name in the suite's unity
// batch cannot make it ambiguous.
using testing_support::result::kInvalidParameter;

using exif_test::ExifBlock;
using exif_test::req;
using exif_test::StreamFile;
using fixtures::Bytes;
using fixtures::TiffIfd;
using fixtures::TiffImage;

namespace {

constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;
constexpr uint32_t kPrefix = 10; // bytes in front of the TIFF header in stream tests

// IFD0 (Make, Model, Orientation, XResolution, Exif IFD with an interop IFD)
// and IFD1.
TiffImage sampleTiff(bool bigEndian) {
    auto interop = std::make_shared<TiffIfd>();
    interop->entries = {fixtures::asciiEntry(1, "R98", "interop")};
    auto exif = std::make_shared<TiffIfd>();
    exif->entries = {fixtures::wordsEntry(33434, kRational, {1, 250}, "exposure"),
                     fixtures::wordsEntry(34855, kShort, {200}, "iso"),
                     fixtures::subEntry(40965, interop)};
    auto ifd1 = std::make_shared<TiffIfd>();
    ifd1->entries = {fixtures::wordsEntry(513, kLong, {1234}),
                     fixtures::wordsEntry(514, kLong, {5678})};
    TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(271, "Tavex", "make"),
                    fixtures::asciiEntry(272, "ORV M3300K", "model"),
                    fixtures::wordsEntry(274, kShort, {6, 7}, "orientation"),
                    fixtures::wordsEntry(282, kRational, {72, 1}, "xres"),
                    fixtures::subEntry(34665, exif)};
    ifd0.next = ifd1;
    return fixtures::buildTiff(ifd0, bigEndian);
}

// Destinations of the sample list.
struct SampleOut {
    char make[16] = {};
    void *model = nullptr; // new block (copy forms, stream in-place form)
    uint16_t orientation[2] = {};
    uint32_t xres[2] = {};
    uint32_t exposure[2] = {};
    uint16_t iso = 0;
    char interop[8] = {};
    uint32_t thumbOffset = 0, thumbLength = 0;
    ~SampleOut() { kvlFree(model); }
};

enum Slot {
    MAKE,
    MODEL,
    ORIENTATION,
    XRES,
    LOCATE_MODEL,
    ENTER_EXIF,
    EXPOSURE,
    ISO,
    ENTER_INTEROP,
    INTEROP,
    LEAVE_INTEROP,
    LEAVE_EXIF,
    NEXT,
    THUMB_OFFSET,
    THUMB_LENGTH,
    END
};

std::vector<kvlExifRequest> sampleList(SampleOut &o, const void *modelDest) {
    return {req(EXIF_REQ_VALUE, 271, kAscii, o.make, sizeof o.make),
            req(EXIF_REQ_VALUE, 272, kAscii, modelDest, 0),
            req(EXIF_REQ_VALUE, 274, kShort, o.orientation, sizeof o.orientation),
            req(EXIF_REQ_VALUE, 282, kRational, o.xres, sizeof o.xres),
            req(EXIF_REQ_LOCATE, 272),
            req(EXIF_REQ_ENTER, 34665),
            req(EXIF_REQ_VALUE, 33434, kRational, o.exposure, sizeof o.exposure),
            req(EXIF_REQ_VALUE, 34855, kShort, &o.iso, sizeof o.iso),
            req(EXIF_REQ_ENTER, 40965),
            req(EXIF_REQ_VALUE, 1, kAscii, o.interop, sizeof o.interop),
            req(EXIF_REQ_LEAVE),
            req(EXIF_REQ_LEAVE),
            req(EXIF_REQ_NEXT_IFD),
            req(EXIF_REQ_VALUE, 513, kLong, &o.thumbOffset, 4),
            req(EXIF_REQ_VALUE, 514, kLong, &o.thumbLength, 4),
            req(EXIF_REQ_END)};
}

void expectAllFound(const std::vector<kvlExifRequest> &list) {
    for (size_t i = 0; i + 1 < list.size(); ++i) EXPECT_EQ(+list[i].found, 1) << "request " << i;
    EXPECT_EQ(+list[LOCATE_MODEL].type, kAscii);
    EXPECT_EQ(+list[LOCATE_MODEL].size, 11u);
    EXPECT_EQ(+list[ENTER_EXIF].type, kLong);
}

// The copy forms hand out values in host order wherever they came from.
void expectCopiedValues(const SampleOut &o, const std::vector<kvlExifRequest> &list) {
    EXPECT_STREQ(o.make, "Tavex");
    EXPECT_EQ(+list[MAKE].size, 6u);
    ASSERT_NE(o.model, nullptr);
    EXPECT_EQ(kvlBlockSize(o.model), 11u);
    EXPECT_STREQ(static_cast<const char *>(o.model), "ORV M3300K");
    EXPECT_EQ(o.orientation[0], 6);
    EXPECT_EQ(o.orientation[1], 7);
    EXPECT_EQ(o.xres[0], 72u);
    EXPECT_EQ(o.xres[1], 1u);
    EXPECT_EQ(+list[XRES].size, 8u);
    EXPECT_EQ(o.exposure[0], 1u);
    EXPECT_EQ(o.exposure[1], 250u);
    EXPECT_EQ(o.iso, 200);
    EXPECT_STREQ(o.interop, "R98");
    EXPECT_EQ(o.thumbOffset, 1234u);
    EXPECT_EQ(o.thumbLength, 5678u);
}

// The in-place forms hand out the bytes as the file stores them.
void expectRawValue(const TiffImage &image, const kvlExifRequest &r, const void *bytes,
                    const std::string &label, uint32_t size) {
    ASSERT_EQ(+r.size, size) << label;
    EXPECT_EQ(0, std::memcmp(bytes, image.bytes.data() + image[label], size)) << label;
}

class AllWalkers : public testing::TestWithParam<bool> {};

TEST_P(AllWalkers, ReadTheSameDirectories) {
    const bool bigEndian = GetParam();
    const TiffImage image = sampleTiff(bigEndian);
    Bytes prefixed(kPrefix, 0xEE);
    prefixed.insert(prefixed.end(), image.bytes.begin(), image.bytes.end());

    { // memory copy, through the export
        ExifBlock exif(image.bytes);
        SampleOut o;
        auto list = sampleList(o, &o.model);
        ASSERT_EQ(kvParseExifProperty(&exif.buffer, list.data()), 0u);
        expectAllFound(list);
        expectCopiedValues(o, list);
        EXPECT_EQ(+exif.buffer.bigEndian, bigEndian ? 1 : 0);
        EXPECT_EQ(+exif.buffer.ifd0Offset, 8u);
        EXPECT_EQ(+list[MAKE].offset, image["make"]);
        EXPECT_EQ(+list[ORIENTATION].offset, image["orientation"]); // the entry's value field
        EXPECT_EQ(+list[LOCATE_MODEL].dest, image["model"]);
    }
    { // stream copy, TIFF header behind a prefix
        StreamFile file(prefixed);
        SampleOut o;
        auto list = sampleList(o, &o.model);
        ASSERT_EQ(toResult(kvParseStreamPropertyAt(file.source, kPrefix + 8, bigEndian, list.data(),
                                                   kPrefix)),
                  0u);
        expectAllFound(list);
        expectCopiedValues(o, list);
        EXPECT_EQ(+list[MAKE].offset, kPrefix + image["make"]); // stream positions
        EXPECT_EQ(+list[ORIENTATION].offset, kPrefix + image["orientation"]);
        EXPECT_EQ(+list[LOCATE_MODEL].dest, kPrefix + image["model"]);
    }
    { // memory in place
        ExifBlock exif(image.bytes);
        SampleOut o;
        auto list = sampleList(o, nullptr);
        ASSERT_EQ(toResult(kvParseExifLocate(&exif.buffer, list.data())), 0u);
        expectAllFound(list);
        auto at = [&](Slot s) { return reinterpret_cast<const uint8_t *>(list[s].dest); };
        EXPECT_EQ(at(MAKE), exif.tiff() + image["make"]);
        EXPECT_EQ(at(ORIENTATION), exif.tiff() + image["orientation"]);
        expectRawValue(image, list[MODEL], at(MODEL), "model", 11);
        expectRawValue(image, list[EXPOSURE], at(EXPOSURE), "exposure", 8);
        expectRawValue(image, list[INTEROP], at(INTEROP), "interop", 4);
        EXPECT_EQ(+list[LOCATE_MODEL].dest, image["model"]);
    }
    { // stream in place, through a reader the caller opened
        StreamFile file(prefixed);
        Window reader(file.source);
        ASSERT_TRUE(reader.openStatus().ok());
        kvlExifStreamRef ref{&file.source, &reader, kPrefix, uint8_t(bigEndian), 8};
        SampleOut o;
        auto list = sampleList(o, nullptr); // Model into a new block
        ASSERT_EQ(toResult(kvParseStreamLocate(&ref, list.data())), 0u);
        o.model = reinterpret_cast<void *>(list[MODEL].dest);
        expectAllFound(list);
        expectRawValue(image, list[MAKE], o.make, "make", 6);
        expectRawValue(image, list[MODEL], o.model, "model", 11);
        expectRawValue(image, list[ORIENTATION], o.orientation, "orientation", 4);
        expectRawValue(image, list[EXPOSURE], o.exposure, "exposure", 8);
        expectRawValue(image, list[ISO], &o.iso, "iso", 2);
        EXPECT_EQ(+list[MAKE].offset, image["make"]); // from the TIFF header
        EXPECT_EQ(+list[ORIENTATION].offset, image["orientation"]);
        // LOCATE hands out the value field and, as this walker defines it,
        // the field less the header position.
        EXPECT_EQ(+list[LOCATE_MODEL].dest, image["model"]);
        EXPECT_EQ(+list[LOCATE_MODEL].offset, image["model"] - kPrefix);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, AllWalkers, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? "MM" : "II";
                         });

TEST(ExifValueRead, CapacityTypeAndCountRules) {
    const std::string forty(39, 'x'); // 40 bytes with the NUL
    TiffIfd ifd0;
    fixtures::TiffEntry wrapped = fixtures::wordsEntry(700, kShort, {9});
    wrapped.count = 65537; // read as 1
    ifd0.entries = {fixtures::asciiEntry(270, forty), fixtures::wordsEntry(274, kShort, {1, 2, 3}),
                    fixtures::wordsEntry(256, kLong, {640}), wrapped};
    Bytes tiff = fixtures::buildTiff(ifd0, true).bytes;
    tiff.resize(tiff.size() + 4); // no value ends on the block's last byte
    ExifBlock exif(tiff);

    char text32[32];
    std::memset(text32, '-', sizeof text32);
    void *whole = nullptr;
    uint16_t shorts[3] = {0, 0, 0xABCD};
    uint16_t asShort = 0, one = 0;
    std::vector<kvlExifRequest> list = {
        req(EXIF_REQ_VALUE, 270, kAscii, text32, 32), req(EXIF_REQ_VALUE, 270, kAscii, &whole, 0),
        req(EXIF_REQ_VALUE, 274, kShort, shorts, 5),  req(EXIF_REQ_VALUE, 256, kShort, &asShort, 2),
        req(EXIF_REQ_VALUE, 700, kShort, &one, 2),    req(EXIF_REQ_END)};
    ASSERT_EQ(kvParseExifProperty(&exif.buffer, list.data()), 0u);

    EXPECT_EQ(+list[0].size, 32u); // cut to the capacity, no NUL added
    EXPECT_EQ(std::string(text32, 32), forty.substr(0, 32));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(+list[1].size, 40u);
    EXPECT_EQ(kvlBlockSize(whole), 40u);
    EXPECT_EQ(static_cast<const char *>(whole)[39], 0);
    kvlFree(whole);
    EXPECT_EQ(+list[2].size, 4u); // two whole elements fit in 5 bytes
    EXPECT_EQ(shorts[0], 1);
    EXPECT_EQ(shorts[1], 2);
    EXPECT_EQ(shorts[2], 0xABCD);
    EXPECT_EQ(+list[3].found, 0); // LONG stored, SHORT asked: no conversion
    EXPECT_EQ(asShort, 0);
    EXPECT_EQ(+list[4].found, 1);
    EXPECT_EQ(+list[4].size, 2u);
    EXPECT_EQ(one, 9);
}

// Values whose bytes reach the end of the data or beyond, and offsets that
// wrap in 32 bits once the stream's header position is added.
TEST(ExifValueRead, BoundsOfMemoryAndStreamWalkers) {
    // IFD0 with one 8-byte UNDEFINED value whose offset each case sets; 8
    // bytes of 0x5A close the data.
    auto build = [](std::optional<uint32_t> field) {
        fixtures::TiffEntry e = fixtures::bytesEntry(270, kUndefined, {});
        e.count = 8;
        e.field = field.value_or(0);
        TiffIfd ifd0;
        ifd0.entries = {e};
        TiffImage image = fixtures::buildTiff(ifd0, false);
        image.bytes.insert(image.bytes.end(), 8, 0x5A);
        return image.bytes;
    };
    const uint32_t tail = uint32_t(build(std::nullopt).size()) - 8;
    struct Case {
        const char *name;
        uint32_t field;
        bool memoryFinds;
        bool streamFinds;
    };
    const Case cases[] = {
        {"ends on the last byte", tail, false, true},
        {"one byte past the end", tail + 1, false, false},
        {"header position + offset wraps to 0", 0u - kPrefix, false, false},
        {"offset far beyond", 0x7FFFFFF0u, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes tiff = build(c.field);
        ExifBlock exif(tiff);
        void *memoryBlock = reinterpret_cast<void *>(&exif); // overwritten either way
        std::vector<kvlExifRequest> inMemory = {
            req(EXIF_REQ_VALUE, 270, kUndefined, &memoryBlock, 0), req(EXIF_REQ_END)};
        ASSERT_EQ(kvParseExifProperty(&exif.buffer, inMemory.data()), 0u);
        EXPECT_EQ(+inMemory[0].found, c.memoryFinds ? 1 : 0);
        EXPECT_EQ(memoryBlock, nullptr); // nothing left behind an unfound request

        Bytes prefixed(kPrefix, 0xEE);
        prefixed.insert(prefixed.end(), tiff.begin(), tiff.end());
        StreamFile file(prefixed);
        void *streamBlock = nullptr;
        std::vector<kvlExifRequest> inStream = {
            req(EXIF_REQ_VALUE, 270, kUndefined, &streamBlock, 0), req(EXIF_REQ_END)};
        ASSERT_EQ(toResult(kvParseStreamPropertyAt(file.source, kPrefix + 8, 0, inStream.data(),
                                                   kPrefix)),
                  0u);
        EXPECT_EQ(+inStream[0].found, c.streamFinds ? 1 : 0);
        if (c.streamFinds) {
            ASSERT_NE(streamBlock, nullptr);
            EXPECT_EQ(static_cast<uint8_t *>(streamBlock)[7], 0x5A);
        } else {
            EXPECT_EQ(streamBlock, nullptr);
        }
        kvlFree(streamBlock);
    }
}

// How the list itself is read: ends, chains, skipped blocks, malformed lists.
TEST(ExifRequestList, StructureRules) {
    auto exif = std::make_shared<TiffIfd>();
    exif->entries = {fixtures::wordsEntry(34855, kShort, {100})};
    TiffIfd ifd0;
    ifd0.entries = {fixtures::wordsEntry(274, kShort, {1}), fixtures::subEntry(34665, exif)};
    const Bytes tiff = fixtures::buildTiff(ifd0, false).bytes; // no IFD1

    uint16_t v = 0;
    const uint16_t kUntouched = 7;
    struct Case {
        const char *name;
        std::vector<kvlExifRequest> list;
        kvlResult result;
        std::vector<uint16_t> found; // expected found of every entry
    };
    auto value = [&](uint16_t tag) { return req(EXIF_REQ_VALUE, tag, kShort, &v, 2); };
    const Case cases[] = {
        {"only END", {req(EXIF_REQ_END)}, 0, {0}},
        {"NEXT_IFD without a next IFD ends the walk",
         {value(274), req(EXIF_REQ_NEXT_IFD), value(274), req(EXIF_REQ_END)},
         0,
         {1, 0, kUntouched, kUntouched}},
        {"missing sub-IFD skips its block, nested blocks included",
         {req(EXIF_REQ_ENTER, 40965), value(274), req(EXIF_REQ_ENTER, 1), value(1),
          req(EXIF_REQ_LEAVE), req(EXIF_REQ_LEAVE), value(274), req(EXIF_REQ_END)},
         0,
         {0, kUntouched, kUntouched, kUntouched, kUntouched, 0, 1, 0}},
        {"sub-IFD entered and left",
         {req(EXIF_REQ_ENTER, 34665), value(34855), value(274), req(EXIF_REQ_LEAVE), value(274),
          req(EXIF_REQ_END)},
         0,
         {1, 1, 0, 1, 1, 0}},
        {"missing sub-IFD without LEAVE",
         {req(EXIF_REQ_ENTER, 40965), value(274), req(EXIF_REQ_END)},
         kInvalidParameter,
         {0, kUntouched, kUntouched}},
        {"NEXT_IFD before the matching LEAVE",
         {req(EXIF_REQ_ENTER, 40965), req(EXIF_REQ_NEXT_IFD), req(EXIF_REQ_LEAVE),
          req(EXIF_REQ_END)},
         kInvalidParameter,
         {0, kUntouched, kUntouched, kUntouched}},
        {"kind 6",
         {value(274), req(6), value(274), req(EXIF_REQ_END)},
         kInvalidParameter,
         {1, 0, kUntouched, kUntouched}},
        {"END inside a sub-IFD ends everything",
         {req(EXIF_REQ_ENTER, 34665), req(EXIF_REQ_END), req(EXIF_REQ_LEAVE), value(274),
          req(EXIF_REQ_END)},
         0,
         {1, 0, kUntouched, kUntouched, kUntouched}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kvlExifRequest> list = c.list;
        for (kvlExifRequest &r : list) r.found = kUntouched;
        ExifBlock exif(tiff);
        EXPECT_EQ(kvParseExifProperty(&exif.buffer, list.data()), c.result);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(+list[i].found, c.found[i]) << "request " << i;

        // The stream walkers read the list the same way.
        for (kvlExifRequest &r : list) r.found = kUntouched;
        StreamFile file(tiff);
        kvlResult streamResult = toResult(kvParseStreamProperty(file.source, 8, 0, list.data()));
        EXPECT_EQ(streamResult, c.result);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(+list[i].found, c.found[i]) << "stream, request " << i;
    }
}

TEST(ExifStartIfd, MissingOrDamagedDirectories) {
    struct Case {
        const char *name;
        Bytes tiff;
        kvlResult result;
        uint8_t bigEndian;
        uint32_t ifd0Offset;
    };
    auto header = [](const char *mark, uint32_t ifd0) {
        fixtures::ByteWriter w(mark[0] == 'M');
        w.text(mark).u16(42).u32(ifd0);
        return w;
    };
    const Case cases[] = {
        {"no byte-order mark", Bytes{'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}, 0x6044, 0, 0},
        {"IFD0 beyond the block", header("MM", 4000).u16(0).u32(0).take(), 0x6044, 1, 4000},
        {"entries run past the block", header("II", 8).u16(3).fill(12).take(), 0x6044, 0, 8},
        // Entries end at the block's end: the next-IFD word is not there.
        {"no room for the next-IFD word",
         header("II", 8).u16(1).u16(274).u16(kShort).u32(1).u32(5).take(), 0, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExifBlock exif(c.tiff);
        uint16_t v = 0;
        std::vector<kvlExifRequest> list = {
            req(EXIF_REQ_NEXT_IFD), req(EXIF_REQ_VALUE, 274, kShort, &v, 2), req(EXIF_REQ_END)};
        EXPECT_EQ(kvParseExifProperty(&exif.buffer, list.data()), c.result);
        // The header's byte order and IFD0 offset are kept even when the IFD proves unusable.
        EXPECT_EQ(+exif.buffer.bigEndian, c.bigEndian);
        EXPECT_EQ(+exif.buffer.ifd0Offset, c.ifd0Offset);
        EXPECT_EQ(+list[0].found, 0);
    }

    kvlExifBuffer tiffFile{}; // a TIFF file's buffer holds no block
    tiffFile.ifd0Offset = 8;
    kvlExifRequest end = req(EXIF_REQ_END);
    EXPECT_EQ(kvParseExifProperty(&tiffFile, &end), 0x6044u);
    EXPECT_EQ(kvParseExifProperty(nullptr, &end), kInvalidParameter);
}

// A maker note inside an Exif IFD: values of the note as the walk reads them.
struct MakerNoteCase {
    const char *name;
    bool fileBigEndian;
    bool noteBigEndian;
    std::string footerMark; // empty: no footer
    int64_t moved;          // the note lies this far before where it was written
    uint16_t tag25;         // 0: no tag 25
    uint32_t lengthCut = 0; // taken off the note's length
    bool readsValue;
};

void runMakerNoteCase(const MakerNoteCase &c, bool inPlace) {
    auto note = std::make_shared<TiffIfd>();
    note->bigEndian = c.noteBigEndian;
    note->entries = {fixtures::wordsEntry(1, kShort, {11, 22, 33, 44}, "shots")};
    if (c.tag25 != 0) note->entries.push_back(fixtures::wordsEntry(25, kShort, {c.tag25}));
    note->valueShift = c.moved;
    note->footerMark = c.footerMark;
    fixtures::TiffEntry noteEntry;
    noteEntry.tag = 37500;
    noteEntry.type = kUndefined;
    noteEntry.makerNote = note;
    noteEntry.label = "note";
    auto exifIfd = std::make_shared<TiffIfd>();
    exifIfd->entries = {noteEntry};
    TiffIfd ifd0;
    ifd0.entries = {fixtures::subEntry(34665, exifIfd)};
    TiffImage image = fixtures::buildTiff(ifd0, c.fileBigEndian);
    image.bytes.resize(image.bytes.size() + 4); // no value ends on the block's last byte

    ExifBlock exif(image.bytes);
    uint32_t noteLength = 0;
    std::vector<kvlExifRequest> find = {req(EXIF_REQ_ENTER, 34665), req(EXIF_REQ_LOCATE, 37500),
                                        req(EXIF_REQ_LEAVE), req(EXIF_REQ_END)};
    ASSERT_EQ(kvParseExifProperty(&exif.buffer, find.data()), 0u);
    ASSERT_EQ(+find[1].found, 1);
    ASSERT_EQ(uint32_t(find[1].dest), image["note"]);
    noteLength = find[1].size - c.lengthCut;

    kvlExifBuffer onNote = exif.buffer;
    onNote.ifd0Offset = image["note"];
    uint16_t shots[4] = {};
    std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 1, kShort, shots, sizeof shots),
                                        req(EXIF_REQ_END)};
    const kvlResult result = toResult(
        inPlace ? kvParseMakerNoteLocate(&onNote, list.data(), image["note"], noteLength)
                : kvParseMakerNoteProperty(&onNote, list.data(), image["note"], noteLength));
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(+onNote.bigEndian, c.noteBigEndian ? 1 : 0);
    EXPECT_EQ(+list[0].found, c.readsValue ? 1 : 0);
    if (!c.readsValue) return;
    if (inPlace) {
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(list[0].dest), exif.tiff() + image["shots"]);
    } else {
        EXPECT_EQ(+list[0].offset, image["shots"]);
        EXPECT_EQ(shots[0], 11);
        EXPECT_EQ(shots[3], 44);
    }
}

TEST(MakerNote, FooterGivesOrderAndCorrection) {
    const MakerNoteCase cases[] = {
        {"footer, tag 25 = 1, note moved 200 bytes back", false, false, "II", 200, 1, 0, true},
        {"footer, tag 25 = 1, not moved", false, false, "II", 0, 1, 0, true},
        {"footer MM in II data", false, true, "MM", 0, 1, 0, true},
        {"footer II in MM data, moved", true, false, "II", 64, 1, 0, true},
        // Without a valid footer the offsets stay as stored: the moved values miss.
        {"footer, tag 25 = 0", false, false, "II", 200, 2, 0, false},
        {"footer, no tag 25", false, false, "II", 200, 0, 0, false},
        // Without a footer the first tag's stored bytes tell the order.
        {"no footer, tag bytes 00 01", false, true, "", 0, 0, 0, true},
        {"no footer, tag bytes 01 00", true, false, "", 0, 0, 0, true},
        // A footer outside the note's stated length is not read.
        {"length cuts the footer", false, false, "II", 200, 1, 4, false},
    };
    for (const MakerNoteCase &c : cases) {
        SCOPED_TRACE(c.name);
        runMakerNoteCase(c, false);
        runMakerNoteCase(c, true);
    }
}

TEST(MakerNote, ShortOrOverlongNotesAreNotReadOutside) {
    // A 4-byte "note" at the very end of the block and one whose length runs
    // past it: no footer is read, the order comes from the tag bytes.
    fixtures::ByteWriter w(false);
    w.text("II").u16(42).u32(8).u16(0).u32(0); // empty IFD0
    const uint32_t noteAt = uint32_t(w.size());
    w.u16(1).u8(0x00).u8(0x01); // count 1, then a tag stored as 00 01
    ExifBlock exif(w.take());
    kvlExifRequest end = req(EXIF_REQ_END);
    for (uint32_t length : {4u, 9u, 400u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(length);
        kvlExifBuffer onNote = exif.buffer;
        onNote.ifd0Offset = noteAt;
        onNote.bigEndian = 0;
        int64_t correction = -1;
        EXPECT_EQ(toResult(kvParseMakerNoteFooter(&onNote, noteAt, length, &correction)), 0u);
        EXPECT_EQ(correction, 0);
        EXPECT_EQ(+onNote.bigEndian, 1);
        // The note's entries run past the block: the start IFD is not there.
        EXPECT_EQ(kvParseMakerNoteProperty(&onNote, &end, noteAt, length), Code::NOT_THIS_FORMAT);
    }
    // A note whose first tag would lie beyond the block leaves the order alone.
    kvlExifBuffer atEnd = exif.buffer;
    atEnd.bigEndian = 1;
    int64_t correction = -1;
    EXPECT_EQ(toResult(kvParseMakerNoteFooter(&atEnd, exif.buffer.tiffSize - 1, 4, &correction)),
              0u);
    EXPECT_EQ(+atEnd.bigEndian, 1);
}

TEST(MakerNote, LengthThatWrapsDoesNotFindAFooterElsewhere) {
    // A footer-shaped value earlier in the data, where offset + length lands
    // once it wraps in 32 bits. Taken as the note's footer, its stored offset
    // would move every value of the note out of reach.
    auto note = std::make_shared<TiffIfd>();
    note->entries = {fixtures::wordsEntry(1, kShort, {11, 22, 33, 44}, "shots"),
                     fixtures::wordsEntry(25, kShort, {1})};
    fixtures::TiffEntry noteEntry;
    noteEntry.tag = 37500;
    noteEntry.type = kUndefined;
    noteEntry.makerNote = note;
    noteEntry.label = "note";
    TiffIfd ifd0;
    ifd0.entries = {
        fixtures::bytesEntry(700, kUndefined, fixtures::makerNoteFooter("II", 100000), "fake"),
        fixtures::asciiEntry(270, "between the two"), noteEntry};
    TiffImage image = fixtures::buildTiff(ifd0, false);
    image.bytes.resize(image.bytes.size() + 4);
    ASSERT_LT(image["fake"], image["note"]);

    ExifBlock exif(image.bytes);
    exif.buffer.ifd0Offset = image["note"];
    const uint32_t wrappingLength = image["fake"] + 8 - image["note"]; // modulo 2^32
    ASSERT_GT(wrappingLength, 0x80000000u);
    uint16_t shots[4] = {};
    std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 1, kShort, shots, sizeof shots),
                                        req(EXIF_REQ_END)};
    ASSERT_EQ(toResult(kvParseMakerNoteProperty(&exif.buffer, list.data(), image["note"],
                                                wrappingLength)),
              0u);
    EXPECT_EQ(+list[0].found, 1);
    EXPECT_EQ(shots[3], 44);
}

// What only the stream walkers do: directories read from the stream, values
// copied as stored, read failures.
TEST(StreamWalkers, ReadFailuresAndEmptyDirectories) {
    const std::string longText(1500, 'q'); // longer than the reader's window
    TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(270, longText, "text"),
                    fixtures::wordsEntry(274, kShort, {3})};
    const TiffImage image = fixtures::buildTiff(ifd0, true);

    for (bool failRead : {false, true}) {
        SCOPED_TRACE(failRead ? "the value's read fails" : "clean read");
        { // copy form: a new block is not left behind a failed read
            StreamFile file(image.bytes);
            if (failRead) file.host.failCall(testing_support::Call::Read, 2, 39);
            void *text = nullptr;
            uint16_t orientation = 0;
            std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 270, kAscii, &text, 0),
                                                req(EXIF_REQ_VALUE, 274, kShort, &orientation, 2),
                                                req(EXIF_REQ_END)};
            EXPECT_EQ(toResult(kvParseStreamProperty(file.source, 8, 1, list.data())), 0u);
            EXPECT_EQ(+list[0].found, failRead ? 0 : 1);
            EXPECT_EQ(text == nullptr, failRead);
            EXPECT_EQ(+list[1].found, 1); // the walk goes on
            EXPECT_EQ(orientation, 3);
            kvlFree(text);
        }
        { // in-place form: no found flag over bytes that were never read
            StreamFile file(image.bytes);
            Window reader(file.source);
            ASSERT_TRUE(reader.openStatus().ok());
            if (failRead) file.host.failCall(testing_support::Call::Read, 2, 39);
            kvlExifStreamRef ref{&file.source, &reader, 0, 1, 8};
            std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 270, kAscii),
                                                req(EXIF_REQ_END)};
            EXPECT_EQ(toResult(kvParseStreamLocate(&ref, list.data())), 0u);
            EXPECT_EQ(+list[0].found, failRead ? 0 : 1);
            if (!failRead) {
                expectRawValue(image, list[0], reinterpret_cast<void *>(list[0].dest), "text",
                               1501);
                kvlFree(reinterpret_cast<void *>(list[0].dest));
            } else {
                EXPECT_EQ(+list[0].dest, 0u);
            }
        }
    }

    // A directory cut by the end of the stream counts as empty (copy form);
    // the in-place form refuses an empty first or sub-IFD.
    Bytes cut(image.bytes.begin(),
              image.bytes.begin() + 8 + 2 + 12); // second entry and next word missing
    uint16_t v = 0;
    std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 274, kShort, &v, 2), req(EXIF_REQ_END)};
    StreamFile cutFile(cut);
    EXPECT_EQ(toResult(kvParseStreamProperty(cutFile.source, 8, 1, list.data())), 0u);
    EXPECT_EQ(+list[0].found, 0);

    auto emptySub = std::make_shared<TiffIfd>();
    TiffIfd withEmpty;
    withEmpty.entries = {fixtures::subEntry(34665, emptySub)};
    for (bool enterEmpty : {false, true}) {
        TiffIfd first = enterEmpty ? withEmpty : TiffIfd{};
        StreamFile file(fixtures::buildTiff(first, false).bytes);
        Window reader(file.source);
        ASSERT_TRUE(reader.openStatus().ok());
        kvlExifStreamRef ref{&file.source, &reader, 0, 0, 8};
        std::vector<kvlExifRequest> l = {req(EXIF_REQ_ENTER, 34665), req(EXIF_REQ_LEAVE),
                                         req(EXIF_REQ_END)};
        EXPECT_EQ(toResult(kvParseStreamLocate(&ref, l.data())), kInvalidParameter);
    }
}

} // namespace

} // namespace ifd_walk_tests
