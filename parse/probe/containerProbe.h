// The container probe: a fixed cascade of probes decides which of the kit's
// containers a file is and fills, on the way, the records later steps need
// (heap object, Exif buffer, frame header, APPn table, TIFF information and
// the location of a TIFF embedded in a JPEG).
#ifndef KV_PARSE_CONTAINER_PROBE_H
#define KV_PARSE_CONTAINER_PROBE_H

#include "io/source.h"
#include "probe/container.h"

namespace kv::parse {

// Runs the probes in their fixed order (JPEG, TRW, TR2, Exif TIFF, heap in
// TIFF, 16-bit TIFF). A probe answering Code::NOT_THIS_FORMAT or
// Code::NOT_FOUND hands on to the next; success sets the container; any
// other status ends the cascade. The last probe's status is the cascade's.
// On success the caller owns the heap's or the Exif buffer's block.
Status kvParseProbeCascade(Source &source, Container *container, kvlHeapObject *heap,
                           kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *appMarkers,
                           kvlTiffInfo *tiffInfo);

// The cascade, then the test that turns an Exif JPEG into Container::JpegTr2
// (maker-note tags 1 and 0x4006); with `embedded` given, the embedded TIFF's
// location is read (a structure that cannot be read is left unlocated; a
// host's failure or a lack of memory there is the probe's). Nothing is
// handed out on failure.
Status kvParseProbeContainer(Source &source, Container *container, kvlHeapObject *heap,
                             kvlExifBuffer *exif, kvlSofInfo *sof, kvlAppMarkerTable *appMarkers,
                             kvlTiffInfo *tiffInfo, kvlEmbeddedTiffInfo *embedded);

// The container probe for a file's heap. Exif files (Exif JPEG and TIFF,
// JPEG with TR2) give Code::NOT_THIS_FORMAT, their Exif block released;
// TR2 and 16-bit TIFF files succeed without a heap.
Status kvParseProbeForHeap(Source &source, Container *container, kvlHeapObject *heap,
                           kvlSofInfo *sof, kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo);

// True when a Make text of at most n bytes (up to its first NUL) is the
// maker's name, "TAVEX" in any mix of case, and nothing more.
bool kvParseIsTavexMake(const char *make, size_t n);

} // namespace kv::parse

#endif
