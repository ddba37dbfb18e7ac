// What both in-place rewrites share: storing a host-order value into file
// bytes in the file's byte order, bounded views of the values located in a
// file, and the fixed-width conversions of the values they write.
#ifndef KV_PARSE_REPLACE_VALUE_H
#define KV_PARSE_REPLACE_VALUE_H

#include "kvlTypes.h"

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

// A property record's payload, read only where it holds the bytes asked for.
class kvParsePayload {
public:
    explicit kvParsePayload(const kvlPropertyRecord *record)
        : bytes_(record->payload), length_(record->length) {}

    const uint8_t *bytes() const { return bytes_; }
    uint32_t length() const { return length_; }
    bool holds(uint64_t n) const { return n <= length_; }
    // Host-order values at byte `at`; the caller has checked holds().
    uint16_t u16At(uint32_t at) const;
    uint32_t u32At(uint32_t at) const;
    float floatAt(uint32_t at) const;

private:
    const uint8_t *bytes_;
    uint32_t length_;
};

// round(x) with halves away from zero, then the low 16 bits of the result
// (NaN gives 0, values beyond the i32 range are clamped to it first).
uint16_t kvParseRoundAwayLow16(double x);
// round(x) with halves away from zero as an i32 (NaN gives 0, clamped).
int32_t kvParseRoundAwayI32(double x);
// trunc(x) toward zero, then the low 16 bits (NaN gives 0, clamped to i32).
uint16_t kvParseTruncLow16(double x);
// The bits of a float, for records that hold floats in u32 words.
uint32_t kvParseFloatBits(float f);

// The values of the information records that mean "none".
bool kvParseApertureNone(float v);  // -1.0
bool kvParseShutterNone(float v);   // 100.0
bool kvParseBiasNone(float v);      // 100.0
bool kvParseFlashNone(float v);     // -1.0
constexpr uint16_t kvParseTimerNone = 0xFFFF;
constexpr uint8_t kvParseModeNone = 0xFF;
constexpr uint32_t kvParseFileNumberNone = 0xFFFFFFFFu;

// Local time minus UTC at the present moment, in seconds.
int64_t kvParseReplaceZoneOffset();
// A capture time shown as local time ("%Y:%m:%d %H:%M:%S" and a NUL, 20
// bytes): seconds plus the present zone offset, broken down as UTC. False
// when the runtime cannot break the time down.
bool kvParseReplaceDateText(int32_t captureTime, char text[20]);

#endif
