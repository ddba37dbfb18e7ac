// The older engines' whole develops, each from its file into a discarding
// stream at full size in 8 bits: JC1, JC2 and JA1 on TRW files of a
// 3072 x 2048 mosaic, JB1 on a TR2 file of its second model (4082 x 2720);
// beside LibRaw (a black box through its public API, benchmark only) on a
// DNG of the same mosaic. Every engine runs on its file of each mosaic
// (olderFiles.h, 12 bits): the smooth synthetic one and the noisy
// camera-like one (noisyMosaic.h); the rows are named by engine and mosaic
// (BM_EveryCore/JB1/noisy), so that one engine's or one file's rows run
// alone under a filter (--benchmark_filter=JB1/noisy).
//
// - BM_OneThread: each engine on one thread against LibRaw's one-thread
//   unpack() plus dcraw_process() with AHD. Target: at most 0.45. Two
//   rows, printed apart:
//   cold: both sides start from nothing in every pair: the kit makes a raw
//     object of the file, develops and disposes of it; LibRaw a new
//     instance that opens, unpacks and develops the file and is deleted.
//     Each side allocates and first touches all of its memory.
//   warm: both sides develop again what they have open, after one develop
//     untimed, neither decoding the sensor data again: the kit its raw
//     object in the scaled mode at scale 4096, which keeps the decoded
//     plane (its rows are checked to be the full-size mode's, byte for
//     byte), LibRaw dcraw_process() of the raw it unpacked.
// - BM_EveryCore: each engine's cold develop on every core against its own
//   one-thread cold develop, the two timed in turn within each pair (target
//   at most 0.3), with the CPU time of every thread of each.
// - The peak memory of one cold develop of each engine and mosaic at one
//   thread and on every core over its process baseline, measured in a
//   child process before anything runs (target: at most 2 bytes a pixel
//   plus 64 MiB, plus 8 MiB for each further thread), and LibRaw's beside
//   them.
// Every row has at least seven pairs, the sides taking turns at going
// first; the table gives the minimum and median of the per-pair ratios. A
// last table gives per engine and file, from the cold rows: the file's
// bits a pixel, every core / one thread (wall; target at most 0.3), the
// CPU ratio (CPU time of every core / one thread's; at most 1.25), the
// peak memory of each further worker ((peak on N threads - peak on one) /
// (N - 1); at most 8 MiB), one thread / LibRaw (at most 0.45), every core
// against LibRaw's one thread, and the peaks.
//
// LibRaw's OpenMP runtime gets OMP_NUM_THREADS=1 before the process starts
// (the program starts itself again when it is not set). The kit's threads
// come from KV_DEVELOP_THREADS, set here before each develop.
#include "JA1/ja1Develop.h"
#include "JB1/jb1Develop.h"
#include "JC1/jc1Develop.h"
#include "JC2/jc2Develop.h"
#include "core/nodeBands.h"
#include "deImg.h"
#include "discardingStream.h"
#include "everyCore.h"
#include "noisyMosaic.h"
#include "olderFiles.h"
#include "peakMemory.h"
#include "scalingTable.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixtures::Bytes;
using noisy_mosaic::Mosaic;
using side_by_side::Clock;

// ---- The engines ----

// One older engine behind a common face: its file of each mosaic, LibRaw's
// DNG of the same samples, and its raw object's life.
struct Engine {
    const char *name;
    const Bytes &(*file)(Mosaic);
    const Bytes &(*dng)(Mosaic);
    double pixels;
    void *(*create)(kvlStream *source); // null when the file is refused
    int32_t (*develop)(void *object, uint32_t sizeMode, kvlStream *target);
    void (*dispose)(void *object);
};

const EngineRegionOld &wholeImage() {
    static const EngineRegionOld region = [] {
        EngineRegionOld r{};
        r.scale = 4096;
        return r;
    }();
    return region;
}

constexpr double kTrwPixels = double(older_files::kWidth) * older_files::kHeight;
constexpr double kJb1Pixels = double(older_files::kJb1Width) * older_files::kJb1Lines;

const Engine kEngines[] = {
    {"JC1", older_files::trwFile, older_files::dng, kTrwPixels,
     [](kvlStream *source) -> void * {
         kv::img::jc1::RawRecord *object = nullptr;
         return kv::img::jc1::CreateJC1RawObject(source, &object).ok() ? object : nullptr;
     },
     [](void *object, uint32_t sizeMode, kvlStream *target) -> int32_t {
         static older_tests::Jc1Develop d = older_tests::jc1Develop();
         return kv::img::jc1::DevelopJC1(static_cast<kv::img::jc1::RawRecord *>(object), sizeMode,
                                         4, &d.params, target, wholeImage(), nullptr, 0)
             .number();
     },
     [](void *object) {
         (void)kv::img::jc1::DisposeJC1RawObject(static_cast<kv::img::jc1::RawRecord *>(object));
     }},
    {"JC2", older_files::jc2TrwFile, older_files::dng, kTrwPixels,
     [](kvlStream *source) -> void * {
         kv::img::jc2::RawRecord *object = nullptr;
         return kv::img::jc2::CreateJC2RawObject(source, &object).ok() ? object : nullptr;
     },
     [](void *object, uint32_t sizeMode, kvlStream *target) -> int32_t {
         EngineDevParamsJC2 params{};
         return kv::img::jc2::DevelopJC2(static_cast<kv::img::jc2::RawRecord *>(object), sizeMode,
                                         4, &params, target, wholeImage(), nullptr, 0)
             .number();
     },
     [](void *object) {
         (void)kv::img::jc2::DisposeJC2RawObject(static_cast<kv::img::jc2::RawRecord *>(object));
     }},
    {"JA1", older_files::ja1TrwFile, older_files::dng, kTrwPixels,
     [](kvlStream *source) -> void * {
         kv::img::ja1::RawRecord *object = nullptr;
         return kv::img::ja1::CreateJA1RawObject(source, &object).ok() ? object : nullptr;
     },
     [](void *object, uint32_t sizeMode, kvlStream *target) -> int32_t {
         return kv::img::ja1::DevelopJA1(static_cast<kv::img::ja1::RawRecord *>(object), sizeMode,
                                         4, nullptr, target, wholeImage())
             .number();
     },
     [](void *object) {
         (void)kv::img::ja1::DisposeJA1RawObject(static_cast<kv::img::ja1::RawRecord *>(object));
     }},
    {"JB1", older_files::jb1File, older_files::jb1Dng, kJb1Pixels,
     [](kvlStream *source) -> void * {
         kv::img::jb1::Jb1RawRecord *object = nullptr;
         return kv::img::jb1::CreateJB1RawObject(source, &object).ok() ? object : nullptr;
     },
     [](void *object, uint32_t sizeMode, kvlStream *target) -> int32_t {
         return kv::img::jb1::DevelopJB1(static_cast<kv::img::jb1::Jb1RawRecord *>(object), nullptr,
                                         sizeMode, 4, nullptr, target, wholeImage())
             .number();
     },
     [](void *object) {
         (void)kv::img::jb1::DisposeJB1RawObject(static_cast<kv::img::jb1::Jb1RawRecord *>(object));
     }},
};

using bench_streams::discardingStream;

// An engine's raw object of its file, over a stream borrowing the file.
class Kit {
public:
    Kit(const Engine &engine, Mosaic mosaic) : engine_(engine) {
        const Bytes &file = engine.file(mosaic);
        source_ = kvlCreateBorrowedMemStream(uint32_t(file.size()),
                                             const_cast<uint8_t *>(file.data()), 1, nullptr);
        if (source_ != nullptr) object_ = engine.create(source_);
    }
    ~Kit() {
        if (object_ != nullptr) engine_.dispose(object_);
        if (source_ != nullptr) kvlDisposeMemStream(source_, 0);
    }
    Kit(const Kit &) = delete;
    Kit &operator=(const Kit &) = delete;
    bool develop(uint32_t sizeMode = DEIMG_SIZE_FULL) { return develop(sizeMode, &target_); }
    bool develop(uint32_t sizeMode, kvlStream *target) {
        return object_ != nullptr && engine_.develop(object_, sizeMode, target) == 0;
    }

private:
    const Engine &engine_;
    kvlStream *source_ = nullptr;
    void *object_ = nullptr;
    kvlStream target_ = discardingStream();
};

// A cold develop: a raw object made, developed and disposed of.
bool coldDevelop(const Engine &engine, Mosaic mosaic) { return Kit(engine, mosaic).develop(); }

// A warm develop asks for the whole image in the scaled mode at scale
// 4096: the mode in which the raw object keeps its decoded plane for the
// develops after it, as LibRaw keeps its unpacked raw. The full-size mode
// keeps nothing and decodes the sensor data again every time.
constexpr uint32_t kWarmSizeMode = DEIMG_SIZE_SCALED;

// The rows of a develop in the given mode, in one block.
bool developedBytes(Kit &kit, uint32_t sizeMode, std::vector<uint8_t> *bytes) {
    kvlStream s = discardingStream();
    s.context = bytes;
    s.Write = [](void *context, const void *buffer, uint32_t *length, int32_t *err) {
        const auto *b = static_cast<const uint8_t *>(buffer);
        static_cast<std::vector<uint8_t> *>(context)->insert(
            static_cast<std::vector<uint8_t> *>(context)->end(), b, b + *length);
        *err = 0;
    };
    return kit.develop(sizeMode, &s);
}

// Whether the warm mode's rows are the full-size mode's, byte for byte.
bool warmModeDevelopsAlike(const Engine &engine, Mosaic mosaic) {
    Kit kit(engine, mosaic);
    std::vector<uint8_t> full, warm;
    return developedBytes(kit, DEIMG_SIZE_FULL, &full) &&
           developedBytes(kit, kWarmSizeMode, &warm) && !full.empty() && full == warm;
}

using every_core::useDevelopThreads;

// ---- LibRaw ----

struct LibRawPeer {
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    bool open(const Bytes &file) {
        raw->recycle();
        raw->imgdata.params.user_qual = 3; // AHD
        return raw->open_buffer(const_cast<uint8_t *>(file.data()), file.size()) == LIBRAW_SUCCESS;
    }
    bool unpack() { return raw->unpack() == LIBRAW_SUCCESS; }
    bool process() { return raw->dcraw_process() == LIBRAW_SUCCESS; }
    // From nothing: a new instance that opens, unpacks and develops.
    static bool cold(const Bytes &file) {
        LibRawPeer peer;
        return peer.open(file) && peer.unpack() && peer.process();
    }
};

// ---- One thread beside LibRaw ----

// LibRaw's cold develop of each DNG in this run, in ms (the median of a
// cold one-thread row), for the every-core rows after it.
std::map<const Bytes *, double> &coldLibRawMs() {
    static std::map<const Bytes *, double> table;
    return table;
}

// The engine's row of the closing table, with its file's size.
scaling_table::Row &tableRow(const Engine &engine, Mosaic mosaic) {
    scaling_table::Row &row = scaling_table::row(engine.name, mosaic);
    row.fileBitsPerPixel = double(engine.file(mosaic).size()) * 8 / engine.pixels;
    return row;
}

void BM_OneThread(benchmark::State &state, const Engine *engine, Mosaic mosaic, bool warm) {
    (void)useDevelopThreads(false);
    const Bytes &dng = engine->dng(mosaic);
    Kit kit(*engine, mosaic);
    LibRawPeer peer;
    if (!kit.develop(warm ? kWarmSizeMode : DEIMG_SIZE_FULL) || !peer.open(dng) || !peer.unpack() ||
        !peer.process()) {
        state.SkipWithError("a side cannot develop the file");
        return;
    }
    if (warm && !warmModeDevelopsAlike(*engine, mosaic)) {
        state.SkipWithError("the warm mode's rows differ from the full-size mode's");
        return;
    }
    bool failed = false;
    const auto kitSide = [&] {
        failed |= !(warm ? kit.develop(kWarmSizeMode) : coldDevelop(*engine, mosaic));
    };
    const auto libRawSide = [&] { failed |= !(warm ? peer.process() : LibRawPeer::cold(dng)); };
    side_by_side::Pairs pairs;
    for (auto _ : state) pairs.time(kitSide, libRawSide);
    if (failed) {
        state.SkipWithError("a develop failed");
        return;
    }
    state.counters["kit_ns_per_pixel"] = pairs.kitMedianMs() * 1e6 / engine->pixels;
    const std::string name =
        std::string(warm ? "warm: " : "cold: ") + engine->name + " " +
        noisy_mosaic::mosaicName(mosaic) +
        (warm ? ", one thread / LibRaw AHD (0.45)" : ", one thread / LibRaw (0.45)");
    pairs.report(state, name);
    if (warm) return;
    tableRow(*engine, mosaic).oneOverLibRaw = scaling_table::medianRatio(name);
    coldLibRawMs()[&dng] = pairs.referenceMedianMs();
}

// ---- Every core beside one thread ----

// The peak resident size of one cold develop over the process's size
// before it, in a child process, the allocator's free memory given back to
// the system first (the files' making leaves resident blocks a develop
// would otherwise reuse unseen) and the peak started afresh from there (the
// child's peak is the parent's size before the trim otherwise, above any
// develop's that stays below it).
double developPeak(const Engine &engine, Mosaic mosaic) {
    return peak_memory::peakOverBaseline([&engine, mosaic](double *delta) {
        malloc_trim(0);
        peak_memory::restartPeak();
        const long before = peak_memory::statusKb("VmRSS:");
        if (!coldDevelop(engine, mosaic)) return false;
        *delta = double(peak_memory::statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
}

void BM_EveryCore(benchmark::State &state, const Engine *engine, Mosaic mosaic) {
    if (!coldDevelop(*engine, mosaic)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    int32_t threads = 1;
    bool failed = false;
    const auto side = [&](bool allCores) {
        return [&, allCores] {
            const int32_t t = useDevelopThreads(allCores);
            if (allCores) threads = t;
            failed |= !coldDevelop(*engine, mosaic);
        };
    };
    side_by_side::Pairs pairs;
    for (auto _ : state) pairs.time(side(true), side(false));
    (void)useDevelopThreads(false);
    if (failed) {
        state.SkipWithError("a develop failed");
        return;
    }
    state.counters["threads"] = threads;
    const std::string name = std::string("cold: ") + engine->name + " " +
                             noisy_mosaic::mosaicName(mosaic) + ", every core / one thread (0.3)";
    pairs.report(state, name);
    scaling_table::Row &row = tableRow(*engine, mosaic);
    row.threads = threads;
    row.everyOverOne = scaling_table::medianRatio(name);
    row.cpuEveryOverOne = pairs.kitCpuMedianMs() / pairs.referenceCpuMedianMs();
    row.everyCoreMs = pairs.kitMedianMs();
    const auto libRaw = coldLibRawMs().find(&engine->dng(mosaic));
    if (libRaw != coldLibRawMs().end() && libRaw->second > 0)
        row.everyOverLibRaw = pairs.kitMedianMs() / libRaw->second;
}

// The peak memory of one cold develop of each engine and mosaic on one
// thread and on every core, measured before anything else has run in this
// process (the allocator would otherwise hand the child memory the parent
// has touched); kept for the table at the end.
void printPeakMemory() {
    std::printf("\npeak memory of one develop over the process baseline (a child process each)\n");
    for (const Engine &engine : kEngines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics) {
            scaling_table::Row &row = scaling_table::row(engine.name, mosaic);
            for (const bool allCores : {false, true}) {
                const int32_t threads = useDevelopThreads(allCores);
                const double peak = developPeak(engine, mosaic);
                // A failed develop has no peak: the table leaves it blank.
                (allCores ? row.peakEvery : row.peakOne) = peak < 0 ? scaling_table::kNone : peak;
                const double limit = 2.0 * engine.pixels + (64.0 + 8.0 * (threads - 1)) * 1048576.0;
                std::printf("  %s %-6s %2d thread%s %7.1f MiB (%.2f bytes a pixel; target at most "
                            "%.1f MiB)\n",
                            engine.name, noisy_mosaic::mosaicName(mosaic), threads,
                            threads == 1 ? " " : "s", peak / 1048576.0, peak / engine.pixels,
                            limit / 1048576.0);
            }
        }
    (void)useDevelopThreads(false);
    const double libRawPeak = peak_memory::peakOverBaseline([](double *delta) {
        malloc_trim(0);
        peak_memory::restartPeak();
        const long before = peak_memory::statusKb("VmRSS:");
        if (!LibRawPeer::cold(older_files::dng())) return false;
        *delta = double(peak_memory::statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
    std::printf("  LibRaw, 3072 x 2048, one thread %7.1f MiB (%.2f bytes a pixel)\n",
                libRawPeak / 1048576.0, libRawPeak / kTrwPixels);
}

void registerBenchmarks() {
    for (const Engine &engine : kEngines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics) {
            const std::string row =
                std::string(engine.name) + "/" + noisy_mosaic::mosaicName(mosaic);
            for (const bool warm : {false, true})
                benchmark::RegisterBenchmark(
                    ("BM_OneThread/" + row + (warm ? "/warm" : "/cold")).c_str(), BM_OneThread,
                    &engine, mosaic, warm)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(side_by_side::kMinPairs);
            benchmark::RegisterBenchmark(("BM_EveryCore/" + row).c_str(), BM_EveryCore, &engine,
                                         mosaic)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(side_by_side::kMinPairs);
        }
}

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    for (const Engine &engine : kEngines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics) {
            (void)engine.file(mosaic); // the files, made before anything is timed
            (void)engine.dng(mosaic);
        }
    printPeakMemory();
    registerBenchmarks();
    const int result = side_by_side::runAndPrintRatios(argc, argv, "kit time / reference time");
    scaling_table::print("cold develops of the older engines, per file (every core: " +
                             std::to_string(every_core::threads()) + " threads)",
                         {0.3, 1.25, 8.0, 0.45, 0});
    return result;
}
