// The maker-note tag lookup on directories written here in both byte
// orders, with value offsets counted from an origin before the maker note.
#include "byteWriter.h"
#include "zetjpeg4/zetJpeg4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kv::img::zetjpeg4 {
namespace {

using fixtures::Bytes;
using fixtures::ByteWriter;

// Not zero, so a lookup that used a stored offset without subtracting the base would land far
// outside these small notes.
constexpr uint32_t kBase = 1000; // the maker note's offset from the origin of value offsets

struct Field {
    uint16_t tag, type;
    // Written as given and not checked against the value's length, so an entry can claim more than
    // it holds: tag 0x50 below says 3 pairs but carries one.
    uint32_t count;
    Bytes value; // in the directory's order; beyond 4 bytes placed behind the directory
};

// A directory of the fields (in the order given) followed by the values
// that do not fit their entries.
Bytes makerNote(const std::vector<Field> &fields, bool big, Bytes trailer = {}) {
    ByteWriter w(big);
    w.u16(uint16_t(fields.size()));
    // Where the values start, counted from the note's first byte: a 2-byte entry count, 12 bytes
    // per entry and the 4-byte link to the next directory. Four fields give 2 + 48 + 4 = 54.
    uint32_t at = uint32_t(2 + 12 * fields.size() + 4);
    Bytes values;
    for (const Field &f : fields) {
        w.u16(f.tag).u16(f.type).u32(f.count);
        if (f.value.size() <= 4) {
            // Short values sit at the front of the 4-byte slot in both byte orders, with zeros
            // behind. A big-endian short 33 is stored as 00 21 00 00, so reading the slot as one
            // 32-bit number would give the wrong value.
            Bytes v = f.value;
            v.resize(4, 0);
            w.raw(v);
        } else {
            // Values are packed without alignment padding, so an offset can be odd. With 11 fields
            // the values start at 138: a 10-byte block gets offset 1138 and the 5-byte string
            // after it 1148, which puts the next value at 1153.
            w.u32(kBase + at + uint32_t(values.size()));
            values.insert(values.end(), f.value.begin(), f.value.end());
        }
    }
    w.u32(0); // next directory
    w.raw(values).raw(trailer);
    return w.take();
}

Bytes shorts(std::initializer_list<uint16_t> v, bool big) {
    ByteWriter w(big);
    for (uint16_t x : v) w.u16(x);
    return w.take();
}

Bytes words(std::initializer_list<uint32_t> v, bool big) {
    ByteWriter w(big);
    for (uint32_t x : v) w.u32(x);
    return w.take();
}

struct Answer {
    ZetStatus status;
    Bytes value;
};

// Asks for the size first, since the value call takes no buffer length and the buffer must be
// ready before it. The value call runs even when the size query failed; the buffer then still has
// its 8 guard bytes.
Answer lookUp(const Bytes &note, bool big, uint32_t tag, uint32_t base = kBase) {
    uint32_t size = 0;
    const ZetStatus sized = jpgRGetTagSize(note.data(), uint32_t(note.size()), big, tag, &size);
    Bytes value(size + 8, 0xEE); // 8 bytes beyond what the size query says must stay
    const ZetStatus status =
        jpgRGetTagValue(note.data(), uint32_t(note.size()), big, base, tag, value.data());
    if (sized == ZetStatus::Ok && status == ZetStatus::Ok) {
        EXPECT_EQ(Bytes(value.end() - 8, value.end()), Bytes(8, 0xEE));
    }
    // Drops the guard bytes. What a refused lookup left unwritten still shows as 0xEE, which the
    // expected values rely on.
    value.resize(size);
    // A failed size query takes precedence over the status of the value call.
    return {sized != ZetStatus::Ok ? sized : status, value};
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected bytes are in the machine's own order whatever the note's order is, so one table of
// cases serves both passes of the test.
Bytes host16(std::initializer_list<uint16_t> v) {
    Bytes b(v.size() * 2);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}
Bytes host32(std::initializer_list<uint32_t> v) {
    Bytes b(v.size() * 4);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}

TEST(ZetJpeg4Tags, ValuesInHostOrderFromEntriesAndOffsets) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Bytes block = shorts({1, 0xFFFE, 300, 0x8000, 7}, big);
        const Bytes note = makerNote({{0x04, 3, 5, block},
                                      {0x10, 4, 1, words({0x80000E01}, big)},
                                      {0x20, 3, 2, shorts({11, 22}, big)},
                                      {0x21, 3, 1, shorts({33}, big)},
                                      {0x30, 2, 4, {'a', 'b', 'c', 0}},
                                      {0x31, 2, 5, {'a', 'b', 'c', 'd', 0}},
                                      {0x40, 7, 6, {1, 2, 3, 4, 5, 6}},
                                      {0x41, 7, 3, {9, 8, 7}},
                                      {0x50, 5, 3, words({3, 4}, big)},
                                      {0x51, 4, 3, words({1, 2, 3}, big)},
                                      {0x52, 8, 1, shorts({5}, big)}},
                                     big);
        struct Case {
            uint16_t tag;
            Answer expect;
        };
        const Case cases[] = {
            {0x04, {ZetStatus::Ok, host16({1, 0xFFFE, 300, 0x8000, 7})}},
            {0x10, {ZetStatus::Ok, host32({0x80000E01})}},
            {0x20, {ZetStatus::Ok, host16({11, 22})}}, // the first value first
            {0x21, {ZetStatus::Ok, host16({33})}},
            {0x30, {ZetStatus::Ok, {'a', 'b', 'c', 0}}},      // from the entry
            {0x31, {ZetStatus::Ok, {'a', 'b', 'c', 'd', 0}}}, // from the offset
            {0x40, {ZetStatus::Ok, {1, 2, 3, 4, 5, 6}}},
            {0x41, {ZetStatus::Ok, {9, 8, 7}}},
            // One pair whatever the count; the rest of the reported size zeroed.
            {0x50, {ZetStatus::Ok, cat(host32({3, 4}), Bytes(16, 0))}},
            // LONG of count 3: its size is 12, its value is refused.
            {0x51, {ZetStatus::Unsupported, Bytes(12, 0xEE)}},
            // SSHORT has a size but no value rule.
            {0x52, {ZetStatus::Unsupported, Bytes(2, 0xEE)}},
            {0x03, {ZetStatus::TagNotFound, {}}}, // below the first tag
            {0x22, {ZetStatus::TagNotFound, {}}},
            {0x60, {ZetStatus::TagNotFound, {}}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.tag);
            const Answer a = lookUp(note, big, c.tag);
            EXPECT_EQ(a.status, c.expect.status);
            // Compared for refused tags too: 0xEE throughout means nothing was written, and an
            // empty value means the reported size stayed 0.
            EXPECT_EQ(a.value, c.expect.value);
        }
    }
}

TEST(ZetJpeg4Tags, NothingOutsideTheMakerNoteIsRead) {
    const bool big = true;
    // Four entries put the values at 54. They take 8 + 5 + 8 bytes, so the note is 75 bytes long
    // and the last pair, at 67, ends exactly on its end.
    const Bytes note = makerNote({{0x04, 3, 4, shorts({1, 2, 3, 4}, big)},
                                  {0x05, 1, 5, {1, 2, 3, 4, 5}},
                                  {0x06, 99, 1, {}},
                                  {0x07, 5, 1, words({1, 2}, big)}},
                                 big);
    // Overwrites four bytes of a copy, high byte first, which fits only because this note is
    // big-endian.
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = note;
        b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8),
        b[at + 3] = uint8_t(v);
        return b;
    };
    // Within an entry the count is at +4 and the value or offset at +8. The fourth entry starts at
    // 2 + 36 = 38.
    const size_t entry0 = 2, entry1 = 14;
    struct Case {
        const char *name;
        Bytes note;
        uint16_t tag;
        uint32_t base;
        ZetStatus status;
    };
    // With 75 bytes, an 8-byte value at 67 just fits and one at 68 runs a byte over. A count of
    // 0x80000000 two-byte shorts makes 2^32 bytes, which is 0 in 32 bits and would pass a bounds
    // check done after wrapping. The note cut to 30 bytes still announces four entries, 48 bytes,
    // with only 28 left.
    const Case cases[] = {
        {"valid", note, 0x04, kBase, ZetStatus::Ok},
        {"unknownType", note, 0x06, kBase, ZetStatus::Unsupported},
        {"offsetBelowBase", note, 0x04, kBase + 100, ZetStatus::Malformed},
        {"offsetPastEnd", patched(entry0 + 8, kBase + uint32_t(note.size()) - 7), 0x04, kBase,
         ZetStatus::Malformed},
        {"valueEndsOnLastByte", patched(entry0 + 8, kBase + uint32_t(note.size()) - 8), 0x04, kBase,
         ZetStatus::Ok},
        {"hugeOffset", patched(entry1 + 8, 0xFFFFFFFF), 0x05, kBase, ZetStatus::Malformed},
        // count x 8 beyond 32 bits, and a size beyond the maker note.
        {"countTimesSizeWraps", patched(entry0 + 4, 0x80000000), 0x04, kBase, ZetStatus::Malformed},
        {"sizeBeyondNote", patched(entry1 + 4, uint32_t(note.size()) + 1), 0x05, kBase,
         ZetStatus::Malformed},
        {"rationalPastEnd", patched(2 + 36 + 8, kBase + uint32_t(note.size()) - 4), 0x07, kBase,
         ZetStatus::Malformed},
        {"directoryPastEnd", Bytes(note.begin(), note.begin() + 30), 0x04, kBase,
         ZetStatus::Malformed},
        {"noCount", Bytes{0x00}, 0x04, kBase, ZetStatus::Malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookUp(c.note, big, c.tag, c.base).status, c.status);
    }
    uint32_t size = 0;
    // Null pointers are reported ahead of any fault in the directory. The big-endian note is
    // passed as little-endian in the next two calls, where its count 00 04 would read as 1024
    // entries, yet the answer is still InvalidDecoder.
    EXPECT_EQ(jpgRGetTagSize(nullptr, 10, 0, 4, &size), ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRGetTagSize(note.data(), uint32_t(note.size()), 0, 4, nullptr),
              ZetStatus::InvalidDecoder);
    EXPECT_EQ(jpgRGetTagValue(note.data(), uint32_t(note.size()), 0, kBase, 4, nullptr),
              ZetStatus::InvalidDecoder);
}

} // namespace
} // namespace kv::img::zetjpeg4
