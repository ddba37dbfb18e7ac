// The packed camera record (property record 68) of a JD engine: how the
// file's record reaches the holder's block, and when the engine's built-in
// default record stands in for it.
#ifndef KV_IMG_JD_PACKED_RECORD_H
#define KV_IMG_JD_PACKED_RECORD_H

#include "core/packedFields.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kv::img::jd {

// Stores the payload of the file's record into the holder's block. A
// payload that fills the block is copied (bytes beyond the block are
// dropped); a shorter one, or none, counts as missing: the block is cleared,
// so that the unpacking takes the default record. True when the file's
// record was stored.
bool storePackedRecord(ByteView payload, MutableByteView block);

// The unpacking's first step: a block whose first word is 0 (a missing
// record included) takes the default record. True when it did; a block of
// another size than the default's is left alone (false).
bool takeDefaultWhenEmpty(MutableByteView block, ByteView defaultRecord);

// Unpacks an engine's packed record, the first defaultRecord.size() bytes
// of `packed`: a record whose first word is 0 (a missing one included) is
// first replaced by the default record, in place; then the fields of each
// layout, in their order, are read from the record's first `fieldBytes`
// bytes into the engine's `unpackedCount` values. Internal error (2) when
// the block is smaller than the record or the array holds fewer values,
// else 0.
core::Status unpackPackedRecord(MutableByteView packed, ByteView defaultRecord, uint32_t fieldBytes,
                                std::initializer_list<core::PackedLayout> layouts,
                                size_t unpackedCount, int16_t *unpacked, size_t count);

} // namespace kv::img::jd

#endif
