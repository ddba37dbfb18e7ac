// What the JC2 stage targets share: input stages that serve lines cut from
// the input's samples, a sink that pulls every line, and the input's
// little-endian words read one after the other.
#ifndef KV_FUZZ_JC2_LINES_H
#define KV_FUZZ_JC2_LINES_H

#include "JC2/jc2Component.h"
#include "statusNumbers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

// Serves lines of planes cut from the input's samples, by absolute line:
// plane p of the stage is plane first + p of `planesInAll` the target lays
// over the samples.
class InputLines : public kv::img::jc2::CComponent {
public:
    InputLines(int32_t kind, int32_t width, int32_t planes, int32_t first,
               const std::vector<int32_t> &samples, uint32_t planesInAll)
        : CComponent("input", 1, width, 1, 4, planes), first_(first), samples_(samples),
          planesInAll_(planesInAll) {
        kind_ = kind;
    }
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        for (int32_t p = 0; p < planeCount_; ++p) {
            for (int32_t y = first; y <= last; ++y) {
                int32_t *line = LinePointer(y, p);
                if (line == nullptr) return kv::img::older::status::MissingInput;
                for (int32_t x = 0; x < width_; ++x) {
                    const size_t i = size_t(uint32_t(currentLine() + y) * planesInAll_ * 61u +
                                            uint32_t(first_ + p) * 61u + uint32_t(x) * 13u);
                    line[x] = samples_.empty() ? 0 : samples_[i % samples_.size()];
                }
            }
        }
        return kv::img::older::status::Ok;
    }

private:
    int32_t first_;
    const std::vector<int32_t> &samples_;
    uint32_t planesInAll_;
};

class Sink : public kv::img::jc2::CComponent {
public:
    explicit Sink(int32_t width) : CComponent("sink", 1, width, 1, 4, 0) {}
    kv::img::older::Status Process(int32_t, int32_t) override { return kv::img::older::status::Ok; }
};

// The input's words from `at` on; 0 past its end.
struct Words {
    const uint8_t *data;
    size_t size;
    size_t at;
    int16_t next() {
        const int16_t v = at + 1 < size ? int16_t(data[at] | data[at + 1] << 8) : 0;
        at += 2;
        return v;
    }
};

} // namespace fuzzing

#endif
