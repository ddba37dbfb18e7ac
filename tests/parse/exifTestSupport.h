// Shared helpers of the Exif tests: request entries, Exif blocks over
// fixture bytes, and streams over them.
#ifndef KV_TEST_EXIF_TEST_SUPPORT_H
#define KV_TEST_EXIF_TEST_SUPPORT_H

#include "exif/ifdWalk.h"
#include "hostStream.h"
#include "io/source.h"
#include "probe/containerProbe.h"
#include "support/kvlAlloc.h"
#include "tiffFixtures.h"

#include <cstring>

namespace exif_test {

using namespace kv::parse;

inline kvlExifRequest req(uint16_t kind, uint16_t tag = 0, uint16_t type = 0,
                          const void *dest = nullptr, uint32_t size = 0) {
    return kvParseExifRequest(kind, tag, type, dest, size);
}

// A request whose dest carries a number (a reserved length).
inline kvlExifRequest reserve(uint16_t tag, uint16_t type, uint32_t count, uint32_t length) {
    kvlExifRequest r = req(EXIF_REQ_LOCATE, tag, type, nullptr, count);
    r.dest = length;
    return r;
}

// TIFF data in an SDK block behind a 6-byte APP1 identifier, as the probe
// loads it; the walk starts from the TIFF header.
class ExifBlock {
public:
    explicit ExifBlock(const fixtures::Bytes &tiff) {
        fixtures::Bytes payload = fixtures::app1Payload(tiff);
        auto *block = static_cast<uint8_t *>(kvlAlloc(uint32_t(payload.size())));
        std::memcpy(block, payload.data(), payload.size());
        buffer.block = block;
        buffer.tiffHeader = block + 6;
        buffer.tiffSize = uint32_t(tiff.size());
    }
    ~ExifBlock() { kvlFree(buffer.block); }
    ExifBlock(const ExifBlock &) = delete;
    ExifBlock &operator=(const ExifBlock &) = delete;
    const uint8_t *tiff() const { return buffer.tiffHeader; }

    kvlExifBuffer buffer{};
};

// A host stream over bytes and the source over it.
class StreamFile {
public:
    explicit StreamFile(fixtures::Bytes data) : host(std::move(data)), source(host.stream()) {}
    testing_support::HostStream host;
    Source source;
};

} // namespace exif_test

#endif
