// The Exif APP1 builder for developed images: one build list describing
// IFD0, the Exif IFD with the maker's maker note, the interoperability IFD
// (Adobe RGB) and IFD1 with the thumbnail, made from an image description,
// capture and exposure information and property records, and written by the
// Exif block writer.
#ifndef KV_PARSE_EXIF_APP1_H
#define KV_PARSE_EXIF_APP1_H

#include "io/status.h"

namespace kv::parse {

// Largest APP1 payload: its segment length field (payload + 2) is 16 bits.
constexpr uint32_t kvlApp1MaxPayload = 65533;

// The Exif orientation of a rotation by 0, 90, 180 or 270 degrees, mirrored
// or not; 0 for any other angle.
uint16_t kvParseExifOrientation(int32_t degrees, bool mirrored);

// The body of the Exif exports. reduced 1 leaves maker-note tags 1 and 4
// out, leaves the firmware text empty and picks the Exif version by the
// image's shape; identifier 1 writes "RuZa"; footer 1 ends the maker note
// with its 8-byte footer. A failure before the block is written leaves out
// as it was; a failure of the writer, or a block too large for an APP1
// segment (0x04000060), leaves it all zero. Public result.
Status kvParseBuildExifApp1(const PixmapInfo *image, const kvlCaptureInfo *capture,
                               const kvlExposureInfo *exposure, kvlPropertyRecord *const *list,
                               kvlExifBuffer *out, uint16_t reduced, uint16_t identifier,
                               uint8_t bigEndian, uint16_t footer);

} // namespace kv::parse

#endif
