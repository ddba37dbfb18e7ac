// The record behind a ZetJPEG4 decoder handle, its Huffman tables and the
// bit reader of the entropy-coded data. Used by the library's own sources
// only.
#ifndef KV_ZETJPEG4_ZET_DECODER_H
#define KV_ZETJPEG4_ZET_DECODER_H

#include "graph/partsThatPay.h"
#include "support/byteView.h"
#include "zetjpeg4/zetJpeg4.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kv::img::zetjpeg4 {

// The tag and size words that mark a record of this library. The size word
// is a fixed value of the format, not the record's size in this build.
constexpr uint32_t kZetTag = 0x4A504547; // "JPEG"
constexpr uint32_t kZetSizeWord = 7140;

// Decoder flags.
constexpr uint32_t kZetFirstLine =
    0x04000000; // the next line starts the scan or a restart interval
constexpr uint32_t kZetJfifSeen = 0x00800000;
constexpr uint32_t kZetAdobeSeen = 0x00400000;
constexpr uint32_t kZetOpen = 0x20000000;
constexpr uint32_t kZetOpenFlag2 = 0x00000002;

// Markers the header walk names.
namespace marker {
constexpr uint32_t Sof0 = 0xFFC0, Sof3 = 0xFFC3, Dht = 0xFFC4, Rst0 = 0xFFD0, Rst7 = 0xFFD7,
                   Soi = 0xFFD8, Eoi = 0xFFD9, Sos = 0xFFDA, Dqt = 0xFFDB, Dri = 0xFFDD,
                   App0 = 0xFFE0, App14 = 0xFFEE;
} // namespace marker

// One code of a Huffman table, in order of code length; the list ends with
// an entry of length 0.
struct ZetCode {
    uint32_t code = 0;
    int16_t symbol = 0;
    int16_t length = 0;
};

// "No code starts with these bits" in a look-up table, whose bytes hold
// code-list indices: a table holds at most 255 codes.
constexpr uint8_t kZetNoCode = 255;
constexpr uint32_t kZetMostCodes = 255;

// The lines' fast table: indexed by the next kZetFastBits bits of the data,
// each entry says how a code of at most that many bits and a category s
// below 16 decode in one look-up: the bits the difference takes in all
// (code and additional bits), the code's length, 63 - s (the shift that
// leaves the additional bits), and 1 - 2^s (what a negative difference
// adds to its bits) in the top half. 0: decode through the code list (a
// longer code, no code, category 16 or above, or more than kZetFastMostBits
// bits in all, so that two differences fit in the 49 bits a fill leaves).
constexpr uint32_t kZetFastBits = 11;
constexpr uint32_t kZetFastMostBits = 24;
struct ZetFastEntry {
    static constexpr uint32_t make(uint32_t length, uint32_t category) {
        const uint32_t negative = static_cast<uint16_t>(1 - (int32_t{1} << category));
        return negative << 16 | (63 - category) << 9 | length << 5 | (length + category);
    }
    static constexpr uint32_t total(uint32_t e) { return e & 31u; }
    static constexpr uint32_t length(uint32_t e) { return (e >> 5) & 15u; }
    static constexpr uint32_t shift(uint32_t e) { return (e >> 9) & 63u; }
    static constexpr int32_t negative(uint32_t e) { return static_cast<int16_t>(e >> 16); }
};

struct ZetHuffmanSlot {
    std::unique_ptr<ZetCode[]> codes;
    std::unique_ptr<uint8_t[]> lookup; // 2^longest bytes, once built
    std::unique_ptr<uint32_t[]> fast;  // 2^kZetFastBits ZetFastEntry values, once built
    uint32_t symbolCount = 0;
    uint32_t longest = 0; // L, the longest code length
};

// A frame component, with the decoding references its scan gives it.
struct ZetComponent {
    uint8_t id = 0;
    uint8_t sampling = 0; // H << 4 | V
    uint8_t quantTable = 0;
    const ZetHuffmanSlot *dc = nullptr;
    const ZetHuffmanSlot *ac = nullptr;
    uint32_t blocks = 0; // H x V of the matched frame component
};

// The entropy-coded data, read a bit at a time with the 0xFF 0x00 of byte
// stuffing dropped; beyond the end of the data it delivers 0xFF bytes. The
// buffer holds `count` bits at its top.
struct ZetBitReader {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    uint64_t bits = 0;
    uint32_t count = 0;
    uint64_t madeUpBytes = 0; // 0xFF bytes delivered beyond the end

    void start(ByteView view, uint32_t at) {
        data = view.data();
        size = view.size();
        position = at;
        bits = 0;
        count = 0;
        madeUpBytes = 0;
    }

    uint8_t nextByte() {
        if (position < size) return data[position++];
        ++madeUpBytes;
        return 0xFF;
    }
    void append(uint8_t byte) {
        bits |= uint64_t{byte} << (56 - count);
        count += 8;
    }
    // Fills to at least 49 bits. After a 0xFF one more byte is read: a 0x00
    // is dropped, anything else is data too.
    void fill() {
        while (count <= 48) {
            if (uint64_t(position) + 8 <= size) {
                // Eight bytes at once while none of them is 0xFF.
                uint64_t word = 0;
                for (int i = 0; i < 8; ++i) word = word << 8 | data[position + uint32_t(i)];
                const uint64_t inverted = ~word;
                if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
                    const uint32_t taken = (64 - count) / 8;
                    const uint32_t filled = count + 8 * taken;
                    bits |= word >> count;
                    if (filled < 64) bits &= ~(~uint64_t{0} >> filled);
                    count = filled;
                    position += taken;
                    return;
                }
            }
            const uint8_t byte = nextByte();
            append(byte);
            if (byte == 0xFF) {
                const uint8_t next = nextByte();
                if (next != 0x00) append(next);
            }
        }
    }
    // The top n bits (n up to 32, with enough bits held).
    uint32_t peek(uint32_t n) const { return static_cast<uint32_t>((bits >> 1) >> (63 - n)); }
    void remove(uint32_t n) {
        bits = n < 64 ? bits << n : 0;
        count -= n;
    }
    // True when bits beyond the end of the data have been taken.
    bool ranOut() const { return madeUpBytes * 8 > count; }
};

struct ZetDecoder {
    uint32_t tag = kZetTag;
    uint32_t sizeWord = kZetSizeWord;
    uint32_t frameMarker = 0;
    uint32_t restartInterval = 0;
    uint32_t flags = 0;
    uint32_t lines = 0;      // Y
    uint32_t samples = 0;    // X
    uint32_t precision = 0;  // P
    uint32_t components = 0; // Nf
    uint32_t linesDecoded = 0;
    std::unique_ptr<uint16_t[]> rowBuffer; // X x Nf samples: the line decoded last
    std::array<std::array<uint32_t, 64>, 4> quantTables{};
    std::array<ZetHuffmanSlot, 4> dcSlots;
    std::array<ZetHuffmanSlot, 4> acSlots;
    std::array<uint8_t, 8> pendingTables{}; // Tc << 4 | Th of tables defined since the last build
    uint32_t pendingCount = 0;
    std::array<ZetComponent, 4> frameComponents;
    std::array<ZetComponent, 4> scanComponents; // the i-th scan component's references
    uint32_t restartCounter = 0;                // pixels since the last restart
    ByteView data;
    ZetBitReader reader;
    uint32_t endFlag = 0; // 2 once decoding took bits beyond the end of the data
    uint16_t densityX = 0, densityY = 0;
    uint8_t densityUnits = 0;
    uint8_t adobeTransform = 0;
    uint8_t scanComponentCount = 0; // Ns
    uint8_t firstScanComponent = 0;
    uint8_t ss = 0; // the predictor of a lossless scan
    uint8_t se = 0;
    uint8_t ah = 0;
    uint8_t al = 0; // the point transform
};

// One Huffman-coded difference through the code list (T.81 F.2.2 with
// Table H.2): the code from the look-up of the next L bits, then its
// additional bits. False for bits that start no code and for a category
// above 16. The reader holds at least 32 bits and gives peek(n) (the next n
// bits) and remove(n).
template <class Reader>
inline bool decodeListedDifference(Reader &r, const ZetHuffmanSlot &table, int32_t &difference) {
    const uint8_t index = table.lookup[r.peek(table.longest)];
    if (index == kZetNoCode) return false;
    const ZetCode &code = table.codes[index];
    r.remove(uint32_t(code.length));
    const int32_t s = code.symbol;
    if (s == 0) {
        difference = 0;
    } else if (s < 16) {
        const int32_t v = static_cast<int32_t>(r.peek(uint32_t(s)));
        r.remove(uint32_t(s));
        difference = v < (1 << (s - 1)) ? v + 1 - (1 << s) : v;
    } else if (s == 16) {
        difference = 32768;
    } else {
        return false;
    }
    return true;
}

// The decoder is one this library opened and has not closed.
bool zetDecoderIsLive(const ZetDecoder *decoder);

// Headers from the byte after SOI up to the first scan; the bit reader then
// stands at the scan's first byte.
[[nodiscard]] ZetStatus parseZetHeaders(ZetDecoder &decoder);

// The code list of a DHT table (16 counts, then the symbols) into slot,
// replacing what it held; Malformed for a table of more than 255 codes or
// codes that do not fit their lengths.
[[nodiscard]] ZetStatus buildZetCodeList(ZetHuffmanSlot &slot, const uint8_t counts[16],
                                         const uint8_t *symbols, uint32_t symbolCount);
// The look-up table and the fast table of a slot's code list.
[[nodiscard]] ZetStatus buildZetLookup(ZetHuffmanSlot &slot);

// jpgRDecodeLossless through the plain line decoders only: a look-up of the
// longest code's bits and the code list for every difference, the bits
// taken a byte at a time. The fast lines must give the same lines, status,
// state and end flag.
[[nodiscard]] ZetStatus decodeZetLosslessPlain(ZetDecoder *decoder, const ZetImageDesc *image,
                                               int32_t lines);
// jpgRDecodeLossless through the fast line decoders compiled for the x86-64
// baseline, and through those compiled for BMI2 (only where the processor
// has it), which jpgRDecodeLossless takes there (kv::lanes::runsBmi2Form()):
// both must give what the plain lines give.
[[nodiscard]] ZetStatus decodeZetLosslessBaseline(ZetDecoder *decoder, const ZetImageDesc *image,
                                                  int32_t lines);
[[nodiscard]] ZetStatus decodeZetLosslessBmi2(ZetDecoder *decoder, const ZetImageDesc *image,
                                              int32_t lines);

// What splitting a scan into parts costs the decoder, measured once on an
// eight-core machine on the 20-megapixel strips of the benchmarks (a smooth
// and a noisy one, each decoded into a plane fresh from the system): the
// parts took 1.5 to 1.9 times the line decoder's processor time on three to
// eight threads (the line decoder is the lighter of the two lossless ones);
// a part under 32 KiB of coded bytes spends too large a share on its thread
// and meeting.
constexpr graph::PartCosts kZetPartCosts{1.5, 32 * 1024};

// Every line of a fresh lossless scan of predictor 1 and more than 8 bits,
// without restart intervals, decoded on up to `threads` threads straight
// into an aligned buffer: true when the lines, the decoder's state and its
// end flag are what jpgRDecodeLossless would leave; false, with the decoder
// untouched, for a scan this does not split, data whose parts do not pay
// (graph/partsThatPay.h, at the costs given), or data whose differences it
// cannot place or that lead to an invalid code or past the end (the buffer
// then holds nothing that counts).
[[nodiscard]] bool decodeLosslessInParts(ZetDecoder *decoder, const ZetImageDesc *image,
                                         int32_t lines, int32_t threads,
                                         const graph::PartCosts &costs = kZetPartCosts);

} // namespace kv::img::zetjpeg4

#endif
