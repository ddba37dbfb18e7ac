// Lossless (SOF3) line decoding: the predictors of ITU-T T.81 Annex H over
// Huffman-coded differences, line by line into the caller's buffer, keeping
// the line decoded last, the restart state and the line count between calls.
#include "support/fixedWidth.h"
#include "zetjpeg4/zetDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::img::zetjpeg4 {
namespace {

// One Huffman-coded difference (T.81 F.2.2 with Table H.2): the category
// from the look-up table of the next L bits, then its additional bits.
inline bool decodeDifference(ZetBitReader &r, const ZetHuffmanSlot &table, int32_t &difference) {
    if (r.count < 32) r.fill();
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

template <class Store>
ZetStatus decodeLineBy(uint32_t predictor, const LineContext &line, const Store &store,
                       typename Store::Sample *out, const typename Store::Sample *above) {
    switch (predictor) {
    case 1: return decodeLine<1>(line, store, out, above, 0);
    case 2: return decodeLine<2>(line, store, out, above, 0);
    case 3: return decodeLine<3>(line, store, out, above, 0);
    case 4: return decodeLine<4>(line, store, out, above, 0);
    case 5: return decodeLine<5>(line, store, out, above, 0);
    case 6: return decodeLine<6>(line, store, out, above, 0);
    case 7: return decodeLine<7>(line, store, out, above, 0);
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
ZetStatus decodeLines(ZetDecoder &d, const Store &store, const ZetImageDesc &image,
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
            status = decodeLine<kFirstLine>(line, store, out, above, start);
            d.flags &= ~kZetFirstLine;
        } else {
            status = decodeLineBy(d.ss, line, store, out, above);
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

} // namespace

ZetStatus jpgRDecodeLossless(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines) {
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
        if (dc == nullptr || !dc->codes || !dc->lookup) return ZetStatus::Malformed;
    }
    if (count == 0) return ZetStatus::Ok;

    const int32_t range = int32_t{1} << d.precision;
    if (d.precision <= 8) return decodeLines(d, Narrow{range}, *image, count);
    return decodeLines(d, Wide{range}, *image, count);
}

} // namespace kv::img::zetjpeg4
