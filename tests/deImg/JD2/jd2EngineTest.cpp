// The JD2 engine through its entry points and its own stages: creation
// statuses and the resolution of the develop record as case tables, the
// request checks of the develop entry, the raw plane's one black level and
// sliced move, the processing window at crop column 0, region develops at
// the sensor's edge at every reduced scale range.
#include "JD2/jd2Engine.h"

#include "../core/engineObject.h"
#include "core/engineRawObject.h"
#include "deImg.h"
#include "hostStream.h"
#include "jd/paramResolve.h"
#include "losslessJpegWriter.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace kv::img;
using fixtures::Bytes;
using testing_support::HostStream;

namespace {

constexpr uint32_t kSensorWidth = 64, kSensorHeight = 48;

// A flat sample of the fixture files: 400 above the engine's black level.
std::vector<uint16_t> flat() { return std::vector<uint16_t>(kSensorWidth * kSensorHeight, 528); }

fixtures::RawFileOptions jd2Options(std::vector<uint16_t> samples = flat()) {
    return fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, samples);
}

using Engine = core_engine_test::EngineObject<DEImg_CreateJD2RawObject, DEImg_DisposeJD2RawObject>;

using core_engine_test::regionOf;

std::unique_ptr<EngineDevParams> validParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    EngineDevParamBlock &b = p->block;
    b.wbMode = 0;
    b.colorTemperature = 5200;
    b.preset = 1;
    b.colorSpace = 1;
    for (EngineToneCurve &c : b.toneCurves) c.count = 0;
    return p;
}

struct Developed {
    int32_t status;
    Bytes bytes;
};

Developed develop(Engine &engine, int32_t mode, EngineRegion region, int32_t kind = 4) {
    HostStream out;
    auto params = validParams();
    Developed d;
    d.status = DEImg_DevelopJD2(engine.handle(), mode, region, kind, params.get(), out.stream());
    d.bytes = out.data();
    return d;
}

// ---------------------------------------------------------------------------
// Creation and resolution

using core_engine_test::withRawStripTag;

// A main image whose strip has offset or length 0 cannot be developed (2);
// the refused model keeps its 96.
TEST(Jd2Engine, CreationStatuses) {
    const fixtures::RawFileOptions options = jd2Options();
    const Bytes file = fixtures::rawTr2File(options);
    const auto strip = uint32_t(options.rawStripBytes->size());
    fixtures::RawFileOptions refused = options;
    refused.modelName = "Tavex ORV-8ZX";
    fixtures::RawFileOptions without68 = options;
    without68.recordBytes.erase(68);
    struct Case {
        const char *name;
        Bytes file;
        int32_t status;
    } cases[] = {
        {"whole", file, 0},
        {"without record 68", fixtures::rawTr2File(without68), 0},
        {"strip of length 0", withRawStripTag(file, 279, 0, strip), 2},
        {"strip at offset 0", withRawStripTag(file, 273, 0, strip), 2},
        {"refused model name", fixtures::rawTr2File(refused), 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(c.file);
        EXPECT_EQ(engine.createStatus(), c.status);
    }
}

// Record 69's seven triples {matrix, tone, colour space} at words 3p - 2.. 3p
// and the white-balance record at capture with its word 2 (second level)
// and word 10 (preset).
core::RawInfoBlock presetInfo(uint16_t presetAtCapture, uint16_t levelBAtCapture) {
    core::RawInfoBlock info;
    const auto put = [](uint8_t *payload, uint32_t word, int32_t v) {
        const auto u = uint16_t(v);
        std::memcpy(payload + 2 * word, &u, 2);
    };
    for (int32_t p = 1; p <= 7; ++p) {
        put(info.record69, uint32_t(3 * p - 2), p % 2 == 0 ? -2 : 1); // matrix level
        put(info.record69, uint32_t(3 * p - 1), p == 3 ? -1 : 2);     // tone level
        put(info.record69, uint32_t(3 * p), p == 1 ? 1 : 2);          // colour space
    }
    put(info.wbAtCapture, 10, presetAtCapture);
    put(info.wbAtCapture, 2, levelBAtCapture);
    return info;
}

TEST(Jd2Engine, ResolutionOfPresetsLevelsAndStyle) {
    constexpr int32_t kCapture = -10;
    struct Case {
        const char *name;
        bool valid;
        int32_t preset, colorSpace, toneLevel, matrixLevel, levelB, styleMode;
        uint16_t presetAtCapture, levelBAtCapture;
        // Expected.
        int32_t ePreset, eColorSpace, eTone, eMatrix, eLevelB, eStyle;
    } cases[] = {
        {"invalid record: preset 9 at capture is 1 with its triple", false, 0, 0, 0, 0, 0, 0, 9, 3,
         1, 1, 2, 1, 3, 0},
        {"invalid record: preset 4 at capture", false, 0, 0, 0, 0, 0, 0, 4, 3, 4, 2, 2, -2, 3, 0},
        {"host preset 3, colour space at capture", true, 3, kCapture, 1, 0, 0, 0, 1, 0, 3, 2, 1, 0,
         0, 0},
        {"host preset 3, all three at capture", true, 3, kCapture, kCapture, kCapture, 0, 0, 1, 0,
         3, 2, -1, 1, 0, 0},
        {"host preset 12 counts as 1", true, 12, kCapture, kCapture, kCapture, 0, 0, 4, 0, 1, 1, 2,
         1, 0, 0},
        {"host preset -3 counts as 1", true, -3, kCapture, 0, 0, 0, 0, 4, 0, 1, 1, 0, 0, 0, 0},
        {"preset at capture 0 counts as 1", true, kCapture, kCapture, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0,
         0, 0},
        {"level B 5 stays", true, 1, 1, 0, 0, 5, 0, 1, 0, 1, 1, 0, 0, 5, 0},
        {"level B 6 is 0", true, 1, 1, 0, 0, 6, 0, 1, 0, 1, 1, 0, 0, 0, 0},
        {"level B -1 is 0", true, 1, 1, 0, 0, -1, 0, 1, 0, 1, 1, 0, 0, 0, 0},
        {"level B at capture 5", true, 1, 1, 0, 0, kCapture, 0, 1, 5, 1, 1, 0, 0, 5, 0},
        {"level B at capture 7 is 0", true, 1, 1, 0, 0, kCapture, 0, 1, 7, 1, 1, 0, 0, 0, 0},
        {"style mode passes unbounded", true, 1, 1, 0, 0, 0, 9, 1, 0, 1, 1, 0, 0, 0, 9},
        {"style mode at capture stays", true, 1, 1, 0, 0, 0, kCapture, 1, 0, 1, 1, 0, 0, 0,
         kCapture},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const core::RawInfoBlock info = presetInfo(c.presetAtCapture, c.levelBAtCapture);
        auto params = validParams();
        params->valid = c.valid ? 1 : 0;
        EngineDevParamBlock &b = params->block;
        b.preset = c.preset;
        b.colorSpace = c.colorSpace;
        b.toneLevel = c.toneLevel;
        b.matrixLevel = c.matrixLevel;
        b.levelB = c.levelB;
        b.styleMode = c.styleMode;
        b.altOption1 = 17;
        ASSERT_TRUE(jd::resolveParamsJD(info, *params).ok());
        EXPECT_EQ(+b.preset, c.ePreset);
        EXPECT_EQ(+b.colorSpace, c.eColorSpace);
        EXPECT_EQ(+b.toneLevel, c.eTone);
        EXPECT_EQ(+b.matrixLevel, c.eMatrix);
        EXPECT_EQ(+b.levelB, c.eLevelB);
        EXPECT_EQ(+b.styleMode, c.eStyle);
        EXPECT_EQ(+b.altOption1, c.valid ? 17 : 0);
    }
}

// ---------------------------------------------------------------------------
// The develop entry

// The core's checks of a request, through this engine's entry and stages:
// bad output kinds and regions are refused (96), scales are clamped, and a
// 16-bit develop below full size or of a thumbnail is refused.
TEST(Jd2Engine, RequestChecks) {
    constexpr int32_t W = 56, H = 44;
    struct Case {
        const char *name;
        int32_t mode;
        EngineRegion region;
        int32_t kind;
        int32_t status;
    } cases[] = {
        {"full", 0, regionOf(0, 0, 0, 0), 4, 0},
        {"full, 16-bit", 0, regionOf(0, 0, 0, 0), 7, 0},
        {"kind 5", 0, regionOf(0, 0, 0, 0), 5, 96},
        {"kind 0x84", 0, regionOf(0, 0, 0, 0), 0x84, 96},
        {"right = W", 0, regionOf(0, W, 0, 0), 4, 96},
        {"bottom = H", 0, regionOf(0, 0, 0, H), 4, 96},
        {"left above right", 0, regionOf(5, 4, 0, 0), 4, 96},
        {"scale 0 is 1: no image left", 0, regionOf(0, 0, 0, 0, 0), 4, 96},
        {"scale 5000 is 4096", 0, regionOf(0, 0, 0, 0, 5000), 4, 0},
        {"reduced scale, full-size region", 0, regionOf(0, W - 1, 0, H - 1, 2048), 4, 96},
        {"16-bit at 1/8", 0, regionOf(0, 0, 0, 0, 512), 7, 96},
        {"16-bit thumbnail", 1, regionOf(0, 0, 0, 0), 7, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(fixtures::rawTr2File(jd2Options()));
        ASSERT_EQ(engine.createStatus(), 0);
        const Developed d = develop(engine, c.mode, c.region, c.kind);
        EXPECT_EQ(d.status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(d.bytes.empty());
        }
    }
    HostStream out;
    auto params = validParams();
    EXPECT_EQ(DEImg_DevelopJD2(nullptr, 0, regionOf(0, 0, 0, 0), 4, params.get(), out.stream()),
              96);
}

// A click white balance reads the decoded plane around its point; a click
// without a point cannot be read and ends the develop with 96 (the
// calculator itself carries on with the resolved gains).
TEST(Jd2Engine, ClickWhiteBalance) {
    struct Case {
        const char *name;
        int32_t clickPoint;
        int32_t status;
    } cases[] = {
        {"point inside", 20 << 16 | 16, 0},
        {"no point", 0x7FFFFFFF, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(fixtures::rawTr2File(jd2Options()));
        ASSERT_EQ(engine.createStatus(), 0);
        HostStream out;
        auto params = validParams();
        params->block.wbMode = -1;
        params->block.clickPoint = c.clickPoint;
        EXPECT_EQ(DEImg_DevelopJD2(engine.handle(), 0, regionOf(0, 0, 0, 0), 4, params.get(),
                                   out.stream()),
                  c.status);
        EXPECT_EQ(out.data().empty(), c.status != 0);
    }
}

// ---------------------------------------------------------------------------
// The raw plane and the develop geometry

std::vector<uint16_t> planeOf(kvlStream *stream, uint32_t samples) {
    int32_t err = 0;
    stream->Seek(stream->context, KVL_SEEK_SET, 0, &err);
    std::vector<uint16_t> plane(samples);
    uint32_t length = samples * 2;
    stream->Read(stream->context, plane.data(), &length, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(length, samples * 2);
    return plane;
}

// Samples around the black level: 0 to 278 by row and column.
uint16_t darkSample(uint32_t y, uint32_t x) { return uint16_t(2 * ((x + 5 * y) % 140)); }

// One black level of 128 for every position, whatever the camera record
// holds, differences below it stored as 0; a sliced strip is moved down one
// line whatever its CFA code (line 0 keeps the first decoded line).
TEST(Jd2Engine, RawPlaneTakesOneBlackLevelAndTheSlicedMove) {
    std::vector<uint16_t> image;
    for (uint32_t y = 0; y < kSensorHeight; ++y)
        for (uint32_t x = 0; x < kSensorWidth; ++x) image.push_back(darkSample(y, x));
    const auto less128 = [](uint16_t v) { return uint16_t(std::max(int32_t(v) - 128, 0)); };
    for (bool sliced : {false, true}) {
        for (uint32_t cfa : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << (sliced ? "sliced" : "plain") << ", CFA " << cfa);
            fixtures::RawFileOptions options = jd2Options(
                sliced ? fixtures::slicedStreamOrder(image, kSensorWidth, kSensorHeight, 1, 32, 32)
                       : image);
            options.cfaPattern = cfa;
            if (sliced) options.slices = std::vector<uint32_t>{1, 32, 32};
            Engine engine(fixtures::rawTr2File(options));
            ASSERT_EQ(engine.createStatus(), 0);
            kvlStream *plane = nullptr;
            ASSERT_TRUE(jd2::engineStages().LoadRawPlane(engine.object(), &plane).ok());
            const std::vector<uint16_t> got = planeOf(plane, kSensorWidth * kSensorHeight);
            for (uint32_t y = 0; y < kSensorHeight; ++y) {
                const uint32_t from = sliced && y > 0 ? y - 1 : y;
                for (uint32_t x = 0; x < kSensorWidth; ++x)
                    ASSERT_EQ(got[y * kSensorWidth + x], less128(darkSample(from, x)))
                        << y << " " << x;
            }
        }
    }
}

// A crop from the sensor's first column and line to `right` and `bottom`.
fixtures::RawFileOptions edgeCropOptions(uint16_t right, uint16_t bottom,
                                         std::vector<uint16_t> samples = flat()) {
    fixtures::RawFileOptions options = jd2Options(std::move(samples));
    fixtures::SensorGeometry g;
    g.cropLeft = 0;
    g.cropTop = 0;
    g.cropRight = right;
    g.cropBottom = bottom;
    options.recordBytes[66] = fixtures::sensorRecord(g);
    options.width = uint16_t(right + 1);
    options.height = uint16_t(bottom + 1);
    return options;
}

// At full scale the window runs from the region's first column less 2 to
// its last plus 2 (bit 0 cleared), held to the line: a region at crop column
// 0 begins at 0. 16-bit rows, which are developed without margin columns.
TEST(Jd2Engine, FullScaleWindowAtCropColumnZero) {
    struct Case {
        const char *name;
        EngineRegion region;
        int32_t first, last;
    } cases[] = {
        {"region at column 0", regionOf(0, 9, 0, 9), 0, 10},
        {"region inside", regionOf(11, 20, 0, 9), 8, 22},
        {"region at the last column", regionOf(50, 63, 4, 9), 48, 63},
        {"whole crop", regionOf(0, 0, 0, 0), 0, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(fixtures::rawTr2File(edgeCropOptions(kSensorWidth - 1, kSensorHeight - 1)));
        ASSERT_EQ(engine.createStatus(), 0);
        const core_engine_test::ObservedStages observed(engine.object());
        const Developed d = develop(engine, 2, c.region, 7);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(observed.firstColumn, c.first);
        EXPECT_EQ(observed.lastColumn, c.last);
    }
}

// Region develops at the sensor's edges at every scale range: the
// decimation bodies read two lines and two columns around their input and
// stay inside the cached planes (AddressSanitizer watches the reads). The
// fixture's crop leaves four columns and two lines of the sensor on each
// side, which the crop's move by one row and one column at reduced scales
// needs.
TEST(Jd2Engine, SensorEdgeRegionsAtEveryScaleRange) {
    std::vector<uint16_t> ramp;
    for (uint32_t y = 0; y < kSensorHeight; ++y)
        for (uint32_t x = 0; x < kSensorWidth; ++x) ramp.push_back(uint16_t(300 + 8 * x + 4 * y));
    constexpr int32_t kCropWidth = 56, kCropHeight = 44;
    Engine engine(fixtures::rawTr2File(jd2Options(std::move(ramp))));
    ASSERT_EQ(engine.createStatus(), 0);
    for (int32_t scale : {3000, 2048, 1500, 1024, 700, 512, 400}) {
        const int32_t sw = kCropWidth * scale / 4096, sh = kCropHeight * scale / 4096;
        for (const EngineRegion &r :
             {regionOf(0, 2, 0, 2, scale), regionOf(sw - 3, sw - 1, sh - 3, sh - 1, scale),
              regionOf(0, 0, 0, 0, scale)}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", left " << +r.left);
            const Developed d = develop(engine, 2, r);
            EXPECT_EQ(d.status, 0);
            const bool whole = r.right == 0;
            const size_t width = whole ? size_t(sw) : 3, height = whole ? size_t(sh) : 3;
            EXPECT_EQ(d.bytes.size(), width * height * 3);
        }
    }
}

} // namespace
