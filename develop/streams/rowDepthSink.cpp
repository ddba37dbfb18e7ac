// The row depth sink: 16-bit RGB rows (little-endian samples) in, the high
// byte of every sample out as 8-bit RGB rows.
#include "streams/jpegSinks.h"

namespace kv::develop {
namespace {

using Block = filter::Block<RowDepthSinkContext>;
using Forward = filter::Forward<RowDepthSinkContext, &RowDepthSinkContext::output>;
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);

// One row a write: a shorter buffer is refused rather than read past its end.
void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    const RowDepthSinkContext &c = *static_cast<RowDepthSinkContext *>(context);
    const uint64_t inputRow = uint64_t{c.width} * 6;
    if (*length < inputRow) {
        *length = 0;
        *err = INVALID_LENGTH;
        return;
    }
    const auto *in = static_cast<const uint8_t *>(buffer);
    for (uint32_t i = 0; i < c.width * 3; ++i) c.row[i] = in[2 * i + 1];
    kvlStreamWriteAll(c.output, c.row, c.width * 3, kDevelopCode, err);
    *length = *err == 0 ? static_cast<uint32_t>(inputRow) : 0;
}

} // namespace

kvlStream *createRowDepthSink(kvlStream *output, const PixmapInfo *info, Status *status) {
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
    auto *row = static_cast<uint8_t *>(kvlAlloc(width * 3));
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

void disposeRowDepthSink(kvlStream *stream) {
    Block *block = filter::blockOf<RowDepthSinkContext>(stream, stream != nullptr &&
                                                                    stream->Write == write);
    if (block == nullptr) return;
    (void)kvlFree(block->context.row);
    (void)kvlFree(block);
}

} // namespace kv::develop
