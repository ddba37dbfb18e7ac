// The lines of a lossless scan decoded by several threads at once: the
// scan's bytes de-stuffed side by side, its one Huffman-coded stream of
// differences without restart points decoded in parts that fall into step
// with the stream, and the lines of predictor 1 rebuilt from them in bands
// (entropy/scanParts.h tells how).
//
// Where the scan is not one this splits (restart intervals, another
// predictor, 8 bits or fewer, lines already decoded) or the parts do not
// meet, or the stream's own differences reach a code that leads nowhere or
// the end of the data, the line decoder answers for the scan as it always
// does.
#include "entropy/scanParts.h"
#include "zetjpeg4/zetDecoder.h"

#include <algorithm>
#include <cstring>

namespace kv::img::zetjpeg4 {
namespace {

// The two tables decode every bit string alike.
bool sameCodes(const ZetHuffmanSlot &a, const ZetHuffmanSlot &b) {
    if (&a == &b) return true;
    if (a.symbolCount != b.symbolCount) return false;
    for (uint32_t i = 0; i < a.symbolCount; ++i)
        if (a.codes[i].code != b.codes[i].code || a.codes[i].length != b.codes[i].length ||
            a.codes[i].symbol != b.codes[i].symbol)
            return false;
    return true;
}

// One difference of a component's table from the bits (T.81 F.2.2, Table
// H.2), through the fast table where it holds the code: false for a code
// that leads nowhere or a category above 16.
struct ScanCodes {
    const ZetHuffmanSlot *tables[4];
    KV_ENTROPY_INLINE bool operator()(entropy::StuffedBits &bits, uint32_t component,
                                      uint16_t &value) const {
        const ZetHuffmanSlot &table = *tables[component];
        bits.fill();
        const uint32_t e = table.fast[bits.peek(kZetFastBits)];
        int32_t difference = 0;
        if (e != 0) {
            const uint64_t after = bits.word() << ZetFastEntry::length(e);
            const auto v = static_cast<int32_t>((after >> 1) >> ZetFastEntry::shift(e));
            const auto positive = static_cast<int32_t>(static_cast<int64_t>(after) >> 63);
            bits.remove(ZetFastEntry::total(e));
            difference = v + (~positive & ZetFastEntry::negative(e));
        } else if (!decodeListedDifference(bits, table, difference)) {
            return false;
        }
        value = static_cast<uint16_t>(difference);
        return true;
    }
};

// The lines of the scan straight into the image's rows, final.
struct Rows {
    uint8_t *samples;
    uint64_t stride;
    uint16_t *line(uint64_t y) const { return reinterpret_cast<uint16_t *>(samples + y * stride); }
    void Put(uint64_t y, uint32_t from, uint32_t to, const uint16_t *values) const {
        std::memcpy(line(y) + from, values + from, 2 * size_t{to - from});
    }
};

template <uint32_t Nc>
bool decodeInParts(const uint8_t *data, uint64_t size, const entropy::ScanShape &shape,
                   const ScanCodes &codes, int32_t parts, uint8_t *samples, uint64_t stride) {
    return entropy::decodeScanInParts<Nc>(data, size, shape, codes, parts, Rows{samples, stride});
}

} // namespace

bool decodeLosslessInParts(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines,
                           int32_t threads, const graph::PartCosts &costs) {
    if (!zetDecoderIsLive(decoder) || image == nullptr || image->samples == nullptr) return false;
    ZetDecoder &d = *decoder;
    const uint32_t nc = d.components;
    // A fresh scan of predictor 1 without restarts, of more than 8 bits,
    // decoded whole by this call straight into an aligned buffer.
    if (d.frameMarker != marker::Sof3 || d.scanComponentCount != nc || nc == 0 || nc > 4 ||
        d.ss != 1 || d.restartInterval != 0 || d.precision <= 8 || d.precision > 16 ||
        d.al >= d.precision || d.lines == 0 || d.linesDecoded != 0 || d.samples == 0 ||
        (d.flags & kZetFirstLine) == 0 || lines < 0 || uint32_t(lines) < d.lines ||
        d.reader.count != 0 || d.reader.madeUpBytes != 0 || d.endFlag != 0)
        return false;
    for (uint32_t c = 0; c < nc; ++c) {
        const ZetHuffmanSlot *dc = d.scanComponents[c].dc;
        if (dc == nullptr || !dc->codes || !dc->lookup || !dc->fast) return false;
    }
    const uint64_t lineSamples = uint64_t{d.samples} * nc;
    const uint64_t stride = uint64_t(image->stride);
    if (image->stride <= 0 || stride < lineSamples * 2 || stride % 2 != 0 ||
        reinterpret_cast<uintptr_t>(image->samples) % 2 != 0 || image->bufferSize < 0 ||
        uint64_t(image->bufferSize) / stride < d.lines)
        return false;
    const uint64_t coded =
        d.reader.size > d.reader.position ? d.reader.size - d.reader.position : 0;
    const int32_t parts = graph::partsThatPay(coded, threads, costs);
    if (parts == 0) return false;

    ScanCodes codes{};
    entropy::ScanShape shape;
    shape.components = nc;
    shape.width = d.samples;
    shape.lines = d.lines;
    shape.mask = static_cast<uint16_t>(((uint32_t{1} << d.precision) - 1) & 0xFFFF);
    std::fill(shape.above, shape.above + 4,
              static_cast<uint16_t>(uint32_t{1} << (d.precision - d.al - 1)));
    shape.sameCodes = true;
    for (uint32_t c = 0; c < nc; ++c) {
        codes.tables[c] = d.scanComponents[c].dc;
        shape.sameCodes = shape.sameCodes && sameCodes(*codes.tables[c], *codes.tables[0]);
    }
    // The scan's bytes as the line decoder's reader takes them: after a
    // 0xFF the next byte is dropped when it is 0x00 and taken otherwise;
    // beyond the end, 0xFF bytes.
    shape.stuffing = entropy::Stuffing::ZeroDropped;
    shape.filler = 0xFF;
    auto *const samples = static_cast<uint8_t *>(image->samples);
    const uint8_t *const data = d.reader.data + d.reader.position;
    bool decoded = false;
    switch (nc) {
    case 1: decoded = decodeInParts<1>(data, coded, shape, codes, parts, samples, stride); break;
    case 2: decoded = decodeInParts<2>(data, coded, shape, codes, parts, samples, stride); break;
    case 3: decoded = decodeInParts<3>(data, coded, shape, codes, parts, samples, stride); break;
    default: decoded = decodeInParts<4>(data, coded, shape, codes, parts, samples, stride); break;
    }
    if (!decoded) return false;

    // The decoder as the line decoder leaves it after the last line.
    std::memcpy(d.rowBuffer.get(), samples + uint64_t{d.lines - 1} * stride, lineSamples * 2);
    d.flags &= ~kZetFirstLine;
    d.restartCounter += d.samples * d.lines;
    d.linesDecoded = d.lines;
    return true;
}

ZetStatus jpgRDecodeLosslessOnThreads(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines,
                                      int32_t threads) {
    if (decodeLosslessInParts(decoder, image, lines, threads)) return ZetStatus::Ok;
    return jpgRDecodeLossless(decoder, image, lines);
}

} // namespace kv::img::zetjpeg4
