// The JA1 engine's develop-information export on a TRW file of a JA1
// camera (its seventeen records in their sub-heaps, behind 4 MB of sensor
// data) beside the bare reads it makes, in the same run on one thread:
// kvParseGetPropHeapObject, kvParseHeapObject with the same 26 requests and
// kvParseFreeHeapObject. The export's own work is clearing the record and
// building the request list, so the pairs' ratios show its overhead
// (target: at most 1.2), the two sides taking turns at going first. The white-balance model's parse
// of the record read is timed in the same iterations and printed beside it.
#include "JA1/ja1DevelopInfo.h"
#include "JA1/ja1WbModel.h"
#include "ja1Fixtures.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"
#include "tqParse.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using fixtures::Bytes;
using side_by_side::Clock;

const Bytes &trwFile() {
    static const Bytes file = fixtures::olderTrwFile(fixtures::ja1TrwSpec(), Bytes(4 << 20, 0x5A));
    return file;
}

double modelMicroseconds = 0;

// The bare reads: what the export asks of the parsing library.
kvlResult bareReads(kvlStream *stream, const kv::img::ja1::DevelopInfoRequests &prepared) {
    uint8_t kind = 2;
    kvlHeapObject heap{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    kvlResult result = kvParseGetPropHeapObject(stream, &kind, &heap, &sof, &appMarkers, &tiffInfo);
    if (result != 0) return result;
    kv::img::ja1::DevelopInfoRequests requests = prepared; // the parser writes into its list
    result = kvParseHeapObject(heap, requests.data());
    (void)kvParseFreeHeapObject(heap);
    return result;
}

void BM_DevelopInfoVersusBareReads(benchmark::State &state) {
    Bytes file = trwFile();
    kvlStream *stream = kvlCreateBorrowedMemStream(uint32_t(file.size()), file.data(), 1, nullptr);
    auto info = std::make_unique<TRWDevelopInfo>();
    auto bare = std::make_unique<TRWDevelopInfo>();
    const kv::img::ja1::DevelopInfoRequests prepared =
        kv::img::ja1::developInfoRequests(bare.get());
    auto model = std::make_unique<kv::img::ja1::WbModel>();
    // Both sides read the heap object anew every time; the model's parse of
    // the kit's record is timed apart, after each pair.
    side_by_side::Pairs pairs;
    Clock::duration parse{};
    for (auto _ : state) {
        int32_t exported = -1;
        kvlResult read = 1;
        pairs.time([&] { exported = kvGetTRWdevelopInfo(stream, info.get()); },
                   [&] { read = bareReads(stream, prepared); });
        const auto t0 = Clock::now();
        const kv::img::core::Status parsed = kv::img::ja1::ParseWbParamRecord(*info, model.get());
        parse += Clock::now() - t0;
        if (exported != 0 || read != 0 || !parsed.ok()) state.SkipWithError("a read failed");
        benchmark::DoNotOptimize(model->presets);
    }
    pairs.report(state, "kvGetTRWdevelopInfo / bare reads, both allocate");
    modelMicroseconds =
        std::chrono::duration<double, std::micro>(parse).count() / double(state.iterations());
    state.counters["model_parse_us"] = modelMicroseconds;
    kvlDisposeMemStream(stream, 0);
}
BENCHMARK(BM_DevelopInfoVersusBareReads)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    (void)trwFile();
    const int result = side_by_side::runAndPrintRatios(
        argc, argv, "kit time / bare parser reads (target: at most 1.2)");
    std::printf("  %-40s %.2f us\n", "white-balance model parse", modelMicroseconds);
    return result;
}
