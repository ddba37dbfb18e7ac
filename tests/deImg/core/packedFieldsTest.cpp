// The field walker's repetitions by bits and by bytes: copies whose bit
// position crosses bytes, steps inside one word, rows of one kind nested in
// rows of the other, index steps that go back or stay, and signed and +512
// fields read after the move. Every expected value is worked from the bytes
// by hand (a word is read only when both its bytes are there).
#include "core/packedFields.h"

#include <gtest/gtest.h>

#include <vector>

namespace packed_fields_tests {

using namespace kv::img::core;
using namespace kv::img::core::field;

namespace {

constexpr int16_t kUntouched = 0x7777;

struct WalkCase {
    const char *name;
    std::vector<PackedFieldSpec> table;
    std::vector<uint8_t> packed;
    std::vector<int16_t> expected; // kUntouched: the walker skips that value
};

TEST(PackedFieldWalker, BitAndByteStepsAsOneTable) {
    const WalkCase cases[] = {
        // Copy 0: bit 7 of byte 0 and bits 0-1 of byte 1 (0x80, 0xFE: 1 + 2 * 2).
        // Copy 1: bit 7 + 17 = 24, byte 3 bits 0-2 (0xF6: 6), read as bits 8-10
        // of the word at byte 2, whose own bits do not count.
        {"a step of 17 from bit 7 crosses two bytes",
         {U(0, 0, 7, 9).timesBits(2, 1, 17)},
         {0x80, 0xFE, 0xFF, 0xF6},
         {5, 6}},
        {"steps of 1", {Bit(0, 0, 0).timesBits(4, 1, 1)}, {0x0A, 0x00}, {0, 1, 0, 1}},
        {"steps of 2", {U(0, 0, 0, 1).timesBits(4, 1, 2)}, {0xE4, 0x00}, {0, 1, 2, 3}},
        // Copies 2 and 3 lie in the word's second byte.
        {"steps of 4 through the word",
         {U(0, 0, 0, 3).timesBits(4, 1, 4)},
         {0x21, 0x43, 0x00},
         {1, 2, 3, 4}},
        // Copy 1 starts at bit 16: the low nibble of byte 2.
        {"a step past the top of the word",
         {U(0, 0, 12, 15).timesBits(2, 1, 4)},
         {0x00, 0x5F, 0xFA},
         {5, 10}},
        // Rows of one byte, each with two 2-bit copies: bits 4-5 and 6-7.
        {"bit-step copies in byte-step rows",
         {U(0, 0, 4, 5).timesBits(2, 1, 2).rows(2, 2, 1)},
         {0x90, 0xC0, 0x00},
         {1, 2, 0, 3}},
        // Copies a byte apart, in rows three bits apart: bits 0 and 3 of
        // bytes 0 and 1.
        {"byte-step copies in bit-step rows",
         {Bit(0, 0, 0).times(2, 1, 1).rowsBits(2, 2, 3)},
         {0x08, 0x01, 0x00},
         {0, 1, 1, 0}},
        {"a negative index step",
         {U(3, 0, 0, 3).timesBits(4, -1, 4)},
         {0x21, 0x43, 0x00},
         {4, 3, 2, 1}},
        // Bits 1, 1, 0 of byte 0 into value 0: the last copy stays.
        {"a zero index step", {Bit(0, 0, 0).timesBits(3, 0, 1)}, {0x03, 0x00}, {0}},
        // Copy 1 four bits back: bits 0-3 of byte 1, as bits 8-11 of word 0.
        {"a negative bit step", {U(0, 1, 4, 7).timesBits(2, 1, -4)}, {0x00, 0x21, 0x00}, {2, 1}},
        // Word 0x0700: bits 6-8 are 100 (-4), bits 9-11 are 011 (3).
        {"signed fields after the move", {S(0, 0, 6, 8).timesBits(2, 1, 3)}, {0x00, 0x07}, {-4, 3}},
        // Word 0x08E0: bits 5-7 are 7, bits 10-12 are 2.
        {"+512 fields after the move",
         {P512(0, 0, 5, 7).timesBits(2, 1, 5)},
         {0xE0, 0x08},
         {519, 514}},
        // A whole word moved by four bits spans three bytes: skipped.
        {"a copy that leaves its word",
         {U(0, 0, 0, 15).timesBits(2, 1, 4)},
         {0x34, 0x12, 0xFF},
         {0x1234, kUntouched}},
        // Copy 1 at bit 17: the word at byte 2 is not all there.
        {"a copy past the record reads 0",
         {Bit(0, 0, 0).timesBits(2, 1, 17)},
         {0x01, 0x00, 0x02},
         {1, 0}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> out(c.expected.size(), kUntouched);
        unpackFields(kv::ByteView(c.packed.data(), uint32_t(c.packed.size())), c.table.data(),
                     c.table.size(), out.data(), out.size());
        EXPECT_EQ(out, c.expected);
    }
}

// What the compiler proves of a table: each copy inside one word, the word
// inside the record, each value inside the array, copies by whole values.
constexpr PackedFieldSpec kAcrossBytes[] = {U(0, 0, 7, 9).timesBits(2, 1, 17)};
static_assert(fieldsFit(kAcrossBytes, 2, 4), "copy 1 reads the word at byte 2");
static_assert(!fieldsFit(kAcrossBytes, 2, 3), "copy 1's word runs past three bytes");
static_assert(!fieldsFit(kAcrossBytes, 1, 4), "copy 1 writes past one value");

constexpr PackedFieldSpec kTenBitsBySeven[] = {U(0, 0, 0, 9).timesBits(2, 1, 7)};
static_assert(!fieldsFit(kTenBitsBySeven, 2, 8), "ten bits from bit 7 span three bytes");
constexpr PackedFieldSpec kHighByteByThree[] = {U(0, 0, 8, 15).timesBits(2, 1, 3)};
static_assert(fieldsFit(kHighByteByThree, 2, 3), "bits 11-18 lie in the word at byte 1");

constexpr PackedFieldSpec kBeforeTheRecord[] = {Bit(0, 0, 3).timesBits(2, 1, -8)};
static_assert(!fieldsFit(kBeforeTheRecord, 2, 8), "copy 1 lies before byte 0");
constexpr PackedFieldSpec kBelowIndexZero[] = {Bit(0, 0, 0).timesBits(2, -1, 1)};
static_assert(!fieldsFit(kBelowIndexZero, 2, 8), "copy 1 writes value -1");

constexpr PackedFieldSpec kNested[] = {U(0, 0, 4, 5).timesBits(2, 1, 2).rows(2, 2, 1)};
static_assert(fieldsFit(kNested, 4, 3) && !fieldsFit(kNested, 3, 3), "four values");
static_assert(fieldValues(kNested) == 4, "two rows of two");

constexpr PackedFieldSpec kCopyByBits[] = {Copy(4, 0, 2).timesBits(2, 2, 4)};
static_assert(!fieldsFit(kCopyByBits, 8, 8), "a copy of values steps by whole values");
constexpr PackedFieldSpec kCopyByBytes[] = {Copy(4, 0, 2).times(2, 2, 1)};
static_assert(fieldsFit(kCopyByBytes, 8, 8) && !fieldsFit(kCopyByBytes, 7, 8),
              "values 0-1 and 1-2 into 4-5 and 6-7");

} // namespace

} // namespace packed_fields_tests
