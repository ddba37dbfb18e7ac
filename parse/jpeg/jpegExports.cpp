// Exports that answer JPEG questions on a host's stream.
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "jpeg/jpegScan.h"
#include "tqParse.h"

#include <cstring>

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetJPEGInfo(kvlStream *stream,
                                                               kvlJpegInfo *info) {
    // The stream is checked before it is opened. A failed open returns at once, before info is
    // cleared and without a close.
    if (!kvParseCanRead(stream)) return kvParseResult(INVALID_PARAMETER);
    kvlResult result = kvParseOpenSource(stream);
    if (result != 0) return result;
    // Cleared up front, so a file without a readable baseline header leaves zeros and not the
    // caller's old values.
    if (info != nullptr) std::memset(info, 0, sizeof *info);

    result = guardedExport([&] {
        Source source(stream);
        kvParseJpegInfoRecord record{};
        // toLibraryResult turns a host's own error into INTERNAL_ERROR; toResult would pass the
        // host's number through.
        const kvlResult read = toLibraryResult(kvParseReadJpegInfo(source, &record));
        if (read == 0 && record.found && info != nullptr) *info = record.info;
        return read;
    });
    return kvParseCloseSource(stream, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetSOFData(kvlStream *source,
                                                              kvlStream *output) {
    // Both streams are checked before either is opened, so a bad output leaves the source
    // untouched. The source is opened here, the output only inside kvParseCopySofSegment once a
    // segment is in hand.
    if (!kvParseCanRead(source) || !source->Open || !source->Close)
        return kvParseResult(INVALID_PARAMETER);
    if (!output || !output->Open || !output->Seek || !output->Tell || !output->Write ||
        !output->Close)
        return kvParseResult(INVALID_PARAMETER);
    int32_t err = 0;
    source->Open(source->context, KVL_OPEN_READ, &err);
    if (err != 0) return static_cast<kvlResult>(err);

    const kvlResult copied = guardedExport([&] {
        Source in(source), out(output);
        return toLibraryResult(kvParseCopySofSegment(in, out));
    });
    err = 0;
    source->Close(source->context, &err);
    // A failed close of the source takes precedence over the outcome of the copy.
    if (err != 0) return static_cast<kvlResult>(err);
    return copied;
}
