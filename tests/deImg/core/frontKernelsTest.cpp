// The front stages' line kernels: every lane form this processor runs gives
// the plain form's values on random lines of edge widths (1, odd, not a
// multiple of the lanes, across several vectors) salted with hostile values
// (the 32-bit extremes, the sample and table bounds, values whose sums
// wrap), at odd and even first columns.
#include "core/frontKernels.h"

#include "laneSets.h"
#include "saltedLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace front_kernels_tests {

using namespace kv::img::core::kernels;
using testing_support::vectorLaneSets;

namespace {

constexpr int32_t kMargin = 8; // columns read either side of the window
constexpr int32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 101};

// A line of width + 2 margins of values in -range..range - 1, one column in
// four hostile.
std::vector<int32_t> hostileLine(std::mt19937 &rng, int32_t width, int64_t range) {
    static constexpr int32_t kHostile[] = {INT32_MIN, INT32_MAX, -1,    0,     1,      4095,
                                           4096,      65535,     65536, -4096, 1 << 30};
    return testing_support::saltedLine(rng, size_t(width + 2 * kMargin), range, kHostile);
}

// Gains of every size (the products wrap past 32768) and of either sign,
// with and without the brightness table, whose entries lie past the
// samples' range too.
TEST(FrontKernels, WhiteBalanceLineMatchesThePlainForm) {
    std::mt19937 rng(71);
    std::vector<int32_t> brightness(4096);
    std::uniform_int_distribution<int32_t> entry(-1000, 70000);
    for (int32_t &b : brightness) b = entry(rng);
    const int32_t gainPairs[][2] = {{1024, 2048}, {32768, -32768}, {40000, 1}, {INT32_MAX, -7}};
    for (KvLaneSet lanes : vectorLaneSets())
        for (const auto &gains : gainPairs)
            for (const int32_t *table : {static_cast<const int32_t *>(nullptr),
                                         static_cast<const int32_t *>(brightness.data())})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> in = hostileLine(rng, width, 70000);
                    std::vector<int32_t> plain(in.size(), 3), lane = plain;
                    whiteBalanceLine(in.data(), plain.data(), width, gains, table,
                                     KvLaneSet::Plain);
                    whiteBalanceLine(in.data(), lane.data(), width, gains, table, lanes);
                    ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width
                                           << " gains " << gains[0] << " " << gains[1];
                }
}

TEST(FrontKernels, DirectionDifferenceAndGreenExchangeMatchThePlainForms) {
    std::mt19937 rng(72);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{4096}, int64_t{1} << 31})
            for (int32_t width : kWidths)
                for (int32_t x0 : {kMargin, kMargin + 1}) {
                    const int32_t x1 = x0 + width - 1;
                    std::vector<int32_t> lines[5];
                    const int32_t *rows[5];
                    for (int k = 0; k < 5; ++k) {
                        lines[k] = hostileLine(rng, width + 1, range);
                        rows[k] = lines[k].data();
                    }
                    std::vector<int32_t> plain(lines[0].size(), 9), lane = plain;
                    directionDifference(rows, plain.data(), x0, x1, KvLaneSet::Plain);
                    directionDifference(rows, lane.data(), x0, x1, lanes);
                    ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;

                    for (int32_t threshold : {0, 100, -5, 32767, INT32_MIN, INT32_MAX}) {
                        std::vector<int32_t> g1 = hostileLine(rng, width + 1, range);
                        std::vector<int32_t> g2 = hostileLine(rng, width + 1, range);
                        std::vector<int32_t> laneG1 = g1, laneG2 = g2;
                        exchangeGreens(plain.data(), g1.data(), g2.data(), x0, x1, threshold,
                                       KvLaneSet::Plain);
                        exchangeGreens(plain.data(), laneG1.data(), laneG2.data(), x0, x1,
                                       threshold, lanes);
                        ASSERT_EQ(laneG1, g1) << "threshold " << threshold << " width " << width;
                        ASSERT_EQ(laneG2, g2) << "threshold " << threshold << " width " << width;
                    }
                }
}

// The vertical low-passes' kernels (each form's taps, and taps at their
// ends) with either form first, both roundings, from odd and even columns.
TEST(FrontKernels, AlternatingTapsMatchThePlainForm) {
    std::mt19937 rng(73);
    const AlternatingTaps tapSets[] = {{1, -2, 7, 20, false},
                                       {2, -5, 6, 26, true},
                                       {0, 2, 8, 12, false},
                                       {INT32_MIN, INT32_MAX, -1, 3, true}};
    for (KvLaneSet lanes : vectorLaneSets())
        for (const AlternatingTaps &taps : tapSets)
            for (int64_t range : {int64_t{65536}, int64_t{1} << 31})
                for (int32_t width : kWidths)
                    for (int32_t x0 : {kMargin, kMargin + 1})
                        for (bool outerFirst : {false, true}) {
                            std::vector<int32_t> lines[7];
                            const int32_t *rows[7];
                            for (int k = 0; k < 7; ++k) {
                                lines[k] = hostileLine(rng, width + 1, range);
                                rows[k] = lines[k].data();
                            }
                            std::vector<int32_t> plain(lines[0].size(), 4), lane = plain;
                            const int32_t x1 = x0 + width - 1;
                            alternatingTaps(rows, plain.data(), x0, x1, outerFirst, taps,
                                            KvLaneSet::Plain);
                            alternatingTaps(rows, lane.data(), x0, x1, outerFirst, taps, lanes);
                            ASSERT_EQ(lane, plain)
                                << "lanes " << int(lanes) << " width " << width << " x0 " << x0
                                << " outer first " << outerFirst << " truncate " << taps.truncate;
                        }
}

} // namespace

} // namespace front_kernels_tests
