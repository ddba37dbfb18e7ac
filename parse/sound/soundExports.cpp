// Exports that describe sound memos.
#include "io/exportGuard.h"
#include "sound/soundInfo.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// The camera's fixed recording format and the duration of byteCount bytes of it.
void describeMemo(kvlSoundInfo *info, uint32_t byteCount) {
    // One 8-bit channel makes a byte a sample, so 22000 bytes at 11000 per second last about 2
    // seconds. The file number and user value are not touched here.
    info->duration = kvParseSoundDuration(byteCount);
    info->sampleRate = KVL_SOUND_RATE;
    info->formatTag = 1;
    info->channels = 1;
    info->bitsPerSample = 8;
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

// Takes the whole stream size as the byte count and reads no content, which is why Read is not
// required.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseSoundProperties(kvlStream *stream,
                                                                   kvlSoundInfo *info,
                                                                   uint32_t /*reserved*/) {
    if (stream == nullptr || !stream->Seek || !stream->Tell || info == nullptr)
        return kvParseResult(INVALID_PARAMETER);
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    uint32_t size = kvlStreamSize(stream, &err);
    if (err != 0) {
        // The size error stands; the stream is not left open.
        int32_t closeErr = 0;
        kvlStreamClose(stream, &closeErr);
        return static_cast<kvlResult>(err);
    }
    // Closing comes before filling, so a failed close leaves info unwritten.
    kvlStreamClose(stream, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    describeMemo(info, size);
    return 0;
}

// Works from the name and a given byte count, with no stream. Image and thumbnail names are
// accepted as well as sound names.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVEstimateSoundProperties(const char *fileName,
                                                                      uint32_t byteCount,
                                                                      uint32_t userValue,
                                                                      kvlSoundInfo *info,
                                                                      uint32_t /*reserved*/) {
    if (fileName == nullptr || info == nullptr) return kvParseResult(INVALID_PARAMETER);
    uint32_t number = 0;
    // "SND_0012.WAV" gives 12; "MEMO.WAV" is accepted too, with number 0.
    if (kvParseClassifyDcfName(fileName, &number) == DcfKind::None)
        return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    info->userValue = userValue;
    info->fileNumber = number;
    describeMemo(info, byteCount);
    return 0;
}

// With a null info this only checks that the stream starts as a WAVE file with a usable format
// chunk.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetWAVEInfo(kvlStream *stream,
                                                               kvlWaveInfo *info) {
    if (stream == nullptr || !stream->Read || !stream->Seek || !stream->Tell)
        return kvParseResult(INVALID_PARAMETER);
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return static_cast<kvlResult>(err);
    // A failed open leaves info as it was; a failed read leaves it zeroed.
    if (info != nullptr) std::memset(info, 0, sizeof *info);

    // A host read error reaches the caller as the reader's status only.
    kvlResult result = guardedExport([&] {
        // Source lives inside the guarded call, so it is gone before the stream closes.
        Source source(stream);
        return toLibraryResult(kvParseReadWaveFormat(source, info));
    });

    // Runs whatever the read gave; a close error is reported only if the read succeeded, and info
    // then stays filled.
    kvlStreamClose(stream, &err);
    if (result == 0 && err != 0) result = static_cast<kvlResult>(err);
    return result;
}
