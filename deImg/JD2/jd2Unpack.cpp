// The unpacking of the JD2 packed record through the core's field walker.
#include "JD2/jd2CamParams.h"
#include "JD2/jd2Layout.h"
#include "jd/packedRecord.h"

namespace kv::img::jd2 {

bool storeColorData(ByteView payload, MutableByteView packed) {
    return jd::storePackedRecord(payload, packed.sub(0, kPackedColorDataSize));
}

core::Status unpackCamParams(MutableByteView packed, int16_t *unpacked, size_t count) {
    return jd::unpackPackedRecord(
        packed, defaultColorData(), kFieldBytes,
        {layout::kFields, layout::kLevelRows.fields, layout::kToneRows.fields}, kUnpackedParams,
        unpacked, count);
}

} // namespace kv::img::jd2
