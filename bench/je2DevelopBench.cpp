// The JE2 engine's whole develop of a synthetic 20-megapixel (5472 x 3648)
// 14-bit TR2 file on one thread, side by side with LibRaw in the same run
// (a black box through its public API, benchmark only) on the DNG of the
// decoder benchmark: the same samples, coded the same way.
//
// - BM_FullDevelop: the engine's decode (the raw plane's load) plus its
//   develop into a discarding stream against LibRaw's unpack() plus
//   dcraw_process() with AHD interpolation; each part is also reported on
//   its own (target: at most 1.0).
// - BM_FirstEighth: a first 1/8-scale develop (decode included) against
//   LibRaw's half-size develop (half_size = 1, unpack() plus
//   dcraw_process()): target at most 0.5. BM_RepeatedEighth: a repeated 1/8
//   develop from the kept planes against the same LibRaw time: at most 0.05.
// - Peak memory of each side over its process baseline, measured in a child
//   process per side: the engine's target is 2 bytes a pixel plus 64 MB.
// - BM_Jf1Setup: the JF1 engine's set-up of a develop of a 20-megapixel file
//   (its raw information read, the records filed and unpacked, the develop
//   record resolved and the pipeline parameters built) against the JE2 full
//   develop (decode and develop) of the same run: target at most 0.01.
//
// LibRaw's OpenMP runtime gets OMP_NUM_THREADS=1 before the process starts
// (the program starts itself again when it is not set).
#include "JF1/jf1Params.h"
#include "JF1/jf1Records.h"
#include "core/engineRawObject.h"
#include "deImg.h"
#include "discardingStream.h"
#include "hostStream.h"
#include "losslessStrip.h"
#include "rawObjectFixtures.h"
#include "sideBySide.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fixtures::Bytes;
using lossless_strip::kHeight;
using lossless_strip::kWidth;
using side_by_side::Clock;

constexpr double kPixels = double(kWidth) * kHeight;

// A camera's raw file with the decoder benchmark's strip (predictor 1) as
// its raw strip and a sensor of the strip's size, cropped by 8 columns and 4
// rows on each side.
Bytes twentyMegapixelFile(fixtures::RawFileOptions o) {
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
    o.rawStripBytes = fixtures::losslessJpeg(strip, lossless_strip::samples());
    return fixtures::rawTr2File(o);
}

// The TR2 file of a JE2 camera.
const Bytes &tr2() {
    static const Bytes file =
        twentyMegapixelFile(fixtures::jeDevelopOptions(fixtures::model::kJE2));
    return file;
}

using bench_streams::discardingStream;

// ---- The kit ----

struct Kit {
    testing_support::HostStream file{tr2()};
    DEImgRawObject *object = nullptr;
    kvlStream target = discardingStream();

    Kit() {
        if (DEImg_CreateJE2RawObject(file.stream(), &object) != 0 && object != nullptr) {
            (void)DEImg_DisposeJE2RawObject(object);
            object = nullptr;
        }
    }
    ~Kit() {
        if (object != nullptr) (void)DEImg_DisposeJE2RawObject(object);
    }
    // The raw plane decoded and kept.
    bool decode() {
        kv::img::core::CEngineRawObject &o = *kv::img::core::fromHandle(object);
        kvlStream *plane = nullptr;
        return o.cash.LoadRawIntoCash(o.source, o.info, &plane).ok() && plane != nullptr;
    }
    // A develop at the scale (the plane decoded first when not kept).
    bool develop(int32_t scale) {
        EngineDevParams params{};
        params.valid = 1;
        EngineRegion region{};
        region.version = 2;
        region.scale = scale;
        return DEImg_DevelopJE2(object, 0, region, DEIMG_OUTPUT_RGB8, &params, &target) == 0;
    }
    // Drops the plane and the kept eighth-scale planes.
    void forget() { (void)DEImg_UnFocusJE2RawObject(object); }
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

// The JE2 engine's full develop (decode and develop) in this run, in ms.
double &fullDevelopMs() {
    static double time = 0;
    return time;
}

void BM_FullDevelop(benchmark::State &state) {
    Kit kit;
    LibRawPeer peer;
    if (kit.object == nullptr || !kit.develop(4096)) {
        state.SkipWithError("the engine cannot develop the file");
        return;
    }
    Clock::duration decode{}, develop{}, unpack{}, process{};
    for (auto _ : state) {
        kit.forget();
        const auto t0 = Clock::now();
        const bool decoded = kit.decode();
        const auto t1 = Clock::now();
        const bool developed = decoded && kit.develop(4096);
        const auto t2 = Clock::now();
        state.PauseTiming();
        const bool opened = peer.open(false);
        state.ResumeTiming();
        const auto t3 = Clock::now();
        const bool unpacked = opened && peer.unpack();
        const auto t4 = Clock::now();
        const bool processed = unpacked && peer.process();
        const auto t5 = Clock::now();
        if (!developed || !processed) state.SkipWithError("a develop failed");
        decode += t1 - t0;
        develop += t2 - t1;
        unpack += t4 - t3;
        process += t5 - t4;
    }
    const double n = double(state.iterations());
    state.counters["decode_ms"] = ms(decode, n);
    state.counters["develop_ms"] = ms(develop, n);
    state.counters["unpack_ms"] = ms(unpack, n);
    state.counters["process_ms"] = ms(process, n);
    side_by_side::report(state, "full develop / LibRaw unpack + AHD", decode + develop,
                         unpack + process);
    side_by_side::ratios()["  decode / LibRaw unpack"] = ms(decode, n) / ms(unpack, n);
    side_by_side::ratios()["  develop / LibRaw dcraw_process"] = ms(develop, n) / ms(process, n);
    fullDevelopMs() = ms(decode + develop, n);
}
BENCHMARK(BM_FullDevelop)->Unit(benchmark::kMillisecond)->Iterations(3);

// LibRaw's half-size develop, timed once per iteration of the preview pair.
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
    Clock::duration kitTime{}, libRawTime{};
    for (auto _ : state) {
        if (!repeated) kit.forget();
        const auto t0 = Clock::now();
        const bool developed = kit.develop(512);
        const auto t1 = Clock::now();
        bool ok = false;
        libRawTime += libRawHalfSize(peer, &ok);
        if (!developed || !ok) state.SkipWithError("a develop failed");
        kitTime += t1 - t0;
    }
    side_by_side::report(state,
                         repeated ? "repeated 1/8 develop / LibRaw half size (target 0.05)"
                                  : "first 1/8 develop / LibRaw half size (target 0.5)",
                         kitTime, libRawTime);
}
BENCHMARK_CAPTURE(BM_Eighth, first, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Eighth, repeated, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The JF1 engine's set-up of a develop ----

// The TR2 file of a JF1 camera.
const Bytes &jf1Tr2() {
    static const Bytes file =
        twentyMegapixelFile(fixtures::jf1DevelopOptions(fixtures::model::kJF1[0]));
    return file;
}

// The raw information read into a holder of the JF1 engine's sizes (the
// records filed, the packed colour data unpacked), then a develop record of
// a user style resolved and the pipeline parameters built from it.
void BM_Jf1Setup(benchmark::State &state) {
    namespace core = kv::img::core;
    namespace jf1 = kv::img::jf1;
    if (fullDevelopMs() == 0) {
        Kit kit;
        kit.forget();
        const auto t0 = Clock::now();
        if (kit.object == nullptr || !kit.decode() || !kit.develop(4096)) {
            state.SkipWithError("the JE2 engine cannot develop its file");
            return;
        }
        fullDevelopMs() = ms(Clock::now() - t0, 1);
    }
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
            core::CCamParamHolder::Create(&info, jf1::kRecordSizes);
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

// ---- Peak memory ----

// A line of /proc/self/status in kB.
long statusKb(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// The peak resident size of one develop over the process's size before it,
// in bytes, measured in a child process; -1 when the side failed.
template <class Run> double peakOverBaseline(Run run) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double delta = -1;
        if (run(&delta)) {
        }
        (void)!write(fds[1], &delta, sizeof delta);
        _exit(0);
    }
    close(fds[1]);
    double delta = -1;
    if (read(fds[0], &delta, sizeof delta) != sizeof delta) delta = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return delta;
}

void printPeakMemory() {
    const double kitPeak = peakOverBaseline([](double *delta) {
        Kit kit;
        if (kit.object == nullptr) return false;
        const long before = statusKb("VmRSS:");
        if (!kit.decode() || !kit.develop(4096)) return false;
        *delta = double(statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
    const double libRawPeak = peakOverBaseline([](double *delta) {
        LibRawPeer peer;
        const long before = statusKb("VmRSS:");
        if (!peer.open(false) || !peer.unpack() || !peer.process()) return false;
        *delta = double(statusKb("VmHWM:") - before) * 1024.0;
        return true;
    });
    const double limit = 2.0 * kPixels + 64.0 * 1024 * 1024;
    std::printf("\npeak memory over the process baseline (one develop, child process each)\n");
    std::printf("  engine %.1f MB (%.2f bytes a pixel; target at most %.1f MB)\n",
                kitPeak / 1048576.0, kitPeak / kPixels, limit / 1048576.0);
    std::printf("  LibRaw %.1f MB (%.2f bytes a pixel)\n", libRawPeak / 1048576.0,
                libRawPeak / kPixels);
}

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    (void)tr2();
    (void)jf1Tr2();
    (void)lossless_strip::dng(); // the files, made before anything is timed or measured
    printPeakMemory();
    return side_by_side::runAndPrintRatios(argc, argv, "kit time / LibRaw time");
}
