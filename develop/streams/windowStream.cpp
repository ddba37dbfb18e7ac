#include "streams/windowStream.h"

#include "streams/filterFrame.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>

namespace kv::develop {
namespace {

struct WindowContext {
    kvlStream *file;
    uint32_t start;
    uint32_t length;
    uint32_t position; // from start
    bool placed;       // the file stands at start + position: opened and moved there
};

using Block = filter::Block<WindowContext>;
WindowContext *contextOf(void *context) { return static_cast<WindowContext *>(context); }

// Moves the file to start + position.
void place(WindowContext &w, uint32_t position, int32_t *err) {
    kvlStreamSeek(w.file, KVL_SEEK_SET, static_cast<int32_t>(w.start + position), err);
    w.placed = *err == 0;
    if (w.placed) w.position = position;
}

void KVL_STDCALL windowOpen(void *context, uint16_t, int32_t *err) {
    WindowContext &w = *contextOf(context);
    kvlStreamOpen(w.file, KVL_OPEN_READ, err);
    if (*err != 0) return;
    place(w, 0, err);
    // A window that failed to open leaves the file closed, as it found it.
    if (*err != 0) {
        int32_t ignored = 0;
        kvlStreamClose(w.file, &ignored);
    }
}

void KVL_STDCALL windowClose(void *context, int32_t *err) {
    WindowContext &w = *contextOf(context);
    w.placed = false;
    kvlStreamClose(w.file, err);
}

void KVL_STDCALL windowRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    WindowContext &w = *contextOf(context);
    uint32_t n = std::min(*length, w.length - w.position);
    *err = 0;
    if (n != 0 && !w.placed) place(w, w.position, err);
    if (*err != 0) n = 0;
    if (n != 0) w.file->Read(w.file->context, buffer, &n, err);
    // A file answering more than was asked for is taken at its word no further.
    n = std::min(n, w.length - w.position);
    w.position += n;
    *length = n;
}

int32_t KVL_STDCALL windowSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    WindowContext &w = *contextOf(context);
    const int64_t from = origin == KVL_SEEK_CUR   ? int64_t{w.position}
                         : origin == KVL_SEEK_END ? int64_t{w.length}
                                                  : 0;
    const auto target = static_cast<uint32_t>(std::clamp<int64_t>(from + offset, 0, w.length));
    // A closed window only remembers where the next read starts.
    *err = 0;
    if (w.placed)
        place(w, target, err);
    else
        w.position = target;
    return static_cast<int32_t>(w.position);
}

uint32_t KVL_STDCALL windowTell(void *context, int32_t *err) {
    *err = 0;
    return contextOf(context)->position;
}

} // namespace

kvlStream *createWindowStream(kvlStream *file, uint32_t start, uint32_t length) {
    if (file == nullptr || file->Read == nullptr || file->Seek == nullptr) return nullptr;
    if (uint64_t{start} + length > filter::kMaxPosition) return nullptr;
    Block *block = filter::newBlock<WindowContext>();
    if (block == nullptr) return nullptr;
    block->context = {file, start, length, 0, false};
    block->stream.progressMode = file->progressMode;
    filter::setCallbacks(block->stream, {windowOpen, windowClose, windowRead, filter::noWrite,
                                         windowSeek, windowTell, filter::noProgress});
    return &block->stream;
}

Status disposeWindowStream(kvlStream *stream) {
    Block *block =
        filter::blockOf<WindowContext>(stream, stream != nullptr && stream->Read == windowRead);
    if (block == nullptr) return Error::InvalidPointer;
    (void)kvlFree(block);
    return {};
}

} // namespace kv::develop
