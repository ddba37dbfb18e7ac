// What every fuzz target shares: the input as a host's stream (the tests'
// HostStream), the source an export would wrap around it, and checks
// that stop the run, so libFuzzer reports a broken promise as a crash.
#ifndef KV_FUZZ_HOST_STREAM_H
#define KV_FUZZ_HOST_STREAM_H

#include "hostStream.h"
#include "io/source.h"
#include "support/kvlAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define KV_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzzing {

using namespace kv::parse;

using testing_support::HostStream;

// A host stream over a copy of the input.
class InputStream : public HostStream {
public:
    InputStream(const uint8_t *data, size_t size)
        : HostStream(std::vector<uint8_t>(data, data + size)) {}
};

// The input behind the source an export builds, for targets that drive the
// library's internal scanners.
class InternalInput {
public:
    InternalInput(const uint8_t *data, size_t size) : host_(data, size), source_(host_.stream()) {}
    Source &get() { return source_; }
    HostStream &host() { return host_; }

private:
    InputStream host_;
    Source source_;
};

// An export closes every stream it opened.
inline void checkClosed(const HostStream &host) { KV_FUZZ_CHECK(!host.isOpen()); }

// Reads every byte of a region the library handed out, so that the
// sanitizer vets its bounds.
inline void touch(const void *region, size_t n) {
    const auto *bytes = static_cast<const volatile uint8_t *>(region);
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    (void)sum;
}

// Frees a block the library handed out; it must be a valid SDK block.
inline void freeBlock(void *block) { KV_FUZZ_CHECK(kvlFree(block) == 0); }

// Walks a stream of property records {u16 id, u32 length, payload}, which
// must tile it exactly, handing each to visit(id, payload, length).
template <class Visit> void forEachRecord(const std::vector<uint8_t> &bytes, Visit visit) {
    size_t at = 0;
    while (at < bytes.size()) {
        KV_FUZZ_CHECK(bytes.size() - at >= 6);
        uint16_t id;
        uint32_t length;
        std::memcpy(&id, bytes.data() + at, 2);
        std::memcpy(&length, bytes.data() + at + 2, 4);
        KV_FUZZ_CHECK(bytes.size() - at - 6 >= length);
        visit(id, bytes.data() + at + 6, length);
        at += 6 + size_t{length};
    }
}

} // namespace fuzzing

#endif
