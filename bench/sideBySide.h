// What the benchmarks that time the kit beside a reference share: the
// ratio of each pair, kept for a table printed at the end, and a plain area
// average over memory as the reference of a reduction.
#ifndef KV_BENCH_SIDE_BY_SIDE_H
#define KV_BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace side_by_side {

using Clock = std::chrono::steady_clock;

// kit / reference of every pair reported, by name.
inline std::map<std::string, double> &ratios() {
    static std::map<std::string, double> table;
    return table;
}

// The mean times of the two sides over the benchmark's iterations and their
// ratio, as counters and in the table.
inline void report(benchmark::State &state, const std::string &name, Clock::duration kit,
                   Clock::duration ref) {
    const double n = double(state.iterations());
    const double kitMs = std::chrono::duration<double, std::milli>(kit).count() / n;
    const double refMs = std::chrono::duration<double, std::milli>(ref).count() / n;
    state.counters["kit_ms"] = kitMs;
    state.counters["ref_ms"] = refMs;
    state.counters["kit_per_ref"] = kitMs / refMs;
    ratios()[name] = kitMs / refMs;
}

// Times kit() and reference() one after the other in every iteration and
// reports the pair under the name.
template <class Kit, class Reference>
void timePair(benchmark::State &state, const std::string &name, Kit kit, Reference reference) {
    Clock::duration kitTime{}, referenceTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kit();
        const auto t1 = Clock::now();
        reference();
        const auto t2 = Clock::now();
        kitTime += t1 - t0;
        referenceTime += t2 - t1;
    }
    report(state, name, kitTime, referenceTime);
}

// Runs the benchmarks, then prints the table under the heading.
inline int runAndPrintRatios(int argc, char **argv, const char *heading) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%s\n", heading);
    for (const auto &[name, ratio] : ratios()) std::printf("  %-40s %.2f\n", name.c_str(), ratio);
    return 0;
}

// 8-bit RGB rows of sw x sh shrunk to ow x oh by area averaging: vertical
// weights into per-sample sums, then horizontal weights over the divided
// sums, truncating. The sizes are constants, as a loop written for one
// image would have them (the divisions become multiplications).
template <uint32_t sw, uint32_t sh, uint32_t ow, uint32_t oh>
std::vector<uint8_t> areaAverage(const uint8_t *rgb) {
    std::vector<uint8_t> out;
    out.reserve(size_t{ow} * oh * 3);
    std::vector<uint32_t> acc(size_t{sw} * 3, 0);
    std::vector<uint8_t> row(size_t{ow} * 3);
    uint32_t vphase = 0;
    for (uint32_t y = 0; y < sh; ++y) {
        const uint8_t *in = rgb + size_t{y} * sw * 3;
        vphase += oh;
        if (vphase < sh) {
            for (uint32_t i = 0; i < sw * 3; ++i) acc[i] += in[i] * oh;
            continue;
        }
        vphase -= sh;
        for (uint32_t i = 0; i < sw * 3; ++i) acc[i] += in[i] * (oh - vphase);
        uint32_t hphase = 0, r = 0, g = 0, b = 0, o = 0;
        for (uint32_t x = 0; x < sw; ++x) {
            const uint32_t ar = acc[3 * x] / sh, ag = acc[3 * x + 1] / sh, ab = acc[3 * x + 2] / sh;
            hphase += ow;
            if (hphase < sw) {
                r += ar * ow, g += ag * ow, b += ab * ow;
                continue;
            }
            hphase -= sw;
            row[o++] = static_cast<uint8_t>((r + ar * (ow - hphase)) / sw);
            row[o++] = static_cast<uint8_t>((g + ag * (ow - hphase)) / sw);
            row[o++] = static_cast<uint8_t>((b + ab * (ow - hphase)) / sw);
            r = ar * hphase, g = ag * hphase, b = ab * hphase;
        }
        for (uint32_t i = 0; i < sw * 3; ++i) acc[i] = in[i] * vphase;
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace side_by_side

#endif
