#include "core/losslessJpegDecoder.h"

#include "entropy/scanParts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

// What the decoder refuses (kLosslessRefused), beyond an image that does not
// start with SOI:
// - headers: a frame header with X or Y 0, Nf 0, P outside 2..16 or a length
//   other than 8 + 3 Nf; a DHT segment whose tables do not fill it exactly,
//   with a table class or number other than a DC table 0 to 3, more than 256
//   symbols, counts that over-fill the code space of their lengths, or a
//   category above 16; a scan header with a length other than 6 + 2 Ns, Ns
//   outside 1..4, a component the frame does not have or a table selector
//   above 3; the end of the data before the scan's entropy-coded data;
// - at the start of decoding: no frame header, a scan without exactly two
//   components, a point transform above 11 or not below P, a frame component
//   sampled other than 1 x 1, a scan whose components do not select tables 0
//   and 1 between them or a table no DHT defined, a frame of other than
//   planeWidth x planeHeight samples or larger than the capacity, and a plane
//   or capacity missing. Memory running out is answered apart
//   (kLosslessNoMemory).

namespace kv::img::core {

namespace {

#if defined(__GNUC__)
#define KV_LJ_INLINE inline __attribute__((always_inline))
#define KV_LJ_COLD __attribute__((noinline, cold))
#else
#define KV_LJ_INLINE inline
#define KV_LJ_COLD
#endif

constexpr int kLookahead = CLosslessJpegDecoder::kLookaheadBits;

// T.81 F.12 (EXTEND): the difference of category s (1 to 15) from its s
// extra bits v, as a 16-bit value.
KV_LJ_INLINE uint16_t extend(uint32_t v, uint32_t s) {
    return uint16_t(v < (1u << (s - 1)) ? v - ((1u << s) - 1u) : v);
}

// The entropy-coded data as a stream of bits: bytes of the view, a stuffed
// 0xFF 0x00 read as 0xFF, and from the first marker (0xFF followed by
// anything but 0x00) or the end of the view on, zero bits without end.
// Restart markers end the data like any other. The bits sit at the top of a
// 64-bit accumulator; below them it holds zeros.
class BitReader {
public:
    explicit BitReader(ByteView data) : data_(data.data()), size_(data.size()) {}

    // At least 32 bits are available afterwards.
    KV_LJ_INLINE void fill() {
        if (bits_ >= 32) return;
        if (size_ - position_ >= 4) {
            uint32_t word;
            std::memcpy(&word, data_ + position_, 4);
            word = __builtin_bswap32(word);
            // No byte of the four is 0xFF: they are data as they stand.
            if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
                acc_ |= uint64_t{word} << (32 - bits_);
                bits_ += 32;
                position_ += 4;
                return;
            }
        }
        // Through a copy, so that the reader's address never leaves the
        // loop that fills it and its fields may stay in registers.
        *this = filledSlowly(*this);
    }
    // The next n (1 to 32) bits, not consumed; fill() first.
    KV_LJ_INLINE uint32_t peek(int n) const { return uint32_t(acc_ >> (64 - n)); }
    KV_LJ_INLINE void remove(int n) {
        acc_ <<= n;
        bits_ -= n;
    }
    // The held bits at the top of a word (zeros below them).
    KV_LJ_INLINE uint64_t word() const { return acc_; }
    // Where the next bit lies in the data: bit *bit (from the most
    // significant) of byte *byte; false once the data have ended (zero bits
    // follow then, which no other reader needs to find).
    bool Next(uint64_t *byte, uint32_t *bit) const {
        if (ended_) return false;
        // The held bits are the last ones of the bytes taken: walk back over
        // as many bytes, passing over the 0x00 stuffed after each 0xFF.
        uint64_t at = position_;
        for (uint32_t bytes = (uint32_t(bits_) + 7) / 8; bytes != 0; --bytes) {
            --at;
            if (at > 0 && data_[at] == 0x00 && data_[at - 1] == 0xFF) --at;
        }
        *byte = at;
        *bit = (8 - uint32_t(bits_) % 8) % 8;
        return true;
    }

private:
    static KV_LJ_COLD BitReader filledSlowly(BitReader bits) {
        bits.fillBytes();
        return bits;
    }
    void fillBytes() {
        while (bits_ <= 56) {
            if (position_ >= size_) {
                ended();
                return;
            }
            uint8_t byte = data_[position_];
            if (byte == 0xFF) {
                if (size_ - position_ < 2 || data_[position_ + 1] != 0x00) {
                    ended();
                    return;
                }
                ++position_;
            }
            ++position_;
            acc_ |= uint64_t{byte} << (56 - bits_);
            bits_ += 8;
        }
    }
    // A marker or the end: what follows reads as zero bits, which the
    // accumulator already holds below its valid bits. The position stays,
    // so every later fill ends here again.
    void ended() {
        bits_ = 64;
        ended_ = true;
    }

    const uint8_t *data_;
    uint32_t size_;
    uint32_t position_ = 0;
    uint64_t acc_ = 0;
    int bits_ = 0;
    bool ended_ = false;
};

// A difference and the bits it took.
struct LongCode {
    uint16_t difference;
    uint8_t bits;
};

// A difference whose code is longer than the lookahead or invalid, from
// the next 32 bits or more at the top of `word`: the T.81 F.2.2.3 decoding
// tables from the first length beyond the lookahead. An invalid code takes
// 17 bits and decodes as category 0 (a zero difference). The reader's
// word, not the reader, comes here, so that the reader stays in the decode
// loop's registers.
KV_LJ_COLD LongCode longCodeDifference(uint64_t word,
                                       const CLosslessJpegDecoder::DecodingTable &table) {
    const auto next = uint32_t(word >> 48);
    for (int l = kLookahead + 1; l <= 16; ++l) {
        const int32_t code = int32_t(next >> (16 - l));
        if (code > table.maxcode[l]) continue;
        // Canonical codes: an l-bit string below the first code of length l
        // starts with a shorter code, which would have matched already.
        const int32_t index = table.valptr[l] + code - table.mincode[l];
        if (code < table.mincode[l] || index >= table.count) break;
        const uint32_t s = table.huffval[index];
        if (s == 0) return {0, uint8_t(l)};
        if (s == 16) return {32768, uint8_t(l)};
        const auto v = uint32_t((word << l) >> (64 - s));
        return {extend(v, s), uint8_t(l + int(s))};
    }
    return {0, 17};
}

// One difference coded with the table; at most 31 bits (17 for an invalid
// code) are taken. Bits is the line decoder's reader or that of a part of
// the scan: fill() holds at least 32 bits, peek(n), remove(n) and word()
// read and take them.
template <class Bits>
KV_LJ_INLINE uint16_t nextDifference(Bits &bits, const CLosslessJpegDecoder::DecodingTable &table) {
    bits.fill();
    const CLosslessJpegDecoder::FastEntry entry = table.fast[bits.peek(kLookahead)];
    if (entry.length == 0) {
        const LongCode code = longCodeDifference(bits.word(), table);
        bits.remove(code.bits);
        return code.difference;
    }
    bits.remove(entry.length);
    if (entry.extraBits == 0) return entry.difference;
    const uint32_t v = bits.peek(entry.extraBits);
    bits.remove(entry.extraBits);
    return extend(v, entry.extraBits);
}

// Canonical code lengths of T.81 Annex C: false when the counts claim more
// codes of some length than its code space leaves.
bool codeSpaceHolds(const uint8_t (&bits)[17]) {
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code += bits[l];
        if (code > (1u << l)) return false;
        code <<= 1;
    }
    return true;
}

// The decoding tables of a defined table whose counts the code space holds.
void buildDecodingTable(const CLosslessJpegDecoder::HuffmanTable &source,
                        CLosslessJpegDecoder::DecodingTable &table) {
    using FastEntry = CLosslessJpegDecoder::FastEntry;
    table.fast.fill(FastEntry{0, 0, 0});
    std::memcpy(table.huffval, source.huffval, sizeof table.huffval);
    table.count = source.count;
    uint32_t code = 0;
    int32_t k = 0;
    for (int l = 1; l <= 16; ++l) {
        table.valptr[l] = k;
        table.mincode[l] = int32_t(code);
        table.maxcode[l] = source.bits[l] == 0 ? -1 : int32_t(code + source.bits[l] - 1);
        for (int i = 0; i < source.bits[l]; ++i, ++code, ++k) {
            if (l > kLookahead) continue;
            const uint32_t s = source.huffval[k];
            const uint32_t span = 1u << (kLookahead - l);
            for (uint32_t rest = 0; rest < span; ++rest) {
                FastEntry &entry = table.fast[(code << (kLookahead - l)) | rest];
                entry.length = uint8_t(l);
                if (s == 0 || s == 16) {
                    entry.difference = s == 0 ? 0 : 32768;
                    entry.extraBits = 0;
                } else if (l + int(s) <= kLookahead) {
                    // The extra bits lie inside the lookahead too.
                    const uint32_t v = rest >> (kLookahead - l - int(s));
                    entry.difference = extend(v, s);
                    entry.length = uint8_t(l + int(s));
                    entry.extraBits = 0;
                } else {
                    entry.difference = 0;
                    entry.extraBits = uint8_t(s);
                }
            }
        }
        code <<= 1;
    }
    table.maxcode[0] = -1;
    table.mincode[0] = 0;
    table.valptr[0] = 0;
}

// A sample less its black level, as a signed 16-bit value; negative ones
// store 0 (so do samples of 32768 and above, which read as negative).
KV_LJ_INLINE uint16_t lessBlack(uint16_t sample, uint16_t black) {
    const auto difference = int16_t(uint16_t(sample - black));
    return difference < 0 ? 0 : uint16_t(difference);
}

// The next marker from the cursor (left just past it): bytes up to a 0xFF
// are skipped, and so are fill bytes 0xFF; a 0xFF 0x00 is no marker.
// Nothing at the end of the data.
std::optional<uint8_t> nextMarker(ByteCursor &cursor) {
    for (;;) {
        std::optional<uint8_t> byte = cursor.u8();
        if (!byte) return std::nullopt;
        if (*byte != 0xFF) continue;
        do {
            byte = cursor.u8();
            if (!byte) return std::nullopt;
        } while (*byte == 0xFF);
        if (*byte != 0x00) return byte;
    }
}

// Where the lines of a sliced image go once the last is placed: by the
// request's rule its lines from `first` on move down by one (line `first`
// then stands twice, the last line is dropped), or none moves (-1). A plain
// image never moves.
int32_t firstMovedLine(const LosslessDecodeRequest &request, uint32_t height) {
    int32_t first = 0;
    switch (request.slicedMove) {
    case SlicedMove::PatternThree:
        if (request.cfaPattern != 3) return -1;
        break;
    case SlicedMove::Always: break;
    case SlicedMove::FromSecondLine: first = 1; break;
    case SlicedMove::None: return -1;
    }
    return height < uint32_t(first) + 2 ? -1 : first;
}

} // namespace

// Places decoded frame lines into the plane, each sample less the black
// level of its place: a plain frame's line r is plane line r; a sliced
// frame's samples fill slice 0 line by line from the top (sliceWidth
// samples a line, the frame's height of lines), then slice 1, ..., the last
// slice lastSliceWidth samples a line, and the sliced image's move is made
// as the lines are placed (a line lands where the move puts it, the black
// level still that of the place it was decoded for). Any frame line may be
// placed at any time, different lines from different threads at once.
class CLosslessJpegDecoder::LinePlacer {
public:
    LinePlacer(const LosslessDecodeRequest &request, uint32_t samplesPerRow, uint32_t height)
        : request_(request), samplesPerRow_(samplesPerRow), height_(height) {
        const uint64_t sliceTotal =
            uint64_t{request.sliceCount} * request.sliceWidth + request.lastSliceWidth;
        sliced_ = sliceTotal == samplesPerRow;
        if (!sliced_) return;
        moveFrom_ = firstMovedLine(request, height);
        // Slices of width 0 hold nothing: the stream then starts in the last
        // one.
        const uint64_t fullSlices = request.sliceWidth != 0 ? request.sliceCount : 0;
        sliceSamples_ = uint64_t{request.sliceWidth} * height;
        fullSamples_ = fullSlices * sliceSamples_;
        lastColumn_ = fullSlices * request.sliceWidth;
        // The stream's last slice of any width, which reaches each line last.
        if (request.lastSliceWidth != 0) {
            finalStart_ = fullSamples_;
            finalWidth_ = request.lastSliceWidth;
        } else {
            finalStart_ = fullSamples_ - sliceSamples_;
            finalWidth_ = request.sliceWidth;
        }
    }

    // Samples from .. to - 1 of frame line r (row[from] on), final.
    void Place(uint32_t r, uint32_t from, uint32_t to, const uint16_t *row) const {
        Finish(r, from, to, [row](uint32_t j) { return row[j]; });
    }

    bool Sliced() const { return sliced_; }

    // The plane's lines that are final once frame lines 0 .. r are placed:
    // those every slice has reached, as the move takes them.
    uint32_t FinalAfter(uint32_t r) const {
        if (!sliced_) return r + 1;
        const uint64_t placed = (uint64_t{r} + 1) * samplesPerRow_;
        if (placed <= finalStart_ || finalWidth_ == 0) return 0;
        const auto lines =
            uint32_t(std::min<uint64_t>((placed - finalStart_) / finalWidth_, height_));
        if (moveFrom_ < 0 || lines <= uint32_t(moveFrom_)) return lines;
        return std::min(lines + 1, height_);
    }

private:
    // Samples from .. to - 1 of frame line r made final where they go:
    // value(j) is the frame's sample j, less the black level of its place
    // (the move's first line standing twice).
    template <class Value>
    KV_LJ_INLINE void Finish(uint32_t r, uint32_t from, uint32_t to, const Value &value) const {
        if (!sliced_) {
            uint16_t *out = request_.plane + uint64_t{r} * samplesPerRow_;
            const int16_t *black = request_.black + 2 * (r & 1);
            const auto k0 = uint16_t(black[0]), k1 = uint16_t(black[1]);
            uint32_t j = from;
            if ((j & 1) != 0 && j < to) {
                out[j] = lessBlack(value(j), k1);
                ++j;
            }
            for (; j + 1 < to; j += 2) {
                out[j] = lessBlack(value(j), k0);
                out[j + 1] = lessBlack(value(j + 1), k1);
            }
            if (j < to) out[j] = lessBlack(value(j), k0);
            return;
        }
        Runs(r, from, to, [&](uint32_t line, uint64_t column, uint32_t j, uint32_t n) {
            uint16_t *out = Target(line, column);
            if (out == nullptr) return;
            const int16_t *black = request_.black + 2 * (line & 1);
            for (uint32_t i = 0; i < n; ++i)
                out[i] = lessBlack(value(j + i), uint16_t(black[(column + i) & 1]));
            if (Twice(line)) std::memcpy(out + samplesPerRow_, out, size_t{n} * sizeof(uint16_t));
        });
    }
    // The runs of samples from .. to - 1 of frame line r that lie side by
    // side in one line of the plane: run(line, column, j, n) for n samples
    // of the frame line from j on, which belong on that line from `column`
    // on (before the move).
    template <class Run> void Runs(uint32_t r, uint32_t from, uint32_t to, const Run &run) const {
        if (!sliced_) {
            if (from < to) run(r, from, from, to - from);
            return;
        }
        uint64_t sample = uint64_t{r} * samplesPerRow_ + from;
        for (uint32_t j = from; j < to;) {
            uint64_t line = 0, column = 0, room = 0;
            if (sample < fullSamples_) {
                const uint64_t inSlice = sample % sliceSamples_;
                line = inSlice / request_.sliceWidth;
                column =
                    sample / sliceSamples_ * request_.sliceWidth + inSlice % request_.sliceWidth;
                room = request_.sliceWidth - inSlice % request_.sliceWidth;
            } else {
                if (request_.lastSliceWidth == 0) return;
                const uint64_t inSlice = sample - fullSamples_;
                line = inSlice / request_.lastSliceWidth;
                column = lastColumn_ + inSlice % request_.lastSliceWidth;
                room = request_.lastSliceWidth - inSlice % request_.lastSliceWidth;
            }
            if (line >= height_) return; // the slices hold no more (never with matching totals)
            const auto n = uint32_t(std::min<uint64_t>(to - j, room));
            run(uint32_t(line), column, j, n);
            j += n;
            sample += n;
        }
    }
    // Where the samples of a line from `column` on go, as the move puts the
    // line (on the line below from the first line moved on, the first one
    // moved standing twice); null for the last line of a moved image, which
    // is dropped.
    uint16_t *Target(uint32_t line, uint64_t column) const {
        uint32_t to = line;
        if (moveFrom_ >= 0 && line > uint32_t(moveFrom_)) {
            if (line + 1 == height_) return nullptr;
            to = line + 1;
        }
        return request_.plane + uint64_t{to} * samplesPerRow_ + column;
    }
    bool Twice(uint32_t line) const { return moveFrom_ >= 0 && line == uint32_t(moveFrom_); }

    const LosslessDecodeRequest &request_;
    uint32_t samplesPerRow_;
    uint32_t height_;
    bool sliced_ = false;
    int32_t moveFrom_ = -1;
    uint64_t sliceSamples_ = 0; // of one slice but the last
    uint64_t fullSamples_ = 0;  // of the slices before the last
    uint64_t lastColumn_ = 0;   // where the last slice starts in a line
    uint64_t finalStart_ = 0;   // the stream's sample where the last slice of any width starts
    uint64_t finalWidth_ = 0;   // and its width
};

void CLosslessJpegDecoder::Reset() {
    tables_ = {};
    frameRead_ = false;
    width_ = height_ = 0;
    precision_ = 0;
    componentCount_ = 0;
    scanCount_ = 0;
    std::memset(scanTables_, 0, sizeof scanTables_);
    pointTransform_ = 0;
    restartInterval_ = 0;
}

bool CLosslessJpegDecoder::ReadSof(ByteCursor &cursor) {
    const auto length = cursor.u16();
    const auto precision = cursor.u8();
    const auto height = cursor.u16();
    const auto width = cursor.u16();
    const auto count = cursor.u8();
    if (!length || !precision || !height || !width || !count) return false;
    if (*height == 0 || *width == 0 || *count == 0 || *precision < 2 || *precision > 16 ||
        *length != 8 + 3 * uint32_t{*count})
        return false;
    for (uint32_t i = 0; i < *count; ++i) {
        const auto id = cursor.u8();
        const auto sampling = cursor.u8();
        if (!id || !sampling || !cursor.skip(1)) return false; // the quantisation table byte
        components_[i] = {*id, uint8_t(*sampling >> 4), uint8_t(*sampling & 15)};
    }
    precision_ = *precision;
    height_ = *height;
    width_ = *width;
    componentCount_ = *count;
    frameRead_ = true;
    return true;
}

bool CLosslessJpegDecoder::ReadDht(ByteCursor &cursor) {
    const auto length = cursor.u16();
    if (!length || *length < 2) return false;
    ByteCursor segment(cursor.take(*length - 2u));
    if (!segment.view().present()) return false;
    while (segment.left() != 0) {
        const auto classAndNumber = segment.u8();
        if (!classAndNumber || *classAndNumber >= 4) return false; // AC tables, DC above 3
        HuffmanTable table;
        uint32_t sum = 0;
        for (int l = 1; l <= 16; ++l) {
            const auto n = segment.u8();
            if (!n) return false;
            table.bits[l] = *n;
            sum += *n;
        }
        if (sum > 256 || !codeSpaceHolds(table.bits) || !segment.read(table.huffval, sum))
            return false;
        for (uint32_t i = 0; i < sum; ++i)
            if (table.huffval[i] > 16) return false;
        table.count = uint16_t(sum);
        table.defined = true;
        tables_[*classAndNumber] = table;
    }
    return true;
}

bool CLosslessJpegDecoder::ReadSos(ByteCursor &cursor) {
    const auto length = cursor.u16();
    const auto count = cursor.u8();
    if (!length || !count || *count < 1 || *count > 4 || *length != 6 + 2 * uint32_t{*count})
        return false;
    for (uint32_t i = 0; i < *count; ++i) {
        const auto id = cursor.u8();
        const auto selectors = cursor.u8();
        if (!id || !selectors) return false;
        uint32_t found = 0;
        while (found < componentCount_ && components_[found].id != *id) ++found;
        if (found == componentCount_ || (*selectors >> 4) > 3) return false;
        scanTables_[i] = uint8_t(*selectors >> 4);
    }
    const auto ss = cursor.u8(); // the predictor, not used: prediction is always from the left
    const auto se = cursor.u8();
    const auto approximation = cursor.u8();
    if (!ss || !se || !approximation) return false;
    pointTransform_ = uint8_t(*approximation & 15);
    scanCount_ = *count;
    return true;
}

// The marker walk up to the start of the entropy-coded data; false for a
// refused header or the end of the data. Until the frame header has been
// read (or a marker that ends the wait for it), a frame marker reads it;
// after that, a frame marker or any other start-of-image, end-of-image or
// frame marker starts decoding at once, and a scan marker reads the scan
// header first.
bool CLosslessJpegDecoder::ReadHeaders(ByteCursor &cursor) {
    bool afterFrame = false;
    for (;;) {
        const std::optional<uint8_t> marker = nextMarker(cursor);
        if (!marker) return false;
        const uint8_t code = *marker;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7) || code == 0xDB) continue;
        if (code == 0xC4) {
            if (!ReadDht(cursor)) return false;
            continue;
        }
        if (code == 0xDD) {
            const auto length = cursor.u16();
            if (!length) return false;
            if (*length == 4) {
                const auto interval = cursor.u16();
                if (!interval) return false;
                restartInterval_ = *interval;
            }
            continue;
        }
        if (code == 0xC0 || code == 0xC1 || code == 0xC3) {
            if (afterFrame) return true;
            if (!ReadSof(cursor)) return false;
            afterFrame = true;
            continue;
        }
        if (code == 0xC2 || (code >= 0xC5 && code <= 0xCB) || (code >= 0xCD && code <= 0xCF) ||
            code == 0xD8 || code == 0xD9 || code == 0xDA) {
            if (!afterFrame) {
                afterFrame = true;
                continue;
            }
            return code != 0xDA || ReadSos(cursor);
        }
        // Any other segment (APP0 among them) is skipped.
        const auto length = cursor.u16();
        if (!length || (*length > 2 && !cursor.skip(*length - 2u))) return false;
    }
}

bool CLosslessJpegDecoder::Acceptable(const LosslessDecodeRequest &request) const {
    if (!frameRead_ || scanCount_ != 2) return false;
    if (pointTransform_ > 11 || pointTransform_ >= precision_) return false;
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (components_[i].hSampling != 1 || components_[i].vSampling != 1) return false;
    // Table 0 codes the first component of every pixel and table 1 the
    // second: the scan must name both, and both must be defined.
    if (scanTables_[0] + scanTables_[1] != 1) return false;
    if (!tables_[0].defined || !tables_[1].defined) return false;
    const uint64_t samplesPerRow = 2 * uint64_t{width_};
    if (request.plane == nullptr || request.capacity == nullptr) return false;
    if (samplesPerRow != request.planeWidth || height_ != request.planeHeight) return false;
    return samplesPerRow * height_ * 2 <= *request.capacity;
}

int32_t CLosslessJpegDecoder::Decode(const LosslessDecodeRequest &request) {
    if (const int32_t begun = Begin(request); begun != kLosslessDecoded) return begun;
    DecodeLines(request);
    return kLosslessDecoded;
}

int32_t CLosslessJpegDecoder::Begin(const LosslessDecodeRequest &request) {
    Reset();
    row_.reset();
    if (request.data == nullptr || request.imageOffset >= request.dataLength)
        return kLosslessRefused;
    ByteCursor cursor(
        ByteView(request.data, request.dataLength, ByteOrder::Big).from(request.imageOffset));
    const auto soi = cursor.u16();
    if (!soi || *soi != 0xFFD8) return kLosslessRefused;
    if (!ReadHeaders(cursor) || !Acceptable(request)) return kLosslessRefused;

    const uint32_t samplesPerRow = 2 * width_;
    row_.reset(new (std::nothrow) uint16_t[samplesPerRow]);
    if (!row_) return kLosslessNoMemory;
    buildDecodingTable(tables_[0], decoding_[0]);
    buildDecodingTable(tables_[1], decoding_[1]);
    *request.capacity = uint32_t(uint64_t{samplesPerRow} * height_ * 2);
    entropy_ = cursor.view().from(cursor.position());
    return kLosslessDecoded;
}

void CLosslessJpegDecoder::DecodeLines(const LosslessDecodeRequest &request) {
    handedOverAt_ = 0;
    if (!row_) return;
    const LinePlacer placer(request, 2 * width_, height_);
    // Readers beside a plain image's decode start on its first lines; a
    // sliced image's lines are final only as its last slice reaches them.
    const bool linesFirst =
        request.finalLines != nullptr && request.handOverAfter != 0 && !placer.Sliced();
    if (linesFirst || !DecodeLinesInParts(request)) {
        handedOverAt_ = DecodeRows(entropy_, request, placer, row_.get());
        row_.reset();
        if (request.finalLines != nullptr) request.finalLines->Publish(height_);
    }
}

bool CLosslessJpegDecoder::DecodeLinesInParts(const LosslessDecodeRequest &request) {
    if (!row_ || !DecodeInParts(LinePlacer(request, 2 * width_, height_), Start(), request.threads,
                                request.partCosts))
        return false;
    row_.reset();
    if (request.finalLines != nullptr) request.finalLines->Publish(height_);
    return true;
}

CLosslessJpegDecoder::ScanPoint CLosslessJpegDecoder::Start() const {
    // The first pixel of the image predicts from 2^(P - Pt - 1).
    ScanPoint start;
    start.above[0] = start.above[1] = uint16_t(1u << (precision_ - pointTransform_ - 1));
    return start;
}

namespace {

constexpr uint32_t kPublishedLines = 16;

// The differences of a part of the scan: table 0 for the first component,
// table 1 for the second; invalid codes decode as a zero difference, so
// every bit string decodes.
struct PartCodes {
    static constexpr bool kAlwaysDecodes = true;
    const CLosslessJpegDecoder::DecodingTable *tables;
    KV_LJ_INLINE bool operator()(entropy::StuffedBits &bits, uint32_t component,
                                 uint16_t &value) const {
        value = nextDifference(bits, tables[component]);
        return true;
    }
};

// The two tables decode every bit string alike.
bool sameCodes(const CLosslessJpegDecoder::HuffmanTable &a,
               const CLosslessJpegDecoder::HuffmanTable &b) {
    return a.count == b.count && std::memcmp(a.bits, b.bits, sizeof a.bits) == 0 &&
           std::memcmp(a.huffval, b.huffval, a.count) == 0;
}

} // namespace

bool CLosslessJpegDecoder::DecodeInParts(const LinePlacer &placer, const ScanPoint &from,
                                         int32_t threads, const graph::PartCosts &costs) const {
    if (from.byte > entropy_.size() || from.line >= height_) return false;
    const uint64_t bytes = entropy_.size() - from.byte;
    const int32_t parts = graph::partsThatPay(bytes, threads, costs);
    if (parts == 0) return false;
    // The bits the line decoder reads: the data up to the first marker,
    // stuffing dropped, then zero bits without end.
    entropy::ScanShape shape;
    shape.components = 2;
    shape.width = width_;
    shape.lines = height_ - from.line;
    shape.above[0] = from.above[0];
    shape.above[1] = from.above[1];
    shape.firstBit = from.bit;
    shape.sameCodes = sameCodes(tables_[0], tables_[1]);
    shape.fillerIsData = true;
    shape.stuffing = entropy::Stuffing::MarkerEnds;
    shape.filler = 0x00;
    const PartCodes codes{decoding_.data()};
    struct Lines {
        const LinePlacer &placer;
        uint32_t first; // the frame line of the scan's line 0
        void Put(uint64_t y, uint32_t from, uint32_t to, const uint16_t *values) const {
            placer.Place(first + uint32_t(y), from, to, values);
        }
    };
    return entropy::decodeScanInParts<2>(entropy_.data() + from.byte, bytes, shape, codes, parts,
                                         Lines{placer, from.line});
}

uint32_t CLosslessJpegDecoder::DecodeRows(ByteView entropy, const LosslessDecodeRequest &request,
                                          const LinePlacer &placer, uint16_t *row) const {
    const uint32_t samplesPerRow = 2 * width_;
    BitReader bits(entropy);
    const DecodingTable &first = decoding_[0];
    const DecodingTable &second = decoding_[1];
    // The first pixel of the image predicts from 2^(P - Pt - 1), that of
    // every other row from the first pixel of the row above.
    auto above0 = Start().above[0];
    uint16_t above1 = above0;
    bool handing = request.finalLines != nullptr && request.handOverAfter != 0;
    for (uint32_t r = 0; r < height_; ++r) {
        auto a = uint16_t(above0 + nextDifference(bits, first));
        auto b = uint16_t(above1 + nextDifference(bits, second));
        row[0] = above0 = a;
        row[1] = above1 = b;
        for (uint32_t j = 2; j < samplesPerRow; j += 2) {
            a = uint16_t(a + nextDifference(bits, first));
            b = uint16_t(b + nextDifference(bits, second));
            row[j] = a;
            row[j + 1] = b;
        }
        placer.Place(r, 0, samplesPerRow, row);
        // Readers of the plane wake in steps of a few lines, not per line.
        if (request.finalLines == nullptr || (r + 1) % kPublishedLines != 0) continue;
        const uint32_t published = placer.FinalAfter(r);
        request.finalLines->Publish(published);
        // Readers that wait for lines show the decode to be behind them,
        // their cores free: the rest goes to the parts on the decoding
        // thread and those cores where the parts pay there (the readers
        // still at work keeping theirs; no line is final until the parts
        // have found and joined them all), else the decode goes on, asking
        // again at its next lines.
        if (!handing || published < request.handOverAfter || r + 1 == height_) continue;
        const int32_t freeCores =
            std::min(request.threads, request.finalLines->Waiting() - request.idleReaders + 1);
        ScanPoint rest;
        if (freeCores < 2 || !bits.Next(&rest.byte, &rest.bit) || rest.byte > entropy.size() ||
            graph::partsThatPay(entropy.size() - rest.byte, freeCores, request.partCosts) == 0)
            continue;
        rest.line = r + 1;
        rest.above[0] = above0;
        rest.above[1] = above1;
        if (DecodeInParts(placer, rest, freeCores, request.partCosts)) return rest.line;
        handing = false; // parts that decline the rest (memory short) decline it later too
    }
    return 0;
}

} // namespace kv::img::core
