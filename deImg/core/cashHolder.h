// The engine object's store of decoded planes: the decoded raw plane and the
// reduced planes that outlive a develop. The planes arrive with the raw
// caches; until then the store holds none and releasing it frees nothing.
#ifndef KV_IMG_CORE_CASH_HOLDER_H
#define KV_IMG_CORE_CASH_HOLDER_H

#include "core/rawInfo.h"

namespace kv::img::core {

class CCashHolder {
public:
    CCashHolder() = default;
    CCashHolder(const CCashHolder &) = delete;
    CCashHolder &operator=(const CCashHolder &) = delete;

    // Deletes every cached plane.
    void Release() {}

    RawInfoBlock *info = nullptr; // the file information of the same object; not owned
};

} // namespace kv::img::core

#endif
