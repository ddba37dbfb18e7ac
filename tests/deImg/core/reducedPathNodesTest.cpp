// The reduced-size path: the interpolation of the CFA planes (its colours,
// its ends and the crop at the sensor edges), the decimation at every scale
// against box sums worked out here, the white balance with its limits and
// the brightness table, the reduced sharpening signal, the inputs each stage
// needs, and the kept 1/8 planes across develops.
#include "core/reducedPathNodes.h"

#include "core/engineProfile.h"
#include "core/paramRecord.h"
#include "core/pipelineBuilder.h"
#include "core/pipelineParams.h"
#include "hostStream.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace reduced_path_nodes_tests {

using namespace kv::img::core;
using nodeHarness::Line;
using nodeHarness::StubStage;
using testing_support::Call;
using testing_support::HostStream;

namespace {

using LineAt = StubStage::LineAt;

SensorInfoRecord sensorOf(uint16_t width, uint16_t height, uint16_t cropLeft, uint16_t cropTop,
                          uint16_t cropRight, uint16_t cropBottom) {
    SensorInfoRecord s = nodeHarness::geometry(width, height);
    s[sensor::CropLeft] = cropLeft;
    s[sensor::CropTop] = cropTop;
    s[sensor::CropRight] = cropRight;
    s[sensor::CropBottom] = cropBottom;
    return s;
}

EngineRegion wholeAt(int32_t scale) { return EngineRegion{0, 0, 0, 0, 0, scale}; }

// The sensor's develop at the scale over the region: the builder's
// geometry, window and column skip, gains 1024, no exposure, and the
// engine object whose caches the decimating stage fills.
struct Develop {
    Develop(const SensorInfoRecord &sensor, EngineRegion region)
        : object(nodeHarness::engineObject()), develop(nodeHarness::developOver(0, 0)),
          sensorGeometry(sensor) {
        object->info.sensor = object->info.savedSensor = sensor;
        object->info.savedImage.width =
            uint32_t(sensor[sensor::CropRight] - sensor[sensor::CropLeft] + 1);
        object->info.savedImage.height =
            uint32_t(sensor[sensor::CropBottom] - sensor[sensor::CropTop] + 1);
        scale = region.scale;
        EXPECT_TRUE(computeDevelopGeometry(*object, false, scale, region, &geometry).ok());
        develop->firstColumn = geometry.firstColumn;
        develop->lastColumn = geometry.lastColumn;
        develop->reducedColumnSkip = geometry.reducedColumnSkip;
        setGains(1, {1024, 1024, 1024, 1024});
    }
    void setGains(int32_t valid, std::array<int32_t, 4> g) {
        setClickWb(develop->Resolved(), ClickWbBlock{valid, {g[0], g[1], g[2], g[3]}});
    }
    int32_t top() const { return geometry.develop[sensor::CropTop]; }
    int32_t bottom() const { return geometry.develop[sensor::CropBottom]; }

    // Starts the last stage at the first output row and steps to the last,
    // calling `row` at each: the first failure.
    int32_t run(CImgProc &last, const std::function<void(int32_t)> &row = {}) {
        (void)nodeHarness::handOver(last, *develop, object.get());
        for (int32_t y = top(); y <= bottom(); ++y) {
            const int32_t s = (y == top() ? last.StartLine(y) : last.RequestLine(y)).number();
            if (s != 0) return s;
            if (row) row(y);
        }
        return 0;
    }

    std::unique_ptr<CEngineRawObject> object;
    std::unique_ptr<DevelopContext> develop;
    SensorInfoRecord sensorGeometry;
    int32_t scale = 0;
    DevelopGeometry geometry;
};

// Sample (x, y) of a plane of a set.
int32_t planeAt(const CCashPlaneSet &set, int32_t k, int32_t x, int32_t y) {
    const CCashBuffer &p = *set.Plane(k);
    const uint8_t *line = p.FirstLinePointer() + (int64_t{y} - p.Extent().firstLine) * p.Pitch();
    return reinterpret_cast<const uint16_t *>(line)[x - p.Extent().firstColumn];
}

// The sensor lines, "Pre Hokan", "Pre Mabiki" and "Pre WB" of a develop.
struct FrontEnd {
    FrontEnd(Develop &d, LineAt sensorLines)
        : source(StageKind::SourceStreamReader, d.sensorGeometry, 1, std::move(sensorLines)),
          hokan("Pre Hokan Procs", d.sensorGeometry, 4),
          mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(d.scale), d.scale),
          wb("Pre WB Procs", d.geometry.develop, 4, d.scale) {
        (void)hokan.AddInput(&source);
        (void)mabiki.AddInput(&hokan);
        (void)wb.AddInput(&mabiki);
    }
    StubStage source;
    CPreInterpNode hokan;
    CPreDecimateNode mabiki;
    CPreWhiteBalanceNode wb;
};

const CCashPlaneSet &planesOf(const Develop &d) {
    const CCashHolder &cash = d.object->cash;
    return d.scale == 512 ? *cash.reducedPlanes : *cash.scratchPlanes;
}

// A flat sensor input v is 4v in every plane at every scale, also with the
// crop at the sensor's edges, and 4v + 512 (0 for the differences) behind
// the white balance at gains of 1024.
TEST(ReducedPath, FlatInputAtEveryScale) {
    const SensorInfoRecord inner = sensorOf(64, 64, 4, 4, 59, 59);
    // An odd crop left to the sensor's last column: the boxes of the last
    // output columns reach past the sensor.
    const SensorInfoRecord edges = sensorOf(65, 64, 1, 0, 64, 63);
    struct Case {
        const char *name;
        SensorInfoRecord sensor;
        EngineRegion region;
    } cases[] = {
        {"3000", inner, wholeAt(3000)},
        {"2048", inner, wholeAt(2048)},
        {"1024", inner, wholeAt(1024)},
        {"512", inner, wholeAt(512)},
        {"256", inner, wholeAt(256)},
        {"edges, 3000", edges, wholeAt(3000)},
        {"edges, 2048", edges, wholeAt(2048)},
        {"edges, 1024", edges, wholeAt(1024)},
        {"edges, 512", edges, wholeAt(512)},
        {"edges, 512, a region", edges, EngineRegion{0, 4, 7, 1, 6, 512}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d(c.sensor, c.region);
        FrontEnd f(d, [](int32_t, int32_t) { return Line(65, 1000); });
        std::vector<Line> wbRows;
        ASSERT_EQ(d.run(f.wb,
                        [&](int32_t) {
                            for (int32_t k = 0; k < 5; ++k)
                                wbRows.push_back(nodeHarness::readRing(f.wb, k, 0, 0)[0]);
                        }),
                  0);
        const CCashPlaneSet &set = planesOf(d);
        const PlaneExtent &e = set.Plane(0)->Extent();
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t y = e.firstLine; y <= e.lastLine; ++y)
                for (int32_t x = d.develop->firstColumn; x <= d.develop->lastColumn; ++x)
                    ASSERT_EQ(planeAt(set, k, x, y), 4000) << k << " " << x << " " << y;
        for (size_t r = 0; r < wbRows.size(); ++r)
            for (int32_t x = d.develop->firstColumn; x <= d.develop->lastColumn; ++x)
                ASSERT_EQ(wbRows[r][size_t(x)], r % 5 == 1 || r % 5 == 2 ? 0 : 4512)
                    << r << " " << x;
    }
}

// The CFA colours of each position at four times their level over every
// interpolated column, with the crop at the edges of a sensor of odd width
// (its last column has no pair); and a ramp's ends, which repeat the inner
// neighbour where no known column lies beyond.
TEST(ReducedPath, InterpolationColoursAndEnds) {
    const SensorInfoRecord s = sensorOf(41, 20, 0, 0, 40, 19);
    const auto interpolate = [&](LineAt lines, int32_t y) {
        StubStage source(StageKind::SourceStreamReader, s, 1, std::move(lines));
        CPreInterpNode hokan("Pre Hokan Procs", s, 4);
        (void)hokan.AddInput(&source);
        auto develop = nodeHarness::developOver(0, 40);
        (void)nodeHarness::handOver(hokan, *develop);
        EXPECT_EQ(hokan.StartLine(y).number(), 0);
        std::vector<Line> out;
        for (int32_t k = 0; k < 4; ++k) out.push_back(nodeHarness::readRing(hokan, k, 0, 0)[0]);
        return out;
    };
    const LineAt cfa = [](int32_t y, int32_t) {
        Line line(41);
        for (int32_t x = 0; x < 41; ++x) line[size_t(x)] = 100 + 200 * (y & 1) + 100 * (x & 1);
        return line;
    };
    for (int32_t y : {6, 7}) {
        const std::vector<Line> out = interpolate(cfa, y);
        for (int32_t k = 0; k < 4; ++k) {
            Line expected(41, 400 * (k + 1));
            expected[40] = 0; // no pair
            EXPECT_EQ(out[size_t(k)], expected) << y << " " << k;
        }
    }
    const std::vector<Line> ramp = interpolate(
        [](int32_t, int32_t) {
            Line line(41);
            for (int32_t x = 0; x < 41; ++x) line[size_t(x)] = x;
            return line;
        },
        6);
    EXPECT_EQ(ramp[0][0], 2);    // first known column: 6 v + 2 n, shifted by 2
    EXPECT_EQ(ramp[0][1], 4);    // between two known columns: their sum
    EXPECT_EQ(ramp[0][20], 80);  // inside: four times the level
    EXPECT_EQ(ramp[0][38], 150); // last known column
    EXPECT_EQ(ramp[0][39], 150); // no known column beyond: repeats its neighbour
    EXPECT_EQ(ramp[1][0], 6);    // likewise at the start of the odd columns
    EXPECT_EQ(ramp[1][1], 6);
    EXPECT_EQ(ramp[1][38], 152);
    EXPECT_EQ(ramp[1][39], 154);
}

// Line y of interpolated plane k of a 200-column sensor: the ramp
// I_k(x, y) = 1000 k + 10 y + x.
Line rampPlanes(int32_t y, int32_t k) {
    Line line(200);
    for (int32_t x = 0; x < 200; ++x) line[size_t(x)] = 1000 * k + 10 * y + x;
    return line;
}

// A ramp I_k(x, y) = 1000 k + 10 y + x served as "Pre Hokan": each plane
// sample is the mean of its box in the input, from the input column
// ((skip + x) x 4096) / scale and the input line y x 4096 / scale, also for
// the lines of the window computed ahead of the current one.
TEST(ReducedPath, DecimationBoxesAgainstHandSums) {
    const SensorInfoRecord s = sensorOf(200, 200, 40, 40, 159, 159);
    for (int32_t scale : {3000, 2048, 1500, 1024, 600, 512, 300}) {
        SCOPED_TRACE(scale);
        Develop d(s, wholeAt(scale));
        StubStage hokan(StageKind::PreInterp, s, 4, rampPlanes);
        CPreDecimateNode mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(scale),
                                scale);
        (void)mabiki.AddInput(&hokan);
        (void)mabiki.RequireLines(4); // a consumer's window: lines up to 2 ahead
        ASSERT_EQ(d.run(mabiki), 0);
        // Each input line is computed once as the window moves on (twice
        // around the first line, where the start stands the input first).
        std::map<int32_t, int32_t> computed;
        for (int32_t y : hokan.served) ++computed[y];
        for (const auto &[y, n] : computed) ASSERT_LE(n, 2) << y;
        const int32_t box = scale > 2048 ? 1 : scale > 1024 ? 2 : scale > 512 ? 4 : 8;
        const int32_t from = box == 1 ? 0 : 1 - box / 2;
        const CCashPlaneSet &set = planesOf(d);
        for (int32_t y = d.top(); y <= d.bottom(); ++y) {
            const int32_t inputLine = y * 4096 / scale;
            for (int32_t x = d.develop->firstColumn; x <= d.develop->lastColumn; ++x) {
                const int32_t column = (d.develop->reducedColumnSkip + x) * 4096 / scale;
                for (int32_t k = 0; k < 4; ++k) {
                    int32_t sum = 0;
                    for (int32_t r = from; r < from + box; ++r)
                        for (int32_t c = from; c < from + box; ++c)
                            sum += 1000 * k + 10 * (inputLine + r) + column + c;
                    ASSERT_EQ(planeAt(set, k, x, y), sum / (box * box))
                        << k << " " << x << " " << y;
                }
            }
        }
    }
}

// The sparse bodies over the ramp I_k(x, y) = 1000 k + 10 y + x: from the
// input column s and the input line of each output line, the sample (0, s)
// above 2048; else the mean of rows {0, 1}, {-1, 1} or {-2, 0, 2} by columns
// {s, s + 1}, {s, s + 1} or {s - 2, s, s + 2}, with the first and the last
// output column taking (0 or -1, s + 1) and (0 or -1, s - 1).
TEST(ReducedPath, SparseDecimationBodies) {
    const SensorInfoRecord s = sensorOf(200, 200, 40, 40, 159, 159);
    const DecimationBody sparse = DecimationBody::Sparse;
    const DecimationBodies bodies{sparse, sparse, sparse, sparse};
    for (int32_t scale : {3000, 1500, 600, 300}) {
        SCOPED_TRACE(scale);
        Develop d(s, wholeAt(scale));
        StubStage hokan(StageKind::PreInterp, s, 4, rampPlanes);
        CPreDecimateNode mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(scale),
                                scale, bodies);
        (void)mabiki.AddInput(&hokan);
        ASSERT_EQ(d.run(mabiki), 0);
        const std::vector<int32_t> rows = scale > 2048   ? std::vector<int32_t>{0}
                                          : scale > 1024 ? std::vector<int32_t>{0, 1}
                                          : scale > 512  ? std::vector<int32_t>{-1, 1}
                                                         : std::vector<int32_t>{-2, 0, 2};
        const std::vector<int32_t> columns = scale > 2048  ? std::vector<int32_t>{0}
                                             : scale > 512 ? std::vector<int32_t>{0, 1}
                                                           : std::vector<int32_t>{-2, 0, 2};
        const int32_t endRow = scale > 1024 || scale <= 512 ? 0 : -1;
        const int32_t x0 = d.develop->firstColumn, x1 = d.develop->lastColumn;
        for (int32_t y = d.top(); y <= d.bottom(); ++y) {
            const int32_t line = y * 4096 / scale;
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t column = (d.develop->reducedColumnSkip + x) * 4096 / scale;
                int32_t expected = 0;
                if (scale <= 2048 && (x == x0 || x == x1)) {
                    expected = 10 * (line + endRow) + column + (x == x0 ? 1 : -1);
                } else {
                    int32_t sum = 0;
                    for (int32_t r : rows)
                        for (int32_t c : columns) sum += 10 * (line + r) + column + c;
                    expected = sum / int32_t(rows.size() * columns.size());
                }
                for (int32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(planeAt(planesOf(d), k, x, y), 1000 * k + expected) << x << " " << y;
            }
        }
    }
}

// The binomial body at 512 and below: a flat 1000 stays 1000; an impulse of
// 4096 at (row 0, column s + 1) of an output sample gives (4096 x 20 >> 6)
// x 20 >> 6 = 400, and at (row -3, column s - 2) (4096 >> 6) >> 6 = 1.
TEST(ReducedPath, BinomialDecimationBody) {
    const SensorInfoRecord s = sensorOf(200, 200, 40, 40, 159, 159);
    const DecimationBody box = DecimationBody::Box;
    const DecimationBodies bodies{box, box, box, DecimationBody::Binomial};
    struct Case {
        const char *what;
        int32_t row, column; // of the impulse, from the output sample's line and column s
        int32_t expected;
    } cases[] = {{"flat", 0, 0, 1000}, {"centre", 0, 1, 400}, {"corner", -3, -2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Develop d(s, wholeAt(512));
        // The output sample at column x0 + 2 of the second output line.
        const int32_t x = d.develop->firstColumn + 2, y = d.top() + 1;
        const int32_t line = y * 4096 / 512;
        const int32_t column = (d.develop->reducedColumnSkip + x) * 4096 / 512;
        const bool flat = c.expected == 1000;
        StubStage hokan(StageKind::PreInterp, s, 4, [&](int32_t at, int32_t) {
            Line l(200, flat ? 1000 : 0);
            if (!flat && at == line + c.row) l[size_t(column + c.column)] = 4096;
            return l;
        });
        CPreDecimateNode mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(512),
                                512, bodies);
        (void)mabiki.AddInput(&hokan);
        ASSERT_EQ(d.run(mabiki), 0);
        EXPECT_EQ(planeAt(planesOf(d), 3, x, y), c.expected);
    }
}

// At the kept scale the scratch planes of an earlier develop are released,
// or left, as the stage is told.
TEST(ReducedPath, ScratchPlanesAtTheKeptScale) {
    const SensorInfoRecord s = sensorOf(64, 64, 4, 4, 59, 59);
    for (ScratchAtKeptScale rule : {ScratchAtKeptScale::Released, ScratchAtKeptScale::Kept}) {
        Develop d(s, wholeAt(512));
        Status made;
        d.object->cash.scratchPlanes = CCashPlaneSet::Create(PlaneExtent{0, 3, 0, 3}, 2, &made);
        ASSERT_NE(d.object->cash.scratchPlanes, nullptr);
        StubStage hokan(StageKind::PreInterp, s, 4, [](int32_t, int32_t) { return Line(64, 4); });
        CPreDecimateNode mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(512),
                                512, {}, rule);
        (void)mabiki.AddInput(&hokan);
        ASSERT_EQ(d.run(mabiki), 0);
        EXPECT_EQ(d.object->cash.scratchPlanes != nullptr, rule == ScratchAtKeptScale::Kept);
        EXPECT_NE(d.object->cash.reducedPlanes, nullptr);
    }
}

// A box sum past 32 bits wraps before it is divided: samples 2^29 + 1 and
// 2^29 + 2 in the columns of each 2 x 2 box add up to 2^31 + 6, which wraps
// to -2147483642; / 4 toward zero is -536870910, whose low 16 bits are 2
// (a 64-bit sum / 4 would store 1).
TEST(ReducedPath, DecimationSumWrapsBeforeTheDivision) {
    const SensorInfoRecord s = sensorOf(200, 200, 40, 40, 159, 159);
    Develop d(s, wholeAt(1500));
    StubStage hokan(StageKind::PreInterp, s, 4, [](int32_t, int32_t) {
        Line line(200);
        for (int32_t x = 0; x < 200; ++x) line[size_t(x)] = 536870913 + (x & 1);
        return line;
    });
    CPreDecimateNode mabiki("Pre Mabiki Procs", d.geometry.develop, 4, decimationFactor(1500),
                            1500);
    (void)mabiki.AddInput(&hokan);
    ASSERT_EQ(d.run(mabiki), 0);
    EXPECT_EQ(planeAt(planesOf(d), 2, d.develop->firstColumn, d.top()), 2);
}

// The white balance's gains, its limits and the brightness table (exposure
// +10: entry i is 2i), over a flat plane of 4v.
TEST(ReducedPath, WhiteBalanceGainsLimitsAndBrightness) {
    struct Case {
        const char *name;
        int32_t v;
        std::array<int32_t, 4> gains;
        int32_t exposure;
        std::array<int32_t, 5> out;
    } cases[] = {
        {"gains 1024", 1000, {1024, 1024, 1024, 1024}, 0, {4512, 0, 0, 4512, 4512}},
        {"gain 4096 saturates", 3000, {4096, 1024, 1024, 1024}, 0, {16383, 3871, 0, 12512, 12512}},
        {"a negative gain stops at 0",
         3000,
         {1024, 1024, 1024, -2048},
         0,
         {12512, 0, -12512, 0, 12512}},
        {"middle gains make G", 1000, {1024, 512, 2048, 1024}, 0, {4512, -1000, -1000, 4512, 5512}},
        {"brightness table", 250, {1024, 1024, 1024, 1024}, 10, {2512, 0, 0, 2512, 2512}},
        {"brightness index held to the table",
         16383,
         {1024, 1024, 1024, 1024},
         10,
         {16383, 0, 0, 16383, 16383}},
        // 16000 x 1048576 = 16777216000 wraps to -402653184 on 32 bits, / 1024
        // = -393216, + 512: held to 0.
        {"a product past 32 bits wraps before the division",
         4000,
         {1048576, 1024, 1024, 1024},
         0,
         {0, -16383, 0, 16383, 16383}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d(sensorOf(64, 64, 4, 4, 59, 59), wholeAt(2048));
        d.setGains(1, c.gains);
        setField(d.develop->Resolved(), block::Exposure, c.exposure);
        buildBrightnessTable(c.exposure, d.develop->brightness, &d.develop->exposureFactor);
        FrontEnd f(d, [&c](int32_t, int32_t) { return Line(64, c.v); });
        ASSERT_EQ(d.run(f.wb), 0);
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(nodeHarness::readRing(f.wb, k, 0, 0)[0][10], c.out[size_t(k)]) << k;
    }
    // Without valid click gains the stage fails.
    Develop d(sensorOf(64, 64, 4, 4, 59, 59), wholeAt(2048));
    d.setGains(0, {1024, 1024, 1024, 1024});
    FrontEnd f(d, [](int32_t, int32_t) { return Line(64, 1); });
    EXPECT_EQ(d.run(f.wb), 96);
}

constexpr uint16_t kWidth = 24;
constexpr int32_t kLine = 30;

// "Pre Y2BC" and "Pre APC" over stub inputs of kind 46 (G in component 4)
// and "Ramen to YMIX" (level 0).
struct Sharpening {
    explicit Sharpening(LineAt g) : develop(nodeHarness::developOver(0, kWidth - 1)) {
        wb = std::make_unique<StubStage>(
            StageKind::PreWhiteBalance, kWidth, 5,
            [g](int32_t y, int32_t k) { return k == 4 ? g(y, k) : Line(kWidth); });
        ymix = std::make_unique<StubStage>(StageKind::RamenToYMix, kWidth, 3,
                                           [](int32_t, int32_t) { return Line(kWidth); });
        PipelineParamBlock &p = develop->pipelineParams;
        const int16_t bc[8] = {100, 32, 200, 64, 300, -64, 50, 128};
        std::copy(bc, bc + 8, p.v + pp::bcApcCurve);
        const int16_t curve[8] = {0, 64, 1024, 0, 0, 0, 0, 0}; // T[j] = j, no coring
        std::copy(curve, curve + 8, p.v + pp::preApcCurve);
        const int16_t pos[11] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000}; // 8 everywhere
        const int16_t neg[11] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000}; // 4 everywhere
        std::copy(pos, pos + 11, p.v + pp::apcGainPosParams);
        std::copy(neg, neg + 11, p.v + pp::apcGainNegParams);
        p.v[pp::apcGain] = 256;
    }
    // Wires "Pre APC" (and "Pre Y2BC") and starts the current line.
    int32_t start() {
        (void)y2bc.AddInput(wb.get());
        (void)apc.AddInput(ymix.get());
        (void)apc.AddInput(&y2bc);
        (void)apc.AddInput(wb.get());
        (void)nodeHarness::handOver(apc, *develop);
        return apc.StartLine(kLine).number();
    }
    std::unique_ptr<DevelopContext> develop;
    std::unique_ptr<StubStage> wb, ymix;
    CPreY2BCNode y2bc{"Pre Y2BC Procs", nodeHarness::geometry(kWidth, 100), 4};
    CPreApcNode apc{"Pre APC Procs", nodeHarness::geometry(kWidth, 100), 4};
};

LineAt impulses(Line atLine) {
    return [atLine](int32_t y, int32_t) { return y == kLine ? atLine : Line(kWidth); };
}

Line lineOf(std::initializer_list<std::pair<int32_t, int32_t>> points, int32_t base = 0) {
    Line line(kWidth, base);
    for (const auto &[x, v] : points) line[size_t(x)] = v;
    return line;
}

TEST(ReducedPath, LuminanceGainOfG) {
    // Curve entries doubled: 200 + 2i below 64, 782 at 255, 1122 at 1023.
    Sharpening s(impulses(lineOf({{1, 640}, {2, -64}, {3, 16383}, {4, 1 << 20}})));
    ASSERT_EQ(s.start(), 0);
    const Line gain = nodeHarness::readRing(s.y2bc, 1, 0, 0)[0];
    EXPECT_EQ(gain[1], 220 * 8);
    EXPECT_EQ(gain[2], 200 * 8);
    EXPECT_EQ(gain[3], 782 * 8);
    EXPECT_EQ(gain[4], 1122 * 8);
}

// An impulse of 100 in G inside the line and at its first column: the
// 5-point high-pass (3-point at the ends) x 8, halved into the identity
// curve, and scaled by 8 (positive) or 4 (otherwise) after / 8.
TEST(ReducedPath, SharpeningSignalOfAnImpulse) {
    Sharpening s(impulses(lineOf({{0, 100}, {10, 100}, {20, 5000}})));
    ASSERT_EQ(s.start(), 0);
    EXPECT_EQ(nodeHarness::readRing(s.apc, 0, 0, 0)[0], lineOf({{0, 800},
                                                                {1, -400},
                                                                {9, -400},
                                                                {10, 1600},
                                                                {11, -400},
                                                                {19, -20000},
                                                                {20, 65535},
                                                                {21, -20000}}));
    EXPECT_EQ(nodeHarness::readRing(s.apc, 1, 0, 0)[0], lineOf({{0, 800},
                                                                {1, -200},
                                                                {9, -200},
                                                                {10, 1600},
                                                                {11, -200},
                                                                {19, -10000},
                                                                {20, 16383},
                                                                {21, -10000}}));

    // A flat G is 0 at every column, the two ends included.
    Sharpening flat([](int32_t, int32_t) { return Line(kWidth, 700); });
    ASSERT_EQ(flat.start(), 0);
    EXPECT_EQ(nodeHarness::readRing(flat.apc, 0, 0, 0)[0], Line(kWidth));
    // The neutral switch 1 leaves both outputs unwritten.
    Sharpening neutral(impulses(lineOf({{10, 100}})));
    setField(neutral.develop->Resolved(), 0, 1);
    ASSERT_EQ(neutral.start(), 0);
    EXPECT_EQ(nodeHarness::readRing(neutral.apc, 0, 0, 0)[0], Line(kWidth));
    EXPECT_EQ(nodeHarness::readRing(neutral.apc, 1, 0, 0)[0], Line(kWidth));
}

TEST(ReducedPath, StagesWithoutTheirInputs) {
    const SensorInfoRecord g = nodeHarness::geometry(kWidth, 100);
    auto develop = nodeHarness::balancedDevelop(0, kWidth - 1);
    StubStage other(StageKind::VHDiff, kWidth, 5, [](int32_t, int32_t) { return Line(kWidth); });
    StubStage wb(StageKind::PreWhiteBalance, kWidth, 5,
                 [](int32_t, int32_t) { return Line(kWidth); });
    const auto status = [&](CImgProc &stage, std::vector<CImgProc *> inputs) {
        for (CImgProc *input : inputs) (void)stage.AddInput(input);
        (void)nodeHarness::handOver(stage, *develop);
        return stage.StartLine(kLine).number();
    };
    CPreInterpNode hokan("Pre Hokan Procs", g, 4);
    EXPECT_EQ(status(hokan, {&other}), 98); // its first input must be the source reader
    CPreWhiteBalanceNode preWb("Pre WB Procs", g, 4, 512);
    EXPECT_EQ(status(preWb, {&other}), 96);
    CPreY2BCNode y2bc("Pre Y2BC Procs", g, 4);
    EXPECT_EQ(status(y2bc, {&other}), 96);
    CPreApcNode apc("Pre APC Procs", g, 4);
    EXPECT_EQ(status(apc, {&wb}), 96);
}

// --- The kept 1/8 planes, through the develop run ---

// Develops of a 64 x 64 sensor (crop 4..59) whose luminance is 4 G of "Pre
// WB"; each develop builds a new graph and reports whether its sensor
// source was pulled and its planes came from the kept set.
class ReducedDevelops {
public:
    ReducedDevelops() {
        object_ = CEngineRawObject::Create(nullptr, stages_);
        SensorInfoRecord &s = object_->info.sensor;
        s = sensorOf(64, 64, 4, 4, 59, 59);
        object_->info.savedSensor = s;
        object_->info.savedImage.width = object_->info.savedImage.height = 56;
        setClickWb(block, ClickWbBlock{1, {1024, 1024, 1024, 1024}});
    }

    struct Result {
        int32_t status;
        bool sourcePulled, served;
        std::vector<std::vector<uint8_t>> rows;
    };
    Result run(int32_t failWrite = 0) {
        Result r{};
        HostStream out;
        out.recordCalls();
        if (failWrite != 0) out.failCall(Call::Write, failWrite, 9);
        // The stages are gone when the run returns: what they did is noted
        // while it runs.
        const auto graph = [&](const GraphRequest &request, NodeList &nodes,
                               CLastStageNode **last) -> Status {
            const uint16_t width = request.develop[sensor::Width];
            auto *source = nodes.Add<StubStage>(StageKind::SourceStreamReader, request.sensor, 1,
                                                [&r](int32_t y, int32_t) {
                                                    r.sourcePulled = true;
                                                    Line line(64);
                                                    for (int32_t x = 0; x < 64; ++x)
                                                        line[size_t(x)] = 10 * y + x;
                                                    return line;
                                                });
            auto *hokan = nodes.Add<CPreInterpNode>("Pre Hokan Procs", request.sensor, 4);
            auto *mabiki = nodes.Add<CPreDecimateNode>("Pre Mabiki Procs", request.develop, 4,
                                                       request.decimation, request.scale);
            auto *wb =
                nodes.Add<CPreWhiteBalanceNode>("Pre WB Procs", request.develop, 4, request.scale);
            auto *colour = nodes.Add<StubStage>(StageKind::ColourSystem, width, 3,
                                                [width](int32_t, int32_t) { return Line(width); });
            auto *luma = nodes.Add<StubStage>(
                StageKind::YComp, width, 2, [&r, wb, mabiki](int32_t y, int32_t) {
                    r.served = mabiki->ServedFromCache();
                    const int32_t *g = wb->LinePointer(y - wb->CurrentLine(), 4);
                    Line line(g, g + wb->Width());
                    for (int32_t &v : line) v *= 4;
                    return line;
                });
            *last = addLastStage(nodes, request);
            (void)hokan->AddInput(source);
            (void)mabiki->AddInput(hokan);
            (void)wb->AddInput(mabiki);
            (void)colour->AddInput(wb);
            (void)luma->AddInput(wb);
            (void)(*last)->AddInput(colour);
            (void)(*last)->AddInput(luma);
            return {};
        };
        const PipelineRequest request{DEIMG_OUTPUT_RGB8, out.stream(), out.stream(), 100};
        const EngineProfile profile;
        // Each develop's context, as the driver makes it.
        DevelopContext develop;
        develop.TakeResolved(block);
        develop.TakeRegion(region);
        r.status = runPipeline(*object_, develop, request, profile, graph).number();
        r.rows = out.writes();
        return r;
    }

    EngineRegion region{0, 0, 0, 0, 0, 512};
    EngineDevParamBlock block{}; // the develops' resolved block
    CEngineRawObject &object() { return *object_; }

private:
    nodeHarness::IdleStages stages_;
    std::unique_ptr<CEngineRawObject> object_;
};

TEST(ReducedPath, KeptPlanesServeOnlyTheRequestTheyWereMadeFor) {
    ReducedDevelops d;
    const auto first = d.run();
    ASSERT_EQ(first.status, 0);
    EXPECT_TRUE(first.sourcePulled);
    EXPECT_FALSE(first.served);
    ASSERT_EQ(first.rows.size(), 7u);
    EXPECT_NE(first.rows[0], first.rows[6]);

    // The same request: nothing upstream is pulled, the rows are the same.
    const auto again = d.run();
    ASSERT_EQ(again.status, 0);
    EXPECT_FALSE(again.sourcePulled);
    EXPECT_TRUE(again.served);
    EXPECT_EQ(again.rows, first.rows);

    // Another region, then the first one again: each rebuilds.
    d.region = EngineRegion{0, 1, 4, 1, 4, 512};
    const auto region = d.run();
    ASSERT_EQ(region.status, 0);
    EXPECT_TRUE(region.sourcePulled);
    d.region = EngineRegion{0, 0, 0, 0, 0, 512};
    EXPECT_TRUE(d.run().sourcePulled);

    // A neutral develop decimates for itself and leaves the kept set.
    setField(d.block, 0, 1);
    const auto neutral = d.run();
    ASSERT_EQ(neutral.status, 0);
    EXPECT_TRUE(neutral.sourcePulled);
    EXPECT_FALSE(neutral.served);
    setField(d.block, 0, 0);
    EXPECT_TRUE(d.run().served);

    // A failed develop leaves its set invalid: the next one rebuilds it, and
    // a neutral develop drops it.
    d.region = EngineRegion{0, 2, 5, 0, 3, 512};
    EXPECT_EQ(d.run(3).status, 9);
    const auto rebuilt = d.run();
    ASSERT_EQ(rebuilt.status, 0);
    EXPECT_TRUE(rebuilt.sourcePulled);
    EXPECT_TRUE(d.run().served);
    EXPECT_EQ(d.run(2).status, 9); // served, then failed: the set stays valid
    EXPECT_TRUE(d.run().served);
    d.region = EngineRegion{0, 0, 0, 0, 0, 512};
    EXPECT_EQ(d.run(2).status, 9);
    setField(d.block, 0, 1);
    ASSERT_EQ(d.run().status, 0);
    EXPECT_EQ(d.object().cash.reducedPlanes, nullptr);

    // Other scales keep nothing.
    setField(d.block, 0, 0);
    d.region = EngineRegion{0, 0, 0, 0, 0, 1024};
    ASSERT_EQ(d.run().status, 0);
    EXPECT_EQ(d.object().cash.reducedPlanes, nullptr);
    EXPECT_NE(d.object().cash.scratchPlanes, nullptr);
}

} // namespace

} // namespace reduced_path_nodes_tests
