// Huffman tables of the DHT segments: the code list (codes assigned in order
// of length, as T.81 Annex C does) and the look-up table indexed by the next
// L bits of the data.
#include "zetjpeg4/zetDecoder.h"

#include <new>

namespace kv::img::zetjpeg4 {

ZetStatus buildZetCodeList(ZetHuffmanSlot &slot, const uint8_t counts[16], const uint8_t *symbols,
                           uint32_t symbolCount) {
    slot.codes.reset();
    slot.lookup.reset();
    slot.symbolCount = 0;
    slot.longest = 0;
    // Indices live in one byte of the look-up table, and 255 is "no code".
    if (symbolCount > kZetMostCodes) return ZetStatus::Malformed;
    std::unique_ptr<ZetCode[]> codes(new (std::nothrow) ZetCode[symbolCount + 1]);
    if (!codes) return ZetStatus::NoMemory;

    // Consecutive codes within a length; the next length starts from the
    // next code shifted left. A code that no longer fits its length means
    // the counts over-subscribe the code space.
    uint32_t code = 0, k = 0, longest = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t n = 0; n < counts[length - 1]; ++n, ++k, ++code) {
            if (code >= (1u << length)) return ZetStatus::Malformed;
            codes[k].code = code;
            codes[k].symbol = symbols[k];
            codes[k].length = static_cast<int16_t>(length);
            longest = length;
        }
        code <<= 1;
    }
    codes[k] = ZetCode{};
    slot.codes = std::move(codes);
    slot.symbolCount = symbolCount;
    slot.longest = longest;
    return ZetStatus::Ok;
}

ZetStatus buildZetLookup(ZetHuffmanSlot &slot) {
    const uint32_t size = 1u << slot.longest;
    std::unique_ptr<uint8_t[]> lookup(new (std::nothrow) uint8_t[size]);
    if (!lookup) return ZetStatus::NoMemory;
    for (uint32_t i = 0; i < size; ++i) lookup[i] = kZetNoCode;
    for (uint32_t i = 0; i < slot.symbolCount; ++i) {
        const ZetCode &c = slot.codes[i];
        const uint32_t spread = slot.longest - uint32_t(c.length);
        const uint32_t first = c.code << spread;
        for (uint32_t v = 0; v < (1u << spread); ++v) lookup[first + v] = static_cast<uint8_t>(i);
    }

    // Every kZetFastBits-bit value that starts with a code of at most that
    // many bits whose category is below 16, at most kZetFastMostBits bits
    // with its additional bits, gives its entry.
    constexpr uint32_t fastSize = 1u << kZetFastBits;
    std::unique_ptr<uint32_t[]> fast(new (std::nothrow) uint32_t[fastSize]);
    if (!fast) return ZetStatus::NoMemory;
    for (uint32_t i = 0; i < fastSize; ++i) fast[i] = 0;
    for (uint32_t i = 0; i < slot.symbolCount; ++i) {
        const ZetCode &c = slot.codes[i];
        const uint32_t length = uint32_t(c.length);
        if (length > kZetFastBits || c.symbol < 0 || c.symbol >= 16 ||
            length + uint32_t(c.symbol) > kZetFastMostBits)
            continue;
        const uint32_t spread = kZetFastBits - length;
        const uint32_t first = c.code << spread;
        const uint32_t entry = ZetFastEntry::make(length, uint32_t(c.symbol));
        for (uint32_t v = 0; v < (1u << spread); ++v) fast[first + v] = entry;
    }
    slot.lookup = std::move(lookup);
    slot.fast = std::move(fast);
    return ZetStatus::Ok;
}

} // namespace kv::img::zetjpeg4
