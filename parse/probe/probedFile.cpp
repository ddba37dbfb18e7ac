/*
 * Runs the container probe at most once per record and keeps its status for later calls; the
 * destructor releases the heap object and Exif buffer it left.
 */
#include "probe/probedFile.h"

#include "exif/exifBuffer.h"
#include "heap/heapObject.h"

namespace kv::parse {

ProbedFile::~ProbedFile() {
    freeHeapObject(heap);
    freeExifBuffer(&exif);
}

Status ProbedFile::probe() {
    if (!probed_) {
        probeStatus_ = kvParseProbeContainer(source, &container, &heap, &exif, &sof, &appMarkers,
                                             &tiffInfo, &embedded);
        probed_ = true;
    }
    return source.checked(probeStatus_);
}

Status ProbedFile::measureAndProbe() {
    const Status status = source.size(&size);
    if (!status.ok()) return status;
    // A size of 0x80000000 or more turns negative here and is refused like 0.
    if (static_cast<int32_t>(size) <= 0) return Code::BAD_REQUEST;
    return probe();
}

} // namespace kv::parse
