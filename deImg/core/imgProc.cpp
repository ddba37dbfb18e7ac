/*
 * Runs a graph of line stages, each holding a few lines of its output in rings and reading its
 * inputs' rings. Windows are settled first, from the last stage back to its inputs, since they
 * give the rings their size. StartLine then puts the stages in an order with inputs ahead of their
 * readers and starts them at a line, and RequestLine moves them on by one, inputs first, before
 * Process makes the new line. The walks over the graph share one mark per stage, so a walk that
 * sets marks has to be followed by one that clears them.
 */
#include "core/imgProc.h"

#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace kv::img::core {

namespace {

// Copies a name of up to 255 characters; null gives "".
void copyName(char (&to)[256], const char *from) {
    std::snprintf(to, sizeof to, "%s", from != nullptr ? from : "");
}

} // namespace

// A kernel of 5 lines has an extent of 4, and one of 0 or 1 lines has 0. A ring that cannot be
// allocated stays null here, and Prepare reports it.
CImgProc::CImgProc(const char *name, int32_t kernelLines, const SensorInfoRecord &geometry,
                   int32_t sampleSize, int32_t outputCount)
    : geometry_(geometry), height_(geometry[sensor::Height]), width_(geometry[sensor::Width]),
      outputCount_(std::clamp(outputCount, 0, kMaxOutputs)), sampleSize_(sampleSize),
      kernelLines_(kernelLines), kernelExtent_(std::max(kernelLines - 1, 0)) {
    copyName(name_, name);
    char component[] = "ComponentX";
    for (int32_t i = 0; i < outputCount_; ++i) {
        // Replaces the X with one digit, which works for component numbers up to 9.
        component[9] = char('0' + i);
        outputs_[i] = new (std::nothrow) CComponentLines(component, width_, sampleSize);
    }
}

CImgProc::~CImgProc() { DeleteOutputs(); }

// Leaves null behind, so it can run again from the destructor after Prepare, ResetLines or
// SetCachedOutputs has called it.
void CImgProc::DeleteOutputs() {
    for (CComponentLines *&ring : outputs_) {
        delete ring;
        ring = nullptr;
    }
}

CImgProc *CImgProc::Input(int32_t slot) const {
    return slot >= 0 && slot < kMaxInputs ? inputs_[slot] : nullptr;
}

CComponentLines *CImgProc::Output(int32_t component) const {
    return component >= 0 && component < kMaxOutputs ? outputs_[component] : nullptr;
}

// Takes the first free slot and does not own the input. The same stage can be added twice, and no
// window is passed on here: Require does that.
Status CImgProc::AddInput(CImgProc *input) {
    if (input == nullptr) return Error::BadArgument;
    for (CImgProc *&slot : inputs_) {
        if (slot != nullptr) continue;
        slot = input;
        return {};
    }
    return Error::NotSupported;
}

CImgProc *CImgProc::FirstInputOfKind(StageKind kind) const {
    for (CImgProc *input : inputs_)
        if (input != nullptr && input->kind_ == kind) return input;
    return nullptr;
}

// With two inputs of one kind, FirstInputOfKind gives the one added first and this one the one
// added last.
CImgProc *CImgProc::LastInputOfKind(StageKind kind) const {
    CImgProc *found = nullptr;
    for (CImgProc *input : inputs_)
        if (input != nullptr && input->kind_ == kind) found = input;
    return found;
}

// The last stage's window: read at its current line alone, unless a reader
// outside the graph asked for more. With every lead settled, the lows are
// put right.
void CImgProc::SetWindow() {
    outsideLow_ = std::min(outsideLow_, 0);
    Require(graph::StageWindow::Around(0));
    // The first walk sets the marks and cuts each low back to the stage's own need; the second
    // clears the marks and lowers the inputs again to what their readers ask. Require must have
    // run before, as the cut depends on the highs.
    SettleLows(true);
    SettleLows(false);
}

Status CImgProc::SetOwner(CEngineRawObject *owner, const DevelopContext *context) {
    // Call this on the last stage first: its window is passed to the inputs before the walk below
    // reaches them.
    if (!window_.set) SetWindow();
    owner_ = owner;
    context_ = context;
    for (CImgProc *input : inputs_)
        if (input != nullptr) (void)input->SetOwner(owner, context);
    return {};
}

void CImgProc::UseRings(graph::RingArena *rings) {
    // The walk ends at a stage that already has this arena, so repeating the call does not reach
    // an input wired in behind it later. The arena must be set before Prepare, which allocates
    // from it.
    if (rings_ == rings) return; // reached along another path already
    rings_ = rings;
    for (CImgProc *input : inputs_)
        if (input != nullptr) input->UseRings(rings);
}

Status CImgProc::RequireLines(int32_t lines) {
    const graph::StageWindow around = graph::StageWindow::Around(lines);
    // Remembered apart from the window, because SettleLows would otherwise cut the low back and
    // lose the outside reader's lines.
    outsideLow_ = std::min(outsideLow_, around.low);
    Require(around);
    return {};
}

// Half the extent on each side: 5 lines reach 2, and 4 lines reach 1.
int32_t CImgProc::InputReach(const CImgProc &) const { return kernelExtent_ / 2; }

void CImgProc::Require(const graph::StageWindow &asked) {
    // When Hold returns false the walk stops, and the inputs keep what they were asked for before.
    if (!window_.Hold(asked)) return;
    for (CImgProc *input : inputs_)
        if (input != nullptr) input->Require(InputWindow(*input));
}

void CImgProc::SettleLows(bool mark) {
    if (marked_ == mark) return;
    marked_ = mark;
    if (mark) window_.low = std::min(window_.high, outsideLow_);
    for (CImgProc *input : inputs_) {
        if (input == nullptr) continue;
        // Done for each reader, ahead of the mark test in the call below, so a second reader's
        // need still counts for an input already visited.
        if (!mark) input->window_.low = std::min(input->window_.low, InputWindow(*input).low);
        input->SettleLows(mark);
    }
}

Status CImgProc::Prepare() {
    if (cachedOutputs_ != 0) DeleteOutputs();
    // Set only once every ring has its window, so a call that failed half way is tried again from
    // the first ring.
    if (prepared_ != 0) return {};
    for (int32_t i = 0; i < outputCount_; ++i) {
        if (outputs_[i] == nullptr) return Error::NoMemory; // not made at construction
        const Status status = outputs_[i]->AllocateWindow(window_.low, window_.high, rings_);
        if (!status.ok()) return status;
    }
    prepared_ = 1;
    return {};
}

Status CImgProc::ResetLines() {
    if (cachedOutputs_ != 0) DeleteOutputs();
    if (prepared_ == 0) {
        const Status status = Prepare();
        if (!status.ok()) return status;
    }
    for (CComponentLines *&ring : outputs_) {
        if (ring == nullptr) continue;
        // A window that grew once the ring was made (a consumer wired in
        // later) gets a ring of its own size.
        if (ring->LinePointer(window_.low) == nullptr ||
            ring->LinePointer(window_.high) == nullptr) {
            // The new ring is made and sized before the old one is deleted, so a failure leaves
            // the stage with the ring it had. Line pointers taken from the old ring end with it.
            auto *made = new (std::nothrow) CComponentLines(ring->Name(), width_, sampleSize_);
            if (made == nullptr) return Error::NoMemory;
            if (const Status status = made->AllocateWindow(window_.low, window_.high, rings_);
                !status.ok()) {
                delete made;
                return status;
            }
            delete ring;
            ring = made;
        }
        ring->Reset();
    }
    return {};
}

Status CImgProc::AdvanceLines() {
    for (CComponentLines *ring : outputs_)
        if (ring != nullptr && ring->Advance() == nullptr) return Error::StateError;
    // Counted only after every ring has moved, so the line number does not run ahead of a ring
    // that failed.
    ++currentLine_;
    return {};
}

int64_t CImgProc::InputLine(int32_t y) const {
    if (stageScale_ == kFullScale) return y;
    return int64_t{y} * 8192 / (2 * int64_t{stageScale_});
}

void CImgProc::Collect(bool mark, bool prepare, CImgProc **order, int32_t *count, Status *failure) {
    // A stage reached along two paths is counted and placed once.
    if (marked_ == mark) return;
    marked_ = mark;
    // Only the first failure is kept, and the walk goes on after it, so that the clearing walk
    // meets the same stages.
    if (prepare && prepared_ == 0 && failure->ok()) *failure = Prepare();
    if (!StandsItsInputs())
        for (CImgProc *input : inputs_)
            if (input != nullptr) input->Collect(mark, prepare, order, count, failure);
    // Placed after its inputs, so a stage comes later in the order than what it reads.
    if (order != nullptr) order[*count] = this;
    ++*count;
}

// Two walks of the same stages: the first prepares and counts them (its
// marks set), the second, which clears the marks, puts them in order.
Status CImgProc::OrderStart() {
    Status failure;
    int32_t count = 0;
    Collect(true, true, nullptr, &count, &failure);
    std::unique_ptr<CImgProc *[]> order;
    if (failure.ok()) {
        order.reset(new (std::nothrow) CImgProc *[size_t(count)]);
        if (order == nullptr) failure = Error::NoMemory;
    }
    int32_t placed = 0;
    // Runs after a failure too, with no array to fill, because the marks still have to be cleared.
    Collect(false, false, order.get(), &placed, &failure);
    if (!failure.ok()) return failure;
    startOrder_ = std::move(order);
    startCount_ = placed;
    return {};
}

Status CImgProc::StartLine(int32_t y) {
    if (started_ && y == currentLine_) return {};
    if (!window_.set) SetWindow();
    // Built at the first start and then kept; after a failure it is still null, so the next start
    // tries again. Inputs wired in later are not in it.
    if (startOrder_ == nullptr) {
        const Status status = OrderStart();
        if (!status.ok()) return status;
    }
    if (cachedSource_ != 0) return SeekLine(y);
    if (stageScale_ <= 0) return Error::BadArgument;
    // The callbacks use Begin rather than StartLine, which would start a whole walk of its own for
    // each stage.
    return graph::walkStart(
        startOrder_.get(), startCount_, y, [](const CImgProc &stage) { return stage.window_; },
        [](CImgProc &stage, int32_t line) { return stage.Begin(line); },
        [](CImgProc &stage, int32_t line) { return stage.RequestLine(line); });
}

Status CImgProc::Begin(int32_t y) {
    if (cachedSource_ != 0) return SeekLine(y);
    if (stageScale_ <= 0) return Error::BadArgument;
    // A scaled stage starts its inputs itself, at the line its own line maps to; at full scale
    // they are left to the start order.
    if (stageScale_ != kFullScale)
        for (CImgProc *input : inputs_) {
            if (input == nullptr) continue;
            const Status status = input->StartLine(int32_t(InputLine(y)));
            if (!status.ok()) return status;
        }
    Status status = ResetLines();
    if (!status.ok()) return status;
    if (cachedOutputs_ != 0) {
        status = SeekLine(y);
        if (!status.ok()) return status;
    } else {
        (void)SetCurrentLine(y);
    }
    return Process(window_.high, window_.high);
}

Status CImgProc::RequestLine(int32_t y) {
    if (!started_) return Error::LineNotStarted;
    // An input shared by two readers is asked twice for the same line; the second request ends
    // here.
    if (y == currentLine_) return {};
    // The step moves by exactly one line; a jump is StartLine's.
    if (int64_t{y} != int64_t{currentLine_} + 1) return Error::StateError;
    if (cachedSource_ != 0) return NextLine();
    if (stageScale_ <= 0) return Error::BadArgument;
    for (CImgProc *input : inputs_) {
        if (input == nullptr) continue;
        const Status status = stageScale_ == kFullScale ? input->RequestLine(y)
                                                        : input->StartLine(int32_t(InputLine(y)));
        if (!status.ok()) return status;
    }
    const Status status = cachedOutputs_ != 0 ? NextLine() : AdvanceLines();
    if (!status.ok()) return status;
    return Process(window_.high, window_.high);
}

// Null means a component without a ring or an offset the ring does not hold, so callers have to
// test it.
int32_t *CImgProc::LinePointer(int32_t offset, int32_t component) const {
    const CComponentLines *ring = Output(component);
    return ring != nullptr ? ring->LinePointer(offset) : nullptr;
}

// Copies the narrower of the two widths. A range with first above last copies nothing and
// succeeds; a missing line stops the copy with the earlier lines already written.
Status CImgProc::CopyLines(const CComponentLines *source, CComponentLines *target, int32_t first,
                           int32_t last) {
    if (source == nullptr || target == nullptr) return Error::StateError;
    const size_t width = size_t(std::max(std::min(source->Width(), target->Width()), 0));
    for (int32_t offset = first; offset <= last; ++offset) {
        const int32_t *from = source->LinePointer(offset);
        int32_t *to = target->LinePointer(offset);
        if (from == nullptr || to == nullptr) return Error::StateError;
        std::memmove(to, from, width * sizeof(int32_t));
    }
    return {};
}

Status CImgProc::SetCachedOutputs(uint16_t flag) {
    // Clearing the flag does not bring the stage's own rings back, as the output count stays 0.
    if (flag == 0) {
        cachedOutputs_ = 0;
        return {};
    }
    DeleteOutputs();
    outputCount_ = 0;
    cachedOutputs_ = 1;
    return {};
}

} // namespace kv::img::core
