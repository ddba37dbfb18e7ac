// The files of the older engines' benchmarks, made once per program and
// mosaic (the smooth one or the noisy camera-like one of noisyMosaic.h, 12
// bits): a 3072 x 2048 Bayer mosaic, the same samples as an uncompressed
// DNG for LibRaw, and TRW files of the JC1, JC2 and JA1 cameras around them
// (the image at (4, 2) of a sensor 8 samples wider and taller, its edges
// repeated); and a strip of the JB1 engine's second model with the TR2 file
// around it and the same strip as a lossless DNG.
#ifndef KV_BENCH_OLDER_FILES_H
#define KV_BENCH_OLDER_FILES_H

#include "ja1DevelopSupport.h"
#include "jb1Fixtures.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "losslessStrip.h"
#include "noisyMosaic.h"
#include "trwSensorFixtures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace older_files {

using fixtures::Bytes;
using noisy_mosaic::Mosaic;
using noisy_mosaic::PerMosaic;

inline constexpr uint16_t kWidth = 3072;
inline constexpr uint16_t kHeight = 2048;
inline constexpr uint32_t kWhite = 4095;

// A Bayer plane (R G / G B), 12-bit as the level planes are. The smooth
// mosaic: per site a slow ramp along both axes crossed by a finer diagonal
// ripple, so that every direction and colour carries detail.
inline const std::vector<uint16_t> &samples(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<std::vector<uint16_t>> images([](Mosaic m) {
        if (m == Mosaic::Noisy) return noisy_mosaic::noisyMosaic({kWidth, kHeight, 12});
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
    });
    return images(mosaic);
}

// The same samples as a DNG: one uncompressed strip of 16-bit samples after
// the TIFF header, CFA RGGB, white level 4095.
inline const Bytes &dng(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        const std::vector<uint16_t> &image = samples(m);
        Bytes strip(image.size() * 2);
        for (size_t i = 0; i < image.size(); ++i) {
            strip[2 * i] = uint8_t(image[i] & 0xFF);
            strip[2 * i + 1] = uint8_t(image[i] >> 8);
        }
        return lossless_strip::cfaDng(kWidth, kHeight, 16, 1, kWhite, "JC1 plane", strip);
    });
    return files(mosaic);
}

// The sample of the mosaic at a site of the TRW files' sensor: the image's
// last row and column repeated into the 8 extra ones.
inline uint16_t sensorSample(const std::vector<uint16_t> &image, uint32_t x, uint32_t y) {
    return image[size_t{std::min<uint32_t>(y, kHeight - 1)} * kWidth +
                 std::min<uint32_t>(x, kWidth - 1)];
}

// The mosaic widened to the sensor of the TRW files.
inline std::vector<uint16_t> sensorSamples(Mosaic mosaic = Mosaic::Smooth) {
    std::vector<uint16_t> s(size_t{kWidth + 8} * (kHeight + 8));
    for (uint32_t y = 0; y < kHeight + 8u; ++y)
        for (uint32_t x = 0; x < kWidth + 8u; ++x)
            s[size_t{y} * (kWidth + 8) + x] = sensorSample(samples(mosaic), x, y);
    return s;
}

// A JC1 camera's file of the mosaic (the JC1 tests' records).
inline const Bytes &trwFile(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        jc1_files::Jc1File f;
        f.width = kWidth + 8;
        f.height = kHeight + 8;
        f.cropRight = kWidth + 3;
        f.cropBottom = kHeight + 1;
        f.maskBottom = kHeight + 7;
        f.sample = [&image = samples(m)](uint32_t x, uint32_t y) {
            return sensorSample(image, x, y);
        };
        return jc1_files::jc1File(f);
    });
    return files(mosaic);
}

inline constexpr uint32_t kJb1Width = 4082, kJb1Lines = 2720;

// A Bayer image of the second model's strip. The smooth mosaic: per site a
// slow ramp crossed by a finer ripple, as samples() is made; the noisy one
// made at the strip's size with the strip's colours (its line y is the
// plane's row y + 1: B G on even lines, G R on odd ones).
inline const Bytes &jb1Strip(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> strips([](Mosaic m) {
        if (m == Mosaic::Noisy) {
            const std::vector<uint16_t> image =
                noisy_mosaic::noisyMosaic({kJb1Width, kJb1Lines, 12, {2, 1, 1, 0}});
            return fixtures::jb1SensorStrip(
                fixtures::kJb1ModelE31, [&image](uint32_t x, uint32_t y) {
                    return image[size_t{std::min(y, kJb1Lines - 1)} * kJb1Width +
                                 std::min(x, kJb1Width - 1)];
                });
        }
        return fixtures::jb1SensorStrip(fixtures::kJb1ModelE31, [](uint32_t x, uint32_t y) {
            const uint32_t site = ((y + 1) & 1) * 2 + (x & 1);
            const uint32_t ramp = (x + 2 * y) * (site + 2) / 8 % 2400;
            const uint32_t ripple = ((x * 7 + y * 5) % 61) * 3;
            return uint16_t(400 + ramp + ripple);
        });
    });
    return strips(mosaic);
}

inline const Bytes &jb1File(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return fixtures::jb1File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE31), jb1Strip(m))
            .bytes;
    });
    return files(mosaic);
}

// The same strip as a lossless DNG for LibRaw (which reads its colours as R
// G / G B; colours do not change the work).
inline const Bytes &jb1Dng(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return lossless_strip::cfaDng(kJb1Width, kJb1Lines, 12, 7, kWhite, "JB1 file", jb1Strip(m));
    });
    return files(mosaic);
}

// The records of the JC2 develop tests around a sensor of the mosaic's
// size (the image at (4, 2)).
inline fixtures::OlderTrwSpec jc2Spec() {
    fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    spec.sensor = {34,         kWidth + 8,  kHeight + 8, 0, 0, 4,          2,
                   kWidth + 3, kHeight + 1, 0,           0, 3, kHeight + 7};
    return spec;
}

inline const Bytes &jc2TrwFile(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return fixtures::olderTrwFile(
            jc2Spec(), fixtures::encodeTrwSensor(sensorSamples(m), kWidth + 8, kHeight + 8));
    });
    return files(mosaic);
}

// A JA1 camera's file of the mosaic that the whole develop takes (the JA1
// tests' develop table and shot record, the camera's white-balance record).
inline const Bytes &ja1TrwFile(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        fixtures::OlderTrwSpec spec = ja1_tests::developableSpec(fixtures::ja1TrwSpec());
        spec.sensor = {34,         kWidth + 8,  kHeight + 8, 0, 0, 4,          2,
                       kWidth + 3, kHeight + 1, 0,           0, 3, kHeight + 7};
        spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
        spec.words[0x0032] =
            fixtures::wordsOf(fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord()));
        return fixtures::olderTrwFile(
            spec, fixtures::encodeTrwSensor(sensorSamples(m), kWidth + 8, kHeight + 8));
    });
    return files(mosaic);
}

} // namespace older_files

#endif
