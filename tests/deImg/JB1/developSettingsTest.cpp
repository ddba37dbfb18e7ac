// A JB1 develop's settings from the maker note's blocks and the host's
// record: the parameter-set lookup and the speed code, the three layers,
// the matrix corrections worked by hand, and every row index checked
// against its block. Sets are filled from the fixture's default maker note
// (see jb1Fixtures.cpp for its values).
#include "JB1/developSettings.h"

#include "jb1SetSupport.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace jb1_tests {
namespace {

using namespace kv::img::jb1;
using fixtures::Jb1MakerNoteSpec;
namespace tag = fixtures::jb1tag;
namespace layout = fixtures::jb1layout;

// What one selection gave back. The result starts at -1 until select stores the status number, and
// curvePoints starts zeroed; the checks read nothing but these three fields.
struct Selected {
    int32_t result = -1;
    JB1DevelopSettings settings;
    CurvePointsBlock curvePoints{};
};

// Fills a set from the spec, runs the selection on it and hands back the outputs. The set is local
// and ends with the call, so a check sees just what was written to settings and curvePoints. Left
// out, the host's record is all zeros; its valid word is then 0 and the host layer stays off.
Selected select(const Jb1MakerNoteSpec &spec, const EngineDevParamsJB1 &params = {},
                bool scaled = false) {
    JB1MakerNoteSet set;
    fillSet(set, spec);
    Selected s;
    s.result = SelectJB1DevelopSettings(set, params, s.settings, s.curvePoints, scaled).number();
    return s;
}

// The first curve point x of parameter-set row s in the default note.
uint16_t firstX(uint32_t s) { return uint16_t(12000 + s); }

// Makes a block over the vector's own words, in host byte order; the length is given in bytes, so
// twice the word count. The parameter is a non-const reference, which keeps a temporary from being
// passed: the words should outlive the block and not be resized while it is in use.
MakerNoteBlock blockOf(std::vector<uint16_t> &words) {
    return MakerNoteBlock(kv::viewOf(words.data(), uint32_t(words.size() * 2), kv::hostByteOrder));
}

TEST(Jb1Settings, AtCaptureFromTheDefaultNote) {
    // Speed code 80, exposure code 80: table A's first and last rows match,
    // the last (set 4) wins. Capture: sharp 3, mix 3, mode 1, 5200 K,
    // preset 1. C2 is zero, so matrix1 is corrected by C1 (the identity):
    // its first row sums to 129 and the diagonal gives one back.
    const Selected s = select(fixtures::jb1MakerNoteSpec());
    ASSERT_EQ(s.result, status::Ok);
    const JB1DevelopSettings &d = s.settings;
    // Points are stored x, y, x, y. In the default note an x is 12000 times the point's number
    // plus the row, so row 4 gives 12004, 24004, 36004, 48004.
    EXPECT_EQ(d.masterCurve,
              (CurvePoints4{12004, 12004, 24004, 24004, 36004, 36004, 48004, 48004}));
    EXPECT_EQ(d.curves[0], firstX(4));
    EXPECT_EQ(d.curves[8], firstX(4));       // green curve
    EXPECT_EQ(d.curves[9], 12000 + 100 + 4); // its first y
    EXPECT_EQ(d.curves[24], 0);              // the 48 bytes no stage reads
    EXPECT_EQ(s.curvePoints[0], firstX(4));
    // The last of the 24 values is the fourth y of the third curve: 48000 for the point, 200 for
    // the curve (the green one above adds 100) and 4 for the row.
    EXPECT_EQ(s.curvePoints[23], 48000 + 200 + 4);
    EXPECT_EQ(d.chromaFilter, 1);
    EXPECT_EQ(d.wbMode, 1);
    EXPECT_EQ(d.colourTemp, 5200);
    EXPECT_EQ(d.exposure, 0);
    EXPECT_EQ(d.colour.gainR, 910);
    EXPECT_EQ(d.colour.gainG, 512);
    EXPECT_EQ(d.colour.gainB, 810);
    EXPECT_EQ(d.colour.colourGain, (std::array<int16_t, 3>{512, 512, 512}));
    EXPECT_EQ(d.colour.matrix1, (Matrix3{127, 1, 0, 0, 128, 0, 0, 0, 128}));
    // Row 0 sums to 513 and keeps that sum, which shows that matrix2 is left uncorrected while C2
    // is zero. The 1 in column 2 is the mark of preset 1.
    EXPECT_EQ(d.colour.matrix2, (Matrix3{512, 0, 1, 0, 512, 0, 0, 0, 512}));
    EXPECT_EQ(d.tempShift, 0);
    EXPECT_EQ(d.sharpLevel, 3);
    // Twice the sharp level in a develop that is not scaled: 3 gives 6 here, and the host's 4
    // gives 8 further down. The weights below follow the mix level, and a wide weight and its
    // narrow one add up to 31.
    EXPECT_EQ(d.sharpGain, 6);
    EXPECT_EQ(d.wideV, 16);
    EXPECT_EQ(d.narrowV, 15);
    EXPECT_EQ(d.wideH, 16);
    EXPECT_EQ(d.narrowH, 15);
    EXPECT_EQ(d.neutralTone, 0);
    EXPECT_EQ(d.storedGains, 0);
}

TEST(Jb1Settings, ParameterSetLookup) {
    // Rows keyed on the exposure code alone: n 68 -> 5, 16 -> 6, 40 -> 7,
    // 56 -> 8, 24 -> 9.
    std::vector<uint16_t> byN = {5,  0, 68, 68, 5,  0, 16, 16, 6,  0, 40,
                                 40, 7, 0,  56, 56, 8, 0,  24, 24, 9};
    // After the count, a row is four words: the lowest a, the highest n, the lowest n and the set.
    // For a = 80 and n = 80 the first row (n 70 to 90) and the third (n 0 to 100) match, while the
    // second needs an a of 85; the third comes last, so the set is 4. An a of 69 is under all
    // three lower limits, which gives set 1.
    std::vector<uint16_t> lastWins = {3, 80, 90, 70, 2, 85, 90, 70, 3, 70, 100, 0, 4};
    // This row matches a = 80 and n = 80, but 13 is not accepted as a set number, so the lookup
    // still answers 1.
    std::vector<uint16_t> thirteen = {1, 0, 255, 0, 13};
    // The row's lower limit for a is 200, so 80 does not match it and set 7 must not come out.
    std::vector<uint16_t> none = {1, 200, 255, 0, 7};
    // Five rows claimed, one held: only that one is looked at.
    std::vector<uint16_t> short1 = {5, 0, 255, 0, 3, 0, 255, 0, 11};
    // Five words are the count and the first row. Both rows match, so a lookup that went by the
    // count of 5 and reached the second row would answer 11 instead of 3.
    short1.resize(5);
    // The table is a pointer so that null can stand for a note without one. The fallback cases
    // pass n = 255, which no row of byN covers, so that f decides which n is looked up.
    const struct {
        const char *name;
        std::vector<uint16_t> *table;
        uint32_t a, n;
        int32_t f, expected;
    } cases[] = {
        {"last matching row", &lastWins, 80, 80, 0, 4},
        {"a below every row", &lastWins, 69, 80, 0, 1},
        {"no row matches", &none, 80, 80, 0, 1},
        {"set 13", &thirteen, 80, 80, 0, 1},
        {"no table", nullptr, 80, 80, 0, 1},
        {"fallback 0", &byN, 0, 255, 0, 5},
        {"fallback 31", &byN, 0, 255, 31, 6},
        {"fallback 30", &byN, 0, 255, 30, 6},
        {"fallback 3", &byN, 0, 255, 3, 7},
        {"fallback 4", &byN, 0, 255, 4, 7},
        {"fallback 1", &byN, 0, 255, 1, 8},
        {"fallback -5", &byN, 0, 255, -5, 8},
        {"fallback 16", &byN, 0, 255, 16, 9},
        {"fallback 9", &byN, 0, 255, 9, 9},
        {"rows past the block", &short1, 80, 80, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null table becomes a default-constructed block, the form in which the lookup is given
        // a missing table.
        const MakerNoteBlock table = c.table ? blockOf(*c.table) : MakerNoteBlock();
        EXPECT_EQ(LookupJB1ParameterSet(c.a, c.n, c.f, table), c.expected);
    }
}

// The step b is altered first, then added in 8 bits, and the sum is kept within 80 to 104 last.
// The order shows in 80 + 250: 330 wraps to 74 and is raised to 80, where limiting before wrapping
// would give 104. In 87 + 4 the other rule would make the step 5 and the sum 92, and 87 + 252 with
// its step unaltered would give 83.
TEST(Jb1Settings, SpeedCodeAdjustment) {
    const struct {
        uint32_t a, b, expected;
    } cases[] = {
        {80, 2, 82},    {80, 250, 80}, // 330 wraps to 74: kept to 80
        {100, 10, 104}, {250, 10, 80}, // 260 wraps to 4
        {83, 3, 85},                   // a & 3 = 3: step 3 becomes 2
        {85, 4, 90},                   // a & 5 = 5: step 4 becomes 5
        {87, 4, 90},                   // a & 3 = 3 takes precedence: 4 becomes 3
        {84, 4, 88},                   // neither
        {87, 252, 82},                 // 252 becomes 251: 338 wraps to 82
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
        EXPECT_EQ(AdjustJB1SpeedCode(c.a, c.b), c.expected);
    }
}

// One selection case: what changes in the note and the host's record, and
// what must come out.
struct Case {
    const char *name;
    std::function<void(Jb1MakerNoteSpec &, EngineDevParamsJB1 &)> change;
    // runCases does not look at the status itself, so a case about being refused or accepted has
    // to compare s.result here.
    std::function<void(const Selected &)> check;
    // Cases run on the second model unless they name another, which matters for table B and the
    // temperature shift, where the two models differ.
    uint32_t model = fixtures::kJb1ModelE31;
    bool scaled = false;
};

// Each case starts from a fresh default note and a zeroed host record, so no change carries over
// to the next one. An ASSERT that fails inside a check leaves that check alone; the cases after it
// still run.
void runCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(c.model);
        EngineDevParamsJB1 params{};
        c.change(spec, params);
        const Selected s = select(spec, params, c.scaled);
        c.check(s);
    }
}

// Preset p's mark in matrix2 (row 0, column 2) before correction.
int16_t presetMark(const Selected &s) { return s.settings.colour.matrix2[2]; }

TEST(Jb1Settings, TheLayersAndTheirFallbacks) {
    // A valid host record whose levels, mode, temperature, exposure and preset all differ from the
    // capture values (3, 3, 1, 5200, 0 and 1), so that a value not taken over shows. levelB comes
    // out as the sharp level and levelC as the mix level. Cases hold this lambda by reference,
    // which works because runCases finishes inside this test.
    auto hostValid = [](EngineDevParamsJB1 &p) {
        p.valid = 1;
        p.levelB = 4;
        p.levelC = 5;
        p.internalWord = 0;
        p.wbMode = 3;
        p.colorTemperature = 7000;
        p.exposure = -7;
        p.preset = 5;
    };
    runCases({
        {"table B asked for the second model, which has none",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::FileInfo, 8, {2}); },
         [](const Selected &s) { EXPECT_EQ(s.settings.masterCurve[0], firstX(1)); }},
        {"table B of the first model",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::FileInfo, 8, {2}); },
         [](const Selected &s) { EXPECT_EQ(s.settings.masterCurve[0], firstX(6)); },
         fixtures::kJb1ModelE01},
        {"no exposure value and no fallback: n 68",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::Shot, 5, {0xFFFF});
             // The first row takes the exposure codes 0 to 67 and the second takes 68 alone, so
             // set 9 comes out for exactly that code and a lower one would give set 2.
             s.blocks[tag::TableA] = {2, 0, 67, 0, 2, 0, 68, 68, 9};
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.masterCurve[0], firstX(9)); }},
        {"speed code clamped to 104",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::FileInfo, 3, {3, 30}); // mode 3, step 30 (byte 8)
             // 80 + 30 = 110 is limited to 104. The second row's lower limit is 104 itself, so set
             // 5 shows both that the limit is not lower and that a row matches at its own limit.
             s.blocks[tag::TableA] = {2, 80, 255, 0, 3, 104, 255, 0, 5};
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.masterCurve[0], firstX(5)); }},
        {"speed code wrapping below 80",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::FileInfo, 3, {3, 250});
             // The speed code must end at exactly 80: one higher would match the second row and
             // give set 5.
             s.blocks[tag::TableA] = {2, 80, 255, 0, 3, 81, 255, 0, 5};
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.masterCurve[0], firstX(3)); }},
        {"capture set 1 is row 0; the master curve stays the lookup's",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 1, {1}); },
         [](const Selected &s) {
             // The capture value counts rows from 1, so 1 means row 0. The fallback set 1 in the
             // next cases is row 1, as its firstX(1) shows; the two numberings must not be mixed.
             EXPECT_EQ(s.settings.curves[0], firstX(0));
             EXPECT_EQ(s.curvePoints[0], firstX(0));
             EXPECT_EQ(s.settings.masterCurve[0], firstX(4));
         }},
        {"capture set past the rows: set 1",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 1, {20}); },
         [](const Selected &s) { EXPECT_EQ(s.settings.curves[0], firstX(1)); }},
        {"negative capture set: set 1",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 1, {0xFFF0}); },
         [](const Selected &s) { EXPECT_EQ(s.settings.curves[0], firstX(1)); }},
        {"capture preset 0: preset 1",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 10, {0}); },
         [](const Selected &s) { EXPECT_EQ(presetMark(s), 1); }},
        {"capture preset past the rows: preset 1",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 10, {9}); },
         [](const Selected &s) { EXPECT_EQ(presetMark(s), 1); }},
        {"capture preset 4",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 10, {4}); },
         [](const Selected &s) { EXPECT_EQ(presetMark(s), 4); }},
        {"user settings",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::UserFlag, 1, {1}); },
         [](const Selected &s) {
             const JB1DevelopSettings &d = s.settings;
             EXPECT_EQ(d.sharpLevel, 2);
             EXPECT_EQ(d.mixLevel, 2);
             // Mix level 2 gives 8 and 23, again 31 together.
             EXPECT_EQ(d.wideV, 8);
             EXPECT_EQ(d.narrowV, 23);
             EXPECT_EQ(d.wbMode, 2);
             EXPECT_EQ(d.colourTemp, 6000);
             EXPECT_EQ(presetMark(s), 2);
             EXPECT_EQ(d.curves[0], 0xB200);
             // All 48 words come from the user's curve block, including the last 24, which are 0
             // at capture.
             EXPECT_EQ(d.curves[47], 0xB200 + 47);
             EXPECT_EQ(s.curvePoints[0], firstX(4)); // the default points stay the set's
             EXPECT_EQ(d.exposure, 5);
             // The user's gains replace those of the capture row (mode 1).
             EXPECT_EQ(d.colour.gainR, 1000);
             EXPECT_EQ(d.colour.gainB, 900);
             EXPECT_EQ(d.colour.colourGain, (std::array<int16_t, 3>{600, 610, 620}));
         }},
        {"user preset 0 keeps the capture preset",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::UserFlag, 1, {1});
             // Capture preset 3 rather than the default 1, so that keeping the capture preset can
             // be told from falling back to preset 1.
             setWords(s, tag::Capture, 10, {3});
             setWords(s, tag::User, 10, {0});
         },
         [](const Selected &s) { EXPECT_EQ(presetMark(s), 3); }},
        {"user values outside their ranges keep the capture values",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::UserFlag, 1, {1});
             setWords(s, tag::User, 2, {6, 0}); // sharp 6, mix 0
             setWords(s, tag::User, 8, {255});  // mode 255: no user gains either
             setWords(s, tag::User, 10, {7});
         },
         [](const Selected &s) {
             EXPECT_EQ(s.settings.sharpLevel, 3);
             EXPECT_EQ(s.settings.mixLevel, 3);
             EXPECT_EQ(s.settings.wbMode, 1);
             EXPECT_EQ(s.settings.colour.gainR, 910);
             EXPECT_EQ(presetMark(s), 1);
         }},
        {"user mode 0x8003",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::UserFlag, 1, {1});
             // A mode with the top bit set is accepted although 255 is not, and its bits are kept
             // whole; the check casts to unsigned so that the field's sign does not matter.
             setWords(s, tag::User, 8, {0x8003});
         },
         [](const Selected &s) { EXPECT_EQ(uint16_t(s.settings.wbMode), 0x8003); }},
        {"host values",
         [&](Jb1MakerNoteSpec &, EngineDevParamsJB1 &p) {
             hostValid(p);
             p.curvePoints[0] = 777;
             // Equal bytes read as 0x1111 in either byte order. They must turn up from word 24 of
             // the curves on, after the three curves of 8 words.
             std::memset(p.reserved124, 0x11, sizeof p.reserved124);
         },
         [](const Selected &s) {
             const JB1DevelopSettings &d = s.settings;
             EXPECT_EQ(d.sharpLevel, 4);
             EXPECT_EQ(d.mixLevel, 5);
             EXPECT_EQ(d.chromaFilter, 0);
             EXPECT_EQ(d.wbMode, 3);
             EXPECT_EQ(d.colourTemp, 7000);
             EXPECT_EQ(d.exposure, -7);
             EXPECT_EQ(presetMark(s), 5);
             EXPECT_EQ(d.colour.gainR, 930); // colour row 3
             EXPECT_EQ(d.curves[0], 777);
             EXPECT_EQ(d.curves[24], 0x1111); // the host's 96 bytes
             EXPECT_EQ(d.sharpGain, 8);
             EXPECT_EQ(d.wideH, 31);
             EXPECT_EQ(d.narrowH, 0);
         }},
        {"host preset 0: preset 1",
         [&](Jb1MakerNoteSpec &, EngineDevParamsJB1 &p) {
             hostValid(p);
             p.preset = 0;
         },
         [](const Selected &s) { EXPECT_EQ(presetMark(s), 1); }},
        {"host stored gains",
         [&](Jb1MakerNoteSpec &, EngineDevParamsJB1 &p) {
             hostValid(p);
             // The mode stays 3, whose colour row would give a red gain of 930; the stored gains
             // must win over that row.
             p.storedGains = 1;
             p.gains[0] = 700;
             p.gains[1] = 512;
             p.gains[2] = 900;
         },
         [](const Selected &s) {
             EXPECT_EQ(s.settings.storedGains, 1);
             EXPECT_EQ(s.settings.colour.gainR, 700);
             EXPECT_EQ(s.settings.colour.gainB, 900);
         }},
        {"host click: the colour part of row 15",
         [&](Jb1MakerNoteSpec &, EngineDevParamsJB1 &p) {
             hostValid(p);
             p.wbMode = -1;
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.colour.gainR, 600 + 200); }},
        {"a record that is not valid changes nothing",
         [](Jb1MakerNoteSpec &, EngineDevParamsJB1 &p) {
             // The record counts as valid at 1, not at any nonzero value: with 2, the level 5
             // below must not replace the capture's 3.
             p.valid = 2;
             p.levelB = 5;
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.sharpLevel, 3); }},
        {"sharp level 0",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 2, {0}); },
         [](const Selected &s) {
             EXPECT_EQ(s.settings.sharpGain, 0);
             EXPECT_EQ(
                 s.settings.wideV + s.settings.narrowV + s.settings.wideH + s.settings.narrowH, 0);
         }},
        {"sharp level 5 in a scaled develop",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::Capture, 2, {5, 1});
         },
         [](const Selected &s) {
             // In a scaled develop the gain is the level itself, 5, where an unscaled one doubles
             // it. Mix level 1, set by the same call, puts the whole 31 on the narrow weight.
             EXPECT_EQ(s.settings.sharpGain, 5);
             EXPECT_EQ(s.settings.wideV, 0);
             EXPECT_EQ(s.settings.narrowV, 31);
         },
         fixtures::kJb1ModelE31, true},
        {"mix level outside 1..5 leaves the weights 0",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { setWords(s, tag::Capture, 3, {6}); },
         [](const Selected &s) {
             // The sharp gain does not depend on the mix level: level 3 still gives 6 while the
             // weights drop out.
             EXPECT_EQ(s.settings.sharpGain, 6);
             EXPECT_EQ(s.settings.wideV + s.settings.narrowV, 0);
         }},
        {"C2 given: only matrix2 is corrected",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::Colour, layout::C2Word, {512, 0, 0, 0, 512, 0, 0, 0, 512});
         },
         [](const Selected &s) {
             EXPECT_EQ(s.settings.colour.matrix1, (Matrix3{128, 1, 0, 0, 128, 0, 0, 0, 128}));
             // Row 0 came in as 512, 0, 1, a sum of 513, so its diagonal gives one back. matrix1
             // above keeps its sum of 129 because C1 is not applied once C2 is given.
             EXPECT_EQ(s.settings.colour.matrix2, (Matrix3{511, 0, 1, 0, 512, 0, 0, 0, 512}));
         }},
        {"temperature shift of the second model",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             // The cast stores -70 as a 16-bit two's complement word; it has to be read back as
             // signed for the shift to come out negative.
             setWords(s, tag::FileInfo, 3, {4, uint16_t(-70)});
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.tempShift, -2); }},
        {"no temperature shift when the mode is not the capture mode",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &p) {
             setWords(s, tag::FileInfo, 3, {4, 96});
             // The host's mode 3 differs from the capture's mode 1, and that difference is what
             // turns the shift off.
             hostValid(p);
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.tempShift, 0); }},
        {"no temperature shift for the first model",
         [](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::FileInfo, 3, {4, 96});
         },
         [](const Selected &s) { EXPECT_EQ(s.settings.tempShift, 0); }, fixtures::kJb1ModelE01},
    });
}

// Short blocks are met in three ways: a missing looked-up parameter set falls back to set 1, a
// missing row or matrix that is needed refuses the selection, and the plain word blocks read as
// zeros past their end.
TEST(Jb1Settings, RowsPastTheirBlocksAreRefused) {
    auto refused = [](const Selected &s) { EXPECT_EQ(s.result, status::InvalidParameter); };
    auto accepted = [](const Selected &s) { EXPECT_EQ(s.result, status::Ok); };
    auto cut = [](Jb1MakerNoteSpec &s, uint16_t t, size_t words) { s.blocks[t].resize(words); };
    runCases({
        {"parameter sets: the looked-up set and set 1 missing",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             // Leaves the count word and row 0. Neither the looked-up row 4 nor the fallback row 1
             // is there, so nothing can be chosen; the next case keeps one row more and succeeds.
             cut(s, tag::ParameterSets, 1 + layout::ParameterRowWords);
         },
         refused},
        {"parameter sets: the looked-up set missing, set 1 there",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             cut(s, tag::ParameterSets, 1 + 2 * layout::ParameterRowWords);
         },
         [](const Selected &s) {
             ASSERT_EQ(s.result, status::Ok);
             EXPECT_EQ(s.settings.masterCurve[0], firstX(1));
         }},
        {"no preset rows",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { cut(s, tag::Presets, 17); }, refused},
        {"colour block without row 12 for mode 12",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::Capture, 8, {12});
             cut(s, tag::Colour, 12 * layout::ColourRowWords);
         },
         refused},
        {"colour block without C2",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) { cut(s, tag::Colour, layout::C2Word); },
         refused},
        {"colour block without C1, which a zero C2 needs",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             // Eight of the nine words of C1 remain, so a matrix that is one word short is refused
             // as well.
             cut(s, tag::Colour, layout::C1Word + 8);
         },
         refused},
        {"colour block without C1, which a C2 makes unneeded",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             // One nonzero word is enough for C2 to count as given. C2 lies before C1 in the
             // block, so the cut at C1Word leaves it whole.
             setWords(s, tag::Colour, layout::C2Word, {512});
             cut(s, tag::Colour, layout::C1Word);
         },
         accepted},
        {"user curves of fewer than 96 bytes",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             setWords(s, tag::UserFlag, 1, {1});
             // 47 words are 94 bytes, one word short. The user flag is set because the curves are
             // needed just when the user layer is on.
             cut(s, tag::UserCurves, 47);
         },
         refused},
        {"short word blocks read as zeros",
         [&](Jb1MakerNoteSpec &s, EngineDevParamsJB1 &) {
             cut(s, tag::Shot, 3);
             // Words 0 to 8 stay, so the white balance mode in word 8 is still read, while the
             // preset in word 10 is lost.
             cut(s, tag::Capture, 9); // no temperature, preset (0: preset 1) or exposure
             cut(s, tag::FileInfo, 0);
         },
         [](const Selected &s) {
             ASSERT_EQ(s.result, status::Ok);
             EXPECT_EQ(s.settings.colourTemp, 0);
             EXPECT_EQ(presetMark(s), 1);
         }},
    });
}

TEST(Jb1Settings, MatrixCorrectionsWorkedByHand) {
    // 11 bits, each product divided on its own: row 0 of C x P with
    // P = [100 32 -4; 1 127 0; 0 1 127] and C's row 0 = [512 300 300]:
    // 100; 32 + 127 x 300 / 512 (74) = 106; -4 + 74 = 70 (dividing the sums
    // would give 107 for the middle one). The row sums to 276: the diagonal
    // becomes 100 + 128 - 276 = -48, 2000 in 11 bits. The other rows are
    // P's, which sum to 128 already.
    const Matrix3 p11 = {100, 32, int16_t(2044), 1, 127, 0, 0, 1, 127};
    // Here 512 is 1.0, so rows 1 and 2 of C pass P's rows through and the arithmetic worth
    // following is all in row 0. Both corrections use this same C.
    const Matrix3 c = {512, 300, 300, 0, 512, 0, 0, 0, 512};
    EXPECT_EQ(CorrectJB1Matrix11(p11, c), (Matrix3{2000, 106, 70, 1, 127, 0, 0, 1, 127}));

    // 13 bits, the sums divided: P = [400 100 -12; 0 511 0; 0 1 512]:
    // row 0 = 400, (51200 + 153300 + 300) / 512 = 400, (-6144 + 153600) /
    // 512 = 288; it sums to 1088, so the diagonal becomes 400 + 512 - 1088 =
    // -176, 8016 in 13 bits. Rows 1 and 2 sum to 511 and 513: their
    // diagonals become 512 and 511.
    const Matrix3 p13 = {400, 100, int16_t(8180), 0, 511, 0, 0, 1, 512};
    // The middle entry shows that the sums are divided: dividing each product would give 100 + 299
    // + 0 = 399 instead of 400. A row must sum to 512 here, against 128 for the 11-bit matrix, and
    // just the diagonal is moved to reach it.
    EXPECT_EQ(CorrectJB1Matrix13(p13, c), (Matrix3{8016, 400, 288, 0, 512, 0, 0, 1, 511}));
}

} // namespace
} // namespace jb1_tests
