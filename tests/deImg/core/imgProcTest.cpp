// The node framework: line rings, window extents set from the last stage,
// the pull by StartLine and RequestLine, the input search by kind, and the
// statuses it answers. Stages are the harness's stubs and kernel sums.
#include "core/imgProc.h"

#include "nodeHarness.h"

#include <gtest/gtest.h>

#include <cstdint>

using kv::img::core::CComponentLines;
using kv::img::core::CEngineRawObject;
using kv::img::core::CImgProc;
using kv::img::core::Error;
using kv::img::core::StageKind;
using kv::img::core::Status;
using namespace nodeHarness;

namespace {

// Line y of the stub: 100 y + x at column x (+ 10000 per component).
StubStage::LineAt rampLines() {
    return [](int32_t y, int32_t component) {
        Line line(8);
        for (int32_t x = 0; x < 8; ++x) line[size_t(x)] = 100 * y + x + 10000 * component;
        return line;
    };
}

// The kernel sum of the ramp at line y: lines y - k/2..y + k/2.
Line rampSum(int32_t y, int32_t kernel) {
    Line line(8, 0);
    for (int32_t k = -(kernel / 2); k <= kernel / 2; ++k)
        for (int32_t x = 0; x < 8; ++x) line[size_t(x)] += 100 * (y + k) + x;
    return line;
}

// One source read on two paths, by kernels of 3 and 5 lines, under a last
// stage that reads the wider one; wired, with its windows set.
struct Diamond {
    StubStage source{StageKind::SourceStreamReader, 8, 1, rampLines()};
    KernelSumStage narrow{StageKind::VHDiff, 3, 8};
    KernelSumStage wide{StageKind::Interpolation, 5, 8};
    KernelSumStage last{StageKind::LastStage, 1, 8};
    Diamond() {
        EXPECT_EQ(narrow.AddInput(&source), Status{});
        EXPECT_EQ(wide.AddInput(&source), Status{});
        EXPECT_EQ(last.AddInput(&wide), Status{});
        EXPECT_EQ(last.AddInput(&narrow), Status{});
        EXPECT_EQ(last.SetOwner(nullptr, nullptr), Status{});
    }
};

// A ring of n lines answers -n/2..n/2; with n even the two ends name one
// slot. Advancing hands out the line at -n/2, which becomes the one at +n/2.
TEST(ComponentLines, AnswersOffsetsAroundTheCentreAndAdvances) {
    CComponentLines five("Component0", 3, 4);
    EXPECT_EQ(five.LinePointer(0), nullptr); // no storage yet
    EXPECT_EQ(five.Advance(), nullptr);
    ASSERT_EQ(five.Allocate(5), Status{});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(five.LinePointer(-2)) % 8, 0u);
    for (int32_t o = -2; o <= 2; ++o) {
        ASSERT_NE(five.LinePointer(o), nullptr) << o;
        EXPECT_EQ(five.LinePointer(o)[0], 0) << o; // zero-filled
        if (o > -2) {
            EXPECT_EQ(five.LinePointer(o) - five.LinePointer(o - 1), 3) << o;
        }
    }
    EXPECT_EQ(five.LinePointer(3), nullptr);
    EXPECT_EQ(five.LinePointer(-3), nullptr);
    int32_t *const oldest = five.LinePointer(-2);
    int32_t *const next = five.LinePointer(-1);
    EXPECT_EQ(five.Advance(), oldest);
    EXPECT_EQ(five.LinePointer(2), oldest);
    EXPECT_EQ(five.LinePointer(-2), next);
    five.Reset();
    EXPECT_EQ(five.LinePointer(-2), oldest);

    CComponentLines four("Component1", 3, 4);
    ASSERT_EQ(four.Allocate(4), Status{});
    EXPECT_EQ(four.LinePointer(-2), four.LinePointer(2));
    EXPECT_NE(four.LinePointer(-1), four.LinePointer(1));
    EXPECT_EQ(four.LinePointer(3), nullptr);
}

// A ring made for a window answers exactly its offsets, also an even count
// of them away from the current line; advancing hands out the line at the
// low end, which becomes the newest one.
TEST(ComponentLines, HoldsAWindowOfOffsets) {
    CComponentLines ring("Component0", 3, 4);
    EXPECT_EQ(ring.AllocateWindow(4, 3), Error::BadArgument);
    ASSERT_EQ(ring.AllocateWindow(2, 5), Status{});
    EXPECT_EQ(ring.LineCount(), 4);
    EXPECT_EQ(ring.LinePointer(1), nullptr);
    EXPECT_EQ(ring.LinePointer(6), nullptr);
    EXPECT_EQ(ring.LinePointer(2) + 3 * 3, ring.LinePointer(5));
    int32_t *const oldest = ring.LinePointer(2);
    int32_t *const next = ring.LinePointer(3);
    EXPECT_EQ(ring.Advance(), oldest);
    EXPECT_EQ(ring.LinePointer(5), oldest);
    EXPECT_EQ(ring.LinePointer(2), next);
    ring.Reset();
    EXPECT_EQ(ring.LinePointer(2), oldest);
}

TEST(ComponentLines, AllocatesOnceAndRefusesWhatItCannotHold) {
    CComponentLines ring("Component4", 16, 2);
    EXPECT_STREQ(ring.Name(), "Component4");
    EXPECT_EQ(ring.Allocate(0), Error::BadArgument);
    EXPECT_EQ(ring.Allocate(-3), Error::BadArgument);
    ASSERT_EQ(ring.Allocate(3), Status{});
    int32_t *const line = ring.LinePointer(0);
    EXPECT_EQ(ring.Allocate(7), Status{}); // storage exists: kept
    EXPECT_EQ(ring.LineCount(), 3);
    EXPECT_EQ(ring.LinePointer(0), line);

    CComponentLines wide("Component0", 1 << 28, 4); // 4 lines of 2^30 bytes: beyond 32 bits
    EXPECT_EQ(wide.Allocate(4), Error::NoMemory);
    EXPECT_EQ(wide.LinePointer(0), nullptr);
}

// Outputs are rings named Component0.. of the stage's width; inputs fill
// ten slots and are found by kind.
TEST(ImgProc, MakesItsOutputsAndFindsInputsByKind) {
    KernelSumStage consumer(StageKind::Interpolation, 3, 8);
    StubStage three(StageKind::WhiteBalance, 8, 3, rampLines());
    EXPECT_EQ(three.OutputCount(), 3);
    EXPECT_STREQ(three.Output(2)->Name(), "Component2");
    EXPECT_EQ(three.Output(2)->Width(), 8);
    EXPECT_EQ(three.Output(3), nullptr);
    EXPECT_EQ(three.LinePointer(0, 10), nullptr);
    EXPECT_EQ(three.CurrentLine(), -1);

    StubStage whiteBalance(StageKind::WhiteBalance, 8, 1, rampLines());
    StubStage vhDiff(StageKind::VHDiff, 8, 1, rampLines());
    EXPECT_EQ(consumer.AddInput(&whiteBalance), Status{});
    EXPECT_EQ(consumer.AddInput(&vhDiff), Status{});
    EXPECT_EQ(consumer.AddInput(&three), Status{});
    EXPECT_EQ(consumer.AddInput(nullptr), Error::BadArgument);
    EXPECT_EQ(consumer.FirstInputOfKind(StageKind::WhiteBalance), &whiteBalance);
    EXPECT_EQ(consumer.LastInputOfKind(StageKind::WhiteBalance), &three);
    EXPECT_EQ(consumer.FirstInputOfKind(StageKind::VHDiff), &vhDiff);
    EXPECT_EQ(consumer.FirstInputOfKind(StageKind::SourceStreamReader), nullptr);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(consumer.AddInput(&vhDiff), Status{});
    EXPECT_EQ(consumer.AddInput(&vhDiff), Error::NotSupported); // an eleventh
    EXPECT_EQ(consumer.Input(9), &vhDiff);
}

// A stage of kernel 1 under a consumer needing 4 lines holds -2..2 in rings
// of 5 lines, and asks its own input for 4 lines; a stage reached on two
// paths keeps the larger requirement. The owner and the develop's context
// reach every stage.
TEST(ImgProc, SetsWindowsFromTheLastStage) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage middle(StageKind::WhiteBalance, 1, 8);
    KernelSumStage last(StageKind::LastStage, 5, 8);
    ASSERT_EQ(middle.AddInput(&source), Status{});
    ASSERT_EQ(last.AddInput(&middle), Status{});
    int dummy = 0, other = 0;
    auto *owner = reinterpret_cast<CEngineRawObject *>(&dummy);
    const auto *context = reinterpret_cast<const kv::img::core::DevelopContext *>(&other);
    ASSERT_EQ(last.SetOwner(owner, context), Status{});
    EXPECT_EQ(last.RequiredLines(), 0);
    EXPECT_EQ(middle.RequiredLines(), 4);
    EXPECT_EQ(middle.WindowLow(), -2);
    EXPECT_EQ(middle.WindowHigh(), 2);
    EXPECT_EQ(source.RequiredLines(), 4);
    EXPECT_EQ(source.Owner(), owner);
    EXPECT_EQ(source.Context(), context);
    ASSERT_EQ(last.StartLine(0), Status{});
    EXPECT_EQ(middle.Output(0)->LineCount(), 5);
    EXPECT_EQ(last.Output(0)->LineCount(), 1);
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], rampSum(0, 5));

    Diamond diamond;
    EXPECT_EQ(diamond.source.RequiredLines(), 4);
}

// A start walks every stage on from the line it begins at, one line a
// step: the source, two lines ahead of the last stage, computes each line of
// the wider kernel's reach once. Each RequestLine computes only the newest
// line of each stage, once even for a stage read on two paths.
TEST(ImgProc, PullsLineByLine) {
    Diamond diamond;
    StubStage &source = diamond.source;
    KernelSumStage &narrow = diamond.narrow, &wide = diamond.wide, &last = diamond.last;

    ASSERT_EQ(last.StartLine(10), Status{});
    EXPECT_EQ(source.calls,
              (std::vector<ProcessCall>{{2, 2, 6}, {2, 2, 7}, {2, 2, 8}, {2, 2, 9}, {2, 2, 10}}));
    EXPECT_EQ(wide.calls, (std::vector<ProcessCall>{{0, 0, 10}}));
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], rampSum(10, 5));
    for (int32_t y = 11; y <= 14; ++y) {
        ASSERT_EQ(last.RequestLine(y), Status{});
        EXPECT_EQ(readRing(last, 0, 0, 0)[0], rampSum(y, 5)) << y;
        EXPECT_EQ(readRing(narrow, 0, 0, 0)[0], rampSum(y, 3)) << y;
        EXPECT_EQ(source.calls.back(), (ProcessCall{2, 2, y}));
    }
    EXPECT_EQ(source.served, (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(wide.calls.size(), 5u);

    // The current line again: nothing is pulled.
    ASSERT_EQ(last.RequestLine(14), Status{});
    EXPECT_EQ(source.calls.size(), 9u);
    // A jump restarts every stage and walks the start again.
    ASSERT_EQ(last.StartLine(40), Status{});
    EXPECT_EQ(source.calls.back(), (ProcessCall{2, 2, 40}));
    EXPECT_EQ(readRing(source, 0, -2, 2)[0][0], 100 * 38);
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], rampSum(40, 5));
}

// Each stage stands ahead of its consumer by the consumer's reach, so its
// ring holds the consumer's kernel alone, not the reach of every stage
// below: three kernels of 5 lines in a row keep rings of 5 lines (a common
// window around one line would need 13 at the source). The windows are
// offsets from the common line: the source's newest line is 4 ahead. A start
// at line 0 walks the lines above the image, -1 among them.
TEST(ImgProc, StaggersStagesSoEachRingHoldsItsConsumersReach) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage first(StageKind::WhiteBalance, 5, 8);
    KernelSumStage second(StageKind::Interpolation, 5, 8);
    KernelSumStage last(StageKind::LastStage, 1, 8);
    ASSERT_EQ(first.AddInput(&source), Status{});
    ASSERT_EQ(second.AddInput(&first), Status{});
    ASSERT_EQ(last.AddInput(&second), Status{});
    ASSERT_EQ(last.SetOwner(nullptr, nullptr), Status{});

    struct Window {
        const CImgProc *stage;
        int32_t low, high, startLow;
    };
    for (const Window &w : {Window{&last, 0, 0, 0}, Window{&second, 0, 0, 0},
                            Window{&first, -2, 2, -2}, Window{&source, 0, 4, -4}}) {
        SCOPED_TRACE(w.stage->Kind() == StageKind::SourceStreamReader ? "source" : "stage");
        EXPECT_EQ(w.stage->WindowLow(), w.low);
        EXPECT_EQ(w.stage->WindowHigh(), w.high);
        EXPECT_EQ(w.stage->StartLow(), w.startLow);
    }
    // Line y of `second` sums lines y - 2..y + 2 of `first`, each a sum of
    // the ramp: 2500 y + 25 x.
    const auto twice = [](int32_t y) {
        Line line(8);
        for (int32_t x = 0; x < 8; ++x) line[size_t(x)] = 2500 * y + 25 * x;
        return line;
    };
    ASSERT_EQ(last.StartLine(0), Status{});
    EXPECT_EQ(source.Output(0)->LineCount(), 5);
    EXPECT_EQ(first.Output(0)->LineCount(), 5);
    EXPECT_EQ(second.Output(0)->LineCount(), 1);
    EXPECT_EQ(source.served.front(), -4);
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], twice(0));
    for (int32_t y = 1; y <= 6; ++y) {
        ASSERT_EQ(last.RequestLine(y), Status{});
        EXPECT_EQ(readRing(last, 0, 0, 0)[0], twice(y)) << y;
    }
    ASSERT_EQ(last.StartLine(-20), Status{});
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], twice(-20));
    // Every line the source served, once a start.
    EXPECT_EQ(source.served.size(), size_t(9 + 6 + 9));
}

// A stage's low end is what its consumers read at their final leads: here
// the middle stage first stands level with its first consumer, then three
// lines ahead for the second, and the source keeps only what the middle
// stage reads from there (offsets 0..6, not -3..6).
TEST(ImgProc, SettlesEachLowOnceEveryLeadIsKnown) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage middle(StageKind::WhiteBalance, 7, 8);
    KernelSumStage narrow(StageKind::VHDiff, 1, 8), wide(StageKind::Interpolation, 7, 8);
    KernelSumStage last(StageKind::LastStage, 1, 8);
    ASSERT_EQ(middle.AddInput(&source), Status{});
    ASSERT_EQ(narrow.AddInput(&middle), Status{});
    ASSERT_EQ(wide.AddInput(&middle), Status{});
    ASSERT_EQ(last.AddInput(&narrow), Status{});
    ASSERT_EQ(last.AddInput(&wide), Status{});
    ASSERT_EQ(last.SetOwner(nullptr, nullptr), Status{});
    EXPECT_EQ(middle.WindowLow(), -3);
    EXPECT_EQ(middle.WindowHigh(), 3);
    EXPECT_EQ(source.WindowLow(), 0);
    EXPECT_EQ(source.WindowHigh(), 6);
    EXPECT_EQ(source.StartLow(), -6);
    ASSERT_EQ(last.StartLine(5), Status{});
    EXPECT_EQ(source.Output(0)->LineCount(), 7);
    for (int32_t y = 6; y <= 9; ++y) ASSERT_EQ(last.RequestLine(y), Status{});
    EXPECT_EQ(readRing(last, 0, 0, 0)[0], rampSum(9, 7));
}

// 8 before the first start; 98 for a step that is not to the next line (a
// jump is StartLine's); a status of Process is passed up unchanged; a ring
// that cannot be had ends the start with 3.
TEST(ImgProc, AnswersTheFrameworkStatuses) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage last(StageKind::LastStage, 3, 8);
    ASSERT_EQ(last.AddInput(&source), Status{});
    EXPECT_EQ(last.RequestLine(0), Error::LineNotStarted);
    ASSERT_EQ(last.StartLine(0), Status{});
    EXPECT_EQ(last.RequestLine(2), Error::StateError);
    EXPECT_EQ(last.RequestLine(-1), Error::StateError);
    EXPECT_EQ(source.calls.size(), 3u); // the start's lines -1, 0 and 1
    source.status = Status::passOn(55);
    EXPECT_EQ(last.RequestLine(1).number(), 55);
    EXPECT_EQ(last.StartLine(7).number(), 55);

    StubStage wideSource(StageKind::SourceStreamReader, 65535, 1, rampLines());
    KernelSumStage consumer(StageKind::LastStage, 3, 8);
    ASSERT_EQ(consumer.AddInput(&wideSource), Status{});
    ASSERT_EQ(wideSource.RequireLines(20000), Status{}); // 20001 x 65535 x 4 bytes
    EXPECT_EQ(consumer.StartLine(0), Error::NoMemory);
    EXPECT_TRUE(wideSource.calls.empty());
}

// A stage of another scale stands its inputs on y x 8192 / (2 x scale)
// (truncated) and reaches each by StartLine, also when stepping.
TEST(ImgProc, StartsTheInputsOfAScaledStageOnTheirOwnLines) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage scaled(StageKind::PreDecimate, 1, 8);
    scaled.SetStageScale(1365);
    ASSERT_EQ(scaled.AddInput(&source), Status{});
    ASSERT_EQ(scaled.StartLine(4), Status{}); // 4 x 8192 / 2730 = 12.003
    EXPECT_EQ(source.CurrentLine(), 12);
    ASSERT_EQ(scaled.RequestLine(5), Status{}); // 15.004
    EXPECT_EQ(source.CurrentLine(), 15);
    EXPECT_EQ(source.calls.back(), (ProcessCall{0, 0, 15}));
    EXPECT_EQ(readRing(scaled, 0, 0, 0)[0], rampSum(15, 1));
}

// A stage whose source is its own cache pulls nothing: it moves to a line
// through SeekLine. Cached outputs leave no rings.
TEST(ImgProc, CachedStagesPullNothingUpstream) {
    StubStage source(StageKind::SourceStreamReader, 8, 1, rampLines());
    KernelSumStage cached(StageKind::PreDecimate, 1, 8);
    ASSERT_EQ(cached.AddInput(&source), Status{});
    cached.SetCachedSource(true);
    ASSERT_EQ(cached.StartLine(6), Status{});
    EXPECT_EQ(cached.seeks, (std::vector<int32_t>{6}));
    EXPECT_EQ(cached.CurrentLine(), 6);
    ASSERT_EQ(cached.RequestLine(7), Status{});
    EXPECT_EQ(cached.CurrentLine(), 7);
    EXPECT_TRUE(source.calls.empty());
    EXPECT_TRUE(cached.calls.empty());

    KernelSumStage planes(StageKind::PreDecimate, 1, 8);
    ASSERT_EQ(planes.SetCachedOutputs(1), Status{});
    EXPECT_TRUE(planes.CachedOutputs());
    EXPECT_EQ(planes.OutputCount(), 0);
    EXPECT_EQ(planes.LinePointer(0, 0), nullptr);
}

// CopyLines copies the lines both rings hold and stops with 98 at one
// either lacks.
TEST(ImgProc, CopiesLinesBetweenRings) {
    CComponentLines from("Component0", 4, 4), to("Component1", 4, 4);
    ASSERT_EQ(from.Allocate(3), Status{});
    ASSERT_EQ(to.Allocate(5), Status{});
    for (int32_t o = -1; o <= 1; ++o)
        for (int32_t x = 0; x < 4; ++x) from.LinePointer(o)[x] = 10 * o + x;
    EXPECT_EQ(CImgProc::CopyLines(&from, &to, -1, 1), Status{});
    for (int32_t o = -1; o <= 1; ++o) EXPECT_EQ(to.LinePointer(o)[3], 10 * o + 3) << o;
    EXPECT_EQ(CImgProc::CopyLines(&from, &to, 1, 2), Error::StateError);
}

} // namespace
