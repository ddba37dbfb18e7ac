// Merging requested records and a source heap into a new "JPGM" heap.
//
// The size pass measures every level of the heap to build and keeps what it
// finds for sub-heap requests in a plan of its own; the write pass then
// allocates every record from a table whose sizes add up exactly. The source
// heap is only read: its records are copied in its byte order, which is also
// the new heap's.
#include "heap/heapMerge.h"

#include "io/exportGuard.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// Given to a heap merged without a source; with a source, the new heap takes over the source's
// version.
constexpr uint32_t kNewHeapVersion = 0x00010002;
constexpr uint32_t kMaxRecords = 0xFFFF;
// Longest heap whose block (with its header) still has a 32-bit size.
constexpr uint64_t kMaxHeapLength = 0xFFFFFFFFull - kvlHeapHeaderSize;

// A heap without records (count 0, trailer 0): the source of levels that
// have none. Only ever read.
uint8_t emptyHeap[6] = {};

// The data area has length 0, so the table starts at offset 0. Used as a source, this level
// answers lookups with NOT_FOUND and gives copyKept nothing to copy.
kvParseHeapLevel emptyLevel() {
    const MutableByteView heap = mutableViewOf(emptyHeap, sizeof emptyHeap);
    return kvParseHeapLevel{heap, kvlHeapTableAt(heap, 0)};
}

// The 6 is the 2-byte record count plus the 4-byte trailer. The sum is 64-bit so that it can be
// compared with kMaxHeapLength before it is narrowed.
uint64_t heapLength(uint64_t dataLength, uint64_t count) {
    return dataLength + uint64_t{kvlHeapEntrySize} * count + 6;
}

// Data-area length of a written value of n bytes (n >= 9).
uint64_t paddedLength(uint32_t n, uint16_t tag) {
    // Rounds up to whole units: 9 bytes become 12 for u32 and 10 for other types. In 32 bits an n
    // near the limit would wrap to a tiny length.
    const uint64_t unit = (tag & KVL_HEAP_TYPE_MASK) == KVL_HEAP_TYPE_U32 ? 4 : 2;
    return (uint64_t{n} + unit - 1) / unit * unit;
}

// Number of entries of the whole list, final terminator included; refuses
// lists nested deeper than a heap may be.
Status measureList(const kvlHeapRequest *list, uint32_t *entries) {
    // Terminators and requests with found 0 count too, because the plan is indexed by position in
    // the list. A sub-heap request holding one value gives 4: the request, the value and two
    // terminators.
    uint32_t n = 0;
    int depth = 0;
    for (;;) {
        const uint16_t tag = list[n++].tag;
        if (tag == 0) {
            if (depth == 0) break;
            --depth;
        } else if (kvlHeapIsSubHeap(tag) && ++depth > kvlHeapMaxDepth) {
            // 32 nested lists pass and the 33rd is refused, which also bounds the recursion of the
            // size and write passes.
            return Code::BAD_REQUEST;
        }
    }
    // The plan holds one slot per entry in a block with a 32-bit size.
    if (n > 0xFFFFFFFFu / sizeof(kvParseMergeSlot)) return Code::BAD_REQUEST;
    *entries = n;
    return Code::OK;
}

// True when a request of the level starting at levelStart (nested lists not
// searched) writes a record with this tag.
bool namedByLevel(kvlHeapRequest *levelStart, uint16_t tag) {
    kvlHeapRequest *cursor = levelStart;
    for (;;) {
        const kvlHeapRequest *r = cursor++;
        if (r->tag == 0) return false;
        // A request with found 0 names nothing, so the source's record of that tag is kept.
        if (r->found != 0 && (r->tag & KVL_HEAP_TAG_MASK) == tag) return true;
        if (kvlHeapIsSubHeap(r->tag)) kvParseHeapSkipNested(&cursor, false);
    }
}

// Source records that a merge copies: real records, not free space or unused
// slots.
bool isRecord(uint16_t tag) { return tag != 0 && tag != KVL_HEAP_TAG_FREE; }

// A null source answers like a tag that is not there, so sizeLevel handles the sub-heap requests
// of a level without a source as new ones.
Status findInSource(const kvParseHeapLevel *source, uint16_t tag, kvlHeapEntryInfo *info) {
    if (source == nullptr) return Code::NOT_FOUND;
    const uint16_t keys[2] = {1, tag};
    uint16_t index;
    return kvlHeapFindEntry(&source->table, 1, keys, &index, info);
}

// Totals one level in two steps: the requests with found set, then the source records that none of
// them names. Nested lists recurse through the two public size functions, and their totals go into
// the plan. The choice of records and their lengths must match writeRequests and copyKept exactly,
// because the new tables are allocated from these sums.
Status sizeLevel(const kvParseHeapLevel *source, kvlHeapRequest **cursor, kvParseMergePlan *plan,
                 uint32_t *dataLength, uint16_t *count) {
    kvlHeapRequest *levelStart = *cursor;
    uint64_t records = 0;
    uint64_t data = 0;
    for (;;) {
        kvlHeapRequest *r = (*cursor)++;
        if (r->tag == 0) break;
        const bool subHeap = kvlHeapIsSubHeap(r->tag);
        // Here found is an input: 0 leaves the request out. The cursor must still pass a sub-heap
        // request's nested list, or its entries would be taken for this level's.
        if (r->found == 0) {
            if (subHeap) kvParseHeapSkipNested(cursor, false);
            continue;
        }
        const uint16_t tag = r->tag & KVL_HEAP_TAG_MASK;
        if (!isRecord(tag)) return Code::BAD_REQUEST;
        if (!subHeap) {
            // Refused here so that the write pass does not copy from a null dest. A null dest with
            // size 0 is accepted and gives an empty record.
            if (r->size > 0 && r->dest == nullptr) return Code::BAD_REQUEST;
            ++records;
            // Shorter values lie in their table entry and add a record but no data. The limit of 9
            // must agree with kvParseWriteValue.
            if (r->size >= 9) data += paddedLength(r->size, r->tag);
            continue;
        }
        kvlHeapEntryInfo info;
        Status status = findInSource(source, tag, &info);
        uint32_t nestedData = 0;
        uint16_t nestedCount = 0;
        if (status.ok()) {
            kvParseHeapLevel sub;
            status = kvParseHeapOpenSubLevel(*source, info, &sub);
            if (status.ok())
                status = kvParseMergeSize(&sub, cursor, plan, &nestedData, &nestedCount);
            if (!status.ok()) return status;
        } else if (status == Code::NOT_FOUND) {
            status = kvParseMergeSizeNew(cursor, plan, &nestedData, &nestedCount);
            if (!status.ok()) return status;
            if (nestedCount == 0) continue; // an empty new sub-heap is dropped
        } else {
            return status;
        }
        // A sub-heap found in the source gets here even when the merge leaves it no records; it
        // then takes heapLength(0, 0), 6 bytes.
        plan->slots[r - plan->list] = kvParseMergeSlot{nestedCount, nestedData};
        ++records;
        data += heapLength(nestedData, nestedCount);
    }

    if (source != nullptr) {
        const uint16_t sourceCount = kvlHeapTableCount(&source->table);
        // The counter is 32-bit because a 16-bit one would wrap from 65535 to 0 and never end on a
        // full table.
        for (uint32_t i = 1; i <= sourceCount; ++i) {
            kvlHeapEntryInfo info;
            kvlHeapGetEntry(&source->table, static_cast<uint16_t>(i), &info);
            if (!isRecord(info.tag) || namedByLevel(levelStart, info.tag)) continue;
            ++records;
            // Kept records go over at their stored size, without new padding.
            if (!kvlHeapIsInline(info.storageClass)) data += info.size;
        }
    }
    // Past this check the two casts below lose nothing, and adding the header size in
    // kvParseMergeHeap cannot wrap.
    if (records > kMaxRecords || heapLength(data, records) > kMaxHeapLength)
        return Code::BAD_REQUEST;
    *dataLength = static_cast<uint32_t>(data);
    *count = static_cast<uint16_t>(records);
    return Code::OK;
}

// The first n bytes of a request's value (host order) into its slot, in the
// slot's order; a trailing partial u16 or u32 goes as it is.
void copyValue(MutableByteView slot, const kvlHeapRequest *request, uint32_t n) {
    // The bytes are copied raw first, then whole units are rewritten in the slot's order. For a
    // 9-byte u16 value the loop handles offsets 0, 2, 4 and 6 and stops at 8, where no full unit
    // is left.
    const ByteView value = viewOf(request->dest, n, hostByteOrder);
    slot.copyFrom(0, value.data(), value.size());
    const uint16_t type = request->tag & KVL_HEAP_TYPE_MASK;
    if (type == KVL_HEAP_TYPE_U16) {
        for (uint32_t i = 0; const std::optional<uint16_t> v = value.u16(i); i += 2)
            slot.putU16(i, *v);
    } else if (type == KVL_HEAP_TYPE_U32) {
        for (uint32_t i = 0; const std::optional<uint32_t> v = value.u32(i); i += 4)
            slot.putU32(i, *v);
    }
}

// Copies the source's records that no request of the level names.
Status copyKept(const kvParseHeapLevel *source, kvlHeapRequest *levelStart, kvlHeapTable *table,
                MutableByteView dest) {
    // Selects records with the same test as the last loop of sizeLevel. The two must change
    // together, or the table's slots and data area no longer match what is written.
    const uint16_t sourceCount = kvlHeapTableCount(&source->table);
    for (uint32_t i = 1; i <= sourceCount; ++i) {
        kvlHeapEntryInfo info;
        kvlHeapGetEntry(&source->table, static_cast<uint16_t>(i), &info);
        if (!isRecord(info.tag) || namedByLevel(levelStart, info.tag)) continue;
        const bool isInline = kvlHeapIsInline(info.storageClass);
        uint16_t index;
        kvlHeapEntryInfo slot{info.tag, static_cast<uint16_t>(isInline ? KVL_HEAP_CLASS_INLINE : 0),
                              0, 0};
        // An inline record asks for the full 8 bytes of its entry whatever size the source gives.
        const Status status = isInline ? kvlHeapAllocInline(table, 8, &index, &slot)
                                       : kvlHeapAllocData(table, info.size, &index, &slot);
        if (!status.ok()) return status;
        slot.tag = info.tag;
        slot.storageClass = isInline ? KVL_HEAP_CLASS_INLINE : 0;
        kvlHeapSetEntry(table, index, &slot);
        // A sub-heap kept this way is copied whole, without descending, so free space inside it
        // stays. Its records' offsets count from its own start and therefore hold at the new
        // place.
        const ByteView record = kvParseHeapRecordView(*source, info);
        dest.sub(slot.offset, slot.size).copyFrom(0, record.data(), record.size());
    }
    return Code::OK;
}

Status writeRequests(const kvParseHeapLevel *source, kvlHeapTable *table, MutableByteView dest,
                     kvlHeapRequest **cursor, const kvParseMergePlan *plan) {
    for (;;) {
        // The cursor is not moved yet, because kvParseWriteNewSubHeap steps over the request
        // itself; the other branches do it here.
        kvlHeapRequest *r = *cursor;
        if (r->tag == 0) {
            ++*cursor;
            return Code::OK;
        }
        const bool subHeap = kvlHeapIsSubHeap(r->tag);
        if (r->found == 0 || !subHeap) {
            ++*cursor;
            if (r->found == 0) {
                if (subHeap) kvParseHeapSkipNested(cursor, false);
                continue;
            }
            const Status status = kvParseWriteValue(table, dest, r);
            if (!status.ok()) return status;
            continue;
        }

        const uint16_t tag = r->tag & KVL_HEAP_TAG_MASK;
        const kvParseMergeSlot slot = plan->slots[r - plan->list];
        kvlHeapEntryInfo info;
        // Repeats the lookup of the size pass. The source does not change between the passes, so
        // the same branch is taken and the slot fits it.
        Status status = findInSource(source, tag, &info);
        if (status == Code::NOT_FOUND) {
            if (slot.count > 0) {
                status = kvParseWriteNewSubHeap(table, dest, cursor, plan);
            } else {
                ++*cursor;
                kvParseHeapSkipNested(cursor, false);
                status = Code::OK;
            }
        } else if (status.ok()) {
            ++*cursor;
            kvParseHeapLevel sub;
            status = kvParseHeapOpenSubLevel(*source, info, &sub);
            uint16_t index;
            kvlHeapEntryInfo space{};
            if (status.ok())
                status = kvlHeapAllocData(
                    table, static_cast<uint32_t>(heapLength(slot.dataLength, slot.count)), &index,
                    &space);
            if (status.ok()) {
                space.tag = tag;
                space.storageClass = 0;
                kvlHeapSetEntry(table, index, &space);
                // The nested level gets just its own slot as dest, so its offsets count from the
                // sub-heap's start.
                status = kvParseMergeWrite(&sub, dest.sub(space.offset, space.size), cursor, plan,
                                           slot.dataLength, static_cast<uint16_t>(slot.count));
            }
        }
        if (!status.ok()) return status;
    }
}

} // namespace

Status kvParseMergeSizeNew(kvlHeapRequest **cursor, kvParseMergePlan *plan, uint32_t *dataLength,
                           uint16_t *count) {
    return sizeLevel(nullptr, cursor, plan, dataLength, count);
}

Status kvParseMergeSize(const kvParseHeapLevel *source, kvlHeapRequest **cursor,
                        kvParseMergePlan *plan, uint32_t *dataLength, uint16_t *count) {
    return sizeLevel(source, cursor, plan, dataLength, count);
}

// The source must not be null here, unlike in sizeLevel, as copyKept reads its table; a level
// without a source passes emptyLevel() instead.
Status kvParseMergeWrite(const kvParseHeapLevel *source, MutableByteView dest,
                         kvlHeapRequest **cursor, const kvParseMergePlan *plan, uint32_t dataLength,
                         uint16_t count) {
    // The data area, then the table, then the trailer word.
    kvlHeapTable table;
    // With 20 data bytes the table starts at offset 20, and the trailer behind it holds 20, which
    // is how kvParseHeapOpenLevel finds the table again.
    if (!kvlHeapTableInit(dest.from(dataLength), count, dataLength, &table) ||
        !dest.putU32(uint64_t{dataLength} + kvlHeapTableSize(count), dataLength))
        return Code::LENGTH_MISMATCH;
    // writeRequests moves the cursor past this level, but copyKept needs the level's start to see
    // which tags were named.
    kvlHeapRequest *levelStart = *cursor;
    Status status = writeRequests(source, &table, dest, cursor, plan);
    if (status.ok()) status = copyKept(source, levelStart, &table, dest);
    // Comes after the last entry is set. A nested level does this for its own table in its own
    // call.
    kvlHeapTableSetOrder(&table, dest.bigEndian());
    return status;
}

// Writes against an empty source, so nothing is kept and sub-heap requests nested deeper are not
// found either and come back through this function.
Status kvParseWriteNewSubHeap(kvlHeapTable *table, MutableByteView heap, kvlHeapRequest **cursor,
                              const kvParseMergePlan *plan) {
    const kvlHeapRequest *r = (*cursor)++;
    const kvParseMergeSlot slot = plan->slots[r - plan->list];
    uint16_t index;
    kvlHeapEntryInfo space{};
    Status status = kvlHeapAllocData(
        table, static_cast<uint32_t>(heapLength(slot.dataLength, slot.count)), &index, &space);
    if (!status.ok()) return status;
    space.tag = r->tag & KVL_HEAP_TAG_MASK;
    space.storageClass = 0;
    kvlHeapSetEntry(table, index, &space);
    const kvParseHeapLevel none = emptyLevel();
    return kvParseMergeWrite(&none, heap.sub(space.offset, space.size), cursor, plan,
                             slot.dataLength, static_cast<uint16_t>(slot.count));
}

Status kvParseWriteValue(kvlHeapTable *table, MutableByteView heap, const kvlHeapRequest *request) {
    const uint32_t n = request->size;
    const bool isInline = n < 9;
    uint16_t index;
    kvlHeapEntryInfo slot{0, static_cast<uint16_t>(isInline ? KVL_HEAP_CLASS_INLINE : 0), 0, 0};
    // In a merge the cast loses nothing: the size pass has refused a level whose padded data would
    // not fit 32 bits.
    const Status status =
        isInline ? kvlHeapAllocInline(table, n, &index, &slot)
                 : kvlHeapAllocData(table, static_cast<uint32_t>(paddedLength(n, request->tag)),
                                    &index, &slot);
    if (!status.ok()) return status;
    slot.tag = request->tag & KVL_HEAP_TAG_MASK;
    slot.storageClass = isInline ? KVL_HEAP_CLASS_INLINE : 0;
    kvlHeapSetEntry(table, index, &slot);
    // Padding is not read from the caller: a 9-byte u16 value gets a 10-byte slot, but 9 bytes are
    // copied.
    const uint32_t copied = n < slot.size ? n : slot.size;
    if (copied > 0) copyValue(heap.sub(slot.offset, slot.size), request, copied);
    return Code::OK;
}

Status kvParseMergeHeap(const kvlHeapObject *source, kvlHeapRequest *list, kvlHeapObject *out) {
    if (list == nullptr || out == nullptr) return Code::BAD_REQUEST;
    // The source is read before out is cleared: the two may be one object.
    kvlHeapObject from{};
    if (source != nullptr) from = *source;
    // The source's block is not released. A caller that passes one object as both source and out
    // must keep the old block pointer elsewhere to free it.
    std::memset(out, 0, sizeof *out);
    if (source != nullptr && from.heapStart == nullptr) return Code::BAD_REQUEST;

    uint32_t entries;
    Status status = measureList(list, &entries);
    if (!status.ok()) return status;
    // From here to kvlFree below, failures are carried in status instead of returned at once, so
    // that the slots are released on each path.
    kvParseMergePlan plan{list, static_cast<kvParseMergeSlot *>(kvlAlloc(
                                    static_cast<uint32_t>(sizeof(kvParseMergeSlot) * entries)))};
    if (plan.slots == nullptr) return Code::NO_MEMORY;

    // Without a source the new heap is little-endian.
    const bool bigEndian = source != nullptr && from.bigEndian != 0;
    const uint32_t version = source != nullptr ? from.version : kNewHeapVersion;
    // Stays empty when there is no source, which gives the write pass the non-null source it
    // needs.
    kvParseHeapLevel level = emptyLevel();
    uint32_t dataLength = 0;
    uint16_t count = 0;
    kvlHeapRequest *cursor = list;
    if (source != nullptr) {
        status = kvParseHeapOpenLevel(kvParseHeapView(from), &level);
        if (status.ok()) status = kvParseMergeSize(&level, &cursor, &plan, &dataLength, &count);
    } else {
        status = kvParseMergeSizeNew(&cursor, &plan, &dataLength, &count);
    }

    void *block = nullptr;
    const auto length = static_cast<uint32_t>(heapLength(dataLength, count));
    if (status.ok()) {
        block = kvlAlloc(length + kvlHeapHeaderSize);
        if (block == nullptr) status = Code::NO_MEMORY;
    }
    if (status.ok()) {
        // The header's fixed fields lie inside the block, which the heap follows.
        const MutableByteView bytes =
            mutableViewOf(block, length + kvlHeapHeaderSize, byteOrderOf(bigEndian));
        // The offsets 0, 2, 6, 10 and 14 are those that kvParseHeapFromBlock reads back.
        bytes.copyFrom(0, bigEndian ? "MM" : "II", 2);
        bytes.putU32(2, kvlHeapHeaderSize);
        bytes.copyFrom(6, "HEAPJPGM", 8);
        bytes.putU32(14, version);
        // out is filled before the write pass, so if that pass fails the block is still reachable
        // through out for the caller to release.
        const MutableByteView heap = bytes.from(kvlHeapHeaderSize);
        *out = kvlHeapObject{block,
                             kvlHeapHeaderSize,
                             version,
                             {'J', 'P', 'G', 'M', '\0'},
                             heap.data(),
                             heap.size(),
                             static_cast<uint16_t>(bigEndian ? 1 : 0)};
        // The write pass walks the same list again from its start, since the size pass left the
        // cursor at the end.
        cursor = list;
        status = kvParseMergeWrite(&level, heap, &cursor, &plan, dataLength, count);
    }
    kvlFree(plan.slots);
    return status;
}

} // namespace kv::parse

using namespace kv::parse;

// The block in out belongs to the caller, who can release it with kvParseFreeHeapObject.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseMergePropertiesIntoHeapObject(
    const kvlHeapObject *source, kvlHeapRequest *list, kvlHeapObject *out) {
    return guardedExport([&] { return toLibraryResult(kvParseMergeHeap(source, list, out)); });
}
