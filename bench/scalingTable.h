// The closing table of the develop benchmarks: per engine and file, what a
// develop on every core costs beside the engine's own develop on one
// thread, and the one-thread develop beside LibRaw's, all from cold
// develops of the same run. The rows fill it as they run; a figure whose
// row did not run (a filter left it out) is printed as "-".
#ifndef KV_BENCH_SCALING_TABLE_H
#define KV_BENCH_SCALING_TABLE_H

#include "noisyMosaic.h"
#include "sideBySide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace scaling_table {

using noisy_mosaic::Mosaic;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kMiB = 1048576.0;

// The figures of one engine on one file.
struct Row {
    std::string engine;
    Mosaic mosaic = Mosaic::Smooth;
    double fileBitsPerPixel = kNone; // the engine's file: its size over the image's pixels
    int threads = 0;                 // every core
    double everyOverOne = kNone;     // wall: every core / one thread
    double cpuEveryOverOne = kNone;  // CPU time of every thread: every core / one thread
    double peakOne = kNone;          // peak memory over the baseline, bytes: one thread
    double peakEvery = kNone;        // and every core
    double oneOverLibRaw = kNone;    // wall: one thread / LibRaw's one thread
    double everyOverLibRaw = kNone;  // wall: every core / LibRaw's one thread
    double everyCoreMs = kNone;      // the develop on every core
    double decodeMs = kNone;         // the serial decode alone, one thread

    // (peak on every core - peak on one thread) / (threads - 1), in MiB.
    double mibPerWorker() const {
        return threads > 1 ? (peakEvery - peakOne) / (threads - 1) / kMiB : kNone;
    }
};

// The rows in the order they were first named.
inline std::vector<Row> &rows() {
    static std::vector<Row> table;
    return table;
}

inline Row &row(const std::string &engine, Mosaic mosaic) {
    for (Row &r : rows())
        if (r.engine == engine && r.mosaic == mosaic) return r;
    rows().push_back(Row{});
    rows().back().engine = engine;
    rows().back().mosaic = mosaic;
    return rows().back();
}

// The median of the per-pair ratios of a like-for-like row already
// reported under the name.
inline double medianRatio(const std::string &name) {
    const auto found = side_by_side::pairRatios().find(name);
    return found == side_by_side::pairRatios().end() || found->second.empty()
               ? kNone
               : side_by_side::median(found->second);
}

// The most each figure may be (0: no target).
struct Targets {
    double everyOverOne, cpuEveryOverOne, mibPerWorker, oneOverLibRaw, everyOverLibRaw;
};

// Prints the table, a figure beyond its target marked with "*"; the
// decode columns only when a row measured its decode.
inline void print(const std::string &title, const Targets &targets) {
    if (std::none_of(rows().begin(), rows().end(), [](const Row &r) {
            return !std::isnan(r.everyOverOne) || !std::isnan(r.oneOverLibRaw);
        }))
        return;
    bool decode = false;
    for (const Row &r : rows()) decode |= !std::isnan(r.decodeMs);
    const auto cell = [](double value, double target, const char *format) {
        if (std::isnan(value)) return std::string("- ");
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text) + (target > 0 && value > target ? "*" : " ");
    };
    const auto target = [&cell](double value, const char *format) {
        return value > 0 ? cell(value, 0, format) : std::string("- ");
    };
    // Each column right-aligned in its width, the marker's place after it
    // (headings end with a space there); the decode's two last.
    constexpr int kWidths[] = {8, 8, 10, 14, 11, 11, 13, 13, 10, 13};
    const size_t columns = decode ? std::size(kWidths) : std::size(kWidths) - 2;
    const auto heading = [](const std::string &text) { return text + " "; };
    const char *headings[] = {"bits/px",    "threads",     "every/one",    "CPU every/one",
                              "MiB/worker", "one/LibRaw",  "every/LibRaw", "peak MiB 1/N",
                              "decode ms",  "decode/every"};
    std::printf("\n%s\n  %-14s", title.c_str(), "engine, file");
    for (size_t i = 0; i < columns; ++i)
        std::printf(" %*s", kWidths[i], heading(headings[i]).c_str());
    const std::string targetCells[] = {"",
                                       "",
                                       target(targets.everyOverOne, "%.2f"),
                                       target(targets.cpuEveryOverOne, "%.2f"),
                                       target(targets.mibPerWorker, "%.1f"),
                                       target(targets.oneOverLibRaw, "%.2f"),
                                       target(targets.everyOverLibRaw, "%.2f")};
    std::printf("\n  %-14s", "target");
    for (size_t i = 0; i < std::size(targetCells); ++i)
        std::printf(" %*s", kWidths[i], targetCells[i].c_str());
    std::printf("\n");
    for (const Row &r : rows()) {
        if (std::isnan(r.everyOverOne) && std::isnan(r.oneOverLibRaw)) continue; // not run
        const std::string name = r.engine + ", " + noisy_mosaic::mosaicName(r.mosaic);
        const std::string cells[] = {cell(r.fileBitsPerPixel, 0, "%.1f"),
                                     r.threads > 0 ? heading(std::to_string(r.threads)) : "- ",
                                     cell(r.everyOverOne, targets.everyOverOne, "%.2f"),
                                     cell(r.cpuEveryOverOne, targets.cpuEveryOverOne, "%.2f"),
                                     cell(r.mibPerWorker(), targets.mibPerWorker, "%.1f"),
                                     cell(r.oneOverLibRaw, targets.oneOverLibRaw, "%.2f"),
                                     cell(r.everyOverLibRaw, targets.everyOverLibRaw, "%.2f"),
                                     cell(r.peakOne / kMiB, 0, "%.0f") + "/ " +
                                         cell(r.peakEvery / kMiB, 0, "%.0f"),
                                     cell(r.decodeMs, 0, "%.0f"),
                                     cell(r.decodeMs / r.everyCoreMs, 0, "%.2f")};
        std::printf("  %-14s", name.c_str());
        for (size_t i = 0; i < columns; ++i) std::printf(" %*s", kWidths[i], cells[i].c_str());
        std::printf("\n");
    }
    std::printf("  (* beyond the target)\n");
}

} // namespace scaling_table

#endif
