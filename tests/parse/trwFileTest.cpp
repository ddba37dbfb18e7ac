// The TRW reader: header, trailer and record table checked against the file
// before anything is allocated, record requests, the in-place write-back of
// the properties and the copy of a record.
#include "probe/trwFile.h"

#include "exifTestSupport.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace trw_file_tests {

using namespace kv::parse;

using exif_test::StreamFile;
using fixtures::Bytes;
using fixtures::HeapRecord;
using testing_support::Call;

namespace {

namespace tag = fixtures::heaptag;

// A file built from these has them as a heap of their own, nested as record 0x300A.
const std::vector<HeapRecord> kProperties = {fixtures::heapFormatRecord(2),
                                             fixtures::heapCameraRecord("Tavex", "Tavex R1")};
const Bytes kPreview(300, 0x5C);

// A TRW file with a preview record, an inline record and the properties.
Bytes trwWithPreview(bool bigEndian, fixtures::HeapLayout *layout = nullptr,
                     uint32_t headerLength = 26) {
    // The record order below fixes the layout indices the tests use: offsets[0] is the preview,
    // offsets[1] the inline record and offsets[2] the properties.
    fixtures::HeapFileOptions options;
    options.type = "TVDR";
    options.bigEndian = bigEndian;
    options.headerLength = headerLength;
    return fixtures::heapFile({HeapRecord::bytes(tag::kBytes | 7, kPreview),
                               HeapRecord::u32(tag::kInline | tag::kU32 | 3, {0x01020304}),
                               HeapRecord::subHeap(0x300A, kProperties)},
                              options, {}, layout);
}

// The lists in these tests end with a request of tag 0, since the call is given no count.
kvlTrwRequest request(uint16_t t, uint32_t read) {
    return kvlTrwRequest{t, 7, 0, 0, read, nullptr};
}

// Stores v low byte first whatever the host's byte order, so 25 becomes 19 00 00 00. An offset too
// near the end throws from at() rather than writing past the buffer.
void patch32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

} // namespace

TEST(TrwFile, ServesTopLevelRecordsAtTheirFilePositions) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        fixtures::HeapLayout layout;
        // Longer than the default 26, so a position worked out from a fixed header length would be
        // 14 bytes short.
        const uint32_t h = 40;
        StreamFile file(trwWithPreview(bigEndian, &layout, h));
        kvlTrwFile trw;
        ASSERT_EQ(kvParseTrwOpen(file.source, "TVDR", &trw), Code::OK);
        EXPECT_EQ(trw.headerLength, h);
        EXPECT_EQ(trw.version, 0x00010002u);
        EXPECT_EQ(trw.bigEndian, bigEndian ? 1 : 0);

        // The requests need not follow file order: the properties come before the inline record.
        // The inline record is asked for without the kInline bit it was written with and must
        // still match.
        kvlTrwRequest list[] = {request(tag::kBytes | 7, 1), request(0x300A, 0), request(0x0815, 1),
                                request(tag::kU32 | 3, 1), request(0, 0)};
        ASSERT_EQ(kvParseTrwRequest(&trw, list), Code::OK);
        // Closing before the blocks are examined shows that they belong to the caller and outlive
        // the reader.
        kvParseTrwClose(&trw);

        EXPECT_EQ(list[0].found, 1u);
        EXPECT_EQ(list[0].position, h + layout.offsets[0]);
        ASSERT_EQ(list[0].size, kPreview.size());
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(list[0].block),
                        static_cast<uint8_t *>(list[0].block) + 300),
                  kPreview);
        EXPECT_EQ(list[1].found, 1u);
        EXPECT_EQ(list[1].position, h + layout.offsets[2]);
        EXPECT_EQ(list[1].block, nullptr) << "read 0 reads nothing";
        EXPECT_EQ(list[2].found, 0u);
        EXPECT_EQ(list[2].block, nullptr);
        // An inline record's value lies in its table entry.
        EXPECT_EQ(list[3].position, h + layout.offsets[1]);
        // The whole 8-byte value field comes back although the record holds one 4-byte number, so
        // only the first four bytes are compared below.
        EXPECT_EQ(list[3].size, 8u);
        const uint8_t expected[4] = {1, 2, 3, 4};
        const uint8_t *value = static_cast<uint8_t *>(list[3].block);
        // Values are returned in the file's byte order: 0x01020304 reads 01 02 03 04 in a
        // big-endian file and 04 03 02 01 in a little-endian one.
        EXPECT_EQ(std::memcmp(value, bigEndian ? expected : Bytes{4, 3, 2, 1}.data(), 4), 0);
        // The absent record and the end marker still hold null here, so the loop needs no check
        // for found.
        for (kvlTrwRequest &r : list) kvlFree(r.block);
    }
}

TEST(TrwFile, RefusesDamagedFilesBeforeReadingTheirTable) {
    const Bytes good = fixtures::trwFile(kProperties);
    auto shaped = [](const fixtures::HeapShape &shape) {
        return fixtures::heapFile({HeapRecord::subHeap(0x300A, kProperties)}, {"TVDR"}, shape);
    };
    fixtures::HeapShape hugeCount;
    // The heap holds one record, so a table of 60000 entries runs far past the end of the file.
    hugeCount.count = 60000;
    fixtures::HeapShape hugeTrailer;
    hugeTrailer.trailer = 0xFFFFFFF0;
    fixtures::HeapShape gap;
    gap.dataGap = 4;

    struct Case {
        const char *name;
        Bytes file;
        Status status;
    };
    std::vector<Case> cases = {
        {"another heap type", fixtures::heapFile({HeapRecord::subHeap(0x300A, kProperties)}),
         Code::NOT_THIS_FORMAT},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 25), Code::NOT_THIS_FORMAT},
        {"no byte-order mark", good, Code::NOT_THIS_FORMAT},
        {"header length 25", good, Code::NOT_THIS_FORMAT},
        {"header length beyond the file", good, Code::NOT_THIS_FORMAT},
        {"header length that wraps", good, Code::NOT_THIS_FORMAT},
        {"trailer beyond the heap", shaped(hugeTrailer), Code::NOT_THIS_FORMAT},
        {"table beyond the file", shaped(hugeCount), Code::CORRUPT},
        {"gap in the data area", shaped(gap), Code::CORRUPT},
        {"record beyond the data area",
         fixtures::heapFile({HeapRecord::subHeap(0x300A, kProperties).withEntry(0xFFFFFFF0, 0)},
                            {"TVDR"}),
         Code::CORRUPT},
    };
    // These edits pick cases by index, so a new case belongs at the end of the list or the indices
    // must move with it.
    cases[2].file[0] = 'X';
    // One less than the 26 bytes of the shortest header used here.
    patch32(cases[3].file, 2, 25);
    // Leaves just 5 bytes after the header for the whole heap.
    patch32(cases[4].file, 2, uint32_t(good.size()) - 5);
    // A 32-bit sum with this length can wrap to a small number: 0xFFFFFFF0 + 26 gives 10, which
    // would pass a plain bounds check.
    patch32(cases[5].file, 2, 0xFFFFFFF0);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFile file(c.file);
        kvlTrwFile trw;
        EXPECT_EQ(kvParseTrwOpen(file.source, "TVDR", &trw), c.status);
        // trw gets no initial value here, so a failed open must itself set the table to null.
        // Nothing is then left to close.
        EXPECT_EQ(trw.table.table, nullptr);
    }
    // The table's extent is checked before the table is read: header,
    // trailer and count word are the only reads.
    StreamFile file(shaped(hugeCount));
    kvlTrwFile trw;
    EXPECT_NE(kvParseTrwOpen(file.source, "TVDR", &trw), Code::OK);
    EXPECT_EQ(file.host.calls(Call::Read), 3);
}

TEST(TrwFile, FailedRequestLeavesNoBlockBehind) {
    const Bytes bytes = trwWithPreview(false);
    StreamFile file(bytes);
    kvlTrwFile trw;
    ASSERT_EQ(kvParseTrwOpen(file.source, "TVDR", &trw), Code::OK);
    kvlTrwRequest list[] = {request(tag::kBytes | 7, 1), request(0x300A, 1), request(0, 0)};
    // Armed after the open, so that the open's own reads succeed and the preview is already loaded
    // when the properties fail.
    file.host.failCall(Call::Read, 2, 39); // the second value's read
    EXPECT_EQ(kvParseTrwRequest(&trw, list), Code::STREAM_ERROR);
    kvParseTrwClose(&trw);
    // This block had been filled before the failure, so the request has to free it and reset the
    // pointer. The test frees nothing itself.
    EXPECT_EQ(list[0].block, nullptr);
    EXPECT_EQ(list[1].block, nullptr);
}

TEST(TrwFile, WritesEditedPropertiesBackInPlace) {
    fixtures::HeapLayout layout;
    const Bytes original = trwWithPreview(true, &layout);
    StreamFile file(original);
    kvlHeapObject heap{};
    ASSERT_EQ(kvParseProbeTrw(file.source, &heap), Code::OK);
    // Flipping all bits guarantees a changed byte whatever value was there.
    heap.heapStart[0] ^= 0xFF;
    ASSERT_EQ(kvParseTrwWriteProps(file.source, &heap), Code::OK);
    Bytes expected = original;
    // 26 is the default header length. Comparing the whole file then shows that no byte outside
    // the edit moved.
    expected[26 + layout.offsets[2]] ^= 0xFF;
    EXPECT_EQ(file.host.data(), expected);

    // A heap of another size would run over its neighbours: refused.
    heap.heapLength -= 2;
    EXPECT_EQ(kvParseTrwWriteProps(file.source, &heap), Code::LENGTH_MISMATCH);
    EXPECT_EQ(file.host.data(), expected);
    // Restored so that the next refusal comes from the missing properties record and not from the
    // length.
    heap.heapLength += 2;

    StreamFile noProperties(fixtures::heapFile({HeapRecord::bytes(7, kPreview)}, {"TVDR"}));
    EXPECT_EQ(kvParseTrwWriteProps(noProperties.source, &heap), Code::NOT_THIS_FORMAT);
    // The allocation is freed through block; heapStart is only the place where the heap's bytes
    // begin.
    kvlFree(heap.block);
}

TEST(TrwFile, CopiesARecordIntoATruncatedOutput) {
    const Bytes bytes =
        fixtures::trwFile(kProperties, false,
                          {HeapRecord::bytes(tag::kBytes | 7, kPreview), HeapRecord::bytes(8, {})});
    {
        // The old output is 200 bytes longer than the preview, so without truncation a tail of
        // 0xEE would remain.
        StreamFile source(bytes), output(Bytes(500, 0xEE));
        ASSERT_EQ(kvParseTrwCopyRecord(source.source, tag::kBytes | 7, output.source), Code::OK);
        EXPECT_EQ(output.host.data(), kPreview);
        EXPECT_EQ(output.host.lastOpenMode(), KVL_OPEN_CREATE);
        EXPECT_FALSE(output.host.isOpen());
    }
    // Record 8 is in the file but has no bytes, and is reported just like a tag that is not there.
    for (uint16_t missing : {uint16_t(0x0815), uint16_t(8)}) {
        SCOPED_TRACE(missing == 8 ? "empty record" : "absent record");
        StreamFile source(bytes), output(Bytes(5, 0xEE));
        EXPECT_EQ(kvParseTrwCopyRecord(source.source, missing, output.source), Code::NOT_FOUND);
        // The record is looked up before the output is opened, so an existing output keeps its
        // contents when there is nothing to copy.
        EXPECT_EQ(output.host.calls(Call::Open), 0);
    }
    // The output's open, write and close failures are all reported.
    for (Call failing : {Call::Open, Call::Write, Call::Close}) {
        StreamFile source(bytes), output(Bytes{});
        output.host.failCall(failing, 1, 40);
        EXPECT_EQ(kvParseTrwCopyRecord(source.source, tag::kBytes | 7, output.source),
                  Code::STREAM_ERROR);
        EXPECT_EQ(output.source.hostError(), 40);
        // The 300 bytes go out in one write. A failed open stops the copy before it, and a failed
        // write is not tried again.
        EXPECT_EQ(output.host.calls(Call::Write), failing == Call::Open ? 0 : 1);
    }
}

} // namespace trw_file_tests
