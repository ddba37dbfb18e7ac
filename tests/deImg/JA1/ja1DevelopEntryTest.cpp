// The JA1 develop entry on synthetic JA1 TRW files: the request's checks,
// a null parameter record, the white balance alone without a stream, the
// output sizes of every size mode and scale, the planes a scaled develop
// keeps for the next one, and the 16-bit rows only at full size.
#include "JA1/ja1Develop.h"
#include "JA1/ja1DevelopCore.h"
#include "developThreads.h"
#include "failingAllocations.h"
#include "ja1DevelopSupport.h"
#include "ja1PlaneSupport.h"
#include "olderEntrySupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace ja1_tests {
namespace {

// 320 x 240, crop (8, 4) to (311, 235), mask columns 0 to 3 of every row.
const SensorWords kSensor = {34, 320, 240, 0, 0, 8, 4, 311, 235, 0, 0, 4, 239};

const Bytes &sceneFile() {
    static const Bytes f =
        ja1File(developableSpec(ja1Spec(kSensor, simpleCodesRecord())), [](uint32_t x, uint32_t y) {
            if (x < 4) return uint16_t(128);
            return uint16_t(400 + (x * 13 + y * 7) % 300);
        });
    return f;
}

struct ObjectDeleter {
    void operator()(RawRecord *r) const { EXPECT_EQ(DisposeJA1RawObject(r), 0); }
};
using older_tests::region;
using Object = std::unique_ptr<RawRecord, ObjectDeleter>;

Object create(HostStream &host) {
    RawRecord *r = nullptr;
    EXPECT_EQ(CreateJA1RawObject(host.stream(), &r), 0);
    return Object(r);
}

PlaneGeometry geometryAt(uint32_t level) {
    PlaneGeometry g;
    EXPECT_EQ(MakePlaneGeometry(infoOf(sceneFile()), level, &g), 0);
    return g;
}

struct Output {
    int32_t status = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint16_t> progress;
};

Output develop(RawRecord *object, uint32_t mode, uint32_t kind, EngineDevParamsJA1 *p,
               const EngineRegionOld &r) {
    HostStream out;
    out.recordCalls();
    out.setProgressMode(3);
    Output o;
    o.status = DevelopJA1(object, mode, kind, p, out.stream(), r).number();
    o.rows = out.writes();
    o.progress = out.progressReports();
    EXPECT_FALSE(out.isOpen());
    return o;
}

TEST(Ja1DevelopEntry, ArgumentChecksInOrder) {
    HostStream host(sceneFile());
    Object o = create(host);
    RawRecord badTag = *o;
    badTag.size = 23;
    RawRecord noSource = *o;
    noSource.source = nullptr;
    HostStream out;
    struct Case {
        const char *what;
        RawRecord *object;
        uint32_t mode, kind;
        kvlStream *output;
        int32_t status;
    } cases[] = {
        {"null object", nullptr, 0, 4, out.stream(), 98},
        {"size word not 24", &badTag, 0, 4, out.stream(), 96},
        {"null source", &noSource, 0, 4, out.stream(), 98},
        {"output kind 5", o.get(), 0, 5, out.stream(), 96},
        {"size mode 3", o.get(), 3, 4, out.stream(), 7},
        {"size mode 3 with kind 5", o.get(), 3, 5, out.stream(), 96},
        {"16-bit in mode 32", o.get(), 32, 7, out.stream(), 96},
        {"16-bit in mode 256", o.get(), 256, 7, out.stream(), 96},
        {"16-bit in mode 512", o.get(), 512, 7, out.stream(), 96},
        {"null output in mode 0", o.get(), 0, 4, nullptr, 98},
    };
    for (const Case &c : cases) {
        host.resetCalls();
        EXPECT_EQ(DevelopJA1(c.object, c.mode, c.kind, nullptr, c.output, region(4096)), c.status)
            << c.what;
        EXPECT_EQ(host.calls(Call::Read), 0) << c.what;
        EXPECT_TRUE(out.writes().empty()) << c.what;
    }
}

TEST(Ja1DevelopEntry, NullRecordDevelopsTheWholeCropWithValuesAtCapture) {
    HostStream host(sceneFile());
    Object o = create(host);
    const Output d = develop(o.get(), 0, kOutputRgb8, nullptr, region(4096));
    ASSERT_EQ(d.status, 0);
    const PlaneGeometry g = geometryAt(4096);
    ASSERT_EQ(d.rows.size(), g.outputHeight);
    EXPECT_EQ(d.rows[0].size(), uint32_t{g.outputWidth} * 3);
    // 3, then 2, the core's 10 ... 100, and the entry's 100.
    ASSERT_GE(d.progress.size(), 4u);
    EXPECT_EQ(d.progress[0], 3);
    EXPECT_EQ(d.progress[1], 2);
    EXPECT_EQ(d.progress[2], 10);
    EXPECT_EQ(d.progress[d.progress.size() - 2], 100);
    EXPECT_EQ(d.progress.back(), 100);
    // Nothing is kept by a full-size develop.
    EXPECT_EQ(o->fullPlane, nullptr);
    EXPECT_EQ(o->eighthPlane, nullptr);
}

TEST(Ja1DevelopEntry, WhiteBalanceAloneNeedsNoStreamAndWritesOnlyTheResult) {
    HostStream host(sceneFile());
    Object o = create(host);
    EngineDevParamsJA1 p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.wbMode = -10;
    p.levelA = -10;
    EXPECT_EQ(DevelopJA1(o.get(), 7, kOutputRgb8, &p, nullptr, region(4096)), 0);
    EXPECT_EQ(int32_t{p.wb.valid}, 1);
    EXPECT_GT(int32_t{p.wb.gains[1]}, 0);
    // The values at capture were resolved in a copy.
    EXPECT_EQ(int32_t{p.wbMode}, -10);
    EXPECT_EQ(int32_t{p.levelA}, -10);
}

TEST(Ja1DevelopEntry, OutputSizesOfEveryScale) {
    for (int32_t scale : {4096, 3000, 2731, 2730, 2048, 1366, 1365, 1024, 513, 512, 300}) {
        HostStream host(sceneFile());
        Object o = create(host);
        const Output d = develop(o.get(), 32, kOutputRgb8, nullptr, region(scale));
        ASSERT_EQ(d.status, 0) << scale;
        const PlaneGeometry g = geometryAt(uint32_t(scale));
        ASSERT_EQ(d.rows.size(), g.cropHeight) << scale;
        EXPECT_EQ(d.rows[0].size(), uint32_t{g.cropWidth} * 3) << scale;
        // Scales up to 512 develop at level 512 and keep that plane too.
        EXPECT_NE(o->fullPlane, nullptr) << scale;
        EXPECT_EQ(o->eighthPlane != nullptr, scale <= 512) << scale;
    }
}

TEST(Ja1DevelopEntry, LevelOfEachScaleAtTheThresholds) {
    using kv::img::older::levelOf;
    const std::pair<uint32_t, uint32_t> cases[] = {{4096, 4096}, {2731, 4096}, {2730, 2048},
                                                   {1366, 2048}, {1365, 1024}, {513, 1024},
                                                   {512, 512},   {1, 512}};
    for (const auto &[scale, level] : cases)
        EXPECT_EQ(levelOf(kScaleLevels, 32, scale), level) << scale;
    // Size modes 0, 256 and 512 force their levels whatever the scale.
    EXPECT_EQ(levelOf(kScaleLevels, 0, 300), 4096u);
    EXPECT_EQ(levelOf(kScaleLevels, 256, 300), 1024u);
    EXPECT_EQ(levelOf(kScaleLevels, 512, 4096), 512u);
}

TEST(Ja1DevelopEntry, RegionAtAScaleIsTheCallersSize) {
    HostStream host(sceneFile());
    Object o = create(host);
    const Output d = develop(o.get(), 32, kOutputRgb8, nullptr, region(3000, 10, 109, 20, 69));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.rows.size(), 50u);
    EXPECT_EQ(d.rows[0].size(), 100u * 3);
}

TEST(Ja1DevelopEntry, ARegionIsItsPartOfTheWholeImageAtEveryLevel) {
    // Regions at the scales that are levels (no resampling), from an even
    // and an odd column and row: each row of the region is that row's
    // columns of the whole image at the scale.
    struct Case {
        int32_t scale, left, top, right, bottom;
    } cases[] = {
        {4096, 40, 20, 139, 69}, {4096, 41, 21, 140, 70}, {2048, 20, 10, 79, 49},
        {2048, 21, 11, 80, 50},  {1024, 10, 6, 39, 29},   {1024, 11, 7, 40, 30},
        {512, 4, 2, 21, 15},     {512, 5, 3, 22, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " from (" << c.left << ", " << c.top << ")");
        HostStream host(sceneFile());
        Object o = create(host);
        const Output whole = develop(o.get(), 32, kOutputRgb8, nullptr, region(c.scale));
        ASSERT_EQ(whole.status, 0);
        const Output part = develop(o.get(), 32, kOutputRgb8, nullptr,
                                    region(c.scale, c.left, c.right, c.top, c.bottom));
        ASSERT_EQ(part.status, 0);
        const auto width = size_t(c.right - c.left + 1);
        ASSERT_EQ(part.rows.size(), size_t(c.bottom - c.top + 1));
        for (size_t y = 0; y < part.rows.size(); ++y) {
            const std::vector<uint8_t> &from = whole.rows[size_t(c.top) + y];
            const std::vector<uint8_t> expected(from.begin() + 3 * c.left,
                                                from.begin() + 3 * (size_t(c.left) + width));
            ASSERT_EQ(part.rows[y], expected) << "row " << y;
        }
    }
}

// The bytes the develops since the last call read from the file.
uint64_t bytesRead(HostStream &host, size_t &seen) {
    uint64_t bytes = 0;
    for (; seen < host.log().size(); ++seen)
        if (host.log()[seen].rfind("read ", 0) == 0)
            bytes += std::stoul(host.log()[seen].substr(5));
    return bytes;
}

TEST(Ja1DevelopEntry, AComputedWhiteBalanceDecodesNoSecondTime) {
    // A develop that computes its gains reads the file as often as one that
    // is handed them: the plane decoded for the white balance is developed.
    for (uint32_t mode : {0u, 32u, 512u}) {
        SCOPED_TRACE(mode);
        // Gains from a white balance alone, handed in with mode 6.
        EngineDevParamsJA1 handed;
        std::memset(&handed, 0, sizeof handed);
        {
            HostStream host(sceneFile());
            Object o = create(host);
            ASSERT_EQ(DevelopJA1(o.get(), 7, kOutputRgb8, &handed, nullptr, region(4096)), 0);
        }
        ASSERT_EQ(int32_t{handed.wb.valid}, 1);
        handed.valid = 1;
        handed.wbMode = 6;

        HostStream first(sceneFile()), second(sceneFile());
        Object computing = create(first), given = create(second);
        first.recordTransfers();
        second.recordTransfers();
        size_t seen = 0, seenGiven = 0;
        ASSERT_EQ(develop(computing.get(), mode, kOutputRgb8, nullptr, region(4096)).status, 0);
        ASSERT_EQ(develop(given.get(), mode, kOutputRgb8, &handed, region(4096)).status, 0);
        const uint64_t computed = bytesRead(first, seen), handedIn = bytesRead(second, seenGiven);
        EXPECT_GT(handedIn, sceneFile().size() / 2);
        EXPECT_EQ(computed, handedIn);
    }
}

TEST(Ja1DevelopEntry, RunningOutOfMemoryAnywhereAnswersAStatus) {
    // Each run on a new object, disposed of after it (nothing leaked);
    // 0x20110001 is the plane's no memory for a work buffer.
    const older_tests::AllocationCase cases[] = {
        {"full size", 0, kOutputRgb8, region(4096), "1"},
        {"16-bit", 0, kOutputRgb16, region(4096), "1"},
        {"resampled", 32, kOutputRgb8, region(3000), "1"},
        {"thumbnail", 512, kOutputRgb8, region(4096), "1"},
        {"white balance alone", 7, kOutputRgb8, region(4096), "1"},
        {"full size in bands", 0, kOutputRgb8, region(4096), "4"},
        {"16-bit in bands", 0, kOutputRgb16, region(4096), "4"},
        {"resampled in bands", 32, kOutputRgb8, region(3000), "4"},
        {"thumbnail in bands", 512, kOutputRgb8, region(4096), "4"},
        {"white balance alone in bands", 7, kOutputRgb8, region(4096), "4"},
    };
    for (const older_tests::AllocationCase &c : cases) {
        SCOPED_TRACE(c.what);
        const testing_support::DevelopThreads setting(c.threads);
        HostStream host(sceneFile());
        RawRecord *object = nullptr;
        kvlStream *out = nullptr;
        testing_support::FailingRuns runs;
        runs.before = [&] {
            ASSERT_EQ(CreateJA1RawObject(host.stream(), &object), 0);
            out = kvlCreateMemStream(304 * 232 * 6, 1, nullptr);
        };
        runs.call = [&] {
            return DevelopJA1(object, c.mode, c.kind, nullptr, c.mode == 7 ? nullptr : out,
                              c.region)
                .number();
        };
        runs.after = [&] {
            EXPECT_EQ(DisposeJA1RawObject(object), 0);
            kvlDisposeMemStream(out, 1);
        };
        older_tests::expectMemoryFailuresAnswered(runs, 0x20110001, c.banded(), 4);
    }
}

TEST(Ja1DevelopEntry, ThumbnailIs120RowsOf480Bytes) {
    HostStream host(sceneFile());
    Object o = create(host);
    const Output d = develop(o.get(), 512, kOutputRgb8, nullptr, region(4096));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.rows.size(), 120u);
    for (const auto &r : d.rows) EXPECT_EQ(r.size(), 480u);
    // Thumbnails keep no plane.
    EXPECT_EQ(o->eighthPlane, nullptr);
}

TEST(Ja1DevelopEntry, ThumbnailAfterAScaledDevelopDecodesNothing) {
    HostStream host(sceneFile());
    Object o = create(host);
    EngineDevParamsJA1 p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.wbMode = 0;
    ASSERT_EQ(develop(o.get(), 32, kOutputRgb8, &p, region(512)).status, 0);
    ASSERT_NE(o->eighthPlane, nullptr);
    host.resetCalls();
    const Output d = develop(o.get(), 512, kOutputRgb8, &p, region(4096));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.rows.size(), 120u);
    EXPECT_EQ(host.calls(Call::Read), 0);
}

TEST(Ja1DevelopEntry, SixteenBitRowsAtFullSize) {
    HostStream host(sceneFile());
    Object o = create(host);
    const Output d = develop(o.get(), 0, kOutputRgb16, nullptr, region(4096));
    ASSERT_EQ(d.status, 0);
    const PlaneGeometry g = geometryAt(4096);
    ASSERT_EQ(d.rows.size(), g.outputHeight);
    EXPECT_EQ(d.rows[0].size(), uint32_t{g.outputWidth} * 6);
}

// A grey field over the whole statistics region (columns 80 to 2191, rows
// 12 to 1451): each colour's light the same, behind a mask of 128.
const SensorWords kWholeStatistics = {34, 2208, 1464, 0, 0, 8, 4, 2199, 1459, 0, 0, 4, 1463};

TEST(Ja1DevelopEntry, GreyFieldOverTheStatisticsRegionDevelopsGrey) {
    static const Bytes file =
        ja1File(developableSpec(ja1Spec(kWholeStatistics, simpleCodesRecord())),
                [](uint32_t x, uint32_t) { return uint16_t(x < 4 ? 128 : 596); });
    HostStream host(file);
    Object o = create(host);
    EngineDevParamsJA1 p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.wbMode = 0; // automatic, from the block statistics
    const Output d = develop(o.get(), 512, kOutputRgb8, &p, region(4096));
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.rows.size(), 120u);
    EXPECT_EQ(int32_t{p.wb.valid}, 1);
    // The image's rows of the letterboxed thumbnail (2192 x 1456 at 160
    // wide fills 106 rows), away from its edges: grey and flat.
    const std::vector<uint8_t> &mid = d.rows[60];
    const int32_t g = mid[3 * 80 + 1];
    EXPECT_GT(g, 20);
    EXPECT_LT(g, 240);
    for (uint32_t r = 20; r < 100; ++r)
        for (uint32_t x = 8; x < 152; ++x) {
            EXPECT_NEAR(d.rows[r][3 * x + 1], g, 2) << r << " " << x;
            EXPECT_NEAR(d.rows[r][3 * x], d.rows[r][3 * x + 1], 12) << r << " " << x;
            EXPECT_NEAR(d.rows[r][3 * x + 2], d.rows[r][3 * x + 1], 12) << r << " " << x;
        }
}

TEST(Ja1DevelopEntry, ThumbnailStepIsSinglePrecision) {
    // 0.00625f is 0.006249999860301613...; 1000 x it rounds to 6.25f, 1234 x
    // it to the float nearest 7.7124998...
    EXPECT_EQ(ThumbnailStep(1000), 6.25f);
    EXPECT_EQ(ThumbnailStep(1234), float(1234 * double(0.00625f)));
}

TEST(Ja1DevelopEntry, WideResampleKeepsAFlatImageAndItsCorners) {
    std::vector<uint8_t> src(4 * 3 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % 3 == 0 ? 90 : 30);
    std::vector<uint8_t> out(7 * 5 * 3);
    ResizeRgbBilinearWide(out.data(), 7, 5, src.data(), 4, 3, 0.5f);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 3 == 0 ? 90 : 30) << i;
    // A ramp along the row: column positions 0, 0.5, 1.0 ... give the mean.
    const uint8_t ramp[6] = {0, 0, 0, 100, 100, 100};
    uint8_t two[9];
    ResizeRgbBilinearWide(two, 3, 1, ramp, 2, 1, 0.5f);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[3], 50);
    EXPECT_EQ(two[6], 100);
}

} // namespace
} // namespace ja1_tests
