// The component graph: contexts through a chain and a diamond, rings and
// their rotation, the statuses before Start, and one Process per line for
// a producer read by two consumers.
#include "older/component.h"

#include <gtest/gtest.h>

#include <vector>

namespace older_tests {
namespace {

using namespace kv::img::older;

// A stage that writes, into every sample of its line, its absolute line
// number times 10 plus the sum of its inputs' samples at column 0 over its
// kernel (so a wrong line read shows up in the value); it counts the lines
// it computes.
class CountingStage : public CComponent {
public:
    CountingStage(const char *name, int32_t kernel, int32_t width = 4)
        : CComponent(name, kernel, width, 100, 4, 1) {}
    int32_t Process(int32_t first, int32_t last) override {
        for (int32_t y = first; y <= last; ++y) {
            int32_t *out = LinePointer(y, 0);
            if (out == nullptr) return status::MissingInput;
            int32_t sum = 0;
            for (int32_t i = 0; i < kMaxInputs; ++i) {
                CComponent *in = input(i);
                if (in == nullptr) continue;
                for (int32_t d = -kernelLines() / 2; d <= kernelLines() / 2; ++d) {
                    const int32_t *line = in->LinePointer(y + d, 0);
                    if (line == nullptr) return status::MissingInput;
                    sum += line[0];
                }
            }
            for (int32_t x = 0; x < width(); ++x) out[x] = (currentLine() + y) * 10 + sum;
            ++computed;
        }
        return status::Ok;
    }
    int32_t computed = 0;
};

TEST(ComponentLines, RingOffsetsAndRotation) {
    CComponentLines ring("Component0", 3, 4);
    EXPECT_EQ(ring.LinePointer(0), nullptr);
    EXPECT_EQ(ring.Advance(), nullptr);
    EXPECT_EQ(ring.Allocate(0), 96);
    ASSERT_EQ(ring.Allocate(5), 0);
    EXPECT_EQ(ring.Allocate(7), 0); // allocated already: unchanged
    EXPECT_EQ(ring.lineCount(), 5);
    for (int32_t d = -2; d <= 2; ++d) {
        ASSERT_NE(ring.LinePointer(d), nullptr);
        EXPECT_EQ(ring.LinePointer(d)[2], 0);
    }
    EXPECT_EQ(ring.LinePointer(3), nullptr);
    EXPECT_EQ(ring.LinePointer(-3), nullptr);
    int32_t *oldest = ring.LinePointer(-2);
    int32_t *second = ring.LinePointer(-1);
    EXPECT_EQ(ring.Advance(), oldest);
    EXPECT_EQ(ring.LinePointer(2), oldest);
    EXPECT_EQ(ring.LinePointer(-2), second);
    ring.Reset();
    EXPECT_EQ(ring.LinePointer(0), ring.LinePointer(-2) + 2 * 3);
}

TEST(Component, PlaneNamesAndAccessors) {
    CountingStage a("A", 3);
    EXPECT_STREQ(a.name(), "A");
    ASSERT_NE(a.output(0), nullptr);
    EXPECT_STREQ(a.output(0)->name(), "Component0");
    EXPECT_EQ(a.output(1), nullptr);
    EXPECT_EQ(a.LinePointer(0, 8), nullptr);
    EXPECT_EQ(a.LinePointer(0, 1), nullptr);
    EXPECT_EQ(a.RequestLine(1), 8); // never started
}

TEST(Component, EleventhInputIsRefused) {
    CountingStage sink("sink", 1);
    std::vector<CountingStage *> producers;
    for (int i = 0; i < 11; ++i) producers.push_back(new CountingStage("p", 1));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sink.AddInput(producers[i]), 0);
    EXPECT_EQ(sink.AddInput(producers[10]), 7);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sink.input(i), producers[i]);
    for (CountingStage *p : producers) delete p;
}

TEST(Component, ChainContextsAndValues) {
    CountingStage source("source", 1), a("A", 5), b("B", 3), last("last", 1);
    ASSERT_EQ(a.AddInput(&source), 0);
    ASSERT_EQ(b.AddInput(&a), 0);
    ASSERT_EQ(last.AddInput(&b), 0);
    ASSERT_EQ(last.Start(10), 0);
    EXPECT_EQ(last.requiredContext(), 0);
    EXPECT_EQ(b.requiredContext(), 0);
    EXPECT_EQ(a.requiredContext(), 2);
    EXPECT_EQ(source.requiredContext(), 6);
    EXPECT_EQ(source.output(0)->lineCount(), 7);
    EXPECT_EQ(a.lowOffset(), -1);
    EXPECT_EQ(a.highOffset(), 1);
    for (int32_t line = 10; line < 20; ++line) {
        if (line > 10) {
            ASSERT_EQ(last.RequestLine(line), 0);
        }
        // source(y) = 10y; A(y) = 10y + sum of 5 source lines = 60y;
        // B(y) = 10y + 3 * 60y (mean) = 190y; last(y) = 10y + 190y.
        EXPECT_EQ(last.LinePointer(0, 0)[3], 200 * line) << line;
        EXPECT_EQ(last.currentLine(), line);
        EXPECT_EQ(source.currentLine(), line);
    }
    EXPECT_EQ(last.RequestLine(19), 0); // the current line: nothing changes
    EXPECT_EQ(last.currentLine(), 19);
    EXPECT_EQ(last.computed, 10);
    EXPECT_EQ(source.computed, 7 + 9);
}

TEST(Component, DiamondTakesTheLargestNeedAndComputesEachLineOnce) {
    for (bool narrowFirst : {true, false}) {
        SCOPED_TRACE(narrowFirst);
        CountingStage producer("producer", 1), narrow("narrow", 3), wide("wide", 7),
            last("last", 1);
        ASSERT_EQ(narrow.AddInput(&producer), 0);
        ASSERT_EQ(wide.AddInput(&producer), 0);
        ASSERT_EQ(last.AddInput(narrowFirst ? &narrow : &wide), 0);
        ASSERT_EQ(last.AddInput(narrowFirst ? &wide : &narrow), 0);
        ASSERT_EQ(last.Start(0), 0);
        EXPECT_EQ(producer.requiredContext(), 6);
        for (int32_t line = 1; line < 5; ++line) ASSERT_EQ(last.RequestLine(line), 0);
        // 7 lines at the start, then one per requested line, though two
        // consumers ask for it.
        EXPECT_EQ(producer.computed, 7 + 4);
        // narrow(y) = 10y + 30y, wide(y) = 10y + 70y; last = 10y + 120y.
        EXPECT_EQ(last.LinePointer(0, 0)[0], 130 * 4);
    }
}

} // namespace
} // namespace older_tests
