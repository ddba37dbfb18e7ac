// Reducing an image (8-bit RGB rows or a BMP file) to a smaller size and
// writing it as RGB rows or a BMP file, through the halving chain and the
// area resampler.
#ifndef KV_DEVELOP_STREAMS_IMAGE_REDUCTION_H
#define KV_DEVELOP_STREAMS_IMAGE_REDUCTION_H

#include "base/status.h"
#include "kvlTypes.h"

namespace kv::develop {

// Reduces the image on source to the size of outputHead in its kind.
// sourceHead's kind says what the source holds: 4 rows of its width and
// height, 13 or 14 a BMP file (whose own headers give the size). The image
// is halved by m, the largest power of two not above the smaller of the
// whole-number ratios of the sides, and area-resampled from there to the
// output size when that is smaller. Output kind 4 writes the rows, 13 and
// 14 a 24-bit BMP file bottom-up or top-down at the head's resolution.
// Progress goes to the output by its mode: multiples of 7 above the share of
// source rows read, then 100.
//   InvalidPointer    a null stream
//   NotSupported      another source or output kind (checked in that order,
//                     the size check between them)
//   InvalidParameter  an output side of 0 or larger than the source's
//   Internal          the halving chain cannot be made
//   NoMemory          the resampler or the row buffer cannot be made
// or the status of the BMP reader or writer, or a stream's error; the first
// error wins.
Status reduceImage(kvlStream *source, const kvlPixmapHead &sourceHead, kvlStream *output,
                   const kvlPixmapHead &outputHead);

} // namespace kv::develop

#endif
