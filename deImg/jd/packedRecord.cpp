/*
 * Stores and unpacks the packed record, using a zero first word as the mark of a missing one.
 * Storing clears the block on a short payload, and unpacking sees that zero and copies in the
 * default before reading fields.
 */
#include "jd/packedRecord.h"

namespace kv::img::jd {

bool storePackedRecord(ByteView payload, MutableByteView block) {
    // With a 10-byte block, 12 payload bytes store the first 10, while 8 store nothing and clear
    // the block.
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

core::Status unpackPackedRecord(MutableByteView packed, ByteView defaultRecord, uint32_t fieldBytes,
                                std::initializer_list<core::PackedLayout> layouts,
                                size_t unpackedCount, int16_t *unpacked, size_t count) {
    const uint32_t size = defaultRecord.size();
    if (packed.size() < size || fieldBytes > size || unpacked == nullptr || count < unpackedCount)
        return core::Error::Internal;
    // Cut to the default's exact size, because takeDefaultWhenEmpty refuses a block of any other
    // length, a larger one included.
    const MutableByteView record = packed.sub(0, size);
    (void)takeDefaultWhenEmpty(record, defaultRecord);
    const ByteView fields = ByteView(record).sub(0, fieldBytes);
    for (const core::PackedLayout &layout : layouts)
        core::unpackFields(fields, layout, unpacked, unpackedCount);
    return {};
}

} // namespace kv::img::jd
