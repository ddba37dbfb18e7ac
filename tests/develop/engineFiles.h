// The real engines' files the develop library's suites develop: for its
// lifetime a scope in which the kit finds the real engines (the kit's
// output folder) first, and a file of each engine's camera with a
// patterned or a flat image, written by the fixture writers.
#ifndef KV_TESTS_DEVELOP_ENGINE_FILES_H
#define KV_TESTS_DEVELOP_ENGINE_FILES_H

#include "JD1/jd1Records.h"
#include "colourSceneFixtures.h"
#include "heapFileFixtures.h"
#include "ja1DevelopSupport.h"
#include "ja1Fixtures.h"
#include "jb1Fixtures.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "rawObjectFixtures.h"
#include "tqDvlp.h"
#include "trwSensorFixtures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace engine_files {

using Bytes = std::vector<uint8_t>;

// For its lifetime the kit finds the real engines first.
struct RealEngines {
    RealEngines() {
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
    }
    ~RealEngines() { unsetenv("KV_HOST_PROGRAM_DIR"); }
};

// A JF1 file of the first model: a flat field (samples 400 above the black
// levels) or a pattern, and a style block when one is given.
inline Bytes jf1File(bool flat, const std::optional<Bytes> &styleBlock = std::nullopt) {
    std::vector<uint16_t> samples(64 * 48, 912);
    if (!flat)
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                samples[y * 64 + x] = uint16_t(700 + (y * 53 + x * 29) % 2400);
    fixtures::RawFileOptions options =
        fixtures::jf1DevelopOptions(fixtures::model::kJF1[0], samples);
    options.styleBlock = styleBlock;
    return fixtures::rawTr2File(options);
}

// A JA1 camera's TRW file: a sensor of 136 x 104 whose image is the
// 120 x 96 from (8, 4), a mask of columns 0 to 3 at 128 and every other
// sample sample(x, y) (the flat field: 528, 400 above the black). The develop table is the JA1
// tests' usable one (codes in their tables, tone curves near the
// identity), the shot record is 276, 1 and zeros,
// the sensitivity code 100, the gain key -1 (gains as given), the automatic
// white balance and levels 0 at capture; the image information gives the
// library the image's size. The camera's JPEG goes in when one is given.
inline constexpr uint32_t kJa1Width = 120, kJa1Height = 96;

inline Bytes ja1File(const std::function<uint16_t(uint32_t x, uint32_t y)> &sample,
                     const Bytes &embeddedJpeg = {}) {
    fixtures::OlderTrwSpec spec = fixtures::ja1TrwSpec();
    const std::array<uint16_t, 13> sensor = {34, 136, 104, 0, 0, 8, 4, 127, 99, 0, 0, 4, 103};
    std::copy(sensor.begin(), sensor.end(), spec.sensor.begin());
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    spec = ja1_tests::developableSpec(spec);
    std::vector<uint16_t> samples(136 * 104);
    for (uint32_t y = 0; y < 104; ++y)
        for (uint32_t x = 0; x < 136; ++x) samples[y * 136 + x] = x < 4 ? 128 : sample(x, y);
    return ja1_tests::ja1HostFile(spec, kJa1Width, kJa1Height,
                                  fixtures::encodeTrwSensor(samples, 136, 104), embeddedJpeg);
}

// A JD1 record 68: the engine's built-in default record (node codes its
// stages accept) with the JD family's unit colour tables of the fixtures
// at the JD1 place of the tables.
inline Bytes jd1ColorData() {
    const kv::ByteView d = kv::img::jd1::defaultColorData();
    Bytes b(d.data(), d.data() + d.size());
    fixtures::putJdColorTables(b, 2686);
    return b;
}

// A pattern of sensor samples from `base` up: neighbouring sites of one
// colour differ, so a row or column taken from the wrong place shows.
inline uint16_t patternSample(uint32_t x, uint32_t y, uint32_t base) {
    return uint16_t(base + (y * 53 + x * 29) % 1200);
}

using SampleFn = std::function<uint16_t(uint32_t x, uint32_t y)>;

// The 64 x 48 sensor samples of the TR2 files of the JE, JD and JF
// engines, row by row.
inline std::vector<uint16_t> tr2Samples(const SampleFn &sample) {
    std::vector<uint16_t> samples(64 * 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples[y * 64 + x] = sample(x, y);
    return samples;
}

inline std::vector<uint16_t> tr2Pattern(uint32_t base) {
    return tr2Samples([base](uint32_t x, uint32_t y) { return patternSample(x, y, base); });
}

// The colour scene over a sensor of width x height seen through a mosaic
// cell, from `black` up by `span`.
inline SampleFn colourScene(uint32_t width, uint32_t height, fixtures::MosaicCell cell,
                            uint16_t black, uint16_t span) {
    const fixtures::ColourScene scene{width, height, cell, black, span};
    return [scene](uint32_t x, uint32_t y) { return fixtures::colourSceneSample(scene, x, y); };
}

// A JE2 file of the pattern from 700 whose trailer stores develop
// parameters (a colour-temperature white balance), which making its object
// reads through the parser.
inline Bytes je2FileWithStoredParameters() {
    Bytes stored(fixtures::kDevelopParamsSize, 0);
    const int32_t temperatureMode = KVDEV_WB_COLOR_TEMP;
    std::memcpy(&stored[28], &temperatureMode, sizeof temperatureMode);
    fixtures::RawFileOptions options =
        fixtures::jeDevelopOptions(fixtures::model::kJE2, tr2Pattern(700));
    options.developParams = stored;
    return fixtures::rawTr2File(options);
}

inline fixtures::RawFileOptions jd1Options(const std::vector<uint16_t> &samples) {
    fixtures::RawFileOptions options = fixtures::jd1DevelopOptions(samples, false);
    options.recordBytes[68] = jd1ColorData();
    return options;
}

inline Bytes jd1File(const std::vector<uint16_t> &samples) {
    return fixtures::rawTr2File(jd1Options(samples));
}

inline Bytes jb1PatternFile(uint32_t base = 900) {
    const Bytes sensor =
        fixtures::jb1SensorStrip(fixtures::kJb1ModelE01, [base](uint32_t x, uint32_t y) {
            return patternSample(x, y, base);
        });
    const Bytes thumbnail =
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); });
    return fixtures::jb1Tr2File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01), sensor,
                                thumbnail);
}

// A JC2 file whose samples are sample(x, y) above each site's black level,
// with the camera's JPEG when one is given.
inline Bytes jc2File(const SampleFn &sample, const Bytes &embeddedJpeg = {}) {
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    std::vector<uint16_t> samples = jc2_files::flatSamples(spec, 0);
    const uint32_t width = spec.sensor[1];
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(samples[i] + sample(uint32_t(i % width), uint32_t(i / width)));
    return jc2_files::jc2HostFile(spec, samples, embeddedJpeg);
}

// The JC2 sensor's width and height.
inline std::array<uint32_t, 2> jc2SensorSize() {
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    return {spec.sensor[1], spec.sensor[2]};
}

inline Bytes jc2PatternFile(uint32_t base = 2000) {
    return jc2File([base](uint32_t x, uint32_t y) { return patternSample(x, y, base); });
}

// A JC1 file of the size the library reports for every JC1 file, its
// samples the pattern from `base` up.
inline Bytes jc1PatternFile(uint32_t base = 1000) {
    return jc1_files::jc1HostFile(
        jc1_files::hostSized([base](uint32_t x, uint32_t y) { return patternSample(x, y, base); }));
}

} // namespace engine_files

#endif
