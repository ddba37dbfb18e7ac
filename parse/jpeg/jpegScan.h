// JPEG scanners: the frame-header finders, the frame-header copy and the
// write-back of a rebuilt JPGM heap.
#ifndef KV_PARSE_JPEG_SCAN_H
#define KV_PARSE_JPEG_SCAN_H

#include "io/source.h"

namespace kv::parse {

// Output of kvParseReadJpegInfo.
struct kvParseJpegInfoRecord {
    uint32_t found;
    kvlJpegInfo info;
};

// First frame header of a JPEG (used on embedded JPEGs). 0 whenever a frame
// header or EOI is reached, found telling whether one was read.
Status kvParseFindSof(Source &source, kvlSofInfo *sof);

// Size, components and first sampling byte of a baseline (0xC0) JPEG.
Status kvParseReadJpegInfo(Source &source, kvParseJpegInfoRecord *record);

// Copies the first frame header segment (length field and content) of the
// source into the output, which is created or truncated.
Status kvParseCopySofSegment(Source &source, Source &output);

// Writes a rebuilt JPGM heap over the APP0 segment that follows the JFIF
// APP0. The heap must have exactly the size of the segment it replaces.
Status kvParseWriteHeapApp0(Source &source, const kvlAppMarkerTable *table,
                            const kvlHeapObject *heap);

} // namespace kv::parse

#endif
