// The JF1 engine's 3D colour lookup over lines of a 20-megapixel image's
// width, in each of its forms (plain, SSE2, AVX2 where the processor has
// it), both modes, on a narrow grid that bends every colour a little and on
// a wide one. Each reports the time a pixel; the lines are worked in place,
// so every pass starts again from a saved copy outside the timing.
#include "JF1/lut3DLine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace jf1 = kv::img::jf1;

constexpr int32_t kWidth = 5472; // a 20-megapixel image is 5472 x 3648
constexpr int32_t kLines = 64;

std::vector<int32_t> gridTable(bool narrow) {
    std::vector<int32_t> t(3 * 729);
    for (int32_t b = 0; b < 9; ++b)
        for (int32_t g = 0; g < 9; ++g)
            for (int32_t r = 0; r < 9; ++r) {
                const size_t n = size_t(r + 9 * g + 81 * b);
                t[n] = 2 * (9 * r + 17 * g + 4 * b) + (r * g) % 7 + (narrow ? 0 : 5000);
                t[729 + n] = (4 * (r - g) + 3) & 0x3FF;
                t[1458 + n] = (4 * (b - g) - 2) & 0x3FF;
            }
    return t;
}

// args: lanes (0 plain, 1 SSE2, 2 AVX2), mode, narrow.
void BM_Lut3DLine(benchmark::State &state) {
    const auto lanes = KvLaneSet(state.range(0));
    const auto mode = int32_t(state.range(1));
    if (!kvProcessorRunsLaneSet(lanes)) {
        state.SkipWithError("the processor does not run these lanes");
        return;
    }
    jf1::Lut3DGrid grid;
    jf1::makeLut3DGrid(gridTable(state.range(2) != 0).data(), grid);
    // The samples of a developed image: mode 1 Y 0..8191 and colour
    // differences -4096..4095 (times 32), mode 2 on its 14-bit scale.
    const size_t size = size_t(kWidth) * kLines;
    std::vector<int32_t> y0(size), cr0(size), cb0(size);
    for (size_t i = 0; i < size; ++i) {
        const auto v = int32_t((i * 2654435761u) >> 8);
        y0[i] = (v & 8191) * (mode == 1 ? 1 : 2);
        cr0[i] = ((v >> 13) & 4095) - 2048;
        cb0[i] = ((v >> 5) & 4095) - 2048;
    }
    std::vector<int32_t> y, cr, cb, rgb(3 * size_t(kWidth));
    for (auto _ : state) {
        state.PauseTiming();
        y = y0;
        cr = cr0;
        cb = cb0;
        state.ResumeTiming();
        for (int32_t line = 0; line < kLines; ++line) {
            const size_t at = size_t(line) * kWidth;
            jf1::lut3DLine(grid, mode, y.data() + at, cr.data() + at, cb.data() + at, rgb.data(), 0,
                           kWidth - 1, lanes);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * double(size),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Lut3DLine)
    ->ArgNames({"lanes", "mode", "narrow"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
