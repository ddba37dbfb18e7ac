// The image-file parser's dispatcher: probes a file's container and hands
// the file to the branch that reads it.
#ifndef KV_PARSE_DISPATCHER_H
#define KV_PARSE_DISPATCHER_H

#include "kvlTypes.h"

namespace kv::parse {

// The file-type code of a container (CONTAINER_*); 0xFF for none.
uint8_t kvParseFileTypeOfContainer(uint16_t container);

// Clears the given records (zeros; capture file number 0xFFFFFFFF,
// exposure none values), probes the file and runs its branch. Every pointer
// but stream may be null; *fileType is set only when the probe succeeds.
// Returns a public result; a host stream's own error wins over the probe's.
kvlResult kvParseFileStreamDispatch(kvlStream *stream, uint32_t size, kvlPixmapHead *thumbnail,
                                    PixmapInfo *image, kvlCaptureInfo *capture,
                                    kvlExposureInfo *exposure, kvlStream *properties1,
                                    kvlStream *properties2, kvlStream *properties3,
                                    uint8_t *fileType, kvlStream *imageOutput,
                                    kvlAuxImageInfo *aux);

} // namespace kv::parse

#endif
