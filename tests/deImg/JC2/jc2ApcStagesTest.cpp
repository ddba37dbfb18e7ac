// JC2's detail stages over fixed planes, worked by hand: the integer lookup
// table with its segment ends kept inside the table, the coring lookup,
// BC-APC's table (its zero part beyond 1023) and its coring signal, H-APC's
// wide band-pass in plane 0 with its zero columns, V-APC's smoothing and
// R-APC's own plane-1 codes and negative weights, the lookup's lanes
// against its plain loop, with the refusals and a stage switched off.
#include "JC2/jc2ApcStages.h"

#include "JC1/jc1ApcStages.h"
#include "jc2StageSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace jc2_tests {
namespace {

using Lines = std::vector<int32_t>;

std::vector<int16_t> lutOf(const ApcLutSpec &s) {
    std::vector<int16_t> t(kApcLutEntries, int16_t(0x7777));
    BuildApcLut(s, t.data());
    return t;
}

TEST(Jc2ApcLut, SegmentsByHand) {
    struct Entry {
        int32_t k, value;
    };
    struct Case {
        const char *what;
        ApcLutSpec s;
        std::vector<Entry> entries;
    } cases[] = {
        // e1 32, e2 64: 8k / 8 / 4; (16 (k - 32)) / 8 + 64, / 4; (8192 (k -
        // 64)) / 4096 + 96, / 4.
        {"three segments",
         {1, 4, 1, 8, 2, 2, 4096, 3},
         {{10, 2}, {31, 7}, {32, 16}, {40, 20}, {64, 24}, {100, 42}, {16383, 8183}}},
        // Division toward zero: -80 / 8 = -10, / 4 = -2.
        {"negative slope", {1, -4, 1, 8, 2, 2, 4096, 3}, {{10, -2}, {31, -7}}},
        // 32000 + 2 (k - 64) kept to 16 bits: 33872 - 65536 = -31664, / 4.
        {"sixteen-bit wrap", {1, 4, 1, 8, 2, 2, 4096, 1000}, {{1000, -7916}}},
        // 32 x 512 is the table's size; 513 (and more) stops there too.
        {"first end 512", {1, 4, 512, 0, 0, 0, 0, 0}, {{16383, 4095}}},
        {"first end 513", {1, 4, 513, 0, 0, 0, 0, 0}, {{16383, 4095}}},
        {"second end 600", {1, 4, 1, 8, 2, 600, 0, 0}, {{16383, (16 * 16351 / 8 + 64) / 4}}},
        // A negative first end (e1 = -96): the second segment starts at 0,
        // its line from e1: (16 x 96) / 8 + 64 = 256, / 4; (16 x 159) / 8 +
        // 64 = 382, / 4.
        {"negative first end", {1, 4, -3, 8, 2, 2, 4096, 3}, {{0, 64}, {63, 95}}},
        // e1 = -32, e2 = 320: (128 x 32) / 8 = 512, / 4; (128 x 132) / 8 =
        // 2112, / 4.
        {"negative first end, second from 0", {1, 0, -1, 64, 0, 10, 0, 0}, {{0, 128}, {100, 528}}},
        // e2 = -32 below e1 = 32: the third segment starts at 32, its line
        // from e2: (8192 x 64) / 4096 + 96 = 224, / 4.
        {"negative second end", {1, 4, 1, 8, 2, -1, 4096, 3}, {{31, 7}, {32, 56}}},
        // e1 = -1048576: 2 x 32767 x (k + 1048576) passes 32 bits and wraps
        // before the division (k = 1: -2031618 / 8 = -253952, whose low 16
        // bits are 8192, / 4).
        {"first end far below 0",
         {1, 0, -32768, 32767, 0, 10, 0, 0},
         {{0, 0}, {1, 2048}, {100, 8185}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> t = lutOf(c.s);
        for (const Entry &e : c.entries) EXPECT_EQ(t[size_t(e.k)], e.value) << e.k;
    }
}

TEST(Jc2ApcLut, CoringLookupByHand) {
    // T[k] = k, T[0] = 7 and T[16383] = 9999 to show where a lookup lands.
    std::vector<int16_t> t(kApcLutEntries);
    for (int32_t k = 0; k < kApcLutEntries; ++k) t[size_t(k)] = int16_t(k);
    t[0] = 7;
    t[16383] = 9999;
    struct Case {
        const char *what;
        int32_t s, m, strength, d;
    } cases[] = {
        {"no coring", 400, 0, 8, 100},
        {"no coring, negative", -400, 0, 8, -100},
        {"cored", 400, 30, 8, 70},
        {"cored, negative", -401, 30, 8, -70},
        {"coring beyond the detail", 400, 500, 8, 7},
        {"coring beyond the detail, negative", -400, 500, 8, -7},
        {"quotient 16383", 65532, 0, 8, 9999},
        {"quotient beyond", 100000000, 0, 8, 9999},
        {"quotient -16384", -65536, 0, 8, -9999},
        {"quotient below", INT32_MIN, 0, 8, -9999},
        // A strength of 65535 reads as -1: (-80) / 8 widens the magnitude.
        {"strength 65535", 400, 80, int16_t(0xFFFF), 110},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t d = 0;
        ApplyApcLut(1, t.data(), &c.s, &d, &c.m, 8, c.strength, KvLaneSet::Plain);
        EXPECT_EQ(d, c.d);
    }
}

// The lookup's lanes against its plain loop: details and coring at the
// ends of 32 bits and random over them, strengths whose products wrap, both
// divisors that have lanes and one that has none, at widths that leave
// tails for four and eight lanes (a divisor without lanes given the plain
// loop, as apcLutLanes has it).
TEST(Jc2ApcLut, LanesMatchThePlainLoop) {
    std::mt19937 random(8);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-70000, 70000);
    std::vector<int16_t> t(kApcLutEntries);
    for (int16_t &v : t) v = int16_t(any(random));
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, -131072, 131071};
    std::uniform_int_distribution<int32_t> tiny(-15, 15);
    for (int32_t w : {1, 3, 4, 5, 8, 9, 15, 33}) {
        // Pattern 3: details the coring mostly takes whole, so that whole
        // vectors of indexes are 0.
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            std::vector<int32_t> s, m;
            for (int32_t x = 0; x < w; ++x) {
                s.push_back(pattern == 0   ? extremes[size_t(x) % 7]
                            : pattern == 1 ? any(random)
                            : pattern == 2 ? near(random)
                                           : tiny(random));
                m.push_back(pattern == 0   ? extremes[size_t(x + 3) % 7]
                            : pattern == 1 ? any(random)
                            : pattern == 2 ? near(random) / 64
                                           : tiny(random) + 16);
            }
            for (int32_t divisor : {2, 8, 16}) {
                for (int32_t strength : {8, 0, -1, INT16_MIN, INT16_MAX}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << w << ", pattern " << pattern << ", divisor "
                                 << divisor << ", strength " << strength);
                    std::vector<int32_t> plain(size_t(w), 5);
                    ApplyApcLut(w, t.data(), s.data(), plain.data(), m.data(), divisor, strength,
                                KvLaneSet::Plain);
                    for (KvLaneSet set : vectorLaneSets()) {
                        std::vector<int32_t> lanes(size_t(w), 5);
                        ApplyApcLut(w, t.data(), s.data(), lanes.data(), m.data(), divisor,
                                    strength, apcLutLanes(set, divisor));
                        EXPECT_EQ(lanes, plain) << "lane set " << int(set);
                    }
                }
            }
        }
    }
}

TEST(Jc2BcApcTable, SegmentsAndTheZeroPartByHand) {
    std::array<int16_t, 9> t = {100, 32, 200, 64, 300, -64, 400, 128, 0};
    std::vector<int16_t> table(kBcApcBuffer, int16_t(0x5555));
    BuildBcApcTable(t, table.data());
    // Doubled: 100 + 10; 200; 200 + 36; 300 - 44; 400 + 511.
    EXPECT_EQ(table[10], 220);
    EXPECT_EQ(table[64], 400);
    EXPECT_EQ(table[100], 472);
    EXPECT_EQ(table[300], 512);
    EXPECT_EQ(table[1023], 1822);
    EXPECT_EQ(table[1024], 0);
    EXPECT_EQ(table[8191], 0);
    // t8 32: (110 x 32 >> 6) x 2; a negative slope shifts toward minus
    // infinity: 300 + (-3 >> 6) = 299.
    t[8] = 32;
    t[5] = -3;
    BuildBcApcTable(t, table.data());
    EXPECT_EQ(table[10], 110);
    EXPECT_EQ(table[257], (299 * 32 >> 6) * 2);
}

// A row whose first word is 1, with identity tables (s1 16, s2 512: T[k]
// = k) at the given lookup bytes, strength 1.
StageSettings detailRow(std::initializer_list<uint32_t> specBytes) {
    StageSettings s;
    put(s.apcParamRow, 0, 1);
    for (uint32_t byte : specBytes) {
        put(s.apcParamRow, byte, 1);
        put(s.apcParamRow, byte + 2, 16);
        put(s.apcParamRow, byte + 4, 512);
    }
    return s;
}

Lines impulse(int32_t width, int32_t at, int32_t value) {
    Lines l(size_t(width), 0);
    l[size_t(at)] = value;
    return l;
}

struct HApcGraph {
    HApcGraph(const StageSettings &given, const Lines &p, int32_t coring)
        : settings(given),
          yMix(kKindYMix, int32_t(p.size()), 3,
               [p](int32_t x, int32_t, int32_t plane) { return plane == 1 ? p[size_t(x)] : 0; }),
          bc(kKindBcApc, int32_t(p.size()), 2,
             [coring](int32_t, int32_t, int32_t plane) { return plane == 1 ? coring : 0; }),
          hApc("H-APC Procs", int32_t(p.size()), 1, 4, settings) {
        connect(hApc, {&yMix, &bc});
    }
    StageSettings settings;
    FixedLines yMix, bc;
    CHApcComp hApc;
};

TEST(Jc2HApc, WideBandPassInPlaneZeroAndZeroEnds) {
    // An impulse of 64 at column 5 of 10. Wide (plane 0): x 3: -512 / 16, x
    // 4 and 6: -64 / 16, x 5: 1024 / 16, each / 4 through T[k] = k. Narrow
    // (plane 1): x 3: -64 / 4, x 5: 128 / 4, / 4 through T[k] = 2 k.
    StageSettings s = detailRow({20, 36});
    put(s.apcParamRow, 38, 32);
    struct Case {
        const char *what;
        int32_t coring;
        Lines wide, narrow;
    } cases[] = {
        {"no coring", 0, {0, 0, 0, -8, -1, 16, -1, 0, 0, 0}, {0, 0, 0, -8, 0, 16, 0, 0, 0, 0}},
        // Coring 8 x 1 / 8 = 1 off each magnitude.
        {"coring 8", 8, {0, 0, 0, -7, 0, 15, 0, 0, 0, 0}, {0, 0, 0, -6, 0, 14, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HApcGraph g(s, impulse(10, 5, 64), c.coring);
        ASSERT_EQ(g.hApc.Start(0), 0);
        EXPECT_EQ(lineOf(g.hApc, 0, 0), c.wide);
        EXPECT_EQ(lineOf(g.hApc, 0, 1), c.narrow);
    }
}

TEST(Jc2HApc, BandPassesSwappedAgainstTheOlderStage) {
    // An impulse of 1024 at column 5 of 10 through both stages. The older
    // stage (table 2 k, quotient / 16) has the narrow band-pass in plane 0
    // over columns 2..7 and the wide one in plane 1; JC2 (table k, quotient
    // / 4) the wide one in plane 0 and the narrow one in plane 1, both over
    // columns 3..6.
    const Lines p = impulse(10, 5, 1024);
    kv::img::jc1::StageSettings older;
    kv::img::jc1::ApcRowSettings &row = older.apcRows[kv::img::jc1::levelRow(0)];
    row.hApcCheck = 32;
    for (auto curve : {kv::img::jc1::kHApcCurve0, kv::img::jc1::kHApcCurve1}) {
        row.curves[curve].kneeA = 5000;
        row.curves[curve].kneeB = 5000;
        row.curves[curve].slope1 = 5; // 1.0
    }
    older_tests::FixedLinesOf<kv::img::jc1::CComponent> yMix(
        kKindYMix, 10, 2,
        [p](int32_t x, int32_t, int32_t plane) { return plane == 1 ? p[size_t(x)] : 0; });
    kv::img::jc1::CHApcComp jc1("H-APC Procs", 10, 1, 4, older);
    ASSERT_EQ(jc1.AddInput(&yMix), 0);
    ASSERT_EQ(jc1.Start(0), 0);
    const Lines jc1Narrow = lineOf(jc1, 0, 0), jc1Wide = lineOf(jc1, 0, 1);
    EXPECT_EQ(jc1Narrow, (Lines{0, 0, 0, -32, 0, 64, 0, -32, 0, 0}));
    EXPECT_EQ(jc1Wide, (Lines{0, 0, 0, -32, -8, 64, -8, 0, 0, 0}));

    HApcGraph g(detailRow({20, 36}), p, 0);
    ASSERT_EQ(g.hApc.Start(0), 0);
    // JC2's plane 0 reaches columns 4 and 6 as the older plane 1 does:
    // (8 (2 P - P[x-2] - P[x+2]) - P[x-1] - P[x+1] + P[x-3] + P[x+3]) / 16,
    // then / 4. Its plane 1 is twice the older plane 0 (the tables differ
    // by 2 and the quotients by 4) without column 7.
    Lines narrow = jc1Narrow;
    for (int32_t &v : narrow) v *= 2;
    narrow[7] = 0;
    EXPECT_EQ(lineOf(g.hApc, 0, 0), (Lines{0, 0, 0, -128, -16, 256, -16, 0, 0, 0}));
    EXPECT_EQ(lineOf(g.hApc, 0, 1), narrow);
}

TEST(Jc2HApc, SwitchedOffOrRefused) {
    {
        HApcGraph g(detailRow({20, 36}), impulse(10, 5, 64), 0);
        g.hApc.setEnabled(0);
        ASSERT_EQ(g.hApc.Start(0), 0);
        EXPECT_EQ(lineOf(g.hApc, 0, 0), Lines(10, 0));
    }
    {
        StageSettings neutral = detailRow({20, 36});
        neutral.develop.neutral = 1;
        HApcGraph g(neutral, impulse(10, 5, 64), 0);
        ASSERT_EQ(g.hApc.Start(0), 0);
        EXPECT_EQ(lineOf(g.hApc, 0, 0), Lines(10, 0));
    }
    {
        // The second lookup's strength is 0.
        HApcGraph g(detailRow({20}), impulse(10, 5, 64), 0);
        EXPECT_EQ(g.hApc.Start(0), 96);
    }
    {
        StageSettings s = detailRow({20, 36});
        FixedLines yMix(kKindYMix, 10, 3, [](int32_t, int32_t, int32_t) { return 0; });
        CHApcComp noCoring("h", 10, 1, 4, s);
        connect(noCoring, {&yMix});
        EXPECT_EQ(noCoring.Start(0), 96);
    }
}

// Kind 37 lines: `centre` on line 0, 0 on every other line.
FixedLines notchLines(const Lines &centre) {
    return FixedLines(
        kKindHNotchLpf, int32_t(centre.size()), 1,
        [centre](int32_t x, int32_t line, int32_t) { return line == 0 ? centre[size_t(x)] : 0; });
}

StageSettings bcSettings() {
    StageSettings s;
    put(s.apcParamRow, 0, 1);
    // Flat table 100 (doubled: 200), check word, index limit 500, band
    // factor 0, reduced factor 4.
    for (uint32_t k : {0u, 2u, 4u, 6u}) put(s.apcParamRow, 150 + 2 * k, 100);
    put(s.apcParamRow, 168, 1);
    put(s.apcParamRow, 170, 500);
    put(s.apcParamRow, 172, 0);
    put(s.apcParamRow, 174, 4);
    return s;
}

TEST(Jc2BcApc, CoringSignalByHand) {
    // Step 1 on line 0: (2 x 2 x 64) >> 3 = 32 at column 4. Band-pass b =
    // {0, 0, -16, 0, 32, 0, -32, 0}; levels s = -4, -4, 4, 4, 0, 0, 0, -16.
    // Luminance indexes 0 (from -100), 0, 10, 600, 0, 0, 0, 2000.
    const Lines luma = {0, -100, 640, 38400, 0, 0, 0, 128000};
    StageSettings s = bcSettings();
    FixedLines notch = notchLines(impulse(8, 4, 64));
    FixedLines chroma(kKindChromaSuppress, 8, 3, [luma](int32_t x, int32_t, int32_t p) {
        return p == 2 ? luma[size_t(x)] : 0;
    });
    CBCApcComp bc("BC-APC Procs", 8, 1, 4, s);
    connect(bc, {&notch, &chroma});
    ASSERT_EQ(bc.Start(0), 0);
    EXPECT_EQ(bc.kind(), 24);
    EXPECT_EQ(lineOf(bc, 0, 0), (Lines{0, 0, -16, 0, 32, 0, -32, 0}));
    // s > 0 at columns 2 and 3: reduced (4 x 200 >> 3) at index 10, not at
    // index 600; index 2000 reads the buffer's zero part.
    EXPECT_EQ(lineOf(bc, 0, 1), (Lines{200, 200, 100, 200, 200, 200, 200, 0}));
}

// The BC-APC line in lanes against its plain loop: seven lines at the ends
// of 32 bits, random over them and near the sample range, luminance whose
// index leaves the table at both ends, limits and factors at the ends of 16
// bits, at widths that leave tails for four and eight lanes (the ends
// one-sided, below four no band at all).
TEST(Jc2BcApc, LineLanesMatchThePlainLoop) {
    std::mt19937 random(37);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-20000, 600000);
    std::vector<int16_t> table(kBcApcBuffer);
    for (int16_t &v : table) v = int16_t(any(random));
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 1 << 19, -(1 << 19), 524287, 64};
    struct Factors {
        int32_t limit, band, reduced;
    } factors[] = {
        {1000, 8, 4}, {-1, INT16_MIN, INT16_MAX}, {8191, INT16_MAX, INT16_MIN}, {0, 0, 1}};
    for (int32_t w : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 19, 37}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            std::vector<Lines> lines(8);
            for (int32_t x = 0; x < w; ++x)
                for (size_t k = 0; k < lines.size(); ++k)
                    lines[k].push_back(pattern == 0   ? extremes[(size_t(x) + 2 * k) % 9]
                                       : pattern == 1 ? any(random)
                                                      : near(random));
            const int32_t *const l[7] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                         lines[3].data(), lines[4].data(), lines[5].data(),
                                         lines[6].data()};
            for (const Factors &f : factors) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", pattern " << pattern << ", limit " << f.limit);
                std::vector<Lines> plain(2, Lines(size_t(w), 5));
                BcApcLine(w, l, lines[7].data(), table.data(), f.limit, f.band, f.reduced,
                          plain[0].data(), plain[1].data(), KvLaneSet::Plain);
                for (KvLaneSet set : vectorLaneSets()) {
                    std::vector<Lines> lanes(2, Lines(size_t(w), 5));
                    BcApcLine(w, l, lines[7].data(), table.data(), f.limit, f.band, f.reduced,
                              lanes[0].data(), lanes[1].data(), set);
                    EXPECT_EQ(lanes, plain) << "lane set " << int(set);
                }
            }
        }
    }
}

// The V-APC and H-APC band-passes in every lane set against the plain
// loops: lines at the ends of 32 bits and random over them, each V-APC
// code with a band-pass and two without, at widths that leave tails for
// four and eight lanes (the ends taken as they are, a fill checked under
// H-APC's zeros).
TEST(Jc2VApc, BandPassLanesMatchThePlainLoops) {
    std::mt19937 random(23);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-70000, 70000);
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 1 << 28, -(1 << 29)};
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 9, 12, 13, 19, 37}) {
        for (int32_t pattern = 0; pattern < 3; ++pattern) {
            std::vector<Lines> lines(7);
            for (int32_t x = 0; x < w; ++x)
                for (size_t k = 0; k < lines.size(); ++k)
                    lines[k].push_back(pattern == 0   ? extremes[(size_t(x) + 3 * k) % 7]
                                       : pattern == 1 ? any(random)
                                                      : near(random));
            const int32_t *const l[7] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                         lines[3].data(), lines[4].data(), lines[5].data(),
                                         lines[6].data()};
            for (int32_t code : {0, 5, 3, -1}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << ", pattern " << pattern << ", code " << code);
                const auto run = [&](KvLaneSet set) {
                    Lines v(size_t(w), 5), out(size_t(w), 5);
                    VApcLine(w, code, l, v.data(), out.data(), set);
                    return out;
                };
                const Lines plain = run(KvLaneSet::Plain);
                for (KvLaneSet set : vectorLaneSets())
                    EXPECT_EQ(run(set), plain) << "lane set " << int(set);
            }
            SCOPED_TRACE(testing::Message() << "H-APC, width " << w << ", pattern " << pattern);
            const auto band = [&](KvLaneSet set) {
                std::vector<Lines> out(2, Lines(size_t(w), 5));
                HApcBandLine(w, lines[3].data(), out[0].data(), out[1].data(), set);
                return out;
            };
            const std::vector<Lines> plain = band(KvLaneSet::Plain);
            EXPECT_EQ(plain[0].front(), 0);
            EXPECT_EQ(plain[1].back(), 0);
            for (KvLaneSet set : vectorLaneSets())
                EXPECT_EQ(band(set), plain) << "lane set " << int(set);
        }
    }
}

// H-APC's line in one pass against its band-passes then its two lookups,
// all plain: YMIX lines at the ends of 32 bits, random over them, near the
// sample range and small enough for the coring to take whole, coring
// random and small, strengths whose products wrap, at widths below, at
// and beyond the fourteen the lanes need, with tails.
TEST(Jc2HApc, LineInOnePassMatchesTheBandPassesThenTheLookups) {
    std::mt19937 random(41);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-70000, 70000),
        tiny(-20, 20), coring(0, 300);
    std::vector<int16_t> tables[2] = {std::vector<int16_t>(kApcLutEntries),
                                      std::vector<int16_t>(kApcLutEntries)};
    for (std::vector<int16_t> &t : tables)
        for (int16_t &v : t) v = int16_t(any(random));
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 1 << 28, -(1 << 29)};
    for (int32_t w : {1, 3, 6, 7, 13, 14, 15, 21, 22, 30, 37}) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            Lines p, m;
            for (int32_t x = 0; x < w; ++x) {
                p.push_back(pattern == 0   ? extremes[size_t(x) % 7]
                            : pattern == 1 ? any(random)
                            : pattern == 2 ? near(random)
                                           : tiny(random));
                m.push_back(pattern == 1 ? any(random) : coring(random));
            }
            for (const int32_t strength : {8, -1, int32_t(INT16_MAX)}) {
                SCOPED_TRACE(testing::Message() << "width " << w << ", pattern " << pattern
                                                << ", strength " << strength);
                std::vector<Lines> plain(2, Lines(size_t(w), 5));
                HApcBandLine(w, p.data(), plain[0].data(), plain[1].data(), KvLaneSet::Plain);
                ApplyApcLut(w, tables[0].data(), plain[0].data(), plain[0].data(), m.data(), 8,
                            strength, KvLaneSet::Plain);
                ApplyApcLut(w, tables[1].data(), plain[1].data(), plain[1].data(), m.data(), 8, 3,
                            KvLaneSet::Plain);
                for (KvLaneSet set : testing_support::everyLaneSet()) {
                    std::vector<Lines> line(2, Lines(size_t(w), 5));
                    HApcLine(w, p.data(), m.data(), tables[0].data(), strength, tables[1].data(), 3,
                             line[0].data(), line[1].data(), set);
                    EXPECT_EQ(line, plain) << "lane set " << int(set);
                }
            }
        }
    }
}

// V-APC's line through its lookup in one pass against VApcLine then the
// lookup, all plain: lines at the ends of 32 bits, random over them, near
// the sample range and small enough for the coring to take whole, each
// code with a band-pass and one without, at widths below, at and beyond
// the twelve the lanes need, with tails.
TEST(Jc2VApc, LineThroughTheLookupInOnePassMatchesTheTwoSteps) {
    std::mt19937 random(43);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-70000, 70000),
        tiny(-6, 6), coring(0, 300);
    std::vector<int16_t> table(kApcLutEntries);
    for (int16_t &v : table) v = int16_t(any(random));
    const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 1 << 28, -(1 << 29)};
    for (int32_t w : {1, 2, 5, 11, 12, 13, 19, 20, 37}) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            std::vector<Lines> lines(8);
            for (int32_t x = 0; x < w; ++x) {
                for (size_t k = 0; k < 7; ++k)
                    lines[k].push_back(pattern == 0   ? extremes[(size_t(x) + 3 * k) % 7]
                                       : pattern == 1 ? any(random)
                                       : pattern == 2 ? near(random)
                                                      : tiny(random));
                lines[7].push_back(pattern == 1 ? any(random) : coring(random));
            }
            const int32_t *const l[7] = {lines[0].data(), lines[1].data(), lines[2].data(),
                                         lines[3].data(), lines[4].data(), lines[5].data(),
                                         lines[6].data()};
            const int32_t *m = lines[7].data();
            for (int32_t code : {0, 5, 3}) {
                for (const int32_t strength : {8, int32_t(INT16_MIN)}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << w << ", pattern " << pattern << ", code " << code
                                 << ", strength " << strength);
                    Lines v(size_t(w), 5), plain(size_t(w), 5);
                    VApcLine(w, code, l, v.data(), plain.data(), KvLaneSet::Plain);
                    ApplyApcLut(w, table.data(), plain.data(), plain.data(), m, 2, strength,
                                KvLaneSet::Plain);
                    for (KvLaneSet set : testing_support::everyLaneSet()) {
                        Lines scratch(size_t(w), 5), out(size_t(w), 5);
                        VApcLutLine(w, code, l, m, table.data(), strength, scratch.data(),
                                    out.data(), set);
                        EXPECT_EQ(out, plain) << "lane set " << int(set);
                    }
                }
            }
        }
    }
}

TEST(Jc2BcApc, Refusals) {
    struct Case {
        const char *what;
        uint32_t byte;
    } cases[] = {{"row word 0", 0}, {"check word", 168}, {"t0", 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = bcSettings();
        put(s.apcParamRow, c.byte, 0);
        FixedLines notch = notchLines(Lines(8, 0));
        FixedLines chroma(kKindChromaSuppress, 8, 3, [](int32_t, int32_t, int32_t) { return 0; });
        CBCApcComp bc("b", 8, 1, 4, s);
        connect(bc, {&notch, &chroma});
        EXPECT_EQ(bc.Start(0), 96);
    }
    StageSettings s = bcSettings();
    FixedLines notch = notchLines(Lines(8, 0));
    CBCApcComp noChroma("b", 8, 1, 4, s);
    connect(noChroma, {&notch});
    EXPECT_EQ(noChroma.Start(0), 96);
}

template <class Stage> struct SevenLineGraph {
    SevenLineGraph(const StageSettings &given, const Lines &centre, int32_t coring)
        : settings(given), notch(notchLines(centre)),
          bc(kKindBcApc, int32_t(centre.size()), 2,
             [coring](int32_t, int32_t, int32_t plane) { return plane == 1 ? coring : 0; }),
          stage("apc", int32_t(centre.size()), 1, 4, settings) {
        connect(stage, {&notch, &bc});
    }
    StageSettings settings;
    FixedLines notch, bc;
    Stage stage;
};

TEST(Jc2VApc, VerticalBandPassSmoothedByHand) {
    StageSettings s = detailRow({52});
    put(s.apcParamRow, 8, 6);
    struct Case {
        const char *what;
        int32_t code, coring;
        Lines out;
    } cases[] = {
        // Code 0: 2 x 40 / 2 at column 3; smoothed (v[x-1] + 2 v[x] +
        // v[x+1]) / 2 over columns 2..5.
        {"code 0", 0, 0, {0, 0, 20, 40, 20, 0, 0, 0}},
        {"code 0, coring 16", 0, 16, {0, 0, 18, 38, 18, 0, 0, 0}},
        // Code 5: 8 x 40 / 8.
        {"code 5", 5, 0, {0, 0, 20, 40, 20, 0, 0, 0}},
        {"another code", 3, 0, Lines(8, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(s.apcParamRow, 6, c.code);
        SevenLineGraph<CVApcComp> g(s, impulse(8, 3, 40), c.coring);
        ASSERT_EQ(g.stage.Start(0), 0);
        EXPECT_EQ(lineOf(g.stage, 0, 0), c.out);
    }
    put(s.apcParamRow, 8, 5);
    SevenLineGraph<CVApcComp> g(s, impulse(8, 3, 40), 0);
    EXPECT_EQ(g.stage.Start(0), 1);
}

TEST(Jc2RApc, OwnPlaneOneCodesAndNegativeWeights) {
    // Every column 64 on line 0. Plane 0: 6 x 64 / 4 = 96, horizontal code
    // 0: 384. Plane 1: vertical code 0: 28 x 64 / 16 = 112, horizontal code
    // 3: 16 x 112 / 4 = 448 inside, 112 at two columns of each end. Plane
    // 2: 4 x 2 x 64 = 512. Plane 0 = (8 x 512 - (8 - w) 384 - w p1) / 8.
    StageSettings s = detailRow({68});
    put(s.apcParamRow, 10, 0);
    put(s.apcParamRow, 12, 0);
    put(s.apcParamRow, 14, 3);
    struct Case {
        int32_t weight;
        Lines out;
    } cases[] = {
        {-8, {-144, -144, 192, 192, 192, 192, -144, -144}},
        {2, {196, 196, 112, 112, 112, 112, 196, 196}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weight);
        put(s.apcParamRow, 16, c.weight);
        SevenLineGraph<CRApcComp> g(s, Lines(8, 64), 0);
        ASSERT_EQ(g.stage.Start(0), 0);
        EXPECT_EQ(lineOf(g.stage, 0, 0), c.out);
        EXPECT_EQ(lineOf(g.stage, 0, 2), Lines(8, 512));
    }
}

TEST(Jc2RApc, Refusals) {
    struct Case {
        const char *what;
        uint32_t byte;
        int32_t value, status;
    } cases[] = {
        {"horizontal code 0 of 1", 12, 1, 96},
        {"vertical code 3", 10, 3, 1},
        {"vertical code -1", 10, -1, 1},
        {"horizontal code 1 of 1", 14, 1, 96},
        {"weight 8", 16, 8, 1},
        {"weight -9", 16, -9, 1},
        {"row word 0", 0, 0, 96},
        {"strength 0", 68, 0, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageSettings s = detailRow({68});
        put(s.apcParamRow, c.byte, c.value);
        SevenLineGraph<CRApcComp> g(s, Lines(8, 64), 0);
        EXPECT_EQ(g.stage.Start(0), c.status);
    }
}

} // namespace
} // namespace jc2_tests
