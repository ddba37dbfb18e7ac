// Heap paths that crafted files must not make quadratic: validating a record
// table whose entries are in reverse offset order, and merging a source heap
// of many records into a new heap. Reported beside a plain copy of the same
// heap measured in the same run.
#include "heap/heapMerge.h"
#include "heapFixtures.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace kv::parse;

namespace {

using fixtures::Bytes;
using fixtures::HeapRecord;

// n two-byte records whose data-area order is the reverse of the table order.
Bytes reversedHeap(uint32_t n, fixtures::HeapLayout *layout) {
    std::vector<HeapRecord> records;
    fixtures::HeapShape shape;
    for (uint32_t i = 0; i < n; ++i) {
        records.push_back(HeapRecord::u16(KVL_HEAP_TYPE_U16 | 5, {uint16_t(i)}));
        shape.dataOrder.push_back(n - 1 - i);
    }
    return fixtures::buildHeap(records, true, shape, layout);
}

void BM_HeapValidateReversed(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    fixtures::HeapLayout layout;
    Bytes heap = reversedHeap(n, &layout);
    kvlHeapTable table = kvlHeapTableAt(heap.data() + layout.dataLength, layout.dataLength, true);
    for (auto _ : state)
        if (kvlHeapTableValidate(&table, layout.dataLength) != Code::OK)
            state.SkipWithError("invalid");
    state.SetComplexityN(n);
}
BENCHMARK(BM_HeapValidateReversed)
    ->RangeMultiplier(4)
    ->Range(1024, 65535)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMicrosecond);

void BM_HeapMergeAllRecords(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    fixtures::HeapLayout layout;
    Bytes heap = reversedHeap(n, &layout);
    kvlHeapObject source{
        nullptr, 0, 0x00010002, {'J', 'P', 'G', 'M', 0}, heap.data(), uint32_t(heap.size()), 1};
    const uint32_t value = 1;
    kvlHeapRequest list[] = {{KVL_HEAP_TYPE_U32 | 6, 1, const_cast<uint32_t *>(&value), 4},
                             {0, 0, nullptr, 0}};
    for (auto _ : state) {
        kvlHeapObject out{};
        if (kvParseMergeHeap(&source, list, &out) != Code::OK) state.SkipWithError("merge failed");
        kvParseFreeHeapObject(out);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_HeapMergeAllRecords)
    ->RangeMultiplier(4)
    ->Range(1024, 65534)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// Reference: copying the same heap into a new block.
void BM_HeapCopyReference(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    fixtures::HeapLayout layout;
    Bytes heap = reversedHeap(n, &layout);
    for (auto _ : state) {
        void *block = kvlAlloc(uint32_t(heap.size()));
        std::memcpy(block, heap.data(), heap.size());
        benchmark::DoNotOptimize(block);
        kvlFree(block);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_HeapCopyReference)
    ->RangeMultiplier(4)
    ->Range(1024, 65534)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
