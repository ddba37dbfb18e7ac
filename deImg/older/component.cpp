/*
 * Runs a graph of image stages that pull lines from one another, each keeping in ring buffers only
 * the lines its consumers reach for. The first Start pushes the line context from the stage it is
 * called on through its inputs, sizes the rings from it, then starts the inputs before Process
 * fills the stage's whole window. Each RequestLine for a new line moves the inputs on first, turns
 * the rings by one and has Process compute just the newest line. Offsets count from the current
 * line, and a status other than Ok ends the call at once.
 */
#include "older/component.h"

#include "older/olderStatus.h"
#include "support/kvlAlloc.h"

#include <cstring>
#include <new>

namespace kv::img::older {

namespace {

void copyName(char (&target)[kNameLength], const char *name) {
    if (name == nullptr) return;
    std::strncpy(target, name, kNameLength - 1);
    // strncpy writes no terminator when the name fills all the characters it may copy.
    target[kNameLength - 1] = '\0';
}

} // namespace

CComponentLines::CComponentLines(const char *name, int32_t width, int32_t sampleSize)
    : sampleSize_(sampleSize), width_(width) {
    copyName(name_, name);
}

CComponentLines::~CComponentLines() { (void)kvlFree(data_); }

int32_t CComponentLines::Allocate(int32_t n) {
    // A ring keeps its first size whatever n a later call passes, so the context must be final by
    // then.
    if (data_ != nullptr) return status::Ok;
    if (n <= 0 || width_ <= 0) return status::BadArgument;
    const uint64_t bytes = uint64_t(uint32_t(n)) * uint32_t(width_) * sizeof(int32_t);
    // Checked in 64 bits, because the cast to the 32-bit size below would cut a larger product.
    if (bytes > UINT32_MAX) return status::NoMemory;
    data_ = static_cast<int32_t *>(kvlAlloc(static_cast<uint32_t>(bytes)));
    if (data_ == nullptr) return status::NoMemory;
    lineCount_ = n;
    centre_ = n / 2;
    return status::Ok;
}

int32_t *CComponentLines::LinePointer(int32_t offset) const {
    if (data_ == nullptr) return nullptr;
    const int32_t h = lineCount_ / 2;
    if (offset < -h || offset > h) return nullptr;
    // One wrap is enough for offsets within half the ring: with 5 lines and centre_ 4, offset 2
    // gives slot 6, then 1. With an even count, -h and h share a slot.
    int32_t slot = centre_ + offset;
    if (slot < 0) slot += lineCount_;
    if (slot >= lineCount_) slot -= lineCount_;
    return data_ + int64_t(slot) * width_;
}

// Turns the ring without moving samples. With 5 lines and centre_ 2, slot 0 is offset -2; once
// centre_ is 3 it is offset 2, holding its old samples until they are overwritten.
int32_t *CComponentLines::Advance() {
    if (data_ == nullptr) return nullptr;
    int32_t *oldest = LinePointer(-(lineCount_ / 2));
    centre_ = centre_ + 1 == lineCount_ ? 0 : centre_ + 1;
    return oldest;
}

CComponent::CComponent(const char *name, int32_t kernelLines, int32_t width, int32_t height,
                       int32_t sampleSize, int32_t planeCount)
    : planeCount_(planeCount), sampleSize_(sampleSize), kernelLines_(kernelLines), height_(height),
      width_(width), ownContext_(kernelLines > 1 ? kernelLines - 1 : 0) {
    copyName(name_, name);
    char planeName[] = "ComponentX";
    for (int32_t k = 0; k < kMaxPlanes && k < planeCount; ++k) {
        planeName[9] = static_cast<char>('0' + k);
        outputs_[k] = new (std::nothrow) CComponentLines(planeName, width, sampleSize);
    }
}

CComponent::~CComponent() {
    for (CComponentLines *&ring : outputs_) {
        delete ring;
        ring = nullptr;
    }
}

// Inputs are not owned: the destructor deletes the rings alone. Their order counts, as inputOfKind
// returns the first match.
int32_t CComponent::AddInput(CComponent *input) {
    for (CComponent *&slot : inputs_) {
        if (slot == nullptr) {
            slot = input;
            return status::Ok;
        }
    }
    return status::InputsFull;
}

CComponent *CComponent::inputOfKind(int32_t kind) const {
    for (CComponent *in : inputs_) {
        if (in != nullptr && in->kind_ == kind) return in;
    }
    return nullptr;
}

// R only grows, so a component reached again with no larger need has
// already pushed everything its inputs need: stopping there gives the same
// contexts as visiting every path, without the cost of every path.
void CComponent::PropagateContext(int32_t n) {
    if (contextPropagated_ && n <= requiredContext_) return;
    contextPropagated_ = true;
    if (n > requiredContext_) requiredContext_ = n;
    lowOffset_ = -(requiredContext_ / 2);
    highOffset_ = requiredContext_ / 2;
    for (CComponent *in : inputs_) {
        // A stage needing 4 lines of context with a 3-line kernel asks its inputs for 4 + 2 = 6,
        // so their rings hold 7 lines, offsets -3..3.
        if (in != nullptr) in->PropagateContext(requiredContext_ + ownContext_);
    }
}

int32_t CComponent::Prepare() {
    if (prepared_) return status::Ok;
    for (CComponentLines *ring : outputs_) {
        if (ring == nullptr) continue;
        const int32_t result = ring->Allocate(requiredContext_ + 1);
        if (result != status::Ok) return result;
    }
    prepared_ = true;
    return status::Ok;
}

int32_t CComponent::Start(int32_t line) {
    if (line == currentLine_) return status::Ok;
    if (!contextPropagated_) PropagateContext(0);
    if (!prepared_) {
        const int32_t result = Prepare();
        if (result != status::Ok) return result;
    }
    for (CComponent *in : inputs_) {
        if (in == nullptr) continue;
        const int32_t result = in->Start(line);
        if (result != status::Ok) return result;
    }
    for (CComponentLines *ring : outputs_) {
        if (ring != nullptr) ring->Reset();
    }
    currentLine_ = line;
    return Process(lowOffset_, highOffset_);
}

int32_t CComponent::RequestLine(int32_t line) {
    // An input shared by two consumers is asked twice for the same line; this keeps the second
    // request from turning its rings again.
    if (line == currentLine_) return status::Ok;
    if (currentLine_ == -1) return status::NotStarted;
    for (CComponent *in : inputs_) {
        if (in == nullptr) continue;
        const int32_t result = in->RequestLine(line);
        if (result != status::Ok) return result;
    }
    // The window moves by one line whatever line was asked for, so callers must request
    // consecutive lines.
    const int32_t advanced = Advance();
    if (advanced != status::Ok) return advanced;
    return Process(highOffset_, highOffset_);
}

int32_t *CComponent::LinePointer(int32_t offset, int32_t plane) {
    const CComponentLines *ring = output(plane);
    return ring != nullptr ? ring->LinePointer(offset) : nullptr;
}

int32_t CComponent::Advance() {
    for (CComponentLines *ring : outputs_) {
        if (ring != nullptr && ring->Advance() == nullptr) return status::MissingInput;
    }
    ++currentLine_;
    return status::Ok;
}

int32_t CComponent::CopyLines(const CComponentLines *source, CComponentLines *target, int32_t first,
                              int32_t last) const {
    if (source == nullptr || target == nullptr) return status::MissingInput;
    // Columns of a wider target beyond the source's width keep their old values.
    const int32_t n = source->width() < target->width() ? source->width() : target->width();
    for (int32_t y = first; y <= last; ++y) {
        const int32_t *s = source->LinePointer(y);
        int32_t *t = target->LinePointer(y);
        if (s == nullptr || t == nullptr) return status::MissingInput;
        std::memcpy(t, s, size_t(n > 0 ? n : 0) * sizeof(int32_t));
    }
    return status::Ok;
}

} // namespace kv::img::older
