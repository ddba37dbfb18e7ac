// The anti-alias filters: the vertical low-passes against a convolution of
// the green plane, the horizontal ones on lines worked by hand (ends and the
// end of a line included), a flat green field through the whole group, the
// A-Filter term and its weight ramp, and the statuses.
#include "core/antiAliasNodes.h"

#include "core/pipelineParams.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace anti_alias_nodes_tests {

using namespace kv::img::core;
using nodeHarness::developOver;
using nodeHarness::handOver;
using nodeHarness::Line;
using nodeHarness::lineOf;
using nodeHarness::linesStage;
using nodeHarness::startUnder;
using nodeHarness::StubStage;

namespace {

constexpr uint16_t kWidth = 16;

using Mosaic = std::function<int32_t(int32_t y, int32_t x)>;

// A stage of the kind serving sample(y, x) on every line.
std::unique_ptr<StubStage> mosaicStage(Mosaic sample, uint16_t width = kWidth,
                                       StageKind kind = StageKind::WhiteBalance) {
    return std::make_unique<StubStage>(kind, width, 1, [sample, width](int32_t y, int32_t) {
        Line line(width);
        for (int32_t x = 0; x < width; ++x) line[size_t(x)] = sample(y, x);
        return line;
    });
}

SensorInfoRecord stageGeometry(uint16_t width = kWidth, uint16_t cropLeft = 0,
                               uint16_t cropRight = kWidth - 1) {
    SensorInfoRecord g = nodeHarness::geometry(width, 100);
    g[sensor::CropLeft] = cropLeft;
    g[sensor::CropRight] = cropRight;
    return g;
}

bool isGreen(int64_t y, int64_t x, int64_t firstColumn) { return ((y + x - firstColumn) & 1) != 0; }

// A scattered pattern with negative samples, so that sums of both signs
// occur.
int32_t scattered(int32_t y, int32_t x) { return ((y * 7919 + x * 104729 + 13) % 4400) - 300; }

// The vertical kernels by code, as the camera parameters name them.
struct VerticalKernel {
    int16_t code;
    int32_t taps[7];
};
const VerticalKernel kVerticalKernels[] = {
    {8, {1, -2, 7, 20, 7, -2, 1}},  {9, {2, -2, 6, 20, 6, -2, 2}},  {10, {1, -4, 7, 24, 7, -4, 1}},
    {15, {2, -5, 6, 26, 6, -5, 2}}, {24, {0, -2, 8, 20, 8, -2, 0}}, {26, {0, -4, 8, 24, 8, -4, 0}},
    {28, {0, 0, 8, 16, 8, 0, 0}},   {58, {0, 2, 8, 12, 8, 2, 0}},
};

// The green plane (green samples kept, the others 0) convolved with the
// kernel over lines y-3..y+3, divided by 4 toward minus infinity or zero.
int32_t greenConvolution(const Mosaic &m, const int32_t *taps, int32_t y, int32_t x,
                         int32_t firstColumn, bool truncate) {
    int64_t sum = 0;
    for (int32_t k = -3; k <= 3; ++k)
        if (isGreen(y + k, x, firstColumn)) sum += int64_t{taps[k + 3]} * m(y + k, x);
    if (truncate) return int32_t(sum / 4);
    return int32_t(sum >= 0 ? sum / 4 : -((-sum + 3) / 4));
}

enum class Vertical { One, Two };

std::unique_ptr<CImgProc> verticalNode(Vertical which, const SensorInfoRecord &g) {
    if (which == Vertical::One) return std::make_unique<CVerLpfNode8>(stageName::VerLpf, g, 4);
    return std::make_unique<CVerLpf2Node16>(stageName::VerLpf2, g, 4);
}

// Runs a vertical stage over the mosaic on line y: its line (empty on a
// failure, whose status goes to *status).
Line runVertical(Vertical which, const Mosaic &m, int16_t code, int32_t y, int32_t first,
                 int32_t last, const SensorInfoRecord &g, int32_t *status = nullptr) {
    auto develop = developOver(first, last);
    develop->pipelineParams.v[which == Vertical::One ? pp::verLpfCode : pp::verLpf2Code] = code;
    auto input = mosaicStage(m, g[sensor::Width]);
    auto node = verticalNode(which, g);
    const int32_t s = startUnder(*node, {input.get()}, *develop, nullptr, y).number();
    if (status != nullptr) *status = s;
    return s == 0 ? lineOf(*node) : Line();
}

} // namespace

TEST(AntiAliasNodes, VerticalLowPassesConvolveTheGreenPlane) {
    // VerLpf over the window 4..9 (an odd span: no column past it), VerLpf2
    // over its own crop 3..8 taken as 2..10 and one beyond: 2..11. Odd and
    // even lines, line -3 above the image counting as odd.
    const SensorInfoRecord g = stageGeometry(kWidth, 3, 8);
    for (const VerticalKernel &k : kVerticalKernels)
        for (int32_t y : {-3, 0, 5}) {
            SCOPED_TRACE(testing::Message() << "code " << k.code << " line " << y);
            const Line one = runVertical(Vertical::One, scattered, k.code, y, 4, 9, g);
            const Line two = runVertical(Vertical::Two, scattered, k.code, y, 4, 9, g);
            ASSERT_EQ(one.size(), size_t(kWidth));
            ASSERT_EQ(two.size(), size_t(kWidth));
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t expectOne =
                    x >= 4 && x <= 9 ? greenConvolution(scattered, k.taps, y, x, 4, false) : 0;
                const int32_t expectTwo =
                    x >= 2 && x <= 11 ? greenConvolution(scattered, k.taps, y, x, 2, true) : 0;
                EXPECT_EQ(one[size_t(x)], expectOne) << "VerLpf column " << x;
                EXPECT_EQ(two[size_t(x)], expectTwo) << "VerLpf2 column " << x;
            }
        }
}

TEST(AntiAliasNodes, VerticalRoundingAndSpansAtTheLineEnd) {
    // One green sample of 1 two lines below a green 0 under kernel 15: the
    // sum -5 rounds to -2 in VerLpf and to -1 in VerLpf2.
    const Mosaic impulse = [](int32_t y, int32_t x) { return y == 2 && x == 5 ? 1 : 0; };
    const SensorInfoRecord g = stageGeometry(kWidth, 4, 7);
    EXPECT_EQ(runVertical(Vertical::One, impulse, 15, 0, 4, 7, g)[5], -2);
    EXPECT_EQ(runVertical(Vertical::Two, impulse, 15, 0, 4, 7, g)[5], -1);

    // Spans whose last pair ends past the line (an even window ending at the
    // line's last column 14; a crop whose pairs run two further) stop at the
    // line's last column.
    const SensorInfoRecord atEnd = stageGeometry(15, 10, 14);
    const Line one = runVertical(Vertical::One, scattered, 8, 3, 10, 14, atEnd);
    const Line two = runVertical(Vertical::Two, scattered, 8, 3, 10, 14, atEnd);
    const int32_t *taps = kVerticalKernels[0].taps;
    for (int32_t x = 10; x < 15; ++x) {
        EXPECT_EQ(one[size_t(x)], greenConvolution(scattered, taps, 3, x, 10, false)) << x;
        EXPECT_EQ(two[size_t(x)], greenConvolution(scattered, taps, 3, x, 10, true)) << x;
    }
}

namespace {

enum class Horizontal { Hokan, Notch };

// Runs "A-Filter Hokan LPF" (with the code) or the notch over one line of
// samples on line y with the window first..last.
Line runHorizontal(Horizontal which, const Line &samples, int32_t y, int32_t first, int32_t last,
                   int16_t code = 817, int32_t *status = nullptr,
                   StageKind inputKind = StageKind::WhiteBalance) {
    auto develop = developOver(first, last);
    develop->pipelineParams.v[pp::hokanLpfCode] = code;
    const SensorInfoRecord g = stageGeometry(uint16_t(samples.size()));
    std::unique_ptr<CImgProc> node;
    if (which == Horizontal::Hokan)
        node = std::make_unique<CAFilterInterpLpfNode8>(stageName::AFilterInterpLpf, g, 4);
    else
        node = std::make_unique<CHorNotchLpfNode16>(stageName::HorNotchLpf, g, 4);
    auto input = linesStage(inputKind, 1, {{0, samples}});
    const int32_t s = startUnder(*node, {input.get()}, *develop, nullptr, y).number();
    if (status != nullptr) *status = s;
    return s == 0 ? lineOf(*node) : Line();
}

} // namespace

TEST(AntiAliasNodes, HorizontalLowPassesOnLinesWorkedByHand) {
    const Line ramp = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        const char *what;
        Horizontal filter;
        int16_t code;
        int32_t y;
        Line samples;
        Line expected;
    };
    // Window 0..7: pairs (0, 1), (2, 3), (4, 5) and the last pair (6, 7);
    // neighbours outside 0..7 mirrored about the column computed.
    const Case cases[] = {
        {"1 4 6 4 1, even line",
         Horizontal::Hokan,
         817,
         0,
         ramp,
         {40, 50, 60, 80, 100, 120, 140, 150}},
        {"1 4 6 4 1, odd line",
         Horizontal::Hokan,
         817,
         1,
         ramp,
         {30, 40, 60, 80, 100, 120, 130, 140}},
        {"0 4 8 4 0, even line",
         Horizontal::Hokan,
         128,
         0,
         ramp,
         {40, 40, 60, 80, 100, 120, 140, 160}},
        {"0 4 8 4 0, line -3 odd",
         Horizontal::Hokan,
         24,
         -3,
         ramp,
         {20, 40, 60, 80, 100, 120, 140, 140}},
        {"notch, even line", Horizontal::Notch, 0, 0, ramp, {40, 40, 60, 80, 100, 120, 140, 160}},
        {"notch, odd line", Horizontal::Notch, 0, 1, ramp, {20, 40, 60, 80, 100, 120, 140, 140}},
        // A line of 7 samples: the last pair (6, 7) has no column 7, so the
        // neighbours past column 6 are mirrored there.
        {"1 4 6 4 1, span past the line",
         Horizontal::Hokan,
         817,
         0,
         {10, 20, 30, 40, 50, 60, 70},
         {40, 50, 60, 80, 100, 110, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runHorizontal(c.filter, c.samples, c.y, 0, int32_t(c.samples.size()) - 1, c.code),
                  c.expected);
    }
}

TEST(AntiAliasNodes, FlatGreenFieldThroughTheGroup) {
    // Green 1000 on a mosaic whose other samples are junk: the vertical
    // filters give 4000, the horizontal ones 2000, HorLpf as built 16000 in
    // every column including its ends, and the A-Filter term 0.
    const Mosaic field = [](int32_t y, int32_t x) { return isGreen(y, x, 0) ? 1000 : 7 * x + y; };
    auto develop = developOver(0, kWidth - 1);
    PipelineParamBlock &p = develop->pipelineParams;
    p.v[pp::verLpfCode] = 58;
    p.v[pp::verLpf2Code] = 10;
    p.v[pp::hokanLpfCode] = 98;
    p.v[pp::aFilterWeightShift] = 3;
    const SensorInfoRecord g = stageGeometry(kWidth, 0, 13);
    auto wb = mosaicStage(field);
    CVerLpfNode16 ver(stageName::VerLpf, g, 4);
    CVerLpf2Node8 ver2(stageName::VerLpf2, g, 4);
    CHorLpfNode8 hor(stageName::HorLpf, 3, g, 4, 1);
    const int32_t taps[] = {1, 2, 1};
    ASSERT_EQ(hor.SetKernel(taps, 1).number(), 0);
    CAFilterInterpLpfNode16 hokan(stageName::AFilterInterpLpf, g, 4);
    CHorNotchLpfNode8 notch(stageName::HorNotchLpf, g, 4);
    CAFilterBodyNode8 body(stageName::AFilterBody, g, 4);
    auto vhDiff = mosaicStage([](int32_t y, int32_t x) { return (x + y) % 3 == 0 ? -40 : 40; },
                              kWidth, StageKind::VHDiff);
    auto interp = std::make_unique<StubStage>(StageKind::Interpolation, kWidth, 5,
                                              [](int32_t, int32_t) { return Line(kWidth, 0); });
    for (CImgProc *s : {static_cast<CImgProc *>(&ver), static_cast<CImgProc *>(&ver2),
                        static_cast<CImgProc *>(&hokan), static_cast<CImgProc *>(&notch)})
        ASSERT_EQ(s->AddInput(wb.get()).number(), 0);
    ASSERT_EQ(hor.AddInput(&ver).number(), 0);
    for (CImgProc *s : {static_cast<CImgProc *>(interp.get()), static_cast<CImgProc *>(&ver2),
                        static_cast<CImgProc *>(vhDiff.get()), static_cast<CImgProc *>(&hokan),
                        static_cast<CImgProc *>(&hor)})
        ASSERT_EQ(body.AddInput(s).number(), 0);
    // The notch hangs off the White Balance stage beside the body.
    StubStage sink(StageKind::None, kWidth, 1, [](int32_t, int32_t) { return Line(kWidth, 0); });
    ASSERT_EQ(sink.AddInput(&body).number(), 0);
    ASSERT_EQ(sink.AddInput(&notch).number(), 0);
    ASSERT_EQ(handOver(sink, *develop).number(), 0);
    ASSERT_EQ(sink.StartLine(0).number(), 0);
    for (int32_t y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        if (y > 0) {
            ASSERT_EQ(sink.RequestLine(y).number(), 0);
        }
        EXPECT_EQ(lineOf(ver), Line(kWidth, 4000));
        EXPECT_EQ(lineOf(ver2), Line(kWidth, 4000));
        EXPECT_EQ(lineOf(hor), Line(kWidth, 16000));
        EXPECT_EQ(lineOf(hokan), Line(kWidth, 2000));
        EXPECT_EQ(lineOf(notch), Line(kWidth, 2000));
        EXPECT_EQ(lineOf(body), Line(kWidth, 0));
    }
}

TEST(AntiAliasNodes, HorLpfKernelsAndTheirEnds) {
    // An impulse of 100 at column 6 and samples 3 and 5 at the ends of the
    // window 0..12: the m columns at either end take gain x sample, the
    // others the kernel divided toward zero.
    Line impulse(13, 0);
    impulse[6] = 100;
    Line withEnds = impulse;
    withEnds[0] = 3;
    withEnds[12] = 5;
    struct Case {
        int32_t taps;
        bool asBuilt;
        Line in, expected;
    };
    const Case cases[] = {
        {3, true, withEnds, {12, 3, 0, 0, 0, 100, 200, 100, 0, 0, 0, 5, 20}},
        {3, false, impulse, {0, 0, 0, 0, 0, 25, 50, 25, 0, 0, 0, 0, 0}},
        {5, false, impulse, {0, 0, 0, 0, 12, 25, 25, 25, 12, 0, 0, 0, 0}},
        {7, false, impulse, {0, 0, 0, 6, 12, 18, 25, 18, 12, 6, 0, 0, 0}},
        {9, false, impulse, {0, 0, 0, 0, 12, 16, 20, 16, 12, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps" << (c.asBuilt ? ", as built" : ""));
        auto develop = developOver(0, 12);
        CHorLpfNode16 hor(stageName::HorLpf, c.taps, stageGeometry(13), 4, 1);
        if (c.asBuilt) {
            const int32_t taps[] = {1, 2, 1};
            ASSERT_EQ(hor.SetKernel(taps, 1).number(), 0);
        }
        auto input = linesStage(StageKind::VerLpf, 1, {{0, c.in}});
        ASSERT_EQ(startUnder(hor, {input.get()}, *develop, nullptr, 0).number(), 0);
        EXPECT_EQ(lineOf(hor), c.expected);
    }
}

TEST(AntiAliasNodes, AFilterTermByDirectionAndSize) {
    // Weight ramp 0, 4, ..., 28 at entries 0..7, then 32. Each column: the
    // direction difference D, the luminance low-pass Lv, VerLpf2 V, HorLpf
    // H, Hokan A, and the term ((D < 0 ? 4 V : 8 A) - H) x k / 32.
    struct Column {
        int32_t d, lv, v, h, a, plain, attenuated;
    };
    const Column columns[] = {
        // plain: t = |D|; attenuated by w = Lv >> 8 (0..64)
        {5, 0, 100, 300, 50, 62, 25},        // horizontal, k 20 | w 0: t 2, k 8
        {-5, 0, 90, 300, 50, 37, 15},        // vertical, k 20 | t 2, k 8
        {-300, 0, 90, 300, 50, 60, 60},      // t 300: k 32 | t 150: k 32
        {7, 0, 100, 300, 30, -52, -22},      // -52.5 and -22.5 toward zero
        {9, 4096, 0, 300, 50, 100, 50},      // w 16: t 4, k 16
        {20, 32 * 256, 0, 300, 50, 100, 62}, // w 32: t 5, k 20
        {20, 24 * 256, 0, 300, 50, 100, 87}, // w 24: t 20 x 96 >> 8 = 7, k 28
        {40, 64 * 256, 0, 300, 50, 100, 62}, // w 64: t 5, k 20
        {40, 100000, 0, 300, 50, 100, 62},   // w limited to 64
        {9, -5000, 0, 300, 50, 100, 50},     // w limited to 0: t 4, k 16
        // 32-bit registers, wrapped before the division or the shift:
        // 8 x 2^28 = 2^31, times k 32 = 2^36, wraps to 0; 8 x 67108865 x 32 =
        // 2^34 + 256 wraps to 256, / 32 = 8.
        {300, 0, 0, 0, 268435456, 0, 0},
        {300, 0, 0, 0, 67108865, 8, 8},
        // |D| of -2^31 is -2^31 on 32 bits, beyond the table (k 32); at w 24
        // (-2^31 x 96) wraps to 0, >> 8: weight 0.
        {INT32_MIN, 24 * 256, 100, 0, 0, 400, 0},
    };
    Line d, lv, v, h, a, plain, attenuated;
    for (const Column &c : columns) {
        d.push_back(c.d);
        lv.push_back(c.lv);
        v.push_back(c.v);
        h.push_back(c.h);
        a.push_back(c.a);
        plain.push_back(c.plain);
        attenuated.push_back(c.attenuated);
    }
    for (int16_t plainDiff : {1, 0}) {
        SCOPED_TRACE(plainDiff);
        auto develop = developOver(0, int32_t(d.size()) - 1);
        develop->pipelineParams.v[pp::aFilterWeightShift] = 3;
        develop->pipelineParams.v[pp::aFilterPlainDiff] = plainDiff;
        auto vhDiff = linesStage(StageKind::VHDiff, 1, {{0, d}});
        auto interp = linesStage(StageKind::Interpolation, 5, {{4, lv}});
        auto ver2 = linesStage(StageKind::VerLpf2, 1, {{0, v}});
        auto hor = linesStage(StageKind::HorLpfAfterVerLpf, 1, {{0, h}});
        auto hokan = linesStage(StageKind::AFilterInterpLpf, 1, {{0, a}});
        CAFilterBodyNode16 body(stageName::AFilterBody, stageGeometry(uint16_t(d.size())), 4);
        ASSERT_EQ(startUnder(body, {hor.get(), hokan.get(), vhDiff.get(), ver2.get(), interp.get()},
                             *develop, nullptr, 0)
                      .number(),
                  0);
        EXPECT_EQ(lineOf(body), plainDiff == 1 ? plain : attenuated);
    }
}

// The sums of HorLpf are 32-bit registers: they wrap before the divisor.
TEST(AntiAliasNodes, HorLpfSumsWrapBeforeTheyDivide) {
    // HorLpf, kernel 1 2 1 of divisor 4 over a flat 0x30000000: the interior
    // sum 4 x 805306368 = 3221225472 wraps to -1073741824, / 4; the ends
    // take the gain (4 / 4 = 1) times the sample.
    auto develop = developOver(0, 4);
    CHorLpfNode8 hor(stageName::HorLpf, 3, stageGeometry(5), 4, 1);
    const int32_t taps[] = {1, 2, 1};
    ASSERT_EQ(hor.SetKernel(taps, 4).number(), 0);
    auto input = linesStage(StageKind::VerLpf, 1, {{0, Line(5, 0x30000000)}});
    ASSERT_EQ(startUnder(hor, {input.get()}, *develop, nullptr, 0).number(), 0);
    EXPECT_EQ(lineOf(hor), (Line{805306368, -268435456, -268435456, -268435456, 805306368}));
}

TEST(AntiAliasNodes, AFilterWeightRamps) {
    struct Case {
        const char *what;
        int32_t shift;
        uint16_t start;
        std::function<int32_t(int32_t)> entry;
    };
    const Case cases[] = {
        {"shift 2 from 10", 2, 10,
         [](int32_t i) { return i < 10   ? 0
                                : i < 14 ? 8 * (i - 10)
                                         : 32; }},
        {"shift 3 from 0", 3, 0, [](int32_t i) { return i < 8 ? 4 * i : 32; }},
        {"shift 0: a step", 0, 100, [](int32_t i) { return i <= 100 ? 0 : 32; }},
        {"low byte of the shift word", 0x0103, 0, [](int32_t i) { return i < 8 ? 4 * i : 32; }},
        // Past the table: a shift beyond 8 steps as 8 (no division by 0), a
        // start beyond the table leaves it 0, a ramp reaching past its end
        // is cut there.
        {"shift 9", 9, 0, [](int32_t i) { return i / 8; }},
        {"shift 31", 31, 16, [](int32_t i) { return i < 16 ? 0 : (i - 16) / 8; }},
        {"start 300", 3, 300, [](int32_t) { return 0; }},
        {"start 65535", 5, 65535, [](int32_t) { return 0; }},
        {"ramp past the end", 3, 250, [](int32_t i) { return i < 250 ? 0 : 4 * (i - 250); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, kAFilterWeights> table{};
        fillRampWeights(aFilterWeightRamp(c.shift, c.start), table.data());
        for (int32_t i = 0; i < kAFilterWeights; ++i)
            ASSERT_EQ(table[size_t(i)], c.entry(i)) << "entry " << i;
    }

    // The stage builds its table once from the parameters: the start read
    // as unsigned.
    auto develop = developOver(0, 0);
    develop->pipelineParams.v[pp::aFilterWeightShift] = 2;
    develop->pipelineParams.v[pp::aFilterWeightStart] = -1;
    CAFilterBodyNode8 body(stageName::AFilterBody, stageGeometry(1), 4);
    ASSERT_EQ(handOver(body, *develop).number(), 0);
    EXPECT_EQ(body.WeightTable(), nullptr);
    ASSERT_EQ(body.BuildWeightTable().number(), 0);
    for (int32_t i = 0; i < kAFilterWeights; ++i) EXPECT_EQ(body.WeightTable()[i], 0) << i;
}

TEST(AntiAliasNodes, Statuses) {
    const Line samples(8, 100);
    int32_t status = 0;
    // Kernel codes outside the lists: 96 with nothing written.
    for (int16_t code : {0, 11, 817}) {
        for (Vertical which : {Vertical::One, Vertical::Two}) {
            (void)runVertical(which, scattered, code, 0, 0, 7, stageGeometry(8, 0, 7), &status);
            EXPECT_EQ(status, 96) << code;
        }
    }
    for (int16_t code : {0, 100, 8}) {
        (void)runHorizontal(Horizontal::Hokan, samples, 0, 0, 7, code, &status);
        EXPECT_EQ(status, 96) << code;
    }
    // The horizontal filters read the White Balance stage only.
    for (Horizontal which : {Horizontal::Hokan, Horizontal::Notch}) {
        (void)runHorizontal(which, samples, 0, 0, 7, 817, &status, StageKind::SourceStreamReader);
        EXPECT_EQ(status, 96);
    }
    // A HorLpf of 4 taps fails every line with 1.
    {
        auto develop = developOver(0, 7);
        CHorLpfNode8 hor(stageName::HorLpf, 4, stageGeometry(8), 4, 1);
        auto input = linesStage(StageKind::VerLpf, 1, {{0, samples}});
        EXPECT_EQ(startUnder(hor, {input.get()}, *develop, nullptr, 0).number(), 1);
    }
    // The A-Filter body: an empty slot among its five, a stage of another
    // kind, or a kind twice (so one missing) is 96.
    auto vhDiff = linesStage(StageKind::VHDiff, 1, {{0, samples}});
    auto interp = linesStage(StageKind::Interpolation, 5, {{0, samples}});
    auto ver2 = linesStage(StageKind::VerLpf2, 1, {{0, samples}});
    auto hor = linesStage(StageKind::HorLpfAfterVerLpf, 1, {{0, samples}});
    auto hokan = linesStage(StageKind::AFilterInterpLpf, 1, {{0, samples}});
    auto other = linesStage(StageKind::WhiteBalance, 1, {{0, samples}});
    const std::vector<std::vector<CImgProc *>> wirings = {
        {vhDiff.get(), interp.get(), ver2.get(), hor.get()},
        {vhDiff.get(), interp.get(), ver2.get(), hor.get(), other.get()},
        {vhDiff.get(), interp.get(), ver2.get(), hor.get(), hor.get()},
    };
    for (const auto &inputs : wirings) {
        auto develop = developOver(0, 7);
        CAFilterBodyNode8 body(stageName::AFilterBody, stageGeometry(8), 4);
        for (CImgProc *input : inputs) ASSERT_EQ(body.AddInput(input).number(), 0);
        ASSERT_EQ(handOver(body, *develop).number(), 0);
        EXPECT_EQ(body.StartLine(0).number(), 96) << inputs.size();
    }
}

} // namespace anti_alias_nodes_tests
