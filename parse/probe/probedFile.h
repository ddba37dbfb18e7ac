// The frame that the exports reading a file share: the host's source stream
// wrapped once for the call and probed, with what the container probe found.
// Everything that reads the file afterwards (the parse branches, extraction,
// the colour-space decision, replacement) reads it through this one source.
// The probe's heap object and Exif buffer are released with the record.
#ifndef KV_PARSE_PROBED_FILE_H
#define KV_PARSE_PROBED_FILE_H

#include "probe/containerProbe.h"

namespace kv::parse {

struct ProbedFile {
    explicit ProbedFile(kvlStream *host) : source(host) {}
    ~ProbedFile();
    ProbedFile(const ProbedFile &) = delete;
    ProbedFile &operator=(const ProbedFile &) = delete;

    // Runs the container probe, once: later calls answer what the first
    // found. A host callback that failed fails it, also where the probe
    // passed over the failure.
    Status probe();
    // Takes the stream's size (BAD_REQUEST for a size of 0 or, as a signed
    // value, less), then probes.
    Status measureAndProbe();

    Source source;
    uint32_t size = 0; // set by measureAndProbe
    Container container = Container::None;
    kvlHeapObject heap{};
    kvlExifBuffer exif{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    kvlEmbeddedTiffInfo embedded{};

private:
    bool probed_ = false;
    Status probeStatus_;
};

} // namespace kv::parse

#endif
