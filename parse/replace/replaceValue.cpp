/*
 * Writes host-order values over bytes already located in a file, unit by unit in that file's byte
 * order. A span first cuts the request to its own room and to whole units, then hands it to the
 * store, which checks no bounds itself, and last raises the shared changed flag.
 */
#include "replace/replaceValue.h"

#include <cstring>

namespace kv::parse {

namespace {

// length / size units of a host-order value, each in the file's order.
template <class Word>
void storeWords(uint8_t *dst, const uint8_t *src, uint32_t length, bool bigEndian) {
    // A tail shorter than a unit is left alone: length 7 with 4-byte words stores one word and
    // skips 3 bytes.
    for (uint32_t i = 0; i + sizeof(Word) <= length; i += sizeof(Word)) {
        Word v;
        std::memcpy(&v, src + i, sizeof v);
        if constexpr (sizeof(Word) == 2)
            kvlPutU16Order(dst + i, v, bigEndian);
        else
            kvlPutU32Order(dst + i, v, bigEndian);
    }
}

} // namespace

void kvParseStoreValue(void *destination, const void *source, uint32_t length, uint16_t unitType,
                       uint8_t bigEndian) {
    auto *dst = static_cast<uint8_t *>(destination);
    const auto *src = static_cast<const uint8_t *>(source);
    switch (unitType) {
    case 3: storeWords<uint16_t>(dst, src, length, bigEndian != 0); break;
    // A rational is two 32-bit words, so numerator and denominator are each converted separately.
    case 4:
    case 5:
    case 9:
    case 10: storeWords<uint32_t>(dst, src, length, bigEndian != 0); break;
    default:
        if (length != 0) std::memmove(dst, src, length);
        break;
    }
}

namespace {

// The bytes kvParseStoreValue stores of n: whole units only.
uint32_t storedBytes(uint32_t n, uint16_t unitType) {
    switch (unitType) {
    case 3: return n & ~1u;
    case 4:
    case 5:
    case 9:
    case 10: return n & ~3u;
    default: return n;
    }
}

} // namespace

bool kvParseFileSpan::copyAt(uint32_t at, const void *source, uint32_t n, uint16_t unitType) {
    const MutableByteView rest = view_.from(at);
    if (rest.empty()) return false;
    // With 10 bytes left, n = 12 and type 5, the cut gives 10 and the mask 8.
    const uint32_t stored = storedBytes(n < rest.size() ? n : rest.size(), unitType);
    // Leaves the changed flag alone when nothing would be stored.
    if (stored == 0) return false;
    kvParseStoreValue(rest.data(), source, stored, unitType, view_.bigEndian() ? 1 : 0);
    return marked(true);
}

kvParseFileSpan kvParseFileSpan::from(uint32_t at) const {
    kvParseFileSpan rest;
    rest.view_ = view_.from(at);
    // A rest without bytes drops the flag.
    rest.changed_ = rest.view_.present() ? changed_ : nullptr;
    return rest;
}

uint32_t kvParseFloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

bool kvParseApertureNone(float v) { return v == -1.0f; }
bool kvParseShutterNone(float v) { return v == 100.0f; }
bool kvParseBiasNone(float v) { return v == 100.0f; }
bool kvParseFlashNone(float v) { return v == -1.0f; }

} // namespace kv::parse
