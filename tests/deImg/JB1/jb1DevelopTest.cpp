// The JB1 entry points on synthetic files of the first model (the sensor
// data written by the fixtures' lossless JPEG writer): the checks and their
// order, creation's refusals, the default curve points, the white balance
// alone, the image at full size, at scales and levels and of a region, the
// planes a scaled develop keeps (decodes counted by the reads of the whole
// sensor data), the thumbnail from its stream, progress, and a failing
// write.
#include "JB1/developPasses.h"
#include "deImg.h"
#include "developThreads.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "jb1SensorFiles.h"
#include "older/developOutput.h"
#include "olderEntrySupport.h"
#include "records/engineStatus.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace jb1_tests {
namespace jb1_develop_tests {
namespace {

using fixtures::Bytes;
using older_tests::region;
using testing_support::Call;
using testing_support::HostStream;

constexpr int32_t kStreamError = 0x4321;
constexpr uint32_t kCropWidth = 2464, kCropHeight = 1648; // the first model's image

// A raw object over a file, disposed of at the end.
class Jb1Object {
public:
    Jb1Object() : file_(e01File().bytes) {
        created_ = DEImg_CreateJB1RawObject(file_.stream(), &object_);
        file_.recordTransfers();
    }
    ~Jb1Object() {
        if (object_ != nullptr) {
            EXPECT_EQ(DEImg_DisposeJB1RawObject(object_), 0);
        }
    }
    DEImgRawObject *get() const { return object_; }
    int32_t created() const { return created_; }
    HostStream &file() { return file_; }
    int32_t develop(uint32_t mode, uint32_t kind, EngineDevParamsJB1 *p, kvlStream *out,
                    EngineRegionOld r = region(4096), kvlStream *thumbnail = nullptr) {
        return DEImg_DevelopJB1(object_, thumbnail, mode, kind, p, out, r, nullptr, 0);
    }
    // Sensor decodes since the last call: reads of the whole sensor data.
    int decodes() {
        const size_t sensorBytes = file_.data().size() - e01File().sensorAt;
        int n = 0;
        for (; seen_ < file_.log().size(); ++seen_) {
            const std::string &call = file_.log()[seen_];
            if (call.rfind("read ", 0) == 0 && std::stoul(call.substr(5)) >= sensorBytes) ++n;
        }
        return n;
    }

private:
    HostStream file_;
    DEImgRawObject *object_ = nullptr;
    int32_t created_ = -1;
    size_t seen_ = 0;
};

TEST(Jb1Develop, ChecksTheRequestInOrder) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    HostStream out;
    std::vector<older_tests::RequestCheck> cases(std::begin(older_tests::kRequestChecks),
                                                 std::end(older_tests::kRequestChecks));
    cases.push_back({"curve points need no output", false, 32, 100, false, 0});
    for (const older_tests::RequestCheck &c : cases) {
        SCOPED_TRACE(c.what);
        EngineDevParamsJB1 p{};
        const int32_t result =
            DEImg_DevelopJB1(c.nullObject ? nullptr : object.get(), nullptr, c.mode, c.kind, &p,
                             c.withOutput ? out.stream() : nullptr, region(4096), nullptr, 0);
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(out.calls(Call::Open), 0);
    EXPECT_EQ(object.decodes(), 0);

    // A record whose size word is not 24, then one without a stream.
    uint32_t &size = older_tests::recordSizeWord(object.get());
    size = 40;
    EXPECT_EQ(object.develop(7, 4, nullptr, nullptr), 96);
    EXPECT_EQ(DEImg_UnFocusJB1RawObject(object.get()), 96);
    EXPECT_EQ(DEImg_ReplaceStreamOfJB1Raw(object.get(), nullptr), 96);
    EXPECT_EQ(DEImg_DisposeJB1RawObject(object.get()), 96);
    size = 24;
    ASSERT_EQ(DEImg_ReplaceStreamOfJB1Raw(object.get(), nullptr), 0);
    EXPECT_EQ(object.develop(7, 4, nullptr, nullptr), 98);
    ASSERT_EQ(DEImg_ReplaceStreamOfJB1Raw(object.get(), object.file().stream()), 0);

    // The file's stream must open and close; the thumbnail stream must open
    // (its close is not answered). Both are probed before the arguments.
    object.file().failCall(Call::Open, 1, kStreamError);
    EXPECT_EQ(object.develop(99, 5, nullptr, nullptr), kStreamError);
    object.file().failCall(Call::Close, 1, kStreamError);
    EXPECT_EQ(object.develop(7, 4, nullptr, nullptr), kStreamError);
    HostStream thumbnail(Bytes(16));
    thumbnail.failCall(Call::Open, 1, kStreamError);
    EXPECT_EQ(object.develop(7, 4, nullptr, nullptr, region(4096), thumbnail.stream()),
              kStreamError);
    thumbnail.failCall(Call::Close, 1, kStreamError);
    EXPECT_EQ(object.develop(7, 4, nullptr, nullptr, region(4096), thumbnail.stream()), 0);
}

TEST(Jb1Develop, CreationRefusesOtherModelsAndMissingBlocks) {
    fixtures::Jb1MakerNoteSpec other = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01);
    other.model = 0x80000E42;
    // The second model's colour adjustment is required.
    fixtures::Jb1MakerNoteSpec incomplete = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE31);
    incomplete.leaveOut = {fixtures::jb1tag::ColourAdjustGains};
    const Bytes sensor = {0xFF, 0xD8, 0xFF, 0xD9};
    const struct {
        const char *what;
        Bytes file;
        int32_t expected;
    } cases[] = {
        {"another model", fixtures::jb1File(other, sensor).bytes, 7},
        {"the second model without block 0xAB", fixtures::jb1File(incomplete, sensor).bytes,
         int32_t(0xC0000300)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostStream file(c.file);
        DEImgRawObject *object = reinterpret_cast<DEImgRawObject *>(1);
        EXPECT_EQ(DEImg_CreateJB1RawObject(file.stream(), &object), c.expected);
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(file.isOpen());
    }
    DEImgRawObject *object = nullptr;
    EXPECT_EQ(DEImg_CreateJB1RawObject(nullptr, &object), 98);
}

TEST(Jb1Develop, TheDefaultCurvePointsAndTheWhiteBalanceAlone) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    // Output kind 100: the parameter set's three curves (row s of the
    // fixture: x = 12000 (i + 1) + s, y = x + 100 c), nothing else.
    EngineDevParamsJB1 p{};
    std::memset(&p, 0x5A, sizeof p);
    p.valid = 0;
    EngineDevParamsJB1 before = p;
    ASSERT_EQ(object.develop(32, 100, &p, nullptr, region(0)), 0);
    const uint32_t s = p.curvePoints[0] - 12000;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(p.curvePoints[8 * c + 2 * i], 12000 * (i + 1) + s);
            EXPECT_EQ(p.curvePoints[8 * c + 2 * i + 1], 12000 * (i + 1) + 100 * c + s);
        }
    std::memcpy(before.curvePoints, p.curvePoints, sizeof p.curvePoints);
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);
    EXPECT_EQ(object.develop(32, 100, nullptr, nullptr), 0);
    EXPECT_EQ(object.decodes(), 0);

    // Size mode 7: stored gains are reported back as they came; a
    // temperature's gains are reported with green 512.
    EngineDevParamsJB1 stored{};
    stored.valid = 1;
    stored.levelB = 3;
    stored.levelC = 3;
    stored.preset = 1;
    stored.storedGains = 1;
    stored.gains[0] = 700, stored.gains[1] = 512, stored.gains[2] = 900;
    ASSERT_EQ(object.develop(7, 4, &stored, nullptr), 0);
    EXPECT_EQ(stored.gains[0], 700);
    EXPECT_EQ(stored.gains[1], 512);
    EXPECT_EQ(stored.gains[2], 900);
    EngineDevParamsJB1 warm = stored, cold = stored;
    warm.storedGains = cold.storedGains = 0;
    warm.wbMode = cold.wbMode = 9;
    warm.colorTemperature = 3000;
    cold.colorTemperature = 9000;
    HostStream out;
    ASSERT_EQ(object.develop(7, 7, &warm, out.stream()), 0);
    ASSERT_EQ(object.develop(7, 4, &cold, nullptr), 0);
    EXPECT_EQ(warm.gains[1], 512);
    EXPECT_EQ(cold.gains[1], 512);
    EXPECT_NE(warm.gains[0], cold.gains[0]);
    EXPECT_NE(warm.gains[2], cold.gains[2]);
    EXPECT_EQ(out.calls(Call::Open), 0);
    EXPECT_EQ(object.decodes(), 0);
}

// The pixels of a rectangle of an RGB image of the given width.
std::vector<uint8_t> part(const std::vector<uint8_t> &image, uint32_t width, uint32_t left,
                          uint32_t top, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    for (uint32_t y = top; y < top + h; ++y) {
        const auto row = image.begin() + (size_t{y} * width + left) * 3;
        out.insert(out.end(), row, row + size_t{w} * 3);
    }
    return out;
}

TEST(Jb1Develop, FullSizeRegionsAndProgress) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    // The whole image at full size: region 0 is the whole crop area.
    HostStream whole;
    whole.setProgressMode(3);
    ASSERT_EQ(object.develop(0, 4, nullptr, whole.stream()), 0);
    ASSERT_EQ(whole.data().size(), size_t{kCropWidth} * kCropHeight * 3);
    EXPECT_FALSE(whole.isOpen());
    // 1 and 5 before the planes, the pass's rows at least 6 apart and below
    // 100, then 100.
    const std::vector<uint16_t> &reports = whole.progressReports();
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0], 1);
    EXPECT_EQ(reports[1], 5);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_GE(reports[2], 6);
    for (size_t i = 3; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1] + 6);
    EXPECT_LE(reports[reports.size() - 2], 99);
    EXPECT_EQ(object.decodes(), 1);

    // A region at full size is that part of the whole image: the cut plane
    // keeps the neighbourhood and the Bayer phase.
    HostStream region1;
    ASSERT_EQ(object.develop(0, 4, nullptr, region1.stream(), region(4096, 301, 520, 47, 146)), 0);
    EXPECT_EQ(region1.data(), part(whole.data(), kCropWidth, 301, 47, 220, 100));
    EXPECT_EQ(object.decodes(), 1); // full-size develops decode every time

    // A scale outside 1 .. 4096 in size mode 32 is full size.
    for (int16_t scale : {int16_t(0), int16_t(-3), int16_t(5000)}) {
        SCOPED_TRACE(scale);
        HostStream scaled;
        ASSERT_EQ(object.develop(32, 4, nullptr, scaled.stream(), region(scale)), 0);
        EXPECT_TRUE(scaled.data() == whole.data());
    }
    EXPECT_EQ(object.decodes(), 1); // scaled develops keep the full plane
}

TEST(Jb1Develop, OnlyTheEarlyProgressReportsMayFail) {
    // The reports of 1 and 5 before the planes are made but their errors
    // are not acted on; a row report's error ends the develop, and so does
    // the final 100's.
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    HostStream clean;
    clean.setProgressMode(3);
    ASSERT_EQ(object.develop(0, 4, nullptr, clean.stream()), 0);
    const int reports = int(clean.progressReports().size());
    ASSERT_GE(reports, 4);

    struct Case {
        int nth;
        int32_t expected;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, kStreamError}, Case{reports, kStreamError}}) {
        SCOPED_TRACE(c.nth);
        HostStream out;
        out.setProgressMode(3);
        out.failCall(Call::Progress, c.nth, kStreamError);
        EXPECT_EQ(object.develop(0, 4, nullptr, out.stream()), c.expected);
        if (c.expected == 0) {
            EXPECT_TRUE(out.data() == clean.data());
        }
    }
}

TEST(Jb1Develop, ScalesLevelsAndTheirPlanes) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    // Scale 2048 develops the level-2048 plane as it is, decoding the file
    // once and keeping the full plane.
    HostStream half;
    ASSERT_EQ(object.develop(32, 4, nullptr, half.stream(), region(2048)), 0);
    const uint32_t halfWidth = kCropWidth / 2, halfHeight = kCropHeight / 2;
    ASSERT_EQ(half.data().size(), size_t{halfWidth} * halfHeight * 3);
    EXPECT_EQ(object.decodes(), 1);

    // Scale 1500 develops on the same level and resizes with the step
    // 2048 / 1500 to 902 x 603, without a decode.
    HostStream scaled;
    ASSERT_EQ(object.develop(32, 4, nullptr, scaled.stream(), region(1500)), 0);
    const uint32_t w = kCropWidth * 1500 / 4096, h = kCropHeight * 1500 / 4096;
    std::vector<uint8_t> expected(size_t{w} * h * 3);
    kv::img::older::ResizeRgbBilinear(expected.data(), w, h, half.data().data(), halfWidth,
                                      halfHeight, 1.0f / (1500.0f / 2048.0f));
    EXPECT_TRUE(scaled.data() == expected);
    EXPECT_FALSE(scaled.isOpen());
    EXPECT_EQ(object.decodes(), 0);

    // A region at 2048 is its part of the level's image.
    HostStream part2048;
    ASSERT_EQ(object.develop(32, 4, nullptr, part2048.stream(), region(2048, 400, 499, 300, 359)),
              0);
    EXPECT_EQ(part2048.data(), part(half.data(), halfWidth, 400, 300, 100, 60));

    // Scale 512 develops the level-512 plane with no resize; the plane is
    // kept too, until the object is unfocused.
    for (int pass = 0; pass < 2; ++pass) {
        HostStream eighth;
        ASSERT_EQ(object.develop(32, 4, nullptr, eighth.stream(), region(512)), 0);
        EXPECT_EQ(eighth.data().size(), size_t{kCropWidth / 8} * (kCropHeight / 8) * 3);
    }
    EXPECT_EQ(object.decodes(), 0);
    ASSERT_EQ(DEImg_UnFocusJB1RawObject(object.get()), 0);
    HostStream again;
    ASSERT_EQ(object.develop(32, 4, nullptr, again.stream(), region(512)), 0);
    EXPECT_EQ(object.decodes(), 1);
    // The quarter size is the level-1024 image.
    HostStream quarter;
    ASSERT_EQ(object.develop(256, 4, nullptr, quarter.stream()), 0);
    EXPECT_EQ(quarter.data().size(), size_t{kCropWidth / 4} * (kCropHeight / 4) * 3);
}

TEST(Jb1Develop, ARegionIsItsPartOfTheWholeImageAtEveryLevel) {
    // Regions at the reduced levels (full size: FullSizeRegionsAndProgress),
    // from an even and an odd column and row: the region's rows are those
    // rows and columns of the whole image at the scale (the cut plane keeps
    // the Bayer phase, and the line pass starts at the cut crop's first
    // row).
    struct Case {
        int16_t scale;
        int32_t left, top, right, bottom;
    } cases[] = {
        {2048, 300, 200, 363, 231}, {2048, 301, 201, 364, 232}, {1024, 150, 100, 213, 131},
        {1024, 151, 101, 214, 132}, {512, 70, 50, 133, 81},     {512, 71, 51, 134, 82},
    };
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    int16_t wholeScale = 0;
    HostStream whole;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " from (" << c.left << ", " << c.top << ")");
        if (c.scale != wholeScale) {
            whole.data().clear();
            ASSERT_EQ(object.develop(32, 4, nullptr, whole.stream(), region(c.scale)), 0);
            wholeScale = c.scale;
        }
        HostStream cut;
        ASSERT_EQ(object.develop(32, 4, nullptr, cut.stream(),
                                 region(c.scale, c.left, c.right, c.top, c.bottom)),
                  0);
        const uint32_t width = kCropWidth * uint32_t(c.scale) / 4096;
        EXPECT_TRUE(cut.data() == part(whole.data(), width, uint32_t(c.left), uint32_t(c.top),
                                       uint32_t(c.right - c.left + 1),
                                       uint32_t(c.bottom - c.top + 1)));
    }
}

// The first model's file whose crop (plane rows 9 to 1656, lines 8 to 1655
// of the strip) has a first and a last row of 3000s, each next to seven
// rows of 2000s, and 1000s between; 200s outside the crop.
const fixtures::Jb1File &markedFile() {
    static const fixtures::Jb1File file = [] {
        std::vector<uint16_t> samples(size_t{kE01Width} * kE01Lines);
        for (uint32_t line = 0; line < kE01Lines; ++line) {
            const uint32_t row = line + 1;
            const bool edge = row == 9 || row == 1656;
            const bool band = (row > 9 && row <= 16) || (row >= 1649 && row < 1656);
            const bool inside = row >= 9 && row <= 1656;
            const uint16_t v = edge ? 3000 : band ? 2000 : inside ? 1000 : 200;
            std::fill_n(samples.begin() + ptrdiff_t{line} * kE01Width, kE01Width, v);
        }
        fixtures::LosslessJpegOptions o;
        o.width = kE01Width / 2;
        o.height = kE01Lines;
        o.precision = 12;
        o.components = 2;
        return fixtures::jb1File(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01),
                                 fixtures::losslessJpeg(o, samples));
    }();
    return file;
}

// The mean of the green bytes of an output row.
double meanGreenOf(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t row) {
    double sum = 0;
    for (uint32_t x = 0; x < width; ++x) sum += rgb[(size_t{row} * width + x) * 3 + 1];
    return sum / width;
}

TEST(Jb1Develop, TheOutputStartsAtTheCropsFirstRowAndEndsAtItsLast) {
    // Regions along the crop's top and bottom edges: at full size the
    // first and last output rows are the marked rows (brighter than the
    // band next to them); at level 2048 the first and last rows are the
    // band's, brighter than the image inside, not the darker rows outside.
    HostStream file(markedFile().bytes);
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(DEImg_CreateJB1RawObject(file.stream(), &object), 0);
    const uint32_t width = 64;
    for (int16_t scale : {int16_t(4096), int16_t(2048)}) {
        SCOPED_TRACE(scale);
        const int32_t lastRow = int32_t(kCropHeight * uint32_t(scale) / 4096) - 1;
        HostStream top, bottom, inside;
        ASSERT_EQ(DEImg_DevelopJB1(object, nullptr, 32, 4, nullptr, top.stream(),
                                   region(scale, 100, 163, 0, 5), nullptr, 0),
                  0);
        ASSERT_EQ(DEImg_DevelopJB1(object, nullptr, 32, 4, nullptr, bottom.stream(),
                                   region(scale, 100, 163, lastRow - 5, lastRow), nullptr, 0),
                  0);
        ASSERT_EQ(DEImg_DevelopJB1(object, nullptr, 32, 4, nullptr, inside.stream(),
                                   region(scale, 100, 163, 200, 200), nullptr, 0),
                  0);
        const double first = meanGreenOf(top.data(), width, 0);
        const double last = meanGreenOf(bottom.data(), width, 5);
        const double image = meanGreenOf(inside.data(), width, 0);
        EXPECT_GT(first, image + 20);
        EXPECT_GT(last, image + 20);
        if (scale == 4096) {
            EXPECT_GT(first, meanGreenOf(top.data(), width, 2) + 10);
            EXPECT_GT(last, meanGreenOf(bottom.data(), width, 3) + 10);
        }
    }
    EXPECT_EQ(DEImg_DisposeJB1RawObject(object), 0);
}

TEST(Jb1Develop, TheThumbnailFromItsStream) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    std::vector<uint16_t> samples(kv::img::jb1::kThumbnailBytes / 2, 0);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(200 + i % 997);
    Bytes bytes(kv::img::jb1::kThumbnailBytes);
    std::memcpy(bytes.data(), samples.data(), bytes.size());

    HostStream thumbnail(bytes), out;
    out.setProgressMode(3);
    ASSERT_EQ(object.develop(512, 4, nullptr, out.stream(), region(4096), thumbnail.stream()), 0);
    EXPECT_EQ(out.data().size(), 168u * 112 * 3);
    EXPECT_EQ(out.progressReports(), (std::vector<uint16_t>{1, 5, 40, 80, 100}));
    EXPECT_FALSE(thumbnail.isOpen());
    EXPECT_EQ(object.decodes(), 0);

    // No stream, or one shorter than the image.
    HostStream none;
    EXPECT_EQ(object.develop(512, 4, nullptr, none.stream()), 96);
    HostStream shortStream(Bytes(bytes.begin(), bytes.end() - 1));
    EXPECT_EQ(object.develop(512, 4, nullptr, none.stream(), region(4096), shortStream.stream()),
              96);
    EXPECT_FALSE(shortStream.isOpen());
    EXPECT_EQ(none.calls(Call::Open), 0);
}

TEST(Jb1Develop, RunningOutOfMemoryAnywhereAnswersAStatus) {
    // The object keeps its planes across the runs (they are decoded once,
    // before them), except in the click white balance, which reads the
    // maker note and decodes a plane again after an unfocus in every run;
    // 0xFFFF0003 is the image code's no memory. In bands only the reduced
    // develops, whose planes are in memory.
    std::vector<uint16_t> samples(kv::img::jb1::kThumbnailBytes / 2, 700);
    Bytes thumbnailBytes(kv::img::jb1::kThumbnailBytes);
    std::memcpy(thumbnailBytes.data(), samples.data(), thumbnailBytes.size());
    EngineDevParamsJB1 click{};
    click.valid = 1;
    click.wbMode = -1;
    click.clickX = 300;
    click.clickY = 200;
    const older_tests::AllocationCase cases[] = {
        {"click white balance after an unfocus", 7, 4, region(4096), "1"},
        {"level 512", 32, 4, region(512), "1"},
        {"resized from level 1024", 32, 4, region(700), "1"},
        {"16-bit region at full size", 0, 7, region(4096, 100, 163, 200, 231), "1"},
        {"thumbnail", 512, 4, region(4096), "1"},
        {"level 512 in bands", 32, 4, region(512), "4"},
        {"resized from level 1024 in bands", 32, 4, region(700), "4"},
    };
    HostStream file(e01File().bytes), thumbnail(thumbnailBytes);
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(DEImg_CreateJB1RawObject(file.stream(), &object), 0);
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(kCropWidth * kCropHeight * 3, 1, nullptr));
    ASSERT_EQ(DEImg_DevelopJB1(object, nullptr, 32, 4, nullptr, out.get(), region(512), nullptr, 0),
              0);
    for (const older_tests::AllocationCase &c : cases) {
        SCOPED_TRACE(c.what);
        const testing_support::DevelopThreads setting(c.threads);
        EngineDevParamsJB1 params{};
        testing_support::FailingRuns runs;
        runs.before = [&] {
            if (c.mode == 7) {
                EXPECT_EQ(DEImg_UnFocusJB1RawObject(object), 0);
                params = click;
            }
        };
        runs.call = [&] {
            return DEImg_DevelopJB1(object, c.mode == 512 ? thumbnail.stream() : nullptr, c.mode,
                                    c.kind, c.mode == 7 ? &params : nullptr,
                                    c.mode == 7 ? nullptr : out.get(), c.region, nullptr, 0);
        };
        older_tests::expectMemoryFailuresAnswered(runs, int32_t(0xFFFF0003), c.banded());
    }
    EXPECT_EQ(DEImg_DisposeJB1RawObject(object), 0);
}

TEST(Jb1Develop, AWriteFailureClosesTheOutput) {
    Jb1Object object;
    ASSERT_EQ(object.created(), 0);
    HostStream thumbnail(Bytes(kv::img::jb1::kThumbnailBytes, 1));
    const struct {
        const char *what;
        uint32_t mode;
        int16_t scale;
    } cases[] = {
        {"rows of the line pass", 0, 4096},
        {"rows of a resize", 32, 1500},
        {"rows of the thumbnail", 512, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostStream out;
        out.failCall(Call::Write, 2, kStreamError);
        EXPECT_EQ(
            object.develop(c.mode, 4, nullptr, out.stream(), region(c.scale), thumbnail.stream()),
            kStreamError);
        EXPECT_EQ(out.calls(Call::Close), 1);
        EXPECT_FALSE(out.isOpen());
    }
}

} // namespace
} // namespace jb1_develop_tests
} // namespace jb1_tests
