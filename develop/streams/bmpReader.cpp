// The BMP reader: a BMP file of 1, 4, 8, 16, 24 or 32 bits a pixel,
// bottom-up or top-down, delivered as RGB bytes, top row first. Its headers
// come from a file and are checked at creation against the bytes really
// there, in 64-bit arithmetic; after that Read trusts them. A file row is
// read whole and turned into RGB once, so a consumer may read in pieces of
// any size, ending inside a pixel, and seek to any byte.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<BmpReaderContext>;
constexpr uint32_t kNoRow = UINT32_MAX;
constexpr uint32_t kMaxSide = 0xFFFF; // what PixmapInfo holds
constexpr uint32_t kBitFields = 3;    // compression of 16- and 32-bit files with masks

BmpReaderContext *contextOf(void *context) { return static_cast<BmpReaderContext *>(context); }

uint32_t u16At(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t u32At(const uint8_t *p) { return u16At(p) | u16At(p + 2) << 16; }

uint64_t imageSize(const BmpReaderContext &c) { return uint64_t{c.width} * 3 * c.height; }

// The left shift (right when negative) that puts a mask's top bit at bit 7.
int32_t shiftOf(uint32_t mask) {
    if (mask == 0) return 0;
    return 7 - (31 - __builtin_clz(mask));
}

inline uint8_t component(uint32_t pixel, uint32_t mask, int32_t shift) {
    const uint32_t v = pixel & mask;
    return static_cast<uint8_t>(shift >= 0 ? v << shift : v >> -shift);
}

// One file row as RGB.
void decodeRow(const BmpReaderContext &c, const uint8_t *in, uint8_t *out) {
    const uint32_t w = c.width;
    const uint8_t *pal = c.palette;
    switch (c.bitCount) {
    case 1:
    case 4:
    case 8: {
        const uint32_t bits = c.bitCount;
        const uint32_t perByte = 8 / bits;
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t shift = 8 - bits * (x % perByte + 1);
            const uint8_t *entry = pal + 4 * ((in[x / perByte] >> shift) & mask);
            out[3 * x] = entry[2];
            out[3 * x + 1] = entry[1];
            out[3 * x + 2] = entry[0];
        }
        break;
    }
    case 24:
        for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    case 16:
    case 32: {
        const uint32_t *m = c.masks;
        const int32_t *s = c.shifts;
        const uint32_t bytes = c.bitCount / 8;
        for (uint32_t x = 0; x < w; ++x, in += bytes, out += 3) {
            const uint32_t p = bytes == 2 ? u16At(in) : u32At(in);
            out[0] = component(p, m[2], s[2]);
            out[1] = component(p, m[1], s[1]);
            out[2] = component(p, m[0], s[0]);
        }
        break;
    }
    default: break;
    }
}

// Reads image row `row` and turns it into RGB at out.
void loadRow(BmpReaderContext &c, uint32_t row, uint8_t *out, int32_t *err) {
    const uint32_t fileRow = c.topDown ? row : c.height - 1 - row;
    const uint64_t at = uint64_t{c.start} + c.pixelOffset + uint64_t{fileRow} * c.stride;
    // Every position was checked against the file at creation.
    kvlStreamSeek(c.source, KVL_SEEK_SET, static_cast<int32_t>(at), err);
    if (*err != 0) return;
    kvlStreamReadAll(c.source, c.row, c.stride, 0, err);
    if (*err != 0) return;
    decodeRow(c, c.row, out);
}

void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
    BmpReaderContext &c = *contextOf(context);
    kvlStreamOpen(c.source, mode, err);
    if (*err != 0) return;
    c.offset = 0;
    c.rgbRow = kNoRow;
}

void KVL_STDCALL close(void *context, int32_t *err) {
    kvlStreamClose(contextOf(context)->source, err);
}

void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err) {
    BmpReaderContext &c = *contextOf(context);
    *err = 0;
    const uint32_t asked = *length;
    *length = 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const uint32_t perRow = c.width * 3;
    const uint64_t end = imageSize(c);
    uint32_t done = 0;
    while (done < asked && c.offset < end) {
        const auto row = static_cast<uint32_t>(c.offset / perRow);
        const auto column = static_cast<uint32_t>(c.offset % perRow);
        const uint32_t chunk = std::min(asked - done, perRow - column);
        if (c.rgbRow != row && column == 0 && chunk == perRow) {
            // A whole row asked for: straight into the caller's buffer.
            loadRow(c, row, out + done, err);
            if (*err != 0) break;
        } else {
            if (c.rgbRow != row) {
                c.rgbRow = kNoRow;
                loadRow(c, row, c.rgb, err);
                if (*err != 0) break;
                c.rgbRow = row;
            }
            std::memcpy(out + done, c.rgb + column, chunk);
        }
        done += chunk;
        c.offset += chunk;
    }
    *length = done;
}

int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    BmpReaderContext &c = *contextOf(context);
    *err = 0;
    const auto end = static_cast<int64_t>(imageSize(c));
    const int64_t base = origin == KVL_SEEK_CUR   ? static_cast<int64_t>(c.offset)
                         : origin == KVL_SEEK_END ? end
                                                  : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > end) {
        *err = INVALID_PARAMETER;
        return -1;
    }
    c.offset = static_cast<uint64_t>(target);
    return static_cast<int32_t>(target);
}

uint32_t KVL_STDCALL tell(void *context, int32_t *err) {
    *err = 0;
    return static_cast<uint32_t>(contextOf(context)->offset);
}

// What the headers say, checked against the `available` bytes from the start.
struct Header {
    uint32_t pixelOffset, infoSize, width, height, bitCount, compression, coloursUsed;
    bool topDown;
    int32_t xPerMetre, yPerMetre;
    uint64_t stride;
};

Status checkHeader(const uint8_t *h, uint64_t available, Header &out) {
    if (h[0] != 'B' || h[1] != 'M') return Error::FileDataCorrupt;
    const uint8_t *ih = h + kBmpFileHeaderSize;
    out.pixelOffset = u32At(h + 10);
    out.infoSize = u32At(ih);
    const auto width = static_cast<int32_t>(u32At(ih + 4));
    const auto height = static_cast<int32_t>(u32At(ih + 8));
    out.bitCount = u16At(ih + 14);
    out.compression = u32At(ih + 16);
    out.xPerMetre = static_cast<int32_t>(u32At(ih + 24));
    out.yPerMetre = static_cast<int32_t>(u32At(ih + 28));
    out.coloursUsed = u32At(ih + 32);
    // The core header of 12 bytes has another layout; a longer one (V4, V5)
    // starts like this one.
    if (out.infoSize < kBmpInfoHeaderSize) return Error::NotSupported;
    if (uint64_t{kBmpFileHeaderSize} + out.infoSize > available) return Error::FileDataCorrupt;
    if (width <= 0 || height == 0) return Error::FileDataCorrupt;
    const int64_t absHeight = height < 0 ? -int64_t{height} : int64_t{height};
    if (static_cast<uint32_t>(width) > kMaxSide || absHeight > kMaxSide) return Error::NotSupported;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(absHeight);
    out.topDown = height < 0;
    switch (out.bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (out.compression != 0) return Error::NotSupported;
        break;
    case 16:
    case 32:
        if (out.compression != 0 && out.compression != kBitFields) return Error::NotSupported;
        break;
    default: return Error::NotSupported;
    }
    out.stride = (uint64_t{out.bitCount} * out.width + 7) / 8;
    out.stride = (out.stride + 3) / 4 * 4;
    const uint64_t pixelEnd = uint64_t{out.pixelOffset} + out.stride * out.height;
    if (out.pixelOffset < kBmpFileHeaderSize + uint64_t{out.infoSize} || pixelEnd > available)
        return Error::FileDataCorrupt;
    return {};
}

kvlStream *fail(Status *status, Status answer) {
    if (status != nullptr) *status = answer;
    return nullptr;
}

uint16_t dotsPerInch(int32_t perMetre) {
    const double dpi = perMetre * 0.0254;
    if (!(dpi > 0)) return 0;
    return dpi >= 65535 ? 65535 : static_cast<uint16_t>(dpi);
}

void KVL_STDCALL progressNone(void *, uint16_t, int32_t *err) { *err = 0; }

void freeBlock(Block *block) {
    BmpReaderContext &c = block->context;
    (void)kvlFree(c.palette);
    (void)kvlFree(c.masks);
    (void)kvlFree(c.shifts);
    (void)kvlFree(c.row);
    (void)kvlFree(c.rgb);
    (void)kvlFree(block);
}

} // namespace

kvlStream *createBmpReaderStream(kvlStream *source, PixmapInfo *out, Status *status) {
    if (source == nullptr || out == nullptr) return fail(status, Error::InvalidPointer);
    if (source->Read == nullptr || source->Seek == nullptr || source->Tell == nullptr)
        return fail(status, Error::InvalidPointer);
    int32_t err = 0;
    kvlStreamOpen(source, KVL_OPEN_READ, &err);
    if (err != 0) return fail(status, Status::fromEngine(err));

    Block *block = nullptr;
    BmpReaderContext *c = nullptr;
    Header h{};
    uint8_t headers[kBmpHeaderSize];
    Status answer;
    // Everything that can fail once the source is open; the source is
    // closed whatever happened.
    [&] {
        const uint32_t start = source->Tell(source->context, &err);
        if (err != 0) return;
        const uint32_t size = kvlStreamSize(source, &err);
        if (err != 0) return;
        const uint64_t available = size > start ? size - start : 0;
        if (available < kBmpHeaderSize) {
            answer = Error::FileDataCorrupt;
            return;
        }
        kvlStreamReadAll(source, headers, kBmpHeaderSize, 0, &err);
        if (err != 0) return;
        answer = checkHeader(headers, available, h);
        if (!answer.ok()) return;
        if (uint64_t{start} + available > filter::kMaxPosition) {
            answer = Error::NotSupported;
            return;
        }
        block = filter::newBlock<BmpReaderContext>();
        if (block == nullptr) {
            answer = Error::NoMemory;
            return;
        }
        c = &block->context;
        c->source = source;
        c->start = start;
        c->palette = static_cast<uint8_t *>(kvlAlloc(256 * 4));
        c->masks = static_cast<uint32_t *>(kvlAlloc(3 * sizeof(uint32_t)));
        c->shifts = static_cast<int32_t *>(kvlAlloc(3 * sizeof(int32_t)));
        c->row = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(h.stride) + 4));
        c->rgb = static_cast<uint8_t *>(kvlAlloc(h.width * 3));
        if (c->palette == nullptr || c->masks == nullptr || c->shifts == nullptr ||
            c->row == nullptr || c->rgb == nullptr) {
            answer = Error::NoMemory;
            return;
        }
        if (h.bitCount <= 8) {
            // The palette follows the information header; a file may list
            // fewer colours than its depth allows (the rest stay black).
            const uint32_t most = 1u << h.bitCount;
            const uint32_t entries =
                h.coloursUsed != 0 && h.coloursUsed < most ? h.coloursUsed : most;
            const uint64_t at = uint64_t{kBmpFileHeaderSize} + h.infoSize;
            if (at + uint64_t{entries} * 4 > available) {
                answer = Error::FileDataCorrupt;
                return;
            }
            kvlStreamSeek(source, KVL_SEEK_SET, static_cast<int32_t>(start + at), &err);
            if (err != 0) return;
            kvlStreamReadAll(source, c->palette, entries * 4, 0, &err);
            if (err != 0) return;
        } else if (h.bitCount == 16 || h.bitCount == 32) {
            uint32_t *m = c->masks;
            if (h.compression == kBitFields) {
                // Red, green, blue masks right after the 40 bytes, inside a
                // longer header or behind a short one.
                uint8_t raw[12];
                if (kBmpHeaderSize + uint64_t{sizeof raw} > available) {
                    answer = Error::FileDataCorrupt;
                    return;
                }
                kvlStreamReadAll(source, raw, sizeof raw, 0, &err);
                if (err != 0) return;
                m[2] = u32At(raw);
                m[1] = u32At(raw + 4);
                m[0] = u32At(raw + 8);
            } else if (h.bitCount == 16) {
                m[0] = 0x001F;
                m[1] = 0x03E0;
                m[2] = 0x7C00;
            } else {
                m[0] = 0xFF;
                m[1] = 0xFF00;
                m[2] = 0xFF0000;
            }
            for (int i = 0; i < 3; ++i) c->shifts[i] = shiftOf(m[i]);
        }
        kvlStreamSeek(source, KVL_SEEK_SET, static_cast<int32_t>(start), &err);
    }();
    if (err != 0 && answer.ok()) answer = Status::fromEngine(err);
    int32_t closeErr = 0;
    kvlStreamClose(source, &closeErr);
    if (answer.ok() && closeErr != 0) answer = Status::fromEngine(closeErr);
    if (!answer.ok()) {
        if (block != nullptr) freeBlock(block);
        return fail(status, answer);
    }

    std::memcpy(c->fileHeader, headers, sizeof c->fileHeader);
    std::memcpy(c->infoHeader, headers + kBmpFileHeaderSize, sizeof c->infoHeader);
    c->bitCount = h.bitCount;
    c->width = h.width;
    c->height = h.height;
    c->topDown = h.topDown ? 1 : 0;
    c->pixelOffset = h.pixelOffset;
    c->stride = static_cast<uint32_t>(h.stride);
    c->rgbRow = kNoRow;

    PixmapInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = h.topDown ? pixmapKind::BmpTopDown : pixmapKind::BmpBottomUp;
    info.bitsPerSample = static_cast<uint8_t>(h.bitCount);
    info.colour = h.bitCount == 1 ? 0 : 1;
    info.width = static_cast<uint16_t>(h.width);
    info.height = static_cast<uint16_t>(h.height);
    info.xResolution = dotsPerInch(h.xPerMetre);
    info.yResolution = dotsPerInch(h.yPerMetre);
    std::memcpy(out, &info, sizeof info);

    kvlStream &s = block->stream;
    s.progressMode = 1;
    s.Open = open;
    s.Close = close;
    s.Read = read;
    s.Write = filter::noWrite;
    s.Seek = seek;
    s.Tell = tell;
    s.Progress = progressNone;
    if (status != nullptr) *status = {};
    return &s;
}

Status disposeBmpReaderStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<BmpReaderContext>(stream, stream != nullptr && stream->Read == read);
    if (block == nullptr) return Error::InvalidPointer;
    freeBlock(block);
    return {};
}

} // namespace kv::develop
