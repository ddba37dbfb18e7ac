// The trailer's exports: the develop-parameter record, and whether a file
// ends in a trailer footer.
#include "io/hostCalls.h"
#include "tqParse.h"
#include "trailer/trailerScan.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);

// The trailer's exports close as they were asked to: a failed close is the
// result, whatever came before.
kvlResult closeSource(kvlStream *stream, kvlResult result) {
    const kvlResult closed = kvParseCloseSource(stream, 0);
    return closed != 0 ? closed : result;
}

// Reads n bytes of the record at position into buffer, in host order.
kvlResult readRecord(kvlStream *stream, uint32_t position, void *buffer, uint32_t n) {
    if (n == 0) return 0;
    if (position > 0x7FFFFFFFu) return kvParseMapStatus(Code::BUF_PAST_END);
    int32_t err = 0;
    kvlStreamSeek(stream, KVL_SEEK_SET, static_cast<int32_t>(position), &err);
    if (err == 0) kvlStreamReadAll(stream, buffer, n, kvParseComponentBase, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    kvParseSwapTrailerWords(buffer, n);
    return 0;
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetOptionAreaData(kvlStream *stream,
                                                                     uint32_t *size, void *buffer) {
    if (!kvParseCanRead(stream) || size == nullptr) return kInvalid;
    const uint32_t capacity = *size;
    const kvlResult opened = kvParseOpenSource(stream);
    if (opened != 0) return opened;
    uint32_t position = 0, length = 0;
    uint16_t stage = TRAILER_STAGE_NONE;
    kvlResult result = kvParseFindTrailerRecord(
        stream, kvlTrailerRecordBlockId, kvlTrailerDevelopRecord, &position, &length, &stage);
    // A file without the record gives size 0; a failure of the stream is reported.
    if (result == kInvalid) result = 0;
    if (result != 0) length = 0;
    *size = length;
    // The buffer takes at most its capacity, whatever the record claims.
    if (result == 0 && buffer != nullptr)
        result = readRecord(stream, position, buffer, std::min(length, capacity));
    return closeSource(stream, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseHasTavexOptionalData(kvlStream *stream,
                                                                        uint16_t *flag) {
    if (flag == nullptr) return kInvalid;
    *flag = 0;
    if (!kvParseCanRead(stream)) return kInvalid;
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

} // namespace kv::parse
