// The progress stream: every nested progress stream of a request adds one
// phase, and a producer's 0..100 reaches the host as
// (completed phases * 100 + percent) / phases, at most once per step.
#include "streams/filterFrame.h"
#include "streams/filterStreams.h"
#include "support/kvlStreamCalls.h"

namespace kv::develop {
namespace {

using Block = filter::Block<ProgressStreamContext>;

ProgressStreamContext *contextOf(void *context) {
    return static_cast<ProgressStreamContext *>(context);
}

uint32_t roundDown(uint32_t value, uint32_t step) { return value - value % (step == 0 ? 1 : step); }

// The mapped value of percent p of the current phase, at most 100 (a phase
// reporting after others have ended and gone would run past the scale).
uint32_t mapped(const ProgressShared &shared, uint32_t p) {
    const uint64_t v = (uint64_t{p} + uint64_t{shared.completedPhases} * 100) /
                       (shared.phaseCount == 0 ? 1 : shared.phaseCount);
    return v > 100 ? 100 : static_cast<uint32_t>(v);
}

using Forward = filter::Forward<ProgressStreamContext, &ProgressStreamContext::inner>;

void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err) {
    *err = 0;
    ProgressStreamContext *self = contextOf(context);
    if (self == nullptr || self->shared == nullptr) {
        *err = INTERNAL_ERROR;
        return;
    }
    ProgressShared &shared = *self->shared;
    const uint32_t p = percent > 100 ? 100 : percent;
    shared.current = p;
    const uint32_t v = mapped(shared, p);
    kvlStream *root = shared.root;
    if (root->Progress != nullptr) {
        const uint16_t mode = root->progressMode;
        const uint32_t step = self->step == 0 ? 1 : self->step;
        bool report = false;
        uint32_t value = 0;
        if (v == 100 && (mode == KVL_PROGRESS_END || mode == KVL_PROGRESS_STEPS)) {
            report = true;
            value = 100;
        } else if (mode == KVL_PROGRESS_STEPS && v >= shared.lastReported + step) {
            report = true;
            value = roundDown(v, step);
        } else if (mode == KVL_PROGRESS_STEPS && p == 0 && shared.completedPhases == 0) {
            report = true;
            value = roundDown(v, step);
        }
        if (report) {
            root->Progress(root->context, static_cast<uint16_t>(value), err);
            if (*err != 0) return;
            shared.lastReported = value;
        }
    }
    if (p == 100) ++shared.completedPhases;
}

} // namespace

kvlStream *createProgressStream(kvlStream *parent, kvlStream *inner, uint32_t step,
                                Status *status) {
    Status answer;
    Block *block = nullptr;
    ProgressShared *shared = nullptr;
    if (inner == nullptr) {
        answer = Error::InvalidPointer;
    } else if (parent != nullptr && (parent->Progress != progress || parent->context == nullptr ||
                                     contextOf(parent->context)->shared == nullptr)) {
        answer = Error::InvalidParameter;
    } else if ((block = filter::newBlock<ProgressStreamContext>()) == nullptr) {
        answer = Error::NoMemory;
    } else if (parent == nullptr && (shared = static_cast<ProgressShared *>(
                                         kvlAlloc(sizeof(ProgressShared)))) == nullptr) {
        (void)kvlFree(block);
        block = nullptr;
        answer = Error::NoMemory;
    }
    if (status != nullptr) *status = answer;
    if (block == nullptr) return nullptr;

    if (parent == nullptr) {
        shared->root = inner;
        shared->phaseCount = 1;
    } else {
        shared = contextOf(parent->context)->shared;
        ++shared->phaseCount;
        shared->lastReported =
            roundDown((shared->current + shared->completedPhases * 100) / shared->phaseCount, step);
    }
    block->context = {inner, shared, step};
    kvlStream &s = block->stream;
    s.progressMode = inner->progressMode;
    filter::Callbacks callbacks = Forward::all();
    callbacks.progress = progress;
    filter::setCallbacks(s, callbacks);
    return &s;
}

Status disposeProgressStream(kvlStream *stream) {
    Block *block = filter::blockOf<ProgressStreamContext>(stream, stream != nullptr &&
                                                                      stream->Progress == progress);
    if (block == nullptr) return Error::InvalidPointer;
    ProgressShared *shared = block->context.shared;
    if (shared != nullptr && --shared->phaseCount == 0) (void)kvlFree(shared);
    (void)kvlFree(block);
    return {};
}

} // namespace kv::develop
