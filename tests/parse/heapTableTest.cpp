// The record-table engine: validation, byte order, lookup and the editing
// operations of heaps being built.
#include "heap/heapTable.h"

#include "heapFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::HeapLayout;
using fixtures::HeapRecord;
using fixtures::HeapShape;
namespace tag = fixtures::heaptag;

namespace {

// A heap built by the fixture writer with a table handle on it.
struct TableFixture {
    // The handle points into these bytes. The vector must not be resized while the table is in
    // use, and a copy of the fixture would still refer to the heap of the first one.
    Bytes heap;
    kvlHeapTable table{};

    TableFixture(const std::vector<HeapRecord> &records, bool bigEndian,
                 const HeapShape &shape = {}) {
        // The table lies directly behind the data area, so the length of the data is also the
        // position of the table.
        HeapLayout layout;
        heap = fixtures::buildHeap(records, bigEndian, shape, &layout);
        table = kvlHeapTableAt(heap.data() + layout.dataLength, layout.dataLength, bigEndian);
    }
};

// Both readers put numbers together from single bytes, because entries of 10 bytes behind a 2-byte
// count leave 32-bit fields unaligned.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// Entry i (1-based) of a host-order table as {tag, size, offset}.
struct RawEntry {
    // Reads the stored bytes directly instead of going through kvlHeapGetEntry, so the editing
    // tests do not depend on the code they check.
    uint16_t tag;
    uint32_t size;
    uint32_t offset;
    bool operator==(const RawEntry &o) const {
        return tag == o.tag && size == o.size && offset == o.offset;
    }
};
RawEntry rawEntry(const uint8_t *table, int i) {
    // A count word of 2 bytes comes first, then entries of 10 bytes: entry 2 starts at 2 + 10 =
    // 12. Within an entry the tag is at 0, the size at 2 and the offset at 6.
    const uint8_t *e = table + 2 + 10 * (i - 1);
    return RawEntry{le16(e), le32(e + 2), le32(e + 6)};
}
// Lets a failed comparison print the entry in readable form instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const RawEntry &e) {
    return os << std::hex << "{tag " << e.tag << ", size " << e.size << ", offset " << e.offset
              << "}";
}

} // namespace

// Records must cover the data area exactly once, without gap or overlap, in whatever order the
// table lists them.
TEST(HeapTableValidate, DataAreaRecordsMustTileTheDataArea) {
    auto bytes = [](size_t n) { return HeapRecord::bytes(tag::kBytes | 2, Bytes(n, 0xAB)); };
    // Four bytes of data that no record covers.
    HeapShape gap4;
    gap4.dataGap = 4;
    HeapShape reversed;
    reversed.dataOrder = {2, 1, 0};
    struct Case {
        const char *name;
        std::vector<HeapRecord> records;
        HeapShape shape;
        Status status;
    };
    // In the overlap case the second record spans 4 to 12 and so ends exactly at the end of the
    // area; only the doubly covered bytes give it away. In the wrapping case the sizes 8,
    // 0xFFFFFFFC and 8 add up to 12 in 32 bits, which is the length of the area, so a check on
    // wrapped sums alone would accept it.
    const Case cases[] = {
        {"empty heap", {}, {}, Code::OK},
        {"no records but a data area", {}, gap4, Code::CORRUPT},
        {"two records back to back", {bytes(8), bytes(4)}, {}, Code::OK},
        {"gap at the end", {bytes(8), bytes(4)}, gap4, Code::CORRUPT},
        {"overlap", {bytes(8), bytes(4).withEntry(8, 4)}, {}, Code::CORRUPT},
        {"size that wraps the running end",
         {bytes(8), bytes(4).withEntry(0xFFFFFFFC, 8), bytes(0).withEntry(8, 4)},
         {},
         Code::CORRUPT},
        {"record beyond the data area", {bytes(4).withEntry(8, 0)}, {}, Code::CORRUPT},
        {"table not in offset order", {bytes(6), bytes(2), bytes(4)}, reversed, Code::OK},
        {"inline and empty records take no part",
         {HeapRecord::u32(tag::kInline | tag::kU32 | 3, {7}), bytes(0).withEntry(0, 999), bytes(4)},
         {},
         Code::OK},
        {"free space and unused slots count like records",
         {bytes(4), HeapRecord::freeSpace(8), HeapRecord::unusedSlot()},
         {},
         Code::OK},
    };
    for (const Case &c : cases) {
        for (bool big : {false, true}) {
            TableFixture f(c.records, big, c.shape);
            // Kept because validation has to look at offsets in sorted order and must not do so by
            // rearranging the table.
            const Bytes before = f.heap;
            EXPECT_EQ(kvlHeapTableValidate(&f.table, f.table.dataLength), c.status)
                << c.name << " big " << big;
            EXPECT_EQ(f.heap, before) << c.name << ": validation only reads";
        }
    }
}

// 65535 entries are the most that the 16-bit count can express. Each has 2 bytes, so the data area
// has 131070, and the table runs through it backwards, the opposite of the order in which the
// records must be joined up.
TEST(HeapTableValidate, LargestTableInReverseOffsetOrder) {
    std::vector<HeapRecord> records;
    HeapShape shape;
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        records.push_back(HeapRecord::u16(tag::kU16 | 5, {uint16_t(i)}));
        shape.dataOrder.push_back(0xFFFE - i);
    }
    TableFixture f(records, true, shape);
    EXPECT_EQ(kvlHeapTableValidate(&f.table, f.table.dataLength), Code::OK);
    // One byte too few in the data area.
    f.table.dataLength -= 1;
    EXPECT_EQ(kvlHeapTableValidate(&f.table, f.table.dataLength), Code::CORRUPT);
}

// Each record stands for one treatment: the first has a size and an offset to swap, while the
// other two keep values in those fields and may only have their tag swapped.
TEST(HeapTableOrder, ConvertsTagsSizesAndOffsetsButNeverInlineValues) {
    const std::vector<HeapRecord> records = {
        HeapRecord::bytes(tag::kBytes | 7, Bytes(12, 1)),
        HeapRecord::bytes(tag::kInline | tag::kStruct | 8, {1, 2, 3, 4, 5, 6, 7, 8}),
        HeapRecord::u16(tag::kInline | tag::kU16 | 9, {0x1234, 0x5678}),
    };
    TableFixture big(records, true);
    TableFixture little(records, false);
    const Bytes original = big.heap;

    // The two flags are the present and the wanted byte order, and the last argument is the number
    // of bytes the table may occupy.
    ASSERT_EQ(kvlHeapTableConvert(&big.table, true, false, kvlHeapTableSize(3)), Code::OK);
    EXPECT_EQ(big.table.flags & kvlHeapTableBigEndian, 0);
    // Same table as the little-endian heap's, but the inline u16 values keep
    // their stored order.
    const size_t t = big.table.dataLength;
    // The 22 bytes are the count word and the first two entries. The third is left out because its
    // inline values are expected to differ from the little-endian heap.
    EXPECT_TRUE(
        std::equal(big.heap.begin() + t, big.heap.begin() + t + 2 + 20, little.heap.begin() + t));
    // Entry 3 starts at byte 22 and its value at 24, behind the tag. The numbers stay in
    // big-endian order, and the unused half of the field is zero.
    const uint8_t storedValues[] = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(big.heap.data() + t + 24, storedValues, 8), 0);

    kvlHeapEntryInfo info;
    // Reading through the handle must follow the new order; a stale order flag would give a size
    // with its bytes reversed instead of 12.
    ASSERT_TRUE(kvlHeapGetEntry(&big.table, 1, &info));
    EXPECT_EQ(info.size, 12u);

    // Going back has to restore each byte, so the conversion may not lose anything on the way.
    kvlHeapTableSetOrder(&big.table, true);
    EXPECT_EQ(big.heap, original);
    kvlHeapTableSetOrder(&big.table, true); // already in that order: nothing
    EXPECT_EQ(big.heap, original);

    // The size is that of four entries but the count word says three. The mismatch has to be
    // noticed before the first swap, as the unchanged heap shows.
    EXPECT_EQ(kvlHeapTableConvert(&big.table, true, false, kvlHeapTableSize(4)), Code::CORRUPT);
    EXPECT_EQ(big.heap, original);
    // Same order on both sides only records the order.
    big.table.flags = 0;
    // The flag was cleared first, so its return proves that the order is recorded even when no
    // bytes are swapped.
    EXPECT_EQ(kvlHeapTableConvert(&big.table, true, true, kvlHeapTableSize(3)), Code::OK);
    EXPECT_EQ(big.table.flags & kvlHeapTableBigEndian, kvlHeapTableBigEndian);
    EXPECT_EQ(big.heap, original);
}

TEST(HeapTableLookup, MatchesOnTypeAndNumberFromTheFirstIndex) {
    for (bool big : {false, true}) {
        TableFixture f({HeapRecord::text(tag::kText | 5, "abc"),
                        HeapRecord::u32(tag::kInline | tag::kU32 | 6, {1}),
                        HeapRecord::text(0x8000 | tag::kText | 5, "second"),
                        HeapRecord::bytes(tag::kBytes | 7, Bytes(3, 0))},
                       big);
        uint16_t index = 0;
        kvlHeapEntryInfo info{};
        // A key list starts with the number of keys, here one.
        const uint16_t text5[] = {1, tag::kText | 5};
        // The search includes the start index: starting at 1 finds entry 1, and the next search
        // has to start at 2 to get past it.
        ASSERT_EQ(kvlHeapFindEntry(&f.table, 1, text5, &index, &info), Code::OK);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(info.tag, tag::kText | 5);
        // Three letters and the closing zero. The second text therefore starts at offset 4.
        EXPECT_EQ(info.size, 4u);
        EXPECT_EQ(info.offset, 0u);
        ASSERT_EQ(kvlHeapFindEntry(&f.table, 2, text5, &index, &info), Code::OK);
        EXPECT_EQ(index, 3);
        // The class bits are reported separately and did not keep this entry from matching a key
        // without them.
        EXPECT_EQ(info.storageClass, 0x8000);
        EXPECT_EQ(info.offset, 4u);
        EXPECT_EQ(kvlHeapFindEntry(&f.table, 4, text5, &index, &info), Code::NOT_FOUND);
        // A start index behind the last of the four entries is an ordinary miss, so a loop may
        // simply go on from the last hit plus one.
        EXPECT_EQ(kvlHeapFindEntry(&f.table, 5, text5, &index, &info), Code::NOT_FOUND);

        // The storage class of a key takes no part; any key may match.
        const uint16_t keys[] = {2, 0x4000 | tag::kBytes | 7, 0xC000 | tag::kU32 | 6};
        // The order of the table decides, not the order of the keys: the first key matches entry
        // 4, but entry 2 comes earlier and matches the second key.
        ASSERT_EQ(kvlHeapFindEntry(&f.table, 1, keys, &index, &info), Code::OK);
        EXPECT_EQ(index, 2);
        EXPECT_EQ(info.storageClass, tag::kInline);
        EXPECT_EQ(info.size, 8u);
        // An inline value lies in its own entry. Entry i starts at 2 + 10 x (i - 1) in the table
        // and its value 2 bytes later, which is 10 x i - 6, or 14 for entry 2. Offsets count from
        // the start of the heap, so the data length is added.
        EXPECT_EQ(info.offset, f.table.dataLength + 10 * 2 - 6);

        // Indexes count from 1, so both 0 and the count plus 1 have to be refused.
        EXPECT_FALSE(kvlHeapGetEntry(&f.table, 0, &info));
        EXPECT_FALSE(kvlHeapGetEntry(&f.table, 5, &info));
    }
    TableFixture empty({}, false);
    uint16_t index;
    kvlHeapEntryInfo info;
    const uint16_t any[] = {1, 0};
    EXPECT_EQ(kvlHeapFindEntry(&empty.table, 1, any, &index, &info), Code::NOT_FOUND);
}

TEST(HeapTableEdit, InitWritesOneFreeRecordOverTheDataArea) {
    // One byte more than three entries need, as a guard: it must still hold 0xEE after the table
    // has been written.
    uint8_t area[2 + 10 * 3 + 1];
    std::memset(area, 0xEE, sizeof area);
    kvlHeapTable table;
    kvlHeapTableInit(area, 3, 20, &table);
    EXPECT_EQ(le16(area), 3);
    // Tag 1 marks free space and tag 0 an unused slot. A new table has all its data in one free
    // record and the rest of its slots unused.
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{1, 20, 0}));
    EXPECT_EQ(rawEntry(area, 2), (RawEntry{0, 0, 0}));
    EXPECT_EQ(rawEntry(area, 3), (RawEntry{0, 0, 0}));
    EXPECT_EQ(area[sizeof area - 1], 0xEE);
    EXPECT_EQ(table.dataLength, 20u);
    EXPECT_EQ(table.flags, 0);

    kvlHeapTableInit(area, 1, 0, &table);
    // With no data to cover there is no free record, and the slot stays unused.
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{0, 0, 0}));
}

TEST(HeapTableEdit, AllocDataSplitsTheLargestFreeRecord) {
    uint8_t area[2 + 10 * 3];
    kvlHeapTable table;
    kvlHeapTableInit(area, 3, 20, &table);
    uint16_t index = 0;
    kvlHeapEntryInfo info{};

    // Taking 12 of 20 bytes cuts the free record in two: entry 1 keeps the front part, and the
    // next unused slot receives the 8 bytes left, starting at 12.
    ASSERT_EQ(kvlHeapAllocData(&table, 12, &index, &info), Code::OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(info.offset, 0u);
    // The allocated entry still carries the tag for free space. The caller has to store the real
    // tag before allocating again, or the same bytes may be handed out a second time.
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{1, 12, 0}));
    EXPECT_EQ(rawEntry(area, 2), (RawEntry{1, 8, 12}));
    kvlHeapEntryInfo real{tag::kBytes | 9, 0, info.size, info.offset};
    kvlHeapSetEntry(&table, index, &real);
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{9, 12, 0}));

    // Exact fit: the free record itself is returned.
    ASSERT_EQ(kvlHeapAllocData(&table, 8, &index, &info), Code::OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(info.offset, 12u);
    real = {tag::kBytes | 10, 0, info.size, info.offset};
    kvlHeapSetEntry(&table, index, &real);

    // Entry 3 is unused but covers no data, so a slot alone does not help a value that needs
    // bytes.
    EXPECT_EQ(kvlHeapAllocData(&table, 1, &index, &info), Code::NOT_FOUND);
    // An empty value takes the first unused slot.
    ASSERT_EQ(kvlHeapAllocData(&table, 0, &index, &info), Code::OK);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(rawEntry(area, 3), (RawEntry{1, 0, 0}));

    // Too large, and no slot left for the rest of a split.
    kvlHeapTableInit(area, 1, 20, &table);
    EXPECT_EQ(kvlHeapAllocData(&table, 21, &index, &info), Code::NOT_FOUND);
    // The space would be enough, but the remaining 16 bytes need an entry of their own and the
    // table has none. The call must fail before it shortens the free record, which the next line
    // checks.
    EXPECT_EQ(kvlHeapAllocData(&table, 4, &index, &info), Code::LENGTH_MISMATCH);
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{1, 20, 0}));
}

TEST(HeapTableEdit, LargestFreeRecordLaterEntryWinsATie) {
    uint8_t area[2 + 10 * 4];
    kvlHeapTable table;
    kvlHeapTableInit(area, 4, 24, &table);
    // Entries 1 and 2 are equal in size. Entry 3 has the same number as free space but the inline
    // class, and entry 4 is smaller, so neither may win.
    const kvlHeapEntryInfo entries[] = {
        {1, 0, 8, 0}, {1, 0, 8, 8}, {1, tag::kInline, 0, 0}, {1, 0, 4, 16}};
    for (uint16_t i = 0; i < 4; ++i) kvlHeapSetEntry(&table, uint16_t(i + 1), &entries[i]);
    uint16_t index = 0;
    kvlHeapEntryInfo info{};
    ASSERT_EQ(kvlHeapFindLargestFree(&table, &index, &info), Code::OK);
    // On equal sizes the later entry is chosen. This decides where values end up in a built heap,
    // so changing the comparison would change the files.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(info.offset, 8u);

    kvlHeapTableInit(area, 2, 0, &table);
    EXPECT_EQ(kvlHeapFindLargestFree(&table, &index, &info), Code::NOT_FOUND);
}

TEST(HeapTableEdit, AllocInlineTakesASlotInTheOrderOfItsRules) {
    uint8_t area[2 + 10 * 2];
    kvlHeapTable table;
    uint16_t index = 0;
    // The storage class is an input of the call; size and offset are filled in by it.
    kvlHeapEntryInfo info{0, tag::kInline, 0, 0};

    kvlHeapTableInit(area, 2, 8, &table);
    kvlHeapEntryInfo dataClass{0, 0, 0, 0};
    // A request without the inline class is refused before a slot is looked for.
    EXPECT_EQ(kvlHeapAllocInline(&table, 4, &index, &dataClass), Code::OUT_OF_RANGE);
    // An entry has room for 8 bytes, the fields that otherwise hold size and offset.
    EXPECT_EQ(kvlHeapAllocInline(&table, 9, &index, &info), Code::LENGTH_MISMATCH);

    // An unused slot and a free record: the free record moves, the value takes its slot.
    ASSERT_EQ(kvlHeapAllocInline(&table, 4, &index, &info), Code::OK);
    EXPECT_EQ(index, 1);
    // The size is the room in the entry and not the 4 bytes that were asked for.
    EXPECT_EQ(info.size, 8u);
    EXPECT_EQ(info.offset, 8u + 10 - 6);
    // The new entry already has the inline class but a provisional tag, and its value field is
    // cleared.
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{0x4002, 0, 0}));
    EXPECT_EQ(rawEntry(area, 2), (RawEntry{1, 8, 0}));

    // Only an unused slot.
    kvlHeapTableInit(area, 2, 0, &table);
    ASSERT_EQ(kvlHeapAllocInline(&table, 8, &index, &info), Code::OK);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(kvlHeapAllocInline(&table, 8, &index, &info), Code::OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(info.offset, 10u * 2 - 6);
    // Both slots are taken by now, and inline entries cannot be shared.
    EXPECT_EQ(kvlHeapAllocInline(&table, 8, &index, &info), Code::NOT_FOUND);

    // Only an empty free record.
    kvlHeapTableInit(area, 1, 0, &table);
    const kvlHeapEntryInfo emptyFree{1, 0, 0, 0};
    kvlHeapSetEntry(&table, 1, &emptyFree);
    // A free record of size 0 covers nothing, so its slot can be used without losing any data
    // space.
    ASSERT_EQ(kvlHeapAllocInline(&table, 2, &index, &info), Code::OK);
    EXPECT_EQ(index, 1);

    // Only a free record with space in it.
    kvlHeapTableInit(area, 1, 8, &table);
    // The free record would have to move to another slot first, as in the first case. There is
    // none, and overwriting it would leave 8 bytes of data without a record.
    EXPECT_EQ(kvlHeapAllocInline(&table, 2, &index, &info), Code::NOT_FOUND);
}

TEST(HeapTableEdit, HintsNeverChangeWhereAllocationsGo) {
    // The same allocations on a table with its hints and on one whose handle
    // scans the entries every time must leave identical tables: once with
    // every allocation given its real tag (as a merge does), once with some
    // left as free space.
    constexpr uint16_t kCount = 40;
    constexpr uint32_t kData = 300;
    for (uint32_t leaveFreeOneIn : {0u, 4u}) {
        uint8_t hinted[2 + 10 * kCount], scanned[2 + 10 * kCount];
        kvlHeapTable a, b;
        kvlHeapTableInit(hinted, kCount, kData, &a);
        kvlHeapTableInit(scanned, kCount, kData, &b);
        // Setting both fields to 0 drops what the handle remembers about its entries and makes it
        // the slow reference for the other one.
        b.unusedFrom = 0;
        b.freeTracked = 0;

        // A fixed seed gives the same sequence in each run, so a failure at some step can be
        // repeated.
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        // More steps than slots: when each allocation gets a real tag, the table must run full, so
        // refused requests are compared as well.
        for (int step = 0; step < 60; ++step) {
            const bool isInline = next(3) == 0;
            // Sizes run from 0 to 23, which includes empty values, exact fits and splits.
            const uint32_t size = isInline ? 4 : next(24);
            uint16_t ia = 0, ib = 0;
            kvlHeapEntryInfo fa{0, uint16_t(isInline ? tag::kInline : 0), 0, 0}, fb = fa;
            const Status sa = isInline ? kvlHeapAllocInline(&a, size, &ia, &fa)
                                       : kvlHeapAllocData(&a, size, &ia, &fa);
            const Status sb = isInline ? kvlHeapAllocInline(&b, size, &ib, &fb)
                                       : kvlHeapAllocData(&b, size, &ib, &fb);
            ASSERT_EQ(sa, sb) << step;
            if (sa == Code::OK) {
                ASSERT_EQ(ia, ib) << step;
                // With 0 the random number is not drawn at all, which also avoids a division by
                // zero. With 4, about one allocation in four keeps its free tag and may be found
                // again later.
                if (leaveFreeOneIn == 0 || next(leaveFreeOneIn) != 0) {
                    fa.tag = uint16_t(tag::kBytes | (10 + step));
                    kvlHeapSetEntry(&a, ia, &fa);
                    kvlHeapSetEntry(&b, ib, &fa);
                }
            }
            // Compared after each step, so the message names the first allocation that went a
            // different way.
            ASSERT_EQ(std::memcmp(hinted, scanned, sizeof hinted), 0) << step;
        }
    }
}

TEST(HeapTableView, AHandleReachesNoFurtherThanItsArea) {
    // Room for the count word and two entries, not three.
    uint8_t area[2 + 10 * 2 + 9];
    std::memset(area, 0xEE, sizeof area);
    const kv::MutableByteView view(area, sizeof area);

    kvlHeapTable table;
    // The size is checked before anything is written, and the handle is left without a table
    // instead of a shortened one.
    EXPECT_FALSE(kvlHeapTableInit(view, 3, 20, &table));
    EXPECT_EQ(table.table, nullptr);
    EXPECT_TRUE(std::all_of(area, area + sizeof area, [](uint8_t b) { return b == 0xEE; }))
        << "nothing is written";

    // A count word that claims more entries than the area holds gives no table.
    area[0] = 3;
    area[1] = 0;
    table = kvlHeapTableAt(view, 0);
    EXPECT_EQ(table.table, nullptr);
    kvlHeapEntryInfo info{};
    // A handle without a table answers each of these calls with its normal failure, so callers
    // need no check of their own before using it.
    EXPECT_FALSE(kvlHeapGetEntry(&table, 1, &info));
    const uint16_t any[] = {1, 0x3FFF};
    uint16_t index = 0;
    EXPECT_EQ(kvlHeapFindEntry(&table, 1, any, &index, &info), Code::NOT_FOUND);
    EXPECT_EQ(kvlHeapTableConvert(&table, false, true, kvlHeapTableSize(3)), Code::CORRUPT);
    // A single byte cannot even hold the count word.
    EXPECT_EQ(kvlHeapTableAt(kv::MutableByteView(area, 1), 0).table, nullptr);

    // Two entries fit: the handle covers them and no byte after them.
    area[0] = 2;
    table = kvlHeapTableAt(view, 0);
    EXPECT_EQ(table.table, area);
    EXPECT_EQ(table.tableSize, kvlHeapTableSize(2));
    // The limit is the count of 2 and not the room behind it: the 9 bytes left over do not make a
    // third entry reachable.
    EXPECT_TRUE(kvlHeapGetEntry(&table, 2, &info));
    EXPECT_FALSE(kvlHeapGetEntry(&table, 3, &info));
    ASSERT_TRUE(kvlHeapTableInit(view, 2, 8, &table));
    EXPECT_EQ(rawEntry(area, 1), (RawEntry{1, 8, 0}));
    // The first byte behind the two entries still has its filling, so the table ended where its
    // size says.
    EXPECT_EQ(area[kvlHeapTableSize(2)], 0xEE);
}
