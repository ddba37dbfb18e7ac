#include "jd/packedRecord.h"

namespace kv::img::jd {

bool storePackedRecord(ByteView payload, MutableByteView block) {
    if (!block.empty() && payload.size() >= block.size() &&
        block.copyFrom(0, payload.data(), block.size()))
        return true;
    (void)block.fill(0, block.size(), 0);
    return false;
}

bool takeDefaultWhenEmpty(MutableByteView block, ByteView defaultRecord) {
    if (block.u16(0).value_or(0) != 0 || block.size() != defaultRecord.size()) return false;
    return block.copyFrom(0, defaultRecord.data(), defaultRecord.size());
}

} // namespace kv::img::jd
