// TRW raw files: a 26-byte heap header of type "TVDR" followed by one heap
// that runs to the end of the file. Only the top-level record table is read
// into memory; record values are read on request.
#ifndef KV_PARSE_TRW_FILE_H
#define KV_PARSE_TRW_FILE_H

#include "heap/heapTable.h"
#include "io/source.h"

namespace kv::parse {

// The record of a TRW file that holds its properties as a sub-heap.
constexpr uint16_t kvlTrwPropertiesTag = 0x300A;

// An open TRW file.
struct kvlTrwFile {
    Source *source;
    uint32_t fileSize;
    uint32_t headerLength;
    uint32_t version;
    uint8_t bigEndian;
    kvlHeapTable table; // the top-level record table, in a block of its own
};

// One entry of a request list, which ends with tag 0.
struct kvlTrwRequest {
    uint16_t tag;      // matched on tag & 0x3FFF
    uint32_t found;    // out
    uint32_t position; // out: stream offset of the value
    uint32_t size;     // out: the value's size
    uint32_t read;     // in: 1 reads the value into a new block
    void *block;       // out: SDK block with the value, owned by the caller
};

// Reads and checks the header of the given type, the trailer and the whole
// record table (which must lie inside the file), and validates the table.
// Code::NOT_THIS_FORMAT for another file, Code::CORRUPT for a damaged
// table. Release with kvParseTrwClose.
Status kvParseTrwOpen(Source &source, const char *type, kvlTrwFile *file);
void kvParseTrwClose(kvlTrwFile *file);

// Looks up every request among the top-level records and, with read = 1,
// reads its value into a new block. A record reaching beyond the file gives
// Code::CORRUPT; on any failure no block is left behind.
Status kvParseTrwRequest(kvlTrwFile *file, kvlTrwRequest *list);

// The probe: the heap object of a TRW file is its properties record 0x300A
// read whole into a block (header length 0).
Status kvParseProbeTrw(Source &source, kvlHeapObject *heap);

// Writes an edited properties heap back over record 0x300A, in place; it
// must have exactly the record's size (else Code::LENGTH_MISMATCH).
Status kvParseTrwWriteProps(Source &source, const kvlHeapObject *heap);

// Copies the value of a top-level record into the output, which is created
// or truncated. Code::NOT_FOUND for a record that is absent or empty.
Status kvParseTrwCopyRecord(Source &source, uint16_t tag, Source &output);

} // namespace kv::parse

#endif
