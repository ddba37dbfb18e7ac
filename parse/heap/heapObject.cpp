/*
 * Turns a block holding a heap container into a filled heap object, views its heap bytes in their
 * own order, and releases the block. heapStart points into the block, so views made from the
 * object end with it. kvParseHeapFromBlock needs the block field set first and writes the other
 * fields after its last check, so a refusal leaves them as they were.
 */
#include "heap/heapObject.h"

#include "exif/tiffTags.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

// The n bytes at `at` of a view are those of text.
bool holds(ByteView bytes, uint32_t at, const char *text, uint32_t n) {
    const ByteView part = bytes.sub(at, n);
    return part.present() && std::memcmp(part.data(), text, n) == 0;
}

} // namespace

Status kvParseHeapFromBlock(kvlHeapObject *object, const char *type) {
    const MutableByteView block = mutableViewOf(object->block, kvlBlockSize(object->block));
    ByteView header = block.sub(0, kvlHeapHeaderSize);
    bool bigEndian;
    if (!header.present() || !kvParseOrderMark(header.data(), &bigEndian))
        return Code::NOT_THIS_FORMAT;
    // The header's numbers can be read correctly from here on, once the mark has given the order.
    header = header.withOrder(byteOrderOf(bigEndian));
    if (!holds(header, 6, "HEAP", 4)) return Code::NOT_THIS_FORMAT;
    if (type != nullptr && !holds(header, 10, type, 4)) return Code::NOT_THIS_FORMAT;
    // The header is at least its fixed fields long, and the heap follows it
    // inside the block.
    const uint32_t headerLength = *header.u32(2);
    if (headerLength < kvlHeapHeaderSize) return Code::NOT_THIS_FORMAT;
    const MutableByteView heap = block.from(headerLength);
    if (!heap.present()) return Code::NOT_THIS_FORMAT;

    header.copyTo(10, object->type, 4);
    object->type[4] = '\0';
    object->bigEndian = bigEndian ? 1 : 0;
    object->headerLength = headerLength;
    object->version = *header.u32(14);
    object->heapStart = heap.data();
    // The heap is the rest of the block: 100 bytes with a 26-byte header leave 74.
    object->heapLength = heap.size();
    return Code::OK;
}

MutableByteView kvParseHeapView(const kvlHeapObject &heap) {
    return MutableByteView(heap.heapStart, heap.heapLength, byteOrderOf(heap.bigEndian != 0));
}

void freeHeapObject(kvlHeapObject heap) {
    if (heap.block != nullptr) kvlFree(heap.block);
}

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseFreeHeapObject(kvlHeapObject heap) {
    freeHeapObject(heap);
    return 0;
}
