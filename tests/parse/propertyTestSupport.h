// Shared helpers of the property-record tests: data in SDK blocks of exactly
// the delivered size (so that the sanitizer build catches any read past
// them) and a sink stream decoded into records.
#ifndef KV_TEST_PROPERTY_TEST_SUPPORT_H
#define KV_TEST_PROPERTY_TEST_SUPPORT_H

#include "hostStream.h"
#include "propertyFixtures.h"
#include "props/propertyRecord.h"
#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace property_test {

using namespace kv::parse;

// Bytes in a block of exactly their size, freed at the end of the scope.
class ExactBlock {
public:
    explicit ExactBlock(const fixtures::Bytes &bytes)
        : data_(static_cast<uint8_t *>(kvlAlloc(uint32_t(bytes.size())))),
          size_(uint32_t(bytes.size())) {
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~ExactBlock() { kvlFree(data_); }
    ExactBlock(const ExactBlock &) = delete;
    ExactBlock &operator=(const ExactBlock &) = delete;

    uint8_t *data() const { return data_; }
    uint32_t size() const { return size_; }
    ValueView value() const { return valueViewOf(data_, size_); }
    MakerArray array() const { return MakerArray(value()); }

private:
    uint8_t *data_;
    uint32_t size_;
};

// A host stream that collects records.
struct Sink {
    testing_support::HostStream host;
    kvlStream *stream() { return host.stream(); }
    std::vector<fixtures::DecodedRecord> records() const {
        bool complete = false;
        auto r = fixtures::decodeRecords(const_cast<Sink *>(this)->host.data(), &complete);
        EXPECT_TRUE(complete) << "the stream ends inside a record";
        return r;
    }
    std::vector<uint16_t> ids() const { return fixtures::recordIds(records()); }
    // The only record with this id (fails when there is not exactly one).
    fixtures::DecodedRecord only(uint16_t id) const {
        fixtures::DecodedRecord found;
        int n = 0;
        for (auto &r : records())
            if (r.id == id) {
                found = r;
                ++n;
            }
        EXPECT_EQ(n, 1) << "records with id " << id;
        return found;
    }
    bool has(uint16_t id) const {
        for (auto i : ids())
            if (i == id) return true;
        return false;
    }
};

// The only record of an id carries the payload; an empty payload expects no
// record of that id.
inline void expectPayload(const Sink &sink, uint16_t id, const fixtures::Bytes &payload,
                          const std::string &what) {
    if (payload.empty()) {
        EXPECT_FALSE(sink.has(id)) << what;
    } else {
        EXPECT_EQ(sink.only(id).payload, payload) << what;
    }
}

inline fixtures::Bytes u16Bytes(std::initializer_list<uint16_t> values) {
    fixtures::ByteWriter w(false);
    for (uint16_t v : values) w.u16(v);
    return w.take();
}

} // namespace property_test

#endif
