// The interpolation stages: VHDiff, the VH planes and the interpolation
// circuit's colour differences, worked by hand at R and B sites, on flat
// fields, horizontal edges and vertical stripes, with the edge columns,
// odd and narrow widths, and the refusals; the line kernels' lanes
// against their plain loops.
#include "JC1/jc1InterpStages.h"
#include "laneSets.h"
#include "olderStageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;

using Field = std::function<int32_t(int32_t x, int32_t line)>;

StageSettings levelSettings(int16_t levelB, int16_t threshold, int16_t exchangeSwitch) {
    StageSettings s;
    s.levelB = levelB;
    const int32_t row = levelRow(levelB) < 0 ? 0 : levelRow(levelB);
    const uint32_t at = 20 + 16 * uint32_t(row) + 6;
    putTableWord(s, at, threshold);
    putTableWord(s, 16, exchangeSwitch);
    return s;
}

// White-balance lines of a field, VHDiff over them, and both four-plane
// stages reading the two; a sink on each keeps the graph's contexts.
struct InterpGraph {
    InterpGraph(int32_t width, const Field &field, const StageSettings &given)
        : settings(given), wb(kKindWhiteBalance, width, 1,
                              [field](int32_t x, int32_t line, int32_t) { return field(x, line); }),
          diff("VHDiff", width, 1, 4, settings), vh(" hokan VH Proc ", width, 1, 4, settings),
          circuit("circuit", width, 1, 4, settings), vhSink(1, width), circuitSink(1, width) {
        EXPECT_EQ(diff.AddInput(&wb), 0);
        for (CComponent *stage :
             {static_cast<CComponent *>(&vh), static_cast<CComponent *>(&circuit)}) {
            EXPECT_EQ(stage->AddInput(&wb), 0);
            EXPECT_EQ(stage->AddInput(&diff), 0);
        }
        EXPECT_EQ(vhSink.AddInput(&vh), 0);
        EXPECT_EQ(circuitSink.AddInput(&circuit), 0);
    }
    int32_t start(int32_t line) {
        const Status a = vhSink.Start(line);
        return (a.ok() ? circuitSink.Start(line) : a).number();
    }
    StageSettings settings; // the stages keep a reference to it
    FixedLines wb;
    CVHDiffComp diff;
    CVHInterpComp vh;
    CInterpCircuitComp circuit;
    SinkStage vhSink, circuitSink;
};

// x^2 + 7 line^2: every neighbour of a site differs, so each sum shows.
int32_t bowl(int32_t x, int32_t line) { return x * x + 7 * line * line; }

TEST(InterpStages, RSiteWorkedByHand) {
    InterpGraph g(6, bowl, levelSettings(0, 1000, 0));
    ASSERT_EQ(g.start(4), 0); // an even line: R at x = 2
    // H = |232 - 112 - 128| + |113 - 121|, V = |232 - 32 - 256| + |67 - 179|.
    EXPECT_EQ(lineOf(g.diff, 0, 0)[2], 168 - 16);
    EXPECT_EQ(lineOf(g.vh, 0, 0)[2], 4 * 116);
    EXPECT_EQ(lineOf(g.vh, 0, 1)[2], 2 * 113 + 2 * 121); // horizontal green
    EXPECT_EQ(lineOf(g.vh, 0, 2)[2], 2 * (67 + 179));    // vertical green
    EXPECT_EQ(lineOf(g.vh, 0, 3)[2], 64 + 176 + 72 + 184);
    // Edge columns: twice their single neighbour.
    EXPECT_EQ(lineOf(g.vh, 0, 1)[0], 4 * 113);
    EXPECT_EQ(lineOf(g.vh, 0, 0)[5], 4 * 128);
    EXPECT_EQ(lineOf(g.vh, 0, 2)[5], 2 * 2 * (16 + 63 + 16 + 175) / 2);
    // Colour differences: a = 464 - 468, b = 496 - 492 beat the pair
    // against the mean green 480.
    EXPECT_EQ(lineOf(g.circuit, 0, 0)[2], -4);
    EXPECT_EQ(lineOf(g.circuit, 0, 3)[2], 4);
    EXPECT_EQ(lineOf(g.circuit, 0, 1)[2], 468);
    EXPECT_EQ(lineOf(g.circuit, 0, 2)[2], 492);
}

TEST(InterpStages, BSiteWorkedByHand) {
    InterpGraph g(6, bowl, levelSettings(0, 1000, 0));
    ASSERT_EQ(g.start(5), 0); // an odd line: B at x = 3
    EXPECT_EQ(lineOf(g.vh, 0, 0)[3], (116 + 256) + (128 + 268));
    EXPECT_EQ(lineOf(g.vh, 0, 1)[3], 2 * (121 + 261));   // vertical green
    EXPECT_EQ(lineOf(g.vh, 0, 2)[3], 2 * 179 + 2 * 191); // horizontal green
    EXPECT_EQ(lineOf(g.vh, 0, 3)[3], 4 * 184);
    // a = 768 - 764, b = 736 - 740; against the mean 752: 16, -16.
    EXPECT_EQ(lineOf(g.circuit, 0, 0)[3], 4);
    EXPECT_EQ(lineOf(g.circuit, 0, 3)[3], -4);
}

TEST(InterpStages, FlatFieldAndHorizontalEdge) {
    {
        InterpGraph g(
            8, [](int32_t, int32_t) { return 500; }, levelSettings(-1, 0, 1));
        ASSERT_EQ(g.start(0), 0);
        for (int32_t line = 1; line < 4; ++line) {
            EXPECT_EQ(lineOf(g.diff, 0, 0), std::vector<int32_t>(8, 0));
            for (int32_t p = 0; p < 4; ++p)
                EXPECT_EQ(lineOf(g.vh, 0, p), std::vector<int32_t>(8, 2000));
            EXPECT_EQ(lineOf(g.circuit, 0, 0), std::vector<int32_t>(8, 0));
            EXPECT_EQ(lineOf(g.circuit, 0, 3), std::vector<int32_t>(8, 0));
            ASSERT_EQ(g.vhSink.RequestLine(line), 0);
            ASSERT_EQ(g.circuitSink.RequestLine(line), 0);
        }
    }
    {
        // 100 above line 5, 1000 from it on: V > 0, H = 0, no exchange.
        InterpGraph g(
            8, [](int32_t, int32_t line) { return line < 5 ? 100 : 1000; },
            levelSettings(1, -1, 1));
        ASSERT_EQ(g.start(4), 0);
        EXPECT_EQ(lineOf(g.diff, 0, 0)[4], 900 + 900);
        EXPECT_EQ(lineOf(g.vh, 0, 1)[4], 400); // the horizontal estimate stays
    }
}

TEST(InterpStages, VerticalStripesExchangeTheGreens) {
    const Field stripes = [](int32_t x, int32_t) { return x % 4 < 2 ? 100 : 500; };
    for (int16_t exchangeSwitch : {0, 1}) {
        SCOPED_TRACE(exchangeSwitch);
        InterpGraph g(8, stripes, levelSettings(3, 10, exchangeSwitch));
        ASSERT_EQ(g.start(2), 0);
        const std::vector<int32_t> diff = lineOf(g.diff, 0, 0);
        EXPECT_EQ(diff, (std::vector<int32_t>{0, 0, -1200, -1200, -1200, -1200, 0, 0}));
        // The VH stage exchanges at x = 2 (an R site): vertical 2000 into
        // plane 1, horizontal 1200 into plane 2; not in the edge columns.
        EXPECT_EQ(lineOf(g.vh, 0, 1)[2], 2000);
        EXPECT_EQ(lineOf(g.vh, 0, 2)[2], 1200);
        EXPECT_EQ(lineOf(g.vh, 0, 1)[0], 400);
        // The circuit keeps its greens and exchanges only their pairing.
        EXPECT_EQ(lineOf(g.circuit, 0, 1)[2], 1200);
        EXPECT_EQ(lineOf(g.circuit, 0, 2)[2], 2000);
        const int32_t r = lineOf(g.circuit, 0, 0)[2], b = lineOf(g.circuit, 0, 3)[2];
        if (exchangeSwitch == 0) {
            EXPECT_EQ(r, 400); // 800 and -800 lose to the mean green 1600
            EXPECT_EQ(b, -400);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(b, 0);
        }
    }
}

TEST(InterpStages, OddAndNarrowWidths) {
    {
        InterpGraph g(5, bowl, levelSettings(0, 0, 0));
        ASSERT_EQ(g.start(4), 0);
        EXPECT_EQ(lineOf(g.vh, 0, 0)[4], 4 * 128);     // an even last column
        EXPECT_EQ(lineOf(g.vh, 0, 1)[4], 2 * 2 * 121); // twice its one neighbour
        EXPECT_EQ(lineOf(g.diff, 0, 0)[2], 168 - 16);
    }
    for (int32_t w : {1, 2, 3, 4}) {
        SCOPED_TRACE(w);
        InterpGraph g(w, bowl, levelSettings(0, 0, 0));
        ASSERT_EQ(g.start(4), 0);
        EXPECT_EQ(lineOf(g.diff, 0, 0), std::vector<int32_t>(size_t(w), 0));
        EXPECT_EQ(lineOf(g.vh, 0, 0)[0], 4 * 112);
    }
}

TEST(InterpStages, Refusals) {
    {
        InterpGraph g(8, bowl, levelSettings(2, 0, 0));
        EXPECT_EQ(g.diff.Start(0), 96);
        EXPECT_EQ(g.vhSink.Start(0), 96);
    }
    const StageSettings s = levelSettings(0, 0, 0);
    FixedLines wb(kKindWhiteBalance, 8, 1, [](int32_t, int32_t, int32_t) { return 0; });
    CVHInterpComp vh("vh", 8, 1, 4, s);
    CInterpCircuitComp circuit("circuit", 8, 1, 4, s);
    ASSERT_EQ(vh.AddInput(&wb), 0);
    EXPECT_EQ(vh.Start(0), 98);
    EXPECT_EQ(circuit.Start(0), 98);
    CVHDiffComp diff("VHDiff", 8, 1, 4, s);
    EXPECT_EQ(diff.Start(0), 98);
}

// The interpolation line kernels' vector lanes against their plain loops
// on every width up to a few groups of four plus the ends: lines of
// samples within the lanes' exact range up to its bounds, lines at the
// 32-bit extremes (the spreads wrap; VHDiff and the circuit's differences
// take the plain steps there), and tame lines with one such sample; the
// green exchange and the circuit with and without it, at thresholds
// around the VHDiff values, at the ends of 32 bits and beyond.
TEST(InterpStages, LineLanesMatchThePlainLoop) {
    constexpr int32_t kReach = 1 << 28;
    const int32_t tame[] = {-kReach, -kReach + 1, -4096, -129, -128, -1,    0,
                            1,       127,         128,   4095, 4096, 16380, kReach - 1};
    const int32_t hostile[] = {
        INT32_MIN, INT32_MIN + 1, -kReach - 1, kReach, INT32_MAX - 1, INT32_MAX, 0, -1, 1};
    const auto value = [&](int32_t kind, int32_t x, int32_t line, int32_t width) {
        if (kind == 2 && x == width / 2 && line == 2) return INT32_MAX;
        const int32_t at = x * (2 * line + 1) + 3 * line;
        if (kind == 1) return hostile[static_cast<size_t>(at % 9)];
        return tame[static_cast<size_t>(at % 14)];
    };
    const int64_t thresholds[] = {0,
                                  128,
                                  -4096,
                                  int64_t(1) << 40,
                                  -(int64_t(1) << 31),
                                  (int64_t(1) << 31) - 1,
                                  int64_t(1) << 31};
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (int32_t width = 1; width <= 40; ++width) {
            std::vector<int32_t> lines[5];
            for (int32_t line = 0; line < 5; ++line)
                for (int32_t x = 0; x < width; ++x)
                    lines[line].push_back(value(kind, x, line, width));
            const int32_t *const rows[5] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                            lines[3].data(), lines[4].data()};
            std::vector<int32_t> plain(static_cast<size_t>(width), -7), lanes(plain);
            for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                vhDiffInterior(rows, plain.data(), width, KvLaneSet::Plain);
                vhDiffInterior(rows, lanes.data(), width, set);
                ASSERT_EQ(lanes, plain)
                    << "VHDiff, kind " << kind << " width " << width << " set " << int(set);
                for (const bool evens : {false, true}) {
                    using interp_detail::spreadSums;
                    const auto spread = [evens](int32_t *out, int32_t w, const int32_t *a,
                                                const int32_t *b, KvLaneSet lanesOf) {
                        if (evens)
                            spreadSums<true>(out, w, a, b, lanesOf);
                        else
                            spreadSums<false>(out, w, a, b, lanesOf);
                    };
                    spread(plain.data(), width, rows[1], rows[2], KvLaneSet::Plain);
                    spread(lanes.data(), width, rows[1], rows[2], set);
                    ASSERT_EQ(lanes, plain)
                        << "spread, evens " << evens << " width " << width << " set " << int(set);
                }
                // The four VH planes in one pass against the plain spreads.
                for (const bool oddLine : {false, true}) {
                    std::vector<int32_t> plain4[4], lane4[4];
                    for (int32_t k = 0; k < 4; ++k) {
                        plain4[k].assign(static_cast<size_t>(width), -7);
                        lane4[k].assign(static_cast<size_t>(width), -7);
                    }
                    int32_t *const plainPlanes[4] = {plain4[0].data(), plain4[1].data(),
                                                     plain4[2].data(), plain4[3].data()};
                    int32_t *const lanePlanes[4] = {lane4[0].data(), lane4[1].data(),
                                                    lane4[2].data(), lane4[3].data()};
                    interp_detail::spreadVhPlanes(plainPlanes, width, rows[2], rows[1], rows[3],
                                                  oddLine, KvLaneSet::Plain);
                    interp_detail::spreadVhPlanes(lanePlanes, width, rows[2], rows[1], rows[3],
                                                  oddLine, set);
                    for (int32_t k = 0; k < 4; ++k)
                        ASSERT_EQ(lane4[k], plain4[k])
                            << "VH plane " << k << ", odd line " << oddLine << " width " << width
                            << " set " << int(set);
                }
            }

            for (const int64_t threshold : thresholds) {
                std::vector<int32_t> greens[2] = {lines[1], lines[2]};
                exchangeGreens(greens[0].data(), greens[1].data(), rows[0], width, threshold,
                               KvLaneSet::Plain);
                for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                    std::vector<int32_t> lanes[2] = {lines[1], lines[2]};
                    exchangeGreens(lanes[0].data(), lanes[1].data(), rows[0], width, threshold,
                                   exchangeLanes(set, threshold));
                    ASSERT_EQ(lanes[0], greens[0])
                        << "exchange, threshold " << threshold << " set " << int(set);
                    ASSERT_EQ(lanes[1], greens[1])
                        << "exchange, threshold " << threshold << " set " << int(set);
                }
                for (const bool exchange : {false, true}) {
                    std::vector<int32_t> plain4[4];
                    for (int32_t k = 0; k < 4; ++k) plain4[k] = lines[k + 1];
                    int32_t *const plainPlanes[4] = {plain4[0].data(), plain4[1].data(),
                                                     plain4[2].data(), plain4[3].data()};
                    circuitDifferencesLine(plainPlanes, rows[0], width, threshold, exchange,
                                           KvLaneSet::Plain);
                    for (const KvLaneSet set : testing_support::vectorLaneSets()) {
                        std::vector<int32_t> lane4[4];
                        for (int32_t k = 0; k < 4; ++k) lane4[k] = lines[k + 1];
                        int32_t *const lanePlanes[4] = {lane4[0].data(), lane4[1].data(),
                                                        lane4[2].data(), lane4[3].data()};
                        circuitDifferencesLine(lanePlanes, rows[0], width, threshold, exchange,
                                               circuitLanes(set, threshold));
                        for (int32_t k : {0, 3})
                            ASSERT_EQ(lane4[k], plain4[k])
                                << "circuit plane " << k << ", set " << int(set) << " width "
                                << width << " threshold " << threshold << " exchange " << exchange;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace older_tests
