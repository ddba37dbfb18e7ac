/*
 * Sends commands to the opened device and moves bulk data between it and host streams. download
 * and upload hold one TransferLock across command and data, so everything inside them is sent with
 * UsdLockMode::None, while sendLocked has sendCommand lock around a single command. An upload is
 * prepared by measureStream, whose size goes to the device and to the pump, and reads through a
 * RewindingStream. Cleanup such as unlocking or closing still runs after a failure, but its error
 * is reported only when nothing failed earlier.
 */
#include "exports/stillImageTransfers.h"

#include "exports/moduleState.h"
#include "status/results.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "transport/streamPumps.h"

#include <cstring>

namespace kv::camera {

namespace {

// Also the answer when closing the stream fails in measureStream.
constexpr kvlResult kStreamOpenFailed = resultOf(STREAM_OPEN_ERROR);
constexpr kvlResult kStreamSeekFailed = resultOf(STREAM_SEEK_ERROR);
constexpr kvlResult kStreamTellFailed = resultOf(STREAM_TELL_ERROR);

// The host's stream as the upload pump sees it: its Open also rewinds, so
// the pump reads the stream from its beginning, whatever position the host
// left it at (the size announced is the stream's whole length).
struct RewindingStream {
    kvlStream record{};
    kvlStream *host;

    // The record's context points back at this object, so it must stay where it is and outlive the
    // pump that uses the record.
    explicit RewindingStream(kvlStream *hostStream) : host(hostStream) {
        record = *hostStream;
        record.context = this;
        record.Open = open;
        // A callback the host lacks stays null here too, so the pump can see that it is missing
        // and no forwarder calls through null.
        record.Close = hostStream->Close != nullptr ? close : nullptr;
        record.Read = hostStream->Read != nullptr ? read : nullptr;
        record.Progress = hostStream->Progress != nullptr ? progress : nullptr;
        record.Write = nullptr;
        record.Seek = nullptr;
        record.Tell = nullptr;
    }
    static kvlStream *of(void *context) { return static_cast<RewindingStream *>(context)->host; }
    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err) {
        kvlStream *h = of(context);
        kvlStreamOpen(h, mode, err);
        // Seek is called without a null test: the stream must have passed measureStream, which
        // refuses one without Seek. A failed open skips the rewind.
        if (*err == 0) (void)h->Seek(h->context, KVL_SEEK_SET, 0, err);
    }
    static void KVL_STDCALL close(void *context, int32_t *err) {
        kvlStream *h = of(context);
        // The host's functions get the host's own context, not the adapter that arrived as the
        // argument.
        h->Close(h->context, err);
    }
    static void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err) {
        kvlStream *h = of(context);
        h->Read(h->context, buffer, length, err);
    }
    static void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
        kvlStream *h = of(context);
        h->Progress(h->context, percent, err);
    }
};

} // namespace

void BlockFree::operator()(void *block) const { (void)kvlFree(block); }

Block allocateBlock(uint32_t size) { return Block(static_cast<uint8_t *>(kvlAlloc(size))); }

kvlResult sendLocked(uint32_t number, uint32_t payloadLength, const void *payload, void *reply,
                     uint32_t replyLength) {
    return sendCommand(deviceLink(), usdCommand(number, payloadLength, payload), reply, replyLength,
                       UsdLockMode::LockAndUnlock);
}

kvlResult download(uint32_t number, uint32_t payloadLength, const void *payload, kvlStream *stream,
                   kvlResult emptyCode, uint32_t count, DownloadKind kind) {
    const DeviceLink link = deviceLink();
    TransferLock lock(link);
    // When the lock is not obtained, nothing has been sent and the stream is untouched.
    if (const kvlResult locked = lock.take(); locked != 0) return locked;
    uint32_t size = 0;
    kvlResult result = sendCommand(link, usdCommand(number, payloadLength, payload), &size,
                                   sizeof size, UsdLockMode::None);
    if (result == 0 && size == 0) {
        result = emptyCode;
    } else if (result == 0) {
        // With count 512 and an announced size of 2048, 512 bytes are moved; with count 0, all
        // 2048 are.
        const uint32_t bytes = count != 0 ? count : size;
        result = kind == DownloadKind::Listing
                     ? pumpListingToStream(link, stream, UsdLockMode::None, bytes)
                     : pumpToStream(link, stream, UsdLockMode::None, bytes,
                                    moduleState().remoteApiFlags);
    }
    // Given back explicitly, after errors as well, because its result is needed for the return
    // value.
    const kvlResult unlocked = lock.giveBack();
    return result != 0 ? result : unlocked;
}

kvlResult measureStream(kvlStream *stream, uint32_t *size) {
    *size = 0;
    if (stream == nullptr || stream->Read == nullptr || stream->Tell == nullptr ||
        stream->Seek == nullptr)
        return kInvalidFnPointer;
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return kStreamOpenFailed;
    kvlResult result = 0;
    // Remembered for the way back: a 5000-byte stream standing at 100 tells 100, seeks to its end,
    // tells 5000 as the size, then seeks to 100 again.
    const uint32_t position = stream->Tell(stream->context, &err);
    if (err != 0) result = kStreamTellFailed;
    if (result == 0) {
        (void)stream->Seek(stream->context, KVL_SEEK_END, 0, &err);
        if (err != 0) result = kStreamSeekFailed;
    }
    if (result == 0) {
        *size = stream->Tell(stream->context, &err);
        if (err != 0) result = kStreamTellFailed;
    }
    // Seek takes a signed 32-bit offset, so a position above 2147483647 cannot be restored and is
    // refused before the cast could turn it negative.
    if (result == 0 && position > INT32_MAX) result = kStreamSeekFailed;
    if (result == 0) {
        (void)stream->Seek(stream->context, KVL_SEEK_SET, static_cast<int32_t>(position), &err);
        if (err != 0) result = kStreamSeekFailed;
    }
    // The stream is closed on every path that opened it.
    err = 0;
    // The error was reset just before, so what is tested afterwards is the close alone.
    kvlStreamClose(stream, &err);
    if (err != 0 && result == 0) result = kStreamOpenFailed;
    return result;
}

kvlResult upload(uint32_t number, uint32_t payloadLength, const void *payload, kvlStream *stream,
                 uint32_t size) {
    const DeviceLink link = deviceLink();
    TransferLock lock(link);
    if (const kvlResult locked = lock.take(); locked != 0) return locked;
    kvlResult result =
        sendCommand(link, usdCommand(number, payloadLength, payload), UsdLockMode::None);
    if (result == 0) {
        // Built only once the command has succeeded, so a refused command leaves the host's stream
        // unopened by this upload.
        RewindingStream rewinding(stream);
        result = pumpFromStream(link, &rewinding.record, UsdLockMode::None, size);
    }
    const kvlResult unlocked = lock.giveBack();
    return result != 0 ? result : unlocked;
}

// Does nothing after an explicit close; otherwise the close error is dropped, as a destructor
// cannot return it.
OpenedStream::~OpenedStream() { (void)close(); }

int32_t OpenedStream::open() {
    int32_t err = 0;
    kvlStreamOpen(stream_, KVL_OPEN_CREATE, &err);
    // After a failed open this stays false, so neither close nor the destructor calls the stream's
    // close.
    open_ = err == 0;
    return err;
}

int32_t OpenedStream::close() {
    if (!open_) return 0;
    // Cleared before the call, so a close that fails is not repeated by the destructor.
    open_ = false;
    int32_t err = 0;
    kvlStreamClose(stream_, &err);
    return err;
}

// Hops from name to name until it stands on an empty one. For "AB" and "C" the offset goes 0, 3,
// 5, and the closing NUL makes 6 bytes.
uint32_t nameListLength(const char *names) {
    uint64_t at = 0;
    while (names[at] != '\0') at += std::strlen(names + at) + 1;
    // The empty name that ends the list is its last NUL; an empty list is
    // two NULs.
    return static_cast<uint32_t>(at == 0 ? 2 : at + 1);
}

} // namespace kv::camera
