// A develop-information record laid out by a slot table other than the JE
// engines': the same property write fills both records, each by its own
// slots, and the compiler refuses tables that do not tile their record.
#include "core/devInfoRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

// An invented engine's record: id 5 (which JE does not keep), a sensor slot
// narrower than JE's and a camera-record slot wider than JE's.
constexpr DevInfoSlot kInventedSlots[] = {{5, 0, 16}, {66, 16, 20}, {67, 36, 1200}};
constexpr DevInfoLayout kInventedLayout = devInfoLayout<kInventedSlots, 1240, 1236>();
using InventedRecord = DevInfoRecordOf<kInventedLayout>;
static_assert(sizeof(InventedRecord) == 1240, "the invented record's bytes");

// Tables the compiler refuses.
constexpr DevInfoSlot kGap[] = {{5, 0, 16}, {66, 18, 20}};
constexpr DevInfoSlot kOverlap[] = {{5, 0, 16}, {66, 14, 20}};
constexpr DevInfoSlot kTwice[] = {{5, 0, 16}, {5, 16, 20}};
constexpr DevInfoSlot kHeadOnly[] = {{5, 0, 6}};
static_assert(slotsTile(kInventedSlots, 1240, 1236), "tiles up to its count");
static_assert(!slotsTile(kInventedSlots, 1239, 1236), "the count word runs past the record");
static_assert(!slotsTile(kInventedSlots, 1240, 1232), "the slots run past the count");
static_assert(!slotsTile(kGap, 40, 36) && !slotsTile(kOverlap, 40, 34), "gap, overlap");
static_assert(!slotsTile(kTwice, 40, 36), "an id with two slots");
static_assert(!slotsTile(kHeadOnly, 10, 6), "a slot without room for a payload byte");

Bytes record(uint16_t id, const Bytes &payload, uint32_t length) {
    Bytes b(6);
    std::memcpy(b.data(), &id, 2);
    std::memcpy(b.data() + 2, &length, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Bytes record(uint16_t id, const Bytes &payload) {
    return record(id, payload, uint32_t(payload.size()));
}

Bytes counting(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i);
    return b;
}

void writeTo(kvlStream *sink, const Bytes &bytes) {
    uint32_t length = uint32_t(bytes.size());
    int32_t err = 0x55;
    sink->Write(sink->context, bytes.data(), &length, &err);
    EXPECT_EQ(err, 0);
}

// The slot's bytes as `expected` stored them: the record cut to the slot,
// the rest of the slot still cleared.
Bytes slotOf(const DevInfoLayout &layout, const uint8_t *bytes, uint16_t id) {
    const DevInfoSlot *s = layout.slot(id);
    return s == nullptr ? Bytes{} : Bytes(bytes + s->offset, bytes + s->offset + s->size);
}
Bytes stored(const Bytes &whole, size_t slotSize) {
    Bytes b(whole.begin(), whole.begin() + std::min(whole.size(), slotSize));
    b.resize(slotSize, 0);
    return b;
}

TEST(DevInfoSlotTables, OneWriteFillsEachTableByItsOwnSlots) {
    const Bytes sensor = record(66, counting(34, 1));     // long for the invented slot
    const Bytes five = record(5, counting(10, 2));        // exactly the invented slot
    const Bytes camera = record(67, counting(1164, 3));   // short for the invented slot
    const Bytes lying = record(71, counting(20, 4), 400); // claims past the bytes present
    Bytes write;
    for (const Bytes *r : {&sensor, &five, &camera, &lying})
        write.insert(write.end(), r->begin(), r->end());

    auto je = std::make_unique<DevInfoRecord>();
    auto invented = std::make_unique<InventedRecord>();
    std::memset(invented.get(), 0xEE, sizeof *invented);
    for (kvlStream *sink : {makeDevInfoSink(je.get()), makeDevInfoSink(invented.get())}) {
        ASSERT_NE(sink, nullptr);
        writeTo(sink, write);
        EXPECT_EQ(disposeDevInfoSink(sink), 0);
    }

    EXPECT_EQ(invented->count(), 3u);
    EXPECT_EQ(slotOf(kInventedLayout, invented->bytes, 66), stored(sensor, 20));
    EXPECT_EQ(slotOf(kInventedLayout, invented->bytes, 5), five);
    EXPECT_EQ(slotOf(kInventedLayout, invented->bytes, 67), stored(camera, 1200));
    EXPECT_EQ(invented->storedLength(66), 34u) << "the length field as written";
    EXPECT_EQ(invented->payload(66).size(), 14u);
    EXPECT_FALSE(invented->payload(71).present());

    EXPECT_EQ(je->count(), 2u) << "JE keeps no record 5";
    EXPECT_EQ(slotOf(kDevInfoLayout, je->bytes, 66), stored(sensor, 40));
    EXPECT_EQ(slotOf(kDevInfoLayout, je->bytes, 67), camera);
    EXPECT_EQ(je->storedLength(71), 0u);
    EXPECT_EQ(slotOf(kDevInfoLayout, je->bytes, 71), Bytes(406, 0));
}

// The runtime form over any bytes of the layout's size, as a holder reads.
TEST(DevInfoSlotTables, SinkOverBytesOfALayout) {
    Bytes bytes(kInventedLayout.recordSize, 0xEE);
    kvlStream *sink = makeDevInfoSink(kInventedLayout, bytes.data());
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(bytes, Bytes(1240, 0)) << "cleared by the sink's making";
    writeTo(sink, record(67, counting(1300, 5)));
    EXPECT_EQ(disposeDevInfoSink(sink), 0);
    const DevInfoView view(kInventedLayout, bytes.data());
    EXPECT_EQ(view.count(), 1u);
    EXPECT_EQ(view.storedLength(67), 1300u);
    const Bytes payload = counting(1300, 5);
    EXPECT_EQ(slotOf(kInventedLayout, bytes.data(), 67).back(), payload[1193]);
}

} // namespace
