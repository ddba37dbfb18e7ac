// Develops served from the JPEG a camera embedded in its raw file, without
// an engine: the embedded image scaled to a requested size, or the image as
// it is. They work on the file's stream alone, so the develop requests, the
// older engines' thumbnails and the queries without a raw object share them.
#ifndef KV_DEVELOP_EMBEDDED_DEVELOP_H
#define KV_DEVELOP_EMBEDDED_DEVELOP_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// The embedded JPEG of the file reduced to width x height and written to
// output in the kind (4 RGB rows, 13 and 14 a BMP file, any other a JPEG):
// halved by the largest power of two that keeps it at least that large,
// area-resampled to fit with its aspect ratio kept, and centred on black.
// An embedded image no larger than the request is centred as it is. For a
// TR2 file asked for 160 x 120 the camera's DCF thumbnail serves when the
// file has one that can. NoMemory when a working stream cannot be made,
// FileDataCorrupt for an embedded JPEG without size, NotSupported for a
// grey one, else the status of the parser, the coder or the output. A
// failing call of the file's stream or of the output is answered, never
// passed over for another source, and the output is left closed.
Status developFromEmbedded(kvlStream *file, kvlStream *output, uint8_t kind, uint32_t width,
                           uint32_t height);

// The embedded JPEG itself in the kind: decoded to RGB rows (4), decoded
// into a BMP file (13, 14), or its JPEG data (any other kind).
Status embeddedJpegOutput(kvlStream *file, uint8_t kind, kvlStream *output);

// The size of the preview image of a TIFF-based raw file; 0 x 0 when the
// file has none. A lack of memory (the parser's) is the answer, never "no
// preview": the size decides which picture is served and what a request
// reports.
Status previewSize(kvlStream *file, uint16_t *width, uint16_t *height);

// The first block of a buffer for the file's embedded JPEG: sized from its
// preview (imageBufferSize) when the file has one, else `otherwise`. A lack
// of memory is the answer.
Status previewBufferSize(kvlStream *file, uint32_t otherwise, uint32_t *size);

} // namespace kv::develop

#endif
