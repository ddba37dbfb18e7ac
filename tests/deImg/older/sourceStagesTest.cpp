// The source reader (blocks of 200 lines, of 16 from a plane in memory,
// edge lines repeated, only image lines read, stream faults passed on) and
// the white-balance stage (gains by Bayer site, exposure curve, clip,
// refusals).
#include "JC1/jc1SourceStages.h"
#include "laneSets.h"
#include "olderStageSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;
using testing_support::Call;

uint16_t ramp(int32_t x, int32_t y) { return uint16_t((y * 7 + x) % 4096); }

TEST(SourceReader, WindowAtTheImageEdgesRepeatsTheEdgeLines) {
    const int32_t w = 6, h = 1000;
    PlaneSource source(w, h, ramp);
    SinkStage sink(9, w); // the reader keeps offsets -4..+4
    ASSERT_EQ(sink.AddInput(&source.reader), 0);
    ASSERT_EQ(sink.Start(0), 0);
    // The start walks from line -8, whose window begins at -12.
    EXPECT_EQ(source.reader.blockFirstLine(), -12);
    for (int32_t d = -4; d <= 4; ++d) {
        const int32_t *line = source.reader.LinePointer(d, 0);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line[5], ramp(5, d < 0 ? 0 : d)) << d;
    }
    std::vector<int32_t> refillStarts = {source.reader.blockFirstLine()};
    for (int32_t line = 1; line < h; ++line) {
        ASSERT_EQ(sink.RequestLine(line), 0);
        if (source.reader.blockFirstLine() != refillStarts.back())
            refillStarts.push_back(source.reader.blockFirstLine());
    }
    EXPECT_EQ(refillStarts, (std::vector<int32_t>{-12, 180, 372, 564, 756, 948}));
    EXPECT_EQ(source.reader.reads(), 6);
    for (int32_t d = -4; d <= 4; ++d) {
        EXPECT_EQ(source.reader.LinePointer(d, 0)[1], ramp(1, d > 0 ? 999 : 999 + d)) << d;
    }
    EXPECT_EQ(sink.RequestLine(1000), 0);
    EXPECT_EQ(source.reader.LinePointer(0, 0)[1], ramp(1, 999));
}

TEST(SourceReader, TinyImageReadsOnlyItsLines) {
    const int32_t w = 4;
    // Three image lines, followed in the stream by bytes that are no part
    // of the plane.
    PlaneSource source(w, 5,
                       [](int32_t x, int32_t y) { return uint16_t(y < 3 ? 10 * y + x : 0xEEE); });
    CSourceStreamReaderComp reader(source.stream.stream(), w, 3, 2, 0, 2);
    SinkStage sink(9, w);
    ASSERT_EQ(sink.AddInput(&reader), 0);
    ASSERT_EQ(sink.Start(1), 0);
    EXPECT_EQ(source.stream.position(), 3u * w * 2);
    for (int32_t d = -4; d <= 4; ++d) {
        const int32_t line = 1 + d < 0 ? 0 : 1 + d > 2 ? 2 : 1 + d;
        EXPECT_EQ(lineOf(reader, d, 0),
                  (std::vector<int32_t>{10 * line, 10 * line + 1, 10 * line + 2, 10 * line + 3}))
            << d;
    }
    // Lines of the block beyond the window still repeat the last line.
    EXPECT_EQ(reader.LinePointer(150, 0)[0], 20);
    EXPECT_EQ(reader.LinePointer(199, 0), nullptr);
}

TEST(SourceReader, StreamFaultsArePassedOnAndTheStreamClosed) {
    for (Call call : {Call::Open, Call::Seek, Call::Read}) {
        PlaneSource source(4, 10, ramp);
        source.stream.failCall(call, 1, 0x7E57);
        {
            CSourceStreamReaderComp reader(source.stream.stream(), 4, 10, 2, 0, 9);
            SinkStage sink(3, 4);
            ASSERT_EQ(sink.AddInput(&reader), 0);
            EXPECT_EQ(sink.Start(0), 0x7E57) << int(call);
        }
        EXPECT_FALSE(source.stream.isOpen());
    }
}

// A plane whole in a memory stream is read where it lies, in blocks of 16
// lines (the window's when taller), each block line widened when first asked
// for: in any order, the edge lines repeated, over refills.
TEST(SourceReader, MemoryPlaneLinesInAnyOrder) {
    const int32_t w = 7, h = 300;
    std::vector<uint8_t> bytes = planeBytes(w, h, ramp);
    kvlStream *plane = kvlCreateBorrowedMemStream(uint32_t(bytes.size()), bytes.data(), 1, nullptr);
    ASSERT_NE(plane, nullptr);
    {
        CSourceStreamReaderComp reader(plane, w, h, 2, 0, h - 1);
        SinkStage sink(3, w);
        ASSERT_EQ(sink.AddInput(&reader), 0);
        ASSERT_EQ(sink.Start(0), 0);
        ASSERT_EQ(reader.blockFirstLine(), -3); // the start walks from line -2
        EXPECT_EQ(reader.LinePointer(13, 0), nullptr);
        for (int32_t d = 12; d >= -3; --d) {
            const int32_t *line = reader.LinePointer(d, 0);
            ASSERT_NE(line, nullptr);
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(line[x], ramp(x, d < 0 ? 0 : d)) << d << " " << x;
        }
        for (int32_t line = 1; line < h; ++line) ASSERT_EQ(sink.RequestLine(line), 0);
        // A block from the window's low end each time its top passes the
        // block: -3, 11, 25, ... 291 (the last line repeated).
        EXPECT_EQ(reader.reads(), 22);
        ASSERT_EQ(reader.blockFirstLine(), 291);
        for (int32_t d = 7; d >= -8; --d) {
            const int32_t *line = reader.LinePointer(d, 0);
            ASSERT_NE(line, nullptr) << d;
            ASSERT_EQ(line[w - 1], ramp(w - 1, d > 0 ? h - 1 : h - 1 + d)) << d;
        }
    }
    kvlDisposeMemStream(plane, 0);
}

TEST(SourceReader, WindowLargerThanTheBlockIsRefused) {
    PlaneSource source(4, 300, ramp);
    SinkStage sink(201, 4);
    ASSERT_EQ(sink.AddInput(&source.reader), 0);
    EXPECT_EQ(sink.Start(0), 96);
}

struct WbGraph {
    WbGraph(int32_t width, const std::function<uint16_t(int32_t, int32_t)> &sample,
            const StageSettings &given)
        : settings(given), source(width, 4, sample), wb("White Balance", width, 4, 4, settings),
          sink(1, width) {
        EXPECT_EQ(wb.AddInput(&source.reader), 0);
        EXPECT_EQ(sink.AddInput(&wb), 0);
    }
    StageSettings settings; // the stage keeps a reference to it
    PlaneSource source;
    CWhiteBalanceComp wb;
    SinkStage sink;
};

StageSettings gains(int32_t r, int32_t g1, int32_t g2, int32_t b, int16_t exposure = 0) {
    StageSettings s;
    s.wbValid = 1;
    s.gains[0] = r;
    s.gains[1] = g1;
    s.gains[2] = g2;
    s.gains[3] = b;
    s.exposure = exposure;
    return s;
}

TEST(WhiteBalance, GainBySiteOffsetAndClip) {
    const StageSettings s = gains(1024, 2048, 512, 1536);
    WbGraph g(
        4, [](int32_t x, int32_t) { return uint16_t(x == 3 ? 4095 : 1000 + x); }, s);
    ASSERT_EQ(g.sink.Start(0), 0);
    EXPECT_EQ(g.wb.clipLevel(), 4095);
    EXPECT_EQ(g.wb.exposureTable(), nullptr);
    // Even line: R, G1, R, G1.
    EXPECT_EQ(lineOf(g.sink, 0, 0), (std::vector<int32_t>{1128, 2002 + 128, 1130, 4095}));
    ASSERT_EQ(g.sink.RequestLine(1), 0);
    // Odd line: G2, B, G2, B (1001 x 1.5 = 1501.5).
    EXPECT_EQ(lineOf(g.sink, 0, 0), (std::vector<int32_t>{500 + 128, 1501 + 128, 501 + 128, 4095}));
}

TEST(WhiteBalance, ExposureCurveAndClip) {
    {
        const StageSettings s = gains(1024, 832, 832, 1024, -10);
        WbGraph g(
            2, [](int32_t x, int32_t) { return uint16_t(x == 0 ? 4095 : 3); }, s);
        ASSERT_NE(g.wb.exposureTable(), nullptr);
        EXPECT_EQ(g.wb.exposureTable()[4095], 2047);
        EXPECT_EQ(g.wb.clipLevel(), 1664);
        ASSERT_EQ(g.sink.Start(0), 0);
        EXPECT_EQ(lineOf(g.sink, 0, 0), (std::vector<int32_t>{1664, 1 * 832 / 1024 + 128}));
    }
    {
        const StageSettings s = gains(1024, 1024, 1024, 1024, 10);
        // 2046 maps to 4092, which the offset takes over the clip.
        WbGraph g(
            4, [](int32_t x, int32_t) { return uint16_t(2046 + x); }, s);
        ASSERT_EQ(g.sink.Start(0), 0);
        EXPECT_EQ(g.wb.clipLevel(), 4095);
        EXPECT_EQ(lineOf(g.sink, 0, 0), (std::vector<int32_t>{4095, 4095, 4095, 4095}));
        EXPECT_EQ(g.wb.exposureTable()[1000], 2000);
        EXPECT_EQ(g.wb.exposureTable()[2048], 4095);
    }
}

// The white-balance line without an exposure curve, its plain loop and
// every lane set, from widened samples and from plane samples, against the
// stage's per-sample rule: samples past 16 bits and at the 32-bit ends (the
// products wrap), gains of both signs and at their ends, clips below the
// offset and at the top, widths around four and eight.
TEST(WhiteBalance, LineLanesMatchThePerSampleRule) {
    const int32_t samples[] = {0,  1,     1023,      4095,      65535,  70000,
                               -1, -1025, INT32_MAX, INT32_MIN, 1 << 21};
    const int32_t gainPairs[][2] = {{832, 1024}, {-1, 16384}, {INT32_MAX, INT32_MIN}, {0, 3}};
    for (const auto &pair : gainPairs) {
        for (const int32_t clip : {4095, INT32_MAX, 100, -5, INT32_MIN}) {
            for (int32_t w : {1, 3, 4, 7, 8, 9, 17, 23}) {
                SCOPED_TRACE(testing::Message() << "gains " << pair[0] << ", " << pair[1]
                                                << ", clip " << clip << ", width " << w);
                std::vector<int32_t> in, expected;
                for (int32_t x = 0; x < w; ++x) {
                    in.push_back(samples[size_t(x * 5 + w) % (sizeof samples / sizeof *samples)]);
                    expected.push_back(wb_detail::balanced(in.back(), x % 2 ? pair[1] : pair[0],
                                                           static_cast<const uint16_t *>(nullptr),
                                                           clip));
                }
                // The same samples as the reader's plane holds them, cut to
                // 16 bits.
                std::vector<uint16_t> plane;
                std::vector<int32_t> expectedFromPlane;
                for (int32_t x = 0; x < w; ++x) {
                    plane.push_back(uint16_t(in[size_t(x)]));
                    expectedFromPlane.push_back(
                        wb_detail::balanced(int32_t(plane.back()), x % 2 ? pair[1] : pair[0],
                                            static_cast<const uint16_t *>(nullptr), clip));
                }
                for (const KvLaneSet set : testing_support::everyLaneSet()) {
                    std::vector<int32_t> out(size_t(w), 7);
                    whiteBalanceRow(in.data(), out.data(), w, pair[0], pair[1], clip, set);
                    EXPECT_EQ(out, expected) << int(set);
                    whiteBalanceRow(plane.data(), out.data(), w, pair[0], pair[1], clip, set);
                    EXPECT_EQ(out, expectedFromPlane) << "plane samples, set " << int(set);
                }
            }
        }
    }
}

TEST(WhiteBalance, Refusals) {
    StageSettings notComputed = gains(1024, 1024, 1024, 1024);
    notComputed.wbValid = 0;
    const StageSettings outOfRange = gains(1024, 1024, 1024, 1024, 25);
    for (const auto &c : {std::make_pair(notComputed, 96), std::make_pair(outOfRange, 98)}) {
        WbGraph g(4, ramp, c.first);
        EXPECT_EQ(g.sink.Start(0), c.second);
    }
    // An input that is not the source reader.
    const StageSettings s = gains(1024, 1024, 1024, 1024);
    CWhiteBalanceComp wb("White Balance", 4, 4, 4, s);
    FixedLines other(kKindVHDiff, 4, 1, [](int32_t, int32_t, int32_t) { return 0; });
    ASSERT_EQ(wb.AddInput(&other), 0);
    EXPECT_EQ(wb.Start(0), 98);
}

} // namespace
} // namespace older_tests
