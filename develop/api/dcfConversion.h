// The DCF conversion core: an image (a JPEG, or 8-bit RGB rows to encode)
// and the property records of its camera file written as a DCF JPEG, whose
// first segment is an Exif APP1 built by the parsing library (with a
// 160 x 120 thumbnail), followed by the ICC and IIM segments when the
// records hold them. The conversion exports, JPEG rotation and the develop
// request that serves the embedded JPEG as a DCF file share it.
#ifndef KV_DEVELOP_DCF_CONVERSION_H
#define KV_DEVELOP_DCF_CONVERSION_H

#include "base/rawObject.h"
#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// Bit of a thumbnail kind that asks for a portrait (120 x 160) thumbnail.
constexpr uint32_t kPortraitThumbnail = 0x80;

struct DcfRequest {
    kvlStream *image;     // a JPEG (kind 2 or 5) or 8-bit RGB rows (kind 4)
    kvlStream *thumbnail; // a JPEG (kinds 2, 5, 6) or RGB rows; null: no thumbnail
    uint32_t thumbnailKind;
    const PixmapInfo *info;
    const kvlCaptureInfo *capture;     // may be null
    const kvlExposureInfo *exposure;   // may be null
    kvlPropertyRecord *const *records; // null-terminated; may be null
    kvlStream *output;
    uint16_t exifMode;    // non-zero: the Exif block with the maker's shot arrays
    kvlStream *replaceIn; // non-null: the Exif block is the file's own, replaced
};

Status convertToDcf(const DcfRequest &request);

// The encoder's compression factor for a DCF file: from the camera's
// quality setting (the first record 9), else the description's own factor,
// else 1.9.
float dcfJpegFactor(kvlPropertyRecord *const *records, const PixmapInfo &info);

// Turns 8-bit RGB pixels (no row padding): 1 clockwise, 2 by 180 degrees, 3
// counterclockwise; other codes copy. Sideways turns make the output height
// pixels wide.
void rotateRgbPixels(const uint8_t *source, uint8_t *target, uint32_t width, uint32_t height,
                     uint16_t rotation);

// The JPEG read from source and written to copy without its application and
// comment segments (an Adobe APP14 stays: it decides how the colours
// decode); the rest as it is.
Status copyWithoutApplicationSegments(kvlStream *source, kvlStream *copy);

// The embedded JPEG of the raw object's file written as a DCF file, with
// the file's records and a thumbnail made from the same JPEG.
Status embeddedJpegAsDcf(DevRawObject &raw, kvlStream *output);

} // namespace kv::develop

#endif
