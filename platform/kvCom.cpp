/*
 * Keeps one atomic count for the module, raised by comInitialize and lowered by comUninitialize,
 * whichever thread calls.
 */
#include "platform/kvCom.h"

#include <atomic>

namespace kvPlatform {

namespace {
std::atomic<int32_t> initializations{0};
} // namespace

bool comInitialize() {
    ++initializations;
    return true;
}

void comUninitialize() { --initializations; }

int32_t comInitializations() { return initializations.load(); }

} // namespace kvPlatform
