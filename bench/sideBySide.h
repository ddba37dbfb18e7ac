// What the benchmarks that time the kit beside a reference share: the
// ratios of the pairs, kept for a table printed at the end with each side's
// median wall and CPU time, and a plain area average over memory as the
// reference of a reduction.
#ifndef KV_BENCH_SIDE_BY_SIDE_H
#define KV_BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace side_by_side {

using Clock = std::chrono::steady_clock;

// Every benchmark pairs the kit with its reference on the same work: both
// sides are timed in every iteration, taking turns at going first, and the
// table gives the minimum and median of the per-pair ratios (kit /
// reference) of at least kMinPairs pairs.
constexpr int kMinPairs = 7;

// The per-pair ratios of every like-for-like row, by name.
inline std::map<std::string, std::vector<double>> &pairRatios() {
    static std::map<std::string, std::vector<double>> table;
    return table;
}

// Figures that are not one side against the other on the same work (a part
// against a whole, one engine against another, the kit against itself),
// printed apart from the like-for-like table.
inline std::map<std::string, double> &ratios() {
    static std::map<std::string, double> table;
    return table;
}

inline double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU time of this process so far (every thread, user and system), in
// milliseconds.
inline double processCpuMs() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The median wall and CPU times of each side of a like-for-like row, by name.
struct RowTimes {
    double kitMs = 0, kitCpuMs = 0, refMs = 0, refCpuMs = 0;
};
inline std::map<std::string, RowTimes> &rowTimes() {
    static std::map<std::string, RowTimes> table;
    return table;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The times of each pair of one row, kit and reference: wall time, and the
// CPU time the process spent meanwhile where it was measured.
class Pairs {
public:
    void add(Clock::duration kit, Clock::duration reference) {
        kit_.push_back(milliseconds(kit));
        reference_.push_back(milliseconds(reference));
    }
    void addCpu(double kitMs, double referenceMs) {
        kitCpu_.push_back(kitMs);
        referenceCpu_.push_back(referenceMs);
    }
    size_t size() const { return kit_.size(); }
    // Times kit() and reference() as the next pair, in turn (inTurn), wall
    // and CPU.
    template <class Kit, class Reference> void time(Kit &&kit, Reference &&reference);
    double kitMedianMs() const { return median(kit_); }
    double referenceMedianMs() const { return median(reference_); }
    double kitCpuMedianMs() const { return median(kitCpu_); }
    double referenceCpuMedianMs() const { return median(referenceCpu_); }
    // The medians as counters and the per-pair ratios in the like-for-like
    // table, or their median among the other figures.
    void report(benchmark::State &state, const std::string &name, bool likeForLike = true) const {
        std::vector<double> row;
        for (size_t i = 0; i < kit_.size(); ++i)
            if (reference_[i] > 0) row.push_back(kit_[i] / reference_[i]);
        state.counters["kit_ms"] = kitMedianMs();
        state.counters["ref_ms"] = referenceMedianMs();
        state.counters["kit_per_ref"] = median(row);
        state.counters["pairs"] = double(row.size());
        if (!kitCpu_.empty()) {
            state.counters["kit_cpu_ms"] = kitCpuMedianMs();
            state.counters["ref_cpu_ms"] = referenceCpuMedianMs();
        }
        if (likeForLike) {
            pairRatios()[name] = row;
            rowTimes()[name] = {kitMedianMs(), kitCpuMedianMs(), referenceMedianMs(),
                                referenceCpuMedianMs()};
        } else {
            ratios()[name] = median(row);
        }
    }

private:
    std::vector<double> kit_, reference_, kitCpu_, referenceCpu_;
};

// Runs both sides of the next pair: the kit first in even pairs, the
// reference first in odd ones.
template <class Kit, class Reference>
void inTurn(const Pairs &pairs, Kit &&kit, Reference &&reference) {
    if (pairs.size() % 2 == 0) {
        kit();
        reference();
    } else {
        reference();
        kit();
    }
}

template <class Kit, class Reference> void Pairs::time(Kit &&kit, Reference &&reference) {
    Clock::duration kitTime{}, referenceTime{};
    double kitCpu = 0, referenceCpu = 0;
    inTurn(
        *this,
        [&] {
            const double c0 = processCpuMs();
            const auto t0 = Clock::now();
            kit();
            kitTime = Clock::now() - t0;
            kitCpu = processCpuMs() - c0;
        },
        [&] {
            const double c0 = processCpuMs();
            const auto t0 = Clock::now();
            reference();
            referenceTime = Clock::now() - t0;
            referenceCpu = processCpuMs() - c0;
        });
    add(kitTime, referenceTime);
    addCpu(kitCpu, referenceCpu);
}

// Times kit() and reference() in every iteration, the kit first in even
// iterations and the reference first in odd ones, and more pairs after the
// benchmark's iterations until there are kMinPairs; reports the pairs under
// the name (among the other figures when the two sides do unlike work).
template <class Kit, class Reference>
void timePair(benchmark::State &state, const std::string &name, Kit kit, Reference reference,
              bool likeForLike = true) {
    Pairs pairs;
    for (auto _ : state) pairs.time(kit, reference);
    while (pairs.size() < size_t(kMinPairs)) pairs.time(kit, reference);
    pairs.report(state, name, likeForLike);
}

// Runs the benchmarks, then prints the like-for-like table under the heading
// and the other figures after it.
inline int runAndPrintRatios(int argc, char **argv, const char *heading) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ratios far below 0.01 keep their digits.
    const auto figure = [](double r) {
        char text[32];
        std::snprintf(text, sizeof text, r > 0 && r < 0.01 ? "%.2e" : "%.2f", r);
        return std::string(text);
    };
    // Beside each row's ratios, the medians of each side in ms: wall time
    // and the CPU time of every thread (0 where it was not measured).
    int width = 48;
    for (const auto &[name, row] : pairRatios()) width = std::max(width, int(name.size()));
    std::printf("\n%s\n  %-*s %8s %8s %6s %9s %9s %9s %9s\n", heading, width, "", "min", "median",
                "pairs", "kit ms", "kit cpu", "ref ms", "ref cpu");
    for (const auto &[name, row] : pairRatios()) {
        if (row.empty()) continue;
        const RowTimes t = rowTimes()[name];
        std::printf("  %-*s %8s %8s %6zu %9.1f %9.1f %9.1f %9.1f\n", width, name.c_str(),
                    figure(*std::min_element(row.begin(), row.end())).c_str(),
                    figure(median(row)).c_str(), row.size(), t.kitMs, t.kitCpuMs, t.refMs,
                    t.refCpuMs);
    }
    if (!ratios().empty()) {
        std::printf("\nother figures (not one side against the other on the same work):\n");
        for (const auto &[name, ratio] : ratios())
            std::printf("  %-*s %8s\n", width, name.c_str(), figure(ratio).c_str());
    }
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
