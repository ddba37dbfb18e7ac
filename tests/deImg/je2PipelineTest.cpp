// Develops of a raw file through the JE2 entry point and the develop run
// over a minimal graph: the source stage over the decoded strip, two stages
// posing as the colour-system and luminance stages (values worked from the
// raw sample), and the output stage. The rows written are checked against
// the output conversion worked here on those values.
#include "JE2/je2Engine.h"
#include "JE2/je2Profile.h"
#include "core/coreStages.h"
#include "core/developStages.h"
#include "core/engineRawObject.h"
#include "core/pipelineBuilder.h"
#include "core/sourceStreamReader.h"
#include "core/stageTable.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace je2_pipeline_tests {

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;

namespace {

// The fixture's crop: columns 4..59, rows 2..45 of the 64 x 48 sensor.
constexpr int32_t kCropLeft = 4, kCropTop = 2, kCropWidth = 56, kCropHeight = 44;

// Luminance and colour differences from a raw sample s.
int32_t lumaOf(int32_t s) { return s; }
int32_t crOf(int32_t s) { return s - 3500; }
int32_t cbOf(int32_t s) { return 3500 - s; }

// A stage posing as one of the kinds the output stage reads: component 1
// (and 2) computed from the source's sample at each column.
class PosingStage final : public CImgProc {
public:
    PosingStage(StageKind kind, const SensorInfoRecord &geometry)
        : CImgProc("posing", 1, geometry, 4, 3) {
        SetKind(kind);
    }
    Status Process(int32_t first, int32_t last) override {
        const CImgProc *source = Input(0);
        for (int32_t offset = first; offset <= last; ++offset) {
            const int32_t *in = source->LinePointer(offset, 0);
            int32_t *c1 = LinePointer(offset, 1), *c2 = LinePointer(offset, 2);
            if (in == nullptr || c1 == nullptr || c2 == nullptr) return Error::StateError;
            const int32_t width = std::min(Width(), source->Width());
            for (int32_t x = 0; x < width; ++x) {
                c1[x] = Kind() == StageKind::YComp ? lumaOf(in[x]) : crOf(in[x]);
                c2[x] = cbOf(in[x]);
            }
        }
        return {};
    }
};

Status minimalGraph(const GraphRequest &r, NodeList &nodes, CLastStageNode **last) {
    CImgProc *source = nodes.Add<CSourceStreamReaderNode>(r.rawPlane, r.sensor, 2, 0,
                                                          r.sensor[sensor::Height] - 1);
    CImgProc *colour = nodes.Add<PosingStage>(StageKind::ColourSystem, r.develop);
    CImgProc *luma = nodes.Add<PosingStage>(StageKind::YComp, r.develop);
    *last = addLastStage(nodes, r);
    if (source == nullptr || colour == nullptr || luma == nullptr || *last == nullptr)
        return Error::NoMemory;
    (void)colour->AddInput(source);
    (void)luma->AddInput(source);
    (void)(*last)->AddInput(colour);
    (void)(*last)->AddInput(luma);
    return {};
}

// The engine's own stages, with the run over the minimal graph.
class MinimalStages final : public core_engine_test::ForwardingStages {
public:
    MinimalStages() : ForwardingStages(kv::img::je2::engineStages()) {}
    Status BuildPipeline(CEngineRawObject &o, DevelopContext &develop,
                         const PipelineRequest &request) override {
        return runPipeline(o, develop, request, kv::img::je2::kProfile, minimalGraph);
    }
};

// The decoded sample at a sensor position: the pattern less the black level
// of its CFA site (code 3: 511 and 513 on even lines, 510 and 512 on odd).
int32_t decoded(int32_t y, int32_t x) {
    static const int32_t black[4] = {511, 513, 510, 512};
    return je2test::stripSample(uint32_t(y), uint32_t(x)) - black[2 * (y % 2) + x % 2];
}

int32_t floorShift(int32_t v, int s) { return v >= 0 ? v >> s : -((-v + (1 << s) - 1) >> s); }
int32_t clamp(int64_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : int32_t(v); }

// The row of image row y over columns left..right as the output conversion
// gives it: 8-bit on the inputs shifted by 5, 16-bit divided by 128 plus 7.
Bytes expectedRow(int32_t y, int32_t left, int32_t right, bool sixteenBit) {
    Bytes row;
    for (int32_t x = left; x <= right; ++x) {
        const int32_t s = decoded(y, x), Y = lumaOf(s), cr = crOf(s), cb = cbOf(s);
        if (!sixteenBit) {
            const int32_t y5 = floorShift(Y, 5), r5 = floorShift(cr, 5), b5 = floorShift(cb, 5);
            row.push_back(uint8_t(clamp(floorShift(256 * y5 + 358 * r5 + 128, 8), 255)));
            row.push_back(uint8_t(clamp(floorShift(256 * y5 - 182 * r5 - 88 * b5 + 128, 8), 255)));
            row.push_back(uint8_t(clamp(floorShift(256 * y5 + 454 * b5 + 128, 8), 255)));
        } else {
            const int64_t y0 = Y, r0 = cr, b0 = cb;
            for (int64_t v :
                 {(1024 * y0 + 1436 * r0) / 128 + 7, (1024 * y0 - 731 * r0 - 352 * b0) / 128 + 7,
                  (1024 * y0 + 1814 * b0 - r0) / 128 + 7}) {
                const int32_t c = clamp(v, 65535);
                row.push_back(uint8_t(c & 0xFF));
                row.push_back(uint8_t(c >> 8));
            }
        }
    }
    return row;
}

struct Develop {
    Develop() : engine(je2test::je2PatternFile()) { engine.object().stages = &stages; }
    int32_t run(int32_t mode, EngineRegion region, int32_t kind) {
        auto params = je2test::params();
        return DEImg_DevelopJE2(engine.handle(), mode, region, kind, params.get(), out.stream());
    }
    MinimalStages stages;
    Engine engine;
    je2test::Output out;
};

TEST(Je2Pipeline, WholeImageRowsMatchTheOutputConversion) {
    for (bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        Develop d;
        ASSERT_EQ(d.engine.createStatus(), 0);
        ASSERT_EQ(d.run(0, je2test::region(0, 0, 0, 0), sixteenBit ? 7 : 4), 0);
        ASSERT_EQ(d.out.writes().size(), size_t(kCropHeight));
        for (int32_t r = 0; r < kCropHeight; ++r)
            ASSERT_EQ(d.out.writes()[size_t(r)],
                      expectedRow(kCropTop + r, kCropLeft, kCropLeft + kCropWidth - 1, sixteenBit))
                << r;
        const std::vector<std::string> &log = d.out.log();
        EXPECT_EQ(log[0], "progress 3");
        EXPECT_EQ(log[1], "progress 5");
        EXPECT_EQ(log[2], "open 3");
        EXPECT_EQ(log.back(), "progress 100");
        EXPECT_EQ(d.out.progressReports().size(), 2u + 9u + 1u); // 10 % steps between
        EXPECT_FALSE(d.out.isOpen());
    }
}

TEST(Je2Pipeline, RegionDevelopsAreCutToTheRegion) {
    struct Case {
        const char *name;
        int32_t kind;
        EngineRegion region;
    } cases[] = {
        {"margin crop", 4, je2test::region(10, 29, 5, 8)},
        {"margin crop at the left edge", 4, je2test::region(1, 6, 0, 2)},
        {"whole rows, kind 0x87", 0x87, je2test::region(3, 50, 40, 43)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        ASSERT_EQ(d.run(2, c.region, c.kind), 0);
        const int32_t rows = c.region.bottom - c.region.top + 1;
        ASSERT_EQ(d.out.writes().size(), size_t(rows));
        for (int32_t r = 0; r < rows; ++r)
            EXPECT_EQ(d.out.writes()[size_t(r)],
                      expectedRow(kCropTop + c.region.top + r, kCropLeft + c.region.left,
                                  kCropLeft + c.region.right, false))
                << r;
    }
}

// A stage of an engine's own, plugged into the output stage's first slot by
// the profile: it sets the colour differences of the colour-system stage's
// lines to 0 and counts the lines it computes (band workers count at once).
std::atomic<int32_t> greyedLines{0};
class GreyingStage final : public CImgProc {
public:
    explicit GreyingStage(const SensorInfoRecord &g) : CImgProc("greying", 1, g, 4, 1) {
        SetKind(StageKind::PrePelko);
    }
    Status Process(int32_t first, int32_t last) override {
        const CImgProc *colour = FirstInputOfKind(StageKind::ColourSystem);
        if (colour == nullptr) return Error::BadArgument;
        for (int32_t offset = first; offset <= last; ++offset) {
            for (int32_t c : {1, 2}) {
                int32_t *line = colour->LinePointer(offset, c);
                if (line == nullptr) return Error::StateError;
                std::fill(line, line + colour->Width(), 0);
            }
            ++greyedLines;
        }
        return {};
    }
};
CImgProc *makeGreying(NodeList &nodes, const GraphRequest &, const SensorInfoRecord &g) {
    return nodes.Add<GreyingStage>(g);
}
constexpr StageRow kGreyingRows[] = {
    {StageId::Extra0, StageKind::PrePelko, StageGeometry::Lines, makeGreying, makeGreying}};
constexpr WiringRow kGreyingWiring[] = {{StageId::Extra0, {StageId::ColourSystem, StageId::YComp}}};
constexpr InputPatch kGreyingFirst[] = {{StageId::Last, 0, StageId::Extra0}};
constexpr EngineProfile kGreyingProfile = [] {
    EngineProfile p = kv::img::je2::kProfile;
    p.graph = {kGreyingRows, kGreyingWiring, kGreyingFirst};
    return p;
}();

// The stage in the first slot is pulled before the output stage reads the
// lines it changed: every pixel of every topology is grey, and the stage
// computed each developed line once.
TEST(Je2Pipeline, AnExtraStageInTheFirstSlotIsPulledBeforeTheOutput) {
    struct Case {
        const char *name;
        int32_t mode, kind, scale;
        int32_t lines; // developed
    } cases[] = {
        {"full size", 0, 4, 4096, 44},
        {"full size, 16-bit", 0, 7, 4096, 44},
        {"half", 0, 4, 2048, 22},
        {"thumbnail", 1, 4, 4096, 107},
    };
    CoreStages greying(kGreyingProfile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(je2test::je2PatternFile());
        engine.object().stages = &greying;
        je2test::Output out;
        auto params = je2test::params();
        greyedLines = 0;
        ASSERT_EQ(DEImg_DevelopJE2(engine.handle(), c.mode, je2test::region(0, 0, 0, 0, c.scale),
                                   c.kind, params.get(), out.stream()),
                  0);
        EXPECT_EQ(greyedLines.load(), c.lines);
        const size_t sample = c.kind == 7 ? 2 : 1;
        bool coloured = false;
        for (const Bytes &row : out.writes())
            for (size_t p = 0; p + 3 * sample <= row.size(); p += 3 * sample)
                for (size_t b = 0; b < sample; ++b)
                    coloured = coloured || row[p + b] != row[p + sample + b] ||
                               row[p + b] != row[p + 2 * sample + b];
        EXPECT_FALSE(coloured);
        ASSERT_FALSE(out.writes().empty());
    }
}

TEST(Je2Pipeline, AFileWithoutDecodableStripIsAnsweredBeforeAnyRow) {
    Engine engine; // its strip is not the sensor's size
    MinimalStages stages;
    engine.object().stages = &stages;
    je2test::Output out;
    auto params = je2test::params();
    EXPECT_EQ(DEImg_DevelopJE2(engine.handle(), 0, je2test::region(0, 0, 0, 0), 4, params.get(),
                               out.stream()),
              96);
    EXPECT_TRUE(out.writes().empty());
    EXPECT_FALSE(out.isOpen());
}

} // namespace

} // namespace je2_pipeline_tests
