// The JC1 develop pipeline on a 3072 x 2048 level plane into a discarding
// stream on one thread, with settings that run every stage (NEUTRAL 0, the
// median on, LEVEL_B 0 so that every detail stage works), side by side with
// LibRaw developing a DNG of the same size in the same run: an uncompressed
// 16-bit CFA DNG written here, opened and unpacked before the clock runs,
// and dcraw_process() with AHD interpolation timed (LibRaw is a black box
// through its public API, benchmark only). Decoding is left out on both
// sides. LibRaw's OpenMP runtime gets OMP_NUM_THREADS=1 before the process
// starts (the program starts itself again when it is not set).
//
// BM_PipelineVersusLibRaw reports kit / LibRaw (target: at most 1.0).
//
// BM_ScaledDevelopCached: the develop entry in size mode 32 at scale 2048
// on a TRW file of the same samples (3072 x 2048 image), on a new raw object
// each iteration: the first call decodes the file and keeps the full plane,
// the second is served from it (its file opens are counted: it must not
// decode). Reports both times.
//
// BM_Jb1DevelopVersusLibRaw: the JB1 engine on a file of its second model
// (4082 x 2722 sensor, the strip's 2720 lines of 12-bit samples coded with
// predictor 1 by the fixtures' lossless JPEG writer, the maker note of the
// fixtures), one thread: the develop entry at full size, which decodes the
// sensor data every time, into a discarding stream, in 8 bits (argument 4)
// and 16 bits (argument 7). Beside it LibRaw unpack() plus dcraw_process()
// with AHD on the same strip wrapped as a lossless DNG (opened untimed).
// Targets: the 8-bit develop at most 1.0 x LibRaw's time, the 16-bit
// develop at most 1.5 x the 8-bit one (printed in the table as "JB1 16-bit
// / 8-bit develop").
//
// BM_Jc2PipelineVersusLibRaw: the JC2 pipeline on the same plane into a
// discarding stream, one thread, with settings that run every stage
// (NEUTRAL 0, the median on, LEVEL_B 0 so that the detail stages work; the
// records of the JC2 develop tests), the JC1 pipeline as above, and LibRaw's
// dcraw_process() (AHD) in the same run. Target: JC2 at most 1.0 x LibRaw's
// time, printed beside JC1's.
//
// BM_Jc2ScaledDevelopCached: the JC2 develop entry in size mode 32 at scale
// 1200 (level 2048, resampled) on a JC2 TRW file of the same samples, as
// BM_ScaledDevelopCached: the second call must not open the file.
//
// BM_Jc2SetUpVersusJc1Pipeline: the JC2 white-balance and settings set-up
// of one develop (the click mode: the 20 x 20 window read from the same
// 3072 x 2048 plane, then the stage settings with the gains' correction)
// against the JC1 pipeline above, in the same run (target: at most 0.01).
//
// BM_FrontStagesVersusLibRaw: the JC2 front stages (source reader, white
// balance with an exposure curve, VHDiff, VH, the nine-plane interpolation
// circuit, the median, VerLpf, VerLpf2, HorLpf, the Hokan and notch
// low-passes and the A-Filter body) pulled line by line through a small
// graph over the same plane, and JC1's front stages (the same less VerLpf2
// and the notch, with JC1's circuit) likewise, each beside LibRaw's
// dcraw_process() (AHD) in the same run. Target for JC2's: at most 0.45 of
// LibRaw's time, printed beside JC1's.
//
// BM_ColourStagesVersusLibRaw: the JC2 colour stages (4x3 matrix with the
// median on, chroma suppression with a compressed curve, colour-system
// processing with the nine-tap low-pass and the tone curve) pulled line by
// line through a small graph over the same plane, for 8-bit and for 16-bit
// output, and JC1's three colour stages likewise, each beside LibRaw's
// dcraw_process() (AHD) in the same run. Their inputs (the VH, median and
// low-pass planes) are whole planes made from the samples before the clock
// runs and read in place, so that only the colour stages are timed. Target
// for JC2's: at most 0.3 of LibRaw's time, printed beside JC1's.
#include "JA1/ja1DevelopCore.h"
#include "JB1/jb1Develop.h"
#include "JC1/jc1AFilterStages.h"
#include "JC1/jc1ApcStages.h"
#include "JC1/jc1ColourStages.h"
#include "JC1/jc1ColourSystemStage.h"
#include "JC1/jc1Develop.h"
#include "JC1/jc1InterpStages.h"
#include "JC1/jc1LuminanceStages.h"
#include "JC1/jc1MedianStage.h"
#include "JC1/jc1Pipeline.h"
#include "JC1/jc1RgbOutputStage.h"
#include "JC1/jc1SourceStages.h"
#include "JC1/jc1StageSettings.h"
#include "JC2/jc2AFilterStages.h"
#include "JC2/jc2ApcStages.h"
#include "JC2/jc2ColourStages.h"
#include "JC2/jc2ColourSystemStage.h"
#include "JC2/jc2Develop.h"
#include "JC2/jc2InterpStages.h"
#include "JC2/jc2LuminanceStages.h"
#include "JC2/jc2MedianStage.h"
#include "JC2/jc2Pipeline.h"
#include "JC2/jc2RgbOutputStage.h"
#include "JC2/jc2SourceStages.h"
#include "JC2/jc2StageSettings.h"
#include "JC2/jc2WhiteBalance.h"
#include "discardingStream.h"
#include "ja1DevelopSupport.h"
#include "ja1Fixtures.h"
#include "jb1Fixtures.h"
#include "jc1DevelopSupport.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "losslessStrip.h"
#include "olderFiles.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"
#include "tiffFixtures.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fixtures::Bytes;
using namespace kv::img::older;
using namespace kv::img::jc1;
using namespace older_files;

// ---- The kit ----

using bench_streams::discardingStream;

struct Kit {
    older_tests::Jc1Develop develop = older_tests::jc1Develop();
    PlaneGeometry geometry;
    kvlStream target = discardingStream();

    Kit() {
        geometry.planeWidth = geometry.cropWidth = geometry.outputWidth = kWidth;
        geometry.planeHeight = geometry.cropHeight = geometry.cropHeight2 = kHeight;
        geometry.outputHeight = kHeight;
    }
    int32_t run() {
        kvlStream *plane = kvlCreateBorrowedMemStream(
            uint32_t(samples().size() * 2), const_cast<uint16_t *>(samples().data()), 1, nullptr);
        if (plane == nullptr) return 3;
        const kv::img::core::Status result =
            RunDevelopPipeline(plane, geometry, develop.block, develop.params, 4, &target, &target,
                               kvReadDevelopLanes());
        kvlDisposeMemStream(plane, 0);
        return result.number();
    }
};

// ---- LibRaw ----

struct LibRawPeer {
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    bool open() {
        raw->recycle();
        raw->imgdata.params.user_qual = 3; // AHD
        return raw->open_buffer(const_cast<uint8_t *>(dng().data()), dng().size()) ==
                   LIBRAW_SUCCESS &&
               raw->unpack() == LIBRAW_SUCCESS && raw->imgdata.sizes.width == kWidth &&
               raw->imgdata.sizes.height == kHeight;
    }
    bool process() { return raw->dcraw_process() == LIBRAW_SUCCESS; }
};

void BM_PipelineVersusLibRaw(benchmark::State &state) {
    Kit kit;
    LibRawPeer peer;
    if (kit.run() != 0 || !peer.open()) {
        state.SkipWithError("a side cannot develop the plane");
        return;
    }
    // Both sides make their working memory anew: the kit its stages' lines,
    // LibRaw its image in dcraw_process().
    side_by_side::Pairs pairs;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        int32_t kitResult = -1;
        bool processed = false;
        pairs.time([&] { kitResult = kit.run(); }, [&] { processed = opened && peer.process(); });
        if (kitResult != 0 || !processed) state.SkipWithError("a develop failed");
    }
    const double pixels = double(kWidth) * kHeight;
    state.counters["kit_ns_per_pixel"] = pairs.kitMedianMs() * 1e6 / pixels;
    state.counters["libraw_ns_per_pixel"] = pairs.referenceMedianMs() * 1e6 / pixels;
    pairs.report(state, "JC1 pipeline / LibRaw dcraw_process (AHD), both allocate");
}
BENCHMARK(BM_PipelineVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

// ---- The develop entry's plane cache ----

int gOpens = 0;
void KVL_STDCALL countingOpen(void *context, uint16_t mode, int32_t *err) {
    ++gOpens;
    kvlMemStreamOpen(context, mode, err);
}

// A scaled develop made twice on one raw object of the file: the first
// decodes the file, the second must be served from the cached plane without
// opening it. Both times are printed.
template <class Create, class Develop, class Dispose>
void scaledDevelopTwice(benchmark::State &state, const Bytes &file, int32_t scale, Create create,
                        Develop develop, Dispose dispose) {
    kvlStream *source = kvlCreateBorrowedMemStream(uint32_t(file.size()),
                                                   const_cast<uint8_t *>(file.data()), 1, nullptr);
    if (source == nullptr) {
        state.SkipWithError("no stream");
        return;
    }
    source->Open = countingOpen;
    kvlStream target = discardingStream();
    EngineRegionOld region{};
    region.scale = scale;
    side_by_side::Clock::duration first{}, second{};
    int secondOpens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *object = create(source);
        if (object == nullptr) {
            state.SkipWithError("the file is refused");
            break;
        }
        state.ResumeTiming();
        const auto t0 = side_by_side::Clock::now();
        const int32_t a = develop(object, &target, region).number();
        const auto t1 = side_by_side::Clock::now();
        gOpens = 0;
        const int32_t b = develop(object, &target, region).number();
        const auto t2 = side_by_side::Clock::now();
        secondOpens += gOpens;
        state.PauseTiming();
        dispose(object);
        state.ResumeTiming();
        if (a != 0 || b != 0) state.SkipWithError("a develop failed");
        first += t1 - t0;
        second += t2 - t1;
    }
    kvlDisposeMemStream(source, 0);
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["first_ms"] = std::chrono::duration<double, std::milli>(first).count() / n;
    state.counters["cached_ms"] = std::chrono::duration<double, std::milli>(second).count() / n;
    state.counters["cached_file_opens"] = secondOpens;
    if (secondOpens != 0) state.SkipWithError("the cached develop read the file");
}

void BM_ScaledDevelopCached(benchmark::State &state) {
    older_tests::Jc1Develop d = older_tests::jc1Develop();
    scaledDevelopTwice(
        state, jc1File(), 2048,
        [](kvlStream *source) {
            RawRecord *object = nullptr;
            return CreateJC1RawObject(source, &object).ok() ? object : nullptr;
        },
        [&d](RawRecord *object, kvlStream *target, EngineRegionOld region) {
            return DevelopJC1(object, 32, 4, &d.params, target, region, nullptr, 0);
        },
        [](RawRecord *object) { (void)DisposeJC1RawObject(object); });
}
BENCHMARK(BM_ScaledDevelopCached)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- The JB1 engine ----

namespace jb1 = kv::img::jb1;

// The kit's time of the 8-bit develop, for the 16-bit one's ratio.
double gJb1Develop8Ms = 0;

void BM_Jb1DevelopVersusLibRaw(benchmark::State &state) {
    const auto kind = uint32_t(state.range(0));
    Bytes &file = const_cast<Bytes &>(jb1File());
    kvlStream *source = kvlCreateBorrowedMemStream(uint32_t(file.size()), file.data(), 1, nullptr);
    jb1::Jb1RawRecord *object = nullptr;
    if (source == nullptr || jb1::CreateJB1RawObject(source, &object).number() != 0) {
        state.SkipWithError("the JB1 file is refused");
        if (source != nullptr) kvlDisposeMemStream(source, 0);
        return;
    }
    kvlStream target = discardingStream();
    EngineRegionOld whole{};
    whole.scale = 4096;
    lossless_strip::LibRawPeer peer(jb1Dng());
    peer.raw->imgdata.params.user_qual = 3; // AHD
    // Each pair: the kit's develop and LibRaw's unpack and AHD develop (its
    // file opened untimed), taking turns at going first; at least
    // kMinPairs pairs.
    side_by_side::Pairs pairs;
    bool failed = false;
    const auto pair = [&] {
        const bool opened = peer.open();
        peer.raw->imgdata.params.user_qual = 3;
        pairs.time(
            [&] {
                failed |=
                    jb1::DevelopJB1(object, nullptr, 0, kind, nullptr, &target, whole).number() !=
                    0;
            },
            [&] { failed |= !opened || !peer.unpack() || peer.raw->dcraw_process() != 0; });
    };
    for (auto _ : state) pair();
    while (pairs.size() < size_t(side_by_side::kMinPairs)) pair();
    if (failed) state.SkipWithError("a develop failed");
    (void)jb1::DisposeJB1RawObject(object);
    kvlDisposeMemStream(source, 0);
    const bool wide = kind == 7;
    pairs.report(state, std::string("JB1 ") + (wide ? "16" : "8") +
                            "-bit develop / LibRaw unpack + dcraw_process (AHD)");
    const double kitMs = pairs.kitMedianMs();
    if (!wide)
        gJb1Develop8Ms = kitMs;
    else if (gJb1Develop8Ms > 0)
        side_by_side::ratios()["JB1 16-bit / 8-bit develop"] = kitMs / gJb1Develop8Ms;
}
BENCHMARK(BM_Jb1DevelopVersusLibRaw)
    ->Arg(4)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);
// ---- The JC2 white-balance and settings set-up ----

namespace jc2 = kv::img::jc2;

// A JC2 file's records for a sensor of the plane's size (its sensor data is
// never decoded here), with colour tables whose points lie at 3000, 5000
// and 8000 K, a style divisor and reference greens.
struct Jc2SetUp {
    jc2::RawPropertyBlock block;
    bool ready = false;

    Jc2SetUp() {
        fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
        spec.sensor = {34,         kWidth,      kHeight, 0, 0, 4,          2,
                       kWidth - 5, kHeight - 3, 0,       0, 3, kHeight - 1};
        std::vector<uint16_t> engine(442, 0);
        engine[2] = 16;
        auto row = [&](uint32_t first, std::initializer_list<int32_t> values) {
            for (int32_t v : values) engine[1 + first++] = uint16_t(v);
        };
        row(2 + 4, {220}); // K4
        const int32_t points[3] = {3000, 5000, 8000};
        for (uint32_t r = 0; r < 18; ++r) {
            const int32_t t = points[r % 3], k = int32_t(r);
            row(9 + 9 * r, {t, 2000 - k, 300 + k, 100, 1800, 400 - k, 150, 1600, 250 + k});
            row(171 + 5 * r, {t, 10 + k, 20 + k, 1000 + 10 * k, 2000 - 10 * k});
        }
        for (uint32_t r = 0; r < 24; ++r) row(261 + 7 * r, {200, 120, 115, 9, 8, 170, 10});
        for (uint32_t r = 0; r < 3; ++r) row(429 + 4 * r, {points[r], 100, 200, 300});
        spec.words[0x10C2] = engine;
        spec.words[0x10C0] = {0, 1231, 1231, 817, 817, 1136, 1200, 912, 848, 1159, 1159, 889, 889};
        const Bytes file = fixtures::olderTrwFile(spec, Bytes(64, 0));
        kvlStream *source = kvlCreateBorrowedMemStream(
            uint32_t(file.size()), const_cast<uint8_t *>(file.data()), 1, nullptr);
        ready = source != nullptr && jc2::ReadRawProperties(&block, source).ok();
        if (source != nullptr) kvlDisposeMemStream(source, 0);
    }

    // One develop's set-up in the click mode at the plane's centre.
    int32_t run(kvlStream *plane) {
        EngineDevParamsJC2 record{};
        record.wbMode = -1;
        record.clickX = kWidth / 2;
        record.clickY = kHeight / 2;
        record.wb.colorTemperature = 5200;
        jc2::resolveWbMode(block, record);
        const kv::img::core::Status wb =
            jc2::SetUpWhiteBalance(block, record.wbMode, record.clickX, record.clickY, record.wb,
                                   [plane](kvlStream **out) -> jc2::Status {
                                       *out = plane;
                                       return jc2::status::Ok;
                                   });
        if (!wb.ok()) return wb.number();
        jc2::StageSettings settings;
        const Status result = jc2::settingsFromJC2(block, jc2::devParamsCopyOf(record), &settings);
        benchmark::DoNotOptimize(settings);
        return result.number();
    }
};

constexpr const char *kJc2SetUpRatio = "JC2 WB + settings set-up / JC1 pipeline (0.01)";

void BM_Jc2SetUpVersusJc1Pipeline(benchmark::State &state) {
    Kit kit;
    Jc2SetUp setUp;
    kvlStream *plane = kvlCreateBorrowedMemStream(
        uint32_t(samples().size() * 2), const_cast<uint16_t *>(samples().data()), 1, nullptr);
    if (!setUp.ready || plane == nullptr || setUp.run(plane) != 0 || kit.run() != 0) {
        state.SkipWithError("a side cannot run");
        if (plane != nullptr) kvlDisposeMemStream(plane, 0);
        return;
    }
    bool failed = false;
    side_by_side::timePair(
        state, kJc2SetUpRatio, [&] { failed |= setUp.run(plane) != 0; },
        [&] { failed |= kit.run() != 0; }, false);
    kvlDisposeMemStream(plane, 0);
    if (failed) state.SkipWithError("a run failed");
}
BENCHMARK(BM_Jc2SetUpVersusJc1Pipeline)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- The front stages of both engines ----

// A last stage that pulls every input a line on and computes nothing.
template <class Base> class PullAll : public Base {
public:
    explicit PullAll(int32_t width) : Base("pull", 1, width, 1, 4, 0) {}
    kv::img::older::Status Process(int32_t, int32_t) override { return kv::img::older::status::Ok; }
};

template <class Graph> Status pullEveryLine(Graph &g) {
    Status result = g.last.Start(0);
    for (int32_t line = 1; result.ok() && line < kHeight; ++line) result = g.last.RequestLine(line);
    return result;
}

// Connects each consumer's inputs in slot order (a list ends at the first
// null), every stage at the lane set of a develop that starts now, as a
// develop's graph builds its stages.
template <class Component> struct Connection {
    Component *consumer;
    Component *inputs[6]; // in slot order, then null
};
template <class Component, size_t N>
Status connectAll(const Connection<Component> (&connections)[N]) {
    const KvLaneSet lanes = kvReadDevelopLanes();
    for (const Connection<Component> &c : connections) {
        c.consumer->setLaneSet(lanes);
        for (Component *in : c.inputs) {
            if (in == nullptr) break;
            in->setLaneSet(lanes);
            const Status result = c.consumer->AddInput(in);
            if (!result.ok()) return result;
        }
    }
    return status::Ok;
}

kvlStream *planeStream() {
    return kvlCreateBorrowedMemStream(uint32_t(samples().size() * 2),
                                      const_cast<uint16_t *>(samples().data()), 1, nullptr);
}

// JC1's front stages over the plane with the settings of the JC1 develop
// above (LEVEL_B 0, the median on).
struct Jc1Front {
    StageSettings settings;
    kvlStream *plane;
    CSourceStreamReaderComp source;
    CWhiteBalanceComp wb;
    CVHDiffComp diff;
    CVHInterpComp vh;
    CInterpCircuitComp circuit;
    CMedianComp median;
    CVerLpfComp ver;
    CHorLpfComp hor;
    CAFilterInterpLpfComp interp;
    CAFilterBodyComp body;
    PullAll<CComponent> last;

    Jc1Front(const StageSettings &given, kvlStream *p)
        : settings(given), plane(p), source(plane, kWidth, kHeight, 2, 0, kHeight - 1),
          wb("White Balance", kWidth, kHeight, 4, settings),
          diff("VHDiff", kWidth, kHeight, 4, settings),
          vh(" hokan VH Proc ", kWidth, kHeight, 4, settings),
          circuit(kInterpCircuitName, kWidth, kHeight, 4, settings),
          median("Median CrCb", kWidth, kHeight, 1),
          ver("VerLpf for A-Filter", kWidth, kHeight, 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, kWidth, kHeight, 4, 1),
          interp("A-Filter Hokan LPF", kWidth, kHeight, 4, settings),
          body(kAFilterBodyName, kWidth, kHeight, 4, settings), last(kWidth) {}
    int32_t run() {
        static const int32_t kTaps[3] = {1, 2, 1};
        Status result = hor.SetKernel(kTaps, 1);
        const Connection<CComponent> connections[] = {
            {&wb, {&source}},
            {&diff, {&wb}},
            {&vh, {&wb, &diff}},
            {&circuit, {&diff, &wb}},
            {&median, {&circuit}},
            {&ver, {&wb}},
            {&hor, {&ver}},
            {&interp, {&wb}},
            {&body, {&diff, &ver, &hor, &interp}},
            {&last, {&body, &median, &vh}},
        };
        if (result.ok()) result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

// JC2's front stages, wired as the JC2 graph has them, with an exposure
// curve, the exchange on, both direction ramps and the brightness scaling,
// and the kernels 817, 28 and 58.
jc2::StageSettings jc2FrontSettings() {
    jc2::StageSettings s;
    s.develop.wb.valid = 1;
    for (int32_t i = 0; i < 4; ++i) s.develop.wb.gains[i] = 1024;
    s.develop.exposure = 3;
    const auto put = [](auto &slice, uint32_t byte, int16_t v) { slice.words[byte / 2] = v; };
    put(s.headValues, 8, 1);
    put(s.interpValues, 2, 10);
    put(s.interpValues, 4, 4);
    put(s.interpValues, 6, 16);
    put(s.interpValues, 10, 4);
    put(s.interpValues, 12, 16);
    put(s.filterLevelValues, 22, 817);
    put(s.filterLevelValues, 24, 28);
    put(s.filterLevelValues, 26, 58);
    return s;
}

struct Jc2Front {
    jc2::StageSettings settings;
    kvlStream *plane;
    jc2::CSourceStreamReaderComp source;
    jc2::CWhiteBalanceComp wb;
    jc2::CVHInterpComp vh;
    jc2::CVHDiffComp diff;
    jc2::CInterpCircuitComp circuit;
    jc2::CMedianComp median;
    jc2::CVerLpfComp ver;
    jc2::CVerLpf2Comp ver2;
    jc2::CHorLpfComp hor;
    jc2::CAFilterInterpLpfComp interp;
    jc2::CHorNotchLpfComp notch;
    jc2::CAFilterBodyComp body;
    PullAll<jc2::CComponent> last;

    Jc2Front(const jc2::StageSettings &given, kvlStream *p)
        : settings(given), plane(p), source(plane, kWidth, kHeight, 2, 0, kHeight - 1),
          wb("White Balance", kWidth, kHeight, 4, settings),
          vh(" hokan VH Proc ", kWidth, kHeight, 4, settings), diff("VHDiff", kWidth, kHeight, 4),
          circuit(kInterpCircuitName, kWidth, kHeight, 4, settings),
          median("Median", kWidth, kHeight, jc2::medianModeOf(settings.develop.medianSwitch)),
          ver("VerLpf for A-Filter", kWidth, kHeight, 4, settings),
          ver2("VerLpf2 for A-Filter", kWidth, kHeight, 4, settings),
          hor("HorLpf for A-Filter after V-LPF", 3, kWidth, kHeight, 4, 1),
          interp("A-Filter Hokan LPF", kWidth, kHeight, 4, settings),
          notch("H-Pai-Notch LPF", kWidth, kHeight, 4),
          body(kAFilterBodyName, kWidth, kHeight, 4, settings), last(kWidth) {}
    int32_t run() {
        static const int32_t kTaps[3] = {1, 2, 1};
        Status result = wb.SetExposure(settings.develop.exposure);
        if (result.ok()) result = hor.SetKernel(kTaps, 1);
        const Connection<jc2::CComponent> connections[] = {
            {&wb, {&source}},
            {&diff, {&wb}},
            {&vh, {&wb, &diff}},
            {&circuit, {&diff, &wb}},
            {&median, {&circuit}},
            {&ver, {&wb}},
            {&ver2, {&wb}},
            {&hor, {&ver}},
            {&interp, {&wb}},
            {&notch, {&wb}},
            {&body, {&diff, &ver2, &hor, &interp, &circuit}},
            {&last, {&body, &median, &vh, &notch}},
        };
        if (result.ok()) result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

// One develop's front stages: a new graph over a new plane stream.
template <class Front, class Settings> int32_t runFront(const Settings &settings) {
    kvlStream *plane = planeStream();
    if (plane == nullptr) return 3;
    int32_t result;
    {
        Front front(settings, plane);
        result = front.run();
    }
    kvlDisposeMemStream(plane, 0);
    return result;
}

constexpr const char *kJc2FrontRatio =
    "JC2 front stages / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc1FrontRatio =
    "JC1 front stages / LibRaw dcraw_process (AHD), both allocate";

// The JC2 and JC1 runs together as the kit's side of each pair, taking turns
// with one LibRaw dcraw_process(); each engine's time is set against
// LibRaw's of the same pair. Both sides make their working memory anew.
template <class Jc2Run, class Jc1Run>
void jc2AndJc1VersusLibRaw(benchmark::State &state, LibRawPeer &peer, Jc2Run jc2Run, Jc1Run jc1Run,
                           const char *jc2Ratio, const char *jc1Ratio, const char *jc1Counter) {
    side_by_side::Pairs jc2Pairs, jc1Pairs;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        side_by_side::Clock::duration jc2Time{}, jc1Time{}, libRawTime{};
        bool failed = false;
        side_by_side::inTurn(
            jc2Pairs,
            [&] {
                const auto t0 = side_by_side::Clock::now();
                failed |= !jc2Run();
                const auto t1 = side_by_side::Clock::now();
                failed |= !jc1Run();
                jc2Time = t1 - t0;
                jc1Time = side_by_side::Clock::now() - t1;
            },
            [&] {
                const auto t0 = side_by_side::Clock::now();
                failed |= !opened || !peer.process();
                libRawTime = side_by_side::Clock::now() - t0;
            });
        jc2Pairs.add(jc2Time, libRawTime);
        jc1Pairs.add(jc1Time, libRawTime);
        if (failed) state.SkipWithError("a run failed");
    }
    jc1Pairs.report(state, jc1Ratio);
    jc2Pairs.report(state, jc2Ratio);
    state.counters[jc1Counter] = jc1Pairs.kitMedianMs();
}

void BM_FrontStagesVersusLibRaw(benchmark::State &state) {
    const older_tests::Jc1Develop develop = older_tests::jc1Develop();
    const StageSettings jc1Settings =
        settingsFromJC1(develop.params, propertySlot(develop.block, 0x0036));
    const jc2::StageSettings jc2Settings = jc2FrontSettings();
    LibRawPeer peer;
    if (runFront<Jc2Front>(jc2Settings) != 0 || runFront<Jc1Front>(jc1Settings) != 0 ||
        !peer.open()) {
        state.SkipWithError("a side cannot run");
        return;
    }
    // Both sides make their working memory anew: the kit a graph over a new
    // plane stream, LibRaw its image in dcraw_process(). The two engines'
    // front stages run together as the kit's side of each pair, against one
    // LibRaw run.
    jc2AndJc1VersusLibRaw(
        state, peer, [&] { return runFront<Jc2Front>(jc2Settings) == 0; },
        [&] { return runFront<Jc1Front>(jc1Settings) == 0; }, kJc2FrontRatio, kJc1FrontRatio,
        "jc1_front_ms");
}
BENCHMARK(BM_FrontStagesVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

// ---- The colour stages of both engines ----

// The colour stages' inputs made once from the plane, as whole planes of
// 32-bit samples: the VH planes (R, G1, G2 and B of each 2 x 2 cell), the
// median's colour differences (R - G1, B - G2) and the low-passed green (G1
// + G2).
enum ColourInput : size_t { kVhR, kVhG1, kVhG2, kVhB, kMedianRed, kMedianBlue, kGreenLpf, kInputs };
const std::vector<int32_t> &colourInput(size_t which) {
    static const std::vector<std::vector<int32_t>> planes = [] {
        std::vector<std::vector<int32_t>> p(kInputs, std::vector<int32_t>(samples().size()));
        const auto at = [](uint32_t x, uint32_t y) { return int32_t(samples()[y * kWidth + x]); };
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t x0 = x & ~1u, y0 = y & ~1u;
                const int32_t r = at(x0, y0), g1 = at(x0 + 1, y0), g2 = at(x0, y0 + 1),
                              b = at(x0 + 1, y0 + 1);
                const size_t i = size_t{y} * kWidth + x;
                p[kVhR][i] = r, p[kVhG1][i] = g1, p[kVhG2][i] = g2, p[kVhB][i] = b;
                p[kMedianRed][i] = r - g1, p[kMedianBlue][i] = b - g2;
                p[kGreenLpf][i] = g1 + g2;
            }
        }
        return p;
    }();
    return planes[which];
}

// A stage of a kind whose lines are rows of those planes, read in place: it
// computes nothing, and a line above or below the plane reads its edge row.
template <class Base> class PlaneRows : public Base {
public:
    PlaneRows(int32_t kind, std::initializer_list<ColourInput> planes)
        : Base("rows", 1, kWidth, kHeight, 4, int32_t(planes.size())) {
        this->kind_ = kind;
        size_t i = 0;
        for (ColourInput p : planes) planes_[i++] = p;
    }
    kv::img::older::Status Process(int32_t, int32_t) override { return kv::img::older::status::Ok; }
    int32_t *LinePointer(int32_t offset, int32_t plane) override {
        if (plane < 0 || plane >= this->planeCount_) return nullptr;
        const int32_t y = std::clamp(this->currentLine() + offset, 0, int32_t(kHeight) - 1);
        return const_cast<int32_t *>(colourInput(planes_[plane]).data()) + size_t(y) * kWidth;
    }

private:
    ColourInput planes_[4] = {};
};

// A chroma-suppress row with every segment in use: low code 1, high code 8,
// mid code 4, a knee at 768 with gain 100 and a falling tail from 900.
constexpr int32_t kChromaRow[8] = {1, 8, 4, 16, 100, 0, 900, 16};
constexpr int32_t kColourMatrix[12] = {1400, -1100, -300, 0,    307, 205,
                                       113,  399,   -250, -500, 900, -150};

// JC1's colour stages with the settings of the JC1 develop above (NEUTRAL 0,
// the median on) and the matrix, row and curves of JC2's below.
struct Jc1Colour {
    StageSettings settings;
    PlaneRows<CComponent> vh{kKindVHInterp, {kVhR, kVhG1, kVhG2, kVhB}};
    PlaneRows<CComponent> median{kKindMedian, {kMedianRed, kMedianBlue}};
    PlaneRows<CComponent> hor{kKindHorLpf, {kGreenLpf}};
    CMatrix4x3Comp matrix;
    CChromaSuppressComp chroma;
    CColorSystemComp colour;
    PullAll<CComponent> last;

    explicit Jc1Colour(const StageSettings &given)
        : settings(given), matrix(kMatrix4x3Name, kWidth, kHeight, 4, settings),
          chroma(kChromaSuppressName, kWidth, kHeight, settings),
          colour(kColourSystemName, kWidth, kHeight, 4, settings), last(kWidth) {}
    int32_t run() {
        matrix.setMatrix(kColourMatrix);
        chroma.setGains(120, 136);
        const int32_t row[9] = {0,
                                kChromaRow[0],
                                kChromaRow[1],
                                kChromaRow[2],
                                kChromaRow[3],
                                kChromaRow[4],
                                kChromaRow[5],
                                kChromaRow[6],
                                kChromaRow[7]};
        chroma.setFieldsFromRow(row);
        const int32_t crossMix[4] = {10, -20, 30, -40};
        const int32_t saturation[7] = {140, 128, 40, 8, 16, 160, 4};
        colour.setCrossMix(crossMix);
        colour.setSaturation(saturation);
        const Connection<CComponent> connections[] = {
            {&matrix, {&vh, &median}},
            {&chroma, {&matrix, &hor, &vh}},
            {&colour, {&chroma, &matrix}},
            {&last, {&colour}},
        };
        const Status result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

// JC2's colour settings: NEUTRAL 0, the median on, EXPOSURE -3, the same
// matrix and row, level gains by sign, the weighted level with offsets, the
// nine-tap low-pass, a tone curve of a level's quarter, black offsets, a
// falling saturation with a boost, and hue shares.
jc2::StageSettings jc2ColourSettings() {
    jc2::StageSettings s;
    s.develop.exposure = -3;
    for (size_t i = 0; i < 12; ++i) s.colorMatrix[i] = int16_t(kColourMatrix[i]);
    s.chromaLevelValues.words = {120, 136, 124, 132};
    for (size_t i = 0; i < 8; ++i) s.chromaSuppressRow.words[i] = int16_t(kChromaRow[i]);
    s.chromaValues.words[0] = 1;
    s.chromaValues.words[4] = 2;
    s.chromaValues.words[5] = 4;
    s.chromaValues.words[6] = 2;
    jc2::ToneWords &t = s.toneCurveRecord.words;
    t[0] = -2048;
    t[7] = 2047;
    for (size_t at : {size_t{1}, size_t{8}, size_t{53}}) {
        t[at] = at == 1 ? -512 : 0; // offset
        t[at + 1] = 512;            // linear factor
        t[at + 5] = 1;              // quarter flag
    }
    s.colorIsoValues.words = {8, 4, 12};
    s.styleEntry = {200, 6, 9, 60, 140, 150, 12}; // e0, e3, e4, e2, e1, e5, e6
    s.toneValues = {30, -40, 10, -20};            // t2, t3, t0, t1
    return s;
}

struct Jc2Colour {
    jc2::StageSettings settings;
    PlaneRows<jc2::CComponent> vh{jc2::kKindVHInterp, {kVhR, kVhG1, kVhG2, kVhB}};
    PlaneRows<jc2::CComponent> median{jc2::kKindMedian, {kMedianRed, kMedianBlue}};
    PlaneRows<jc2::CComponent> hor{jc2::kKindHorLpf, {kGreenLpf}};
    jc2::CMatrix4x3Comp matrix;
    jc2::CChromaSuppressComp chroma;
    jc2::CColorSystemComp colour;
    PullAll<jc2::CComponent> last;

    Jc2Colour(const jc2::StageSettings &given, int32_t outputSampleSize)
        : settings(given), matrix(kMatrix4x3Name, kWidth, kHeight, 4, settings),
          chroma(jc2::kChromaSuppressName, kWidth, kHeight, settings),
          colour(kColourSystemName, kWidth, kHeight, 4, outputSampleSize, settings), last(kWidth) {}
    int32_t run() {
        Status result = chroma.SetExposure(settings.develop.exposure);
        const Connection<jc2::CComponent> connections[] = {
            {&matrix, {&vh, &median}},
            {&chroma, {&matrix, &hor, &vh}},
            {&colour, {&chroma, &matrix}},
            {&last, {&colour}},
        };
        if (result.ok()) result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

template <class Graph, class... Args> int32_t runColour(const Args &...args) {
    Graph graph(args...);
    return graph.run();
}

constexpr const char *kJc2Colour8Ratio =
    "JC2 colour stages, 8-bit / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc2Colour16Ratio =
    "JC2 colour stages, 16-bit / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc1ColourRatio =
    "JC1 colour stages / LibRaw dcraw_process (AHD), both allocate";

// The names a pair of stage sets reports under: its three ratios (JC2
// 8-bit, JC2 16-bit, JC1) and the counters of the kit's JC2 16-bit and JC1
// medians.
struct StageRatioNames {
    const char *jc2Eight, *jc2Sixteen, *jc1;
    const char *jc2SixteenMs, *jc1Ms;
};

// JC2's stages in both output depths and JC1's, built anew each run (their
// rings as a develop makes them), as the kit's side of each pair against one
// LibRaw dcraw_process() (which makes its image anew too).
template <class Jc2Graph, class Jc1Graph>
void stagesVersusLibRaw(benchmark::State &state, const jc2::StageSettings &jc2Settings,
                        const StageRatioNames &names) {
    const older_tests::Jc1Develop develop = older_tests::jc1Develop();
    const StageSettings jc1Settings =
        settingsFromJC1(develop.params, propertySlot(develop.block, 0x0036));
    LibRawPeer peer;
    (void)colourInput(0);
    if (runColour<Jc2Graph>(jc2Settings, 1) != 0 || runColour<Jc2Graph>(jc2Settings, 2) != 0 ||
        runColour<Jc1Graph>(jc1Settings) != 0 || !peer.open()) {
        state.SkipWithError("a side cannot run");
        return;
    }
    side_by_side::Pairs jc2Pairs8, jc2Pairs16, jc1Pairs;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        side_by_side::Clock::duration times[3] = {}, libRawTime{};
        bool failed = false;
        side_by_side::inTurn(
            jc2Pairs8,
            [&] {
                auto t = side_by_side::Clock::now();
                failed |= runColour<Jc2Graph>(jc2Settings, 1) != 0;
                times[0] = side_by_side::Clock::now() - t;
                t = side_by_side::Clock::now();
                failed |= runColour<Jc2Graph>(jc2Settings, 2) != 0;
                times[1] = side_by_side::Clock::now() - t;
                t = side_by_side::Clock::now();
                failed |= runColour<Jc1Graph>(jc1Settings) != 0;
                times[2] = side_by_side::Clock::now() - t;
            },
            [&] {
                const auto t0 = side_by_side::Clock::now();
                failed |= !opened || !peer.process();
                libRawTime = side_by_side::Clock::now() - t0;
            });
        jc2Pairs8.add(times[0], libRawTime);
        jc2Pairs16.add(times[1], libRawTime);
        jc1Pairs.add(times[2], libRawTime);
        if (failed) state.SkipWithError("a run failed");
    }
    jc1Pairs.report(state, names.jc1);
    jc2Pairs16.report(state, names.jc2Sixteen);
    jc2Pairs8.report(state, names.jc2Eight);
    state.counters[names.jc1Ms] = jc1Pairs.kitMedianMs();
    state.counters[names.jc2SixteenMs] = jc2Pairs16.kitMedianMs();
}

void BM_ColourStagesVersusLibRaw(benchmark::State &state) {
    stagesVersusLibRaw<Jc2Colour, Jc1Colour>(
        state, jc2ColourSettings(),
        {kJc2Colour8Ratio, kJc2Colour16Ratio, kJc1ColourRatio, "jc2_colour16_ms", "jc1_colour_ms"});
}
BENCHMARK(BM_ColourStagesVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

// ---- The JA1 develop core ----
//
// BM_Ja1CoreVersusLibRaw: the JA1 develop core on the same 3072 x 2048
// plane into a discarding stream, one thread, neutral off (the JA1 tests'
// usable develop table, the camera's white-balance model, unit gains at
// 5200 K), beside LibRaw's dcraw_process() (AHD) on the DNG of the same
// samples (target: at most 1.0), and beside the JC1 pipeline of the same
// plane in the same run (printed among the other figures).
//
// BM_Ja1CorePeakMemory: the core in a child process at plane heights 1024
// and 2048: the growth of the child's peak resident set over the develop
// (the plane is made before); it must not grow with the height.

namespace ja1 = kv::img::ja1;

struct Ja1Core {
    TRWDevelopInfo info{};
    EngineDevParamsJA1 params{};
    ja1::BlackMaskSums black;
    PlaneGeometry geometry;
    kvlStream target = discardingStream();

    explicit Ja1Core(uint16_t height = kHeight) {
        const fixtures::Bytes wb = fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord());
        std::memcpy(info.wbParamRecord, wb.data(), sizeof info.wbParamRecord);
        ja1_tests::putUsableDevelopTable(info);
        ja1_tests::putUsableShotRecord(info);
        info.shotInfo[2] = 100;
        info.shotInfo[4] = 0xFFFF;
        params.valid = 1;
        params.wb.valid = 1;
        params.wb.gains[0] = params.wb.gains[1] = params.wb.gains[2] = params.wb.gains[3] = 512;
        params.wb.colorTemperature = 5200;
        black.sum = {6400, 6400, 6400, 6400};
        black.count = {16, 16, 16, 16};
        geometry.planeWidth = geometry.cropWidth = geometry.outputWidth = kWidth;
        geometry.planeHeight = geometry.cropHeight = geometry.cropHeight2 = height;
        geometry.outputHeight = height;
    }
    int32_t run() {
        kvlStream *plane =
            kvlCreateBorrowedMemStream(uint32_t(size_t{kWidth} * geometry.planeHeight * 2),
                                       const_cast<uint16_t *>(samples().data()), 1, nullptr);
        if (plane == nullptr) return 3;
        const Status result = ja1::DevelopCore(nullptr, plane, params, geometry, geometry, info,
                                               black, ja1::kOutputRgb8, 0, &target, &target);
        kvlDisposeMemStream(plane, 0);
        return result.number();
    }
};

constexpr const char *kJa1VersusJc1 = "JA1 core / JC1 pipeline, same plane";

void BM_Ja1CoreVersusLibRaw(benchmark::State &state) {
    Ja1Core core;
    Kit jc1;
    LibRawPeer peer;
    if (core.run() != 0 || jc1.run() != 0 || !peer.open()) {
        state.SkipWithError("a side cannot develop the plane");
        return;
    }
    side_by_side::Pairs pairs, versusJc1;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        int32_t coreResult = -1, jc1Result = -1;
        bool processed = false;
        pairs.time([&] { coreResult = core.run(); }, [&] { processed = opened && peer.process(); });
        versusJc1.time([&] { coreResult |= core.run(); }, [&] { jc1Result = jc1.run(); });
        if (coreResult != 0 || jc1Result != 0 || !processed)
            state.SkipWithError("a develop failed");
    }
    pairs.report(state, "JA1 develop core / LibRaw dcraw_process (AHD)");
    versusJc1.report(state, kJa1VersusJc1, false);
}
BENCHMARK(BM_Ja1CoreVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

// The growth of the peak resident set (KiB) of a child that develops a
// plane of the height; -1 when the child fails.
long ja1CorePeakGrowth(uint16_t height) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Ja1Core core(height);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        long growth = -1;
        if (core.run() == 0) {
            getrusage(RUSAGE_SELF, &after);
            growth = after.ru_maxrss - before.ru_maxrss;
        }
        (void)!write(fds[1], &growth, sizeof growth);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (child < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return growth;
}

void BM_Ja1CorePeakMemory(benchmark::State &state) {
    long low = 0, high = 0;
    for (auto _ : state) {
        low = ja1CorePeakGrowth(kHeight / 2);
        high = ja1CorePeakGrowth(kHeight);
    }
    if (low < 0 || high < 0) state.SkipWithError("a child failed");
    state.counters["peak_growth_kib_h1024"] = double(low);
    state.counters["peak_growth_kib_h2048"] = double(high);
    side_by_side::ratios()["JA1 core peak growth, height 2048 / 1024"] =
        low > 0 ? double(high) / double(low) : 0.0;
}
BENCHMARK(BM_Ja1CorePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- JC2's luminance, detail and RGB output stages ----
//
// BM_Jc2LumaStagesVersusLibRaw: YMIX, BC-APC, H-, V- and R-APC, YMain and
// the RGB output pulled line by line through a small graph over the
// 3072 x 2048 plane, for 8-bit and for 16-bit output, and JC1's
// luminance, detail and RGB output stages likewise, beside LibRaw's
// dcraw_process() (AHD) in the same run. Their inputs (the A-Filter,
// VH, notch, chroma and colour-system planes) are rows of the plane made
// before timing and read in place.

// A detail row with every table in use: the YMain gains with a floor and a
// tail, coring tables, the BC-APC table and codes, and tone segments.
jc2::StageSettings jc2LumaSettings() {
    jc2::StageSettings s;
    auto put = [](auto &slice, uint32_t byte, int32_t v) { slice.words[byte / 2] = int16_t(v); };
    put(s.filterLevelValues, 14, 12);
    put(s.filterLevelValues, 16, 6);
    put(s.ramenValues, 0, 16);
    put(s.ramenValues, 2, 16);
    put(s.ramenValues, 4, 32);
    s.tempValues = {70, 120, 66};
    const int16_t tone[38] = {40,   0,   96, 8,   0,  0,  10,   80,  4,   0,  0,  63, 72,
                              2,    0,   0,  120, 64, -2, 0,    0,   207, 60, -1, 0,  0,
                              1500, 380, 56, -1,  0,  0,  1900, 470, 40,  0,  0,  0};
    for (size_t k = 0; k < 38; ++k) s.ramenRow.words[k] = tone[k];
    put(s.apcParamRow, 0, 1);
    put(s.apcParamRow, 6, 5);
    put(s.apcParamRow, 8, 6);
    put(s.apcParamRow, 10, 1);
    put(s.apcParamRow, 12, 3);
    put(s.apcParamRow, 14, 2);
    put(s.apcParamRow, 16, -3);
    for (uint32_t byte : {20u, 36u, 52u, 68u}) {
        const int16_t spec[8] = {2, 24, 4, 12, 3, 40, 2048, 20};
        for (uint32_t k = 0; k < 8; ++k) put(s.apcParamRow, byte + 2 * k, spec[k]);
    }
    const int16_t gains[11] = {160, 8, 4, 6, 2, 2, 4, 150, 120, 3, 12};
    for (uint32_t k = 0; k < 11; ++k) {
        put(s.apcParamRow, 100 + 2 * k, gains[k]);
        put(s.apcParamRow, 122 + 2 * k, int16_t(gains[k] - 20));
    }
    const int16_t bc[9] = {40, 16, 60, 8, 70, -8, 60, -16, 48};
    for (uint32_t k = 0; k < 9; ++k) put(s.apcParamRow, 150 + 2 * k, bc[k]);
    put(s.apcParamRow, 168, 1);
    put(s.apcParamRow, 170, 400);
    put(s.apcParamRow, 172, 6);
    put(s.apcParamRow, 174, 5);
    put(s.yMainLevelWord, 0, 1);
    const int16_t colour[12] = {2, 20, 10, 40, 12, 2, 3, 24, 12, 48, 10, 3};
    for (uint32_t k = 0; k < 12; ++k) put(s.yMainColorValues, 2 * k, colour[k]);
    return s;
}

struct Jc2Luma {
    jc2::StageSettings settings;
    PlaneRows<jc2::CComponent> hor{jc2::kKindHorLpf, {kGreenLpf}};
    PlaneRows<jc2::CComponent> body{jc2::kKindAFilterBody, {kMedianRed}};
    PlaneRows<jc2::CComponent> vh{jc2::kKindVHInterp, {kVhR, kVhG1, kVhG2, kVhB}};
    PlaneRows<jc2::CComponent> notch{jc2::kKindHNotchLpf, {kVhG1}};
    PlaneRows<jc2::CComponent> chroma{jc2::kKindChromaSuppress,
                                      {kMedianRed, kMedianBlue, kGreenLpf}};
    PlaneRows<jc2::CComponent> colour{jc2::kKindColourSystem, {kVhR, kMedianRed, kMedianBlue}};
    jc2::CRamenToYMixComp yMix;
    jc2::CBCApcComp bc;
    jc2::CHApcComp hApc;
    jc2::CVApcComp vApc;
    jc2::CRApcComp rApc;
    jc2::CYMainComp yMain;
    jc2::CLastStageComp rgb;
    PullAll<jc2::CComponent> last;

    Jc2Luma(const jc2::StageSettings &given, int32_t outputSampleSize)
        : settings(given), yMix("Ramen to YMIX", kWidth, kHeight, 4, 0, outputSampleSize, settings),
          bc("BC-APC Procs", kWidth, kHeight, 4, settings),
          hApc("H-APC Procs", kWidth, kHeight, 4, settings),
          vApc("V-APC Procs", kWidth, kHeight, 4, settings),
          rApc("R-APC Procs", kWidth, kHeight, 4, settings),
          yMain("YMain Procs", kWidth, kHeight, 4, 0, outputSampleSize, settings),
          rgb(kRgbOutputStageName, kWidth, kHeight, outputSampleSize == 2 ? 2 : 1),
          last(3 * kWidth) {}
    int32_t run() {
        const Connection<jc2::CComponent> connections[] = {
            {&yMix, {&hor, &body, &vh}}, {&bc, {&notch, &chroma}},
            {&hApc, {&yMix, &bc}},       {&vApc, {&notch, &bc}},
            {&rApc, {&notch, &bc}},      {&yMain, {&hApc, &rApc, &vApc, &yMix, &colour}},
            {&rgb, {&colour, &yMain}},   {&last, {&rgb}},
        };
        const Status result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

// JC1's luminance, detail and RGB output stages with the settings of the JC1
// develop above over the same planes: YMIX, YMain, H-, R-, V- and A-APC and
// the RGB output, wired as the JC1 pipeline wires them (8-bit output).
struct Jc1Luma {
    StageSettings settings;
    PlaneRows<CComponent> hor{kKindHorLpf, {kGreenLpf}};
    PlaneRows<CComponent> body{kKindAFilterBody, {kMedianRed, kMedianBlue, kGreenLpf, kVhG1}};
    PlaneRows<CComponent> vh{kKindVHInterp, {kVhR, kVhG1, kVhG2, kVhB}};
    PlaneRows<CComponent> interp{kKindAFilterInterpLpf, {kVhR, kVhG1, kVhG2, kVhB}};
    PlaneRows<CComponent> colour{kKindColourSystem, {kVhR, kMedianRed, kMedianBlue}};
    CRamenToYMixComp yMix;
    CYMainComp yMain;
    CHApcComp hApc;
    CRApcComp rApc;
    CVApcComp vApc;
    CAApcComp aApc;
    CLastStageComp rgb;
    PullAll<CComponent> last;

    explicit Jc1Luma(const StageSettings &given)
        : settings(given), yMix("Ramen to YMIX", kWidth, kHeight, 4, settings),
          yMain("YMain Procs", kWidth, kHeight, 4, 0, settings),
          hApc("H-APC Procs", kWidth, kHeight, 4, settings),
          rApc("R-APC Procs", kWidth, kHeight, 4, settings),
          vApc("V-APC Procs", kWidth, kHeight, 4, settings),
          aApc("A-APC Procs", kWidth, kHeight, 4, settings),
          rgb(kRgbOutputStageName, kWidth, kHeight, 1), last(3 * kWidth) {}
    int32_t run() {
        yMix.setWeights(70, 120, 66);
        yMain.setParamSet(0);
        yMain.setApcGainMax(settings.apcRows[0].gainMax[0]);
        const Connection<CComponent> connections[] = {
            {&yMix, {&body, &hor, &vh}},
            {&hApc, {&yMix}},
            {&rApc, {&interp}},
            {&vApc, {&interp}},
            {&aApc, {&body}},
            {&yMain, {&yMix, &colour, &hApc, &rApc, &vApc, &aApc}},
            {&rgb, {&colour, &yMain}},
            {&last, {&rgb}},
        };
        const Status result = connectAll(connections);
        return (result.ok() ? pullEveryLine(*this) : result).number();
    }
};

constexpr const char *kJc2Luma8Ratio =
    "JC2 luminance, detail and RGB stages, 8-bit / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc2Luma16Ratio =
    "JC2 luminance, detail and RGB stages, 16-bit / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc1LumaRatio =
    "JC1 luminance, detail and RGB stages / LibRaw dcraw_process (AHD), both allocate";

void BM_Jc2LumaStagesVersusLibRaw(benchmark::State &state) {
    stagesVersusLibRaw<Jc2Luma, Jc1Luma>(
        state, jc2LumaSettings(),
        {kJc2Luma8Ratio, kJc2Luma16Ratio, kJc1LumaRatio, "jc2_luma16_ms", "jc1_luma_ms"});
}
BENCHMARK(BM_Jc2LumaStagesVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

// ---- The JC2 pipeline and develop entry ----

struct Jc2Kit {
    jc2::RawPropertyBlock block;
    jc2::DevParamsCopy copy{};
    PlaneGeometry geometry;
    kvlStream target = discardingStream();
    bool ready = false;

    Jc2Kit() {
        kvlStream *file = kvlCreateBorrowedMemStream(
            uint32_t(jc2File().size()), const_cast<uint8_t *>(jc2File().data()), 1, nullptr);
        ready = file != nullptr && jc2::ReadRawProperties(&block, file).ok();
        if (file != nullptr) kvlDisposeMemStream(file, 0);
        EngineDevParamsJC2 record{};
        record.wb.valid = 1;
        for (int32_t i = 0; i < 4; ++i) record.wb.gains[i] = 1024;
        record.wb.colorTemperature = 5000;
        copy = jc2::devParamsCopyOf(record);
        geometry.planeWidth = geometry.cropWidth = geometry.outputWidth = kWidth;
        geometry.planeHeight = geometry.cropHeight = geometry.cropHeight2 = kHeight;
        geometry.outputHeight = kHeight;
    }
    int32_t run() {
        if (!ready) return 1;
        kvlStream *plane = kvlCreateBorrowedMemStream(
            uint32_t(samples().size() * 2), const_cast<uint16_t *>(samples().data()), 1, nullptr);
        if (plane == nullptr) return 3;
        const kv::img::core::Status result = jc2::RunDevelopPipeline(
            plane, copy, geometry, block, 4, &target, &target, kvReadDevelopLanes());
        kvlDisposeMemStream(plane, 0);
        return result.number();
    }
};

constexpr const char *kJc2PipelineRatio =
    "JC2 pipeline / LibRaw dcraw_process (AHD), both allocate";
constexpr const char *kJc1BesideJc2Ratio =
    "JC1 pipeline beside JC2 / LibRaw dcraw_process (AHD), both allocate";

void BM_Jc2PipelineVersusLibRaw(benchmark::State &state) {
    Jc2Kit jc2Kit;
    Kit jc1Kit;
    LibRawPeer peer;
    if (jc2Kit.run() != 0 || jc1Kit.run() != 0 || !peer.open()) {
        state.SkipWithError("a side cannot develop the plane");
        return;
    }
    // The two pipelines run together as the kit's side of each pair,
    // against one LibRaw run.
    jc2AndJc1VersusLibRaw(
        state, peer, [&] { return jc2Kit.run() == 0; }, [&] { return jc1Kit.run() == 0; },
        kJc2PipelineRatio, kJc1BesideJc2Ratio, "jc1_pipeline_ms");
}
BENCHMARK(BM_Jc2PipelineVersusLibRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * side_by_side::kMinPairs);

void BM_Jc2ScaledDevelopCached(benchmark::State &state) {
    EngineDevParamsJC2 params{};
    scaledDevelopTwice(
        state, jc2File(), 1200,
        [](kvlStream *source) {
            jc2::RawRecord *object = nullptr;
            return jc2::CreateJC2RawObject(source, &object).ok() ? object : nullptr;
        },
        [&params](jc2::RawRecord *object, kvlStream *target, EngineRegionOld region) {
            return jc2::DevelopJC2(object, 32, 4, &params, target, region, nullptr, 0);
        },
        [](jc2::RawRecord *object) { (void)jc2::DisposeJC2RawObject(object); });
}
BENCHMARK(BM_Jc2ScaledDevelopCached)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    (void)samples();
    (void)dng(); // the plane and the files, made before anything is timed
    (void)jc1File();
    (void)jb1File();
    (void)jb1Dng();
    (void)jc2File();
    const int result = side_by_side::runAndPrintRatios(
        argc, argv,
        "kit time / LibRaw time (target: at most 1.0); JB1 16-bit / "
        "8-bit develop (target: at most 1.5)");
    // A ratio far below the table's two decimals, printed in full.
    const auto jc2 = side_by_side::ratios().find(kJc2SetUpRatio);
    if (jc2 != side_by_side::ratios().end())
        std::printf("\n%s: %.2e (target: at most 0.01)\n", kJc2SetUpRatio, jc2->second);
    const auto front2 = side_by_side::pairRatios().find(kJc2FrontRatio);
    const auto front1 = side_by_side::pairRatios().find(kJc1FrontRatio);
    if (front2 != side_by_side::pairRatios().end() && front1 != side_by_side::pairRatios().end())
        std::printf("JC2 front stages / LibRaw, median: %.3f (target: at most 0.45), JC1's: %.3f\n",
                    side_by_side::median(front2->second), side_by_side::median(front1->second));
    const auto colour8 = side_by_side::pairRatios().find(kJc2Colour8Ratio);
    const auto colour16 = side_by_side::pairRatios().find(kJc2Colour16Ratio);
    const auto colour1 = side_by_side::pairRatios().find(kJc1ColourRatio);
    if (colour8 != side_by_side::pairRatios().end() &&
        colour16 != side_by_side::pairRatios().end() && colour1 != side_by_side::pairRatios().end())
        std::printf("JC2 colour stages / LibRaw, median: 8-bit %.3f, 16-bit %.3f (target: at most "
                    "0.3), JC1's: %.3f\n",
                    side_by_side::median(colour8->second), side_by_side::median(colour16->second),
                    side_by_side::median(colour1->second));
    const auto pipeline2 = side_by_side::pairRatios().find(kJc2PipelineRatio);
    const auto pipeline1 = side_by_side::pairRatios().find(kJc1BesideJc2Ratio);
    if (pipeline2 != side_by_side::pairRatios().end() &&
        pipeline1 != side_by_side::pairRatios().end())
        std::printf("JC2 pipeline / LibRaw, median: %.3f (target: at most 1.0), JC1's: %.3f\n",
                    side_by_side::median(pipeline2->second),
                    side_by_side::median(pipeline1->second));
    return result;
}
