// Heap containers on any bytes, as a heap file or a bare heap: the walk
// answers a request list of every data type and two sub-heap levels without
// writing to the heap and hands out only valid blocks; a merge with the input
// as its source either fails before building anything or builds a valid heap
// that walks again whenever the source did.
#include "fuzzHostStream.h"
#include "heap/heapMerge.h"
#include "tqParse.h"

#include <cstring>
#include <vector>

using namespace kv::parse;

namespace {

// Requests with capacity 0 get a block of their own, stored in allocated[].
struct WalkList {
    uint8_t text[16], u16[6], u32[8], structure[4], other[4], shortText[3], longText[40],
        subText[8];
    void *allocated[5] = {};
    std::vector<kvlHeapRequest> list;

    WalkList() {
        list = {{0x0801, 1, text, sizeof text},
                {0x1002, 1, u16, sizeof u16},
                {0x1803, 1, u32, sizeof u32},
                {0x0004, 1, &allocated[0], 0},
                {0x2005, 1, structure, sizeof structure},
                {0x3806, 1, other, sizeof other},
                {0x0807, 1, &allocated[1], 0},
                {0x2807, 1, nullptr, 0},
                {0x080A, 1, shortText, sizeof shortText},
                {0x1801, 1, &allocated[2], 0},
                {0x300A, 1, nullptr, 0},
                {0x1001, 1, &allocated[3], 0},
                {0x0801, 1, longText, sizeof longText},
                {0, 0, nullptr, 0},
                {0, 0, nullptr, 0},
                {0x300A, 1, nullptr, 0},
                {0x0801, 1, subText, sizeof subText},
                {0x1810, 1, &allocated[4], 0},
                {0, 0, nullptr, 0},
                {0, 0, nullptr, 0}};
    }
    // Every block handed out is a valid SDK block holding the record.
    void release() {
        for (void *&block : allocated) {
            if (block == nullptr) continue;
            fuzzing::touch(block, kvlBlockSize(block));
            fuzzing::freeBlock(block);
            block = nullptr;
        }
    }
};

kvlResult walk(const kvlHeapObject &heap) {
    WalkList w;
    const kvlResult result = kvParseHeapObject(heap, w.list.data());
    for (const kvlHeapRequest &r : w.list) KV_FUZZ_CHECK(r.found <= 1);
    w.release();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x1000000) return 0;
    kvlHeapObject heap{};
    heap.block = kvlAlloc(static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(heap.block, data, size);
    if (kvParseHeapFromBlock(&heap, nullptr) != Code::OK) {
        // A bare heap, as the properties record of a TRW file is handed out.
        heap = kvlHeapObject{heap.block,
                             0,
                             0,
                             {'T', 'V', 'D', 'R', 0},
                             static_cast<uint8_t *>(heap.block),
                             static_cast<uint32_t>(size),
                             static_cast<uint16_t>(size > 0 && (data[0] & 1))};
    }

    const kvlResult sourceWalk = walk(heap);
    KV_FUZZ_CHECK(size == 0 || std::memcmp(heap.block, data, size) == 0);

    const uint32_t format = 0x01020304;
    const char text[12] = "merged text";
    const char makeModel[11] = "Make\0Model";
    const uint16_t values[5] = {1, 2, 3, 4, 5};
    std::vector<kvlHeapRequest> merge = {
        {0x1803, 1, const_cast<uint32_t *>(&format), 4},
        {0x0801, 1, const_cast<char *>(text), sizeof text},
        {0x2807, 1, nullptr, 0},
        {0x080A, 1, const_cast<char *>(makeModel), sizeof makeModel},
        {0x3004, 1, nullptr, 0},
        {0x1005, 1, const_cast<uint16_t *>(values), sizeof values},
        {0, 0, nullptr, 0},
        {0, 0, nullptr, 0},
        {0, 0, nullptr, 0}};
    kvlHeapObject merged{};
    const kvlResult result = kvParseMergePropertiesIntoHeapObject(&heap, merge.data(), &merged);
    KV_FUZZ_CHECK(size == 0 || std::memcmp(heap.block, data, size) == 0);
    if (result != 0) {
        // Sizing settles every failure before the new block exists.
        KV_FUZZ_CHECK(merged.block == nullptr);
    } else {
        const uint32_t blockSize = kvlBlockSize(merged.block);
        KV_FUZZ_CHECK(merged.heapStart == static_cast<uint8_t *>(merged.block) + kvlHeapHeaderSize);
        KV_FUZZ_CHECK(uint64_t{merged.heapLength} + kvlHeapHeaderSize == blockSize);
        kvParseHeapLevel level;
        KV_FUZZ_CHECK(kvParseHeapOpenLevel(merged.heapStart, merged.heapLength,
                                           merged.bigEndian != 0, &level) == Code::OK);
        // Sub-heaps that no request names are copied whole, unchecked; those
        // the walk asks for were checked when it read the source.
        const kvlResult mergedWalk = walk(merged);
        if (sourceWalk == 0) KV_FUZZ_CHECK(mergedWalk == 0);
        fuzzing::freeBlock(merged.block);
    }
    fuzzing::freeBlock(heap.block);
    return 0;
}
