// The fill stream: an image centred on a larger canvas of one colour. The
// top margin is written at Open, every Write is one image row placed at the
// left margin of a canvas row, and Close writes the rows still missing.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<FillContext>;
constexpr uint32_t kMaxSide = 0xFFFF;

FillContext *contextOf(void *context) { return static_cast<FillContext *>(context); }

void paint(uint8_t *at, uint32_t bytes, const uint8_t colour[3]) {
    for (uint32_t i = 0; i + 3 <= bytes; i += 3) std::memcpy(at + i, colour, 3);
}

// Writes canvas rows of the row buffer until `rows` rows are out.
void writeRowsUntil(FillContext &c, uint32_t rows, int32_t *err) {
    *err = 0;
    while (c.rowsWritten < rows) {
        kvlStreamWriteAll(c.inner, c.row, c.outputRowSize, 0, err);
        if (*err != 0) return;
        ++c.rowsWritten;
    }
}

void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
    FillContext &c = *contextOf(context);
    kvlStreamOpen(c.inner, mode, err);
    if (*err != 0) return;
    c.rowsWritten = 0;
    paint(c.row, c.outputRowSize, c.colour);
    writeRowsUntil(c, c.topMargin, err);
}

void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    FillContext &c = *contextOf(context);
    *err = 0;
    if (*length == 0) return;
    if (c.rowsWritten < c.topMargin || c.rowsWritten >= c.topMargin + c.innerHeight) {
        // Before Open, or more rows than the image has.
        *length = 0;
        *err = INVALID_PARAMETER;
        return;
    }
    const uint32_t n = std::min(*length, c.innerRowSize);
    *length = 0;
    uint8_t *at = c.row + c.leftMargin;
    // A short row is filled out with the canvas colour.
    paint(at + n / 3 * 3, c.innerRowSize - n / 3 * 3, c.colour);
    std::memcpy(at, buffer, n);
    writeRowsUntil(c, c.rowsWritten + 1, err);
    if (*err != 0) return;
    *length = n;
}

void KVL_STDCALL close(void *context, int32_t *err) {
    FillContext &c = *contextOf(context);
    paint(c.row, c.outputRowSize, c.colour);
    writeRowsUntil(c, c.outputHeight, err);
    if (*err != 0) return;
    kvlStreamClose(c.inner, err);
}

void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
    FillContext *c = contextOf(context);
    if (c == nullptr) {
        *err = INTERNAL_ERROR;
        return;
    }
    kvlStreamProgress(c->inner, percent, err);
}

} // namespace

kvlStream *createFillStream(kvlStream *inner, uint32_t innerWidth, uint32_t innerHeight,
                            uint32_t outputWidth, uint32_t outputHeight, uint32_t colour) {
    if (inner == nullptr || innerWidth == 0 || innerHeight == 0) return nullptr;
    outputWidth = std::max(outputWidth, innerWidth);
    outputHeight = std::max(outputHeight, innerHeight);
    if (outputWidth > kMaxSide || outputHeight > kMaxSide) return nullptr;
    Block *block = filter::newBlock<FillContext>();
    if (block == nullptr) return nullptr;
    FillContext &c = block->context;
    c.inner = inner;
    c.innerHeight = innerHeight;
    c.outputHeight = outputHeight;
    c.innerRowSize = innerWidth * 3;
    c.leftMargin = (outputWidth - innerWidth) / 2 * 3;
    c.topMargin = (outputHeight - innerHeight) / 2;
    c.outputRowSize = outputWidth * 3;
    c.colour[0] = static_cast<uint8_t>(colour);
    c.colour[1] = static_cast<uint8_t>(colour >> 8);
    c.colour[2] = static_cast<uint8_t>(colour >> 16);
    c.row = static_cast<uint8_t *>(kvlAlloc(c.outputRowSize));
    if (c.row == nullptr) {
        (void)kvlFree(block);
        return nullptr;
    }
    paint(c.row, c.outputRowSize, c.colour);
    filter::makeRowSink(block->stream, *inner, open, close, write, progress);
    return &block->stream;
}

void disposeFillStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<FillContext>(stream, stream != nullptr && stream->Write == write);
    if (block == nullptr) return;
    (void)kvlFree(block->context.row);
    (void)kvlFree(block);
}

} // namespace kv::develop
