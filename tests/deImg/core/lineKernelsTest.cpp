// The line kernels: every lane form this processor runs gives the plain
// form's values on random lines of edge widths (1, odd, not a multiple of
// the lanes) salted with hostile values (the 32-bit extremes, the curve's
// clamp bounds, values whose sums wrap).
#include "core/lineKernels.h"

#include "core/stageSupport.h"
#include "laneSets.h"
#include "saltedLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace kv::img::core;
using namespace kv::img::core::kernels;
using testing_support::everyLaneSet;
using testing_support::vectorLaneSets;

namespace {

constexpr int32_t kMargin = 8; // columns read either side of the window
constexpr int32_t kWidths[] = {1, 2, 3, 4, 7, 8, 9, 15, 17, 31, 64, 101};

// A line of width + 2 margins; `range` bounds the random values, and one
// column in four holds a hostile value.
std::vector<int32_t> randomLine(std::mt19937 &rng, int32_t width, int64_t range) {
    static constexpr int32_t kHostile[] = {INT32_MIN, INT32_MAX, -1,     0,     1,
                                           -65536,    65535,     -65537, 65536, 1 << 30};
    return testing_support::saltedLine(rng, size_t(width + 2 * kMargin), range, kHostile);
}

// Weight ramps of every shape (their tables filled from them): one inside
// the table, one starting below 0 (its ramp held to 32), one past the
// table, steps of 1 and of 256, and one ending before it starts.
struct RampTable {
    WeightRamp ramp;
    std::array<uint8_t, kRampWeights> table;
    explicit RampTable(WeightRamp r) : ramp(r) { fillRampWeights(r, table.data()); }
    RampWeights weights() const { return {table.data(), ramp}; }
};
const WeightRamp kRamps[] = {{10, 42, 8}, {-40, 30, 64},   {300, 332, 8},
                             {0, 256, 1}, {100, 101, 256}, {50, 20, 16}};

// A line of random values in -range..range - 1 with no hostile salt, so that
// the colour steps' lane forms take it; salted lines go to the plain form.
std::vector<int32_t> cleanLine(std::mt19937 &rng, int32_t width, int64_t range) {
    std::uniform_int_distribution<int64_t> value(-range, range - 1);
    std::vector<int32_t> line(size_t(width + 2 * kMargin));
    for (int32_t &v : line) v = int32_t(value(rng));
    return line;
}

TEST(LineKernels, WeighLinesMatchesThePlainFormForEveryWeightSet) {
    const SevenWeights sets[] = {
        {{-1, -2, 1, 4, 1, -2, -1}, Rounding::Floor, 3},
        {{1, -4, -1, 8, -1, -4, 1}, Rounding::Floor, 3},
        {{0, -1, 0, 2, 0, -1, 0}, Rounding::Floor, 1},
        {{0, 2, 8, 12, 8, 2, 0}, Rounding::Floor, 0},
        {{-8, 16, 136, 224, 136, 16, -8}, Rounding::TowardZero, 4},
        {{0, 8, 32, 48, 32, 8, 0}, Rounding::TowardZero, 2},
        {{0, 0, 32, 64, 32, 0, 0}, Rounding::Floor, 0},
        {{8, 48, 120, 160, 120, 48, 8}, Rounding::TowardZero, 4},
        {{3, -5, 7, 11, 7, -5, 3}, Rounding::TowardZero, 2},
        {{3, -5, 7, 11, 7, -5, 4}, Rounding::Floor, 5},
    };
    std::mt19937 rng(57);
    for (KvLaneSet lanes : vectorLaneSets())
        for (const SevenWeights &w : sets)
            for (int64_t range : {int64_t{4096}, int64_t{1} << 31})
                for (int32_t width : kWidths) {
                    std::vector<int32_t> lines[7];
                    const int32_t *pointers[7];
                    for (int32_t k = 0; k < 7; ++k) {
                        lines[k] = randomLine(rng, width, range);
                        pointers[k] = lines[k].data();
                    }
                    std::vector<int32_t> plain(lines[0].size(), 7), lane = plain;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    weighLines(pointers, w, plain.data(), x0, x1, KvLaneSet::Plain);
                    weighLines(pointers, w, lane.data(), x0, x1, lanes);
                    ASSERT_EQ(lane, plain)
                        << "lanes " << int(lanes) << " width " << width << " shift " << w.shift;
                }
}

// Curves of groups whose pieces each cover whole vectors (knees below 0, at
// 0, past the table) or end inside them, with slopes and levels at their
// 16-bit ends, and random groups; sources of small ranges (one piece covers
// a vector), of every range salted with the 32-bit extremes, and ramps
// across each piece's end (of either sign, without coring) at every offset
// from the vectors' starts.
TEST(LineKernels, ApcCurveMatchesThePlainFormInPlaceAndApart) {
    std::mt19937 rng(58);
    std::vector<std::array<int16_t, 8>> groups = {
        {35, 13, 37, 553, 2, 39, 14, 1067},
        {0, 32767, 1024, 0, 0, 0, 0, 0},
        {0, -32768, 0, 32767, -32768, 1024, 0, 0},
        {0, 5, -3, 100, 7, -5, -32768, -32768},
        {0, 5, -3, 100, 7, -5, -12345, 301},
        {4, 4, 1, 16, 2, 3, 1, 40},
        {-32768, 32767, 2, -32768, 32767, 1, 32767, 32767},
        {32767, 9, 40, 1589, 3, 20, 10, 55},
    };
    std::uniform_int_distribution<int32_t> any16(-32768, 32767), knee(-2, 1030);
    for (int k = 0; k < 4; ++k)
        groups.push_back({int16_t(any16(rng)), int16_t(any16(rng)), int16_t(knee(rng)),
                          int16_t(any16(rng)), int16_t(any16(rng)), int16_t(knee(rng)),
                          int16_t(any16(rng)), int16_t(any16(rng))});
    std::vector<int32_t> table(65536);
    std::mt19937 lines(59);
    for (const std::array<int16_t, 8> &group : groups) {
        BuildApcCurve(group.data(), table.data());
        const ApcCurveTable curve{table.data(), apcCurvePieces(group.data()), group[0]};
        for (KvLaneSet lanes : vectorLaneSets())
            for (int64_t range : {int64_t{300}, int64_t{5000}, int64_t{70000}, int64_t{1} << 31})
                for (int32_t width : kWidths)
                    for (bool inPlace : {false, true}) {
                        const bool salted = range > 70000;
                        const std::vector<int32_t> source = salted ? randomLine(lines, width, range)
                                                                   : cleanLine(lines, width, range);
                        const std::vector<int32_t> luminance =
                            salted ? randomLine(lines, width, range) : cleanLine(lines, width, 40);
                        std::vector<int32_t> plain = source, lane = source;
                        std::vector<int32_t> plainOut(source.size(), 3), laneOut = plainOut;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        apcCurve(curve, plain.data(), inPlace ? plain.data() : plainOut.data(),
                                 luminance.data(), x0, x1, KvLaneSet::Plain);
                        apcCurve(curve, lane.data(), inPlace ? lane.data() : laneOut.data(),
                                 luminance.data(), x0, x1, lanes);
                        ASSERT_EQ(lane, plain) << "width " << width << " group " << group[0] << " "
                                               << group[2] << " " << group[5];
                        ASSERT_EQ(laneOut, plainOut) << "width " << width << " group " << group[0]
                                                     << " " << group[2] << " " << group[5];
                    }
        for (KvLaneSet lanes : vectorLaneSets())
            for (int32_t end : {curve.pieces.firstEnd, curve.pieces.secondEnd})
                for (int32_t offset = 0; offset < 8; ++offset)
                    for (int32_t sign : {1, -1}) {
                        std::vector<int32_t> source(48), luminance(source.size(), 0);
                        for (size_t x = 0; x < source.size(); ++x)
                            source[x] = sign * (end - 20 + offset + int32_t(x));
                        std::vector<int32_t> plain(source.size()), lane(source.size());
                        const int32_t x1 = int32_t(source.size()) - 1;
                        apcCurve(curve, source.data(), plain.data(), luminance.data(), 0, x1,
                                 KvLaneSet::Plain);
                        apcCurve(curve, source.data(), lane.data(), luminance.data(), 0, x1, lanes);
                        ASSERT_EQ(lane, plain) << "end " << end << " offset " << offset;
                    }
    }
}

TEST(LineKernels, SevenTapLowPassMatchesThePlainForm) {
    std::mt19937 rng(60);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{8192}, int64_t{1} << 31})
            for (int32_t width : kWidths) {
                const std::vector<int32_t> in = randomLine(rng, width, range);
                std::vector<int32_t> plain(in.size(), 5), lane = plain;
                const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                sevenTapLowPass(in.data(), plain.data(), x0, x1, KvLaneSet::Plain);
                sevenTapLowPass(in.data(), lane.data(), x0, x1, lanes);
                ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
            }
}

// The colour system's in-place steps on lines of the ranges the colour
// system makes, at the lane forms' bounds and past them, and on lines salted
// with the 32-bit extremes, with random parameters of the steps' widths.
TEST(LineKernels, ColourStepsMatchThePlainForms) {
    std::mt19937 rng(61);
    const auto lineSets = [&](int64_t range, bool salted, int32_t width) {
        std::array<std::vector<int32_t>, 3> lines;
        for (auto &line : lines)
            line = salted ? randomLine(rng, width, range) : cleanLine(rng, width, range);
        return lines;
    };
    std::uniform_int_distribution<int32_t> any16(-32768, 32767), byte(0, 255), nibble(0, 15),
        six(0, 63);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{16384}, int64_t{1} << 19, int64_t{1} << 28, int64_t{1} << 31})
            for (bool salted : {false, true})
                for (int32_t width : kWidths) {
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    const std::array<std::vector<int32_t>, 3> in = lineSets(range, salted, width);
                    const auto check = [&](const char *step, auto run) {
                        std::array<std::vector<int32_t>, 3> plain = in, lane = in;
                        run(plain, KvLaneSet::Plain);
                        run(lane, lanes);
                        ASSERT_EQ(lane, plain)
                            << step << " lanes " << int(lanes) << " range " << range << " salted "
                            << salted << " width " << width;
                    };
                    const RgbOffsets offsets{int16_t(any16(rng)), int16_t(any16(rng)),
                                             int16_t(any16(rng))};
                    check("yccToRgb", [&](auto &l, KvLaneSet form) {
                        yccToRgb(l[0].data(), l[1].data(), l[2].data(), x0, x1, offsets, form);
                    });
                    const int32_t k = 8 + any16(rng);
                    check("rgbToColorDiff", [&](auto &l, KvLaneSet form) {
                        rgbToColorDiff(l[0].data(), l[1].data(), l[2].data(), x0, x1, k, form);
                    });
                    const ChromaLimit limit{byte(rng), byte(rng), nibble(rng), nibble(rng),
                                            byte(rng), byte(rng), six(rng)};
                    check("limitChroma", [&](auto &l, KvLaneSet form) {
                        limitChroma(l[1].data(), l[2].data(), x0, x1, limit, form);
                    });
                    const HueTurn turn{int16_t(any16(rng)), int16_t(any16(rng)),
                                       int16_t(any16(rng)), int16_t(any16(rng))};
                    check("adjustHue", [&](auto &l, KvLaneSet form) {
                        adjustHue(l[1].data(), l[2].data(), x0, x1, turn, form);
                    });
                }
}

// The V-APC blend on signals of every range (their sums wrap to 16 bits),
// directions salted with the 32-bit extremes and the table's end, every
// gain and blend switch, weight ramps of every shape.
TEST(LineKernels, VApcBlendMatchesThePlainForm) {
    std::mt19937 rng(62);
    for (const WeightRamp &ramp : kRamps)
        for (KvLaneSet lanes : vectorLaneSets())
            for (int32_t secondGain : {0, 17, 31, 32, 63, -1})
                for (int32_t blendMode : {0, 1, 3})
                    for (int64_t range : {int64_t{300}, int64_t{20000}, int64_t{1} << 31})
                        for (int32_t width : kWidths) {
                            const std::vector<int32_t> d = randomLine(rng, width, range);
                            const std::vector<int32_t> second = randomLine(rng, width, range);
                            std::vector<int32_t> plain = randomLine(rng, width, range),
                                                 lane = plain;
                            const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                            const RampTable weights(ramp);
                            vApcBlend(d.data(), plain.data(), second.data(), x0, x1,
                                      weights.weights(), secondGain, blendMode, KvLaneSet::Plain);
                            vApcBlend(d.data(), lane.data(), second.data(), x0, x1,
                                      weights.weights(), secondGain, blendMode, lanes);
                            ASSERT_EQ(lane, plain)
                                << "lanes " << int(lanes) << " gain " << secondGain << " mode "
                                << blendMode << " width " << width;
                        }
}

// The R-APC blend on signals of every range (the 32-bit sums wrap) and
// every blend weight, the out-of-range ones too.
TEST(LineKernels, RApcBlendMatchesThePlainForm) {
    std::mt19937 rng(67);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int32_t blend : {0, 2, 8, -3, 40000})
            for (int64_t range : {int64_t{20000}, int64_t{1} << 31})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> second = randomLine(rng, width, range);
                    const std::vector<int32_t> centre = randomLine(rng, width, range);
                    std::vector<int32_t> plain = randomLine(rng, width, range), lane = plain;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    rApcBlend(plain.data(), second.data(), centre.data(), x0, x1, blend,
                              KvLaneSet::Plain);
                    rApcBlend(lane.data(), second.data(), centre.data(), x0, x1, blend, lanes);
                    ASSERT_EQ(lane, plain)
                        << "lanes " << int(lanes) << " blend " << blend << " width " << width;
                }
}

// The YMain luminance with and without the detail on lines of every range
// (the sums wrap, the results held to 16 bits).
TEST(LineKernels, YMainLineMatchesThePlainForm) {
    std::mt19937 rng(68);
    for (KvLaneSet lanes : vectorLaneSets())
        for (bool withDetail : {false, true})
            for (int64_t range : {int64_t{70000}, int64_t{1} << 31})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> luma = randomLine(rng, width, range);
                    const std::vector<int32_t> detail = randomLine(rng, width, range);
                    std::vector<int32_t> plain(luma.size(), 7), lane = plain;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    const int32_t *d = withDetail ? detail.data() : nullptr;
                    yMainLine(luma.data(), d, plain.data(), x0, x1, KvLaneSet::Plain);
                    yMainLine(luma.data(), d, lane.data(), x0, x1, lanes);
                    ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
                }
}

// An output row's bytes, one or two a sample, from samples of every range
// (their high bits dropped), counts across whole blocks and short of them.
TEST(LineKernels, SampleBytesAreTheSamplesLowBytes) {
    std::mt19937 rng(69);
    for (KvLaneSet lanes : everyLaneSet())
        for (bool twoBytes : {false, true})
            for (int32_t count : {1, 15, 16, 17, 33, 48, 100}) {
                const std::vector<int32_t> samples = randomLine(rng, count, int64_t{1} << 31);
                std::vector<uint8_t> row(size_t(2 * count + 3), 0xA5), expected = row;
                for (int32_t i = 0; i < count; ++i) {
                    const auto v = uint32_t(samples[size_t(i)]);
                    if (twoBytes) {
                        expected[size_t(2 * i)] = uint8_t(v);
                        expected[size_t(2 * i + 1)] = uint8_t(v >> 8);
                    } else {
                        expected[size_t(i)] = uint8_t(v);
                    }
                }
                sampleBytes(samples.data(), row.data(), count, twoBytes, lanes);
                ASSERT_EQ(row, expected)
                    << "lanes " << int(lanes) << " count " << count << " two bytes " << twoBytes;
            }
}

// The aperture gain on terms inside the lane form's bound and salted past it
// (the plain form then works the window), luminance of every range (the
// level held to the tables), and windows too narrow for the five-tap mean.
TEST(LineKernels, ApcGainMatchesThePlainForm) {
    std::mt19937 rng(63);
    std::vector<uint16_t> gains(2 * 1024);
    for (uint16_t &g : gains) g = uint16_t(rng());
    const ApcGainTables tables{gains.data(), 1024};
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{1500}, int64_t{1} << 20, int64_t{1} << 31})
            for (bool salted : {false, true})
                for (int32_t width : kWidths) {
                    std::vector<int32_t> terms[5];
                    const int32_t *pointers[5];
                    for (int k = 0; k < 5; ++k) {
                        terms[k] = salted
                                       ? randomLine(rng, width, range)
                                       : cleanLine(rng, width, std::min<int64_t>(range, 1 << 26));
                        pointers[k] = terms[k].data();
                    }
                    const std::vector<int32_t> luminance =
                        salted ? randomLine(rng, width, range) : cleanLine(rng, width, 9000);
                    std::vector<int32_t> plainSum(terms[0].size(), 1), laneSum = plainSum;
                    std::vector<int32_t> plainGained(terms[0].size(), 2), laneGained = plainGained;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    apcGain(pointers, luminance.data(), plainSum.data(), plainGained.data(), x0, x1,
                            tables, KvLaneSet::Plain);
                    apcGain(pointers, luminance.data(), laneSum.data(), laneGained.data(), x0, x1,
                            tables, lanes);
                    ASSERT_EQ(laneSum, plainSum) << "lanes " << int(lanes) << " width " << width;
                    ASSERT_EQ(laneGained, plainGained)
                        << "lanes " << int(lanes) << " width " << width;
                }
}

// The 8-bit luminance mix on samples of every range (the halved values held
// to the curve's 8192 entries, the index's sums wrapping), offsets and
// weights at their 16-bit ends, with and without the curve.
TEST(LineKernels, MixLuma8MatchesThePlainForm) {
    std::mt19937 rng(64);
    std::vector<uint16_t> curve(8192);
    for (uint16_t &c : curve) c = uint16_t(rng());
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{20000}, int64_t{1} << 31})
            for (bool greenWhole : {false, true})
                for (bool neutral : {false, true})
                    for (int32_t width : kWidths) {
                        const std::vector<int32_t> red = randomLine(rng, width, range),
                                                   green = randomLine(rng, width, range),
                                                   blue = randomLine(rng, width, range);
                        const int16_t ends[] = {-32768, 32767, int16_t(any16(rng))};
                        const auto pick = [&] { return ends[rng() % 3]; };
                        const LumaMix mix{pick(), pick(),       pick(),     pick(), pick(),
                                          pick(), curve.data(), greenWhole, neutral};
                        std::vector<int32_t> plainLuma(red.size(), 4), laneLuma = plainLuma;
                        std::vector<int32_t> plainIndex(red.size(), 5), laneIndex = plainIndex;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        mixLuma8(red.data(), green.data(), blue.data(), plainLuma.data(),
                                 plainIndex.data(), x0, x1, mix, KvLaneSet::Plain);
                        mixLuma8(red.data(), green.data(), blue.data(), laneLuma.data(),
                                 laneIndex.data(), x0, x1, mix, lanes);
                        ASSERT_EQ(laneLuma, plainLuma)
                            << "lanes " << int(lanes) << " width " << width;
                        ASSERT_EQ(laneIndex, plainIndex)
                            << "lanes " << int(lanes) << " width " << width;
                    }
}

// The matrix steps on planes of every range (the 32-bit sums wrap) with
// weights at their 16-bit ends, on both paths of the median form.
TEST(LineKernels, MatrixStepsMatchThePlainForms) {
    std::mt19937 rng(65);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{70000}, int64_t{1} << 31})
            for (int32_t width : kWidths) {
                int16_t matrix[12];
                for (int16_t &m : matrix) {
                    const int32_t pick = any16(rng);
                    m = int16_t(pick % 7 == 0 ? -32768 : pick % 7 == 1 ? 32767 : pick);
                }
                std::vector<int32_t> planes[6];
                const int32_t *in[6];
                for (int k = 0; k < 6; ++k) {
                    planes[k] = randomLine(rng, width, range);
                    in[k] = planes[k].data();
                }
                const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                const auto check = [&](const char *step, auto run) {
                    std::array<std::vector<int32_t>, 3> plain, lane;
                    for (auto &line : plain) line.assign(planes[0].size(), 6);
                    lane = plain;
                    run(plain, KvLaneSet::Plain);
                    run(lane, lanes);
                    ASSERT_EQ(lane, plain) << step << " lanes " << int(lanes) << " width " << width;
                };
                check("planes", [&](auto &o, KvLaneSet form) {
                    matrixPlanes(in, o[0].data(), o[1].data(), o[2].data(), x0, x1, matrix, form);
                });
                for (bool reduced : {false, true})
                    check("median", [&](auto &o, KvLaneSet form) {
                        matrixMedian8(in, o[0].data(), o[1].data(), o[2].data(), x0, x1, matrix,
                                      reduced, form);
                    });
            }
}

// The full-size chroma suppression on planes whose differences mostly lie
// in the table's reach and on planes of every range (the forms stop at the
// same column past it; the test steps over it as the stage does), both
// scalings, gains of either sign, offsets at their ends.
TEST(LineKernels, ChromaFullRowMatchesThePlainForm) {
    std::mt19937 rng(66);
    constexpr int32_t kReach = 8192;
    std::vector<uint8_t> levelHalf(1024), diffHalf(2 * kReach);
    for (uint8_t &g : levelHalf) g = uint8_t(rng() % 128);
    for (uint8_t &g : diffHalf) g = uint8_t(rng() % 128);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767), offset(0, 1023);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{1} << 16, int64_t{1} << 31})
            for (bool sixteen : {false, true})
                for (int32_t width : kWidths) {
                    // Clean narrow planes stay in reach; wide ones are salted.
                    const auto plane = [&] {
                        return range < (int64_t{1} << 31) ? cleanLine(rng, width, range)
                                                          : randomLine(rng, width, range);
                    };
                    const std::vector<int32_t> red = plane(), blue = plane(), luma = plane(),
                                               c1 = plane(), c2 = plane();
                    const auto run = [&](KvLaneSet form) {
                        std::array<std::vector<int32_t>, 3> out;
                        for (auto &line : out) line.assign(red.size(), 9);
                        ChromaRow row{};
                        row.red = red.data();
                        row.blue = blue.data();
                        row.luma = luma.data();
                        row.c1 = c1.data();
                        row.c2 = c2.data();
                        row.out0 = out[0].data();
                        row.out1 = out[1].data();
                        row.out2 = out[2].data();
                        std::mt19937 params{uint32_t(width)};
                        for (int32_t &o : row.offset) o = 64 * (params() % 2 == 0 ? 1023 : 7);
                        row.levelHalf = levelHalf.data();
                        row.diffHalf = diffHalf.data();
                        row.entries = 1024;
                        row.reach = kReach;
                        row.pos1 = 128;
                        row.neg1 = -32768;
                        row.pos2 = 32767;
                        row.neg2 = 77;
                        row.sixteen = sixteen;
                        std::vector<int32_t> stops;
                        const int32_t x1 = kMargin + width - 1;
                        for (int32_t x = kMargin; x <= x1; ++x) {
                            x = chromaFullRow(row, x, x1, form);
                            stops.push_back(x);
                        }
                        return std::make_pair(out, stops);
                    };
                    const auto plain = run(KvLaneSet::Plain), lane = run(lanes);
                    ASSERT_EQ(lane.second, plain.second)
                        << "lanes " << int(lanes) << " width " << width;
                    ASSERT_EQ(lane.first, plain.first)
                        << "lanes " << int(lanes) << " width " << width << " range " << range;
                }
}

// The 8-bit luminance compensation on lines of every range (excesses whose
// products wrap, levels past the tables' ends) with thresholds at their ends.
TEST(LineKernels, YComp8MatchesThePlainForm) {
    std::mt19937 rng(67);
    std::vector<int16_t> cbGain(256), crGain(256);
    for (int16_t &g : cbGain) g = int16_t(rng());
    for (int16_t &g : crGain) g = int16_t(rng());
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{40000}, int64_t{1} << 31})
            for (int32_t threshold : {0, 32 * 65535, 96})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> y = randomLine(rng, width, range),
                                               cr = randomLine(rng, width, range),
                                               cb = randomLine(rng, width, range);
                    const YCompTables tables{cbGain.data(), crGain.data(), 256, threshold, 128};
                    std::vector<int32_t> plain(y.size(), 8), lane = plain;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    yComp8(y.data(), cr.data(), cb.data(), plain.data(), x0, x1, tables,
                           KvLaneSet::Plain);
                    yComp8(y.data(), cr.data(), cb.data(), lane.data(), x0, x1, tables, lanes);
                    ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
                }
}

// The 8-bit output on lines of every range (the register sums wrap), its
// three values a column interleaved.
TEST(LineKernels, YccToRgb8MatchesThePlainForm) {
    std::mt19937 rng(68);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{40000}, int64_t{1} << 31})
            for (int32_t width : kWidths) {
                const std::vector<int32_t> y = randomLine(rng, width, range),
                                           cr = randomLine(rng, width, range),
                                           cb = randomLine(rng, width, range);
                std::vector<int32_t> plain(3 * y.size(), 7), lane = plain;
                const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                yccToRgb8(y.data(), cr.data(), cb.data(), plain.data(), x0, x1, KvLaneSet::Plain);
                yccToRgb8(y.data(), cr.data(), cb.data(), lane.data(), x0, x1, lanes);
                ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
            }
}

// The A-filter body on lines of every range (sizes that wrap below 0 or
// pass the table, products that wrap), with and without the level scaling,
// weight ramps of every shape.
TEST(LineKernels, AFilterBodyMatchesThePlainForm) {
    std::mt19937 rng(69);
    for (const WeightRamp &ramp : kRamps)
        for (KvLaneSet lanes : vectorLaneSets())
            for (int64_t range : {int64_t{400}, int64_t{30000}, int64_t{1} << 31})
                for (bool plainDiff : {false, true})
                    for (int32_t width : kWidths) {
                        std::vector<int32_t> in[5];
                        for (auto &line : in) line = randomLine(rng, width, range);
                        std::vector<int32_t> plain(in[0].size(), 3), lane = plain;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        const RampTable weights(ramp);
                        const auto run = [&](std::vector<int32_t> &out, KvLaneSet form) {
                            aFilterBody({in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                                         in[4].data(), out.data()},
                                        x0, x1, weights.weights(), plainDiff, form);
                        };
                        run(plain, KvLaneSet::Plain);
                        run(lane, lanes);
                        ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
                    }
}

// The padded span copies of a line: every column lo - 4..hi + 4 held to the
// line (Load) or to the span (LoadHeld), for spans at both ends of the line,
// of one column, and reaching past the line.
TEST(PaddedSpan, LoadsEveryColumnHeldToTheLineOrTheSpan) {
    using kv::img::core::CPaddedSpan;
    std::vector<int32_t> line(20);
    for (size_t i = 0; i < line.size(); ++i) line[i] = int32_t(100 + i);
    CPaddedSpan span;
    ASSERT_TRUE(span.Reserve(20));
    const int32_t width = 20;
    const std::pair<int32_t, int32_t> spans[] = {{0, 19}, {0, 0},   {19, 19}, {2, 5},
                                                 {3, 17}, {10, 10}, {0, 2},   {17, 19}};
    for (const auto &[lo, hi] : spans) {
        for (bool held : {false, true}) {
            if (held)
                span.LoadHeld(line.data(), lo, hi);
            else
                span.Load(line.data(), width, lo, hi);
            for (int32_t x = lo - 4; x <= hi + 4; ++x) {
                const int32_t a = held ? lo : 0, b = held ? hi : width - 1;
                ASSERT_EQ(span.First()[x - lo], 100 + std::clamp(x, a, b))
                    << "span " << lo << ".." << hi << " held " << held << " column " << x;
            }
        }
    }
}

// The BC-APC band size and gate on lines of every range (sums that wrap,
// luminance past the curve's ends), factors at their 16-bit ends and limits
// inside and past the curve.
TEST(LineKernels, BcApcStepsMatchThePlainForms) {
    std::mt19937 rng(70);
    std::vector<int16_t> table(1024);
    for (int16_t &t : table) t = int16_t(rng());
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{5000}, int64_t{1} << 31})
            for (int32_t limit : {-1, 40, 300, 1023, 2000})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> p = randomLine(rng, width, range),
                                               luma = randomLine(rng, width, range);
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    std::vector<int32_t> plain(p.size(), 2), lane = plain;
                    bcBandSize(p.data(), plain.data(), x0, x1, KvLaneSet::Plain);
                    bcBandSize(p.data(), lane.data(), x0, x1, lanes);
                    ASSERT_EQ(lane, plain) << "band lanes " << int(lanes) << " width " << width;
                    const BcGate gate{table.data(), 1024, limit, width % 2 == 0 ? -32768 : 77,
                                      width % 3 == 0 ? 32767 : 5};
                    bcApcGate(p.data(), luma.data(), plain.data(), x0, x1, gate, KvLaneSet::Plain);
                    bcApcGate(p.data(), luma.data(), lane.data(), x0, x1, gate, lanes);
                    ASSERT_EQ(lane, plain) << "gate lanes " << int(lanes) << " width " << width;
                }
}

// The 8-bit tone map in place on lines of every range (indexes past both
// ends of the table).
TEST(LineKernels, ToneMap8MatchesThePlainForm) {
    std::mt19937 rng(71);
    std::vector<int32_t> table(4096);
    for (int32_t &t : table) t = int32_t(rng() % 1024) - 512;
    for (KvLaneSet lanes : vectorLaneSets())
        for (int64_t range : {int64_t{8192}, int64_t{1} << 31})
            for (int32_t width : kWidths) {
                std::vector<int32_t> plain = randomLine(rng, width, range), lane = plain;
                const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                toneMap8(plain.data(), x0, x1, table.data(), 4096, KvLaneSet::Plain);
                toneMap8(lane.data(), x0, x1, table.data(), 4096, lanes);
                ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width;
            }
}

// The horizontal low-pass for every tap count on lines of every range (the
// 32-bit sums wrap), with the divisors its lanes take (powers of two, 1
// among them), random weights and the stage's own 1, 2, 1; any other
// divisor is the plain form's alone.
TEST(LineKernels, HorizontalTapsMatchThePlainForm) {
    for (const auto &[divisor, lanesTake] : {std::pair{4, true},
                                             {1, true},
                                             {1 << 30, true},
                                             {25, false},
                                             {6, false},
                                             {-4, false},
                                             {0, false},
                                             {INT32_MIN, false}})
        EXPECT_EQ(horizontalTapsLanesTake(divisor), lanesTake) << divisor;
    std::mt19937 rng(72);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int32_t taps : {3, 5, 7, 9})
            for (int32_t divisor : {4, 1, 16, 1 << 30})
                for (int64_t range : {int64_t{70000}, int64_t{1} << 31})
                    for (int32_t width : kWidths) {
                        int32_t weights[9];
                        for (int32_t &w : weights) w = int32_t(rng() % 65536) - 32768;
                        if (taps == 3 && width % 2 == 0) { // the stage's own
                            weights[0] = weights[2] = 1;
                            weights[1] = 2;
                        }
                        const std::vector<int32_t> in = randomLine(rng, width, range);
                        std::vector<int32_t> plain(in.size(), 4), lane = plain;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        horizontalTaps(in.data(), plain.data(), x0, x1, weights, taps, divisor,
                                       KvLaneSet::Plain);
                        horizontalTaps(in.data(), lane.data(), x0, x1, weights, taps, divisor,
                                       lanes);
                        ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " taps " << taps
                                               << " divisor " << divisor << " width " << width;
                    }
}

// The green low-pass on lines of every range (the 32-bit sums wrap), both
// column phases, the kernels of the stages and weights and shifts at their
// ends.
TEST(LineKernels, GreenTapsMatchThePlainForm) {
    std::mt19937 rng(73);
    const GreenTaps kernels[] = {
        {0, 4, 8, 2}, {1, 4, 6, 2}, {0, 1, 2, 0}, {-32768, 32767, INT32_MIN, 31}, {3, -5, 7, 40}};
    for (KvLaneSet lanes : vectorLaneSets())
        for (const GreenTaps &taps : kernels)
            for (bool neighbourEven : {false, true})
                for (int64_t range : {int64_t{70000}, int64_t{1} << 31})
                    for (int32_t width : kWidths) {
                        const std::vector<int32_t> in = randomLine(rng, width, range);
                        std::vector<int32_t> plain(in.size(), 1), lane = plain;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        greenTaps(in.data(), plain.data(), x0, x1, neighbourEven, taps,
                                  KvLaneSet::Plain);
                        greenTaps(in.data(), lane.data(), x0, x1, neighbourEven, taps, lanes);
                        ASSERT_EQ(lane, plain) << "lanes " << int(lanes) << " width " << width
                                               << " shift " << taps.shift;
                    }
}

// The A-filter mix on lines of every range (sums that wrap, both clamps)
// for every pair of gain codes.
TEST(LineKernels, MixAFilterMatchesThePlainForm) {
    std::mt19937 rng(74);
    for (KvLaneSet lanes : vectorLaneSets())
        for (uint32_t added = 0; added < 16; added += 3)
            for (uint32_t subtracted : {0u, 5u, 8u, 15u})
                for (int64_t range : {int64_t{300000}, int64_t{1} << 31})
                    for (int32_t width : kWidths) {
                        const std::vector<int32_t> h = randomLine(rng, width, range),
                                                   a = randomLine(rng, width, range);
                        std::vector<int32_t> plain0(h.size(), 1), plain1(h.size(), 2);
                        std::vector<int32_t> lane0 = plain0, lane1 = plain1;
                        const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                        mixAFilter(h.data(), a.data(), plain0.data(), plain1.data(), x0, x1, added,
                                   subtracted, KvLaneSet::Plain);
                        mixAFilter(h.data(), a.data(), lane0.data(), lane1.data(), x0, x1, added,
                                   subtracted, lanes);
                        ASSERT_EQ(lane0, plain0) << "lanes " << int(lanes) << " width " << width;
                        ASSERT_EQ(lane1, plain1) << "lanes " << int(lanes) << " width " << width;
                    }
}

// The VH planes from spans starting at even and odd columns, on samples
// up to the range whose doubled values and pair sums the stage's 32-bit
// arithmetic holds.
TEST(LineKernels, VhPlanesMatchThePlainForm) {
    std::mt19937 rng(75);
    for (KvLaneSet lanes : vectorLaneSets())
        for (int32_t start : {0, 1})
            for (int64_t range : {int64_t{262144}, int64_t{1} << 29})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> own = cleanLine(rng, width, range),
                                               cross = cleanLine(rng, width, range);
                    const auto run = [&](KvLaneSet form) {
                        std::array<std::vector<int32_t>, 4> out;
                        for (auto &line : out) line.assign(own.size(), 3);
                        const int32_t x0 = kMargin + start, x1 = kMargin + width - 1;
                        vhPlanes(own.data(), cross.data(), x0, x1,
                                 {out[0].data(), out[1].data(), out[2].data(), out[3].data()},
                                 form);
                        return out;
                    };
                    ASSERT_EQ(run(lanes), run(KvLaneSet::Plain))
                        << "lanes " << int(lanes) << " start " << start << " width " << width;
                }
}

// The five-tap filter for the aperture stages' weight sets and weights at
// their 32-bit ends, on lines of every range (the sums wrap).
TEST(LineKernels, FiveTapsMatchThePlainForm) {
    std::mt19937 rng(76);
    const FiveTaps sets[] = {{{0, 1, 2, 1, 0}, 0},
                             {{-1, 4, 10, 4, -1}, 2},
                             {{1, 4, 6, 4, 1}, 2},
                             {{0, 1, 2, 1, 0}, 1},
                             {{1, 4, 6, 4, 1}, 4},
                             {{-1, 0, 2, 0, -1}, 2},
                             {{-32768, 32767, -7, 0, 65536}, 31},
                             {{5, -3, 9, -3, 5}, 3}};
    for (KvLaneSet lanes : vectorLaneSets())
        for (const FiveTaps &taps : sets)
            for (int64_t range : {int64_t{70000}, int64_t{1} << 31})
                for (int32_t width : kWidths) {
                    const std::vector<int32_t> in = randomLine(rng, width, range);
                    std::vector<int32_t> plain(in.size(), 5), lane = plain;
                    const int32_t x0 = kMargin, x1 = kMargin + width - 1;
                    fiveTaps(in.data(), plain.data(), x0, x1, taps, KvLaneSet::Plain);
                    fiveTaps(in.data(), lane.data(), x0, x1, taps, lanes);
                    ASSERT_EQ(lane, plain)
                        << "lanes " << int(lanes) << " width " << width << " shift " << taps.shift;
                }
}

} // namespace

// The 3 x 5 median: the plain form against the 8th smallest of each window's
// fifteen values found by sorting them, and every lane form against the
// plain form, on lines with many equal values (a few distinct ones) and on
// salted lines.
TEST(LineKernels, Median3x5IsTheWindowsMiddleValueInEveryForm) {
    std::mt19937 rng(1015);
    for (int64_t range : {int64_t{3}, int64_t{1} << 31})
        for (int32_t width : kWidths) {
            std::vector<int32_t> lines[3];
            const int32_t *pointers[3];
            for (int32_t k = 0; k < 3; ++k) {
                lines[k] = randomLine(rng, width, range);
                pointers[k] = lines[k].data();
            }
            const size_t size = lines[0].size();
            const int32_t x0 = kMargin, x1 = kMargin + width - 1;
            std::vector<int32_t> lo(size), md(size), hi(size), plain(size, 7);
            sortColumns3(pointers, lo.data(), md.data(), hi.data(), 0, int32_t(size) - 1,
                         KvLaneSet::Plain);
            median3x5(lo.data(), md.data(), hi.data(), plain.data(), x0, x1, KvLaneSet::Plain);
            for (int32_t x = x0; x <= x1; ++x) {
                std::vector<int32_t> window;
                for (int32_t k = 0; k < 3; ++k)
                    for (int32_t c = x - 2; c <= x + 2; ++c) window.push_back(lines[k][size_t(c)]);
                std::nth_element(window.begin(), window.begin() + 7, window.end());
                ASSERT_EQ(plain[size_t(x)], window[7]) << "width " << width << " column " << x;
            }
            EXPECT_EQ(plain[size_t(x0 - 1)], 7);
            EXPECT_EQ(plain[size_t(x1 + 1)], 7);
            for (KvLaneSet lanes : vectorLaneSets()) {
                std::vector<int32_t> l2(size), m2(size), h2(size), lane(size, 7);
                sortColumns3(pointers, l2.data(), m2.data(), h2.data(), 0, int32_t(size) - 1,
                             lanes);
                EXPECT_EQ(l2, lo);
                EXPECT_EQ(m2, md);
                EXPECT_EQ(h2, hi);
                median3x5(lo.data(), md.data(), hi.data(), lane.data(), x0, x1, lanes);
                EXPECT_EQ(lane, plain) << "width " << width << " lanes " << int(lanes);
            }
        }
}
