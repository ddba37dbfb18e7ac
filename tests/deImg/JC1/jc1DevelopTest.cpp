// The JC1 entry points over synthetic TRW files: the checks and their
// order, the size modes' output (thumbnail rows, resized and full-size
// rows, 16-bit refusals), the planes a scaled develop caches and reuses
// (counted by the opens of the file's stream: every decode opens it), the
// cancel callback, and the white balance of presets, given gains and clicks.
#include "deImg.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "jc1Files.h"
#include "olderDigest.h"
#include "olderEntrySupport.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using older_tests::kRequestChecks;
using older_tests::region;
using older_tests::RequestCheck;
using testing_support::Call;
using testing_support::HostStream;
using namespace jc1_files;

EngineDevParamsJC1 params(int16_t wbMode = 0) {
    EngineDevParamsJC1 p{};
    p.valid = 1;
    p.wbMode = wbMode;
    return p;
}

// A raw object over a file, disposed of at the end.
class Jc1Object {
public:
    explicit Jc1Object(const Jc1File &f = {}) : file_(jc1File(f)) {
        created_ = DEImg_CreateJC1RawObject(file_.stream(), &object_);
    }
    ~Jc1Object() {
        if (object_ != nullptr) {
            EXPECT_EQ(DEImg_DisposeJC1RawObject(object_), 0);
        }
    }
    DEImgRawObject *get() const { return object_; }
    int32_t created() const { return created_; }
    HostStream &file() { return file_; }
    int32_t develop(uint32_t mode, uint32_t kind, EngineDevParamsJC1 *p, kvlStream *out,
                    EngineRegionOld r = region(4096), DEImgCancelFn cancel = nullptr,
                    uintptr_t argument = 0) {
        return DEImg_DevelopJC1(object_, mode, 0, kind, p, out, r, cancel, argument);
    }
    // Opens of the file's stream since the last call.
    int opens() {
        const int n = file_.calls(Call::Open);
        file_.resetCalls();
        return n;
    }

private:
    HostStream file_;
    DEImgRawObject *object_ = nullptr;
    int32_t created_ = -1;
};

std::vector<uint8_t> joined(const HostStream &out) {
    std::vector<uint8_t> all;
    for (const auto &w : out.writes()) all.insert(all.end(), w.begin(), w.end());
    return all;
}

TEST(Jc1Develop, ChecksTheRequestInOrder) {
    Jc1Object object;
    ASSERT_EQ(object.created(), 0);
    HostStream out;
    for (const RequestCheck &c : kRequestChecks) {
        SCOPED_TRACE(c.what);
        EngineDevParamsJC1 p = params();
        const int32_t result =
            DEImg_DevelopJC1(c.nullObject ? nullptr : object.get(), c.mode, 0, c.kind, &p,
                             c.withOutput ? out.stream() : nullptr, region(4096), nullptr, 0);
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(out.calls(Call::Open), 0);

    // A record whose size word is not 24, then one without a stream.
    uint32_t &size = older_tests::recordSizeWord(object.get());
    size = 40;
    EXPECT_EQ(object.develop(0, 4, nullptr, out.stream()), 96);
    EXPECT_EQ(DEImg_UnFocusJC1RawObject(object.get()), 96);
    EXPECT_EQ(DEImg_ReplaceStreamOfJC1Raw(object.get(), nullptr), 96);
    EXPECT_EQ(DEImg_DisposeJC1RawObject(object.get()), 96);
    size = 24;
    ASSERT_EQ(DEImg_ReplaceStreamOfJC1Raw(object.get(), nullptr), 0);
    EXPECT_EQ(object.develop(0, 4, nullptr, out.stream()), 98);
    ASSERT_EQ(DEImg_ReplaceStreamOfJC1Raw(object.get(), object.file().stream()), 0);

    DEImgRawObject *none = reinterpret_cast<DEImgRawObject *>(1);
    EXPECT_EQ(DEImg_CreateJC1RawObject(nullptr, &none), 98);
    EXPECT_EQ(none, nullptr);
}

TEST(Jc1Develop, ThumbnailIs120RowsOf480BytesLetterboxed) {
    // Crop 320 x 200 at level 512: 40 x 25 pixels, step 0.25, 100 image
    // rows between bands of 10. Region and scale are ignored.
    Jc1Object object;
    object.opens();
    HostStream out;
    out.recordTransfers();
    EngineDevParamsJC1 p = params();
    ASSERT_EQ(object.develop(512, 4, &p, out.stream(), region(100, 5, 9, 5, 9)), 0);
    ASSERT_EQ(out.writes().size(), 120u);
    for (size_t row = 0; row < 120; ++row) {
        const auto &w = out.writes()[row];
        ASSERT_EQ(w.size(), 480u);
        const bool image = row >= 10 && row < 110;
        for (uint8_t v : w) ASSERT_EQ(v != 0, image) << "row " << row;
    }
    EXPECT_FALSE(out.isOpen());
    // Nothing of a thumbnail stays in the object: a scaled develop decodes.
    EXPECT_EQ(object.opens(), 2);
    HostStream scaled;
    ASSERT_EQ(object.develop(32, 4, &p, scaled.stream(), region(512)), 0);
    EXPECT_GT(object.opens(), 0);
}

TEST(Jc1Develop, ScaledDevelopsOffTheLevelsAreResizedToTheRequest) {
    // Scale 3000 develops at level 4096 and resamples by 4096 / 3000: the
    // whole scaled crop is 320 x 3000 / 4096 = 234 by 146 pixels; a region
    // gives its own size. Scale 2048 is a level: the pipeline's rows as they
    // are (160 x 100).
    struct Case {
        EngineRegionOld r;
        size_t rows, rowBytes;
    } cases[] = {
        {region(3000), 146, 234 * 3},
        {region(3000, 10, 109, 20, 69), 50, 100 * 3},
        // Partly outside the image: developed whole, written at the region
        // limited to the image (columns 200 to 233), never at the host's size.
        {region(3000, 200, 100000, 0, 50), 51, 34 * 3},
        {region(2048), 100, 160 * 3},
        {region(0), 200, 320 * 3},  // scale 0 is full size
        {region(-5), 200, 320 * 3}, // as is a negative one
    };
    Jc1Object object;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << +c.r.scale << " right " << +c.r.right);
        HostStream out;
        out.recordTransfers();
        EngineDevParamsJC1 p = params();
        ASSERT_EQ(object.develop(32, 4, &p, out.stream(), c.r), 0);
        ASSERT_EQ(out.writes().size(), c.rows);
        for (const auto &w : out.writes()) ASSERT_EQ(w.size(), c.rowBytes);
        // The flat grey field stays flat and grey through the resize.
        const std::vector<uint8_t> all = joined(out);
        for (uint8_t v : all) ASSERT_EQ(v, all[0]);
        EXPECT_GT(all[0], 0);
    }
}

TEST(Jc1Develop, ScaledDevelopsDecodeOnceUntilUnfocused) {
    Jc1Object object;
    ASSERT_EQ(object.opens(), 2); // creation: the check and the property read
    HostStream out;
    EngineDevParamsJC1 p = params();
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(2048)), 0);
    EXPECT_EQ(object.opens(), 2); // the decode: the file's size, then its data
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(3000)), 0);
    EXPECT_EQ(object.opens(), 0);
    // The level-512 plane is kept too; full-size and thumbnail develops
    // reuse what is cached.
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(400)), 0);
    ASSERT_EQ(object.develop(512, 4, &p, out.stream()), 0);
    ASSERT_EQ(object.develop(0, 7, &p, out.stream()), 0);
    EXPECT_EQ(object.opens(), 0);

    ASSERT_EQ(DEImg_UnFocusJC1RawObject(object.get()), 0);
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(2048)), 0);
    EXPECT_EQ(object.opens(), 3); // properties read again, then decoded
    // A full-size develop caches nothing.
    ASSERT_EQ(DEImg_UnFocusJC1RawObject(object.get()), 0);
    ASSERT_EQ(object.develop(0, 4, &p, out.stream()), 0);
    ASSERT_EQ(object.develop(0, 4, &p, out.stream()), 0);
    EXPECT_EQ(object.opens(), 5);
}

uint32_t cancelWith(uintptr_t answer) { return uint32_t(answer); }

TEST(Jc1Develop, CancelStopsBeforeThePlanesAndKeepsTheCache) {
    Jc1Object object;
    HostStream out;
    EngineDevParamsJC1 p = params(2);
    // Bits 16 to 19 other than 4 go on.
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(2048), cancelWith, 0xFFF3FFFF), 0);
    object.opens();
    out.resetCalls();
    p.wb = {};
    EXPECT_EQ(object.develop(32, 4, &p, out.stream(), region(400), cancelWith, 0x00040000), 131);
    EXPECT_EQ(out.calls(Call::Open), 0);
    EXPECT_EQ(+p.wb.valid, 1); // the white balance ran before
    // The full plane cached before the cancel still serves.
    ASSERT_EQ(object.develop(32, 4, &p, out.stream(), region(400)), 0);
    EXPECT_EQ(object.opens(), 0);
}

TEST(Jc1Develop, WhiteBalanceOnlyFillsTheResultWithoutOutput) {
    // Presets by mode; the camera's mode for -10; mode 3 takes its preset
    // even with valid gains given, mode 6 keeps them, mode -1 keeps given
    // gains, mode 15 with gains uses them; an unserved mode is 96 before
    // anything is decoded.
    Jc1File f;
    for (uint16_t m = 0; m < 7; ++m)
        f.presets[m] = {uint16_t(900 + m), 832, 833, uint16_t(700 - m)};
    f.wbMode = 4;
    Jc1Object object(f);
    object.opens();
    struct Case {
        int16_t mode;
        bool given;
        int32_t result, red;
    } cases[] = {{0, false, 0, 900}, {3, true, 0, 903},   {-10, false, 0, 904},
                 {6, true, 0, 1234}, {-1, true, 0, 1234}, {15, true, 0, 1234},
                 {15, false, 96, 0}, {7, false, 96, 0},   {-2, true, 96, 1234}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " given " << c.given);
        EngineDevParamsJC1 p = params(c.mode);
        p.wb.colorTemperature = 5555;
        if (c.given) {
            p.wb.valid = 1;
            p.wb.gains[0] = 1234;
        }
        EXPECT_EQ(object.develop(7, 4, &p, nullptr), c.result);
        EXPECT_EQ(+p.wb.gains[0], c.red);
        EXPECT_EQ(+p.wb.valid, c.result == 0 ? 1 : 0);
        EXPECT_EQ(+p.wb.colorTemperature, 5555u);
        EXPECT_EQ(+p.wbMode, c.mode); // the caller's record keeps -10
    }
    EXPECT_EQ(object.opens(), 0);

    // A record that is not valid takes the camera's settings.
    EngineDevParamsJC1 reset = params(2);
    reset.valid = 0;
    reset.levelA = 1;
    ASSERT_EQ(object.develop(7, 4, &reset, nullptr), 0);
    EXPECT_EQ(+reset.wbMode, -10);
    EXPECT_EQ(+reset.levelA, -10);
    EXPECT_EQ(+reset.wb.gains[0], 904);
}

TEST(Jc1Develop, ClickWhiteBalanceMeasuresTheFullPlane) {
    // Red sites 800, greens 1600, blue 400: gains 1664, 832, 832, 3328.
    Jc1File f;
    f.sample = [](uint32_t x, uint32_t y) {
        return uint16_t(x % 2 == 0 ? (y % 2 == 0 ? 800 : 1600) : (y % 2 == 0 ? 1600 : 400));
    };
    Jc1Object object(f);
    object.opens();
    EngineDevParamsJC1 p = params(-1);
    p.clickX = 100;
    p.clickY = 50;
    ASSERT_EQ(object.develop(7, 4, &p, nullptr), 0);
    EXPECT_EQ(+p.wb.valid, 1);
    EXPECT_EQ(+p.wb.gains[0], 1664);
    EXPECT_EQ(+p.wb.gains[1], 832);
    EXPECT_EQ(+p.wb.gains[2], 832);
    EXPECT_EQ(+p.wb.gains[3], 3328);
    EXPECT_EQ(object.opens(), 2); // decoded for the click, not kept

    // A click at the crop's width is outside: 96 and no gains.
    for (auto [x, y] : {std::pair{320, 0}, std::pair{0, 200}}) {
        EngineDevParamsJC1 outside = params(-1);
        outside.clickX = x;
        outside.clickY = y;
        HostStream out;
        EXPECT_EQ(object.develop(0, 4, &outside, out.stream()), 96);
        EXPECT_EQ(+outside.wb.valid, 0);
        EXPECT_EQ(out.calls(Call::Write), 0);
    }
}

TEST(Jc1Develop, FullSizeRowsInBothDepthsWithProgress) {
    Jc1Object object;
    for (uint32_t kind : {4u, 7u}) {
        SCOPED_TRACE(kind);
        HostStream out;
        out.recordTransfers();
        out.setProgressMode(3);
        EngineDevParamsJC1 p = params();
        ASSERT_EQ(object.develop(0, kind, &p, out.stream()), 0);
        const size_t bytes = kind == 4 ? 3 : 6;
        ASSERT_EQ(out.writes().size(), 200u);
        EXPECT_EQ(out.writes()[0].size(), 320 * bytes);
        ASSERT_FALSE(out.progressReports().empty());
        EXPECT_EQ(out.progressReports().front(), 3);
        EXPECT_EQ(out.progressReports().back(), 100);
    }
    // A region at full size: the pipeline's rows of the region.
    HostStream out;
    out.recordTransfers();
    EngineDevParamsJC1 p = params();
    ASSERT_EQ(object.develop(0, 4, &p, out.stream(), region(4096, 30, 99, 40, 79)), 0);
    ASSERT_EQ(out.writes().size(), 40u);
    EXPECT_EQ(out.writes()[0].size(), 70u * 3);
}

TEST(Jc1Develop, ARegionIsItsPartOfTheWholeImageAtEveryLevel) {
    // Regions at the scales that are levels, from an even and an odd column
    // and row: the region's rows are those rows and columns of the whole
    // image at the scale.
    struct Case {
        int16_t scale;
        int32_t left, top, right, bottom;
    } cases[] = {
        {4096, 40, 20, 139, 69}, {4096, 41, 21, 140, 70}, {2048, 20, 10, 79, 49},
        {2048, 21, 11, 80, 50},  {1024, 10, 6, 39, 29},   {1024, 11, 7, 40, 30},
        {512, 4, 2, 21, 15},     {512, 5, 3, 22, 16},
    };
    Jc1Object object;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " from (" << c.left << ", " << c.top << ")");
        HostStream whole, cut;
        whole.recordTransfers();
        cut.recordTransfers();
        EngineDevParamsJC1 p = params();
        ASSERT_EQ(object.develop(32, 4, &p, whole.stream(), region(c.scale)), 0);
        ASSERT_EQ(object.develop(32, 4, &p, cut.stream(),
                                 region(c.scale, c.left, c.right, c.top, c.bottom)),
                  0);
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

TEST(Jc1Develop, RunningOutOfMemoryAnywhereAnswersAStatus) {
    // The object unfocused before each run, so that the property block is
    // read and the plane decoded again; 0x04000003 is the property reader's
    // no memory. The white balance alone clicks.
    EngineDevParamsJC1 click = params(-1);
    click.clickX = 100;
    click.clickY = 50;
    const older_tests::AllocationCase cases[] = {
        {"full size", 0, 4, region(4096), "1"},
        {"16-bit region", 0, 7, region(4096, 30, 99, 40, 79), "1"},
        {"resized", 32, 4, region(3000), "1"},
        {"thumbnail", 512, 4, region(4096), "1"},
        {"click white balance alone", 7, 4, region(4096), "1"},
        {"16-bit region in bands", 0, 7, region(4096, 30, 99, 40, 79), "3"},
    };
    Jc1Object object;
    ASSERT_EQ(object.created(), 0);
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(320 * 200 * 6, 1, nullptr));
    for (const older_tests::AllocationCase &c : cases) {
        SCOPED_TRACE(c.what);
        const older_tests::DevelopThreads setting(c.threads);
        EngineDevParamsJC1 p{};
        testing_support::FailingRuns runs;
        runs.before = [&] {
            EXPECT_EQ(DEImg_UnFocusJC1RawObject(object.get()), 0);
            p = c.mode == 7 ? click : params();
        };
        runs.call = [&] {
            return object.develop(c.mode, c.kind, &p, c.mode == 7 ? nullptr : out.get(), c.region);
        };
        older_tests::expectMemoryFailuresAnswered(runs, 0x04000003, c.banded());
    }
}

TEST(Jc1Develop, ShortWritesAndFailingStreamsAreErrors) {
    Jc1Object object;
    struct Case {
        uint32_t mode;
        int16_t scale;
    } cases[] = {{512, 0}, {32, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        HostStream failing;
        failing.failCall(Call::Write, 5, 0x77);
        EngineDevParamsJC1 p = params();
        EXPECT_EQ(object.develop(c.mode, 4, &p, failing.stream(), region(c.scale)), 0x77);
        EXPECT_FALSE(failing.isOpen());
        // Writes delivered a few bytes at a time still arrive whole.
        HostStream pieces;
        pieces.setWritePiece(7);
        HostStream whole;
        ASSERT_EQ(object.develop(c.mode, 4, &p, pieces.stream(), region(c.scale)), 0);
        ASSERT_EQ(object.develop(c.mode, 4, &p, whole.stream(), region(c.scale)), 0);
        EXPECT_EQ(pieces.data(), whole.data());
    }
}

TEST(Jc1Develop, DamagedFilesAreRefusedAtCreation) {
    Jc1File f;
    fixtures::OlderTrwSpec spec = jc1Spec(f);
    spec.leaveOut = {0x10A9};
    HostStream missing(fixtures::olderTrwFile(spec, jc1Sensor(f)));
    DEImgRawObject *object = nullptr;
    EXPECT_EQ(DEImg_CreateJC1RawObject(missing.stream(), &object), 0x0400002C);
    EXPECT_EQ(object, nullptr);

    // Coded data cut short: created, but the develop answers 2.
    Bytes cut = jc1File(f);
    for (size_t i = 26 + 328 * 208 / 4 + 8; i < 26 + 328 * 208 / 4 + 64; ++i) cut[i] = 0xFF;
    HostStream damaged(cut);
    ASSERT_EQ(DEImg_CreateJC1RawObject(damaged.stream(), &object), 0);
    HostStream out;
    EngineDevParamsJC1 p = params();
    EXPECT_NE(DEImg_DevelopJC1(object, 0, 0, 4, &p, out.stream(), region(4096), nullptr, 0), 0);
    EXPECT_EQ(DEImg_DisposeJC1RawObject(object), 0);
}

} // namespace
