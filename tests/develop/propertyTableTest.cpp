// The property table: what the collector files where, and the two helpers on
// records in memory.
#include "base/propertyTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kv::ByteView;
using kv::develop::PropertyTable;
using Bytes = std::vector<uint8_t>;

// One record as a parser writes it, written independently of the table.
Bytes record(uint16_t id, const Bytes &payload, std::optional<uint32_t> length = std::nullopt) {
    // A head of six bytes, the id in two and the length in four, then the payload without padding.
    // The head carries the claimed length when one is given, so a test can make a record whose
    // length and payload disagree.
    Bytes bytes(6);
    const uint32_t claimed = length.value_or(static_cast<uint32_t>(payload.size()));
    std::memcpy(&bytes[0], &id, 2);
    std::memcpy(&bytes[2], &claimed, 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Bytes 1, 8, 15 and on, modulo 256. As 7 is odd, the run goes through all 256 values before it
// repeats, so a copy shifted by less than that shows up in a comparison.
Bytes counting(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Copied out because an offset need not suit a four-byte read: 82342, where the count lies, is no
// multiple of four.
uint32_t u32At(const PropertyTable &table, size_t at) {
    uint32_t v;
    std::memcpy(&v, table.bytes + at, 4);
    return v;
}

class PropertyCollectorTest : public ::testing::Test {
protected:
    // Filled with 0xAB first, so that zeros found later must come from creating the collector and
    // not from the allocation.
    PropertyCollectorTest() : table(std::make_unique<PropertyTable>()) {
        std::memset(table->bytes, 0xAB, sizeof table->bytes);
        collector = kv::develop::createPropertyCollector(table.get());
    }
    // The body runs before the members are destroyed, so the table is still there when the
    // collector that points at it is disposed of.
    ~PropertyCollectorTest() override {
        EXPECT_EQ(kv::develop::disposePropertyCollector(collector), 0);
    }

    void write(const Bytes &bytes) {
        uint32_t length = static_cast<uint32_t>(bytes.size());
        // Starts at -1 so that a Write which never sets the status fails the test.
        int32_t err = -1;
        collector->Write(collector->context, bytes.data(), &length, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(length, bytes.size()); // every byte counts as taken
    }
    uint32_t count() const { return u32At(*table, 82342); }

    std::unique_ptr<PropertyTable> table;
    kvlStream *collector = nullptr;
};

TEST_F(PropertyCollectorTest, TheCollectorIsAWriteOnlyStreamOverAClearedTable) {
    ASSERT_NE(collector, nullptr);
    for (uint8_t byte : table->bytes) ASSERT_EQ(byte, 0);
    EXPECT_EQ(collector->context, table.get());
    EXPECT_EQ(collector->version, 2);
    EXPECT_EQ(collector->progressMode, 1);
    EXPECT_NE(collector->Write, nullptr);
    EXPECT_EQ(collector->Read, nullptr);
    EXPECT_EQ(collector->Seek, nullptr);
    EXPECT_EQ(collector->Tell, nullptr);
    int32_t err = -1;
    collector->Open(collector->context, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv::develop::disposePropertyCollector(nullptr), 98);
}

TEST_F(PropertyCollectorTest, RecordsLandInTheirSlotsCutToTheSlot) {
    // Slot 71 lies at 2450 and holds 8342 bytes with its head.
    write(record(71, counting(8336)));
    // The head takes six of the slot's 8342 bytes and leaves 8336, just what was written: a
    // payload that exactly fills its slot is kept whole.
    EXPECT_EQ(std::memcmp(table->bytes + 2450 + 6, counting(8336).data(), 8336), 0);
    EXPECT_EQ(u32At(*table, 2452), 8336u);
    // A longer payload is cut, and the slot keeps the length it holds.
    write(record(71, counting(9000)));
    EXPECT_EQ(u32At(*table, 2452), 8336u);
    // The slot ends at 2450 + 8342 = 10792. An uncut payload would put its byte 8336 there, which
    // counting makes 241, so a zero shows the cut.
    EXPECT_EQ(table->bytes[10792], 0); // slot 150 untouched
    EXPECT_EQ(kv::develop::propertyPayload(*table, 71).size(), 8336u);
    // Both records count, although the second took the place of the first.
    EXPECT_EQ(count(), 2u);
}

TEST_F(PropertyCollectorTest, WritesOfSeveralRecordsAndRecordsWithoutASlot) {
    // The least significant byte comes first, so these four are read back as 0x80000E67.
    Bytes several = record(58, {0x67, 0x0E, 0, 0x80});
    for (const Bytes &more :
         {record(5, {1, 2, 3}), record(6, {9, 0, 8, 0}), record(6, {4, 0, 3, 0})})
        several.insert(several.end(), more.begin(), more.end());
    write(several);
    EXPECT_EQ(kv::develop::propertyU32(*table, 58, 0), 0x80000E67u);
    EXPECT_EQ(kv::develop::propertyU16(*table, 6, 0), 4); // the later record wins
    EXPECT_EQ(count(), 3u);                               // id 5 has no slot
    write(Bytes(6, 0));                                   // a head alone is ignored
    EXPECT_EQ(count(), 3u);
}

TEST_F(PropertyCollectorTest, LengthsBeyondTheWriteStopTheWalk) {
    // Ten bytes of record and eight of tail are written, so 100 runs past the end. The other two
    // catch a sum made in 32 bits: with the six of the head, 0xFFFFFFFF wraps to 5 and 0xFFFFFFFA
    // to 0, and the record would seem to fit.
    for (uint32_t claimed : {100u, 0xFFFFFFFFu, 0xFFFFFFFAu}) {
        SCOPED_TRACE(claimed);
        Bytes bytes = record(6, {1, 2, 3, 4}, claimed);
        const Bytes tail = record(10, {5, 6});
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        write(bytes);
        EXPECT_EQ(kv::develop::propertyPayload(*table, 6).size(), 0u);
        // The start of the next record is known only through the length before it, so the intact
        // record behind a bad length is not filed either.
        EXPECT_EQ(kv::develop::propertyPayload(*table, 10).size(), 0u);
        EXPECT_EQ(count(), 0u);
    }
}

TEST(PropertyRecordsTest, FindTakesTheLastMatch) {
    Bytes a = record(9, {1, 0, 0, 0}), b = record(10, {2}), c = record(9, {3, 0, 0, 0});
    // The list holds pointers into the three vectors and ends at a null pointer. No count is
    // passed, so without that end the search would run on past the array.
    kvlPropertyRecord *list[] = {reinterpret_cast<kvlPropertyRecord *>(a.data()),
                                 reinterpret_cast<kvlPropertyRecord *>(b.data()),
                                 reinterpret_cast<kvlPropertyRecord *>(c.data()), nullptr};
    EXPECT_EQ(kv::develop::findPropertyRecord(list, 9), list[2]);
    EXPECT_EQ(kv::develop::findPropertyRecord(list, 10), list[1]);
    EXPECT_EQ(kv::develop::findPropertyRecord(list, 11), nullptr);
    kvlPropertyRecord *empty[] = {nullptr};
    EXPECT_EQ(kv::develop::findPropertyRecord(empty, 9), nullptr);
    EXPECT_EQ(kv::develop::findPropertyRecord(nullptr, 9), nullptr);
}

TEST(PropertyRecordsTest, SplitStopsAtIdZeroAPartialRecordAndTheCapacity) {
    struct Case {
        const char *name;
        Bytes buffer;
        uint32_t capacity;
        uint32_t expected;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The partial record claims 50 bytes and has two. The wrapping length plus the head is 5 in 32
    // bits, which must not pass for a short record. Three bytes are less than a head, so nothing
    // is found. Where a good record comes before the stop, it still counts.
    const Case cases[] = {
        {"three", join({record(1, {1}), record(2, {}), record(3, {1, 2, 3})}), 10, 3},
        {"id 0 ends", join({record(1, {1}), record(0, {}), record(3, {1})}), 10, 1},
        {"partial record", join({record(1, {1}), record(2, {1, 2}, 50)}), 10, 1},
        {"wrapping length", join({record(1, {1}), record(2, {1, 2}, 0xFFFFFFFF)}), 10, 1},
        {"capacity", join({record(1, {1}), record(2, {}), record(3, {1})}), 2, 2},
        {"a few bytes", Bytes{1, 0, 0}, 10, 0},
    };
    for (const Case &c : cases) {
        // Ten is also the largest capacity among the cases; a larger one would let the split write
        // past this array.
        kvlPropertyRecord *records[10] = {};
        EXPECT_EQ(kv::develop::splitPropertyRecords(ByteView(c.buffer.data(), c.buffer.size()),
                                                    records, c.capacity),
                  c.expected)
            << c.name;
        if (c.expected > 0) {
            // The entries point into the buffer itself rather than at copies, so they last no
            // longer than the buffer does.
            EXPECT_EQ(static_cast<void *>(records[0]), c.buffer.data()) << c.name;
        }
    }
}

} // namespace
