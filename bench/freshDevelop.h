// The develop benchmarks' cold rows: whole develops as a photo application
// runs them, each in a fresh process of the host program (developHost.cpp,
// beside the benchmark): the develop library and the engine loaded from a
// kit folder through the public API, the file read through the host's own
// stream over a file in a temporary folder (written before anything is
// timed, so that both sides read it from the page cache), 8-bit rows into a
// sink that keeps nothing; LibRaw's one-thread unpack() and AHD
// dcraw_process() in the same host program on a DNG of the same samples.
// Each side's figures: the develop's wall and CPU time (user and system,
// every thread; from the raw object's making to its disposal), the
// process's start (its launch to the develop's start: the program's and
// the develop library's load), the whole process's wall and CPU time, the
// peak resident size over the size at the develop's start, and the busy
// cores of every 10 ms of the develop (the process's CPU time sampled by a
// thread of the host).
//
// For each engine's file of each mosaic, BM_ColdDevelop/<engine>/<mosaic>/:
// - one_thread: the develop on one thread against LibRaw's;
// - every_core: the develop on every core (KV_DEVELOP_THREADS unset, as a
//   host leaves it) against its own on one thread, with the busy cores of
//   the every-core side: their mean over the develop, and the longest
//   stretch after the file's read (the last read of the file before the
//   first row reaches the sink) with more than two cores idle, over the
//   develop's time;
// - memory_by_threads: the peak of one develop on 1, 2, 3, 4 threads and
//   every core (the median of three fresh processes each);
// - given the kit before (--before=<folder>), one_thread_before and
//   every_core_before: this kit against that one, on one thread and on
//   every core, in turn.
// The pairs take turns at going first, at least seven a row.
//
// The options (taken out of the arguments before the benchmark library
// reads them):
//   --kit=<folder>      the kit the fresh develops load: the output folder
//                       of a build (its libtqDvlp.so and engine plug-ins;
//                       default: this benchmark's own folder)
//   --before=<folder>   a second kit, timed against the first in turn
//   --busy-profile=<engine>/<mosaic>   prints the busy cores of every 10 ms
//                       of one develop of that file on every core
//                       (--profile-threads=<n> for another count) and ends
#ifndef KV_BENCH_FRESH_DEVELOP_H
#define KV_BENCH_FRESH_DEVELOP_H

#include "everyCore.h"
#include "noisyMosaic.h"
#include "scalingTable.h"
#include "sideBySide.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace fresh_develop {

using Bytes = std::vector<uint8_t>;
using noisy_mosaic::Mosaic;

// ---- Options ----

struct Options {
    std::string kit, before, profile;
    int profileThreads = 0; // 0: every core
};

inline Options &options() {
    static Options o;
    return o;
}

// Takes this header's options out of the arguments.
inline void takeOptions(int *argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&a](const char *name) -> const char * {
            const size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char *v = value("--kit="))
            options().kit = v;
        else if (const char *v = value("--before="))
            options().before = v;
        else if (const char *v = value("--busy-profile="))
            options().profile = v;
        else if (const char *v = value("--profile-threads="))
            options().profileThreads = std::atoi(v);
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
}

// The folder of this program, which holds the host program and, in a
// build's output folder, the kit.
inline const std::string &ownFolder() {
    static const std::string folder = [] {
        char path[4096];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string self(path, n > 0 ? size_t(n) : 0);
        return self.substr(0, self.rfind('/'));
    }();
    return folder;
}

inline const std::string &kitFolder() {
    return options().kit.empty() ? ownFolder() : options().kit;
}

// ---- The files ----

// The folder the files are written to, removed at exit.
inline const std::string &folder() {
    static const std::string made = [] {
        char name[] = "/tmp/kvFreshDevelopXXXXXX";
        const char *d = mkdtemp(name);
        return d != nullptr ? std::string(d) : std::string();
    }();
    return made;
}

// The file of a name in the folder, written on first use.
inline std::string file(const std::string &name, const Bytes &bytes) {
    static std::map<std::string, std::string> written;
    const auto found = written.find(name);
    if (found != written.end()) return found->second;
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (written.empty())
        std::atexit([] {
            for (const auto &[n, f] : written) std::remove(f.c_str());
            std::remove(folder().c_str());
        });
    return written[name] = path;
}

// ---- One develop in a fresh process ----

// The busy cores of a stretch of the develop, in ms from its start.
struct Window {
    double from, to, busy;
};

struct Run {
    bool ok = false;
    double startMs = 0;                    // the launch to the develop's start
    double developMs = 0, developCpuMs = 0; // the develop
    double processMs = 0, processCpuMs = 0; // the launch to the exit, and the process's CPU
    double peakBytes = 0;                  // over the size at the develop's start
    double fileReadMs = 0, firstRowMs = 0; // from the develop's start
    std::vector<Window> windows;

    double meanBusy() const { return developMs > 0 ? developCpuMs / developMs : 0; }
    // The longest stretch after the file's read in which fewer than
    // threads - 2 cores were busy, over the develop's time.
    double idleStretch(int32_t threads) const {
        double longest = 0, run = 0;
        for (const Window &w : windows) {
            const double from = std::max(w.from, fileReadMs);
            if (w.to <= from) continue;
            if (w.busy < threads - 2.0)
                longest = std::max(longest, run += w.to - from);
            else
                run = 0;
        }
        return developMs > 0 ? longest / developMs : 0;
    }
};

// One side: the host program's arguments after its first, the kit folder
// (empty for LibRaw) and the develop threads (0: the variable unset, every
// core).
struct Side {
    std::vector<std::string> arguments;
    std::string kit;
    int32_t threads = 1;
};

inline Side kitSide(const std::string &kit, const std::string &path, int32_t threads,
                    int32_t scale = 4096) {
    return {{"kit", kit, path, std::to_string(scale)}, kit, threads};
}

inline Side libRawSide(const std::string &path, bool halfSize = false) {
    return {{"libraw", path, halfSize ? "1" : "0"}, "", 1};
}

inline int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The environment of the host program: this one's, with the develop
// threads, LibRaw's OpenMP on one thread and the kit folder as the host
// program's (where the develop library looks for the engines first).
inline std::vector<std::string> hostEnvironment(const Side &side) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        const std::string key = v.substr(0, v.find('='));
        if (key != "KV_DEVELOP_THREADS" && key != "OMP_NUM_THREADS" &&
            key != "KV_HOST_PROGRAM_DIR" && key != "KV_HOST_PROGRAM" && key != "KV_HIDE_MODULES")
            env.push_back(v);
    }
    env.push_back("OMP_NUM_THREADS=1");
    if (side.threads > 0) env.push_back("KV_DEVELOP_THREADS=" + std::to_string(side.threads));
    if (!side.kit.empty()) env.push_back("KV_HOST_PROGRAM_DIR=" + side.kit);
    return env;
}

// Runs the host program for the side and reads its figures.
inline Run run(const Side &side) {
    Run r;
    const std::string host = ownFolder() + "/developHost";
    std::vector<std::string> arguments = {host};
    arguments.insert(arguments.end(), side.arguments.begin(), side.arguments.end());
    const std::vector<std::string> env = hostEnvironment(side);
    std::vector<char *> argv, envp;
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t child = 0;
    const int64_t launch = monotonicNs();
    const int spawned = posix_spawn(&child, host.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fds[0]);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const int64_t reaped = monotonicNs();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    std::istringstream in(text);
    std::string word;
    long long start = 0, fileRead = 0, firstRow = 0, end = 0;
    in >> word >> start >> fileRead >> firstRow >> end >> r.developCpuMs >> r.peakBytes;
    if (!in || word != "develop" || end <= start) return r;
    const auto ms = [start](long long t) { return double(t - start) / 1e6; };
    const auto cpuMs = [](const timeval &t) { return double(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    r.startMs = double(start - launch) / 1e6;
    r.developMs = ms(end);
    r.processMs = double(reaped - launch) / 1e6;
    r.processCpuMs = cpuMs(usage.ru_utime) + cpuMs(usage.ru_stime);
    r.fileReadMs = ms(fileRead);
    r.firstRowMs = ms(firstRow);
    long long t0 = 0, c0 = 0, t = 0, c = 0;
    for (bool first = true; in >> t >> c; first = false, t0 = t, c0 = c)
        if (!first && t > t0) r.windows.push_back({ms(t0), ms(t), double(c - c0) / double(t - t0)});
    r.ok = true;
    return r;
}

// ---- The rows ----

// One engine's file of a benchmark, named as its rows are, with LibRaw's
// DNG of the same samples and the most its every core / one thread may be.
struct Engine {
    std::string name;
    std::function<const Bytes &(Mosaic)> file;
    std::string dngName; // files of one name are one file
    std::function<const Bytes &(Mosaic)> dng;
    double pixels;
    double everyTarget;
    // The serial decode of the plane alone on one thread, in ms, measured in
    // fresh processes of the benchmark itself; null where there is none.
    std::function<double(Mosaic, const std::string &path)> serialDecodeMs;
};

enum class Kind { OneThread, EveryCore, FirstEighth, OneThreadBefore, EveryCoreBefore };

// The figures the rows share: the targets, and LibRaw's cold one-thread
// develop of each DNG in this run (the median of a one_thread row), in ms,
// for the every-core rows after it.
struct Shared {
    scaling_table::Targets targets;
    std::map<std::string, double> libRawMs;
};

inline Shared &shared() {
    static Shared s;
    return s;
}

inline std::string kitFile(const Engine &engine, Mosaic mosaic) {
    return file(engine.name + "-" + noisy_mosaic::mosaicName(mosaic) + ".raw",
                engine.file(mosaic));
}

inline std::string dngFile(const Engine &engine, Mosaic mosaic) {
    return file(engine.dngName + "-" + noisy_mosaic::mosaicName(mosaic) + ".dng",
                engine.dng(mosaic));
}

inline std::chrono::nanoseconds fromMs(double ms) {
    return std::chrono::nanoseconds(int64_t(std::max(ms, 0.0) * 1e6));
}

template <class Figure> double medianOf(const std::vector<Run> &runs, Figure figure) {
    std::vector<double> v;
    for (const Run &r : runs) v.push_back(figure(r));
    return side_by_side::median(v);
}

inline void coldRow(benchmark::State &state, const Engine &engine, Mosaic mosaic, Kind kind) {
    const std::string mosaicName = noisy_mosaic::mosaicName(mosaic);
    const std::string path = kitFile(engine, mosaic);
    const std::string &kit = kitFolder(), &before = options().before;
    const std::string cold = "cold: " + engine.name + " " + mosaicName;
    char target[16];
    std::snprintf(target, sizeof target, "%.2g", engine.everyTarget);
    Side a, b;
    std::string name;
    switch (kind) {
    case Kind::OneThread:
        a = kitSide(kit, path, 1);
        b = libRawSide(dngFile(engine, mosaic));
        name = cold + ", one thread / LibRaw";
        break;
    case Kind::EveryCore:
        a = kitSide(kit, path, 0);
        b = kitSide(kit, path, 1);
        name = cold + ", every core / one thread (" + target + ")";
        break;
    case Kind::FirstEighth:
        a = kitSide(kit, path, 0, 512);
        b = libRawSide(dngFile(engine, mosaic), true);
        name = cold + ", first 1/8, every core / LibRaw half size (0.5)";
        break;
    case Kind::OneThreadBefore:
        a = kitSide(kit, path, 1);
        b = kitSide(before, path, 1);
        name = cold + ", one thread / the kit before (1.0)";
        break;
    case Kind::EveryCoreBefore:
        a = kitSide(kit, path, 0);
        b = kitSide(before, path, 0);
        name = cold + ", every core / the kit before (1.0)";
        break;
    }
    side_by_side::Pairs pairs;
    std::vector<Run> as, bs;
    bool failed = false;
    for (auto _ : state) {
        Run ra, rb;
        side_by_side::inTurn(pairs, [&] { ra = run(a); }, [&] { rb = run(b); });
        failed |= !ra.ok || !rb.ok;
        pairs.add(fromMs(ra.developMs), fromMs(rb.developMs));
        pairs.addCpu(ra.developCpuMs, rb.developCpuMs);
        as.push_back(ra);
        bs.push_back(rb);
    }
    // A failed side's pairs are no figures: reported, they would read as a
    // develop of no time.
    if (failed) {
        state.SkipWithError("a side failed");
        return;
    }
    if (kind == Kind::OneThread) {
        const double libRawTarget = shared().targets.oneOverLibRaw;
        std::snprintf(target, sizeof target, " (%.2g)", libRawTarget);
        name += target;
    }
    pairs.report(state, name);
    const int32_t threads = every_core::threads();
    const bool everyCoreSide = kind != Kind::OneThread && kind != Kind::OneThreadBefore;
    const double busy = medianOf(as, [](const Run &r) { return r.meanBusy(); });
    const double idle = medianOf(as, [threads](const Run &r) { return r.idleStretch(threads); });
    const double start = medianOf(as, [](const Run &r) { return r.startMs; });
    state.counters["threads"] = everyCoreSide ? threads : 1;
    state.counters["kit_peak_MiB"] = medianOf(as, [](const Run &r) { return r.peakBytes; }) /
                                     scaling_table::kMiB;
    state.counters["ref_peak_MiB"] = medianOf(bs, [](const Run &r) { return r.peakBytes; }) /
                                     scaling_table::kMiB;
    state.counters["start_ms"] = start;
    if (everyCoreSide) {
        state.counters["busy_cores"] = busy;
        state.counters["idle_stretch"] = idle;
    }
    if (kind == Kind::FirstEighth) return;
    scaling_table::Row &row = scaling_table::row(engine.name, mosaic);
    row.fileBitsPerPixel = double(engine.file(mosaic).size()) * 8 / engine.pixels;
    row.everyTarget = engine.everyTarget;
    const double ratio = scaling_table::medianRatio(name);
    switch (kind) {
    case Kind::OneThread:
        row.oneOverLibRaw = ratio;
        row.peakLibRaw = medianOf(bs, [](const Run &r) { return r.peakBytes; });
        shared().libRawMs[engine.dngName + mosaicName] = pairs.referenceMedianMs();
        return;
    case Kind::OneThreadBefore:
        row.oneOverBefore = ratio;
        return;
    case Kind::EveryCoreBefore:
        row.everyOverBefore = ratio;
        return;
    default:
        break;
    }
    row.threads = threads;
    row.everyOverOne = ratio;
    std::vector<double> process;
    for (size_t i = 0; i < as.size(); ++i) process.push_back(as[i].processMs / bs[i].processMs);
    row.processEveryOverOne = side_by_side::median(process);
    row.cpuEveryOverOne = pairs.kitCpuMedianMs() / pairs.referenceCpuMedianMs();
    row.busyCores = busy;
    row.idleStretch = idle;
    row.startMs = start;
    row.peakOne = medianOf(bs, [](const Run &r) { return r.peakBytes; });
    row.peakEvery = medianOf(as, [](const Run &r) { return r.peakBytes; });
    row.everyCoreMs = pairs.kitMedianMs();
    const auto libRaw = shared().libRawMs.find(engine.dngName + mosaicName);
    if (libRaw != shared().libRawMs.end() && libRaw->second > 0)
        row.everyOverLibRaw = pairs.kitMedianMs() / libRaw->second;
    if (engine.serialDecodeMs) row.decodeMs = engine.serialDecodeMs(mosaic, path);
}

// The peak of one develop on 1, 2, 3, 4 threads and every core, the median
// of three fresh processes each.
inline void memoryRow(benchmark::State &state, const Engine &engine, Mosaic mosaic) {
    const std::string path = kitFile(engine, mosaic);
    std::vector<int> counts = {1, 2, 3, 4};
    counts.erase(std::remove_if(counts.begin(), counts.end(),
                                [](int t) { return t >= every_core::threads(); }),
                 counts.end());
    counts.push_back(every_core::threads());
    std::vector<std::pair<int, double>> peaks;
    for (auto _ : state)
        for (const int threads : counts) {
            std::vector<Run> runs;
            for (int i = 0; i < 3; ++i) runs.push_back(run(kitSide(kitFolder(), path, threads)));
            if (std::any_of(runs.begin(), runs.end(), [](const Run &r) { return !r.ok; })) {
                state.SkipWithError("a develop failed");
                return;
            }
            peaks.emplace_back(threads, medianOf(runs, [](const Run &r) { return r.peakBytes; }));
            state.counters[std::to_string(threads) + "T_MiB"] =
                peaks.back().second / scaling_table::kMiB;
        }
    scaling_table::peaksByThreads().emplace_back(
        engine.name + ", " + noisy_mosaic::mosaicName(mosaic), peaks);
}

inline std::string rowName(const Engine &engine, Mosaic mosaic, const char *kind) {
    return "BM_ColdDevelop/" + engine.name + "/" + noisy_mosaic::mosaicName(mosaic) + "/" + kind;
}

inline void registerRow(const Engine &engine, Mosaic mosaic, Kind kind, const char *name) {
    benchmark::RegisterBenchmark(rowName(engine, mosaic, name).c_str(),
                                 [&engine, mosaic, kind](benchmark::State &state) {
                                     coldRow(state, engine, mosaic, kind);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(side_by_side::kMinPairs);
}

// Every engine's rows on each mosaic, under the targets.
inline void registerRows(const std::vector<Engine> &engines,
                         const scaling_table::Targets &targets) {
    shared().targets = targets;
    for (const Engine &engine : engines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics) {
            registerRow(engine, mosaic, Kind::OneThread, "one_thread");
            registerRow(engine, mosaic, Kind::EveryCore, "every_core");
            if (!options().before.empty()) {
                registerRow(engine, mosaic, Kind::OneThreadBefore, "one_thread_before");
                registerRow(engine, mosaic, Kind::EveryCoreBefore, "every_core_before");
            }
            benchmark::RegisterBenchmark(rowName(engine, mosaic, "memory_by_threads").c_str(),
                                         [&engine, mosaic](benchmark::State &state) {
                                             memoryRow(state, engine, mosaic);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
}

// ---- The busy-core profile ----

// Prints the busy cores of every 10 ms of one develop of the file named
// by --busy-profile (<engine>/<mosaic>) on every core or on
// --profile-threads; 0, or 1 when there is no such file or its develop
// failed.
inline int printProfile(const std::vector<Engine> &engines) {
    const std::string wanted = options().profile;
    for (const Engine &engine : engines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics) {
            if (wanted != engine.name + "/" + noisy_mosaic::mosaicName(mosaic)) continue;
            const int32_t threads =
                options().profileThreads > 0 ? options().profileThreads : every_core::threads();
            const Run r = run(kitSide(kitFolder(), kitFile(engine, mosaic),
                                      options().profileThreads > 0 ? threads : 0));
            if (!r.ok) {
                std::fprintf(stderr, "the develop of %s failed\n", wanted.c_str());
                return 1;
            }
            std::printf("busy cores of one develop of %s %s on %d threads (kit %s)\n",
                        engine.name.c_str(), noisy_mosaic::mosaicName(mosaic), threads,
                        kitFolder().c_str());
            std::printf("  process start %.1f ms; develop %.1f ms, CPU %.1f ms, %.2f cores busy "
                        "on the mean; file read at %.1f ms, first row at %.1f ms; the longest "
                        "stretch after the file's read with more than two cores idle %.2f of "
                        "the develop; the whole process %.1f ms, CPU %.1f ms; peak %.1f MiB\n",
                        r.startMs, r.developMs, r.developCpuMs, r.meanBusy(), r.fileReadMs,
                        r.firstRowMs, r.idleStretch(threads), r.processMs, r.processCpuMs,
                        r.peakBytes / scaling_table::kMiB);
            std::printf("  %8s %8s\n", "from ms", "busy");
            for (const Window &w : r.windows) {
                const char *mark = w.from <= r.fileReadMs && r.fileReadMs < w.to ? " file read"
                                   : w.from <= r.firstRowMs && r.firstRowMs < w.to
                                       ? " first row"
                                       : "";
                std::printf("  %8.1f %8.2f |%-*s|%s\n", w.from, w.busy, 4 * threads,
                            std::string(size_t(std::clamp(w.busy * 4 + 0.5, 0.0, 4.0 * threads)),
                                        '#')
                                .c_str(),
                            mark);
            }
            return 0;
        }
    std::fprintf(stderr, "no file %s: give <engine>/<mosaic>, as the rows name them\n",
                 wanted.c_str());
    return 1;
}

} // namespace fresh_develop

#endif
