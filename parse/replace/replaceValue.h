// What both in-place rewrites share: storing a host-order value into file
// bytes in the file's byte order, bounded views of the values located in a
// file, and the values that mean "none" in the information records.
#ifndef KV_PARSE_REPLACE_VALUE_H
#define KV_PARSE_REPLACE_VALUE_H

#include "kvlTypes.h"
#include "props/makerArray.h"

#include <cstring>

namespace kv::parse {

// Copies a host-order value into file data: unitType 3 (SHORT) as length / 2
// u16 units, 4, 5, 9 and 10 (LONG, RATIONAL, SLONG, SRATIONAL) as length / 4
// u32 units, each in the file's order; every other type as length bytes
// unchanged. A length shorter than one unit copies nothing.
void kvParseStoreValue(void *destination, const void *source, uint32_t length, uint16_t unitType,
                       uint8_t bigEndian);

// The located bytes of one value in a file (or in a copy of them), in the
// file's byte order. Every write stays inside the bytes located: a copy is
// cut to them, a value at a fixed position outside them is skipped. A write
// sets *changed when it is given.
class kvParseFileSpan {
public:
    kvParseFileSpan() = default;
    kvParseFileSpan(uint8_t *bytes, uint32_t size, bool bigEndian, uint16_t *changed = nullptr)
        : view_(bytes, size, byteOrderOf(bigEndian)), changed_(changed) {}

    bool found() const { return view_.present(); }
    uint32_t size() const { return view_.size(); }
    bool bigEndian() const { return view_.bigEndian(); }
    const uint8_t *bytes() const { return view_.data(); }

    // The u16 or u32 at byte `at`, 0 when it lies outside.
    uint16_t u16At(uint32_t at) const { return view_.u16(at).value_or(0); }
    uint32_t u32At(uint32_t at) const { return view_.u32(at).value_or(0); }
    // Stores a value at byte `at` when it lies wholly inside; false otherwise.
    bool putU16At(uint32_t at, uint16_t value) { return marked(view_.putU16(at, value)); }
    bool putU32At(uint32_t at, uint32_t value) { return marked(view_.putU32(at, value)); }
    // Copies min(n, size) bytes of a host-order value (kvParseStoreValue);
    // false when not one whole unit fits.
    bool copy(const void *source, uint32_t n, uint16_t unitType) {
        return copyAt(0, source, n, unitType);
    }
    // The same from byte `at` on, cut to what lies after it.
    bool copyAt(uint32_t at, const void *source, uint32_t n, uint16_t unitType);
    // The bytes from `at` on (none when `at` lies beyond them); writes
    // through it mark the same flag.
    kvParseFileSpan from(uint32_t at) const;
    // Zero bytes over the whole value.
    void clear() { marked(!view_.empty() && view_.fill(0, view_.size(), 0)); }
    // Zero byte at `at` when it lies inside.
    void zeroAt(uint32_t at) { marked(view_.putU8(at, 0)); }
    // The maker's u16 array these bytes hold; its writes mark the same flag.
    MakerArray array() const { return MakerArray(view_, changed_); }

private:
    bool marked(bool written) {
        if (written && changed_ != nullptr) *changed_ = 1;
        return written;
    }

    MutableByteView view_;
    uint16_t *changed_ = nullptr;
};

// The bits of a float, for records that hold floats in u32 words.
uint32_t kvParseFloatBits(float f);

// A 32-byte text field of the information records as a NUL-terminated copy,
// whatever the field holds.
struct kvParseFieldText {
    char text[33] = {};
    explicit kvParseFieldText(const char (&field)[32]) { std::memcpy(text, field, 32); }
    uint32_t length() const { return static_cast<uint32_t>(std::strlen(text)); }
    // The field is full (31 characters and its NUL) and the text of `value`
    // begins with it and goes on: the field holds that text cut short.
    bool cutFrom(const kvParseFileSpan &value) const {
        const uint32_t n = length();
        if (n != sizeof text - 2 || value.size() <= n || value.bytes()[n] == 0) return false;
        return std::memcmp(value.bytes(), text, n) == 0;
    }
};

// The values of the information records that mean "none".
bool kvParseApertureNone(float v); // -1.0
bool kvParseShutterNone(float v);  // 100.0
bool kvParseBiasNone(float v);     // 100.0
bool kvParseFlashNone(float v);    // -1.0
constexpr uint16_t kvParseTimerNone = 0xFFFF;
constexpr uint8_t kvParseModeNone = 0xFF;
constexpr uint32_t kvParseFileNumberNone = 0xFFFFFFFFu;

} // namespace kv::parse

#endif
