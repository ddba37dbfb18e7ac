// The JD1 engine's camera parameters: the unpacking of the packed record
// (property record 68) into the 5696 unpacked values, with the built-in
// default record standing in for a missing one.
#ifndef KV_IMG_JD1_CAM_PARAMS_H
#define KV_IMG_JD1_CAM_PARAMS_H

#include "JD1/jd1Records.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd1 {

// Stores the file's record 68 payload into the first 4872 bytes of the
// holder's block: a payload of fewer than 4872 bytes (or none) counts as
// missing and leaves them zero, so that the unpacking takes the default
// record. True when the file's record was stored.
bool storeColorData(ByteView payload, MutableByteView packed);
// storeColorData as the engine's record hook.
inline void storePackedColorData(ByteView payload, MutableByteView packed) {
    (void)storeColorData(payload, packed);
}

// Unpacks the packed record: a record whose first word is 0 (a missing one
// included) is first replaced by the default record, in place; then every
// field of the JD1 layout is written into `unpacked`. Internal error (2)
// when the record or the array is smaller than JD1's, else 0.
core::Status unpackCamParams(MutableByteView packed, int16_t *unpacked, size_t count);

} // namespace kv::img::jd1

#endif
