// The JC2 front stages wired as the JC2 graph has them, over a plane
// stream: a flat field stays flat through every stage at every line of
// the image, and settings read from a JC2 file whose weight shifts are 9 or
// more (32 and 255 among them) develop without an undefined shift.
#include "JC2/jc2AFilterStages.h"
#include "JC2/jc2InterpStages.h"
#include "JC2/jc2MedianStage.h"
#include "jc2StageSupport.h"
#include "jc2TestSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

// Source, white balance, VHDiff, VH, circuit, median and the A-Filter
// branch, each with the inputs the JC2 graph gives it in its slot order; a
// last stage pulls every branch.
struct FrontGraph {
    FrontGraph(int32_t width, int32_t height,
               const std::function<uint16_t(int32_t, int32_t)> &sample, const StageSettings &given)
        : settings(given), source(width, height, sample),
          wb("White Balance", width, height, 4, settings),
          vh(" hokan VH Proc ", width, height, 4, settings), diff("VHDiff", width, height, 4),
          circuit("circuit", width, height, 4, settings),
          median("Median", width, height, medianModeOf(settings.develop.medianSwitch)),
          ver("VerLpf for A-Filter", width, height, 4, settings),
          ver2("VerLpf2 for A-Filter", width, height, 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, width, height, 4, 1),
          interp("A-Filter Hokan LPF", width, height, 4, settings),
          notch("H-Pai-Notch LPF", width, height, 4),
          body("A-Filter body", width, height, 4, settings), last(1, width) {
        EXPECT_EQ(wb.SetExposure(settings.develop.exposure), 0);
        const int32_t taps[] = {1, 2, 1};
        EXPECT_EQ(hor.SetKernel(taps, 1), 0);
        connect(wb, {&source.reader});
        connect(diff, {&wb});
        connect(vh, {&wb, &diff});
        connect(circuit, {&diff, &wb});
        connect(median, {&circuit});
        connect(ver, {&wb});
        connect(ver2, {&wb});
        connect(hor, {&ver});
        connect(interp, {&wb});
        connect(notch, {&wb});
        connect(body, {&diff, &ver2, &hor, &interp, &circuit});
        connect(last, {&body, &median, &vh, &notch});
    }
    StageSettings settings; // the stages keep a reference to it
    PlaneSource source;
    CWhiteBalanceComp wb;
    CVHInterpComp vh;
    CVHDiffComp diff;
    CInterpCircuitComp circuit;
    CMedianComp median;
    CVerLpfComp ver;
    CVerLpf2Comp ver2;
    CHorLpfComp hor;
    CAFilterInterpLpfComp interp;
    CHorNotchLpfComp notch;
    CAFilterBodyComp body;
    SinkStage last;
};

StageSettings flatSettings() {
    StageSettings s = validSettings();
    put(s.headValues, 8, 1);   // the exchange on
    put(s.interpValues, 2, 0); // T
    put(s.interpValues, 4, 4); // the body's ramp
    put(s.interpValues, 6, 16);
    put(s.interpValues, 10, 3); // the circuit's ramp
    put(s.interpValues, 12, 8);
    put(s.filterLevelValues, 22, 817); // Hokan LPF
    put(s.filterLevelValues, 24, 28);  // VerLpf
    put(s.filterLevelValues, 26, 58);  // VerLpf2
    return s;
}

TEST(Jc2FrontGraph, FlatFieldStaysFlatThroughEveryStage) {
    const int32_t w = 10, h = 12, sample = 872, u = sample + 128;
    FrontGraph g(
        w, h, [](int32_t, int32_t) { return uint16_t(sample); }, flatSettings());
    for (int32_t line = 0; line < h; ++line) {
        SCOPED_TRACE(line);
        ASSERT_EQ(line == 0 ? g.last.Start(0) : g.last.RequestLine(line), 0);
        EXPECT_EQ(lineOf(g.wb, 0, 0), Lines(w, u));
        EXPECT_EQ(lineOf(g.diff, 0, 0), Lines(w, 0));
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(lineOf(g.vh, 0, k), Lines(w, 4 * u)) << k;
        for (int32_t k = 0; k < 9; ++k) {
            EXPECT_EQ(lineOf(g.circuit, 0, k), Lines(w, k == 1 || k == 2 ? 0 : 4 * u)) << k;
        }
        EXPECT_EQ(lineOf(g.median, 0, 0), Lines(w, 0));
        EXPECT_EQ(lineOf(g.median, 0, 1), Lines(w, 0));
        EXPECT_EQ(lineOf(g.ver, 0, 0), Lines(w, 4 * u));
        EXPECT_EQ(lineOf(g.ver2, 0, 0), Lines(w, 4 * u));
        EXPECT_EQ(lineOf(g.hor, 0, 0), Lines(w, 16 * u));
        EXPECT_EQ(lineOf(g.interp, 0, 0), Lines(w, 2 * u));
        EXPECT_EQ(lineOf(g.notch, 0, 0), Lines(w, 2 * u));
        EXPECT_EQ(lineOf(g.body, 0, 0), Lines(w, 0));
    }
}

// A JC2 file's settings (ISO code 256, the levels 0) whose develop table
// gives both weight tables the shift word `shift` and start 0, scaling off,
// and the kernel codes the stages know.
StageSettings fileSettings(int32_t shift) {
    fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
    const auto word = [&spec](size_t byte, int32_t v) {
        spec.developTable[byte] = uint8_t(v & 0xFF);
        spec.developTable[byte + 1] = uint8_t((v >> 8) & 0xFF);
    };
    for (size_t byte : {34, 40}) { // the body's and the circuit's ramps
        word(byte, shift);
        word(byte + 2, 0);
        word(byte + 4, 1);
    }
    word(16, 0);                    // no exchange
    word(32, 0);                    // T
    const size_t row = 56 + 28 * 2; // LEVEL_B 0
    word(row + 22, 24);
    word(row + 24, 28);
    word(row + 26, 58);
    spec.words[tag::EngineParams][1 + 261 + 7 * 8] = 200; // a style divisor
    RawPropertyBlock block;
    EXPECT_EQ(readBlock(jc2File(spec, samplesOf(spec, textured)), &block), 0);
    EngineDevParamsJC2 record{};
    record.wb.valid = 1;
    for (int32_t &gain : record.wb.gains) gain = 1024;
    record.wb.colorTemperature = 5000;
    StageSettings settings;
    EXPECT_EQ(settingsFromJC2(block, devParamsCopyOf(record), &settings), 0);
    return settings;
}

TEST(Jc2FrontGraph, FileShiftsOfNineAndAboveGiveNoRampAndNoUndefinedShift) {
    // A gentle texture: |VHDiff| stays within the tables, so with every
    // weight 0 the body gives 0 and the circuit keeps R and B (planes 0
    // and 3) in planes 5 and 6.
    const auto gentle = [](int32_t x, int32_t y) { return uint16_t(900 + 3 * x + 2 * y); };
    for (int32_t shift : {9, 32, 255, 0x7F09, -1}) {
        SCOPED_TRACE(shift);
        const StageSettings settings = fileSettings(shift);
        EXPECT_EQ(settings.interpValues.at(4), int16_t(shift));
        FrontGraph g(12, 8, gentle, settings);
        for (int32_t line = 0; line < 8; ++line) {
            ASSERT_EQ(line == 0 ? g.last.Start(0) : g.last.RequestLine(line), 0) << line;
            EXPECT_EQ(lineOf(g.body, 0, 0), Lines(12, 0)) << line;
            EXPECT_EQ(lineOf(g.circuit, 0, 5), lineOf(g.circuit, 0, 0)) << line;
            EXPECT_EQ(lineOf(g.circuit, 0, 6), lineOf(g.circuit, 0, 3)) << line;
        }
        for (const uint8_t *weights : {g.body.weightTable(), g.circuit.weightTable()}) {
            ASSERT_NE(weights, nullptr);
            EXPECT_EQ(*std::max_element(weights, weights + 256), 0);
        }
    }
    // A shift of 8 (c = 1) ramps from the start: entry 8 is 1.
    FrontGraph ramp(12, 8, gentle, fileSettings(8));
    ASSERT_EQ(ramp.last.Start(0), 0);
    EXPECT_EQ(ramp.body.weightTable()[8], 1);
    EXPECT_EQ(ramp.circuit.weightTable()[255], 31);
}

} // namespace
} // namespace jc2_tests
