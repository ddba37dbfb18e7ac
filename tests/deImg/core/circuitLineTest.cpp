// The interpolation circuit's line in vector lanes gives the plain form's
// nine outputs on random lines: spans of edge widths (1, odd, not a multiple
// of the lanes, long enough for the lanes to work the line in several
// stretches, ending on and beside their ends) at even first columns, White
// Balance samples salted with the range ends, directions salted with the
// 32-bit extremes and the weight index's bounds, every parameter switch and
// weight ramp, and three lines in a row so that work lines left from the
// line before are in play.
#include "core/circuitLine.h"

#include "laneSets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace circuit_line_tests {

using namespace kv::img::core;
using namespace kv::img::core::interp;

namespace {

constexpr int32_t kMargin = WorkLines::kMargin;

// A line of `width` columns with the margins the circuit reads past both
// ends; column 0 at index kMargin.
struct PaddedLine {
    std::vector<int32_t> v;
    int32_t *at() { return v.data() + kMargin; }
};

PaddedLine sampleLine(std::mt19937 &rng, int32_t width) {
    std::uniform_int_distribution<int32_t> value(0, 65535), pick(0, 7);
    PaddedLine line{std::vector<int32_t>(size_t(width + 2 * kMargin))};
    for (int32_t &s : line.v) {
        const int32_t p = pick(rng);
        s = p == 0 ? 0 : p == 1 ? 65535 : value(rng);
    }
    return line;
}

PaddedLine directionLine(std::mt19937 &rng, int32_t width) {
    static constexpr int32_t kHostile[] = {INT32_MIN, INT32_MAX, -1,     0,      1,   65535,
                                           65536,     -65535,    -65536, -65537, 511, -512};
    std::uniform_int_distribution<int32_t> value(-400000, 400000), small(-600, 600),
        pick(0, 3 * int32_t(std::size(kHostile)) - 1);
    PaddedLine line{std::vector<int32_t>(size_t(width + 2 * kMargin))};
    for (int32_t &d : line.v) {
        const int32_t p = pick(rng);
        d = p < int32_t(std::size(kHostile)) ? kHostile[p] : (p & 1) != 0 ? small(rng) : value(rng);
    }
    return line;
}

CircuitParams randomParams(std::mt19937 &rng) {
    const auto from = [&rng](std::initializer_list<int32_t> values) {
        return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
    };
    const auto choice = [&] {
        return Choice{from({0, 1, 2, 3}), from({0, 1, 2}), from({0, 1, 3})};
    };
    CircuitParams p{};
    p.phase = from({0, 1, 7});
    p.detailOff = from({0, 1, 2});
    p.columnPhase = from({0, 1, 2, -1});
    p.rowPhase = from({0, 1, 5});
    p.detailShift = from({0, 1, 2, 3});
    p.levelScaleOff = from({0, 1, 2});
    p.differences.directionThreshold = from({0, 100, -5, 4000});
    p.differences.direct = choice();
    p.differences.luma = choice();
    p.differences.cross = choice();
    return p;
}

struct Outputs {
    std::array<PaddedLine, 9> lines;
};

TEST(CircuitLine, LaneFormsGiveThePlainFormsOutputs) {
    constexpr int32_t kWidths[] = {1,   2,   3,   4,   5,   7,   8,   9,   15,  16,
                                   17,  31,  64,  101, 255, 257, 258, 259, 260, 262,
                                   265, 513, 514, 515, 517, 521, 600, 777};
    std::mt19937 rng(60);
    for (KvLaneSet lanes : testing_support::vectorLaneSets())
        for (int32_t first : {0, 2, 6})
            for (int32_t width : kWidths)
                for (int32_t beyond : {0, 3}) { // columns of the line past the span
                    const int32_t last = first + width - 1;
                    const int32_t lineWidth = last + 1 + beyond;
                    const CircuitParams p = randomParams(rng);
                    // A weight ramp of the stage's from random parameters
                    // (starts below 0 and past the table among them).
                    const WeightRamp ramp =
                        weightRamp(std::uniform_int_distribution<int32_t>(0, 300)(rng),
                                   std::uniform_int_distribution<int32_t>(-60, 280)(rng));
                    uint8_t table[kWeightEntries];
                    fillRampWeights(ramp, table);
                    const RampWeights weights{table, ramp};
                    WorkLines plainWork, laneWork;
                    ASSERT_TRUE(plainWork.Ensure(CircuitLines, lineWidth));
                    ASSERT_TRUE(laneWork.Ensure(CircuitLines, lineWidth));
                    for (int64_t y = 9; y < 12; ++y) {
                        PaddedLine in[5], inE[5];
                        for (auto &line : in) line = sampleLine(rng, lineWidth);
                        const bool sameE = (y & 1) != 0; // step E on the same stage or another
                        for (int k = 0; k < 5; ++k)
                            inE[k] = sameE ? in[k] : sampleLine(rng, lineWidth);
                        PaddedLine dirE = directionLine(rng, lineWidth);
                        PaddedLine dirF = (y % 3) == 0 ? dirE : directionLine(rng, lineWidth);
                        Outputs plain, lane;
                        for (int c = 0; c < 9; ++c)
                            plain.lines[size_t(c)].v = lane.lines[size_t(c)].v =
                                std::vector<int32_t>(size_t(lineWidth + 2 * kMargin), 0x5A5A5A5A);
                        const auto run = [&](Outputs &out, const WorkLines &work, KvLaneSet form) {
                            CircuitLineIo io{};
                            io.y = y;
                            for (int k = 0; k < 5; ++k) {
                                io.in[k] = in[k].at();
                                io.inE[k] = inE[k].at();
                            }
                            io.dirE = dirE.at();
                            io.dirF = dirF.at();
                            for (int c = 0; c < 9; ++c) io.out[c] = out.lines[size_t(c)].at();
                            circuitLine(io, {first, last}, work, p, weights, form);
                        };
                        run(plain, plainWork, KvLaneSet::Plain);
                        run(lane, laneWork, lanes);
                        for (int c = 0; c < 9; ++c)
                            ASSERT_EQ(lane.lines[size_t(c)].v, plain.lines[size_t(c)].v)
                                << "lanes " << int(lanes) << " first " << first << " width "
                                << width << " line " << y << " output " << c;
                    }
                }
}

} // namespace

} // namespace circuit_line_tests
