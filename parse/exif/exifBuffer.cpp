#include "exif/exifBuffer.h"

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
    auto *block = static_cast<uint8_t *>(buffer->block);
    uint32_t size = kvlBlockSize(block);
    if (!kvParseIsExifIdentifier(block, size)) return Code::NOT_THIS_FORMAT;
    if (size < kTiffHeaderOffset + kTiffHeaderSize) return Code::NOT_THIS_FORMAT;
    uint8_t a = block[6], b = block[7];
    if (!((a == 'M' && b == 'M') || (a == 'I' && b == 'I'))) return Code::NOT_THIS_FORMAT;
    buffer->tiffHeader = block + kTiffHeaderOffset;
    buffer->tiffSize = size - kTiffHeaderOffset;
    buffer->bigEndian = a == 'M' ? 1 : 0;
    buffer->ifd0Offset = 0;
    return Code::OK;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeExifBuffer(kvlExifBuffer *buffer) {
    if (buffer == nullptr) return kvParseMapStatus(Code::BAD_REQUEST);
    if (buffer->block != nullptr) kvlFree(buffer->block);
    std::memset(buffer, 0, sizeof *buffer);
    return 0;
}

} // namespace kv::parse
