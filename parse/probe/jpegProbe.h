// The container probe's JPEG step.
#ifndef KV_PARSE_JPEG_PROBE_H
#define KV_PARSE_JPEG_PROBE_H

#include "io/source.h"
#include "probe/container.h"

namespace kv::parse {

// Walks a JPEG's markers up to its first frame header: records every APPn
// segment, reads the JFIF header, keeps the APP0 heap or APP1 Exif segment
// that carries the file's properties and reads the frame header. On success
// the container is Container::JpegHeap (heap filled) or Container::ExifJpeg
// (Exif buffer filled); the caller owns the block it hands out.
Status kvParseScanJpeg(Source &source, kvlHeapObject *heap, kvlExifBuffer *exif, kvlSofInfo *sof,
                       kvlAppMarkerTable *table, Container *container);

} // namespace kv::parse

#endif
