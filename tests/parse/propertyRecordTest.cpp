// Property records: one whole record per Write, sources taken from heap and
// Exif requests, and maker-note arrays bounded by what was delivered.
#include "propertyTestSupport.h"

#include <gtest/gtest.h>

using namespace kv::parse;

using fixtures::Bytes;
using property_test::ExactBlock;
using property_test::Sink;
using property_test::u16Bytes;
using testing_support::Call;

namespace {

// The same code is expected when a record's size does not fit in 32 bits, so callers cannot tell
// that case from a failed allocation.
constexpr int32_t kAllocFailed = 0x04000003;
// Expected when the stream stops taking bytes without reporting an error of its own.
constexpr int32_t kShortWrite = 0x040000A8;

TEST(PropertyRecord, IsOneWriteOfHeadAndPayload) {
    Sink sink;
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    // A record is a 2-byte id, a 4-byte length and the payload, all little-endian. The length
    // counts the payload alone: 5 here, though the record takes 11 bytes.
    ASSERT_EQ(toResult(kvParseWriteRecord(sink.stream(), PROP_IIM, payload, 5)), 0);
    ASSERT_EQ(toResult(kvParseWriteU16Record(sink.stream(), PROP_265, 0x1234)), 0);
    // Two records make two writes, so head and payload have to be joined before the stream is
    // called.
    EXPECT_EQ(sink.host.calls(Call::Write), 2);
    EXPECT_EQ(sink.host.data(), (Bytes{0x07, 0x01, 5, 0, 0, 0, 1, 2, 3, 4, 5, // id 263
                                       0x09, 0x01, 2, 0, 0, 0, 0x34, 0x12})); // id 265
    // The cast works because the struct has no padding: length lies at offset 2, directly after
    // the id. The unary plus passes a copy of each field, since EXPECT_EQ takes references and
    // those cannot bind to packed members.
    const auto *head = reinterpret_cast<const kvlPropertyRecord *>(sink.host.data().data());
    EXPECT_EQ(+head->id, PROP_IIM);
    EXPECT_EQ(+head->length, 5u);
}

TEST(PropertyRecord, ReportsStreamFailuresAndSkipsMissingStreams) {
    const uint8_t payload[4] = {};
    {
        Sink sink;
        sink.host.failCall(Call::Write, 1, 0x0400A0A0);
        EXPECT_EQ(toResult(kvParseWriteRecord(sink.stream(), 3, payload, 4)), 0x0400A0A0);
    }
    {
        Sink sink; // stores only part of the record and then nothing
        // The record is 6 + 4 = 10 bytes. The first write stores 4 of them, and the second stores
        // nothing and gives error code 0, so the writer itself must notice the shortfall.
        sink.host.setWritePiece(4);
        sink.host.failCall(Call::Write, 2, 0);
        EXPECT_EQ(toResult(kvParseWriteRecord(sink.stream(), 3, payload, 4)), kShortWrite);
    }
    {
        Sink sink;
        // A stream without a write callback counts as no stream at all: the record is dropped and
        // the result is success, as for the null stream below.
        sink.host.drop(Call::Write);
        EXPECT_EQ(toResult(kvParseWriteRecord(sink.stream(), 3, payload, 4)), 0);
        EXPECT_EQ(toResult(kvParseWriteRecord(nullptr, 3, payload, 4)), 0);
    }
}

TEST(PropertyRecord, RefusesPayloadsBeyond32Bits) {
    Sink sink;
    const uint8_t byte = 0;
    // Never read: the size is refused before anything is copied.
    EXPECT_EQ(
        toResult(kvParseWriteRecordParts(sink.stream(), 1, {{&byte, 0xFFFFFFF0u}, {&byte, 0x20}})),
        kAllocFailed);
    // The payload alone fits in 32 bits, but with the 6-byte head the total is 0x100000000, the
    // smallest size that does not.
    EXPECT_EQ(toResult(kvParseWriteRecord(sink.stream(), 1, &byte, 0xFFFFFFFAu)), kAllocFailed);
    EXPECT_EQ(sink.host.calls(Call::Write), 0);
}

// Requests as the readers leave them: found, delivered size, data directly
// in dest or behind the pointer dest holds.
TEST(PropertyRecord, TakesTheExifValueThenTheHeapValue) {
    uint8_t heapData[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    uint8_t exifData[2] = {0xE1, 0xE2};
    void *exifBlock = exifData;
    // The Exif value wins when it is both found and non-empty. The rows with exifFound 0 keep a
    // size of 2, so a size left in an unanswered request must not be taken for data.
    struct Case {
        const char *name;
        uint16_t exifFound;
        uint32_t exifSize;
        uint16_t heapFound;
        Bytes payload; // empty: no record
    } cases[] = {
        {"Exif found", 1, 2, 1, {0xE1, 0xE2}},
        {"Exif found with size 0 falls back to the heap", 1, 0, 1, {0xA1, 0xA2, 0xA3, 0xA4}},
        {"Exif not found", 0, 2, 1, {0xA1, 0xA2, 0xA3, 0xA4}},
        {"neither found", 0, 2, 0, {}},
    };
    for (const Case &c : cases) {
        Sink sink;
        kvlHeapRequest heap{0x1027, c.heapFound, heapData, 4};
        kvlExifRequest exif{
            EXIF_REQ_VALUE, 5, 3, c.exifFound, reinterpret_cast<uintptr_t>(&exifBlock),
            c.exifSize,     0};
        // The heap request is direct, the Exif request indirect: the flag
        // applies to whichever is taken, so give both in the form it names.
        kvlHeapRequest heapIndirect = heap;
        // With Delivery::Allocated, dest is the address of a pointer to the data, so the extra
        // variable supplies that level.
        void *heapBlock = heapData;
        heapIndirect.dest = &heapBlock;
        ASSERT_EQ(toResult(kvParseWritePropertyRecord(sink.stream(), PROP_MN0005, &heapIndirect,
                                                      &exif, Delivery::Allocated)),
                  0)
            << c.name;
        if (c.payload.empty()) {
            EXPECT_TRUE(sink.host.data().empty()) << c.name;
        } else {
            EXPECT_EQ(sink.only(PROP_MN0005).payload, c.payload) << c.name;
        }
    }
}

TEST(PropertyRecord, WritesNothingForAbsentData) {
    Sink sink;
    // The request claims 40 bytes were found, but the pointer behind dest is null. The size must
    // not be trusted without looking at the pointer.
    void *none = nullptr;
    kvlHeapRequest allocatedButMissing{0x1033, 1, &none, 40}; // reader could not allocate
    kvlExifRequest directNull{EXIF_REQ_VALUE, 15, 3, 1, 0, 8, 0};
    EXPECT_EQ(kvParseWritePropertyRecord(sink.stream(), 129, &allocatedButMissing, nullptr,
                                         Delivery::Allocated),
              Code::OK);
    EXPECT_EQ(
        kvParseWritePropertyRecord(sink.stream(), 129, nullptr, &directNull, Delivery::Direct),
        Code::OK);
    EXPECT_EQ(kvParseWritePropertyRecord(sink.stream(), 129, nullptr, nullptr, Delivery::Direct),
              Code::OK);
    // Absent data leaves no trace in the stream, not even a record of length 0, and still returns
    // OK.
    EXPECT_EQ(sink.host.calls(Call::Write), 0);
}

TEST(PropertyRecord, PrefixCutsTheHeapValue) {
    Sink sink;
    ExactBlock value(Bytes{1, 2, 3, 4, 5, 6});
    void *block = value.data();
    kvlHeapRequest entry{0x1881, 1, &block, 6};
    // The limit of 4 cuts the 6-byte value, and the record's length follows the cut. The same
    // request is used again below with a limit of 2, so writing must not alter it.
    ASSERT_EQ(kvParseWritePropertyPrefix(sink.stream(), PROP_MN0080, &entry, nullptr,
                                         Delivery::Allocated, 4),
              Code::OK);
    ASSERT_EQ(kvParseWritePropertyPrefix(sink.stream(), PROP_MN00AE, &entry, nullptr,
                                         Delivery::Allocated, 2),
              Code::OK);
    EXPECT_EQ(sink.only(PROP_MN0080).payload, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(sink.only(PROP_MN00AE).payload, (Bytes{1, 2}));
}

TEST(MakerNoteArray, SizeIsTheClaimBoundedByTheBytesDelivered) {
    // The claim is a byte count, two per element. Element 3 occupies bytes 6 and 7, so it needs a
    // size of 8: a claim of 7 hides it although the bytes are there. A single delivered byte
    // cannot even hold the claim, which gives size 0.
    struct Case {
        const char *name;
        Bytes bytes;
        uint32_t size;
        uint16_t element3;
    } cases[] = {
        {"claim equals delivery", fixtures::makerNoteArray(4, {{3, 7}}), 8, 7},
        {"claim beyond delivery", fixtures::makerNoteArray(4, {{3, 7}}, 200), 8, 7},
        {"claim short of element 3", fixtures::makerNoteArray(4, {{3, 7}}, 7), 7, 0},
        {"one byte delivered", Bytes{8}, 0, 0},
    };
    for (const Case &c : cases) {
        ExactBlock block(c.bytes);
        MakerArray a = block.array();
        EXPECT_EQ(a.size(), c.size) << c.name;
        EXPECT_EQ(a.at(3), c.element3) << c.name;
        EXPECT_EQ(a.at(100), 0) << c.name;
        // Element 100 would lie 200 bytes into a block of at most 8, so an unchecked write would
        // damage foreign memory.
        a.set(100, 1); // beyond: ignored
    }
    EXPECT_FALSE(MakerArray().present());
    EXPECT_EQ(MakerArray().size(), 0u);
}

TEST(MakerNoteArray, ComesFromHeapAndExifRequests) {
    // Ten elements make 20 bytes, and the value 3 sits in the last one, where a size that is too
    // small by one element would lose it.
    Bytes bytes = fixtures::makerNoteArray(10, {{9, 3}});
    ExactBlock block(bytes);
    void *pointer = block.data();
    kvlHeapRequest heapDirect{0x102D, 1, block.data(), 20};
    kvlExifRequest exifIndirect{
        EXIF_REQ_VALUE, 0x93, 3, 1, reinterpret_cast<uintptr_t>(&pointer), 20, 0};
    // The pointer and size stay valid in this copy; the found flag alone must make the value
    // absent.
    kvlExifRequest notFound = exifIndirect;
    notFound.found = 0;
    EXPECT_EQ(MakerArray(kvParseHeapValue(&heapDirect, Delivery::Direct)).at(9), 3);
    EXPECT_EQ(MakerArray(kvParseExifValue(&exifIndirect, Delivery::Allocated)).at(9), 3);
    EXPECT_FALSE(kvParseExifValue(&notFound, Delivery::Allocated).present());
    EXPECT_EQ(u16Element(block.value(), 9), 3);
    // Element 10 would begin at byte 20, exactly the end of the block, so it reads as 0.
    EXPECT_EQ(u16Element(block.value(), 10), 0);
}

} // namespace
