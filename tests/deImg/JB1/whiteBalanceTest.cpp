// JB1 white balance, worked by hand on the fixture's default maker note:
// temperature rows k = 0..9 (row 13 + k) with gains {600 + 100 k, 512 + k,
// 1500 - 80 k}; conversion points P0 (300, 320), P1 (500, 520), P2 (800,
// 830) and Q0 (1400, 1300), Q1 (1000, 950), Q2 (600, 620) as (red, blue).
// The conversions pick their segment by comparing a reported gain with Q1
// and a working gain with P1; the cases below lie where that choice
// differs from comparing with the other point.
#include "JB1/whiteBalance.h"

#include "JB1/sensorPlanes.h"
#include "hostStream.h"
#include "jb1SensorFiles.h"
#include "jb1SetSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace jb1_tests {
namespace {

using namespace kv::img::jb1;
using fixtures::Jb1MakerNoteSpec;
using testing_support::Call;
using testing_support::HostStream;
namespace tag = fixtures::jb1tag;
namespace layout = fixtures::jb1layout;

struct Note {
    JB1MakerNoteSet set;
    explicit Note(const Jb1MakerNoteSpec &spec) { fillSet(set, spec); }
    const MakerNoteBlock &operator[](MakerBlock b) const { return set[b]; }
};

struct Gains {
    int32_t r, g, b;
};
Gains gainsOf(const Jb1ColourPart &c) { return {c.gainR, c.gainG, c.gainB}; }
bool operator==(const Gains &a, const Gains &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::ostream &operator<<(std::ostream &o, const Gains &g) {
    return o << "{" << g.r << ", " << g.g << ", " << g.b << "}";
}

Gains reported(const EngineDevParamsJB1 &p) {
    const uint16_t r = p.gains[0], g = p.gains[1], b = p.gains[2];
    return {r, g, b};
}

TEST(Jb1WhiteBalance, ColourTemperatureRows) {
    const Note note(fixtures::jb1MakerNoteSpec());
    const struct {
        int32_t kelvin;
        Status result;
        Gains gains;
    } cases[] = {
        {2500, status::Ok, {600, 512, 1500}},  // row 13 exactly
        {3399, status::Ok, {699, 512, 1420}},  // (row 13 + 899 row 14) / 900
        {5200, status::Ok, {900, 515, 1260}},  // row 16 exactly
        {10599, status::Ok, {1499, 520, 780}}, // almost row 22
        {10600, status::Ok, {1500, 1, 780}},   // red and blue of row 22, green kept
        {2499, status::BadValue, {1, 1, 1}},   {10601, status::BadValue, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kelvin);
        Jb1ColourPart gains;
        gains.gainR = gains.gainG = gains.gainB = 1;
        EXPECT_EQ(WbFromColourTemperature(c.kelvin, gains, note[MakerBlock::Colour]), c.result);
        EXPECT_EQ(gainsOf(gains), c.gains);
    }
    Jb1MakerNoteSpec shortSpec = fixtures::jb1MakerNoteSpec();
    shortSpec.blocks[tag::Colour].resize(22 * layout::ColourRowWords);
    const Note shortNote(shortSpec);
    Jb1ColourPart gains;
    EXPECT_EQ(WbFromColourTemperature(2500, gains, shortNote[MakerBlock::Colour]),
              status::InvalidParameter);
}

TEST(Jb1WhiteBalance, ConversionsTakeTheirSegmentsAsTheFilesExpect) {
    const Note note(fixtures::jb1MakerNoteSpec());
    const MakerNoteBlock &conversion = note[MakerBlock::GainConversion];
    int32_t v = 0;
    // Reported 700 to working, red: 700 <= Q1r, so the segment P1..P2:
    // slope (1000 - 600) x 1024 / (500 - 800) = -1365, L = (1024000 - 1365
    // x 200 + 512) / 1024 = 733, 524288 / 733 = 715 (the segment P0..P1
    // would give 873).
    ASSERT_EQ(ReportedToWorkingRed(conversion, 700, v), status::Ok);
    EXPECT_EQ(v, 715);
    // 1200 > Q1r: segment P0..P1, L below 0: the largest working gain.
    ASSERT_EQ(ReportedToWorkingRed(conversion, 1200, v), status::Ok);
    EXPECT_EQ(v, 4095);
    // Blue 700 < Q1b: segment P0..P1: slope -1792, L = 635, 825.
    ASSERT_EQ(ReportedToWorkingBlue(conversion, 700, v), status::Ok);
    EXPECT_EQ(v, 825);
    // Working 700 to reported, red: 700 > P1r: segment Q0..Q1: slope -512,
    // intercept 1024000: (-358400 + 1024512) / 1024 = 650.
    ASSERT_EQ(WorkingToReportedRed(conversion, 700, v), status::Ok);
    EXPECT_EQ(v, 650);
    // 400 <= P1r: segment Q1..Q2: slope -768, intercept 1280000: 950.
    ASSERT_EQ(WorkingToReportedRed(conversion, 400, v), status::Ok);
    EXPECT_EQ(v, 950);
    // Inputs outside 0..8190 are clamped into it; results lie in 0..8190:
    // 8190 gives (-4193280 + 1024512) / 1024 = -3094, 62442 modulo 2^16,
    // capped at 8190.
    ASSERT_EQ(WorkingToReportedRed(conversion, 65535, v), status::Ok);
    EXPECT_EQ(v, 8190);
    ASSERT_EQ(WorkingToReportedRed(conversion, -5, v), status::Ok);
    EXPECT_EQ(v, 1250);
    // Blue 745 >= P1b: segment Q1..Q2: slope -961, intercept 1445430: 712.
    ASSERT_EQ(WorkingToReportedBlue(conversion, 745, v), status::Ok);
    EXPECT_EQ(v, 712);
}

TEST(Jb1WhiteBalance, TemperatureShiftMovesTheInverseTemperatureBy500) {
    const Note note(fixtures::jb1MakerNoteSpec());
    const MakerNoteBlock &colour = note[MakerBlock::Colour];
    int32_t v = 0;
    // Red 900 (5200 K): inverse 19230, shifted to 18730 (about 5340 K),
    // back on segment 3..4: (900 x 2337 + 1000 x 500) / 2837 = 917.
    ASSERT_EQ(ShiftRedByTemperature(colour, 900, 500, 1, v), status::Ok);
    EXPECT_EQ(v, 917);
    // Blue 1260: inverse 19231, 18731: (1260 x 2338 + 1180 x 499) / 2837 = 1245.
    ASSERT_EQ(ShiftBlueByTemperature(colour, 1260, 500, 1, v), status::Ok);
    EXPECT_EQ(v, 1245);
    // No shift gives the gain back.
    ASSERT_EQ(ShiftRedByTemperature(colour, 900, 500, 0, v), status::Ok);
    EXPECT_EQ(v, 900);
}

TEST(Jb1WhiteBalance, DivisionsByFileValuesAreGuarded) {
    const struct {
        const char *name;
        void (*change)(Jb1MakerNoteSpec &);
        Status (*run)(const JB1MakerNoteSet &);
    } cases[] = {
        {"P1r = P2r", [](Jb1MakerNoteSpec &s) { setWords(s, tag::GainConversion, 2, {800}); },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return ReportedToWorkingRed(n[MakerBlock::GainConversion], 700, v);
         }},
        {"P0b = P1b", [](Jb1MakerNoteSpec &s) { setWords(s, tag::GainConversion, 1, {520}); },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return ReportedToWorkingBlue(n[MakerBlock::GainConversion], 700, v);
         }},
        {"Q1r = Q2r", [](Jb1MakerNoteSpec &s) { setWords(s, tag::GainConversion, 8, {600}); },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return WorkingToReportedRed(n[MakerBlock::GainConversion], 400, v);
         }},
        {"Q1b = Q2b", [](Jb1MakerNoteSpec &s) { setWords(s, tag::GainConversion, 9, {620}); },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return WorkingToReportedBlue(n[MakerBlock::GainConversion], 745, v);
         }},
        {"equal red gains in rows 13 and 14",
         [](Jb1MakerNoteSpec &s) { setWords(s, tag::Colour, 14 * layout::ColourRowWords, {600}); },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return ShiftRedByTemperature(n[MakerBlock::Colour], 550, 500, 1, v);
         }},
        {"equal blue gains in rows 21 and 22",
         [](Jb1MakerNoteSpec &s) {
             setWords(s, tag::Colour, 22 * layout::ColourRowWords + 2, {860});
         },
         [](const JB1MakerNoteSet &n) {
             int32_t v;
             return ShiftBlueByTemperature(n[MakerBlock::Colour], 700, 500, 1, v);
         }},
        {"colour-adjust w0 = 0",
         [](Jb1MakerNoteSpec &s) { setWords(s, tag::ColourAdjustGains, 0, {0}); },
         [](const JB1MakerNoteSet &n) {
             Jb1ColourPart c;
             return AdjustJB1ColourGains(c, n);
         }},
        {"colour-adjust w2 = 0",
         [](Jb1MakerNoteSpec &s) { setWords(s, tag::ColourAdjustGains, 2, {0}); },
         [](const JB1MakerNoteSet &n) {
             Jb1ColourPart c;
             return AdjustJB1ColourGains(c, n);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec();
        c.change(spec);
        const Note note(spec);
        EXPECT_EQ(c.run(note.set), status::BadValue);
    }
}

// The colour part of a develop with the given working gains.
Jb1ColourPart withGains(int16_t r, int16_t g, int16_t b) {
    Jb1ColourPart c;
    c.gainR = r;
    c.gainG = g;
    c.gainB = b;
    c.colourGain = {1, 2, 3};
    return c;
}

TEST(Jb1WhiteBalance, ColourAdjustmentOfTheSecondModel) {
    // A falling curve (-1000, 500) ... (1500, 0) puts the anchors of the
    // conversion's working points at 292, 296 and 302; w = 1000, 1024, 1100
    // give the levels 1048, 1024 and 953.
    Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec();
    spec.blocks[tag::ColourAdjustCurve] = {
        0, 500, uint16_t(-1000), 400, uint16_t(-500), 300, 0, 200, 500, 100, 1000, 0, 1500};
    // The same curve ending in two equal x (1000, 1000): its last segment
    // is never used, so it adjusts alike.
    Jb1MakerNoteSpec lastEqual = spec;
    lastEqual.blocks[tag::ColourAdjustCurve][12] = 1000;
    const Note note(spec), lastTwoEqual(lastEqual);
    const struct {
        const char *name;
        Jb1ColourPart in;
        int32_t colourGain;
        Gains gains;
    } cases[] = {
        // balance(512, 1024) = -292, v = 358 >= 302: h = 953.
        {"beyond the last anchor", withGains(1024, 512, 512), 586, {832, 416, 416}},
        // balance(1024, 1024) = 0, v = 300 between 296 and 302: h = 1024 -
        // 71 / 6 x 4 + 0.5 = 977.
        {"between the second and last anchors", withGains(512, 512, 512), 601, {416, 416, 416}},
        // balance(1059, 989) = 35, v = 294 between 292 and 296: h = 1048 - 6
        // x 2 + 0.5 = 1036.
        {"between the first and second anchors", withGains(495, 512, 530), 638, {402, 416, 431}},
        // A gain of 0 counts as 1 in the balance: v = 0 <= 292, h = 1048.
        {"red gain 0", withGains(0, 512, 512), 645, {0, 416, 416}},
        {"red gain 1", withGains(1, 512, 512), 645, {1, 416, 416}},
        // balance(5242, 131) = 1410, past the last x but one: v = 18 (or y5
        // = 0 when the last two x are equal) <= 292, h = 1048.
        {"a balance past the last x but one", withGains(100, 512, 4000), 645, {81, 416, 3250}},
    };
    for (const auto &c : cases)
        for (const Note *curve : {&note, &lastTwoEqual}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (curve == &note ? "" : ", last two x equal"));
            Jb1ColourPart part = c.in;
            ASSERT_EQ(AdjustJB1ColourGains(part, curve->set), status::Ok);
            EXPECT_EQ(part.colourGain,
                      (std::array<int16_t, 3>{int16_t(c.colourGain), int16_t(c.colourGain),
                                              int16_t(c.colourGain)}));
            EXPECT_EQ(gainsOf(part), c.gains);
        }

    // Two equal x among the first five: nothing changes.
    spec.blocks[tag::ColourAdjustCurve][4] = uint16_t(-1000);
    const Note flat(spec);
    Jb1ColourPart part = withGains(1024, 512, 512);
    ASSERT_EQ(AdjustJB1ColourGains(part, flat.set), status::Ok);
    EXPECT_EQ(gainsOf(part), (Gains{1024, 512, 512}));
    EXPECT_EQ(part.colourGain, (std::array<int16_t, 3>{1, 2, 3}));

    // The first model's colour gains are 512 and nothing else changes.
    const Note first(fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01));
    part = withGains(1024, 512, 512);
    ASSERT_EQ(AdjustJB1ColourGains(part, first.set), status::Ok);
    EXPECT_EQ(gainsOf(part), (Gains{1024, 512, 512}));
    EXPECT_EQ(part.colourGain, (std::array<int16_t, 3>{512, 512, 512}));
}

using Plane = OwnedPlane;

// A full plane of the first model whose Bayer sites hold G1 1000, R 500,
// B 800 and G2 1200: a click anywhere measures red (2200 x 512 + 500) /
// 1000 = 1126 and blue (1126400 + 800) / 1600 = 704.
Plane clickPlane() {
    Plane plane(kvlCreateMemStream(2496 * 1666 * 2, 0, nullptr));
    auto *s = static_cast<uint16_t *>(kvlMemStreamData(plane.get()));
    const uint16_t site[4] = {1000, 500, 800, 1200};
    for (uint32_t y = 0; y < 1666; ++y)
        for (uint32_t x = 0; x < 2496; ++x) s[y * 2496 + x] = site[2 * (y & 1) + (x & 1)];
    return plane;
}

TEST(Jb1WhiteBalance, ClickWindowInsideThePlane) {
    const Plane plane = clickPlane();
    JB1MakerNoteSet set;
    set.model = fixtures::kJb1ModelE01;
    Jb1PlaneGeometry g;
    uint32_t sw, sh;
    MakeJB1PlaneGeometry(set, 4096, 0, g, sw, sh);
    const struct {
        const char *name;
        int32_t x, y;
        Status result;
    } cases[] = {
        {"inside", 100, 200, status::Ok},
        {"reaching past the right and bottom edges", 2470, 1650, status::Ok},
        {"reaching before the left and top edges", -20, -15, status::Ok},
        {"one column left inside", 2479, 0, status::NoSamples},
        {"wholly outside", 3000, 0, status::NoSamples},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Jb1ColourPart gains = withGains(1, 1, 1);
        EXPECT_EQ(ClickWbFromPlane(plane.get(), g.plane, gains, c.x, c.y, 20, 20), c.result);
        if (c.result == status::Ok) {
            EXPECT_EQ(gainsOf(gains), (Gains{1126, 512, 704}));
        }
    }
}

// SetUpJB1WhiteBalance over a default note with the settings' request.
struct SetUpResult {
    int32_t result = -1;
    JB1DevelopSettings settings;
    EngineDevParamsJB1 params{};
};

SetUpResult setUp(const Jb1MakerNoteSpec &spec, void (*request)(JB1DevelopSettings &),
                  kvlStream *cachedPlane = nullptr, kvlStream *file = nullptr) {
    JB1MakerNoteSet set;
    fillSet(set, spec);
    SetUpResult s;
    CurvePointsBlock points;
    EXPECT_EQ(SelectJB1DevelopSettings(set, s.params, s.settings, points, false), status::Ok);
    request(s.settings);
    s.result = SetUpJB1WhiteBalance({file, &set, cachedPlane}, s.settings, &s.params).number();
    return s;
}

TEST(Jb1WhiteBalance, SetUpAndReport) {
    const Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec();
    // Mode 9 at 2500 K: row 13's gains; reported red: 524288 / 600 rounds to
    // 874, on segment Q0..Q1 (874 > P1r) 563; blue 350 (< P1b) on Q0..Q1: 863.
    SetUpResult s = setUp(spec, [](JB1DevelopSettings &d) {
        d.wbMode = 9;
        d.colourTemp = 2500;
    });
    ASSERT_EQ(s.result, status::Ok);
    EXPECT_EQ(gainsOf(s.settings.colour), (Gains{600, 512, 1500}));
    EXPECT_EQ(reported(s.params), (Gains{563, 512, 863}));

    // A temperature outside the rows ends the set-up.
    s = setUp(spec, [](JB1DevelopSettings &d) {
        d.wbMode = 9;
        d.colourTemp = 12000;
    });
    EXPECT_EQ(s.result, status::BadValue);

    // Stored gains are reported back unchanged and worked with converted:
    // red 700 gives 715, blue 900 (< Q1b) 524288 / 285 = 1839.
    s = setUp(spec, [](JB1DevelopSettings &d) {
        d.storedGains = 1;
        d.wbMode = 9; // not used with stored gains
        d.colour.gainR = 700;
        d.colour.gainG = 512;
        d.colour.gainB = 900;
    });
    ASSERT_EQ(s.result, status::Ok);
    EXPECT_EQ(gainsOf(s.settings.colour), (Gains{715, 512, 1839}));
    EXPECT_EQ(reported(s.params), (Gains{700, 512, 900}));

    // A working gain of 0 reports as 1 does.
    const SetUpResult zero = setUp(spec, [](JB1DevelopSettings &d) { d.colour.gainR = 0; });
    const SetUpResult one = setUp(spec, [](JB1DevelopSettings &d) { d.colour.gainR = 1; });
    ASSERT_EQ(zero.result, status::Ok);
    EXPECT_EQ(reported(zero.params), reported(one.params));

    // The temperature shift applies to the mode's gains (colour row 1).
    s = setUp(spec, [](JB1DevelopSettings &d) {
        d.tempShift = 1;
        d.colour.gainR = 900;
        d.colour.gainB = 1260;
    });
    ASSERT_EQ(s.result, status::Ok);
    EXPECT_EQ(gainsOf(s.settings.colour), (Gains{917, 512, 1245}));
}

TEST(Jb1WhiteBalance, ClickMeasuresTheCachedOrADecodedPlane) {
    // The click's gains (1126, 704) reported: red 524288 / 1126 rounds to
    // 466 (<= P1r): 901; blue 745 (>= P1b): 712; green 512.
    const Plane plane = clickPlane();
    auto click = [](JB1DevelopSettings &d) {
        d.wbMode = -1;
        d.clickX = 40;
        d.clickY = 60;
    };
    const Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01);
    SetUpResult s = setUp(spec, click, plane.get());
    ASSERT_EQ(s.result, status::Ok);
    EXPECT_EQ(gainsOf(s.settings.colour), (Gains{1126, 512, 704}));
    EXPECT_EQ(reported(s.params), (Gains{901, 512, 712}));

    // Without a cached plane the file's sensor data is decoded for the call.
    const fixtures::Jb1File &file = e01File();
    Jb1MakerNoteSpec withOffset = spec;
    withOffset.sensorOffset = file.sensorAt;
    HostStream source(file.bytes);
    s = setUp(withOffset, click, nullptr, source.stream());
    ASSERT_EQ(s.result, status::Ok);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(s.settings.colour.gainG, 512);
    // The decode's failure ends the set-up.
    HostStream broken(fixtures::Bytes(file.bytes.begin(), file.bytes.begin() + 100));
    s = setUp(withOffset, click, nullptr, broken.stream());
    EXPECT_EQ(s.result, status::BadValue);
}

} // namespace
} // namespace jb1_tests
