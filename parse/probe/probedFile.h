// The container probe's findings about a file, released at the end of the
// scope unless they were handed on.
#ifndef KV_PARSE_PROBED_FILE_H
#define KV_PARSE_PROBED_FILE_H

#include "containerProbe.h"
#include "kvlAlloc.h"
#include "tqParse.h"

struct kvParseProbedFile {
    kvParseStatus status;
    uint16_t container = CONTAINER_NONE;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};

    explicit kvParseProbedFile(kvParseInternalStream *istream) {
        status = kvParseProbeContainer(istream, &container, &heap, &exif, &sof, &appMarkers,
                                       &tiffInfo, nullptr);
    }
    ~kvParseProbedFile() {
        kvlFree(heap.block);
        kvParseFreeExifBuffer(&exif);
    }
    kvParseProbedFile(const kvParseProbedFile &) = delete;
    kvParseProbedFile &operator=(const kvParseProbedFile &) = delete;

    // Hands the heap object or the Exif buffer on; the receiver releases it.
    kvlHeapObject takeHeap() {
        const kvlHeapObject taken = heap;
        heap = kvlHeapObject{};
        return taken;
    }
    kvlExifBuffer takeExif() {
        const kvlExifBuffer taken = exif;
        exif = kvlExifBuffer{};
        return taken;
    }
};

#endif
