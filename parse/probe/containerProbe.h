// The container probe: a fixed cascade of probes decides which of the kit's
// containers a file is and fills, on the way, the records later steps need
// (heap object, Exif buffer, frame header, APPn table, TIFF information and
// the location of a TIFF embedded in a JPEG).
#ifndef KV_PARSE_CONTAINER_PROBE_H
#define KV_PARSE_CONTAINER_PROBE_H

#include "internalStream.h"

typedef uint16_t kvlContainerType;

enum : kvlContainerType {
    CONTAINER_TIFF_HEAP = 0, // TIFF whose first directory holds a "TIFP" heap in tag 0x9219
    CONTAINER_JPEG_HEAP = 1, // heap of type "JPGM" in an APP0 after the JFIF APP0
    CONTAINER_TRW = 2,       // "TVDR" heap file with a properties record 0x300A
    CONTAINER_EXIF_JPEG = 3, // Exif or "RuZa" block in APP1
    CONTAINER_EXIF_TIFF = 4, // TIFF whose first directory has the Exif directory tag
    CONTAINER_TIFF16 = 5,    // TIFF with 16 bits per sample
    CONTAINER_TR2 = 6,       // TIFF with "TR" and major version 2 at offset 8
    CONTAINER_JPEG_TR2 = 7,  // Exif JPEG whose maker note points at an embedded TR2 structure
    CONTAINER_NONE = 0xFFFF, // nothing recognised
};

// Runs the probes in their fixed order (JPEG, TRW, TR2, Exif TIFF, heap in
// TIFF, 16-bit TIFF). A probe answering PARSE_ST_NOT_THIS_FORMAT or
// PARSE_ST_NOT_FOUND hands on to the next; success sets the container; any
// other status ends the cascade. The last probe's status is the cascade's.
// On success the caller owns the heap's or the Exif buffer's block.
kvParseStatus kvParseProbeCascade(kvParseInternalStream *istream, uint16_t *container,
                                  kvlHeapObject *heap, kvlExifBuffer *exif, kvlSofInfo *sof,
                                  kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo);

// The cascade, then the test that turns an Exif JPEG into CONTAINER_JPEG_TR2
// (maker-note tags 1 and 0x4006); with `embedded` given, the embedded TIFF's
// location is read. Nothing is handed out on failure.
kvParseStatus kvParseProbeContainer(kvParseInternalStream *istream, uint16_t *container,
                                    kvlHeapObject *heap, kvlExifBuffer *exif, kvlSofInfo *sof,
                                    kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo,
                                    kvlEmbeddedTiffInfo *embedded);

// The container probe for a file's heap. Exif files (Exif JPEG and TIFF,
// JPEG with TR2) give PARSE_ST_NOT_THIS_FORMAT, their Exif block released;
// TR2 and 16-bit TIFF files succeed without a heap.
kvParseStatus kvParseProbeForHeap(kvParseInternalStream *istream, uint16_t *container,
                                  kvlHeapObject *heap, kvlSofInfo *sof,
                                  kvlAppMarkerTable *appMarkers, kvlTiffInfo *tiffInfo);

// True when a Make text of at most n bytes (up to its first NUL) is the
// maker's name, "TAVEX" in any mix of case, and nothing more.
bool kvParseIsTavexMake(const char *make, size_t n);

// One entry of an Exif request list.
inline kvlExifRequest kvParseExifRequest(uint16_t kind, uint16_t tag = 0, uint16_t type = 0,
                                         const void *dest = nullptr, uint32_t size = 0) {
    kvlExifRequest r{};
    r.kind = kind;
    r.tag = tag;
    r.type = type;
    r.dest = reinterpret_cast<uintptr_t>(dest);
    r.size = size;
    return r;
}

// Runs a request list over the maker note at noteOffset (noteLength bytes,
// both from the TIFF header) of an Exif block, which is left unchanged. The
// result is public.
kvlResult kvParseReadMakerNoteList(const kvlExifBuffer *exif, uint32_t noteOffset,
                                   uint32_t noteLength, kvlExifRequest *list);

#endif
