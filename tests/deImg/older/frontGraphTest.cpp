// The JC1 front stages connected as one graph over a plane stream: source
// reader, white balance, VHDiff, VH planes, interpolation circuit, median
// and the A-Filter branch. A flat field stays flat through every stage; a
// field with detail runs to the last line without a missing line.
#include "JC1/jc1AFilterStages.h"
#include "JC1/jc1InterpStages.h"
#include "JC1/jc1MedianStage.h"
#include "olderStageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

struct FrontGraph {
    FrontGraph(int32_t width, int32_t height,
               const std::function<uint16_t(int32_t, int32_t)> &sample, const StageSettings &given)
        : settings(given), source(width, height, sample),
          wb("White Balance", width, height, 4, settings),
          diff("VHDiff", width, height, 4, settings),
          vh(" hokan VH Proc ", width, height, 4, settings),
          circuit("interp", width, height, 4, settings), median("Median CrCb", width, height, 1),
          ver("VerLpf for A-Filter", width, height, 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, width, height, 4, 1),
          interp("A-Filter Hokan LPF", width, height, 4, settings),
          body("A-Filter body", width, height, 4, settings), last(1, width) {
        const int32_t taps[] = {1, 2, 1};
        EXPECT_EQ(hor.SetKernel(taps, 1), 0);
        connect(wb, {&source.reader});
        connect(diff, {&wb});
        connect(vh, {&wb, &diff});
        connect(circuit, {&wb, &diff});
        connect(median, {&circuit});
        connect(ver, {&wb});
        connect(hor, {&ver});
        connect(interp, {&wb});
        connect(body, {&hor, &diff, &ver, &interp});
        // The last stage pulls every branch; the sink reads plane 0 of the
        // first.
        connect(last, {&body, &median, &vh});
    }
    static void connect(CComponent &consumer, std::initializer_list<CComponent *> inputs) {
        for (CComponent *in : inputs) EXPECT_EQ(consumer.AddInput(in), 0);
    }
    StageSettings settings; // the stages keep a reference to it
    PlaneSource source;
    CWhiteBalanceComp wb;
    CVHDiffComp diff;
    CVHInterpComp vh;
    CInterpCircuitComp circuit;
    CMedianComp median;
    CVerLpfComp ver;
    CHorLpfComp hor;
    CAFilterInterpLpfComp interp;
    CAFilterBodyComp body;
    SinkStage last;
};

StageSettings frontSettings() {
    StageSettings s;
    s.levelB = 1; // row 2
    s.wbValid = 1;
    for (int32_t &g : s.gains) g = 1024;
    const std::pair<uint32_t, int16_t> words[] = {{52 + 2, 4},   {52 + 4, 16}, {52 + 6, 10},
                                                  {52 + 12, 24}, {52 + 14, 8}, {16, 1}};
    for (const auto &w : words) putTableWord(s, w.first, w.second);
    return s;
}

TEST(FrontGraph, FlatFieldStaysFlatThroughEveryStage) {
    const StageSettings s = frontSettings();
    FrontGraph g(
        12, 30, [](int32_t, int32_t) { return uint16_t(372); }, s);
    ASSERT_EQ(g.last.Start(0), 0);
    // Median (3 lines) over the circuit (3) over VHDiff (5): 2 + 2 + 4.
    EXPECT_EQ(g.source.reader.requiredContext(), 8);
    for (int32_t line = 0; line < 30; ++line) {
        SCOPED_TRACE(line);
        if (line > 0) {
            ASSERT_EQ(g.last.RequestLine(line), 0);
        }
        EXPECT_EQ(lineOf(g.wb, 0, 0), std::vector<int32_t>(12, 500));
        EXPECT_EQ(lineOf(g.diff, 0, 0), std::vector<int32_t>(12, 0));
        for (int32_t p = 0; p < 4; ++p)
            EXPECT_EQ(lineOf(g.vh, 0, p), std::vector<int32_t>(12, 2000));
        EXPECT_EQ(lineOf(g.median, 0, 0), std::vector<int32_t>(12, 0));
        EXPECT_EQ(lineOf(g.median, 0, 1), std::vector<int32_t>(12, 0));
        EXPECT_EQ(lineOf(g.ver, 0, 0), std::vector<int32_t>(12, 2000));
        EXPECT_EQ(lineOf(g.hor, 0, 0), std::vector<int32_t>(12, 8000));
        EXPECT_EQ(lineOf(g.interp, 0, 0), std::vector<int32_t>(12, 1000));
        EXPECT_EQ(lineOf(g.body, 0, 0), std::vector<int32_t>(12, 0));
    }
}

TEST(FrontGraph, DetailedFieldRunsToTheLastLine) {
    const StageSettings s = frontSettings();
    FrontGraph g(
        9, 40, [](int32_t x, int32_t y) { return uint16_t((x * 131 + y * y * 17) % 4096); }, s);
    ASSERT_EQ(g.last.Start(0), 0);
    for (int32_t line = 1; line < 40; ++line) ASSERT_EQ(g.last.RequestLine(line), 0) << line;
    // The white balance at the last line is the last image line plus the
    // offset; the circuit's colour difference planes are not all zero.
    std::vector<int32_t> expected;
    for (int32_t x = 0; x < 9; ++x) expected.push_back((x * 131 + 39 * 39 * 17) % 4096 + 128);
    EXPECT_EQ(lineOf(g.wb, 0, 0), expected);
    const std::vector<int32_t> cr = lineOf(g.circuit, 0, 0);
    EXPECT_NE(std::count(cr.begin(), cr.end(), 0), 9);
}

} // namespace
} // namespace older_tests
