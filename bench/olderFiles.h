// The files of the older engines' benchmarks, made once per program, mosaic
// (the smooth one or the noisy camera-like one of noisyMosaic.h, 12 bits)
// and frame: a Bayer mosaic of 3072 x 2048 (the one frame JC1 files have)
// or 5472 x 3648 (20 megapixels, JC2 and JA1), the same samples as an
// uncompressed DNG for LibRaw, and TRW files of the JC1, JC2 and JA1
// cameras around them (the image at (4, 2) of a sensor 8 samples wider and
// taller, its edges repeated) as a host hands them to the develop library
// (the library's records beside the engine's); and a strip of the JB1
// engine's second model (4082 x 2720) with the TR2 file around it and the
// same strip as a lossless DNG.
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
#include <map>
#include <utility>
#include <vector>

namespace older_files {

using fixtures::Bytes;
using noisy_mosaic::Mosaic;
using noisy_mosaic::PerMosaic;

struct Frame {
    uint16_t width, height;
    bool operator<(const Frame &o) const {
        return std::make_pair(width, height) < std::make_pair(o.width, o.height);
    }
    double pixels() const { return double(width) * height; }
};
inline constexpr Frame kSixMp{3072, 2048}, kTwentyMp{5472, 3648};
inline constexpr uint16_t kWidth = kSixMp.width, kHeight = kSixMp.height;
inline constexpr uint32_t kWhite = 4095;

// One value of each mosaic and frame, made on its first use.
template <class T, class Make> const T &perFile(Mosaic mosaic, Frame frame, Make make) {
    static std::map<std::pair<Mosaic, Frame>, T> made;
    const auto key = std::make_pair(mosaic, frame);
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, make(mosaic, frame)).first;
    return found->second;
}

// A Bayer plane (R G / G B), 12-bit as the level planes are. The smooth
// mosaic: per site a slow ramp along both axes crossed by a finer diagonal
// ripple, so that every direction and colour carries detail.
inline const std::vector<uint16_t> &samples(Mosaic mosaic = Mosaic::Smooth,
                                           Frame frame = kSixMp) {
    return perFile<std::vector<uint16_t>>(mosaic, frame, [](Mosaic m, Frame f) {
        if (m == Mosaic::Noisy) return noisy_mosaic::noisyMosaic({f.width, f.height, 12});
        std::vector<uint16_t> s(size_t{f.width} * f.height);
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint32_t site = (y & 1) * 2 + (x & 1);
                const uint32_t ramp = (x + 2 * y) * (site + 2) / 8 % 2400;
                const uint32_t ripple = ((x * 7 + y * 5) % 61) * 3;
                s[size_t{y} * f.width + x] = uint16_t(400 + ramp + ripple);
            }
        }
        return s;
    });
}

// The same samples as a DNG: one uncompressed strip of 16-bit samples after
// the TIFF header, CFA RGGB, white level 4095.
inline const Bytes &dng(Mosaic mosaic = Mosaic::Smooth, Frame frame = kSixMp) {
    return perFile<Bytes>(mosaic, frame, [](Mosaic m, Frame f) {
        const std::vector<uint16_t> &image = samples(m, f);
        Bytes strip(image.size() * 2);
        for (size_t i = 0; i < image.size(); ++i) {
            strip[2 * i] = uint8_t(image[i] & 0xFF);
            strip[2 * i + 1] = uint8_t(image[i] >> 8);
        }
        return lossless_strip::cfaDng(f.width, f.height, 16, 1, kWhite, "TRW plane", strip);
    });
}

// The sample of the mosaic at a site of the TRW files' sensor: the image's
// last row and column repeated into the 8 extra ones.
inline uint16_t sensorSample(const std::vector<uint16_t> &image, Frame frame, uint32_t x,
                             uint32_t y) {
    return image[size_t{std::min<uint32_t>(y, frame.height - 1u)} * frame.width +
                 std::min<uint32_t>(x, frame.width - 1u)];
}

// The TRW files' sensor records: a sensor 8 samples wider and taller than
// the frame, the image at (4, 2), the mask columns 0 to 3.
inline std::array<uint16_t, 13> sensorRecord(Frame f) {
    return {34, uint16_t(f.width + 8), uint16_t(f.height + 8), 0, 0, 4, 2, uint16_t(f.width + 3),
            uint16_t(f.height + 1), 0, 0, 3, uint16_t(f.height + 7)};
}

// The mosaic widened to the TRW files' sensor.
inline std::vector<uint16_t> sensorSamples(Mosaic mosaic, Frame frame) {
    const std::vector<uint16_t> &image = samples(mosaic, frame);
    const uint32_t width = frame.width + 8u, height = frame.height + 8u;
    std::vector<uint16_t> s(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            s[size_t{y} * width + x] = sensorSample(image, frame, x, y);
    return s;
}

// A JC1 camera's file of the mosaic (the JC1 tests' records), whose frame
// is 3072 x 2048.
inline const Bytes &jc1File(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return jc1_files::jc1HostFile(
            jc1_files::hostSized([&image = samples(m)](uint32_t x, uint32_t y) {
                return sensorSample(image, kSixMp, x, y);
            }));
    });
    return files(mosaic);
}

// A JC2 camera's file (the records of the JC2 develop tests).
inline const Bytes &jc2File(Mosaic mosaic = Mosaic::Smooth, Frame frame = kSixMp) {
    return perFile<Bytes>(mosaic, frame, [](Mosaic m, Frame f) {
        fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
        const std::array<uint16_t, 13> sensor = sensorRecord(f);
        std::copy(sensor.begin(), sensor.end(), spec.sensor.begin());
        return jc2_files::jc2HostFile(spec, sensorSamples(m, f));
    });
}

// A JA1 camera's file that the whole develop takes (the JA1 tests' develop
// table and shot record, the camera's white-balance record).
inline const Bytes &ja1File(Mosaic mosaic, Frame frame = kSixMp) {
    return perFile<Bytes>(mosaic, frame, [](Mosaic m, Frame f) {
        fixtures::OlderTrwSpec spec = ja1_tests::developableSpec(fixtures::ja1TrwSpec());
        const std::array<uint16_t, 13> sensor = sensorRecord(f);
        std::copy(sensor.begin(), sensor.end(), spec.sensor.begin());
        spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
        spec.words[0x0032] =
            fixtures::wordsOf(fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord()));
        return ja1_tests::ja1HostFile(
            spec, f.width, f.height,
            fixtures::encodeTrwSensor(sensorSamples(m, f), f.width + 8u, f.height + 8u));
    });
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

// The JB1 camera's TR2 file, with a grey thumbnail strip.
inline const Bytes &jb1File(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return fixtures::jb1Tr2File(
            fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE31), jb1Strip(m),
            fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); }));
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

} // namespace older_files

#endif
