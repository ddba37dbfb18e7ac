#include "probe/probedFile.h"

#include "tqParse.h"

namespace kv::parse {

kvlProbedFile::kvlProbedFile(kvlStream *host) : source(host) { kvParseWrapStream(host, &stream); }

kvlProbedFile::~kvlProbedFile() {
    kvParseFreeHeapObject(heap);
    kvParseFreeExifBuffer(&exif);
}

kvParseStatus kvlProbedFile::probe() {
    const kvParseStatus status = kvParseProbeContainer(&stream, &container, &heap, &exif, &sof,
                                                       &appMarkers, &tiffInfo, &embedded);
    if (status == PARSE_ST_OK && stream.keptError != 0) return PARSE_ST_STREAM_ERROR;
    return status;
}

kvlResult kvlProbedFile::measureAndProbe() {
    kvParseStatus status = PARSE_ST_OK;
    size = kvParseInternalSize(&stream, &status);
    if (status != PARSE_ST_OK) return kvParseMapStatus(status);
    if (static_cast<int32_t>(size) <= 0) return kvParseMapStatus(PARSE_ST_BAD_REQUEST);
    return kvParseMapStatus(probe());
}

kvlResult kvlProbedFile::checked(kvlResult result) const {
    return result == 0 && stream.keptError != 0 ? kvParseMapStatus(PARSE_ST_STREAM_ERROR) : result;
}

kvParseStatus kvParseProbeFor(kvParseInternalStream *istream, kvlProbedFile *file) {
    const kvParseStatus status = file->probe();
    if (file->stream.keptError != 0) istream->keptError = file->stream.keptError;
    return status;
}

} // namespace kv::parse
