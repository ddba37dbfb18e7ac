// The sensor data of the JB1 tests: a 12-bit image of the first model's
// sensor (2496 x 1664 samples, the lines of the plane between its two zero
// rows) written by the fixtures' lossless JPEG writer as two components,
// and the JB1 file around it; made once per test program.
#ifndef KV_TESTS_JB1_SENSOR_FILES_H
#define KV_TESTS_JB1_SENSOR_FILES_H

#include "jb1Fixtures.h"
#include "losslessJpegWriter.h"

namespace jb1_tests {

constexpr uint32_t kE01Width = 2496, kE01Lines = 1664;

inline const std::vector<uint16_t> &e01Samples() {
    static const std::vector<uint16_t> samples = [] {
        std::vector<uint16_t> s(size_t{kE01Width} * kE01Lines);
        uint32_t state = 0x9E3779B9u;
        for (uint32_t y = 0; y < kE01Lines; ++y)
            for (uint32_t x = 0; x < kE01Width; ++x) {
                state = state * 1664525u + 1013904223u;
                const uint32_t site = 2 * (y & 1) + (x & 1);
                s[size_t{y} * kE01Width + x] =
                    uint16_t((500 * (site + 1) + x / 2 + y / 3 + (state >> 28)) & 0xFFF);
            }
        return s;
    }();
    return samples;
}

// The lossless JPEG of the samples: X = 1248 pixels of two components, Y =
// 1664 lines, 12 bits, the given predictor.
inline fixtures::Bytes e01Strip(uint8_t predictor = 1) {
    fixtures::LosslessJpegOptions o;
    o.width = kE01Width / 2;
    o.height = kE01Lines;
    o.precision = 12;
    o.components = 2;
    o.predictor = predictor;
    return fixtures::losslessJpeg(o, e01Samples());
}

inline const fixtures::Jb1File &e01File() {
    static const fixtures::Jb1File file =
        fixtures::jb1File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01), e01Strip(6));
    return file;
}

} // namespace jb1_tests

#endif
