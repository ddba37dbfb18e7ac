// The JD1 engine through its entry points: creation statuses and the
// object it fills (records, sizes, unpacked values and the first 42 shot
// values), the request checks of the develop entry over its stages, the
// click coefficients coming back, and a request without parameters taking
// the file's own only when they begin with a word that is not 0.
#include "JD1/jd1Engine.h"

#include "../core/engineObject.h"
#include "JD1/jd1Records.h"
#include "core/engineRawObject.h"
#include "deImg.h"
#include "hostStream.h"
#include "rawObjectFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kv::img;
using fixtures::Bytes;
using testing_support::HostStream;

namespace {

constexpr uint32_t kSensorWidth = 64, kSensorHeight = 48;
constexpr int32_t kWidth = 56, kHeight = 44; // the crop, which is the image

// A flat field 400 above the engine's black of 128.
std::vector<uint16_t> flat() { return std::vector<uint16_t>(kSensorWidth * kSensorHeight, 528); }

Bytes jd1File(bool sliced = false) {
    return fixtures::rawTr2File(fixtures::jd1DevelopOptions(flat(), sliced));
}

using Engine = core_engine_test::EngineObject<DEImg_CreateJD1RawObject, DEImg_DisposeJD1RawObject>;

using core_engine_test::regionOf;

std::unique_ptr<EngineDevParams> validParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    EngineDevParamBlock &b = p->block;
    b.colorTemperature = 5200;
    b.preset = 1;
    b.colorSpace = 1;
    return p;
}

using core_engine_test::withRawStripTag;

// ---------------------------------------------------------------------------
// Creation

// 0 for a whole file (sliced or not, with or without record 68); 2 for a
// main image strip of offset or length 0; 96 for the refused model and for
// a file without its sensor record (record 66); the parser's status for a
// file it cannot locate a main image in. Nothing is handed out on failure.
TEST(Jd1Engine, CreationStatuses) {
    const fixtures::RawFileOptions options = fixtures::jd1DevelopOptions(flat());
    const Bytes file = fixtures::rawTr2File(options);
    const auto strip = uint32_t(options.rawStripBytes->size());
    fixtures::RawFileOptions refused = options;
    refused.modelName = "Tavex ORV-8ZX";
    fixtures::RawFileOptions near = options;
    near.modelName = "Tavex ORV-8Z";
    fixtures::RawFileOptions without66 = options;
    without66.recordBytes.erase(66);
    fixtures::RawFileOptions noStrip = options;
    noStrip.rawStrip = false;
    const Bytes notRaw(64, 0x5A);
    struct Case {
        const char *name;
        Bytes file;
        bool failed;    // a status other than 0
        int32_t status; // when known
    } cases[] = {
        {"whole", file, false, 0},
        {"sliced", jd1File(true), false, 0},
        {"another model name", fixtures::rawTr2File(near), false, 0},
        {"strip of length 0", withRawStripTag(file, 279, 0, strip), true, 2},
        {"strip at offset 0", withRawStripTag(file, 273, 0, strip), true, 2},
        {"refused model name", fixtures::rawTr2File(refused), true, 96},
        {"without record 66", fixtures::rawTr2File(without66), true, 96},
        {"without a raw strip", fixtures::rawTr2File(noStrip), true, -1},
        {"not a raw file", notRaw, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(c.file);
        if (c.status >= 0) {
            EXPECT_EQ(engine.createStatus(), c.status);
        }
        EXPECT_EQ(engine.createStatus() != 0, c.failed);
        EXPECT_EQ(engine.handle() == nullptr, c.failed);
    }
}

// The object made at creation holds JD1's records: its sizes, the sensor
// record twice, the image size, the built-in default record in place of a
// missing record 68 (its first word is its size) and the first 42 values of
// maker-note tag 4, the rest 0.
TEST(Jd1Engine, CreationFillsTheObjectWithJd1Records) {
    fixtures::RawFileOptions options = fixtures::jd1DevelopOptions(flat());
    options.shotSettings = {{2, 0xFFF8}, {5, 40}, {41, 9}, {42, 11}, {60, 13}};
    Engine engine(fixtures::rawTr2File(options));
    ASSERT_EQ(engine.createStatus(), 0);
    core::CEngineRawObject &o = engine.object();
    const core::RawInfoBlock &info = o.info;
    EXPECT_EQ(o.camParams().sizes().packedColorData, 4872u);
    EXPECT_EQ(o.camParams().sizes().cameraRecord, 1306u);
    EXPECT_EQ(o.camParams().sizes().unpackedParams, 5696u);
    EXPECT_EQ(info.sensor[core::sensor::Width], kSensorWidth);
    EXPECT_EQ(info.savedSensor[core::sensor::CropRight], 59);
    EXPECT_EQ(info.savedImage.width, uint32_t(kWidth));
    EXPECT_EQ(info.savedImage.height, uint32_t(kHeight));
    uint16_t first = 0;
    std::memcpy(&first, info.packedColorData, 2);
    EXPECT_EQ(first, 4872);
    EXPECT_EQ(info.shot[2], 0xFFF8);
    EXPECT_EQ(info.shot[5], 40);
    EXPECT_EQ(info.shot[41], 9);
    EXPECT_EQ(info.shot[42], 0);
    EXPECT_EQ(info.shot[60], 0);
}

// ---------------------------------------------------------------------------
// The develop entry

struct Developed {
    int32_t status;
    Bytes bytes;
};

Developed develop(Engine &engine, int32_t mode, EngineRegion region, int32_t kind = 4,
                  EngineDevParams *params = nullptr) {
    HostStream out;
    auto own = validParams();
    Developed d;
    d.status = DEImg_DevelopJD1(engine.handle(), mode, region, kind,
                                params != nullptr ? params : own.get(), out.stream());
    d.bytes = out.data();
    return d;
}

// The request checks: output kinds by their low byte, regions against the
// image (and, at a reduced scale, against the scaled crop), scales clamped,
// a 16-bit develop below full size or of a thumbnail refused; the bytes
// written are the rows the request asks for.
TEST(Jd1Engine, RequestChecks) {
    constexpr int32_t W = kWidth, H = kHeight;
    struct Case {
        const char *name;
        int32_t mode;
        EngineRegion region;
        int32_t kind;
        int32_t status;
        size_t bytes;
    } cases[] = {
        {"full", 0, regionOf(0, 0, 0, 0), 4, 0, size_t(W) * H * 3},
        {"full, 16-bit", 0, regionOf(0, 0, 0, 0), 7, 0, size_t(W) * H * 6},
        {"kind 0x187 is 0x87", 0, regionOf(0, 0, 0, 0), 0x187, 0, size_t(W) * H * 3},
        {"kind 5", 0, regionOf(0, 0, 0, 0), 5, 96, 0},
        {"kind 0x84", 0, regionOf(0, 0, 0, 0), 0x84, 96, 0},
        {"right at the last column", 2, regionOf(W - 8, W - 1, 0, 9), 4, 0, 8 * 10 * 3},
        {"right = W", 2, regionOf(0, W, 0, 0), 4, 96, 0},
        {"bottom = H", 2, regionOf(0, 0, 0, H), 4, 96, 0},
        {"left above right", 2, regionOf(5, 4, 0, 0), 4, 96, 0},
        {"negative left", 2, regionOf(-1, 4, 0, 4), 4, 96, 0},
        {"zero-width region is the whole crop", 2, regionOf(5, 5, 0, 9), 0x87, 0,
         size_t(W) * H * 3},
        {"scale 0 is 1: no image left", 0, regionOf(0, 0, 0, 0, 0), 4, 96, 0},
        {"scale 5000 is 4096", 0, regionOf(0, 0, 0, 0, 5000), 4, 0, size_t(W) * H * 3},
        {"region past the scaled crop", 0, regionOf(0, W - 1, 0, H - 1, 2048), 4, 96, 0},
        {"region inside the scaled crop", 0, regionOf(2, 11, 1, 8, 2048), 4, 0, 10 * 8 * 3},
        {"16-bit at 1/8", 0, regionOf(0, 0, 0, 0, 512), 7, 96, 0},
        {"16-bit thumbnail", 1, regionOf(0, 0, 0, 0), 7, 96, 0},
        {"thumbnail", 1, regionOf(0, 0, 0, 0), 4, 0, 160 * 120 * 3},
        {"mode 3 is a thumbnail", 3, regionOf(0, 0, 0, 0), 4, 0, 160 * 120 * 3},
        {"mode 7 writes no rows", 7, regionOf(0, 0, 0, 0), 4, 0, 0},
        {"mode 9 is mode 8: no rows", 9, regionOf(0, 0, 0, 0), 4, 0, 0},
    };
    Engine engine(jd1File());
    ASSERT_EQ(engine.createStatus(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Developed d = develop(engine, c.mode, c.region, c.kind);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.bytes.size(), c.bytes);
    }
    HostStream out;
    auto params = validParams();
    EXPECT_EQ(DEImg_DevelopJD1(nullptr, 0, regionOf(0, 0, 0, 0), 4, params.get(), out.stream()),
              96);
    EXPECT_EQ(DEImg_UnFocusJD1RawObject(nullptr), 96);
    EXPECT_EQ(DEImg_DisposeJD1RawObject(nullptr), 96);
    EXPECT_EQ(DEImg_ReplaceStreamOfJD1Raw(nullptr, nullptr), 96);
}

// The caller's click block: a valid one comes back as it was handed in; an
// invalid one comes back filled with the develop's coefficients, by modes
// 8 and 9 (which develop no rows) alike and by a full develop. The caller's
// record is written: +84 becomes 1, +4 and +88 become 0.
TEST(Jd1Engine, ClickBlockRoundTrip) {
    Engine engine(jd1File());
    ASSERT_EQ(engine.createStatus(), 0);

    auto handedIn = validParams();
    handedIn->block.wbMode = -1;
    handedIn->block.clickPoint = fixtures::clickPoint(20, 16);
    handedIn->block.clickWb = {1, {1900, 1024, 1024, 1300}};
    handedIn->block.developRecord = 5;
    handedIn->block.reservedWord = 6;
    handedIn->block.internalWord = 0;
    const ClickWbBlock before = handedIn->block.clickWb;
    ASSERT_EQ(develop(engine, 0, regionOf(0, 0, 0, 0), 4, handedIn.get()).status, 0);
    EXPECT_EQ(std::memcmp(&handedIn->block.clickWb, &before, sizeof before), 0);
    EXPECT_EQ(+handedIn->block.developRecord, 0);
    EXPECT_EQ(+handedIn->block.reservedWord, 0);
    EXPECT_EQ(+handedIn->block.internalWord, 1);

    ClickWbBlock filled[3];
    const int32_t modes[3] = {8, 9, 0};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(modes[k]);
        auto params = validParams();
        ASSERT_EQ(develop(engine, modes[k], regionOf(0, 0, 0, 0), 4, params.get()).status, 0);
        filled[k] = params->block.clickWb;
        EXPECT_EQ(filled[k].valid, 1);
        for (int32_t c : filled[k].coefficients) EXPECT_GT(c, 0);
    }
    EXPECT_EQ(std::memcmp(&filled[0], &filled[1], sizeof filled[0]), 0);
}

// A request without parameters (valid flag 0) takes the file's own only
// when they begin with a 32-bit word that is not 0 (the JD2 engine whenever
// the file holds them); on a file without them the caller's block stays,
// its valid flag 0, and the develop resolves it as a record that is not
// valid.
TEST(Jd1Engine, FileParamsTakenOnlyWithANonZeroLeadingWord) {
    Bytes stored(400, 0);
    EXPECT_FALSE(jd1::engineStages().TakesFileParams(kv::ByteView(stored.data(), stored.size())));
    stored[3] = 1;
    EXPECT_TRUE(jd1::engineStages().TakesFileParams(kv::ByteView(stored.data(), stored.size())));
    EXPECT_FALSE(jd1::engineStages().TakesFileParams(kv::ByteView()));

    Engine engine(jd1File());
    ASSERT_EQ(engine.createStatus(), 0);
    auto params = validParams();
    params->valid = 0;
    params->block.exposure = -3;
    ASSERT_EQ(develop(engine, 7, regionOf(0, 0, 0, 0), 4, params.get()).status, 0);
    EXPECT_EQ(+params->valid, 0);
    EXPECT_EQ(+params->block.exposure, -3);
}

} // namespace
