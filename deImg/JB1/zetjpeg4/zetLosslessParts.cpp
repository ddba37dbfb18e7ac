// The lines of a lossless scan decoded by several threads at once.
//
// The scan is one Huffman-coded stream of differences without restart
// points, so of all threads only the first knows where its differences
// start. Each part of the de-stuffed stream is therefore decoded from its
// first bit as though the first component's difference started there, and
// taken up again one bit on wherever a code leads nowhere; a decode out of
// step soon falls into step with the stream. A part then goes on past its
// end until one of its difference starts is one the next part found too:
// from there both decode alike, so the next part's differences are the
// stream's. Each part keeps the differences it decodes; joined at those
// meeting points, the parts hold every difference of the stream. The lines
// are then rebuilt from them in bands side by side. With predictor 1 a
// line's samples follow from the first sample of the line above and the
// line's own differences, so a band's lines come out offset by one value a
// component (the first sample above the band, which another band rebuilds),
// added once the bands are done: values are taken modulo 2^P throughout, so
// the sum is the same.
//
// Where the scan is not one this splits (restart intervals, another
// predictor, 8 bits or fewer, lines already decoded) or the parts do not
// meet, or the stream's own differences reach a code that leads nowhere or
// the end of the data, the line decoder answers for the scan as it always
// does.
#include "graph/workerParts.h"
#include "support/growingArray.h"
#include "support/kvlAlloc.h"
#include "zetjpeg4/zetDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kv::img::zetjpeg4 {
namespace {

// Parts of fewer coded bytes than this are not worth a thread; the parts
// decode some differences twice and rebuild the lines in a pass of their
// own, so they pay only from three threads on.
constexpr uint64_t kMinPartBytes = 32 * 1024;
constexpr int32_t kMinParts = 3;
// The differences at the start of a part kept for the part before to meet:
// a decode falls into step within a few dozen.
constexpr uint64_t kMeetingStarts = 16384;
// Decodes taken up again within one part before it gives up.
constexpr uint32_t kMostRestarts = 4096;

// Where a difference starts: its bit, and the component whose table it is
// decoded with in the low two bits.
inline uint64_t startKey(uint64_t bit, uint32_t component) { return bit << 2 | component; }
inline uint64_t bitOfKey(uint64_t key) { return key >> 2; }

// The de-stuffed bytes of the scan, most significant bit first; beyond
// their end the data gives 0xFF bytes, as the line decoder's reader does.
class StreamBits {
public:
    StreamBits(const uint8_t *bytes, uint64_t length) : bytes_(bytes), length_(length) {}
    void startAt(uint64_t bit) {
        at_ = bit >> 3;
        bits_ = 0;
        held_ = 0;
        refill();
        remove(static_cast<uint32_t>(bit & 7));
    }
    // At least 56 bits held afterwards (the buffer holds eight bytes of
    // 0xFF behind the data). The bits below those held are the next bytes'
    // own bits, which every later fill puts there again.
    void refill() {
        if (held_ >= 32) return;
        uint64_t word = ~uint64_t{0};
        if (at_ < length_) {
            std::memcpy(&word, bytes_ + at_, 8);
            if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
        }
        bits_ |= word >> held_;
        at_ += (63 - held_) >> 3;
        held_ |= 56;
    }
    uint32_t peek(uint32_t n) const { return static_cast<uint32_t>((bits_ >> 1) >> (63 - n)); }
    void remove(uint32_t n) {
        bits_ = n < 64 ? bits_ << n : 0;
        held_ -= n;
    }
    uint64_t bit() const { return at_ * 8 - held_; }
    bool overrun() const { return bit() > length_ * 8; }
    uint64_t bits() const { return length_ * 8; }

    // One difference of the table (T.81 F.2.2, Table H.2); false for a code
    // that leads nowhere or a category above 16.
    bool difference(const ZetHuffmanSlot &table, int32_t &difference) {
        refill();
        const uint32_t e = table.fast[peek(kZetFastBits)];
        if (e != 0) {
            const uint64_t after = bits_ << ZetFastEntry::length(e);
            const int32_t v = static_cast<int32_t>((after >> 1) >> ZetFastEntry::shift(e));
            const int32_t positive = static_cast<int32_t>(static_cast<int64_t>(after) >> 63);
            remove(ZetFastEntry::total(e));
            difference = v + (~positive & ZetFastEntry::negative(e));
            return true;
        }
        return decodeListedDifference(*this, table, difference);
    }

private:
    const uint8_t *bytes_;
    uint64_t length_;
    uint64_t at_ = 0;
    uint64_t bits_ = 0;
    uint32_t held_ = 0;
};

struct Scan {
    const uint8_t *bytes;
    uint64_t length;
    const ZetHuffmanSlot *tables[4];
    uint32_t components;
    bool oneTable;        // every component decodes with the same table
    uint64_t differences; // of all lines
};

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

// One part: the differences it found, counted from its first bit, where
// the first kMeetingStarts started, the differences taken up again, and
// where it met the next part.
struct Part {
    GrowingArray<uint64_t> meeting;     // start keys of differences 0 ..
    GrowingArray<uint16_t> values;      // the differences, modulo 2^16
    GrowingArray<uint64_t> restarts;    // the differences whose start was taken up again
    uint64_t found = 0;                 // differences decoded
    uint64_t bit = 0;                   // where the next one starts
    uint32_t component = 0;             // and its component
    bool ended = false;                 // no further difference: the data's end, a limit, no memory
    uint64_t meetsAt = ~uint64_t{0};    // this part's difference where the next part takes over
    uint64_t theirStart = ~uint64_t{0}; // the same difference in the next part's count
};

// Decodes differences of the part from where it stands until one starts at
// or beyond `until`; meet(key, index) is asked before each and ends the
// search on a true answer. The starts for the part before to meet are
// noted only while it does not read them (`noteMeeting`).
template <class Meet>
void findDifferences(Part &part, const Scan &scan, uint64_t until, bool noteMeeting,
                     const Meet &meet) {
    StreamBits in(scan.bytes, scan.length);
    in.startAt(part.bit);
    uint32_t c = part.component;
    for (;;) {
        const uint64_t i = part.found;
        const uint64_t key = startKey(in.bit(), c);
        if (noteMeeting && i < kMeetingStarts && !part.meeting.put(i, key)) {
            part.ended = true;
            break;
        }
        if (meet(key, i) || in.bit() >= until) break;
        int32_t d;
        if (!in.difference(*scan.tables[c], d) || in.overrun()) {
            // Out of step or damaged: taken up again one bit on.
            const uint64_t at = bitOfKey(key) + 1;
            if (part.restarts.size() >= kMostRestarts || at >= in.bits() ||
                !part.restarts.put(part.restarts.size(), i)) {
                part.ended = true;
                break;
            }
            in.startAt(at);
            c = 0;
            continue;
        }
        if (!part.values.put(i, static_cast<uint16_t>(d))) {
            part.ended = true;
            break;
        }
        ++part.found;
        c = c + 1 == scan.components ? 0 : c + 1;
        if (part.found > scan.differences) {
            part.ended = true;
            break;
        }
    }
    part.bit = in.bit();
    part.component = c;
}

// The part's differences after `first` up to `last` start where the one
// before ended (none was taken up again after a code that led nowhere).
bool cleanBetween(const Part &part, uint64_t first, uint64_t last) {
    for (uint64_t r = 0; r < part.restarts.size(); ++r)
        if (part.restarts[r] > first && part.restarts[r] <= last) return false;
    return true;
}

// One stretch of the stream's differences: the part's differences from
// `first` on are the stream's from `at` on, up to `end`.
struct Stretch {
    const Part *part;
    uint64_t first;
    uint64_t at, end;
};

// The stream's differences in order from a given one on, through the
// stretches of the parts that hold them.
class StreamDifferences {
public:
    StreamDifferences(const Stretch *stretches, int32_t count, uint64_t n)
        : stretch_(stretches), end_(stretches + count) {
        while (stretch_ + 1 < end_ && stretch_[1].at <= n) ++stretch_;
        enter(n);
    }
    uint16_t next() {
        while (left_ == 0) {
            ++stretch_;
            enter(stretch_->at);
        }
        --left_;
        return *value_++;
    }

private:
    void enter(uint64_t n) {
        left_ = stretch_->end - n;
        if (left_ != 0) value_ = &stretch_->part->values[stretch_->first + (n - stretch_->at)];
    }
    const Stretch *stretch_;
    const Stretch *end_;
    const uint16_t *value_ = nullptr;
    uint64_t left_ = 0;
};

// The lines first .. last - 1 of Nc components rebuilt into their rows from
// the differences (which stand at the first line's first); the first line
// as the scan's first when it is line 0, else as though the line above were
// zeros.
template <uint32_t Nc>
void rebuildBandLines(StreamDifferences &differences, uint64_t first, uint64_t last, uint32_t width,
                      uint16_t mask, int32_t firstValue, uint16_t *(*row)(void *, uint64_t),
                      void *rows) {
    for (uint64_t y = first; y < last; ++y) {
        uint16_t *out = row(rows, y);
        const uint16_t *above = y > first ? row(rows, y - 1) : nullptr;
        int32_t left[Nc];
        for (uint32_t c = 0; c < Nc; ++c) {
            const int32_t start = y == 0 ? firstValue : above != nullptr ? above[c] : 0;
            left[c] = (start + differences.next()) & mask;
            out[c] = static_cast<uint16_t>(left[c]);
        }
        for (uint32_t x = 1; x < width; ++x)
            for (uint32_t c = 0; c < Nc; ++c) {
                left[c] = (left[c] + differences.next()) & mask;
                out[x * Nc + c] = static_cast<uint16_t>(left[c]);
            }
    }
}

} // namespace

bool decodeLosslessInParts(ZetDecoder *decoder, const ZetImageDesc *image, int32_t lines,
                           int32_t threads) {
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
    const int32_t parts = static_cast<int32_t>(
        std::min<uint64_t>(uint64_t(std::max(threads, 1)), coded / kMinPartBytes));
    if (parts < kMinParts || coded + 8 > UINT32_MAX) return false;

    // The scan's bytes as the line decoder's reader takes them: after a
    // 0xFF the next byte is dropped when it is 0x00 and taken otherwise.
    std::unique_ptr<uint8_t, kvlBlockFree> buffer(
        static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(coded + 8))));
    if (!buffer) return false;
    uint8_t *const bytes = buffer.get();
    const uint8_t *source = d.reader.data + d.reader.position;
    uint64_t length = 0;
    for (uint64_t i = 0; i < coded;) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(source + i, 0xFF, coded - i));
        if (ff == nullptr) {
            std::memcpy(bytes + length, source + i, coded - i);
            length += coded - i;
            break;
        }
        const uint64_t run = uint64_t(ff - source) + 1 - i;
        std::memcpy(bytes + length, source + i, run);
        length += run;
        i += run;
        // The byte after: at the very end the reader makes up a 0xFF, which
        // the bytes behind the data give.
        if (i < coded && source[i++] != 0x00) bytes[length++] = source[i - 1];
    }
    std::memset(bytes + length, 0xFF, 8);

    Scan scan{bytes, length, {}, nc, true, uint64_t{d.lines} * lineSamples};
    for (uint32_t c = 0; c < nc; ++c) {
        scan.tables[c] = d.scanComponents[c].dc;
        scan.oneTable = scan.oneTable && sameCodes(*scan.tables[c], *scan.tables[0]);
    }
    const uint64_t bits = length * 8;
    const auto partStart = [&](int32_t k) { return bits * uint64_t(k) / uint64_t(parts); };

    std::unique_ptr<Part[]> partList(new (std::nothrow) Part[size_t(parts)]);
    if (!partList) return false;
    Part *const part = partList.get();
    // A part keeps at most three times its share of the differences, and a
    // few beyond: a stream whose differences crowd into fewer parts is left
    // to the line decoder, so that what damaged data can make the parts keep
    // stays bounded.
    const uint64_t share = (scan.differences + uint64_t(parts) - 1) / uint64_t(parts);
    for (int32_t k = 0; k < parts; ++k) {
        part[k].meeting.limitTo(kMeetingStarts);
        part[k].values.limitTo(std::min(scan.differences, 3 * share) + 2 * kMeetingStarts);
        part[k].restarts.limitTo(kMostRestarts);
        part[k].bit = partStart(k);
        if (!part[k].values.reserve(share * 5 / 4 + kMeetingStarts)) return false;
    }
    graph::runParts(parts, [&](int32_t k) {
        findDifferences(part[k], scan, k + 1 < parts ? partStart(k + 1) : bits, true,
                        [](uint64_t, uint64_t) { return false; });
    });
    graph::runParts(parts - 1, [&](int32_t k) {
        Part &mine = part[k];
        const Part &next = part[k + 1];
        if (mine.ended || next.meeting.size() == 0) return;
        // Both parts' starts rise bit by bit: the next part's are walked
        // once, beside this part's.
        uint64_t j = 0;
        const auto meet = [&](uint64_t key, uint64_t i) {
            const uint64_t bit = bitOfKey(key);
            while (j < next.meeting.size() && bitOfKey(next.meeting[j]) < bit) ++j;
            if (j == next.meeting.size() || bitOfKey(next.meeting[j]) != bit) return false;
            // With one table for all components the component does not
            // change the decode: it follows from the count.
            if (!scan.oneTable && next.meeting[j] != key) return false;
            mine.meetsAt = i;
            mine.theirStart = j;
            return true;
        };
        findDifferences(mine, scan, bitOfKey(next.meeting[next.meeting.size() - 1]) + 1, false,
                        meet);
    });

    // The stream's differences through the parts.
    std::unique_ptr<Stretch[]> stretches(new (std::nothrow) Stretch[size_t(parts)]);
    if (!stretches) return false;
    int32_t stretchCount = 0;
    uint64_t at = 0, from = 0;
    for (int32_t k = 0; k < parts; ++k) {
        const Part &p = part[k];
        const bool meets = k + 1 < parts && p.meetsAt != ~uint64_t{0};
        const uint64_t to = meets ? p.meetsAt : p.found;
        if (to < from) return false;
        const uint64_t end = std::min(to - from, scan.differences - at) + from;
        // Differences from .. end - 1 are the stream's, and where the next
        // part takes over the start of `end` too.
        if (!cleanBetween(p, from, end == to && meets ? end : end - 1)) return false;
        stretches[size_t(stretchCount++)] = {&p, from, at, at + (end - from)};
        at += end - from;
        if (at == scan.differences) break;
        if (!meets) return false;
        from = p.theirStart;
    }
    if (at < scan.differences) return false;

    // The lines rebuilt in bands side by side: a band's first line as though
    // the line above were zeros (the first line of the scan as the scan
    // starts).
    const uint32_t bands = uint32_t(std::min<uint64_t>(uint64_t(parts), d.lines));
    const uint16_t mask = static_cast<uint16_t>(((uint32_t{1} << d.precision) - 1) & 0xFFFF);
    struct Rows {
        uint8_t *samples;
        uint64_t stride;
        static uint16_t *row(void *rows, uint64_t y) {
            const auto *r = static_cast<const Rows *>(rows);
            return reinterpret_cast<uint16_t *>(r->samples + y * r->stride);
        }
    } rows{static_cast<uint8_t *>(image->samples), stride};
    const auto bandStart = [&](uint32_t b) { return uint64_t{d.lines} * b / bands; };
    const int32_t firstValue = int32_t{1} << (d.precision - d.al - 1);
    graph::runParts(int32_t(bands), [&](int32_t b) {
        const uint64_t first = bandStart(uint32_t(b)), last = bandStart(uint32_t(b) + 1);
        StreamDifferences differences(stretches.get(), stretchCount, first * lineSamples);
        switch (nc) {
        case 1:
            rebuildBandLines<1>(differences, first, last, d.samples, mask, firstValue, Rows::row,
                                &rows);
            break;
        case 2:
            rebuildBandLines<2>(differences, first, last, d.samples, mask, firstValue, Rows::row,
                                &rows);
            break;
        case 3:
            rebuildBandLines<3>(differences, first, last, d.samples, mask, firstValue, Rows::row,
                                &rows);
            break;
        default:
            rebuildBandLines<4>(differences, first, last, d.samples, mask, firstValue, Rows::row,
                                &rows);
            break;
        }
    });

    // Each band's lines by the first samples of the line above it, taken
    // band after band, added a line at a time.
    std::unique_ptr<uint16_t[]> offsets(new (std::nothrow) uint16_t[size_t(bands) * lineSamples]);
    if (!offsets) return false;
    uint16_t carried[4] = {0, 0, 0, 0};
    for (uint32_t b = 1; b < bands; ++b) {
        const uint16_t *above = Rows::row(&rows, bandStart(b) - 1);
        uint16_t *offset = &offsets[size_t(b) * lineSamples];
        for (uint32_t c = 0; c < nc; ++c)
            carried[c] = static_cast<uint16_t>((above[c] + carried[c]) & mask);
        for (uint64_t i = 0; i < lineSamples; i += nc)
            for (uint32_t c = 0; c < nc; ++c) offset[i + c] = carried[c];
    }
    graph::runParts(int32_t(bands), [&](int32_t b) {
        if (b == 0) return;
        const uint16_t *offset = &offsets[size_t(b) * lineSamples];
        for (uint64_t y = bandStart(uint32_t(b)); y < bandStart(uint32_t(b) + 1); ++y) {
            uint16_t *out = Rows::row(&rows, y);
            for (uint64_t i = 0; i < lineSamples; ++i)
                out[i] = static_cast<uint16_t>((out[i] + offset[i]) & mask);
        }
    });

    // The decoder as the line decoder leaves it after the last line.
    std::memcpy(d.rowBuffer.get(), Rows::row(&rows, d.lines - 1), lineSamples * 2);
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
