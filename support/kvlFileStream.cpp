/*
 * Implements a stream's callbacks on a platform file handle. Creating a stream allocates two
 * blocks, the callback table and the state handed to each callback as its context, and touches no
 * file. The file is opened by Open or, on a closed stream, by the first Read, Write or Seek; Tell
 * reports an error instead. A handle of kInvalidFile marks the stream closed, and outcomes are
 * reported through *err. Destroying the stream closes the handle and frees both blocks.
 */
#include "support/kvlFileStream.h"

#include "support/kvlAlloc.h"

#include <cstring>

using namespace kvPlatform;

namespace {

// The largest position that Tell's 32-bit result can carry; Seek refuses to go beyond it.
constexpr uint32_t kMaxPosition = 0xFFFFFFFFu;

void closeHandle(kvlFileStreamState *state) {
    fileClose(state->handle);
    // The callbacks test for this value to decide whether to open, so a handle left in place after
    // closing would be used again.
    state->handle = kInvalidFile;
}

// The fallback attempt: an existing file for reading and writing.
void openExistingReadWrite(kvlFileStreamState *state) {
    state->handle = fileOpen(state->path, FileAccess::ReadWrite, FileDisposition::OpenExisting,
                             kHintSequential);
}

// Leaves the file open at position 0, or the handle invalid with FILE_OPEN_ERROR.
void openStream(kvlFileStreamState *state, uint16_t mode, int32_t *err) {
    *err = 0;
    // Closing first keeps a second Open from losing the earlier handle, and leaves the handle
    // invalid for the fallback test when the mode matches no case.
    closeHandle(state);
    switch (mode) {
    case KVL_OPEN_READ:
        state->handle = fileOpen(state->path, FileAccess::Read, FileDisposition::OpenExisting,
                                 state->openHints);
        break;
    case KVL_OPEN_READWRITE:
        state->handle = fileOpen(state->path, FileAccess::ReadWrite, FileDisposition::OpenAlways,
                                 state->openHints);
        break;
    case KVL_OPEN_CREATE:
        state->handle = fileOpen(state->path, FileAccess::ReadWrite, FileDisposition::CreateAlways,
                                 state->openHints);
        break;
    default: break;
    }
    // Reached when the mode's own attempt failed or the mode is unknown. It opens existing files
    // only, so it cannot make up for a missing one.
    if (state->handle == kInvalidFile) openExistingReadWrite(state);
    if (state->handle == kInvalidFile) {
        *err = FILE_OPEN_ERROR;
        return;
    }
    uint64_t position;
    // When this fails the handle stays open, which is why Read and Write test *err as well as the
    // handle.
    if (!fileSeek(state->handle, 0, SeekOrigin::Begin, &position)) *err = FILE_SEEK_ERROR;
}

kvlStream *createStream(const char *path, uint16_t progressMode, kvlStreamProgressFn progress,
                        uint32_t value, unsigned hints) {
    // The strcpy below relies on this bound: a path of exactly kvlMaxPathLength characters passes,
    // and its terminator takes one byte more.
    if (path == nullptr || std::strlen(path) > kvlMaxPathLength) return nullptr;
    auto *state = static_cast<kvlFileStreamState *>(kvlAlloc(sizeof(kvlFileStreamState)));
    auto *stream = static_cast<kvlStream *>(kvlAlloc(sizeof(kvlStream)));
    // Either allocation may have failed; kvlFree accepts null, so both pointers can be released
    // without telling which.
    if (state == nullptr || stream == nullptr) {
        kvlFree(state);
        kvlFree(stream);
        return nullptr;
    }
    std::strcpy(state->path, path);
    state->handle = kInvalidFile;
    state->value = value;
    state->openHints = hints;

    // The stream holds the only pointer to the state, and kvlDestroyFileStream frees it from here.
    stream->context = state;
    stream->nested = 0;
    stream->version = 2;
    stream->progressMode = progressMode;
    stream->Open = kvlFileStreamOpen;
    stream->Close = kvlFileStreamClose;
    stream->Read = kvlFileStreamRead;
    stream->Write = kvlFileStreamWrite;
    stream->Seek = kvlFileStreamSeek;
    stream->Tell = kvlFileStreamTell;
    stream->Progress = progress;
    return stream;
}

} // namespace

// A path that cannot be opened still yields a stream; the failure shows in *err once a callback
// tries to open it.
kvlStream *kvlCreateFileStream(const char *path, uint16_t progressMode,
                               kvlStreamProgressFn progress) {
    return createStream(path, progressMode, progress, 0, kHintSequential);
}

kvlStream *kvlCreateFileStreamEx(const char *path, uint16_t progressMode,
                                 kvlStreamProgressFn progress, uint32_t value) {
    return createStream(path, progressMode, progress, value, kHintSequential);
}

kvlStream *kvlCreateRandomAccessFileStream(const char *path, uint16_t progressMode,
                                           kvlStreamProgressFn progress) {
    return createStream(path, progressMode, progress, 0, kHintRandomAccess);
}

// The handle is closed before the file is deleted, and the state is freed last because it holds
// the path. Only a deleteFile of exactly 1 deletes, and the result of deleting is not reported.
void kvlDestroyFileStream(kvlStream *stream, uint16_t deleteFile) {
    if (stream == nullptr) return;
    auto *state = static_cast<kvlFileStreamState *>(stream->context);
    if (state != nullptr) {
        closeHandle(state);
        if (deleteFile == 1) fileDelete(state->path);
        kvlFree(state);
    }
    kvlFree(stream);
}

void KVL_STDCALL kvlFileStreamOpen(void *context, uint16_t mode, int32_t *err) {
    openStream(static_cast<kvlFileStreamState *>(context), mode, err);
}

// The state keeps the path, so a later Read, Write or Seek opens the file again.
void KVL_STDCALL kvlFileStreamClose(void *context, int32_t *err) {
    *err = 0;
    closeHandle(static_cast<kvlFileStreamState *>(context));
}

// *length is the byte count wanted on entry and the count read on return, 0 when the file could
// not be opened.
void KVL_STDCALL kvlFileStreamRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *state = static_cast<kvlFileStreamState *>(context);
    *err = 0;
    if (state->handle == kInvalidFile) {
        openStream(state, KVL_OPEN_READ, err);
        if (state->handle == kInvalidFile) {
            *err = FILE_OPEN_ERROR;
            *length = 0;
            return;
        }
        // The file opened but could not be placed at its start, so nothing is read from an unknown
        // position.
        if (*err != 0) {
            *length = 0;
            return;
        }
    }
    uint32_t done = 0;
    if (!fileRead(state->handle, buffer, *length, &done)) *err = FILE_READ_ERROR;
    *length = done;
}

void KVL_STDCALL kvlFileStreamWrite(void *context, const void *buffer, uint32_t *length,
                                    int32_t *err) {
    auto *state = static_cast<kvlFileStreamState *>(context);
    *err = 0;
    if (state->handle == kInvalidFile) {
        // A write on a closed stream opens in create mode; to use OpenAlways instead, call Open
        // with KVL_OPEN_READWRITE first.
        openStream(state, KVL_OPEN_CREATE, err);
        if (state->handle == kInvalidFile) {
            *err = FILE_OPEN_ERROR;
            *length = 0;
            return;
        }
        if (*err != 0) {
            *length = 0;
            return;
        }
    }
    uint32_t done = 0;
    if (!fileWrite(state->handle, buffer, *length, &done)) *err = FILE_WRITE_ERROR;
    *length = done;
}

// Returns the new position as the bits of a u32, so 0x80000000 comes back as -2147483648 and
// 0xFFFFFFFF as -1. Callers must tell failure by *err, not by the sign.
int32_t KVL_STDCALL kvlFileStreamSeek(void *context, uint16_t origin, int32_t offset,
                                      int32_t *err) {
    auto *state = static_cast<kvlFileStreamState *>(context);
    *err = 0;
    if (state->handle == kInvalidFile) {
        // Seeking on a closed stream opens an existing file and never creates one.
        openExistingReadWrite(state);
        if (state->handle == kInvalidFile) {
            *err = FILE_OPEN_ERROR;
            return 0;
        }
    }
    // An origin other than KVL_SEEK_CUR or KVL_SEEK_END counts as the beginning.
    SeekOrigin from = origin == KVL_SEEK_CUR   ? SeekOrigin::Current
                      : origin == KVL_SEEK_END ? SeekOrigin::End
                                               : SeekOrigin::Begin;
    // Only a relative seek can land beyond what 32 bits address; remember
    // where it started so that it can be undone.
    uint64_t before = 0;
    if (from != SeekOrigin::Begin && !fileSeek(state->handle, 0, SeekOrigin::Current, &before)) {
        *err = FILE_SEEK_ERROR;
        return -1;
    }
    uint64_t position;
    // offset is signed, so one seek from the beginning reaches at most 2147483647; higher
    // positions need a relative seek.
    if (!fileSeek(state->handle, offset, from, &position)) {
        *err = FILE_SEEK_ERROR;
        return -1;
    }
    // From 4294967290, a seek of +10 lands on 4294967300, above 4294967295, so the file goes back
    // to 4294967290 and the call fails.
    if (position > kMaxPosition) {
        // Beyond what a 32-bit position can address: refuse rather than wrap.
        fileSeek(state->handle, static_cast<int64_t>(before), SeekOrigin::Begin, &position);
        *err = FILE_SEEK_ERROR;
        return -1;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(position));
}

uint32_t KVL_STDCALL kvlFileStreamTell(void *context, int32_t *err) {
    auto *state = static_cast<kvlFileStreamState *>(context);
    *err = 0;
    if (state->handle == kInvalidFile) {
        *err = FILE_OPEN_ERROR;
        return 0;
    }
    uint64_t position;
    // Reads and writes do not check the limit, so the position may have passed it; that is an
    // error here rather than a wrapped number.
    if (!fileSeek(state->handle, 0, SeekOrigin::Current, &position) || position > kMaxPosition) {
        *err = FILE_TELL_ERROR;
        return 0;
    }
    return static_cast<uint32_t>(position);
}
