// The unpacking of the JD1 packed record through the core's field walker.
#include "JD1/jd1CamParams.h"
#include "JD1/jd1Layout.h"
#include "jd/packedRecord.h"

namespace kv::img::jd1 {

bool storeColorData(ByteView payload, MutableByteView packed) {
    return jd::storePackedRecord(payload, packed.sub(0, kPackedColorDataSize));
}

core::Status unpackCamParams(MutableByteView packed, int16_t *unpacked, size_t count) {
    return jd::unpackPackedRecord(packed, defaultColorData(), layout::kFieldBytes,
                                  {layout::kFields}, kUnpackedParams, unpacked, count);
}

} // namespace kv::img::jd1
