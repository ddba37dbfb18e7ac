// Developed output built from a real set of property records, those the
// parser writes for a heap file, and read back: the Exif block through the
// kit's own directory walk and through libexif, the heap through the image-
// file parser.
#include "heapBranchTestSupport.h"
#include "jpegFixtures.h"
#include "outputTestSupport.h"
#include "support/kvlAlloc.h"
#include "tiffDecode.h"
#include "tqParse.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <map>

namespace output_round_trip_tests {

using namespace kv::parse;

using fixtures::HeapRecord;
using heap_branch_test::Parsed;
using namespace output_test;

namespace {

// Copies the bit pattern, as the heap records below take floats as 32-bit words. A cast would
// convert the value: 7.0f must go in as 0x40E00000, not as 7.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A TRW file with records of every kind the builders take back.
Bytes sourceFile() {
    // The values are chosen to be recognisable at the far end: the 90 in the image record returns
    // as Exif orientation 6, and the file number, owner and comment are compared as they stand.
    fixtures::HeapFileSpec s;
    s.model = "Kivra Solo C";
    s.image = fixtures::HeapImageInfo{3000, 2000, 1.0f, 90, 12, 36, 0x0101};
    s.fileNumber = 1234567;
    s.owner = "Owner Name";
    s.imageType = "RAW IMAGE";
    s.comment = "hello";
    // The second value of 0x1818, 7.0, is the shutter value the Exif test expects as 458752/65536
    // and as an exposure time of 1/125.
    s.shooting = {HeapRecord::u32(0x1818, {bitsOf(0.5f), bitsOf(7.0f), bitsOf(4.0f)}),
                  HeapRecord::u32(0x1813, {bitsOf(1.5f), 0}), HeapRecord::u32(0x1805, {10})};
    // The maker arrays are given sparsely, as an element count and pairs of index and value. So
    // {2, 160} sets element 2 of a 33-element array, and a test that reads mn4[2] expects 160.
    s.camera = {
        fixtures::makerArrayRecord(0x102A, 33,
                                   {{2, 160}, {7, 7}, {8, 8}, {14, 3}, {15, 64}}), // MN4
        fixtures::makerArrayRecord(0x102D, 46,
                                   {{3, 2},
                                    {4, 5},
                                    {5, 1},
                                    {20, 7},
                                    {23, 10},
                                    {24, 20},
                                    {25, 64},
                                    {29, 1},
                                    {40, 3},
                                    {42, 4}}), // MN1
        HeapRecord::u16(0x1029, {1, 1600, 36, 24}),
        HeapRecord::u16(0x1027, {1, 2, 3, 4, 5, 6}),
        HeapRecord::u32(0x1834, {0x80000E66}),
        HeapRecord::u16(0x1039, {9, 9, 9, 9}),
        HeapRecord::u32(0x183E, {90}),
        HeapRecord::u32(0x1881, {0x04030201, 0x08070605}),
        HeapRecord::u16(0x1033, {0x33, 0x34}),
        HeapRecord::u16(0x1081, {0x81}),
        HeapRecord::u16(0x10AE, {0x1111, 0x2222}),
        HeapRecord::u16(0x10B4, {1, 0x3333}),
        HeapRecord::u16(0x10AA, {0xAA}),
    };
    // Wraps the records as a TRW file. The second test later wraps the built heap in a JPEG, so
    // the two parses enter through different containers.
    return fixtures::trwFile(fixtures::heapFileRecords(s));
}

// The records of a parse as a host hands them back: stream 3, then the
// comment of stream 2.
Records recordsOf(const Parsed &p) {
    // add() copies each payload into a block of its own, so the list does not depend on the parse
    // result. The object must outlive any use of the pointers that list() returns.
    Records records;
    for (const auto &r : p.records) records.add(r.id, r.payload);
    for (const auto &r : p.comments) records.add(r.id, r.payload);
    return records;
}

// Returns a pointer into the caller's vector, or null when the id is absent. It stays valid only
// while that vector is neither changed nor destroyed.
const fixtures::DecodedRecord *find(const std::vector<fixtures::DecodedRecord> &records,
                                    uint16_t id) {
    // The search runs to the end, so among records with the same id the last one counts.
    const fixtures::DecodedRecord *last = nullptr;
    for (const auto &r : records)
        if (r.id == id) last = &r;
    return last;
}

// libexif's reading of a block, without its own corrections.
class LibExif {
public:
    // The options must be cleared before the load, because libexif acts on them while loading: it
    // would add or correct entries to suit the specification and drop tags it does not know. The
    // test wants the block as it was written.
    explicit LibExif(const Bytes &payload) : data_(exif_data_new()) {
        exif_data_unset_option(data_, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_unset_option(data_, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
        exif_data_load_data(data_, payload.data(), static_cast<unsigned>(payload.size()));
        // Known only after the load. The numeric getters need it, since entries keep their data in
        // the order of the file.
        order_ = exif_data_get_byte_order(data_);
    }
    ~LibExif() { exif_data_unref(data_); }
    // A copy would share the same ExifData and release its reference twice.
    LibExif(const LibExif &) = delete;

    // Null when the directory lacks the tag. The entry belongs to the loaded data and must not be
    // used after this object is gone.
    ExifEntry *entry(ExifIfd ifd, uint16_t tag) const {
        return exif_content_get_entry(data_->ifd[ifd], static_cast<ExifTag>(tag));
    }
    // Gives the raw bytes in file order, including any terminator or padding. A missing entry
    // gives an empty result, which fails against any expected text.
    Bytes bytes(ExifIfd ifd, uint16_t tag) const {
        ExifEntry *e = entry(ifd, tag);
        return e != nullptr ? Bytes(e->data, e->data + e->size) : Bytes();
    }
    // Answers 0 for a missing entry and for one of another type, so a wrong type shows up as a
    // wrong value.
    uint16_t u16(ExifIfd ifd, uint16_t tag) const {
        ExifEntry *e = entry(ifd, tag);
        return e != nullptr && e->format == EXIF_FORMAT_SHORT ? exif_get_short(e->data, order_) : 0;
    }
    // Reads the first 8 bytes as two unsigned words and does not look at the format. The signed
    // shutter value can be read this way too, as the bits are the same; a missing entry gives 0/0.
    std::pair<uint32_t, uint32_t> rational(ExifIfd ifd, uint16_t tag) const {
        ExifEntry *e = entry(ifd, tag);
        if (e == nullptr) return {0, 0};
        const ExifRational r = exif_get_rational(e->data, order_);
        return {r.numerator, r.denominator};
    }

private:
    ExifData *data_;
    ExifByteOrder order_;
};

// Parses the TRW file, builds an Exif block from the result and reads that block with three
// independent readers: the kit's walk, libexif and the fixture decoder. Agreement between them
// catches a writer and reader that share the same mistake.
TEST(OutputRoundTrip, ExifBlockFromParsedRecordsReadsBackAlike) {
    const Parsed p = heap_branch_test::parse(sourceFile());
    ASSERT_EQ(p.result, 0u);
    Records records = recordsOf(p);
    // The parse result is const and is compared against later, so the builder gets a copy of the
    // exposure.
    kvlExposureInfo exposure = p.exposure;
    kvlExifBuffer out{};
    ASSERT_EQ(kvParseCreateExifPropBufferEx(&p.image, &p.capture, &exposure, records.list(), &out),
              0u);
    // libexif loads from this copy, while the kit's walk reads the block itself. The block must
    // therefore live until the last walk is done.
    const Bytes payload(static_cast<uint8_t *>(out.block),
                        static_cast<uint8_t *>(out.block) + kvlBlockSize(out.block));

    // The kit's walk.
    char make[64] = {}, model[32] = {}, date[20] = {};
    uint16_t orientation = 0, iso = 0;
    uint32_t shutter[2] = {}, aperture[2] = {}, exposureTime[2] = {}, fNumber[2] = {},
             focal[2] = {};
    uint8_t version[4] = {};
    // A script of requests run in order. Each value row gives tag, TIFF type, destination and its
    // capacity: 2 is text, 3 a 16-bit word, 4 a 32-bit word, 5 and 10 an unsigned and a signed
    // rational, 7 raw bytes. ENTER follows the Exif pointer 34665, LEAVE returns to the outer
    // directory, and END must close the list.
    kvlExifRequest walk[] = {
        {EXIF_REQ_VALUE, 271, 2, 0, reinterpret_cast<uintptr_t>(make), sizeof make, 0},
        {EXIF_REQ_VALUE, 272, 2, 0, reinterpret_cast<uintptr_t>(model), sizeof model, 0},
        {EXIF_REQ_VALUE, 274, 3, 0, reinterpret_cast<uintptr_t>(&orientation), 2, 0},
        {EXIF_REQ_VALUE, 306, 2, 0, reinterpret_cast<uintptr_t>(date), sizeof date, 0},
        {EXIF_REQ_ENTER, 34665, 0, 0, 0, 0, 0},
        {EXIF_REQ_VALUE, 33434, 5, 0, reinterpret_cast<uintptr_t>(exposureTime), 8, 0},
        {EXIF_REQ_VALUE, 33437, 5, 0, reinterpret_cast<uintptr_t>(fNumber), 8, 0},
        {EXIF_REQ_VALUE, 34855, 3, 0, reinterpret_cast<uintptr_t>(&iso), 2, 0},
        {EXIF_REQ_VALUE, 36864, 7, 0, reinterpret_cast<uintptr_t>(version), 4, 0},
        {EXIF_REQ_VALUE, 37377, 10, 0, reinterpret_cast<uintptr_t>(shutter), 8, 0},
        {EXIF_REQ_VALUE, 37378, 5, 0, reinterpret_cast<uintptr_t>(aperture), 8, 0},
        {EXIF_REQ_VALUE, 37386, 5, 0, reinterpret_cast<uintptr_t>(focal), 8, 0},
        {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
        {EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
    ASSERT_EQ(kvParseExifProperty(&out, walk), 0u);
    // The walk can succeed without finding every tag, so each value row's found flag is checked.
    // The control rows carry no value and are passed over.
    for (const kvlExifRequest &r : walk)
        if (r.kind == EXIF_REQ_VALUE) {
            EXPECT_EQ(r.found, 1) << r.tag;
        }

    // libexif.
    const LibExif lib(payload);
    EXPECT_EQ(std::string(make), "Tavex");
    // The stored text counts its terminator, 6 bytes in all. The explicit length keeps the zero in
    // the string.
    EXPECT_EQ(lib.bytes(EXIF_IFD_0, 271), text(std::string("Tavex\0", 6)));
    EXPECT_EQ(std::string(model), "Kivra Solo C");
    // Compares all 32 bytes, so the zero padding behind the name must match as well.
    EXPECT_EQ(lib.bytes(EXIF_IFD_0, 272), Bytes(model, model + 32));
    EXPECT_EQ(orientation, 6); // PROP_ORIENTATION (90, 0)
    EXPECT_EQ(lib.u16(EXIF_IFD_0, 274), orientation);
    EXPECT_EQ(lib.bytes(EXIF_IFD_0, 306), Bytes(date, date + 20));
    EXPECT_EQ(lib.bytes(EXIF_IFD_EXIF, 36867), Bytes(date, date + 20));
    // Nineteen characters and the terminator fill the 20 bytes exactly. The text is built here
    // from the capture time, read as UTC, and not taken from the parser.
    char expectedDate[20];
    const time_t t = p.capture.captureTime;
    strftime(expectedDate, sizeof expectedDate, "%Y:%m:%d %H:%M:%S", gmtime(&t));
    EXPECT_STREQ(date, expectedDate);
    EXPECT_EQ(iso, find(p.records, PROP_ISO)->u16());
    EXPECT_EQ(lib.u16(EXIF_IFD_EXIF, 34855), iso);
    // The version is four characters without a terminator, so it is compared by length and not as
    // a C string.
    EXPECT_EQ(Bytes(version, version + 4), text("0221"));
    EXPECT_EQ(lib.bytes(EXIF_IFD_EXIF, 36864), text("0221"));
    EXPECT_EQ(lib.rational(EXIF_IFD_EXIF, 37377), std::make_pair(shutter[0], shutter[1]));
    EXPECT_EQ(lib.rational(EXIF_IFD_EXIF, 37378), std::make_pair(aperture[0], aperture[1]));
    EXPECT_EQ(lib.rational(EXIF_IFD_EXIF, 33434), std::make_pair(exposureTime[0], exposureTime[1]));
    EXPECT_EQ(lib.rational(EXIF_IFD_EXIF, 33437), std::make_pair(fNumber[0], fNumber[1]));
    EXPECT_EQ(lib.rational(EXIF_IFD_EXIF, 37386), std::make_pair(focal[0], focal[1]));
    // The shutter value is stored in 1/65536 steps: 7.0 * 65536 = 458752.
    EXPECT_EQ(std::make_pair(shutter[0], shutter[1]),
              std::make_pair(458752u, 65536u)); // 7.0 from 0x1818
    // An APEX value of 7 is exactly 1/128 s; the block is expected to carry the customary 1/125.
    EXPECT_EQ(std::make_pair(exposureTime[0], exposureTime[1]), std::make_pair(1u, 125u));
    EXPECT_EQ(focal[1], 64u); // tag 2's focal length over MN1[25]

    // The maker note: the kit's maker-note walk and the plain decoder agree
    // with the records it was built from.
    const Bytes tiff(out.tiffHeader, out.tiffHeader + out.tiffSize);
    // The first directory sits at 8, right after the TIFF header, and false selects little-endian.
    // The pointer tag's field then gives the offset of the Exif directory.
    const fixtures::DecodedIfd ifd0 = fixtures::decodeIfd(tiff, 8, false);
    const fixtures::DecodedIfd exif = fixtures::decodeIfd(tiff, ifd0.at(34665).field, false);
    // The note is too long to fit the entry's 4-byte field, so the field holds its offset. The
    // type has one byte per element, which makes the count its length.
    const uint32_t noteAt = exif.at(37500).field, noteLength = exif.at(37500).count;
    EXPECT_EQ(lib.bytes(EXIF_IFD_EXIF, 37500),
              Bytes(tiff.begin() + noteAt, tiff.begin() + noteAt + noteLength));
    // The note is itself a directory, without a prefix of its own, and its offsets also count from
    // the TIFF header. So the same buffer is decoded, just from another start.
    const fixtures::DecodedIfd note = fixtures::decodeIfd(tiff, noteAt, false);
    uint16_t mn1[46] = {}, mn4[33] = {}, mn5[6] = {};
    uint32_t fileNumber = 0;
    char owner[32] = {};
    kvlExifRequest noteWalk[] = {
        {EXIF_REQ_VALUE, 1, 3, 0, reinterpret_cast<uintptr_t>(mn1), sizeof mn1, 0},
        {EXIF_REQ_VALUE, 4, 3, 0, reinterpret_cast<uintptr_t>(mn4), sizeof mn4, 0},
        {EXIF_REQ_VALUE, 5, 3, 0, reinterpret_cast<uintptr_t>(mn5), sizeof mn5, 0},
        {EXIF_REQ_VALUE, 8, 4, 0, reinterpret_cast<uintptr_t>(&fileNumber), 4, 0},
        {EXIF_REQ_VALUE, 9, 2, 0, reinterpret_cast<uintptr_t>(owner), sizeof owner, 0},
        {EXIF_REQ_END, 0, 0, 0, 0, 0, 0}};
    // A shallow copy that shares the block with out. Moving its first directory to the note lets
    // the same walk read maker tags; it owns nothing and must not be freed.
    kvlExifBuffer noteBuffer = out;
    noteBuffer.ifd0Offset = noteAt;
    ASSERT_EQ(kvParseExifProperty(&noteBuffer, noteWalk), 0u);
    // Every element is compared with the plain decoder, so the ones the source file did not set
    // are covered too.
    for (uint32_t k = 0; k < 46; ++k)
        EXPECT_EQ(mn1[k], fixtures::valueU16(note.at(1), k, false)) << k;
    for (uint32_t k = 0; k < 33; ++k)
        EXPECT_EQ(mn4[k], fixtures::valueU16(note.at(4), k, false)) << k;
    EXPECT_EQ(mn4[2], 160); // ISO 100
    EXPECT_EQ(mn4[7], 7);
    EXPECT_EQ(mn1[29], 1);
    EXPECT_EQ(mn1[42], 4);
    // Six 16-bit words make 12 bytes, compared as raw memory with the payload of the parsed
    // record.
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(mn5), reinterpret_cast<uint8_t *>(mn5) + 12),
              find(p.records, PROP_MN0005)->payload);
    EXPECT_EQ(fileNumber, 1234567u);
    // A single 32-bit value fits in the entry, so the field is the number itself and not an
    // offset.
    EXPECT_EQ(fileNumber, note.at(8).field);
    EXPECT_EQ(std::string(owner), "Owner Name");
    EXPECT_EQ(fixtures::valueText(note.at(9)), "Owner Name");
    // Comes last, because out.tiffHeader and noteBuffer point into this block.
    kvParseFreeExifBuffer(&out);
}

// Turns the parsed records back into a heap, puts it into a JPEG and parses that, then compares
// the second parse with the first. A loss on either the building or the parsing side shows up as a
// difference.
TEST(OutputRoundTrip, HeapFromParsedRecordsParsesBackToTheSameRecords) {
    const Parsed p = heap_branch_test::parse(sourceFile());
    ASSERT_EQ(p.result, 0u);
    Records records = recordsOf(p);
    kvlHeapObject heap{};
    ASSERT_EQ(kvParseCreateHeapObjectEx(nullptr, &p.image, &p.capture, &p.exposure, records.list(),
                                        &heap),
              0u);
    // Copied before the heap object is freed on the next statement, because the JPEG is built from
    // these bytes afterwards.
    const Bytes block(static_cast<uint8_t *>(heap.block),
                      static_cast<uint8_t *>(heap.block) + kvlBlockSize(heap.block));
    kvParseFreeHeapObject(heap);

    // The heap in a developed JPEG, as the develop library's sink writes it.
    const Bytes jpeg =
        fixtures::JpegBuilder().soi().jfif().app(0, block).frame(0xC0, 3000, 2000).eoi().bytes();
    const Parsed back = heap_branch_test::parse(jpeg);
    ASSERT_EQ(back.result, 0u);
    EXPECT_EQ(heap_branch_test::text(back.image.model, 32), "Kivra Solo C");
    EXPECT_EQ(+back.image.width, 3000);
    EXPECT_EQ(+back.image.height, 2000);
    EXPECT_EQ(+back.capture.captureTime, +p.capture.captureTime);
    EXPECT_EQ(+back.capture.fileNumber, +p.capture.fileNumber);
    EXPECT_EQ(heap_branch_test::text(back.capture.ownerName, 32), "Owner Name");
    EXPECT_EQ(heap_branch_test::text(back.capture.imageType, 32), "RAW IMAGE");
    EXPECT_EQ(+back.exposure.shutter, +p.exposure.shutter);
    EXPECT_EQ(+back.exposure.aperture, +p.exposure.aperture);
    // The comment record holds at least 256 bytes: the text and zeros.
    ASSERT_EQ(back.comments.size(), 1u);
    // The comment payload starts with 12 bytes of header, with the size at byte 8 and the text
    // from byte 12.
    EXPECT_EQ(back.comments[0].u32(8), 256u);
    EXPECT_EQ(heap_branch_test::text(
                  reinterpret_cast<const char *>(back.comments[0].payload.data() + 12), 256),
              "hello");

    // Every record that maps back to a heap record of its own comes back as
    // it went in; values under 9 bytes come back in the 8 bytes of an inline
    // heap record. (ISO travels in element 16 of 0x102D, where the heap
    // branch does not report it as a record of its own.)
    for (uint16_t id :
         {PROP_MN0005, PROP_MN0002, PROP_MN4_7,  PROP_MN1_3,      PROP_MN4_14, PROP_MN1_20,
          PROP_MN1_23, PROP_MN1_29, PROP_MN4_15, PROP_MN1_40,     PROP_MN1_42, PROP_MN0080,
          PROP_MN0013, PROP_MN0010, PROP_MAKE,   PROP_MN000F,     PROP_MN0090, PROP_ROTATION,
          PROP_MN00AE, PROP_MN00B4, PROP_MN00AA, PROP_ORIENTATION}) {
        // The ids are checked in both parses, so a record missing from the first cannot pass as an
        // equal absence.
        const auto *before = find(p.records, id);
        const auto *after = find(back.records, id);
        EXPECT_NE(before, nullptr) << id;
        EXPECT_NE(after, nullptr) << id;
        // A missing record has already been reported above; this guard lets the loop go on to the
        // other ids without using a null pointer.
        if (before && after) {
            Bytes expected = before->payload;
            // A 2-byte payload that returns as 8 bytes is expected to be the same 2 bytes and 6
            // zeros. If the returned size is not 8, no padding is allowed for and the payloads
            // must match exactly.
            if (expected.size() < 8)
                expected.resize(after->payload.size() == 8 ? 8 : expected.size(), 0);
            EXPECT_EQ(after->payload, expected) << "id " << id;
        }
    }
}

} // namespace

} // namespace output_round_trip_tests
