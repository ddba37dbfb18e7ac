// The raw files that raw objects are made over parse as their options say:
// each record's payload byte for byte, the model identifier, the full image
// size, the develop-parameter block in host order, the JF1 style block and
// the raw strip; requests the format cannot carry are refused.
#include "rawObjectFixtures.h"

#include "hostStream.h"
#include "propertyFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace raw_object_fixtures_tests {

using fixtures::Bytes;
using fixtures::DecodedRecord;
using fixtures::RawFileOptions;
using fixtures::RecordValue;
using testing_support::HostStream;
namespace model = fixtures::model;

namespace {

// The three failures come from different places: kUnrecognized from the unparseable file, kCorrupt
// from a TR2 asked for a raw strip it lacks, and kNothing from a maker note without the requested
// tag.
constexpr kvlResult kUnrecognized = 0x0400002C;
constexpr kvlResult kCorrupt = 0x0400002D;
constexpr kvlResult kNothing = 0x04000060;
constexpr uint8_t kFileTr2 = 15, kFileTrw = 1;

// What one parse yields. The records stay in the order in which they were written to the
// collecting stream, duplicates included, because record 133 can occur twice and its order is
// tested.
struct Parsed {
    kvlResult result = 0;
    PixmapInfo image{};
    std::vector<DecodedRecord> records;

    // The last record of the id, the one a reader that files records by id
    // keeps; null when there is none.
    const DecodedRecord *last(uint16_t id) const {
        // The loop runs on after a match, so a later duplicate replaces an earlier one. The
        // pointer leads into records and is good only while this Parsed lives unchanged.
        const DecodedRecord *found = nullptr;
        for (const DecodedRecord &r : records)
            if (r.id == id) found = &r;
        return found;
    }
};

// Parses a file as a raw object's creation does: one collecting stream
// stands for all three property streams.
Parsed parseRaw(const Bytes &file) {
    HostStream host(file), collector;
    kvlPixmapHead thumbnail{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    Parsed p;
    // The status is handed back unchecked, because the test of the unparseable file expects a
    // failure here.
    p.result = KVParseThumbnailFileStreamEx2(host.stream(), 0, &thumbnail, &p.image, nullptr,
                                             &capture, &exposure, collector.stream(),
                                             collector.stream(), collector.stream(), nullptr);
    bool complete = false;
    // Decoding also runs after a failed parse, so an empty collector has to count as completely
    // decoded too.
    p.records = fixtures::decodeRecords(collector.data(), &complete);
    EXPECT_TRUE(complete);
    return p;
}

// Writes the value little-endian and grows the buffer with zeros when it is too short. Putting
// 0xABCD at offset 10 of a 6-byte buffer gives 12 bytes: bytes 6 to 9 are zero, then CD AB.
void putU16(Bytes &b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The payload a record must carry: zeros of its length, the fixed bytes of
// its layout, then the values asked for.
Bytes expectedPayload(uint16_t record, const std::vector<RecordValue> &values, bool special) {
    // Payload length in bytes by record id. The lookup uses at(), which throws for an id not
    // listed, so a setting for a new record needs an entry here first.
    const std::map<uint16_t, size_t> lengths = {{6, 4},   {10, 18}, {43, 2},  {44, 2},  {57, 2},
                                                {32, 32}, {34, 28}, {68, 2},  {69, 44}, {70, 608},
                                                {132, 2}, {133, 2}, {134, 10}};
    Bytes b(lengths.at(record), 0);
    bool sizeSet = false;
    for (const RecordValue &v : values)
        if (v.record == record) {
            putU16(b, v.offset, v.value);
            sizeSet |= v.offset == 0;
        }
    // This runs after the values are placed, so the fixed elements win: element 0 is the record's
    // own length, 18, and a special model has 0xFFFF at offset 6 whatever was asked.
    if (record == 10) {
        putU16(b, 0, 18);
        if (special) putU16(b, 6, 0xFFFF);
    }
    // Records 32 and 34 open with their own byte length unless a value was given for offset 0.
    // Record 32 then starts with 20 00 and record 34 with 1C 00.
    if ((record == 32 || record == 34) && !sizeSet) putU16(b, 0, uint16_t(b.size()));
    return b;
}

// Lists the distinct record ids in order of first appearance, so a record with several values is
// compared once, as a whole.
std::vector<uint16_t> recordsOf(const std::vector<RecordValue> &values) {
    std::vector<uint16_t> ids;
    for (const RecordValue &v : values)
        if (std::find(ids.begin(), ids.end(), v.record) == ids.end()) ids.push_back(v.record);
    return ids;
}

// Settings of the records the develop library reads, i16 ones negative where
// the layout is signed.
const std::vector<RecordValue> kSettings = {
    {6, 0, 11},
    {6, 2, 0x1234},
    {10, 2, 0x0102},
    {10, 8, uint16_t(-2)},
    {10, 10, 2},
    {10, 12, uint16_t(-1)},
    {10, 16, 0x7FFF},
    {43, 0, 5},
    {44, 0, uint16_t(-3)},
    {57, 0, 1},
    {32, 18, 1},
    {32, 20, uint16_t(-5)},
    {32, 24, uint16_t(-4)},
    {32, 26, 6},
    {32, 28, 3},
    {32, 30, 4},
    {34, 2, 2},
    {34, 4, 5},
    {34, 16, 9},
    {34, 18, 6500},
    {34, 20, 0x86},
    {34, 24, uint16_t(-9)},
    {34, 26, 9},
    {68, 0, 7},
    {69, 32, uint16_t(-1)},
    {69, 42, 2},
    {70, 8, 2},
    {70, 8 + 150 * 3 + 148, 0xBEEF},
    {132, 0, 5200},
    {133, 0, 2},
    {134, 6, 3504},
    {134, 8, 2336},
};

// The expected payloads are little-endian for both file byte orders: a big-endian file must have
// its values swapped to host order while it is parsed.
TEST(RawObjectFixtures, Tr2RecordsCarryThePayloadsAsked) {
    struct Case {
        uint32_t modelId;
        bool bigEndian;
        std::vector<RecordValue> extra;
    };
    const Case cases[] = {
        {model::kJD1, false, {}},
        {model::kJF1[1], true, {}},
        // A model without the special flag keeps record 10's third value.
        {model::kUnknown, false, {{10, 6, 0x0303}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.modelId << " bigEndian " << c.bigEndian);
        RawFileOptions o;
        o.modelId = c.modelId;
        o.bigEndian = c.bigEndian;
        // The setting at 8 + 150 * 3 + 148 = 606 fills the last two of record 70's 608 bytes, so
        // the far end of the longest payload is covered as well.
        o.values = kSettings;
        // Only the unknown model gets a value for record 10 at offset 6, because the builder
        // refuses that value for a special model.
        o.values.insert(o.values.end(), c.extra.begin(), c.extra.end());
        const Parsed p = parseRaw(fixtures::rawTr2File(o));
        ASSERT_EQ(p.result, 0u);
        for (uint16_t id : recordsOf(o.values)) {
            SCOPED_TRACE(id);
            const DecodedRecord *r = p.last(id);
            ASSERT_NE(r, nullptr);
            // Comparing whole payloads also proves that the elements nobody set are zero. The last
            // argument is true for the two known models and false for the unknown one.
            EXPECT_EQ(r->payload, expectedPayload(id, o.values, c.modelId != model::kUnknown));
        }
    }
}

// One value for record 43 has to bring in records 10 and 44 and leave the others listed here
// absent.
TEST(RawObjectFixtures, RecordsAreWrittenOnlyWhenAsked) {
    RawFileOptions o;
    o.values = {{43, 0, 5}};
    const Parsed p = parseRaw(fixtures::rawTr2File(o));
    ASSERT_EQ(p.result, 0u);
    // Records 10 and 44 share record 43's source.
    for (uint16_t id : {10, 43, 44}) EXPECT_NE(p.last(id), nullptr) << id;
    for (uint16_t id : {6, 32, 34, 57, 68, 69, 70, 71, 132, 133, 134})
        EXPECT_EQ(p.last(id), nullptr) << id;

    // Without a model id the file must yield no record 58, rather than one holding zero.
    o.modelId.reset();
    EXPECT_EQ(parseRaw(fixtures::rawTr2File(o)).last(58), nullptr);
}

// Payloads given whole must come back byte for byte even from a big-endian file, with single
// values then laid over them.
TEST(RawObjectFixtures, WholePayloadsAreKeptAsGivenAndPatchedByValues) {
    RawFileOptions o;
    o.modelId = model::kJF1[0];
    o.bigEndian = true;
    o.recordBytes = {{68, fixtures::countingBytes(21708, 3)},
                     {69, fixtures::countingBytes(44, 5)},
                     {70, fixtures::countingBytes(608, 7)},
                     {32, fixtures::countingBytes(6, 9)}};
    // The second value lies past the 6 bytes given for record 32, so that payload must grow to 12
    // bytes with zeros in the gap instead of being refused.
    o.values = {{70, 8 + 150, 0}, {32, 10, 0xABCD}};
    const Parsed p = parseRaw(fixtures::rawTr2File(o));
    ASSERT_EQ(p.result, 0u);
    // The expectation is a copy of the given bytes with the same patch applied, so the builder's
    // own patching is checked against putU16.
    Bytes curves = o.recordBytes[70];
    putU16(curves, 8 + 150, 0);
    Bytes shortArray = o.recordBytes[32]; // element 0 stays as given
    putU16(shortArray, 10, 0xABCD);
    const std::map<uint16_t, Bytes> expected = {
        {68, o.recordBytes[68]}, {69, o.recordBytes[69]}, {70, curves}, {32, shortArray}};
    for (const auto &[id, payload] : expected) {
        ASSERT_NE(p.last(id), nullptr) << id;
        EXPECT_EQ(p.last(id)->payload, payload) << id;
    }
}

TEST(RawObjectFixtures, ModelIdAndFullImageSizeOfTheNewerGenerations) {
    struct Case {
        uint32_t modelId;
        uint16_t width, height;
    };
    const Case cases[] = {{model::kJD1, 3504, 2336},    {model::kJD2, 4368, 2912},
                          {model::kJE1, 3888, 2592},    {model::kJE2, 5616, 3744},
                          {model::kJF1[0], 4752, 3168}, {model::kJF1[1], 5184, 3456},
                          {model::kUnknown, 640, 480}};
    bool bigEndian = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.modelId);
        RawFileOptions o;
        o.modelId = c.modelId;
        o.width = c.width;
        o.height = c.height;
        // The flag flips before it is used, so the first model is written big-endian and the byte
        // order then alternates from case to case.
        o.bigEndian = bigEndian = !bigEndian;
        const Parsed p = parseRaw(fixtures::rawTr2File(o));
        ASSERT_EQ(p.result, 0u);
        // The unary plus turns the member into a plain value, so the macro binds to a temporary
        // and not to the struct's field.
        EXPECT_EQ(+p.image.fileType, kFileTr2);
        EXPECT_EQ(+p.image.width2, c.width);
        EXPECT_EQ(+p.image.height2, c.height);
        ASSERT_NE(p.last(58), nullptr);
        // The size is asserted first because u32 needs four bytes to read.
        ASSERT_EQ(p.last(58)->payload.size(), 4u);
        EXPECT_EQ(p.last(58)->u32(), c.modelId);
    }
    // These defaults are what a test gets when it leaves the dimensions alone, so a change to them
    // should be noticed here.
    EXPECT_EQ(RawFileOptions{}.width, 3504);
    EXPECT_EQ(RawFileOptions{}.height, 2336);
}

// kvParseGetOptionAreaData with a buffer of the capacity, which is filled
// from a sentinel so that an overrun shows.
struct OptionArea {
    // The size is the one reported by the call without a buffer. It can exceed the number of bytes
    // held here, which stops at the capacity.
    kvlResult result = 0;
    uint32_t size = 0;
    Bytes bytes;
    bool overrun = false;
};
OptionArea optionArea(const Bytes &file, uint32_t capacity) {
    OptionArea a;
    HostStream sizing(file);
    // A null buffer asks only for the size. The later read uses a second stream over the same
    // file, so it does not depend on where this call left the first.
    a.result = kvParseGetOptionAreaData(sizing.stream(), &a.size, nullptr);
    if (capacity == 0) return a;
    // Sixteen guard bytes follow the capacity. The whole buffer starts as 0xA5, and a guard byte
    // with another value marks an overrun.
    Bytes buffer(capacity + 16, 0xA5);
    // The capacity goes in through a separate variable, so the size from the first call stays
    // intact for the caller.
    uint32_t size = capacity;
    HostStream reading(file);
    EXPECT_EQ(kvParseGetOptionAreaData(reading.stream(), &size, buffer.data()), a.result);
    a.overrun =
        !std::all_of(buffer.begin() + capacity, buffer.end(), [](uint8_t b) { return b == 0xA5; });
    // For a 10-byte record only 10 bytes are taken although the buffer is larger; for one of 9000
    // bytes the capacity is the limit.
    a.bytes.assign(buffer.begin(), buffer.begin() + std::min(capacity, a.size));
    return a;
}

TEST(RawObjectFixtures, DevelopParametersComeBackInHostOrder) {
    const uint32_t capacity = fixtures::kDevelopParamsSize;
    // A record of 10 bytes ends in two bytes that are no whole word; one of
    // 9000 bytes is longer than the develop library's slot.
    for (size_t length : {fixtures::kDevelopParamsSize, size_t(10), size_t(9000)}) {
        SCOPED_TRACE(length);
        RawFileOptions o;
        o.developParams = fixtures::countingBytes(length, 0x21);
        const Bytes file = fixtures::rawTr2File(o);
        EXPECT_EQ(parseRaw(file).result, 0u);
        const OptionArea a = optionArea(file, capacity);
        EXPECT_EQ(a.result, 0u);
        // The reported size is the record's full length even where the copy is cut short, so a
        // caller can tell that data was left out.
        EXPECT_EQ(a.size, length);
        EXPECT_FALSE(a.overrun);
        const Bytes &given = *o.developParams;
        EXPECT_EQ(a.bytes,
                  Bytes(given.begin(), given.begin() + std::min<size_t>(length, capacity)));
    }
    // The file keeps the words big-endian: the record's data follows the
    // block head FF FF 00 F1, its length and the record head {00 01, length}.
    RawFileOptions o;
    o.developParams = Bytes{1, 2, 3, 4, 5, 6};
    const Bytes file = fixtures::rawTr2File(o);
    // The block length of 12 covers the 6-byte record head and the 6 data bytes. The record head
    // repeats the data length, 6, on its own.
    const Bytes head = {0xFF, 0xFF, 0x00, 0xF1, 0, 0, 0, 12, 0, 1, 0, 0, 0, 6};
    const auto at = std::search(file.begin(), file.end(), head.begin(), head.end());
    ASSERT_NE(at, file.end());
    // The data starts after the 14 head bytes. The word 1 2 3 4 is stored reversed, while the
    // trailing 5 and 6 fill no whole word and keep their order.
    EXPECT_EQ(Bytes(at + 14, at + 20), (Bytes{4, 3, 2, 1, 5, 6}));

    o.developParams.reset();
    // A file without the block is no error: the call succeeds and reports a size of zero.
    const OptionArea none = optionArea(fixtures::rawTr2File(o), 0);
    EXPECT_EQ(none.result, 0u);
    EXPECT_EQ(none.size, 0u);
}

TEST(RawObjectFixtures, StyleBlockIsMakerNoteTag4005) {
    RawFileOptions o;
    o.modelId = model::kJF1[0];
    for (bool bigEndian : {false, true}) {
        o.bigEndian = bigEndian;
        o.styleBlock = fixtures::countingBytes(fixtures::kStyleBlockSize, 0x40);
        HostStream host(fixtures::rawTr2File(o));
        Bytes block(fixtures::kStyleBlockSize, 0);
        uint16_t type = 0;
        // The count carries the buffer's capacity into the call and the number of elements out of
        // it.
        uint32_t count = uint32_t(block.size());
        EXPECT_EQ(kvParseGetTagData(host.stream(), 0x4005, 1, &type, &count, block.data()), 0u);
        // Type 7 is TIFF's UNDEFINED, raw bytes without a byte order, so the block must be
        // identical in both kinds of file.
        EXPECT_EQ(type, 7);
        EXPECT_EQ(count, fixtures::kStyleBlockSize);
        EXPECT_EQ(block, *o.styleBlock);
    }
    o.styleBlock.reset();
    HostStream host(fixtures::rawTr2File(o));
    Bytes block(16, 0);
    uint16_t type = 9;
    // The count starts at 16, so the zero checked below must have been written by the call.
    uint32_t count = uint32_t(block.size());
    EXPECT_EQ(kvParseGetTagData(host.stream(), 0x4005, 1, &type, &count, block.data()), kNothing);
    EXPECT_EQ(count, 0u);
}

TEST(RawObjectFixtures, RawStripPresentOrAbsent) {
    RawFileOptions o;
    // With data behind the strip, its last byte is not the file's last byte, so the byte count has
    // to be exact for the end marker to be found.
    o.developParams = Bytes(fixtures::kDevelopParamsSize, 0); // a trailer behind the strip
    Bytes file = fixtures::rawTr2File(o);
    HostStream host(file);
    kvlMainImageInfo info{};
    ASSERT_EQ(kvParseGetMainImageFromTR2(host.stream(), &info, nullptr), 0u);
    ASSERT_GT(+info.stripByteCount, 4u);
    // The sum is taken in 64 bits so that a large offset cannot wrap round. This bound also guards
    // the indexing below.
    ASSERT_LE(uint64_t(info.stripOffset) + info.stripByteCount, file.size());
    // The strip is the lossless JPEG: SOI at its start, EOI at its end.
    EXPECT_EQ(file[info.stripOffset], 0xFF);
    EXPECT_EQ(file[info.stripOffset + 1], 0xD8);
    EXPECT_EQ(file[info.stripOffset + info.stripByteCount - 1], 0xD9);

    // Leaving out the strip breaks only the main image lookup. Parsing the records and the
    // thumbnail must still succeed.
    o.rawStrip = false;
    file = fixtures::rawTr2File(o);
    HostStream without(file);
    info = {};
    EXPECT_EQ(kvParseGetMainImageFromTR2(without.stream(), &info, nullptr), kCorrupt);
    EXPECT_EQ(parseRaw(file).result, 0u);
}

TEST(RawObjectFixtures, FileOwnRecord133FollowsTheOneDerivedFromRecord69) {
    // Record 34 +20 = 6 picks elements 16, 17 and 18 of record 69 (bytes 32
    // to 37): 18 becomes a record 133, 16 and 17 fill record 10 +10 and
    // record 44 where those hold 0x7FFF.
    RawFileOptions o;
    o.values = {{34, 20, 6}, {69, 32, 0x0101}, {69, 34, 0x0202},
                {69, 36, 2}, {10, 10, 0x7FFF}, {44, 0, 0x7FFF}};
    Parsed p = parseRaw(fixtures::rawTr2File(o));
    ASSERT_EQ(p.result, 0u);
    ASSERT_NE(p.last(133), nullptr);
    EXPECT_EQ(p.last(133)->u16(), 2);
    EXPECT_EQ(p.last(10)->u16(10), 0x0101);
    EXPECT_EQ(p.last(44)->u16(), 0x0202);

    // The derived record still holds 2, so reading 1 as the last record 133 shows that the file's
    // own record comes later.
    o.values.push_back({133, 0, 1});
    p = parseRaw(fixtures::rawTr2File(o));
    ASSERT_NE(p.last(133), nullptr);
    EXPECT_EQ(p.last(133)->u16(), 1);
}

TEST(RawObjectFixtures, TrwRecordsOfTheOlderGenerations) {
    const std::vector<uint32_t> models = {
        model::kJA1[0], model::kJA1[1], model::kJB1[0], model::kJB1[1], model::kJB1[2],
        model::kJC1[0], model::kJC1[1], model::kJC1[2], model::kJC2[0], model::kJC2[1]};
    const std::vector<RecordValue> settings = {
        {6, 0, 9},     {10, 8, uint16_t(-1)},  {10, 12, 2}, {34, 4, 3},     {34, 16, 255},
        {34, 20, 4},   {34, 22, uint16_t(-3)}, {44, 0, 1},  {132, 0, 5500}, {133, 0, 2},
        {134, 6, 1536}};
    bool bigEndian = true;
    for (uint32_t id : models) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        RawFileOptions o;
        o.modelId = id;
        o.width = 3072;
        o.height = 2048;
        // The flag starts as true and flips before use, so the first model is written
        // little-endian.
        o.bigEndian = bigEndian = !bigEndian;
        o.values = settings;
        o.heapRecords = {fixtures::HeapRecord::u16(0x108B, {0, 1, 0xFFFE})}; // record 39
        const Parsed p = parseRaw(fixtures::rawTrwFile(o));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(+p.image.fileType, kFileTrw);
        EXPECT_EQ(+p.image.width2, 3072);
        EXPECT_EQ(+p.image.height2, 2048);
        ASSERT_NE(p.last(58), nullptr);
        EXPECT_EQ(p.last(58)->payload.size(), 4u);
        EXPECT_EQ(p.last(58)->u32(), id);
        // Special models are recognised here by id: two particular values, or the top bit set. For
        // these, record 10 must hold 0xFFFF at offset 6.
        const bool special = id == 0x01C30000 || id == 0x01A52000 || (id & 0x80000000u) != 0;
        for (uint16_t record : recordsOf(settings)) {
            SCOPED_TRACE(record);
            ASSERT_NE(p.last(record), nullptr);
            EXPECT_EQ(p.last(record)->payload, expectedPayload(record, settings, special));
        }
        ASSERT_NE(p.last(39), nullptr);
        // The values 0, 1 and 0xFFFE in host order, two bytes each, whichever byte order the file
        // had.
        EXPECT_EQ(p.last(39)->payload, (Bytes{0, 0, 1, 0, 0xFE, 0xFF}));
    }
}

TEST(RawObjectFixtures, UnknownModelsAndUnparseableFiles) {
    RawFileOptions o;
    o.modelId = model::kUnknown;
    // An id outside the known models must not stop the parse in either format, and it is passed on
    // as it is.
    for (const Bytes &file : {fixtures::rawTr2File(o), fixtures::rawTrwFile(o)}) {
        const Parsed p = parseRaw(file);
        ASSERT_EQ(p.result, 0u);
        ASSERT_NE(p.last(58), nullptr);
        EXPECT_EQ(p.last(58)->u32(), model::kUnknown);
    }
    const Parsed p = parseRaw(fixtures::unparseableRawFile());
    EXPECT_EQ(p.result, kUnrecognized);
    // A refused file must leave nothing behind in the property streams.
    EXPECT_TRUE(p.records.empty());
}

TEST(RawObjectFixtures, RequestsTheFormatCannotCarryAreRefused) {
    using Edit = void (*)(RawFileOptions &);
    struct Case {
        const char *what;
        bool trw;
        Edit edit;
    };
    // Offsets are checked against the record lengths: record 10 ends at 18 bytes, so 16 is its
    // last offset, and record 6 ends at 4, so 2 is. Some requests depend on the format: record 57
    // is accepted in a TR2 but refused in a TRW.
    const Case cases[] = {
        {"odd offset", false,
         [](RawFileOptions &o) {
             o.values = {{34, 3, 1}};
         }},
        {"record 10's byte count", false,
         [](RawFileOptions &o) {
             o.values = {{10, 0, 1}};
         }},
        {"record 10 +6 of a special model", false,
         [](RawFileOptions &o) {
             // The default model counts as special, so offset 6 is fixed. The same offset is
             // accepted for the unknown model.
             o.values = {{10, 6, 1}};
         }},
        {"past record 10", false,
         [](RawFileOptions &o) {
             o.values = {{10, 18, 1}};
         }},
        {"past record 6", false,
         [](RawFileOptions &o) {
             o.values = {{6, 4, 1}};
         }},
        {"past record 43", false,
         [](RawFileOptions &o) {
             o.values = {{43, 2, 1}};
         }},
        {"the model id as a value", false,
         [](RawFileOptions &o) {
             o.values = {{58, 0, 1}};
         }},
        {"record 71 as a value", false,
         [](RawFileOptions &o) {
             o.values = {{71, 0, 1}};
         }},
        {"bytes of a fixed layout", false,
         [](RawFileOptions &o) {
             // Record 10 has fixed elements, so whole bytes are refused even at its proper length
             // of 18.
             o.recordBytes = {{10, Bytes(18, 0)}};
         }},
        {"odd length", false,
         [](RawFileOptions &o) {
             o.recordBytes = {{69, Bytes(5, 0)}};
         }},
        {"empty payload", false,
         [](RawFileOptions &o) {
             o.recordBytes = {{70, Bytes()}};
         }},
        {"heap records in a TR2", false,
         [](RawFileOptions &o) { o.heapRecords = {fixtures::HeapRecord::u16(0x108B, {1})}; }},
        {"colour space in a TRW", true,
         [](RawFileOptions &o) {
             o.values = {{57, 0, 1}};
         }},
        {"record 132 of 4 bytes in a TRW", true,
         [](RawFileOptions &o) {
             o.values = {{132, 2, 1}};
         }},
        {"develop parameters in a TRW", true,
         [](RawFileOptions &o) { o.developParams = Bytes(8, 0); }},
        {"style block in a TRW", true, [](RawFileOptions &o) { o.styleBlock = Bytes(8, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case leave the single edit as the only possible cause of the
        // exception.
        RawFileOptions o;
        c.edit(o);
        if (c.trw) {
            EXPECT_THROW(fixtures::rawTrwFile(o), std::invalid_argument);
        } else {
            EXPECT_THROW(fixtures::rawTr2File(o), std::invalid_argument);
        }
    }
}

} // namespace

} // namespace raw_object_fixtures_tests
