// The core engines' whole develops of synthetic 20-megapixel (5472 x 3648)
// 14-bit TR2 files on one thread and on every core, side by side in the
// same run with LibRaw on one thread (a black box through its public API,
// benchmark only) on a DNG of the same samples, coded the same way (the
// decoder benchmark's DNG for the smooth samples).
//
// - BM_FullDevelop: the engine's decode (the raw plane's load, allocating
//   the plane as LibRaw's unpack allocates its image) plus its develop into
//   a discarding stream against LibRaw's unpack() plus dcraw_process() with
//   AHD interpolation, the engine's side one develop call that loads the
//   plane itself; each part is also timed and reported on its own. Targets: at
//   most 0.6 on one thread; on every core at most 0.2 and at least 4 times
//   faster than the engine's own one-thread develop.
// - BM_FirstEighth: a first 1/8-scale develop (decode included) against
//   LibRaw's half-size develop (half_size = 1, unpack() plus
//   dcraw_process()): target at most 0.5. BM_RepeatedEighth: a repeated 1/8
//   develop from the kept planes against the same LibRaw time: at most 0.05,
//   printed apart (a cached re-develop against an uncached one).
// - Peak memory of each side over its process baseline, measured in a child
//   process per side: the engine's target is 2 bytes a pixel plus 64 MiB on
//   one thread, plus 16 MiB for every further thread. Beside it the engine's
//   peak pinned to two processors, without KV_DEVELOP_THREADS (the threads
//   the processors allow) and with 1, 2, 8 and 64 threads.
// - BM_ColdDevelop (at the end of this file): the JE2, JE1, JF1, JD2 and
//   JD1 engines' first develop in a fresh process, each on its file of the
//   smooth samples and on one of the noisy camera-like mosaic
//   (noisyMosaic.h, 14 bits; LibRaw's DNG made from the same samples): on
//   one thread against LibRaw's first develop in a fresh process, and on
//   every core against the engine's own on one thread; and JE2's first 1/8
//   develop against LibRaw's half size. The rows in one process are
//   "warm:", these "cold:". A table at the end gives per engine and file,
//   from these rows: the file's bits a pixel, every core / one thread
//   (wall; target at most 0.2), the CPU ratio (CPU time of every core /
//   one thread's; at most 1.25), the peak memory of each further worker
//   ((peak on N threads - peak on one) / (N - 1); at most 8 MiB), one
//   thread / LibRaw (at most 0.5), every core / LibRaw (at most 0.07), the
//   peaks, and the serial decode of the plane alone with its share of the
//   develop on every core.
// Every pair is timed with the two sides taking turns at going first, at
// least seven pairs a row; the table gives the minimum and the median of
// the per-pair ratios, and each side's median wall and CPU time.
// - BM_Jf1Setup: the JF1 engine's set-up of a develop of a 20-megapixel file
//   (its raw information read, the records filed and unpacked, the develop
//   record resolved and the pipeline parameters built) against the JE2 full
//   develop (decode and develop) of the same run: target at most 0.01.
// - BM_Jd2FullDevelop: the JD2 engine's decode plus develop of a synthetic
//   20-megapixel JD2 file against LibRaw's unpack() plus dcraw_process()
//   with AHD (target at most 1.0) and against BM_FullDevelop's JE2 full
//   develop of the same run (at most 1.1). BM_Jd2FirstEighth: its first 1/8
//   develop against JE2's first 1/8 develop, both in each iteration (at most
//   1.1), with the ratio to LibRaw's half size printed beside it.
// - BM_Jf1WhiteBalance: the JF1 engine's white balance and colour
//   calculation for every white-balance mode, with an external LookSet
//   record, against the same JE2 full develop: target at most 0.01 for all
//   of them together.
// - BM_Jd2DevelopSetup: the JD2 engine's set-up of one develop (storing the
//   file's record 68 or, for a file without one, taking the built-in
//   default, unpacking it and building the pipeline parameter block), with
//   the file's record and with the default, against BM_FullDevelop's JE2
//   full develop of the 20-megapixel file in the same run: target at most
//   0.01. Nothing of the set-up depends on the pixel count.
// - BM_JdWhiteBalance: the JD white-balance calculator and colour tables
//   for every white-balance mode of one develop (as shot, click, every
//   preset, a colour temperature, handed-in gains, each with shifts on both
//   axes, and the colour tables loaded and looked up each time) against
//   the same JE2 full develop: the whole set at most 0.01.
// - BM_Jf1FullDevelop: the JF1 engine's decode plus develop of the
//   20-megapixel JF1 file with a 3D table in use against LibRaw's unpack()
//   plus dcraw_process() with AHD (target at most 1.0) and against the JE2
//   engine's full develop of its file of the same size, timed in the same
//   iterations (at most 1.1), with the peak memory of one such develop.
//
// LibRaw's OpenMP runtime gets OMP_NUM_THREADS=1 before the process starts
// (the program starts itself again when it is not set). The peak memory
// printed at the start is left out of a run of chosen rows
// (--benchmark_filter).
#include "JD2/jd2CamParams.h"
#include "JD2/jd2Records.h"
#include "JF1/jf1ColorCalc.h"
#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Params.h"
#include "JF1/jf1Records.h"
#include "core/engineRawObject.h"
#include "core/nodeBands.h"
#include "deImg.h"
#include "discardingStream.h"
#include "everyCore.h"
#include "freshDevelop.h"
#include "hostStream.h"
#include "losslessStrip.h"
#include "noisyMosaic.h"
#include "peakMemory.h"
#include "rawObjectFixtures.h"
#include "scalingTable.h"
#include "sideBySide.h"
#include "tqParse.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using fixtures::Bytes;
using lossless_strip::kHeight;
using lossless_strip::kWidth;
using noisy_mosaic::Mosaic;
using noisy_mosaic::PerMosaic;
using side_by_side::Clock;

constexpr double kPixels = double(kWidth) * kHeight;

// A camera's raw file with the decoder benchmark's strip of the mosaic
// (predictor 1) as its raw strip and a sensor of the strip's size, cropped
// by 8 columns and 4 rows on each side.
Bytes twentyMegapixelFile(fixtures::RawFileOptions o, Mosaic mosaic) {
    fixtures::LosslessJpegOptions strip;
    strip.width = lossless_strip::kFrameWidth;
    strip.height = kHeight;
    strip.precision = lossless_strip::kPrecision;
    fixtures::SensorGeometry g;
    g.width = uint16_t(kWidth);
    g.height = kHeight;
    g.cropLeft = 8;
    g.cropTop = 4;
    g.cropRight = uint16_t(kWidth - 9);
    g.cropBottom = kHeight - 5;
    g.maskLeft = 0;
    g.maskTop = 0;
    g.maskRight = 7;
    g.maskBottom = kHeight - 1;
    o.recordBytes[66] = fixtures::sensorRecord(g);
    o.width = uint16_t(g.cropRight - g.cropLeft + 1);
    o.height = uint16_t(g.cropBottom - g.cropTop + 1);
    o.rawStripBytes = fixtures::losslessJpeg(strip, lossless_strip::samples(mosaic));
    return fixtures::rawTr2File(o);
}

// The TR2 file of a JE2 camera.
const Bytes &tr2(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return twentyMegapixelFile(fixtures::jeDevelopOptions(fixtures::model::kJE2), m);
    });
    return files(mosaic);
}

using bench_streams::discardingStream;

// ---- The kit ----

// An engine's entry points.
struct Entries {
    decltype(&DEImg_CreateJE2RawObject) create;
    decltype(&DEImg_DisposeJE2RawObject) dispose;
    decltype(&DEImg_DevelopJE2) develop;
    decltype(&DEImg_UnFocusJE2RawObject) unFocus;
};
constexpr Entries kJe2{DEImg_CreateJE2RawObject, DEImg_DisposeJE2RawObject, DEImg_DevelopJE2,
                       DEImg_UnFocusJE2RawObject};
constexpr Entries kJd2{DEImg_CreateJD2RawObject, DEImg_DisposeJD2RawObject, DEImg_DevelopJD2,
                       DEImg_UnFocusJD2RawObject};

struct Kit {
    Entries entries;
    testing_support::HostStream file;
    DEImgRawObject *object = nullptr;
    kvlStream target = discardingStream();

    explicit Kit(const Bytes &bytes = tr2(), Entries e = kJe2) : entries(e), file(bytes) {
        if (entries.create(file.stream(), &object) != 0 && object != nullptr) {
            (void)entries.dispose(object);
            object = nullptr;
        }
    }
    ~Kit() {
        if (object != nullptr) (void)entries.dispose(object);
    }
    // The raw plane decoded and kept, by the engine's raw loading.
    bool decode() {
        kv::img::core::CEngineRawObject &o = *kv::img::core::fromHandle(object);
        kvlStream *plane = nullptr;
        return o.stages->LoadRawPlane(o, &plane).ok() && plane != nullptr;
    }
    // A develop at the scale (the plane decoded first when not kept).
    bool develop(int32_t scale) {
        EngineDevParams params{};
        params.valid = 1;
        EngineRegion region{};
        region.version = 2;
        region.scale = scale;
        return entries.develop(object, 0, region, DEIMG_OUTPUT_RGB8, &params, &target) == 0;
    }
    // Drops the plane and the kept eighth-scale planes.
    void forget() { (void)entries.unFocus(object); }
};

// ---- LibRaw ----

struct LibRawPeer {
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    bool open(bool halfSize) {
        raw->recycle();
        raw->imgdata.params.user_qual = 3; // AHD
        raw->imgdata.params.half_size = halfSize ? 1 : 0;
        const Bytes &file = lossless_strip::dng();
        return raw->open_buffer(const_cast<uint8_t *>(file.data()), file.size()) == LIBRAW_SUCCESS;
    }
    bool unpack() { return raw->unpack() == LIBRAW_SUCCESS; }
    bool process() { return raw->dcraw_process() == LIBRAW_SUCCESS; }
};

double ms(Clock::duration d, double n) {
    return std::chrono::duration<double, std::milli>(d).count() / n;
}

using every_core::useDevelopThreads;

// The JE2 engine's full develop (decode and develop) in this run, in ms:
// the median on one thread and on every core.
double &fullDevelopMs() {
    static double time = 0;
    return time;
}
double &allCoresDevelopMs() {
    static double time = 0;
    return time;
}

// The engine's decode (its real loader, allocating the plane as LibRaw's
// unpack allocates its own) and develop against LibRaw's unpack() and AHD
// dcraw_process() on one thread, taking turns at going first.
void BM_FullDevelop(benchmark::State &state, bool allCores) {
    const int32_t threads = useDevelopThreads(allCores);
    Kit kit;
    LibRawPeer peer;
    if (kit.object == nullptr || !kit.develop(4096)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    side_by_side::Pairs whole, decode, develop;
    bool failed = false;
    for (auto _ : state) {
        Clock::time_point t[6];
        // The whole develop is one develop call, which loads the plane itself
        // (a banded develop decodes it while its workers start on the first
        // rows); its parts are timed on their own after it.
        Clock::time_point parts[3];
        const auto kitSide = [&] {
            kit.forget();
            t[0] = Clock::now();
            failed |= !kit.develop(4096);
            t[2] = Clock::now();
            kit.forget();
            parts[0] = Clock::now();
            failed |= !kit.decode();
            parts[1] = Clock::now();
            failed |= !kit.develop(4096);
            parts[2] = Clock::now();
        };
        const auto peerSide = [&] {
            failed |= !peer.open(false);
            t[3] = Clock::now();
            failed |= !peer.unpack();
            t[4] = Clock::now();
            failed |= !peer.process();
            t[5] = Clock::now();
        };
        side_by_side::inTurn(whole, kitSide, peerSide);
        whole.add(t[2] - t[0], t[5] - t[3]);
        decode.add(parts[1] - parts[0], t[4] - t[3]);
        develop.add(parts[2] - parts[1], t[5] - t[4]);
    }
    if (failed) state.SkipWithError("a develop failed");
    const std::string threadsName = allCores ? ", all cores" : ", one thread";
    decode.report(state, "warm:   decode" + threadsName + " / LibRaw unpack");
    develop.report(state, "warm:   develop" + threadsName + " / LibRaw dcraw_process");
    whole.report(state, allCores ? "warm: full develop, all cores / LibRaw one thread (0.2)"
                                 : "warm: full develop, one thread / LibRaw unpack + AHD (0.6)");
    state.counters["threads"] = threads;
    state.counters["decode_ms"] = decode.kitMedianMs();
    state.counters["develop_ms"] = develop.kitMedianMs();
    (allCores ? allCoresDevelopMs() : fullDevelopMs()) = whole.kitMedianMs();
    if (allCores && fullDevelopMs() > 0)
        side_by_side::ratios()["JE2 one thread / all cores (at least 4)"] =
            fullDevelopMs() / allCoresDevelopMs();
}
BENCHMARK_CAPTURE(BM_FullDevelop, one_thread, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);
BENCHMARK_CAPTURE(BM_FullDevelop, all_cores, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

// The kit's full develop on every core against its own one-thread develop,
// the two taking turns within each pair, so that a machine whose speed
// drifts between rows weighs on both alike.
void BM_FullDevelopScaling(benchmark::State &state) {
    Kit kit;
    if (kit.object == nullptr || !kit.develop(4096)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    side_by_side::Pairs pairs;
    bool failed = false;
    const auto wholeDevelop = [&](bool allCores) {
        return [&kit, &failed, allCores] {
            (void)useDevelopThreads(allCores);
            kit.forget();
            failed |= !kit.develop(4096);
        };
    };
    for (auto _ : state) pairs.time(wholeDevelop(true), wholeDevelop(false));
    (void)useDevelopThreads(false);
    if (failed) state.SkipWithError("a develop failed");
    pairs.report(state, "warm: full develop, all cores / one thread, in turn (at most 0.25)");
}
BENCHMARK(BM_FullDevelopScaling)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

// LibRaw's half-size develop (unpack() and dcraw_process()).
Clock::duration libRawHalfSize(LibRawPeer &peer, bool *ok) {
    const bool opened = peer.open(true);
    const auto t0 = Clock::now();
    *ok = opened && peer.unpack() && peer.process();
    return Clock::now() - t0;
}

void BM_Eighth(benchmark::State &state, bool repeated) {
    Kit kit;
    LibRawPeer peer;
    if (kit.object == nullptr || !kit.develop(512)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    side_by_side::Pairs pairs;
    bool failed = false;
    for (auto _ : state) {
        Clock::duration kitTime{}, libRawTime{};
        const auto kitSide = [&] {
            if (!repeated) kit.forget();
            const auto t0 = Clock::now();
            failed |= !kit.develop(512);
            kitTime = Clock::now() - t0;
        };
        const auto peerSide = [&] {
            bool ok = false;
            libRawTime = libRawHalfSize(peer, &ok);
            failed |= !ok;
        };
        side_by_side::inTurn(pairs, kitSide, peerSide);
        pairs.add(kitTime, libRawTime);
    }
    if (failed) state.SkipWithError("a develop failed");
    // A re-develop from the kept planes against LibRaw's whole half-size
    // develop is no like-for-like pair: printed apart.
    if (repeated)
        pairs.report(state, "repeated 1/8 develop, kept planes / LibRaw half size (0.05)", false);
    else
        pairs.report(state, "warm: first 1/8 develop / LibRaw half size (0.5)");
}
BENCHMARK_CAPTURE(BM_Eighth, first, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);
BENCHMARK_CAPTURE(BM_Eighth, repeated, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

// ---- The JD2 engine's develops ----

// The TR2 file of a JD2 camera with its record 68.
const Bytes &jd2Tr2(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return twentyMegapixelFile(fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole), m);
    });
    return files(mosaic);
}

// A JD engine's full develop (decode and develop) against LibRaw's unpack
// and AHD develop in pairs, with its ratio to JE2's full develop of the
// same run printed beside.
void jdFullDevelopVersusLibRaw(benchmark::State &state, const Bytes &file, Entries engine,
                               const std::string &name) {
    (void)useDevelopThreads(false);
    Kit kit(file, engine);
    LibRawPeer peer;
    if (kit.object == nullptr || !kit.develop(4096)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    side_by_side::Pairs pairs;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        failed |= !peer.open(false);
        kit.forget();
        state.ResumeTiming();
        pairs.time([&] { failed |= !kit.decode() || !kit.develop(4096); },
                   [&] { failed |= !peer.unpack() || !peer.process(); });
    }
    if (failed) state.SkipWithError("a develop failed");
    pairs.report(state,
                 "warm: " + name + " full develop / LibRaw unpack + AHD, both allocate (1.0)");
    if (fullDevelopMs() > 0)
        side_by_side::ratios()[name + " full develop / JE2 full develop (1.1)"] =
            pairs.kitMedianMs() / fullDevelopMs();
}

// A JD engine's first 1/8 develop against JE2's in pairs taking turns;
// LibRaw's half size after each pair, for the ratio printed beside them.
void jdFirstEighthVersusJe2(benchmark::State &state, const Bytes &file, Entries engine,
                            const std::string &name) {
    (void)useDevelopThreads(false);
    Kit jd(file, engine), je2;
    LibRawPeer peer;
    if (jd.object == nullptr || je2.object == nullptr || !jd.develop(512) || !je2.develop(512)) {
        state.SkipWithError("an engine cannot develop its file");
        return;
    }
    side_by_side::Pairs pairs;
    std::vector<double> libRawMs;
    bool failed = false;
    for (auto _ : state) {
        jd.forget();
        je2.forget();
        pairs.time([&] { failed |= !jd.develop(512); }, [&] { failed |= !je2.develop(512); });
        bool ok = false;
        libRawMs.push_back(ms(libRawHalfSize(peer, &ok), 1));
        failed |= !ok;
    }
    if (failed) state.SkipWithError("a develop failed");
    pairs.report(state, name + " first 1/8 / JE2 first 1/8 (1.1)", false);
    side_by_side::ratios()[name + " first 1/8 / LibRaw half size"] =
        pairs.kitMedianMs() / side_by_side::median(libRawMs);
}

void BM_Jd2FullDevelop(benchmark::State &state) {
    jdFullDevelopVersusLibRaw(state, jd2Tr2(), kJd2, "JD2");
}
BENCHMARK(BM_Jd2FullDevelop)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

void BM_Jd2FirstEighth(benchmark::State &state) {
    jdFirstEighthVersusJe2(state, jd2Tr2(), kJd2, "JD2");
}
BENCHMARK(BM_Jd2FirstEighth)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

// ---- The JD2 engine's set-up of a develop ----

void BM_Jd2DevelopSetup(benchmark::State &state, bool fileRecord) {
    using namespace kv::img;
    std::vector<uint16_t> tone(256);
    for (uint16_t i = 0; i < 256; ++i) tone[i] = uint16_t(16 * i);
    const Bytes payload = fileRecord ? fixtures::jd2ColorData(tone) : Bytes();
    std::vector<uint8_t> block(jd2::kPackedColorDataSize);
    const kv::MutableByteView record(block.data(), uint32_t(block.size()));
    std::vector<int16_t> unpacked(jd2::kUnpackedParams);
    core::RawInfoBlock info;
    info.shot[5] = uint16_t(-100); // exposure class 1
    info.shot[2] = 272;            // ISO classes 2 and 1
    const auto params = std::make_unique<EngineDevParams>();
    params->block.levelA = 1;
    params->block.levelB = 3;
    core::PipelineParamBlock pipeline;
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        (void)jd2::storeColorData(kv::ByteView(payload.data(), uint32_t(payload.size())), record);
        const bool ok = jd2::unpackCamParams(record, unpacked.data(), unpacked.size()).ok() &&
                        jd2::buildPipelineParams(params->block, info, record, unpacked.data(),
                                                 unpacked.size(), pipeline)
                            .ok();
        benchmark::DoNotOptimize(pipeline);
        total += Clock::now() - t0;
        if (!ok) state.SkipWithError("the set-up failed");
    }
    const double setupMs = ms(total, double(state.iterations()));
    state.counters["setup_us"] = setupMs * 1000.0;
    if (fullDevelopMs() <= 0) return; // BM_FullDevelop did not run
    state.counters["per_je2_full_develop"] = setupMs / fullDevelopMs();
    side_by_side::ratios()[fileRecord ? "JD2 set-up, file record / JE2 (0.01)"
                                      : "JD2 set-up, default / JE2 (0.01)"] =
        setupMs / fullDevelopMs();
}
BENCHMARK_CAPTURE(BM_Jd2DevelopSetup, file_record, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Jd2DevelopSetup, default_record, false)->Unit(benchmark::kMicrosecond);
// ---- The JD white balance and colour of every mode ----

void BM_JdWhiteBalance(benchmark::State &state) {
    using namespace kv::img;
    const Bytes record = fixtures::jdCameraRecord(fixtures::skewedJdCalibration());
    const jd::CWbCalculatorJD calc(kv::ByteView(record.data(), uint32_t(record.size())));
    const Bytes packed = fixtures::jd2ColorData(std::nullopt);
    testing_support::HostStream plane{Bytes(64 * 48 * 2, 0x02)};
    jd::WbSources sources;
    sources.packed = kv::ByteView(packed.data(), uint32_t(packed.size()));
    sources.isoCode = 272;
    sources.plane = plane.stream();
    sources.geometry.sensorWidth = 64;
    sources.geometry.sensorHeight = 48;
    std::vector<int16_t> unpacked(jd2::kUnpackedParams);
    // Every mode the host can ask for (as shot, click, presets 0 to 12 with
    // the colour temperature at 9), then gains handed in (marked by -11).
    std::vector<EngineDevParamBlock> requests;
    for (const int32_t mode : {-10, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -11}) {
        EngineDevParamBlock b{};
        b.wbMode = mode == -11 ? 0 : mode;
        if (mode == -11) b.clickWb = {1, {1500, 1024, 1024, 1300}};
        b.clickPoint = 12 << 16 | 8;
        b.colorTemperature = 4300;
        b.wbShiftCross = 2;
        b.wbShiftTemp = -3;
        b.colorSpace = 1;
        requests.push_back(b);
    }
    const auto caller = std::make_unique<EngineDevParams>();
    const auto working = std::make_unique<EngineDevParams>();
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bool ok = true;
        for (const EngineDevParamBlock &request : requests) {
            std::memcpy(&working->block, &request, sizeof request);
            const jd::WbOutcome out =
                jd::calcWhiteBalanceJD(calc, jd2::kColorPlaces, sources, 0, caller->block,
                                       working->block, unpacked.data(), unpacked.size());
            ok = ok && out.status.ok() && out.click.ok();
            benchmark::DoNotOptimize(unpacked.data());
        }
        total += Clock::now() - t0;
        if (!ok) state.SkipWithError("a white balance failed");
    }
    const double setMs = ms(total, double(state.iterations()));
    state.counters["modes"] = double(requests.size());
    state.counters["set_us"] = setMs * 1000.0;
    if (fullDevelopMs() <= 0) return; // BM_FullDevelop did not run
    state.counters["per_je2_full_develop"] = setMs / fullDevelopMs();
    side_by_side::ratios()["JD white balance, every mode / JE2 (0.01)"] = setMs / fullDevelopMs();
}
BENCHMARK(BM_JdWhiteBalance)->Unit(benchmark::kMicrosecond);

// ---- The JF1 engine's set-up of a develop ----

// The TR2 file of a JF1 camera.
const Bytes &jf1Tr2(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return twentyMegapixelFile(fixtures::jf1DevelopOptions(fixtures::model::kJF1[0]), m);
    });
    return files(mosaic);
}

// The JE2 full develop of the same run, timed here once when BM_FullDevelop
// was filtered out; false (the case skipped) when it cannot be had.
bool timeFullDevelop(benchmark::State &state) {
    if (fullDevelopMs() != 0) return true;
    Kit kit;
    kit.forget();
    const auto t0 = Clock::now();
    if (kit.object == nullptr || !kit.decode() || !kit.develop(4096)) {
        state.SkipWithError("the JE2 engine cannot develop its file");
        return false;
    }
    fullDevelopMs() = ms(Clock::now() - t0, 1);
    return true;
}

// The raw information read into a holder of the JF1 engine's sizes (the
// records filed, the packed colour data unpacked), then a develop record of
// a user style resolved and the pipeline parameters built from it.
void BM_Jf1Setup(benchmark::State &state) {
    namespace core = kv::img::core;
    namespace jf1 = kv::img::jf1;
    if (!timeFullDevelop(state)) return;
    testing_support::HostStream file{jf1Tr2()};
    EngineDevParams request{};
    request.valid = 1;
    request.block.lookSet = 66;
    request.block.colorSpace = 2;
    request.block.levelB = 3;
    Clock::duration setup{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        core::RawInfoBlock info;
        const std::unique_ptr<core::CCamParamHolder> holder =
            core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);
        bool ok = holder != nullptr && holder->ReadRawInfo(file.stream()).ok();
        EngineDevParams params = request;
        core::PipelineParamBlock block;
        jf1::PipelineParamTail tail;
        ok = ok && jf1::resolveParams(info, params).ok() &&
             jf1::buildPipelineParams(*holder, params.block, {}, block, tail).ok();
        benchmark::DoNotOptimize(block);
        setup += Clock::now() - t0;
        if (!ok) state.SkipWithError("the JF1 set-up failed");
    }
    const double setupMs = ms(setup, double(state.iterations()));
    state.counters["setup_ms"] = setupMs;
    state.counters["je2_develop_ms"] = fullDevelopMs();
    // Far below the table's two decimals: the counter keeps its digits.
    state.counters["setup_per_develop"] = setupMs / fullDevelopMs();
    side_by_side::ratios()["JF1 set-up / JE2 develop (target 0.01)"] = setupMs / fullDevelopMs();
}
BENCHMARK(BM_Jf1Setup)->Unit(benchmark::kMillisecond);

// JF1's white balance and colour calculation of one develop, for every way
// a request chooses its white balance (a click on a small plane, the 14
// preset modes and another, a colour temperature, gains handed in), each
// with both shifts and LookSet style -2 from an external record; the time
// of all of them together against the JE2 full develop of the same run:
// target at most 0.01.
void BM_Jf1WhiteBalance(benchmark::State &state) {
    namespace core = kv::img::core;
    namespace jf1 = kv::img::jf1;
    if (!timeFullDevelop(state)) return;
    core::RawInfoBlock info;
    const std::unique_ptr<core::CCamParamHolder> holder =
        core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);
    const Bytes camera = fixtures::jf1CameraRecord(fixtures::linearJf1Calibration());
    const Bytes packed = fixtures::jf1ColorData(std::nullopt);
    const Bytes external = fixtures::jf1LookSetRecord();
    std::memcpy(info.cameraRecord, camera.data(), camera.size());
    std::memcpy(info.packedColorData, packed.data(), packed.size());
    testing_support::HostStream plane{Bytes(64 * 48 * 2, 0x21)};
    core::PlaneGeometry geometry{};
    geometry.sensorWidth = 64;
    geometry.sensorHeight = 48;
    std::vector<int32_t> modes = {-1, 9, 100}; // click, temperature, gains handed in
    for (int32_t mode = 0; mode <= 14; ++mode) modes.push_back(mode);
    const auto caller = std::make_unique<EngineDevParamBlock>();
    const auto resolved = std::make_unique<EngineDevParamBlock>();
    const kv::ByteView lent(external.data(), uint32_t(external.size()));
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bool ok = true;
        for (int32_t mode : modes) {
            *resolved = EngineDevParamBlock{};
            resolved->wbMode = mode == 100 ? 3 : mode;
            resolved->clickWb = {mode == 100 ? 1 : 0, {1800, 1024, 1024, 1300}};
            resolved->clickPoint = 0;
            resolved->colorTemperature = 4800;
            resolved->wbShiftCross = 2;
            resolved->wbShiftTemp = -3;
            resolved->colorSpace = 2;
            resolved->toneLevel = 1;
            resolved->matrixLevel = -2;
            resolved->lookSet = -2;
            ok = ok && jf1::calcWhiteBalance(*holder, plane.stream(), geometry, {1, 0, 3, 2}, 0,
                                             *caller, *resolved, lent)
                           .ok();
        }
        benchmark::DoNotOptimize(holder->unpacked()[371]);
        total += Clock::now() - t0;
        if (!ok) state.SkipWithError("the JF1 white balance failed");
    }
    const double calcMs = ms(total, double(state.iterations()));
    state.counters["all_modes_us"] = calcMs * 1000.0;
    state.counters["je2_develop_ms"] = fullDevelopMs();
    state.counters["per_develop"] = calcMs / fullDevelopMs();
    side_by_side::ratios()["JF1 white balance, all modes / JE2 develop (target 0.01)"] =
        calcMs / fullDevelopMs();
}
BENCHMARK(BM_Jf1WhiteBalance)->Unit(benchmark::kMicrosecond);

// ---- Peak memory ----

using peak_memory::peakOverBaseline;
using peak_memory::statusKb;

// The peak memory of a develop pinned to two processors (a container or a
// CPU set of two on a larger machine): without the variable, and with 1, 2,
// 8 and 64 threads asked for.
void printPinnedPeakMemory() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) < 2) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &mask)) {
            CPU_SET(c, &two);
            ++taken;
        }
    std::printf("  pinned to two processors:\n");
    for (const char *threads : {static_cast<const char *>(nullptr), "1", "2", "8", "64"}) {
        if (threads != nullptr)
            setenv(kv::img::core::kDevelopThreadsVariable, threads, 1);
        else
            unsetenv(kv::img::core::kDevelopThreadsVariable);
        int32_t used = 0;
        const double peak = peakOverBaseline([&](double *delta) {
            if (sched_setaffinity(0, sizeof two, &two) != 0) return false;
            Kit kit;
            if (kit.object == nullptr) return false;
            const long before = statusKb("VmRSS:");
            if (!kit.develop(4096)) return false;
            *delta = double(statusKb("VmHWM:") - before) * 1024.0;
            return true;
        });
        {
            // The count a develop takes so pinned.
            std::thread asked([&] {
                if (sched_setaffinity(0, sizeof two, &two) == 0)
                    used = kv::img::core::developThreads();
            });
            asked.join();
        }
        std::printf("    %-22s %2d thread%s %7.1f MiB\n",
                    threads != nullptr ? (std::string("KV_DEVELOP_THREADS=") + threads).c_str()
                                       : "default",
                    used, used == 1 ? " " : "s", peak / 1048576.0);
    }
    unsetenv(kv::img::core::kDevelopThreadsVariable);
}

void printPeakMemory() {
    std::printf("\npeak memory over the process baseline (one develop, child process each)\n");
    for (const bool allCores : {false, true}) {
        const int32_t threads = useDevelopThreads(allCores);
        const double kitPeak = peakOverBaseline([](double *delta) {
            Kit kit;
            if (kit.object == nullptr) return false;
            const long before = statusKb("VmRSS:");
            if (!kit.develop(4096)) return false; // the develop loads the plane
            *delta = double(statusKb("VmHWM:") - before) * 1024.0;
            return true;
        });
        const double limit = 2.0 * kPixels + (64.0 + 16.0 * (threads - 1)) * 1024 * 1024;
        std::printf(
            "  engine, %2d thread%s %7.1f MiB (%.2f bytes a pixel; target at most %.1f MiB)\n",
            threads, threads == 1 ? " " : "s", kitPeak / 1048576.0, kitPeak / kPixels,
            limit / 1048576.0);
    }
    printPinnedPeakMemory();
    const double libRawPeak = peakOverBaseline([](double *delta) {
        LibRawPeer peer;
        const long before = statusKb("VmRSS:");
        if (!peer.open(false) || !peer.unpack() || !peer.process()) return false;
        *delta = double(statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
    std::printf("  LibRaw, one thread %7.1f MiB (%.2f bytes a pixel)\n", libRawPeak / 1048576.0,
                libRawPeak / kPixels);
}

// ---- The JF1 engine's full develop with a 3D table ----

constexpr Entries kJf1{DEImg_CreateJF1RawObject, DEImg_DisposeJF1RawObject, DEImg_DevelopJF1,
                       DEImg_UnFocusJF1RawObject};

// A 3D grid that bends every colour a little (new Y rising with the grid's
// R, G and B, small colour differences), lent through the kit's handle
// table for the length of the benchmark.
class Jf1Grid {
public:
    Jf1Grid() : values_(3 * 729) {
        for (int32_t b = 0; b < 9; ++b)
            for (int32_t g = 0; g < 9; ++g)
                for (int32_t r = 0; r < 9; ++r) {
                    const size_t n = size_t(r + 9 * g + 81 * b);
                    values_[n] = 2 * (9 * r + 17 * g + 4 * b) + (r * g) % 7;
                    values_[729 + n] = (4 * (r - g) + 3) & 0x3FF;
                    values_[1458 + n] = (4 * (b - g) - 2) & 0x3FF;
                }
        if (kvParseRegisterAddressSized(values_.data(), uint32_t(values_.size() * 4), &handle_) !=
            0)
            handle_ = 0;
    }
    ~Jf1Grid() {
        if (handle_ != 0) (void)kvParseReleaseAddress(handle_);
    }
    Jf1Grid(const Jf1Grid &) = delete;
    Jf1Grid &operator=(const Jf1Grid &) = delete;
    uint32_t handle() const { return handle_; }

private:
    std::vector<int32_t> values_;
    uint32_t handle_ = 0;
};

// A full-size JF1 develop of preset style 129 with the grid in use.
bool developJf1(Kit &kit, const Jf1Grid &grid) {
    EngineDevParams params{};
    params.valid = 1;
    params.block.colorSpace = 1;
    params.block.colorTemperature = 5200;
    params.block.levelB = 3;
    params.block.lookSet = 129;
    params.block.selectedLookSet = 129;
    params.block.lookSetItemValue = 1;
    params.block.lookTable = grid.handle();
    EngineRegion region{};
    region.version = 2;
    region.scale = 4096;
    return kit.entries.develop(kit.object, 0, region, DEIMG_OUTPUT_RGB8, &params, &kit.target) == 0;
}

// The JF1 engine's decode plus develop of the 20-megapixel file with a 3D
// table in use, on one thread, against LibRaw's unpack() plus AHD
// dcraw_process() (target at most 1.0) and against the JE2 engine's decode
// plus develop of its file of the same size (at most 1.1): the three sides
// in every iteration, JF1 and LibRaw taking turns at going first and JE2
// after them; the peak memory of one such develop over its process
// baseline, measured in a child process.
void BM_Jf1FullDevelop(benchmark::State &state) {
    (void)useDevelopThreads(false);
    const Jf1Grid grid;
    Kit kit(jf1Tr2(), kJf1), je2;
    LibRawPeer peer;
    if (grid.handle() == 0 || kit.object == nullptr || !developJf1(kit, grid) ||
        je2.object == nullptr || !je2.develop(4096)) {
        state.SkipWithError("an engine cannot develop its file");
        return;
    }
    side_by_side::Pairs libRaw, sameSize;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        failed |= !peer.open(false);
        kit.forget();
        je2.forget();
        state.ResumeTiming();
        Clock::duration jf1Time{}, libRawTime{};
        side_by_side::inTurn(
            libRaw,
            [&] {
                const auto t0 = Clock::now();
                failed |= !kit.decode() || !developJf1(kit, grid);
                jf1Time = Clock::now() - t0;
            },
            [&] {
                const auto t0 = Clock::now();
                failed |= !peer.unpack() || !peer.process();
                libRawTime = Clock::now() - t0;
            });
        const auto t0 = Clock::now();
        failed |= !je2.decode() || !je2.develop(4096);
        libRaw.add(jf1Time, libRawTime);
        sameSize.add(jf1Time, Clock::now() - t0);
    }
    if (failed) state.SkipWithError("a develop failed");
    sameSize.report(state, "warm: JF1 full develop, 3D table / JE2 full develop (1.1)");
    libRaw.report(state, "warm: JF1 full develop, 3D table / LibRaw unpack + AHD (1.0)");
    const double peak = peakOverBaseline([](double *delta) {
        const Jf1Grid childGrid;
        Kit child(jf1Tr2(), kJf1);
        if (child.object == nullptr) return false;
        const long before = statusKb("VmRSS:");
        if (!child.decode() || !developJf1(child, childGrid)) return false;
        *delta = double(statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
    state.counters["peak_MiB"] = peak / 1048576.0;
    state.counters["peak_bytes_per_pixel"] = peak / kPixels;
    std::printf("  JF1 engine, one thread, 3D table: peak %.1f MiB over the baseline (%.2f bytes "
                "a pixel)\n",
                peak / 1048576.0, peak / kPixels);
}
BENCHMARK(BM_Jf1FullDevelop)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

// ---- The JD1 engine's set-up of a develop ----
//
// BM_Jd1DevelopSetup: the JD1 engine's set-up of one develop of a
// 20-megapixel file on one thread: the file's property records filed into
// the develop-information record, the packed record stored and unpacked,
// the white balance and colour of the develop (a colour temperature with
// shifts on both axes) and both parameter blocks, the JD1 block and the
// core's block the nodes read; against BM_FullDevelop's JE2 full develop of
// the same run: target at most 0.01. Nothing of the set-up depends on the
// pixel count.

#include "JD1/jd1CamParams.h"
#include "JD1/jd1PipelineParams.h"
#include "JD1/jd1Records.h"
#include "JD1/jd1WhiteBalance.h"
#include "core/devInfoRecord.h"
#include "support/fixedWidth.h"

namespace {

// The property records of a JD1 file as the parsing library writes them:
// every id the record keeps, each with a payload of its slot's size
// (record 68 the whole packed record, record 67 the camera record).
Bytes jd1PropertyRecords(const Bytes &cameraRecord, const Bytes &packed) {
    Bytes out;
    for (const kv::img::core::DevInfoSlot &slot : kv::img::jd1::kDevInfoSlots) {
        Bytes payload(slot.size - 6u, uint8_t(slot.id));
        if (slot.id == 67) payload = cameraRecord;
        if (slot.id == 68) payload = packed;
        const uint32_t length = uint32_t(payload.size());
        const uint8_t head[6] = {uint8_t(slot.id),      uint8_t(slot.id >> 8),
                                 uint8_t(length),       uint8_t(length >> 8),
                                 uint8_t(length >> 16), uint8_t(length >> 24)};
        out.insert(out.end(), head, head + 6);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

void BM_Jd1DevelopSetup(benchmark::State &state) {
    using namespace kv::img;
    const Bytes camera = fixtures::jdCameraRecord(fixtures::skewedJdCalibration());
    const kv::ByteView def = jd1::defaultColorData();
    const Bytes records = jd1PropertyRecords(camera, Bytes(def.data(), def.data() + def.size()));
    const auto devInfo = std::make_unique<jd1::DevInfoRecord>();
    std::vector<uint8_t> block(jd1::kPackedColorDataSize);
    const kv::MutableByteView packed(block.data(), uint32_t(block.size()));
    std::vector<int16_t> unpacked(jd1::kUnpackedParams);
    const auto info = std::make_unique<core::RawInfoBlock>();
    info->image.width = 5472;
    info->image.height = 3648;
    info->shot[5] = uint16_t(-100); // exposure class 1
    info->shot[2] = 272;            // ISO classes 2 and 1
    EngineDevParamBlock request{};
    request.wbMode = 9;
    request.colorTemperature = 4300;
    request.wbShiftCross = 2;
    request.wbShiftTemp = -3;
    request.colorSpace = 1;
    request.levelA = 1;
    request.levelB = 3;
    const auto caller = std::make_unique<EngineDevParams>();
    const auto working = std::make_unique<EngineDevParams>();
    const auto jd1Block = std::make_unique<jd1::PipelineParamBlock>();
    const auto pipeline = std::make_unique<core::PipelineParamBlock>();
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kvlStream *sink = core::makeDevInfoSink(devInfo.get());
        uint32_t length = uint32_t(records.size());
        int32_t err = 0;
        if (sink != nullptr) sink->Write(sink->context, records.data(), &length, &err);
        (void)core::disposeDevInfoSink(sink);
        (void)jd1::storeColorData(devInfo->payload(68), packed);
        const kv::ByteView cameraRecord = devInfo->payload(67);
        const jd1::CWbCalculatorJD1 calc(cameraRecord);
        jd::WbSources sources;
        sources.packed = packed;
        sources.isoCode = kvParseSigned16(info->shot[2]);
        std::memcpy(&working->block, &request, sizeof request);
        const bool ok = sink != nullptr &&
                        jd1::unpackCamParams(packed, unpacked.data(), unpacked.size()).ok() &&
                        jd1::calcWhiteBalanceJD1(calc, sources, 0, caller->block, working->block,
                                                 unpacked.data(), unpacked.size())
                            .status.ok() &&
                        jd1::buildCoreParams(working->block, *info, packed, unpacked.data(),
                                             unpacked.size(), *jd1Block, *pipeline)
                            .ok();
        benchmark::DoNotOptimize(pipeline->v);
        total += Clock::now() - t0;
        if (!ok) state.SkipWithError("the set-up failed");
    }
    const double setupMs = ms(total, double(state.iterations()));
    state.counters["setup_us"] = setupMs * 1000.0;
    if (fullDevelopMs() <= 0) return; // BM_FullDevelop did not run
    state.counters["per_je2_full_develop"] = setupMs / fullDevelopMs();
    side_by_side::ratios()["JD1 set-up / JE2 full develop (0.01)"] = setupMs / fullDevelopMs();
}
BENCHMARK(BM_Jd1DevelopSetup)->Unit(benchmark::kMicrosecond);

} // namespace

// ---- The JD1 engine's develops ----
//
// BM_Jd1FullDevelop: the JD1 engine's decode (its real loader) plus develop
// of a synthetic 20-megapixel JD1 file into a discarding stream, one
// thread, against LibRaw's unpack() plus dcraw_process() with AHD on the
// DNG of the same run: target at most 1.0; and against BM_FullDevelop's JE2
// full develop: at most 1.1.
// BM_Jd1FirstEighth: the first 1/8 develop of the JD1 file against JE2's
// first 1/8, in pairs taking turns: at most 1.1, with the ratio to LibRaw's
// half size printed beside it.

#include "JD1/jd1Engine.h"

namespace {

constexpr Entries kJd1{DEImg_CreateJD1RawObject, DEImg_DisposeJD1RawObject, DEImg_DevelopJD1,
                       DEImg_UnFocusJD1RawObject};

// The TR2 file of a JD1 camera: the JD camera record of the identity
// calibration and the engine's built-in default record as its record 68.
const Bytes &jd1Tr2(Mosaic mosaic = Mosaic::Smooth) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        fixtures::RawFileOptions o = fixtures::jeDevelopOptions(fixtures::model::kJD1);
        o.recordBytes[67] = fixtures::jdCameraRecord(fixtures::identityJdCalibration());
        const kv::ByteView record = kv::img::jd1::defaultColorData();
        o.recordBytes[68] = Bytes(record.data(), record.data() + record.size());
        return twentyMegapixelFile(o, m);
    });
    return files(mosaic);
}

void BM_Jd1FullDevelop(benchmark::State &state) {
    jdFullDevelopVersusLibRaw(state, jd1Tr2(), kJd1, "JD1");
}
BENCHMARK(BM_Jd1FullDevelop)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

void BM_Jd1FirstEighth(benchmark::State &state) {
    jdFirstEighthVersusJe2(state, jd1Tr2(), kJd1, "JD1");
}
BENCHMARK(BM_Jd1FirstEighth)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

// ---- Cold rows: whole develops, each in a fresh process ----
//
// BM_ColdDevelop (freshDevelop.h): the JE2, JE1, JF1, JD2 and JD1 engines'
// whole develops as a host runs them, each in a fresh process of the host
// program through the develop library, of their files of the smooth
// samples and of the noisy camera-like mosaic (noisyMosaic.h, 14 bits;
// LibRaw's DNG made from the same samples): on one thread against LibRaw's
// develop (target at most 0.5), on every core against the engine's own on
// one thread (at most 0.25, with the CPU time of each: every core at most
// 1.5 times one thread's; the busy cores over the develop, no stretch after
// the file's read longer than a tenth of the develop with more than two
// cores idle; at most 8 MiB for every further worker), the peak memory by
// thread count, against the kit before when one is given
// (--before=<folder>), and the serial decode of the plane alone (this
// program's engine code in three fresh processes of its own on one thread);
// and BM_ColdDevelop/JE2/smooth/first_eighth: JE2's first 1/8 develop on
// every core against LibRaw's half size (at most 0.5). The rows in one
// process are "warm:", these "cold:"; the table at the end gathers the cold
// figures per engine and file. One engine's or one file's rows run alone
// under a filter (--benchmark_filter=BM_ColdDevelop/JD2/noisy).

namespace {

constexpr char kDecodeAlone[] = "--decode-alone";

constexpr Entries kJe1{DEImg_CreateJE1RawObject, DEImg_DisposeJE1RawObject, DEImg_DevelopJE1,
                       DEImg_UnFocusJE1RawObject};

// The TR2 file of a JE1 camera.
const Bytes &je1Tr2(Mosaic mosaic) {
    static PerMosaic<Bytes> files([](Mosaic m) {
        return twentyMegapixelFile(fixtures::jeDevelopOptions(fixtures::model::kJE1), m);
    });
    return files(mosaic);
}

struct DecodeEngine {
    const char *name;
    Entries entries;
};
const DecodeEngine kDecodeEngines[] = {
    {"JE2", kJe2}, {"JE1", kJe1}, {"JF1", kJf1}, {"JD2", kJd2}, {"JD1", kJd1}};

// The serial decode of the plane alone in a fresh process of this program
// ("--decode-alone <engine> <file>", one thread): the engine's object made
// of the file read into memory, then its raw loading timed. Writes the
// wall ms; 0, or 1 when it failed.
int decodeAloneMain(int argc, char **argv) {
    if (argc != 4) return 1;
    std::ifstream in(argv[3], std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const DecodeEngine &e : kDecodeEngines) {
        if (std::strcmp(e.name, argv[2]) != 0) continue;
        Kit kit(file, e.entries);
        if (kit.object == nullptr) return 1;
        const auto t0 = Clock::now();
        if (!kit.decode()) return 1;
        std::printf("%.3f\n", ms(Clock::now() - t0, 1));
        return 0;
    }
    return 1;
}

// The median of three decodes alone, in ms; NaN when one failed.
double serialDecodeMs(const char *engine, const std::string &path) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return scaling_table::kNone;
        const pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            setenv(kv::img::core::kDevelopThreadsVariable, "1", 1);
            execl("/proc/self/exe", "je2DevelopBench", kDecodeAlone, engine, path.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[64] = {};
        const ssize_t n = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double wall = 0;
        if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(text, "%lf", &wall) != 1)
            return scaling_table::kNone;
        runs.push_back(wall);
    }
    return side_by_side::median(runs);
}

const std::vector<fresh_develop::Engine> &coldEngines() {
    const auto engine = [](const char *name, const Bytes &(*file)(Mosaic)) {
        return fresh_develop::Engine{
            name,
            file,
            "core",
            [](Mosaic m) -> const Bytes & { return lossless_strip::dng(1, m); },
            kPixels,
            0.25,
            [name](Mosaic, const std::string &path) { return serialDecodeMs(name, path); }};
    };
    static const std::vector<fresh_develop::Engine> engines = {
        engine("JE2", tr2),     engine("JE1", je1Tr2), engine("JF1", jf1Tr2),
        engine("JD2", jd2Tr2), engine("JD1", jd1Tr2)};
    return engines;
}

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    if (argc > 1 && std::strcmp(argv[1], kDecodeAlone) == 0) return decodeAloneMain(argc, argv);
    fresh_develop::takeOptions(&argc, argv);
    if (!fresh_develop::options().profile.empty())
        return fresh_develop::printProfile(coldEngines());
    // The peak memory at the start develops the smooth JE2 file; a run of
    // chosen rows (--benchmark_filter) leaves it out. Every row makes the
    // files it needs before it times anything.
    bool filtered = false;
    for (int i = 1; i < argc; ++i) filtered |= std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
    if (!filtered) {
        (void)tr2();
        (void)lossless_strip::dng();
        printPeakMemory();
    }
    fresh_develop::registerRows(coldEngines(), {"0.25", 1.5, 0.1, 8.0, 0.5, 0.07});
    fresh_develop::registerRow(coldEngines().front(), Mosaic::Smooth,
                               fresh_develop::Kind::FirstEighth, "first_eighth");
    const int result = side_by_side::runAndPrintRatios(argc, argv, "kit time / LibRaw time");
    scaling_table::print("cold develops of the core engines, per file, each in a fresh process "
                         "(every core: " +
                             std::to_string(every_core::threads()) + " threads)",
                         fresh_develop::shared().targets);
    scaling_table::printPeaksByThreads(
        "peak memory of one develop over the process's baseline, by develop threads (a fresh "
        "process each, the median of three)");
    return result;
}
