// The aperture-correction stages: their tables (curves, gain tables with
// limits and roll-off, the luminance-gain curve, the weight ramp), the curve
// step with its coring, and each stage's response through identity curves
// over stub inputs, with the neutral switch, missing inputs and mode words.
// Expected values are worked by hand from the stages' arithmetic.
#include "core/apcNodes.h"

#include "core/pipelineParams.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace apc_nodes_tests {

using namespace kv::img::core;
using nodeHarness::Line;
using nodeHarness::StubStage;

namespace {

// Narrow enough that expected lines can be written out by hand, yet wide enough that an impulse
// near the middle, such as one at column 10, stays clear of the end columns.
constexpr uint16_t kWidth = 24;
constexpr int32_t kLine = 40; // the line every stage is started on

using Group = std::vector<int16_t>;
using Points = std::map<int32_t, int32_t>;

// Fills the line with base and then overwrites the listed columns. The keys of points are used as
// indices without a check, so they must lie in 0..kWidth - 1.
Line lineOf(const Points &points, int32_t base = 0) {
    Line line(kWidth, base);
    for (const auto &[x, v] : points) line[size_t(x)] = v;
    return line;
}

// The length of values decides how many words are written from field on. A group with too many
// entries would run into the words of the next parameter, and one with too few leaves the tail as
// it was.
void setGroup(PipelineParamBlock &p, uint32_t field, const Group &values) {
    std::copy(values.begin(), values.end(), p.v + field);
}

// A curve group whose table is T[j] = j, with the coring factor given.
Group identityCurve(int16_t coreFactor = 0) { return {coreFactor, 64, 1024, 0, 0, 0, 0, 0}; }

// A stage under test over stub inputs and a develop with the window
// first..last.
class Bench {
public:
    // Both window bounds are inclusive. The width is that of the stub lines and has to agree with
    // the geometry the stage is built with, which is why the wide tests pass kWideWidth to both.
    explicit Bench(int32_t first = 0, int32_t last = kWidth - 1, uint16_t width = kWidth)
        : develop_(nodeHarness::developOver(first, last)), width_(width) {}

    // Values set here reach the stage through the hand-over in start. A change made after start
    // needs another handOver before the next line is requested, as the test of the other vertical
    // modes does.
    PipelineParamBlock &params() { return develop_->pipelineParams; }
    DevelopContext &develop() { return *develop_; }
    // The neutral switch sits at offset 0 of the resolved block. It is written there directly,
    // apart from the parameter words that params() exposes.
    void setNeutral(int32_t v) { setField(develop_->Resolved(), 0, v); }

    // A stub input serving lineAt(y, component).
    Bench &input(StageKind kind, int32_t outputs, StubStage::LineAt lineAt) {
        // The bench owns the stubs and the stage receives plain pointers to them. The tests
        // therefore declare the bench before the stage, so that the stage is destroyed first.
        // Lines that a lineAt captures by reference must outlive the stage's work too.
        stubs_.push_back(std::make_unique<StubStage>(kind, width_, outputs, std::move(lineAt)));
        return *this;
    }
    // A stub input serving the same line on every line and component.
    Bench &flat(StageKind kind, int32_t outputs, Line line) {
        // The line is captured by value, so a temporary can be passed: the stub keeps its own copy
        // for as long as the bench lives.
        return input(kind, outputs, [line](int32_t, int32_t) { return line; });
    }

    // Wires the inputs, hands the develop over and starts line y: the status.
    int32_t start(CImgProc &stage, int32_t y = kLine) {
        // Inputs are wired before the develop is handed over, and the line is started last. The
        // results of the first two steps are dropped on purpose, because the tests judge a stage
        // by the status of StartLine, including the cases where an input is missing. A second call
        // would add the same stubs again.
        for (const auto &stub : stubs_) (void)stage.AddInput(stub.get());
        (void)nodeHarness::handOver(stage, *develop_);
        return stage.StartLine(y).number();
    }

private:
    std::unique_ptr<DevelopContext> develop_;
    uint16_t width_;
    // Held by pointer so that the address of a stub stays the same when the vector grows.
    std::vector<std::unique_ptr<StubStage>> stubs_;
};

// Lines wide enough for a stage to work them in several stretches, random
// samples of a detail signal's range (a few salted with large values),
// and windows over the whole line, inside it and a few columns wide.
constexpr uint16_t kWideWidth = 700;
// Both ends are inclusive, so {9, 9} is a window of one column and the width is last - first + 1.
struct Window {
    int32_t first, last;
};
// The short windows have 4, 3, 2 and 1 columns, where the rules for the two ends overlap and the
// inner loops from 2 to n - 3 have nothing to do. Windows touching column 0 or 699 also make the
// horizontal taps meet the end of the line itself.
constexpr Window kWideWindows[] = {
    {0, kWideWidth - 1}, {3, 640}, {250, 262}, {5, 6}, {9, 9}, {0, 1}, {696, 699}, {697, 699}};

// The generator is passed by reference and advances with each call, so consecutive lines differ
// and the order of the calls in a test fixes its data. A standard library may map the engine's
// output to the range in its own way, which does no harm because the expected values are computed
// from the same lines.
Line wideLine(std::mt19937 &rng, int32_t range) {
    std::uniform_int_distribution<int32_t> value(-range, range), pick(0, 49);
    Line line(kWideWidth);
    for (int32_t &v : line)
        v = pick(rng) == 0 ? (pick(rng) < 25 ? 1 << 29 : -(1 << 29)) : value(rng);
    return line;
}

// v as a 32-bit register holds it, divided by 2^s toward zero or shifted
// toward minus infinity.
int32_t wrapped(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// The wrap comes first and the division second, so a sum that overflows 32 bits is divided after
// it has changed its value. For negative sums the two helpers differ: -5 with s = 2 gives -1 here
// and -2 from floored.
int32_t truncated(int64_t v, int s) { return wrapped(v) / (1 << s); }
int32_t floored(int64_t v, int s) { return wrapped(v) >> s; }

// A curve group with coring and three pieces.
const Group kWideCurve = {3, 40, 6, 300, 9, 20, 5000, 900};

// Gives the line worked last: after a further RequestLine the same call returns the new line,
// which the test of the other vertical modes relies on.
Line ring(const CImgProc &stage, int32_t component) {
    return nodeHarness::readRing(stage, component, 0, 0)[0];
}

SensorInfoRecord lines() { return nodeHarness::geometry(kWidth, 100); }

// A group holds the coring factor, first slope, knee1 / 64, second offset, second slope, knee2 /
// 64, third slope and third offset. Slopes one and two count in 1/64 and the third in 1/32768,
// while the offsets count in eights. In the first case entry 200 lies past knee1 = 128: 10 x 8 +
// 72 x 16 / 64 = 98. Entry 65535 is 20 x 8 + 65279 / 8 cut to 8159, which gives 8319.
TEST(ApcTables, CurveSegmentsTruncateThenShift) {
    struct Case {
        const char *name;
        Group group;
        Points entries;
    } cases[] = {
        {"three segments",
         {0, 32, 2, 10, 16, 4, 4096, 20},
         {{0, 0},
          {100, 50},
          {127, 63},
          {128, 80},
          {200, 98},
          {255, 111},
          {256, 160},
          {65535, 8319}}},
        {"falling slope: divided toward zero, then shifted down",
         {0, -33, 4, 0, 0, 8, 0, 0},
         {{1, -1}, {101, -52}, {256, 0}, {512, 0}}},
        {"knee2 below knee1: no middle, the third counts from knee2",
         {0, 64, 4, 99, 99, 2, 4096, 20},
         {{255, 255}, {256, 176}}},
        {"knee1 below 0: the middle segment from entry 0",
         {0, 64, -1, 10, 16, 1, 0, 0},
         {{0, 96}, {63, 111}, {64, 0}}},
    };
    // The filler is a value no case expects, so an entry that the build left unwritten cannot pass
    // as one of the expected zeros.
    std::vector<int32_t> table(apc::kCurveEntries, 12345);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the falling case both rounding steps show. Entry 1 is -33 / 64, which a single
        // truncation would make 0, and entry 101 is -3333 / 64, which a single floor would make
        // -53. The expected -1 and -52 need the truncating division followed by the shift.
        BuildApcCurve(c.group.data(), table.data());
        for (const auto &[j, v] : c.entries) EXPECT_EQ(table[size_t(j)], v) << j;
    }
}

TEST(ApcTables, CurveStepCoresKeepsTheSignAndHoldsTheIndex) {
    std::vector<int32_t> table(apc::kCurveEntries);
    // With three units per entry, the expected value divided by 3 is the index that was read. For
    // source 100, gain 40 and factor 8 the threshold is 8 x 40 / 8 = 40, so the index is 60 and
    // the result 180. A negative factor raises the index instead: 10 + 40 = 50 gives 150.
    for (int32_t j = 0; j < apc::kCurveEntries; ++j) table[size_t(j)] = 3 * j;
    struct Case {
        int32_t source, luminance, divisor, coreFactor, expected;
    } cases[] = {
        {100, 40, 1, 8, 180},
        {-100, 40, 1, 8, -180},
        {30, 40, 1, 8, 0},
        {-30, 40, 1, 8, 0},
        {200000, 0, 1, 8, 196605},
        {-200000, 0, 1, 8, -196605},
        {7, 0, 2, 0, 9},
        {-7, 0, 2, 0, -9},
        {10, 40, 1, -8, 150},
        {-10, 40, 1, -8, -150},
        {100, 40, 1, 0x10008, 180}, // the factor is an int16
        {10, -5, 1, 3, 33},         // -15 / 8 is -1
        // 32767 x 2^20 = 34358689792 wraps to -1048576 on 32 bits, / 8 =
        // -131072: the index 10 + 131072 is held to 65535.
        {10, 1 << 20, 1, 32767, 196605},
    };
    for (const Case &c : cases) {
        // -1 is not a multiple of 3, so it cannot be mistaken for a table value if the step writes
        // nothing.
        int32_t out = -1;
        const ApcCurveTable curve{table.data(), {}, c.coreFactor};
        // The range 0..0 works a single column. The divisor acts on the source before the lookup
        // and truncates: 7 / 2 is 3, hence 9 in the table, and -7 gives -9.
        ApplyApcCurve(curve, &c.source, &out, &c.luminance, 0, 0, c.divisor, KvLaneSet::Plain);
        EXPECT_EQ(out, c.expected)
            << c.source << " " << c.luminance << " " << c.divisor << " " << c.coreFactor;
    }
}

// {a, g, f, h, low-limit mode, roll-off mode, roll-off start, b, c, knee1
// code, knee2 code}: breakpoints 160 and 384 for codes 0.
const Group kGainGroup = {1000, 16, 32, 8, 0, 0, 0, 600, 300, 0, 0};

// Works on a copy of kGainGroup, so a case names just the positions it changes and the others keep
// the values of the base group.
Group gainGroup(std::initializer_list<std::pair<int, int16_t>> changes) {
    Group g = kGainGroup;
    for (const auto &[at, v] : changes) g[size_t(at)] = v;
    return g;
}

// The base group falls by g/16, f/16 and h/16 per entry. Entry 383 is 600 - 223 x 32 / 16 = 154.
// Entry 385 is 300 - 0.5, which becomes 300 toward zero and 299 with floor. Negative results are
// stored as unsigned 16-bit values: entry 1023 is 300 - 319.5, so -19 or -20, read back as 65517
// or 65516.
TEST(ApcTables, GainTablesSegmentsLowLimitAndRollOff) {
    const auto zero = GainRounding::TowardZero, floor = GainRounding::Floor;
    struct Case {
        const char *name;
        Group group;
        int32_t scale;
        GainRounding rounding;
        Points entries;
    } cases[] = {
        {"segments, toward zero",
         kGainGroup,
         256,
         zero,
         {{0, 1000},
          {159, 841},
          {160, 600},
          {383, 154},
          {384, 300},
          {385, 300},
          {386, 299},
          {1023, 65517}}},
        {"segments, floor", kGainGroup, 256, floor, {{385, 299}, {1023, 65516}}},
        {"scale 100, toward zero", kGainGroup, 100, zero, {{0, 390}, {1023, 65529}}},
        {"scale 100, floor", kGainGroup, 100, floor, {{0, 390}, {1023, 65528}}},
        {"low limit 16 x j until the table is below it",
         gainGroup({{4, 1}}),
         256,
         zero,
         {{0, 0}, {1, 16}, {58, 928}, {59, 941}}},
        {"roll-off from the top down to the first entry below it",
         gainGroup({{5, 1}}),
         256,
         zero,
         {{1023, 1}, {986, 38}, {985, 0}, {900, 42}}},
        {"roll-off from start 4: entries above 896 cleared",
         gainGroup({{5, 1}, {6, 4}}),
         256,
         zero,
         {{1023, 0}, {897, 0}, {896, 0}, {895, 1}, {894, 2}, {809, 87}, {808, 88}}},
        // Camera values that would run past the table.
        {"knee codes past the table: the first segment fills it",
         gainGroup({{9, 1000}, {10, 1000}}),
         256,
         floor,
         {{500, 500}, {1023, 65513}}},
        {"negative knee code: the middle segment still counts from it",
         gainGroup({{9, -10}}),
         256,
         floor,
         {{0, 280}}},
        {"roll-off start below the table clears it",
         gainGroup({{5, 2}, {6, -100}}),
         256,
         zero,
         {{0, 0}, {512, 0}, {1023, 0}}},
        {"roll-off start far above, largest scale: stored as 16 bits",
         gainGroup({{5, 1}, {6, 32767}}),
         32767,
         zero,
         {{0, 62460}}},
    };
    std::vector<uint16_t> table(apc::kGainEntries);
    // The table is shared by the cases, so an entry that a build skipped would still hold the
    // value of the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scale counts in 1/256 and is applied after the segment has been rounded: 1000 x 100
        // / 256 gives 390. The low limit is the smaller of 16 x j and the table, so entry 58 is
        // 928 and entry 59 stays 941. The roll-off compares unsigned values: entry 986 holds -1,
        // read as 65535, and is cut to 38, while entry 985 holds 0, is below the ramp and ends it.
        // With the largest scale entry 0 is 127996, stored as 62460.
        BuildApcGainTable(c.group.data(), c.scale, c.rounding, table.data());
        for (const auto &[j, v] : c.entries) EXPECT_EQ(table[size_t(j)], v) << j;
    }
}

TEST(ApcTables, LuminanceGainCurveAndWeightRamp) {
    std::vector<int16_t> curve(apc::kLumEntries);
    const Group bc = {100, 32, 200, 64, 300, -64, 50, 128};
    // A scale of 0 leaves the curve unscaled. The entries are doubled after the segment
    // arithmetic: entry 0 is 2 x 100, and entry 63 is 2 x (100 + 63) = 326. The segments start at
    // 64, 256 and 512, each with its own offset, so the curve may jump there.
    BuildBcApcCurve(bc.data(), 0, curve.data());
    const Points doubled = {{0, 200},   {63, 326}, {64, 400},  {255, 782},  {256, 600},
                            {257, 598}, {511, 90}, {512, 100}, {1023, 1122}};
    for (const auto &[i, v] : doubled) EXPECT_EQ(curve[size_t(i)], v) << i;
    const Group dark = {100, 32, 200, 64, 300, -64, -51, 128};
    BuildBcApcCurve(dark.data(), 32, curve.data()); // x 32 / 64, shifted down, doubled
    // Scaling comes before doubling, which makes these results even. Entry 257 is 299 x 32 / 64 =
    // 149.5, shifted down to 149 and doubled to 298. Entry 512 is -25.5, shifted down to -26 and
    // doubled to -52; rounding toward zero would give -50.
    EXPECT_EQ(curve[0], 100);
    EXPECT_EQ(curve[257], 298);
    EXPECT_EQ(curve[512], -52);

    // A weight is 0 up to the start, then (k - start) x 32 shifted down by shift and held to 32.
    // With shift 2 and start 10, k = 13 gives 3 x 32 / 4 = 24 and k = 14 reaches 32. With shift 8,
    // k = 255 gives 245 / 8 = 30, so the ramp never reaches the full weight inside the table.
    struct Case {
        int32_t shift;
        uint16_t start;
        Points entries;
    } ramps[] = {
        {2, 10, {{9, 0}, {10, 0}, {11, 8}, {13, 24}, {14, 32}, {255, 32}}},
        {12, 10, {{18, 1}, {255, 30}}}, // a shift above 8 counts as 8
        {40, 10, {{18, 1}, {255, 30}}}, // its low five bits are 8
        {0, 0, {{0, 0}, {1, 32}}},
        {3, 300, {{0, 0}, {255, 0}}},
    };
    std::vector<uint8_t> w(apc::kWeightEntries);
    for (const auto &c : ramps) {
        fillRampWeights(vhDiffWeightRamp(c.shift, c.start), w.data());
        for (const auto &[k, v] : c.entries) EXPECT_EQ(w[size_t(k)], v) << c.shift << " " << k;
    }
}

// The band and the high-pass of an impulse of 16 through identity curves;
// the band reaches one column past the window, held to the line.
TEST(HApcNode, ImpulseResponsesThroughIdentityCurves) {
    // Runs a fresh bench and stage for each set of impulses, so nothing is carried over in the
    // ring. The result is the status, and the two ring components come back through the pointers.
    const auto run = [](int32_t first, int32_t last, Points impulses, int32_t neutral, Line *band,
                        Line *high) {
        Bench b(first, last);
        setGroup(b.params(), pp::hApcCurve0, identityCurve());
        setGroup(b.params(), pp::hApcCurve1, identityCurve());
        b.setNeutral(neutral);
        // The luminance gain is a zero line and the curves have no coring, so the curve step
        // passes the filter results through unchanged.
        b.flat(StageKind::RamenToYMix, 3, lineOf(impulses)).flat(StageKind::BcApc, 2, Line(kWidth));
        CHApcNode8 stage("H-APC Procs", lines(), 4);
        const int32_t status = b.start(stage);
        *band = ring(stage, 0);
        *high = ring(stage, 1);
        return status;
    };
    Line band, high;
    // The band weighs seven columns by 1, -4, -1, 8, -1, -4, 1 over 16, so an impulse of 16 shows
    // the weights themselves. The impulse at column 1 lies outside the window. Column 4, the first
    // one the band is worked at, reaches it with its outermost weight, while columns 2 and 3 stay
    // 0.
    ASSERT_EQ(run(2, 21, {{10, 16}, {1, 16}}, 0, &band, &high), 0);
    EXPECT_EQ(band,
              lineOf({{4, 1}, {7, 1}, {8, -4}, {9, -1}, {10, 8}, {11, -1}, {12, -4}, {13, 1}}));
    EXPECT_EQ(high, lineOf({{8, -4}, {10, 8}, {12, -4}}));
    // The impulse sits on the first column of the line. Column 2 would reach column -1, which is
    // held to column 0, so the sample counts twice: (1 - 4) x 16 / 16 = -3.
    ASSERT_EQ(run(0, kWidth - 1, {{0, 16}}, 0, &band, &high), 0);
    EXPECT_EQ(band, lineOf({{2, -3}, {3, 1}}));
    ASSERT_EQ(run(2, 21, {{10, 16}}, 2, &band, &high), 0); // only 1 is neutral here
    EXPECT_EQ(high, lineOf({{8, -4}, {10, 8}, {12, -4}}));
    // The neutral switch is no error: the status stays 0 and both ring components are written with
    // zeros.
    ASSERT_EQ(run(2, 21, {{10, 16}}, 1, &band, &high), 0);
    EXPECT_EQ(band, Line(kWidth));
    EXPECT_EQ(high, Line(kWidth));
}

// Sources at or below the coring threshold (factor x luminance gain / 8)
// map to T[0] with their sign.
TEST(AApcNode, CoresByTheLuminanceGain) {
    Bench b;
    // With factor 8 and a luminance gain of 80 the threshold is 8 x 80 / 8 = 80. That leaves 20 of
    // the 100 and -1 of the -81, while -50 and 30 are cored to 0.
    setGroup(b.params(), pp::aApcCurve, identityCurve(8));
    b.flat(StageKind::AFilter, 1, lineOf({{5, 100}, {6, -50}, {7, 30}, {8, -81}}))
        .flat(StageKind::BcApc, 2, Line(kWidth, 80));
    CAApcNode16 stage("A-APC Procs", lines(), 4);
    ASSERT_EQ(b.start(stage), 0);
    EXPECT_EQ(ring(stage, 0), lineOf({{5, 20}, {8, -1}}));
}

// Vertical mode 0 for both signals, a line of 2c at the current line only
// (flat along it): o = 4c after the 1-2-1 smoothing, s = 2c. The blend by
// the VHDiff value t with weights ramping from 0 at 10 to 32 at 14.
TEST(VApcNode, BlendsByTheDirectionDifference) {
    // The expected values start from the midpoint of o and f and add the weighted difference over
    // 64. For the first case o = 200 and f = 50: 125 + 150 x 8 / 64 = 143. For t = 11 the
    // complement of 150 is -151, and -151 x 8 / 64 shifts down to -19, giving 106. In the last
    // case 24000 + 12000 wraps to -29536, so -14768 + 6000 = -8768.
    struct Case {
        int32_t blendMode, secondGain, c, t, expected;
    } cases[] = {
        {1, 16, 50, -11, 143},  // f = s / 2; weight 8 of the difference
        {1, 16, 50, 11, 106},   // weight 8 of its complement
        {1, 16, 50, -300, 200}, // beyond the table: weight 32 is the full switch
        {1, 16, 50, 14, 49},    // weight 32: f - 1
        {0, 16, 50, -11, 200},  // full switch: o
        {0, 16, 50, 11, 49},    // full switch: f - 1
        {0, 32, 50, -11, 200},  // bit 5: f = s
        {0, 32, 50, 11, 99},       {0, 0, 5000, -11, 16383}, // held to -16384..16383
        {0, 32, 6000, -11, -8768},                           // o + f wraps at 16 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.blendMode << " " << c.secondGain << " " << c.c << " " << c.t);
        Bench b;
        PipelineParamBlock &p = b.params();
        // Any run that should work a line sets this word to 6; with 5 the stage answers status 1
        // instead.
        p.v[pp::vApcHorMode0] = 6;
        p.v[pp::vApcBlendMode] = int16_t(c.blendMode);
        p.v[pp::vApcSecondGain] = int16_t(c.secondGain);
        // The shift 2 and the start 10 give the ramp described above: a distance of 11 has weight
        // 8, and 14 or more has weight 32.
        p.v[pp::vhDiffWeightShift] = 2;
        p.v[pp::vhDiffWeightStart] = 10;
        setGroup(p, pp::vApcCurve, identityCurve());
        // The vertical filter of mode 0 weighs the current line by 2 and the lines two above and
        // below by -1, then halves. With the level on the current line alone the signal is
        // therefore 2c.
        b.input(StageKind::HNotchLpf, 1,
                [c](int32_t y, int32_t) { return Line(kWidth, y == kLine ? 2 * c.c : 0); })
            .flat(StageKind::VHDiff, 1, Line(kWidth, c.t))
            .flat(StageKind::BcApc, 2, Line(kWidth));
        CVApcNode8 stage("V-APC Procs", lines(), 4);
        ASSERT_EQ(b.start(stage), 0);
        EXPECT_EQ(ring(stage, 0)[10], c.expected);
    }

    // A flat input with the full switch: 0 where VHDiff < 0, -1 (the
    // complement of a zero difference) where it is not.
    Bench b;
    b.params().v[pp::vApcHorMode0] = 6;
    setGroup(b.params(), pp::vApcCurve, identityCurve());
    Line t(kWidth), expected(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) {
        // The sign changes from one column to the next, so the expected line shows that the choice
        // is made for each column by itself.
        t[size_t(x)] = x % 2 == 0 ? -5 : 5;
        expected[size_t(x)] = x % 2 == 0 ? 0 : -1;
    }
    b.flat(StageKind::HNotchLpf, 1, Line(kWidth, 7))
        .flat(StageKind::VHDiff, 1, t)
        .flat(StageKind::BcApc, 2, Line(kWidth));
    CVApcNode16 stage("V-APC Procs", lines(), 4);
    ASSERT_EQ(b.start(stage), 0);
    EXPECT_EQ(ring(stage, 0), expected);
}

// A vertical mode other than 0 or 5 writes zeros into both signals: after a
// line of mode 0 has filled the ring, the next line of mode 1 (a develop's
// values handed over again) blends two zero signals into 0 (VHDiff below 0)
// instead of last line's values.
TEST(VApcNode, OtherVerticalModesWriteZeros) {
    Bench b;
    PipelineParamBlock &p = b.params();
    p.v[pp::vApcHorMode0] = 6;
    setGroup(p, pp::vApcCurve, identityCurve());
    b.input(StageKind::HNotchLpf, 1,
            [](int32_t y, int32_t) { return Line(kWidth, y % 3 == 0 ? 300 : -100); })
        .flat(StageKind::VHDiff, 1, Line(kWidth, -5))
        .flat(StageKind::BcApc, 2, Line(kWidth));
    CVApcNode8 stage("V-APC Procs", lines(), 4);
    ASSERT_EQ(b.start(stage), 0);
    // Proves that the ring held something other than zeros before the modes change; without it the
    // final checks could pass on a stage that never wrote anything.
    ASSERT_NE(ring(stage, 0), Line(kWidth));
    p.v[pp::vApcVertMode0] = 1;
    p.v[pp::vApcVertMode1] = 1;
    // The changed words take effect through this second hand-over. The inputs are still wired, so
    // start is not used again.
    ASSERT_EQ(nodeHarness::handOver(stage, b.develop()).number(), 0);
    ASSERT_EQ(stage.RequestLine(kLine + 1).number(), 0);
    EXPECT_EQ(ring(stage, 0), Line(kWidth));
    EXPECT_EQ(ring(stage, 1), Line(kWidth));
}

// A line of 64 at one line: the blended difference of the three low-passes
// on the lines around it (interior columns), summing to 0.
TEST(RApcNode, VerticalImpulseAndFlatInput) {
    std::vector<int32_t> response;
    // The impulse stays on kLine while the worked line moves from three above to three below it,
    // so the seven results together are the vertical response. Each step uses a new stage to keep
    // the ring of one out of the next.
    for (int32_t y = kLine - 3; y <= kLine + 3; ++y) {
        Bench b;
        PipelineParamBlock &p = b.params();
        p.v[pp::rApcHorMode0] = 3;
        p.v[pp::rApcVertMode1] = 1;
        p.v[pp::rApcHorMode1] = 3;
        p.v[pp::rApcBlend] = 2;
        setGroup(p, pp::rApcCurve, identityCurve());
        b.input(StageKind::HNotchLpf, 1, [](int32_t line, int32_t) {
             return Line(kWidth, line == kLine ? 64 : 0);
         }).flat(StageKind::BcApc, 2, Line(kWidth));
        CRApcNode8 stage("R-APC Procs", lines(), 4);
        ASSERT_EQ(b.start(stage, y), 0);
        response.push_back(ring(stage, 0)[10]);
    }
    // On the line of the impulse the smoothed low-passes are 12 x 64 x 4 = 3072 and 160 x 64 / 16
    // x 4 = 2560, and the centre is 64 x 64 = 4096. With a blend of 2 the result is (8 x 4096 - 6
    // x 3072 - 2 x 2560) / 8 = 1152. Two lines away the centre is 0, which leaves (-6 x 512 - 2 x
    // 768) / 8 = -576.
    EXPECT_EQ(response, (std::vector<int32_t>{-32, -576, 32, 1152, 32, -576, -32}));

    // Flat: 0 inside; mode 2 leaves the two end columns of out0 alone but
    // multiplies those of out1 by 4, so the ends keep (96 - 12b) x level / 8.
    Bench b;
    PipelineParamBlock &p = b.params();
    p.v[pp::rApcHorMode0] = 2;
    p.v[pp::rApcVertMode1] = 2;
    p.v[pp::rApcHorMode1] = 2;
    p.v[pp::rApcBlend] = 4;
    setGroup(p, pp::rApcCurve, identityCurve());
    b.flat(StageKind::HNotchLpf, 1, Line(kWidth, 1)).flat(StageKind::BcApc, 2, Line(kWidth));
    CRApcNode16 stage("R-APC Procs", lines(), 4);
    ASSERT_EQ(b.start(stage), 0);
    // Inside, the three signals are 128 for a level of 1 and cancel. At the ends the first stays
    // at 32 while the second is raised to 128, so (1024 - 4 x 32 - 4 x 128) / 8 = 48.
    EXPECT_EQ(ring(stage, 0), lineOf({{0, 48}, {1, 48}, {22, 48}, {23, 48}}));
}

// The stage over wide lines gives its arithmetic worked on whole lines
// (three vertical low-passes of the window, the first two smoothed across
// it from a copy whose ends repeat the window's, blended, through the
// curve), in every mode and window.
TEST(RApcNode, WideLinesInEveryModeGiveTheWholeLineArithmetic) {
    std::mt19937 rng(91);
    std::vector<int32_t> table(apc::kCurveEntries);
    BuildApcCurve(kWideCurve.data(), table.data());
    const ApcCurveTable curve{table.data(), apcCurvePieces(kWideCurve.data()), kWideCurve[0]};
    // The weights of the first low-pass add up to 32, and those of each second one add up to 32
    // after its shift. The smoothing multiplies by 4, which brings both to the 128 of the centre.
    // A flat input therefore cancels for any blend, and a change to one table has to keep this
    // balance.
    static constexpr int32_t kFive[7] = {0, 2, 8, 12, 8, 2, 0};
    static constexpr int32_t kSecond[3][7] = {
        {-8, 16, 136, 224, 136, 16, -8}, {8, 48, 120, 160, 120, 48, 8}, {0, 8, 32, 48, 32, 8, 0}};
    static constexpr int kSecondShift[3] = {4, 4, 2};
    static constexpr int32_t kCentre[7] = {0, 0, 32, 64, 32, 0, 0};
    for (const Window w : kWideWindows)
        for (int32_t horMode0 : {0, 2, 3})
            for (int32_t vertMode1 : {0, 1, 2})
                for (int32_t horMode1 : {0, 2, 3}) {
                    std::vector<Line> notch;
                    for (int k = 0; k < 7; ++k) notch.push_back(wideLine(rng, 5000));
                    const Line lum = wideLine(rng, 900);
                    // Covers the blend from 0, where the second low-pass has no part in the
                    // result, to 8, where the first has none.
                    const int32_t blend = int32_t(rng() % 9);
                    const int32_t x0 = w.first, x1 = w.last, n = x1 - x0 + 1;
                    // Works the window's columns and leaves the others at 0. The sum is built in
                    // 64 bits and wrapped afterwards, since overflow of a signed 32-bit sum would
                    // be undefined in C++.
                    const auto weigh = [&](const int32_t(&t)[7], bool truncate, int shift) {
                        Line out(kWideWidth);
                        for (int32_t x = x0; x <= x1; ++x) {
                            int64_t sum = 0;
                            for (int k = 0; k < 7; ++k) sum += int64_t{t[k]} * notch[size_t(k)][x];
                            out[size_t(x)] = truncate ? truncated(sum, shift) : floored(sum, shift);
                        }
                        return out;
                    };
                    const auto smooth = [&](Line &line, int32_t mode, bool endsTimesFour) {
                        const auto o = [&](int32_t j) {
                            return int64_t{line[size_t(x0 + std::clamp(j, 0, n - 1))]};
                        };
                        // The taps read from line while the results go to out, so no column sees a
                        // neighbour that is already smoothed. Writing in place would change the
                        // filter into a recursive one.
                        Line out = line;
                        if (mode == 0) {
                            // The ends double the sum of the two outer columns, so they have the
                            // same gain of 4 as the 1-2-1 inside. In a window of one column the
                            // clamped index makes both end rules give 4 x o(0).
                            out[size_t(x0)] = wrapped(2 * (o(0) + o(1)));
                            for (int32_t j = 1; j <= n - 2; ++j)
                                out[size_t(x0 + j)] = wrapped(o(j - 1) + 2 * o(j) + o(j + 1));
                            out[size_t(x1)] = wrapped(2 * (o(n - 2) + o(n - 1)));
                        } else {
                            const int64_t t[5] = {mode == 2 ? -1 : 1, 4, mode == 2 ? 10 : 6, 4,
                                                  mode == 2 ? -1 : 1};
                            // Five taps fit from column 2 to column n - 3. The two columns at
                            // either end keep their unsmoothed values, and a window of fewer than
                            // five columns is not smoothed at all.
                            for (int32_t j = 2; j <= n - 3; ++j) {
                                int64_t sum = 0;
                                for (int k = 0; k < 5; ++k) sum += t[k] * o(j - 2 + k);
                                out[size_t(x0 + j)] = floored(sum, 2);
                            }
                            // The list of ends may name a column twice in a short window, and that
                            // column is then multiplied twice. In a window of three columns the
                            // middle one is both 1 and n - 2, so it grows by 16 and not by 4. The
                            // stage has to agree with this, so the repeats must not be filtered
                            // out.
                            if (mode == 2 && endsTimesFour)
                                for (int32_t j : {0, 1, n - 2, n - 1})
                                    if (j >= 0 && j < n)
                                        out[size_t(x0 + j)] =
                                            wrapped(4 * int64_t{out[size_t(x0 + j)]});
                        }
                        line = out;
                    };
                    // The vertical sums come first and the smoothing second. The first low-pass
                    // wraps without a shift, the second is divided toward zero, and the centre is
                    // never smoothed. Since each step rounds or wraps, a different order would
                    // give other values.
                    Line first = weigh(kFive, false, 0);
                    Line second = weigh(kSecond[vertMode1], true, kSecondShift[vertMode1]);
                    const Line centre = weigh(kCentre, false, 0);
                    smooth(first, horMode0, false);
                    smooth(second, horMode1, true);
                    Line expected(kWideWidth);
                    // The blend overwrites first in place, which is possible because the smoothing
                    // of both signals is complete and the blend reads one column at a time.
                    for (int32_t x = x0; x <= x1; ++x)
                        first[size_t(x)] = floored(8 * int64_t{centre[size_t(x)]} -
                                                       (8 - blend) * int64_t{first[size_t(x)]} -
                                                       blend * int64_t{second[size_t(x)]},
                                                   3);
                    ApplyApcCurve(curve, first.data(), expected.data(), lum.data(), x0, x1, 1,
                                  KvLaneSet::Plain);

                    Bench b(x0, x1, kWideWidth);
                    PipelineParamBlock &p = b.params();
                    p.v[pp::rApcHorMode0] = int16_t(horMode0);
                    p.v[pp::rApcVertMode1] = int16_t(vertMode1);
                    p.v[pp::rApcHorMode1] = int16_t(horMode1);
                    p.v[pp::rApcBlend] = int16_t(blend);
                    setGroup(p, pp::rApcCurve, kWideCurve);
                    // The stage may ask for lines kLine - 3 to kLine + 3, which map to notch[0] to
                    // notch[6]. A request beyond these would index past the vector.
                    b.input(StageKind::HNotchLpf, 1, [&notch](int32_t y, int32_t) {
                         return notch[size_t(y - kLine + 3)];
                     }).input(StageKind::BcApc, 2, [&lum](int32_t, int32_t c) {
                        // The luminance gain is component 1. Component 0 serves zeros, so a stage
                        // that read the wrong one would core with a threshold of 0 and differ.
                        return c == 1 ? lum : Line(kWideWidth);
                    });
                    CRApcNode8 stage("R-APC Procs", nodeHarness::geometry(kWideWidth, 100), 4);
                    ASSERT_EQ(b.start(stage), 0);
                    // Cuts a line down to the window, both ends included, so that columns outside
                    // it are left out of the comparison.
                    const auto window = [&](const Line &line) {
                        return Line(line.begin() + x0, line.begin() + x1 + 1);
                    };
                    SCOPED_TRACE(testing::Message() << "window " << x0 << ".." << x1 << " modes "
                                                    << horMode0 << vertMode1 << horMode1);
                    ASSERT_EQ(window(ring(stage, 0)), window(expected));
                    // The second component holds the second low-pass after its smoothing, and the
                    // third holds the unsmoothed centre. Both are taken before the blend and the
                    // curve.
                    ASSERT_EQ(window(ring(stage, 1)), window(second));
                    ASSERT_EQ(window(ring(stage, 2)), window(centre));
                }
}

// The stage over wide lines gives its arithmetic worked on whole lines (the
// 7-tap band and the 5-tap high-pass inside the window from the line's own
// columns, through their curves), in every window.
TEST(HApcNode, WideLinesGiveTheWholeLineArithmetic) {
    std::mt19937 rng(93);
    // Differs from the first curve in each of its eight words, so two curves applied to the wrong
    // signals would not go unnoticed.
    const Group curveB = {2, 30, 4, 100, 7, 30, 900, 500};
    std::vector<int32_t> tableA(apc::kCurveEntries), tableB(apc::kCurveEntries);
    BuildApcCurve(kWideCurve.data(), tableA.data());
    BuildApcCurve(curveB.data(), tableB.data());
    const ApcCurveTable a{tableA.data(), apcCurvePieces(kWideCurve.data()), kWideCurve[0]};
    const ApcCurveTable b{tableB.data(), apcCurvePieces(curveB.data()), curveB[0]};
    for (const Window w : kWideWindows) {
        const Line y = wideLine(rng, 5000), lum = wideLine(rng, 900);
        const int32_t x0 = w.first, x1 = w.last, n = x1 - x0 + 1;
        const auto p = [&](int32_t j) {
            // The index is held to the line and not to the window, so the taps see real samples
            // next to the window where there are any and repeat the outermost column otherwise.
            return int64_t{y[size_t(std::clamp(x0 + j, 0, kWideWidth - 1))]};
        };
        Line band(kWideWidth), high(kWideWidth), expectedBand(kWideWidth), expectedHigh(kWideWidth);
        // At j = 2 the outermost tap reads j - 3 = -1, one column before the window, and at j = n
        // - 3 it reads one column after it. Windows of fewer than five columns have no band.
        for (int32_t j = 2; j <= n - 3; ++j)
            band[size_t(x0 + j)] = floored(p(j - 3) - 4 * p(j - 2) - p(j - 1) + 8 * p(j) -
                                               p(j + 1) - 4 * p(j + 2) + p(j + 3),
                                           4);
        // Starts one column further in than the band, so its reads at j - 2 and j + 2 stay inside
        // the window. It needs at least seven columns.
        for (int32_t j = 3; j <= n - 4; ++j)
            high[size_t(x0 + j)] = floored(2 * p(j) - p(j - 2) - p(j + 2), 2);
        // The curve runs over the whole window, including the columns where the filter gave
        // nothing. Those are not simply 0: a negative luminance gain makes the threshold negative.
        // With a gain of -80 and factor 3 it is -30, so a source of 0 reads entry 30.
        ApplyApcCurve(a, band.data(), expectedBand.data(), lum.data(), x0, x1, 1, KvLaneSet::Plain);
        ApplyApcCurve(b, high.data(), expectedHigh.data(), lum.data(), x0, x1, 1, KvLaneSet::Plain);

        Bench bench(x0, x1, kWideWidth);
        setGroup(bench.params(), pp::hApcCurve0, kWideCurve);
        setGroup(bench.params(), pp::hApcCurve1, curveB);
        bench
            .input(StageKind::RamenToYMix, 3,
                   [&y](int32_t, int32_t c) { return c == 1 ? y : Line(kWideWidth); })
            .input(StageKind::BcApc, 2,
                   [&lum](int32_t, int32_t c) { return c == 1 ? lum : Line(kWideWidth); });
        CHApcNode8 stage("H-APC Procs", nodeHarness::geometry(kWideWidth, 100), 4);
        ASSERT_EQ(bench.start(stage), 0);
        const auto window = [&](const Line &line) {
            return Line(line.begin() + x0, line.begin() + x1 + 1);
        };
        SCOPED_TRACE(testing::Message() << "window " << x0 << ".." << x1);
        ASSERT_EQ(window(ring(stage, 0)), window(expectedBand));
        ASSERT_EQ(window(ring(stage, 1)), window(expectedHigh));
    }
}

// The stage over wide lines gives its arithmetic worked on whole lines (the
// vertical band, its size across the window with signed one-sided ends,
// the activity of four columns of the size, held to the window, against
// the luminance gain), in every window: windows of fewer than four columns
// read the band's line past the window.
TEST(BCApcNode, WideLinesGiveTheWholeLineArithmetic) {
    std::mt19937 rng(94);
    const Group lumCurve = {10, 40, 60, 9, 200, -7, 100, 3};
    std::vector<int16_t> lumTable(apc::kLumEntries);
    BuildBcApcCurve(lumCurve.data(), 0, lumTable.data());
    // The weights add up to 0, so a level that is the same on the seven lines gives no band.
    static constexpr int32_t kBand[7] = {-1, -2, 1, 4, 1, -2, -1};
    for (const Window w : kWideWindows)
        for (int32_t activityFactor : {1, 6}) {
            std::vector<Line> notch;
            for (int k = 0; k < 7; ++k) notch.push_back(wideLine(rng, 3000));
            // The range is chosen for the index, chroma >> 6: 70000 gives 1093 and -70000 gives
            // -1094, so samples fall beyond both ends of the luminance curve and the clamp is
            // used.
            Line chroma = wideLine(rng, 70000);
            const int32_t x0 = w.first, x1 = w.last, n = x1 - x0 + 1;
            const int32_t lumLimit = 600, reducedGain = 3;
            Line band(kWideWidth);
            for (int32_t x = x0; x <= x1; ++x) {
                int64_t sum = 0;
                for (int k = 0; k < 7; ++k) sum += int64_t{kBand[k]} * notch[size_t(k)][size_t(x)];
                band[size_t(x)] = floored(sum, 3);
            }
            // Past the window the band's line holds what it held: zeros in a
            // fresh stage.
            const auto p = [&](int32_t j) {
                const int32_t x = std::clamp(x0 + j, 0, kWideWidth - 1);
                return int64_t{x >= x0 && x <= x1 ? band[size_t(x)] : 0};
            };
            Line size(kWideWidth);
            for (int32_t j = 2; j <= n - 3; ++j) {
                // The halving truncates after the wrap, so v is at most 2^30 in size and the
                // negation below cannot overflow.
                const int32_t v = wrapped(2 * p(j) - p(j - 2) - p(j + 2)) / 2;
                size[size_t(x0 + j)] = v < 0 ? -v : v;
            }
            // These four columns lack a neighbour on one side and take a plain difference, neither
            // halved nor made positive. They are assigned in this order, so in a short window the
            // later pair wins: with n = 3, column 1 first gets p(1) - p(3) and then p(1) - p(-1).
            for (const auto &[j, k] : {std::pair{0, 2}, {1, 3}, {n - 2, n - 4}, {n - 1, n - 3}})
                if (j >= 0 && j < n) size[size_t(x0 + j)] = wrapped(p(j) - p(k));
            const auto a = [&](int32_t j) {
                return int64_t{size[size_t(x0 + std::clamp(j, 0, n - 1))]};
            };
            Line gain(kWideWidth);
            // The gain is lowered if two conditions hold together: the mean activity exceeds
            // activityFactor x g / 8, and the luminance index is at most the limit. The lowered
            // gain is reducedGain / 8 of g, here 3 / 8.
            const auto gate = [&](int32_t j, int64_t sum) {
                const int32_t x = x0 + j;
                const int32_t i = std::clamp(chroma[size_t(x)] >> 6, 0, apc::kLumEntries - 1);
                const int32_t g = lumTable[size_t(i)] * 8;
                const bool busyDark =
                    wrapped(sum) / 4 > floored(int64_t{activityFactor} * g, 3) && i <= lumLimit;
                gain[size_t(x)] = busyDark ? floored(int64_t{reducedGain} * g, 3) : g;
            };
            // The first column has no left neighbour and counts its right one twice, so the sum
            // still has four terms and the division by 4 stays valid.
            gate(0, a(0) + 2 * a(1) + a(2));
            for (int32_t j = 1; j <= n - 2; ++j) gate(j, a(j - 1) + a(j) + a(j + 1) + a(j + 2));
            // The index n is clamped to n - 1, so the last column counts twice. In a window of one
            // column this call follows the one for column 0 and replaces its result.
            gate(n - 1, a(n - 3) + a(n - 2) + a(n - 1) + a(n));

            Bench b(x0, x1, kWideWidth);
            PipelineParamBlock &pb = b.params();
            setGroup(pb, pp::bcApcCurve, lumCurve);
            pb.v[pp::bcApcLumLimit] = int16_t(lumLimit);
            pb.v[pp::bcApcActivityFactor] = int16_t(activityFactor);
            pb.v[pp::bcApcReducedGain] = int16_t(reducedGain);
            b.input(StageKind::HNotchLpf, 1, [&notch](int32_t y, int32_t) {
                 return notch[size_t(y - kLine + 3)];
             }).input(StageKind::ChromaSuppress, 3, [&chroma](int32_t, int32_t c) {
                return c == 2 ? chroma : Line(kWideWidth);
            });
            CBCApcNode8 stage("BC-APC Procs", nodeHarness::geometry(kWideWidth, 100), 4);
            ASSERT_EQ(b.start(stage), 0);
            const auto window = [&](const Line &line) {
                return Line(line.begin() + x0, line.begin() + x1 + 1);
            };
            SCOPED_TRACE(testing::Message() << "window " << x0 << ".." << x1);
            ASSERT_EQ(window(ring(stage, 0)), window(size));
            ASSERT_EQ(window(ring(stage, 1)), window(gain));
        }
}

// The stage over wide lines gives its arithmetic worked on whole lines (two
// vertical high-passes of the window, smoothed across it from copies, the
// blend by the direction difference, the curve), in every mode and window.
TEST(VApcNode, WideLinesInEveryModeGiveTheWholeLineArithmetic) {
    std::mt19937 rng(92);
    std::vector<int32_t> table(apc::kCurveEntries);
    BuildApcCurve(kWideCurve.data(), table.data());
    const ApcCurveTable curve{table.data(), apcCurvePieces(kWideCurve.data()), kWideCurve[0]};
    uint8_t weightTable[apc::kWeightEntries];
    // The shift 2 and start 10 must match the two VHDiff words given to the stage below.
    // RampWeights is built on weightTable, which therefore has to live as long as weights is used.
    fillRampWeights(vhDiffWeightRamp(2, 10), weightTable);
    const RampWeights weights{weightTable, vhDiffWeightRamp(2, 10)};
    for (const Window w : kWideWindows)
        for (int32_t vertMode0 : {0, 5, 1})
            for (int32_t vertMode1 : {0, 5, 3})
                for (int32_t horMode1 : {5, 6, 0}) {
                    std::vector<Line> notch;
                    for (int k = 0; k < 7; ++k) notch.push_back(wideLine(rng, 5000));
                    const Line lum = wideLine(rng, 900), d = wideLine(rng, 400);
                    // The gain runs from 0 to 63 and so covers values with bit 5 set and clear.
                    // The blend mode is either the weighted blend or the full switch.
                    const int32_t secondGain = int32_t(rng() % 64), blendMode = int32_t(rng() % 2);
                    const int32_t x0 = w.first, x1 = w.last, n = x1 - x0 + 1;
                    const auto highPass = [&](int32_t mode) {
                        static constexpr int32_t kThree[7] = {0, -1, 0, 2, 0, -1, 0};
                        static constexpr int32_t kSeven[7] = {1, -4, -1, 8, -1, -4, 1};
                        Line out(kWideWidth);
                        // For a mode other than 0 or 5 the loop does not run, and the fresh line
                        // stays at 0. That is the expected signal of such a mode.
                        for (int32_t x = x0; x <= x1 && (mode == 0 || mode == 5); ++x) {
                            int64_t sum = 0;
                            for (int k = 0; k < 7; ++k)
                                sum += int64_t{(mode == 0 ? kThree : kSeven)[k]} *
                                       notch[size_t(k)][size_t(x)];
                            // Each filter has its own shift: mode 0 halves its three taps, which
                            // sit two lines apart, and mode 5 divides its seven taps by 8.
                            out[size_t(x)] = floored(sum, mode == 0 ? 1 : 3);
                        }
                        return out;
                    };
                    const auto smooth = [&](Line &line, bool binomial) {
                        const Line o = line;
                        // Both smoothing filters keep two columns clear at either end, although
                        // the three-tap one would reach further. The three-tap filter doubles the
                        // level, 4 / 2, while the binomial keeps it, 16 / 16.
                        for (int32_t j = 2; j <= n - 3; ++j) {
                            const auto at = [&](int32_t k) {
                                return int64_t{o[size_t(x0 + j + k)]};
                            };
                            line[size_t(x0 + j)] =
                                binomial
                                    ? floored(at(-2) + 4 * at(-1) + 6 * at(0) + 4 * at(1) + at(2),
                                              4)
                                    : floored(at(-1) + 2 * at(0) + at(1), 1);
                        }
                    };
                    Line first = highPass(vertMode0), second = highPass(vertMode1);
                    smooth(first, false);
                    // Mode 5 selects the 1-2-1 filter and mode 6 the binomial one. Mode 0 leaves
                    // the second signal as the vertical filter made it.
                    if (horMode1 == 5 || horMode1 == 6) smooth(second, horMode1 == 6);
                    // The blend writes its result into first, which then goes through the curve,
                    // and leaves second alone, so second can be compared below. It uses the
                    // stage's own kernel in its plain form; the hand-worked cases for the blend
                    // are in the test by direction difference.
                    kernels::vApcBlend(d.data(), first.data(), second.data(), x0, x1, weights,
                                       secondGain, blendMode, KvLaneSet::Plain);
                    Line expected(kWideWidth);
                    ApplyApcCurve(curve, first.data(), expected.data(), lum.data(), x0, x1, 1,
                                  KvLaneSet::Plain);

                    Bench b(x0, x1, kWideWidth);
                    PipelineParamBlock &p = b.params();
                    p.v[pp::vApcHorMode0] = 6;
                    p.v[pp::vApcVertMode0] = int16_t(vertMode0);
                    p.v[pp::vApcVertMode1] = int16_t(vertMode1);
                    p.v[pp::vApcHorMode1] = int16_t(horMode1);
                    p.v[pp::vApcSecondGain] = int16_t(secondGain);
                    p.v[pp::vApcBlendMode] = int16_t(blendMode);
                    p.v[pp::vhDiffWeightShift] = 2;
                    p.v[pp::vhDiffWeightStart] = 10;
                    setGroup(p, pp::vApcCurve, kWideCurve);
                    b.input(StageKind::HNotchLpf, 1,
                            [&notch](int32_t y, int32_t) { return notch[size_t(y - kLine + 3)]; })
                        .flat(StageKind::VHDiff, 1, d)
                        .input(StageKind::BcApc, 2, [&lum](int32_t, int32_t c) {
                            return c == 1 ? lum : Line(kWideWidth);
                        });
                    CVApcNode8 stage("V-APC Procs", nodeHarness::geometry(kWideWidth, 100), 4);
                    ASSERT_EQ(b.start(stage), 0);
                    const auto window = [&](const Line &line) {
                        return Line(line.begin() + x0, line.begin() + x1 + 1);
                    };
                    SCOPED_TRACE(testing::Message() << "window " << x0 << ".." << x1 << " modes "
                                                    << vertMode0 << vertMode1 << horMode1);
                    ASSERT_EQ(window(ring(stage, 0)), window(expected));
                    ASSERT_EQ(window(ring(stage, 1)), window(second));
                }
}

// An impulse of 1600 on the current line at column 10 and at the last
// column: the band activity around them against a threshold of
// factor x 160 / 8, lowered to 80 where the luminance index is at most 10.
// The column past the window repeats the last one.
TEST(BCApcNode, LowersTheGainWhereBusyAndDark) {
    // Runs the same picture with a given activity factor and returns component 1, the gain. The
    // threshold is 20 x activityFactor, since the gain of 160 is divided by 8.
    const auto run = [](int32_t activityFactor) {
        Bench b(2, 21);
        PipelineParamBlock &p = b.params();
        // Offset 10 without slope in each segment is doubled by the curve and multiplied by 8 by
        // the stage, which makes the 160.
        setGroup(p, pp::bcApcCurve, {10, 0, 10, 0, 10, 0, 10, 0}); // g = 160 everywhere
        p.v[pp::bcApcLumLimit] = 10;
        p.v[pp::bcApcActivityFactor] = int16_t(activityFactor);
        p.v[pp::bcApcReducedGain] = 4;
        Line chroma(kWidth);
        // 320 >> 6 is index 5, within the limit of 10, and 3200 >> 6 is index 50, beyond it.
        // Columns 0 to 11 and column 21 are therefore dark and the rest bright.
        for (int32_t x = 0; x < kWidth; ++x) chroma[size_t(x)] = x <= 11 || x == 21 ? 320 : 3200;
        chroma[6] = -1000; // index 0
        const Line impulses = lineOf({{10, 1600}, {21, 1600}});
        b.input(StageKind::HNotchLpf, 1, [impulses](int32_t y, int32_t) {
             return y == kLine ? impulses : Line(kWidth);
         }).flat(StageKind::ChromaSuppress, 3, chroma);
        CBCApcNode8 stage("BC-APC Procs", lines(), 4);
        EXPECT_EQ(b.start(stage), 0);
        return ring(stage, 1);
    };
    Line expected = lineOf({}, 160);
    expected[0] = expected[1] = expected[22] = expected[23] = 0; // outside the window
    Line busy = expected;
    // The band is 1600 x 4 / 8 = 800 at column 10, which gives a size of 800 there and 400 at
    // columns 8 and 12. Column 6 sums columns 5 to 8 and gets 400 / 4 = 100, above the threshold
    // of 20, while column 5 sees nothing yet. Columns 19 and 20 are busy too but bright, so their
    // gain stays.
    for (int32_t x : {6, 7, 8, 9, 10, 11, 21}) busy[size_t(x)] = 80;
    EXPECT_EQ(run(1), busy);
    Line onlyLast = expected;
    // The threshold is now 20 x 20 = 400. The columns around the first impulse reach at most (400
    // + 800) / 4 = 300 and keep their gain.
    onlyLast[21] = 80; // activity 500 with the repeated column, 300 without
    EXPECT_EQ(run(20), onlyLast);
}

// S = 4 from the five signals; Tpos[i] = 1000 - i / 16 and Tneg = 500, so
// component 1 shows the entry of the smoothed luminance index.
TEST(ApcGainNode, SumsHoldsAndScalesByTheSmoothedLevel) {
    // Builds the stage anew for each neutral value and hands back the gain component and the sum
    // component separately, so the level lookup and the holding of the sum can be checked apart.
    const auto run = [](int32_t neutral, Line *gain, Line *sum) {
        Bench b(2, 21);
        PipelineParamBlock &p = b.params();
        p.v[pp::apcGain] = 256;
        // The knee codes of 1000 lie past the table, so the first segment fills it. A fall of 1 /
        // 16 per entry lets the result tell the index to within 16, while the flat negative table
        // shows which of the two was used.
        setGroup(p, pp::apcGainPosParams, {1000, 1, 0, 0, 0, 0, 0, 0, 0, 1000, 1000});
        setGroup(p, pp::apcGainNegParams, {500, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000});
        b.setNeutral(neutral);
        // An isolated sample spreads over five columns with weights 1, 2, 2, 2, 1 over 8. The 800
        // at column 10 gives index 100 at columns 8 and 12 and index 200 between them, hence 994
        // and 988. The two end columns are not smoothed: 3200 at column 2 is held to the top
        // entry, 937, and column 3 stays at index 0. The -40 is held to index 0.
        const Line y2 = lineOf({{2, 3200}, {10, 800}, {21, -40}});
        // With the 4 from the other signals these become -5000, 5004 and 0, one below the range,
        // one above it and one exactly at the change of sign.
        const Line h0 = lineOf({{15, -5004}, {16, 5000}, {17, -4}});
        b.input(StageKind::RamenToYMix, 3,
                [y2](int32_t, int32_t c) { return c == 2 ? y2 : Line(kWidth); })
            .input(StageKind::HApc, 2,
                   [h0](int32_t, int32_t c) { return c == 0 ? h0 : Line(kWidth, 1); })
            .flat(StageKind::RApc, 3, Line(kWidth, 1))
            .flat(StageKind::VApc, 2, Line(kWidth, 1))
            .flat(StageKind::AApc, 1, Line(kWidth, 1));
        CApcGainNode8 stage("APC-GAIN Procs", lines(), 4, 0);
        const int32_t status = b.start(stage);
        *gain = ring(stage, 1);
        *sum = ring(stage, 2);
        return status;
    };
    Line gain, sum;
    ASSERT_EQ(run(0, &gain, &sum), 0);
    // The sum is held to -4096..4095 before it is scaled, and the gain is the sum times the table
    // entry over 4. That gives -4096 x 500 / 4 = -512000 with the negative table and 4095 x 1000 /
    // 4 = 1023750 with the positive one.
    Line expectedSum = lineOf({{15, -4096}, {16, 4095}, {17, 0}}, 4);
    Line expectedGain = lineOf({{2, 937},
                                {4, 975},
                                {8, 994},
                                {9, 988},
                                {10, 988},
                                {11, 988},
                                {12, 994},
                                {15, -512000},
                                {16, 1023750},
                                {17, 0}},
                               1000);
    // Columns outside the window 2..21 are not written by the stage and stay at 0, although lineOf
    // filled them with the base value.
    for (Line *l : {&expectedSum, &expectedGain}) (*l)[0] = (*l)[1] = (*l)[22] = (*l)[23] = 0;
    EXPECT_EQ(sum, expectedSum);
    EXPECT_EQ(gain, expectedGain);
    // This stage treats both 1 and 2 as neutral, unlike the horizontal stage, which still works
    // its line with 2.
    for (int32_t neutral : {1, 2}) {
        ASSERT_EQ(run(neutral, &gain, &sum), 0);
        EXPECT_EQ(gain, Line(kWidth)) << neutral;
        EXPECT_EQ(sum, Line(kWidth)) << neutral;
    }
}

TEST(ApcNodes, MissingInputsModeWordsAndParameterBlock) {
    using Make = std::function<std::unique_ptr<CImgProc>()>;
    // Factories let stages of different classes share one table, and each case gets a new stage
    // with no inputs or handed-over values from the case before.
    const Make hApc = [] { return std::make_unique<CHApcNode8>("H", lines(), 4); };
    const Make rApc = [] { return std::make_unique<CRApcNode8>("R", lines(), 4); };
    const Make aApc = [] { return std::make_unique<CAApcNode8>("A", lines(), 4); };
    const Make vApc = [] { return std::make_unique<CVApcNode8>("V", lines(), 4); };
    const Make bcApc = [] { return std::make_unique<CBCApcNode8>("BC", lines(), 4); };
    const Make gain = [] { return std::make_unique<CApcGainNode8>("G", lines(), 4, 0); };
    const Line zero(kWidth);
    // The inputs listed are the ones present, and the words are set on top of the default
    // parameters. The vertical cases set the smoothing mode to 6 where the missing input is the
    // point, because a wrong mode has a status of its own.
    struct Case {
        const char *name;
        Make make;
        std::vector<StageKind> inputs;
        std::vector<std::pair<uint32_t, int16_t>> words;
        int32_t status;
    } cases[] = {
        {"H without BC", hApc, {StageKind::RamenToYMix}, {}, 96},
        {"R without notch", rApc, {StageKind::BcApc}, {}, 96},
        {"A without BC", aApc, {StageKind::AFilter}, {}, 96},
        {"V without notch",
         vApc,
         {StageKind::VHDiff, StageKind::BcApc},
         {{pp::vApcHorMode0, 6}},
         96},
        {"BC without chroma", bcApc, {StageKind::HNotchLpf}, {}, 96},
        {"gain without V",
         gain,
         {StageKind::RamenToYMix, StageKind::HApc, StageKind::RApc, StageKind::AApc},
         {},
         96},
        {"V without VHDiff",
         vApc,
         {StageKind::HNotchLpf, StageKind::BcApc},
         {{pp::vApcHorMode0, 6}},
         98},
        {"V smoothing mode other than 6",
         vApc,
         {StageKind::HNotchLpf, StageKind::VHDiff, StageKind::BcApc},
         {{pp::vApcHorMode0, 5}},
         1},
        {"R horizontal mode 1",
         rApc,
         {StageKind::HNotchLpf, StageKind::BcApc},
         {{pp::rApcHorMode0, 1}},
         96},
        {"R vertical mode 3",
         rApc,
         {StageKind::HNotchLpf, StageKind::BcApc},
         {{pp::rApcVertMode1, 3}},
         1},
        {"R second horizontal mode 4",
         rApc,
         {StageKind::HNotchLpf, StageKind::BcApc},
         {{pp::rApcHorMode1, 4}},
         96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        for (const auto &[field, v] : c.words) b.params().v[field] = v;
        // The stubs serve zeros on three components whatever the kind, since these cases look at
        // the status and not at the lines.
        for (StageKind kind : c.inputs) b.flat(kind, 3, zero);
        const std::unique_ptr<CImgProc> stage = c.make();
        EXPECT_EQ(b.start(*stage), c.status);
    }
    // Without the develop's parameter block every stage answers 96.
    for (const Make &make : {hApc, rApc, aApc, vApc, bcApc, gain}) {
        Bench b;
        // Cleared before start, so the hand-over already passes a develop without its parameter
        // block.
        b.develop().resolvedBlock = nullptr;
        const std::unique_ptr<CImgProc> stage = make();
        EXPECT_EQ(b.start(*stage), 96);
    }
}

} // namespace

} // namespace apc_nodes_tests
