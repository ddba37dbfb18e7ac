// A harness for the node framework's tests: a stub stage serving given
// lines, a consumer that sums a kernel of its input's lines, a reader of a
// stage's ring, and the develop context a stage under test reads, built
// directly (with an engine object only where a stage reads what the object
// keeps). Each stage records the Process calls it received.
#ifndef KV_TESTS_DEIMG_CORE_NODE_HARNESS_H
#define KV_TESTS_DEIMG_CORE_NODE_HARNESS_H

#include "core/coreStages.h"
#include "core/developContext.h"
#include "core/engineProfile.h"
#include "core/engineRawObject.h"
#include "core/imgProc.h"
#include "core/paramRecord.h"
#include "fixtureRecordSizes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace kv::img::core {
// Statuses print as their numbers in test failures.
inline void PrintTo(Status status, std::ostream *os) { *os << "status " << status.number(); }
} // namespace kv::img::core

namespace nodeHarness {

using kv::img::core::CImgProc;
using kv::img::core::SensorInfoRecord;
using kv::img::core::StageKind;
using kv::img::core::Status;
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
    RecordingStage(const char *name, StageKind kind, int32_t kernelLines, const SensorInfoRecord &g,
                   int32_t outputs)
        : CImgProc(name, kernelLines, g, 4, outputs) {
        SetKind(kind);
    }
    using CImgProc::SetCachedSource;
    using CImgProc::SetStageScale;

    Status Process(int32_t first, int32_t last) override {
        calls.push_back({first, last, CurrentLine()});
        for (int32_t offset = first; offset <= last; ++offset)
            if (const Status computed = Compute(offset); !computed.ok()) return computed;
        return status;
    }
    Status SeekLine(int32_t y) override {
        seeks.push_back(y);
        return CImgProc::SeekLine(y);
    }

    std::vector<ProcessCall> calls;
    std::vector<int32_t> seeks;
    Status status;

protected:
    // Computes the output line at the offset from the current line.
    virtual Status Compute(int32_t offset) = 0;
};

// Serves line y of every component as lineAt(y, component) (one value a
// column), whatever y is.
class StubStage : public RecordingStage {
public:
    using LineAt = std::function<Line(int32_t y, int32_t component)>;
    StubStage(StageKind kind, uint16_t width, int32_t outputs, LineAt lineAt)
        : RecordingStage("stub", kind, 1, width, outputs), lineAt_(std::move(lineAt)) {}
    // A stub of the given geometry (its width from entry 1).
    StubStage(StageKind kind, const SensorInfoRecord &g, int32_t outputs, LineAt lineAt)
        : RecordingStage("stub", kind, 1, g, outputs), lineAt_(std::move(lineAt)) {}

    std::vector<int32_t> served; // the lines computed, in order

private:
    Status Compute(int32_t offset) override {
        const int32_t y = CurrentLine() + offset;
        served.push_back(y);
        for (int32_t c = 0; c < OutputCount(); ++c) {
            const Line line = lineAt_(y, c);
            int32_t *out = LinePointer(offset, c);
            if (out == nullptr) return kv::img::core::Error::StateError;
            for (int32_t x = 0; x < Width(); ++x) out[x] = line[size_t(x)];
        }
        return {};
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
    Status Compute(int32_t offset) override {
        const CImgProc *input = Input(0);
        int32_t *out = LinePointer(offset, 0);
        if (input == nullptr || out == nullptr) return kv::img::core::Error::BadArgument;
        for (int32_t x = 0; x < Width(); ++x) out[x] = 0;
        for (int32_t k = -(KernelLines() / 2); k <= KernelLines() / 2; ++k) {
            const int32_t *in = input->LinePointer(offset + k, 0);
            if (in == nullptr) return kv::img::core::Error::StateError;
            for (int32_t x = 0; x < Width(); ++x) out[x] += in[x];
        }
        return {};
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

// A stub stage serving the same line of each component on every line; the
// first component's length is the width.
inline std::unique_ptr<StubStage> fixedLines(StageKind kind, std::vector<Line> components) {
    const auto width = uint16_t(components.at(0).size());
    const auto outputs = int32_t(components.size());
    return std::make_unique<StubStage>(
        kind, width, outputs, [components](int32_t, int32_t c) { return components[size_t(c)]; });
}

// Develop stages of the core over the fixtures' records, every hook at its
// default, for engine objects that own stages under test.
using fixtureRecords::coreStages;

using kv::img::core::CEngineRawObject;
using kv::img::core::DevelopContext;

// A develop's context for stages under test: the processing window
// first..last and a resolved develop block (all zero: not neutral, no
// exposure), all else 0. Tests set its fields.
inline std::unique_ptr<DevelopContext> developOver(int32_t firstColumn, int32_t lastColumn) {
    auto develop = std::make_unique<DevelopContext>();
    develop->TakeResolved(EngineDevParamBlock{});
    develop->firstColumn = firstColumn;
    develop->lastColumn = lastColumn;
    return develop;
}

// The same with valid unity gains, for stages that white-balance.
inline std::unique_ptr<DevelopContext> balancedDevelop(int32_t first, int32_t last) {
    std::unique_ptr<DevelopContext> develop = developOver(first, last);
    kv::img::core::setClickWb(develop->Resolved(), ClickWbBlock{1, {1024, 1024, 1024, 1024}});
    return develop;
}

// An engine object without a file, for stages that read what it keeps
// across develops (its thumbnail planes, its caches, its neutral matrix).
inline std::unique_ptr<CEngineRawObject> engineObject() {
    return CEngineRawObject::Create(nullptr, coreStages());
}

// A thumbnail develop over zero-filled thumbnail planes of the object:
// false when memory runs out.
inline bool thumbnailDevelop(DevelopContext &develop, CEngineRawObject &object) {
    if (!object.AllocThumbnailPlanes().ok()) return false;
    develop.thumbnail = true;
    develop.thumbnailWidth = kv::img::core::kThumbnailWidth;
    develop.thumbnailHeight = kv::img::core::kThumbnailHeight;
    return true;
}

// Freezes the develop's context and hands it to a stage and every stage
// upstream, with the engine object where a stage reads one (else none):
// 0, or the freezing's status.
inline Status handOver(CImgProc &stage, DevelopContext &develop,
                       CEngineRawObject *owner = nullptr) {
    if (const Status frozen = develop.Freeze(); !frozen.ok()) return frozen;
    return stage.SetOwner(owner, &develop);
}

// The develop a stage under test reads: its context over columns
// 0..width - 1 with a resolved develop block and a full-size region, all
// else 0, and an engine object made only for a stage that reads one. Tests
// set its fields.
class NodeDevelop {
public:
    explicit NodeDevelop(int32_t width) : develop_(developOver(0, width - 1)) {}
    DevelopContext &operator*() { return *develop_; }
    DevelopContext *operator->() { return develop_.get(); }
    // A pipeline parameter by its field name.
    int16_t &param(uint32_t field) { return develop_->pipelineParams.v[field]; }
    EngineDevParamBlock &resolved() { return develop_->Resolved(); }
    // The engine object, made on first use.
    CEngineRawObject &object() {
        if (!object_) object_ = engineObject();
        return *object_;
    }
    CEngineRawObject *owner() const { return object_.get(); }
    // The context with the region as set, frozen and handed to the stage.
    Status handTo(CImgProc &stage) {
        develop_->TakeRegion(region);
        return handOver(stage, *develop_, owner());
    }

    EngineRegion region{0, 0, 0, 0, 0, kv::img::core::CImgProc::kFullScale};

private:
    std::unique_ptr<DevelopContext> develop_;
    std::unique_ptr<CEngineRawObject> object_;
};

// Wires the inputs into a stage (in slot order), hands it the develop's
// context and the engine object (null: none) and starts it on line y: the
// status of the start.
inline Status startUnder(CImgProc &stage, std::initializer_list<CImgProc *> inputs,
                         DevelopContext &develop, CEngineRawObject *owner, int32_t y) {
    for (CImgProc *input : inputs) (void)stage.AddInput(input);
    if (const Status handed = handOver(stage, develop, owner); !handed.ok()) return handed;
    return stage.StartLine(y);
}

// Wires the inputs into a stage in slot order, gives the graph its develop
// and starts line y: the start's status.
inline Status startWith(CImgProc &stage, std::initializer_list<CImgProc *> inputs,
                        NodeDevelop &develop, int32_t y = 0) {
    for (CImgProc *input : inputs) (void)stage.AddInput(input);
    if (const Status handed = develop.handTo(stage); !handed.ok()) return handed;
    return stage.StartLine(y);
}

// A stage's start over its inputs at line y: its status and the lines of
// its first three outputs at offset 0 (empty where it holds none).
struct StageRun {
    int32_t status;
    Line out0, out1, out2;
};
inline StageRun runStage(CImgProc &stage, std::initializer_list<CImgProc *> inputs,
                         NodeDevelop &develop, int32_t y = 0) {
    StageRun r;
    r.status = startWith(stage, inputs, develop, y).number();
    r.out0 = readRing(stage, 0, 0, 0)[0];
    r.out1 = readRing(stage, 1, 0, 0)[0];
    r.out2 = readRing(stage, 2, 0, 0)[0];
    return r;
}

// Develop phases that do nothing, for a develop run over stages under test:
// no raw plane (the stages serve their own lines); counts the plane loads.
// Stages under test may override any phase.
class IdleStages : public kv::img::core::DevelopStages {
public:
    using Status = kv::img::core::Status;
    const kv::img::core::EngineRecordSizes *RecordSizes() const override {
        return &fixtureRecords::kSizes;
    }
    Status ResolveParams(CEngineRawObject &, EngineDevParams &) override { return {}; }
    Status LoadRawPlane(CEngineRawObject &, kvlStream **plane) override {
        *plane = nullptr;
        ++rawPlaneLoads;
        return {};
    }
    Status CalcWhiteBalance(CEngineRawObject &, DevelopContext &, EngineDevParamBlock &,
                            kvlStream *, const kv::img::core::PlaneGeometry &,
                            const kv::img::core::CfaColorMap &) override {
        return {};
    }
    Status BuildPipelineParams(CEngineRawObject &, DevelopContext &) override { return {}; }
    Status ConvertClickWbCoefs(CEngineRawObject &, ClickWbBlock &,
                               kv::img::core::ClickWbDirection) override {
        return {};
    }
    Status BuildPipeline(CEngineRawObject &, DevelopContext &,
                         const kv::img::core::PipelineRequest &) override {
        return {};
    }
    int rawPlaneLoads = 0;
};

// Every line the same: component c holds values[c] in every column.
inline StubStage::LineAt constantLines(uint16_t width, std::vector<int32_t> values) {
    return [width, values](int32_t, int32_t c) { return Line(width, values[size_t(c)]); };
}

// Sets one field of a develop's pipeline parameters.
inline void setParam(DevelopContext &develop, uint16_t field, int16_t value) {
    develop.pipelineParams.v[field] = value;
}

// A stage of the kind with `components` outputs serving, on every line, the
// lines given by component (the others 0); the width is the first line's.
inline std::unique_ptr<StubStage> linesStage(StageKind kind, int32_t components,
                                             std::vector<std::pair<int32_t, Line>> lines) {
    const size_t width = lines.front().second.size();
    return std::make_unique<StubStage>(kind, uint16_t(width), components,
                                       [lines, width](int32_t, int32_t c) {
                                           for (const auto &[component, line] : lines)
                                               if (component == c) return line;
                                           return Line(width, 0);
                                       });
}

// Component `component` of line 0 of a stage (empty where the ring holds none).
inline Line lineOf(const CImgProc &stage, int32_t component = 0) {
    return readRing(stage, component, 0, 0)[0];
}

} // namespace nodeHarness

#endif
