#include "probe/probedFile.h"

#include "tqParse.h"

namespace kv::parse {

kvlProbedFile::kvlProbedFile(kvlStream *host) : source(host) { kvParseWrapStream(host, &stream); }

kvlProbedFile::~kvlProbedFile() {
    kvParseFreeHeapObject(heap);
    kvParseFreeExifBuffer(&exif);
}

Status kvlProbedFile::probe() {
    const Status status = kvParseProbeContainer(&stream, &container, &heap, &exif, &sof,
                                                       &appMarkers, &tiffInfo, &embedded);
    if (status == Code::OK && stream.keptError != 0) return Code::STREAM_ERROR;
    return status;
}

kvlResult kvlProbedFile::measureAndProbe() {
    Status status = Code::OK;
    size = kvParseInternalSize(&stream, &status);
    if (status != Code::OK) return kvParseMapStatus(status);
    if (static_cast<int32_t>(size) <= 0) return kvParseMapStatus(Code::BAD_REQUEST);
    return kvParseMapStatus(probe());
}

kvlResult kvlProbedFile::checked(kvlResult result) const {
    return result == 0 && stream.keptError != 0 ? kvParseMapStatus(Code::STREAM_ERROR) : result;
}

Status kvParseProbeFor(kvParseInternalStream *istream, kvlProbedFile *file) {
    const Status status = file->probe();
    if (file->stream.keptError != 0) istream->keptError = file->stream.keptError;
    return status;
}

} // namespace kv::parse
