// The JF1 engine's resolution of the develop record against the camera's
// settings at capture: a record that is not valid develops as shot (with
// the style at capture, no tone curves, no 3D table, no exposure and the
// preset word left at -10), and the range checks of this engine's levels and
// LookSet styles as one table.
#include "JF1/jf1Params.h"
#include "core/paramRecord.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;

namespace {

// In a develop field this value asks for the camera's setting at capture; the preset field is the
// exception and keeps -10 after resolution.
constexpr int32_t kAtCapture = -10;

// Writes 16-bit word number `word` behind a two-byte lead, in host byte order: word 9 lands at
// bytes 20 and 21 (2 + 2 * 9). The copy goes through memcpy because the payload is a plain byte
// array with no promise of alignment. The caller keeps the word inside the payload.
void putWord(uint8_t *payload, uint32_t word, uint16_t v) {
    std::memcpy(payload + 2 * word, &v, 2);
}

// Camera settings at capture that differ from every default.
core::RawInfoBlock camera() {
    core::RawInfoBlock info;
    info.shot[7] = 3;                   // white-balance mode
    // Stored as 0xFFFD; the tests expect -3 back, so this word has to be read as signed.
    info.shot[46] = uint16_t(-3);       // level A
    info.shot[47] = 4;                  // matrix level
    info.shot[48] = 6;                  // level B
    info.shot[73] = 5;                  // style mode
    info.shot[75] = 3;                  // tone level (read unsigned)
    putWord(info.wbAtCapture, 9, 6500); // colour temperature
    putWord(info.wbAtCapture, 10, 131); // LookSet style
    // This single word is expected in both shifts, wbShiftCross and wbShiftTemp, of an as-shot
    // develop.
    putWord(info.wbAtCapture, 12, uint16_t(-2));
    putWord(info.styleOptions, 14, 4); // the two options
    putWord(info.styleOptions, 15, 1);
    info.colorSpace = 2;
    // Word 4 is the curve's point count and its points start at word 5, two words each, so the x
    // of point 2 is word 5 + 2 * 2 = 9.
    putWord(info.toneCurves, 4, 3); // curve 0: three points
    putWord(info.toneCurves, 5 + 2 * 2, 77);
    return info;
}

TEST(Jf1ParamResolve, ARecordThatIsNotValidDevelopsAsShot) {
    EngineDevParams p;
    // The fill is non-zero so that a field the resolution forgets to write shows up as 0x5A bytes
    // instead of passing as a zero. The valid flag has to be cleared after it, since the fill
    // would leave the flag set.
    std::memset(&p, 0x5A, sizeof p); // whatever the caller left in it
    p.valid = 0;
    const core::RawInfoBlock info = camera();
    ASSERT_TRUE(jf1::resolveParams(info, p).ok());
    const EngineDevParamBlock &b = p.block;
    // The unary plus hands EXPECT_EQ a temporary value, because the macro takes its arguments by
    // reference and would otherwise bind to the field itself.
    EXPECT_EQ(+b.neutral, 0);
    EXPECT_EQ(+b.developRecord, 0);
    EXPECT_EQ(+b.clickWb.valid, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(+b.clickWb.coefficients[k], 0);
    EXPECT_EQ(+b.clickPoint, 0);
    EXPECT_EQ(+b.wbMode, 3);
    EXPECT_EQ(+b.colorTemperature, 6500);
    EXPECT_EQ(+b.wbShiftCross, -2);
    EXPECT_EQ(+b.wbShiftTemp, -2);
    EXPECT_EQ(+b.styleMode, 5);
    EXPECT_EQ(+b.levelA, -3);
    EXPECT_EQ(+b.preset, kAtCapture); // this engine does not resolve it
    EXPECT_EQ(+b.colorSpace, 2);
    EXPECT_EQ(+b.toneLevel, 3);
    EXPECT_EQ(+b.matrixLevel, 4);
    EXPECT_EQ(+b.levelB, 6);
    EXPECT_EQ(+b.reserved76, 0);
    EXPECT_EQ(+b.exposure, 0);
    EXPECT_EQ(+b.internalWord, 0);
    EXPECT_EQ(+b.reservedWord, 0);
    // The camera does hold a three-point curve 0, so a count of 0 shows that the as-shot path
    // drops the curves instead of copying them.
    for (const EngineToneCurve &curve : b.toneCurves) EXPECT_EQ(+curve.count, 0);
    EXPECT_EQ(+b.altOption1, 4);
    EXPECT_EQ(+b.altOption2, 1);
    EXPECT_EQ(+b.lookSet, 131);
    EXPECT_EQ(+b.lookSetItemValue, 0);
    EXPECT_EQ(+b.lookTable, 0u);
    // What the resolution does not own stays as the caller left it.
    EXPECT_EQ(+b.externalLookSet, 0x5A5A5A5Au);
    EXPECT_EQ(+b.selectedLookSet, 0x5A5A5A5A);
}

// Each row changes one field of an otherwise accepted record. Values out of range are handled in
// two ways: levels, shifts, exposure and options fall back to a default (level A -5 gives 0, not
// -4), while the colour temperature and the curve count are held to the nearest limit (12000 gives
// 10000, 13 gives 12). LookSet codes outside the accepted ones become 129.
TEST(Jf1ParamResolve, SettingsAtCaptureAndRangeChecks) {
    const struct {
        const char *name;
        size_t field;
        int32_t value, expected;
    } cases[] = {
        {"LookSet at capture", offsetof(EngineDevParamBlock, lookSet), kAtCapture, 131},
        {"LookSet 200", offsetof(EngineDevParamBlock, lookSet), 200, 129},
        {"LookSet 66", offsetof(EngineDevParamBlock, lookSet), 66, 66},
        {"LookSet 0", offsetof(EngineDevParamBlock, lookSet), 0, 129},
        {"LookSet -2", offsetof(EngineDevParamBlock, lookSet), -2, -2},
        {"LookSet 64", offsetof(EngineDevParamBlock, lookSet), 64, 129},
        {"LookSet 68", offsetof(EngineDevParamBlock, lookSet), 68, 129},
        {"LookSet 128", offsetof(EngineDevParamBlock, lookSet), 128, 129},
        {"LookSet 134", offsetof(EngineDevParamBlock, lookSet), 134, 134},
        {"LookSet 135", offsetof(EngineDevParamBlock, lookSet), 135, 129},
        {"LookSet -1", offsetof(EngineDevParamBlock, lookSet), -1, 129},
        {"level A 5", offsetof(EngineDevParamBlock, levelA), 5, 0},
        {"level A -4", offsetof(EngineDevParamBlock, levelA), -4, -4},
        {"level A -5", offsetof(EngineDevParamBlock, levelA), -5, 0},
        {"level A at capture", offsetof(EngineDevParamBlock, levelA), kAtCapture, -3},
        {"level B 8", offsetof(EngineDevParamBlock, levelB), 8, 0},
        {"level B 7", offsetof(EngineDevParamBlock, levelB), 7, 7},
        {"level B -1", offsetof(EngineDevParamBlock, levelB), -1, 0},
        {"tone level 4", offsetof(EngineDevParamBlock, toneLevel), 4, 4},
        {"tone level -5", offsetof(EngineDevParamBlock, toneLevel), -5, 0},
        {"matrix level -4", offsetof(EngineDevParamBlock, matrixLevel), -4, -4},
        {"matrix level 5", offsetof(EngineDevParamBlock, matrixLevel), 5, 0},
        {"colour temperature 2000", offsetof(EngineDevParamBlock, colorTemperature), 2000, 2800},
        {"colour temperature 12000", offsetof(EngineDevParamBlock, colorTemperature), 12000, 10000},
        {"shift 10", offsetof(EngineDevParamBlock, wbShiftCross), 10, 0},
        {"shift -9", offsetof(EngineDevParamBlock, wbShiftTemp), -9, -9},
        {"style mode 3", offsetof(EngineDevParamBlock, styleMode), 3, 0},
        {"colour space 3", offsetof(EngineDevParamBlock, colorSpace), 3, 1},
        {"exposure 21", offsetof(EngineDevParamBlock, exposure), 21, 0},
        {"exposure -20", offsetof(EngineDevParamBlock, exposure), -20, -20},
        {"option 5", offsetof(EngineDevParamBlock, altOption1), 5, 0},
        {"preset at capture", offsetof(EngineDevParamBlock, preset), kAtCapture, kAtCapture},
        {"preset 9", offsetof(EngineDevParamBlock, preset), 9, 9},
        {"white-balance mode 99", offsetof(EngineDevParamBlock, wbMode), 99, 99},
        {"tone-curve count 13", offsetof(EngineDevParamBlock, toneCurves[1].count), 13, 12},
    };
    const core::RawInfoBlock info = camera();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineDevParams p{};
        p.valid = 1;
        EngineDevParamBlock &b = p.block;
        // These three start from accepted values, since a zeroed record would not do: LookSet 0
        // itself resolves to 129. They are set before the row's own value, which must win when the
        // row tests one of the same fields.
        b.lookSet = 129;
        b.colorTemperature = 5000;
        b.colorSpace = 1;
        // Writing and reading by byte offset lets one table cover plain fields and the nested
        // toneCurves[1].count alike.
        core::setField(b, c.field, c.value);
        ASSERT_TRUE(jf1::resolveParams(info, p).ok());
        EXPECT_EQ(core::fieldOf(b, c.field), c.expected);
    }
}

// The request for capture settings works on the curves as a group: -10 in curve 2 alone also
// replaces curve 0.
TEST(Jf1ParamResolve, ACurveCountAtCaptureTakesTheCamerasThreeCurves) {
    EngineDevParams p{};
    p.valid = 1;
    p.block.lookSet = 129;
    // A count of 5 is within the limit of 12, so its change to 3 can come only from the camera's
    // curve and not from the range check.
    p.block.toneCurves[0].count = 5;
    p.block.toneCurves[2].count = kAtCapture;
    const core::RawInfoBlock info = camera();
    ASSERT_TRUE(jf1::resolveParams(info, p).ok());
    EXPECT_EQ(+p.block.toneCurves[0].count, 3);
    EXPECT_EQ(+p.block.toneCurves[0].points[2].x, 77);
    // The camera's curve 2 has no points, so the -10 must turn into 0 and not stay in the count.
    EXPECT_EQ(+p.block.toneCurves[2].count, 0);
}

// The style check has to run on the value taken from the camera too, not just on one the caller
// set: code 200 from the capture record ends as 129 even on the as-shot path.
TEST(Jf1ParamResolve, AnUnknownStyleAtCaptureBecomesTheFirstPreset) {
    core::RawInfoBlock info = camera();
    putWord(info.wbAtCapture, 10, 200);
    EngineDevParams p{};
    p.valid = 0;
    ASSERT_TRUE(jf1::resolveParams(info, p).ok());
    EXPECT_EQ(+p.block.lookSet, 129);
}

} // namespace
