// The member definitions of the component framework, included only by the
// source file that instantiates a build of it (one per build).
#ifndef KV_IMG_OLDER_COMPONENT_FRAMEWORK_BODY_H
#define KV_IMG_OLDER_COMPONENT_FRAMEWORK_BODY_H

#include "older/componentFramework.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::img::older {

namespace framework_detail {

// A null name leaves the target as it was, which for a component is the empty string of its
// initialiser. strncpy writes no terminator when it cuts a long name at 255 characters, so the
// last byte is set by hand.
inline void copyName(char (&target)[kNameLength], const char *name) {
    if (name == nullptr) return;
    std::strncpy(target, name, kNameLength - 1);
    target[kNameLength - 1] = '\0';
}

// A ring's width, whichever spelling its type uses.
template <class Ring> auto ringWidth(const Ring &r, int) -> decltype(r.Width()) {
    return r.Width();
}
// Callers pass 0, an int, so the overload above wins where Width() exists; where it does not, that
// one drops out and 0 converts to long for this one. allocateWindow chooses in the same way.
template <class Ring> auto ringWidth(const Ring &r, long) -> decltype(r.width()) {
    return r.width();
}

// What a ring's Allocate answers, as a status: the shared rings answer bare
// numbers.
inline Status ringStatus(Status s) { return s; }
inline Status ringStatus(int32_t number) { return Status::passOn(number); }

// Storage for a ring's window of offsets low..high: the window itself, from
// the arena, where the ring holds any window, else the centred lines that
// hold it, from memory of the ring's own.
template <class Ring>
auto allocateWindow(Ring &r, int32_t low, int32_t high, graph::RingArena *arena, int)
    -> decltype(ringStatus(r.AllocateWindow(low, high, arena))) {
    return ringStatus(r.AllocateWindow(low, high, arena));
}
template <class Ring>
auto allocateWindow(Ring &r, int32_t low, int32_t high, graph::RingArena *, long)
    -> decltype(ringStatus(r.Allocate(1))) {
    // A centred ring reaches equally far both ways, so the longer side decides: a window of -1..3
    // takes 2 * 3 + 1 = 7 lines, offsets -3..3.
    return ringStatus(r.Allocate(2 * std::max(-low, high) + 1));
}

} // namespace framework_detail

// Makes the ring objects only; their lines wait for Prepare, when the windows are known. A
// constructor cannot answer a status, so a ring that got no memory stays null until Prepare
// reports it. A kernel of 5 lines gives an ownContext_ of 4 and so a default reach of 2 lines
// either side.
template <int32_t P, class Ring>
CComponentOf<P, Ring>::CComponentOf(const char *name, int32_t kernelLines, int32_t width,
                                    int32_t height, int32_t sampleSize, int32_t planeCount)
    : planeCount_(planeCount), sampleSize_(sampleSize), kernelLines_(kernelLines), height_(height),
      width_(width), ownContext_(kernelLines > 1 ? kernelLines - 1 : 0) {
    framework_detail::copyName(name_, name);
    static_assert(P >= 1 && P <= 10, "plane names carry one digit");
    char planeName[] = "ComponentX";
    for (int32_t k = 0; k < P && k < planeCount; ++k) {
        planeName[9] = static_cast<char>('0' + k);
        outputs_[k] = new (std::nothrow) Ring(planeName, width, sampleSize);
    }
}

// Only the output rings are owned; the inputs are borrowed and are not deleted here.
template <int32_t P, class Ring> CComponentOf<P, Ring>::~CComponentOf() {
    for (Ring *&ring : outputs_) {
        delete ring;
        ring = nullptr;
    }
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::AddInput(CComponentOf *input) {
    for (CComponentOf *&slot : inputs_) {
        if (slot == nullptr) {
            slot = input;
            return status::Ok;
        }
    }
    return status::InputsFull;
}

template <int32_t P, class Ring>
CComponentOf<P, Ring> *CComponentOf<P, Ring>::inputOfKind(int32_t kind) const {
    for (CComponentOf *in : inputs_) {
        if (in != nullptr && in->kind_ == kind) return in;
    }
    return nullptr;
}

template <int32_t P, class Ring> void CComponentOf<P, Ring>::useRings(graph::RingArena *rings) {
    if (rings_ == rings) return; // reached along another path already
    rings_ = rings;
    for (CComponentOf *in : inputs_)
        if (in != nullptr) in->useRings(rings);
}

template <int32_t P, class Ring> void CComponentOf<P, Ring>::PropagateContext(int32_t n) {
    const graph::StageWindow around = graph::StageWindow::Around(n);
    // Kept apart from the window because the marking walk below resets window_.low; the lowest
    // offset of an earlier outside reader would otherwise be lost.
    outsideLow_ = std::min(outsideLow_, around.low);
    require(around);
    // The two walks belong together: the second leaves every mark clear again, as the next walk of
    // either kind expects.
    settleLows(true);
    settleLows(false);
}

template <int32_t P, class Ring>
int32_t CComponentOf<P, Ring>::inputReach(const CComponentOf &) const {
    return ownContext_ / 2;
}

template <int32_t P, class Ring>
void CComponentOf<P, Ring>::require(const graph::StageWindow &asked) {
    if (!window_.Hold(asked)) return;
    for (CComponentOf *in : inputs_)
        if (in != nullptr) in->require(window_.Input(inputReach(*in)));
}

template <int32_t P, class Ring> void CComponentOf<P, Ring>::settleLows(bool mark) {
    // A component already carrying the mark was reached through another consumer. Flipping the
    // mark between walks saves a separate pass to clear it.
    if (marked_ == mark) return;
    marked_ = mark;
    // With no outside reader outsideLow_ is INT32_MAX, so low starts at high; for a high of 2 it
    // becomes 2, and a consumer reading down to -1 then lowers it to -1.
    if (mark) window_.low = std::min(window_.high, outsideLow_);
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        // Lowered before the walk enters the input, so that the input asks its own inputs with the
        // new low.
        if (!mark) in->window_.low = std::min(in->window_.low, window_.Input(inputReach(*in)).low);
        in->settleLows(mark);
    }
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::Prepare() {
    if (prepared_) return status::Ok;
    for (int32_t k = 0; k < P; ++k) {
        Ring *ring = outputs_[k];
        // A plane whose ring could not be made when the component was.
        if (ring == nullptr) {
            if (k < planeCount_) return status::NoMemory;
            continue;
        }
        const Status result =
            framework_detail::allocateWindow(*ring, window_.low, window_.high, rings_, 0);
        if (result != status::Ok) return result;
    }
    // Set only once every ring has its lines, so a Prepare that failed is tried again by the next
    // start.
    prepared_ = true;
    return status::Ok;
}

template <int32_t P, class Ring>
void CComponentOf<P, Ring>::collect(bool mark, bool prepare, CComponentOf **order, int32_t *count,
                                    Status *failure) {
    if (marked_ == mark) return;
    marked_ = mark;
    // A failure stops further preparing but not the walk: every component must still get its mark,
    // or the second walk would not reach them all to clear it.
    if (prepare && !prepared_ && *failure == status::Ok) *failure = Prepare();
    for (CComponentOf *in : inputs_)
        if (in != nullptr) in->collect(mark, prepare, order, count, failure);
    // Entered after its inputs, which puts producers ahead of their consumers.
    if (order != nullptr) order[*count] = this;
    ++*count;
}

// Two walks of the same components: the first prepares and counts them (its
// marks set), the second, which clears the marks, puts them in order.
template <int32_t P, class Ring> Status CComponentOf<P, Ring>::orderStart() {
    Status failure = status::Ok;
    int32_t count = 0;
    collect(true, true, nullptr, &count, &failure);
    std::unique_ptr<CComponentOf *[]> order;
    if (failure == status::Ok) {
        order.reset(new (std::nothrow) CComponentOf *[size_t(count)]);
        if (order == nullptr) failure = status::NoMemory;
    }
    int32_t placed = 0;
    // Runs after a failure too, with a null order, because it also clears the marks. Otherwise it
    // visits the same components as the first walk, so it fills exactly the counted slots.
    collect(false, false, order.get(), &placed, &failure);
    if (failure != status::Ok) return failure;
    startOrder_ = std::move(order);
    startCount_ = placed;
    return status::Ok;
}

// The order is built by the first start that succeeds in preparing the graph and is reused by
// later ones, so the inputs must be connected before then. If nobody has called PropagateContext,
// the component is taken to be read at its current line alone.
template <int32_t P, class Ring> Status CComponentOf<P, Ring>::Start(int32_t line) {
    if (started_ && line == currentLine_) return status::Ok;
    if (!window_.set) PropagateContext(0);
    if (startOrder_ == nullptr) {
        const Status result = orderStart();
        if (result != status::Ok) return result;
    }
    // The lambdas are written inside a member function and so may reach the private window_ and
    // begin, which walkStart itself could not.
    return graph::walkStart(
        startOrder_.get(), startCount_, line, [](const CComponentOf &c) { return c.window_; },
        [](CComponentOf &c, int32_t y) { return c.begin(y); },
        [](CComponentOf &c, int32_t y) { return c.RequestLine(y); });
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::begin(int32_t line) {
    for (int32_t k = 0; k < P; ++k) {
        Ring *&ring = outputs_[k];
        if (ring == nullptr) continue;
        // A window that grew once the ring was made (a consumer wired in
        // later) gets a ring of its own size.
        if (ring->LinePointer(window_.low) == nullptr ||
            ring->LinePointer(window_.high) == nullptr) {
            char planeName[] = "ComponentX";
            planeName[9] = static_cast<char>('0' + k);
            Ring *made = new (std::nothrow) Ring(planeName, width_, sampleSize_);
            if (made == nullptr) return status::NoMemory;
            const Status result =
                framework_detail::allocateWindow(*made, window_.low, window_.high, rings_, 0);
            if (result != status::Ok) {
                delete made;
                return result;
            }
            // The old ring goes only after its replacement has its lines, so a failed allocation
            // leaves the component with the ring it had.
            delete ring;
            ring = made;
        }
        ring->Reset();
    }
    // Set before Process, whose offsets count from the current line.
    currentLine_ = line;
    started_ = true;
    return Process(window_.high, window_.high);
}

// Any line other than the current one moves the component by exactly one, so lines must be asked
// for in sequence: standing on 10, a request for 11 pulls the inputs to 11, advances and computes
// the line at 11 + high. An input shared by two consumers is already on 11 when the second asks,
// and does not move twice.
template <int32_t P, class Ring> Status CComponentOf<P, Ring>::RequestLine(int32_t line) {
    if (!started_) return status::NotStarted;
    if (line == currentLine_) return status::Ok;
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        const Status result = in->RequestLine(line);
        if (result != status::Ok) return result;
    }
    // Rotating first turns the oldest line into the newest slot, which Process then fills.
    const Status advanced = Advance();
    if (advanced != status::Ok) return advanced;
    return Process(window_.high, window_.high);
}

template <int32_t P, class Ring>
int32_t *CComponentOf<P, Ring>::LinePointer(int32_t offset, int32_t plane) {
    const Ring *ring = output(plane);
    return ring != nullptr ? ring->LinePointer(offset) : nullptr;
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::Advance() {
    for (Ring *ring : outputs_) {
        if (ring != nullptr && ring->Advance() == nullptr) return status::MissingInput;
    }
    // Counted only after every ring has turned.
    ++currentLine_;
    return status::Ok;
}

// Offsets are relative to each ring's own centre. The narrower width decides: from 100 samples
// into 96, 96 are copied; into a wider target, the samples beyond the source keep their values.
template <int32_t P, class Ring>
Status CComponentOf<P, Ring>::CopyLines(const Ring *source, Ring *target, int32_t first,
                                        int32_t last) const {
    if (source == nullptr || target == nullptr) return status::MissingInput;
    const int32_t sourceWidth = framework_detail::ringWidth(*source, 0);
    const int32_t targetWidth = framework_detail::ringWidth(*target, 0);
    const int32_t n = sourceWidth < targetWidth ? sourceWidth : targetWidth;
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = source->LinePointer(y);
        int32_t *t = target->LinePointer(y);
        if (s == nullptr || t == nullptr) return status::MissingInput;
        std::memcpy(t, s, size_t(n > 0 ? n : 0) * sizeof(int32_t));
    }
    return status::Ok;
}

} // namespace kv::img::older

#endif
