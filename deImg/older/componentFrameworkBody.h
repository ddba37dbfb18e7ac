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

inline void copyName(char (&target)[kNameLength], const char *name) {
    if (name == nullptr) return;
    std::strncpy(target, name, kNameLength - 1);
    target[kNameLength - 1] = '\0';
}

// A ring's width, whichever spelling its type uses.
template <class Ring> auto ringWidth(const Ring &r, int) -> decltype(r.Width()) {
    return r.Width();
}
template <class Ring> auto ringWidth(const Ring &r, long) -> decltype(r.width()) {
    return r.width();
}

// What a ring's Allocate answers, as a status: the shared rings answer bare
// numbers.
inline Status ringStatus(Status s) { return s; }
inline Status ringStatus(int32_t number) { return Status::passOn(number); }

// Storage for a ring's window of offsets low..high: the window itself where
// the ring holds any window, else the centred lines that hold it.
template <class Ring>
auto allocateWindow(Ring &r, int32_t low, int32_t high, int)
    -> decltype(ringStatus(r.AllocateWindow(low, high))) {
    return ringStatus(r.AllocateWindow(low, high));
}
template <class Ring>
auto allocateWindow(Ring &r, int32_t low, int32_t high, long)
    -> decltype(ringStatus(r.Allocate(1))) {
    return ringStatus(r.Allocate(2 * std::max(-low, high) + 1));
}

} // namespace framework_detail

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

template <int32_t P, class Ring> void CComponentOf<P, Ring>::PropagateContext(int32_t n) {
    const int32_t half = std::max(n, 0) / 2;
    requestedLow_ = std::min(requestedLow_, -half);
    require(-half, half, -half);
    settleLows(true);
    settleLows(false);
}

template <int32_t P, class Ring>
int32_t CComponentOf<P, Ring>::inputReach(const CComponentOf &) const {
    return ownContext_ / 2;
}

// A component computes its newest line at the top of its window and reads an
// input up to its reach either side of it, so the input stands that much
// further ahead.
template <int32_t P, class Ring>
void CComponentOf<P, Ring>::inputWindow(const CComponentOf &input, int32_t *low, int32_t *high,
                                        int32_t *start) const {
    const int32_t reach = inputReach(input);
    *low = highOffset_ - reach;
    *high = highOffset_ + reach;
    *start = startLow_ - reach;
}

// The window and the start's first offset only grow, so a component asked
// for no more than it holds has already asked its inputs for all they need.
template <int32_t P, class Ring>
void CComponentOf<P, Ring>::require(int32_t low, int32_t high, int32_t start) {
    const bool first = !contextPropagated_;
    if (!first && low >= lowOffset_ && high <= highOffset_ && start >= startLow_) return;
    lowOffset_ = first ? low : std::min(lowOffset_, low);
    highOffset_ = first ? high : std::max(highOffset_, high);
    startLow_ = first ? start : std::min(startLow_, start);
    contextPropagated_ = true;
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        int32_t inLow = 0, inHigh = 0, inStart = 0;
        inputWindow(*in, &inLow, &inHigh, &inStart);
        in->require(inLow, inHigh, inStart);
    }
}

template <int32_t P, class Ring> void CComponentOf<P, Ring>::settleLows(bool mark) {
    if (marked_ == mark) return;
    marked_ = mark;
    if (mark) lowOffset_ = std::min(highOffset_, requestedLow_);
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        if (!mark) {
            int32_t inLow = 0, inHigh = 0, inStart = 0;
            inputWindow(*in, &inLow, &inHigh, &inStart);
            in->lowOffset_ = std::min(in->lowOffset_, inLow);
        }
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
        const Status result = framework_detail::allocateWindow(*ring, lowOffset_, highOffset_, 0);
        if (result != status::Ok) return result;
    }
    prepared_ = true;
    return status::Ok;
}

template <int32_t P, class Ring>
void CComponentOf<P, Ring>::collect(bool mark, bool prepare, CComponentOf **order, int32_t *count,
                                    Status *failure) {
    if (marked_ == mark) return;
    marked_ = mark;
    if (prepare && !prepared_ && *failure == status::Ok) *failure = Prepare();
    for (CComponentOf *in : inputs_)
        if (in != nullptr) in->collect(mark, prepare, order, count, failure);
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
    collect(false, false, order.get(), &placed, &failure);
    if (failure != status::Ok) return failure;
    startOrder_ = std::move(order);
    startCount_ = placed;
    return status::Ok;
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::Start(int32_t line) {
    if (started_ && line == currentLine_) return status::Ok;
    if (!contextPropagated_) PropagateContext(0);
    if (startOrder_ == nullptr) {
        const Status result = orderStart();
        if (result != status::Ok) return result;
    }
    // Each component begins where its first line is the lowest its consumers
    // read during the start, the inputs no later than their consumers.
    const auto beginning = [line](const CComponentOf &c) {
        return int64_t{line} + c.startLow_ - c.highOffset_;
    };
    int64_t from = line;
    for (int32_t i = 0; i < startCount_; ++i) from = std::min(from, beginning(*startOrder_[i]));
    for (int64_t y = from; y <= line; ++y)
        for (int32_t i = 0; i < startCount_; ++i) {
            CComponentOf &c = *startOrder_[i];
            const int64_t begin = beginning(c);
            if (y < begin) continue;
            const Status result = y == begin ? c.begin(int32_t(y)) : c.RequestLine(int32_t(y));
            if (result != status::Ok) return result;
        }
    return status::Ok;
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::begin(int32_t line) {
    for (int32_t k = 0; k < P; ++k) {
        Ring *&ring = outputs_[k];
        if (ring == nullptr) continue;
        // A window that grew once the ring was made (a consumer wired in
        // later) gets a ring of its own size.
        if (ring->LinePointer(lowOffset_) == nullptr || ring->LinePointer(highOffset_) == nullptr) {
            char planeName[] = "ComponentX";
            planeName[9] = static_cast<char>('0' + k);
            Ring *made = new (std::nothrow) Ring(planeName, width_, sampleSize_);
            if (made == nullptr) return status::NoMemory;
            const Status result =
                framework_detail::allocateWindow(*made, lowOffset_, highOffset_, 0);
            if (result != status::Ok) {
                delete made;
                return result;
            }
            delete ring;
            ring = made;
        }
        ring->Reset();
    }
    currentLine_ = line;
    started_ = true;
    return Process(highOffset_, highOffset_);
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::RequestLine(int32_t line) {
    if (!started_) return status::NotStarted;
    if (line == currentLine_) return status::Ok;
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        const Status result = in->RequestLine(line);
        if (result != status::Ok) return result;
    }
    const Status advanced = Advance();
    if (advanced != status::Ok) return advanced;
    return Process(highOffset_, highOffset_);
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
    ++currentLine_;
    return status::Ok;
}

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
