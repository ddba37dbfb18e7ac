// Exif block writer: builds an "Exif" or "RuZa" APP1 payload holding a
// complete TIFF structure from a request list read as a build list.
#ifndef KV_PARSE_EXIF_WRITER_H
#define KV_PARSE_EXIF_WRITER_H

#include "io/status.h"
#include "support/byteView.h"

namespace kv::parse {

// A request of this kind is passed over by the writer.
constexpr uint16_t EXIF_REQ_IGNORED = 0xFFFF;

// Sizes one level: entry count and the bytes of its data area (out-of-line
// values, reserved areas, sub-IFDs and the closing request's extra bytes).
// The cursor is left on the level's closing request (END, NEXT_IFD or LEAVE).
Status kvParseSizeIfd(kvlExifRequest *&cursor, uint16_t *count, uint32_t *dataSize);

// Writes the level at offset b from the TIFF header (and, when it closes
// with NEXT_IFD, the levels chained after it) to out; `written` receives the
// bytes written. The cursor is left on the closing END or LEAVE.
Status kvParseWriteIfd(uint8_t bigEndian, kvlExifRequest *&cursor, uint32_t b, uint8_t *out,
                       uint32_t *written);

// Tag, type and count of one entry; the value field only when value is not 0.
void kvParseWriteIfdEntry(uint8_t *entry, uint8_t bigEndian, uint16_t tag, uint16_t type,
                          uint32_t count, uint32_t value);

// The identifier an Exif block opens with.
enum class ExifIdentifier : uint8_t { Exif, Ruza };

// Builds the block in the given byte order. On failure no block is left and
// out is all zero.
Status kvParseBuildExifBlock(kvlExifRequest *list, kvlExifBuffer *out, ExifIdentifier identifier,
                             ByteOrder order);

} // namespace kv::parse

#endif
