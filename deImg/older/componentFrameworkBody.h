// The member definitions of the component framework, included only by the
// source file that instantiates a build of it (one per build).
#ifndef KV_IMG_OLDER_COMPONENT_FRAMEWORK_BODY_H
#define KV_IMG_OLDER_COMPONENT_FRAMEWORK_BODY_H

#include "older/componentFramework.h"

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

// R only grows, so a component reached again with no larger need has
// already pushed everything its inputs need: stopping there gives the same
// contexts as visiting every path, without the cost of every path.
template <int32_t P, class Ring> void CComponentOf<P, Ring>::PropagateContext(int32_t n) {
    if (contextPropagated_ && n <= requiredContext_) return;
    contextPropagated_ = true;
    if (n > requiredContext_) requiredContext_ = n;
    lowOffset_ = -(requiredContext_ / 2);
    highOffset_ = requiredContext_ / 2;
    for (CComponentOf *in : inputs_) {
        if (in != nullptr) in->PropagateContext(requiredContext_ + ownContext_);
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
        const Status result = framework_detail::ringStatus(ring->Allocate(requiredContext_ + 1));
        if (result != status::Ok) return result;
    }
    prepared_ = true;
    return status::Ok;
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::Start(int32_t line) {
    if (line == currentLine_) return status::Ok;
    if (!contextPropagated_) PropagateContext(0);
    if (!prepared_) {
        const Status result = Prepare();
        if (result != status::Ok) return result;
    }
    for (CComponentOf *in : inputs_) {
        if (in == nullptr) continue;
        const Status result = in->Start(line);
        if (result != status::Ok) return result;
    }
    for (Ring *ring : outputs_) {
        if (ring != nullptr) ring->Reset();
    }
    currentLine_ = line;
    return Process(lowOffset_, highOffset_);
}

template <int32_t P, class Ring> Status CComponentOf<P, Ring>::RequestLine(int32_t line) {
    if (line == currentLine_) return status::Ok;
    if (currentLine_ == -1) return status::NotStarted;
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
