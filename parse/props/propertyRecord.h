// Property records (kvlPropertyRecord): where their payloads come from and
// how one record is built whole and handed to a stream.
#ifndef KV_PARSE_PROPERTY_RECORD_H
#define KV_PARSE_PROPERTY_RECORD_H

#include "io/status.h"
#include "props/makerArray.h"

#include <initializer_list>

namespace kv::parse {

// Where a request's dest leads: to the value itself (a buffer of the
// request's capacity), or to the address of a block the reader allocated.
enum class Delivery : uint8_t { Direct, Allocated };

// The delivered value of a heap request (found, a non-zero size and a data
// address). Absent otherwise.
ValueView kvParseHeapValue(const kvlHeapRequest *entry, Delivery delivery);
// The same for an Exif request.
ValueView kvParseExifValue(const kvlExifRequest *entry, Delivery delivery);

// One piece of a record's payload.
struct kvParseRecordPart {
    const void *data;
    uint32_t length;
};

// Builds {id, length, the parts back to back} in one SDK block and writes it
// with one kvlStreamWriteAll. A null stream or one without Write gets
// nothing. NO_MEMORY when the block cannot be had (also when the record
// would not fit 32 bits), MEM_FREE_FAILED when it cannot be freed, else the
// host's error or STREAM_WRITE_ERROR for a short write.
Status kvParseWriteRecordParts(kvlStream *stream, uint16_t id,
                               std::initializer_list<kvParseRecordPart> parts);
Status kvParseWriteRecord(kvlStream *stream, uint16_t id, const void *payload, uint32_t length);
Status kvParseWriteU16Record(kvlStream *stream, uint16_t id, uint16_t value);
Status kvParseWriteU32Record(kvlStream *stream, uint16_t id, uint32_t value);

// Writes a record whose payload is a request's value: the Exif entry's when
// it is given, found and its size is non-zero, else the heap entry's under
// the same test, else nothing (0). A null data address writes nothing.
Status kvParseWritePropertyRecord(kvlStream *stream, uint16_t id, const kvlHeapRequest *heapEntry,
                                  const kvlExifRequest *exifEntry, Delivery delivery);
// The same with the payload cut to at most maxLength bytes (heap records of
// which only the first bytes are reported).
Status kvParseWritePropertyPrefix(kvlStream *stream, uint16_t id, const kvlHeapRequest *heapEntry,
                                  const kvlExifRequest *exifEntry, Delivery delivery,
                                  uint32_t maxLength);

} // namespace kv::parse

#endif
