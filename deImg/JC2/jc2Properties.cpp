/*
 * Fills the engine record from a stream and reads single words out of it in host order.
 */
#include "JC2/jc2Properties.h"

namespace kv::img::jc2 {

Status ReadRawProperties(RawPropertyBlock *block, kvlStream *stream) {
    if (block == nullptr) return status::MissingCallback;
    return older::ReadPropertyBlock(*block, stream);
}

uint16_t recordU16(const RawPropertyBlock &block, uint16_t tag, uint32_t byte) {
    // A word past the slot reads as 0, so callers cannot tell it from a stored 0.
    return older::propertySlot(block, tag).withOrder(hostByteOrder).u16(byte).value_or(0);
}

int16_t recordI16(const RawPropertyBlock &block, uint16_t tag, uint32_t byte) {
    // The same bits reread as signed: 0xFFFF gives -1.
    return static_cast<int16_t>(recordU16(block, tag, byte));
}

bool secondColourSpace(RawPropertyBlock &block) {
    const MutableByteView word =
        older::propertySlot(block, tag::ColourSpace).withOrder(hostByteOrder);
    // Only 0 is rewritten, so a stored 2 survives and repeated calls give the same answer.
    if (word.u16(0).value_or(0) == 0) (void)word.putU16(0, 1);
    return word.u16(0).value_or(0) == 2;
}

} // namespace kv::img::jc2
