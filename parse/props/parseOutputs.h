// What a parse of an image file hands back: the information records and the
// streams that receive the property records and the thumbnail, as one export
// passes them on (any may be null).
#ifndef KV_PARSE_PARSE_OUTPUTS_H
#define KV_PARSE_PARSE_OUTPUTS_H

#include "kvlTypes.h"

namespace kv::parse {

struct ParseOutputs {
    uint32_t fileSize = 0; // the caller's size of the file; 0 when not known
    kvlPixmapHead *thumbnail = nullptr;
    PixmapInfo *image = nullptr;
    kvlAuxImageInfo *aux = nullptr;
    kvlCaptureInfo *capture = nullptr;
    kvlExposureInfo *exposure = nullptr;
    kvlStream *properties1 = nullptr; // receives nothing
    kvlStream *properties2 = nullptr; // the comment (record 11)
    kvlStream *properties3 = nullptr; // every other record
    kvlStream *imageOutput = nullptr; // the thumbnail's bytes
};

} // namespace kv::parse

#endif
