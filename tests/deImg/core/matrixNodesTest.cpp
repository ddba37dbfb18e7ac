// The Median CrCb and 4x3 matrix stages: the 3 x 5 median against a plain
// selection, the median stage's modes, the matrix's cases on grey and
// coloured input with their rounding, the reduced-path and thumbnail
// variants, the matrix taken once, and the statuses for missing inputs.
#include "core/matrixNodes.h"

#include "laneSets.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace kv::img::core;
using namespace nodeHarness;

namespace {

// The 3 x 5 median by selection: the 8th smallest of the 15 values around
// columns 2..n - 3, the middle line's value elsewhere.
Line bruteMedian(const Line rows[3]) {
    const int32_t n = int32_t(rows[1].size());
    Line out = rows[1];
    for (int32_t x = 2; x <= n - 3; ++x) {
        Line window;
        for (int k = 0; k < 3; ++k)
            for (int32_t j = x - 2; j <= x + 2; ++j) window.push_back(rows[k][size_t(j)]);
        std::nth_element(window.begin(), window.begin() + 7, window.end());
        out[size_t(x)] = window[7];
    }
    return out;
}

Line medianOf(const Line rows[3], KvLaneSet lanes = kvProcessorLaneSet()) {
    const int32_t n = int32_t(rows[1].size());
    const int32_t *lines[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    Line sorted(size_t(3 * n) + 1), out(size_t(n) + 1, -1);
    medianRow(lines, n, sorted.data(), out.data(), lanes);
    EXPECT_EQ(out[size_t(n)], -1) << "written past the row";
    out.pop_back();
    return out;
}

TEST(MedianRow, IsTheEighthOfFifteenAndKeepsTheEnds) {
    // One outlier among fourteen zeros is 0; eight of 1000 among fifteen are
    // 1000. A row of 5 filters its middle column only.
    const Line outlier[3] = {Line(5, 0), {0, 0, 1000, 0, 0}, Line(5, 0)};
    EXPECT_EQ(medianOf(outlier), Line(5, 0));
    const Line eight[3] = {Line(5, 1000), {7, 8, 0, 1000, 1000}, {1000, 0, 0, 0, 0}};
    EXPECT_EQ(medianOf(eight), (Line{7, 8, 1000, 1000, 1000}));
    // Against the selection on rows of every length up to 12 and rows long
    // enough to be worked in several stretches, values drawn from a small
    // range so ties are common, at every lane set.
    std::mt19937 random(28);
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 12; ++n) lengths.push_back(n);
    for (int32_t n : {259, 260, 261, 262, 263, 517, 600}) lengths.push_back(n);
    for (const int32_t n : lengths) {
        for (int trial = 0; trial < (n > 12 ? 6 : 200); ++trial) {
            std::uniform_int_distribution<int32_t> value(trial % 2 == 0 ? -4 : -3000, 4);
            Line rows[3];
            for (Line &row : rows)
                for (int32_t x = 0; x < n; ++x) row.push_back(value(random) * (trial % 3 + 1));
            for (KvLaneSet lanes : testing_support::everyLaneSet())
                ASSERT_EQ(medianOf(rows, lanes), bruteMedian(rows))
                    << n << " " << trial << " lanes " << int(lanes);
        }
    }
}

// Lines of a stub interpolation circuit: component c at line y, column x.
int32_t circuitValue(int32_t y, int32_t x, int32_t c) {
    return ((7 * x + 13 * y + 5 * c) % 11) * 100;
}

StubStage circuitStub(uint16_t width) {
    return StubStage(StageKind::Interpolation, width, 9, [width](int32_t y, int32_t c) {
        Line line(width);
        for (int32_t x = 0; x < width; ++x) line[size_t(x)] = circuitValue(y, x, c);
        return line;
    });
}

// Mode 1 filters the window's columns of both colour differences; any other
// mode copies whole lines. The develop's mode replaces the stage's own.
TEST(MedianCrCbNode, FiltersOrCopiesByTheDevelopsMode) {
    for (const int16_t mode : {1, 0, 2}) {
        auto develop = balancedDevelop(2, 9);
        setParam(*develop, pp::medianCrCbMode, mode);
        StubStage circuit = circuitStub(12);
        CMedianCrCbNode8 median(geometry(12, 10), uint16_t(mode == 1 ? 0 : 1));
        ASSERT_EQ(median.AddInput(&circuit), Status{});
        (void)handOver(median, *develop);
        ASSERT_EQ(median.StartLine(5), Status{});
        EXPECT_EQ(median.Mode(), uint16_t(mode));
        for (int32_t c = 0; c < 2; ++c) {
            const std::vector<Line> in = readRing(circuit, c + 1, -1, 1);
            Line expected = in[1];
            if (mode == 1) {
                const Line window[3] = {Line(in[0].begin() + 2, in[0].begin() + 10),
                                        Line(in[1].begin() + 2, in[1].begin() + 10),
                                        Line(in[2].begin() + 2, in[2].begin() + 10)};
                const Line filtered = bruteMedian(window);
                expected.assign(12, 0); // outside the window nothing is written
                std::copy(filtered.begin(), filtered.end(), expected.begin() + 2);
            }
            EXPECT_EQ(readRing(median, c, 0, 0)[0], expected) << mode << " " << c;
        }
    }
    auto develop = balancedDevelop(0, 7);
    CMedianCrCbNode16 alone(geometry(8, 10), 1);
    (void)handOver(alone, *develop);
    EXPECT_EQ(alone.StartLine(0), Error::StateError);
}

// The matrix stage over stubs: the VH planes (R, G1, G2, B), the median's
// two differences, or the Pre WB stage's five outputs on the reduced path.
struct MatrixGraph {
    MatrixGraph(bool sixteen, std::array<int32_t, 4> planes, std::array<int32_t, 2> differences)
        : develop(balancedDevelop(0, 3)),
          vh(StageKind::InterpVH, 4, 4,
             constantLines(4, {planes[0], planes[1], planes[2], planes[3]})),
          median(StageKind::MedianCrCb, 4, 2, constantLines(4, {differences[0], differences[1]})),
          preWb(
              StageKind::PreWhiteBalance, 4, 5,
              constantLines(4, {planes[0], differences[0], differences[1], planes[3], planes[1]})) {
        if (sixteen)
            matrix = std::make_unique<CMatrix4x3Node16>(geometry(4, 10));
        else
            matrix = std::make_unique<CMatrix4x3Node8>(geometry(4, 10));
        setField(develop->Resolved(), 0, 1); // neutral
        setField(develop->Resolved(), block::MedianSwitch, 1);
    }
    Status run(std::vector<CImgProc *> inputs) {
        for (CImgProc *input : inputs) EXPECT_EQ(matrix->AddInput(input), Status{});
        (void)handOver(*matrix, *develop, object.get());
        return matrix->StartLine(0);
    }
    // Y, Cr, Cb at column 0.
    Line yCrCb() const {
        Line v;
        for (int32_t c = 0; c < 3; ++c) v.push_back(readRing(*matrix, c, 0, 0)[0][0]);
        return v;
    }

    std::unique_ptr<DevelopContext> develop;
    // The owner of the engine's neutral matrix.
    std::unique_ptr<CEngineRawObject> object = engineObject();
    StubStage vh, median, preWb;
    std::unique_ptr<CMatrix4x3Node> matrix;
};

// The neutral matrix, worked by hand. Planes (median switch off): the
// products summed, then sar 11. Differences, 8-bit set: each product of a
// quarter sample sar 9, rounded to even and the sums to multiples of 4;
// 16-bit set: rounded halves. Positive and negative differences round apart.
TEST(Matrix4x3Node, NeutralMatrixOnGreyAndColour) {
    struct Case {
        const char *what;
        bool sixteen;
        int32_t medianSwitch;
        std::array<int32_t, 4> planes; // R, G1, G2, B
        std::array<int32_t, 2> differences;
        Line yCrCb;
    } cases[] = {
        {"grey planes, 8-bit", false, 0, {4000, 4000, 4000, 4000}, {0, 0}, {2000, 0, 0}},
        {"grey planes, 16-bit", true, 0, {4000, 4000, 4000, 4000}, {0, 0}, {2000, 0, 0}},
        {"grey, 8-bit", false, 1, {4000, 4000, 4000, 4000}, {0, 0}, {2000, 0, 0}},
        {"grey, 16-bit", true, 1, {4000, 4000, 4000, 4000}, {0, 0}, {2000, 0, 0}},
        {"blue planes", false, 0, {4000, 4000, 4000, 4100}, {0, 0}, {2005, -6, 44}},
        {"blue, 8-bit", false, 1, {4000, 4000, 4000, 4100}, {0, 0}, {2004, 0, 0}},
        {"blue, 16-bit", true, 1, {4000, 4000, 4000, 4100}, {0, 0}, {2005, 0, 0}},
        {"red side +100, 8-bit", false, 1, {4000, 4000, 4000, 4000}, {100, 0}, {2000, 32, -16}},
        {"red side -100, 8-bit", false, 1, {4000, 4000, 4000, 4000}, {-100, 0}, {2000, -36, 12}},
        {"blue side +100, 8-bit", false, 1, {4000, 4000, 4000, 4000}, {0, 100}, {2000, 4, -48}},
        {"red side +100, 16-bit", true, 1, {4000, 4000, 4000, 4000}, {100, 0}, {2000, 35, -15}},
        {"red side -100, 16-bit", true, 1, {4000, 4000, 4000, 4000}, {-100, 0}, {2000, -36, 14}},
        // Sums and products wrap to 32 bits before the shift: 1024 x 2^22 is
        // 0; 717 x 2^22 = 3007315968 wraps to -1287651328, sar 11.
        {"grey planes past 32 bits",
         false,
         0,
         {1 << 22, 1 << 22, 1 << 22, 1 << 22},
         {0, 0},
         {0, 0, 0}},
        {"red side past 32 bits, 16-bit",
         true,
         1,
         {4000, 4000, 4000, 4000},
         {1 << 22, 0},
         {2000, -628736, -628736}},
    };
    for (const Case &c : cases) {
        MatrixGraph graph(c.sixteen, c.planes, c.differences);
        setField(graph.develop->Resolved(), block::MedianSwitch, c.medianSwitch);
        ASSERT_EQ(graph.run({&graph.vh, &graph.median}), Status{}) << c.what;
        EXPECT_EQ(graph.yCrCb(), c.yCrCb) << c.what;
    }
}

// On the reduced path the Pre WB stage gives every input, its blue-side
// difference has the other sign and the rows' B weights take it.
TEST(Matrix4x3Node, ReducedPathTakesThePreWhiteBalanceStage) {
    MatrixGraph graph(false, {4000, 4000, 4000, 4000}, {0, 100});
    EngineRegion region{};
    region.version = 1;
    graph.develop->TakeRegion(region);
    ASSERT_EQ(graph.run({&graph.preWb}), Status{});
    EXPECT_EQ(graph.yCrCb(), (Line{2000, -8, 44}));

    MatrixGraph without(false, {4000, 4000, 4000, 4000}, {0, 100});
    without.develop->TakeRegion(region);
    EXPECT_EQ(without.run({&without.vh, &without.median}), Error::BadArgument);
}

// A neutral develop takes the matrix from the source the stage was built
// with (its fixed matrix when the source has none): Y = R through the
// source's, (307 R) >> 11 through the fixed one.
const int16_t *yIsRed(const CEngineRawObject &) {
    static constexpr int16_t kYIsRed[12] = {0, 0, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0};
    return kYIsRed;
}
const int16_t *noMatrix(const CEngineRawObject &) { return nullptr; }

TEST(Matrix4x3Node, NeutralMatrixFromItsSource) {
    for (const auto &[source, y] : {std::pair{&yIsRed, 1234}, std::pair{&noMatrix, 184}}) {
        MatrixGraph graph(false, {1234, 0, 0, 0}, {0, 0});
        graph.matrix = std::make_unique<CMatrix4x3Node8>(geometry(4, 10), 4, source);
        setField(graph.develop->Resolved(), block::MedianSwitch, 0);
        ASSERT_EQ(graph.run({&graph.vh, &graph.median}), Status{});
        EXPECT_EQ(graph.yCrCb()[0], y);
    }
}

// Outside a neutral develop the develop's colour matrix is taken on the
// first line and kept, whatever changes afterwards.
TEST(Matrix4x3Node, TakesTheDevelopsMatrixOnce) {
    MatrixGraph graph(false, {1234, 0, 0, 0}, {0, 0});
    setField(graph.develop->Resolved(), 0, 0);
    setField(graph.develop->Resolved(), block::MedianSwitch, 0);
    setParam(*graph.develop, pp::matrix4x3 + 4, 2048); // Y = R
    ASSERT_EQ(graph.run({&graph.vh, &graph.median}), Status{});
    EXPECT_EQ(graph.yCrCb(), (Line{1234, 0, 0}));
    setParam(*graph.develop, pp::matrix4x3 + 4, 1024);
    setField(graph.develop->Resolved(), 0, 1);
    ASSERT_EQ(graph.matrix->RequestLine(1), Status{});
    EXPECT_EQ(graph.yCrCb(), (Line{1234, 0, 0}));
    EXPECT_EQ(graph.matrix->Matrix()[4], 2048);
}

// A thumbnail develop reads the planes' row, each sample halved; the 16-bit
// stage has nothing to read there.
TEST(Matrix4x3Node, ThumbnailPlanesThroughTheMatrix) {
    MatrixGraph graph(false, {0, 0, 0, 0}, {0, 0});
    DevelopContext &develop = *graph.develop;
    CEngineRawObject *object = graph.object.get();
    ASSERT_TRUE(thumbnailDevelop(develop, *object));
    develop.lastColumn = kThumbnailWidth - 1;
    for (int k = 0; k < 3; ++k) object->thumbnailPlane(k)[0] = 8000;
    object->thumbnailPlane(0)[1] = 8000;
    CMatrix4x3Node8 matrix(geometry(kThumbnailWidth, kThumbnailHeight));
    (void)handOver(matrix, develop, object);
    ASSERT_EQ(matrix.StartLine(0), Status{});
    const Line expected[3] = {{2000, 599}, {0, 1400}, {0, -600}};
    for (int32_t c = 0; c < 3; ++c) {
        const Line got = readRing(matrix, c, 0, 0)[0];
        EXPECT_EQ(Line(got.begin(), got.begin() + 2), expected[c]) << c;
    }
    CMatrix4x3Node16 sixteen(geometry(kThumbnailWidth, kThumbnailHeight));
    (void)handOver(sixteen, develop, object);
    EXPECT_EQ(sixteen.StartLine(0), Error::StateError);
}

// The develop's context alone serves the stage; what the engine object
// keeps, its neutral matrix and its thumbnail planes, needs the owner: 98
// without it.
TEST(Matrix4x3Node, OnlyTheObjectsOwnNeedTheOwner) {
    struct Case {
        const char *name;
        bool neutral, thumbnail;
        Status status;
    } cases[] = {{"the develop's matrix", false, false, Status{}},
                 {"the neutral matrix", true, false, Error::StateError},
                 {"the thumbnail planes", false, true, Error::StateError}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MatrixGraph graph(false, {1234, 0, 0, 0}, {0, 0});
        setField(graph.develop->Resolved(), 0, c.neutral ? 1 : 0);
        graph.develop->thumbnail = c.thumbnail;
        for (CImgProc *input : {&graph.vh, &graph.median})
            ASSERT_EQ(graph.matrix->AddInput(input), Status{});
        ASSERT_EQ(handOver(*graph.matrix, *graph.develop), Status{});
        EXPECT_EQ(graph.matrix->StartLine(0), c.status);
    }
}

TEST(Matrix4x3Node, MissingInputsAnswer98) {
    MatrixGraph noMedian(true, {0, 0, 0, 0}, {0, 0});
    EXPECT_EQ(noMedian.run({&noMedian.vh}), Error::StateError);
    MatrixGraph noVh(false, {0, 0, 0, 0}, {0, 0});
    EXPECT_EQ(noVh.run({&noVh.median}), Error::StateError);
}

} // namespace
