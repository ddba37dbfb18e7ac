// The RGB output stage: the conversion of Y, Cr and Cb into 8-bit and
// 16-bit samples, worked by hand, the inputs it takes from its first two
// slots, and the row writer's crop, byte order and stream faults.
#include "older/rgbOutputStage.h"

#include "olderStageSupport.h"

#include <gtest/gtest.h>

namespace older_tests {
namespace {

using namespace kv::img::older;
using testing_support::Call;
using testing_support::HostStream;

// A colour system of three planes (R, Cr, Cb) and a YMain of one plane
// that serve the same (Y, Cr, Cb) in every column, or a value per column.
struct OutputGraph {
    using Column = std::function<int32_t(int32_t x, int32_t plane)>;
    OutputGraph(int32_t width, int32_t sampleSize, const Column &ycc,
                const PlaneGeometry *geometry = nullptr)
        : colour(kKindColourSystem, width, 3,
                 [ycc](int32_t x, int32_t, int32_t p) { return p == 0 ? -1 : ycc(x, p); }),
          luma(kKindYMain, width, 1, [ycc](int32_t x, int32_t, int32_t) { return ycc(x, 0); }),
          out(kRgbOutputStageName, width, 4, sampleSize, geometry) {}
    void connect() {
        EXPECT_EQ(out.AddInput(&colour), 0);
        EXPECT_EQ(out.AddInput(&luma), 0);
    }
    FixedLines colour, luma;
    CLastStageComp out;
};

TEST(RgbOutputStage, ConvertsByHand) {
    struct Case {
        int32_t y, cr, cb;
        int32_t rgb8[3], rgb16[3];
    } cases[] = {
        {8191, 0, 0, {255, 255, 255}, {65535, 65535, 65535}},
        {0, 0, 0, {0, 0, 0}, {7, 7, 7}},
        // A strongly negative red difference clamps R to 0; B carries -Cr:
        // (4096 x 1024 + 4096) / 128 = 32800.
        {4096, -4096, 0, {0, 219, 128}, {0, 56167, 32807}},
        // Truncation toward zero before the + 7: B's numerator -100 gives 7.
        {0, 100, 0, {4, 0, 0}, {1128, 0, 7}},
        {2000, 0, -1000, {62, 73, 7}, {16007, 18757, 1835}},
    };
    for (const Case &c : cases) {
        for (int32_t size : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << c.y << " " << c.cr << " " << c.cb << " size " << size);
            OutputGraph g(2, size, [&c](int32_t, int32_t p) {
                return p == 0 ? c.y : p == 1 ? c.cr : c.cb;
            });
            g.connect();
            ASSERT_EQ(g.out.Start(0), 0);
            const int32_t *want = size == 1 ? c.rgb8 : c.rgb16;
            EXPECT_EQ(lineOf(g.out, 0, 0),
                      (std::vector<int32_t>{want[0], want[1], want[2], want[0], want[1], want[2]}));
        }
    }
}

TEST(RgbOutputStage, TakesItsInputsFromTheFirstTwoSlots) {
    const auto grey = [](int32_t, int32_t p) { return p == 0 ? 4096 : 0; };
    {
        OutputGraph g(2, 1, grey); // YMain first works as well
        ASSERT_EQ(g.out.AddInput(&g.luma), 0);
        ASSERT_EQ(g.out.AddInput(&g.colour), 0);
        EXPECT_EQ(g.out.Start(0), 0);
        EXPECT_EQ(lineOf(g.out, 0, 0)[0], 128);
    }
    {
        OutputGraph g(2, 1, grey);
        ASSERT_EQ(g.out.AddInput(&g.colour), 0);
        EXPECT_EQ(g.out.Start(0), 98);
    }
    {
        OutputGraph g(2, 1, grey);
        FixedLines other(kKindMatrix4x3, 2, 3, [](int32_t, int32_t, int32_t) { return 0; });
        ASSERT_EQ(g.out.AddInput(&g.colour), 0);
        ASSERT_EQ(g.out.AddInput(&other), 0);
        ASSERT_EQ(g.out.AddInput(&g.luma), 0); // slot 2 is not looked at
        EXPECT_EQ(g.out.Start(0), 96);
    }
    {
        OutputGraph g(2, 4, grey);
        g.connect();
        EXPECT_EQ(g.out.Start(0), 7);
    }
}

// Column x carries Y = 40 x + 32 and no colour, so each output sample
// names its column.
TEST(RgbOutputStage, WritesTheCropOfEachRow) {
    PlaneGeometry geometry;
    geometry.cropLeft = 1;
    geometry.cropWidth = 2;
    const auto ramp = [](int32_t x, int32_t p) { return p == 0 ? 32 * (x + 1) + 8 * x : 0; };
    {
        OutputGraph g(4, 1, ramp, &geometry);
        g.connect();
        ASSERT_EQ(g.out.Start(0), 0);
        HostStream host;
        host.recordCalls();
        ASSERT_EQ(g.out.WriteOutputRow(host.stream()), 0);
        // (32 x 2 + 8) x 1024 / 32768 = 2 for column 1, 3 for column 2.
        EXPECT_EQ(host.data(), (std::vector<uint8_t>{2, 2, 2, 3, 3, 3}));
    }
    {
        OutputGraph g(4, 2, ramp, &geometry);
        g.connect();
        ASSERT_EQ(g.out.Start(0), 0);
        HostStream host;
        host.setWritePiece(5); // a host that takes a few bytes at a time
        ASSERT_EQ(g.out.WriteOutputRow(host.stream()), 0);
        // Column 1: 72 x 8 + 7 = 583 = 0x0247; column 2: 112 x 8 + 7 = 903 =
        // 0x0387; little-endian.
        EXPECT_EQ(host.data(),
                  (std::vector<uint8_t>{0x47, 2, 0x47, 2, 0x47, 2, 0x87, 3, 0x87, 3, 0x87, 3}));
    }
}

TEST(RgbOutputStage, RowWriterRefusals) {
    const auto grey = [](int32_t, int32_t p) { return p == 0 ? 4096 : 0; };
    PlaneGeometry geometry;
    geometry.cropWidth = 2;
    OutputGraph g(2, 1, grey, &geometry);
    g.connect();
    ASSERT_EQ(g.out.Start(0), 0);
    {
        HostStream host;
        host.failCall(Call::Write, 1, 0x7E57);
        EXPECT_EQ(g.out.WriteOutputRow(host.stream()), 0x7E57);
    }
    {
        HostStream host;
        geometry.cropLeft = 1; // one column beyond the graph's width
        EXPECT_EQ(g.out.WriteOutputRow(host.stream()), 96);
        EXPECT_EQ(host.calls(Call::Write), 0);
    }
}

} // namespace
} // namespace older_tests
