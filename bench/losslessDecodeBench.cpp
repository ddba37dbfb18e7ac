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
// BM_DecodeVersusLibRaw times the two alternately and reports kit time /
// LibRaw time (target: at most 0.4). BM_DecodePeakMemory runs the engine's
// raw loader once in a child process (the whole file and the plane in
// memory) and reports its peak resident size.
#include "core/cashHolder.h"
#include "core/losslessJpegDecoder.h"
#include "losslessJpegWriter.h"
#include "support/kvlFileStream.h"
#include "tiffFixtures.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fixtures::Bytes;
using kv::img::core::CCashHolder;
using kv::img::core::CLosslessJpegDecoder;
using kv::img::core::kLosslessDecoded;
using kv::img::core::LosslessDecodeRequest;
using kv::img::core::RawInfoBlock;
namespace sensor = kv::img::core::sensor;

constexpr uint16_t kFrameWidth = 2736; // X: pixels of two samples
constexpr uint16_t kHeight = 3648;
constexpr uint32_t kWidth = 2u * kFrameWidth; // samples a line
constexpr uint8_t kPrecision = 14;

// A Bayer image (R G / G B) of smooth gradients per channel with noise of a
// few dozen levels, so that the stream codes like a photograph (about eight
// bits a sample; file_bits_per_sample reports it).
const std::vector<uint16_t> &samples() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> s(size_t{kWidth} * kHeight);
        uint32_t state = 0x2545F491u;
        auto noise = [&] {
            int32_t sum = 0;
            for (int i = 0; i < 4; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                sum += int32_t(state & 63);
            }
            return sum - 126;
        };
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t channel = (y & 1) * 2 + (x & 1);
                const int32_t base = 1024 + int32_t((x / 3 + y / 2) * (channel + 1) % 9000);
                const int32_t v = base + noise();
                s[size_t{y} * kWidth + x] = uint16_t(v < 0 ? 0 : v > 16383 ? 16383 : v);
            }
        return s;
    }();
    return image;
}

// The minimal DNG around the strip; the strip starts right behind the
// TIFF header, at 8.
constexpr uint32_t kStripOffset = 8;
const Bytes &dng() {
    static const Bytes file = [] {
        fixtures::LosslessJpegOptions options;
        options.width = kFrameWidth;
        options.height = kHeight;
        options.precision = kPrecision;
        const Bytes strip = fixtures::losslessJpeg(options, samples());
        using fixtures::wordsEntry;
        fixtures::TiffIfd ifd;
        ifd.entries = {
            wordsEntry(254, 4, {0}),
            wordsEntry(256, 4, {kWidth}),
            wordsEntry(257, 4, {kHeight}),
            wordsEntry(258, 3, {kPrecision}),
            wordsEntry(259, 3, {7}),
            wordsEntry(262, 3, {32803}),
            fixtures::asciiEntry(271, "Bench"),
            fixtures::asciiEntry(272, "Lossless strip"),
            wordsEntry(273, 4, {kStripOffset}),
            wordsEntry(277, 3, {1}),
            wordsEntry(278, 4, {kHeight}),
            wordsEntry(279, 4, {uint32_t(strip.size())}),
            wordsEntry(284, 3, {1}),
            wordsEntry(33421, 3, {2, 2}),
            fixtures::bytesEntry(33422, 1, {0, 1, 1, 2}),
            fixtures::bytesEntry(50706, 1, {1, 4, 0, 0}),
            fixtures::asciiEntry(50708, "Bench Lossless strip"),
            wordsEntry(50717, 4, {16383}),
            wordsEntry(50721, 10, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}),
            wordsEntry(50778, 3, {21}),
        };
        return fixtures::buildTiff(ifd, false, strip).bytes;
    }();
    return file;
}

// A zero-filled buffer whose pages are all touched.
std::vector<uint16_t> touched(size_t samples) { return std::vector<uint16_t>(samples, 0); }

struct Kit {
    // The loader's raw plane: width x (height + 20) samples.
    std::vector<uint16_t> plane = touched(size_t{kWidth} * (kHeight + 20));
    bool decode() {
        uint32_t capacity = kWidth * kHeight * 2;
        LosslessDecodeRequest request;
        request.data = dng().data();
        request.dataLength = uint32_t(dng().size());
        request.imageOffset = kStripOffset;
        request.plane = plane.data();
        request.capacity = &capacity;
        request.cfaPattern = 1;
        request.planeWidth = kWidth;
        request.planeHeight = kHeight;
        CLosslessJpegDecoder decoder;
        return decoder.Decode(request) == kLosslessDecoded;
    }
    bool exact() {
        return decode() && std::equal(samples().begin(), samples().end(), plane.begin());
    }
};

struct LibRawPeer {
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    bool open() {
        raw->recycle();
        return raw->open_buffer(const_cast<uint8_t *>(dng().data()), dng().size()) ==
               LIBRAW_SUCCESS;
    }
    bool unpack() { return raw->unpack() == LIBRAW_SUCCESS; }
    bool exact() {
        if (!open() || !unpack()) return false;
        const libraw_rawdata_t &data = raw->imgdata.rawdata;
        const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
        if (data.raw_image == nullptr || sizes.raw_width != kWidth || sizes.raw_height != kHeight)
            return false;
        for (uint32_t y = 0; y < kHeight; ++y)
            if (std::memcmp(data.raw_image + size_t{y} * (sizes.raw_pitch / 2),
                            samples().data() + size_t{y} * kWidth, kWidth * 2) != 0)
                return false;
        return true;
    }
};

void BM_DecodeKit(benchmark::State &state) {
    Kit kit;
    for (auto _ : state)
        if (!kit.decode()) state.SkipWithError("the decoder refused the strip");
}
BENCHMARK(BM_DecodeKit)->Unit(benchmark::kMillisecond);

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

// Both alternately, each timed on its own; the ratio kit / LibRaw.
void BM_DecodeVersusLibRaw(benchmark::State &state) {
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
    using Clock = std::chrono::steady_clock;
    Clock::duration kitTime{}, libRawTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool kitDone = kit.decode();
        const auto t1 = Clock::now();
        state.PauseTiming();
        const bool opened = peer.open();
        state.ResumeTiming();
        const auto t2 = Clock::now();
        const bool libRawDone = opened && peer.unpack();
        const auto t3 = Clock::now();
        if (!kitDone || !libRawDone) state.SkipWithError("a decoder failed");
        kitTime += t1 - t0;
        libRawTime += t3 - t2;
    }
    const double n = double(state.iterations());
    const double kitMs = std::chrono::duration<double, std::milli>(kitTime).count() / n;
    const double libRawMs = std::chrono::duration<double, std::milli>(libRawTime).count() / n;
    state.counters["kit_ms"] = kitMs;
    state.counters["libraw_ms"] = libRawMs;
    state.counters["kit_per_libraw"] = kitMs / libRawMs;
    state.counters["file_bits_per_sample"] = double(dng().size()) * 8 / (double(kWidth) * kHeight);
}
BENCHMARK(BM_DecodeVersusLibRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory-child") == 0)
        return peakMemoryChild(argv[2]);
    // LibRaw's OpenMP runtime reads the thread count when it starts: set it
    // and start again.
    const char *threads = std::getenv("OMP_NUM_THREADS");
    if (threads == nullptr || std::strcmp(threads, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    (void)dng(); // the image and its stream, made before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
