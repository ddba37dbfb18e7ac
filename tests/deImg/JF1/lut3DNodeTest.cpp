// "Pre Pelko Procs", the 3D colour lookup, on stub colour-system and
// "YComp Procs" stages: the colour conversion on its register widths, the
// lookup of constant grids (10-bit readings of the colour tables, the
// clamps), tetrahedral interpolation against an oracle that orders the
// fractions itself, the lines left alone without a grid or in a neutral
// develop, and the statuses of a develop block and inputs it cannot work
// with.
#include "JF1/lut3DNode.h"

#include "../core/nodeHarness.h"
#include "core/lastStage.h"
#include "laneSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <set>
#include <vector>

using namespace kv::img;
using kv::img::core::StageKind;
using nodeHarness::Line;
using nodeHarness::NodeDevelop;

namespace {

using Grid = std::vector<int32_t>; // 3 x 729 values

Grid constantGrid(int32_t y, int32_t cr, int32_t cb) {
    Grid g(3 * 729);
    std::fill(g.begin(), g.begin() + 729, y);
    std::fill(g.begin() + 729, g.begin() + 1458, cr);
    std::fill(g.begin() + 1458, g.end(), cb);
    return g;
}

// A grid whose values differ from point to point in no linear way, so
// that every tetrahedron gives its own result.
Grid unevenGrid() {
    Grid g(3 * 729);
    for (int32_t n = 0; n < 729; ++n) {
        g[size_t(n)] = (n * n * 37 + n * 11) % 1000;
        g[size_t(729 + n)] = (n * 53 + n * n * 7) % 1024; // any 10-bit pattern
        g[size_t(1458 + n)] = (n * 29 + n * n * 13) % 1024;
    }
    return g;
}

// One run of the stage of a mode over one line of pixels.
struct Result {
    int32_t status;
    Line y, cr, cb, rgb;
};

struct Request {
    int mode = 1;
    int32_t sampleSize = 0; // 0: the mode's
    const Grid *grid = nullptr;
    int32_t present = 1, neutral = 0, wbValid = 1;
    StageKind first = StageKind::ColourSystem, second = StageKind::YComp;
    bool secondInput = true;
};

Result run(const Request &s, const Line &y, const Line &cr, const Line &cb) {
    const auto width = uint16_t(y.size());
    NodeDevelop develop(width);
    develop.resolved().lookSetItemValue = s.present;
    develop.resolved().neutral = s.neutral;
    develop.resolved().clickWb.valid = s.wbValid;
    const auto stub = [&](StageKind kind) {
        // Components: colour system {Y, Cr, Cb}, "YComp Procs" {-, Y}.
        return std::make_unique<nodeHarness::StubStage>(
            kind, width, kind == StageKind::YComp ? 2 : 3, [&, kind](int32_t, int32_t c) {
                if (kind == StageKind::YComp) return c == 1 ? y : Line(width, -7);
                return c == 1 ? cr : c == 2 ? cb : Line(width, -7);
            });
    };
    auto a = stub(s.first), b = stub(s.second);
    const int32_t sample = s.sampleSize != 0 ? s.sampleSize : s.mode;
    const auto lines = nodeHarness::geometry(uint16_t(3 * width), 100);
    const int32_t *grid = s.grid != nullptr ? s.grid->data() : nullptr;
    std::unique_ptr<core::CImgProc> node;
    if (s.mode == 1)
        node = std::make_unique<jf1::CLut3DNode8>(jf1::kLut3DName, lines, sample, nullptr, grid);
    else
        node = std::make_unique<jf1::CLut3DNode16>(jf1::kLut3DName, lines, sample, nullptr, grid);
    Result r;
    r.status = s.secondInput ? nodeHarness::startWith(*node, {a.get(), b.get()}, develop).number()
                             : nodeHarness::startWith(*node, {a.get()}, develop).number();
    const core::CImgProc *luma = s.first == StageKind::YComp ? a.get() : b.get();
    const core::CImgProc *colour = s.first == StageKind::YComp ? b.get() : a.get();
    r.y = nodeHarness::readRing(*luma, 1, 0, 0)[0];
    r.cr = nodeHarness::readRing(*colour, 1, 0, 0)[0];
    r.cb = nodeHarness::readRing(*colour, 2, 0, 0)[0];
    r.rgb = nodeHarness::readRing(*node, 0, 0, 0)[0];
    return r;
}

const Line kY = {0, 1000, 4000, 8191, 2500, 6000, 300, 7777};
const Line kCr = {0, -2000, 1500, 0, 3000, -4096, 100, -700};
const Line kCb = {0, 900, -1800, 0, -3000, 2500, -100, 4000};

// A grid that maps every colour to one value writes that value into every
// pixel: table 0 as 2k gives Y = k << 5 in mode 1 and 16 x 2k + 8 in mode 2
// (no upper limit there), a negative one 0 in mode 2.
TEST(Lut3DNode, ConstantGridsWriteTheirValueIntoEveryPixel) {
    struct Case {
        int mode;
        int32_t t0;
        int32_t y; // every pixel's
    } cases[] = {{1, 0, 0},          {1, 2, 32},     {1, 256, 128 << 5},
                 {1, 510, 255 << 5}, {1, 600, 8160}, {2, 2000, 32008},
                 {2, 2, 40},         {2, -5, 0},     {2, 1, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", T0 " << c.t0);
        const Grid grid = constantGrid(c.t0, 0, 0);
        Request s;
        s.mode = c.mode;
        s.grid = &grid;
        const Result r = run(s, kY, kCr, kCb);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.y, Line(kY.size(), c.y));
        // Colour tables of 0: (0 x 64 + 0 + 64) >> 7 is 0, (0 + 1024) >> 7 is 8.
        const int32_t zero = c.mode == 1 ? 0 : 8;
        EXPECT_EQ(r.cr, Line(kY.size(), zero));
        EXPECT_EQ(r.cb, Line(kY.size(), zero));
    }
}

// Tables 1 and 2 hold 10-bit two's-complement numbers (bits above 9 are not
// part of them); mode 1 clamps to -128..127 before the shift back, mode 2
// only from below at -4096.
TEST(Lut3DNode, ColourTablesAreTenBitNumbersWithTheirClamps) {
    struct Case {
        int mode;
        int32_t value;
        int32_t out;
    } cases[] = {
        {2, 0x3FF, -8},               // -1: (-2048 + 1024) >> 7
        {2, int32_t(0xFFFFF3FF), -8}, // the higher bits ignored
        {2, 0x1FF, 8184},             // 511: no upper clamp
        {2, 0x200, -4096},            // -512: (-1048576 + 1024) >> 7 = -8184, clamped
        {2, 0x2FF, -4096},            // -257 gives -4104, clamped
        {2, 0x301, -4072},            // -255
        {1, 0x3FF, 0},                // -1: (-64 + 64) >> 7
        {1, 0x3FE, -32},              // -2: (-128 + 64) >> 7 = -1
        {1, 0x1FF, 127 << 5},         // 256 clamped to 127
        {1, 0x200, -4096},            // -256 clamped to -128
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", value " << c.value);
        for (int table : {1, 2}) {
            const Grid grid = constantGrid(0, table == 1 ? c.value : 0, table == 2 ? c.value : 0);
            Request s;
            s.mode = c.mode;
            s.grid = &grid;
            const Result r = run(s, kY, kCr, kCb);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(table == 1 ? r.cr : r.cb, Line(kY.size(), c.out)) << "table " << table;
        }
    }
}

// The colour conversion of mode 1 on its registers: y x 205 as a u16, cr x
// 287 and cb x 363 on 17 bits, cb x 70 on 15, cr x 146 on 16, each sum
// shifted by 7 toward minus infinity and clamped to 0..511. Mode 2 takes
// the samples as they are, clamped to 0..16383.
TEST(Lut3DNode, ColourConversionOnItsRegisterWidths) {
    struct Case {
        int mode;
        int32_t y, cr, cb;
        std::array<int32_t, 3> rgb;
    } cases[] = {
        {1, 8191, 0, 0, {408, 408, 408}},       // y 255: (52275 + 64) >> 7
        {1, 1 << 20, 0, 0, {256, 256, 256}},    // y x 205 = 6717440 keeps 32768
        {1, 0, 300 << 5, 0, {0, 170, 0}},       // cr x 287 = 86100 is -44972; x 146 is -21736
        {1, 0, 0, 300 << 5, {0, 92, 0}},        // cb x 70 = 21000 is -11768; x 363 is -22172
        {1, -32, 0, 0, {510, 510, 510}},        // y -1: 205 x -1 as a u16 is 65331
        {2, 8000, 0, 0, {12813, 12813, 12813}}, // (1640000 + 64) >> 7
        {2, 100000, 0, 0, {16383, 16383, 16383}},
        {2, 20955938, 0, 0, {7812, 7812, 7812}}, // 4295967290 wraps to 999994 {2, 8000, 1000, -500,
                                                 // {15055, 11945, 11395}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << ": " << c.y << " " << c.cr << " " << c.cb);
        const Grid grid = constantGrid(0, 0, 0);
        Request s;
        s.mode = c.mode;
        s.grid = &grid;
        const Result r = run(s, {c.y}, {c.cr}, {c.cb});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.rgb, Line(c.rgb.begin(), c.rgb.end()));
    }
}

// The lookup of a point of the grid's cell by tetrahedral interpolation:
// the corners visited from the cell's first one along the axes in the order
// of falling fractions (R before G before B where they are equal), each
// step weighted by its axis's fraction.
int32_t oracle(const Grid &grid, int table, int mode, int32_t r, int32_t g, int32_t b) {
    const int shift = mode == 1 ? 6 : 11;
    const int32_t v[3] = {r, g, b}, steps[3] = {1, 9, 81};
    int32_t f[3], at = 0;
    for (int a = 0; a < 3; ++a) {
        f[a] = v[a] & ((1 << shift) - 1);
        at += (v[a] >> shift) * steps[a];
    }
    int axes[3] = {0, 1, 2};
    std::stable_sort(axes, axes + 3, [&](int p, int q) { return f[p] > f[q]; });
    const auto value = [&](int32_t n) {
        int32_t t = grid[size_t(729 * table + n)];
        if (table > 0) t = (t & 0x3FF) >= 512 ? (t & 0x3FF) - 1024 : (t & 0x3FF);
        return int64_t{t};
    };
    const int64_t base = value(at);
    int64_t p = 0, previous = base;
    for (int k = 0; k < 3; ++k) {
        at += steps[axes[k]];
        p += f[axes[k]] * (value(at) - previous);
        previous = value(at);
    }
    const int64_t sum = mode == 1 ? base * 64 + p + 64 : base * 2048 + p + 1024;
    const int64_t out = sum >= 0 ? sum / 128 : -((-sum + 127) / 128);
    if (mode == 1)
        return table == 0 ? int32_t(std::clamp<int64_t>(out, 0, 255)) * 32
                          : int32_t(std::clamp<int64_t>(out, -128, 127)) * 32;
    return table == 0 ? int32_t(std::max<int64_t>(out, 0)) : int32_t(std::max<int64_t>(out, -4096));
}

// The six orders of the fractions (the tetrahedron types), equal fractions
// among them, against the oracle, in both modes; the pixels are chosen by
// their RGB, which the test converts back from the luminance and colour
// differences it feeds.
TEST(Lut3DNode, EveryTetrahedronMatchesTheInterpolationOracle) {
    const Grid grid = unevenGrid();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Line y, cr, cb;
        for (int32_t i = 0; i < 400; ++i) {
            const int32_t scale = mode == 1 ? 32 : 1;
            y.push_back(((i * 97) % 256) * scale * (mode == 1 ? 1 : 40));
            cr.push_back((((i * 61) % 200) - 100) * scale * (mode == 1 ? 1 : 30));
            cb.push_back((((i * 43) % 200) - 100) * scale * (mode == 1 ? 1 : 30));
        }
        Request s;
        s.mode = mode;
        s.grid = &grid;
        const Result r = run(s, y, cr, cb);
        ASSERT_EQ(r.status, 0);
        std::set<int> types;
        const int shift = mode == 1 ? 6 : 11;
        for (size_t x = 0; x < y.size(); ++x) {
            const int32_t R = r.rgb[3 * x], G = r.rgb[3 * x + 1], B = r.rgb[3 * x + 2];
            const int32_t m = (1 << shift) - 1;
            types.insert(4 * ((R & m) < (G & m)) + 2 * ((R & m) < (B & m)) + ((G & m) < (B & m)));
            SCOPED_TRACE(testing::Message() << "pixel " << x << ": " << R << " " << G << " " << B);
            ASSERT_EQ(r.y[x], oracle(grid, 0, mode, R, G, B));
            ASSERT_EQ(r.cr[x], oracle(grid, 1, mode, R, G, B));
            ASSERT_EQ(r.cb[x], oracle(grid, 2, mode, R, G, B));
        }
        EXPECT_EQ(types, (std::set<int>{0, 1, 3, 4, 6, 7}));
    }
    // Equal fractions: a grey pixel (R = G = B) takes the first order.
    Request s;
    s.grid = &grid;
    const Result grey = run(s, {8191}, {0}, {0});
    ASSERT_EQ(grey.rgb, (Line{408, 408, 408}));
    EXPECT_EQ(grey.y[0], oracle(grid, 0, 1, 408, 408, 408));
}

// Without a grid, in a neutral develop or with the present word 0 the lines
// are left as they are; a develop without its white balance, inputs of
// other kinds, a missing or doubled input and a sample size not of the
// stage's set are refused.
TEST(Lut3DNode, StatusesOfBlocksAndInputs) {
    const Grid grid = constantGrid(100, 5, 5);
    using K = StageKind;
    // unchanged: 1 the lines stay, 0 they change, -1 not looked at.
    struct Case {
        const char *name;
        Request setup;
        int32_t status;
        int unchanged;
    } cases[] = {
        {"applied", {1, 0, &grid}, 0, 0},
        {"inputs the other way round", {1, 0, &grid, 1, 0, 1, K::YComp, K::ColourSystem}, 0, 0},
        {"no grid", {1, 0, nullptr}, 0, 1},
        {"present word 0", {1, 0, &grid, 0}, 0, 1},
        {"neutral", {2, 0, &grid, 1, 1}, 0, 1},
        {"neutral 2 is not neutral here", {1, 0, &grid, 1, 2}, 0, 0},
        {"no white balance", {1, 0, &grid, 1, 0, 0}, 96, 1},
        {"another kind", {1, 0, &grid, 1, 0, 1, K::ColourSystem, K::ChromaSuppress}, 96, -1},
        {"two colour-system stages",
         {1, 0, &grid, 1, 0, 1, K::ColourSystem, K::ColourSystem},
         98,
         -1},
        {"one input", {1, 0, &grid, 1, 0, 1, K::ColourSystem, K::YComp, false}, 98, -1},
        {"16-bit samples in the 8-bit set", {1, 2, &grid}, 7, 1},
        {"8-bit samples in the 16-bit set", {2, 1, &grid}, 7, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.setup, kY, kCr, kCb);
        EXPECT_EQ(r.status, c.status);
        if (c.unchanged < 0) continue;
        if (c.unchanged == 1) {
            EXPECT_EQ(r.y, kY);
            EXPECT_EQ(r.cr, kCr);
            EXPECT_EQ(r.cb, kCb);
        } else {
            EXPECT_NE(r.y, kY);
        }
    }
}

// The output stage with the lookup in its first slot reads the other two;
// with an empty third slot it misses "YComp Procs" and answers 98.
TEST(Lut3DNode, OutputStageTakesTheLookupFirstAndMissesAnEmptyThirdSlot) {
    const uint16_t width = 4;
    const auto lines = nodeHarness::geometry(3 * width, 100);
    for (const bool third : {true, false}) {
        SCOPED_TRACE(third);
        NodeDevelop develop(width);
        auto colour = nodeHarness::fixedLines(StageKind::ColourSystem,
                                              {Line(width, 0), Line(width, 0), Line(width, 0)});
        auto luma = nodeHarness::fixedLines(StageKind::YComp, {Line(width, 0), Line(width, 4096)});
        jf1::CLut3DNode8 lookup(jf1::kLut3DName, lines, 1, nullptr, nullptr);
        (void)lookup.AddInput(colour.get());
        (void)lookup.AddInput(luma.get());
        core::CLastStageNode8 output(lines, &lines);
        output.AcceptPassThrough(StageKind::PrePelko);
        (void)output.AddInput(&lookup);
        (void)output.AddInput(colour.get());
        if (third) (void)output.AddInput(luma.get());
        (void)develop.handTo(output);
        EXPECT_EQ(output.StartLine(0).number(), third ? 0 : 98);
        if (third) {
            EXPECT_EQ(nodeHarness::readRing(output, 0, 0, 0)[0], Line(3 * width, 128));
        }
    }
}

// The lane forms against the plain form on hostile lines: every kind of
// sample (the modes' own ranges, values whose products wrap their
// registers, the extremes, neighbours of 0 that give equal fractions), on
// narrow grids and on grids whose wide new Y values wrap the interpolation,
// over spans of every width around the lane counts and not starting at 0.
// The whole lines, and the RGB line, must match; nothing outside the span
// may change.
TEST(Lut3DLine, LaneFormsMatchThePlainForm) {
    std::mt19937 random(20261216);
    const auto draw = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    const auto sample = [&](bool luma) -> int32_t {
        switch (draw(0, 6)) {
        case 0: return draw(INT32_MIN, INT32_MAX);
        case 1: return draw(-(1 << 21), 1 << 21);                // wraps mode 1's registers
        case 2: return luma ? draw(0, 8191) : draw(-4096, 4095); // mode 1's own range
        case 3: return luma ? draw(0, 3 << 14) : draw(-(1 << 14), 1 << 14); // mode 2's own range
        case 4: return draw(-3, 3) * 32;                                    // equal fractions
        case 5: return draw(0, 1) != 0 ? INT32_MAX : INT32_MIN;
        default: return draw(20955000, 20956000) * (draw(0, 1) != 0 ? 1 : -1); // mode 2 wraps
        }
    };
    const auto grid = [&](bool narrow) {
        Grid g(3 * 729);
        for (int32_t n = 0; n < 729; ++n) {
            g[size_t(n)] = narrow ? draw(0, 1023)
                                  : (draw(0, 3) == 0 ? draw(0, 1023) : draw(INT32_MIN, INT32_MAX));
            g[size_t(729 + n)] = draw(INT32_MIN, INT32_MAX);
            g[size_t(1458 + n)] = draw(INT32_MIN, INT32_MAX);
        }
        return g;
    };
    // One new Y of 1024 makes a grid wide; the lookup must notice it.
    Grid barelyWide = grid(true);
    barelyWide[728] = 1024;
    const Grid grids[] = {grid(true), grid(false), barelyWide, unevenGrid()};
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 64, 101};
    for (const KvLaneSet lanes : testing_support::vectorLaneSets()) {
        for (size_t gi = 0; gi < std::size(grids); ++gi) {
            jf1::Lut3DGrid table;
            jf1::makeLut3DGrid(grids[gi].data(), table);
            for (int32_t mode : {1, 2})
                for (int32_t width : widths)
                    for (int32_t x0 : {0, 1, 3}) {
                        SCOPED_TRACE(testing::Message()
                                     << "lanes " << int(lanes) << ", grid " << gi << ", mode "
                                     << mode << ", width " << width << ", from " << x0);
                        const size_t size = size_t(x0 + width + 2);
                        Line y(size), cr(size), cb(size), rgb(3 * size, -9);
                        for (size_t x = 0; x < size; ++x) {
                            y[x] = sample(true);
                            cr[x] = sample(false);
                            cb[x] = sample(false);
                        }
                        Line py = y, pcr = cr, pcb = cb, prgb = rgb;
                        const int32_t x1 = x0 + width - 1;
                        jf1::lut3DLine(table, mode, py.data(), pcr.data(), pcb.data(), prgb.data(),
                                       x0, x1, KvLaneSet::Plain);
                        jf1::lut3DLine(table, mode, y.data(), cr.data(), cb.data(), rgb.data(), x0,
                                       x1, lanes);
                        ASSERT_EQ(y, py);
                        ASSERT_EQ(cr, pcr);
                        ASSERT_EQ(cb, pcb);
                        ASSERT_EQ(rgb, prgb);
                    }
        }
    }
}

} // namespace
