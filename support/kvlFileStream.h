// A kvlStream over a file path. The file is opened by Open or lazily by the
// first Read, Write or Seek; Tell never opens it.
#ifndef KVL_FILE_STREAM_H
#define KVL_FILE_STREAM_H

#include "kvlTypes.h"
#include "platform/kvFile.h"

constexpr uint32_t kvlMaxPathLength = 255;

struct kvlFileStreamState {
    char path[kvlMaxPathLength + 1]; // NUL-terminated
    kvPlatform::FileHandle handle;   // kInvalidFile while closed
    uint32_t value;                  // caller value from kvlCreateFileStreamEx, unused
    unsigned openHints;              // access hints of the first open attempt
};

// New closed file stream; null when memory runs out or when the path is null
// or longer than kvlMaxPathLength (a cut path could name another file).
kvlStream *kvlCreateFileStream(const char *path, uint16_t progressMode,
                               kvlStreamProgressFn progress);
kvlStream *kvlCreateFileStreamEx(const char *path, uint16_t progressMode,
                                 kvlStreamProgressFn progress, uint32_t value);
// The older engines' file streams: opened for random access.
kvlStream *kvlCreateRandomAccessFileStream(const char *path, uint16_t progressMode,
                                           kvlStreamProgressFn progress);
// Closes the file, deletes it when deleteFile is 1, frees the stream. Null is ignored.
void kvlDestroyFileStream(kvlStream *stream, uint16_t deleteFile);

void KVL_STDCALL kvlFileStreamOpen(void *context, uint16_t mode, int32_t *err);
void KVL_STDCALL kvlFileStreamClose(void *context, int32_t *err);
void KVL_STDCALL kvlFileStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err);
void KVL_STDCALL kvlFileStreamWrite(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err);
int32_t KVL_STDCALL kvlFileStreamSeek(void *context, uint16_t origin, int32_t offset, int32_t *err);
uint32_t KVL_STDCALL kvlFileStreamTell(void *context, int32_t *err);

#endif
