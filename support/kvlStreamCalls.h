// Thin call wrappers that drive a kvlStream, and the exact-count transfer
// loops every module uses. Each takes the stream first and an error slot last.
#ifndef KVL_STREAM_CALLS_H
#define KVL_STREAM_CALLS_H

#include "kvlTypes.h"

// Clear the slot, then call the callback (Open, Close and Progress only when present).
void kvlStreamOpen(kvlStream *stream, uint16_t mode, int32_t *err);
void kvlStreamClose(kvlStream *stream, int32_t *err);
void kvlStreamSeek(kvlStream *stream, uint16_t origin, int32_t offset, int32_t *err);
void kvlStreamProgress(kvlStream *stream, uint16_t percent, int32_t *err);

// Size of the stream's content; the position is restored. 0 when one of the
// measuring calls fails (its error stays in the slot).
uint32_t kvlStreamSize(kvlStream *stream, int32_t *err);

// Read or write exactly n bytes. A callback's error is left unchanged in the
// slot; a transfer of 0 bytes or more than asked gives code | 0xA7 (read) or
// code | 0xA8 (write), code being the caller's component base.
void kvlStreamReadAll(kvlStream *stream, void *buffer, uint32_t n, int32_t code, int32_t *err);
void kvlStreamWriteAll(kvlStream *stream, const void *buffer, uint32_t n, int32_t code,
                       int32_t *err);

// Copies the whole source into the target (created or truncated). Returns 0,
// INVALID_POINTER for a stream without the callbacks it needs,
// STREAM_OPEN_ERROR, MEM_ALLOC_FAILED, STREAM_WRITE_ERROR when the target
// stores fewer bytes than were read, or a callback's error.
int32_t kvlCopyStream(kvlStream *target, kvlStream *source, uint32_t bufferSize);

#endif
