/*
 * Builds Exif blocks from request lists and checks them byte by byte against blocks laid out by
 * separate fixture code, so an error in the writer cannot hide in its own expected value. Most
 * tests fill a list, pass it to the builder with an output buffer, then compare the whole
 * allocation or single fields at computed offsets. The builder also stores lengths and offsets
 * back into the list, which is why lists are mutable and made anew for each build. Later tests
 * cover refused lists, freeing, and the opposite direction, where a raw APP1 payload is turned
 * into a buffer description.
 */
#include "exif/exifWriter.h"

#include "exif/exifBuffer.h"
#include "exif/exifEntryPoints.h"
#include "exifTestSupport.h"
#include "publicNumbers.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace exif_writer_tests {

using namespace kv::parse;
using namespace testing_support::result;
// Named here, so that a neighbour's constant of the same name in the suite's unity
// batch cannot make it ambiguous.
using testing_support::result::kInvalidParameter;

using exif_test::req;
using exif_test::reserve;
using fixtures::Bytes;
using fixtures::ByteWriter;
using fixtures::TiffIfd;

namespace {

// TIFF field type codes. Widths per value matter to the sizes below: BYTE, ASCII and UNDEFINED
// take 1 byte, SHORT 2, LONG 4 and RATIONAL 8. The tests use FLOAT as the type that the writer
// refuses.
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                   kFloat = 11;

// Takes the length from the allocation, not from tiffSize, so the comparison also covers the
// 6-byte identifier and would show stray bytes at the end.
Bytes blockBytes(const kvlExifBuffer &out) {
    const auto *p = static_cast<const uint8_t *>(out.block);
    return Bytes(p, p + kvlBlockSize(out.block));
}

// Looks at the raw bytes rather than at named fields, so a field added to the struct later is
// checked too.
bool allZero(const kvlExifBuffer &b) {
    const auto *p = reinterpret_cast<const uint8_t *>(&b);
    for (size_t i = 0; i < sizeof b; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Owns a built block.
struct Built {
    // Runs also when an ASSERT leaves the test early. If nothing was built, out is still zeroed,
    // and the free call accepts that state.
    ~Built() { kvParseFreeExifBuffer(&out); }
    kvlExifBuffer out{};
};

// The same Exif data as a build list and as an independent fixture: IFD0
// with an Exif IFD holding a maker note (with its footer in "II" data), and
// IFD1 chained after IFD0.
class WriterLayout : public testing::TestWithParam<bool> {};

// Writes the same numbers down twice, once as requests and once as a fixture tree, and expects
// identical bytes in both byte orders. A change to one description needs the same change in the
// other.
TEST_P(WriterLayout, MatchesTheFixtureByteForByte) {
    const bool bigEndian = GetParam();
    const bool footer = !bigEndian; // the footer is read little-endian only
    const char make[] = "Tavex";
    const uint16_t orientation = 6, iso = 200, one = 1;
    // Four SHORTs are 8 bytes, more than the 4 an entry can hold, so the maker note gets
    // out-of-line data whose offset must be right.
    const uint16_t shots[4] = {11, 22, 33, 44};
    const uint32_t xres[2] = {72, 1}, exposure[2] = {1, 250}, thumb[2] = {1234, 5678};
    // Shaped like a TIFF header: the order mark, 42 in little-endian, then a four-byte offset
    // passed in as zero.
    const uint8_t footerBlock[8] = {'I', 'I', 0x2A, 0, 0, 0, 0, 0};

    kvlExifRequest leaveNote = req(EXIF_REQ_LEAVE);
    // A LEAVE request can carry extra bytes in dest and size; they count towards the length of the
    // IFD it closes.
    if (footer) leaveNote = req(EXIF_REQ_LEAVE, 0, 0, footerBlock, sizeof footerBlock);
    // Nesting is expressed by order alone. The first LEAVE closes the maker note, the second the
    // Exif IFD, and NEXT_IFD then moves from IFD0 to IFD1. The Exif ENTER gives a count of 1,
    // while the maker note's ENTER gives 0 to have its length filled in.
    std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 271, kAscii, make, sizeof make),
                                        req(EXIF_REQ_VALUE, 274, kShort, &orientation, 2),
                                        req(EXIF_REQ_VALUE, 282, kRational, xres, 8),
                                        req(EXIF_REQ_ENTER, 34665, kLong, nullptr, 1),
                                        req(EXIF_REQ_VALUE, 33434, kRational, exposure, 8),
                                        req(EXIF_REQ_VALUE, 34855, kShort, &iso, 2),
                                        req(EXIF_REQ_ENTER, 37500, kUndefined, nullptr, 0),
                                        req(EXIF_REQ_VALUE, 1, kShort, shots, sizeof shots),
                                        req(EXIF_REQ_VALUE, 25, kShort, &one, 2),
                                        leaveNote,
                                        req(EXIF_REQ_LEAVE),
                                        req(EXIF_REQ_NEXT_IFD),
                                        req(EXIF_REQ_VALUE, 513, kLong, &thumb[0], 4),
                                        req(EXIF_REQ_VALUE, 514, kLong, &thumb[1], 4),
                                        req(EXIF_REQ_END)};
    // Index of the ENTER request for tag 37500, whose size is read back after the build. It must
    // be adjusted if requests are inserted before it.
    const size_t enterNote = 6;

    // The fixture is assembled from the inside out, because a parent's entry needs the child IFD
    // it points to.
    auto note = std::make_shared<TiffIfd>();
    note->entries = {fixtures::wordsEntry(1, kShort, {11, 22, 33, 44}),
                     fixtures::wordsEntry(25, kShort, {1})};
    if (footer) note->footerMark = "II";
    fixtures::TiffEntry noteEntry;
    noteEntry.tag = 37500;
    noteEntry.type = kUndefined;
    noteEntry.makerNote = note;
    // The label makes the note's offset available later as expected["note"].
    noteEntry.label = "note";
    auto exif = std::make_shared<TiffIfd>();
    exif->entries = {fixtures::wordsEntry(33434, kRational, {1, 250}),
                     fixtures::wordsEntry(34855, kShort, {200}), noteEntry};
    auto ifd1 = std::make_shared<TiffIfd>();
    ifd1->entries = {fixtures::wordsEntry(513, kLong, {1234}),
                     fixtures::wordsEntry(514, kLong, {5678})};
    TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(271, "Tavex"), fixtures::wordsEntry(274, kShort, {6}),
                    fixtures::wordsEntry(282, kRational, {72, 1}), fixtures::subEntry(34665, exif)};
    ifd0.next = ifd1;
    const fixtures::TiffImage expected = fixtures::buildTiff(ifd0, bigEndian);

    Built built;
    ASSERT_EQ(toResult(kvParseBuildExifBlock(list.data(), &built.out, ExifIdentifier::Exif,
                                             kv::byteOrderOf(bigEndian))),
              0u);
    // The fixture image starts at the TIFF header, so the identifier has to be put in front before
    // it can match the whole block.
    EXPECT_EQ(blockBytes(built.out), fixtures::app1Payload(expected.bytes));
    EXPECT_EQ(built.out.tiffHeader, static_cast<uint8_t *>(built.out.block) + 6);
    // The unary plus hands gtest a promoted temporary instead of a reference to the struct's
    // field; a byte-sized field then also prints as a number.
    EXPECT_EQ(+built.out.tiffSize, expected.bytes.size());
    EXPECT_EQ(+built.out.bigEndian, bigEndian ? 1 : 0);
    // Offsets count from the TIFF header, not from the block: IFD0 follows the 8-byte header
    // directly.
    EXPECT_EQ(+built.out.ifd0Offset, 8u);
    EXPECT_EQ(+built.out.fileOffset, 0u);
    // Entry count, two entries, next-IFD link and the four SHORTs give 2 + 24 + 4 + 8 = 38 bytes,
    // or 46 with the footer. Tag 25 fits in its entry and adds nothing.
    EXPECT_EQ(+list[enterNote].size,
              2 + 2 * 12 + 4 + sizeof shots + (footer ? 8 : 0)); // the note's length

    // The reader finds the maker note's values through its footer.
    if (footer) {
        // A shallow copy that shares the block with built. It must not be freed itself, since
        // built does that.
        kvlExifBuffer onNote = built.out;
        onNote.ifd0Offset = expected["note"];
        uint16_t read[4] = {};
        std::vector<kvlExifRequest> walk = {req(EXIF_REQ_VALUE, 1, kShort, read, sizeof read),
                                            req(EXIF_REQ_END)};
        // The length passed here is the one the builder stored in the list, so this also checks
        // that writer and reader agree on what the note's length covers.
        ASSERT_EQ(toResult(kvParseMakerNoteProperty(&onNote, walk.data(), expected["note"],
                                                    list[enterNote].size)),
                  0u);
        EXPECT_EQ(+walk[0].found, 1);
        // The last of the four values shows that the whole out-of-line array was read, not just
        // the part that would fit in an entry.
        EXPECT_EQ(read[3], 44);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WriterLayout, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             // Names the test instances after the TIFF byte-order marks; true
                             // stands for big-endian.
                             return i.param ? "MM" : "II";
                         });

// A block with one IFD0 entry and its out-of-line data, little-endian.
Bytes oneEntryBlock(uint16_t tag, uint16_t type, uint32_t count, const Bytes &field,
                    const Bytes &data) {
    // The field must be at most 4 bytes: it is padded to 4, and a longer one would make the
    // unsigned subtraction wrap. The zero LONG after the entry ends the IFD chain, and data
    // follows it directly.
    ByteWriter w(false);
    w.text("Exif").u8(0).u8(0).text("II").u16(42).u32(8);
    w.u16(1).u16(tag).u16(type).u32(count).raw(field).fill(4 - field.size()).u32(0).raw(data);
    return w.take();
}

// The request's size is in bytes, and the entry's count is that size divided by the type's width,
// rounded down. Five bytes of SHORT give 2 values, and the odd byte is dropped. Whether data goes
// inline depends on the rounded length, so those 4 bytes still fit in the entry.
TEST(ExifWriter, ValueEntriesByType) {
    const uint8_t text[] = {'a', 'b', 'c', 'd', 'e'};
    const uint16_t shorts[3] = {0x0102, 0x0304, 0x0506};
    const uint32_t longs[3] = {0x01020304, 0x05060708, 9};
    // Header 8, entry count 2, one entry 12 and next-IFD link 4 add up to 26.
    const Bytes offset26 = ByteWriter(false).u32(26).take(); // right after IFD0
    struct Case {
        const char *name;
        kvlExifRequest request;
        Bytes expected;
    };
    const Case cases[] = {
        {"SHORT, 2 bytes: inline", req(EXIF_REQ_VALUE, 274, kShort, shorts, 2),
         oneEntryBlock(274, kShort, 1, {0x02, 0x01}, {})},
        {"SHORT, 5 bytes: two values inline", req(EXIF_REQ_VALUE, 274, kShort, shorts, 5),
         oneEntryBlock(274, kShort, 2, {0x02, 0x01, 0x04, 0x03}, {})},
        {"SHORT, 6 bytes: out of line", req(EXIF_REQ_VALUE, 274, kShort, shorts, 6),
         oneEntryBlock(274, kShort, 3, offset26, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05})},
        {"ASCII, 4 bytes: inline", req(EXIF_REQ_VALUE, 270, kAscii, text, 4),
         oneEntryBlock(270, kAscii, 4, {'a', 'b', 'c', 'd'}, {})},
        {"ASCII, 5 bytes: out of line", req(EXIF_REQ_VALUE, 270, kAscii, text, 5),
         oneEntryBlock(270, kAscii, 5, offset26, {'a', 'b', 'c', 'd', 'e'})},
        {"LONG, 4 bytes: inline", req(EXIF_REQ_VALUE, 256, kLong, longs, 4),
         oneEntryBlock(256, kLong, 1, {4, 3, 2, 1}, {})},
        {"LONG, 11 bytes: two values out of line", req(EXIF_REQ_VALUE, 256, kLong, longs, 11),
         oneEntryBlock(256, kLong, 2, offset26, {4, 3, 2, 1, 8, 7, 6, 5})},
        {"RATIONAL, 12 bytes: one value", req(EXIF_REQ_VALUE, 282, kRational, longs, 12),
         oneEntryBlock(282, kRational, 1, offset26, {4, 3, 2, 1, 8, 7, 6, 5})},
        {"RATIONAL, 7 bytes: count 0, no data", req(EXIF_REQ_VALUE, 282, kRational, longs, 7),
         oneEntryBlock(282, kRational, 0, {}, {})},
        {"BYTE, 0 bytes", req(EXIF_REQ_VALUE, 0x9999, kByte, nullptr, 0),
         oneEntryBlock(0x9999, kByte, 0, {}, {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kvlExifRequest> list = {c.request, req(EXIF_REQ_END)};
        Built built;
        // This entry point takes no byte order and is expected to write "II" data; identifier 0
        // selects "Exif".
        ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, 0), 0u);
        EXPECT_EQ(blockBytes(built.out), c.expected);
    }
}

TEST(ExifWriter, SubIfdCountsReservedAreasAndExtraBytes) {
    const uint16_t v = 7;
    { // ENTER: count from the request, or the sub-IFD's length stored back
        // With size 1 the count stays 1; with size 0 both the entry and the request receive the
        // sub-IFD's length, 18.
        for (uint32_t size : {1u, 0u}) {
            std::vector<kvlExifRequest> list = {req(EXIF_REQ_ENTER, 34665, kLong, nullptr, size),
                                                req(EXIF_REQ_VALUE, 34855, kShort, &v, 2),
                                                req(EXIF_REQ_LEAVE), req(EXIF_REQ_END)};
            Built built;
            ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, 0), 0u);
            const uint32_t subLength = 2 + 12 + 4;
            // Skips the header (8), the entry count (2) and the first entry's tag and type (4) to
            // reach its count field.
            EXPECT_EQ(kvlGetU32(built.out.tiffHeader + 8 + 2 + 4), size == 0 ? subLength : 1u);
            EXPECT_EQ(+list[0].size, size == 0 ? subLength : 1u);
            // Header, IFD0 and sub-IFD: 8 + 18 + 18 = 44. Both values sit inside their entries, so
            // there is no further data.
            EXPECT_EQ(+built.out.tiffSize, 8 + 18 + subLength);
        }
    }
    { // LOCATE: a zero-filled area whose offset comes back in dest
        // Count and length are independent here: the entry states 10 values while 16 bytes are set
        // aside. dest carries the length in and the offset out.
        std::vector<kvlExifRequest> list = {reserve(37500, kUndefined, 10, 16),
                                            req(EXIF_REQ_VALUE, 274, kShort, &v, 2),
                                            req(EXIF_REQ_END)};
        Built built;
        ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, 0), 0u);
        // The area starts after the header and a two-entry IFD0, at 8 + 2 + 24 + 4 = 38, which
        // makes the TIFF data 54 bytes long.
        const uint32_t area = 8 + 2 + 2 * 12 + 4;
        EXPECT_EQ(+list[0].dest, area);
        EXPECT_EQ(+built.out.tiffSize, area + 16);
        // Tag 37500 is listed before 274 and is expected first in the IFD too: entries keep the
        // list's order and are not sorted by tag.
        EXPECT_EQ(kvlGetU32(built.out.tiffHeader + 8 + 2 + 4), 10u);
        EXPECT_EQ(kvlGetU32(built.out.tiffHeader + 8 + 2 + 8), area);
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(built.out.tiffHeader[area + i], 0) << i;
        // The walker locates the same area.
        std::vector<kvlExifRequest> walk = {req(EXIF_REQ_LOCATE, 37500), req(EXIF_REQ_END)};
        ASSERT_EQ(kvParseExifProperty(&built.out, walk.data()), 0u);
        EXPECT_EQ(+walk[0].dest, area);
        // The walker reports the entry's count, 10, and not the 16 bytes reserved, which the entry
        // does not record.
        EXPECT_EQ(+walk[0].size, 10u);
    }
    { // Extra bytes shorter than a footer are copied as they are.
        const uint8_t extra[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
        std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 274, kShort, &v, 2),
                                            req(EXIF_REQ_END, 0, 0, extra, sizeof extra)};
        Built built;
        ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, 0), 0u);
        // The SHORT is inline, so the extra bytes land right behind IFD0, at offset 26.
        Bytes expected = oneEntryBlock(274, kShort, 1, {7, 0}, {'A', 'B', 'C', 'D', 'E', 'F'});
        EXPECT_EQ(blockBytes(built.out), expected);
    }
    { // Skipped requests write nothing.
        const float f = 1.5f;
        // A request is skipped for its kind or for tag 0. The tag 0 request even has a type that
        // is refused under another tag, so skipping must come before the type check. The IFD's
        // entry count must leave both out.
        std::vector<kvlExifRequest> list = {
            req(EXIF_REQ_IGNORED, 1, kShort, &v, 2), req(EXIF_REQ_VALUE, 0, kFloat, &f, 4),
            req(EXIF_REQ_VALUE, 274, kShort, &v, 2), req(EXIF_REQ_END)};
        Built built;
        ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, 0), 0u);
        EXPECT_EQ(blockBytes(built.out), oneEntryBlock(274, kShort, 1, {7, 0}, {}));
    }
}

TEST(ExifWriter, IdentifierAndByteOrderHeader) {
    const uint16_t v = 1;
    struct Case {
        ExifIdentifier identifier;
        kv::ByteOrder order;
        Bytes head;
    };
    // The byte order affects the mark, the 42 and the IFD0 offset; the identifier in front stays
    // the same.
    const Case cases[] = {
        {ExifIdentifier::Exif,
         kv::ByteOrder::Little,
         {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0}},
        {ExifIdentifier::Ruza,
         kv::ByteOrder::Little,
         {'R', 'u', 'Z', 'a', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0}},
        {ExifIdentifier::Exif,
         kv::ByteOrder::Big,
         {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8}},
    };
    for (const Case &c : cases) {
        std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 274, kShort, &v, 2),
                                            req(EXIF_REQ_END)};
        Built built;
        ASSERT_EQ(toResult(kvParseBuildExifBlock(list.data(), &built.out, c.identifier, c.order)),
                  0u);
        Bytes bytes = blockBytes(built.out);
        // Identifier 6, header 8 and a one-entry IFD0 of 18 make 32. Asserting it first keeps the
        // 14-byte slice below within the data.
        ASSERT_EQ(bytes.size(), 32u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), c.head);
    }
    // The export writes "RuZa" for identifier 1 only.
    for (uint16_t identifier : {0, 1, 2}) {
        std::vector<kvlExifRequest> list = {req(EXIF_REQ_VALUE, 274, kShort, &v, 2),
                                            req(EXIF_REQ_END)};
        Built built;
        ASSERT_EQ(kvParseCreateExifProperty(list.data(), &built.out, identifier), 0u);
        EXPECT_EQ(blockBytes(built.out)[0], identifier == 1 ? 'R' : 'E') << identifier;
    }
}

// Each list breaks one rule, and the call must return the expected code and leave the output
// cleared.
TEST(ExifWriter, RefusedListsLeaveNoBlock) {
    const uint16_t v = 1;
    const float f = 1.5f;
    struct Case {
        const char *name;
        std::vector<kvlExifRequest> list;
        kvlResult result;
    };
    // The last case tests the size arithmetic. The header and a one-entry IFD0 take 26 bytes, and
    // 0xFFFFFFF0 + 26 exceeds 32 bits; a wrapped sum would be 10 and look like a small block.
    const Case cases[] = {
        {"kind 6",
         {req(EXIF_REQ_VALUE, 274, kShort, &v, 2), req(6), req(EXIF_REQ_END)},
         kInvalidParameter},
        // Refused while sizing, before a byte is written, wherever it stands.
        {"unsupported type after a good value",
         {req(EXIF_REQ_VALUE, 274, kShort, &v, 2), req(EXIF_REQ_VALUE, 0x9000, kFloat, &f, 4),
          req(EXIF_REQ_END)},
         kInvalidParameter},
        {"unsupported type in a sub-IFD",
         {req(EXIF_REQ_ENTER, 34665, kLong, nullptr, 1), req(EXIF_REQ_VALUE, 0x9000, kFloat, &f, 4),
          req(EXIF_REQ_LEAVE), req(EXIF_REQ_END)},
         kInvalidParameter},
        {"sub-IFD without LEAVE",
         {req(EXIF_REQ_ENTER, 34665, kLong, nullptr, 1), req(EXIF_REQ_END)},
         kInvalidParameter},
        {"sub-IFD closed by NEXT_IFD",
         {req(EXIF_REQ_ENTER, 34665, kLong, nullptr, 1), req(EXIF_REQ_NEXT_IFD), req(EXIF_REQ_END)},
         kInvalidParameter},
        {"value bytes without a source",
         {req(EXIF_REQ_VALUE, 270, kAscii, nullptr, 8), req(EXIF_REQ_END)},
         kInvalidParameter},
        // Extra bytes sized but without a source: the lengths disagree.
        {"extra bytes without a source", {req(EXIF_REQ_END, 0, 0, nullptr, 4)}, 0x04000002},
        {"reserved area beyond any block",
         {reserve(1, kUndefined, 1, 0xFFFFFFF0u), req(EXIF_REQ_END)},
         0x04000003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kvlExifRequest> list = c.list;
        kvlExifBuffer out;
        // Prefilled with a nonzero pattern, so the zero check passes only if the failing call
        // itself clears the buffer.
        std::memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(kvParseCreateExifProperty(list.data(), &out, 0), c.result);
        // All zero includes a null block pointer, so there is nothing to release and out needs no
        // Built owner.
        EXPECT_TRUE(allZero(out));
    }
    kvlExifBuffer out{};
    EXPECT_EQ(kvParseCreateExifProperty(nullptr, &out, 0), kInvalidParameter);
}

// A zeroed buffer can be freed without error, a null buffer pointer is refused, and a freed buffer
// returns to the zeroed state.
TEST(ExifWriter, FreeReleasesAndClears) {
    kvlExifBuffer empty{};
    EXPECT_EQ(kvParseFreeExifBuffer(&empty), 0u);
    EXPECT_TRUE(allZero(empty));
    EXPECT_EQ(kvParseFreeExifBuffer(nullptr), kInvalidParameter);

    // The shortest valid list: END alone, which still yields an IFD0 with a zero entry count (2
    // bytes) and a next-IFD link (4).
    kvlExifRequest end = req(EXIF_REQ_END);
    kvlExifBuffer out{};
    ASSERT_EQ(kvParseCreateExifProperty(&end, &out, 0), 0u);
    EXPECT_EQ(+out.tiffSize, 8u + 6u); // header and an empty IFD0
    EXPECT_EQ(kvParseFreeExifBuffer(&out), 0u);
    EXPECT_TRUE(allZero(out));
}

TEST(ExifBufferFromApp1, AcceptsExifAndRuZaPayloadsOnly) {
    const Bytes tiffHead = {'M', 'M', 0, 0x2A, 0, 0, 0, 8};
    // id supplies the first five bytes and push_back the sixth. Callers pass an explicit length
    // because a plain literal would end at its embedded NUL. In the "no NUL" case the fifth byte
    // is '!' while the sixth is still 0.
    auto payload = [&](const std::string &id, Bytes tiff) {
        Bytes p(id.begin(), id.end());
        p.push_back(0);
        p.insert(p.end(), tiff.begin(), tiff.end());
        return p;
    };
    struct Case {
        const char *name;
        Bytes block;
        Status status;
        uint8_t bigEndian;
    };
    // The smallest accepted payload here is 6 + 8 = 14 bytes; the cut-short case has 13.
    const Case cases[] = {
        {"Exif, MM", payload(std::string("Exif\0", 5), tiffHead), Code::OK, 1},
        {"lower-case exif, II", payload(std::string("exif\0", 5), {'I', 'I', 0x2A, 0, 8, 0, 0, 0}),
         Code::OK, 0},
        {"RuZa", payload(std::string("RuZa\0", 5), tiffHead), Code::OK, 1},
        {"TIFF header cut short",
         payload(std::string("Exif\0", 5), Bytes(tiffHead.begin(), tiffHead.end() - 1)),
         Code::NOT_THIS_FORMAT, 0},
        {"identifier only", Bytes{'E', 'x', 'i', 'f', 0}, Code::NOT_THIS_FORMAT, 0},
        {"other identifier", payload(std::string("Exix\0", 5), tiffHead), Code::NOT_THIS_FORMAT, 0},
        {"no NUL", payload(std::string("Exif!", 5), tiffHead), Code::NOT_THIS_FORMAT, 0},
        {"no byte-order mark", payload(std::string("Exif\0", 5), {'M', 'I', 0, 0x2A, 0, 0, 0, 8}),
         Code::NOT_THIS_FORMAT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvlExifBuffer buffer{};
        // The buffer passes no length, so the call has to get it from the block. The allocation
        // must therefore match the payload exactly.
        auto *block = static_cast<uint8_t *>(kvlAlloc(uint32_t(c.block.size())));
        std::memcpy(block, c.block.data(), c.block.size());
        buffer.block = block;
        // A leftover value that success must reset to 0.
        buffer.ifd0Offset = 99;
        EXPECT_EQ(kvParseExifBufferFromApp1(&buffer), c.status);
        if (c.status == Code::OK) {
            EXPECT_EQ(buffer.tiffHeader, block + 6);
            EXPECT_EQ(+buffer.tiffSize, c.block.size() - 6);
            EXPECT_EQ(+buffer.bigEndian, c.bigEndian);
            EXPECT_EQ(+buffer.ifd0Offset, 0u);
        }
        // The block still belongs to the caller after the call, whether the payload was accepted
        // or refused.
        kvlFree(block);
    }
}

} // namespace

} // namespace exif_writer_tests
