// The image-file parser's branch for files whose properties live in a heap:
// TRW raw files and JPEG and TIFF files that carry a heap. It fills the
// information records from the heap's records and writes the file's
// property records.
#ifndef KV_PARSE_HEAP_BRANCH_H
#define KV_PARSE_HEAP_BRANCH_H

#include "probe/probedFile.h"
#include "props/parseOutputs.h"

namespace kv::parse {

// Reads the heap the probe found in a heap file (file-type code 1, 2 or 3
// in *fileType; 3 becomes 9 for 16-bit samples) and fills the given records
// (any may be null); writes every property record but id 11 to properties3
// and id 11 (the comment) to properties2. NOT_THIS_FORMAT when the heap lacks
// what every heap file has, PROPERTIES_UNAVAILABLE when only the frame header
// could describe the image and no property stream was written.
Status kvParseTrwFile(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType);

// Display geometry (width2 to yResolution2) and head resolutions of a pair
// file or a JPEG whose colour word flags it, from the head: tall colour
// images are shown with square pixels. An aspect that is not a positive
// finite number counts as 1.0.
void kvParseFitDisplayGeometry(PixmapInfo *image);

// Image information from the frame header alone (only when one was found;
// else nothing changes): kind 2, the frame's size (640 x 480 with zeta),
// square pixels at 180 dpi; the head goes to the thumbnail, which with zeta
// is 80 x 60, and the exposure record, when given, gets the none values.
// Always 0.
int32_t kvParseDefaultImageInfo(uint32_t fileSize, const kvlSofInfo *sof, kvlPixmapHead *thumbnail,
                                PixmapInfo *image, kvlExposureInfo *exposure, uint8_t zeta);

// The none values of an exposure record.
void kvParseClearExposure(kvlExposureInfo *exposure);

} // namespace kv::parse

#endif
