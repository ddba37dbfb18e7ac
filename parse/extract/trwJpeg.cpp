// The two JPEG images a TRW file keeps in its heap, handed out as stored.
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "probe/trwFile.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

constexpr uint16_t kTrwJpegRecords[] = {0x2007, 0x2008}; // which = 1, which = 2

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetJpegDataFromKvRAW(kvlStream *source,
                                                                        uint8_t which,
                                                                        kvlStream *output) {
    if (which != 1 && which != 2) return kvParseResult(INVALID_PARAMETER);
    if (!kvParseCanRead(source) || output == nullptr || !output->Write)
        return kvParseResult(INVALID_PARAMETER);
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    // A missing record and a failing stream both give INTERNAL_ERROR.
    result = guardedExport([&] {
        Source in(source), out(output);
        return toLibraryResult(kvParseTrwCopyRecord(in, kTrwJpegRecords[which - 1], out));
    });
    return kvParseCloseSource(source, result);
}
