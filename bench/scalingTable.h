// The closing tables of the develop benchmarks, from their cold rows
// (freshDevelop.h: whole develops, each in a fresh process of the host
// program): per engine and file, what a develop on every core costs beside
// the engine's own develop on one thread, how busy the cores were, the
// one-thread develop beside LibRaw's and, where the run was given the kit
// before, each beside the kit before; and the peak memory of one develop at
// each of a few thread counts. The rows fill them as they run; a figure
// whose row did not run (a filter left it out) is printed as "-", a column
// no row filled is left out.
#ifndef KV_BENCH_SCALING_TABLE_H
#define KV_BENCH_SCALING_TABLE_H

#include "noisyMosaic.h"
#include "sideBySide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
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
    double everyOverOne = kNone;     // the develop's wall time: every core / one thread
    double everyTarget = kNone;      // the most everyOverOne may be
    double processEveryOverOne = kNone; // the whole process's wall time, its start included
    double cpuEveryOverOne = kNone;  // CPU time of every thread: every core / one thread
    double busyCores = kNone;        // every core: the develop's CPU time / its wall time
    double idleStretch = kNone;      // every core: the longest stretch after the file's read
                                     // with more than two cores idle, over the develop
    double startMs = kNone;          // every core: the process's start, to the develop's
    double peakOne = kNone;          // peak memory over the baseline, bytes: one thread
    double peakEvery = kNone;        // and every core
    double peakLibRaw = kNone;       // LibRaw's one-thread develop
    double oneOverLibRaw = kNone;    // wall: one thread / LibRaw's one thread
    double everyOverLibRaw = kNone;  // wall: every core / LibRaw's one thread
    double everyOverBefore = kNone;  // wall: every core / the kit before on every core
    double oneOverBefore = kNone;    // wall: one thread / the kit before on one thread
    double everyCoreMs = kNone;      // the develop on every core
    double decodeMs = kNone;         // the serial decode alone, one thread

    // (peak on every core - peak on one thread) / (threads - 1), in MiB.
    double mibPerWorker() const {
        return threads > 1 ? (peakEvery - peakOne) / (threads - 1) / kMiB : kNone;
    }
    std::string name() const { return engine + ", " + noisy_mosaic::mosaicName(mosaic); }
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

// The most each figure may be (0: no target); every core / one thread has
// its target per row, described by everyOverOne's text.
struct Targets {
    std::string everyOverOne;
    double cpuEveryOverOne, idleStretch, mibPerWorker, oneOverLibRaw, everyOverLibRaw;
    double overBefore = 1.0;
};

// A figure in its format, "*" after it when it is beyond its target, "-"
// when there is none.
inline std::string cell(double value, double target, const char *format) {
    if (std::isnan(value)) return "- ";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text) + (target > 0 && value > target ? "*" : " ");
}

// Prints the table, a figure beyond its target marked with "*".
inline void print(const std::string &title, const Targets &targets) {
    std::vector<const Row *> ran;
    for (const Row &r : rows())
        if (!std::isnan(r.everyOverOne) || !std::isnan(r.oneOverLibRaw) ||
            !std::isnan(r.everyOverBefore) || !std::isnan(r.oneOverBefore))
            ran.push_back(&r);
    if (ran.empty()) return;
    struct Column {
        const char *heading;
        int width;
        std::string target;
        std::function<std::string(const Row &)> cell;
    };
    const auto plain = [](double value, const char *format) { return cell(value, 0, format); };
    const auto targetText = [](double value, const char *format) {
        return value > 0 ? cell(value, 0, format) : std::string("- ");
    };
    const std::vector<Column> columns = {
        {"bits/px", 8, "", [&](const Row &r) { return plain(r.fileBitsPerPixel, "%.1f"); }},
        {"threads", 8, "",
         [](const Row &r) { return r.threads > 0 ? std::to_string(r.threads) + " " : "- "; }},
        {"every/one", 10, targets.everyOverOne + " ",
         [](const Row &r) { return cell(r.everyOverOne, r.everyTarget, "%.2f"); }},
        {"process e/o", 12, "",
         [&](const Row &r) { return plain(r.processEveryOverOne, "%.2f"); }},
        {"CPU e/o", 8, targetText(targets.cpuEveryOverOne, "%.2f"),
         [&](const Row &r) { return cell(r.cpuEveryOverOne, targets.cpuEveryOverOne, "%.2f"); }},
        {"busy", 6, "", [&](const Row &r) { return plain(r.busyCores, "%.1f"); }},
        {"idle>2", 7, targetText(targets.idleStretch, "%.2f"),
         [&](const Row &r) { return cell(r.idleStretch, targets.idleStretch, "%.2f"); }},
        {"start ms", 9, "", [&](const Row &r) { return plain(r.startMs, "%.0f"); }},
        {"MiB/worker", 11, targetText(targets.mibPerWorker, "%.1f"),
         [&](const Row &r) { return cell(r.mibPerWorker(), targets.mibPerWorker, "%.1f"); }},
        {"one/LibRaw", 11, targetText(targets.oneOverLibRaw, "%.2f"),
         [&](const Row &r) { return cell(r.oneOverLibRaw, targets.oneOverLibRaw, "%.2f"); }},
        {"every/LibRaw", 13, targetText(targets.everyOverLibRaw, "%.2f"),
         [&](const Row &r) { return cell(r.everyOverLibRaw, targets.everyOverLibRaw, "%.2f"); }},
        {"every/before", 13, targetText(targets.overBefore, "%.2f"),
         [&](const Row &r) { return cell(r.everyOverBefore, targets.overBefore, "%.2f"); }},
        {"one/before", 11, targetText(targets.overBefore, "%.2f"),
         [&](const Row &r) { return cell(r.oneOverBefore, targets.overBefore, "%.2f"); }},
        {"peak MiB 1/N", 13, "",
         [&](const Row &r) {
             return plain(r.peakOne / kMiB, "%.0f") + "/ " + plain(r.peakEvery / kMiB, "%.0f");
         }},
        {"LibRaw MiB", 11, "", [&](const Row &r) { return plain(r.peakLibRaw / kMiB, "%.0f"); }},
        {"decode ms", 10, "", [&](const Row &r) { return plain(r.decodeMs, "%.0f"); }},
        {"decode/every", 13, "",
         [&](const Row &r) { return plain(r.decodeMs / r.everyCoreMs, "%.2f"); }},
    };
    // A column shows when a row has a figure in it (the threads when one
    // has any other).
    std::vector<const Column *> shown;
    for (const Column &c : columns)
        if (std::any_of(ran.begin(), ran.end(),
                        [&c](const Row *r) { return c.cell(*r).find_first_not_of("-/ ") !=
                                                    std::string::npos; }))
            shown.push_back(&c);
    // Each column right-aligned in its width, the marker's place after it
    // (headings end with a space there).
    std::printf("\n%s\n  %-18s", title.c_str(), "engine, file");
    for (const Column *c : shown) std::printf(" %*s", c->width, (std::string(c->heading) + " ").c_str());
    std::printf("\n  %-18s", "target");
    for (const Column *c : shown) std::printf(" %*s", c->width, c->target.c_str());
    std::printf("\n");
    for (const Row *r : ran) {
        std::printf("  %-18s", r->name().c_str());
        for (const Column *c : shown) std::printf(" %*s", c->width, c->cell(*r).c_str());
        std::printf("\n");
    }
    std::printf("  (* beyond the target)\n");
}

// ---- Peak memory by develop threads ----

// The peak memory over the process's baseline of one develop of an engine's
// file at each thread count measured, in bytes, by row name, in the order
// the rows ran.
using Peaks = std::vector<std::pair<int, double>>;
inline std::vector<std::pair<std::string, Peaks>> &peaksByThreads() {
    static std::vector<std::pair<std::string, Peaks>> table;
    return table;
}

// Prints the peaks by thread count and what each step adds: the second
// thread (which holds the whole decoded plane for the bands), the third
// (where a decode in parts starts) and each worker beyond three.
inline void printPeaksByThreads(const std::string &title) {
    if (peaksByThreads().empty()) return;
    std::vector<int> counts;
    for (const auto &[name, peaks] : peaksByThreads())
        for (const auto &[threads, peak] : peaks)
            if (std::find(counts.begin(), counts.end(), threads) == counts.end())
                counts.push_back(threads);
    std::sort(counts.begin(), counts.end());
    std::printf("\n%s\n  %-18s", title.c_str(), "engine, file");
    for (const int t : counts) std::printf(" %8s", (std::to_string(t) + "T MiB ").c_str());
    std::printf(" %9s %9s %14s\n", "2T - 1T ", "3T - 2T ", "a worker >3T ");
    for (const auto &[name, peaks] : peaksByThreads()) {
        std::map<int, double> at(peaks.begin(), peaks.end());
        const auto mib = [&at](int t) { return at.count(t) != 0 ? at[t] / kMiB : kNone; };
        std::printf("  %-18s", name.c_str());
        for (const int t : counts) std::printf(" %8s", cell(mib(t), 0, "%.0f").c_str());
        const int most = counts.back();
        std::printf(" %9s %9s %14s\n", cell(mib(2) - mib(1), 0, "%.1f").c_str(),
                    cell(mib(3) - mib(2), 0, "%.1f").c_str(),
                    cell(most > 3 ? (mib(most) - mib(3)) / (most - 3) : kNone, 0, "%.1f").c_str());
    }
}

} // namespace scaling_table

#endif
