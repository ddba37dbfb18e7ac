// The JC2 develop entry on JC2 files from the fixture writers: the caller's
// record as it comes back, the camera's values, progress, cancel with the
// planes it caches, the level of a scale, 16-bit requests, the white-balance
// request without a stream, and the size word every entry point checks.
#include "JC2/jc2Develop.h"

#include "JC2/jc2Pipeline.h"
#include "failingAllocations.h"
#include "jc2DevelopSupport.h"
#include "jc2TestSupport.h"
#include "older/developOutput.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <string>

namespace jc2_tests {
namespace {

using older_tests::region;
using namespace jc2_files;

using testing_support::Call;
namespace size_mode = kv::img::older::size_mode;

// A raw object over a JC2 file behind a host stream.
struct Jc2Object {
    explicit Jc2Object(const OlderTrwSpec &spec = jc2DevelopSpec(),
                       std::function<uint16_t(uint32_t, uint32_t)> sample = {})
        : source(jc2File(spec, sample ? samplesOf(spec, sample) : flatSamples(spec, 1500))) {
        EXPECT_EQ(CreateJC2RawObject(source.stream(), &record), 0);
    }
    ~Jc2Object() {
        if (record != nullptr) {
            EXPECT_EQ(DisposeJC2RawObject(record), 0);
        }
    }
    Jc2Object(const Jc2Object &) = delete;
    Jc2Object &operator=(const Jc2Object &) = delete;

    int32_t develop(uint32_t sizeMode, HostStream *out, EngineDevParamsJC2 *params = nullptr,
                    const EngineRegionOld &at = region(4096), uint32_t kind = 4,
                    DEImgCancelFn cancel = nullptr, uintptr_t argument = 0) {
        return DevelopJC2(record, sizeMode, kind, params, out != nullptr ? out->stream() : nullptr,
                          at, cancel, argument)
            .number();
    }

    HostStream source;
    RawRecord *record = nullptr;
};

TEST(Jc2Develop, RewritesARecordThatIsNotValidAndReturnsTheGainsItUsed) {
    Jc2Object object;
    EngineDevParamsJC2 params{};
    params.head0 = 7;
    params.head4 = 9;
    params.neutral = 1;
    params.levelA = params.matrixLevel = params.levelB = params.toneLevel = 1;
    params.colorSpace = 1;
    params.internalWord = 5;
    params.exposure = 10;
    params.wbMode = 2;
    params.clickX = 33;
    params.wb.valid = 1;
    params.wb.gains[0] = 4000;
    params.wb.colorTemperature = 6100;
    HostStream out;
    ASSERT_EQ(object.develop(size_mode::Full, &out, &params), 0);
    EXPECT_EQ(params.head0, 0);
    EXPECT_EQ(params.valid, 0);
    EXPECT_EQ(params.head4, 9);
    EXPECT_EQ(params.neutral, 0);
    for (int16_t level : {params.levelA, params.matrixLevel, params.levelB, params.toneLevel})
        EXPECT_EQ(level, -10);
    EXPECT_EQ(params.colorSpace, -10);
    EXPECT_EQ(params.exposure, 0);
    EXPECT_EQ(params.wbMode, -10);
    EXPECT_EQ(params.internalWord, 5);
    EXPECT_EQ(int32_t{params.clickX}, 33);
    // The camera's mode 0 takes preset set 0 (1024 each in this file); the
    // given gains were not for that mode.
    EXPECT_EQ(params.wb.valid, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int32_t{params.wb.gains[i]}, 1024) << i;
    EXPECT_EQ(uint32_t{params.wb.colorTemperature}, 6100u);
}

TEST(Jc2Develop, TakesTheCameraValuesOfTheFilesColourSpace) {
    // Levels at capture 1, -1, 2 and -2; a file of the second colour space
    // develops them as 0 and in colour space 1, the first as they are.
    for (uint16_t space : {uint16_t(1), uint16_t(2), uint16_t(0)}) {
        SCOPED_TRACE(space);
        OlderTrwSpec spec = jc2DevelopSpec();
        spec.words[0x10B4] = {space};
        std::vector<uint16_t> &settings = spec.words[0x102D];
        settings[13] = 1;
        settings[14] = uint16_t(-1);
        settings[15] = 2;
        settings[42] = uint16_t(-2);
        RawPropertyBlock block;
        ASSERT_EQ(readBlock(jc2File(spec, flatSamples(spec, 1500)), &block), 0);
        EngineDevParamsJC2 copy{};
        prepareCallerRecord(copy);
        ASSERT_EQ(resolveCopy(block, copy), 0);
        const bool second = space == 2;
        EXPECT_EQ(copy.levelA, second ? 0 : 1);
        EXPECT_EQ(copy.matrixLevel, second ? 0 : -1);
        EXPECT_EQ(copy.levelB, second ? 0 : 2);
        EXPECT_EQ(copy.toneLevel, second ? 0 : -2);
        EXPECT_EQ(copy.colorSpace, second ? 1 : 0);
        // A word of 0 is taken as 1 and written so into the block.
        EXPECT_EQ(kv::img::older::propertySlot(block, 0x10B4)
                      .withOrder(kv::hostByteOrder)
                      .u16(0)
                      .value_or(99),
                  space == 0 ? 1 : space);
        // Values the caller gives stay.
        EngineDevParamsJC2 given{};
        given.valid = 1;
        given.levelA = -1;
        given.colorSpace = 0;
        ASSERT_EQ(resolveCopy(block, given), 0);
        EXPECT_EQ(given.levelA, -1);
        EXPECT_EQ(given.colorSpace, 0);
    }
}

TEST(Jc2Develop, TakesTheTemperatureAtCaptureForAFileShotInModeNine) {
    OlderTrwSpec spec = jc2DevelopSpec();
    spec.wbMode = 9;
    // The temperature at capture: word 9 of record 0x10A8.
    spec.words[0x10A8][9] = 4300;
    Jc2Object camera(spec), given(spec);
    EngineDevParamsJC2 fromCamera{};
    HostStream a, b;
    ASSERT_EQ(camera.develop(size_mode::Full, &a, &fromCamera), 0);
    EXPECT_EQ(uint32_t{fromCamera.wb.colorTemperature}, 4300u);
    EXPECT_EQ(fromCamera.wb.valid, 1);
    // The same develop asked for with mode 9 at 4300 kelvin.
    EngineDevParamsJC2 asked{};
    asked.valid = 1;
    asked.wbMode = 9;
    asked.wb.colorTemperature = 4300;
    ASSERT_EQ(given.develop(size_mode::Full, &b, &asked), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int32_t{fromCamera.wb.gains[i]}, int32_t{asked.wb.gains[i]}) << i;
    EXPECT_EQ(a.data(), b.data());
}

TEST(Jc2Develop, ReportsOneTwoThreeThenThePipelinesStepsAndOneHundredOnce) {
    Jc2Object object;
    HostStream out;
    out.setProgressMode(3);
    ASSERT_EQ(object.develop(size_mode::Full, &out), 0);
    // Crop top 2, height 36: the rows report 13 to 92 (n x 100 / 38).
    const std::vector<uint16_t> expected = {1, 2, 3, 4, 5, 13, 26, 39, 52, 65, 78, 92, 100};
    EXPECT_EQ(out.progressReports(), expected);
    // On a stream of another progress mode only the 100.
    for (uint16_t mode : {uint16_t(0), uint16_t(2)}) {
        HostStream quiet;
        quiet.setProgressMode(mode);
        ASSERT_EQ(object.develop(size_mode::Full, &quiet), 0);
        EXPECT_EQ(quiet.progressReports(), std::vector<uint16_t>{100});
    }
    HostStream none;
    none.setProgressMode(1);
    ASSERT_EQ(object.develop(size_mode::Full, &none), 0);
    EXPECT_TRUE(none.progressReports().empty());
}

uint32_t cancelNow(uintptr_t) { return 4u << 16; }

TEST(Jc2Develop, CancelsAScaledDevelopAfterItsPlanesAreCached) {
    struct Case {
        int16_t scale;
        bool eighth;
    };
    for (const Case &c : {Case{2048, false}, Case{400, true}}) {
        SCOPED_TRACE(c.scale);
        Jc2Object object;
        HostStream out;
        out.setProgressMode(3);
        EXPECT_EQ(object.develop(size_mode::Scaled, &out, nullptr, region(c.scale), 4, cancelNow),
                  131);
        EXPECT_EQ(out.progressReports(), (std::vector<uint16_t>{1, 2}));
        EXPECT_EQ(out.calls(Call::Open), 0);
        EXPECT_NE(object.record->fullPlane, nullptr);
        EXPECT_EQ(object.record->eighthPlane != nullptr, c.eighth);
        // The next develop decodes nothing.
        object.source.resetCalls();
        HostStream again;
        ASSERT_EQ(object.develop(size_mode::Scaled, &again, nullptr, region(c.scale)), 0);
        EXPECT_EQ(object.source.calls(Call::Read), 0);
        EXPECT_FALSE(again.data().empty());
    }
}

// The RGB bytes of a develop.
std::vector<uint8_t> developed(Jc2Object &object, uint32_t sizeMode, int16_t scale) {
    HostStream out;
    EXPECT_EQ(object.develop(sizeMode, &out, nullptr, region(scale)), 0);
    return out.data();
}

TEST(Jc2Develop, DevelopsAScaleAtTheLevelAboveItAndResizesOnlyBetweenLevels) {
    // A textured sensor: each level's image differs.
    const OlderTrwSpec spec = jc2DevelopSpec();
    Jc2Object object(spec, [](uint32_t x, uint32_t y) { return uint16_t(900 + 9 * x + 5 * y); });
    struct Case {
        int16_t scale, level;
    };
    for (const Case &c : {Case{1025, 2048}, Case{1200, 2048}, Case{2730, 2048}, Case{2731, 4096},
                          Case{1024, 1024}, Case{513, 1024}, Case{512, 512}}) {
        SCOPED_TRACE(c.scale);
        PlaneGeometry scaled;
        ASSERT_EQ(MakePlaneGeometry(*object.record->record, uint32_t(c.scale), &scaled), 0);
        const std::vector<uint8_t> image = developed(object, size_mode::Scaled, c.scale);
        ASSERT_EQ(image.size(), size_t{scaled.cropWidth} * scaled.cropHeight * 3);
        const std::vector<uint8_t> atLevel = developed(object, size_mode::Scaled, c.level);
        if (c.scale == c.level || c.scale == 1024) {
            EXPECT_EQ(image, atLevel);
            continue;
        }
        PlaneGeometry level;
        ASSERT_EQ(MakePlaneGeometry(*object.record->record, uint32_t(c.level), &level), 0);
        std::vector<uint8_t> expected(image.size());
        kv::img::older::ResizeRgbBilinear(expected.data(), scaled.cropWidth, scaled.cropHeight,
                                          atLevel.data(), level.cropWidth, level.cropHeight,
                                          1.0f / (float(c.scale) / float(c.level)));
        EXPECT_EQ(image, expected);
    }
    // Scale 1024 is the quarter-size image.
    EXPECT_EQ(developed(object, size_mode::Scaled, 1024),
              developed(object, size_mode::Quarter, 4096));
}

TEST(Jc2Develop, ARegionIsItsPartOfTheWholeImageAtEveryLevel) {
    // Regions at the scales that are levels, from an even and an odd column
    // and row: the region's rows are those rows and columns of the whole
    // image at the scale. The sensor's margins (64 samples around the crop,
    // 8 at level 512) hold the filters' reach, so that the cut plane gives
    // the region the neighbours the whole image has.
    struct Case {
        int16_t scale;
        int32_t left, top, right, bottom;
    } cases[] = {
        {4096, 10, 6, 41, 25}, {4096, 11, 7, 42, 26}, {2048, 4, 2, 19, 13}, {2048, 5, 3, 20, 14},
        {1024, 2, 2, 11, 7},   {1024, 3, 3, 12, 8},   {512, 2, 0, 5, 2},    {512, 3, 1, 6, 3},
    };
    OlderTrwSpec spec = jc2DevelopSpec();
    spec.sensor = {34, 192, 164, 0, 0, 64, 64, 127, 99, 0, 0, 3, 163};
    Jc2Object object(spec,
                     [](uint32_t x, uint32_t y) { return uint16_t(900 + 37 * (x % 7) + 11 * y); });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " from (" << c.left << ", " << c.top << ")");
        HostStream whole, cut;
        whole.recordTransfers();
        cut.recordTransfers();
        ASSERT_EQ(object.develop(size_mode::Scaled, &whole, nullptr, region(c.scale)), 0);
        EngineRegionOld r = region(c.scale);
        r.left = c.left;
        r.top = c.top;
        r.right = c.right;
        r.bottom = c.bottom;
        ASSERT_EQ(object.develop(size_mode::Scaled, &cut, nullptr, r), 0);
        const auto width = size_t(c.right - c.left + 1);
        ASSERT_EQ(cut.writes().size(), size_t(c.bottom - c.top + 1));
        for (size_t y = 0; y < cut.writes().size(); ++y) {
            const std::vector<uint8_t> &from = whole.writes()[size_t(c.top) + y];
            const std::vector<uint8_t> expected(from.begin() + 3 * c.left,
                                                from.begin() + 3 * (size_t(c.left) + width));
            EXPECT_EQ(cut.writes()[y], expected) << "row " << y;
        }
    }
}

TEST(Jc2Develop, RefusesSixteenBitRowsBelowFullSize) {
    Jc2Object object;
    for (uint32_t mode : {size_mode::Scaled, size_mode::Quarter, size_mode::Thumbnail}) {
        SCOPED_TRACE(mode);
        HostStream out;
        out.setProgressMode(3);
        EXPECT_EQ(object.develop(mode, &out, nullptr, region(2048), 7), 96);
        EXPECT_TRUE(out.progressReports().empty());
        EXPECT_EQ(out.calls(Call::Open), 0);
    }
    HostStream full;
    ASSERT_EQ(object.develop(size_mode::Full, &full, nullptr, region(4096), 7), 0);
    EXPECT_EQ(full.data().size(), 64u * 36 * 6);
    HostStream thumbnail;
    ASSERT_EQ(object.develop(size_mode::Thumbnail, &thumbnail), 0);
    EXPECT_EQ(thumbnail.data().size(), 160u * 120 * 3);
}

TEST(Jc2Develop, AnswersTheWhiteBalanceWithoutAStream) {
    Jc2Object object;
    EngineDevParamsJC2 params{};
    EXPECT_EQ(object.develop(size_mode::WbOnly, nullptr, &params), 0);
    EXPECT_EQ(params.wb.valid, 1);
    EXPECT_EQ(int32_t{params.wb.gains[0]}, 1024);
    // Nothing was decoded for it.
    EXPECT_EQ(object.record->fullPlane, nullptr);
    // Every other mode needs the stream.
    EXPECT_EQ(object.develop(size_mode::Full, nullptr, &params), 98);
}

TEST(Jc2Develop, RunningOutOfMemoryAnywhereAnswersAStatus) {
    // The object unfocused before each run, so that the property block is
    // read and the plane decoded again; 0x04000003 is the property reader's
    // no memory.
    const older_tests::AllocationCase cases[] = {
        {"full size", size_mode::Full, 4, region(4096), "1"},
        {"16-bit", size_mode::Full, 7, region(4096), "1"},
        {"resized", size_mode::Scaled, 4, region(3000), "1"},
        {"thumbnail", size_mode::Thumbnail, 4, region(4096), "1"},
        {"16-bit in bands", size_mode::Full, 7, region(4096), "3"},
    };
    Jc2Object object;
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(160 * 120 * 6, 1, nullptr));
    for (const older_tests::AllocationCase &c : cases) {
        SCOPED_TRACE(c.what);
        const older_tests::DevelopThreads setting(c.threads);
        testing_support::FailingRuns runs;
        runs.before = [&] { EXPECT_EQ(UnFocusJC2RawObject(object.record).number(), 0); };
        runs.call = [&] {
            return DevelopJC2(object.record, c.mode, c.kind, nullptr, out.get(), c.region, nullptr,
                              0)
                .number();
        };
        older_tests::expectMemoryFailuresAnswered(runs, 0x04000003, c.banded());
    }
}

TEST(Jc2Develop, EveryEntryPointChecksTheSizeWord) {
    Jc2Object object;
    const uint32_t size = object.record->size;
    EXPECT_EQ(size, 24u);
    object.record->size = 23;
    HostStream out;
    EXPECT_EQ(object.develop(size_mode::Full, &out), 96);
    EXPECT_EQ(UnFocusJC2RawObject(object.record), 96);
    EXPECT_EQ(ReplaceStreamOfJC2Raw(object.record, object.source.stream()), 96);
    EXPECT_EQ(DisposeJC2RawObject(object.record), 96);
    object.record->size = size;
    EXPECT_EQ(UnFocusJC2RawObject(nullptr), 96);
    EXPECT_EQ(DisposeJC2RawObject(nullptr), 96);
    EXPECT_EQ(ReplaceStreamOfJC2Raw(nullptr, nullptr), 96);
    EXPECT_EQ(DevelopJC2(nullptr, 0, 4, nullptr, out.stream(), region(4096), nullptr, 0), 98);
    // After an unfocus the next develop reads the block again.
    ASSERT_EQ(UnFocusJC2RawObject(object.record), 0);
    EXPECT_EQ(object.record->record, nullptr);
    ASSERT_EQ(object.develop(size_mode::Full, &out), 0);
    EXPECT_NE(object.record->record, nullptr);
}

} // namespace
} // namespace jc2_tests
