#include "base/developLock.h"

namespace kv::develop {

namespace {
kvPlatform::CriticalSection lock;
} // namespace

kvPlatform::CriticalSection &developLock() { return lock; }

} // namespace kv::develop
