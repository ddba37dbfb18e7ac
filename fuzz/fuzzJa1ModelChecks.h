// What every JA1 white-balance model the parse accepts must hold, and its
// lookups driven at positions taken from the input and at the ends of the
// 32-bit range (so the sanitizers vet every path): loci of at most sixteen
// points whose neighbours differ in x, band rows whose lower bound lies
// both half-widths below the upper, keyed tables of at most nine entries,
// channel codes of three bits, and a preset for exactly the modes 1 to 6.
#ifndef KV_FUZZ_JA1_MODEL_CHECKS_H
#define KV_FUZZ_JA1_MODEL_CHECKS_H

#include "JA1/ja1WbModel.h"
#include "fuzzHostStream.h"
#include "support/fixedWidth.h"

#include <climits>

namespace fuzzing {

inline void checkLocusPart(const kv::img::ja1::LocusPart &part) {
    KV_FUZZ_CHECK(part.count <= part.points.size());
    for (uint32_t i = 1; i < part.count; ++i)
        KV_FUZZ_CHECK(part.points[i].x != part.points[i - 1].x);
}

inline void checkWbModel(const kv::img::ja1::WbModel &m, const uint8_t *data, size_t size) {
    using namespace kv::img::ja1;
    checkLocusPart(m.locus.first);
    checkLocusPart(m.locus.second);
    KV_FUZZ_CHECK(m.locus.first.count + m.locus.second.count <= 16);
    KV_FUZZ_CHECK(m.hue.count <= 9 && m.matrix.count <= 9);
    for (uint8_t code : m.statistics.channelCodes) KV_FUZZ_CHECK(code < 8);
    for (int32_t mode = -2; mode <= 8; ++mode)
        KV_FUZZ_CHECK((m.preset(mode) != nullptr) == (mode >= 1 && mode <= 6));
    const int32_t width = kvWrap32(int64_t{m.bandHalfAbove} + m.bandHalfBelow);
    for (uint32_t i = 0; i < kBandTableSize; ++i) {
        const bool empty = m.band.upper[i] == -1 && m.band.lower[i] == 257;
        KV_FUZZ_CHECK(empty || m.band.lower[i] == kvWrap32(int64_t{m.band.upper[i]} - width));
    }

    // The lookups at positions of the input's bytes, four at a time.
    std::vector<int32_t> xs = {INT32_MIN, INT32_MIN + 1, -2049, -2048, 0, 2048, 2049, INT32_MAX};
    for (size_t i = 0; i + 3 < size && xs.size() < 64; i += 4)
        xs.push_back(int32_t(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 |
                             uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24));
    for (int32_t x : xs) {
        (void)TemperatureOfX(m.temperatureScale, x);
        const int32_t y1 = m.locus.y1(x), y2 = m.locus.y2(x);
        (void)m.band.contains({x, y1});
        (void)m.band.contains({x, y2});
        (void)ChromaXY({x, y1, y2, x});
        (void)m.transform.map({x, y1});
        (void)m.transform.scaleY(x);
    }
}

} // namespace fuzzing

#endif
