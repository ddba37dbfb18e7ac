#include "heap/heapObject.h"

#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

Status kvParseHeapFromBlock(kvlHeapObject *object, const char *type) {
    const auto *block = static_cast<const uint8_t *>(object->block);
    uint32_t size = kvlBlockSize(block);
    if (size < kvlHeapHeaderSize) return Code::NOT_THIS_FORMAT;
    bool bigEndian;
    if (block[0] == 'M' && block[1] == 'M')
        bigEndian = true;
    else if (block[0] == 'I' && block[1] == 'I')
        bigEndian = false;
    else
        return Code::NOT_THIS_FORMAT;
    if (std::memcmp(block + 6, "HEAP", 4) != 0) return Code::NOT_THIS_FORMAT;
    if (type != nullptr && std::memcmp(block + 10, type, 4) != 0) return Code::NOT_THIS_FORMAT;
    uint32_t headerLength = kvlGetU32Order(block + 2, bigEndian);
    if (headerLength < kvlHeapHeaderSize || headerLength > size) return Code::NOT_THIS_FORMAT;

    std::memcpy(object->type, block + 10, 4);
    object->type[4] = '\0';
    object->bigEndian = bigEndian ? 1 : 0;
    object->headerLength = headerLength;
    object->version = kvlGetU32Order(block + 14, bigEndian);
    object->heapStart = static_cast<uint8_t *>(object->block) + headerLength;
    object->heapLength = size - headerLength;
    return Code::OK;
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
