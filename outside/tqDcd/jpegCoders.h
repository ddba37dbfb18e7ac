// The two JPEG coders behind KVCode_Open: the decoder (mode 1) and the
// encoder (mode 3). KVCode_Open itself lives with the decoder.
#ifndef KV_OUTSIDE_TQDCD_JPEG_CODERS_H
#define KV_OUTSIDE_TQDCD_JPEG_CODERS_H

#include "coder.h"

namespace kv::dcd {

// An encoder writing a JPEG described by info to the stream; *coder is set
// on success only. The stream and record are not null.
[[nodiscard]] kvlResult openJpegEncoder(kvlStream *stream, const PixmapInfo *info,
                                        KVCodeCoder **coder);

} // namespace kv::dcd

#endif
