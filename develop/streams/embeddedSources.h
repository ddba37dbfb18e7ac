// The images a camera embedded in its files, written to a stream in the
// kind a develop asks for: 8-bit RGB rows (kind 4), a 24-bit BMP file
// (13 bottom-up, 14 top-down), or JPEG data (any other kind).
#ifndef KV_DEVELOP_EMBEDDED_SOURCES_H
#define KV_DEVELOP_EMBEDDED_SOURCES_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// The uncompressed LCD image of an Exif-family raw file (its first
// directory's RGB strip); as JPEG data it is encoded here.
Status lcdImageSource(kvlStream *file, uint8_t kind, kvlStream *output);
// The DCF thumbnail (a JPEG) of a file.
Status dcfThumbnailSource(kvlStream *file, uint8_t kind, kvlStream *output);
// The preview JPEG of a TIFF-based raw file.
Status tiffPreviewSource(kvlStream *file, uint8_t kind, kvlStream *output);
// The same JPEG as a window stream onto the file, read in place (dispose of
// it with disposeWindowStream); null where the file does not say where the
// preview lies inside it, and then the copy above answers why.
kvlStream *tiffPreviewWindow(kvlStream *file);

// 8-bit RGB pixels held in a memory stream written to output as a BMP file
// (kinds 13 and 14) or encoded as a JPEG (any other kind but 4).
Status writePixelsAs(kvlStream *pixels, uint8_t kind, uint16_t width, uint16_t height,
                     kvlStream *output);

// The head of a JPEG (size, depth, resolution) read by the coding library;
// the stream is sought back to its start.
Status readJpegHead(kvlStream *jpeg, PixmapInfo *info);

// A JPEG held in a memory stream decoded into output: as RGB rows, or into
// a BMP file for kinds 13 and 14 (NotSupported for a grey JPEG then).
Status decodeJpegAs(kvlStream *jpeg, uint8_t kind, kvlStream *output);

} // namespace kv::develop

#endif
