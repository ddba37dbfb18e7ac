// Reading the properties of Exif-family files through the image-file parser
// from a host's stream: a camera JPEG, side by side with libexif reading the
// same JPEG in the same run, and a 20-megapixel TR2 raw file, whose raw
// data must not be read. BM_JpegKitVersusLibexif reports the ratio
// libexif time / kit time (above 1: the kit is faster).
#include "exifFileFixtures.h"
#include "tqParse.h"

#include <benchmark/benchmark.h>
#include <libexif/exif-data.h>

#include <chrono>
#include <cstring>

namespace {

using fixtures::Bytes;

// The host's stream over bytes in memory; it counts what it delivers.
struct HostMemory {
    const Bytes *bytes = nullptr;
    std::vector<uint8_t> written;
    size_t position = 0;
    uint64_t delivered = 0;
};

void KVL_STDCALL memOpen(void *context, uint16_t mode, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    if (mode == KVL_OPEN_CREATE) m->written.clear();
    m->position = 0;
    *err = 0;
}
void KVL_STDCALL memClose(void *, int32_t *err) { *err = 0; }
void KVL_STDCALL memRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const size_t size = m->bytes != nullptr ? m->bytes->size() : 0;
    const size_t n = m->position < size ? std::min<size_t>(*length, size - m->position) : 0;
    if (n != 0) std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    m->delivered += n;
    *length = static_cast<uint32_t>(n);
    *err = 0;
}
void KVL_STDCALL memWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const auto *b = static_cast<const uint8_t *>(buffer);
    m->written.insert(m->written.end(), b, b + *length);
    *err = 0;
}
int32_t KVL_STDCALL memSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const size_t size = m->bytes != nullptr ? m->bytes->size() : m->written.size();
    const long long base = origin == KVL_SEEK_CUR ? static_cast<long long>(m->position)
                           : origin == KVL_SEEK_END ? static_cast<long long>(size)
                                                    : 0;
    const long long target = base + offset;
    *err = target < 0 ? STREAM_SEEK_ERROR : 0;
    if (target >= 0) m->position = static_cast<size_t>(target);
    return static_cast<int32_t>(m->position);
}
uint32_t KVL_STDCALL memTell(void *context, int32_t *err) {
    *err = 0;
    return static_cast<uint32_t>(static_cast<HostMemory *>(context)->position);
}

kvlStream streamOver(HostMemory *m) {
    kvlStream s{};
    s.context = m;
    s.version = 2;
    s.Open = memOpen;
    s.Close = memClose;
    s.Read = memRead;
    s.Write = memWrite;
    s.Seek = memSeek;
    s.Tell = memTell;
    return s;
}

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

// The kit: every information record and both property streams.
uint64_t kitParse(const Bytes &file) {
    HostMemory source, p2, p3;
    source.bytes = &file;
    kvlStream s = streamOver(&source), s2 = streamOver(&p2), s3 = streamOver(&p3);
    kvlPixmapHead thumbnail;
    PixmapInfo image;
    kvlAuxImageInfo aux;
    kvlCaptureInfo capture;
    kvlExposureInfo exposure;
    const kvlResult result = KVParseThumbnailFileStreamEx2(&s, static_cast<uint32_t>(file.size()), &thumbnail, &image,
                                                           &aux, &capture, &exposure, nullptr, &s2, &s3, nullptr);
    if (result != 0 || p3.written.empty()) return 0;
    benchmark::DoNotOptimize(p3.written.data());
    return source.delivered;
}

// libexif: the Exif data of the JPEG in memory.
void libexifParse(const Bytes &file) {
    ExifData *d = exif_data_new_from_data(file.data(), static_cast<unsigned>(file.size()));
    benchmark::DoNotOptimize(d);
    exif_data_unref(d);
}

void BM_JpegKit(benchmark::State &state) {
    const Bytes &jpeg = cameraJpeg();
    uint64_t read = 0;
    for (auto _ : state)
        if ((read = kitParse(jpeg)) == 0) state.SkipWithError("parse failed");
    state.counters["fileBytes"] = double(jpeg.size());
    state.counters["bytesRead"] = double(read);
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
    using Clock = std::chrono::steady_clock;
    Clock::duration kit{}, libexif{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (kitParse(jpeg) == 0) state.SkipWithError("parse failed");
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
// colour-space decision, but none of the raw strip.
void BM_Tr2Kit20Megapixel(benchmark::State &state) {
    const Bytes &tr2 = tr2File20Mp();
    uint64_t read = 0;
    for (auto _ : state)
        if ((read = kitParse(tr2)) == 0) state.SkipWithError("parse failed");
    state.counters["fileBytes"] = double(tr2.size());
    state.counters["bytesRead"] = double(read);
}
BENCHMARK(BM_Tr2Kit20Megapixel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
