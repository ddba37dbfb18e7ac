// Shared by the heap-branch and parser-export tests: a heap file parsed
// through the dispatcher into every record and both property streams.
#ifndef KV_TEST_HEAP_BRANCH_TEST_SUPPORT_H
#define KV_TEST_HEAP_BRANCH_TEST_SUPPORT_H

#include "heapFileFixtures.h"
#include "hostStream.h"
#include "parser/dispatcher.h"
#include "probeFixtures.h"
#include "propertyFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace heap_branch_test {

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::DecodedRecord;

constexpr kvlResult kUnrecognized = 0x0400002C;
constexpr kvlResult kUnavailable = 0x04000050;
constexpr kvlResult kInvalid = 0x04000060;

// Capture times are read back with mktime: in UTC that is the identity.
inline void pinUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// A NUL-terminated text field of n bytes.
inline std::string text(const char *field, size_t n) {
    return std::string(field, strnlen(field, n));
}

struct Parsed {
    kvlResult result = 0;
    uint8_t fileType = 0;
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlAuxImageInfo aux{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    std::vector<DecodedRecord> records;  // property stream 3
    std::vector<DecodedRecord> comments; // property stream 2

    std::vector<uint16_t> ids() const { return fixtures::recordIds(records); }
    // The first record with the id; null when there is none.
    const DecodedRecord *find(uint16_t id) const {
        for (const DecodedRecord &r : records)
            if (r.id == id) return &r;
        return nullptr;
    }
};

// The dispatcher over a host's stream, with the outputs one by one.
inline kvlResult dispatchFile(kvlStream *file, uint32_t size, kvlPixmapHead *thumbnail,
                              PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
                              kvlStream *properties1, kvlStream *properties2,
                              kvlStream *properties3, uint8_t *fileType, kvlStream *imageOutput,
                              kvlAuxImageInfo *aux) {
    ParseOutputs out{size,     thumbnail,   image,       aux,         capture,
                     exposure, properties1, properties2, properties3, imageOutput};
    ProbedFile probed(file);
    return toResult(kvParseFileStreamDispatch(probed, out, fileType));
}

// Runs the dispatcher over a file into every record of p, with both
// property streams when properties is set and the image output stream when
// one is given; the streams must be closed afterwards and hold whole records.
inline void dispatchInto(Parsed &p, const Bytes &file, uint32_t size, bool properties = true,
                         testing_support::HostStream *imageOutput = nullptr) {
    pinUtc();
    testing_support::HostStream host(file), stream2, stream3;
    p.result = dispatchFile(host.stream(), size, &p.thumbnail, &p.image, &p.capture, &p.exposure,
                            nullptr, properties ? stream2.stream() : nullptr,
                            properties ? stream3.stream() : nullptr, &p.fileType,
                            imageOutput != nullptr ? imageOutput->stream() : nullptr, &p.aux);
    EXPECT_FALSE(stream2.isOpen());
    EXPECT_FALSE(stream3.isOpen());
    if (imageOutput != nullptr) {
        EXPECT_FALSE(imageOutput->isOpen());
    }
    bool complete = false;
    p.records = fixtures::decodeRecords(stream3.data(), &complete);
    EXPECT_TRUE(complete);
    p.comments = fixtures::decodeRecords(stream2.data(), &complete);
    EXPECT_TRUE(complete);
}

// Parses a file with every record given and both property streams.
inline Parsed parse(const Bytes &file, uint32_t size = 0) {
    Parsed p;
    std::memset(&p.aux, 0xEE, sizeof p.aux);
    dispatchInto(p, file, size);
    return p;
}

inline Bytes trw(const fixtures::HeapFileSpec &spec) {
    return fixtures::trwFile(fixtures::heapFileRecords(spec));
}

} // namespace heap_branch_test

#endif
