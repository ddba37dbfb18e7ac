#include "replace/replaceValue.h"

#include "support/kvlByteOrder.h"

#include <cstring>

namespace kv::parse {

namespace {

// length / size units of a host-order value, each in the file's order.
template <class Word>
void storeWords(uint8_t *dst, const uint8_t *src, uint32_t length, bool bigEndian) {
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
    case 4:
    case 5:
    case 9:
    case 10: storeWords<uint32_t>(dst, src, length, bigEndian != 0); break;
    default:
        if (length != 0) std::memmove(dst, src, length);
        break;
    }
}

uint16_t kvParseFileSpan::u16At(uint32_t at) const {
    return uint64_t{at} + 2 <= size_ ? kvlGetU16Order(bytes_ + at, bigEndian_) : 0;
}

uint32_t kvParseFileSpan::u32At(uint32_t at) const {
    return uint64_t{at} + 4 <= size_ ? kvlGetU32Order(bytes_ + at, bigEndian_) : 0;
}

bool kvParseFileSpan::putU16At(uint32_t at, uint16_t value) {
    if (uint64_t{at} + 2 > size_) return false;
    kvlPutU16Order(bytes_ + at, value, bigEndian_);
    mark();
    return true;
}

bool kvParseFileSpan::putU32At(uint32_t at, uint32_t value) {
    if (uint64_t{at} + 4 > size_) return false;
    kvlPutU32Order(bytes_ + at, value, bigEndian_);
    mark();
    return true;
}

bool kvParseFileSpan::copy(const void *source, uint32_t n, uint16_t unitType) {
    return copyAt(0, source, n, unitType);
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
    if (bytes_ == nullptr || at >= size_) return false;
    const uint32_t room = size_ - at;
    const uint32_t stored = storedBytes(n < room ? n : room, unitType);
    if (stored == 0) return false;
    kvParseStoreValue(bytes_ + at, source, stored, unitType, bigEndian_ ? 1 : 0);
    mark();
    return true;
}

kvParseFileSpan kvParseFileSpan::from(uint32_t at) const {
    if (bytes_ == nullptr || at > size_) return {};
    return kvParseFileSpan(bytes_ + at, size_ - at, bigEndian_, changed_);
}

void kvParseFileSpan::clear() {
    if (size_ == 0) return;
    std::memset(bytes_, 0, size_);
    mark();
}

void kvParseFileSpan::zeroAt(uint32_t at) {
    if (at >= size_) return;
    bytes_[at] = 0;
    mark();
}

kvParseFileArray::kvParseFileArray(kvParseFileSpan span) : span_(span) {
    const uint32_t claim = span_.u16At(0);
    size_ = claim < span_.size() ? claim : span_.size();
}

bool kvParseFileArray::copyTo(uint32_t k, const void *source, uint32_t n) {
    if (n < 2 || !has(k)) return false;
    uint16_t v;
    std::memcpy(&v, source, sizeof v);
    return set(k, v);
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
