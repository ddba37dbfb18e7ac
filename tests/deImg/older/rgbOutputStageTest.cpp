// The RGB output stage: the conversion of Y, Cr and Cb into 8-bit and
// 16-bit samples, worked by hand, the inputs it takes from its first two
// slots; and the rows tail's one row formatter: its crop, byte order,
// sample packing lanes and stream faults.
#include "JC1/jc1RgbOutputStage.h"
#include "laneSets.h"
#include "older/developRows.h"
#include "olderStageSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;
using testing_support::Call;
using testing_support::HostStream;
using testing_support::vectorLaneSets;
using Rows = LastStageRowsOf<CLastStageComp>;

// A colour system of three planes (R, Cr, Cb) and a YMain of one plane
// that serve the same (Y, Cr, Cb) in every column, or a value per column.
struct OutputGraph {
    using Column = std::function<int32_t(int32_t x, int32_t plane)>;
    OutputGraph(int32_t width, int32_t sampleSize, const Column &ycc)
        : colour(kKindColourSystem, width, 3,
                 [ycc](int32_t x, int32_t, int32_t p) { return p == 0 ? -1 : ycc(x, p); }),
          luma(kKindYMain, width, 1, [ycc](int32_t x, int32_t, int32_t) { return ycc(x, 0); }),
          out(kRgbOutputStageName, width, 4, sampleSize) {}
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

// Each lane set against the plain loop on hostile lines: every width up
// to a few groups of eight plus a tail, samples at the 32-bit extremes (the
// numerators wrap), at the edges of the quotients' truncation and clamps,
// and both engines' offsets for both sample sizes.
TEST(RgbOutputStage, LanesMatchThePlainLoop) {
    const int32_t hostile[] = {
        INT32_MIN, INT32_MIN + 1, -2097152,      -65536,   -8192, -4096, -129,
        -128,      -127,          -32,           -1,       0,     1,     31,
        32,        127,           128,           4095,     8191,  8192,  65535,
        2097151,   2097152,       INT32_MAX - 1, INT32_MAX};
    constexpr int32_t kCount = int32_t(sizeof(hostile) / sizeof(hostile[0]));
    // The three lines walk the values at different strides, so that each
    // column meets another mix of the three.
    const auto value = [&](int32_t x, int32_t line) {
        return hostile[size_t((x * (2 * line + 1) + 7 * line) % kCount)];
    };
    for (const auto &[sampleSize, offset] : {std::pair{1, 32768}, {1, 16384}, {2, 128}, {2, 124}}) {
        for (int32_t width = 1; width <= 3 * kCount; ++width) {
            std::vector<int32_t> y(static_cast<size_t>(width)), cr(y), cb(y);
            for (int32_t x = 0; x < width; ++x) {
                y[size_t(x)] = value(x, 0);
                cr[size_t(x)] = value(x, 1);
                cb[size_t(x)] = value(x, 2);
            }
            std::vector<int32_t> plain(static_cast<size_t>(3 * width), -7);
            rgbOutputLine(y.data(), cr.data(), cb.data(), width, sampleSize, offset, plain.data(),
                          KvLaneSet::Plain);
            for (const KvLaneSet set : vectorLaneSets()) {
                std::vector<int32_t> lanes(static_cast<size_t>(3 * width), -7);
                rgbOutputLine(y.data(), cr.data(), cb.data(), width, sampleSize, offset,
                              lanes.data(), set);
                ASSERT_EQ(lanes, plain) << "size " << sampleSize << " offset " << offset
                                        << " width " << width << " set " << int(set);
            }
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
        OutputGraph g(4, 1, ramp);
        g.connect();
        ASSERT_EQ(g.out.Start(0), 0);
        HostStream host;
        host.recordCalls();
        ASSERT_EQ(Rows(g.out, geometry, 1).WriteRow(host.stream()), 0);
        // (32 x 2 + 8) x 1024 / 32768 = 2 for column 1, 3 for column 2.
        EXPECT_EQ(host.data(), (std::vector<uint8_t>{2, 2, 2, 3, 3, 3}));
    }
    {
        OutputGraph g(4, 2, ramp);
        g.connect();
        ASSERT_EQ(g.out.Start(0), 0);
        HostStream host;
        host.setWritePiece(5); // a host that takes a few bytes at a time
        ASSERT_EQ(Rows(g.out, geometry, 2).WriteRow(host.stream()), 0);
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
    OutputGraph g(2, 1, grey);
    g.connect();
    ASSERT_EQ(g.out.Start(0), 0);
    {
        HostStream host;
        host.failCall(Call::Write, 1, 0x7E57);
        EXPECT_EQ(Rows(g.out, geometry, 1).WriteRow(host.stream()), 0x7E57);
    }
    {
        HostStream host;
        geometry.cropLeft = 1; // one column beyond the graph's width
        EXPECT_EQ(Rows(g.out, geometry, 1).WriteRow(host.stream()), 96);
        EXPECT_EQ(host.calls(Call::Write), 0);
    }
    {
        HostStream host; // a sample size of neither 1 nor 2
        geometry.cropLeft = 0;
        geometry.cropWidth = 2;
        EXPECT_EQ(Rows(g.out, geometry, 3).WriteRow(host.stream()), 96);
        EXPECT_EQ(host.calls(Call::Write), 0);
    }
}

// The output samples' lanes against the plain loop, on samples whose low
// bits carry the sign bit of a byte or word, with and without higher bits,
// at lengths that leave tails; the plain bytes checked by hand for two.
TEST(RgbOutputStage, OutputSampleLanesKeepTheLowBitsAsThePlainLoop) {
    const int32_t hostile[] = {0,      255,       256,       127,       128,   -1,
                               -128,   -129,      32767,     32768,     65535, 65536,
                               -32768, INT32_MIN, INT32_MAX, 0x12345678};
    for (int32_t sampleSize : {1, 2}) {
        for (uint32_t n : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 50u, 71u}) {
            std::vector<int32_t> samples;
            for (uint32_t i = 0; i < n; ++i) samples.push_back(hostile[(i * 7 + n) % 16]);
            std::vector<uint8_t> plain(n * uint32_t(sampleSize) + 1, 0xEE);
            PackOutputSamples(samples.data(), n, sampleSize, plain.data(), KvLaneSet::Plain);
            EXPECT_EQ(plain.back(), 0xEE);
            for (KvLaneSet set : vectorLaneSets()) {
                std::vector<uint8_t> lanes(plain.size(), 0xEE);
                PackOutputSamples(samples.data(), n, sampleSize, lanes.data(), set);
                EXPECT_EQ(lanes, plain) << "sample size " << sampleSize << ", " << n
                                        << " samples, lane set " << int(set);
            }
        }
    }
    const int32_t two[] = {-129, 0x12345678};
    uint8_t bytes[4] = {};
    PackOutputSamples(two, 2, 1, bytes, KvLaneSet::Plain);
    EXPECT_EQ(bytes[0], 0x7F);
    EXPECT_EQ(bytes[1], 0x78);
    PackOutputSamples(two, 2, 2, bytes, KvLaneSet::Plain);
    uint16_t words[2];
    std::memcpy(words, bytes, 4);
    EXPECT_EQ(words[0], 0xFF7F);
    EXPECT_EQ(words[1], 0x5678);
}

} // namespace
} // namespace older_tests
