// The JD1 camera records: property records filed into the 57 slots of the
// JD1 develop-information record through the core's sink, and the packed
// record unpacked into the 5696 values: a record of zeros behind its size
// word, a record of all ones (each field at the all-ones value of its
// width), single fields at chosen values, and the default record standing
// in for an empty, a short and a missing record. Expected values are worked
// out by hand from the record's layout.
#include "JD1/jd1Records.h"

#include "JD1/jd1CamParams.h"
#include "core/camParamHolder.h"
#include "core/devInfoRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace kv::img;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Filing ----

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

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Jd1Filing : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(record_->bytes, 0xEE, sizeof record_->bytes);
        sink_ = core::makeDevInfoSink(record_.get());
        ASSERT_NE(sink_, nullptr);
    }
    void TearDown() override { EXPECT_EQ(core::disposeDevInfoSink(sink_), 0); }

    void write(const Bytes &bytes) {
        uint32_t length = uint32_t(bytes.size());
        int32_t err = 0x55;
        sink_->Write(sink_->context, bytes.data(), &length, &err);
        EXPECT_EQ(err, 0);
    }
    // The slot's bytes, head included; `offset` and `size` from the table.
    Bytes slot(uint32_t offset, uint32_t size) const {
        return Bytes(record_->bytes + offset, record_->bytes + offset + size);
    }

    std::unique_ptr<jd1::DevInfoRecord> record_ = std::make_unique<jd1::DevInfoRecord>();
    kvlStream *sink_ = nullptr;
};

TEST_F(Jd1Filing, TheSinkClearsTheWholeRecord) {
    EXPECT_EQ(slot(0, jd1::kDevInfoRecordSize), Bytes(9552, 0));
}

TEST_F(Jd1Filing, TwoRecordsInOneWriteLandInTheirSlots) {
    // Id 2 (slot at 0, 10 bytes) and id 3 (slot at 10, 18 bytes) back to
    // back: the second starts 6 + 4 bytes after the first.
    const Bytes first = record(2, counting(4, 1)), second = record(3, counting(12, 40));
    write(first + second);
    EXPECT_EQ(slot(0, 10), first + Bytes(0));
    EXPECT_EQ(slot(10, 18), second);
    EXPECT_EQ(record_->count(), 2u);
}

TEST_F(Jd1Filing, RecordsAreCutToTheirSlots) {
    // Id 21's slot (236, 8 bytes) keeps 2 of its 6 payload bytes, under the
    // head that still says 6; id 22's slot behind it stays clear.
    const Bytes id21 = record(21, counting(6, 1));
    // Record 68 of 4872 + 20 bytes fills its 4878-byte slot at 4264; record
    // 71 of 410 bytes keeps 400 in its slot at 9142; record 67 of 1306
    // bytes fits its slot at 2952 exactly.
    const Bytes id68 = record(68, counting(4892, 7));
    const Bytes id71 = record(71, counting(410, 9));
    const Bytes id67 = record(67, counting(1306, 3));
    write(id21 + id68 + id71 + id67);
    EXPECT_EQ(slot(236, 8), Bytes(id21.begin(), id21.begin() + 8));
    EXPECT_EQ(record_->storedLength(21), 6u);
    EXPECT_EQ(record_->payload(21).size(), 2u); // what a reader takes: the slot, not the head
    EXPECT_EQ(slot(244, 12), Bytes(12, 0));
    EXPECT_EQ(slot(4264, 4878), Bytes(id68.begin(), id68.begin() + 4878));
    EXPECT_EQ(slot(9142, 406), Bytes(id71.begin(), id71.begin() + 406));
    EXPECT_EQ(record_->payload(71).size(), 400u);
    EXPECT_EQ(slot(2952, 1312), id67);
    EXPECT_EQ(slot(9548, 4), (Bytes{4, 0, 0, 0}));
}

TEST_F(Jd1Filing, IdsWithoutASlotAreSkippedAndNotCounted) {
    // Ids 0, 5, 11, 57 (kept by the JE engines, not here), 65, 72, 135.
    Bytes bytes;
    for (uint16_t id : {0, 5, 11, 57, 65, 72, 135}) bytes = bytes + record(id, counting(8, 1));
    write(bytes + record(134, counting(10, 5)));
    EXPECT_EQ(record_->count(), 1u);
    EXPECT_EQ(slot(2222, 16), record(134, counting(10, 5)));
    EXPECT_EQ(slot(0, 2222), Bytes(2222, 0));
}

TEST_F(Jd1Filing, ARecordRunningPastTheWriteIsFiledAsFarAsItGoesAndEndsTheFiling) {
    // Records before it stay; it is filed with the bytes the write holds,
    // cut to its slot (id 6: 10 bytes at 42), and counted; whatever follows
    // it in the write is not filed; a later write files again.
    const Bytes overrunning = record(6, counting(4, 1), 0xFFFFFFF0u);
    write(record(4, counting(8, 1)) + overrunning + record(7, counting(6, 1)));
    EXPECT_EQ(record_->count(), 2u);
    EXPECT_EQ(slot(42, 10), overrunning);
    EXPECT_EQ(slot(52, 12), Bytes(12, 0));
    write(record(7, counting(6, 1)) + Bytes{1, 2, 3, 4, 5, 6}); // a tail shorter than 7 bytes
    EXPECT_EQ(slot(52, 12), record(7, counting(6, 1)));
    EXPECT_EQ(record_->count(), 3u);
}

TEST(Jd1FiledRecords, ThePayloadAReaderTakesIsWhatTheRecordReallyFiled) {
    // Record 68 as a reader of the packed record sees it: whole, cut by its
    // own length, cut off by the end of the write (the filing copied 3000
    // bytes of the 4872 its head claims), and a later whole record of the
    // same id that supersedes a cut-off one.
    const struct {
        const char *name;
        std::vector<Bytes> writes;
        uint32_t payloadBytes;
    } cases[] = {
        {"whole", {record(68, counting(4872, 3))}, 4872},
        {"longer than its slot", {record(68, counting(4900, 3))}, 4872},
        {"eight bytes", {record(68, counting(8, 3))}, 8},
        {"two bytes short", {record(68, counting(4870, 3))}, 4870},
        {"cut off by the write", {record(68, counting(2994, 3), 4872)}, 2994},
        {"whole after cut off",
         {record(68, counting(2994, 3), 4872), record(68, counting(4872, 5))},
         4872},
        {"none", {record(67, counting(20, 3))}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<jd1::DevInfoRecord>();
        core::DevInfoFiled filed;
        filed.fill(0xEEEE);
        kvlStream *sink = core::makeDevInfoSink(r.get(), &filed);
        ASSERT_NE(sink, nullptr);
        for (const Bytes &w : c.writes) {
            uint32_t length = uint32_t(w.size());
            int32_t err = 0x55;
            sink->Write(sink->context, w.data(), &length, &err);
            EXPECT_EQ(err, 0);
        }
        EXPECT_EQ(core::disposeDevInfoSink(sink), 0);
        const kv::ByteView payload = r->view(&filed).filedPayload(68);
        EXPECT_EQ(payload.size(), c.payloadBytes);
        if (c.payloadBytes != 0) {
            EXPECT_EQ(payload.data(), r->bytes + 4264 + 6);
        }
        // Without what the filing copied, only the head's length and the
        // slot bound the payload.
        EXPECT_EQ(r->view().filedPayload(68).size(),
                  std::min<uint32_t>(r->storedLength(68), jd1::kPackedColorDataSize));
    }
}

// ---- Unpacking ----

std::vector<int16_t> unpack(Bytes packed) {
    packed.resize(jd1::kPackedColorDataSize);
    std::vector<int16_t> u(jd1::kUnpackedParams, int16_t(0x5555));
    EXPECT_TRUE(jd1::unpackCamParams(kv::MutableByteView(packed.data(), uint32_t(packed.size())),
                                     u.data(), u.size())
                    .ok());
    return u;
}

// A record of zeros but its size word (4872), so that no default replaces it.
Bytes sizedZeros() {
    Bytes b(jd1::kPackedColorDataSize, 0);
    b[0] = 0x08;
    b[1] = 0x13;
    return b;
}

// Indices no field names: they keep what the array held (the white balance
// writes 4507 to 4514 and 4518 to 4521).
bool unnamed(uint32_t i) {
    return i == 1664 || i == 1665 || i == 1677 || i == 1678 || i == 1737 || i == 1738 ||
           i == 1750 || i == 1751 || (i >= 3446 && i <= 3451) || (i >= 3468 && i <= 4514) ||
           (i >= 4518 && i <= 4521);
}

TEST(Jd1Unpack, ZerosBehindTheSizeWordGiveOnlyTheConstants) {
    const std::vector<int16_t> v = unpack(sizedZeros());
    for (uint32_t i = 0; i < jd1::kUnpackedParams; ++i) {
        SCOPED_TRACE(i);
        int16_t expected = 0;
        if (i == 0) expected = 4872;
        if (i == 1680 || i == 1681 || i == 1753 || i == 1754) expected = 2;
        if (i == 3432) expected = 512; // bit 9 always set
        EXPECT_EQ(v[i], unnamed(i) ? int16_t(0x5555) : expected);
    }
}

TEST(Jd1Unpack, AllOnesGiveEachFieldItsFullWidth) {
    const std::vector<int16_t> v = unpack(Bytes(jd1::kPackedColorDataSize, 0xFF));
    const std::map<int, int16_t> expected = {
        {0, -1},      {1, -1}, // whole words, as i16
        {2, 15},      {3, 7},       {4, 7},       {5, 1},       {9, 31},
        {31, 1023},   {34, 63},     {35, 0},      {1586, 0}, // set to 0 by the unpacker
        {1587, 1},    {1588, 31},   {1589, -1},              // the rows of 7
        {1593, 15},   {1594, 7},    {1608, 7},               // the last row's last value
        {1609, 3},    {1612, -1},   {1685, -1},              // signed 4 bits in both sets
        {1613, 63},   {1616, 2047}, {1652, 2047}, {1653, 1023}, {1657, 3},
        {1659, 7},    {1663, 31},   {1666, 1023}, {1676, 31},   {1679, 0},
        {1680, 2},    {1681, 2},    {1726, 1023}, {1749, 31},   {1752, 0},
        {1754, 2},                                             // the second set
        {1755, 1},    {1756, 255},  {1789, 1},    {1790, 255}, // the pairs
        {1791, 127},  {1798, 15},   {1800, 1},    {1803, 7},    {1829, 7},
        {1830, 0},    {1870, 0}, // rows of 13, then zeros
        {1871, 2047}, {1872, -1},   {1873, -1},   {1875, 3},    {1876, 1},
        {1897, 2047}, {1903, 2047}, {1908, 1},    {1909, 1},    {1910, 0},
        {3069, 1},    {3070, 0}, // rows of 40
        {3071, -1},   {3073, 2047}, {3075, 1},    {3076, 3},    {3109, 2047},
        {3129, 1},    {3424, 1},                                // rows of 59
        {3425, 0},    {3426, 3},    {3430, 127},  {3432, 1023}, // 511 + 512
        {3433, 15},   {3434, 1023}, {3445, 127},  {3452, 255},  {3455, 255},
        {3456, 1},    {3457, 3},    {3460, 1023}, {3467, 31},   {4515, 255},
        {4522, 1023}, {4525, 3},    {4528, 1},    {4530, 255},  {4540, 3},
        {4541, 0},    {4553, 0},    {4554, 3},    {4555, 4095}, {4569, 4095},
        {4572, 1},    {4573, 255},  {4575, 255},  {4576, 0},    {4806, 0},
        {4807, -1},   {5638, -1}, // the colour tables, as i16
        {5639, -1},   {5643, -1},   {5644, 7},    {5647, 1},    {5671, 7},
        {5673, 3},    {5674, 3},    {5688, 1},    {5689, 63},   {5695, 1},
    };
    for (const auto &[index, value] : expected) {
        SCOPED_TRACE(index);
        EXPECT_EQ(v[size_t(index)], value);
    }
}

// A record of zeros behind its size word with some bytes set.
Bytes withBytes(const std::map<uint32_t, uint8_t> &bytes) {
    Bytes b = sizedZeros();
    for (const auto &[at, value] : bytes) b[at] = value;
    return b;
}

TEST(Jd1Unpack, FieldsTakeTheirBitsAndSigns) {
    struct Case {
        const char *what;
        std::map<uint32_t, uint8_t> bytes;
        std::map<int, int16_t> expected; // every other named value stays as for zeros
    };
    const Case cases[] = {
        // w10: b12-15 -> 2, b9-11 -> 3, B10 b0-2 -> 4.
        {"three fields of one word", {{10, 0x05}, {11, 0xA6}}, {{2, 10}, {3, 3}, {4, 5}}},
        // w228 b0-8 = 0x1FF with bit 9 already set: still 1023; b12-15 -> 3433.
        {"bit 9 kept set", {{228, 0xFF}, {229, 0x13}}, {{3432, 1023}, {3433, 1}}},
        // w228 b0-8 = 1, bits 9 to 11 set: bit 9 is set anyway, bits 10, 11 belong to none.
        {"bits 10 and 11 of w228 unread", {{228, 0x01}, {229, 0x0E}}, {{3432, 513}}},
        // Row r = 1 of 40 (p = 952): wp b0-8 = 0x100 is -256 (signed 9); wp-4
        // b0-11 = 0x800 is -2048 (signed 12); Bp-8 b0 -> +38.
        {"signed fields of a curve row",
         {{952, 0x00}, {953, 0x01}, {948, 0x00}, {949, 0x08}, {944, 0x01}},
         {{1912, -256}, {1913, -2048}, {1949, 1}}},
        // wp b0-8 = 0xFF is +255 (top bit clear).
        {"the largest positive signed 9", {{952, 0xFF}}, {{1912, 255}}},
        // Row r = 5 of 59 (p = 836): wp-6 b0-11 = 0x7FF is +2047, wp b0-9 =
        // 0x200 is -512.
        {"signed fields of a tone row",
         {{830, 0xFF}, {831, 0x07}, {836, 0x00}, {837, 0x02}},
         {{3366, 2047}, {3367, -512}}},
        // Second set of 73 (p = 2544): wp b8-11 = 8 is -8 (signed 4); the
        // first set's stays 0.
        {"signed 4 bits of the second set", {{2545, 0x08}}, {{1685, -8}}},
        // Pair j = 17: B2669 b0 -> 1789, B2668 -> 1790.
        {"the last pair", {{2669, 0x03}, {2668, 0x81}}, {{1789, 1}, {1790, 129}}},
        // The colour tables' first and last words, and the scalars.
        {"the colour tables copied",
         {{2686, 0x34}, {2687, 0x12}, {4348, 0xFE}, {4349, 0xFF}, {4358, 0x02}},
         {{4807, 0x1234}, {5638, -2}, {5643, 2}}},
    };
    const std::vector<int16_t> zeros = unpack(sizedZeros());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> v = unpack(withBytes(c.bytes));
        for (uint32_t i = 0; i < jd1::kUnpackedParams; ++i) {
            const auto e = c.expected.find(int(i));
            EXPECT_EQ(v[i], e == c.expected.end() ? zeros[i] : e->second) << "index " << i;
        }
    }
}

// ---- The default record ----

TEST(Jd1DefaultRecord, StandsInForAnEmptyShortOrMissingRecord) {
    const kv::ByteView def = jd1::defaultColorData();
    ASSERT_EQ(def.size(), 4872u);
    EXPECT_EQ(def.u16(0).value_or(0), 4872u);
    const std::vector<int16_t> fromDefault = unpack(Bytes(def.data(), def.data() + def.size()));

    struct Case {
        const char *what;
        std::optional<Bytes> payload; // record 68 as the file gives it
    };
    Bytes whole = sizedZeros();
    Bytes led = sizedZeros();
    led[0] = led[1] = 0;
    led[100] = 0x77; // a first word of 0 selects the default whatever follows
    const Case cases[] = {
        {"missing", std::nullopt},
        {"first word 0", led},
        {"68 bytes short", Bytes(whole.begin(), whole.end() - 68)},
        {"2048 bytes", Bytes(whole.begin(), whole.begin() + 2048)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block(jd1::kPackedColorDataSize, 0xAB);
        const kv::ByteView payload =
            c.payload ? kv::ByteView(c.payload->data(), uint32_t(c.payload->size()))
                      : kv::ByteView();
        const bool stored =
            jd1::storeColorData(payload, kv::MutableByteView(block.data(), uint32_t(block.size())));
        EXPECT_EQ(stored, c.what == std::string("first word 0"));
        std::vector<int16_t> u(jd1::kUnpackedParams, int16_t(0x5555));
        ASSERT_TRUE(jd1::unpackCamParams(kv::MutableByteView(block.data(), uint32_t(block.size())),
                                         u.data(), u.size())
                        .ok());
        EXPECT_EQ(block, Bytes(def.data(), def.data() + def.size()));
        EXPECT_EQ(u, fromDefault);
    }
    // A whole record is kept and unpacked as it is.
    Bytes block(jd1::kPackedColorDataSize, 0xAB);
    EXPECT_TRUE(jd1::storeColorData(kv::ByteView(whole.data(), uint32_t(whole.size())),
                                    kv::MutableByteView(block.data(), uint32_t(block.size()))));
    EXPECT_EQ(block, whole);
}

TEST(Jd1DefaultRecord, UnpacksToValidNodeCodes) {
    const kv::ByteView def = jd1::defaultColorData();
    const std::vector<int16_t> u = unpack(Bytes(def.data(), def.data() + def.size()));
    EXPECT_EQ(u[0], 4872);
    EXPECT_EQ(u[5], 1);            // the chroma median on
    EXPECT_EQ(u[32], 24);          // "A-Filter Hokan LPF" kernel
    EXPECT_EQ(u[33], 8);           // "VerLpf" kernel
    EXPECT_EQ(u[34], 24);          // "VerLpf2" kernel
    EXPECT_EQ(u[1591 + 7 * 2], 6); // V-APC horizontal mode in every ISO row
    EXPECT_EQ(u[3432], 912);       // the second highlight knee, bit 9 set
    EXPECT_EQ(u[3452], 128);       // chroma gains 1
    // The inverse tone table is the JD2 default's: 910 at 128, 4094 at 255.
    EXPECT_EQ(def.u16(4360 + 2 * 128).value_or(0), 910u);
    EXPECT_EQ(def.u16(4360 + 2 * 255).value_or(0), 4094u);
}

TEST(Jd1DefaultRecord, TheHolderFindsTheInverseToneTableAtByte4360) {
    auto info = std::make_unique<core::RawInfoBlock>();
    auto holder = core::CCamParamHolder::Create(info.get(), jd1::kRecordSizes);
    ASSERT_NE(holder, nullptr);
    Bytes record = sizedZeros();
    for (int v = 0; v < 256; ++v) {
        record[size_t(4360 + 2 * v)] = uint8_t(3 * v);
        record[size_t(4361 + 2 * v)] = uint8_t(v);
    }
    std::memcpy(info->packedColorData, record.data(), record.size());
    const uint16_t *table = holder->GetInverseToneTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 0x0103);
    EXPECT_EQ(table[255], uint16_t(255 << 8 | uint8_t(3 * 255)));
    info->packedColorData = nullptr; // no colour data
    EXPECT_EQ(holder->GetInverseToneTable(), nullptr);
}

TEST(Jd1Unpack, RefusesARecordOrArrayTooSmall) {
    Bytes packed = sizedZeros();
    std::vector<int16_t> u(jd1::kUnpackedParams);
    EXPECT_FALSE(
        jd1::unpackCamParams(kv::MutableByteView(packed.data(), 4871), u.data(), u.size()).ok());
    EXPECT_FALSE(
        jd1::unpackCamParams(kv::MutableByteView(packed.data(), 4872), u.data(), u.size() - 1)
            .ok());
}

} // namespace
