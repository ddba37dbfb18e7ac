// Lossless (SOF3) line decoding: the predictors of ITU-T T.81 Annex H over
// Huffman-coded differences, line by line into the caller's buffer, keeping
// the line decoded last, the restart state and the line count between calls.
#include "support/fixedWidth.h"
#include "support/laneKernels.h"
#include "zetjpeg4/zetDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace kv::img::zetjpeg4 {
namespace {

// One Huffman-coded difference, the reader filled first.
inline bool decodeDifference(ZetBitReader &r, const ZetHuffmanSlot &table, int32_t &difference) {
    if (r.count < 32) r.fill();
    return decodeListedDifference(r, table, difference);
}

// How a reconstructed value is stored: above 8 bits as u16, the sum of
// prediction and difference taken modulo 2^16 (T.81 H.2.1) and then masked
// to its P bits, which keeps every value of a conforming stream in
// 0..2^P - 1 whatever the predictor; at 8 bits or fewer as a byte, modulo
// 256.
struct Wide {
    using Sample = uint16_t;
    int32_t range;
    Sample store(int32_t v) const { return static_cast<Sample>(v & 0xFFFF & (range - 1)); }
};
struct Narrow {
    using Sample = uint8_t;
    int32_t range;
    Sample store(int32_t v) const { return static_cast<Sample>(v & 0xFF); }
};

// Table H.1, the halves as arithmetic shifts of signed differences.
template <int Predictor> inline int32_t predict(int32_t ra, int32_t rb, int32_t rc) {
    if constexpr (Predictor == 1) return ra;
    if constexpr (Predictor == 2) return rb;
    if constexpr (Predictor == 3) return rc;
    if constexpr (Predictor == 4) return ra + rb - rc;
    if constexpr (Predictor == 5) return ra + kvShiftRight(rb - rc, 1);
    if constexpr (Predictor == 6) return rb + kvShiftRight(ra - rc, 1);
    if constexpr (Predictor == 7) return kvShiftRight(ra + rb, 1);
}

struct LineContext {
    ZetBitReader *reader;
    const ZetHuffmanSlot *tables[4];
    uint32_t components;
    uint32_t width; // pixels
};

// A line's samples. The first line of the scan or of a restart interval
// (Predictor 0 here) starts from 2^(P - Pt - 1) and goes on from the left
// neighbour; any other line starts from the sample above and goes on by the
// predictor.
constexpr int kFirstLine = 0;

template <int Predictor, class Store>
ZetStatus decodeLine(const LineContext &line, const Store &store, typename Store::Sample *out,
                     const typename Store::Sample *above, int32_t start) {
    const uint32_t nc = line.components;
    const uint32_t n = line.width * nc;
    ZetBitReader &r = *line.reader;
    int32_t d;
    for (uint32_t i = 0; i < nc && i < n; ++i) {
        if (!decodeDifference(r, *line.tables[i], d)) return ZetStatus::Failure;
        out[i] = store.store((Predictor == kFirstLine ? start : int32_t{above[i]}) + d);
    }
    for (uint32_t i = nc; i < n; i += nc)
        for (uint32_t c = 0; c < nc; ++c) {
            if (!decodeDifference(r, *line.tables[c], d)) return ZetStatus::Failure;
            int32_t p;
            if constexpr (Predictor == kFirstLine)
                p = out[i + c - nc];
            else
                p = predict<Predictor>(out[i + c - nc], above[i + c], above[i + c - nc]);
            out[i + c] = store.store(p + d);
        }
    return ZetStatus::Ok;
}

// ---- The fast lines ----
//
// The same lines as decodeLine, with the reader's state in registers: before
// every other difference the bits are topped up from the next eight bytes
// when none of them is 0xFF (no stuffing, no marker, not the end of the
// data), and each difference is decoded by one look-up of the next
// kZetFastBits bits that gives the code's length, its category and the
// shifts together; the sign of the additional bits is taken without a
// branch. A code that the fast table does not hold (longer, absent, category
// 16 or above, more than kZetFastMostBits bits) goes through
// decodeDifference, and bytes near a 0xFF or the end through the reader's
// own fill.

#define KV_ZET_INLINE [[gnu::always_inline]] inline

// At least 49 bits held afterwards: two differences of the fast table.
[[gnu::noinline]] void fillPlain(ZetBitReader &r) {
    if (r.count <= 48) r.fill();
}

// What the fast reader's difference answers for an invalid code: no
// difference is below -32767.
constexpr int32_t kNoDifference = INT32_MIN;

// A difference through the code list; with fillAfter at least 32 bits held
// afterwards, so that a difference of the fast table may follow.
[[gnu::noinline]] int32_t decodeDifferencePlain(ZetBitReader &r, const ZetHuffmanSlot &table,
                                                bool fillAfter) {
    int32_t difference = 0;
    if (!decodeDifference(r, table, difference)) return kNoDifference;
    if (fillAfter && r.count < 32) r.fill();
    return difference;
}

KV_ZET_INLINE uint64_t bigEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) return __builtin_bswap64(v);
    return v;
}

struct FastReader {
    ZetBitReader &r;
    const uint8_t *data;
    uint64_t size;
    uint64_t bits;
    uint32_t count;
    uint32_t position;

    explicit FastReader(ZetBitReader &reader)
        : r(reader), data(reader.data), size(reader.size), bits(reader.bits), count(reader.count),
          position(reader.position) {}
    KV_ZET_INLINE void save() {
        r.bits = bits;
        r.count = count;
        r.position = position;
    }
    KV_ZET_INLINE void load() {
        bits = r.bits;
        count = r.count;
        position = r.position;
    }

    // At least 49 bits held afterwards, enough for two differences of the
    // fast table. Up to 63 held before (a difference was taken since the last
    // fill): whole bytes of the eight fill to 56 to 63 bits. The bits below those held are left as
    // the next bytes' own bits (the eight bytes hold no 0xFF, so every later fill, this one's or
    // the reader's own, puts the same bits there).
    KV_ZET_INLINE void refill() {
        if (uint64_t(position) + 8 <= size) {
            const uint64_t word = bigEndian64(data + position);
            const uint64_t inverted = ~word;
            const uint64_t ff =
                (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
            if (ff == 0) {
                bits |= word >> count;
                position += (63 - count) >> 3;
                count |= 56;
                return;
            }
            takeBefore(word, ff);
        }
        if (count <= 48) {
            save();
            fillPlain(r);
            load();
        }
    }
    // The whole bytes of word that fit and come before its first 0xFF; ff
    // flags the 0xFF bytes (and may flag bytes before the first, which only
    // takes fewer). Only the bytes taken stay in the bits.
    KV_ZET_INLINE void takeBefore(uint64_t word, uint64_t ff) {
        const uint32_t before = static_cast<uint32_t>(__builtin_clzll(ff)) >> 3;
        const uint32_t taken = std::min((63 - count) >> 3, before);
        const uint32_t filled = count + 8 * taken;
        bits = (bits | word >> count) & ~(~uint64_t{0} >> filled);
        count = filled;
        position += taken;
    }
    // At least 49 bits held afterwards, from any state.
    KV_ZET_INLINE void ensure() {
        if (count <= 48) {
            save();
            fillPlain(r);
            load();
        }
    }

    // One difference, with at least kZetFastMostBits bits held, or 32 after
    // a difference through the code list; kNoDifference for an invalid code.
    // Another difference follows without a fill when paired; otherwise the
    // next fill comes with at most 63 bits held.
    KV_ZET_INLINE int32_t difference(const uint32_t *fast, const ZetHuffmanSlot &table,
                                     bool paired) {
        const uint32_t e = fast[bits >> (64 - kZetFastBits)];
        if (e == 0) {
            save();
            const int32_t difference = decodeDifferencePlain(r, table, paired);
            load();
            return difference;
        }
        // The bits behind the code; the additional bits at their top, whose
        // first bit clear makes the difference negative.
        const uint64_t after = bits << ZetFastEntry::length(e);
        const int32_t v = static_cast<int32_t>((after >> 1) >> ZetFastEntry::shift(e));
        const int32_t positive = static_cast<int32_t>(static_cast<int64_t>(after) >> 63);
        bits <<= ZetFastEntry::total(e);
        count -= ZetFastEntry::total(e);
        return v + (~positive & ZetFastEntry::negative(e));
    }
};

// Nc components a pixel (1 to 4), the left samples kept in registers.
template <int Predictor, uint32_t Nc, class Store>
ZetStatus decodeLineFast(const LineContext &line, const Store &store, typename Store::Sample *out,
                         const typename Store::Sample *above, int32_t start) {
    using Sample = typename Store::Sample;
    FastReader r(*line.reader);
    const uint32_t width = line.width;
    if (width == 0) return ZetStatus::Ok;
    const uint32_t *fast[Nc];
    for (uint32_t c = 0; c < Nc; ++c) fast[c] = line.tables[c]->fast.get();
    int32_t left[Nc];
#pragma GCC unroll 4
    for (uint32_t c = 0; c < Nc; ++c) {
        // A fill before every other difference.
        if (c == 0)
            r.ensure();
        else if (c % 2 == 0)
            r.refill();
        const int32_t d = r.difference(fast[c], *line.tables[c], c % 2 == 0 && c + 1 < Nc);
        if (d == kNoDifference) {
            r.save();
            return ZetStatus::Failure;
        }
        left[c] = store.store((Predictor == kFirstLine ? start : int32_t{above[c]}) + d);
        out[c] = static_cast<Sample>(left[c]);
    }
    for (uint32_t x = 1; x < width; ++x) {
        const uint32_t i = x * Nc;
#pragma GCC unroll 4
        for (uint32_t c = 0; c < Nc; ++c) {
            if (c % 2 == 0) r.refill();
            const int32_t d = r.difference(fast[c], *line.tables[c], c % 2 == 0 && c + 1 < Nc);
            if (d == kNoDifference) {
                r.save();
                return ZetStatus::Failure;
            }
            int32_t p;
            if constexpr (Predictor == kFirstLine)
                p = left[c];
            else
                p = predict<Predictor>(left[c], above[i + c], above[i + c - Nc]);
            left[c] = store.store(p + d);
            out[i + c] = static_cast<Sample>(left[c]);
        }
    }
    r.save();
    return ZetStatus::Ok;
}

template <int Predictor, class Store>
ZetStatus decodeLineFastBy(const LineContext &line, const Store &store, typename Store::Sample *out,
                           const typename Store::Sample *above, int32_t start) {
    switch (line.components) {
    case 1: return decodeLineFast<Predictor, 1>(line, store, out, above, start);
    case 2: return decodeLineFast<Predictor, 2>(line, store, out, above, start);
    case 3: return decodeLineFast<Predictor, 3>(line, store, out, above, start);
    case 4: return decodeLineFast<Predictor, 4>(line, store, out, above, start);
    default: return decodeLine<Predictor>(line, store, out, above, start);
    }
}

// The plain line decoders or the fast ones: those compiled for BMI2 where
// the process takes them (kv::lanes::runsBmi2Form()) else those of the
// x86-64 baseline, or either build by name.
enum class Lines { Plain, Fast, FastBaseline, FastBmi2 };

template <int Predictor, class Store>
ZetStatus decodeLineAs(Lines lines, const LineContext &line, const Store &store,
                       typename Store::Sample *out, const typename Store::Sample *above,
                       int32_t start) {
    if (lines != Lines::Plain) return decodeLineFastBy<Predictor>(line, store, out, above, start);
    return decodeLine<Predictor>(line, store, out, above, start);
}

template <class Store>
ZetStatus decodeLineBy(Lines lines, uint32_t predictor, const LineContext &line, const Store &store,
                       typename Store::Sample *out, const typename Store::Sample *above) {
    switch (predictor) {
    case 1: return decodeLineAs<1>(lines, line, store, out, above, 0);
    case 2: return decodeLineAs<2>(lines, line, store, out, above, 0);
    case 3: return decodeLineAs<3>(lines, line, store, out, above, 0);
    case 4: return decodeLineAs<4>(lines, line, store, out, above, 0);
    case 5: return decodeLineAs<5>(lines, line, store, out, above, 0);
    case 6: return decodeLineAs<6>(lines, line, store, out, above, 0);
    case 7: return decodeLineAs<7>(lines, line, store, out, above, 0);
    default: return ZetStatus::InvalidParameter;
    }
}

// At a restart point: RST0 to RST7 are taken out of the data and restart
// the count; EOI is noted and ends the look; any other marker stays. The
// partly used byte before a marker is padding.
void processRestart(ZetDecoder &d) {
    ZetBitReader &r = d.reader;
    for (;;) {
        if (r.count <= 48) r.fill();
        const uint32_t partial = r.count % 8;
        const uint32_t next = static_cast<uint32_t>((r.bits << partial) >> 56);
        const uint32_t value =
            next == 0xFF ? static_cast<uint32_t>((r.bits << partial) >> 48) : next;
        if (value <= 0xFFBF) return;
        if (value >= marker::Rst0 && value <= marker::Rst7) {
            r.remove(partial + 16);
            d.restartCounter = 0;
            continue;
        }
        return; // EOI or another marker: it stays in the data
    }
}

// The lines of one call, in samples of the store's width.
template <class Store>
ZetStatus decodeLines(Lines lines, ZetDecoder &d, const Store &store, const ZetImageDesc &image,
                      uint32_t count) {
    using Sample = typename Store::Sample;
    const uint32_t nc = d.components;
    const size_t lineSamples = size_t{d.samples} * nc;
    const size_t lineBytes = lineSamples * sizeof(Sample);
    auto *buffer = static_cast<uint8_t *>(image.samples);
    const size_t stride = static_cast<size_t>(image.stride);

    // Lines go straight into the caller's buffer when it holds whole
    // samples at their alignment; otherwise through two lines of our own.
    const bool direct =
        reinterpret_cast<uintptr_t>(buffer) % alignof(Sample) == 0 && stride % alignof(Sample) == 0;
    std::unique_ptr<Sample[]> own;
    if (!direct) {
        own.reset(new (std::nothrow) Sample[2 * lineSamples + 1]);
        if (!own) return ZetStatus::NoMemory;
    }
    LineContext line{&d.reader, {}, nc, d.samples};
    for (uint32_t c = 0; c < nc; ++c) line.tables[c] = d.scanComponents[c].dc;
    const int32_t start = int32_t{1} << (d.precision - d.al - 1);

    // The line above the first line of this call is the one kept from the last.
    Sample *saved = reinterpret_cast<Sample *>(d.rowBuffer.get());
    const Sample *above = saved;
    for (uint32_t n = 0; n < count;) {
        Sample *out = direct ? reinterpret_cast<Sample *>(buffer + n * stride)
                             : own.get() + (n % 2) * lineSamples;
        ZetStatus status;
        if ((d.flags & kZetFirstLine) != 0) {
            status = decodeLineAs<kFirstLine>(lines, line, store, out, above, start);
            d.flags &= ~kZetFirstLine;
        } else {
            status = decodeLineBy(lines, d.ss, line, store, out, above);
        }
        if (d.reader.ranOut()) d.endFlag = 2;
        if (status != ZetStatus::Ok) return status;
        if (!direct && lineBytes != 0) std::memcpy(buffer + n * stride, out, lineBytes);
        above = out;

        d.restartCounter += d.samples;
        if (d.restartInterval != 0 && d.restartCounter == d.restartInterval) {
            d.flags |= kZetFirstLine;
            processRestart(d);
        }
        ++n;
        ++d.linesDecoded;
        if (d.lines == 0 || d.linesDecoded == d.lines) {
            count = n;
            break;
        }
    }
    if (count != 0 && lineBytes != 0) std::memcpy(saved, above, lineBytes);
    if (d.reader.ranOut()) d.endFlag = 2;
    return ZetStatus::Ok;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The fast lines of more than 8 bits compiled for BMI2, whose shifts by a
// register's count leave the flags alone: the bit reader's shifts chain one
// difference to the next. Everything the lines call is inlined into it,
// but for the reader's rare slow paths.
[[gnu::flatten]] __attribute__((target("bmi2"))) ZetStatus
decodeWideLinesBmi2(ZetDecoder &d, const ZetImageDesc &image, uint32_t count, int32_t range) {
    return decodeLines(Lines::Fast, d, Wide{range}, image, count);
}
#endif

ZetStatus decodeLossless(Lines how, ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
    if (!zetDecoderIsLive(decoder) || image == nullptr || image->samples == nullptr)
        return ZetStatus::InvalidDecoder;
    ZetDecoder &d = *decoder;
    if (d.frameMarker != marker::Sof3) return ZetStatus::Unsupported;
    if (d.scanComponentCount != d.components) return ZetStatus::Unsupported;
    if (lines < 0) return ZetStatus::InvalidParameter;

    uint32_t count = static_cast<uint32_t>(lines);
    if (d.lines != 0) {
        if (d.lines <= d.linesDecoded) return ZetStatus::Failure;
        count = std::min(count, d.lines - d.linesDecoded);
    }
    if (d.precision < 2 || d.precision > 16) return ZetStatus::NotJpeg;
    // The caller's buffer: whole lines of at least a line's bytes, none
    // overlapping the next and none reaching past the buffer.
    const uint64_t bytesPerSample = d.precision <= 8 ? 1 : 2;
    const uint64_t lineBytes = uint64_t{d.samples} * d.components * bytesPerSample;
    if (image->stride <= 0 || uint64_t(image->stride) < lineBytes || image->bufferSize < 0)
        return ZetStatus::InvalidParameter;
    count = static_cast<uint32_t>(
        std::min<uint64_t>(count, uint64_t(image->bufferSize) / uint64_t(image->stride)));

    // The start value 2^(P - Pt - 1) needs Pt below P.
    if (d.al >= d.precision) return ZetStatus::Malformed;
    for (uint32_t c = 0; c < d.components; ++c) {
        const ZetHuffmanSlot *dc = d.scanComponents[c].dc;
        if (dc == nullptr || !dc->codes || !dc->lookup || !dc->fast) return ZetStatus::Malformed;
    }
    if (count == 0) return ZetStatus::Ok;

    const int32_t range = int32_t{1} << d.precision;
    if (d.precision <= 8) return decodeLines(how, d, Narrow{range}, *image, count);
#if defined(__x86_64__) && defined(__GNUC__)
    if (how == Lines::FastBmi2 || (how == Lines::Fast && kv::lanes::runsBmi2Form()))
        return decodeWideLinesBmi2(d, *image, count, range);
#endif
    return decodeLines(how, d, Wide{range}, *image, count);
}

} // namespace

ZetStatus jpgRDecodeLossless(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
    return decodeLossless(Lines::Fast, decoder, image, lines);
}

ZetStatus decodeZetLosslessPlain(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
    return decodeLossless(Lines::Plain, decoder, image, lines);
}

ZetStatus decodeZetLosslessBaseline(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
    return decodeLossless(Lines::FastBaseline, decoder, image, lines);
}

ZetStatus decodeZetLosslessBmi2(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
    return decodeLossless(Lines::FastBmi2, decoder, image, lines);
}

} // namespace kv::img::zetjpeg4
