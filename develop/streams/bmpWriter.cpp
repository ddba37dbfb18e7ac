// The BMP writer: RGB rows (8- or 16-bit samples, top row first) into a
// 24-bit BMP file, bottom-up or top-down. A file row is gathered whole in
// the row buffer and written with one Write, so a producer may hand over
// rows in any pieces, even ones that end inside a pixel. Every inner seek
// is relative to where the inner stream stood when the writer was opened.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<BmpWriterContext>;
constexpr uint32_t kNothingStaged = UINT32_MAX;

BmpWriterContext *contextOf(void *context) { return static_cast<BmpWriterContext *>(context); }

void putU16(uint8_t *at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t *at, uint32_t v) {
    putU16(at, v & 0xFFFF);
    putU16(at + 2, v >> 16);
}

// Pixels per metre of a resolution in dots per inch.
uint32_t pixelsPerMetre(uint16_t dpi) {
    return static_cast<uint32_t>(static_cast<int32_t>(dpi * 100 * 0.39370078740157477));
}

uint32_t rowBytes(const BmpWriterContext &c) { return c.width * 3; }
uint32_t fileRowOf(const BmpWriterContext &c, uint64_t imageRow) {
    return c.topDown ? static_cast<uint32_t>(imageRow)
                     : c.height - 1 - static_cast<uint32_t>(imageRow);
}
uint64_t fileRowPosition(const BmpWriterContext &c, uint32_t fileRow) {
    return uint64_t{c.start} + kBmpHeaderSize + uint64_t{fileRow} * c.stride;
}

// Moves the inner stream to position, relative to where it stands when the
// step is small, else from the beginning.
void moveInner(BmpWriterContext &c, uint64_t position, int32_t *err) {
    *err = 0;
    if (position == c.innerAt) return;
    const int64_t delta = static_cast<int64_t>(position) - static_cast<int64_t>(c.innerAt);
    if (delta < 0 && delta >= INT32_MIN)
        kvlStreamSeek(c.inner, KVL_SEEK_CUR, static_cast<int32_t>(delta), err);
    else
        kvlStreamSeek(c.inner, KVL_SEEK_SET, static_cast<int32_t>(position), err);
    if (*err == 0) c.innerAt = position;
}

// Writes what is gathered of the current row: from the pixel holding its
// first given byte to the end of the stride when the row is complete, or to
// the end of its last touched pixel when it is not.
void flushRow(BmpWriterContext &c, bool complete, int32_t *err) {
    *err = 0;
    if (c.stagedFrom == kNothingStaged) return;
    const uint64_t imageRow = c.offset / rowBytes(c) - (complete ? 1 : 0);
    const uint32_t from = c.stagedFrom / 3 * 3;
    const uint32_t to = complete ? c.stride : (c.stagedTo + 2) / 3 * 3;
    const uint64_t rowAt = fileRowPosition(c, fileRowOf(c, imageRow));
    moveInner(c, rowAt + from, err);
    if (*err != 0) return;
    kvlStreamWriteAll(c.inner, c.row + from, to - from, 0, err);
    if (*err != 0) return;
    c.innerAt = rowAt + to;
    c.stagedFrom = kNothingStaged;
    std::memset(c.row, 0, c.stride);
    // Bottom-up, the next image row lies two strides back; after the last
    // one the inner stream is left at the start of the pixel data.
    if (complete && !c.topDown) {
        const uint64_t next = imageRow + 1 < c.height
                                  ? fileRowPosition(c, fileRowOf(c, imageRow + 1))
                                  : uint64_t{c.start} + kBmpHeaderSize;
        moveInner(c, next, err);
    }
}

// Opens the inner stream and writes the header; when a step after the
// inner Open fails, the inner stream is closed again, so a failed Open
// leaves nothing open.
void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
    BmpWriterContext &c = *contextOf(context);
    kvlStreamOpen(c.inner, mode, err);
    if (*err != 0) return;
    const uint32_t start = c.inner->Tell(c.inner->context, err);
    const uint64_t fileSize = kBmpHeaderSize + uint64_t{c.height} * c.stride;
    if (*err == 0 && start + fileSize > filter::kMaxPosition) *err = INVALID_PARAMETER;
    if (*err == 0) kvlStreamWriteAll(c.inner, c.header, c.headerSize, 0, err);
    if (*err == 0) {
        c.start = start;
        c.innerAt = uint64_t{start} + kBmpHeaderSize;
        c.offset = 0;
        c.stagedFrom = kNothingStaged;
        std::memset(c.row, 0, c.stride);
        if (!c.topDown) moveInner(c, fileRowPosition(c, c.height - 1), err);
    }
    if (*err != 0) {
        int32_t closeErr = 0; // the failed step's error is the answer
        kvlStreamClose(c.inner, &closeErr);
    }
}

// Writes what is left of a row given in part and closes the inner stream,
// also when that write fails; the first error is answered.
void KVL_STDCALL close(void *context, int32_t *err) {
    BmpWriterContext &c = *contextOf(context);
    flushRow(c, false, err);
    int32_t closeErr = 0;
    kvlStreamClose(c.inner, &closeErr);
    if (*err == 0) *err = closeErr;
}

void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    BmpWriterContext &c = *contextOf(context);
    *err = 0;
    const uint32_t given = *length;
    *length = 0;
    const auto *in = static_cast<const uint8_t *>(buffer);
    const bool wide = c.bitsPerSample > 8;
    const uint32_t samples = wide ? given / 2 : given;
    const unsigned shift = wide ? c.bitsPerSample - 8u : 0u;
    const uint32_t perRow = rowBytes(c);
    const uint64_t end = uint64_t{perRow} * c.height;
    uint32_t done = 0;
    while (done < samples) {
        if (c.offset >= end) {
            *err = INVALID_PARAMETER;
            break;
        }
        const uint32_t column = static_cast<uint32_t>(c.offset % perRow);
        const uint32_t chunk = std::min(samples - done, perRow - column);
        if (c.stagedFrom == kNothingStaged) c.stagedFrom = column;
        uint8_t *row = c.row;
        if (!wide && column % 3 == 0 && chunk % 3 == 0) {
            // Whole pixels: the plain swizzle.
            const uint8_t *src = in + done;
            for (uint32_t i = 0; i < chunk; i += 3) {
                row[column + i] = src[i + 2];
                row[column + i + 1] = src[i + 1];
                row[column + i + 2] = src[i];
            }
        } else {
            for (uint32_t i = 0; i < chunk; ++i) {
                const uint32_t at = column + i;
                uint32_t sample;
                if (wide) {
                    uint16_t v;
                    std::memcpy(&v, in + 2 * size_t{done + i}, 2);
                    sample = v >> shift;
                } else {
                    sample = in[done + i];
                }
                row[at / 3 * 3 + 2 - at % 3] = static_cast<uint8_t>(sample);
            }
        }
        c.stagedTo = column + chunk;
        c.offset += chunk;
        done += chunk;
        if (column + chunk == perRow) {
            flushRow(c, true, err);
            if (*err != 0) break;
        }
    }
    *length = wide ? done * 2 : done;
}

int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    BmpWriterContext &c = *contextOf(context);
    *err = 0;
    const int64_t end = int64_t{rowBytes(c)} * c.height;
    const int64_t base = origin == KVL_SEEK_CUR   ? static_cast<int64_t>(c.offset)
                         : origin == KVL_SEEK_END ? end
                                                  : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > end) {
        *err = INVALID_PARAMETER;
        return -1;
    }
    flushRow(c, false, err);
    if (*err != 0) return -1;
    c.offset = static_cast<uint64_t>(target);
    if (c.offset < static_cast<uint64_t>(end)) {
        const uint64_t row = c.offset / rowBytes(c);
        moveInner(c, fileRowPosition(c, fileRowOf(c, row)) + c.offset % rowBytes(c), err);
        if (*err != 0) return -1;
    }
    return static_cast<int32_t>(target);
}

uint32_t KVL_STDCALL tell(void *context, int32_t *err) {
    *err = 0;
    return static_cast<uint32_t>(contextOf(context)->offset);
}

void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
    kvlStreamProgress(contextOf(context)->inner, percent, err);
}

} // namespace

kvlStream *createBmpWriterStream(kvlStream *inner, const PixmapInfo *info, bool topDown,
                                 Status *status) {
    auto fail = [status](Error e) -> kvlStream * {
        if (status != nullptr) *status = e;
        return nullptr;
    };
    if (inner == nullptr || info == nullptr) return fail(Error::InvalidPointer);
    PixmapInfo in;
    std::memcpy(&in, info, sizeof in);
    const uint32_t width = in.width, height = in.height;
    const uint32_t bits = in.bitsPerSample, pixelBits = in.bitsPerPixel;
    if (width == 0 || height == 0 || bits == 0 || pixelBits == 0)
        return fail(Error::InvalidParameter);
    if (bits > 16 || pixelBits != (bits > 8 ? 48u : 24u)) return fail(Error::InvalidParameter);
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    const uint64_t imageSize = uint64_t{stride} * height;
    if (imageSize + kBmpHeaderSize > filter::kMaxPosition) return fail(Error::InvalidParameter);

    Block *block = filter::newBlock<BmpWriterContext>();
    auto *header = static_cast<uint8_t *>(kvlAlloc(kBmpHeaderSize));
    auto *row = static_cast<uint8_t *>(kvlAlloc(stride));
    if (block == nullptr || header == nullptr || row == nullptr) {
        (void)kvlFree(block);
        (void)kvlFree(header);
        (void)kvlFree(row);
        return fail(Error::NoMemory);
    }
    header[0] = 'B';
    header[1] = 'M';
    putU32(header + 2, static_cast<uint32_t>(imageSize + kBmpHeaderSize));
    putU32(header + 10, kBmpHeaderSize);
    uint8_t *ih = header + kBmpFileHeaderSize;
    putU32(ih, kBmpInfoHeaderSize);
    putU32(ih + 4, width);
    putU32(ih + 8, topDown ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height);
    putU16(ih + 12, 1);
    putU16(ih + 14, 24);
    putU32(ih + 20, static_cast<uint32_t>(imageSize));
    putU32(ih + 24, pixelsPerMetre(in.xResolution));
    putU32(ih + 28, pixelsPerMetre(in.yResolution));

    BmpWriterContext &c = block->context;
    c.inner = inner;
    c.bitsPerSample = static_cast<uint8_t>(bits);
    c.bitsPerPixel = static_cast<uint8_t>(pixelBits);
    c.topDown = topDown ? 1 : 0;
    c.width = width;
    c.height = height;
    c.headerSize = kBmpHeaderSize;
    c.header = header;
    c.stride = stride;
    c.row = row;
    c.stagedFrom = kNothingStaged;
    kvlStream &s = block->stream;
    s.progressMode = inner->progressMode;
    s.Open = open;
    s.Close = close;
    s.Read = filter::noRead;
    s.Write = write;
    s.Seek = seek;
    s.Tell = tell;
    s.Progress = inner->Progress != nullptr ? progress : nullptr;
    if (status != nullptr) *status = {};
    return &s;
}

Status disposeBmpWriterStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<BmpWriterContext>(stream, stream != nullptr && stream->Write == write);
    if (block == nullptr) return Error::InvalidPointer;
    (void)kvlFree(block->context.header);
    (void)kvlFree(block->context.row);
    (void)kvlFree(block);
    return {};
}

} // namespace kv::develop
