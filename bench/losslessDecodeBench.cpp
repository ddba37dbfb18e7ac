// The engine core's TR2 lossless JPEG decoder on a 20-megapixel sensor strip
// (5472 x 3648 samples, 14 bits: a frame of X = 2736 pixels of two
// components by Y = 3648 lines), side by side with LibRaw decoding the same
// bitstream in the same run. LibRaw reads it wrapped as a minimal DNG (one
// strip, compression 7, CFA tags) and is timed on unpack() alone; the kit
// decodes from the same file bytes, as the raw loader hands them over, into a
// raw plane of the loader's size. Both run on one thread: the program sets
// OMP_NUM_THREADS=1 and starts itself again before anything else runs.
//
// The strip comes from the tests' lossless JPEG writer. Before anything is
// timed both decoders must give back the encoded samples exactly.
// BM_DecodeVersusLibRaw times the two in pairs, both allocating their
// planes and both reusing memory, and reports kit time / LibRaw time
// (target: at most 0.4). BM_DecodeOnThreads times the kit's decode alone
// on 1, 2, 3, 4 and 8 threads (in parts from three on), into a plane
// already touched and into a fresh one, whose pages the parts touch first. BM_DecodePeakMemory runs
// the engine's raw loader once in a child process (the whole file and the plane in memory) and
// reports its peak resident size.
#include "JD1/jd1RawDecoder.h"
#include "core/cashHolder.h"
#include "core/losslessJpegDecoder.h"
#include "losslessStrip.h"
#include "support/kvlAlloc.h"
#include "support/kvlFileStream.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kv::img::core::CCashHolder;
using kv::img::core::CLosslessJpegDecoder;
using kv::img::core::kLosslessDecoded;
using kv::img::core::LosslessDecodeRequest;
using kv::img::core::RawInfoBlock;
namespace sensor = kv::img::core::sensor;
using lossless_strip::dng;
using lossless_strip::kHeight;
using lossless_strip::kStripOffset;
using lossless_strip::kWidth;
using lossless_strip::LibRawPeer;
using lossless_strip::samples;

// A zero-filled buffer whose pages are all touched.
std::vector<uint16_t> touched(size_t samples) { return std::vector<uint16_t>(samples, 0); }

struct Kit {
    // The loader's raw plane: width x (height + 20) samples.
    std::vector<uint16_t> plane = touched(size_t{kWidth} * (kHeight + 20));
    bool decode(int32_t threads = 1) { return decodeInto(plane.data(), threads); }
    bool decodeInto(uint16_t *into, int32_t threads) {
        uint32_t capacity = kWidth * kHeight * 2;
        LosslessDecodeRequest request;
        request.data = dng().data();
        request.dataLength = uint32_t(dng().size());
        request.imageOffset = kStripOffset;
        request.plane = into;
        request.capacity = &capacity;
        request.cfaPattern = 1;
        request.planeWidth = kWidth;
        request.planeHeight = kHeight;
        request.threads = threads;
        CLosslessJpegDecoder decoder;
        return decoder.Decode(request) == kLosslessDecoded;
    }
    bool exact() {
        return decode() && std::equal(samples().begin(), samples().end(), plane.begin());
    }
};

void BM_DecodeKit(benchmark::State &state) {
    Kit kit;
    for (auto _ : state)
        if (!kit.decode()) state.SkipWithError("the decoder refused the strip");
}
BENCHMARK(BM_DecodeKit)->Unit(benchmark::kMillisecond);

// The kit's decode on the threads given (range 0), into the kit's plane
// (range 1 = 0) or into a fresh block of the size the loader makes, whose
// pages the decode touches first (1): wall time, and the CPU time and page
// faults of every thread of the process a decode.
void BM_DecodeOnThreads(benchmark::State &state) {
    const auto threads = int32_t(state.range(0));
    const bool fresh = state.range(1) != 0;
    Kit kit;
    if (!kit.exact()) {
        state.SkipWithError("the kit's decoder does not give back the samples");
        return;
    }
    const uint32_t bytes = kWidth * (kHeight + 20) * 2;
    double cpuMs = 0, faults = 0;
    for (auto _ : state) {
        uint16_t *into = kit.plane.data();
        if (fresh) {
            state.PauseTiming();
            into = static_cast<uint16_t *>(kvlAlloc(bytes));
            state.ResumeTiming();
        }
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        if (into == nullptr || !kit.decodeInto(into, threads))
            state.SkipWithError("the decode failed");
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](const timeval &t) {
            return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
        };
        cpuMs +=
            ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        faults += double(after.ru_minflt - before.ru_minflt);
        if (fresh) {
            state.PauseTiming();
            (void)kvlFree(into);
            state.ResumeTiming();
        }
    }
    state.counters["threads"] = threads;
    state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["page_faults"] = faults / double(state.iterations());
}
BENCHMARK(BM_DecodeOnThreads)
    ->ArgsProduct({{1, 2, 3, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UnpackLibRaw(benchmark::State &state) {
    LibRawPeer peer;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        if (!opened || !peer.unpack()) state.SkipWithError("LibRaw failed");
    }
}
BENCHMARK(BM_UnpackLibRaw)->Unit(benchmark::kMillisecond);

// Both in pairs, each timed on its own, in both framings of their memory.
void BM_DecodeVersusLibRaw(benchmark::State &state) {
    const auto framing = lossless_strip::Framing(state.range(0));
    Kit kit;
    LibRawPeer peer;
    if (!kit.exact()) {
        state.SkipWithError("the kit's decoder does not give back the samples");
        return;
    }
    if (!peer.exact()) {
        state.SkipWithError("LibRaw does not give back the samples");
        return;
    }
    lossless_strip::timeBesideLibRaw(state, kit, peer, framing)
        .report(state, "TR2 decode / LibRaw unpack, " + lossless_strip::framingName(framing));
    state.counters["file_bits_per_sample"] = double(dng().size()) * 8 / (double(kWidth) * kHeight);
}
BENCHMARK(BM_DecodeVersusLibRaw)
    ->Arg(int(lossless_strip::Framing::BothAllocate))
    ->Arg(int(lossless_strip::Framing::BothReuse))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child of BM_DecodePeakMemory: the engine's raw loader reads the file
// whole through a file stream, makes the zero-filled plane and decodes into
// it; prints its peak resident size before loading and after, in KiB.
int peakMemoryChild(const char *path) {
    const long before = peakKiB();
    kvlStream *file = kvlCreateFileStream(path, 0, nullptr);
    if (file == nullptr) return 1;
    RawInfoBlock info;
    info.savedSensor[sensor::Width] = uint16_t(kWidth);
    info.savedSensor[sensor::Height] = uint16_t(kHeight);
    info.mainImage.stripOffset = kStripOffset;
    info.mainImage.cfaPattern = 1;
    CCashHolder cache;
    kvlStream *plane = nullptr;
    const bool loaded = cache.LoadRawIntoCash(file, info, &plane).ok();
    kvlDestroyFileStream(file, 0);
    if (!loaded) return 1;
    std::printf("%ld %ld\n", before, peakKiB());
    return 0;
}

void BM_DecodePeakMemory(benchmark::State &state) {
    char path[] = "/tmp/kvLosslessBenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, dng().data(), dng().size()) != ssize_t(dng().size())) {
        state.SkipWithError("cannot write the strip file");
        return;
    }
    close(fd);
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    long before = 0, peak = 0;
    bool measured = false;
    for (auto _ : state) {
        const std::string command =
            std::string(self, size_t(n > 0 ? n : 0)) + " --peak-memory-child " + path;
        FILE *child = popen(command.c_str(), "r");
        measured = child != nullptr && std::fscanf(child, "%ld %ld", &before, &peak) == 2;
        if (child != nullptr && pclose(child) != 0) measured = false;
    }
    unlink(path);
    if (!measured) {
        state.SkipWithError("the child did not decode");
        return;
    }
    state.counters["peak_MiB"] = double(peak) / 1024;
    state.counters["decode_MiB"] = double(peak - before) / 1024;
    state.counters["plane_MiB"] = double(size_t{kWidth} * (kHeight + 20) * 2) / (1 << 20);
    state.counters["file_MiB"] = double(dng().size()) / (1 << 20);
}
BENCHMARK(BM_DecodePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The JD1 engine's decode of a sliced 20-megapixel strip (the same samples
// cut into two slices of 1824 columns and a last one of 1824, coded slice
// after slice), one black of 128: JD1's pass (the core's decoder with the
// move "none", then JD1's block move) against the core's decoder alone over
// the same request, and LibRaw's unpack() of the plain strip, in one run on
// one thread, taking turns. Before anything is timed JD1's plane must be
// the samples less 128 (at least 0) with its lines moved (0, 1, 1, 2, ...).
// Target: JD1's pass at most 1.15 x the core's decode; the ratio to LibRaw
// is printed beside it.
constexpr uint32_t kSliceCount = 2, kSliceWidth = 1824, kLastSlice = 1824;
static_assert(kSliceCount * kSliceWidth + kLastSlice == kWidth, "slices fill a line");

const fixtures::Bytes &slicedStrip() {
    static const fixtures::Bytes strip = [] {
        fixtures::LosslessJpegOptions options;
        options.width = lossless_strip::kFrameWidth;
        options.height = kHeight;
        options.precision = lossless_strip::kPrecision;
        return fixtures::losslessJpeg(
            options, fixtures::slicedStreamOrder(samples(), kWidth, kHeight, kSliceCount,
                                                 kSliceWidth, kLastSlice));
    }();
    return strip;
}

struct SlicedKit {
    std::vector<uint16_t> plane = touched(size_t{kWidth} * (kHeight + 20));
    LosslessDecodeRequest request(uint32_t *capacity) {
        *capacity = kWidth * kHeight * 2;
        LosslessDecodeRequest r;
        r.data = slicedStrip().data();
        r.dataLength = uint32_t(slicedStrip().size());
        r.plane = plane.data();
        r.capacity = capacity;
        r.sliceCount = kSliceCount;
        r.sliceWidth = kSliceWidth;
        r.lastSliceWidth = kLastSlice;
        std::fill(r.black, r.black + 4, int16_t{kv::img::jd1::kBlackLevel});
        r.slicedMove = kv::img::core::SlicedMove::None;
        r.planeWidth = kWidth;
        r.planeHeight = kHeight;
        return r;
    }
    bool jd1() {
        uint32_t capacity = 0;
        CLosslessJpegDecoder decoder;
        return kv::img::jd1::decodeLosslessJpegJD1(decoder, request(&capacity)) == kLosslessDecoded;
    }
    bool core() {
        uint32_t capacity = 0;
        CLosslessJpegDecoder decoder;
        return decoder.Decode(request(&capacity)) == kLosslessDecoded;
    }
    bool exact() {
        if (!jd1()) return false;
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint32_t from = y < 2 ? y : y - 1;
            for (uint32_t x = 0; x < kWidth; ++x) {
                const int32_t s = samples()[size_t{from} * kWidth + x];
                if (plane[size_t{y} * kWidth + x] != uint16_t(s > 128 ? s - 128 : 0)) return false;
            }
        }
        return true;
    }
};

void BM_Jd1SlicedDecode(benchmark::State &state) {
    using side_by_side::Clock;
    SlicedKit kit;
    LibRawPeer peer;
    if (!kit.exact()) {
        state.SkipWithError("JD1's decode does not give back the moved samples");
        return;
    }
    if (!peer.exact()) {
        state.SkipWithError("LibRaw does not give back the samples");
        return;
    }
    side_by_side::Pairs versusCore, versusLibRaw;
    bool failed = false;
    const auto round = [&] {
        Clock::duration jd1{}, core{}, libRaw{};
        const auto timed = [&](Clock::duration &into, auto &&work) {
            const auto t0 = Clock::now();
            failed |= !work();
            into = Clock::now() - t0;
        };
        // The three take turns at going first.
        for (size_t k = 0; k < 3; ++k) {
            switch ((versusCore.size() + k) % 3) {
            case 0: timed(jd1, [&] { return kit.jd1(); }); break;
            case 1: timed(core, [&] { return kit.core(); }); break;
            default: {
                const bool opened = peer.open();
                timed(libRaw, [&] { return opened && peer.unpack(); });
            }
            }
        }
        versusCore.add(jd1, core);
        versusLibRaw.add(jd1, libRaw);
    };
    for (auto _ : state) round();
    while (versusCore.size() < size_t(side_by_side::kMinPairs)) round();
    if (failed) state.SkipWithError("a decoder failed");
    versusLibRaw.report(state, "JD1 sliced decode / LibRaw unpack", false);
    versusCore.report(state, "JD1 sliced decode / core decode (target 1.15)");
}
BENCHMARK(BM_Jd1SlicedDecode)->Unit(benchmark::kMillisecond)->Iterations(side_by_side::kMinPairs);

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory-child") == 0)
        return peakMemoryChild(argv[2]);
    if (!lossless_strip::onOneThread(argv)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    (void)dng(); // the image and its stream, made before anything is timed
    return side_by_side::runAndPrintRatios(argc, argv, "kit time / LibRaw time (target 0.4):");
}
