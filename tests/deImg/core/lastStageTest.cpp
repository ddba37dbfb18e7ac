// The output stage: RGB from a luminance stage and a colour-system stage on
// the fast paths (8-bit and 16-bit) and through the host's tone curves, the
// bytes of a row, its inputs, and the tone-curve tables.
#include "core/lastStage.h"

#include "core/engineRawObject.h"
#include "hostStream.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace kv::img::core;
using nodeHarness::Line;
using nodeHarness::StubStage;

namespace {

struct Yuv {
    int32_t y, cr, cb;
};

// Luminance (component 1 of a kind-51 stage) and colour differences
// (components 1 and 2 of a kind-15 stage) serving the pixels on every line,
// and the output stage over them with the crop columns left..right.
class OutputGraph {
public:
    OutputGraph(std::vector<Yuv> pixels, bool sixteenBit, uint16_t left = 0,
                uint16_t right = 0xFFFF)
        : pixels_(std::move(pixels)), width_(uint16_t(pixels_.size())) {
        develop_ = nodeHarness::developOver(0, width_ - 1);
        output_ = nodeHarness::geometry(width_, 10);
        output_[sensor::CropLeft] = left;
        output_[sensor::CropRight] = right == 0xFFFF ? uint16_t(width_ - 1) : right;
        SensorInfoRecord lines = output_;
        lines[sensor::Width] = uint16_t(width_ * 3);
        if (sixteenBit)
            last_ = std::make_unique<CLastStageNode16>(lines, &output_);
        else
            last_ = std::make_unique<CLastStageNode8>(lines, &output_);
        colour_ = std::make_unique<StubStage>(
            StageKind::ColourSystem, width_, 3, [this](int32_t, int32_t c) {
                return column([c](const Yuv &p) { return c == 1 ? p.cr : c == 2 ? p.cb : 0; });
            });
        luma_ =
            std::make_unique<StubStage>(StageKind::YComp, width_, 2, [this](int32_t, int32_t c) {
                return column([c](const Yuv &p) { return c == 1 ? p.y : 0; });
            });
    }

    EngineDevParamBlock &block() { return develop_->Resolved(); }
    DevelopContext &develop() { return *develop_; }
    CLastStageNode &last() { return *last_; }
    CImgProc &colour() { return *colour_; }
    CImgProc &luma() { return *luma_; }

    // Wires the inputs (colour system first unless told), starts line 0 and
    // answers the status; rgb() then reads the line.
    int32_t run(bool lumaFirst = false) {
        if (lumaFirst) {
            (void)last_->AddInput(luma_.get());
            (void)last_->AddInput(colour_.get());
        } else {
            (void)last_->AddInput(colour_.get());
            (void)last_->AddInput(luma_.get());
        }
        (void)nodeHarness::handOver(*last_, *develop_);
        return last_->StartLine(0).number();
    }
    std::vector<int32_t> rgb() const {
        const int32_t *line = last_->LinePointer(0, 0);
        return std::vector<int32_t>(line, line + 3 * width_);
    }

private:
    // One value of each pixel: component 1 of the luminance stage is Y, of
    // the colour stage Cr, and its component 2 Cb.
    template <typename Pick> Line column(Pick pick) const {
        Line line;
        for (const Yuv &p : pixels_) line.push_back(pick(p));
        return line;
    }

    std::vector<Yuv> pixels_;
    uint16_t width_;
    std::unique_ptr<DevelopContext> develop_;
    SensorInfoRecord output_{};
    std::unique_ptr<CLastStageNode> last_;
    std::unique_ptr<StubStage> colour_, luma_;
};

} // namespace

namespace {

using Rgb = std::vector<int32_t>;

struct PixelCase {
    Yuv in;
    Rgb rgb8, rgb16;
};

// Values worked by hand from the conversion: 8-bit on the inputs shifted
// right by 5 (toward minus infinity), scale 256 and rounding 128; 16-bit on
// the inputs themselves, divided by 128 (toward zero) and 7 added.
const PixelCase kPixels[] = {
    {{0, 0, 0}, {0, 0, 0}, {7, 7, 7}},
    {{3200, 0, 0}, {100, 100, 100}, {25607, 25607, 25607}},
    {{3200, 320, -320}, {114, 96, 82}, {29197, 24659, 21069}},
    {{1000, 100, -50}, {35, 30, 27}, {9128, 7573, 7297}},
    {{1, -1, 0}, {0, 1, 0}, {4, 20, 15}}, // -412 / 128 is -3, not -4
    {{9600, 0, 0}, {255, 255, 255}, {65535, 65535, 65535}},
    {{-3200, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 512, 0}, {22, 0, 0}, {5751, 0, 3}},
    // Sums of 32-bit registers wrap before the shift or division: 256 x
    // (INT32_MAX sar 5) + 128 is -128 (sar 8: -1), 1024 x INT32_MAX is
    // -1024 (/ 128 + 7: -1), 1024 x 2^22 is 0 (/ 128 + 7: 7).
    {{INT32_MAX, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{1 << 22, 0, 0}, {255, 255, 255}, {7, 7, 7}},
};

TEST(LastStage, FastPathsOnExactValues) {
    std::vector<Yuv> pixels;
    Rgb rgb8, rgb16;
    for (const PixelCase &c : kPixels) {
        pixels.push_back(c.in);
        rgb8.insert(rgb8.end(), c.rgb8.begin(), c.rgb8.end());
        rgb16.insert(rgb16.end(), c.rgb16.begin(), c.rgb16.end());
    }
    OutputGraph eight(pixels, false);
    ASSERT_EQ(eight.run(), 0);
    EXPECT_EQ(eight.rgb(), rgb8);
    OutputGraph sixteen(pixels, true);
    ASSERT_EQ(sixteen.run(true), 0); // the inputs in either order
    EXPECT_EQ(sixteen.rgb(), rgb16);
}

TEST(LastStage, OnlyTheProcessingWindowIsComputed) {
    OutputGraph graph({{3200, 0, 0}, {3200, 0, 0}, {3200, 0, 0}, {3200, 0, 0}}, false);
    graph.develop().firstColumn = -2; // held to the line
    graph.develop().lastColumn = 1;
    ASSERT_EQ(graph.run(), 0);
    EXPECT_EQ(graph.rgb(), (Rgb{100, 100, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0}));
}

void setCurve(EngineDevParamBlock &block, int channel,
              std::vector<std::pair<int32_t, int32_t>> points) {
    EngineToneCurve curve{};
    curve.count = int32_t(points.size());
    for (size_t j = 0; j < points.size() && j < 12; ++j) {
        curve.points[j].x = points[j].first;
        curve.points[j].y = points[j].second;
    }
    std::memcpy(reinterpret_cast<uint8_t *>(&block) + offsetof(EngineDevParamBlock, toneCurves) +
                    size_t(channel) * sizeof curve,
                &curve, sizeof curve);
}

TEST(LastStage, CurvePathPassesChannelsWithoutCurveThroughTheBaseTable) {
    // R has a curve; G and B pass (T0[v] x T0[v]) / (v sar 2): 7 gives 9, and
    // values below 4 pass unchanged.
    OutputGraph graph({{0, 0, 0}, {0, 512, 0}}, true);
    setCurve(graph.block(), 0, {{0, 0}, {128, 128}, {255, 255}});
    ASSERT_EQ(graph.run(), 0);
    EXPECT_TRUE(graph.last().CurveFlag(0));
    EXPECT_FALSE(graph.last().CurveFlag(1));
    const Rgb rgb = graph.rgb();
    EXPECT_EQ(rgb[1], 9);
    EXPECT_EQ(rgb[2], 9);
    EXPECT_EQ(rgb[4], 0);
    EXPECT_EQ(rgb[5], 3);
    // R through the near-identity curve: T_R[v] within 1 of v sar 1.
    EXPECT_NEAR(rgb[3], (5751 / 2) * (5751 / 2) / (5751 / 4), 4);
}

TEST(LastStage, CurvesAreUsedOnlyWhenValidAndNotNeutral) {
    struct Case {
        const char *what;
        int32_t neutral;
        std::vector<std::pair<int32_t, int32_t>> points;
        bool flag;
    };
    const Case cases[] = {
        {"three points", 0, {{0, 0}, {100, 40}, {255, 255}}, true},
        {"two points", 0, {{0, 0}, {255, 255}}, false},
        {"thirteen points", 0, std::vector<std::pair<int32_t, int32_t>>(13, {1, 1}), false},
        {"x not increasing", 0, {{0, 0}, {100, 40}, {100, 60}, {255, 255}}, false},
        {"x beyond the end", 0, {{0, 0}, {256, 40}, {255, 255}}, false},
        {"neutral", 1, {{0, 0}, {100, 40}, {255, 255}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OutputGraph graph({{3200, 0, 0}}, false);
        std::memcpy(&graph.block(), &c.neutral, sizeof c.neutral);
        setCurve(graph.block(), 1, c.points);
        ASSERT_EQ(graph.run(), 0);
        EXPECT_EQ(graph.last().CurveFlag(1), c.flag);
        if (!c.flag) {
            EXPECT_EQ(graph.rgb(), (Rgb{100, 100, 100})); // the fast path
        }
    }
    // On the 8-bit curve path the sums before the shift go through the table
    // and come out shifted: without a curve of its own a channel of 100
    // (sum 25728) gives (12864 x 12864 / 6432) sar 8 = 100.
    OutputGraph graph({{3200, 0, 0}}, false);
    setCurve(graph.block(), 2, {{0, 0}, {128, 128}, {255, 255}});
    ASSERT_EQ(graph.run(), 0);
    EXPECT_EQ(graph.rgb()[0], 100);
    EXPECT_EQ(graph.rgb()[1], 100);
}

TEST(LastStage, ToneTableIsNonDecreasingAndHeldBelowThePoints) {
    std::vector<uint16_t> table(CLastStageNode::kTableEntries);
    // Near the identity v sar 1.
    EngineToneCurve line{};
    line.count = 3;
    line.points[1] = {128, 128};
    ASSERT_TRUE(toneCurveUsable(line));
    buildToneTable(line, table.data());
    for (int32_t v = 0; v < CLastStageNode::kTableEntries; v += 97)
        ASSERT_NEAR(table[size_t(v)], v >> 1, 1) << v;
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[65535], 32767);
    // A steep start: the spline overshoots, the table stays below the first
    // point's y up to its x and below 32767 after, never falling.
    EngineToneCurve steep{};
    steep.count = 4;
    steep.points[1] = {1, 200};
    steep.points[2] = {2, 255};
    ASSERT_TRUE(toneCurveUsable(steep));
    buildToneTable(steep, table.data());
    for (size_t i = 1; i < table.size(); ++i) ASSERT_GE(table[i], table[i - 1]) << i;
    for (size_t i = 0; i <= 256; ++i) ASSERT_LE(table[i], 200 * 128) << i;
    for (size_t i = 257; i <= 512; ++i) ASSERT_LE(table[i], 255 * 128) << i;
    EXPECT_LE(table[65535], 32767);
}

TEST(LastStage, WriteRowWritesTheCropColumns) {
    // 8-bit: 3 bytes a pixel, the low byte of each sample.
    OutputGraph eight({{0, 0, 0}, {3200, 320, -320}, {1000, 100, -50}, {0, 0, 0}}, false, 1, 2);
    ASSERT_EQ(eight.run(), 0);
    testing_support::HostStream out;
    out.recordCalls();
    ASSERT_EQ(eight.last().WriteRow(out.stream()).number(), 0);
    ASSERT_EQ(out.writes().size(), 1u);
    EXPECT_EQ(out.writes()[0], (std::vector<uint8_t>{114, 96, 82, 35, 30, 27}));
    // 16-bit: 6 bytes a pixel, little-endian.
    OutputGraph sixteen({{0, 0, 0}, {1000, 100, -50}}, true, 1, 1);
    ASSERT_EQ(sixteen.run(), 0);
    testing_support::HostStream out16;
    out16.recordCalls();
    ASSERT_EQ(sixteen.last().WriteRow(out16.stream()).number(), 0);
    ASSERT_EQ(out16.writes().size(), 1u);
    EXPECT_EQ(out16.writes()[0], (std::vector<uint8_t>{0xA8, 0x23, 0x95, 0x1D, 0x81, 0x1C}));
    // The stream's error unchanged; a row it takes only in part is an error.
    testing_support::HostStream failing;
    failing.failCall(testing_support::Call::Write, 1, 4321);
    EXPECT_EQ(sixteen.last().WriteRow(failing.stream()).number(), 4321);
    testing_support::HostStream shortWrite;
    shortWrite.setWritePiece(4);
    EXPECT_EQ(sixteen.last().WriteRow(shortWrite.stream()).number(), STREAM_WRITE_ERROR);
}

TEST(LastStage, RefusesInputsOfOtherKindsOrMissingOnes) {
    {
        OutputGraph graph({{0, 0, 0}}, false);
        StubStage other(StageKind::Matrix4x3, 1, 3, [](int32_t, int32_t) { return Line{0}; });
        (void)graph.last().AddInput(&other);
        (void)graph.last().AddInput(&graph.luma());
        (void)nodeHarness::handOver(graph.last(), graph.develop());
        EXPECT_EQ(graph.last().StartLine(0).number(), 96);
    }
    {
        OutputGraph graph({{0, 0, 0}}, false);
        (void)graph.last().AddInput(&graph.luma());
        (void)nodeHarness::handOver(graph.last(), graph.develop());
        EXPECT_EQ(graph.last().StartLine(0).number(), 98);
    }
}

} // namespace
