// What the property replacement tests share: property lists built from plain
// payloads, and one replacement run over a host stream holding a file.
#ifndef KV_TEST_REPLACE_TEST_SUPPORT_H
#define KV_TEST_REPLACE_TEST_SUPPORT_H

#include "byteWriter.h"
#include "hostStream.h"
#include "tqParse.h"

#include <cstring>
#include <memory>
#include <vector>

namespace replace_test {

using fixtures::ByteWriter;
using fixtures::Bytes;

// A null-terminated list of property records, each {u16 id, u32 length,
// payload} in host order (little-endian).
class RecordList {
public:
    RecordList &add(uint16_t id, const Bytes &payload) {
        auto record = std::make_unique<Bytes>(ByteWriter(false).u16(id).u32(uint32_t(payload.size())).raw(payload).take());
        pointers_.insert(pointers_.end() - 1, reinterpret_cast<kvlPropertyRecord *>(record->data()));
        records_.push_back(std::move(record));
        return *this;
    }
    RecordList &u16s(uint16_t id, const std::vector<uint16_t> &values) {
        ByteWriter w(false);
        for (uint16_t v : values) w.u16(v);
        return add(id, w.take());
    }
    RecordList &u32s(uint16_t id, const std::vector<uint32_t> &values) {
        ByteWriter w(false);
        for (uint32_t v : values) w.u32(v);
        return add(id, w.take());
    }
    kvlPropertyRecord *const *get() const { return pointers_.data(); }

private:
    std::vector<std::unique_ptr<Bytes>> records_;
    std::vector<kvlPropertyRecord *> pointers_{nullptr};
};

// Payload helpers in host order.
inline Bytes floatBytes(float f) {
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes u16le(uint16_t v) { return ByteWriter(false).u16(v).take(); }
inline Bytes u32le(uint32_t v) { return ByteWriter(false).u32(v).take(); }
inline Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The information records a replacement may take besides the list.
struct Inputs {
    const PixmapInfo *description = nullptr;
    const PixmapInfo *description2 = nullptr;
    const kvlCaptureInfo *capture = nullptr;
    const kvlExposureInfo *exposure = nullptr;
};

// Exposure information whose every value means none.
inline kvlExposureInfo noExposure() {
    kvlExposureInfo e{};
    e.aperture = -1.0f;
    e.shutter = 100.0f;
    e.exposureBias = 100.0f;
    e.flashLevel = -1.0f;
    e.timerValue = 0xFFFF;
    e.modeFlag = 0xFF;
    return e;
}

struct Replaced {
    kvlResult result;
    Bytes file;
    bool leftOpen;
};

// KVParseReplaceProperties2 over a host stream holding the file.
inline Replaced replace(const Bytes &file, const RecordList &list, const Inputs &in = {}) {
    testing_support::HostStream host(file);
    const kvlResult result = KVParseReplaceProperties2(host.stream(), in.description, in.description2,
                                                       in.capture, in.exposure, list.get());
    return {result, host.data(), host.isOpen()};
}

} // namespace replace_test

#endif
