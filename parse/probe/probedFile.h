// The frame that the extraction exports share: a host's source stream
// wrapped and probed for one call, with what the container probe found. The
// probe's heap object and Exif buffer are released with the record.
#ifndef KV_PARSE_PROBED_FILE_H
#define KV_PARSE_PROBED_FILE_H

#include "probe/containerProbe.h"

namespace kv::parse {

struct kvlProbedFile {
    explicit kvlProbedFile(kvlStream *host);
    ~kvlProbedFile();
    kvlProbedFile(const kvlProbedFile &) = delete;
    kvlProbedFile &operator=(const kvlProbedFile &) = delete;

    // Runs the container probe. A host callback that failed during the
    // probe fails it, also where the probe passed over the failure.
    Status probe();
    // Takes the stream's size (Code::BAD_REQUEST for a size of 0 or, as
    // a signed value, less), then probes; the result is public.
    kvlResult measureAndProbe();
    // A result of 0 becomes the public stream error when a host callback
    // failed since the wrap: the walkers pass over failed reads.
    kvlResult checked(kvlResult result) const;

    kvlStream *source;
    kvParseInternalStream stream{};
    uint32_t size = 0; // set by measureAndProbe
    uint16_t container = CONTAINER_NONE;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    kvlEmbeddedTiffInfo embedded{};
};

// Probes the file of istream's host stream into file; a host callback's
// error is also kept in istream.
Status kvParseProbeFor(kvParseInternalStream *istream, kvlProbedFile *file);

} // namespace kv::parse

#endif
