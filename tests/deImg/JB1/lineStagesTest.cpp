// The line stages in both precisions: white balance with exposure and the
// white point, grey through identity matrices, the chroma suppression
// levels, the neutral tone, the 8-bit colour row's lanes against its plain
// loop, false-colour suppression at a luminance edge, sharpening, the
// detail stages' lanes against their plain loops, and the rows the way back
// to RGB reads.
#include "JB1/lineProcessor.h"
#include "jb1LineSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace jb1_tests {
namespace {

// Gains 2.0 for red, 1.0 for green and 0.5 for blue on a row of equal
// samples: G R in even lines, B G in odd ones; exposure first, the white
// point last.
TEST(WhiteBalance, GainsBySiteExposureAndWhitePoint) {
    struct Case {
        Precision p;
        int32_t line, exposure, whitePoint;
        int32_t evenColumn, oddColumn;
    } cases[] = {
        {kPrecision8, 0, 0, 3300, 1000, 2000},      {kPrecision8, 1, 0, 3300, 500, 1000},
        {kPrecision8, 2, 0, 1500, 1000, 1500},      {kPrecision8, 0, -10, 3300, 500, 1000},
        {kPrecision16, 0, 0, 52800, 16000, 32000},  {kPrecision16, 3, 0, 52800, 8000, 16000},
        {kPrecision16, 0, 0, 20000, 16000, 20000},  {kPrecision16, 0, -10, 65535, 8000, 16000},
        {kPrecision16, 0, 20, 65535, 64000, 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.name << " line " << c.line << " e " << c.exposure);
        CLineProcessor lines;
        allocate(lines, 6, c.p);
        lines.SetWhitePoint(c.whitePoint);
        if (c.exposure != 0) {
            ASSERT_EQ(lines.ExposureTable(c.exposure, c.p.tableSize()), status::Ok);
        }
        const std::vector<uint16_t> row(6, 1000);
        ASSERT_EQ(lines.LoadLine(row.data()), status::Ok);
        const WhiteBalanceGains gains{1024, 512, 256};
        ASSERT_EQ(c.p.wide ? lines.ApplyWhiteBalance16(c.line, gains)
                           : lines.ApplyWhiteBalance8(c.line, gains),
                  status::Ok);
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(sampleAt(c.p, lines.row(Ring::Bayer, 10), x),
                      x % 2 == 0 ? c.evenColumn : c.oddColumn)
                << x;
    }
}

// A grey field through identity matrices, unit gains and linear tables
// stays grey: no chroma, and R = G = B in every output column the rings
// fill, also through the false-colour suppression and the sharpening.
TEST(LineStages, GreyThroughIdentityMatricesStaysGrey) {
    for (const Precision &p : kBothPrecisions) {
        for (bool filters : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.name << (filters ? " with filters" : ""));
            // Plane samples of 2100: the linear table of 4095 and 255 maps
            // them to floor(2100.5 x 255 / 4095) = 130; the 16-bit white
            // balance takes them as 16 x 2100, which its linear table keeps.
            const int32_t width = 24, grey = 2100, expected = p.wide ? 33600 : 130;
            CLineProcessor lines;
            allocate(lines, width, p);
            lines.SetWhitePoint(p.sampleMax());
            for (Channel c : {Channel::R, Channel::G, Channel::B})
                ASSERT_EQ(lines.ChannelGammaTable(c, p.sampleMax(), p.outMax(), 1.0), status::Ok);
            LineSettings settings;
            settings.chromaFilter = filters;
            settings.sharpen = filters ? SharpenSettings{16, 15, 16, 15, 10} : SharpenSettings{};
            const std::vector<uint16_t> row(static_cast<size_t>(width),
                                            static_cast<uint16_t>(grey));
            for (int32_t j = 0; j < 16; ++j) {
                runLine(lines, p, j, row.data(), settings);
                if (j >= 14) {
                    EXPECT_EQ(signedAt(lines.row(Ring::MedianCb, 1), 12), 0);
                    EXPECT_EQ(signedAt(lines.row(Ring::MedianCr, 1), 12), 0);
                    for (int32_t x = 9; x < width - 8; ++x) {
                        EXPECT_EQ(sampleAt(p, lines.row(Row::OutR), x), expected) << x;
                        EXPECT_EQ(sampleAt(p, lines.row(Row::OutG), x), expected) << x;
                        EXPECT_EQ(sampleAt(p, lines.row(Row::OutB), x), expected) << x;
                    }
                }
                lines.AdvanceLines();
            }
        }
    }
}

// Fixed table outputs (200, 100, 50 in 8 bits, 256 times that in 16) make
// the chroma constant; the level, from the table indices, scales it: the
// shadows from level 25 (16-bit: 6416) down, the highlights above 2047
// (16-bit: 0x7FFFF).
TEST(ColourToYcc, ChromaSuppressionByLevel) {
    struct Case {
        Precision p;
        int32_t input; // R = G = B
        int32_t cb, cr;
    } cases[] = {
        {kPrecision8, 0, -32, 40},
        {kPrecision8, 27, -42, 53},
        {kPrecision8, 28, -42, 54},
        {kPrecision8, 2184, -42, 54},
        {kPrecision8, 2185, -42, 53},
        {kPrecision8, 4095, -24, 30},
        {kPrecision16, 0, -8023, 10374},
        {kPrecision16, 427, -10700, 13836},
        {kPrecision16, 428, -10700, 13837},
        {kPrecision16, 34952, -10700, 13837},
        {kPrecision16, 34953, -10700, 13836},
        {kPrecision16, 65535, -6019, 7783},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.name << " input " << c.input);
        const int32_t scale = c.p.wide ? 256 : 1;
        CLineProcessor lines;
        allocate(lines, 4, c.p);
        // A white point of 0 makes a table hold its maximum everywhere.
        lines.SetWhitePoint(0);
        const int32_t levels[3] = {200, 100, 50};
        for (int32_t k = 0; k < 3; ++k)
            ASSERT_EQ(
                lines.ChannelGammaTable(Channel(k), c.p.tableSize() - 1, levels[k] * scale, 1.0),
                status::Ok);
        for (Ring ring : {Ring::R, Ring::G, Ring::B})
            fillRow(lines.row(ring, 7), 4, [&](int32_t) { return c.input; });
        ASSERT_EQ(c.p.wide ? lines.ColourToYcc16(identityColour())
                           : lines.ColourToYcc8(identityColour()),
                  status::Ok);
        EXPECT_EQ(sampleAt(c.p, lines.row(Ring::R, 7), 2), c.p.wide ? 31787 : 124);
        EXPECT_EQ(signedAt(lines.row(Ring::G, 7), 2), c.cb);
        EXPECT_EQ(signedAt(lines.row(Ring::B, 7), 2), c.cr);
    }
}

// The neutral tone leaves chroma unsuppressed: 8-bit through the gains
// alone ((gain x a) >> 13, 255 from index 4096 on), 16-bit through the
// tables.
TEST(ColourToYcc, NeutralToneHasNoChromaSuppression) {
    struct Case {
        Precision p;
        int32_t r, g, b, gain;
        int32_t y, cb, cr;
    } cases[] = {
        // Level 25: the shadow suppression would give Cr 1.
        {kPrecision8, 80, 0, 0, 512, 1, -1, 2},
        {kPrecision8, 3200, 1600, 800, 512, 124, -42, 54},
        // Index 4096 and more: 255.
        {kPrecision8, 2048, 2048, 2048, 1024, 255, 0, 0},
        {kPrecision8, 4095, 4095, 4095, 512, 255, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " gain " << c.gain);
        CLineProcessor lines;
        allocate(lines, 4, c.p);
        fillRow(lines.row(Ring::R, 7), 4, [&](int32_t) { return c.r; });
        fillRow(lines.row(Ring::G, 7), 4, [&](int32_t) { return c.g; });
        fillRow(lines.row(Ring::B, 7), 4, [&](int32_t) { return c.b; });
        ColourSettings colour = identityColour();
        colour.colourGain = {int16_t(c.gain), int16_t(c.gain), int16_t(c.gain)};
        ASSERT_EQ(lines.ColourToYccNeutral8(colour), status::Ok);
        EXPECT_EQ(signedAt(lines.row(Ring::R, 7), 1), c.y);
        EXPECT_EQ(signedAt(lines.row(Ring::G, 7), 1), c.cb);
        EXPECT_EQ(signedAt(lines.row(Ring::B, 7), 1), c.cr);
    }
    // 16-bit: the chroma of the constant tables at level 0, unscaled.
    CLineProcessor lines;
    allocate(lines, 4, kPrecision16);
    lines.SetWhitePoint(0);
    const int32_t levels[3] = {51200, 25600, 12800};
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(lines.ChannelGammaTable(Channel(k), 65535, levels[k], 1.0), status::Ok);
    ASSERT_EQ(lines.ColourToYccNeutral16(identityColour()), status::Ok);
    EXPECT_EQ(signedAt(lines.row(Ring::G, 7), 0), -10700);
    EXPECT_EQ(signedAt(lines.row(Ring::B, 7), 0), 13837);
}

// Luminance rows 0 .. 6 for `lines` lines, then the median chroma row 1;
// the stage runs after each line's rows are set, the rings advancing
// between lines so that its smoothed ring fills.
template <class Stage>
void runDetailLines(CLineProcessor &lines, int32_t width,
                    const std::function<int32_t(int32_t)> &luma, int32_t cb, int32_t cr,
                    Stage stage) {
    for (int32_t line = 0; line < 7; ++line) {
        for (int32_t k = 0; k < 7; ++k) fillRow(lines.row(Ring::R, k), width, luma);
        fillRow(lines.row(Ring::MedianCb, 1), width, [&](int32_t) { return cb; });
        fillRow(lines.row(Ring::MedianCr, 1), width, [&](int32_t) { return cr; });
        ASSERT_EQ(stage(), status::Ok);
        if (line < 6) lines.AdvanceLines();
    }
}

// A luminance step at column 16 fades chroma in its wedges (Cb < 0 with
// Cb / 4 <= Cr <= -Cb, or Cr < 0 with Cr / 2 <= Cb <= -Cr) in the columns
// beside the step; chroma outside the wedges and away from the step stays.
TEST(SuppressFalseColour, FadesWedgeChromaAtLuminanceEdges) {
    struct Case {
        int32_t cb, cr;
        bool inWedge;
    } cases[] = {
        {-40, 20, true}, {-40, -10, true}, {10, -30, true}, {40, 20, false}, {-40, 50, false}};
    for (const Precision &p : kBothPrecisions) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " Cb " << c.cb << " Cr " << c.cr);
            const int32_t width = 32, scale = p.wide ? 256 : 1;
            CLineProcessor lines;
            allocate(lines, width, p);
            runDetailLines(
                lines, width, [&](int32_t x) { return (x < 16 ? 20 : 220) * scale; }, c.cb * scale,
                c.cr * scale,
                [&] {
                    return p.wide ? lines.SuppressFalseColour16() : lines.SuppressFalseColour8();
                });
            const uint16_t *outCb = lines.row(Row::SuppressedCb),
                           *outCr = lines.row(Row::SuppressedCr);
            // Edge measure 800 at column 13 and 1000 at 15: A = 2400 and
            // 3200 in 8 bits (chroma x (4096 - A) / 4096), n the same in 16
            // bits (chroma x (65536 - n) / 65536).
            if (c.cb == -40 && c.cr == 20) {
                EXPECT_EQ(signedAt(outCb, 13), p.wide ? -9865 : -17);
                EXPECT_EQ(signedAt(outCr, 13), p.wide ? 4932 : 8);
                EXPECT_EQ(signedAt(outCb, 15), p.wide ? -9740 : -9);
                EXPECT_EQ(signedAt(outCr, 15), p.wide ? 4870 : 4);
            }
            for (int32_t x = 9; x <= 22; ++x) {
                const bool besideStep = x >= 13 && x <= 18;
                const bool faded = c.inWedge && besideStep;
                const int32_t cb = signedAt(outCb, x), cr = signedAt(outCr, x);
                if (faded) {
                    EXPECT_TRUE(std::abs(cb) < std::abs(c.cb * scale) || cb == 0) << x;
                    EXPECT_TRUE(std::abs(cr) < std::abs(c.cr * scale) || cr == 0) << x;
                } else {
                    EXPECT_EQ(cb, c.cb * scale) << x;
                    EXPECT_EQ(cr, c.cr * scale) << x;
                }
            }
        }
    }
}

// A vertical luminance step sharpened with horizontal weights (16, 15)
// darkens the dark side and brightens the bright one next to the step: the
// detail 124 x step, >> 5, times 16 x gain, >> 10. Flat columns, the
// columns the kernel does not reach, and everything at gain 0 keep the
// luminance.
TEST(Sharpen, StepOvershootsAndGainZeroLeavesLuminance) {
    for (const Precision &p : kBothPrecisions) {
        for (int16_t gain : {int16_t(2), int16_t(0)}) {
            SCOPED_TRACE(testing::Message() << p.name << " gain " << gain);
            const int32_t width = 32, dark = p.wide ? 12000 : 50, bright = p.wide ? 40000 : 150;
            const auto luma = [&](int32_t x) { return x < 16 ? dark : bright; };
            CLineProcessor lines;
            allocate(lines, width, p);
            const SharpenSettings s{31, 0, 16, 15, gain};
            runDetailLines(lines, width, luma, 0, 0,
                           [&] { return p.wide ? lines.Sharpen16(s) : lines.Sharpen8(s); });
            const uint16_t *out = lines.row(Row::Sharpened);
            if (gain != 0) {
                EXPECT_EQ(sampleAt(p, out, 15), p.wide ? 8609 : 37);
                EXPECT_EQ(sampleAt(p, out, 16), p.wide ? 43390 : 162);
            }
            // Flat around the column: 9 .. 12 and 19 .. 27 (the smoothed
            // row's first six columns are never written); out of the
            // kernel's reach: 0 .. 2 and 28 .. 31.
            for (int32_t x = 0; x < width; ++x) {
                const bool flat = (x >= 9 && x <= 12) || x >= 19 || x < 3;
                if (gain == 0 || flat) {
                    EXPECT_EQ(sampleAt(p, out, x), luma(x)) << x;
                }
            }
        }
    }
}

// The way back to RGB reads the sharpened luminance or row 3 of Y, and the
// suppressed or the median chroma, as it is told.
TEST(YccToRgb, ReadsTheRowsItIsTold) {
    for (const Precision &p : kBothPrecisions) {
        for (bool sharpened : {false, true}) {
            for (bool suppressed : {false, true}) {
                SCOPED_TRACE(testing::Message() << p.name << " " << sharpened << suppressed);
                const int32_t scale = p.wide ? 256 : 1;
                CLineProcessor lines;
                allocate(lines, 4, p);
                fillRow(lines.row(Ring::R, 3), 4, [&](int32_t) { return 100 * scale; });
                fillRow(lines.row(Row::Sharpened), 4, [&](int32_t) { return 50 * scale; });
                fillRow(lines.row(Row::SuppressedCr), 4, [&](int32_t) { return 100 * scale; });
                ASSERT_EQ(p.wide ? lines.YccToRgb16({sharpened, suppressed})
                                 : lines.YccToRgb8({sharpened, suppressed}),
                          status::Ok);
                const int32_t y = (sharpened ? 50 : 100) * scale;
                // Cr 100 adds (100 x 359) >> 8 = 140 to red and takes
                // (100 x 731) >> 10 = 71 from green (times 256 in 16 bits).
                const int32_t r =
                    suppressed ? std::min(y + (100 * scale * 359 >> 8), p.outMax()) : y;
                const int32_t g = suppressed ? std::max(y - (100 * scale * 731 >> 10), 0) : y;
                const int32_t b = suppressed ? y - (100 * scale * 5 >> 12) : y;
                EXPECT_EQ(sampleAt(p, lines.row(Row::OutR), 1), r);
                EXPECT_EQ(sampleAt(p, lines.row(Row::OutG), 1), g);
                EXPECT_EQ(sampleAt(p, lines.row(Row::OutB), 1), b);
            }
        }
    }
}

// The 8-bit colour row's lanes (each width) against its plain loop: samples over the
// whole i16 range and at the white point, matrices and gains over the whole
// i16 range (sums that wrap, indices and results beyond their limits),
// random tables, at widths around the lanes' block of 64.
TEST(ColourToYcc, LanesMatchThePlainLoop) {
    std::mt19937 random(306);
    std::uniform_int_distribution<int32_t> any(-32768, 32767), entry(0, 0xFFFF);
    std::vector<uint16_t> tableData[3];
    for (auto &t : tableData)
        for (int32_t i = 0; i < 4096; ++i) t.push_back(uint16_t(entry(random)));
    const uint16_t *const tables[3] = {tableData[0].data(), tableData[1].data(),
                                       tableData[2].data()};
    ColourSettings plausible;
    plausible.matrix1 = {128, 0, 0, 0, 128, 0, 0, 0, 128};
    plausible.colourGain = {512, 600, 700};
    plausible.matrix2x8 = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    ColourSettings extreme;
    for (auto &v : extreme.matrix1) v = int16_t(any(random));
    for (auto &v : extreme.colourGain) v = int16_t(any(random));
    for (auto &v : extreme.matrix2x8) v = int16_t(any(random));
    extreme.matrix1[0] = extreme.matrix1[1] = extreme.matrix1[2] = -32768;
    for (const ColourSettings &colour : {plausible, extreme}) {
        for (int32_t n : {1, 63, 64, 65, 200, 4082}) {
            SCOPED_TRACE(testing::Message() << "width " << n << ", gain " << colour.colourGain[0]);
            std::vector<int16_t> in[3];
            for (auto &row : in)
                for (int32_t x = 0; x < n; ++x)
                    row.push_back(int16_t(x % 9 == 0 ? 4095 : x % 11 == 0 ? -32768 : any(random)));
            std::vector<int16_t> plain[3] = {in[0], in[1], in[2]};
            ColourRowToYcc8(plain[0].data(), plain[1].data(), plain[2].data(), n, colour, tables,
                            KvLaneSet::Plain);
            for (const KvLaneSet form : vectorLaneSets()) {
                std::vector<int16_t> lanes[3] = {in[0], in[1], in[2]};
                ColourRowToYcc8(lanes[0].data(), lanes[1].data(), lanes[2].data(), n, colour,
                                tables, form);
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(lanes[c], plain[c]) << "set " << int(form) << " row " << c;
            }
        }
    }
}

// The 8-bit detail stages' lanes against their plain loops: luminance,
// kept smoothed rows and chroma over the whole i16 range, at its ends and
// plausible, kernel weights and gains extreme (sums that wrap, details
// past their limit) and plausible, at widths around the lanes' eight and
// four columns and the seven the kernels span. Each form starts from the
// same kept rows and must leave them, the smoothed rows it makes and its
// output alike.
TEST(DetailStages, LanesMatchThePlainLoops) {
    std::mt19937 random(1213);
    std::uniform_int_distribution<int32_t> any(-32768, 32767), plausible(0, 255), chroma(-128, 127);
    const SharpenSettings settings[] = {
        {31, 0, 16, 15, 2}, {-32768, 32767, 32767, -32768, 32767}, {5, -7, 0, 9, -32768}};
    enum class Values { Plausible, Any, Ends };
    for (Values values : {Values::Plausible, Values::Any, Values::Ends}) {
        const auto value = [&](bool isChroma) -> int16_t {
            switch (values) {
            case Values::Plausible: return int16_t(isChroma ? chroma(random) : plausible(random));
            case Values::Any: return int16_t(any(random));
            case Values::Ends: return int16_t(random() % 2 != 0 ? -32768 : 32767);
            }
            return 0;
        };
        for (int32_t width : {1, 7, 8, 9, 12, 13, 15, 16, 17, 21, 64, 4082}) {
            const auto row = [&](bool isChroma) {
                std::vector<int16_t> r(size_t(width) + 3);
                for (int16_t &v : r) v = value(isChroma);
                return r;
            };
            std::vector<int16_t> luma[7], ring[7], cb = row(true), cr = row(true);
            for (auto &r : luma) r = row(false);
            for (auto &r : ring) r = row(false);
            const std::vector<int16_t> column = row(false);
            struct Result {
                std::vector<int16_t> ring6, column, out, outCb, outCr;
                bool operator==(const Result &o) const {
                    return ring6 == o.ring6 && column == o.column && out == o.out &&
                           outCb == o.outCb && outCr == o.outCr;
                }
            };
            const auto run = [&](KvLaneSet form, const SharpenSettings &s, bool suppress) {
                std::vector<int16_t> ownRing[7], ownColumn = column;
                DetailRows<int16_t> rows{};
                for (int32_t k = 0; k < 7; ++k) {
                    ownRing[k] = ring[k];
                    rows.y[k] = luma[k].data();
                    rows.ring[k] = ownRing[k].data();
                }
                rows.column = ownColumn.data();
                Result r;
                r.out.assign(size_t(width), 0);
                r.outCb.assign(size_t(width), 0);
                r.outCr.assign(size_t(width), 0);
                if (suppress)
                    SuppressFalseColourRow8(rows, width, cb.data(), cr.data(), r.outCb.data(),
                                            r.outCr.data(), form);
                else
                    SharpenRow8(rows, width, s, r.out.data(), form);
                r.ring6 = ownRing[6];
                r.column = ownColumn;
                return r;
            };
            for (const SharpenSettings &s : settings) {
                for (bool suppress : {false, true}) {
                    const Result plain = run(KvLaneSet::Plain, s, suppress);
                    for (const KvLaneSet form : vectorLaneSets()) {
                        SCOPED_TRACE(testing::Message()
                                     << "set " << int(form)
                                     << (suppress ? " suppression" : " sharpening") << ", width "
                                     << width << ", values " << int(values) << ", gain "
                                     << s.sharpGain);
                        EXPECT_TRUE(run(form, s, suppress) == plain);
                    }
                }
            }
        }
    }
}

// The 8-bit white balance in lanes against its plain loop: samples over
// the whole i16 range, gains extreme (products that wrap) and plausible,
// no exposure table or tables of one, a few and 4096 random entries, white
// points below zero, plausible and beyond what a row holds, both parities,
// at widths around the lanes' four and eight.
TEST(WhiteBalance, LanesMatchThePlainLoop) {
    std::mt19937 random(512);
    std::uniform_int_distribution<int32_t> any(-32768, 32767), entry(0, 0xFFFF);
    const WhiteBalanceGains gainSets[] = {{1024, 512, 256}, {-32768, 32767, -1}};
    for (int32_t tableSize : {0, 1, 37, 4096}) {
        std::vector<uint16_t> table(static_cast<size_t>(tableSize));
        for (uint16_t &e : table) e = uint16_t(entry(random));
        for (int32_t width : {1, 3, 4, 5, 8, 9, 17, 4082}) {
            std::vector<int16_t> in(static_cast<size_t>(width));
            for (int16_t &v : in) v = int16_t(any(random));
            in[0] = -32768;
            in[size_t(width - 1)] = 32767;
            for (const WhiteBalanceGains &gains : gainSets)
                for (int32_t whitePoint : {-5, 3300, 100000})
                    for (int32_t line : {0, 1}) {
                        const auto run = [&](KvLaneSet form) {
                            std::vector<int16_t> row = in;
                            WhiteBalanceRow8(row.data(), width, line, gains,
                                             tableSize == 0 ? nullptr : table.data(), tableSize,
                                             whitePoint, form);
                            return row;
                        };
                        const std::vector<int16_t> plain = run(KvLaneSet::Plain);
                        for (const KvLaneSet form : vectorLaneSets())
                            EXPECT_EQ(run(form), plain)
                                << "set " << int(form) << ", table " << tableSize << ", width "
                                << width << ", gain " << gains.r << ", white point " << whitePoint
                                << ", line " << line;
                    }
        }
    }
}

// The 8-bit way back to RGB in lanes against its plain loop: luminance and
// chroma over the whole i16 range and at its ends (results far past both
// limits), at widths around the lanes' four and eight.
TEST(YccToRgb, LanesMatchThePlainLoop) {
    std::mt19937 random(359);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    for (int32_t width : {1, 3, 4, 5, 7, 8, 9, 15, 17, 4082}) {
        std::vector<int16_t> in[3];
        for (auto &row : in)
            for (int32_t x = 0; x < width; ++x)
                row.push_back(int16_t(x % 5 == 0 ? -32768 : x % 7 == 0 ? 32767 : any(random)));
        const auto run = [&](KvLaneSet form) {
            std::vector<int16_t> out[3];
            for (auto &row : out) row.assign(size_t(width), 0);
            YccRowToRgb8(in[0].data(), in[1].data(), in[2].data(), width, out[0].data(),
                         out[1].data(), out[2].data(), form);
            return std::vector<std::vector<int16_t>>{out[0], out[1], out[2]};
        };
        const auto plain = run(KvLaneSet::Plain);
        for (const KvLaneSet form : vectorLaneSets())
            EXPECT_EQ(run(form), plain) << "set " << int(form) << ", width " << width;
    }
}

} // namespace
} // namespace jb1_tests
