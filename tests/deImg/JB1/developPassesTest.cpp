// The JB1 develop record and its two passes on small planes and the
// thumbnail: the record's refusals and constants, the white point of the
// master curve, the rows the line pass reads and writes (the first written
// row, the end after the crop height, a plane that runs out), its progress
// (capped below 100, at least 6 apart), and the thumbnail pass's white
// balance, linear tables and progress.
#include "JB1/developPasses.h"

#include "developThreads.h"
#include "hostStream.h"
#include "jb1SetSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace jb1_tests {
namespace {

using namespace kv::img::jb1;
using testing_support::Call;
using testing_support::HostStream;

constexpr int32_t kStreamError = 0x1234;

// The first model's default maker note, its capture settings, and a
// develop of 8-bit identity colour: matrices of 1.0, the three curves the
// parameter set's red curve.
struct Develop {
    JB1MakerNoteSet set;
    JB1DevelopSettings settings;
    Develop() {
        fillSet(set, fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01));
        CurvePointsBlock points{};
        EXPECT_EQ(SelectJB1DevelopSettings(set, EngineDevParamsJB1{}, settings, points, false),
                  status::Ok);
        Jb1ColourPart &c = settings.colour;
        c.matrix1 = {128, 0, 0, 0, 128, 0, 0, 0, 128};
        c.matrix2 = {512, 0, 0, 0, 512, 0, 0, 0, 512};
        c.colourGain = {512, 512, 512};
        for (size_t i = 8; i < 24; ++i) settings.curves[i] = settings.curves[i % 8];
    }
};

struct RecordFree {
    void operator()(DevelopRecord *r) const { EXPECT_EQ(FreeJB1DevelopRecord(r), status::Ok); }
};
using Record = std::unique_ptr<DevelopRecord, RecordFree>;

// A plane of width x height samples, crop (left, top) of width x rows,
// the given pipeline delay.
Jb1PlaneGeometry geometry(uint16_t width, uint16_t height, uint16_t left, uint16_t top,
                          uint16_t cropWidth, uint16_t rows, uint16_t delay) {
    Jb1PlaneGeometry g;
    g.plane.planeWidth = width;
    g.plane.planeHeight = height;
    g.plane.cropLeft = g.plane.outputLeft = left;
    g.plane.cropTop = g.plane.outputTop = top;
    g.plane.cropWidth = g.plane.outputWidth = cropWidth;
    g.plane.cropHeight = g.plane.outputHeight = g.plane.cropHeight2 = rows;
    g.pipelineDelay = delay;
    return g;
}

// A flat grey plane (every sample 1000) of the geometry, as a host's
// stream, so that its reads can be counted and failed.
std::vector<uint8_t> flatPlane(const Jb1PlaneGeometry &g) {
    std::vector<uint8_t> bytes(size_t{g.plane.planeWidth} * g.plane.planeHeight * 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint16_t v = 1000;
        std::memcpy(&bytes[i], &v, 2);
    }
    return bytes;
}

TEST(Jb1DevelopRecord, RefusesWhatMakesNoTables) {
    const Jb1PlaneGeometry g = geometry(40, 38, 8, 9, 24, 20, 3);
    struct Case {
        const char *what;
        int32_t kind;
        std::function<void(JB1DevelopSettings &)> change;
        Status expected;
    } cases[] = {
        {"the settings as they are", 4, [](JB1DevelopSettings &) {}, status::Ok},
        {"16-bit", 7, [](JB1DevelopSettings &) {}, status::Ok},
        {"equal x in the green curve", 4,
         [](JB1DevelopSettings &s) { s.curves[8 + 2] = s.curves[8]; }, status::BadValue},
        {"equal x in the blue curve, 16-bit", 7,
         [](JB1DevelopSettings &s) { s.curves[16 + 6] = s.curves[16 + 4]; }, status::BadValue},
        // (x x 7) >> 7 is 0 below 19: the point meets the start (0, 0).
        {"an 8-bit first x of 0", 4, [](JB1DevelopSettings &s) { s.curves[0] = 18; },
         status::BadValue},
        {"the same curve at 16 bits", 7, [](JB1DevelopSettings &s) { s.curves[0] = 18; },
         status::Ok},
        {"exposure 21", 4, [](JB1DevelopSettings &s) { s.exposure = 21; }, status::BadValue},
        {"exposure -20", 7, [](JB1DevelopSettings &s) { s.exposure = -20; }, status::Ok},
        {"another kind", 5, [](JB1DevelopSettings &) {}, status::BadValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Develop d;
        c.change(d.settings);
        DevelopRecord *made = nullptr;
        EXPECT_EQ(BuildJB1DevelopRecord(g, c.kind, d.settings, d.set, kvProcessorLaneSet(), &made),
                  c.expected);
        EXPECT_EQ(made == nullptr, c.expected != status::Ok);
        Record record(made);
    }
}

TEST(Jb1DevelopRecord, HoldsTheStagesConstants) {
    Develop d;
    d.settings.colour.matrix1[1] = 0x7FF;  // -1 in 11 bits
    d.settings.colour.matrix2[3] = 0x1FFF; // -1 in 13 bits
    d.settings.neutralTone = 1;
    DevelopRecord *made = nullptr;
    ASSERT_EQ(BuildJB1DevelopRecord(geometry(40, 38, 8, 9, 24, 20, 3), 7, d.settings, d.set,
                                    kvProcessorLaneSet(), &made),
              status::Ok);
    Record record(made);
    EXPECT_EQ(record->size, 400u);
    EXPECT_EQ(record->matrix1[0], 128);
    EXPECT_EQ(record->matrix1[1], -1);
    EXPECT_EQ(record->matrix2x8[0], 4096);
    EXPECT_EQ(record->matrix2x8[3], -8);
    // 16-bit output of a neutral tone: linear tables of 65536 entries.
    const CLineProcessor &p = record->processor;
    EXPECT_EQ(p.channelTableSize(Channel::G), 65536);
    EXPECT_EQ(p.channelTable(Channel::G)[p.whitePoint()], 65535);
    EXPECT_EQ(p.tableSize(), 65536);

    // A record whose size word is spoiled is not released.
    record->size = 24;
    EXPECT_EQ(FreeJB1DevelopRecord(record.get()), status::WrongRecord);
    record->size = 400;
}

// The master curve's white point.
int32_t whitePointOf(const CurvePoints4 &master, bool wide) {
    int32_t white = -1;
    EXPECT_EQ(WhitePointOfMasterCurve(master, wide, &white), status::Ok);
    return white;
}

TEST(Jb1DevelopRecord, WhitePointOfTheMasterCurve) {
    // Points (x, y). A curve that overshoots reaches the top before its end
    // point; one that rises slowly reaches it at its end point (4095, 255)
    // or (65535, 65535), the last entry; points that make no spline never
    // reach it.
    const CurvePoints4 reaching = {8000, 10000, 20000, 30000, 40000, 50000, 56000, 65535};
    const CurvePoints4 low = {8000, 10000, 20000, 20000, 40000, 30000, 56000, 40000};
    const CurvePoints4 broken = {8000, 10000, 8000, 20000, 40000, 30000, 56000, 40000};
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        const int32_t top = wide ? 65535 : 255;
        const int32_t n = wide ? 65536 : 4096;
        std::vector<uint16_t> table(static_cast<size_t>(n));
        ASSERT_EQ(SplineTable(table.data(), CurveForOutput(reaching.data(), wide), n, top + 1),
                  status::Ok);
        const int32_t white = whitePointOf(reaching, wide);
        ASSERT_GT(white, 0);
        ASSERT_LT(white, n - 1);
        EXPECT_EQ(table[size_t(white)], top);
        EXPECT_LT(table[size_t(white) - 1], top);
        EXPECT_EQ(whitePointOf(low, wide), n - 1);
        EXPECT_EQ(whitePointOf(broken, wide), wide ? 52800 : 3300);
    }
    // The point forms of the two outputs.
    const uint16_t point[8] = {100, 0x1234, 200, 0x5678, 300, 0x9ABC, 400, 0xDEF0};
    const CurvePoints p8 = CurveForOutput(point, false), p16 = CurveForOutput(point, true);
    EXPECT_EQ(p8[0].x, 5); // 700 >> 7
    EXPECT_EQ(p8[0].y, 0x12);
    EXPECT_EQ(p8[4].x, 4095);
    EXPECT_EQ(p8[4].y, 255);
    EXPECT_EQ(p16[0].x, 97); // (111 x 7) >> 3
    EXPECT_EQ(p16[0].y, 0x12FF);
    EXPECT_EQ(p16[4].x, 65535);
    EXPECT_EQ(p16[4].y, 65535);
}

// The pass over a plane of the geometry: its result, and the plane's reads
// and the target's writes.
struct Pass {
    HostStream plane, target;
    int32_t result = -1;
    Pass(const Jb1PlaneGeometry &g, int32_t kind, const std::function<void(Pass &)> &prepare = {})
        : plane(flatPlane(g)) {
        target.recordCalls();
        if (prepare) prepare(*this);
        Develop d;
        result = DevelopJB1Rows(plane.stream(), target.stream(), target.stream(), g, kind,
                                d.settings, d.set)
                     .number();
    }
};

TEST(Jb1LinePass, WritesTheCropRowsFromItsFirst) {
    // Crop top 9: line 14 (the 15th row read, plane row 16) completes plane
    // row 9 and writes it as the first row.
    const Jb1PlaneGeometry g = geometry(40, 38, 8, 9, 24, 20, 3);
    for (int32_t kind : {4, 7}) {
        SCOPED_TRACE(kind);
        const uint32_t rowBytes = 24u * (kind == 7 ? 6 : 3);
        const Pass whole(g, kind);
        ASSERT_EQ(whole.result, status::Ok);
        EXPECT_EQ(whole.plane.calls(Call::Read), 14 + 20); // lines 0 .. 33, then it stops
        ASSERT_EQ(whole.target.writes().size(), 20u);
        for (const auto &row : whole.target.writes()) ASSERT_EQ(row.size(), rowBytes);
        EXPECT_EQ(whole.target.lastOpenMode(), 3);
        EXPECT_FALSE(whole.target.isOpen());
        EXPECT_FALSE(whole.plane.isOpen());

        const Pass fifteen(g, kind, [](Pass &p) { p.plane.failCall(Call::Read, 15, 0x77); });
        EXPECT_EQ(fifteen.result, 0x77);
        EXPECT_TRUE(fifteen.target.writes().empty());
        EXPECT_FALSE(fifteen.target.isOpen());
        const Pass sixteen(g, kind, [](Pass &p) { p.plane.failCall(Call::Read, 16, 0x77); });
        EXPECT_EQ(sixteen.result, 0x77);
        EXPECT_EQ(sixteen.target.writes().size(), 1u);
    }
}

// The mean of the green bytes of an 8-bit output row.
double meanGreen(const std::vector<uint8_t> &row) {
    double sum = 0;
    for (size_t x = 1; x < row.size(); x += 3) sum += row[x];
    return sum / double(row.size() / 3);
}

TEST(Jb1LinePass, TheCropsFirstAndLastRowsAreTheOutputsFirstAndLast) {
    // A plane of 200s whose crop holds 1000s between a first and a last row
    // of 3000s: the brightest of the output's first three rows is its
    // first, of its last three its last, whatever the pipeline delay the
    // geometry of the level carries and whatever the crop top's parity.
    struct Case {
        uint16_t top, delay;
    } cases[] = {{9, 3}, {14, 3}, {12, 4}, {11, 5}, {10, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "crop top " << c.top << ", delay " << c.delay);
        const uint16_t rows = 16;
        const Jb1PlaneGeometry g =
            geometry(40, uint16_t(c.top + rows + 12), 8, c.top, 24, rows, c.delay);
        const Pass marked(g, 4, [&](Pass &p) {
            std::vector<uint8_t> &bytes = p.plane.data();
            for (uint32_t y = 0; y < g.plane.planeHeight; ++y) {
                const bool edge = y == c.top || y == uint32_t(c.top + rows - 1);
                const bool inside = y > c.top && y < uint32_t(c.top + rows - 1);
                const uint16_t v = edge ? 3000 : inside ? 1000 : 200;
                for (uint32_t x = 0; x < g.plane.planeWidth; ++x)
                    std::memcpy(&bytes[(size_t{y} * g.plane.planeWidth + x) * 2], &v, 2);
            }
        });
        ASSERT_EQ(marked.result, status::Ok);
        const auto &out = marked.target.writes();
        ASSERT_EQ(out.size(), size_t{rows});
        EXPECT_GT(meanGreen(out[0]), meanGreen(out[1]) + 20);
        EXPECT_GT(meanGreen(out[0]), meanGreen(out[2]) + 20);
        EXPECT_GT(meanGreen(out[rows - 1]), meanGreen(out[rows - 2]) + 20);
        EXPECT_GT(meanGreen(out[rows - 1]), meanGreen(out[rows - 3]) + 20);
    }
}

TEST(Jb1LinePass, RunsToThePlanesLastRow) {
    // Rows 2 .. 36 of a 37-row plane: line 34 reads row 36 and writes the
    // 20th row of a crop that starts at row 10 (as a crop of an odd top
    // leaves it), also for 16-bit rows.
    for (int32_t kind : {4, 7}) {
        SCOPED_TRACE(kind);
        const Pass fits(geometry(40, 37, 8, 10, 24, 20, 3), kind);
        EXPECT_EQ(fits.result, status::Ok);
        EXPECT_EQ(fits.target.writes().size(), 20u);
        // One row less, and the crop height's rows cannot all be made.
        const Pass shortPlane(geometry(40, 36, 8, 10, 24, 20, 3), kind);
        EXPECT_EQ(shortPlane.result, status::BadValue);
        EXPECT_EQ(shortPlane.target.writes().size(), 19u);
        EXPECT_FALSE(shortPlane.target.isOpen());
    }
}

TEST(Jb1LinePass, ProgressStaysBelowAHundredAndSixApart) {
    // Rows are written at lines 14 .. 33 of crop top 9 and crop height 20:
    // j x 100 / 29 runs 48, 51, ..., 96, 100, 103, ...; reports come at
    // least 6 apart and stay below 100 (99 would be only 3 above 96).
    const Jb1PlaneGeometry g = geometry(40, 38, 8, 9, 24, 20, 3);
    const Pass steps(g, 4, [](Pass &p) { p.target.setProgressMode(3); });
    ASSERT_EQ(steps.result, status::Ok);
    EXPECT_EQ(steps.target.progressReports(),
              (std::vector<uint16_t>{48, 55, 62, 68, 75, 82, 89, 96}));

    // Other progress modes hear nothing from the pass.
    const Pass end(g, 4, [](Pass &p) { p.target.setProgressMode(2); });
    EXPECT_TRUE(end.target.progressReports().empty());

    // A report's error ends the pass (how a host cancels), the target closed.
    const Pass cancelled(g, 4, [](Pass &p) {
        p.target.setProgressMode(3);
        p.target.failCall(Call::Progress, 2, kStreamError);
    });
    EXPECT_EQ(cancelled.result, kStreamError);
    EXPECT_EQ(cancelled.target.writes().size(), 3u); // rows at lines 14, 15, 16
    EXPECT_FALSE(cancelled.target.isOpen());
}

// The rows of the line pass over a plane of samples of every 12-bit value
// in no order, held in memory, so that the pass runs in bands (begun the
// lead's lines above the lines of their first rows) when it has several
// threads, and each row depends on every plane row its stages reach. The
// false-colour suppression runs.
std::vector<std::vector<uint8_t>> speckledRows(const Jb1PlaneGeometry &g, const char *threads,
                                               int32_t bandLeadLines) {
    std::vector<uint16_t> samples(size_t{g.plane.planeWidth} * g.plane.planeHeight);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t h = uint32_t(i) * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        samples[i] = uint16_t((h ^ (h >> 13)) & 0xFFF);
    }
    const testing_support::DevelopThreads setting(threads);
    kvlStream *plane =
        kvlCreateBorrowedMemStream(uint32_t(samples.size() * 2), samples.data(), 1, nullptr);
    HostStream target;
    target.recordCalls();
    Develop d;
    d.settings.chromaFilter = 1;
    EXPECT_EQ(DevelopJB1RowsWithBandLead(bandLeadLines, plane, target.stream(), nullptr, g,
                                         kOutputRgb16, d.settings, d.set),
              status::Ok);
    kvlDisposeMemStream(plane, 0);
    return target.writes();
}

TEST(Jb1LinePass, ABandBegunALineShortOfItsLeadDevelopsOtherRows) {
    // Crop top 9: band 0's first row is completed at line 14, and of the
    // bands of five rows every other one's first row at an even line, where
    // a lead of one line less begins it a line short of the reach.
    const Jb1PlaneGeometry g = geometry(40, 60, 8, 9, 24, 40, 3);
    const auto one = speckledRows(g, "1", kBandLeadLines);
    ASSERT_EQ(one.size(), 40u);
    for (const char *threads : {"3", "8"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(speckledRows(g, threads, kBandLeadLines), one);
        EXPECT_NE(speckledRows(g, threads, kBandLeadLines - 1), one);
    }
}

TEST(Jb1LinePass, AWriteFailureClosesTheTarget) {
    const Pass failed(geometry(40, 38, 8, 9, 24, 20, 3), 4,
                      [](Pass &p) { p.target.failCall(Call::Write, 3, kStreamError); });
    EXPECT_EQ(failed.result, kStreamError);
    EXPECT_EQ(failed.target.writes().size(), 2u);
    EXPECT_EQ(failed.target.calls(Call::Close), 1);
    EXPECT_FALSE(failed.target.isOpen());
}

// The thumbnail: pixels (500, 1000, 250) under gains (2.0, 1.0, 4.0) are
// grey 1000; the pixel at (5, 7) has red 2100, beyond any white point.
struct Thumbnail {
    Develop d;
    std::vector<uint16_t> data = std::vector<uint16_t>(size_t{kThumbnailBytes} / 2);
    Jb1PlaneGeometry g;
    Thumbnail() {
        d.settings.neutralTone = 1;
        d.settings.colour.gainR = 1024;
        d.settings.colour.gainG = 512;
        d.settings.colour.gainB = 2048;
        for (size_t i = 0; i < data.size(); i += 3) {
            data[i] = 500;
            data[i + 1] = 1000;
            data[i + 2] = 250;
        }
        data[(7 * kThumbnailWidth + 5) * 3] = 2100;
        uint32_t w = 0, h = 0;
        MakeJB1PlaneGeometry(d.set, 512, kThumbnailSizeMode, g, w, h);
    }
};

TEST(Jb1ThumbnailPass, BalancesAndTonesTheWholeImage) {
    Thumbnail t;
    const int32_t white = whitePointOf(t.d.settings.masterCurve, false);
    ASSERT_GT(white, 1000);
    // The linear table: floor((i + 0.5) x 255 / white point), 255 from it on.
    const auto grey = uint8_t((1000 * 2 + 1) * 255 / (2 * white));
    HostStream out;
    out.setProgressMode(3);
    ASSERT_EQ(DevelopJB1Thumbnail(t.data.data(), kThumbnailBytes, out.stream(), t.g, 4,
                                  t.d.settings, t.d.set),
              status::Ok);
    EXPECT_EQ(out.progressReports(), (std::vector<uint16_t>{40, 80}));
    ASSERT_EQ(out.data().size(), size_t{kThumbnailWidth} * kThumbnailHeight * 3);
    EXPECT_FALSE(out.isOpen());
    for (size_t i = 0; i < out.data().size(); ++i) {
        const bool clipped = i == (7 * kThumbnailWidth + 5) * 3;
        ASSERT_EQ(out.data()[i], clipped ? 255 : grey) << i;
    }
}

TEST(Jb1ThumbnailPass, Refusals) {
    Thumbnail t;
    HostStream out;
    out.setProgressMode(3);
    out.failCall(Call::Progress, 1, kStreamError);
    EXPECT_EQ(DevelopJB1Thumbnail(t.data.data(), kThumbnailBytes, out.stream(), t.g, 4,
                                  t.d.settings, t.d.set),
              kStreamError);
    EXPECT_TRUE(out.progressReports().empty());
    EXPECT_EQ(out.calls(Call::Open), 0);

    const WholePlanes none;
    EXPECT_EQ(ProcessJB1Thumbnail(nullptr, t.g, 4, none, t.d.settings, t.d.set, nullptr),
              status::NoData);
    EXPECT_EQ(ProcessJB1Thumbnail(t.data.data(), t.g, 5, none, t.d.settings, t.d.set, nullptr),
              status::BadKind);
    EXPECT_EQ(DevelopJB1Thumbnail(t.data.data(), kThumbnailBytes - 1, out.stream(), t.g, 4,
                                  t.d.settings, t.d.set),
              status::BadValue);

    // A write that fails leaves the stream closed.
    HostStream failing;
    failing.failCall(Call::Write, 2, kStreamError);
    EXPECT_EQ(DevelopJB1Thumbnail(t.data.data(), kThumbnailBytes, failing.stream(), t.g, 4,
                                  t.d.settings, t.d.set),
              kStreamError);
    EXPECT_FALSE(failing.isOpen());
}

} // namespace
} // namespace jb1_tests
