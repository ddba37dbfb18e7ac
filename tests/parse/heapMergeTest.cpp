// kvParseMergePropertiesIntoHeapObject and kvParseFreeHeapObject: heaps built
// from request lists alone and merged with a source heap, checked with the
// fixtures' own table decoder.
#include "heap/heapMerge.h"

#include "heapFixtures.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace heap_merge_tests {

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::HeapEntry;
using fixtures::HeapRecord;
namespace tag = fixtures::heaptag;

namespace {

constexpr kvlResult kInvalidParameter = 0x04000060;
constexpr kvlResult kCorrupt = 0x0400002D;

// Builds a request marked as found, which is what makes the merge write it. The const_cast is
// needed because the same struct also serves for reading, where the walk writes through dest. When
// a list is passed to kvParseHeapObject, value must therefore point at writable storage.
kvlHeapRequest put(uint16_t t, const void *value, uint32_t size) {
    return kvlHeapRequest{t, 1, const_cast<void *>(value), size};
}
// Starts a sub-heap whose requests run up to the matching kEnd, so a list needs one kEnd for each
// open and one more for itself. With found set to 0 the whole group is left out, including
// requests inside it that are marked as found.
kvlHeapRequest open(uint16_t t, uint16_t found = 1) { return kvlHeapRequest{t, found, nullptr, 0}; }
const kvlHeapRequest kEnd{0, 0, nullptr, 0};

// A source heap file in an SDK block, described by kvParseHeapFromBlock.
class Source {
public:
    Source(const std::vector<HeapRecord> &records, bool bigEndian, uint32_t version = 0x00010002) {
        fixtures::HeapFileOptions options;
        options.bigEndian = bigEndian;
        options.version = version;
        file_ = fixtures::heapFile(records, options);
        // The block comes from kvlAlloc because the destructor gives it back with kvlFree. file_
        // stays behind as a separate copy, and unchanged() compares the block with it after a
        // merge.
        object_.block = kvlAlloc(uint32_t(file_.size()));
        std::memcpy(object_.block, file_.data(), file_.size());
        // A constructor cannot use ASSERT_EQ, which returns from the function, so a failure here
        // is recorded and the test goes on.
        EXPECT_EQ(kvParseHeapFromBlock(&object_, "JPGM"), Code::OK);
    }
    ~Source() { kvlFree(object_.block); }
    // A copy would hold the same block and free it a second time.
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    const kvlHeapObject *object() const { return &object_; }
    bool unchanged() const { return std::memcmp(object_.block, file_.data(), file_.size()) == 0; }
    // Stored bytes of the source's top-level record with this tag.
    Bytes valueOf(uint16_t t) const {
        for (const HeapEntry &e :
             fixtures::readHeapEntries(object_.heapStart, object_.heapLength, object_.bigEndian))
            if (e.tag == t) return e.value;
        return {};
    }

private:
    Bytes file_;
    kvlHeapObject object_{};
};

// The merged heap object, released at the end of the test.
struct Merged {
    kvlHeapObject object{};
    kvlResult result = 0;
    ~Merged() { kvParseFreeHeapObject(object); }

    std::vector<HeapEntry> entries() const {
        return fixtures::readHeapEntries(object.heapStart, object.heapLength,
                                         object.bigEndian != 0);
    }
};

// No length is passed on, so the list must end with its own kEnd. The vector is taken by non-const
// reference because the call wants a mutable pointer, which is why tests with constant case tables
// copy each case first.
void merge(Merged &m, const kvlHeapObject *source, std::vector<kvlHeapRequest> &list) {
    m.result = kvParseMergePropertiesIntoHeapObject(source, list.data(), &m.object);
}

std::vector<uint16_t> tagsOf(const std::vector<HeapEntry> &entries) {
    std::vector<uint16_t> tags;
    for (const HeapEntry &e : entries) tags.push_back(e.tag);
    return tags;
}

// The result refers into entries, so that vector must outlive it. A missing tag throws, which
// gtest reports as a failure of the running test.
const HeapEntry &entryOf(const std::vector<HeapEntry> &entries, uint16_t t) {
    for (const HeapEntry &e : entries)
        if (e.tag == t) return e;
    throw std::runtime_error("no entry with tag " + std::to_string(t));
}

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Reads the last four bytes of the heap in the heap's own byte order. They give the offset of the
// entry table, which equals the total size of the values stored before it. The top byte is widened
// before the shift, since shifting a promoted int by 24 could reach the sign bit. heapLength must
// be at least 4.
uint32_t trailerOf(const kvlHeapObject &o) {
    const uint8_t *p = o.heapStart + o.heapLength - 4;
    return o.bigEndian ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                       : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

} // namespace

// With no source to copy from, the merge picks the defaults itself: little-endian, version
// 0x00010002 and type JPGM.
TEST(HeapMerge, OneInlineRecordWithoutASource) {
    const uint32_t value = 0xAABBCCDD;
    std::vector<kvlHeapRequest> list = {put(tag::kU32 | 1, &value, 4), kEnd};
    Merged m;
    merge(m, nullptr, list);
    ASSERT_EQ(m.result, 0u);
    // 42 is the 26-byte header plus a 16-byte heap: a 2-byte count, one 10-byte entry and the
    // 4-byte trailer. The value sits inside its entry and adds nothing.
    EXPECT_EQ(kvlBlockSize(m.object.block), 42u);
    EXPECT_EQ(+m.object.heapLength, 16u);
    EXPECT_EQ(+m.object.headerLength, 26u);
    EXPECT_EQ(+m.object.version, 0x00010002u);
    EXPECT_STREQ(m.object.type, "JPGM");
    EXPECT_EQ(+m.object.bigEndian, 0);
    EXPECT_EQ(m.object.heapStart, static_cast<uint8_t *>(m.object.block) + 26);

    const auto *block = static_cast<const uint8_t *>(m.object.block);
    // The header is the byte order mark, its own length 26, the two four-letter marks, the version
    // and eight zero bytes. In the entry the four value bytes are followed by four zeros that fill
    // the 8-byte inline slot, and the last four zeros are the trailer, as no values precede the
    // table.
    const Bytes expected = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'J', 'P', 'G', 'M', 2, 0, 1,
                            0, 0, 0, 0, 0, 0, 0, 0, 0,
                            // count, entry {0x5801, value}, trailer 0
                            1, 0, 0x01, 0x58, 0xDD, 0xCC, 0xBB, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(block, block + 42), expected);
}

// Values of up to 8 bytes go into the entry itself. Longer ones go before the table, in a slot
// rounded up to suit the type: 11 bytes of text take 12, and 9 bytes of u32 data also take 12,
// while 10 bytes of text need no padding.
TEST(HeapMerge, ValueSlotsArePaddedByType) {
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        uint16_t tag;
        uint32_t size;
        uint32_t slot; // 8: inline
    };
    const Case cases[] = {
        {tag::kText | 1, 10, 10}, {tag::kText | 1, 11, 12}, {tag::kU32 | 2, 9, 12},
        {tag::kBytes | 3, 8, 8},  {tag::kU16 | 4, 0, 8},
    };
    for (const Case &c : cases) {
        std::vector<kvlHeapRequest> list = {put(c.tag, data, c.size), kEnd};
        Merged m;
        merge(m, nullptr, list);
        ASSERT_EQ(m.result, 0u);
        const auto entries = m.entries();
        ASSERT_EQ(entries.size(), 1u);
        const bool isInline = c.size < 9;
        // The request carries the plain tag; the merge adds kInline by itself when the value fits
        // in the entry.
        EXPECT_EQ(entries[0].tag, c.tag | (isInline ? tag::kInline : 0));
        EXPECT_EQ(entries[0].size, c.slot) << c.size;
        // With a single record the value area is just its slot, so the table starts at the slot
        // size, or at 0 when the value is inline.
        EXPECT_EQ(trailerOf(m.object), isInline ? 0u : c.slot);
        Bytes value(data, data + c.size);
        // Padding has to be zero. An empty value still fills an inline slot, with eight zero
        // bytes.
        value.resize(isInline ? 8 : c.slot, 0);
        if (c.tag == (tag::kU32 | 2)) // the ninth byte is a partial u32, kept as given
            value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
        EXPECT_EQ(entries[0].value, value) << c.size;
    }
}

// Sub-heap 5 holds a text not marked as found and sub-heap 6, which is empty. Dropping 6 leaves 5
// with nothing, so 5 goes too. Sub-heap 8 is itself not marked as found and takes its u16 along,
// although that one is marked. Only the u16 with number 3 at the top level remains.
TEST(HeapMerge, EmptySubHeapsAreDroppedAndTheListIsOnlyRead) {
    const uint16_t v = 7;
    const char text[] = "unused";
    std::vector<kvlHeapRequest> list = {
        open(tag::kSubHeap | 5),
        kvlHeapRequest{tag::kText | 1, 0, const_cast<char *>(text), 7},
        open(tag::kSubHeap2 | 6),
        kEnd,
        kEnd,
        open(tag::kSubHeap | 8, 0),
        put(tag::kU16 | 2, &v, 2),
        kEnd,
        put(tag::kU16 | 3, &v, 2),
        kEnd};
    // The copy shares the dest pointers with the list, so the loop below shows that the request
    // fields are untouched, not the bytes they point at.
    const std::vector<kvlHeapRequest> before = list;
    Merged m;
    merge(m, nullptr, list);
    ASSERT_EQ(m.result, 0u);
    EXPECT_EQ(tagsOf(m.entries()), (std::vector<uint16_t>{tag::kInline | tag::kU16 | 3}));
    ASSERT_EQ(list.size(), before.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(+list[i].found, +before[i].found) << i;
        EXPECT_EQ(list[i].dest, before[i].dest) << i;
        EXPECT_EQ(+list[i].size, +before[i].size) << i;
    }
}

// The result lists the requests in list order, then the source's remaining records in source
// order. A request replaces a source record even if only one of the two tags has kInline: kU32 | 2
// here takes the place of the stored kInline | kU32 | 2.
TEST(HeapMerge, RequestedRecordsReplaceTheSourcesAndComeFirst) {
    Source source({HeapRecord::text(tag::kText | 1, "alpha"),
                   HeapRecord::u32(tag::kInline | tag::kU32 | 2, {5}),
                   HeapRecord::bytes(tag::kBytes | 3, Bytes(12, 0x33)),
                   HeapRecord::u16(tag::kU16 | 4, {1, 2, 3, 4, 5})},
                  false);
    const uint32_t replaced = 0x99;
    const std::string added = "new-record!";
    std::vector<kvlHeapRequest> list = {
        put(tag::kU32 | 2, &replaced, 4),
        put(tag::kText | 5, added.c_str(), uint32_t(added.size() + 1)), kEnd};
    Merged m;
    merge(m, source.object(), list);
    ASSERT_EQ(m.result, 0u);
    EXPECT_TRUE(source.unchanged());
    const auto entries = m.entries();
    EXPECT_EQ(tagsOf(entries),
              (std::vector<uint16_t>{tag::kInline | tag::kU32 | 2, tag::kText | 5, tag::kText | 1,
                                     tag::kBytes | 3, tag::kU16 | 4}));
    EXPECT_EQ(entries[0].value, (Bytes{0x99, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entries[1].value, bytesOf(std::string(added.c_str(), added.size() + 1)));
    for (uint16_t kept : {tag::kText | 1, tag::kBytes | 3, tag::kU16 | 4})
        EXPECT_EQ(entryOf(entries, kept).value, source.valueOf(kept)) << kept;
    // The value area holds the new text with its NUL (12), "alpha" with its NUL (6), the 12 bytes
    // and five u16 (10), 40 in all. The inline u32 takes no room there.
    EXPECT_EQ(trailerOf(m.object), 12u + 6 + 12 + 10);
    // 40 bytes of values, five entries of 10 bytes, then 6 for the count and the trailer: 96.
    EXPECT_EQ(+m.object.heapLength, 40u + 10 * 5 + 6);
}

// Byte order and version follow the source, not the defaults. Request values are given in host
// order and must be swapped as they are stored, while records kept from the source already have
// the right order and are copied as they are.
TEST(HeapMerge, BigEndianSourceGivesABigEndianHeap) {
    Source source({HeapRecord::u32(tag::kU32 | 1, {0x01020304, 0x05060708, 0x090A0B0C}),
                   HeapRecord::u16(tag::kU16 | 2, {0x1111})},
                  true, 0x00010003);
    const uint16_t value = 0x1234;
    const uint16_t many[5] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
    std::vector<kvlHeapRequest> list = {put(tag::kU16 | 2, &value, 2), put(tag::kU16 | 3, many, 10),
                                        kEnd};
    Merged m;
    merge(m, source.object(), list);
    ASSERT_EQ(m.result, 0u);
    const auto *block = static_cast<const uint8_t *>(m.object.block);
    // The comparison stops after the version, the last of the header fields that depend on the
    // source.
    EXPECT_EQ(Bytes(block, block + 18),
              (Bytes{'M', 'M', 0, 0, 0, 26, 'H', 'E', 'A', 'P', 'J', 'P', 'G', 'M', 0, 1, 0, 3}));
    EXPECT_EQ(+m.object.bigEndian, 1);
    EXPECT_EQ(+m.object.version, 0x00010003u);

    const auto entries = m.entries();
    EXPECT_EQ(entryOf(entries, tag::kInline | tag::kU16 | 2).value,
              (Bytes{0x12, 0x34, 0, 0, 0, 0, 0, 0}));
    // Five u16 make 10 bytes, too many for an entry, so this covers swapping in the value area;
    // the single u16 above covers the inline case.
    EXPECT_EQ(entryOf(entries, tag::kU16 | 3).value, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(entryOf(entries, tag::kU32 | 1).value, source.valueOf(tag::kU32 | 1));

    // The walk reads the merged heap back in host order.
    uint16_t back = 0;
    uint32_t copied[3] = {};
    // Here put() is given writable variables, because this list is for reading and the walk fills
    // them.
    std::vector<kvlHeapRequest> read = {put(tag::kU16 | 2, &back, 2),
                                        put(tag::kU32 | 1, copied, 12), kEnd};
    ASSERT_EQ(kvParseHeapObject(m.object, read.data()), 0u);
    EXPECT_EQ(back, 0x1234);
    EXPECT_EQ(copied[2], 0x090A0B0Cu);
}

// Requests inside sub-heap 7 merge with the source's sub-heap 7 by the same rules as at the top:
// requested records first, then the kept ones. Sub-heap 9 has no counterpart in the source and is
// built new. Sub-heap 0x0C has nothing marked as found and disappears.
TEST(HeapMerge, SubHeapsAreMergedAtAnyDepth) {
    for (bool big : {false, true}) {
        const HeapRecord deep =
            HeapRecord::subHeap(tag::kSubHeap2 | 4, {HeapRecord::u16(tag::kU16 | 5, {1, 2})});
        Source source(
            {HeapRecord::text(tag::kText | 1, "keep"),
             HeapRecord::subHeap(tag::kSubHeap | 7,
                                 {HeapRecord::text(tag::kText | 0x0A, "Maker"),
                                  HeapRecord::u32(tag::kInline | tag::kU32 | 0x0B, {7}), deep})},
            big);
        const uint32_t eight = 8;
        const std::string fresh = "fresh-value";
        const uint16_t ignored = 1;
        std::vector<kvlHeapRequest> list = {
            open(tag::kSubHeap | 7),
            put(tag::kU32 | 0x0B, &eight, 4),
            open(tag::kSubHeap2 | 9),
            put(tag::kText | 1, fresh.c_str(), uint32_t(fresh.size() + 1)),
            kEnd,
            kEnd,
            open(tag::kSubHeap2 | 0x0C),
            kvlHeapRequest{tag::kU16 | 1, 0, const_cast<uint16_t *>(&ignored), 2},
            kEnd,
            kEnd};
        Merged m;
        merge(m, source.object(), list);
        ASSERT_EQ(m.result, 0u) << big;
        EXPECT_TRUE(source.unchanged());

        const auto top = m.entries();
        // Tags are matched within one level only: the kText | 1 written into sub-heap 9 leaves the
        // top-level kText | 1 with "keep".
        EXPECT_EQ(tagsOf(top), (std::vector<uint16_t>{tag::kSubHeap | 7, tag::kText | 1}));
        EXPECT_EQ(top[1].value, bytesOf(std::string("keep", 5)));
        // The value of a sub-heap entry is a heap in its own right, with its own table and
        // trailer, so the same reader decodes it.
        const auto sub = fixtures::readHeapEntries(top[0].value, big);
        EXPECT_EQ(tagsOf(sub),
                  (std::vector<uint16_t>{tag::kInline | tag::kU32 | 0x0B, tag::kSubHeap2 | 9,
                                         tag::kText | 0x0A, tag::kSubHeap2 | 4}));
        // The second zero stands for the padding: {8, 0} encodes to the 8 bytes of an inline slot
        // in either byte order.
        EXPECT_EQ(sub[0].value, fixtures::HeapRecord::u32(0, {8, 0}).encode(big));
        EXPECT_EQ(sub[2].value, bytesOf(std::string("Maker", 6)));
        EXPECT_EQ(sub[3].value, deep.encode(big)); // copied whole
        const auto added = fixtures::readHeapEntries(sub[1].value, big);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].tag, tag::kText | 1);
        EXPECT_EQ(added[0].value, bytesOf(std::string(fresh.c_str(), fresh.size() + 1)));
    }
}

TEST(HeapMerge, FreeSpaceAndUnusedSlotsOfTheSourceAreLeftOut) {
    Source source({HeapRecord::freeSpace(8), HeapRecord::text(tag::kText | 1, "abc"),
                   HeapRecord::unusedSlot(), HeapRecord::bytes(tag::kBytes | 2, Bytes(10, 2)),
                   HeapRecord::freeSpace(6)},
                  false);
    const uint32_t value = 3;
    std::vector<kvlHeapRequest> list = {put(tag::kU32 | 3, &value, 4), kEnd};
    Merged m;
    merge(m, source.object(), list);
    ASSERT_EQ(m.result, 0u);
    EXPECT_EQ(tagsOf(m.entries()), (std::vector<uint16_t>{tag::kInline | tag::kU32 | 3,
                                                          tag::kText | 1, tag::kBytes | 2}));
    // Only "abc" with its NUL (4) and the 10 bytes are counted; the free space of 8 and 6 bytes is
    // gone from the value area and from the table.
    EXPECT_EQ(trailerOf(m.object), 4u + 10);
    EXPECT_EQ(+m.object.heapLength, 14u + 10 * 3 + 6);
}

// The source heap lies in a page without write permission, so even a write that is later undone
// would stop the test with a fault. Comparing the bytes afterwards would miss that.
TEST(HeapMerge, SourceHeapIsOnlyRead) {
    const Bytes heap = fixtures::buildHeap(
        {HeapRecord::u16(tag::kU16 | 1, {0x1234, 0x5678}),
         HeapRecord::subHeap(tag::kSubHeap | 2,
                             {HeapRecord::u32(tag::kU32 | 3, {0xA1B2C3D4, 5, 6})})},
        true);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, heap.data(), heap.size());
    ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
    // The object is filled in by hand with a null block, so the merge has to work from heapStart
    // and heapLength alone.
    const kvlHeapObject source{
        nullptr, 0, 7, {}, static_cast<uint8_t *>(memory), uint32_t(heap.size()), 1};

    const uint32_t value = 9;
    std::vector<kvlHeapRequest> list = {open(tag::kSubHeap | 2), put(tag::kU32 | 4, &value, 4),
                                        kEnd, kEnd};
    Merged m;
    merge(m, &source, list);
    // EXPECT rather than ASSERT, so that the test still reaches munmap after a failure.
    EXPECT_EQ(m.result, 0u);
    EXPECT_EQ(m.entries().size(), 2u);
    munmap(memory, page);
}

TEST(HeapMerge, DamagedSourcesAreRefusedBeforeAnythingIsBuilt) {
    // The entry claims 8 bytes at offset 0 while only 4 are stored, so the sub-heap's values do
    // not fit its value area.
    const HeapRecord badSub = HeapRecord::subHeap(
        tag::kSubHeap | 3, {HeapRecord::bytes(tag::kBytes | 1, Bytes(4, 0)).withEntry(8, 0)});
    const uint16_t v = 1;
    struct Case {
        const char *name;
        std::vector<HeapRecord> records;
        std::vector<kvlHeapRequest> list;
        kvlResult result;
    };
    // In the first case the sizes add up only in 32 bits: 8 + 0xFFFFFFFC wraps to 4, where the
    // third entry starts, and 4 + 8 gives 12, exactly the length of the value area. The two other
    // cases use the same damaged sub-heap: it is checked when a request opens it, and passes
    // through as plain bytes when none does.
    const std::vector<Case> cases = {
        {"size that wraps",
         {HeapRecord::bytes(tag::kBytes | 1, Bytes(8, 1)),
          HeapRecord::bytes(tag::kBytes | 2, Bytes(4, 2)).withEntry(0xFFFFFFFC, 8),
          HeapRecord::bytes(tag::kBytes | 3, {}).withEntry(8, 4)},
         {kEnd},
         kCorrupt},
        {"requested sub-heap that does not tile",
         {badSub},
         {open(tag::kSubHeap | 3), put(tag::kU16 | 2, &v, 2), kEnd, kEnd},
         kCorrupt},
        {"damaged sub-heap nobody asks for is copied whole",
         {badSub},
         {put(tag::kU16 | 2, &v, 2), kEnd},
         0},
    };
    for (Case c : cases) {
        Source source(c.records, false);
        Merged m;
        merge(m, source.object(), c.list);
        EXPECT_EQ(m.result, c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(m.object.block, nullptr) << c.name;
        }
        EXPECT_TRUE(source.unchanged()) << c.name;
    }
}

TEST(HeapMerge, RequestsThatCannotBeBuiltAreRefused) {
    const uint8_t small[16] = {};
    // One level more than allowed. The innermost u16 matters, because without it the sub-heaps
    // would be empty and could simply be dropped. The closing kEnd entries number kvlHeapMaxDepth
    // + 2: one for each open and one for the list.
    std::vector<kvlHeapRequest> nestedTooDeep(size_t(kvlHeapMaxDepth) + 1, open(tag::kSubHeap | 1));
    nestedTooDeep.push_back(put(tag::kU16 | 2, small, 2));
    nestedTooDeep.insert(nestedTooDeep.end(), size_t(kvlHeapMaxDepth) + 2, kEnd);
    // small has only 16 bytes, so the oversized requests must be refused from their sizes alone,
    // before a value is copied. Two sizes of 0x80000000 add up to 0 in 32 bits, which a plain
    // 32-bit sum would accept.
    const std::vector<std::pair<const char *, std::vector<kvlHeapRequest>>> cases = {
        {"value larger than a heap", {put(tag::kBytes | 1, small, 0xFFFFFFF0), kEnd}},
        {"values that wrap together",
         {put(tag::kBytes | 1, small, 0x80000000), put(tag::kBytes | 2, small, 0x80000000), kEnd}},
        {"free-space tag", {put(KVL_HEAP_TAG_FREE, small, 4), kEnd}},
        {"tag with only class bits", {put(0x4000, small, 4), kEnd}},
        {"value without bytes", {put(tag::kBytes | 1, nullptr, 4), kEnd}},
        {"nested deeper than a heap may be", nestedTooDeep},
    };
    for (auto c : cases) {
        Merged m;
        // If a failing call left this value in place, the destructor of Merged would try to free
        // address 1.
        m.object.block = reinterpret_cast<void *>(uintptr_t{1}); // cleared by the call
        merge(m, nullptr, c.second);
        EXPECT_EQ(m.result, kInvalidParameter) << c.first;
        EXPECT_EQ(m.object.block, nullptr) << c.first;
    }

    Merged m;
    EXPECT_EQ(kvParseMergePropertiesIntoHeapObject(nullptr, nullptr, &m.object), kInvalidParameter);
    // A lone kEnd is a valid list, so the null output is the only reason for the refusal.
    std::vector<kvlHeapRequest> empty = {kEnd};
    EXPECT_EQ(kvParseMergePropertiesIntoHeapObject(nullptr, empty.data(), nullptr),
              kInvalidParameter);
}

// The entry count is a 16-bit field. The 0xFFFE source records plus one new one make 0xFFFF, the
// largest count it can hold; a second new one would make 0x10000.
TEST(HeapMerge, CountsBeyondTheTableLimitAreRefused) {
    std::vector<HeapRecord> records;
    // The records share one tag, so this also shows that duplicates in the source are all kept.
    // The requests use other numbers and replace none of them.
    for (uint32_t i = 0; i < 0xFFFE; ++i)
        records.push_back(HeapRecord::u32(tag::kInline | tag::kU32 | 7, {i}));
    Source source(records, false);
    const uint32_t value = 1;
    std::vector<kvlHeapRequest> fits = {put(tag::kU32 | 8, &value, 4), kEnd};
    std::vector<kvlHeapRequest> tooMany = {put(tag::kU32 | 8, &value, 4),
                                           put(tag::kU32 | 9, &value, 4), kEnd};

    Merged full;
    merge(full, source.object(), fits);
    ASSERT_EQ(full.result, 0u);
    const auto entries = full.entries();
    ASSERT_EQ(entries.size(), 0xFFFFu);
    EXPECT_EQ(entries[0].tag, tag::kInline | tag::kU32 | 8);

    Merged refused;
    merge(refused, source.object(), tooMany);
    EXPECT_EQ(refused.result, kInvalidParameter);
    EXPECT_EQ(refused.object.block, nullptr);
}

TEST(HeapMerge, FreeHeapObject) {
    kvlHeapObject none{};
    EXPECT_EQ(kvParseFreeHeapObject(none), 0u);
    Merged m;
    std::vector<kvlHeapRequest> list = {kEnd};
    merge(m, nullptr, list);
    ASSERT_EQ(m.result, 0u);
    // An empty list without a source still gives a heap: the 2-byte count and the 4-byte trailer.
    EXPECT_EQ(+m.object.heapLength, 6u);
    EXPECT_EQ(kvParseFreeHeapObject(m.object), 0u);
    // The block is already released, so it is nulled to keep the destructor of Merged from freeing
    // it again.
    m.object.block = nullptr;
}

} // namespace heap_merge_tests
