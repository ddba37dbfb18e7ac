// The stage settings of a JC2 develop: the slices of the develop-parameter
// table that the ISO set, the levels and the colour space select; the
// refusals made before any slice is cut; the colour lookups over three
// temperature points, the tone offsets and the style entry with its
// divisor; the white-balance correction the stages see; and a record that
// outlives the graph reading it. Expected values are worked by hand.
// Fields of the packed develop records are compared by value (+field), as
// a reference to one may be misaligned.
#include "JC2/jc2StageSettings.h"

#include "JC2/jc2Component.h"
#include "jc2TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace jc2_tests {
namespace {

// Values of record 0x10C2 counted from its byte 2: 0 the leading word, 1
// the version, 2 + k the scalar Kk, 9 + 9 r matrix row r, 171 + 5 r tone
// row r, 261 + 7 r style row r, 429 + 4 r temperature-value row r.
constexpr uint32_t kScalarK = 2, kMatrixRow = 9, kToneRow = 171, kStyleRow = 261,
                   kTempValueRow = 429;

// Values are 16-bit words that start at byte 2, hence the factor 2 and the offset: K4 is value 6
// and lands at byte 14. putWord cuts v to 16 bits, so a negative value is stored as its two's
// complement.
void putEngine(RawPropertyBlock &block, uint32_t value, int32_t v) {
    putWord(block, tag::EngineParams, 2 + 2 * value, v);
}
template <size_t N>
void putEngineRow(RawPropertyBlock &block, uint32_t first, const std::array<int32_t, N> &row) {
    // The row is written to consecutive values, so the caller passes the index of its first one:
    // tone row 7 starts at 171 + 5 * 7 = 206.
    for (uint32_t i = 0; i < N; ++i) putEngine(block, first + i, row[i]);
}

// The JC2 fixture's block (ISO code 256, the develop-parameter table of
// bytes 13 i + 5) with style divisor 200 (row 8), K4 220, K0 5, K1 -7.
const RawPropertyBlock &fixtureBlock() {
    // Built once, on the first call, and then shared by the tests. A test that changes a value
    // must take its own copy of the block, as binding the result to a reference would not compile
    // for writing.
    static const RawPropertyBlock block = [] {
        const fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
        RawPropertyBlock b;
        EXPECT_EQ(readBlock(jc2File(spec, samplesOf(spec, textured)), &b), 0);
        // K0 and K1 are added to the last two tone offsets. Their small, different sizes and
        // opposite signs make a missing or swapped constant show in the expected results.
        putEngine(b, kScalarK + 0, 5);
        putEngine(b, kScalarK + 1, -7);
        putEngine(b, kScalarK + 4, 220);
        // The divisor is the first value of style row 8. With K4 it scales the first style value:
        // 100 * 220 / 200 = 110.
        putEngine(b, kStyleRow + 7 * 8, 200);
        return b;
    }();
    return block;
}

// The table word at a byte of the fixture's develop-parameter table.
int16_t tableWord(uint32_t byte) {
    // The low byte comes first: word 0 is made of 5 and 18, that is 5 + 18 * 256 = 4613. As 13 is
    // odd, the bytes repeat only after 256, so a slice cut at an offset wrong by less than that
    // gives different words.
    auto b = [](uint32_t i) { return uint32_t(uint8_t(i * 13 + 5)); };
    return int16_t(b(byte) | b(byte + 1) << 8);
}

template <uint32_t Bytes>
void expectSlice(const TableSlice<Bytes> &slice, uint32_t tableByte, const char *name) {
    // The index counts bytes, not words, so it moves by 2. ASSERT leaves just this helper at the
    // first wrong word, and the calling test goes on to its other slices.
    for (uint32_t i = 0; i < Bytes; i += 2)
        ASSERT_EQ(slice.at(i), tableWord(tableByte + i)) << name << " byte " << i;
}

DevParamsCopy copyWith(int16_t levelA, int16_t matrixLevel, int16_t levelB, int16_t toneLevel,
                       int16_t colourSpace) {
    DevParamsCopy copy{};
    copy.levelA = levelA;
    copy.matrixLevel = matrixLevel;
    copy.levelB = levelB;
    copy.toneLevel = toneLevel;
    copy.colourSpace = colourSpace;
    // Below the first points at 6000 and 9000 that two later tests write, so those tests get the
    // first row without interpolation. The lookup cases replace this value with their own.
    copy.wb.colorTemperature = 5000;
    return copy;
}

TEST(Jc2StageSettings, SlicesOfTheSelectedRows) {
    // i5 is the ISO set, 0 to 4. kA and kB are the levels plus 2, with LEVEL_B 3 giving 2 as level
    // 0 does. kMC is 2 * (matrixLevel + 2) + colourSpace: level -1 in space 1 gives 2 * 1 + 1 = 3.
    struct Case {
        const char *what;
        int16_t iso, levelA, matrixLevel, levelB, toneLevel, colourSpace;
        uint32_t i5, kA, kB, kMC; // worked by hand
    } cases[] = {
        {"the middle", 256, 0, 0, 0, 0, 0, 2, 2, 2, 4},
        {"the low ends", 160, -2, -2, -2, -2, 0, 0, 0, 0, 0},
        {"the high ends", 320, 2, 2, 2, 3, 1, 4, 4, 4, 9},
        {"LEVEL_B 3 as LEVEL_B 0", 224, 1, -1, 3, 1, 1, 1, 3, 2, 3},
        {"ISO 195", 195, -1, 1, 1, -1, 0, 0, 1, 3, 6},
        {"ISO 288", 288, 0, 0, -1, 0, 1, 3, 2, 1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block = fixtureBlock();
        putWord(block, tag::ShotInfo, 4, c.iso);
        const DevParamsCopy copy =
            copyWith(c.levelA, c.matrixLevel, c.levelB, c.toneLevel, c.colourSpace);
        StageSettings s;
        ASSERT_EQ(settingsFromJC2(block, copy, &s), 0);
        // Each offset below is a start plus a row length times the row's index. The rows of one
        // kind fill the table up to the next start: five detail rows of 176 bytes from 196 end at
        // 1076, where the YMain level words begin.
        expectSlice(s.headValues, 8, "head values");
        expectSlice(s.isoWord, 20 + 2 * c.i5, "ISO word");
        expectSlice(s.interpValues, 30, "interp values");
        expectSlice(s.filterLevelValues, 56 + 28 * c.kB, "filter level values");
        expectSlice(s.apcParamRow, 196 + 176 * c.i5, "detail row");
        expectSlice(s.yMainLevelWord, 1076 + 4 * c.kB, "YMain level word");
        // Twenty-five rows of 80 bytes, with LEVEL_A as the outer index and the ISO set as the
        // inner one. The middle case takes row 5 * 2 + 2 = 12, at byte 1096 + 960 = 2056.
        expectSlice(s.ramenRow, 1096 + 80 * (5 * c.kA + c.i5), "Ramen row");
        expectSlice(s.toneCurveRecord, 3096, "tone curve");
        expectSlice(s.chromaLevelValues, 3214 + 8 * c.kMC, "chroma level values");
        expectSlice(s.chromaSuppressRow, 3294 + 16 * c.i5, "chroma suppress row");
        expectSlice(s.chromaValues, 3374, "chroma values");
        expectSlice(s.colorIsoValues, 3398 + 6 * c.i5, "colour ISO values");
        expectSlice(s.ramenValues, 3428, "Ramen values");
        expectSlice(s.yMainColorValues, 3442 + 24 * c.kMC, "YMain colour values");
        // LEVEL_B 3 shares the row of level 0 but must still read 3 here; the mapping to a row is
        // not written back.
        EXPECT_EQ(+s.develop.levelB, c.levelB); // the develop's own values pass as they are
        EXPECT_EQ(+s.develop.colourSpace, c.colourSpace);
    }
}

TEST(Jc2StageSettings, RefusalsComeBeforeAnythingIsCut) {
    // Together with the accepted cases above, these mark the limits: LEVEL_A and MATRIX_LEVEL stop
    // at 2, LEVEL_B and TONE_LEVEL at 3, the colour space at 1. Bad selections give 96, a bad
    // version or divisor gives 1. A bad level with version 15 gives 96, so the selections are
    // judged first.
    struct Case {
        const char *what;
        int16_t iso, levelA, matrixLevel, levelB, toneLevel, colourSpace;
        int32_t version, styleDivisor;
        int32_t expected;
    } cases[] = {
        {"LEVEL_A 3", 256, 3, 0, 0, 0, 0, 16, 200, 96},
        {"LEVEL_A -3", 256, -3, 0, 0, 0, 0, 16, 200, 96},
        {"MATRIX_LEVEL 3", 256, 0, 3, 0, 0, 0, 16, 200, 96},
        {"LEVEL_B 4", 256, 0, 0, 4, 0, 0, 16, 200, 96},
        {"LEVEL_B -10 unresolved", 256, 0, 0, -10, 0, 0, 16, 200, 96},
        {"TONE_LEVEL 4", 256, 0, 0, 0, 4, 0, 16, 200, 96},
        {"TONE_LEVEL -3", 256, 0, 0, 0, -3, 0, 16, 200, 96},
        {"colour space 2", 256, 0, 0, 0, 0, 2, 16, 200, 96},
        {"colour space -1", 256, 0, 0, 0, 0, -1, 16, 200, 96},
        {"an ISO code of no set (q 41)", 164, 0, 0, 0, 0, 0, 16, 200, 96},
        {"a level before the version", 256, 3, 0, 0, 0, 0, 15, 200, 96},
        {"version 15", 256, 0, 0, 0, 0, 0, 15, 200, 1},
        {"style divisor 0", 256, 0, 0, 0, 0, 0, 16, 0, 1},
        {"style divisor 0, second space, level 3's row", 256, 0, 0, 0, 0, 1, 16, 0, 1},
        {"style divisor 0, second space, a built-in row", 256, 0, 1, 0, 0, 1, 16, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block = fixtureBlock();
        putWord(block, tag::ShotInfo, 4, c.iso);
        putEngine(block, 1, c.version);
        // A divisor of 0 is refused when the style row comes from the record. The last case takes
        // a built-in row, which needs no division, and is accepted.
        putEngine(block, kStyleRow + 7 * 8, c.styleDivisor);
        StageSettings s;
        // One marker in the develop values and one in a slice, so that a refusal after a partial
        // write of either would be noticed.
        s.develop.exposure = 77; // left as it is by a refusal
        s.headValues.words[0] = 12345;
        const DevParamsCopy copy =
            copyWith(c.levelA, c.matrixLevel, c.levelB, c.toneLevel, c.colourSpace);
        EXPECT_EQ(settingsFromJC2(block, copy, &s), c.expected);
        // An accepted case overwrites both markers, so they are checked for refusals alone.
        if (c.expected == 0) continue;
        EXPECT_EQ(+s.develop.exposure, 77);
        EXPECT_EQ(s.headValues.words[0], 12345);
    }
}

TEST(Jc2StageSettings, LookupsBetweenAndAtTheTemperaturePoints) {
    // Matrix set 0 (rows 6 to 8), tone set 1 (rows 9 to 11) against set 0's
    // middle row (p3 900, p4 1800), temperature values: points at 3000,
    // 5000 and 8000 K.
    RawPropertyBlock block = fixtureBlock();
    // A row is its temperature and eight values m1 to m8. They are stored as twelve: m1, -m1, -m2,
    // m2, m3 to m6, m7, -m7, -m8, m8. Here 100 gives 100, -100 and -200 gives 200, -200.
    putEngineRow<9>(block, kMatrixRow + 9 * 6, {3000, 100, -200, 300, 400, -500, 600, 700, -800});
    putEngineRow<9>(block, kMatrixRow + 9 * 7, {5000, 140, -160, 340, 380, -520, 640, 660, -760});
    putEngineRow<9>(block, kMatrixRow + 9 * 8, {8000, 300, 0, 200, 500, -300, 900, 1000, -1000});
    // The reference row: its last two values are subtracted from those of the selected tone set.
    // At 3000 K the results are 1000 - 900 + 5 = 105 and 2000 - 1800 - 7 = 193.
    putEngineRow<5>(block, kToneRow + 5 * 7, {5000, 0, 0, 900, 1800});
    putEngineRow<5>(block, kToneRow + 5 * 9, {3000, 10, 20, 1000, 2000});
    putEngineRow<5>(block, kToneRow + 5 * 10, {5000, 30, 40, 1100, 2100});
    putEngineRow<5>(block, kToneRow + 5 * 11, {8000, 50, 60, 1300, 2500});
    putEngineRow<4>(block, kTempValueRow + 0, {3000, 100, 200, 300});
    putEngineRow<4>(block, kTempValueRow + 4, {5000, 150, 260, 330});
    putEngineRow<4>(block, kTempValueRow + 8, {8000, 90, 400, 360});
    struct Case {
        // The temperatures lie at, beside and between the points; outside them the end row holds.
        // Between them the weighted mean is cut toward zero as a whole: at 4999 K, (-200 * 1 - 160
        // * 1999) / 2000 = -160.02 gives -160. Adding a truncated step to -200 would give -161.
        // The tone offsets are taken after this cut: 1099 - 900 + 5 = 204.
        uint32_t temperature;
        ClrRow<12> matrix;
        ClrRow<4> tone; // stored t2, t3, t0, t1
        ClrRow<3> tempValues;
    } cases[] = {
        {2999,
         {100, -100, 200, -200, 300, 400, -500, 600, 700, -700, 800, -800},
         {105, 193, 10, 20},
         {100, 200, 300}},
        {3000,
         {100, -100, 200, -200, 300, 400, -500, 600, 700, -700, 800, -800},
         {105, 193, 10, 20},
         {100, 200, 300}},
        {4000,
         {120, -120, 180, -180, 320, 390, -510, 620, 680, -680, 780, -780},
         {155, 243, 20, 30},
         {125, 230, 315}},
        {4999,
         {139, -139, 160, -160, 339, 380, -519, 639, 660, -660, 760, -760},
         {204, 292, 29, 39},
         {149, 259, 329}},
        {5000,
         {140, -140, 160, -160, 340, 380, -520, 640, 660, -660, 760, -760},
         {205, 293, 30, 40},
         {150, 260, 330}},
        {6000,
         {193, -193, 106, -106, 293, 420, -446, 726, 773, -773, 840, -840},
         {271, 426, 36, 46},
         {129, 306, 340}},
        {7999,
         {299, -299, 0, 0, 200, 499, -300, 899, 999, -999, 999, -999},
         {404, 692, 49, 59},
         {90, 399, 359}},
        {8000,
         {300, -300, 0, 0, 200, 500, -300, 900, 1000, -1000, 1000, -1000},
         {405, 693, 50, 60},
         {90, 400, 360}},
        {9000,
         {300, -300, 0, 0, 200, 500, -300, 900, 1000, -1000, 1000, -1000},
         {405, 693, 50, 60},
         {90, 400, 360}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.temperature);
        // Tone level 1 selects rows 9 to 11, so the reference row and the interpolated rows
        // differ. With level 0 the last two tone values would not show the subtraction as clearly.
        DevParamsCopy copy = copyWith(0, 0, 0, 1, 0);
        copy.wb.colorTemperature = c.temperature;
        StageSettings s;
        ASSERT_EQ(settingsFromJC2(block, copy, &s), 0);
        EXPECT_EQ(s.colorMatrix, c.matrix);
        EXPECT_EQ(s.toneValues, c.tone);
        EXPECT_EQ(s.tempValues, c.tempValues);
    }
}

TEST(Jc2StageSettings, SecondColourSpaceTakesMatrixSetThree) {
    RawPropertyBlock block = fixtureBlock();
    // Matrix sets are three rows each from row 6, so set 3 starts at 6 + 3 * 3 = 15. The develop's
    // 5000 K lies below this row's 6000, and the row is taken as it stands.
    putEngineRow<9>(block, kMatrixRow + 9 * 15, {6000, 11, 12, 13, 14, 15, 16, 17, 18});
    // The matrix level must have no effect on the matrix in the second colour space, so both ends
    // and the middle expect the same row.
    for (int16_t matrixLevel : {-2, 0, 2}) {
        StageSettings s;
        ASSERT_EQ(settingsFromJC2(block, copyWith(0, matrixLevel, 0, 0, 1), &s), 0);
        EXPECT_EQ(s.colorMatrix, (ClrRow<12>{11, -11, -12, 12, 13, 14, 15, 16, 17, -17, -18, 18}))
            << matrixLevel;
    }
}

TEST(Jc2StageSettings, ToneValuesWrapToSixteenBits) {
    RawPropertyBlock block = fixtureBlock();
    putEngineRow<5>(block, kToneRow + 5 * 7, {5000, 0, 0, -10000, 0});
    putEngineRow<5>(block, kToneRow + 5 * 9, {9000, 1, 2, 30000, 0});
    // The third tone value becomes 30000 - (-10000) + 5000 = 45000, which does not fit in a signed
    // 16-bit word and is stored as 45000 - 65536 = -20536.
    putEngine(block, kScalarK + 0, 5000);
    StageSettings s;
    ASSERT_EQ(settingsFromJC2(block, copyWith(0, 0, 0, 1, 0), &s), 0);
    EXPECT_EQ(s.toneValues, (ClrRow<4>{-20536, -7, 1, 2})); // 45000 as a 16-bit value
}

TEST(Jc2StageSettings, StyleEntry) {
    // The first value is e0 * K4 / divisor, cut to 16 bits and then capped at 255; there is no
    // lower cap. 250 * 220 / 200 = 275 becomes 255, while 200 * 200 / 1 = 40000 is read as -25536
    // and passes under the cap. The other six values are reordered but not scaled.
    struct Case {
        const char *what;
        int16_t iso, matrixLevel, colourSpace;
        uint32_t row; // the style row given e0 (ignored for a built-in row)
        int32_t e0, k4, divisor;
        ClrRow<7> stored; // e0, e3, e4, e2, e1, e5, e6
    } cases[] = {
        {"scaled", 256, 0, 0, 9, 100, 220, 200, {110, 3, 4, 2, 1, 5, 6}},
        {"above 255", 256, 0, 0, 9, 250, 220, 200, {255, 3, 4, 2, 1, 5, 6}},
        {"negative", 256, 0, 0, 9, -300, 220, 200, {-330, 3, 4, 2, 1, 5, 6}},
        {"compared as 16 bits", 256, 0, 0, 9, 200, 200, 1, {-25536, 3, 4, 2, 1, 5, 6}},
        {"ISO set 0, level -2", 160, -2, 0, 0, 100, 220, 200, {110, 3, 4, 2, 1, 5, 6}},
        {"second space, level 0: level 3's row",
         320,
         0,
         1,
         23,
         100,
         220,
         200,
         {110, 3, 4, 2, 1, 5, 6}},
        {"second space, level 1: built in",
         256,
         1,
         1,
         9,
         100,
         220,
         200,
         {185, 12, 9, 120, 122, 160, 13}},
        {"second space, level -2: built in",
         256,
         -2,
         1,
         9,
         100,
         220,
         200,
         {130, 6, 6, 112, 115, 190, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block = fixtureBlock();
        putWord(block, tag::ShotInfo, 4, c.iso);
        putEngine(block, kScalarK + 4, c.k4);
        putEngineRow<7>(block, kStyleRow + 7 * c.row, {c.e0, 1, 2, 3, 4, 5, 6});
        // The divisor stays in row 8 whichever row is selected, so it is written after the case's
        // row. A new case that selects row 8 itself would have its e0 replaced here.
        putEngine(block, kStyleRow + 7 * 8, c.divisor);
        StageSettings s;
        ASSERT_EQ(settingsFromJC2(block, copyWith(0, c.matrixLevel, 0, 0, c.colourSpace), &s), 0);
        EXPECT_EQ(s.styleEntry, c.stored);
    }
}

TEST(Jc2StageSettings, StagesSeeTheCorrectedGains) {
    RawPropertyBlock block = fixtureBlock();
    // A scale of 2048 against the unit 1024 doubles the gains of the click mode, -1: 832 becomes
    // 1664. Preset mode 6 keeps its gains, so the same input tells the two paths apart.
    putWord(block, tag::GainScale, 0, 2048);
    struct Case {
        int16_t mode;
        std::array<int32_t, 4> expected;
    } cases[] = {{-1, {2000, 1664, 1664, 3000}}, {6, {1000, 832, 832, 1500}}};
    for (const Case &c : cases) {
        DevParamsCopy copy = copyWith(0, 0, 0, 0, 0);
        copy.wbMode = c.mode;
        copy.wb.valid = 1;
        const int32_t given[4] = {1000, 832, 832, 1500};
        for (uint32_t i = 0; i < 4; ++i) copy.wb.gains[i] = given[i];
        StageSettings s;
        ASSERT_EQ(settingsFromJC2(block, copy, &s), 0);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(+s.develop.wb.gains[i], c.expected[i]) << c.mode;
    }
}

// A stage that reads the settings every line: each sample is the red gain
// plus the Ramen row's first word.
class SettingsReader : public CComponent {
public:
    // The component holds a reference and not a copy, so the settings passed here must live at
    // least as long as the component; a temporary would leave it dangling.
    SettingsReader(const StageSettings &settings, int32_t width)
        : CComponent("settings reader", 1, width, 4, 4, 1), settings_(settings) {}
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        for (int32_t y = first; y <= last; ++y) {
            int32_t *line = LinePointer(y, 0);
            // A null line is reported as a status, which stops the loop before anything is written
            // through the pointer.
            if (line == nullptr) return kv::img::older::status::MissingInput;
            for (int32_t x = 0; x < width_; ++x)
                line[x] = settings_.develop.wb.gains[0] + settings_.ramenRow.at(0);
        }
        return kv::img::older::status::Ok;
    }

private:
    const StageSettings &settings_;
};

TEST(Jc2StageSettings, RecordOutlivesTheGraph) {
    StageSettings settings; // owned by the develop call
    DevParamsCopy copy = copyWith(0, 0, 0, 0, 0);
    // The gain scale applies in this mode, so expecting 900 unchanged relies on a fixture whose
    // scale counts as 1024.
    copy.wbMode = -1;
    copy.wb.valid = 1;
    copy.wb.gains[0] = 900;
    ASSERT_EQ(settingsFromJC2(fixtureBlock(), copy, &settings), 0);
    // Row 12 starts at byte 2056, whose word is 109 + 122 * 256 = 31341, so each sample should be
    // 32241.
    const int32_t expected = 900 + tableWord(1096 + 80 * (5 * 2 + 2));
    {
        auto graph = std::make_unique<SettingsReader>(settings, 8);
        ASSERT_EQ(graph->Start(0), 0);
        for (int32_t line = 1; line < 4; ++line) {
            ASSERT_EQ(graph->RequestLine(line), 0);
            // Reads the last of the eight samples, so a line filled short would show. All lines
            // hold the same value, so the check does not depend on which line the pointer gives.
            EXPECT_EQ(graph->LinePointer(0, 0)[7], expected);
        }
    } // the graph is torn down here; the record is not
    // Read after the component's destructor has run: tearing down the graph must neither free nor
    // change settings it merely refers to.
    EXPECT_EQ(+settings.develop.wb.gains[0], 900);
    EXPECT_EQ(settings.ramenRow.at(0), tableWord(1096 + 80 * 12));
}

} // namespace
} // namespace jc2_tests
