// The heap walk and kvParseHeapObject: request lists, sub-heaps, byte order,
// text cutting, reader-allocated values and damaged heaps.
#include "failingAllocations.h"
#include "heap/heapObject.h"
#include "heapFixtures.h"
#include "publicNumbers.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <unistd.h>

using namespace kv::parse;
using namespace testing_support::result;

using fixtures::Bytes;
using fixtures::HeapRecord;
using fixtures::HeapShape;
namespace tag = fixtures::heaptag;

namespace {

// A bare heap (header length 0) in an SDK block, as the TRW probe hands one out.
class HeapBlock {
public:
    // Copies the heap into a block of its own and uses that block as both the allocation and the
    // heap start, since there is no header to skip. The constructor that takes records builds the
    // bytes first and then delegates here, so allocation and cleanup are written once.
    HeapBlock(const Bytes &heap, bool bigEndian) {
        auto *block = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(heap.size())));
        std::memcpy(block, heap.data(), heap.size());
        object_ = kvlHeapObject{block,
                                0,
                                0x00010002,
                                {'T', 'V', 'D', 'R', 0},
                                block,
                                static_cast<uint32_t>(heap.size()),
                                uint16_t(bigEndian ? 1 : 0)};
    }
    HeapBlock(const std::vector<HeapRecord> &records, bool bigEndian)
        : HeapBlock(fixtures::buildHeap(records, bigEndian), bigEndian) {}
    ~HeapBlock() { kvlFree(object_.block); }
    // The destructor frees the raw pointer in object_, so a copied HeapBlock would free the same
    // block a second time.
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;

    const kvlHeapObject &object() const { return object_; }
    // Returns a copy of the heap rather than a view, so a test can take it before a walk and
    // compare it with the bytes found afterwards.
    Bytes bytes() const { return Bytes(object_.heapStart, object_.heapStart + object_.heapLength); }

private:
    kvlHeapObject object_{};
};

// Builds a request whose found member starts at 1, so a test that expects 0 shows that the walk
// cleared it. With a size of 0, dest is either null, to learn just the record's size, or the
// address of a pointer that can receive a new block.
kvlHeapRequest request(uint16_t t, void *dest = nullptr, uint32_t size = 0) {
    return kvlHeapRequest{t, 1, dest, size};
}
// Closes one level of a request list. The requests after a sub-heap request form its nested list,
// which needs a kEnd of its own, so a list ending inside one sub-heap closes with two.
const kvlHeapRequest kEnd{0, 0, nullptr, 0};

// Copies n values, not n bytes, out of a byte buffer that may not be aligned for them; p must have
// n * 2 readable bytes. The values are taken in host order, so a comparison fails if the walk left
// them in file order.
std::vector<uint16_t> u16s(const uint8_t *p, size_t n) {
    std::vector<uint16_t> v(n);
    std::memcpy(v.data(), p, n * 2);
    return v;
}
std::vector<uint32_t> u32s(const uint8_t *p, size_t n) {
    std::vector<uint32_t> v(n);
    std::memcpy(v.data(), p, n * 4);
    return v;
}

// A heap that nests `levels` sub-heaps, the innermost holding one u16 record.
HeapRecord nested(int levels) {
    // Builds from the inside out: levels == 0 gives the bare record, and each pass wraps the
    // result in one more sub-heap. The wrappers share one tag, so a list reaches the record by
    // repeating the same request.
    HeapRecord inner = HeapRecord::u16(tag::kInline | tag::kU16 | 1, {0x0102});
    for (int i = 0; i < levels; ++i) inner = HeapRecord::subHeap(tag::kSubHeap | 3, {inner});
    return inner;
}

} // namespace

TEST(HeapWalk, EmptyHeapAnswersEveryRequestNotFound) {
    HeapBlock heap(std::vector<HeapRecord>{}, false);
    uint8_t buffer[8];
    // The third request belongs to the nested list of the absent sub-heap, so this also covers
    // requests that are skipped without being looked up.
    std::vector<kvlHeapRequest> list = {request(tag::kText | 1, buffer, 8),
                                        request(tag::kSubHeap | 2),
                                        request(tag::kU16 | 3, buffer, 8), kEnd, kEnd};
    ASSERT_EQ(kvParseHeapObject(heap.object(), list.data()), 0u);
    // The unary plus hands the macro a promoted copy of the member instead of binding a reference
    // to it.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(+list[i].found, 0) << i;
    // A request that is not found keeps the capacity it came with, so size has meaning as a result
    // just when found is 1.
    EXPECT_EQ(+list[0].size, 8u);
}

TEST(HeapWalk, DeliversValuesInHostOrderFromBothByteOrders) {
    for (bool big : {false, true}) {
        HeapBlock heap(
            {HeapRecord::u16(tag::kInline | tag::kU16 | 1, {0x1234, 0x5678, 0x9ABC, 0xDEF0}),
             HeapRecord::u32(tag::kU32 | 2, {0x11223344, 0x55667788}),
             HeapRecord::bytes(tag::kStruct | 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
             HeapRecord::bytes(tag::kInline | tag::kBytes | 4, {9, 8, 7})},
            big);
        // partU32 is 6 bytes long on purpose: it takes one whole 4-byte value and half of the
        // next.
        uint8_t inlineU16[8], u32[8], partU32[6], structure[16], inlineBytes[8];
        // The requests leave out tag::kInline although two of the records carry it, so a lookup
        // must match whichever way a record is stored. The u32 record is asked for twice, and both
        // requests must be answered.
        std::vector<kvlHeapRequest> list = {
            request(tag::kU16 | 1, inlineU16, 8),     request(tag::kU32 | 2, u32, 8),
            request(tag::kU32 | 2, partU32, 6),       request(tag::kStruct | 3, structure, 16),
            request(tag::kBytes | 4, inlineBytes, 8), kEnd};
        ASSERT_EQ(kvParseHeapObject(heap.object(), list.data()), 0u);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(+list[i].found, 1) << i;

        EXPECT_EQ(+list[0].size, 8u);
        EXPECT_EQ(u16s(inlineU16, 4), (std::vector<uint16_t>{0x1234, 0x5678, 0x9ABC, 0xDEF0}));
        EXPECT_EQ(u32s(u32, 2), (std::vector<uint32_t>{0x11223344, 0x55667788}));
        // A cut u32 record: whole values converted, the partial one as stored.
        EXPECT_EQ(+list[2].size, 6u);
        EXPECT_EQ(u32s(partU32, 1), (std::vector<uint32_t>{0x11223344}));
        // Byte 4 is the first stored byte of 0x55667788, which is 0x55 in a big-endian heap and
        // 0x88 in a little-endian one. Converting the fragment would mix in bytes that were not
        // delivered.
        EXPECT_EQ(partU32[4], big ? 0x55 : 0x88);
        EXPECT_EQ(+list[3].size, 10u);
        EXPECT_EQ(Bytes(structure, structure + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // The inline record holds three bytes but fills all eight of the destination, with zeros
        // after the data.
        EXPECT_EQ(Bytes(inlineBytes, inlineBytes + 8), (Bytes{9, 8, 7, 0, 0, 0, 0, 0}));
    }
}

TEST(HeapWalk, TextCopiesKeepTheStoredBytesAndEndOnlyWhereThereIsRoom) {
    // 39 letters and a NUL make a 40-byte record, well over the capacity of 16 in the first case.
    Bytes forty(39, 'x');
    forty.push_back(0);
    struct Case {
        const char *name;
        Bytes record;
        uint32_t capacity;
        std::string delivered; // the first bytes of dest, 0xEE where nothing was written
        uint32_t size;
    };
    // A cut text gives up its last four bytes to "..." and a NUL: capacity 16 leaves 12 letters.
    // At capacity 3 the marker does not fit, so plain bytes are delivered without a NUL. Where a
    // NUL is added to a shorter text, size still counts the stored bytes: "abcd" in 8 bytes
    // reports 4 although dest[4] was written. Strings with an inner NUL are given a length,
    // because the constructor would otherwise stop at it.
    const Case cases[] = {
        {"longer than the capacity", forty, 16, std::string(12, 'x') + std::string("...\0", 4), 16},
        {"cut below the marker's size", {'A', 'B', 'C', 'D', 0}, 3, "ABC", 3},
        {"exact fit with its NUL", {'a', 'b', 'c', 0}, 4, std::string("abc\0", 4), 4},
        {"exact fit without a NUL", {'a', 'b', 'c', 'd'}, 4, "abcd", 4},
        {"shorter without a NUL", {'a', 'b', 'c', 'd'}, 8, std::string("abcd\0\xEE", 6), 4},
        {"shorter with its NUL", {'a', 'b', 0}, 8, std::string("ab\0\xEE", 4), 3},
        {"empty", {}, 4, std::string("\0\xEE", 2), 0},
    };
    for (const Case &c : cases) {
        HeapBlock heap({HeapRecord::bytes(tag::kText | 1, c.record)}, false);
        // Four spare bytes past the stated capacity let an overrun show up as a changed 0xEE
        // instead of damaging other memory.
        Bytes dest(c.capacity + 4, 0xEE);
        std::vector<kvlHeapRequest> list = {request(tag::kText | 1, dest.data(), c.capacity), kEnd};
        ASSERT_EQ(kvParseHeapObject(heap.object(), list.data()), 0u) << c.name;
        EXPECT_EQ(+list[0].size, c.size) << c.name;
        EXPECT_EQ(std::string(dest.begin(), dest.begin() + c.delivered.size()), c.delivered)
            << c.name;
        EXPECT_EQ(dest[c.capacity], 0xEE) << c.name << ": nothing beyond the capacity";
    }
}

TEST(HeapWalk, DescendsIntoSubHeapsAndSkipsAbsentOnesWithTheirNestedLists) {
    for (bool big : {false, true}) {
        HeapBlock heap(
            {HeapRecord::text(tag::kText | 1, "top"),
             HeapRecord::subHeap(tag::kSubHeap | 5,
                                 {HeapRecord::text(tag::kText | 2, "inner"),
                                  HeapRecord::subHeap(tag::kSubHeap2 | 6,
                                                      {HeapRecord::u16(tag::kU16 | 7, {0xBEEF})})}),
             HeapRecord::u32(tag::kInline | tag::kU32 | 8, {0xCAFEF00D})},
            big);
        char inner[8] = {};
        uint16_t deep = 0;
        uint32_t after = 0, afterAbsent = 0;
        uint8_t unused[8];
        // The order of the list drives the walk. Entries 1 and 2 go two levels down, the first
        // kEnd returns to the first sub-heap for entry 4, and the next returns to the top. Entries
        // 7 to 9 sit under the absent sub-heap, so the walk has to count nested sub-heap requests
        // to find the kEnd that matches entry 6 and resume at entry 12.
        std::vector<kvlHeapRequest> list = {
            request(tag::kSubHeap | 5),
            request(tag::kSubHeap2 | 6),
            request(tag::kU16 | 7, &deep, 2),
            kEnd,
            request(tag::kText | 2, inner, 8),
            kEnd,
            request(tag::kSubHeap | 9), // absent, with a nested list two levels deep
            request(tag::kText | 1, unused, 8),
            request(tag::kSubHeap2 | 6),
            request(tag::kU16 | 7, unused, 8),
            kEnd,
            kEnd,
            request(tag::kU32 | 8, &after, 4),
            request(tag::kText | 2, unused, 8), // only in the sub-heap
            request(tag::kU32 | 8, &afterAbsent, 4),
            kEnd};
        ASSERT_EQ(kvParseHeapObject(heap.object(), list.data()), 0u) << big;
        EXPECT_EQ(+list[0].found, 1);
        EXPECT_EQ(+list[1].found, 1);
        EXPECT_EQ(deep, 0xBEEF);
        EXPECT_STREQ(inner, "inner");
        // Five letters and the stored NUL.
        EXPECT_EQ(+list[4].size, 6u);
        // Entry 7 asks for a text that does exist at the top level, so it would come back as found
        // if the nested list of the absent sub-heap were searched in the outer heap.
        for (size_t i : {6, 7, 8, 9}) EXPECT_EQ(+list[i].found, 0) << i;
        EXPECT_EQ(+list[12].found, 1);
        EXPECT_EQ(after, 0xCAFEF00Du);
        // A lookup stays within its own level: the text was delivered as entry 4 inside the
        // sub-heap but cannot be seen from the top.
        EXPECT_EQ(+list[13].found, 0);
        EXPECT_EQ(afterAbsent, 0xCAFEF00Du);
    }
}

TEST(HeapWalk, CapacityZeroAllocatesSmallRecordsForTheCaller) {
    HeapBlock heap({HeapRecord::bytes(tag::kBytes | 1, Bytes(70000, 0x5A)),
                    HeapRecord::u16(tag::kU16 | 2, {1, 2, 0x0304, 0x0506, 0xFFFE}),
                    HeapRecord::bytes(tag::kText | 3, {'a', 'b'}),
                    HeapRecord::bytes(tag::kStruct | 4, Bytes(12, 1))},
                   true);
    // A recognizable value that is compared but not dereferenced. It tells a pointer left alone
    // from one that was set to null.
    void *const untouched = reinterpret_cast<void *>(uintptr_t{0x1234});
    void *large = untouched, *values = nullptr, *text = nullptr, *structure = untouched;
    std::vector<kvlHeapRequest> list = {
        request(tag::kBytes | 1, &large), request(tag::kU16 | 2, &values),
        request(tag::kText | 3, &text),   request(tag::kStruct | 4, &structure),
        request(tag::kBytes | 1),         kEnd};
    // Capacity zero gives three outcomes here: a new block for the u16 and text records, the size
    // alone for the 70000-byte and struct records, and the size alone when dest is null.
    ASSERT_EQ(kvParseHeapObject(heap.object(), list.data()), 0u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(+list[i].found, 1) << i;

    EXPECT_EQ(+list[0].size, 70000u);
    EXPECT_EQ(large, untouched);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(+list[1].size, 10u);
    EXPECT_EQ(kvlBlockSize(values), 10u);
    // The heap is big-endian, so the values in a new block are converted just like those copied to
    // a caller's buffer.
    EXPECT_EQ(u16s(static_cast<uint8_t *>(values), 5),
              (std::vector<uint16_t>{1, 2, 0x0304, 0x0506, 0xFFFE}));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(+list[2].size, 2u);
    EXPECT_EQ(kvlBlockSize(text), 2u); // exactly the record: a text gets no NUL of its own
    EXPECT_EQ(std::string(static_cast<char *>(text), 2), "ab");
    EXPECT_EQ(+list[3].size, 12u);
    EXPECT_EQ(structure, untouched);
    EXPECT_EQ(+list[4].size, 70000u);
    // Blocks delivered through a request belong to the caller and are released with kvlFree.
    EXPECT_EQ(kvlFree(values), 0);
    EXPECT_EQ(kvlFree(text), 0);
}

TEST(HeapWalk, ANewBlockThatCannotBeHadEndsTheWalkWithNoMemory) {
    HeapBlock heap(
        {HeapRecord::u16(tag::kU16 | 2, {1, 2, 3}),
         HeapRecord::subHeap(tag::kSubHeap | 5, {HeapRecord::bytes(tag::kText | 3, {'a', 'b'})})},
        false);
    void *values = nullptr, *text = nullptr;
    std::vector<kvlHeapRequest> list;
    testing_support::FailingRuns runs;
    runs.before = [&] {
        // Clearing both pointers before a run keeps the cleanup from freeing a block of the
        // previous run again.
        values = text = nullptr;
        // The list is rebuilt because the walk writes its answers into it. After a delivery, size
        // would hold 6 for the three u16 values, and the next run would take that as the capacity
        // of a buffer at &values.
        list = {request(tag::kU16 | 2, &values), request(tag::kSubHeap | 5),
                request(tag::kText | 3, &text), kEnd, kEnd};
    };
    runs.call = [&] { return int32_t(kvParseHeapObject(heap.object(), list.data())); };
    // A block delivered before the failure is the caller's.
    runs.after = [&] {
        EXPECT_EQ(kvlFree(values), 0);
        EXPECT_EQ(kvlFree(text), 0);
    };
    // Starts at -1 so that a helper that never stores the result of a successful run cannot pass
    // for success, which is 0.
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0);
    ASSERT_GE(answers.size(), 2u); // the two blocks, after the record tables' checks
    for (size_t n = 0; n < answers.size(); ++n)
        EXPECT_EQ(uint32_t(answers[n]), 0x04000003u) << "allocation " << n;
}

TEST(HeapWalk, OnlyReadsTheHeap) {
    // Built big-endian so that values need converting on a little-endian host; doing that in place
    // would write to the protected page.
    const Bytes good = fixtures::buildHeap(
        {HeapRecord::u16(tag::kU16 | 1, {0x1234, 0x5678}),
         HeapRecord::subHeap(tag::kSubHeap | 2,
                             {HeapRecord::u32(tag::kU32 | 3, {0xA1B2C3D4, 5, 6})})},
        true);
    // The damage is inside the sub-heap, so the walk passes the outer table and refuses on the way
    // down, and that path must not write either.
    const Bytes damaged = fixtures::buildHeap(
        {HeapRecord::u16(tag::kU16 | 1, {0x1234}),
         HeapRecord::subHeap(tag::kSubHeap | 2,
                             {HeapRecord::u32(tag::kU32 | 3, {1}).withEntry(8, 0)})},
        true);

    // A heap in a read-only page: any write faults.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The page has to be writable while the heap is copied in and is protected before the walk.
    // Both heaps must fit in one page.
    for (const Bytes *heap : {&good, &damaged}) {
        void *memory =
            mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        std::memcpy(memory, heap->data(), heap->size());
        ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
        // block stays null because this memory comes from mmap and not from kvlAlloc; the walk
        // needs just the heap's start, length and byte order.
        kvlHeapObject object{
            nullptr, 0, 0, {}, static_cast<uint8_t *>(memory), uint32_t(heap->size()), 1};

        uint16_t values[2] = {};
        uint32_t deep[3] = {};
        std::vector<kvlHeapRequest> list = {request(tag::kU16 | 1, values, 4),
                                            request(tag::kSubHeap | 2),
                                            request(tag::kU32 | 3, deep, 12), kEnd, kEnd};
        const kvlResult result = kvParseHeapObject(object, list.data());
        if (heap == &good) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(values[1], 0x5678);
            EXPECT_EQ(deep[0], 0xA1B2C3D4u);
        } else {
            EXPECT_EQ(result, kCorrupt);
        }
        EXPECT_EQ(std::memcmp(memory, heap->data(), heap->size()), 0);
        munmap(memory, page);
    }
}

TEST(HeapWalk, DamagedHeapsAreRefused) {
    // Builds a little-endian heap with one property of its layout altered, so a case differs from
    // a well-formed heap in a single respect.
    auto withShape = [](const std::vector<HeapRecord> &records, auto change) {
        HeapShape shape;
        change(shape);
        return fixtures::buildHeap(records, false, shape);
    };
    const HeapRecord badSubHeap = HeapRecord::subHeap(
        tag::kSubHeap | 3, {HeapRecord::bytes(tag::kBytes | 1, Bytes(4, 0)).withEntry(8, 0)});
    const std::vector<HeapRecord> two = {HeapRecord::bytes(tag::kBytes | 1, Bytes(8, 1)),
                                         HeapRecord::bytes(tag::kBytes | 2, Bytes(4, 2))};
    struct Case {
        const char *name;
        Bytes heap;
    };
    // The smallest heap is 6 bytes: a 2-byte count and a 4-byte trailer that gives the table's
    // position. With no records and a trailer of 1, the count would span bytes 1 and 2, but the
    // trailer already starts at byte 2.
    const Case cases[] = {
        {"shorter than the trailer", Bytes{0, 0, 0}},
        {"shorter than 6 bytes", Bytes{0, 0, 0, 0, 0}},
        {"trailer beyond the heap", withShape(two, [](HeapShape &s) { s.trailer = 0xFFFFFFF0; })},
        {"trailer leaves no room for the count",
         withShape({}, [](HeapShape &s) { s.trailer = 1; })},
        {"table beyond the heap", withShape(two, [](HeapShape &s) { s.count = 3; })},
        {"table count that wraps", withShape(two, [](HeapShape &s) { s.count = 0xFFFF; })},
        {"records that do not tile", withShape(two, [](HeapShape &s) { s.dataGap = 2; })},
        {"requested sub-heap that does not tile", fixtures::buildHeap({badSubHeap}, false)},
    };
    for (const Case &c : cases) {
        HeapBlock heap(c.heap, false);
        const Bytes before = heap.bytes();
        uint8_t buffer[8];
        // One list serves all the cases. The sub-heap request matters for the last one, whose
        // outer table is sound and whose damage is met just by descending.
        std::vector<kvlHeapRequest> list = {request(tag::kSubHeap | 3),
                                            request(tag::kBytes | 1, buffer, 8), kEnd, kEnd};
        EXPECT_EQ(kvParseHeapObject(heap.object(), list.data()), kCorrupt) << c.name;
        EXPECT_EQ(heap.bytes(), before) << c.name;
    }

    // Slack between the table and the trailer is allowed; a damaged sub-heap
    // matters only when it is asked for.
    HeapBlock slack(withShape(two, [](HeapShape &s) { s.slack = 6; }), false);
    std::vector<kvlHeapRequest> list = {request(tag::kBytes | 2), kEnd};
    EXPECT_EQ(kvParseHeapObject(slack.object(), list.data()), 0u);
    EXPECT_EQ(+list[0].size, 4u);
    HeapBlock badSub({badSubHeap, HeapRecord::bytes(tag::kBytes | 4, {})}, false);
    // Sub-heap 3 is not in this list, so its damaged table is not reached and the walk succeeds.
    list = {request(tag::kBytes | 4), kEnd};
    EXPECT_EQ(kvParseHeapObject(badSub.object(), list.data()), 0u);
}

TEST(HeapWalk, NestingDeeperThanTheLimitIsRefused) {
    // The limit itself must pass and one level more must fail, which pins the boundary from both
    // sides.
    for (int levels : {kvlHeapMaxDepth, kvlHeapMaxDepth + 1}) {
        HeapBlock heap({nested(levels)}, false);
        uint16_t value = 0;
        std::vector<kvlHeapRequest> list(size_t(levels), request(tag::kSubHeap | 3));
        list.push_back(request(tag::kU16 | 1, &value, 2));
        // One kEnd for each nested list and one for the outer list: two levels need three.
        list.insert(list.end(), size_t(levels) + 1, kEnd);
        const kvlResult result = kvParseHeapObject(heap.object(), list.data());
        if (levels == kvlHeapMaxDepth) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(value, 0x0102);
        } else {
            EXPECT_EQ(result, kCorrupt);
        }
    }
}

TEST(HeapWalk, ExportChecksItsArguments) {
    HeapBlock heap(std::vector<HeapRecord>{}, false);
    EXPECT_EQ(kvParseHeapObject(heap.object(), nullptr), 0x04000060u);
    // An object with no heap gives the same answer as a missing list.
    kvlHeapObject none{};
    kvlHeapRequest list[] = {kEnd};
    EXPECT_EQ(kvParseHeapObject(none, list), 0x04000060u);
}

TEST(HeapWalk, HeapFilesOfEveryTypeAndByteOrder) {
    for (const char *type : {"TVDR", "JPGM", "TIFP"}) {
        for (bool big : {false, true}) {
            fixtures::HeapFileOptions options;
            options.type = type;
            options.bigEndian = big;
            const Bytes file = fixtures::heapFile(
                {HeapRecord::u32(tag::kInline | tag::kU32 | 0x03, {0x01020304}),
                 HeapRecord::subHeap(tag::kSubHeap | 0x07,
                                     {HeapRecord::text(tag::kText | 0x0A, "Make")})},
                options);
            kvlHeapObject object{};
            object.block = kvlAlloc(uint32_t(file.size()));
            std::memcpy(object.block, file.data(), file.size());
            // This fills in the heap's start, length and byte order from the header in the block,
            // so it has to come before the walk.
            ASSERT_EQ(kvParseHeapFromBlock(&object, type), Code::OK);

            uint32_t format = 0;
            char makeModel[16] = {};
            std::vector<kvlHeapRequest> list = {
                request(tag::kU32 | 0x03, &format, 4), request(tag::kSubHeap | 0x07),
                request(tag::kText | 0x0A, makeModel, 16), kEnd, kEnd};
            EXPECT_EQ(kvParseHeapObject(object, list.data()), 0u) << type << big;
            // The four bytes differ, so a missed conversion would show as 0x04030201.
            EXPECT_EQ(format, 0x01020304u);
            EXPECT_STREQ(makeModel, "Make");
            // Release goes through the object here, so the test makes no kvlFree call of its own
            // on the block.
            EXPECT_EQ(kvParseFreeHeapObject(object), 0u);
        }
    }
}

TEST(HeapObject, BlockHeaderMustDescribeAHeapInsideTheBlock) {
    // An empty heap (6 bytes) behind a 26-byte header: 32 bytes in all.
    auto file = [](bool big, uint32_t headerLength, size_t keep = 32) {
        fixtures::HeapFileOptions options;
        options.type = "TVDR";
        options.bigEndian = big;
        Bytes bytes = fixtures::heapFile({}, options);
        // The length field follows the 2-byte order mark and is written in the file's own byte
        // order. It is patched before the block is cut to keep bytes, so a case can pair a valid
        // length with a block that is too short.
        fixtures::ByteWriter length(big);
        length.u32(headerLength);
        std::copy_n(length.take().begin(), 4, bytes.begin() + 2);
        bytes.resize(keep);
        return bytes;
    };
    constexpr Status kRefused = Code::NOT_THIS_FORMAT;
    struct Case {
        const char *name;
        Bytes block;
        const char *type;
        Status status;
        uint32_t heapLength;
    };
    for (bool big : {false, true}) {
        Bytes mixedMark = file(big, 26), otherSignature = file(big, 26);
        // Turns "MM" into "MI" and "II" into "IM", so a check of the first byte alone would accept
        // it.
        mixedMark[1] = big ? 'I' : 'M';
        otherSignature[9] = 'X';
        // The heap is what remains behind the header: 32 - 26 = 6 bytes, and 32 - 32 = 0 is still
        // accepted, because this call checks where the heap lies and not its contents. Lengths of
        // 25 and 33 are the first refused values on either side. A null type accepts any type but
        // not a wrong order mark or signature.
        const Case cases[] = {
            {"header and heap", file(big, 26), "TVDR", Code::OK, 6},
            {"any type asked for", file(big, 26), nullptr, Code::OK, 6},
            {"header up to the block's end", file(big, 32), "TVDR", Code::OK, 0},
            {"header one byte beyond the block", file(big, 33), "TVDR", kRefused, 0},
            {"header length beyond 32 bits of the block", file(big, 0xFFFFFFFF), "TVDR", kRefused,
             0},
            {"header shorter than its fields", file(big, 25), "TVDR", kRefused, 0},
            {"block shorter than a header", file(big, 26, 25), nullptr, kRefused, 0},
            {"mixed order mark", mixedMark, nullptr, kRefused, 0},
            {"other signature", otherSignature, nullptr, kRefused, 0},
            {"other type", file(big, 26), "JPGM", kRefused, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            kvlHeapObject object{};
            object.block = kvlAlloc(uint32_t(c.block.size()));
            std::memcpy(object.block, c.block.data(), c.block.size());
            EXPECT_EQ(kvParseHeapFromBlock(&object, c.type), c.status);
            if (c.status == Code::OK) {
                EXPECT_EQ(object.heapStart,
                          static_cast<uint8_t *>(object.block) + object.headerLength);
                EXPECT_EQ(object.heapLength, c.heapLength);
                EXPECT_EQ(+object.bigEndian, big ? 1 : 0);
                EXPECT_STREQ(object.type, "TVDR");
            } else {
                // The object began zeroed, so a refusal must leave no heap start behind that a
                // caller could go on to use.
                EXPECT_EQ(object.heapStart, nullptr);
            }
            // The block remains the caller's after success and refusal alike.
            kvlFree(object.block);
        }
    }
}
