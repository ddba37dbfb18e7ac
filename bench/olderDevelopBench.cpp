// The older engines' whole develops, each from its file into a discarding
// stream at full size in 8 bits: JC1, JC2 and JA1 on TRW files of a
// 3072 x 2048 mosaic, JC2 and JA1 also of a 5472 x 3648 one (20
// megapixels; the rows "JC2-20MP", "JA1-20MP"), JB1 on a TR2 file of its
// second model (4082 x 2720); beside LibRaw (a black box through its
// public API, benchmark only) on a DNG of the same mosaic. Every engine
// runs on its file of each mosaic (olderFiles.h, 12 bits): the smooth
// synthetic one and the noisy camera-like one (noisyMosaic.h); the rows are
// named by engine and mosaic (BM_ColdDevelop/JB1/noisy/every_core), so that
// one engine's or one file's rows run alone under a filter
// (--benchmark_filter=JB1/noisy).
//
// - BM_ColdDevelop (freshDevelop.h): whole develops as a host runs them,
//   each in a fresh process through the develop library: on one thread
//   against LibRaw's one-thread unpack() plus dcraw_process() with AHD
//   (target at most 0.45), on every core against the engine's own one
//   thread (at most 0.35 for the 20-megapixel files and JB1's, 0.4 for the
//   3072 x 2048 ones, whose start weighs more) with the CPU time of each (at
//   most 1.5 times one thread's) and the busy cores over the develop, the
//   peak memory by thread count, and against the kit before when one is
//   given (--before=<folder>). The closing tables come from these rows.
// - BM_WarmDevelop: both sides develop again what they have open, in this
//   process, after one develop untimed, neither decoding the sensor data
//   again: the kit its raw object in the scaled mode at scale 4096, which
//   keeps the decoded plane (its rows are checked to be the full-size
//   mode's, byte for byte), LibRaw dcraw_process() of the raw it unpacked.
//   Target: at most 0.45.
// Every row has at least seven pairs, the sides taking turns at going
// first; the table gives the minimum and median of the per-pair ratios.
//
// LibRaw's OpenMP runtime gets OMP_NUM_THREADS=1 before the process starts
// (the program starts itself again when it is not set). The kit's threads
// come from KV_DEVELOP_THREADS, set here before each develop.
#include "JA1/ja1Develop.h"
#include "JB1/jb1Develop.h"
#include "JC1/jc1Develop.h"
#include "JC2/jc2Develop.h"
#include "deImg.h"
#include "discardingStream.h"
#include "everyCore.h"
#include "freshDevelop.h"
#include "noisyMosaic.h"
#include "olderFiles.h"
#include "scalingTable.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using noisy_mosaic::Mosaic;
using older_files::kSixMp;
using older_files::kTwentyMp;

// ---- The engines in this process ----

// One older engine behind a common face: its file of each mosaic (3072 x
// 2048; JB1's own), LibRaw's DNG of the same samples, and its raw object's
// life.
struct Engine {
    const char *name;
    const Bytes &(*file)(Mosaic);
    const Bytes &(*dng)(Mosaic);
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

const Bytes &sixMpDng(Mosaic mosaic) { return older_files::dng(mosaic, kSixMp); }
const Bytes &jc2SixMp(Mosaic mosaic) { return older_files::jc2File(mosaic, kSixMp); }
const Bytes &ja1SixMp(Mosaic mosaic) { return older_files::ja1File(mosaic, kSixMp); }

const Engine kEngines[] = {
    {"JC1", older_files::jc1File, sixMpDng,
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
    {"JC2", jc2SixMp, sixMpDng,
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
    {"JA1", ja1SixMp, sixMpDng,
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
    {"JB1", older_files::jb1File, older_files::jb1Dng,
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
    bool develop(uint32_t sizeMode) { return develop(sizeMode, &target_); }
    bool develop(uint32_t sizeMode, kvlStream *target) {
        return object_ != nullptr && engine_.develop(object_, sizeMode, target) == 0;
    }

private:
    const Engine &engine_;
    kvlStream *source_ = nullptr;
    void *object_ = nullptr;
    kvlStream target_ = discardingStream();
};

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
};

// ---- Warm: one thread beside LibRaw, in this process ----

void BM_WarmDevelop(benchmark::State &state, const Engine *engine, Mosaic mosaic) {
    (void)every_core::useDevelopThreads(false);
    const Bytes &dng = engine->dng(mosaic);
    Kit kit(*engine, mosaic);
    LibRawPeer peer;
    if (!kit.develop(kWarmSizeMode) || !peer.open(dng) || !peer.unpack() || !peer.process()) {
        state.SkipWithError("a side cannot develop the file");
        return;
    }
    if (!warmModeDevelopsAlike(*engine, mosaic)) {
        state.SkipWithError("the warm mode's rows differ from the full-size mode's");
        return;
    }
    bool failed = false;
    side_by_side::Pairs pairs;
    for (auto _ : state)
        pairs.time([&] { failed |= !kit.develop(kWarmSizeMode); },
                   [&] { failed |= !peer.process(); });
    if (failed) {
        state.SkipWithError("a develop failed");
        return;
    }
    pairs.report(state, std::string("warm: ") + engine->name + " " +
                            noisy_mosaic::mosaicName(mosaic) +
                            ", one thread / LibRaw AHD (0.45)");
}

void registerWarmRows() {
    for (const Engine &engine : kEngines)
        for (const Mosaic mosaic : noisy_mosaic::kMosaics)
            benchmark::RegisterBenchmark((std::string("BM_WarmDevelop/") + engine.name + "/" +
                                          noisy_mosaic::mosaicName(mosaic))
                                             .c_str(),
                                         BM_WarmDevelop, &engine, mosaic)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(side_by_side::kMinPairs);
}

// ---- Cold: whole develops in fresh processes ----

const std::vector<fresh_develop::Engine> &coldEngines() {
    using older_files::Frame;
    const auto trw = [](const char *name, const Bytes &(*file)(Mosaic, Frame), Frame frame,
                        double target) {
        return fresh_develop::Engine{
            name,
            [file, frame](Mosaic m) -> const Bytes & { return file(m, frame); },
            "older-" + std::to_string(frame.width),
            [frame](Mosaic m) -> const Bytes & { return older_files::dng(m, frame); },
            frame.pixels(),
            target,
            nullptr};
    };
    static const std::vector<fresh_develop::Engine> engines = {
        {"JC1", older_files::jc1File, "older-3072", sixMpDng, kSixMp.pixels(), 0.4, nullptr},
        trw("JC2", older_files::jc2File, kSixMp, 0.4),
        trw("JC2-20MP", older_files::jc2File, kTwentyMp, 0.35),
        trw("JA1", older_files::ja1File, kSixMp, 0.4),
        trw("JA1-20MP", older_files::ja1File, kTwentyMp, 0.35),
        {"JB1", older_files::jb1File, "jb1", older_files::jb1Dng,
         double(older_files::kJb1Width) * older_files::kJb1Lines, 0.35, nullptr},
    };
    return engines;
}

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    fresh_develop::takeOptions(&argc, argv);
    if (!fresh_develop::options().profile.empty())
        return fresh_develop::printProfile(coldEngines());
    fresh_develop::registerRows(coldEngines(), {"0.35/0.4", 1.5, 0, 8.0, 0.45, 0});
    registerWarmRows();
    const int result = side_by_side::runAndPrintRatios(argc, argv, "kit time / reference time");
    scaling_table::print("cold develops of the older engines, per file, each in a fresh process "
                         "(every core: " +
                             std::to_string(every_core::threads()) + " threads)",
                         fresh_develop::shared().targets);
    scaling_table::printPeaksByThreads(
        "peak memory of one develop over the process's baseline, by develop threads (a fresh "
        "process each, the median of three)");
    return result;
}
