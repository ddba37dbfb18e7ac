// Exif buffers: the TIFF data of an Exif or "RuZa" APP1 payload in memory.
#ifndef KV_PARSE_EXIF_BUFFER_H
#define KV_PARSE_EXIF_BUFFER_H

#include "io/status.h"

namespace kv::parse {

// True when the first five bytes are "Exif" or "RuZa" and a NUL, compared
// without regard to case.
bool kvParseIsExifIdentifier(const uint8_t *bytes, uint32_t size);

// Completes a buffer whose block holds an APP1 payload of at least the
// identifier, the pad byte and a TIFF header: identifier check, TIFF header
// position, size and byte order; ifd0Offset := 0.
Status kvParseExifBufferFromApp1(kvlExifBuffer *buffer);

// Releases the buffer's block and clears the record (what
// kvParseFreeExifBuffer exports).
void freeExifBuffer(kvlExifBuffer *buffer);

} // namespace kv::parse

#endif
