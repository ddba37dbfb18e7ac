// The area resampler: RGB rows of 8-bit samples shrunk by area averaging.
// Vertically each source row adds its samples, weighted by how much of it
// falls into the current output row, to one accumulator per source sample;
// a finished accumulator row is divided by the source height and then
// averaged horizontally the same way. All arithmetic is whole numbers,
// truncating, and sides are at most 65535, so no sum leaves 32 bits.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<AreaResampleContext>;
constexpr uint32_t kMaxSide = 0xFFFF;

AreaResampleContext *contextOf(void *context) {
    return static_cast<AreaResampleContext *>(context);
}

// Division by a divisor below 2^16 as a multiply and shift, exact for every
// numerator below 2^24 (n * d < 2^40): every sum here is at most 255 times
// a side of at most 65535.
struct Divider {
    explicit Divider(uint32_t d) : magic(((uint64_t{1} << 40) + d - 1) / d) {}
    uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>(n * magic >> 40); }
    uint64_t magic;
};

// Averages one finished accumulator row horizontally into the output row.
void formRow(AreaResampleContext &c) {
    const uint32_t sw = c.sourceWidth, ow = c.outputWidth;
    const Divider bySourceHeight(c.sourceHeight), bySourceWidth(sw);
    const uint32_t *acc = c.accumulator;
    uint8_t *out = c.outputRow;
    uint32_t phase = 0;
    uint32_t r = 0, g = 0, b = 0;
    for (uint32_t x = 0; x < sw; ++x, acc += 3) {
        const uint32_t ar = bySourceHeight(acc[0]), ag = bySourceHeight(acc[1]),
                       ab = bySourceHeight(acc[2]);
        phase += ow;
        if (phase < sw) {
            r += ar * ow;
            g += ag * ow;
            b += ab * ow;
            continue;
        }
        phase -= sw;
        const uint32_t share = ow - phase;
        out[0] = static_cast<uint8_t>(bySourceWidth(r + ar * share));
        out[1] = static_cast<uint8_t>(bySourceWidth(g + ag * share));
        out[2] = static_cast<uint8_t>(bySourceWidth(b + ab * share));
        out += 3;
        r = ar * phase;
        g = ag * phase;
        b = ab * phase;
    }
}

// Takes one source row; writes an output row when one is finished.
void takeRow(AreaResampleContext &c, const uint8_t *in, int32_t *err) {
    *err = 0;
    const uint32_t n = c.sourceWidth * 3, oh = c.outputHeight;
    uint32_t *acc = c.accumulator;
    c.phase += oh;
    if (c.phase < c.sourceHeight) {
        for (uint32_t i = 0; i < n; ++i) acc[i] += in[i] * oh;
        ++c.rowsTaken;
        return;
    }
    c.phase -= c.sourceHeight;
    const uint32_t share = oh - c.phase, rest = c.phase;
    for (uint32_t i = 0; i < n; ++i) acc[i] += in[i] * share;
    formRow(c);
    for (uint32_t i = 0; i < n; ++i) acc[i] = in[i] * rest;
    kvlStreamWriteAll(c.inner, c.outputRow, c.outputRowSize, 0, err);
    // A failed write leaves the row counted: its source row was consumed.
    ++c.rowsTaken;
}

void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    AreaResampleContext &c = *contextOf(context);
    *err = 0;
    const auto *in = static_cast<const uint8_t *>(buffer);
    const uint32_t given = *length, rowSize = c.sourceWidth * 3;
    uint32_t done = 0;
    while (done < given) {
        if (c.rowsTaken >= c.sourceHeight) {
            *err = INVALID_PARAMETER; // more rows than the source has
            break;
        }
        if (c.pendingSize == 0 && given - done >= rowSize) {
            takeRow(c, in + done, err);
            done += rowSize;
        } else {
            const uint32_t piece = std::min(given - done, rowSize - c.pendingSize);
            std::memcpy(c.pending + c.pendingSize, in + done, piece);
            c.pendingSize += piece;
            done += piece;
            if (c.pendingSize < rowSize) continue;
            c.pendingSize = 0;
            takeRow(c, c.pending, err);
        }
        if (*err != 0) break;
    }
    *length = done;
}

void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
    kvlStreamOpen(contextOf(context)->inner, mode, err);
}
void KVL_STDCALL close(void *context, int32_t *err) {
    kvlStreamClose(contextOf(context)->inner, err);
}

void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
    kvlStream *inner = contextOf(context)->inner;
    *err = 0;
    if (inner->Progress == nullptr) {
        *err = INVALID_POINTER;
        return;
    }
    const uint16_t mode = inner->progressMode;
    if (mode == KVL_PROGRESS_STEPS || (mode == KVL_PROGRESS_END && percent == 100))
        inner->Progress(inner->context, percent, err);
}

void freeBlock(Block *block) {
    (void)kvlFree(block->context.accumulator);
    (void)kvlFree(block->context.outputRow);
    (void)kvlFree(block->context.pending);
    (void)kvlFree(block);
}

} // namespace

kvlStream *createAreaResampleStream(kvlStream *inner, uint32_t sourceWidth, uint32_t sourceHeight,
                                    uint32_t outputWidth, uint32_t outputHeight) {
    if (inner == nullptr || outputWidth == 0 || outputHeight == 0) return nullptr;
    if (outputWidth > sourceWidth || outputHeight > sourceHeight) return nullptr;
    if (sourceWidth > kMaxSide || sourceHeight > kMaxSide) return nullptr;
    Block *block = filter::newBlock<AreaResampleContext>();
    if (block == nullptr) return nullptr;
    AreaResampleContext &c = block->context;
    c.inner = inner;
    c.sourceWidth = sourceWidth;
    c.sourceHeight = sourceHeight;
    c.accumulatorSize = sourceWidth * 3 * 4;
    c.accumulator = static_cast<uint32_t *>(kvlAlloc(c.accumulatorSize));
    c.outputWidth = outputWidth;
    c.outputHeight = outputHeight;
    c.outputRowSize = outputWidth * 3;
    c.outputRow = static_cast<uint8_t *>(kvlAlloc(c.outputRowSize));
    c.pending = static_cast<uint8_t *>(kvlAlloc(sourceWidth * 3));
    if (c.accumulator == nullptr || c.outputRow == nullptr || c.pending == nullptr) {
        freeBlock(block);
        return nullptr;
    }
    filter::makeRowSink(block->stream, *inner, open, close, write, progress);
    return &block->stream;
}

Status disposeAreaResampleStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<AreaResampleContext>(stream, stream != nullptr && stream->Write == write);
    if (block == nullptr) return Error::InvalidPointer;
    freeBlock(block);
    return {};
}

} // namespace kv::develop
