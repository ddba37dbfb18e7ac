// Reading the properties of a heap file (a TRW raw file) through the
// image-file parser from a host's stream: every information record and both
// property streams, as a photo application asks for them when it lists a
// folder.
#include "heapFileFixtures.h"
#include "kitReader.h"
#include "probeFixtures.h"

#include <benchmark/benchmark.h>

namespace {

using fixtures::Bytes;
using fixtures::HeapRecord;

const Bytes &trwFile() {
    static const Bytes file = [] {
        fixtures::HeapFileSpec spec;
        spec.image = fixtures::HeapImageInfo{5472, 3648, 1.0f, 0, 12, 36, 0x0101};
        spec.fileNumber = 1234567;
        spec.owner = "Owner Name";
        spec.imageType = "RAW IMAGE";
        spec.comment = std::string(200, ' ');
        spec.firmware = "Firmware Version 1.0.0";
        spec.shooting = {HeapRecord::u16(0x1010, {3, 4}), HeapRecord::u32(0x1805, {10})};
        spec.camera = {
            fixtures::makerArrayRecord(0x1003, 22, {{4, 0x44}}),
            fixtures::makerArrayRecord(0x1086, 14, {{10, 2}}),
            fixtures::makerArrayRecord(0x102A, 33, {{2, 160}}),
            fixtures::makerArrayRecord(0x102D, 46, {{3, 1}}),
            HeapRecord::u16(0x1029, {1, 50, 3, 4}),
            HeapRecord::u16(0x1027, {1, 2, 3, 4, 5, 6}),
            HeapRecord::u32(0x1834, {0x80000E66}),
            HeapRecord::u32(0x183E, {90}),
            HeapRecord::u16(0x1081, std::vector<uint16_t>(40, 7)),
            HeapRecord::u16(0x1084, std::vector<uint16_t>(16, 0)),
            HeapRecord::u16(0x10B4, {2, 1}),
            HeapRecord::u16(0x5001, {1, 2, 3, 4}),
        };
        return fixtures::trwFile(fixtures::heapFileRecords(spec));
    }();
    return file;
}

void BM_TrwFileKit(benchmark::State &state) {
    KitReader kit(trwFile());
    for (auto _ : state)
        if (!kit.parse()) state.SkipWithError("parse failed");
}
BENCHMARK(BM_TrwFileKit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
