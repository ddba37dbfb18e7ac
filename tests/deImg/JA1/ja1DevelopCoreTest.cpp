// The JA1 develop core on planes made here: how many rows it reads and
// writes, that an output rectangle is a cut of the whole plane's rows, the
// 16-bit and 8-bit forms of the same values, a flat field developed
// neutral, the progress it reports, and the requests it refuses with its
// streams closed.
#include "JA1/ja1DevelopCore.h"

#include "developThreads.h"
#include "ja1DevelopSupport.h"
#include "ja1PlaneSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ja1_tests;

constexpr uint32_t kWidth = 40, kHeight = 30;

TRWDevelopInfo developInfo() {
    TRWDevelopInfo info;
    std::memset(&info, 0, sizeof info);
    putWbRecord(info, fixtures::ja1CameraWbRecord());
    putUsableDevelopTable(info);
    putUsableShotRecord(info);
    info.shotInfo[2] = 100;    // sensitivity code: class 0
    info.shotInfo[4] = 0xFFFF; // gain key -1: gains as given
    return info;
}

PlaneGeometry geometry(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    PlaneGeometry g;
    g.planeWidth = kWidth;
    g.planeHeight = kHeight;
    g.cropWidth = kWidth;
    g.cropHeight = kHeight;
    g.outputLeft = uint16_t(left);
    g.outputTop = uint16_t(top);
    g.outputWidth = uint16_t(width);
    g.outputHeight = uint16_t(height);
    return g;
}

// Black 64 of every colour from 16 samples each.
BlackMaskSums blackOf64() {
    BlackMaskSums b;
    b.sum = {1024, 1024, 1024, 1024};
    b.count = {16, 16, 16, 16};
    return b;
}

EngineDevParamsJA1 paramsWith(bool neutral) {
    EngineDevParamsJA1 p;
    std::memset(&p, 0, sizeof p);
    p.valid = 1;
    p.neutral = neutral ? 1 : 0;
    p.wb.valid = 1;
    p.wb.gains[0] = p.wb.gains[1] = p.wb.gains[2] = p.wb.gains[3] = 512;
    p.wb.colorTemperature = 5200;
    return p;
}

struct Developed {
    int32_t status = 0;
    std::vector<std::vector<uint8_t>> rows;
    int reads = 0;
    bool targetOpen = false, planeOpen = false;
    std::vector<uint16_t> progress;
};

Developed develop(const SampleFn &sample, const PlaneGeometry &g, const EngineDevParamsJA1 &p,
                  uint32_t kind = kOutputRgb8, TRWDevelopInfo info = developInfo()) {
    HostStream plane(fixtures::Bytes{});
    const std::vector<uint16_t> s = samplesOf(g.planeWidth, g.planeHeight, sample);
    plane.data().resize(s.size() * 2);
    std::memcpy(plane.data().data(), s.data(), s.size() * 2);
    HostStream target;
    target.recordCalls();
    target.setProgressMode(3);
    Developed d;
    d.status = DevelopCore(nullptr, plane.stream(), p, g, g, info, blackOf64(), kind, 0,
                           target.stream(), target.stream())
                   .number();
    d.rows = target.writes();
    d.reads = plane.calls(Call::Read);
    d.targetOpen = target.isOpen();
    d.planeOpen = plane.isOpen();
    d.progress = target.progressReports();
    return d;
}

uint16_t textured(uint32_t x, uint32_t y) { return uint16_t(300 + (x * 37 + y * 91) % 700); }

TEST(Ja1DevelopCore, BlackLevelsRoundHalfUp) {
    BlackMaskSums b;
    b.sum = {10, 11, 9, 0};
    b.count = {4, 4, 4, 1};
    std::array<int32_t, 4> level{};
    ASSERT_TRUE(BlackLevelsOf(b, &level));
    EXPECT_EQ(level, (std::array<int32_t, 4>{3, 3, 2, 0})); // 2.5, 2.75, 2.25, 0
    b.count[2] = 0;
    EXPECT_FALSE(BlackLevelsOf(b, &level));
}

TEST(Ja1DevelopCore, RingListsOldestFirstWithItsCentre) {
    std::array<Sample, 5> block{};
    RowRing ring;
    ring.attach(block.data(), 5, 1);
    for (Sample v = 0; v < 7; ++v) {
        *ring.next() = v;
        ring.push();
    }
    // Pushes 2..6 remain; the centre is push 4 = pushes - half - 1.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*ring.at(i), i + 2);
    EXPECT_EQ(*ring.centre(), 4);
    EXPECT_EQ(ring.centreIndex(), 4);
    EXPECT_EQ(*ring.back(0), 6);
}

TEST(Ja1DevelopCore, WholePlaneReadsEachRowOnceAndWritesEachRow) {
    const Developed d = develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.reads, int(kHeight)); // H reads over H + 9 steps
    ASSERT_EQ(d.rows.size(), kHeight);
    for (const auto &r : d.rows) EXPECT_EQ(r.size(), kWidth * 3);
    EXPECT_FALSE(d.targetOpen);
    EXPECT_FALSE(d.planeOpen);
}

TEST(Ja1DevelopCore, OutputRectangleIsACutOfTheWholeRows) {
    const Developed whole = develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false));
    const Developed cut = develop(textured, geometry(6, 11, 20, 7), paramsWith(false));
    ASSERT_EQ(cut.status, 0);
    ASSERT_EQ(cut.rows.size(), 7u);
    for (uint32_t r = 0; r < 7; ++r) {
        const auto &w = whole.rows[11 + r];
        EXPECT_EQ(cut.rows[r], std::vector<uint8_t>(w.begin() + 18, w.begin() + 18 + 60)) << r;
    }
}

TEST(Ja1DevelopCore, SixteenBitValuesAreOddAndTheBytesTheirTopBits) {
    const Developed eight = develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false));
    const Developed wide =
        develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false), kOutputRgb16);
    ASSERT_EQ(wide.status, 0);
    ASSERT_EQ(wide.rows.size(), kHeight);
    for (uint32_t r = 0; r < kHeight; ++r) {
        ASSERT_EQ(wide.rows[r].size(), kWidth * 6);
        for (uint32_t i = 0; i < kWidth * 3; ++i) {
            const uint32_t v = wide.rows[r][2 * i] | (wide.rows[r][2 * i + 1] << 8);
            ASSERT_EQ(v % 8, 7u); // v x 8 + 7
            // The 13-bit value v is (w - 7) / 8; its byte is that >> 5.
            EXPECT_EQ(eight.rows[r][i], ((v - 7) / 8) >> 5);
        }
    }
}

TEST(Ja1DevelopCore, FlatFieldDevelopsGrey) {
    for (bool neutral : {true, false}) {
        const Developed d = develop([](uint32_t, uint32_t) { return uint16_t(1064); },
                                    geometry(0, 0, kWidth, kHeight), paramsWith(neutral));
        ASSERT_EQ(d.status, 0);
        // Away from the borders the filters see a flat field: every pixel
        // grey and every row the same.
        const auto &ref = d.rows[kHeight / 2];
        EXPECT_GT(ref[3 * (kWidth / 2) + 1], 20) << neutral;
        EXPECT_LT(ref[3 * (kWidth / 2) + 1], 240) << neutral;
        for (uint32_t r = 8; r < kHeight - 8; ++r)
            for (uint32_t x = 8; x < kWidth - 8; ++x) {
                for (uint32_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(d.rows[r][3 * x + k], ref[3 * (kWidth / 2) + k], 1)
                        << neutral << " " << r << " " << x;
                EXPECT_NEAR(d.rows[r][3 * x], d.rows[r][3 * x + 1], 1);
                EXPECT_NEAR(d.rows[r][3 * x + 2], d.rows[r][3 * x + 1], 1);
            }
    }
}

TEST(Ja1DevelopCore, DirectionalLuminanceAndMedianKeepTheCutAndTheFlatField) {
    // Median, green swap by direction and the directional luminance on.
    TRWDevelopInfo info = developInfo();
    putTableField(info, 14, 1);
    putTableField(info, 16, 1);
    putTableField(info, 32, 1);
    const Developed whole =
        develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false), kOutputRgb8, info);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.rows.size(), kHeight);
    EXPECT_NE(whole.rows,
              develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false)).rows);
    const Developed cut =
        develop(textured, geometry(6, 11, 20, 7), paramsWith(false), kOutputRgb8, info);
    ASSERT_EQ(cut.rows.size(), 7u);
    for (uint32_t r = 0; r < 7; ++r) {
        const auto &w = whole.rows[11 + r];
        EXPECT_EQ(cut.rows[r], std::vector<uint8_t>(w.begin() + 18, w.begin() + 18 + 60)) << r;
    }
    const Developed flat =
        develop([](uint32_t, uint32_t) { return uint16_t(1064); }, geometry(0, 0, kWidth, kHeight),
                paramsWith(false), kOutputRgb8, info);
    ASSERT_EQ(flat.status, 0);
    const auto &ref = flat.rows[kHeight / 2];
    for (uint32_t r = 8; r < kHeight - 8; ++r)
        for (uint32_t x = 8; x < kWidth - 8; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(flat.rows[r][3 * x + k], ref[3 * (kWidth / 2) + 1], 1) << r << " " << x;
    // A directional strength of 0 (field 34 = -4) cannot be developed.
    putTableField(info, 34, -4);
    EXPECT_EQ(
        develop(textured, geometry(0, 0, kWidth, kHeight), paramsWith(false), kOutputRgb8, info)
            .status,
        status::BadModel);
}

TEST(Ja1DevelopCore, NarrowAndShortPlanesWriteEveryRow) {
    // Rows narrower than every filter and planes shorter than every ring.
    for (uint32_t w : {1u, 2u, 3u, 5u, 9u, 10u, 11u}) {
        for (uint32_t h : {1u, 2u, 9u}) {
            PlaneGeometry g = geometry(0, 0, w, h);
            g.planeWidth = g.cropWidth = uint16_t(w);
            g.planeHeight = g.cropHeight = uint16_t(h);
            const Developed d = develop(textured, g, paramsWith(false));
            ASSERT_EQ(d.status, 0) << w << " x " << h;
            ASSERT_EQ(d.rows.size(), h) << w << " x " << h;
            EXPECT_EQ(d.rows.back().size(), 3 * w) << w << " x " << h;
        }
    }
}

TEST(Ja1DevelopCore, ProgressStartsAt10AndEndsAt100) {
    const uint32_t h = 200;
    PlaneGeometry g = geometry(0, 0, kWidth, h);
    g.planeHeight = g.cropHeight = h;
    const Developed d = develop(textured, g, paramsWith(false));
    ASSERT_EQ(d.status, 0);
    ASSERT_GE(d.progress.size(), 2u);
    EXPECT_EQ(d.progress.front(), 10);
    EXPECT_EQ(d.progress.back(), 100);
    // (a + 1) x 100 / 200 is 16 for a = 31 and 32, 32 for a = 63 and 64, ...
    std::vector<uint16_t> middle(d.progress.begin() + 1, d.progress.end() - 1);
    EXPECT_EQ(middle, (std::vector<uint16_t>{16, 16, 32, 32, 48, 48, 64, 64, 80, 80, 96, 96}));
}

TEST(Ja1DevelopCore, RefusalsWriteNothingAndCloseTheStreams) {
    TRWDevelopInfo badShot = developInfo();
    badShot.shotRecord[1] = 2;
    TRWDevelopInfo noSlope = developInfo();
    for (uint32_t r : {1868u, 1878u, 1888u}) putTableField(noSlope, r + 2, 0);
    struct Case {
        const char *what;
        PlaneGeometry g;
        TRWDevelopInfo info;
        Status status;
    } cases[] = {
        {"shot record not 276 / 1", geometry(0, 0, kWidth, kHeight), badShot, status::BadModel},
        {"saturation without slope", geometry(0, 0, kWidth, kHeight), noSlope, status::BadModel},
        {"columns beyond the plane", geometry(30, 0, 11, kHeight), developInfo(),
         status::BadArgument},
        {"rows beyond the plane", geometry(0, 20, kWidth, 11), developInfo(), status::BadArgument},
        {"no output rows", geometry(0, 0, kWidth, 0), developInfo(), status::BadArgument},
    };
    for (const Case &c : cases) {
        const Developed d = develop(textured, c.g, paramsWith(false), kOutputRgb8, c.info);
        EXPECT_EQ(d.status, c.status) << c.what;
        EXPECT_TRUE(d.rows.empty()) << c.what;
        EXPECT_FALSE(d.targetOpen) << c.what;
        EXPECT_FALSE(d.planeOpen) << c.what;
    }
}

TEST(Ja1DevelopCore, AReadErrorEndsTheDevelopWithIt) {
    HostStream plane(fixtures::Bytes(kWidth * kHeight * 2, 0));
    plane.failCall(Call::Read, 5, 1234);
    HostStream target;
    target.recordCalls();
    const Status err =
        DevelopCore(nullptr, plane.stream(), paramsWith(false), geometry(0, 0, kWidth, kHeight),
                    geometry(0, 0, kWidth, kHeight), developInfo(), blackOf64(), kOutputRgb8, 0,
                    target.stream(), target.stream());
    EXPECT_EQ(err, 1234);
    EXPECT_FALSE(plane.isOpen());
    EXPECT_FALSE(target.isOpen());
}

} // namespace

namespace {

TEST(Ja1DevelopCore, GainStepWrapsToSixteenBits) {
    using kv::img::ja1::GainStep;
    EXPECT_EQ(GainStep(1000, 512), 1256);  // 1000 + 256
    EXPECT_EQ(GainStep(1000, 1024), 2256); // 2000 + 256
    // 8191 x 8200 = 67166200, >> 9 = 131183; + 256 = 131439 = 2 x 65536 + 367.
    EXPECT_EQ(GainStep(8191, 8200), 367);
    // The product stays inside 32 bits for every sample and 16-bit gain.
    EXPECT_EQ(GainStep(65535, 65535), uint16_t(((65535u * 65535u) >> 9) + 256u));
}

} // namespace

namespace {

using namespace ja1_tests;

// A develop of a plane held in memory, which the develop computes in bands
// (begun the lead's rows above their first) when it has several threads:
// the rows written and the target's log.
std::pair<std::vector<std::vector<uint8_t>>, std::vector<std::string>>
developInMemory(const char *threads, const PlaneGeometry &g, uint32_t kind,
                const TRWDevelopInfo &info, const SampleFn &sample,
                int32_t bandLeadRows = kBandLeadRows) {
    const testing_support::DevelopThreads setting(threads);
    std::vector<uint16_t> samples = samplesOf(g.planeWidth, g.planeHeight, sample);
    kvlStream *plane =
        kvlCreateBorrowedMemStream(uint32_t(samples.size() * 2), samples.data(), 1, nullptr);
    HostStream target;
    target.recordCalls();
    target.setProgressMode(3);
    const Status status =
        DevelopCoreWithBandLead(bandLeadRows, plane, paramsWith(false), g, info, blackOf64(), kind,
                                target.stream(), target.stream());
    kvlDisposeMemStream(plane, 0);
    EXPECT_EQ(status, 0);
    return {target.writes(), target.log()};
}

// Samples of every 12-bit value in no order, so that a row of output
// depends on each plane row its filters reach (a band begun too few rows
// above its first shows).
uint16_t speckled(uint32_t x, uint32_t y) {
    uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return uint16_t((h ^ (h >> 13)) & 0xFFF);
}

// A develop whose colour reaches the output: chroma gains of 1.0 from the
// shot record, a flat saturation gain of 1.0, the 5 x 5 median and the
// directional green, the widest chroma filter across (code 0) and
// luminance filter down (code 8), in colour on speckles, so that each row
// depends on every plane row the colour path reaches.
TRWDevelopInfo colourReachingInfo() {
    TRWDevelopInfo info = developInfo();
    info.shotRecord[3] = info.shotRecord[4] = 128;
    info.shotRecord[7] = 176; // the saturation record taken as it is
    for (uint32_t record : {1868u, 1878u, 1888u}) {
        putTableField(info, record, 128);
        putTableField(info, record + 6, 8);
        putTableField(info, record + 8, 128);
    }
    putTableField(info, 10, 0);
    putTableField(info, 14, 1);
    putTableField(info, 16, 1);
    putTableField(info, 32, 1);
    putTableField(info, 42, 8);
    return info;
}

TEST(Ja1DevelopCore, BandsOnEveryThreadCountWriteTheOneThreadRows) {
    // Bands of 4 rows and more, every branch of the luminance and colour
    // paths, regions from the top and from inside, both depths, on a ramp
    // and on speckles: the rows, opens, progress and closes are those of
    // the develop on one thread.
    TRWDevelopInfo plain = developInfo(), directional = developInfo();
    const TRWDevelopInfo colour = colourReachingInfo();
    putTableField(directional, 14, 1);
    putTableField(directional, 16, 1);
    putTableField(directional, 32, 1);
    struct Case {
        const char *what;
        PlaneGeometry g;
        uint32_t kind;
        const TRWDevelopInfo *info;
        SampleFn sample = textured;
    } cases[] = {
        {"whole plane", geometry(0, 0, kWidth, kHeight), kOutputRgb8, &plain},
        {"16-bit", geometry(0, 0, kWidth, kHeight), kOutputRgb16, &plain},
        {"no edges, region", geometry(3, 9, 30, 19), kOutputNoEdges, &plain},
        {"directional, median", geometry(0, 0, kWidth, kHeight), kOutputRgb8, &directional},
        {"directional, region", geometry(6, 11, 20, 17), kOutputRgb16, &directional},
        {"speckles, 16-bit", geometry(0, 0, kWidth, kHeight), kOutputRgb16, &plain, speckled},
        {"speckles, directional", geometry(0, 3, kWidth, 25), kOutputRgb16, &directional, speckled},
        {"speckles in colour", geometry(0, 0, kWidth, kHeight), kOutputRgb8, &colour, speckled},
        {"speckles in colour, region", geometry(5, 1, 30, 26), kOutputRgb16, &colour, speckled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto one = developInMemory("1", c.g, c.kind, *c.info, c.sample);
        ASSERT_EQ(one.first.size(), uint32_t(c.g.outputHeight));
        for (const char *threads : {"2", "3", "8"}) {
            SCOPED_TRACE(threads);
            const auto banded = developInMemory(threads, c.g, c.kind, *c.info, c.sample);
            EXPECT_TRUE(banded.first == one.first);
            EXPECT_EQ(banded.second, one.second);
        }
    }
}

TEST(Ja1DevelopCore, ABandBegunARowShortOfItsLeadDevelopsOtherRows) {
    // From row 1, the bands begin at odd rows: a lead of one row less
    // begins each a row short of the colour path's reach (a lead of the
    // reach begins it a row further up, at an even row).
    const TRWDevelopInfo info = colourReachingInfo();
    const PlaneGeometry g = geometry(0, 1, kWidth, kHeight - 1);
    const auto one = developInMemory("1", g, kOutputRgb16, info, speckled);
    ASSERT_EQ(one.first.size(), size_t(kHeight - 1));
    for (const char *threads : {"3", "8"}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(developInMemory(threads, g, kOutputRgb16, info, speckled).first == one.first);
        EXPECT_FALSE(
            developInMemory(threads, g, kOutputRgb16, info, speckled, kBandLeadRows - 1).first ==
            one.first);
    }
}

} // namespace
