// The grey expander: rows of 8-bit grey (each byte three equal bytes) or of
// 1-bit pixels (most significant bit first; a set bit black, a clear one
// white) into RGB rows for the writers behind it.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<GrayExpandContext>;
constexpr uint32_t kMaxWidth = 0xFFFF;

GrayExpandContext *contextOf(void *context) { return static_cast<GrayExpandContext *>(context); }

void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    GrayExpandContext &c = *contextOf(context);
    *err = 0;
    const auto *in = static_cast<const uint8_t *>(buffer);
    const uint32_t width = c.rgbRowSize / 3;
    const uint64_t offered = c.bitsPerSample == 8 ? uint64_t{*length} : uint64_t{*length} * 8;
    const auto pixels = static_cast<uint32_t>(std::min<uint64_t>(offered, width));
    *length = 0;
    uint8_t *out = c.rgbRow;
    if (c.bitsPerSample == 8) {
        for (uint32_t x = 0; x < pixels; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
    } else {
        for (uint32_t x = 0; x < pixels; ++x, out += 3) {
            const bool set = (in[x / 8] << (x % 8)) & c.pixelMask;
            out[0] = out[1] = out[2] = set ? 0 : 255;
        }
    }
    kvlStreamWriteAll(c.inner, c.rgbRow, pixels * 3, 0, err);
    if (*err != 0) return;
    *length = pixels * c.bitsPerSample / 8;
}

void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
    kvlStreamOpen(contextOf(context)->inner, mode, err);
}
void KVL_STDCALL close(void *context, int32_t *err) {
    kvlStreamClose(contextOf(context)->inner, err);
}
void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
    GrayExpandContext *c = contextOf(context);
    if (c == nullptr || c->inner == nullptr) {
        *err = INTERNAL_ERROR;
        return;
    }
    kvlStreamProgress(c->inner, percent, err);
}

} // namespace

kvlStream *createGrayExpandStream(kvlStream *inner, uint32_t width, uint32_t bitsPerSample) {
    if (inner == nullptr || width == 0 || width > kMaxWidth) return nullptr;
    if (bitsPerSample != 8 && bitsPerSample != 1) return nullptr;
    Block *block = filter::newBlock<GrayExpandContext>();
    if (block == nullptr) return nullptr;
    GrayExpandContext &c = block->context;
    c.inner = inner;
    c.rgbRowSize = width * 3;
    c.rgbRow = static_cast<uint8_t *>(kvlAlloc(c.rgbRowSize));
    if (c.rgbRow == nullptr) {
        (void)kvlFree(block);
        return nullptr;
    }
    c.bitsPerSample = static_cast<uint8_t>(bitsPerSample);
    c.pixelMask = static_cast<uint8_t>(((1u << bitsPerSample) - 1) << (8 - bitsPerSample));
    filter::makeRowSink(block->stream, *inner, open, close, write, progress);
    return &block->stream;
}

Status disposeGrayExpandStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<GrayExpandContext>(stream, stream != nullptr && stream->Write == write);
    if (block == nullptr) return {};
    (void)kvlFree(block->context.rgbRow);
    (void)kvlFree(block);
    return {};
}

} // namespace kv::develop
