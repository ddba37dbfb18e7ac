// The develop lock: one per process, held around every call of an engine's
// develop entry (the engines keep a develop's state in module-wide data).
#ifndef KV_DEVELOP_DEVELOP_LOCK_H
#define KV_DEVELOP_DEVELOP_LOCK_H

#include "platform/kvLock.h"

namespace kv::develop {

// The lock is ready before any code of the library runs and lives as long as
// the process.
kvPlatform::CriticalSection &developLock();

// Holds the develop lock for its lifetime.
class DevelopLockHold {
public:
    DevelopLockHold() : hold_(developLock()) {}

private:
    kvPlatform::CriticalSection::Hold hold_;
};

} // namespace kv::develop

#endif
