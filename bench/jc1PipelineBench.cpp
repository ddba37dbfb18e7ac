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
#include "discardingStream.h"
#include "jc1DevelopSupport.h"
#include "jc1Files.h"
#include "losslessStrip.h"
#include "JC1/jc1Develop.h"
#include "JC1/jc1Pipeline.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"
#include "tiffFixtures.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fixtures::Bytes;
using namespace kv::img::older;

constexpr uint16_t kWidth = 3072;
constexpr uint16_t kHeight = 2048;
constexpr uint32_t kWhite = 4095;

// A Bayer plane (R G / G B), 12-bit as the level planes are: per site a
// slow ramp along both axes crossed by a finer diagonal ripple, so that
// every direction and colour carries detail.
const std::vector<uint16_t> &samples() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> s(size_t{kWidth} * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t site = (y & 1) * 2 + (x & 1);
                const uint32_t ramp = (x + 2 * y) * (site + 2) / 8 % 2400;
                const uint32_t ripple = ((x * 7 + y * 5) % 61) * 3;
                s[size_t{y} * kWidth + x] = uint16_t(400 + ramp + ripple);
            }
        }
        return s;
    }();
    return image;
}

// The same samples as a DNG: one uncompressed strip of 16-bit samples after
// the TIFF header, CFA RGGB, white level 4095.
const Bytes &dng() {
    static const Bytes file = [] {
        Bytes strip(samples().size() * 2);
        for (size_t i = 0; i < samples().size(); ++i) {
            strip[2 * i] = uint8_t(samples()[i] & 0xFF);
            strip[2 * i + 1] = uint8_t(samples()[i] >> 8);
        }
        return lossless_strip::cfaDng(kWidth, kHeight, 16, 1, kWhite, "JC1 plane", strip);
    }();
    return file;
}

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
        const int32_t result =
            RunDevelopPipeline(plane, geometry, develop.block, develop.params, 4, &target, &target);
        kvlDisposeMemStream(plane, 0);
        return result;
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
    side_by_side::Clock::duration kitTime{}, libRawTime{};
    for (auto _ : state) {
        const auto t0 = side_by_side::Clock::now();
        const int32_t kitResult = kit.run();
        const auto t1 = side_by_side::Clock::now();
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        const auto t2 = side_by_side::Clock::now();
        const bool processed = opened && peer.process();
        const auto t3 = side_by_side::Clock::now();
        if (kitResult != 0 || !processed) state.SkipWithError("a develop failed");
        kitTime += t1 - t0;
        libRawTime += t3 - t2;
    }
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.counters["kit_ns_per_pixel"] =
        std::chrono::duration<double, std::nano>(kitTime).count() / pixels;
    state.counters["libraw_ns_per_pixel"] =
        std::chrono::duration<double, std::nano>(libRawTime).count() / pixels;
    side_by_side::report(state, "JC1 pipeline / LibRaw dcraw_process (AHD)", kitTime, libRawTime);
}
BENCHMARK(BM_PipelineVersusLibRaw)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// ---- The develop entry's plane cache ----

int gOpens = 0;
void KVL_STDCALL countingOpen(void *context, uint16_t mode, int32_t *err) {
    ++gOpens;
    kvlMemStreamOpen(context, mode, err);
}

const Bytes &trwFile() {
    static const Bytes file = [] {
        jc1_files::Jc1File f;
        f.width = kWidth + 8;
        f.height = kHeight + 8;
        f.cropRight = kWidth + 3;
        f.cropBottom = kHeight + 1;
        f.maskBottom = kHeight + 7;
        f.sample = [](uint32_t x, uint32_t y) {
            return samples()[size_t{std::min<uint32_t>(y, kHeight - 1)} * kWidth +
                             std::min<uint32_t>(x, kWidth - 1)];
        };
        return jc1_files::jc1File(f);
    }();
    return file;
}

void BM_ScaledDevelopCached(benchmark::State &state) {
    kvlStream *source = kvlCreateBorrowedMemStream(
        uint32_t(trwFile().size()), const_cast<uint8_t *>(trwFile().data()), 1, nullptr);
    if (source == nullptr) {
        state.SkipWithError("no stream");
        return;
    }
    source->Open = countingOpen;
    kvlStream target = discardingStream();
    EngineRegionOld region{};
    region.scale = 2048;
    side_by_side::Clock::duration first{}, second{};
    int secondOpens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RawRecord *object = nullptr;
        if (CreateJC1RawObject(source, &object) != 0) {
            state.SkipWithError("the file is refused");
            break;
        }
        older_tests::Jc1Develop d = older_tests::jc1Develop();
        state.ResumeTiming();
        const auto t0 = side_by_side::Clock::now();
        const int32_t a = DevelopJC1(object, 32, 4, &d.params, &target, region, nullptr, 0);
        const auto t1 = side_by_side::Clock::now();
        gOpens = 0;
        const int32_t b = DevelopJC1(object, 32, 4, &d.params, &target, region, nullptr, 0);
        const auto t2 = side_by_side::Clock::now();
        secondOpens += gOpens;
        state.PauseTiming();
        (void)DisposeJC1RawObject(object);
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
BENCHMARK(BM_ScaledDevelopCached)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    (void)samples();
    (void)dng(); // the plane and the files, made before anything is timed
    (void)trwFile();
    return side_by_side::runAndPrintRatios(argc, argv,
                                           "kit time / LibRaw time (target: at most 1.0)");
}
