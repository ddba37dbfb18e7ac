// The JD family's packed record: what reaches the holder's block from the
// file's payload, when the default replaces it, and the packing of default
// records, which must refuse a value its field cannot hold, a constant it
// contradicts and fields that overwrite each other.
#include "jd/packedRecord.h"

#include "jd/defaultRecord.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::img;

namespace {

TEST(JdPackedRecord, OnlyAPayloadThatFillsTheBlockIsStored) {
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        const char *name;
        uint32_t payloadBytes;
        bool stored;
    } cases[] = {{"none", 0, false}, {"short", 7, false}, {"whole", 8, true}, {"long", 9, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block(8, 0xEE);
        const kv::ByteView source =
            c.payloadBytes == 0 ? kv::ByteView() : kv::ByteView(payload.data(), c.payloadBytes);
        EXPECT_EQ(jd::storePackedRecord(source, kv::MutableByteView(block.data(), 8)), c.stored);
        EXPECT_EQ(block, c.stored ? std::vector<uint8_t>(payload.begin(), payload.begin() + 8)
                                  : std::vector<uint8_t>(8, 0));
    }
    EXPECT_FALSE(jd::storePackedRecord(kv::ByteView(payload.data(), 9), kv::MutableByteView()));
}

TEST(JdPackedRecord, TheDefaultReplacesABlockLedByAZeroWord) {
    const std::vector<uint8_t> defaults = {8, 0, 1, 1, 1, 1, 1, 1};
    const struct {
        const char *name;
        std::vector<uint8_t> block;
        bool replaced;
    } cases[] = {
        {"first word 0", {0, 0, 9, 9, 9, 9, 9, 9}, true},
        {"first word 256", {0, 1, 9, 9, 9, 9, 9, 9}, false},
        {"another size than the default's", {0, 0, 9, 9, 9, 9}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = c.block;
        EXPECT_EQ(
            jd::takeDefaultWhenEmpty(kv::MutableByteView(block.data(), uint32_t(block.size())),
                                     kv::ByteView(defaults.data(), 8)),
            c.replaced);
        EXPECT_EQ(block, c.replaced ? defaults : c.block);
    }
}

using namespace core::field;
constexpr core::PackedFieldSpec kTable[] = {
    U(0, 0, 0, 3), S(1, 0, 4, 7), P512(2, 2, 0, 8), K(3, 5), Bit(4, 3, 7).times(2, 1, 1),
};

constexpr jd::RecordBytes<6> packed(jd::UnpackedValues<6> values) {
    jd::RecordBytes<6> r;
    jd::packFields(r, kTable, values);
    return r;
}
constexpr jd::UnpackedValues<6> valuesOf(std::initializer_list<int16_t> v) {
    jd::UnpackedValues<6> u;
    u.set(0, v);
    return u;
}

TEST(JdDefaultRecord, PackingWritesWhereTheWalkerReads) {
    // 9 in bits 0-3 and -3 in bits 4-7 of byte 0; 700 - 512 in bits 0-8 of
    // the word at 2; the bits 7 of bytes 3 and 4.
    constexpr jd::RecordBytes<6> r = packed(valuesOf({9, -3, 700, 5, 1, 1}));
    static_assert(r.fits, "the values fit their fields");
    EXPECT_EQ(std::vector<uint8_t>(r.b, r.b + 6),
              (std::vector<uint8_t>{0xD9, 0, 188, 0x80, 0x80, 0}));
}

TEST(JdDefaultRecord, PackingRefusesWhatTheRecordCannotCarry) {
    const struct {
        const char *name;
        jd::UnpackedValues<6> values;
        bool fits;
    } cases[] = {
        {"the largest values", valuesOf({15, 7, 1023, 5, 1, 0}), true},
        {"16 in a 4-bit field", valuesOf({16, 0, 512, 5, 0, 0}), false},
        {"-9 in a signed 4-bit field", valuesOf({0, -9, 512, 5, 0, 0}), false},
        {"511 below a +512 field", valuesOf({0, 0, 511, 5, 0, 0}), false},
        {"a constant contradicted", valuesOf({0, 0, 512, 4, 0, 0}), false},
    };
    for (const auto &c : cases) EXPECT_EQ(packed(c.values).fits, c.fits) << c.name;
    // Two fields over the same bits agree only when their values do.
    static constexpr core::PackedFieldSpec overlapping[] = {U(0, 0, 0, 7), U(1, 0, 4, 11)};
    jd::RecordBytes<2> same, differ;
    jd::packFields(same, overlapping, valuesOf({0x30, 3, 0, 0, 0, 0}));
    jd::packFields(differ, overlapping, valuesOf({0x30, 4, 0, 0, 0, 0}));
    EXPECT_TRUE(same.fits);
    EXPECT_FALSE(differ.fits);
}

} // namespace
