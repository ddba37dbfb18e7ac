// The Exif APP1 builder for developed images: one build list describing
// IFD0, the Exif IFD with the maker's maker note, the interoperability IFD
// (Adobe RGB) and IFD1 with the thumbnail, made from an image description,
// capture and exposure information and property records, and written by the
// Exif block writer.
#ifndef KV_PARSE_EXIF_APP1_H
#define KV_PARSE_EXIF_APP1_H

#include "exif/exifWriter.h"
#include "io/status.h"

namespace kv::parse {

// Largest APP1 payload: its segment length field (payload + 2) is 16 bits.
constexpr uint32_t kvlApp1MaxPayload = 65533;

// The Exif orientation of a rotation by 0, 90, 180 or 270 degrees, mirrored
// or not; 0 for any other angle.
uint16_t kvParseExifOrientation(int32_t degrees, bool mirrored);

// How the Exif exports shape a block.
struct ExifApp1Options {
    // Leaves maker-note tags 1 and 4 out, leaves the firmware text empty and
    // picks the Exif version by the image's shape.
    bool reduced = false;
    ExifIdentifier identifier = ExifIdentifier::Exif;
    ByteOrder order = ByteOrder::Little;
    // Ends the maker note with its 8-byte footer.
    bool makerNoteFooter = false;
};

// The body of the Exif exports. A failure before the block is written
// leaves out as it was; a failure of the writer, or a block too large for an
// APP1 segment (BAD_REQUEST), leaves it all zero.
Status kvParseBuildExifApp1(const PixmapInfo *image, const kvlCaptureInfo *capture,
                            const kvlExposureInfo *exposure, kvlPropertyRecord *const *list,
                            kvlExifBuffer *out, const ExifApp1Options &options);

} // namespace kv::parse

#endif
