// What both in-place rewrites share: storing a host-order value into file
// bytes in the file's byte order, bounded views of the values located in a
// file, and the values that mean "none" in the information records.
#ifndef KV_PARSE_REPLACE_VALUE_H
#define KV_PARSE_REPLACE_VALUE_H

#include "kvlTypes.h"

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
        : bytes_(bytes), size_(bytes != nullptr ? size : 0), bigEndian_(bigEndian),
          changed_(changed) {}

    bool found() const { return bytes_ != nullptr; }
    uint32_t size() const { return size_; }
    bool bigEndian() const { return bigEndian_; }
    const uint8_t *bytes() const { return bytes_; }

    // The u16 or u32 at byte `at`, 0 when it lies outside.
    uint16_t u16At(uint32_t at) const;
    uint32_t u32At(uint32_t at) const;
    // Stores a value at byte `at` when it lies wholly inside; false otherwise.
    bool putU16At(uint32_t at, uint16_t value);
    bool putU32At(uint32_t at, uint32_t value);
    // Copies min(n, size) bytes of a host-order value (kvParseStoreValue);
    // false when not one whole unit fits.
    bool copy(const void *source, uint32_t n, uint16_t unitType);
    // The same from byte `at` on, cut to what lies after it.
    bool copyAt(uint32_t at, const void *source, uint32_t n, uint16_t unitType);
    // The bytes from `at` on (none when `at` lies beyond them); writes
    // through it mark the same flag.
    kvParseFileSpan from(uint32_t at) const;
    // Zero bytes over the whole value.
    void clear();
    // Zero byte at `at` when it lies inside.
    void zeroAt(uint32_t at);

private:
    void mark() {
        if (changed_ != nullptr) *changed_ = 1;
    }

    uint8_t *bytes_ = nullptr;
    uint32_t size_ = 0;
    bool bigEndian_ = false;
    uint16_t *changed_ = nullptr;
};

// One of the maker's u16 arrays as stored in a file (maker-note tags 1 and 4,
// heap records 0x102D and 0x102A): element 0 claims the array's size in
// bytes; the array counts as long as the smaller of that claim and the bytes
// located, so no element beyond either is read or written.
class kvParseFileArray {
public:
    kvParseFileArray() = default;
    explicit kvParseFileArray(kvParseFileSpan span);

    bool found() const { return span_.found(); }
    uint32_t size() const { return size_; }
    // Element k lies inside the array: 2k + 2 <= size.
    bool has(uint32_t k) const { return uint64_t{2} * k + 2 <= size_; }
    uint16_t at(uint32_t k) const { return has(k) ? span_.u16At(2 * k) : 0; }
    bool set(uint32_t k, uint16_t value) { return has(k) && span_.putU16At(2 * k, value); }
    // Copies min(n, 2) bytes of a host-order u16 into element k (nothing for
    // fewer than 2).
    bool copyTo(uint32_t k, const void *source, uint32_t n);

private:
    kvParseFileSpan span_;
    uint32_t size_ = 0;
};

// The bits of a float, for records that hold floats in u32 words.
uint32_t kvParseFloatBits(float f);

// A 32-byte text field of the information records as a NUL-terminated copy,
// whatever the field holds.
struct kvParseFieldText {
    char text[33] = {};
    explicit kvParseFieldText(const char (&field)[32]) { std::memcpy(text, field, 32); }
    uint32_t length() const { return static_cast<uint32_t>(std::strlen(text)); }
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
