// The files of the older engines' benchmarks, made once per program: a
// 3072 x 2048 Bayer mosaic, the same samples as an uncompressed DNG for
// LibRaw, and TRW files of the JC1, JC2 and JA1 cameras around them (the
// image at (4, 2) of a sensor 8 samples wider and taller, its edges
// repeated); and a strip of the JB1 engine's second model with the TR2 file
// around it and the same strip as a lossless DNG.
#ifndef KV_BENCH_OLDER_FILES_H
#define KV_BENCH_OLDER_FILES_H

#include "ja1DevelopSupport.h"
#include "jb1Fixtures.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "losslessStrip.h"
#include "trwSensorFixtures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace older_files {

using fixtures::Bytes;

inline constexpr uint16_t kWidth = 3072;
inline constexpr uint16_t kHeight = 2048;
inline constexpr uint32_t kWhite = 4095;

// A Bayer plane (R G / G B), 12-bit as the level planes are: per site a
// slow ramp along both axes crossed by a finer diagonal ripple, so that
// every direction and colour carries detail.
inline const std::vector<uint16_t> &samples() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> s(size_t{kWidth} * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t site = (y & 1) * 2 + (x & 1);
                const uint32_t ramp = (x + 2 * y) * (site + 2) / 8 % 2400;
                const uint32_t ripple = ((x * 7 + y * 5) % 61) * 3;
                s[size_t{y} * kWidth + x] = uint16_t(400 + ramp + ripple);
            }
        }
        return s;
    }();
    return image;
}

// The same samples as a DNG: one uncompressed strip of 16-bit samples after
// the TIFF header, CFA RGGB, white level 4095.
inline const Bytes &dng() {
    static const Bytes file = [] {
        Bytes strip(samples().size() * 2);
        for (size_t i = 0; i < samples().size(); ++i) {
            strip[2 * i] = uint8_t(samples()[i] & 0xFF);
            strip[2 * i + 1] = uint8_t(samples()[i] >> 8);
        }
        return lossless_strip::cfaDng(kWidth, kHeight, 16, 1, kWhite, "JC1 plane", strip);
    }();
    return file;
}

// The mosaic widened to the sensor of the TRW files: the image's last row
// and column repeated into the 8 extra ones.
inline std::vector<uint16_t> sensorSamples() {
    std::vector<uint16_t> s(size_t{kWidth + 8} * (kHeight + 8));
    for (uint32_t y = 0; y < kHeight + 8u; ++y)
        for (uint32_t x = 0; x < kWidth + 8u; ++x)
            s[size_t{y} * (kWidth + 8) + x] =
                samples()[size_t{std::min<uint32_t>(y, kHeight - 1)} * kWidth +
                          std::min<uint32_t>(x, kWidth - 1)];
    return s;
}

// A JC1 camera's file of the mosaic (the JC1 tests' records).
inline const Bytes &trwFile() {
    static const Bytes file = [] {
        jc1_files::Jc1File f;
        f.width = kWidth + 8;
        f.height = kHeight + 8;
        f.cropRight = kWidth + 3;
        f.cropBottom = kHeight + 1;
        f.maskBottom = kHeight + 7;
        f.sample = [](uint32_t x, uint32_t y) {
            return samples()[size_t{std::min<uint32_t>(y, kHeight - 1)} * kWidth +
                             std::min<uint32_t>(x, kWidth - 1)];
        };
        return jc1_files::jc1File(f);
    }();
    return file;
}

inline constexpr uint32_t kJb1Width = 4082, kJb1Lines = 2720;

// A Bayer image of the second model's strip: per site a slow ramp crossed by
// a finer ripple, as samples() is made.
inline const Bytes &jb1Strip() {
    static const Bytes strip =
        fixtures::jb1SensorStrip(fixtures::kJb1ModelE31, [](uint32_t x, uint32_t y) {
            const uint32_t site = ((y + 1) & 1) * 2 + (x & 1);
            const uint32_t ramp = (x + 2 * y) * (site + 2) / 8 % 2400;
            const uint32_t ripple = ((x * 7 + y * 5) % 61) * 3;
            return uint16_t(400 + ramp + ripple);
        });
    return strip;
}

inline const Bytes &jb1File() {
    static const Bytes file =
        fixtures::jb1File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE31), jb1Strip()).bytes;
    return file;
}

// The same strip as a lossless DNG for LibRaw (which reads its colours as R
// G / G B; colours do not change the work).
inline const Bytes &jb1Dng() {
    static const Bytes file =
        lossless_strip::cfaDng(kJb1Width, kJb1Lines, 12, 7, kWhite, "JB1 file", jb1Strip());
    return file;
}

// The records of the JC2 develop tests around a sensor of the mosaic's
// size (the image at (4, 2)).
inline fixtures::OlderTrwSpec jc2Spec() {
    fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    spec.sensor = {34,         kWidth + 8,  kHeight + 8, 0, 0, 4,          2,
                   kWidth + 3, kHeight + 1, 0,           0, 3, kHeight + 7};
    return spec;
}

inline const Bytes &jc2TrwFile() {
    static const Bytes file = fixtures::olderTrwFile(
        jc2Spec(), fixtures::encodeTrwSensor(sensorSamples(), kWidth + 8, kHeight + 8));
    return file;
}

// A JA1 camera's file of the mosaic that the whole develop takes (the JA1
// tests' develop table and shot record, the camera's white-balance record).
inline const Bytes &ja1TrwFile() {
    static const Bytes file = [] {
        fixtures::OlderTrwSpec spec = ja1_tests::developableSpec(fixtures::ja1TrwSpec());
        spec.sensor = {34,         kWidth + 8,  kHeight + 8, 0, 0, 4,          2,
                       kWidth + 3, kHeight + 1, 0,           0, 3, kHeight + 7};
        spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
        spec.words[0x0032] =
            fixtures::wordsOf(fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord()));
        return fixtures::olderTrwFile(
            spec, fixtures::encodeTrwSensor(sensorSamples(), kWidth + 8, kHeight + 8));
    }();
    return file;
}

} // namespace older_files

#endif
