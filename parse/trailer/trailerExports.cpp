// The trailer's exports: the develop-parameter record, and whether a file
// ends in a trailer footer.
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "tqParse.h"
#include "trailer/optionalData.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

// The trailer's exports close as they were asked to: a failed close is the
// result, whatever came before.
kvlResult closeSource(kvlStream *stream, kvlResult result) {
    const kvlResult closed = kvParseCloseSource(stream, 0);
    return closed != 0 ? closed : result;
}

// Reads n bytes of the record at position into buffer, in host order. A host
// that delivers nothing before n bytes gives the library's short-read number.
Status readRecord(Source &source, uint32_t position, void *buffer, uint32_t n) {
    if (n == 0) return Code::OK;
    const Status status = source.readAt(position, buffer, n, Code::STREAM_READ_ERROR);
    if (status.ok()) kvParseSwapTrailerWords(buffer, n);
    return status;
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetOptionAreaData(kvlStream *stream,
                                                                     uint32_t *size, void *buffer) {
    if (!kvParseCanRead(stream) || size == nullptr) return kvParseResult(INVALID_PARAMETER);
    const uint32_t capacity = *size;
    const kvlResult opened = kvParseOpenSource(stream);
    if (opened != 0) return opened;
    const kvlResult result = guardedExport([&] {
        ProbedFile file(stream);
        uint32_t position = 0, length = 0;
        TrailerStage stage = TrailerStage::NONE;
        Status status = kvParseTrailerFindRecord(
            file, kvlTrailerRecordBlockId, kvlTrailerDevelopRecord, &position, &length, &stage);
        // A file without the record gives size 0; a failure of the stream is reported.
        if (status == kTrailerMissing) status = Code::OK;
        if (!status.ok()) length = 0;
        *size = length;
        // The buffer takes at most its capacity, whatever the record claims.
        if (status.ok() && buffer != nullptr)
            status = readRecord(file.source, position, buffer, std::min(length, capacity));
        return status;
    });
    return closeSource(stream, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseHasTavexOptionalData(kvlStream *stream,
                                                                        uint16_t *flag) {
    if (flag == nullptr) return kvParseResult(INVALID_PARAMETER);
    *flag = 0;
    if (!kvParseCanRead(stream)) return kvParseResult(INVALID_PARAMETER);
    const kvlResult opened = kvParseOpenSource(stream);
    if (opened != 0) return opened;
    int32_t err = 0;
    kvlStreamSeek(stream, KVL_SEEK_END, -static_cast<int32_t>(kvlTrailerFooterSize), &err);
    kvlResult result = static_cast<kvlResult>(err);
    if (err == 0) {
        // One Read call; only the footer's text is examined.
        uint8_t footer[kvlTrailerFooterSize];
        uint32_t delivered = sizeof footer;
        stream->Read(stream->context, footer, &delivered, &err);
        result = static_cast<kvlResult>(err);
        if (err == 0 && delivered >= sizeof kvlTrailerText && delivered <= sizeof footer &&
            std::memcmp(footer, kvlTrailerText, sizeof kvlTrailerText) == 0)
            *flag = 1;
    }
    return closeSource(stream, result);
}
