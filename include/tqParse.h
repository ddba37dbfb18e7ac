/* Exports of the file parsing library tqParse. Compiles on its own in C and C++. */
#ifndef TQ_PARSE_H
#define TQ_PARSE_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Width, height, component count and first sampling byte of a baseline JPEG
 * (frame marker 0xC0). info may be null. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetJPEGInfo(kvlStream *stream, kvlJpegInfo *info);

/* Copies the first frame header segment of source (length field and content,
 * without the marker) into output, which is created or truncated. */
KVL_EXPORT kvlResult KVL_STDCALL KVParseGetSOFData(kvlStream *source, kvlStream *output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TQ_PARSE_H */
