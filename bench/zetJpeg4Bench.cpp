// ZetJPEG4, the JB1 engine's lossless-JPEG decoder, on the 20-megapixel
// 14-bit strip of the TR2 decoder benchmark, coded with predictor 1 and with
// predictor 6, side by side with LibRaw unpacking the same streams wrapped as
// DNG in the same run. One thread: the program sets OMP_NUM_THREADS=1 and
// starts itself again before anything else runs.
//
// The kit side does what the JB1 engine does with its sensor data: open a
// decoder on the bytes from the strip to the end of the file, read the frame,
// decode every line into a plane of Y + 2 rows (the lines from row 1 on) and
// close the decoder. In pairs, in two framings of their memory: both
// allocating (the kit's plane made in every decode by the kit's allocator as
// the engine's loader makes it, LibRaw's image in unpack()) and both reusing
// memory. Before anything is timed both sides must give back the encoded
// samples exactly. The table at the end lists kit time / LibRaw time per
// predictor (target: at most 0.5).
//
// Then the JB1 engine's own plane load on a strip of its second model's
// sensor (4082 x 2722 samples, 12 bits, predictor 1): reading the file's
// sensor data, the frame's checks against the sensor, the plane's
// allocation and the decode, beside the bare decode of the same strip into
// a plane made beforehand (target: at most 1.1), and beside LibRaw's
// unpack() of the strip wrapped as DNG; the level-512 reduction and the
// crop of a region of the full plane are timed beside the bare decode too.
#include "JB1/sensorPlanes.h"
#include "losslessStrip.h"
#include "sideBySide.h"
#include "support/kvlMemStream.h"
#include "zetjpeg4/zetJpeg4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kv::img::zetjpeg4;
using lossless_strip::kHeight;
using lossless_strip::kStripOffset;
using lossless_strip::kWidth;

// The bare decode: into a plane of Y + 2 rows, the lines from row 1 on.
struct Kit {
    const fixtures::Bytes *file;
    uint32_t width = kWidth, lines = kHeight;
    const std::vector<uint16_t> *expected = &lossless_strip::samples();
    std::vector<uint16_t> plane = std::vector<uint16_t>(size_t{width} * (lines + 2), 0);

    bool decodeInto(uint16_t *rows) const {
        ZetDecoder *decoder = nullptr;
        const uint8_t *strip = file->data() + kStripOffset;
        if (jpgROpen(strip, int32_t(file->size() - kStripOffset), 0, &decoder) != ZetStatus::Ok)
            return false;
        int32_t x = 0, y = 0, components = 0, precision = 0;
        bool done = jpgRGetSize(decoder, &x, &y) == ZetStatus::Ok &&
                    jpgRGetComponents(decoder, &components) == ZetStatus::Ok &&
                    jpgRGetPrecision(decoder, &precision) == ZetStatus::Ok &&
                    uint64_t(x) * uint64_t(components) == width && uint32_t(y) == lines;
        if (done) {
            ZetImageDesc image;
            image.width = x;
            image.height = y;
            image.stride = int32_t(width * 2);
            image.bitsPerPixel = components * 16;
            image.components = components;
            image.precision = precision;
            image.samples = rows + width;
            image.bufferSize = int32_t(size_t{width} * (lines + 1) * 2);
            done = jpgRDecodeLossless(decoder, &image, y) == ZetStatus::Ok;
            uint32_t ended = 0;
            done = done && jpgRGetEndFlag(decoder, &ended) == ZetStatus::Ok && ended == 0;
        }
        return jpgRClose(decoder) == ZetStatus::Ok && done;
    }
    // Into the plane made beforehand.
    bool decode() { return decodeInto(plane.data()); }
    bool exact() {
        return decode() && std::equal(expected->begin(), expected->end(), plane.begin() + width);
    }
    // As the JB1 engine loads its sensor data: a plane of its own from the
    // kit's allocator (zeroed, image-sized blocks on large pages), then the
    // decode into it.
    kv::img::jb1::OwnedPlane decodeIntoNewPlane() const {
        kv::img::jb1::OwnedPlane made(
            kvlCreateMemStream(uint32_t(size_t{width} * (lines + 2) * 2), 0, nullptr));
        if (!made || !decodeInto(static_cast<uint16_t *>(kvlMemStreamData(made.get()))))
            return nullptr;
        return made;
    }
};

// Both sides in pairs. Both reusing memory: lossless_strip's framing (the
// kit's plane made once, LibRaw's allocator keeping its blocks). Both
// allocating: the kit makes its plane as its loader does in every decode,
// LibRaw its image in unpack(); each frees its memory outside the timing
// (the kit's plane before its next turn, LibRaw's in its untimed open).
side_by_side::Pairs timeBesideLibRaw(benchmark::State &state, Kit &kit,
                                     lossless_strip::LibRawPeer &peer,
                                     lossless_strip::Framing framing) {
    if (framing == lossless_strip::Framing::BothReuse)
        return lossless_strip::timeBesideLibRaw(state, kit, peer, framing);
    using side_by_side::Clock;
    side_by_side::Pairs pairs;
    kv::img::jb1::OwnedPlane made;
    bool failed = false;
    const auto pair = [&] {
        Clock::duration kitTime{}, libRawTime{};
        const auto kitSide = [&] {
            made.reset();
            const auto t0 = Clock::now();
            made = kit.decodeIntoNewPlane();
            kitTime = Clock::now() - t0;
            failed |= !made;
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
    if (failed) state.SkipWithError("a decoder failed");
    return pairs;
}

void BM_ZetJpeg4VersusLibRaw(benchmark::State &state) {
    const uint8_t predictor = uint8_t(state.range(0));
    const fixtures::Bytes &file = lossless_strip::dng(predictor);
    Kit kit{&file};
    lossless_strip::LibRawPeer peer(file);
    if (!kit.exact()) {
        state.SkipWithError("ZetJPEG4 does not give back the samples");
        return;
    }
    if (!peer.exact()) {
        state.SkipWithError("LibRaw does not give back the samples");
        return;
    }
    const auto framing = lossless_strip::Framing(state.range(1));
    timeBesideLibRaw(state, kit, peer, framing)
        .report(state, "predictor " + std::to_string(predictor) + ", " +
                           lossless_strip::framingName(framing));
    state.counters["file_bits_per_sample"] = double(file.size()) * 8 / (double(kWidth) * kHeight);
}
BENCHMARK(BM_ZetJpeg4VersusLibRaw)
    ->ArgsProduct({{1, 6},
                   {int(lossless_strip::Framing::BothAllocate),
                    int(lossless_strip::Framing::BothReuse)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

// ---- The JB1 engine's plane load ----

namespace jb1 = kv::img::jb1;

constexpr uint32_t kJb1Width = 4082, kJb1Lines = 2720; // the second model's sensor, less two rows

// A 12-bit Bayer image of smooth gradients per channel with noise, as
// lossless_strip::samples() is made.
const std::vector<uint16_t> &jb1Samples() {
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> s(size_t{kJb1Width} * kJb1Lines);
        uint32_t state = 0x2545F491u;
        for (uint32_t y = 0; y < kJb1Lines; ++y)
            for (uint32_t x = 0; x < kJb1Width; ++x) {
                int32_t noise = 0;
                for (int i = 0; i < 4; ++i) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    noise += int32_t(state & 15);
                }
                const uint32_t channel = (y & 1) * 2 + (x & 1);
                const int32_t v =
                    256 + int32_t((x / 3 + y / 2) * (channel + 1) % 3000) + noise - 30;
                s[size_t{y} * kJb1Width + x] = uint16_t(std::clamp(v, 0, 4095));
            }
        return s;
    }();
    return image;
}

// The strip (X = 2041 pixels of two components, 2720 lines, predictor 1)
// wrapped as DNG, the strip at offset 8: the engine's sensor data offset.
const fixtures::Bytes &jb1Dng() {
    static const fixtures::Bytes file = [] {
        fixtures::LosslessJpegOptions options;
        options.width = kJb1Width / 2;
        options.height = kJb1Lines;
        options.precision = 12;
        options.predictor = 1;
        const fixtures::Bytes strip = fixtures::losslessJpeg(options, jb1Samples());
        return lossless_strip::cfaDng(kJb1Width, kJb1Lines, 12, 7, 4095, "JB1 strip", strip);
    }();
    return file;
}

using Plane = jb1::OwnedPlane;

// The engine's load: the file read from its stream, checked, decoded into
// a plane of its own.
struct PlaneLoad {
    jb1::JB1MakerNoteSet set;
    Plane source;
    PlaneLoad() {
        set.model = jb1::kModelE31;
        set.sensorOffset = kStripOffset;
        fixtures::Bytes &file = const_cast<fixtures::Bytes &>(jb1Dng());
        source.reset(kvlCreateBorrowedMemStream(uint32_t(file.size()), file.data(), 0, nullptr));
    }
    Plane load() {
        kvlStream *plane = nullptr;
        if (jb1::DecodeJB1SensorPlane(&plane, source.get(), set).number() != 0) return nullptr;
        return Plane(plane);
    }
    bool exact() {
        const Plane plane = load();
        if (!plane) return false;
        const auto *s = static_cast<const uint16_t *>(kvlMemStreamData(plane.get()));
        const std::vector<uint16_t> zeros(kJb1Width, 0);
        return std::equal(zeros.begin(), zeros.end(), s) &&
               std::equal(jb1Samples().begin(), jb1Samples().end(), s + kJb1Width) &&
               std::equal(zeros.begin(), zeros.end(), s + size_t{kJb1Width} * (kJb1Lines + 1));
    }
};

Kit jb1BareDecode() {
    Kit kit{&jb1Dng()};
    kit.width = kJb1Width;
    kit.lines = kJb1Lines;
    kit.expected = &jb1Samples();
    kit.plane.assign(size_t{kJb1Width} * (kJb1Lines + 2), 0);
    return kit;
}

void BM_Jb1PlaneLoadVersusBareDecode(benchmark::State &state) {
    PlaneLoad load;
    Kit bare = jb1BareDecode();
    if (!load.exact() || !bare.exact()) {
        state.SkipWithError("the plane load or the bare decode does not give back the samples");
        return;
    }
    bool done = true;
    side_by_side::timePair(
        state, "JB1 full-size plane load / bare decode (1.1)", [&] { done = load.load() && done; },
        [&] { done = bare.decode() && done; }, false);
    if (!done) state.SkipWithError("a load failed");
}
BENCHMARK(BM_Jb1PlaneLoadVersusBareDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Jb1BareDecodeVersusLibRaw(benchmark::State &state) {
    Kit bare = jb1BareDecode();
    lossless_strip::LibRawPeer peer(jb1Dng());
    if (!bare.exact() || !peer.exact(jb1Samples(), kJb1Width, kJb1Lines)) {
        state.SkipWithError("a decoder does not give back the samples");
        return;
    }
    const auto framing = lossless_strip::Framing(state.range(0));
    timeBesideLibRaw(state, bare, peer, framing)
        .report(state, "JB1 strip: ZetJPEG4 / LibRaw, " + lossless_strip::framingName(framing));
}
BENCHMARK(BM_Jb1BareDecodeVersusLibRaw)
    ->Arg(int(lossless_strip::Framing::BothAllocate))
    ->Arg(int(lossless_strip::Framing::BothReuse))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(side_by_side::kMinPairs);

// The level-512 reduction (arg 0) and the crop of a 2000 x 1500 region of
// the full plane (arg 1), each beside the bare decode.
void BM_Jb1ReductionAndCrop(benchmark::State &state) {
    PlaneLoad load;
    const Plane full = load.load();
    Kit bare = jb1BareDecode();
    if (!full || !bare.exact()) {
        state.SkipWithError("no plane");
        return;
    }
    const bool reduction = state.range(0) == 0;
    bool done = true;
    auto work = [&] {
        jb1::Jb1PlaneGeometry g;
        uint32_t sw = 0, sh = 0;
        jb1::MakeJB1PlaneGeometry(load.set, reduction ? 512 : 4096, reduction ? 32 : 0, g, sw, sh);
        kvlStream *out = nullptr;
        const kv::img::core::Status result =
            reduction ? jb1::ReduceJB1Plane(&out, full.get(), g, sw, sh, 512)
                      : jb1::CropJB1Plane(&out, full.get(), g, 1000, 2999, 500, 1999);
        done = done && result.ok();
        kvlDisposeMemStream(out, 1);
    };
    side_by_side::timePair(
        state,
        reduction ? "JB1 level-512 reduction / bare decode"
                  : "JB1 crop of 2000 x 1500 / bare decode",
        work, [&] { done = bare.decode() && done; }, false);
    if (!done) state.SkipWithError("a reduction or crop failed");
}
BENCHMARK(BM_Jb1ReductionAndCrop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    // The engine's plane load on one thread too: on more it splits the scan
    // over them (olderDevelopBench times that inside every-core develops).
    setenv("KV_DEVELOP_THREADS", "1", 1);
    // The image and both streams, made before anything is timed.
    (void)lossless_strip::dng(1);
    (void)lossless_strip::dng(6);
    (void)jb1Dng();
    return side_by_side::runAndPrintRatios(
        argc, argv,
        "kit time / reference time (ZetJPEG4 / LibRaw: target at most 0.5; JB1 full-size plane "
        "load / bare decode: target at most 1.1)");
}
