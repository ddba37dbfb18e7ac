// What the lossless-JPEG decode benchmarks share: a 20-megapixel 14-bit
// sensor strip (5472 x 3648 samples: a frame of X = 2736 pixels of two
// components by Y = 3648 lines) of the smooth mosaic or the noisy one
// (noisyMosaic.h), written by the tests' lossless JPEG writer
// with a chosen predictor, the same strip wrapped as a minimal DNG (one
// strip, compression 7, CFA tags) for LibRaw, LibRaw as the peer that
// decodes it (benchmark only, a black box through its public API), and the
// restart on one thread that LibRaw's OpenMP runtime needs.
#ifndef KV_BENCH_LOSSLESS_STRIP_H
#define KV_BENCH_LOSSLESS_STRIP_H

#include "losslessJpegWriter.h"
#include "noisyMosaic.h"
#include "sideBySide.h"
#include "tiffFixtures.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace lossless_strip {

using fixtures::Bytes;
using noisy_mosaic::Mosaic;

constexpr uint16_t kFrameWidth = 2736; // X: pixels of two samples
constexpr uint16_t kHeight = 3648;
constexpr uint32_t kWidth = 2u * kFrameWidth; // samples a line
constexpr uint8_t kPrecision = 14;
// The strip starts right behind the TIFF header.
constexpr uint32_t kStripOffset = 8;

// The strip's samples, a Bayer image (R G / G B). The smooth mosaic: gradients
// per channel with noise of a few dozen levels, so that the stream codes
// like a photograph (about eight bits a sample); the noisy one: the
// camera-like scene with its shot and read noise (about ten).
inline const std::vector<uint16_t> &samples(Mosaic mosaic = Mosaic::Smooth) {
    static noisy_mosaic::PerMosaic<std::vector<uint16_t>> images([](Mosaic m) {
        if (m == Mosaic::Noisy) return noisy_mosaic::noisyMosaic({kWidth, kHeight, kPrecision});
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
    });
    return images(mosaic);
}

// A minimal CFA DNG (RGGB) of one strip right after the TIFF header: the
// samples' width and height, bits a sample, compression (1 uncompressed, 7
// lossless JPEG), white level and model name around the strip's bytes.
inline Bytes cfaDng(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                    uint32_t white, const std::string &name, const Bytes &strip) {
    using fixtures::wordsEntry;
    fixtures::TiffIfd ifd;
    ifd.entries = {
        wordsEntry(254, 4, {0}),
        wordsEntry(256, 4, {width}),
        wordsEntry(257, 4, {height}),
        wordsEntry(258, 3, {bits}),
        wordsEntry(259, 3, {compression}),
        wordsEntry(262, 3, {32803}),
        fixtures::asciiEntry(271, "Bench"),
        fixtures::asciiEntry(272, name),
        wordsEntry(273, 4, {kStripOffset}),
        wordsEntry(277, 3, {1}),
        wordsEntry(278, 4, {height}),
        wordsEntry(279, 4, {uint32_t(strip.size())}),
        wordsEntry(284, 3, {1}),
        wordsEntry(33421, 3, {2, 2}),
        fixtures::bytesEntry(33422, 1, {0, 1, 1, 2}),
        fixtures::bytesEntry(50706, 1, {1, 4, 0, 0}),
        fixtures::asciiEntry(50708, "Bench " + name),
        wordsEntry(50717, 4, {white}),
        wordsEntry(50721, 10, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}),
        wordsEntry(50778, 3, {21}),
    };
    return fixtures::buildTiff(ifd, false, strip).bytes;
}

// The minimal DNG around the strip of the mosaic coded with the predictor
// (1 to 7).
inline const Bytes &dng(uint8_t predictor = 1, Mosaic mosaic = Mosaic::Smooth) {
    static std::map<std::pair<uint8_t, Mosaic>, Bytes> files;
    Bytes &file = files[{predictor, mosaic}];
    if (!file.empty()) return file;
    fixtures::LosslessJpegOptions options;
    options.width = kFrameWidth;
    options.height = kHeight;
    options.precision = kPrecision;
    options.predictor = predictor;
    const Bytes strip = fixtures::losslessJpeg(options, samples(mosaic));
    file = cfaDng(kWidth, kHeight, kPrecision, 7, 16383, "Lossless strip", strip);
    return file;
}

// LibRaw unpacking one of the DNGs; timed on unpack() alone.
struct LibRawPeer {
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    const Bytes *file;
    explicit LibRawPeer(const Bytes &dngFile = dng()) : file(&dngFile) {}
    bool open() {
        raw->recycle();
        return raw->open_buffer(const_cast<uint8_t *>(file->data()), file->size()) ==
               LIBRAW_SUCCESS;
    }
    bool unpack() { return raw->unpack() == LIBRAW_SUCCESS; }
    // Unpacks and compares with the encoded samples (width x height of them).
    bool exact(const std::vector<uint16_t> &expected = samples(), uint32_t width = kWidth,
               uint32_t height = kHeight) {
        if (!open() || !unpack()) return false;
        const libraw_rawdata_t &data = raw->imgdata.rawdata;
        const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
        if (data.raw_image == nullptr || sizes.raw_width != width || sizes.raw_height != height)
            return false;
        for (uint32_t y = 0; y < height; ++y)
            if (std::memcmp(data.raw_image + size_t{y} * (sizes.raw_pitch / 2),
                            expected.data() + size_t{y} * width, size_t{width} * 2) != 0)
                return false;
        return true;
    }
};

// What both sides of a decode pair pay for memory: each allocates its
// plane in every decode (the kit's zero-filled, as the engines' loaders make
// it; LibRaw's in unpack()), or each reuses the memory of its last decode
// (the kit its plane; LibRaw the blocks its allocator keeps).
enum class Framing { BothAllocate, BothReuse };

inline std::string framingName(Framing framing) {
    return framing == Framing::BothAllocate ? "both allocate" : "both reuse memory";
}

// Times the kit's decode and LibRaw's unpack in pairs, taking turns at going
// first (LibRaw's open is not timed), at least side_by_side::kMinPairs
// pairs; the kit's plane is a std::vector<uint16_t> member `plane`.
template <class Kit>
side_by_side::Pairs timeBesideLibRaw(benchmark::State &state, Kit &kit, LibRawPeer &peer,
                                     Framing framing) {
    using side_by_side::Clock;
    // Freed blocks stay with the allocator, so LibRaw's next image reuses
    // them; the defaults come back at the end.
    constexpr int kDefaultThreshold = 128 * 1024;
    if (framing == Framing::BothReuse) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    const size_t planeSamples = kit.plane.size();
    side_by_side::Pairs pairs;
    bool failed = false;
    const auto pair = [&] {
        Clock::duration kitTime{}, libRawTime{};
        const auto kitSide = [&] {
            if (framing == Framing::BothAllocate) std::vector<uint16_t>().swap(kit.plane);
            const auto t0 = Clock::now();
            if (framing == Framing::BothAllocate) kit.plane.assign(planeSamples, 0);
            failed |= !kit.decode();
            kitTime = Clock::now() - t0;
        };
        const auto peerSide = [&] {
            const bool opened = peer.open();
            const auto t0 = Clock::now();
            failed |= !(opened && peer.unpack());
            libRawTime = Clock::now() - t0;
        };
        side_by_side::inTurn(pairs, kitSide, peerSide);
        pairs.add(kitTime, libRawTime);
    };
    for (auto _ : state) pair();
    while (pairs.size() < size_t(side_by_side::kMinPairs)) pair();
    if (framing == Framing::BothReuse) {
        mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
        mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
    }
    if (failed) state.SkipWithError("a decoder failed");
    return pairs;
}

// LibRaw's OpenMP runtime reads the thread count when it starts: unless it
// is 1 already, set it and start the program again. False when the restart
// failed (the caller ends with an error).
inline bool onOneThread(char **argv) {
    const char *threads = std::getenv("OMP_NUM_THREADS");
    if (threads != nullptr && std::strcmp(threads, "1") == 0) return true;
    setenv("OMP_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return false;
}

} // namespace lossless_strip

#endif
