// The JA1 row kernels on single rows, against values worked by hand from
// their definitions: CFA parities, the signed and unsigned readings of
// samples above 32767, positions a kernel leaves alone, ring centres that
// are not filled yet, the clamps of the colour matrix and the colour steps,
// the guards of the directional green, and the lane forms of the filters
// against their plain loops on hostile rows.
#include "JA1/ja1RowKernels.h"

#include "laneSets.h"
#include "records/engineStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace kv::img::ja1;
using testing_support::everyLaneSet;
using testing_support::vectorLaneSets;
using Row = std::vector<Sample>;

// The widest lane set this processor runs, at which the values worked by
// hand are developed.
const KvLaneSet kWidest = kvProcessorLaneSet();

// A row of signed values stored as samples.
Row signedRow(std::initializer_list<int32_t> values) {
    Row row;
    for (int32_t v : values) row.push_back(Sample(uint32_t(v) & 0xFFFFu));
    return row;
}
std::vector<int32_t> asSigned(const Row &row) {
    std::vector<int32_t> v;
    for (Sample s : row) v.push_back(int16_t(s));
    return v;
}

TEST(Ja1RowKernels, BlackAndGainFollowTheCfaParity) {
    const std::array<int32_t, 4> level{10, 20, 30, 40}; // G1, R, B, G2
    Row even{25, 5, 100, 11};                           // R G1 R G1
    BlackRow(even.data(), 4, 0, level);
    EXPECT_EQ(even, (Row{5, 0, 80, 1}));
    Row odd{45, 30, 40, 31}; // G2 B G2 B
    BlackRow(odd.data(), 4, 1, level);
    EXPECT_EQ(odd, (Row{5, 0, 0, 1}));

    // ((v x gain) >> 9) + 256 on 32 bits, kept to 16: 60000 x 9000 >> 9 =
    // 1054687, + 256 = 1054943, whose low 16 bits are 6367.
    Row gains{1000, 1000, 60000, 0};
    GainRow(gains.data(), 4, 1, {0, 0, 1024, 9000}); // G2 B G2 B
    EXPECT_EQ(gains, (Row{17834, 2256, 6367, 256})); // 1000 x 9000 >> 9 = 17578
}

TEST(Ja1RowKernels, SignedAndUnsignedReadingsDifferAbove32767) {
    Row u{40001, 3}, s{40001, 3};
    ScaleDownUnsigned(u.data(), 2, 2);
    ScaleDownSigned(s.data(), 2, 2);
    EXPECT_EQ(u, (Row{20000, 1}));
    EXPECT_EQ(asSigned(s), (std::vector<int32_t>{-12767, 1})); // -25535 / 2 truncates
    Row up{40000};
    ScaleUpUnsigned(up.data(), 1, 2);
    EXPECT_EQ(up[0], 14464); // 80000 kept to 16 bits
    // Powers of two and other divisors truncate toward zero alike.
    Row down = signedRow({-32768, -7, 7, 32767}), third = down;
    ScaleDownSigned(down.data(), 4, 4);
    ScaleDownSigned(third.data(), 4, 3);
    EXPECT_EQ(asSigned(down), (std::vector<int32_t>{-8192, -1, 1, 8191}));
    EXPECT_EQ(asSigned(third), (std::vector<int32_t>{-10922, -2, 2, 10922}));
    Row zero{7};
    ScaleDownSigned(zero.data(), 1, 0);
    EXPECT_EQ(zero[0], 7);

    Row clamp{40000, 100, 9000};
    OffsetClampSigned(clamp.data(), 3, 50, 0, 8191, OffsetClampLanes(kWidest, 50, 0, 8191));
    EXPECT_EQ(clamp, (Row{0, 50, 8191}));
    Row rgb = signedRow({40000, -600, 8000});
    OffsetClampSigned(rgb.data(), 3, -300, -512, 8191, OffsetClampLanes(kWidest, -300, -512, 8191));
    EXPECT_EQ(asSigned(rgb), (std::vector<int32_t>{-512, -300, 8191}));
    Row a = signedRow({30000, -30000, 5}), b = signedRow({30000, -30000, -10});
    AddClampSigned(a.data(), b.data(), 3, -8191, 8191, ClampLanes(kWidest, -8191, 8191));
    EXPECT_EQ(asSigned(a), (std::vector<int32_t>{8191, -8191, -5}));
    Row c = signedRow({-9000, 40000, 9000});
    ClampSigned(c.data(), 3, -8191, 8191, ClampLanes(kWidest, -8191, 8191));
    EXPECT_EQ(asSigned(c), (std::vector<int32_t>{-8191, -8191, 8191}));

    auto luma = std::make_unique<LumaToneCurve>();
    auto tone = std::make_unique<RgbToneCurve>();
    auto edge = std::make_unique<EdgeCurveTable>();
    for (uint32_t i = 0; i < kCurveSize; ++i)
        (*luma)[i] = uint16_t(i + 1), (*edge)[i] = uint16_t(2 * i);
    for (uint32_t i = 0; i < kRgbCurveSize; ++i) (*tone)[i] = int16_t(int32_t(i) - 1000);
    Row l{40000, 5};
    LumaToneUnsigned(l.data(), 2, *luma); // min(40000, 8191)
    EXPECT_EQ(l, (Row{8192, 6}));
    Row t = signedRow({40000, 5, 9000});
    RgbToneSigned(t.data(), 3, *tone); // -25536 reads entry 0
    EXPECT_EQ(asSigned(t), (std::vector<int32_t>{-1000, -483, 7703}));
    Row o = signedRow({-3, 3, -32768, 0});
    OddCurveSigned(o.data(), 4, *edge, kWidest);
    EXPECT_EQ(asSigned(o), (std::vector<int32_t>{-6, 6, -16382, 0}));
}

TEST(Ja1RowKernels, ColourMaskAndBilinear) {
    struct Case {
        int32_t parity, colour;
        Row kept;
    };
    for (const Case &c :
         {Case{0, kR, {1, 0, 3, 0}}, Case{0, kG1, {0, 2, 0, 4}}, Case{1, kG2, {1, 0, 3, 0}},
          Case{1, kB, {0, 2, 0, 4}}, Case{0, kB, {0, 0, 0, 0}}, Case{1, kR, {0, 0, 0, 0}},
          Case{0, kR, {1, 0, 3, 0, 5}}, Case{1, kB, {0, 2, 0, 4, 0}}, Case{0, kG1, {0}}}) {
        Row row{1, 2, 3, 4, 5};
        row.resize(c.kept.size()); // odd widths end on an even column
        Row into(row.size(), 9);
        ColourMaskRow(row.data(), into.data(), int32_t(row.size()), c.parity, c.colour);
        EXPECT_EQ(into, c.kept) << "into another row, " << c.parity << " " << c.colour;
        ColourMaskRow(row.data(), int32_t(row.size()), c.parity, c.colour);
        EXPECT_EQ(row, c.kept) << c.parity << " " << c.colour;
    }
    // An R plane: samples at even columns of the rows above and below.
    const Row a{40000, 0, 200, 0}, b{0, 0, 0, 0}, c{100, 0, 300, 0};
    Row out(4, 9);
    BilinearRowUnsigned(a.data(), b.data(), c.data(), 4, out.data(), kWidest);
    // x1: (40000 + 200 + 100 + 300) >> 2; x2: 2 (200 + 300) >> 2.
    EXPECT_EQ(out, (Row{20050, 10150, 250, 0}));
}

struct GreenRows {
    Row r[5];
    const Sample *rows[5];
    GreenRows() {
        r[0] = {0, 0, 30, 0, 0, 0, 0};
        r[1] = {0, 0, 100, 0, 500, 0, 0};
        r[2] = {10, 20, 30, 40, 50, 60, 70};
        r[3] = {0, 0, 90, 0, 500, 0, 0};
        r[4] = {0, 0, 30, 0, 0, 0, 0};
        for (int i = 0; i < 5; ++i) rows[i] = r[i].data();
    }
};

TEST(Ja1RowKernels, DirectionalGreen) {
    GreenRows g;
    Row green(7), direction(7);
    // x2: D = |20 - 40| + 0 - |60 - 60| - |100 - 90| = 10; x4: D = 20 - 100 = -80.
    // k1 8, k2 13: T = 1024 / 8 = 128, both weighted.
    ASSERT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, 8, 13, green.data(), direction.data()),
              status::Ok);
    // x2: w = (160 >> 2) + 512 = 552: (60 x 472 + 190 x 552) / 2048 = 65;
    // x4: w = (-1280 >> 2) + 512 = 192: (100 x 832 + 1000 x 192) / 2048 = 134.
    EXPECT_EQ(green, (Row{10, 20, 65, 40, 134, 60, 70}));
    EXPECT_EQ(asSigned(direction), (std::vector<int32_t>{0, 0, 10, -60, -80, 0, 0}));

    // k2 11: T = 256 / 8 = 32. x2 weighted (w = 160 + 512 = 672), x4 beyond
    // -T takes the horizontal pair: (100 + 1) >> 1.
    ASSERT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, 8, 11, green.data(), direction.data()),
              status::Ok);
    EXPECT_EQ(green[2], 72); // (60 x 352 + 190 x 672) / 2048
    EXPECT_EQ(green[4], 50);
    // k1 -8: T = -128 holds no D; D = 0 averages both pairs, D > 0 takes the
    // vertical pair.
    g.r[0][2] = g.r[4][2] = 20;
    g.r[1][2] = g.r[3][2] = 100;
    ASSERT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, -8, 13, green.data(), direction.data()),
              status::Ok);
    EXPECT_EQ(direction[2], 0);
    EXPECT_EQ(green[2], 65); // (60 + 200 + 2) >> 2
    g.r[1][2] = 150;         // D = 20 - 20 - 50 < 0: horizontal
    g.r[0][4] = 50;          // x4: D = 20 - 0 - 0 = 20 > 0: vertical
    g.r[4][4] = 50;
    ASSERT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, -8, 13, green.data(), direction.data()),
              status::Ok);
    EXPECT_EQ(green[2], 30);  // (60 + 1) >> 1
    EXPECT_EQ(green[4], 500); // (1000 + 1) >> 1

    // On an odd row the green sites are the even columns.
    ASSERT_EQ(DirectionalGreenRow(g.rows, 4, 1, 7, 8, 13, green.data(), direction.data()),
              status::Ok);
    EXPECT_EQ(green[2], 30);
    EXPECT_EQ(green[4], 50);
    EXPECT_NE(green[3], 40);

    // A ring not yet filled copies its centre row and clears the direction.
    ASSERT_EQ(DirectionalGreenRow(g.rows, -1, 0, 7, 8, 13, green.data(), direction.data()),
              status::Ok);
    EXPECT_EQ(green, g.r[2]);
    EXPECT_EQ(direction, Row(7, 0));

    // Strength 0 and shifts outside 0..31 (or 1 << 31) are refused untouched.
    for (auto [k1, k2] : {std::pair{0, 13}, {8, 10}, {8, 34}}) {
        Row untouched(7, 9), d(7, 9);
        EXPECT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, k1, k2, untouched.data(), d.data()),
                  status::BadModel)
            << k1 << " " << k2;
        EXPECT_EQ(untouched, Row(7, 9));
    }
    Row big(7), d(7);
    EXPECT_EQ(DirectionalGreenRow(g.rows, 4, 0, 7, 1, 33, big.data(), d.data()), status::Ok);
}

TEST(Ja1RowKernels, LumaReconstruction) {
    const Row w(5, 100), a(5, 100);
    Row a3{7, 100, 200, 100, 9};
    const Sample *green[3] = {w.data(), w.data(), w.data()};
    const Sample *mosaic[3] = {a.data(), a3.data(), a.data()};
    Row out(5, 1);
    // Even row, x2 an R site: R = 800, G = 400, B diagonal = 400 + 400 - 400:
    // (308 x 800 + 604 x 400 + 112 x 400) / 1024 = 520, >> 2.
    LumaReconstructRow(green, mosaic, 0, 0, 5, out.data());
    EXPECT_EQ(out, (Row{7, 100, 130, 100, 9}));
    // Odd row, x2 a G2 site: R above and below, B left and right, both 402:
    // (308 x 402 + 604 x 400 + 112 x 402) / 1024 = 400, >> 2.
    LumaReconstructRow(green, mosaic, 0, 1, 5, out.data());
    EXPECT_EQ(out[2], 100);
    // A sum of 131069 or more gives 32767.
    Row w1{100, 100, 65535, 100, 100};
    a3[2] = 65535;
    const Sample *bright[3] = {w.data(), w1.data(), w.data()};
    LumaReconstructRow(bright, mosaic, 0, 0, 5, out.data());
    EXPECT_EQ(out[2], 32767);
    LumaReconstructRow(bright, mosaic, -2, 0, 5, out.data());
    EXPECT_EQ(out, a3);
}

TEST(Ja1RowKernels, LumaReconstructionAtEveryCfaSite) {
    // Greens of 100 (G = 400); at x3 the centre is 800, left and right
    // 400 + 2 (160 + 180 - 200) + 2 = 682, above and below
    // 400 + 2 (130 + 70 - 200) + 2 = 402, the diagonals
    // 400 + 120 + 140 + 80 + 60 - 400 = 400.
    const Row w(6, 100), above{100, 110, 120, 130, 140, 150}, below{100, 90, 80, 70, 60, 50};
    const Row centre{7, 100, 160, 200, 180, 9};
    const Sample *green[3] = {w.data(), w.data(), w.data()};
    const Sample *mosaic[3] = {above.data(), centre.data(), below.data()};
    Row out(6);
    // Even row: x2 an R site (R 640, B diagonal 400), x3 a G1 site (R left
    // and right 682, B above and below 402).
    LumaReconstructRow(green, mosaic, 0, 0, 6, out.data());
    EXPECT_EQ(out, (Row{7, 100, 118, 121, 180, 9})); // 483520 / 1024 >> 2, 496680 / 1024 >> 2
    // Odd row: x2 a G2 site (R above and below 402, B left and right 602),
    // x3 a B site (B 800, R diagonal 400).
    LumaReconstructRow(green, mosaic, 0, 1, 6, out.data());
    EXPECT_EQ(out, (Row{7, 100, 105, 110, 180, 9})); // 432840 / 1024 >> 2, 454400 / 1024 >> 2
}

TEST(Ja1RowKernels, GreenSwapReadsTheDirectionSigned) {
    const Row direction = signedRow({-5, 10, 40000});
    struct Case {
        bool s1, s2;
        Row g1;
    };
    for (const Case &c : {Case{false, false, {1, 2, 3}}, Case{true, false, {1, 20, 3}},
                          Case{false, true, {10, 20, 30}}}) {
        Row g1{1, 2, 3}, g2{10, 20, 30};
        GreenSwapRow(g1.data(), g2.data(), direction.data(), 3, c.s1, c.s2, 0);
        EXPECT_EQ(g1, c.g1) << c.s1 << c.s2;
    }
}

TEST(Ja1RowKernels, FiltersAlongARow) {
    Row out(6, 999);
    Smooth121Unsigned(Row{4, 8, 12, 16, 20, 24}.data(), 6, out.data());
    EXPECT_EQ(out, (Row{4, 8, 12, 999, 999, 24}));

    // Luminance 7-tap code 24 reads unsigned: 56 x 40000 / 32 = 70000.
    Row l(9, 1);
    LumaHorizontal7Unsigned(Row{0, 0, 0, 40000, 0, 0, 0, 0, 0}.data(), 9,
                            {0, 4, -16, 56, -16, 4, 0}, l.data(), kWidest);
    EXPECT_EQ(l, (Row{1, 1, 1, Sample(70000 & 0xFFFF), 45536, 1, 1, 1, 1}));

    Row level(6);
    Level5Unsigned(Row{8, 16, 24, 32, 40, 48}.data(), 6, level.data(), kWidest);
    EXPECT_EQ(level, (Row{1, 2, 3, 4, 5, 6}));
    // 8 x 40000 / 8 kept as a signed 16-bit value is -25536; / 8.
    Level5Unsigned(Row(5, 40000).data(), 5, level.data(), kWidest);
    EXPECT_EQ(asSigned(Row(level.begin(), level.begin() + 5)),
              (std::vector<int32_t>{5000, 5000, -3192, 5000, 5000}));

    const Row s = signedRow({7, 8, 100, -100, 0, 9});
    Row sharp(6);
    Sharpen5Signed(s.data(), 6, {0, 16, 32, 16, 0}, sharp.data(), kWidest);
    EXPECT_EQ(asSigned(sharp),
              (std::vector<int32_t>{7, 8, 54, -50, 0, 9})); // (128 + 3200 - 1600) / 32
    Sharpen5Signed(s.data(), 6, {0, 0, 64, 0, 0}, sharp.data(), kWidest);
    EXPECT_EQ(asSigned(sharp), (std::vector<int32_t>{7, 8, 200, -200, 0, 9}));

    // Detail code 72 (type 1) at 3 only: (-v1 + 2 v3 - v5) / 2.
    Row detail(8, 5);
    Detail7Signed(signedRow({0, 11, 0, -20, 0, 2, 0, 0}).data(), 8, {0, -1, 0, 2, 0, -1, 0}, 1,
                  detail.data(), kWidest);
    EXPECT_EQ(asSigned(detail), (std::vector<int32_t>{5, 5, 5, -26, 5, 5, 5, 5}));

    Row fine(12, 5);
    Row delta = signedRow({0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0});
    Fine11Signed(delta.data(), 12, {0, 1, -6, 17, -30, 36, -30, 17, -6, 1, 0}, 3, fine.data(),
                 kWidest);
    EXPECT_EQ(int16_t(fine[5]), -5); // -36 >> 3 rounds down
    EXPECT_EQ(fine[4], 5);
    EXPECT_EQ(fine[6], 5);
}

TEST(Ja1RowKernels, SymmetricNineTapAndItsTail) {
    const std::array<int32_t, 9> taps{0, 6, 16, 26, 32, 26, 16, 6, 0};
    Row ramp;
    for (int32_t x = 0; x < 10; ++x) ramp.push_back(Sample(128 * x));
    Row out(10, 1);
    Symmetric9Signed(ramp.data(), 10, taps, 128, out.data(), kWidest);
    // x0 reads v[0] on its left: (26 x 128 + 16 x 256 + 6 x 384) / 128 = 76;
    // x8 reads v[9] on its right; the 10th sample is copied.
    EXPECT_EQ(out, (Row{76, 156, 262, 384, 512, 640, 768, 890, 996, 1152}));

    struct Case {
        int32_t n, filtered;
    };
    for (const Case &c : {Case{9, 0}, Case{10, 9}, Case{18, 9}, Case{19, 18}, Case{27, 18}}) {
        Row spikes(size_t(c.n), 0);
        for (int32_t x = 0; x < c.n; x += 2) spikes[size_t(x)] = Sample(uint32_t(-1280) & 0xFFFF);
        Row o(size_t(c.n), 7);
        Symmetric9Signed(spikes.data(), c.n, taps, 128, o.data(), kWidest);
        int32_t changed = 0;
        for (int32_t x = 0; x < c.n; ++x) changed += o[size_t(x)] != spikes[size_t(x)] ? 1 : 0;
        // Every filtered position differs from the alternating input; the
        // tail is a copy.
        EXPECT_EQ(changed, c.filtered) << c.n;
        for (int32_t x = c.filtered; x < c.n; ++x) EXPECT_EQ(o[size_t(x)], spikes[size_t(x)]);
    }
    // The edge row: -32768 becomes -32767, then four zeros on each side.
    Row e = signedRow({1, 2, 3, 4, -32768, -32768, 7, 8, 9, 10});
    EdgeRowFixup(e.data(), 10);
    EXPECT_EQ(asSigned(e), (std::vector<int32_t>{0, 0, 0, 0, -32767, -32767, 0, 0, 0, 0}));
}

TEST(Ja1RowKernels, FiltersAcrossRows) {
    Row r[9];
    const Sample *rows[9];
    for (int i = 0; i < 9; ++i) r[i] = Row(1, Sample(10 * (i + 1))), rows[i] = r[i].data();
    Row out(1);
    // Code 8: 1 -2 7 20 7 -2 1 over 10..70: (10 - 40 + 210 + 800 + 350 - 120 + 70) / 32.
    LumaVertical7Unsigned(rows, 1, {1, -2, 7, 20, 7, -2, 1}, out.data(), kWidest);
    EXPECT_EQ(out[0], 40);

    // Sharpening (plain code 4: 1 -2 -1 4, type 4) reads unsigned: 4 x 40000 / 16.
    for (int i = 0; i < 9; ++i) r[i][0] = 0;
    r[4][0] = 40000;
    SharpenVerticalUnsigned(rows, 1, {1, -2, -1, 4}, 4, out.data(), kWidest);
    EXPECT_EQ(out[0], 10000);
    SharpenVerticalUnsigned(rows, 1, {0, 0, 0, 64}, 0, out.data(), kWidest);
    EXPECT_EQ(out[0], 32767);
    DetailVerticalUnsigned(rows, 1, {0, 0, -1, 2, -1, 0, 0}, 1, out.data(), kWidest);
    EXPECT_EQ(out[0], 32767); // 80000 / 2, clamped
    r[3][0] = 60000;
    DetailVerticalUnsigned(rows, 1, {0, 0, -1, 2, -1, 0, 0}, 1, out.data(), kWidest);
    EXPECT_EQ(out[0], 10000); // (80000 - 60000) / 2

    // Edge and chroma filters read signed.
    for (int i = 0; i < 9; ++i) r[i][0] = 0;
    r[4][0] = Sample(uint32_t(-256) & 0xFFFF);
    r[1][0] = r[7][0] = 256;
    EdgeVerticalSigned(rows, 1, {11, 32, 53, 64, 53, 32, 11}, out.data(), kWidest);
    EXPECT_EQ(int16_t(out[0]), (11 * 512 - 64 * 256) / 256); // -42
    EdgeVerticalSigned(rows, 1, {0, 0, 64, 128, 64, 0, 0}, out.data(), kWidest);
    EXPECT_EQ(int16_t(out[0]), -128);
    r[0][0] = r[8][0] = 512;
    r[3][0] = 100;
    // Code 0: 0 0 44 40 88 / 256 over the five middle rows.
    ChromaVertical9Signed(rows, 1, {0, 0, 44, 40, 88, 40, 44, 0, 0}, out.data(), kWidest);
    EXPECT_EQ(int16_t(out[0]), (40 * 100 - 88 * 256) / 256); // -72
    // Nine rows, divided by the taps' sum 2 (4 + 7 + 18 + 21) + 28 = 128.
    ChromaVertical9Signed(rows, 1, {4, 7, 18, 21, 28, 21, 18, 7, 4}, out.data(), kWidest);
    EXPECT_EQ(int16_t(out[0]), (4 * 1024 + 7 * 512 + 21 * 100 - 28 * 256) / 128); // 20
}

TEST(Ja1RowKernels, ColourMatrixLimits) {
    struct Case {
        std::array<int32_t, 4> m;
        std::array<Sample, 4> in; // R, G1, B, G2
        int32_t n;
    };
    const Case cases[] = {
        {{512, 0, 0, 0}, {65535, 0, 0, 0}, 32767},   // 33553920 >> 10
        {{-512, 0, 0, 0}, {65535, 0, 0, 0}, -32767}, // -32768 limited
        {{-32768, 0, 0, 0}, {65535, 0, 0, 0}, -32767},
        {{1, -1, 2, -2}, {1024, 2048, 3072, 0}, 5},         // (1024 - 2048 + 6144) >> 10
        {{-1, 0, 0, 0}, {1, 0, 0, 0}, -1},                  // -1 >> 10 rounds down
        {{32767, 32767, 0, 0}, {65535, 65535, 0, 0}, -192}, // the sum wraps on 32 bits
    };
    for (const Case &c : cases) {
        std::array<int32_t, 12> m{};
        for (size_t i = 0; i < 4; ++i) m[i] = c.m[i], m[i + 4] = 2 * c.m[i], m[i + 8] = -c.m[i];
        Sample n, o, p;
        ColourMatrixRow(&c.in[0], &c.in[1], &c.in[2], &c.in[3], 1, m, &n, &o, &p,
                        TapLanes(kWidest, m));
        EXPECT_EQ(int16_t(n), c.n) << c.m[0];
    }
    // P takes m4..m7 and O m8..m11.
    std::array<int32_t, 12> m{0, 0, 0, 0, 1024, 0, 0, 0, 0, 2048, 0, 0};
    const Sample r = 3, g1 = 5, b = 0, g2 = 0;
    Sample n, o, p;
    ColourMatrixRow(&r, &g1, &b, &g2, 1, m, &n, &o, &p, kWidest);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, 3);
    EXPECT_EQ(o, 10);
}

// The chroma suppression's spread written straight from its definition.
Row spreadByDefinition(const Row &y, int32_t rad) {
    const int32_t n = int32_t(y.size());
    Row work(y.size());
    for (int32_t x = 0; x < n; ++x)
        work[size_t(x)] = Sample(y[size_t(x)] < 1023 ? y[size_t(x)] : 1023);
    for (int32_t x = rad; x < n - rad; ++x) {
        if (y[size_t(x)] < 300) continue;
        const Sample v = Sample(y[size_t(x)] < 1023 ? y[size_t(x)] : 1023);
        for (int32_t i = x - rad; i <= x + rad; ++i)
            if (work[size_t(i)] < v) work[size_t(i)] = v;
    }
    return work;
}

TEST(Ja1RowKernels, ChromaSuppression) {
    auto identity = std::make_unique<ShortCurve>();
    for (uint32_t i = 0; i < kShortCurveSize; ++i) (*identity)[i] = uint16_t(i);
    // Radius 0: each position by the curve at its own luminance. Gains 128:
    // e x 128 x 8 / 1024 = e, so c becomes c x e / 1024.
    Row c1 = signedRow({1024, -1024, 2000}), c2 = signedRow({1024, 512, 0});
    Row y{500, 299, 5000}, work(6);
    ChromaSuppressionRow(c1.data(), c2.data(), y.data(), 3, 0, *identity, 128, 64, work.data(),
                         kWidest);
    EXPECT_EQ(asSigned(c1), (std::vector<int32_t>{500, -299, 1998})); // 2000 x 1023 / 1024
    EXPECT_EQ(asSigned(c2), (std::vector<int32_t>{250, 74, 0}));      // gain 64 halves e

    // Radius 2: the value 400 at x3 spreads over 1..5; x7 (beyond n - rad - 1)
    // and x0 (value below 300) keep their own.
    Row ones(8, 1024), others(8, 0), spread(16);
    Row y2{200, 0, 0, 400, 0, 0, 0, 500};
    ChromaSuppressionRow(ones.data(), others.data(), y2.data(), 8, 2, *identity, 128, 128,
                         spread.data(), kWidest);
    EXPECT_EQ(ones, (Row{200, 400, 400, 400, 400, 400, 0, 500}));

    // The spread against its definition on random rows and radii.
    std::mt19937 rng(72);
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t n = int32_t(rng() % 40) + 1, rad = int32_t(rng() % 12);
        Row yr(static_cast<size_t>(n));
        for (Sample &v : yr) v = Sample(rng() % 3 == 0 ? rng() % 1400 : rng() % 300);
        Row expected = spreadByDefinition(yr, rad), a(size_t(n), 1024), b(size_t(n), 0);
        Row scratch(size_t(2 * n));
        ChromaSuppressionRow(a.data(), b.data(), yr.data(), n, rad, *identity, 128, 128,
                             scratch.data(), kWidest);
        ASSERT_EQ(a, expected) << "n " << n << " radius " << rad;
    }
    // A negative radius spreads nothing.
    Row neg(8, 1024);
    ChromaSuppressionRow(neg.data(), others.data(), y2.data(), 8, -3, *identity, 128, 128,
                         spread.data(), kWidest);
    EXPECT_EQ(neg, (Row{200, 0, 0, 400, 0, 0, 0, 500}));

    // The lanes (SSE2 and, where the processor has it, AVX2) against the
    // plain loop: differences at the ends of 16 bits and random, random
    // curves (the last entry included), gains whose products wrap, with and
    // without a spread, at widths around the lanes' four and eight.
    auto curve = std::make_unique<ShortCurve>();
    for (uint16_t &v : *curve) v = uint16_t(rng());
    for (const int32_t n : {1, 3, 4, 5, 8, 9, 17, 37}) {
        Row y3(static_cast<size_t>(n)), d1 = y3, d2 = y3;
        for (int32_t x = 0; x < n; ++x) {
            y3[size_t(x)] = Sample(rng());
            d1[size_t(x)] = x % 3 == 0 ? Sample(0x8000) : Sample(rng());
            d2[size_t(x)] = x % 4 == 1 ? Sample(0x7FFF) : Sample(rng());
        }
        for (const int32_t rad : {0, 2}) {
            for (const auto &[g1, g2] :
                 {std::pair{128, 64}, std::pair{INT32_MAX, INT32_MIN}, std::pair{-300, 1 << 29}}) {
                Row plain[2] = {d1, d2}, scratch(size_t(2 * n));
                ChromaSuppressionRow(plain[0].data(), plain[1].data(), y3.data(), n, rad, *curve,
                                     g1, g2, scratch.data(), KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes[2] = {d1, d2};
                    ChromaSuppressionRow(lanes[0].data(), lanes[1].data(), y3.data(), n, rad,
                                         *curve, g1, g2, scratch.data(), set);
                    const int s = int(set);
                    EXPECT_EQ(lanes[0], plain[0]) << n << " " << rad << " " << g1 << " set " << s;
                    EXPECT_EQ(lanes[1], plain[1]) << n << " " << rad << " " << g2 << " set " << s;
                }
            }
        }
    }
}

TEST(Ja1RowKernels, ColourSteps) {
    const Rgb rgb = DifferencesToRgb(100, 50, 1000);
    EXPECT_EQ(rgb.r, 1100);
    EXPECT_EQ(rgb.g, 939); // 567650 / 604
    EXPECT_EQ(rgb.b, 1050);
    CrCb d = RgbToCrCb(rgb);
    EXPECT_EQ(d.cr, 71); // 73219 / 1024
    EXPECT_EQ(d.cb, 28); // 29140 / 1024
    d = RgbToCrCb({8191, -512, -512});
    EXPECT_EQ(d.cr, 4095);

    auto saturation = std::make_unique<SaturationCurve>();
    saturation->fill(1024);
    (*saturation)[100] = 1536;
    (*saturation)[4095] = 32767;
    d = Saturate({-100, 50}, *saturation);
    EXPECT_EQ(d.cr, -150);
    EXPECT_EQ(d.cb, 75);
    d = Saturate({-4095, 10}, *saturation);
    EXPECT_EQ(d.cr, -32768);
    EXPECT_EQ(d.cb, 319); // 10 x 32767 / 1024

    const std::array<int32_t, 4> hue{10, 20, 30, 40};
    d = HueStep({100, -200}, hue);
    EXPECT_EQ(d.cr, 7);    // 100 + 8 x 60 x -200 / 1024
    EXPECT_EQ(d.cb, -177); // -200 + 8 x 30 x 100 / 1024
    d = HueStep({-100, 200}, hue);
    EXPECT_EQ(d.cr, -38); // -100 + 8 x 40 x 200 / 1024
    EXPECT_EQ(d.cb, 169); // 200 + 8 x 40 x -100 / 1024

    // Colour correction: (a (Cr - 32 t) + 1024 Y + b (Cb - 32 t)) / 1024.
    EXPECT_EQ(CorrectLuma(1000, {132, 232}, -512, 512, 1), 1050);
    EXPECT_EQ(CorrectLuma(1000, {10, 20}, -512, 512, 1), 1000);
    EXPECT_EQ(CorrectLuma(10, {4095, 0}, -1792, 0, 1), 0); // -7100 has bit 21 set
    EXPECT_EQ(CorrectLuma(2097151, {0, 0}, 0, 0, 0), 2097151);

    d = AxisGains({100, -100}, 1536, 1532);
    EXPECT_EQ(d.cr, 149); // 100 x 1532 / 1024 = 149.6
    EXPECT_EQ(d.cb, -150);
    d = AxisGains({32767, -32768}, 2048, 2048);
    EXPECT_EQ(d.cr, 32767);
    EXPECT_EQ(d.cb, -32768);

    Rgb out = YCrCbToRgb(1000, {100, -50});
    EXPECT_EQ(out.r, 1140);
    EXPECT_EQ(out.g, 945);
    EXPECT_EQ(out.b, 911);
    out = YCrCbToRgb(8191, {4095, 0});
    EXPECT_EQ(out.r, 8191);
    out = YCrCbToRgb(0, {-4095, 0});
    EXPECT_EQ(out.r, 0);
}

TEST(Ja1RowKernels, FinishColourRow) {
    auto tone = std::make_unique<RgbToneCurve>();
    auto saturation = std::make_unique<SaturationCurve>();
    auto luma = std::make_unique<LumaToneCurve>();
    for (uint32_t i = 0; i < kRgbCurveSize; ++i) (*tone)[i] = int16_t(int32_t(i) - 512);
    saturation->fill(1024);
    for (uint32_t i = 0; i < kCurveSize; ++i) (*luma)[i] = uint16_t(i);
    const Row x1 = signedRow({100, -100}), x2 = signedRow({50, 50}), x3 = signedRow({1000, 1000}),
              y{1000, 1000};
    ColourFinish f;
    f.neutral = true;
    Row r(2), g(2), b(2);
    FinishColourRow(x1.data(), x2.data(), x3.data(), y.data(), 2, f, r.data(), g.data(), b.data(),
                    FinishLanes(kWidest, f));
    // R 1100, G 939, B 1050 give Cr 71, Cb 28; then with Y 1000:
    EXPECT_EQ(r[0], 1099); // (1024000 + 1436 x 71) / 1024
    EXPECT_EQ(g[0], 939);  // (1024000 - 352 x 28 - 731 x 71) / 1024
    EXPECT_EQ(b[0], 1049); // (1024000 + 1814 x 28 - 71) / 1024
    EXPECT_EQ(r[1], 900);  // X1 = -100: R 900, G 1041, B 1050: Cr -71
    // Identity tables and neutral gains give the same rows as NEUTRAL.
    f.neutral = false;
    f.rgbTone = tone.get();
    f.saturation = saturation.get();
    f.lumaTone = luma.get();
    Row r2(2), g2(2), b2(2);
    FinishColourRow(x1.data(), x2.data(), x3.data(), y.data(), 2, f, r2.data(), g2.data(),
                    b2.data(), FinishLanes(kWidest, f));
    EXPECT_EQ(r2, r);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(b2, b);
    // An R offset of 100: R 1000, Cr 21 (22019 / 1024).
    f.rgbOffset = {100, 0, 0};
    FinishColourRow(x1.data(), x2.data(), x3.data(), y.data(), 1, f, r2.data(), g2.data(),
                    b2.data(), FinishLanes(kWidest, f));
    EXPECT_EQ(r2[0], 1029); // (1024000 + 1436 x 21) / 1024
}

TEST(Ja1RowKernels, SharpeningWeight) {
    auto curve = std::make_unique<ShortCurve>();
    curve->fill(0);
    (*curve)[100] = 512;
    (*curve)[1023] = 2048;
    Row e = signedRow({1000, -1000, 40000, 100});
    const Row y{100, 100, 100, 5000};
    SharpeningWeightRow(e.data(), y.data(), 4, *curve, 256, true);
    // -25536 reads signed: x 512 / 1024 = -12768, x 256 / 1024 = -3192.
    EXPECT_EQ(asSigned(e), (std::vector<int32_t>{500, -125, -3192, 200}));
    SharpeningWeightRow(e.data(), y.data(), 4, *curve, 256, false);
    EXPECT_EQ(e, Row(4, 0));
}

TEST(Ja1RowKernels, OutputPacking) {
    const Row r{1, 8191, 100}, g{2, 0, 8191}, b{3, 31, 32};
    std::vector<uint8_t> out(12, 0xAA);
    ASSERT_TRUE(PackRgb16(r.data(), g.data(), b.data(), 3, 1, 2, out.data()));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 7, 0, 255, 0, // 8191, 0, 31
                                         0x27, 3, 0xFF, 0xFF, 7, 1}));
    std::vector<uint8_t> bytes(6, 0xAA);
    ASSERT_TRUE(PackRgb8(r.data(), g.data(), b.data(), 3, 1, 2, bytes.data(), kWidest));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 0, 0, 3, 255, 1}));
    EXPECT_FALSE(PackRgb8(r.data(), g.data(), b.data(), 3, 2, 2, bytes.data(), kWidest));
    EXPECT_FALSE(PackRgb16(r.data(), g.data(), b.data(), 3, -1, 1, out.data()));

    // The 8-bit lanes against the plain loop: samples over all of 16 bits
    // (whose bytes keep their low 8 bits), widths around the lanes' sixteen,
    // odd first columns.
    std::mt19937 random(8);
    for (const int32_t n : {16, 17, 33, 40, 3073}) {
        Row rows[3];
        for (Row &row : rows)
            for (int32_t x = 0; x < n; ++x) row.push_back(Sample(random()));
        for (const int32_t left : {0, 1, 7}) {
            const int32_t width = n - left;
            std::vector<uint8_t> plain(size_t(3 * width) + 1, 0xAA);
            ASSERT_TRUE(PackRgb8(rows[0].data(), rows[1].data(), rows[2].data(), n, left, width,
                                 plain.data(), KvLaneSet::Plain));
            for (const KvLaneSet set : vectorLaneSets()) {
                std::vector<uint8_t> lanes(size_t(3 * width) + 1, 0xAA);
                ASSERT_TRUE(PackRgb8(rows[0].data(), rows[1].data(), rows[2].data(), n, left, width,
                                     lanes.data(), set));
                EXPECT_EQ(lanes, plain)
                    << "width " << n << ", left " << left << ", set " << int(set);
            }
        }
    }
}

// The lane forms of every set the processor runs against the plain loops,
// each handed the set its ...Lanes function answers for its constants:
// rows of the extremes, of random values over the whole range and of a
// ramp, at widths around the lanes' four, eight and sixteen and the
// filters' nine; divisors that are powers of two, odd, negative, 0, -1 and
// the most negative, every 2^type and shift, taps at the ends of 16 bits
// and taps beyond them whose sums wrap (which the lanes leave to the plain
// loop).
TEST(Ja1RowKernels, LanesMatchThePlainLoops) {
    std::mt19937 random(90);
    std::uniform_int_distribution<int32_t> any(0, 0xFFFF);
    const auto rowOf = [&](int32_t pattern, int32_t n, int32_t k) {
        Row row;
        for (int32_t x = 0; x < n; ++x)
            row.push_back(pattern == 0   ? Sample((x + k) % 3 == 0 ? 0x8000 : 0x7FFF)
                          : pattern == 1 ? Sample(any(random))
                                         : Sample(uint32_t(900 * x - 30000 + 77 * k) & 0xFFFF));
        return row;
    };
    const std::array<int32_t, 9> smooth{0, 6, 16, 26, 32, 26, 16, 6, 0};
    const std::array<int32_t, 9> wrapping{0, 0, 0, 0, 70000, -90000, 123456, 1 << 30, -7};
    // Taps at the ends of 16 bits, whose pairs of products with -32768
    // reach 2^31.
    const std::array<int32_t, 9> sixteen{0, 0, 0, 0, 32767, -32768, -32768, 32767, -32768};
    const struct {
        std::array<int32_t, 9> taps;
        int32_t divisor;
    } horizontal[] = {{smooth, 128},     {smooth, 3},     {wrapping, 7},  {wrapping, -5},
                      {smooth, 1},       {wrapping, -1},  {smooth, 0},    {wrapping, INT32_MIN},
                      {smooth, 1 << 30}, {wrapping, 604}, {sixteen, 128}, {sixteen, 604}};
    // Divisors 128, 256, 2 (1 << 28) + 7 (sums that wrap), 1, -1 and 0.
    const std::array<int32_t, 9> vertical[] = {
        {4, 7, 18, 21, 28, 21, 18, 7, 4},
        {0, 0, 44, 40, 88, 40, 44, 0, 0},
        {1 << 28, -(1 << 28) + 3, 1 << 27, 12345, -7, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0, 0, 1, -1, -1, 0, 0, 0, 0},
        {3, -3, 5, -5, 0, 0, 0, 0, 0},
        {-32768, -32768, 32767, -32768, 32767, 0, 0, 0, 0},
    };
    auto edgeCurve = std::make_unique<EdgeCurveTable>();
    for (uint16_t &v : *edgeCurve) v = uint16_t(any(random));
    for (int32_t n : {1, 3, 4, 5, 9, 10, 11, 17, 18, 19, 25, 26, 33, 34, 37, 3073}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(testing::Message() << "width " << n << ", pattern " << pattern);
            const Row in = rowOf(pattern, n, 0);
            for (const auto &h : horizontal) {
                Row plain(size_t(n), 2), plainInPlace = in;
                Symmetric9Signed(in.data(), n, h.taps, h.divisor, plain.data(), KvLaneSet::Plain);
                Symmetric9Signed(plainInPlace.data(), n, h.taps, h.divisor, plainInPlace.data(),
                                 KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    const KvLaneSet lanesSet = Symmetric9Lanes(set, h.taps, h.divisor);
                    Row lanes(size_t(n), 1);
                    Symmetric9Signed(in.data(), n, h.taps, h.divisor, lanes.data(), lanesSet);
                    EXPECT_EQ(lanes, plain) << "divisor " << h.divisor << ", set " << int(set);
                    // In place the lanes leave the row to the plain loop.
                    Row inPlace = in;
                    Symmetric9Signed(inPlace.data(), n, h.taps, h.divisor, inPlace.data(),
                                     lanesSet);
                    EXPECT_EQ(inPlace, plainInPlace) << "in place, divisor " << h.divisor;
                }
            }
            Row r[9];
            const Sample *rows[9];
            for (int32_t k = 0; k < 9; ++k) r[k] = rowOf(pattern, n, k), rows[k] = r[k].data();
            // The bilinear interpolation over one row three times, over
            // three different rows and over rows of 0xFFFF (20-bit sums).
            const Row full(size_t(n), 0xFFFF);
            for (int32_t k = 0; k < 3; ++k) {
                const Sample *const three[3] = {k < 2 ? rows[k] : full.data(),
                                                k < 2 ? rows[2 * k] : full.data(),
                                                k < 2 ? rows[4 * k] : full.data()};
                Row plain(size_t(n), 2);
                BilinearRowUnsigned(three[0], three[1], three[2], n, plain.data(),
                                    KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes(size_t(n), 1);
                    BilinearRowUnsigned(three[0], three[1], three[2], n, lanes.data(), set);
                    EXPECT_EQ(lanes, plain) << "bilinear " << k << ", set " << int(set);
                }
            }
            for (const auto &taps : vertical) {
                Row plain(size_t(n), 2);
                ChromaVertical9Signed(rows, n, taps, plain.data(), KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes(size_t(n), 1);
                    ChromaVertical9Signed(rows, n, taps, lanes.data(),
                                          ChromaVertical9Lanes(set, taps));
                    EXPECT_EQ(lanes, plain)
                        << "taps " << taps[0] << " " << taps[2] << ", set " << int(set);
                }
            }
            // The detail and sharpening filters by 2^type (type 6 and -1
            // divide by 1), with taps whose sums wrap.
            const std::array<int32_t, 7> detail[] = {
                {-1, -2, 3, 8, 3, -2, -1},
                {1 << 30, -7, 70000, -1, 5, INT32_MIN, 3},
                {-32768, -32768, 32767, -32768, 5, -1, -32768}};
            const std::array<int32_t, 4> sharpen[] = {
                {1, -2, -1, 4}, {1 << 29, -90000, 77, 3}, {-32768, 32767, -32768, -32768}};
            for (int32_t type : {0, 1, 4, 5, 6, -1}) {
                for (int32_t t = 0; t < 3; ++t) {
                    std::vector<std::array<Row, 3>> outs;
                    for (const KvLaneSet set : everyLaneSet()) {
                        std::array<Row, 3> to;
                        for (Row &row : to) row = Row(size_t(n), 7); // unwritten ends alike
                        const KvLaneSet detailSet = TapLanes(set, detail[t]);
                        Detail7Signed(in.data(), n, detail[t], type, to[0].data(), detailSet);
                        DetailVerticalUnsigned(rows, n, detail[t], type, to[1].data(), detailSet);
                        SharpenVerticalUnsigned(rows, n, sharpen[t], type, to[2].data(),
                                                TapLanes(set, sharpen[t]));
                        outs.push_back(to);
                    }
                    for (size_t v = 1; v < outs.size(); ++v)
                        for (size_t c = 0; c < 3; ++c)
                            EXPECT_EQ(outs[v][c], outs[0][c])
                                << "type " << type << ", kernel " << c << ", set " << v;
                }
            }
            // The fine 11-tap by every shift, the edge filter with and
            // without its outer taps and the colour matrix, with taps at the
            // ends of 16 bits and wrapping ones; the matrix's outputs apart
            // from its inputs, as the core has them, and over them.
            const std::array<int32_t, 11> fines[] = {
                {1 << 30, -3, 7, 70000, -9, 12, -9, INT32_MIN, 7, -3, 1},
                {-32768, -32768, 7, 32767, -9, 12, -9, -32768, 7, -3, 1}};
            const std::array<int32_t, 7> edges[] = {{11, 32, 53, 64, 53, 32, 11},
                                                    {0, 64, 128, -(1 << 30), 5, 0, 0},
                                                    {-32768, -32768, 32767, -32768, 0, 0, 0}};
            const std::array<int32_t, 12> matrices[] = {
                {1024, 0, 0, 0, 300, -700, 1 << 30, 9, INT32_MIN, 77, -5, 1 << 20},
                {32767, 32767, 32767, 32767, -32768, -32768, -32768, -32768, 1024, -300, 77, 0}};
            for (const auto &fine : fines) {
                for (int32_t shift : {0, 3, 31, 40, -2}) {
                    Row plain(size_t(n), 7);
                    Fine11Signed(in.data(), n, fine, shift, plain.data(), KvLaneSet::Plain);
                    for (const KvLaneSet set : vectorLaneSets()) {
                        Row lanes(size_t(n), 7);
                        Fine11Signed(in.data(), n, fine, shift, lanes.data(), TapLanes(set, fine));
                        EXPECT_EQ(lanes, plain)
                            << "shift " << shift << ", taps " << fine[0] << ", set " << int(set);
                    }
                }
            }
            for (const auto &taps : edges) {
                Row plain(size_t(n), 7);
                EdgeVerticalSigned(rows, n, taps, plain.data(), KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes(size_t(n), 7);
                    EdgeVerticalSigned(rows, n, taps, lanes.data(), EdgeVerticalLanes(set, taps));
                    EXPECT_EQ(lanes, plain) << "taps " << taps[0] << ", set " << int(set);
                }
            }
            for (const auto &matrix : matrices) {
                for (const bool inPlace : {false, true}) {
                    const auto develop = [&](Row(&to)[7], KvLaneSet set) {
                        for (int32_t c = 0; c < 7; ++c) to[c] = c < 4 ? r[c] : Row(size_t(n), 7);
                        ColourMatrixRow(to[0].data(), to[1].data(), to[2].data(), to[3].data(), n,
                                        matrix, to[inPlace ? 0 : 4].data(),
                                        to[inPlace ? 2 : 5].data(), to[inPlace ? 1 : 6].data(),
                                        TapLanes(set, matrix));
                    };
                    Row plainRows[7];
                    develop(plainRows, KvLaneSet::Plain);
                    for (const KvLaneSet set : vectorLaneSets()) {
                        Row lanesRows[7];
                        develop(lanesRows, set);
                        for (int32_t c = 0; c < 7; ++c)
                            EXPECT_EQ(lanesRows[c], plainRows[c])
                                << "row " << c << ", in place " << inPlace << ", m0 " << matrix[0]
                                << ", set " << int(set);
                    }
                }
            }
            // The limits in 16-bit lanes, within and beyond 16 bits, one
            // the wrong way round; the sum also of a row with itself; the
            // offsets within and beyond 16 bits, and ones that move the
            // limits to the ends of 16 bits.
            const struct {
                int32_t lo, hi;
            } limits[] = {{-8191, 8191}, {0, 1023}, {-32768, 32767}, {5, -5}, {-40000, 8191}};
            for (const auto &l : limits) {
                for (const int32_t offset : {0, 1000, -32768, 32767, 40000, -24576, 24576}) {
                    std::vector<std::array<Row, 4>> outs;
                    for (const KvLaneSet set : everyLaneSet()) {
                        std::array<Row, 4> to;
                        for (int32_t c = 0; c < 4; ++c) to[size_t(c)] = c == 3 ? r[5] : in;
                        const KvLaneSet clampSet = ClampLanes(set, l.lo, l.hi);
                        ClampSigned(to[0].data(), n, l.lo, l.hi, clampSet);
                        OffsetClampSigned(to[1].data(), n, offset, l.lo, l.hi,
                                          OffsetClampLanes(set, offset, l.lo, l.hi));
                        AddClampSigned(to[2].data(), r[3].data(), n, l.lo, l.hi, clampSet);
                        AddClampSigned(to[3].data(), to[3].data(), n, l.lo, l.hi, clampSet);
                        outs.push_back(to);
                    }
                    for (size_t v = 1; v < outs.size(); ++v)
                        for (size_t c = 0; c < 4; ++c)
                            EXPECT_EQ(outs[v][c], outs[0][c])
                                << "limits " << l.lo << " " << l.hi << ", offset " << offset
                                << ", kernel " << c << ", set " << v;
                }
            }
            // The sharpening 5-tap, its taps within and beyond 16 bits.
            const std::array<int32_t, 5> sharpen5[] = {{-3, 16, 32, 16, -3},
                                                       {-32768, 32767, -32768, 32767, -32768},
                                                       {1 << 30, 3, 0, 0, 7}};
            for (const auto &taps : sharpen5) {
                Row plain(size_t(n), 7);
                Sharpen5Signed(in.data(), n, taps, plain.data(), KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes(size_t(n), 7);
                    Sharpen5Signed(in.data(), n, taps, lanes.data(), TapLanes(set, taps));
                    EXPECT_EQ(lanes, plain) << "sharpen taps " << taps[0] << ", set " << int(set);
                }
            }
            // The level filter, also in place, on rows whose eighths pass
            // 32767.
            {
                std::vector<std::array<Row, 2>> outs;
                for (const KvLaneSet set : everyLaneSet()) {
                    std::array<Row, 2> to{Row(size_t(n), 7), in};
                    Level5Unsigned(in.data(), n, to[0].data(), set);
                    Level5Unsigned(to[1].data(), n, to[1].data(), set);
                    outs.push_back(to);
                }
                for (size_t v = 1; v < outs.size(); ++v)
                    for (size_t c = 0; c < 2; ++c)
                        EXPECT_EQ(outs[v][c], outs[0][c]) << "level, in place " << c;
            }
            // The edge curve over the whole row (-32768 included).
            {
                Row plain = in;
                OddCurveSigned(plain.data(), n, *edgeCurve, KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets()) {
                    Row lanes = in;
                    OddCurveSigned(lanes.data(), n, *edgeCurve, set);
                    EXPECT_EQ(lanes, plain) << "edge curve, set " << int(set);
                }
            }
            // The luminance 7-taps along and across, on unsigned samples,
            // along a row also in place.
            const std::array<int32_t, 7> lumaTaps[] = {
                {1, -2, 7, 20, 7, -2, 1},
                {-32768, 32767, -32768, 32767, -32768, 32767, -32768},
                {1 << 30, -7, 70000, -1, 5, INT32_MIN, 3}};
            for (const auto &taps : lumaTaps) {
                std::vector<std::array<Row, 3>> outs;
                for (const KvLaneSet set : everyLaneSet()) {
                    std::array<Row, 3> to;
                    for (size_t c = 0; c < 3; ++c) to[c] = c == 2 ? in : Row(size_t(n), 7);
                    const KvLaneSet lumaSet = TapLanes(set, taps);
                    LumaHorizontal7Unsigned(in.data(), n, taps, to[0].data(), lumaSet);
                    LumaVertical7Unsigned(rows, n, taps, to[1].data(), lumaSet);
                    LumaHorizontal7Unsigned(to[2].data(), n, taps, to[2].data(), lumaSet);
                    outs.push_back(to);
                }
                for (size_t v = 1; v < outs.size(); ++v)
                    for (size_t c = 0; c < 3; ++c)
                        EXPECT_EQ(outs[v][c], outs[0][c])
                            << "luma taps " << taps[0] << ", kernel " << c << ", set " << v;
            }
        }
    }
}

// The colour finish's lanes of every set the processor runs against its
// plain loop: random differences and luminances over the whole range,
// random tables, neutral and not, and parameters at their extremes
// (offsets, hue factors and gains whose products wrap, thresholds inside
// and beyond what the lanes take, which FinishLanes leaves to the plain
// loop), at widths around the lanes' block of 64.
TEST(Ja1RowKernels, FinishColourLanesMatchThePlainLoop) {
    std::mt19937 random(604);
    std::uniform_int_distribution<int32_t> sample(0, 0xFFFF);
    auto tone = std::make_unique<RgbToneCurve>();
    auto saturation = std::make_unique<SaturationCurve>();
    auto luma = std::make_unique<LumaToneCurve>();
    for (auto &v : *tone) v = int16_t(sample(random));
    // Saturation factors mostly near the curve's, every third over all of
    // 16 bits.
    for (size_t i = 0; i < saturation->size(); ++i)
        (*saturation)[i] = int16_t(i % 3 == 0 ? sample(random) : sample(random) % 4096 - 1024);
    for (auto &v : *luma) v = uint16_t(sample(random));
    ColourFinish plainTables;
    plainTables.rgbTone = tone.get();
    plainTables.saturation = saturation.get();
    plainTables.lumaTone = luma.get();
    std::vector<ColourFinish> finishes;
    for (bool neutral : {true, false}) {
        ColourFinish f = plainTables;
        f.neutral = neutral;
        finishes.push_back(f);
        f.rgbOffset = {300, -200, 9000};
        f.hue = {-40, 90, 17, -3};
        f.correctionA = 700;
        f.correctionB = -300;
        f.correctionThreshold = 20;
        f.gainCb = 1500;
        f.gainCr = 600;
        finishes.push_back(f);
        f.rgbOffset = {1 << 30, -(1 << 30), 0};
        f.hue = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX};
        f.correctionA = INT32_MIN;
        f.correctionB = INT32_MAX;
        f.correctionThreshold = -(1 << 25);
        f.gainCb = INT32_MAX;
        f.gainCr = -77777;
        finishes.push_back(f);
        f.rgbOffset = {INT32_MIN, INT32_MAX, 5};
        f.correctionThreshold = INT32_MAX;
        finishes.push_back(f);
    }
    for (int32_t n : {1, 63, 64, 65, 130, 3073}) {
        Row x1, x2, x3, y;
        for (int32_t x = 0; x < n; ++x) {
            x1.push_back(Sample(sample(random)));
            x2.push_back(Sample(sample(random)));
            x3.push_back(Sample(x % 5 == 0 ? 0x8000 : sample(random)));
            y.push_back(Sample(x % 7 == 0 ? 8191 + x % 3 : sample(random)));
        }
        for (size_t k = 0; k < finishes.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "width " << n << ", finish " << k);
            Row plain[3];
            for (int32_t c = 0; c < 3; ++c) plain[c] = Row(size_t(n), 2);
            FinishColourRow(x1.data(), x2.data(), x3.data(), y.data(), n, finishes[k],
                            plain[0].data(), plain[1].data(), plain[2].data(), KvLaneSet::Plain);
            for (const KvLaneSet set : vectorLaneSets()) {
                Row lanes[3];
                for (int32_t c = 0; c < 3; ++c) lanes[c] = Row(size_t(n), 1);
                FinishColourRow(x1.data(), x2.data(), x3.data(), y.data(), n, finishes[k],
                                lanes[0].data(), lanes[1].data(), lanes[2].data(),
                                FinishLanes(set, finishes[k]));
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(lanes[c], plain[c]) << "channel " << c << ", set " << int(set);
            }
        }
    }
}

} // namespace
