/*
 * Checks an APP1 payload for its identifier, records where the TIFF data in it starts and how long
 * it is, and releases such a buffer. The record borrows from its own block: tiffHeader points six
 * bytes into it and goes with it when freeExifBuffer runs.
 */
#include "exif/exifBuffer.h"

#include "exif/tiffTags.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cstring>
#include <strings.h>

namespace kv::parse {

namespace {
constexpr uint32_t kTiffHeaderOffset = 6; // identifier, NUL, pad byte
constexpr uint32_t kTiffHeaderSize = 8;   // byte-order mark, 42, IFD0 offset
} // namespace

bool kvParseIsExifIdentifier(const uint8_t *bytes, uint32_t size) {
    if (size < 5 || bytes[4] != 0) return false;
    const char *text = reinterpret_cast<const char *>(bytes);
    return strncasecmp(text, "Exif", 4) == 0 || strncasecmp(text, "RuZa", 4) == 0;
}

Status kvParseExifBufferFromApp1(kvlExifBuffer *buffer) {
    const MutableByteView payload = mutableViewOf(buffer->block, kvlBlockSize(buffer->block));
    if (!kvParseIsExifIdentifier(payload.data(), payload.size())) return Code::NOT_THIS_FORMAT;
    const MutableByteView tiff = payload.from(kTiffHeaderOffset);
    bool bigEndian;
    if (!tiff.fits(0, kTiffHeaderSize) || !kvParseOrderMark(tiff.data(), &bigEndian))
        return Code::NOT_THIS_FORMAT;
    buffer->tiffHeader = tiff.data();
    buffer->tiffSize = tiff.size();
    buffer->bigEndian = bigEndian ? 1 : 0;
    // Zero makes kvParseFindStartIfd take the IFD0 offset from the TIFF header at the first walk.
    buffer->ifd0Offset = 0;
    return Code::OK;
}

void freeExifBuffer(kvlExifBuffer *buffer) {
    if (buffer->block != nullptr) kvlFree(buffer->block);
    // Clearing drops the pointers into the freed block, and a second call then finds no block to
    // free.
    std::memset(buffer, 0, sizeof *buffer);
}

} // namespace kv::parse

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeExifBuffer(kvlExifBuffer *buffer) {
    using namespace kv::parse;
    if (buffer == nullptr) return toLibraryResult(Code::BAD_REQUEST);
    freeExifBuffer(buffer);
    return 0;
}
