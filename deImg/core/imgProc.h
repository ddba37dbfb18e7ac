// The processing node framework of the JD, JE and JF engines: a develop runs
// as a graph of stages that the pipeline builder wires together and pulls
// from its last stage. Each stage produces one line at a time of up to ten
// output components into rings of the lines its consumers read. Asking the
// last stage for the next line makes every stage upstream compute its own
// newest line; all stand on one common current line, each ahead of its
// consumers by their reach (graph/stageWindow.h). A stage's subclass
// supplies only Process, its arithmetic; each of its lines may depend only
// on its inputs' lines.
#ifndef KV_IMG_CORE_IMG_PROC_H
#define KV_IMG_CORE_IMG_PROC_H

#include "graph/lineRing.h"
#include "graph/ringArena.h"
#include "graph/stageWindow.h"
#include "records/engineRecords.h"
#include "records/engineStatus.h"

#include <cstdint>
#include <memory>

namespace kv::img::core {

class CEngineRawObject;
class DevelopContext;

// The stage type by which stages find their inputs.
enum class StageKind : int32_t {
    None = 0,
    Interpolation = 2,
    HorLpfAfterVerLpf = 3,
    VHDiff = 4,
    SourceStreamReader = 6,
    ChromaSuppress = 13,
    Matrix4x3 = 14,
    ColourSystem = 15,
    MedianCrCb = 16,
    HApc = 19,
    RApc = 20,
    AApc = 21,
    VApc = 23,
    BcApc = 24,
    ApcGain = 25,
    LastStage = 28,
    YMain = 29,
    WhiteBalance = 30,
    VerLpf = 31,
    AFilterInterpLpf = 32,
    AFilter = 33,
    RamenToYMix = 34,
    InterpVH = 36,
    HNotchLpf = 37,
    VerLpf2 = 38,
    PreInterp = 44,
    PreDecimate = 45,
    PreWhiteBalance = 46,
    PreApc = 47,
    PreY2BC = 48,
    YComp = 51,
    PrePelko = 54,
};

// A ring of the lines of one output component (graph/lineRing.h), with
// the core's status.
class CComponentLines : public graph::LineRing {
public:
    using graph::LineRing::LineRing;
    // Storage for `lines` zero-filled lines, once (0 when it exists already),
    // from the arena when one is given: 96 for lines <= 0 or a negative
    // width, 3 when the block cannot be had.
    Status Allocate(int32_t lines, graph::RingArena *arena = nullptr) {
        return Status::passOn(graph::LineRing::Allocate(lines, arena));
    }
    // The same for the offsets low..high; 96 for high < low as well.
    Status AllocateWindow(int32_t low, int32_t high, graph::RingArena *arena = nullptr) {
        return Status::passOn(graph::LineRing::AllocateWindow(low, high, arena));
    }
};

// The base of every stage.
class CImgProc {
public:
    static constexpr int kMaxOutputs = 10;
    static constexpr int kMaxInputs = 10;
    static constexpr int32_t kFullScale = 4096;

    // Copies the name (up to 255 characters) and the geometry; width and
    // height come from geometry entries 1 and 2; outputs 0 to count - 1 are
    // made as rings "Component0".. of width samples. The subclass sets the
    // kind (and a stage that changes the line rate its scale).
    CImgProc(const char *name, int32_t kernelLines, const SensorInfoRecord &geometry,
             int32_t sampleSize, int32_t outputCount);
    // Deletes the output rings; the inputs belong to the builder.
    virtual ~CImgProc();
    CImgProc(const CImgProc &) = delete;
    CImgProc &operator=(const CImgProc &) = delete;

    // Computes the output lines at offsets first..last from the current line,
    // reading the inputs' lines through their LinePointer; 0 or a status.
    virtual Status Process(int32_t first, int32_t last) = 0;
    // The step to line y, which must be the current line (nothing happens)
    // or the one after it: 8 before the first StartLine, 98 for any other
    // line; else every input is brought to y, the rings advance and the
    // newest line (at WindowHigh) is computed. The first non-zero status is
    // returned.
    virtual Status RequestLine(int32_t y);
    // With cached outputs, deletes the rings; then, once, gives every output
    // ring the lines of the window. 0, or 3 when a ring cannot be had (or
    // could not be made at construction).
    virtual Status Prepare();
    // Line `offset` of output `component`; null for a component that does
    // not exist or an offset outside its ring.
    virtual int32_t *LinePointer(int32_t offset, int32_t component) const;

    // Wires an input into the first empty slot: 0; 7 when all ten are used,
    // 96 for null.
    Status AddInput(CImgProc *input);
    // Sets the windows if not yet set (this stage read at its current line
    // alone), then the owner and the develop's context, here and upstream.
    // The builder calls it once, on the last stage, with the develop's
    // frozen context; a stage that reads nothing the engine object keeps
    // runs without an owner.
    Status SetOwner(CEngineRawObject *owner, const DevelopContext *context);
    // The memory this stage and every stage upstream make their rings (and
    // line blocks) from, from then on: a band worker's graph's arena, which
    // outlives the stages. Without one each ring takes a block of its own.
    void UseRings(graph::RingArena *rings);
    // A reader outside the graph reads lines -lines/2..lines/2 of this stage
    // (lines < 0 counts as 0): the window grows to hold them, and the inputs'
    // windows with it.
    Status RequireLines(int32_t lines);
    // (Re)starts this stage and the stages it pulls at line y. Each stage
    // begins at the line from which it computes what its consumers read
    // during the start, and all step on together, one line at a time, until
    // this one stands on y. Every stage is prepared when the start first
    // reaches it (the first failure ends the start, as does the first
    // non-zero status of a step).
    Status StartLine(int32_t y);
    // With cached outputs, deletes the rings; prepares when not yet prepared
    // (its non-zero answer returned); makes a ring again for a window that
    // outgrew it (3 when it cannot be had); re-centres every ring.
    Status ResetLines();
    // Every ring moves on by one line (98 when one has no storage); the
    // current line moves on.
    Status AdvanceLines();
    // The lines either side of the line it computes that this stage reads of
    // an input: half its kernel, unless the stage says it reads that input
    // at its own line alone (or nearer than its kernel).
    virtual int32_t InputReach(const CImgProc &input) const;
    // Copies the lines at offsets first..last between two rings; 98 (nothing
    // more copied) at a line either ring does not hold.
    static Status CopyLines(const CComponentLines *source, CComponentLines *target, int32_t first,
                            int32_t last);
    // Stands the stage on line y; it counts as started from then on.
    Status SetCurrentLine(int32_t y) {
        currentLine_ = y;
        started_ = true;
        return {};
    }
    // 0 clears the cached-outputs flag; anything else deletes the output
    // rings, leaves no outputs and sets it.
    Status SetCachedOutputs(uint16_t flag);

    // The first (or last) input slot whose stage has the kind; null when none.
    CImgProc *FirstInputOfKind(StageKind kind) const;
    CImgProc *LastInputOfKind(StageKind kind) const;

    StageKind Kind() const { return kind_; }
    const char *Name() const { return name_; }
    // The engine object, for what it keeps across develops (its caches,
    // thumbnail planes and neutral matrix).
    CEngineRawObject *Owner() const { return owner_; }
    // What the develop's stages read; null until the owner is set.
    const DevelopContext *Context() const { return context_; }
    // The arena of UseRings, or null.
    graph::RingArena *Rings() const { return rings_; }
    CImgProc *Input(int32_t slot) const;
    CComponentLines *Output(int32_t component) const;
    const SensorInfoRecord &Geometry() const { return geometry_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t OutputCount() const { return outputCount_; }
    int32_t SampleSize() const { return sampleSize_; }
    int32_t KernelLines() const { return kernelLines_; }
    int32_t KernelExtent() const { return kernelExtent_; }
    // The line the stage stands on: -1 before its first start, when it is
    // not started (a start may walk any line, -1 as well).
    int32_t CurrentLine() const { return currentLine_; }
    bool Started() const { return started_; }
    // The lines a start walks beyond the first: further ahead, single steps
    // cost more than a start.
    int32_t RequiredLines() const { return window_.StartSpan(); }
    // The offsets the rings hold, from the lowest a consumer reads while
    // stepping to the newest line, which each step computes.
    int32_t WindowLow() const { return window_.low; }
    int32_t WindowHigh() const { return window_.high; }
    // The lowest offset a start computes (from the line it starts at).
    int32_t StartLow() const { return window_.startLow; }
    int32_t StageScale() const { return stageScale_; }
    bool Prepared() const { return prepared_ != 0; }
    bool CachedSource() const { return cachedSource_ != 0; }
    bool CachedOutputs() const { return cachedOutputs_ != 0; }

protected:
    // How a stage whose outputs (or sources) are whole-plane caches moves to
    // a line and on by one. Here, without caches of its own: the current
    // line, and AdvanceLines. A cached subclass first moves its caches.
    virtual Status SeekLine(int32_t y) { return SetCurrentLine(y); }
    virtual Status NextLine() { return AdvanceLines(); }

    void SetKind(StageKind kind) { kind_ = kind; }
    void SetStageScale(int32_t scale) { stageScale_ = scale; }
    void SetCachedSource(bool cached) { cachedSource_ = cached ? 1 : 0; }

private:
    void SetWindow();
    void DeleteOutputs();
    // The line an input stands on while this stage stands on y.
    int64_t InputLine(int32_t y) const;
    // The window grows to hold what a reader asks, and the inputs' windows
    // to hold what this stage then asks of them.
    void Require(const graph::StageWindow &asked);
    // What this stage asks of an input.
    graph::StageWindow InputWindow(const CImgProc &input) const {
        return window_.Input(InputReach(input), stageScale_ != kFullScale);
    }
    // The lows the requirements left stem from the leads of their time;
    // once every lead is final, the walk with `mark` set puts each stage's
    // low back to its newest line (or what a reader outside the graph asked
    // for), the walk with it clear lowers it to what its consumers read.
    void SettleLows(bool mark);
    // Whether this stage stands its inputs on its lines itself (a stage of
    // another scale, or one whose source is its own cache), so a start does
    // not step them.
    bool StandsItsInputs() const { return cachedSource_ != 0 || stageScale_ != kFullScale; }
    // The first step of a start, at line y: this stage's first line.
    Status Begin(int32_t y);
    // The stages a start from this one steps, inputs before their consumers,
    // each prepared when first reached; the first failure of a Prepare.
    Status OrderStart();
    // Visits this stage (and the inputs it does not stand itself) when its
    // mark is not `mark` yet, setting it: inputs first, then the stage is
    // counted (and put into `order` unless null). Preparing, when asked.
    void Collect(bool mark, bool prepare, CImgProc **order, int32_t *count, Status *failure);

    StageKind kind_ = StageKind::None;
    CComponentLines *outputs_[kMaxOutputs] = {};
    char name_[256];
    uint16_t prepared_ = 0;
    CEngineRawObject *owner_ = nullptr;
    const DevelopContext *context_ = nullptr;
    graph::RingArena *rings_ = nullptr;
    CImgProc *inputs_[kMaxInputs] = {};
    int32_t stageScale_ = kFullScale;
    SensorInfoRecord geometry_;
    int32_t height_;
    int32_t width_;
    int32_t outputCount_;
    int32_t sampleSize_;
    int32_t kernelLines_;
    int32_t currentLine_ = -1;
    int32_t kernelExtent_;
    graph::StageWindow window_;
    int32_t outsideLow_ = INT32_MAX; // the lowest a reader outside the graph reads
    uint16_t cachedSource_ = 0;
    uint16_t cachedOutputs_ = 0;
    bool started_ = false;
    bool marked_ = false;                      // the walks over the graph
    std::unique_ptr<CImgProc *[]> startOrder_; // made by the first start from here
    int32_t startCount_ = 0;
};

} // namespace kv::img::core

#endif
