// The graph helpers every older engine's stage tests use: Bayer planes
// behind host streams, a source reader over them, fixed lines, and a sink
// stage that pulls a window of context through a graph. Each is a template
// over the framework's build (Of<Base>); the plain names are JC1's
// eight-plane build's (olderStageSupport.h).
#ifndef KV_TESTS_OLDER_STAGE_GRAPH_SUPPORT_H
#define KV_TESTS_OLDER_STAGE_GRAPH_SUPPORT_H

#include "hostStream.h"
#include "older/componentFramework.h"
#include "statusNumbers.h"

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
template <class Reader> struct PlaneSourceOf {
    PlaneSourceOf(int32_t width, int32_t height,
                  const std::function<uint16_t(int32_t, int32_t)> &sample)
        : stream(planeBytes(width, height, sample)),
          reader(stream.stream(), width, height, 2, 0, height - 1) {}
    testing_support::HostStream stream;
    Reader reader;
};

// A last stage of K kernel lines that reads input 0's plane 0 and keeps
// nothing of its own but a copy of the input's centre line.
template <class Base> class SinkStageOf : public Base {
public:
    SinkStageOf(int32_t kernel, int32_t width) : Base("sink", kernel, width, 1, 4, 1) {}
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        auto *in = this->input(0);
        for (int32_t y = first; y <= last; ++y) {
            for (int32_t d = -this->kernelLines() / 2; d <= this->kernelLines() / 2; ++d) {
                if (in->LinePointer(y + d, 0) == nullptr)
                    return kv::img::older::status::MissingInput;
            }
            std::memcpy(this->LinePointer(y, 0), in->LinePointer(y, 0), size_t(this->width()) * 4);
        }
        return kv::img::older::status::Ok;
    }
};

// A stage that serves fixed lines (by absolute line number) as its
// planes, to feed a stage under test with exactly the lines it needs.
template <class Base> class FixedLinesOf : public Base {
public:
    FixedLinesOf(int32_t kind, int32_t width, int32_t planes,
                 std::function<int32_t(int32_t x, int32_t line, int32_t plane)> value)
        : Base("fixed", 1, width, 1, 4, planes), value_(std::move(value)) {
        this->kind_ = kind;
    }
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        for (int32_t p = 0; p < this->planeCount_; ++p) {
            for (int32_t y = first; y <= last; ++y) {
                int32_t *line = this->LinePointer(y, p);
                for (int32_t x = 0; x < this->width(); ++x)
                    line[x] = value_(x, this->currentLine() + y, p);
            }
        }
        return kv::img::older::status::Ok;
    }

private:
    std::function<int32_t(int32_t, int32_t, int32_t)> value_;
};

// The values of a line of a stage.
template <class Stage> std::vector<int32_t> lineOf(Stage &stage, int32_t offset, int32_t plane) {
    const int32_t *line = stage.LinePointer(offset, plane);
    if (line == nullptr) return {};
    return {line, line + stage.width()};
}

} // namespace older_tests

#endif
