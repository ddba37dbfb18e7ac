// The threads of the develop benchmarks' develops: one, or one for every
// core the process may use (its affinity and CPU quota), set through the
// kit's variable before a develop.
#ifndef KV_BENCH_EVERY_CORE_H
#define KV_BENCH_EVERY_CORE_H

#include "platform/kvProcessors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace every_core {

// The threads of a develop on every core.
inline int32_t threads() {
    return std::min(kvPlatform::usableProcessors(), kvPlatform::kMaxDevelopThreads);
}

// The threads of the engines' develops from now on: one, or every core;
// answers the count.
inline int32_t useDevelopThreads(bool everyCore) {
    const int32_t count = everyCore ? threads() : 1;
    setenv(kvPlatform::kDevelopThreadsVariable, std::to_string(count).c_str(), 1);
    return count;
}

} // namespace every_core

#endif
