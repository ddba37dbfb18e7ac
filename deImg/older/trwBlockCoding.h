// The TRW sensor data's coded blocks, as both of its decoders read them:
// the decoding tables of a table set, the bit window, one symbol, one block
// of 64 coefficients and the samples a block gives. The decoder that runs
// the stream start to end (trwSensorDecoder.cpp) and the one that splits it
// over threads (trwPartsDecoder.cpp) read the blocks with this same code.
#ifndef KV_IMG_OLDER_TRW_BLOCK_CODING_H
#define KV_IMG_OLDER_TRW_BLOCK_CODING_H

#include "older/trwSensorDecoder.h"
#include "support/kvlByteOrder.h"
#include "support/laneKernels.h"

#include <cstdint>
#include <cstring>
#include <utility>
#ifdef KV_X86_SIMD
#include <emmintrin.h>
#endif

namespace kv::img::older::trw_blocks {

// A symbol of at most 16 bits and its value of at most 15 bits fit what a
// refill guarantees.
constexpr int kRefillBelow = 32;

// Bits of the lookahead that decodes most symbols, with the value bits
// behind them, in one table lookup.
constexpr int kLookahead = 11;

// A lookahead entry, four bytes: the bits it consumes (0: no code of at
// most kLookahead bits starts here), the symbol, and the extended value or,
// where kPending marks the bits consumed, the number of value bits still to
// read.
constexpr uint8_t kPending = 0x80;
struct FastEntry {
    uint8_t consumed;
    uint8_t symbol;
    int16_t value;
};
static_assert(sizeof(FastEntry) == 4, "one entry a 32-bit word");

// The decoding tables of one code table: the lookahead, and for longer
// codes the limits of each length (T.81 F.2.2.3).
struct DecodingTable {
    FastEntry fast[1 << kLookahead];
    int32_t maxCode[17]; // -1 where a length has no codes
    int32_t minCode[17];
    int32_t valuePointer[17];
    uint8_t symbols[256];
};

// Both tables of a set: the first difference's and the run/size table.
struct BlockTables {
    DecodingTable first;
    DecodingTable runs;
};
// The tables of a set, built into *tables.
void buildBlockTables(const TrwHuffmanTableSet &set, BlockTables *tables);

// The s-bit value v extended to a signed value (T.81 F.2.2.1, EXTEND).
inline int32_t extend(uint32_t v, uint32_t s) {
    if (s == 0) return 0;
    return v < (uint32_t{1} << (s - 1)) ? static_cast<int32_t>(v) - (int32_t{1} << s) + 1
                                        : static_cast<int32_t>(v);
}

// The value size a symbol announces: the symbol itself for size categories,
// its low nibble for run/size symbols.
inline uint32_t categorySize(uint8_t symbol) { return symbol; }
inline uint32_t runSizeSize(uint8_t symbol) { return symbol & 15u; }

inline uint64_t loadBigEndian(const uint8_t *p) {
    return uint64_t{kvlGetU32BE(p)} << 32 | kvlGetU32BE(p + 4);
}

// The held bits of the coded stream: left-aligned in `bits`, `held` of
// them. The decode loop keeps its window in registers and hands it to the
// reader only to refill it.
struct BitWindow {
    uint64_t bits;
    int held;
};

inline uint32_t peek(const BitWindow &w, int n) {
    return static_cast<uint32_t>(w.bits >> (64 - n));
}
inline void skip(BitWindow &w, int n) {
    w.bits <<= n;
    w.held -= n;
}
inline uint32_t take(BitWindow &w, int n) {
    const uint32_t v = peek(w, n);
    skip(w, n);
    return v;
}

// One symbol and its value; false for a code that leads to no symbol.
// Codes of up to kLookahead bits take one lookup; longer ones are walked
// bit by bit from there.
inline bool decodeSymbol(BitWindow &w, const DecodingTable &t, uint32_t (*sizeOf)(uint8_t),
                         uint32_t *symbol, int32_t *value) {
    const FastEntry e = t.fast[peek(w, kLookahead)];
    if (e.consumed != 0) {
        skip(w, e.consumed & ~kPending);
        *symbol = e.symbol;
        if ((e.consumed & kPending) == 0) {
            *value = e.value;
        } else {
            const uint32_t size = static_cast<uint32_t>(e.value);
            *value = extend(take(w, static_cast<int>(size)), size);
        }
        return true;
    }
    int32_t code = static_cast<int32_t>(take(w, kLookahead));
    for (int length = kLookahead + 1; length <= 16; ++length) {
        code = (code << 1) | static_cast<int32_t>(take(w, 1));
        if (code <= t.maxCode[length]) {
            *symbol = t.symbols[t.valuePointer[length] + code - t.minCode[length]];
            const uint32_t size = sizeOf(static_cast<uint8_t>(*symbol));
            *value = size != 0 ? extend(take(w, static_cast<int>(size)), size) : 0;
            return true;
        }
    }
    return false;
}

// The 64 coefficients zeroed by sixteen 16-byte stores, spelled out: as a
// loop or memset the compiler makes it a string store, which takes longer
// to start than these 256 bytes take.
template <size_t... I>
inline void zeroCoefficients(int32_t *coefficient, std::index_sequence<I...>) {
#ifdef KV_X86_SIMD
    (_mm_storeu_si128(reinterpret_cast<__m128i *>(coefficient) + I, _mm_setzero_si128()), ...);
#else
    std::memset(coefficient, 0, 64 * sizeof *coefficient);
#endif
}

// The 64 coefficients of one block from the reader's window; false for
// damaged data (a code that leads to no symbol, a coefficient past position
// 63, or bits taken past the end of the data). Kept apart from the sample
// loop, so that its window and position stay in registers. The reader
// gives refillIfLow(window) and overrun(window).
template <class Reader>
inline bool decodeBlockBody(Reader &in, BitWindow &window, const BlockTables &tables,
                            int32_t *__restrict coefficient) {
    zeroCoefficients(coefficient, std::make_index_sequence<16>{});
    BitWindow w = in.refillIfLow(window);
    uint32_t symbol;
    int32_t value;
    if (!decodeSymbol(w, tables.first, categorySize, &symbol, &value)) return false;
    coefficient[0] = value;
    for (uint32_t k = 1; k < 64;) {
        w = in.refillIfLow(w);
        if (!decodeSymbol(w, tables.runs, runSizeSize, &symbol, &value)) return false;
        const uint32_t run = symbol >> 4;
        if ((symbol & 15) == 0) {
            if (run != 15) break; // end of block
            if (k + 16 > 64) return false;
            k += 16;
            continue;
        }
        k += run;
        if (k > 63) return false;
        coefficient[k++] = value;
    }
    window = w;
    return !in.overrun(w);
}

// The block decode compiled twice: with BMI2's shifts by a register, which
// take one instruction where the plain ones take three, for processors that
// have them (the one choice of the process, kv::lanes::runsBmi2Form()),
// and plain.
#ifdef KV_X86_SIMD
template <class Reader>
[[gnu::noinline, gnu::flatten]] __attribute__((target("bmi2"))) bool
decodeBlockBmi2(Reader &in, BitWindow &window, const BlockTables &tables,
                int32_t *__restrict coefficient) {
    return decodeBlockBody(in, window, tables, coefficient);
}
#endif
template <class Reader>
[[gnu::noinline, gnu::flatten]] bool decodeBlockPlain(Reader &in, BitWindow &window,
                                                      const BlockTables &tables,
                                                      int32_t *__restrict coefficient) {
    return decodeBlockBody(in, window, tables, coefficient);
}
template <class Reader>
inline bool decodeBlock(Reader &in, BitWindow &window, const BlockTables &tables,
                        int32_t *__restrict coefficient) {
#ifdef KV_X86_SIMD
    if (kv::lanes::runsBmi2Form()) return decodeBlockBmi2(in, window, tables, coefficient);
#endif
    return decodeBlockPlain(in, window, tables, coefficient);
}

// The coded blocks in memory, the byte after every 0xFF already taken out,
// with at least eight zero bytes behind them; past its bytes the stream
// reads as zero bits, and a decode that takes any of them has overrun the
// data, as the stream decoder's does once the file has no more.
class MemoryBitReader {
public:
    MemoryBitReader(const uint8_t *bytes, uint64_t length) : bytes_(bytes), length_(length) {}

    BitWindow startAt(uint64_t bit) {
        at_ = bit >> 3;
        BitWindow w = refillIfLow({0, 0});
        skip(w, static_cast<int>(bit & 7));
        return w;
    }
    BitWindow refillIfLow(BitWindow w) {
        if (w.held >= kRefillBelow) return w;
        const int n = (63 - w.held) >> 3;
        const uint64_t bytes = at_ < length_ ? loadBigEndian(bytes_ + at_) >> (64 - 8 * n) : 0;
        w.bits |= bytes << (64 - 8 * n - w.held);
        w.held += 8 * n;
        at_ += static_cast<uint64_t>(n);
        return w;
    }
    uint64_t bitOf(const BitWindow &w) const { return at_ * 8 - static_cast<uint64_t>(w.held); }
    bool overrun(const BitWindow &w) const { return bitOf(w) > length_ * 8; }
    uint64_t bits() const { return length_ * 8; }

private:
    const uint8_t *bytes_;
    uint64_t length_;
    uint64_t at_ = 0;
};

// Where the samples of the blocks stand: the running coefficient-0 sum,
// the predictors of even and odd samples and the column of the next group
// of four. They wrap at 32 bits; only the low 14 bits of a value reach its
// sample. A row starts with the predictors at 512.
struct SampleRun {
    uint32_t firstSum = 0;
    uint32_t even = 512;
    uint32_t odd = 512;
    uint32_t column = 0;
};

// The 64 samples of a decoded block into out, the two low bits of each
// from the 16 bytes at low (four samples a byte, the first in bits 0-1);
// the predictors start again after the group of four in which a row of
// width samples ends.
inline void storeBlock(int32_t *coefficient, const uint8_t *low, uint16_t *out, uint32_t width,
                       SampleRun &run) {
    run.firstSum += static_cast<uint32_t>(coefficient[0]);
    coefficient[0] = static_cast<int32_t>(run.firstSum);
    uint32_t even = run.even, odd = run.odd, column = run.column;
    for (uint32_t g = 0; g < 64; g += 4) {
        const uint32_t l = *low++;
        even += static_cast<uint32_t>(coefficient[g]);
        out[g] = static_cast<uint16_t>(even << 2 | (l & 3));
        odd += static_cast<uint32_t>(coefficient[g + 1]);
        out[g + 1] = static_cast<uint16_t>(odd << 2 | (l >> 2 & 3));
        even += static_cast<uint32_t>(coefficient[g + 2]);
        out[g + 2] = static_cast<uint16_t>(even << 2 | (l >> 4 & 3));
        odd += static_cast<uint32_t>(coefficient[g + 3]);
        out[g + 3] = static_cast<uint16_t>(odd << 2 | (l >> 6));
        column += 4;
        if (column >= width) {
            column -= width;
            even = odd = 512;
        }
    }
    run.even = even;
    run.odd = odd;
    run.column = column;
}

} // namespace kv::img::older::trw_blocks

#endif
