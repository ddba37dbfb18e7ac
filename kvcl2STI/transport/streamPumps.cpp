#include "transport/streamPumps.h"

#include "Kvcl2STI.h"
#include "status/results.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace kv::camera {

namespace {

// The camera library's component, to which the write-all loop adds its
// STREAM_WRITE_ERROR.
constexpr int32_t kComponentBase = static_cast<int32_t>(KVL_MAKE_RESULT(KVL_COMPONENT_KVCL2STI, 0));

// Entries of a directory listing: a 10-byte header whose bytes 6 to 9 hold
// the timestamp, then the NUL-terminated name.
constexpr uint32_t kListingHeader = 10;
constexpr uint32_t kListingTimeAt = 6;

struct BlockFree {
    void operator()(void *block) const { (void)kvlFree(block); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

Block allocate(uint32_t size) { return Block(static_cast<uint8_t *>(kvlAllocUninit(size))); }

// The first error of a run.
class FirstError {
public:
    void note(kvlResult result) {
        if (value_ == 0) value_ = result;
    }
    void noteHost(int32_t err) { note(static_cast<kvlResult>(err)); }
    kvlResult value() const { return value_; }

private:
    kvlResult value_ = 0;
};

kvlResult unlockIfAsked(const DeviceLink &link, UsdLockMode mode) {
    return unlocksAfter(mode) ? unlockDevice(link) : 0;
}

// A transfer that cannot start (nothing to move, or a callback missing).
kvlResult refuse(const DeviceLink &link, UsdLockMode mode) {
    if (mode == UsdLockMode::Unlock) (void)unlockDevice(link);
    return kInvalidParameter;
}

// The start every pump shares: an empty transfer, or a stream without the
// callback the transfer needs, is refused; then the lock is taken as the mode
// says and the stream opened. 0 when the transfer may run; otherwise its
// result, with *openFailed set when the stream's Open refused (the lock is
// already given back).
kvlResult startTransfer(const DeviceLink &link, kvlStream *stream, UsdLockMode mode, uint32_t size,
                        bool hasCallback, uint16_t openMode, bool *openFailed) {
    *openFailed = false;
    if (size == 0 || !hasCallback) return refuse(link, mode);
    if (locksBefore(mode)) {
        if (const kvlResult locked = lockDevice(link); locked != 0) return locked;
    }
    int32_t err = 0;
    kvlStreamOpen(stream, openMode, &err);
    if (err == 0) return 0;
    *openFailed = true;
    (void)unlockIfAsked(link, mode);
    return static_cast<kvlResult>(err);
}

// Closes the stream when it can be closed, then unlocks as the mode says.
void finish(const DeviceLink &link, kvlStream *stream, UsdLockMode mode, FirstError &first) {
    if (stream->Close != nullptr) {
        int32_t err = 0;
        kvlStreamClose(stream, &err);
        first.noteHost(err);
    }
    first.note(unlockIfAsked(link, mode));
}

bool reportsSteps(const kvlStream *stream) {
    return stream->progressMode == KVL_PROGRESS_STEPS && stream->Progress != nullptr;
}

bool reportsEnd(const kvlStream *stream) {
    return (stream->progressMode == KVL_PROGRESS_STEPS ||
            stream->progressMode == KVL_PROGRESS_END) &&
           stream->Progress != nullptr;
}

// Percent of size done, in 64 bits so that large transfers cannot wrap.
uint16_t percentDone(uint32_t done, uint32_t size) {
    return static_cast<uint16_t>(static_cast<uint64_t>(done) * 100u / size);
}

uint32_t chunkOf(uint32_t chunk) { return chunk != 0 ? chunk : kDefaultTransferChunk; }

} // namespace

kvlResult pumpToStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode, uint32_t size,
                       uint32_t remoteApiFlags) {
    const bool resetOnError = (remoteApiFlags & KVRAPI_STREAM_RESET) != 0;
    bool openFailed;
    if (const kvlResult started =
            startTransfer(link, stream, mode, size, stream != nullptr && stream->Write != nullptr,
                          KVL_OPEN_CREATE, &openFailed);
        started != 0) {
        if (openFailed && resetOnError) (void)resetStreamIn(link);
        return started;
    }
    int32_t err = 0;
    FirstError first;
    const uint32_t chunk = chunkOf(link.readChunk);
    const Block buffer = allocate(chunk);
    if (buffer == nullptr) {
        first.note(kNoMemory);
        finish(link, stream, mode, first);
        return first.value();
    }

    bool stopped = false;
    uint32_t remaining = size;
    while (remaining != 0) {
        const uint32_t n = std::min(remaining, chunk);
        kvlResult step = readRaw(link, buffer.get(), chunk, n);
        // Once the run has failed the stream gets no more data: what follows
        // a failed read or write would leave a hole in it.
        if (step == 0 && first.value() == 0) {
            kvlStreamWriteAll(stream, buffer.get(), n, kComponentBase, &err);
            step = static_cast<kvlResult>(err);
        }
        remaining -= n;
        if (step != 0) {
            first.note(step);
            if (resetOnError) {
                (void)resetStreamIn(link);
                stopped = true;
                break;
            }
        }
        if (reportsSteps(stream)) {
            kvlStreamProgress(stream, percentDone(size - remaining, size), &err);
            // A refused report stops the run only when the device's stream
            // can be reset; otherwise the transfer goes on.
            if (err != 0 && resetOnError && resetStreamIn(link) == 0) {
                first.noteHost(err);
                stopped = true;
                break;
            }
        }
    }
    if (!stopped && reportsEnd(stream)) {
        kvlStreamProgress(stream, 100, &err);
        first.noteHost(err);
    }
    finish(link, stream, mode, first);
    return first.value();
}

uint32_t cameraTimeToUtc(uint32_t t) {
    if (t == 0) return 0;
    const time_t wall = static_cast<time_t>(t);
    struct tm broken {};
    if (gmtime_r(&wall, &broken) == nullptr) return 0;
    const time_t utc = mktime(&broken);
    if (utc <= 0) return 0;
    if (static_cast<uint64_t>(utc) > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(utc);
}

void convertListingTimes(uint8_t *listing, uint32_t size) {
    uint64_t at = 0;
    while (at < size) {
        if (size - at < kListingHeader) return;
        const uint8_t *name = listing + at + kListingHeader;
        const auto *end =
            static_cast<const uint8_t *>(std::memchr(name, 0, size - at - kListingHeader));
        if (end == nullptr) return;
        const uint64_t nameLength = static_cast<uint64_t>(end - name);
        uint32_t t;
        std::memcpy(&t, listing + at + kListingTimeAt, sizeof t);
        if (t != 0) {
            t = cameraTimeToUtc(t);
            std::memcpy(listing + at + kListingTimeAt, &t, sizeof t);
        }
        at += kListingHeader + 1 + nameLength % 65536;
    }
}

kvlResult pumpListingToStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode,
                              uint32_t size) {
    bool openFailed;
    if (const kvlResult started =
            startTransfer(link, stream, mode, size, stream != nullptr && stream->Write != nullptr,
                          KVL_OPEN_CREATE, &openFailed);
        started != 0)
        return started;
    int32_t err = 0;
    FirstError first;
    const Block listing = allocate(size);
    if (listing == nullptr) {
        first.note(kNoMemory);
    } else if (readRaw(link, listing.get(), size, size) != 0) {
        first.note(kDirIoError);
    }
    if (first.value() != 0) {
        finish(link, stream, mode, first);
        return first.value();
    }

    if (reportsSteps(stream)) {
        kvlStreamProgress(stream, 0, &err);
        first.noteHost(err);
    }
    convertListingTimes(listing.get(), size);
    kvlStreamWriteAll(stream, listing.get(), size, kComponentBase, &err);
    first.noteHost(err);
    if (reportsEnd(stream)) {
        kvlStreamProgress(stream, 100, &err);
        first.noteHost(err);
    }
    finish(link, stream, mode, first);
    return first.value();
}

kvlResult pumpFromStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode,
                         uint32_t size) {
    bool openFailed;
    if (const kvlResult started =
            startTransfer(link, stream, mode, size, stream != nullptr && stream->Read != nullptr,
                          KVL_OPEN_READ, &openFailed);
        started != 0)
        return started;
    int32_t err = 0;
    FirstError first;
    const uint32_t chunk = chunkOf(link.writeChunk);
    const Block buffer = allocate(chunk);
    if (buffer == nullptr) first.note(kNoMemory);

    uint32_t remaining = size;
    while (first.value() == 0) {
        // Progress before each chunk; a refused report does not stop the upload.
        if (reportsSteps(stream))
            kvlStreamProgress(stream, percentDone(size - remaining, size), &err);
        const uint32_t n = std::min(remaining, chunk);
        uint32_t got = n;
        err = 0;
        stream->Read(stream->context, buffer.get(), &got, &err);
        if (err != 0) {
            first.noteHost(err);
        } else if (got == 0 || got > n) {
            first.note(kStreamReadError);
        } else {
            first.note(writeRaw(link, buffer.get(), chunk, got));
            if (got == remaining) break;
            remaining -= got;
        }
    }
    finish(link, stream, mode, first);
    return first.value();
}

} // namespace kv::camera
