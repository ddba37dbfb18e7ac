// How long the library waits: for its module mutex, for a device's lock, and
// the step of its polling loops. Tests shorten them.
#ifndef KV_CAMERA_WAIT_LIMITS_H
#define KV_CAMERA_WAIT_LIMITS_H

#include <cstdint>

namespace kv::camera {

struct WaitLimits {
    uint32_t moduleMutexMs = 30000;
    uint32_t deviceLockMs = 60000;
    uint32_t pollStepMs = 50;
};

WaitLimits waitLimits();

// For tests only (not exported): replaces the limits until the next call;
// safe while the library's threads read them.
void setWaitLimitsForTests(const WaitLimits &limits);

} // namespace kv::camera

#endif
