// The unpacking of the JD2 packed record through the core's field walker.
#include "JD2/jd2CamParams.h"
#include "JD2/jd2Layout.h"
#include "jd/packedRecord.h"

namespace kv::img::jd2 {

bool storeColorData(ByteView payload, MutableByteView packed) {
    return jd::storePackedRecord(payload, packed.sub(0, kPackedColorDataSize));
}

core::Status unpackCamParams(MutableByteView packed, int16_t *unpacked, size_t count) {
    if (packed.size() < kPackedColorDataSize || unpacked == nullptr || count < kUnpackedParams)
        return core::Error::Internal;
    const MutableByteView record = packed.sub(0, kPackedColorDataSize);
    (void)jd::takeDefaultWhenEmpty(record, defaultColorData());
    const ByteView fields = ByteView(record).sub(0, kFieldBytes);
    core::unpackFields(fields, layout::kFields, unpacked, kUnpackedParams);
    core::unpackFields(fields, layout::kLevelRows.fields, unpacked, kUnpackedParams);
    core::unpackFields(fields, layout::kToneRows.fields, unpacked, kUnpackedParams);
    return {};
}

} // namespace kv::img::jd2
