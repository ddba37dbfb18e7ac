// What the still-image paths of the storage, settings and release exports
// share: a command under its own lock, a download (a command with a size
// reply, then the bulk data into a host stream) and an upload (a measured
// host stream after a command), each holding the device lock across command
// and data; the measurement of a host stream and the lengths of name lists.
#ifndef KV_CAMERA_STILL_IMAGE_TRANSFERS_H
#define KV_CAMERA_STILL_IMAGE_TRANSFERS_H

#include "kvlTypes.h"

#include <cstdint>
#include <memory>

namespace kv::camera {

// A command that takes and leaves the device lock itself.
kvlResult sendLocked(uint32_t number, uint32_t payloadLength = 0, const void *payload = nullptr,
                     void *reply = nullptr, uint32_t replyLength = 0);

// How the bulk data of a download reaches the stream.
enum class DownloadKind : uint8_t { Data, Listing };

// Locks the device, sends the command with a 4-byte size reply, then moves
// the announced size (or `count` bytes when not 0) into the stream, and
// unlocks. An announced size of 0 answers emptyCode. The first error wins.
kvlResult download(uint32_t number, uint32_t payloadLength, const void *payload, kvlStream *stream,
                   kvlResult emptyCode, uint32_t count = 0, DownloadKind kind = DownloadKind::Data);

// The whole length of a stream that has Read, Tell and Seek (else
// 0x0A000065), leaving it at its position: Open to read and Close when it
// has them (0x0A0000A3), Tell (0x0A0000A6), Seek (0x0A0000A5).
kvlResult measureStream(kvlStream *stream, uint32_t *size);

// Locks the device, sends the command, moves size bytes of the stream from
// its beginning to the device and unlocks. The first error wins.
kvlResult upload(uint32_t number, uint32_t payloadLength, const void *payload, kvlStream *stream,
                 uint32_t size);

// A host stream an export opens to write at its end, after its commands:
// close() gives its result; a stream still open when the export leaves (a
// fault of the driver passing through) is closed then.
class OpenedStream {
public:
    explicit OpenedStream(kvlStream *stream) : stream_(stream) {}
    ~OpenedStream();
    OpenedStream(const OpenedStream &) = delete;
    OpenedStream &operator=(const OpenedStream &) = delete;

    // Opens the stream to create it; the stream's error.
    int32_t open();
    // Closes it when it is open; the stream's error.
    int32_t close();

private:
    kvlStream *stream_;
    bool open_ = false;
};

// The wire length of a list of NUL-terminated names ended by an empty name:
// up to and including both final NULs (2 for an empty list).
uint32_t nameListLength(const char *names);

// The camera library's component, to which the write-all loop adds its
// STREAM_WRITE_ERROR.
constexpr int32_t kLibraryComponent =
    static_cast<int32_t>(KVL_MAKE_RESULT(KVL_COMPONENT_KVCL2STI, 0));

// A reply buffer from the kit's allocator, freed on every path.
struct BlockFree {
    void operator()(void *block) const;
};
using Block = std::unique_ptr<uint8_t, BlockFree>;
// A zero-filled block of size bytes (null when there is no memory).
Block allocateBlock(uint32_t size);

// The bytes of a u32 in host order, appended.
template <class Bytes> void appendWord(Bytes &bytes, uint32_t value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

} // namespace kv::camera

#endif
