// The TRW reader. Every offset and size read from the file is checked in 64
// bits against the file's size before anything is allocated or read.
#include "probe/trwFile.h"

#include "exif/tiffTags.h"
#include "heap/heapObject.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <cstring>

namespace kv::parse {

namespace {

// The last four bytes of the file hold the data length, which is also the distance from the heap's
// start to its record table.
constexpr uint32_t kTrailerSize = 4;
constexpr uint32_t kMinHeapSize = 6; // a count word and the trailer

// Runs up to the entry with tag 0. Each block must be null or owned by the list by now, which the
// first pass of kvParseTrwRequest ensures, and the pointers are nulled so the caller keeps none to
// a freed block.
void freeBlocks(kvlTrwRequest *list) {
    for (kvlTrwRequest *r = list; r->tag != 0; ++r) {
        kvlFree(r->block);
        r->block = nullptr;
    }
}

// Looks up one request; reads its value when asked.
Status serve(kvlTrwFile *file, kvlTrwRequest *r) {
    const uint16_t keys[2] = {1, r->tag};
    uint16_t index;
    kvlHeapEntryInfo info;
    Status status = kvlHeapFindEntry(&file->table, 1, keys, &index, &info);
    // An absent record is a normal outcome: found keeps the 0 set by the caller and the rest of
    // the list is still served.
    if (status == Code::NOT_FOUND) return Code::OK;
    if (!status.ok()) return status;
    // Set before the range check, so found can be 1 next to a CORRUPT status; the status has to be
    // looked at first.
    r->found = 1;
    // Record offsets count from the end of the header. The sum needs 64 bits: 26 + 0xFFFFFFF0 is
    // 0x10000000A, which in 32 bits would wrap to 10 and pass the check below.
    const uint64_t position = uint64_t{file->headerLength} + info.offset;
    // Once this holds, position is no greater than the 32-bit file size, so the narrowing cast
    // below loses nothing.
    if (position + info.size > file->fileSize) return Code::CORRUPT;
    r->position = static_cast<uint32_t>(position);
    r->size = info.size;
    if (r->read != 1) return Code::OK;
    r->block = kvlAllocUninit(info.size);
    if (r->block == nullptr) return Code::NO_MEMORY;
    // A failed read leaves the block in the request; kvParseTrwRequest then frees it with the
    // others.
    return file->source->readAt(position, r->block, info.size);
}

// Opens a "TVDR" file, serves one request and releases the table again.
Status requestOne(Source &source, uint16_t tag, uint32_t read, kvlTrwRequest *request,
                  kvlTrwFile *file) {
    // When opening fails there is no table to release and *request is left unwritten, so callers
    // must return on a bad status before looking at it.
    Status status = kvParseTrwOpen(source, "TVDR", file);
    if (!status.ok()) return status;
    // The second element is value-initialised, and its tag 0 ends the list.
    kvlTrwRequest list[2] = {{tag, 0, 0, 0, read, nullptr}, {}};
    status = kvParseTrwRequest(file, list);
    // Closing frees only the table. The version and byte order stay readable in *file, and a block
    // that was read lives on in the request.
    kvParseTrwClose(file);
    *request = list[0];
    return status;
}

} // namespace

// Works from both ends of the file: the header gives byte order and heap start, the trailer gives
// the place of the table, and the table's count word gives its size. The table is handed to *file
// only after it validates, so a failed open leaves a null table there.
Status kvParseTrwOpen(Source &source, const char *type, kvlTrwFile *file) {
    *file = kvlTrwFile{};
    file->source = &source;
    uint32_t size = 0;
    Status status = source.size(&size);
    if (!status.ok()) return status;
    if (size < kvlHeapHeaderSize) return Code::NOT_THIS_FORMAT;

    uint8_t header[kvlHeapHeaderSize];
    status = source.readAt(0, header, sizeof header);
    if (!status.ok()) return status;
    bool bigEndian;
    // The order mark comes first because every later number is decoded with it. Bytes 6 to 9 must
    // be "HEAP" and bytes 10 to 13 the type, so type needs at least four characters.
    if (!kvParseOrderMark(header, &bigEndian) || std::memcmp(header + 6, "HEAP", 4) != 0 ||
        std::memcmp(header + 10, type, 4) != 0)
        return Code::NOT_THIS_FORMAT;
    const ByteView fields(header, sizeof header, byteOrderOf(bigEndian));
    const uint32_t headerLength = *fields.u32(2);
    // The order of the tests matters: only when the header length is no greater than the size can
    // the subtraction not wrap.
    if (headerLength < kvlHeapHeaderSize || headerLength > size ||
        size - headerLength < kMinHeapSize)
        return Code::NOT_THIS_FORMAT;

    uint8_t word[4];
    status = source.readAt(size - kTrailerSize, word, kTrailerSize);
    if (!status.ok()) return status;
    const uint32_t dataLength = kvlGetU32Order(word, bigEndian);
    // Leaves room for the count word and the trailer. With 1000 bytes and a header of 26, the data
    // length may be 968 at most.
    if (dataLength > size - headerLength - kMinHeapSize) return Code::NOT_THIS_FORMAT;

    // The whole table and the trailer must lie inside the file before the
    // table is allocated.
    const uint64_t tableAt = uint64_t{headerLength} + dataLength;
    // Only the count word is read here, to learn the table's size; it is read again as part of the
    // table.
    status = source.readAt(tableAt, word, 2);
    if (!status.ok()) return status;
    const uint32_t tableSize = kvlHeapTableSize(kvlGetU16Order(word, bigEndian));
    if (tableAt + tableSize + kTrailerSize > size) return Code::CORRUPT;
    auto *table = static_cast<uint8_t *>(kvlAllocUninit(tableSize));
    if (table == nullptr) return Code::NO_MEMORY;
    status = source.readAt(tableAt, table, tableSize);

    // The handle reaches no further than the block, whatever the count word
    // read into it says.
    kvlHeapTable handle{};
    // From here a failure skips the remaining steps and reaches the single kvlFree below.
    if (status.ok()) {
        handle =
            kvlHeapTableAt(mutableViewOf(table, tableSize, byteOrderOf(bigEndian)), dataLength);
        status = kvlHeapTableConvert(&handle, bigEndian, false, tableSize);
    }
    // Validation comes after the conversion, since it is given no byte order of its own.
    if (status.ok()) status = kvlHeapTableValidate(&handle, dataLength);
    if (!status.ok()) {
        kvlFree(table);
        return status;
    }
    file->fileSize = size;
    file->headerLength = headerLength;
    file->version = *fields.u32(14);
    file->bigEndian = bigEndian ? 1 : 0;
    file->table = handle;
    return Code::OK;
}

// The source stays open, as it belongs to the caller, and blocks handed out through requests are
// not touched.
void kvParseTrwClose(kvlTrwFile *file) {
    kvlFree(file->table.table);
    file->table.table = nullptr;
}

Status kvParseTrwRequest(kvlTrwFile *file, kvlTrwRequest *list) {
    // All entries are cleared before the first is served. Otherwise a failure at the first entry
    // would make freeBlocks free whatever the later ones happened to hold.
    for (kvlTrwRequest *r = list; r->tag != 0; ++r) {
        r->found = 0;
        r->block = nullptr;
    }
    for (kvlTrwRequest *r = list; r->tag != 0; ++r) {
        const Status status = serve(file, r);
        // The first failure ends the run and also takes back the blocks of requests that had
        // succeeded.
        if (!status.ok()) {
            freeBlocks(list);
            return status;
        }
    }
    return Code::OK;
}

Status kvParseProbeTrw(Source &source, kvlHeapObject *heap) {
    // Cleared first, so that each failure below leaves an empty heap object with no block.
    std::memset(heap, 0, sizeof *heap);
    kvlTrwFile file;
    kvlTrwRequest properties;
    const Status status = requestOne(source, kvlTrwPropertiesTag, 1, &properties, &file);
    if (!status.ok()) return status;
    if (properties.found == 0) return Code::NOT_THIS_FORMAT;

    // Ownership of the block passes to the heap object. The record is a bare heap without a
    // header, so the heap starts at the block itself, and the version and byte order come from the
    // enclosing file.
    heap->block = properties.block;
    heap->headerLength = 0;
    heap->version = file.version;
    std::memcpy(heap->type, "TVDR", 5);
    heap->heapStart = static_cast<uint8_t *>(properties.block);
    heap->heapLength = properties.size;
    heap->bigEndian = file.bigEndian;
    return Code::OK;
}

Status kvParseTrwWriteProps(Source &source, const kvlHeapObject *heap) {
    if (heap == nullptr || heap->heapStart == nullptr) return Code::BAD_REQUEST;
    // The heap must lie inside its block.
    if (heap->block != nullptr &&
        uint64_t{heap->headerLength} + heap->heapLength > kvlBlockSize(heap->block))
        return Code::LENGTH_MISMATCH;
    kvlTrwFile file;
    kvlTrwRequest properties;
    // With read 0 only the record's position and size are fetched.
    const Status status = requestOne(source, kvlTrwPropertiesTag, 0, &properties, &file);
    if (!status.ok()) return status;
    if (properties.found == 0) return Code::NOT_THIS_FORMAT;
    // An equal size keeps the offsets in the table and the trailer valid, as nothing around the
    // record is rewritten.
    if (properties.size != heap->heapLength) return Code::LENGTH_MISMATCH;
    return source.writeAt(properties.position, heap->heapStart, heap->heapLength);
}

Status kvParseTrwCopyRecord(Source &source, uint16_t tag, Source &output) {
    kvlTrwFile file;
    kvlTrwRequest record;
    Status status = requestOne(source, tag, 1, &record, &file);
    if (!status.ok()) return status;
    // Tested before the output is opened, so a missing or empty record does not create or truncate
    // it.
    if (record.found == 0 || record.size == 0) {
        kvlFree(record.block);
        return Code::NOT_FOUND;
    }
    // The output's open and close statuses count as much as the write's.
    status = output.open(KVL_OPEN_CREATE);
    if (status.ok()) {
        status = output.write(record.block, record.size);
        // Closed even after a failed write; the write's status then wins over that of the close.
        const Status closed = output.close();
        if (status.ok()) status = closed;
    }
    kvlFree(record.block);
    return status;
}

} // namespace kv::parse
