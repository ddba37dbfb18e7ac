// The interpolation stages: the direction measure on edges, the VH planes
// and the circuit's outputs on flat and ramped fields (windows at both ends
// of the line, so the sanitizer sees every read past them), the green
// exchange at its threshold, the blend weight and its table, the colour
// difference choices, and the statuses for missing inputs.
#include "core/interpolationNodes.h"

#include "nodeHarness.h"

#include <gtest/gtest.h>

using namespace kv::img::core;
using namespace nodeHarness;

namespace {

using Field = std::function<int32_t(int32_t y, int32_t x)>;

// The three stages over a White Balance stub serving the field, wired as the
// full develop wires them, with the processing window first..last.
struct InterpGraph {
    InterpGraph(uint16_t width, Field field, int32_t first, int32_t last)
        : develop(balancedDevelop(first, last)), balance(StageKind::WhiteBalance, width, 1,
                                                         [width, field](int32_t y, int32_t) {
                                                             Line line(width);
                                                             for (int32_t x = 0; x < width; ++x)
                                                                 line[size_t(x)] = field(y, x);
                                                             return line;
                                                         }),
          vhdiff(geometry(width, 100)), vh(geometry(width, 100)), circuit(geometry(width, 100)) {}

    // Wires the stages (the circuit's direction from `direction`, the real
    // VHDiff unless told) and starts line y on both consumers.
    Status start(int32_t y, CImgProc *direction = nullptr) {
        if (direction == nullptr) direction = &vhdiff;
        EXPECT_EQ(vhdiff.AddInput(&balance), Status{});
        EXPECT_EQ(vh.AddInput(&balance), Status{});
        EXPECT_EQ(vh.AddInput(direction), Status{});
        EXPECT_EQ(circuit.AddInput(direction), Status{});
        EXPECT_EQ(circuit.AddInput(&balance), Status{});
        (void)handOver(vh, *develop);
        (void)handOver(circuit, *develop);
        if (direction != &vhdiff) (void)handOver(vhdiff, *develop);
        const Status status = vh.StartLine(y);
        return !status.ok() ? status : circuit.StartLine(y);
    }
    Status next(int32_t y) {
        const Status status = vh.RequestLine(y);
        return !status.ok() ? status : circuit.RequestLine(y);
    }
    static Line line(const CImgProc &stage, int32_t component) {
        return readRing(stage, component, 0, 0)[0];
    }

    std::unique_ptr<DevelopContext> develop;
    StubStage balance;
    CVHDiffNode8 vhdiff;
    CVHInterpNode8 vh;
    CInterpCircuitNode16 circuit;
};

// D = (|2s - s(y-2) - s(y+2)| + |s(y-1) - s(y+1)|) - (the same across),
// worked by hand; 0 at the window's two first and two last columns, and
// columns outside the window not written.
TEST(VHDiffNode, MeasuresDirectionOnEdges) {
    const Field vertical = [](int32_t, int32_t x) { return x < 4 ? 1000 : 2000; };
    const Field horizontal = [](int32_t y, int32_t) { return y < 1 ? 1000 : 2000; };
    struct Case {
        const char *what;
        Field field;
        int32_t first, last;
        Line d;
    } cases[] = {
        {"vertical edge", vertical, 0, 9, {0, 0, -1000, -2000, -2000, -1000, 0, 0, 0, 0}},
        {"horizontal edge", horizontal, 0, 9, {0, 0, 2000, 2000, 2000, 2000, 2000, 2000, 0, 0}},
        {"inner window", vertical, 2, 7, {0, 0, 0, 0, -2000, -1000, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        InterpGraph graph(10, c.field, c.first, c.last);
        ASSERT_EQ(graph.start(0), Status{}) << c.what;
        EXPECT_EQ(InterpGraph::line(graph.vhdiff, 0), c.d) << c.what;
    }
}

// A field constant along the lines (flat, or ramped from line to line),
// over a window from column 0 to the line's last column, of both widths'
// parities and of lines of one to three columns: every VH plane and the circuit's R and low-pass
// are 4 x the sample, the blended planes equal the smoothed ones and both colour differences are 0.
// Column 1 of the circuit's G1 and B planes is 3.5 x the sample: the first pair's left term is the
// (empty) value at column 0.
TEST(InterpolationNodes, FieldsConstantAlongTheLineGiveNoColourAtAnyColumn) {
    const Field flat = [](int32_t, int32_t) { return 1000; };
    const Field ramp = [](int32_t y, int32_t) { return 1000 + 8 * y; };
    for (const uint16_t width : {1, 2, 3, 12, 13}) {
        for (const Field &field : {flat, ramp}) {
            InterpGraph graph(width, field, 0, width - 1);
            for (int32_t y = 0; y < 2; ++y) {
                ASSERT_EQ(y == 0 ? graph.start(0) : graph.next(1), Status{});
                const int32_t four = 4 * field(y, 0);
                for (int32_t c = 0; c < 4; ++c)
                    EXPECT_EQ(InterpGraph::line(graph.vh, c), Line(width, four)) << width << c;
                Line blue(width, four);
                if (width > 1) blue[1] = 7 * field(y, 0) / 2;
                const CImgProc &circuit = graph.circuit;
                EXPECT_EQ(InterpGraph::line(circuit, 0), Line(width, four)) << width;
                EXPECT_EQ(InterpGraph::line(circuit, 3), blue) << width;
                EXPECT_EQ(InterpGraph::line(circuit, 4), Line(width, four)) << width;
                EXPECT_EQ(InterpGraph::line(circuit, 5), InterpGraph::line(circuit, 0));
                EXPECT_EQ(InterpGraph::line(circuit, 6), InterpGraph::line(circuit, 3));
                EXPECT_EQ(InterpGraph::line(circuit, 1), Line(width, 0)) << width;
                EXPECT_EQ(InterpGraph::line(circuit, 2), Line(width, 0)) << width;
            }
        }
    }
}

// A ramp across the line: away from the window's ends every plane, the
// interpolated planes and the low-pass signal are 4 x the sample at its own
// column, D is -16 and there is no colour; columns outside the window are
// not written.
TEST(InterpolationNodes, RampAcrossTheLineIsInterpolatedInPlace) {
    const Field ramp = [](int32_t, int32_t x) { return 1000 + 8 * x; };
    InterpGraph graph(24, ramp, 4, 19);
    for (int32_t y = 0; y < 2; ++y) {
        ASSERT_EQ(y == 0 ? graph.start(0) : graph.next(1), Status{});
        const Line d = InterpGraph::line(graph.vhdiff, 0);
        for (int32_t c = 0; c < 4; ++c) {
            const Line plane = InterpGraph::line(graph.vh, c);
            EXPECT_EQ(plane[0], 0) << c;
            for (int32_t x = 5; x <= 18; ++x) EXPECT_EQ(plane[size_t(x)], 4 * ramp(y, x)) << c << x;
        }
        for (int32_t c = 0; c < 9; ++c) {
            const Line out = InterpGraph::line(graph.circuit, c);
            EXPECT_EQ(out[0], 0) << c;
            const bool difference = c == 1 || c == 2;
            for (int32_t x = 6; x <= 17; ++x) {
                EXPECT_EQ(d[size_t(x)], -16) << x;
                EXPECT_EQ(out[size_t(x)], difference ? 0 : 4 * ramp(y, x)) << c << " " << x;
            }
        }
    }
}

// On a vertical edge (D -2000 at columns 3 and 4, line 0) the VH greens are
// G1 4000, G2 6000 at column 3 and 6000, 8000 at column 4; they change
// places where D is below minus the threshold, when the exchange is on.
TEST(VHInterpNode, ExchangesGreensWhereHorizontalActivityPassesTheThreshold) {
    const Field edge = [](int32_t, int32_t x) { return x < 4 ? 1000 : 2000; };
    struct Case {
        int16_t enable, threshold;
        bool exchanged;
    } cases[] = {{0, 500, false}, {1, 500, true}, {1, 2000, false}, {1, 1999, true}};
    for (const Case &c : cases) {
        InterpGraph graph(10, edge, 0, 9);
        setParam(*graph.develop, pp::vhGreenSwapEnable, c.enable);
        setParam(*graph.develop, pp::vhDirectionThreshold, c.threshold);
        ASSERT_EQ(graph.start(0), Status{});
        const Line g1 = InterpGraph::line(graph.vh, 1), g2 = InterpGraph::line(graph.vh, 2);
        const Line expected1 = c.exchanged ? Line{6000, 8000} : Line{4000, 6000};
        const Line expected2 = c.exchanged ? Line{4000, 6000} : Line{6000, 8000};
        EXPECT_EQ(Line(g1.begin() + 3, g1.begin() + 5), expected1) << c.threshold;
        EXPECT_EQ(Line(g2.begin() + 3, g2.begin() + 5), expected2) << c.threshold;
    }
}

// Entries 0..start - 1 are 0, then a ramp of 2^shift entries of
// (k - start) x (256 >> shift) / 8, then 32.
TEST(InterpolationCircuit, WeightTableRampsFromItsStart) {
    const auto table = [](int32_t shift, int32_t start) {
        std::vector<uint8_t> t(interp::kWeightEntries);
        fillRampWeights(interp::weightRamp(shift, start), t.data());
        return t;
    };
    const std::vector<uint8_t> s3 = table(3, 10);
    for (int32_t k = 0; k < 256; ++k)
        EXPECT_EQ(s3[size_t(k)], k < 10 ? 0 : k < 18 ? 4 * (k - 10) : 32) << k;
    EXPECT_EQ(table(0x103, 10), s3); // only the shift word's low byte counts
    const std::vector<uint8_t> s8 = table(8, 0), s0 = table(0, 0);
    for (int32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(s8[size_t(k)], k / 8) << k; // the ramp runs to the table's end
        EXPECT_EQ(s0[size_t(k)], k == 0 ? 0 : 32) << k;
    }
    EXPECT_EQ(table(12, 0), s8);                            // a shift above 8 is 8
    EXPECT_EQ(table(3, 300), std::vector<uint8_t>(256, 0)); // a start past the table
}

// |D| against the local green level: halved up to level 16, then scaled
// down further; at level 64 the index passes 255 from |D| = 2048 on.
TEST(InterpolationCircuit, WeightIndexScalesWithTheGreenLevel) {
    struct Case {
        int64_t g;
        int32_t level, off, index;
    } cases[] = {{2047, 64, 0, 255}, {2048, 64, 0, 256},
                 {511, 16, 0, 255},  {512, 16, 0, 256},
                 {1023, 32, 0, 255}, {1024, 32, 0, 256},
                 {528, 17, 0, 255},  {529, 17, 0, 256},
                 {300, 64, 1, 300},  {int64_t{1} << 40, 64, 0, 8191}};
    for (const Case &c : cases)
        EXPECT_EQ(interp::weightIndex(c.g, c.level, c.off), c.index) << c.g << " " << c.level;
}

// The blend weight S: full (32) for D = -2048, so the blended planes are the
// horizontally interpolated ones; 0 for D = -1 (index 0 below the table's
// start), so they are the smoothed ones. D comes from a stub; the detail
// terms are off.
TEST(InterpolationCircuit, BlendsTowardTheInterpolatedPlanesByWeight) {
    const Field pairs = [](int32_t, int32_t x) { return 1000 + 400 * ((x / 2) & 1); };
    for (const int32_t d : {-2048, -1}) {
        InterpGraph graph(16, pairs, 0, 15);
        setParam(*graph.develop, pp::interpDetailOff, 1);
        setParam(*graph.develop, pp::vhDiffWeightShift, 3);
        setParam(*graph.develop, pp::vhDiffWeightStart, 10);
        StubStage direction(StageKind::VHDiff, 16, 1, constantLines(16, {d}));
        ASSERT_EQ(graph.start(0, &direction), Status{});
        const CImgProc &c = graph.circuit;
        const Line r = InterpGraph::line(c, 5), b = InterpGraph::line(c, 6);
        const Line towardR = InterpGraph::line(c, d == -1 ? 0 : 7);
        const Line towardB = InterpGraph::line(c, d == -1 ? 3 : 8);
        EXPECT_EQ(r, towardR) << d;
        EXPECT_EQ(b, towardB) << d;
        EXPECT_NE(InterpGraph::line(c, 0), InterpGraph::line(c, 7)); // the choice shows
    }
}

// The colour-difference choices, worked by hand from the planes R, G1, G2,
// B, the low-pass L and D (threshold 0).
TEST(InterpolationCircuit, ColourDifferencesChooseByDirectionMagnitudeAndFlags) {
    using interp::Choice;
    struct Case {
        const char *what;
        int32_t r, g1, g2, b, l, d;
        Choice direct, luma, cross;
        interp::Differences expected;
    } cases[] = {
        // m(G2 - B) = m(8) = m(G1 - B) = m(-9): G1 - B; R - G2 is the
        // smaller red side but not below R - L.
        {"green tie", 1200, 991, 1008, 1000, 1100, 0, {}, {}, {}, {100, -12}},
        // m(cB) = m(G1 - B) = 20 = m(L - B): L - B.
        {"low-pass tie", 900, 1020, 1100, 1000, 979, 0, {}, {}, {}, {-80, -24}},
        {"direct forced", 1200, 991, 1008, 1000, 1100, 0, {1, 0, 0}, {}, {}, {208, 8}},
        {"direct forced, horizontal",
         1200,
         991,
         1008,
         1000,
         1100,
         -1,
         {1, 1, 0},
         {},
         {},
         {192, -12}},
        {"direct by inversion", 1200, 991, 1008, 1000, 1100, 0, {0, 0, 1}, {}, {}, {208, 8}},
        {"inverted but disabled", 1200, 991, 1008, 1000, 1100, 0, {0, 1, 1}, {}, {}, {100, -12}},
        {"low-pass forced", 1200, 991, 1008, 1000, 1100, 0, {}, {1, 0, 0}, {}, {100, 100}},
        {"crossed forced", 1200, 991, 1008, 1000, 1100, 0, {}, {}, {1, 0, 0}, {192, -12}},
        // Only bit 0 of a flag counts.
        {"flag bit 1 only", 1200, 991, 1008, 1000, 1100, 0, {2, 0, 0}, {}, {}, {100, -12}},
    };
    for (const Case &c : cases) {
        interp::DifferenceParams p;
        p.direct = c.direct;
        p.luma = c.luma;
        p.cross = c.cross;
        const interp::Differences got =
            interp::colourDifferences(c.r, c.g1, c.g2, c.b, c.l, c.d, p);
        EXPECT_EQ(got.red, c.expected.red) << c.what;
        EXPECT_EQ(got.blue, c.expected.blue) << c.what;
    }
}

// Missing inputs answer 98; the VH stage does nothing in a thumbnail develop.
TEST(InterpolationNodes, StatusesForMissingInputs) {
    auto develop = balancedDevelop(0, 7);
    StubStage balance(StageKind::WhiteBalance, 8, 1, constantLines(8, {1000}));
    const auto startAlone = [&](CImgProc &stage, std::vector<CImgProc *> inputs) {
        for (CImgProc *input : inputs) EXPECT_EQ(stage.AddInput(input), Status{});
        (void)handOver(stage, *develop);
        return stage.StartLine(0);
    };
    CVHDiffNode16 lonelyDiff(geometry(8, 10));
    EXPECT_EQ(startAlone(lonelyDiff, {}), Error::StateError);
    CVHInterpNode16 noBalance(geometry(8, 10));
    EXPECT_EQ(startAlone(noBalance, {}), Error::StateError);
    CVHInterpNode16 noDirection(geometry(8, 10));
    EXPECT_EQ(startAlone(noDirection, {&balance}), Error::StateError);
    CInterpCircuitNode8 circuitAlone(geometry(8, 10));
    EXPECT_EQ(startAlone(circuitAlone, {&balance}), Error::StateError);

    develop->thumbnail = true;
    CVHInterpNode8 thumbnail(geometry(8, 10));
    EXPECT_EQ(startAlone(thumbnail, {}), Status{});
    EXPECT_EQ(InterpGraph::line(thumbnail, 0), Line(8, 0));
}

} // namespace
