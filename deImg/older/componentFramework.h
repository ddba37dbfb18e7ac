// The component framework of the older engines: the base every stage
// derives from, one template over the number of output planes a stage may
// have and the ring type that holds each plane's lines. JC1 builds it with
// eight planes on its own rings (JC1/jc1Component.h); the ten-plane build on
// the families' shared line rings is older/tenPlaneComponent.h. Each build is
// instantiated once, in one source file. The kinds by which the shared
// stages find their inputs are older/stageKinds.h.
//
// The last stage is asked for one line after the other; each component
// first pulls its inputs on by one line, then computes its newest line. All
// stand on one common current line, each ahead of its consumers by their
// reach, its rings holding the lines they read (graph/stageWindow.h). Line
// numbers are absolute sensor lines of the plane and may lie above or below
// the image near its edges; only the source reader maps them into the
// image.
//
// Each component holds the lane set its line kernels run at: the develop's,
// which the graph that makes it gives it as it is made (a component made on
// its own runs its kernels' plain loops until it is given one); and, in a
// band worker's graph, the ring arena its rings are made from.
#ifndef KV_IMG_OLDER_COMPONENT_FRAMEWORK_H
#define KV_IMG_OLDER_COMPONENT_FRAMEWORK_H

#include "graph/ringArena.h"
#include "graph/stageWindow.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <cstdint>
#include <memory>

namespace kv::img::older {

constexpr int32_t kMaxInputs = 10;
constexpr int32_t kNameLength = 256;

// The base of every stage, with up to Planes output planes, each a ring of
// type Ring (constructed from a name, a width and a sample size, with
// Allocate, LinePointer, Advance and Reset).
template <int32_t Planes, class Ring> class CComponentOf {
public:
    static constexpr int32_t kPlanes = Planes;
    using Lines = Ring;
    // The name stages give their base, whichever build it is.
    using CComponent = CComponentOf;

    CComponentOf(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                 int32_t sampleSize, int32_t planeCount);
    virtual ~CComponentOf();
    CComponentOf(const CComponentOf &) = delete;
    CComponentOf &operator=(const CComponentOf &) = delete;

    // Computes the output lines at offsets first..last from the current line.
    [[nodiscard]] virtual Status Process(int32_t first, int32_t last) = 0;
    // Moves this component, and the graph above it, on by one line, and
    // computes its newest line (at highOffset); NotStarted before its first
    // start.
    [[nodiscard]] virtual Status RequestLine(int32_t line);
    // Allocates the output rings (the window's lines each, from the ring
    // arena where the ring type takes one); 3 when a ring's lines, or the
    // ring itself when the component was made, got no memory.
    [[nodiscard]] virtual Status Prepare();
    // The line of a plane at an offset; null for a plane without a ring or
    // an offset outside the ring.
    virtual int32_t *LinePointer(int32_t offset, int32_t plane);
    // Rotates every output ring by one line; MissingInput when one is not
    // allocated.
    [[nodiscard]] virtual Status Advance();

    // Connects a producer; InputsFull when all ten slots are used.
    [[nodiscard]] Status AddInput(CComponentOf *input);
    // A reader outside the graph reads lines -n/2..n/2 of this component
    // (the last one: its current line alone): the windows grow to hold them,
    // and each input's to what its consumers read.
    void PropagateContext(int32_t n);
    // The first fill of the graph above this component at a line: each
    // component begins at the line from which it computes what its
    // consumers read during the start, and all step on together until this
    // one stands on the line. A component is prepared when the start first
    // reaches it.
    [[nodiscard]] Status Start(int32_t line);
    // The lines either side of the line it computes that this component
    // reads of an input: half its kernel, unless it says it reads that input
    // at its own line alone.
    virtual int32_t inputReach(const CComponentOf &input) const;
    // Copies the lines first..last of one ring into another.
    [[nodiscard]] Status CopyLines(const Ring *source, Ring *target, int32_t first,
                                   int32_t last) const;

    int32_t kind() const { return kind_; }
    const char *name() const { return name_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t sampleSize() const { return sampleSize_; }
    int32_t kernelLines() const { return kernelLines_; }
    int32_t currentLine() const { return currentLine_; }
    bool started() const { return started_; }
    // The lines a start computes beyond the first.
    int32_t requiredContext() const { return window_.StartSpan(); }
    // The offsets the rings hold: from the lowest a consumer reads while
    // stepping to the newest line, which each step computes.
    int32_t lowOffset() const { return window_.low; }
    int32_t highOffset() const { return window_.high; }
    // The lowest offset a start computes.
    int32_t startLow() const { return window_.startLow; }
    // The lane set of this component's line kernels.
    KvLaneSet laneSet() const { return laneSet_; }
    void setLaneSet(KvLaneSet set) { laneSet_ = set; }
    // The memory this component and every one upstream make their rings
    // from, from then on: a band worker's graph's arena, which outlives the
    // components. Without one each ring takes a block of its own.
    void useRings(graph::RingArena *rings);
    CComponentOf *input(int32_t slot) const {
        return slot >= 0 && slot < kMaxInputs ? inputs_[slot] : nullptr;
    }
    Ring *output(int32_t plane) const {
        return plane >= 0 && plane < Planes ? outputs_[plane] : nullptr;
    }
    // The first input of a kind, or null.
    CComponentOf *inputOfKind(int32_t kind) const;

protected:
    int32_t kind_ = 0;
    int32_t planeCount_;
    int32_t sampleSize_;
    Ring *outputs_[Planes] = {};
    char name_[kNameLength] = {};
    CComponentOf *inputs_[kMaxInputs] = {};
    bool prepared_ = false;
    int32_t kernelLines_;
    int32_t height_;
    int32_t width_;
    int32_t currentLine_ = -1;
    int32_t ownContext_;
    KvLaneSet laneSet_{KvLaneSet::Plain};
    graph::RingArena *rings_ = nullptr;

private:
    // The window grows to hold what a reader asks, and the inputs' windows
    // to hold what this component then asks of them.
    void require(const graph::StageWindow &asked);
    // The lows the requirements left stem from the leads of their time:
    // the walk with `mark` set puts each back to the component's newest
    // line (or what a reader outside asked for), the walk with it clear
    // lowers it to what its consumers read.
    void settleLows(bool mark);
    // Visits this component and its inputs, inputs first, when its mark is
    // not `mark` yet: prepares it (when asked), counts it and puts it into
    // `order` unless null.
    void collect(bool mark, bool prepare, CComponentOf **order, int32_t *count, Status *failure);
    // The components a start from here steps, inputs first; the first
    // failure of a Prepare.
    [[nodiscard]] Status orderStart();
    // The first step of a start: the component's first line.
    [[nodiscard]] Status begin(int32_t line);

    graph::StageWindow window_;
    int32_t outsideLow_ = INT32_MAX; // the lowest a reader outside the graph reads
    bool started_ = false;
    bool marked_ = false; // the walks'
    std::unique_ptr<CComponentOf *[]> startOrder_;
    int32_t startCount_ = 0;
};

// Whether an absolute line number is odd (negative odd numbers count as
// odd).
inline bool oddLine(int32_t line) { return (line & 1) != 0; }

} // namespace kv::img::older

#endif
