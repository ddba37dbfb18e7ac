// What the benchmarks that time the kit beside a reference share: the
// ratios of the pairs, kept for a table printed at the end, and a plain area
// average over memory as the reference of a reduction.
#ifndef KV_BENCH_SIDE_BY_SIDE_H
#define KV_BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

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

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The times of each pair of one row, kit and reference.
class Pairs {
public:
    void add(Clock::duration kit, Clock::duration reference) {
        kit_.push_back(milliseconds(kit));
        reference_.push_back(milliseconds(reference));
    }
    size_t size() const { return kit_.size(); }
    // Times kit() and reference() as the next pair, in turn (inTurn).
    template <class Kit, class Reference> void time(Kit &&kit, Reference &&reference);
    double kitMedianMs() const { return median(kit_); }
    double referenceMedianMs() const { return median(reference_); }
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
        if (likeForLike)
            pairRatios()[name] = row;
        else
            ratios()[name] = median(row);
    }

private:
    std::vector<double> kit_, reference_;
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
    inTurn(
        *this,
        [&] {
            const auto t0 = Clock::now();
            kit();
            kitTime = Clock::now() - t0;
        },
        [&] {
            const auto t0 = Clock::now();
            reference();
            referenceTime = Clock::now() - t0;
        });
    add(kitTime, referenceTime);
}

// Total times of the two sides over the benchmark's iterations: their means
// as counters, and one ratio of the means in the table (shown as one pair).
inline void report(benchmark::State &state, const std::string &name, Clock::duration kit,
                   Clock::duration ref) {
    const double n = double(state.iterations());
    const double kitMs = milliseconds(kit) / n;
    const double refMs = milliseconds(ref) / n;
    state.counters["kit_ms"] = kitMs;
    state.counters["ref_ms"] = refMs;
    state.counters["kit_per_ref"] = kitMs / refMs;
    pairRatios()[name] = {kitMs / refMs};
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
    std::printf("\n%s\n  %-48s %8s %8s %6s\n", heading, "", "min", "median", "pairs");
    for (const auto &[name, row] : pairRatios()) {
        if (row.empty()) continue;
        std::printf("  %-48s %8s %8s %6zu\n", name.c_str(),
                    figure(*std::min_element(row.begin(), row.end())).c_str(),
                    figure(median(row)).c_str(), row.size());
    }
    if (!ratios().empty()) {
        std::printf("\nother figures (not one side against the other on the same work):\n");
        for (const auto &[name, ratio] : ratios())
            std::printf("  %-48s %8s\n", name.c_str(), figure(ratio).c_str());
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
