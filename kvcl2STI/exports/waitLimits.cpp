#include "exports/waitLimits.h"

#include <atomic>

namespace kv::camera {

namespace {
// Read by the listener and the callers' threads while a test replaces them.
std::atomic<uint32_t> moduleMutexMs{WaitLimits{}.moduleMutexMs};
std::atomic<uint32_t> deviceLockMs{WaitLimits{}.deviceLockMs};
std::atomic<uint32_t> pollStepMs{WaitLimits{}.pollStepMs};
} // namespace

WaitLimits waitLimits() { return {moduleMutexMs.load(), deviceLockMs.load(), pollStepMs.load()}; }

void setWaitLimitsForTests(const WaitLimits &replacement) {
    moduleMutexMs = replacement.moduleMutexMs;
    deviceLockMs = replacement.deviceLockMs;
    pollStepMs = replacement.pollStepMs;
}

} // namespace kv::camera
