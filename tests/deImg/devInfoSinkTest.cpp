// The develop-information sink: property records written to it land in their
// slots, cut to the slot, and nothing a record claims about its length makes
// the sink read past the bytes it was handed.
#include "core/devInfoRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

// A property record: id, length (the payload's unless given) and payload.
Bytes record(uint16_t id, const Bytes &payload, std::optional<uint32_t> length = std::nullopt) {
    Bytes b(6);
    const uint32_t n = length.value_or(uint32_t(payload.size()));
    std::memcpy(b.data(), &id, 2);
    std::memcpy(b.data() + 2, &n, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes counting(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i);
    return b;
}

class DevInfoSink : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(record_.get(), 0xEE, sizeof *record_);
        sink_ = makeDevInfoSink(record_.get());
        ASSERT_NE(sink_, nullptr);
    }
    void TearDown() override { EXPECT_EQ(disposeDevInfoSink(sink_), 0); }

    int32_t write(const Bytes &bytes) {
        uint32_t length = uint32_t(bytes.size());
        int32_t err = 0x55;
        sink_->Write(sink_->context, bytes.data(), &length, &err);
        EXPECT_EQ(length, bytes.size());
        return err;
    }
    Bytes slot(uint16_t id) const {
        const DevInfoSlot *s = devInfoSlot(id);
        return Bytes(record_->bytes + s->offset, record_->bytes + s->offset + s->size);
    }

    std::unique_ptr<DevInfoRecord> record_ = std::make_unique<DevInfoRecord>();
    kvlStream *sink_ = nullptr;
};

TEST_F(DevInfoSink, FilesRecordsByIdCutToTheirSlots) {
    EXPECT_EQ(Bytes(record_->bytes, record_->bytes + kDevInfoRecordSize),
              Bytes(kDevInfoRecordSize, 0)); // cleared by the sink's making
    EXPECT_EQ(sink_->Read, nullptr);
    int32_t err = 9;
    sink_->Open(sink_->context, 1, &err);
    EXPECT_EQ(err, 0);

    const Bytes sensor = counting(34, 1);
    EXPECT_EQ(write(record(66, sensor)), 0);
    EXPECT_EQ(slot(66), record(66, sensor));
    EXPECT_EQ(record_->payload(66).size(), 34u);
    // Longer than its slot: cut, its length field as written.
    const Bytes longer = counting(40, 3);
    EXPECT_EQ(write(record(58, longer)), 0);
    const Bytes longRecord = record(58, longer);
    EXPECT_EQ(slot(58), Bytes(longRecord.begin(), longRecord.begin() + 10));
    EXPECT_EQ(record_->storedLength(58), 40u);
    // Shorter: the rest of the slot stays as it was; a later record wins.
    EXPECT_EQ(write(record(66, Bytes(4, 0xAA))), 0);
    Bytes expected = record(66, Bytes(4, 0xAA));
    expected.insert(expected.end(), sensor.begin() + 4, sensor.end());
    EXPECT_EQ(slot(66), expected);
    // Ids without a slot are not counted.
    EXPECT_EQ(write(record(5, counting(10, 0))), 0);
    EXPECT_EQ(write(record(135, counting(10, 0))), 0);
    EXPECT_EQ(record_->count(), 3u);
    // Record 21 never reaches into record 22's slot.
    EXPECT_EQ(write(record(22, counting(6, 0x40))), 0);
    EXPECT_EQ(write(record(21, counting(6, 0x80))), 0);
    EXPECT_EQ(slot(22), record(22, counting(6, 0x40)));
    // Several records in one buffer, each filed.
    Bytes both = record(57, {2, 0});
    const Bytes params = record(71, counting(400, 9));
    both.insert(both.end(), params.begin(), params.end());
    EXPECT_EQ(write(both), 0);
    EXPECT_EQ(slot(57), record(57, {2, 0}));
    EXPECT_EQ(slot(71), params);
    EXPECT_EQ(record_->count(), 7u);
}

TEST_F(DevInfoSink, ShortWritesAndLyingLengthsStoreNothing) {
    // Six bytes or fewer: nothing stored, the error slot cleared.
    const Bytes head = record(66, {}, 34);
    EXPECT_EQ(write(head), 0);
    EXPECT_EQ(write({}), 0);
    // A record claiming more than the buffer holds, up to lengths that would
    // wrap a 32-bit size: not stored, and the write ends.
    for (uint32_t claimed : {35u, 0xFFFFFFF9u, 0xFFFFFFFAu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        Bytes bytes = record(66, counting(34, 1), claimed);
        const Bytes after = record(57, {2, 0});
        bytes.insert(bytes.end(), after.begin(), after.end());
        EXPECT_EQ(write(Bytes(bytes.begin(), bytes.begin() + 40)), 0);
    }
    EXPECT_EQ(record_->count(), 0u);
    EXPECT_EQ(slot(66), Bytes(40, 0));
    EXPECT_EQ(disposeDevInfoSink(nullptr), 98);
}

TEST(DevInfoSlots, EveryKeptIdHasItsSlot) {
    const uint16_t kept[] = {2,  3,  4,  6,  7,  8,  9,  10, 12, 13, 14,  15,  16, 17, 18,
                             19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,  30,  31, 32, 33,
                             34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  45,  46, 47, 48,
                             49, 50, 57, 58, 66, 67, 68, 69, 70, 71, 132, 133, 134};
    for (uint16_t id : kept) EXPECT_NE(devInfoSlot(id), nullptr) << id;
    for (uint16_t id : {0, 1, 5, 11, 51, 56, 59, 65, 72, 131, 135, 0xFFFF})
        EXPECT_EQ(devInfoSlot(uint16_t(id)), nullptr) << id;
    EXPECT_EQ(devInfoSlot(71)->offset, 9480);
    EXPECT_EQ(devInfoSlot(68)->size, 5358);
}

} // namespace
