// The source stream reader: the lines it serves a consumer's window (the
// plane's lines, with the first and last valid lines repeated beyond the
// edges), the Open, Seek and Read calls it makes on the plane's stream, its
// statuses, and a thumbnail develop that never touches the stream.
#include "core/sourceStreamReader.h"

#include "core/engineRawObject.h"
#include "graph/rowWatermark.h"
#include "hostStream.h"
#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using kv::img::core::CEngineRawObject;
using kv::img::core::CSourceStreamReaderNode;
using kv::img::core::Error;
using kv::img::core::PlaneInMemory;
using kv::img::core::StageKind;
using kv::img::core::Status;
using kv::img::graph::RowWatermark;
using namespace nodeHarness;
using testing_support::Call;
using testing_support::HostStream;

namespace {

constexpr uint16_t kWidth = 4;
constexpr int32_t kLines = 500;

// Sample x of plane line y.
uint16_t sampleAt(int32_t y, int32_t x) { return uint16_t(y * 10 + x); }

// A plane stream as the cache serves it: kLines lines of kWidth samples,
// then 20 slack lines of 0xEEEE (which a reader must never serve), logging
// the Open, Seek, Read and Close calls.
struct PlaneStream : HostStream {
    PlaneStream() : HostStream(planeBytes()) { recordTransfers(); }
    static std::vector<uint8_t> planeBytes() {
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < kLines + 20; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint16_t v = y < kLines ? sampleAt(y, x) : 0xEEEE;
                bytes.push_back(uint8_t(v & 0xFF));
                bytes.push_back(uint8_t(v >> 8));
            }
        return bytes;
    }
};
constexpr int32_t kError = 4321;

// A source over the plane (valid lines 0..499) under a consumer summing a
// kernel of 5 lines, so the source serves windows of -2..2.
struct Pipeline {
    Pipeline()
        : source(std::make_unique<CSourceStreamReaderNode>(plane.stream(), geometry(kWidth, kLines),
                                                           2, 0, kLines - 1)) {
        EXPECT_EQ(consumer.AddInput(source.get()), Status{});
        EXPECT_EQ(consumer.SetOwner(nullptr, nullptr), Status{});
    }
    PlaneStream plane;
    std::unique_ptr<CSourceStreamReaderNode> source;
    KernelSumStage consumer{StageKind::WhiteBalance, 5, kWidth};
};

// The consumer's line y: lines y - 2..y + 2, each taken from the nearest
// valid line.
Line expectedSum(int32_t y) {
    Line sum(kWidth, 0);
    for (int32_t k = -2; k <= 2; ++k)
        for (int32_t x = 0; x < kWidth; ++x)
            sum[size_t(x)] += sampleAt(std::clamp(y + k, 0, kLines - 1), x);
    return sum;
}

std::string seekTo(int32_t line) { return "seek 1 " + std::to_string(line * kWidth * 2); }
std::string readLines(int32_t lines) { return "read " + std::to_string(lines * kWidth * 2); }

// Blocks of 200 lines from the window's first line; one Seek and one Read
// of the valid lines among them, the lines above line 0 and below line 499
// served as copies of those lines, also from a block read while the window
// was still inside the plane.
TEST(SourceStreamReader, ServesWindowsFromBlocksWithTheEdgeLinesRepeated) {
    Pipeline p;
    EXPECT_EQ(p.source->Kind(), StageKind::SourceStreamReader);
    EXPECT_STREQ(p.source->Name(), "Source Stream Reader");
    EXPECT_EQ(p.source->WindowLow(), -2);
    EXPECT_EQ(p.source->WindowHigh(), 2);

    ASSERT_EQ(p.consumer.StartLine(0), Status{});
    EXPECT_EQ(readRing(p.consumer, 0, 0, 0)[0], expectedSum(0));
    // Lines -2 and -1 are copies of line 0.
    EXPECT_EQ(readRing(*p.source, 0, -2, 0),
              (std::vector<Line>{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}));
    for (int32_t y = 1; y < kLines; ++y) {
        ASSERT_EQ(p.consumer.RequestLine(y), Status{}) << y;
        ASSERT_EQ(readRing(p.consumer, 0, 0, 0)[0], expectedSum(y)) << y;
    }
    // The start walks from line -4, whose window begins at -6: block
    // -6..193 (lines 0..193 read), block 190..389 when line 194 was needed,
    // block 386..585 (lines 386..499 read) when line 390 was.
    const std::vector<std::string> reads = {"open 1",      seekTo(0),      readLines(194),
                                            seekTo(190),   readLines(200), seekTo(386),
                                            readLines(114)};
    EXPECT_EQ(p.plane.log(), reads);
    // The current line again: nothing read, nothing computed.
    const size_t served = p.consumer.calls.size();
    EXPECT_EQ(p.consumer.RequestLine(kLines - 1), Status{});
    EXPECT_EQ(p.consumer.calls.size(), served);
    EXPECT_EQ(p.plane.log(), reads);
    // The stage closes what it opened.
    p.source.reset();
    EXPECT_EQ(p.plane.log().back(), "close");
}

// A start past the last valid line reads that line alone and serves it for
// the whole window; a jump back reads a new block from the low end of the
// window the start walks from (two lines above the line's own).
TEST(SourceStreamReader, StartsAnywhereWithOneSeekAndOneRead) {
    Pipeline p;
    ASSERT_EQ(p.consumer.StartLine(520), Status{});
    EXPECT_EQ(readRing(*p.source, 0, -2, 2), std::vector<Line>(5, Line{4990, 4991, 4992, 4993}));
    ASSERT_EQ(p.consumer.StartLine(250), Status{});
    EXPECT_EQ(readRing(p.consumer, 0, 0, 0)[0], expectedSum(250));
    EXPECT_EQ(p.plane.log(), (std::vector<std::string>{"open 1", seekTo(499), readLines(1),
                                                       seekTo(244), readLines(200)}));
}

// Stream errors end the request unchanged; the stream is closed at the end
// only when it was opened.
TEST(SourceStreamReader, StreamErrorsEndTheRequest) {
    struct Case {
        Call failing;
        bool closed;
    };
    for (const Case c : {Case{Call::Open, false}, Case{Call::Seek, true}, Case{Call::Read, true}}) {
        SCOPED_TRACE(int(c.failing));
        Pipeline p;
        p.plane.failCall(c.failing, 1, kError);
        EXPECT_EQ(p.consumer.StartLine(0).number(), kError);
        p.source.reset();
        EXPECT_EQ(!p.plane.log().empty() && p.plane.log().back() == "close", c.closed);
    }
}

TEST(SourceStreamReader, RefusesLinesOutOfStepAndWindowsTallerThanABlock) {
    Pipeline p;
    EXPECT_EQ(p.source->RequestLine(1), Error::LineNotStarted);
    ASSERT_EQ(p.consumer.StartLine(10), Status{});
    EXPECT_EQ(p.source->RequestLine(12), Error::StateError);
    EXPECT_EQ(p.source->RequestLine(10), Status{});

    PlaneStream plane;
    CSourceStreamReaderNode tall(plane.stream(), geometry(kWidth, kLines), 2, 0, kLines - 1);
    EXPECT_EQ(tall.RequireLines(200), Status{}); // window -100..100: 201 lines
    EXPECT_EQ(tall.StartLine(0), Error::StateError);
    EXPECT_TRUE(plane.log().empty());
}

TEST(SourceStreamReader, AThumbnailDevelopNeverOpensTheSource) {
    DevelopContext thumbnail;
    thumbnail.thumbnail = true;
    PlaneStream plane;
    {
        CSourceStreamReaderNode source(plane.stream(), geometry(kWidth, kLines), 2, 0, kLines - 1);
        EXPECT_EQ(source.SetOwner(nullptr, &thumbnail), Status{});
        EXPECT_EQ(source.StartLine(0), Status{});
        EXPECT_EQ(source.RequestLine(1), Status{});
    }
    EXPECT_TRUE(plane.log().empty());
}

// A plane in memory is read in place: the lines the stream would give
// (a plane shorter than its lines reads as zero beyond its end), with the
// stream never touched; while the plane is decoded, a block waits for the
// lines it covers, and a decode that gives up refuses it (96).
TEST(SourceStreamReader, APlaneInMemoryIsReadInPlace) {
    const std::vector<uint8_t> bytes = PlaneStream::planeBytes();
    const uint64_t lineBytes = kWidth * 2;
    struct Case {
        const char *name;
        uint64_t held; // bytes of the plane in memory
        int32_t start; // the consumer's first line
        int32_t steps; // lines stepped on after it
    };
    const Case cases[] = {
        {"whole plane, every line", bytes.size(), 0, kLines - 1},
        {"start past the last line", bytes.size(), 520, 0},
        {"plane ending inside line 300", 300 * lineBytes + 3, 250, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaneStream through;
        CSourceStreamReaderNode expected(through.stream(), geometry(kWidth, kLines), 2, 0,
                                         kLines - 1);
        // The stream's reads end where the plane in memory ends.
        through.data().resize(size_t(c.held));
        PlaneStream untouched;
        PlaneInMemory memory;
        memory.data = bytes.data();
        memory.bytes = c.held;
        CSourceStreamReaderNode inPlace(untouched.stream(), geometry(kWidth, kLines), 2, 0,
                                        kLines - 1, memory);
        KernelSumStage a{StageKind::WhiteBalance, 5, kWidth}, b{StageKind::WhiteBalance, 5, kWidth};
        ASSERT_EQ(a.AddInput(&expected), Status{});
        ASSERT_EQ(b.AddInput(&inPlace), Status{});
        ASSERT_EQ(a.StartLine(c.start), Status{});
        ASSERT_EQ(b.StartLine(c.start), Status{});
        for (int32_t y = c.start;; ++y) {
            ASSERT_EQ(readRing(b, 0, 0, 0), readRing(a, 0, 0, 0)) << y;
            if (y == c.start + c.steps) break;
            ASSERT_EQ(a.RequestLine(y + 1), Status{});
            ASSERT_EQ(b.RequestLine(y + 1), Status{});
        }
        EXPECT_TRUE(untouched.log().empty());
    }

    RowWatermark decoded;
    PlaneInMemory memory;
    memory.data = bytes.data();
    memory.bytes = bytes.size();
    memory.finalLines = &decoded;
    memory.decodedLineBytes = lineBytes;
    memory.decodedLines = kLines;
    CSourceStreamReaderNode waiting(nullptr, geometry(kWidth, kLines), 2, 0, kLines - 1, memory);
    decoded.Publish(200); // the lines of the first block
    ASSERT_EQ(waiting.StartLine(0), Status{});
    EXPECT_EQ(readRing(waiting, 0, 0, 0)[0], (Line{0, 1, 2, 3}));
    decoded.Fail();
    EXPECT_EQ(waiting.StartLine(250), Error::BadArgument);
}

} // namespace
