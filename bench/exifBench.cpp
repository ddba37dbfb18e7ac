// Reading the properties of Exif-family files through the image-file parser
// from a host's stream: a camera JPEG, side by side with libexif reading the
// same JPEG in the same run, and a 20-megapixel TR2 raw file, whose raw
// data must not be read. BM_JpegKitVersusLibexif reports the ratio
// libexif time / kit time (above 1: the kit is faster).
#include "exifFileFixtures.h"
#include "kitReader.h"

#include <benchmark/benchmark.h>
#include <libexif/exif-data.h>

#include <chrono>

namespace {

using fixtures::Bytes;

// A camera's maker note with the arrays a camera of the maker writes.
fixtures::ExifCameraSpec cameraSpec() {
    fixtures::ExifCameraSpec spec;
    spec.icc = Bytes(3144, 0x1C); // the size of a common sRGB profile
    spec.iim = fixtures::iimBlock("caption of the picture");
    spec.userComment = std::string(64, ' ');
    auto &note = spec.makerNoteEntries;
    note.push_back(fixtures::wordsEntry(0x0094, 7, std::vector<uint32_t>(9, 0)));
    note.push_back(fixtures::wordsEntry(0x00A0, 3, std::vector<uint32_t>(14, 0)));
    note.push_back(fixtures::wordsEntry(0x00B4, 3, {1}));
    note.push_back(fixtures::wordsEntry(0x0093, 3, std::vector<uint32_t>(16, 0)));
    note.push_back(fixtures::wordsEntry(0x4003, 3, std::vector<uint32_t>(40, 0)));
    note.push_back(fixtures::wordsEntry(0x00E0, 3, std::vector<uint32_t>(17, 0)));
    return spec;
}

const Bytes &cameraJpeg() {
    static const Bytes jpeg = [] {
        fixtures::ExifCameraSpec spec = cameraSpec();
        spec.width = 1600;
        spec.height = 1200;
        return fixtures::exifCameraJpeg(spec).bytes;
    }();
    return jpeg;
}

// 5472 x 3648 pixels, about 24 MB of compressed raw data.
const Bytes &tr2File20Mp() {
    static const Bytes tr2 = [] {
        fixtures::ExifCameraSpec spec = cameraSpec();
        spec.width = 5472;
        spec.height = 3648;
        spec.ifd0Entries = {fixtures::bytesEntry(34675, 7, Bytes(3144, 0x1C))};
        return fixtures::tr2CameraFile(spec, 24u << 20).bytes;
    }();
    return tr2;
}

// libexif: the Exif data of the JPEG in memory.
void libexifParse(const Bytes &file) {
    ExifData *d = exif_data_new_from_data(file.data(), static_cast<unsigned>(file.size()));
    benchmark::DoNotOptimize(d);
    exif_data_unref(d);
}

void BM_JpegKit(benchmark::State &state) {
    KitReader kit(cameraJpeg());
    for (auto _ : state)
        if (!kit.parse()) state.SkipWithError("parse failed");
    state.counters["fileBytes"] = double(cameraJpeg().size());
}
BENCHMARK(BM_JpegKit)->Unit(benchmark::kMicrosecond);

void BM_JpegLibexif(benchmark::State &state) {
    const Bytes &jpeg = cameraJpeg();
    for (auto _ : state) libexifParse(jpeg);
}
BENCHMARK(BM_JpegLibexif)->Unit(benchmark::kMicrosecond);

// Both readers on the same JPEG, alternately, each timed on its own.
void BM_JpegKitVersusLibexif(benchmark::State &state) {
    const Bytes &jpeg = cameraJpeg();
    KitReader reader(jpeg);
    using Clock = std::chrono::steady_clock;
    Clock::duration kit{}, libexif{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!reader.parse()) state.SkipWithError("parse failed");
        const auto t1 = Clock::now();
        libexifParse(jpeg);
        const auto t2 = Clock::now();
        kit += t1 - t0;
        libexif += t2 - t1;
    }
    const double n = double(state.iterations());
    const double kitUs = std::chrono::duration<double, std::micro>(kit).count() / n;
    const double libexifUs = std::chrono::duration<double, std::micro>(libexif).count() / n;
    state.counters["kit_us"] = kitUs;
    state.counters["libexif_us"] = libexifUs;
    state.counters["libexif_per_kit"] = libexifUs / kitUs;
}
BENCHMARK(BM_JpegKitVersusLibexif)->Unit(benchmark::kMicrosecond);

// A 20-megapixel TR2 file: the directories, maker note, profile and
// colour-space decision, but none of the raw strip (the host's Read calls
// per parse are reported; the strip alone would take thousands).
void BM_Tr2Kit20Megapixel(benchmark::State &state) {
    KitReader kit(tr2File20Mp());
    for (auto _ : state)
        if (!kit.parse()) state.SkipWithError("parse failed");
    state.counters["fileBytes"] = double(tr2File20Mp().size());
    state.counters["readCallsPerParse"] =
        double(kit.source.calls(testing_support::Call::Read)) / double(state.iterations());
}
BENCHMARK(BM_Tr2Kit20Megapixel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
