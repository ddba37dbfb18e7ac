// JPEG scanners: the container probe's scan, the frame-header finders, the
// frame-header copy and the write-back of a rebuilt JPGM heap.
#ifndef KV_PARSE_JPEG_SCAN_H
#define KV_PARSE_JPEG_SCAN_H

#include "containerProbe.h"
#include "internalStream.h"

// Output of kvParseReadJpegInfo.
struct kvParseJpegInfoRecord {
    uint32_t found;
    kvlJpegInfo info;
};

// Walks a JPEG's markers up to its first frame header: records every APPn
// segment, reads the JFIF header, keeps the APP0 heap or APP1 Exif segment
// that carries the file's properties and reads the frame header. On success
// the container is CONTAINER_JPEG_HEAP (heap filled) or CONTAINER_EXIF_JPEG
// (Exif buffer filled); the caller owns the block it hands out.
kvParseStatus kvParseScanJpeg(kvParseInternalStream *istream, kvlHeapObject *heap,
                              kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *table,
                              uint16_t *container);

// First frame header of a JPEG (used on embedded JPEGs). 0 whenever a frame
// header or EOI is reached, found telling whether one was read.
kvParseStatus kvParseFindSof(kvParseInternalStream *istream, kvlSofInfo *sof);

// Size, components and first sampling byte of a baseline (0xC0) JPEG.
kvParseStatus kvParseReadJpegInfo(kvParseInternalStream *istream, kvParseJpegInfoRecord *record);

// Copies the first frame header segment (length field and content) of the
// source into the output, which is created or truncated.
kvParseStatus kvParseCopySofSegment(kvParseInternalStream *source, kvParseInternalStream *output);

// Writes a rebuilt JPGM heap over the APP0 segment that follows the JFIF
// APP0. The heap must have exactly the size of the segment it replaces.
kvParseStatus kvParseWriteHeapApp0(kvParseInternalStream *istream, const kvlAppMarkerTable *table,
                                   const kvlHeapObject *heap);

#endif
