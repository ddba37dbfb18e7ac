// The row depth sinks, one row of RGB a write: the narrowing sink takes
// 16-bit rows (little-endian samples) and passes the high byte of every
// sample on as an 8-bit row; the widening sink takes 8-bit rows and passes
// every sample v on as the 16-bit v x 257 (host order).
#include "streams/jpegSinks.h"

#include <cstring>

namespace kv::develop {
namespace {

using Block = filter::Block<RowDepthSinkContext>;
using Forward = filter::Forward<RowDepthSinkContext, &RowDepthSinkContext::output>;
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);

// One row of `inputSampleBytes` a sample a write: a shorter buffer is
// refused rather than read past its end; the row goes on converted.
template <uint32_t inputSampleBytes, class Convert>
void writeRow(void *context, const void *buffer, uint32_t *length, int32_t *err, Convert convert) {
    const RowDepthSinkContext &c = *static_cast<RowDepthSinkContext *>(context);
    const uint64_t inputRow = uint64_t{c.width} * 3 * inputSampleBytes;
    if (*length < inputRow) {
        *length = 0;
        *err = INVALID_LENGTH;
        return;
    }
    const uint32_t outputRow = convert(static_cast<const uint8_t *>(buffer), c.row, c.width * 3);
    kvlStreamWriteAll(c.output, c.row, outputRow, kDevelopCode, err);
    *length = *err == 0 ? static_cast<uint32_t>(inputRow) : 0;
}

void KVL_STDCALL narrow(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    writeRow<2>(context, buffer, length, err, [](const uint8_t *in, uint8_t *out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) out[i] = in[2 * i + 1];
        return n;
    });
}

void KVL_STDCALL widen(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    writeRow<1>(context, buffer, length, err, [](const uint8_t *in, uint8_t *out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const auto sample = static_cast<uint16_t>(in[i] * 257);
            std::memcpy(out + 2 * i, &sample, 2);
        }
        return 2 * n;
    });
}

kvlStream *createSink(kvlStream *output, const PixmapInfo *info, uint32_t outputSampleBytes,
                      kvlStreamWriteFn write, Status *status) {
    *status = {};
    if (output == nullptr || info == nullptr) {
        *status = Error::InvalidPointer;
        return nullptr;
    }
    const uint32_t width = info->width2;
    if (width == 0) {
        *status = Error::InvalidParameter;
        return nullptr;
    }
    Block *block = filter::newBlock<RowDepthSinkContext>();
    auto *row = static_cast<uint8_t *>(kvlAlloc(width * 3 * outputSampleBytes));
    if (block == nullptr || row == nullptr) {
        (void)kvlFree(block);
        (void)kvlFree(row);
        *status = Error::NoMemory;
        return nullptr;
    }
    block->context = {output, row, width};
    kvlStream &s = block->stream;
    s.progressMode = output->progressMode;
    filter::setCallbacks(s, {Forward::open, Forward::close, filter::noRead, write, filter::noSeek,
                             filter::noTell, Forward::progress});
    return &s;
}

} // namespace

kvlStream *createRowDepthSink(kvlStream *output, const PixmapInfo *info, Status *status) {
    return createSink(output, info, 1, narrow, status);
}

kvlStream *createRowWidenSink(kvlStream *output, const PixmapInfo *info, Status *status) {
    return createSink(output, info, 2, widen, status);
}

void disposeRowDepthSink(kvlStream *stream) {
    Block *block = filter::blockOf<RowDepthSinkContext>(
        stream, stream != nullptr && (stream->Write == narrow || stream->Write == widen));
    if (block == nullptr) return;
    (void)kvlFree(block->context.row);
    (void)kvlFree(block);
}

} // namespace kv::develop
