// What the tests of the older engines' stages share: Bayer planes behind
// host streams, a source reader over them, and a sink stage that pulls a
// window of context through a graph.
#ifndef KV_TESTS_OLDER_STAGE_SUPPORT_H
#define KV_TESTS_OLDER_STAGE_SUPPORT_H

#include "JC1/jc1StageSettings.h"
#include "hostStream.h"
#include "older/sourceStages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace older_tests {

// The bytes of a plane of 16-bit host-order samples sample(x, y).
inline std::vector<uint8_t> planeBytes(int32_t width, int32_t height,
                                       const std::function<uint16_t(int32_t, int32_t)> &sample) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t v = sample(x, y);
            uint8_t two[2];
            std::memcpy(two, &v, 2);
            bytes.push_back(two[0]);
            bytes.push_back(two[1]);
        }
    }
    return bytes;
}

// A plane stream and the reader over it.
struct PlaneSource {
    PlaneSource(int32_t width, int32_t height,
                const std::function<uint16_t(int32_t, int32_t)> &sample)
        : stream(planeBytes(width, height, sample)),
          reader(stream.stream(), width, height, 2, 0, height - 1) {}
    testing_support::HostStream stream;
    kv::img::older::CSourceStreamReaderComp reader;
};

// A last stage of K kernel lines that reads input 0's plane 0 and keeps
// nothing of its own but a copy of the input's centre line.
class SinkStage : public kv::img::older::CComponent {
public:
    SinkStage(int32_t kernel, int32_t width) : CComponent("sink", kernel, width, 1, 4, 1) {}
    int32_t Process(int32_t first, int32_t last) override {
        for (int32_t y = first; y <= last; ++y) {
            for (int32_t d = -kernelLines() / 2; d <= kernelLines() / 2; ++d) {
                if (input(0)->LinePointer(y + d, 0) == nullptr) return 98;
            }
            std::memcpy(LinePointer(y, 0), input(0)->LinePointer(y, 0), size_t(width()) * 4);
        }
        return 0;
    }
};

// A stage that serves fixed lines (by absolute line number) as its
// planes, to feed a stage under test with exactly the lines it needs.
class FixedLines : public kv::img::older::CComponent {
public:
    FixedLines(int32_t kind, int32_t width, int32_t planes,
               std::function<int32_t(int32_t x, int32_t line, int32_t plane)> value)
        : CComponent("fixed", 1, width, 1, 4, planes), value_(std::move(value)) {
        kind_ = kind;
    }
    int32_t Process(int32_t first, int32_t last) override {
        for (int32_t p = 0; p < planeCount_; ++p) {
            for (int32_t y = first; y <= last; ++y) {
                int32_t *line = LinePointer(y, p);
                for (int32_t x = 0; x < width(); ++x) line[x] = value_(x, currentLine() + y, p);
            }
        }
        return 0;
    }

private:
    std::function<int32_t(int32_t, int32_t, int32_t)> value_;
};

// The values of a line of a stage.
inline std::vector<int32_t> lineOf(kv::img::older::CComponent &stage, int32_t offset,
                                   int32_t plane) {
    const int32_t *line = stage.LinePointer(offset, plane);
    if (line == nullptr) return {};
    return {line, line + stage.width()};
}

// Puts a signed 16-bit value at a byte of JC1's develop-parameter table
// into the settings (the stages' tests give their settings as JC1's table
// holds them).
inline void putTableWord(kv::img::older::StageSettings &s, uint32_t at, int32_t v) {
    kv::img::older::setJc1TableWord(s, at, int16_t(v));
}

} // namespace older_tests

#endif
