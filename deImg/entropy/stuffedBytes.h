// The entropy-coded bytes of a scan as its coder stuffed them, read as the
// bits they keep: counted part by part (so that parts of the data side by
// side know where their kept bits start), and read from any part's start.
//
// A coder puts a byte after every 0xFF of its data so that markers stand
// out; which byte it puts there and what ends the data is the coder's rule.
// Whether a part's first byte is the one after a 0xFF of the part before is
// read from the bytes before it, so a part needs nothing of the others but
// the count of the bytes they keep.
#ifndef KV_IMG_ENTROPY_STUFFED_BYTES_H
#define KV_IMG_ENTROPY_STUFFED_BYTES_H

#include <cstdint>
#include <cstring>

// The bit reader's steps stay in the decode loops that call them; its
// byte-at-a-time fill stays out of them.
#if defined(__GNUC__)
#define KV_ENTROPY_INLINE inline __attribute__((always_inline))
#define KV_ENTROPY_COLD __attribute__((noinline, cold))
#else
#define KV_ENTROPY_INLINE inline
#define KV_ENTROPY_COLD
#endif

namespace kv::img::entropy {

// What a coder puts after a 0xFF of its data.
enum class Stuffing : uint8_t {
    // T.81: a 0x00, dropped; a 0xFF followed by anything else is a marker,
    // and the first marker (or a 0xFF standing last) ends the data before
    // it.
    MarkerEnds,
    // The byte after a 0xFF is dropped when it is 0x00 and data otherwise;
    // a byte so taken, 0xFF or not, pairs with nothing after it.
    ZeroDropped,
};

namespace stuffing {

constexpr uint64_t kNoMarker = ~uint64_t{0};

// Whether the byte at `at` is the one the rule reads after a 0xFF: a run of
// 0xFF pairs up from its first byte, so the byte after it is paired when the
// run is odd (under MarkerEnds a 0xFF is never paired, the data ending at
// the first 0xFF not followed by 0x00).
inline bool afterFF(const uint8_t *data, uint64_t at, Stuffing rule) {
    if (at == 0 || data[at - 1] != 0xFF) return false;
    if (rule == Stuffing::MarkerEnds) return true;
    uint64_t run = 1;
    while (run < at && data[at - 1 - run] == 0xFF) ++run;
    return (run & 1) != 0;
}

// The bytes from..to - 1 of data (size bytes in all) under the rule: how
// many it keeps, and where a marker ends the data inside them (or just
// before them), else kNoMarker.
struct Kept {
    uint64_t bytes = 0;
    uint64_t marker = kNoMarker;
};
inline Kept countKept(const uint8_t *data, uint64_t size, uint64_t from, uint64_t to,
                      Stuffing rule) {
    Kept kept;
    uint64_t at = from;
    if (at < to && afterFF(data, at, rule)) {
        const bool zero = data[at] == 0x00;
        if (rule == Stuffing::MarkerEnds && !zero) {
            kept.marker = at - 1;
            return kept;
        }
        if (!zero) ++kept.bytes;
        ++at;
    }
    while (at < to) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(data + at, 0xFF, to - at));
        if (ff == nullptr) {
            kept.bytes += to - at;
            return kept;
        }
        const uint64_t i = uint64_t(ff - data);
        if (rule == Stuffing::MarkerEnds && (i + 1 >= size || data[i + 1] != 0x00)) {
            kept.bytes += i - at;
            kept.marker = i;
            return kept;
        }
        kept.bytes += i + 1 - at; // the 0xFF is data
        at = i + 1;
        // The byte after it, when this part holds it.
        if (at >= to) break;
        if (data[at] != 0x00) ++kept.bytes; // data under ZeroDropped
        ++at;
    }
    return kept;
}

} // namespace stuffing

// The kept bits of stuffed bytes, most significant first, read from the
// start of any part; beyond the data (under MarkerEnds: from the first
// marker on) the filler's bits without end. Where the bits lie is counted in
// kept bits, from the data's first.
class StuffedBits {
public:
    StuffedBits() = default;
    // The size bytes at data; under MarkerEnds size may end at the first
    // marker, which the bits never reach.
    StuffedBits(const uint8_t *data, uint64_t size, Stuffing rule, uint8_t filler)
        : data_(data), size_(size), filler_(filler), rule_(rule) {}
    StuffedBits(const StuffedBits &) = default;
    StuffedBits &operator=(const StuffedBits &) = default;

    // Starts at byte `at` of the data, whose first kept bit is bit `bit`.
    void startAt(uint64_t at, uint64_t bit) {
        at_ = at;
        appended_ = bit;
        bits_ = 0;
        held_ = 0;
        slow_ = at < size_ && stuffing::afterFF(data_, at, rule_) ? kFollower : 0;
        endBit_ = ~uint64_t{0};
        *this = filledSlowly(*this);
    }
    // At least 32 bits held afterwards.
    KV_ENTROPY_INLINE void fill() {
        if (held_ >= 32) return;
        if (slow_ == 0 && size_ - at_ >= 4) {
            uint32_t word;
            std::memcpy(&word, data_ + at_, 4);
            if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap32(word);
            // No byte of the four is 0xFF: they are kept as they stand.
            if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
                bits_ |= uint64_t{word} << (32 - held_);
                held_ += 32;
                at_ += 4;
                appended_ += 32;
                return;
            }
        }
        // Through a copy, so that the reader's address never leaves the
        // loop that fills it and its fields may stay in registers.
        *this = filledSlowly(*this);
    }
    // The next n bits (1 to 32), not removed.
    KV_ENTROPY_INLINE uint32_t peek(uint32_t n) const { return uint32_t(bits_ >> (64 - n)); }
    // Removes n bits (at most 32) of those held.
    KV_ENTROPY_INLINE void remove(uint32_t n) {
        bits_ <<= n;
        held_ -= n;
    }
    // The held bits at the top of a word (zeros below them).
    uint64_t word() const { return bits_; }
    // Where the next bit lies, in kept bits.
    uint64_t bit() const { return appended_ - held_; }
    // Bits beyond the data were taken.
    bool overrun() const { return (slow_ & kEnded) != 0 && bit() > endBit_; }
    // Where the data end, once the bits reached their end (no end before).
    uint64_t end() const { return (slow_ & kEnded) != 0 ? endBit_ : ~uint64_t{0}; }

private:
    static constexpr uint8_t kFollower = 1, kEnded = 2;

    void append(uint8_t byte) {
        bits_ |= uint64_t{byte} << (56 - held_);
        held_ += 8;
        appended_ += 8;
    }
    void ended() {
        slow_ = kEnded;
        endBit_ = appended_;
    }
    // A byte at a time, the stuffing taken out, until more than 56 bits are
    // held: out of the decode's loops, which take four bytes at once.
    static KV_ENTROPY_COLD StuffedBits filledSlowly(StuffedBits bits) {
        bits.fillBytes();
        return bits;
    }
    void fillBytes() {
        while (held_ <= 56) {
            if ((slow_ & kEnded) != 0) {
                append(filler_);
                continue;
            }
            if (at_ >= size_) {
                ended();
                continue;
            }
            const uint8_t byte = data_[at_++];
            if ((slow_ & kFollower) != 0) {
                slow_ = 0;
                if (byte != 0x00) {
                    // A marker (never within size, under MarkerEnds), or data.
                    if (rule_ == Stuffing::MarkerEnds) {
                        ended();
                        continue;
                    }
                    append(byte);
                }
                continue;
            }
            if (byte == 0xFF) {
                if (rule_ == Stuffing::MarkerEnds && (at_ >= size_ || data_[at_] != 0x00)) {
                    ended();
                    continue;
                }
                slow_ = kFollower;
            }
            append(byte);
        }
    }

    const uint8_t *data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t at_ = 0;       // the next byte
    uint64_t appended_ = 0; // kept bits up to the held ones' end
    uint64_t endBit_ = ~uint64_t{0};
    uint64_t bits_ = 0;
    uint32_t held_ = 0;
    uint8_t slow_ = 0; // the next byte is the one after a 0xFF, or the data have ended
    uint8_t filler_ = 0;
    Stuffing rule_ = Stuffing::MarkerEnds;
};

} // namespace kv::img::entropy

#endif
