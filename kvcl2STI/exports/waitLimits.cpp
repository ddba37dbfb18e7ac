#include "exports/waitLimits.h"

namespace kv::camera {

namespace {
WaitLimits limits;
} // namespace

const WaitLimits &waitLimits() { return limits; }

void setWaitLimitsForTests(const WaitLimits &replacement) { limits = replacement; }

} // namespace kv::camera
