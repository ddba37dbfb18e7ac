// The component framework's cases, for any build of it (a plane limit and
// a ring type): windows through a chain and a diamond, one Process per
// line for a producer read by two consumers, the statuses before Start, the
// plane limit and the ten input slots. A suite instantiates them for its
// build with INSTANTIATE_TYPED_TEST_SUITE_P(name, ComponentFramework, base).
#ifndef KV_TESTS_OLDER_COMPONENT_FRAMEWORK_CASES_H
#define KV_TESTS_OLDER_COMPONENT_FRAMEWORK_CASES_H

#include "older/componentFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace older_tests {

// A ring's line count and name, whichever spelling its type uses.
template <class Ring> auto ringLineCount(const Ring &r, int) -> decltype(r.LineCount()) {
    return r.LineCount();
}
template <class Ring> auto ringLineCount(const Ring &r, long) -> decltype(r.lineCount()) {
    return r.lineCount();
}
template <class Ring> auto ringName(const Ring &r, int) -> decltype(r.Name()) { return r.Name(); }
template <class Ring> auto ringName(const Ring &r, long) -> decltype(r.name()) { return r.name(); }

// A stage that writes, into every sample of its line, its absolute line
// number times 10 plus the sum of its inputs' samples at column 0 over its
// kernel (so a wrong line read shows up in the value); it counts the lines
// it computes.
template <class Base> class CountingStage : public Base {
public:
    CountingStage(const char *name, int32_t kernel, int32_t planes = 1)
        : Base(name, kernel, 4, 100, 4, planes) {}
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        for (int32_t y = first; y <= last; ++y) {
            int32_t *out = this->LinePointer(y, 0);
            if (out == nullptr) return kv::img::older::status::MissingInput;
            int32_t sum = 0;
            for (int32_t i = 0; i < kv::img::older::kMaxInputs; ++i) {
                Base *in = this->input(i);
                if (in == nullptr) continue;
                for (int32_t d = -this->kernelLines() / 2; d <= this->kernelLines() / 2; ++d) {
                    const int32_t *line = in->LinePointer(y + d, 0);
                    if (line == nullptr) return kv::img::older::status::MissingInput;
                    sum += line[0];
                }
            }
            for (int32_t x = 0; x < this->width(); ++x)
                out[x] = (this->currentLine() + y) * 10 + sum;
            ++computed;
        }
        return kv::img::older::status::Ok;
    }
    int32_t computed = 0;
};

template <class Base> class ComponentFramework : public testing::Test {};
TYPED_TEST_SUITE_P(ComponentFramework);

TYPED_TEST_P(ComponentFramework, PlaneLimitAndStatusesBeforeStart) {
    constexpr int32_t planes = TypeParam::kPlanes;
    CountingStage<TypeParam> all("all", 3, planes), asked("more", 1, planes + 1), one("one", 1);
    EXPECT_STREQ(all.name(), "all");
    for (int32_t p = 0; p < planes; ++p) {
        ASSERT_NE(all.output(p), nullptr);
        EXPECT_EQ(std::string(ringName(*all.output(p), 0)), "Component" + std::to_string(p));
    }
    EXPECT_EQ(asked.output(planes), nullptr); // the limit holds whatever is asked
    EXPECT_EQ(one.output(1), nullptr);
    EXPECT_EQ(all.LinePointer(0, 0), nullptr); // no ring allocated before Start
    EXPECT_EQ(all.RequestLine(1), 8);          // never started
    ASSERT_EQ(all.Start(0), 0);
    EXPECT_NE(all.LinePointer(0, planes - 1), nullptr);
    EXPECT_EQ(all.LinePointer(0, planes), nullptr);
    EXPECT_EQ(all.LinePointer(1, 0), nullptr); // outside the one-line ring
    ASSERT_EQ(one.Start(0), 0);
    EXPECT_EQ(one.LinePointer(0, 1), nullptr); // a plane without a ring
}

TYPED_TEST_P(ComponentFramework, EleventhInputIsRefused) {
    CountingStage<TypeParam> sink("sink", 1);
    std::vector<std::unique_ptr<CountingStage<TypeParam>>> producers;
    for (int i = 0; i < 11; ++i)
        producers.push_back(std::make_unique<CountingStage<TypeParam>>("p", 1));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sink.AddInput(producers[i].get()), 0);
    EXPECT_EQ(sink.AddInput(producers[10].get()), 7);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sink.input(i), producers[i].get());
}

TYPED_TEST_P(ComponentFramework, ChainContextsAndValues) {
    CountingStage<TypeParam> source("source", 1), a("A", 5), b("B", 3), last("last", 1);
    ASSERT_EQ(a.AddInput(&source), 0);
    ASSERT_EQ(b.AddInput(&a), 0);
    ASSERT_EQ(last.AddInput(&b), 0);
    ASSERT_EQ(last.Start(10), 0);
    EXPECT_EQ(last.requiredContext(), 0);
    EXPECT_EQ(b.requiredContext(), 0);
    EXPECT_EQ(a.requiredContext(), 2);
    EXPECT_EQ(source.requiredContext(), 6);
    EXPECT_EQ(a.lowOffset(), -1);
    EXPECT_EQ(a.highOffset(), 1);
    // The source stands ahead of A by A's reach and keeps only what A reads
    // around A's newest line: offsets -1..3, five lines where the ring holds
    // any window, seven where it is centred on the current line.
    EXPECT_EQ(source.lowOffset(), -1);
    EXPECT_EQ(source.highOffset(), 3);
    EXPECT_EQ(source.startLow(), -3);
    for (int32_t d = -1; d <= 3; ++d) EXPECT_NE(source.LinePointer(d, 0), nullptr) << d;
    EXPECT_LE(ringLineCount(*source.output(0), 0), 7);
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

TYPED_TEST_P(ComponentFramework, DiamondTakesTheLargestNeedAndComputesEachLineOnce) {
    for (bool narrowFirst : {true, false}) {
        SCOPED_TRACE(narrowFirst);
        CountingStage<TypeParam> producer("producer", 1), narrow("narrow", 3), wide("wide", 7),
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

REGISTER_TYPED_TEST_SUITE_P(ComponentFramework, PlaneLimitAndStatusesBeforeStart,
                            EleventhInputIsRefused, ChainContextsAndValues,
                            DiamondTakesTheLargestNeedAndComputesEachLineOnce);

} // namespace older_tests

#endif
