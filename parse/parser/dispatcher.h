// The image-file parser's dispatcher: probes a file's container and hands
// the file to the branch that reads it.
#ifndef KV_PARSE_DISPATCHER_H
#define KV_PARSE_DISPATCHER_H

#include "probe/probedFile.h"
#include "props/parseOutputs.h"

namespace kv::parse {

// Clears the given records (zeros; capture file number 0xFFFFFFFF,
// exposure none values), probes the file and runs its branch. Every output
// may be null; *fileType is set only when the probe succeeds. A host
// stream's own failure wins over the probe's status.
Status kvParseFileStreamDispatch(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType);

} // namespace kv::parse

#endif
