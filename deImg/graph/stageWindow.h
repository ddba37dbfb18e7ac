// Where the stages of a graph stand, for both engine families' frameworks.
// Every stage stands on one common current line and computes its newest
// line as far ahead of it as its consumers read beyond their own newest
// lines, so its rings hold only the offsets its consumers read while
// stepping, not a window centred on the current line that grows with the
// reach of every stage below it. A start walks every stage on from the line
// at which its first line is the lowest its consumers read during the
// start, one line a step, all together: no ring holds more than its window
// then either, and each line is computed once.
#ifndef KV_IMG_GRAPH_STAGE_WINDOW_H
#define KV_IMG_GRAPH_STAGE_WINDOW_H

#include <algorithm>
#include <cstdint>

namespace kv::img::graph {

// A stage's lines as offsets from the common current line: its rings hold
// low..high; each step computes the line at high; a start computes from
// startLow on. As what a reader asks of a stage: the offsets it reads
// while stepping, and from where while starting.
struct StageWindow {
    int32_t low = 0;
    int32_t high = 0;
    int32_t startLow = 0;
    bool set = false; // asked for at least once

    // What a reader outside the graph reading lines -lines/2..lines/2
    // (lines < 0 counting as 0) asks.
    static StageWindow Around(int32_t lines) {
        const int32_t half = std::max(lines, 0) / 2;
        return {-half, half, -half, true};
    }

    // Grows to hold what a reader asks; false when it held it already (the
    // window only grows, so the stage's inputs then hold all it needs).
    bool Hold(const StageWindow &asked) {
        if (set && asked.low >= low && asked.high <= high && asked.startLow >= startLow)
            return false;
        low = set ? std::min(low, asked.low) : asked.low;
        high = set ? std::max(high, asked.high) : asked.high;
        startLow = set ? std::min(startLow, asked.startLow) : asked.startLow;
        set = true;
        return true;
    }

    // What the stage asks of an input it reads `reach` lines either side of
    // its newest line. An input that a stage of another scale stands on a
    // line of its own (ownLine) is read around that line or around the
    // offset of the stage's newest line: it holds both.
    StageWindow Input(int32_t reach, bool ownLine = false) const {
        StageWindow asked{high - reach, high + reach, startLow - reach, true};
        if (ownLine) {
            asked.low = asked.startLow = std::min(-reach, asked.low);
            asked.high = std::max(reach, asked.high);
        }
        return asked;
    }

    // The line a start to line y begins the stage at.
    int64_t Beginning(int64_t y) const { return y + startLow - high; }
    // The lines a start computes beyond its first one.
    int32_t StartSpan() const { return high - startLow; }
};

// The start of a graph at line y over its stages in order, inputs before
// their consumers: at each line from the lowest beginning on, every stage
// whose beginning it is begins there (begin(stage, line)), every stage begun
// before steps to it (step(stage, line)). windowOf(stage) is a stage's
// window. The first status that is not ok() ends the start.
template <class Stage, class WindowOf, class Begin, class Step>
auto walkStart(Stage *const *order, int32_t count, int32_t y, WindowOf windowOf, Begin begin,
               Step step) -> decltype(begin(**order, y)) {
    int64_t from = y;
    for (int32_t i = 0; i < count; ++i) from = std::min(from, windowOf(*order[i]).Beginning(y));
    for (int64_t line = from; line <= y; ++line)
        for (int32_t i = 0; i < count; ++i) {
            Stage &stage = *order[i];
            const int64_t first = windowOf(stage).Beginning(y);
            if (line < first) continue;
            const auto status =
                line == first ? begin(stage, int32_t(line)) : step(stage, int32_t(line));
            if (!status.ok()) return status;
        }
    return {};
}

} // namespace kv::img::graph

#endif
