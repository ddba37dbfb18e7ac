// The coding library's JPEG encoder and decoder on a 20-megapixel 8-bit RGB
// image (5472 x 3648), side by side with TurboJPEG on the same pixels in
// the same run: KVCode_EncodeView from a memory stream over the pixels into
// a memory stream over a buffer of TurboJPEG's worst-case size, against
// tjCompress2 into that buffer; KVCode_DecodeView into a memory stream over
// a pixel buffer, against tjDecompress2 into one. Every buffer is allocated
// and touched before timing.
//
// The configurations are the same: quality 93 (the encoder's factor 3.5),
// 4:2:0, the accurate integer DCT (TJFLAG_ACCURATEDCT; TurboJPEG's own
// default below quality 96 is the fast DCT), standard Huffman tables on both
// sides, smooth upsampling when decoding; the set-up checks that both
// encoders write the same bytes and both decoders the same pixels before
// anything is timed. The *VersusTurbo benchmarks time the two alternately and
// report kit time / TurboJPEG time (targets: encode <= 1.10, decode <= 1.15).
#include "support/kvlMemStream.h"
#include "tqDcd.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 5472;
constexpr int kHeight = 3648;
constexpr float kFactor = 3.5f; // quality 93
constexpr int kQuality = 93;

// Gradients with strong noise, so the data compresses like a photograph
// (about 2.6 bits per pixel at quality 93; file_bits_per_pixel reports it).
const Bytes &pixels() {
    static const Bytes image = [] {
        Bytes p(size_t{kWidth} * kHeight * 3);
        uint32_t state = 0x12345678u;
        size_t i = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    const int base = ((x >> 3) * (c + 1) + (y >> 2) * (3 - c)) & 0x1FF;
                    const int value = (base > 255 ? 511 - base : base) + int(state % 25) - 12;
                    p[i++] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
                }
        return p;
    }();
    return image;
}

PixmapInfo description() {
    PixmapInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = 2;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixelOfFile = kFactor;
    info.kind = 1;
    return info;
}

// A zero-filled buffer whose pages are all touched.
Bytes touched(size_t size) { return Bytes(size, 0); }

struct Encoders {
    Bytes output = touched(tjBufSize(kWidth, kHeight, TJSAMP_420));
    PixmapInfo info = description();
    kvlStream *source = kvlCreateBorrowedMemStream(
        uint32_t(pixels().size()), const_cast<uint8_t *>(pixels().data()), 0, nullptr);
    kvlStream *sink =
        kvlCreateBorrowedMemStream(uint32_t(output.size()), output.data(), 0, nullptr);
    tjhandle tj = tjInitCompress();

    Encoders(const Encoders &) = delete;
    Encoders() = default;
    ~Encoders() {
        tjDestroy(tj);
        kvlDisposeMemStream(sink, 0);
        kvlDisposeMemStream(source, 0);
    }
    bool kit() { return KVCode_EncodeView(source, &info, sink) == 0; }
    // The size TurboJPEG wrote.
    unsigned long turbo() {
        unsigned char *buffer = output.data();
        unsigned long size = output.size();
        if (tjCompress2(tj, pixels().data(), kWidth, 0, kHeight, TJPF_RGB, &buffer, &size,
                        TJSAMP_420, kQuality, TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC) != 0)
            return 0;
        return size;
    }
    // Both write the same file.
    bool same() {
        if (!kit()) return false;
        Bytes fromKit = output;
        const unsigned long size = turbo();
        return size != 0 && std::memcmp(fromKit.data(), output.data(), size) == 0 &&
               fromKit[size - 2] == 0xFF && fromKit[size - 1] == 0xD9;
    }
};

const Bytes &jpeg() {
    static const Bytes file = [] {
        Encoders e;
        const unsigned long size = e.turbo();
        return Bytes(e.output.begin(), e.output.begin() + long(size));
    }();
    return file;
}

struct Decoders {
    Bytes output = touched(pixels().size());
    kvlStream *source = kvlCreateBorrowedMemStream(
        uint32_t(jpeg().size()), const_cast<uint8_t *>(jpeg().data()), 0, nullptr);
    kvlStream *sink =
        kvlCreateBorrowedMemStream(uint32_t(output.size()), output.data(), 0, nullptr);
    tjhandle tj = tjInitDecompress();

    Decoders(const Decoders &) = delete;
    Decoders() = default;
    ~Decoders() {
        tjDestroy(tj);
        kvlDisposeMemStream(sink, 0);
        kvlDisposeMemStream(source, 0);
    }
    bool kit() { return KVCode_DecodeView(source, sink, 0, 0, 0) == 0; }
    bool turbo() {
        return tjDecompress2(tj, jpeg().data(), jpeg().size(), output.data(), kWidth, 0, kHeight,
                             TJPF_RGB, 0) == 0;
    }
    bool same() {
        if (!kit()) return false;
        Bytes fromKit = output;
        return turbo() && fromKit == output;
    }
};

void BM_EncodeKit(benchmark::State &state) {
    Encoders e;
    for (auto _ : state)
        if (!e.kit()) state.SkipWithError("KVCode_EncodeView failed");
}
BENCHMARK(BM_EncodeKit)->Unit(benchmark::kMillisecond);

void BM_EncodeTurbo(benchmark::State &state) {
    Encoders e;
    for (auto _ : state)
        if (e.turbo() == 0) state.SkipWithError("tjCompress2 failed");
}
BENCHMARK(BM_EncodeTurbo)->Unit(benchmark::kMillisecond);

void BM_DecodeKit(benchmark::State &state) {
    Decoders d;
    for (auto _ : state)
        if (!d.kit()) state.SkipWithError("KVCode_DecodeView failed");
}
BENCHMARK(BM_DecodeKit)->Unit(benchmark::kMillisecond);

void BM_DecodeTurbo(benchmark::State &state) {
    Decoders d;
    for (auto _ : state)
        if (!d.turbo()) state.SkipWithError("tjDecompress2 failed");
}
BENCHMARK(BM_DecodeTurbo)->Unit(benchmark::kMillisecond);

// Both coders alternately, each timed on its own; the ratio kit / turbo.
template <typename Coders> void sideBySide(benchmark::State &state, const char *what) {
    Coders coders;
    if (!coders.same()) {
        state.SkipWithError((std::string(what) + ": the two do not agree").c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration kit{}, turbo{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool kitDone = coders.kit();
        const auto t1 = Clock::now();
        const bool turboDone = bool(coders.turbo());
        const auto t2 = Clock::now();
        if (!kitDone || !turboDone) state.SkipWithError("a coder failed");
        kit += t1 - t0;
        turbo += t2 - t1;
    }
    const double n = double(state.iterations());
    const double kitMs = std::chrono::duration<double, std::milli>(kit).count() / n;
    const double turboMs = std::chrono::duration<double, std::milli>(turbo).count() / n;
    state.counters["kit_ms"] = kitMs;
    state.counters["turbo_ms"] = turboMs;
    state.counters["kit_per_turbo"] = kitMs / turboMs;
    state.counters["file_bits_per_pixel"] = double(jpeg().size()) * 8 / (double(kWidth) * kHeight);
}

void BM_EncodeVersusTurbo(benchmark::State &state) { sideBySide<Encoders>(state, "encode"); }
BENCHMARK(BM_EncodeVersusTurbo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DecodeVersusTurbo(benchmark::State &state) { sideBySide<Decoders>(state, "decode"); }
BENCHMARK(BM_DecodeVersusTurbo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
