// ZetJPEG4, the JB1 engine's lossless-JPEG decoder, on the 20-megapixel
// 14-bit strip of the TR2 decoder benchmark, coded with predictor 1 and with
// predictor 6, side by side with LibRaw unpacking the same streams wrapped as
// DNG in the same run. One thread: the program sets OMP_NUM_THREADS=1 and
// starts itself again before anything else runs.
//
// The kit side does what the JB1 engine does with its sensor data: open a
// decoder on the bytes from the strip to the end of the file, read the frame,
// decode every line into a plane of Y + 2 rows (the lines from row 1 on) and
// close the decoder. Before anything is timed both sides must give back the
// encoded samples exactly. The table at the end lists kit time / LibRaw time
// per predictor (target: at most 0.5).
#include "losslessStrip.h"
#include "sideBySide.h"
#include "zetjpeg4/zetJpeg4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kv::img::zetjpeg4;
using lossless_strip::kHeight;
using lossless_strip::kStripOffset;
using lossless_strip::kWidth;

struct Kit {
    const fixtures::Bytes *file;
    // The engine's plane: a zero row, the Y lines, a zero row.
    std::vector<uint16_t> plane = std::vector<uint16_t>(size_t{kWidth} * (kHeight + 2), 0);

    bool decode() {
        ZetDecoder *decoder = nullptr;
        const uint8_t *strip = file->data() + kStripOffset;
        if (jpgROpen(strip, int32_t(file->size() - kStripOffset), 0, &decoder) != ZetStatus::Ok)
            return false;
        int32_t x = 0, y = 0, components = 0, precision = 0;
        bool done = jpgRGetSize(decoder, &x, &y) == ZetStatus::Ok &&
                    jpgRGetComponents(decoder, &components) == ZetStatus::Ok &&
                    jpgRGetPrecision(decoder, &precision) == ZetStatus::Ok &&
                    uint64_t(x) * uint64_t(components) == kWidth && y == kHeight;
        if (done) {
            ZetImageDesc image;
            image.width = x;
            image.height = y;
            image.stride = int32_t(kWidth * 2);
            image.bitsPerPixel = components * 16;
            image.components = components;
            image.precision = precision;
            image.samples = plane.data() + kWidth;
            image.bufferSize = int32_t(size_t{kWidth} * (kHeight + 1) * 2);
            done = jpgRDecodeLossless(decoder, &image, y) == ZetStatus::Ok;
            uint32_t ended = 0;
            done = done && jpgRGetEndFlag(decoder, &ended) == ZetStatus::Ok && ended == 0;
        }
        return jpgRClose(decoder) == ZetStatus::Ok && done;
    }
    bool exact() {
        return decode() && std::equal(lossless_strip::samples().begin(),
                                      lossless_strip::samples().end(), plane.begin() + kWidth);
    }
};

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
    using Clock = side_by_side::Clock;
    Clock::duration kitTime{}, libRawTime{};
    lossless_strip::timeBesideLibRaw(state, kit, peer, kitTime, libRawTime);
    side_by_side::report(state, "predictor " + std::to_string(predictor), kitTime, libRawTime);
    state.counters["file_bits_per_sample"] = double(file.size()) * 8 / (double(kWidth) * kHeight);
}
BENCHMARK(BM_ZetJpeg4VersusLibRaw)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    if (!lossless_strip::onOneThread(argv)) return 1;
    // The image and both streams, made before anything is timed.
    (void)lossless_strip::dng(1);
    (void)lossless_strip::dng(6);
    return side_by_side::runAndPrintRatios(argc, argv,
                                           "ZetJPEG4 time / LibRaw time (target at most 0.5)");
}
