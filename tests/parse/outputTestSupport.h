// Shared by the developed-output tests: property-record lists as a host
// hands them in (each record in an allocation of exactly its size, so that
// the sanitizer build catches any read past a payload), payload builders
// and the pinned time zone.
#ifndef KV_TEST_OUTPUT_TEST_SUPPORT_H
#define KV_TEST_OUTPUT_TEST_SUPPORT_H

#include "byteWriter.h"
#include "kvlTypes.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace output_test {

using fixtures::Bytes;
using fixtures::ByteWriter;

// A null-terminated list of property records.
class Records {
public:
    Records() = default;
    Records(std::initializer_list<std::pair<uint16_t, Bytes>> records) {
        for (const auto &r : records) add(r.first, r.second);
    }
    Records &add(uint16_t id, const Bytes &payload) {
        const size_t n = sizeof(kvlPropertyRecord) + payload.size();
        auto block = std::make_unique<uint8_t[]>(n);
        const auto length = uint32_t(payload.size());
        std::memcpy(block.get(), &id, 2);
        std::memcpy(block.get() + 2, &length, 4);
        if (!payload.empty()) std::memcpy(block.get() + 6, payload.data(), payload.size());
        blocks_.push_back(std::move(block));
        return *this;
    }
    kvlPropertyRecord *const *list() {
        pointers_.clear();
        for (auto &b : blocks_) pointers_.push_back(reinterpret_cast<kvlPropertyRecord *>(b.get()));
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<kvlPropertyRecord *> pointers_;
};

// Payloads in host (little-endian) order.
inline Bytes u16s(std::initializer_list<uint16_t> values) {
    ByteWriter w;
    for (uint16_t v : values) w.u16le(v);
    return w.take();
}
inline Bytes u32s(std::initializer_list<uint32_t> values) {
    ByteWriter w;
    for (uint32_t v : values) w.u32le(v);
    return w.take();
}
inline Bytes f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u32s({bits});
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Date texts come from local time: tests pin the zone.
inline void pinZone(const char *zone = "UTC") {
    setenv("TZ", zone, 1);
    tzset();
}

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

// Shutter 7 and aperture 5 (APEX), bias -0.5, flash 0.25, timer 1000.
inline kvlExposureInfo sampleExposure(uint8_t modeFlag) {
    kvlExposureInfo e = noExposure();
    e.shutter = 7.0f;
    e.aperture = 5.0f;
    e.exposureBias = -0.5f;
    e.flashLevel = 0.25f;
    e.timerValue = 1000;
    e.modeFlag = modeFlag;
    return e;
}

inline PixmapInfo image(uint16_t width, uint16_t height, uint8_t fileType = KVL_FILE_HEAP_JPEG,
                        const char *model = "Kivra Solo C") {
    PixmapInfo p{};
    std::strncpy(p.model, model, sizeof p.model);
    p.fileType = fileType;
    p.bitsPerSample = 8;
    p.bitsPerPixel = 24;
    p.colour = 1;
    p.width = width;
    p.height = height;
    p.aspect = 1.0f;
    p.xResolution = 300;
    p.yResolution = 300;
    return p;
}

} // namespace output_test

#endif
