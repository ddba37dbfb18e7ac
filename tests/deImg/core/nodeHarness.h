// A harness for the node framework's tests: a stub stage serving given
// lines, a consumer that sums a kernel of its input's lines, and a reader of
// a stage's ring. Each stage records the Process calls it received.
#ifndef KV_TESTS_DEIMG_CORE_NODE_HARNESS_H
#define KV_TESTS_DEIMG_CORE_NODE_HARNESS_H

#include "core/engineRawObject.h"
#include "core/imgProc.h"
#include "core/paramRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nodeHarness {

using kv::img::core::CImgProc;
using kv::img::core::SensorInfoRecord;
using kv::img::core::StageKind;
using Line = std::vector<int32_t>;

inline SensorInfoRecord geometry(uint16_t width, uint16_t height) {
    SensorInfoRecord g{};
    g[kv::img::core::sensor::Width] = width;
    g[kv::img::core::sensor::Height] = height;
    return g;
}

// One Process call: the offsets asked for and the stage's current line.
struct ProcessCall {
    int32_t first, last, currentLine;
    bool operator==(const ProcessCall &o) const {
        return first == o.first && last == o.last && currentLine == o.currentLine;
    }
};

// The base of the harness stages: records its calls and answers `status`
// from Process once its arithmetic ran.
class RecordingStage : public CImgProc {
public:
    RecordingStage(const char *name, StageKind kind, int32_t kernelLines, uint16_t width,
                   int32_t outputs)
        : CImgProc(name, kernelLines, geometry(width, 100), 4, outputs) {
        SetKind(kind);
    }
    using CImgProc::SetCachedSource;
    using CImgProc::SetStageScale;

    int32_t Process(int32_t first, int32_t last) override {
        calls.push_back({first, last, CurrentLine()});
        for (int32_t offset = first; offset <= last; ++offset) {
            const int32_t computed = Compute(offset);
            if (computed != 0) return computed;
        }
        return status;
    }
    int32_t SeekLine(int32_t y) override {
        seeks.push_back(y);
        return CImgProc::SeekLine(y);
    }

    std::vector<ProcessCall> calls;
    std::vector<int32_t> seeks;
    int32_t status = 0;

protected:
    // Computes the output line at the offset from the current line.
    virtual int32_t Compute(int32_t offset) = 0;
};

// Serves line y of every component as lineAt(y, component) (one value a
// column), whatever y is.
class StubStage : public RecordingStage {
public:
    using LineAt = std::function<Line(int32_t y, int32_t component)>;
    StubStage(StageKind kind, uint16_t width, int32_t outputs, LineAt lineAt)
        : RecordingStage("stub", kind, 1, width, outputs), lineAt_(std::move(lineAt)) {}

    std::vector<int32_t> served; // the lines computed, in order

private:
    int32_t Compute(int32_t offset) override {
        const int32_t y = CurrentLine() + offset;
        served.push_back(y);
        for (int32_t c = 0; c < OutputCount(); ++c) {
            const Line line = lineAt_(y, c);
            int32_t *out = LinePointer(offset, c);
            if (out == nullptr) return kv::img::core::stage::StateError;
            for (int32_t x = 0; x < Width(); ++x) out[x] = line[size_t(x)];
        }
        return 0;
    }
    LineAt lineAt_;
};

// Output line y is the sum of component 0 of the first input's lines y - k/2
// to y + k/2 for a kernel of k lines (k odd).
class KernelSumStage : public RecordingStage {
public:
    KernelSumStage(StageKind kind, int32_t kernelLines, uint16_t width)
        : RecordingStage("kernel sum", kind, kernelLines, width, 1) {}

private:
    int32_t Compute(int32_t offset) override {
        const CImgProc *input = Input(0);
        int32_t *out = LinePointer(offset, 0);
        if (input == nullptr || out == nullptr) return kv::img::core::stage::InvalidParameter;
        for (int32_t x = 0; x < Width(); ++x) out[x] = 0;
        for (int32_t k = -(KernelLines() / 2); k <= KernelLines() / 2; ++k) {
            const int32_t *in = input->LinePointer(offset + k, 0);
            if (in == nullptr) return kv::img::core::stage::StateError;
            for (int32_t x = 0; x < Width(); ++x) out[x] += in[x];
        }
        return 0;
    }
};

// The lines of one component of a stage at offsets first..last; an empty
// line where the ring holds none.
inline std::vector<Line> readRing(const CImgProc &stage, int32_t component, int32_t first,
                                  int32_t last) {
    std::vector<Line> lines;
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *p = stage.LinePointer(offset, component);
        lines.push_back(p != nullptr ? Line(p, p + stage.Width()) : Line());
    }
    return lines;
}

// An engine object for stages tried without a file: its resolved block in
// use, the processing window over columns first..last, valid unity gains.
inline std::unique_ptr<kv::img::core::CEngineRawObject> stageOwner(int32_t first, int32_t last) {
    using namespace kv::img::core;
    std::unique_ptr<CEngineRawObject> owner = CEngineRawObject::Create(nullptr, pendingStages());
    owner->resolvedBlock = &owner->resolved;
    owner->firstColumn = first;
    owner->lastColumn = last;
    setClickWb(owner->resolved, ClickWbBlock{1, {1024, 1024, 1024, 1024}});
    return owner;
}

// Every line the same: component c holds values[c] in every column.
inline StubStage::LineAt constantLines(uint16_t width, std::vector<int32_t> values) {
    return [width, values](int32_t, int32_t c) { return Line(width, values[size_t(c)]); };
}

// Sets one field of a stage owner's pipeline parameters.
inline void setParam(kv::img::core::CEngineRawObject &owner, uint16_t field, int16_t value) {
    owner.pipelineParams.v[field] = value;
}

} // namespace nodeHarness

#endif
