// Writes the seed corpora of the fuzz targets with the test-fixture writers:
// real JPEGs from libjpeg-turbo and small hand-built marker sequences.
//
//   makeSeeds <folder>      writes <folder>/<family>/* for every seed family
#include "heapFixtures.h"
#include "jpegFixtures.h"
#include "probeFixtures.h"
#include "waveFixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using fixtures::Bytes;
using fixtures::JpegBuilder;
using fixtures::JpegOptions;

namespace {

struct Seed {
    const char *name;
    Bytes bytes;
};

std::vector<Seed> jpegSeeds() {
    const Bytes exif = fixtures::exifPayload();
    const Bytes exifLittle = fixtures::exifPayload(std::string("Exif\0", 5), false);
    const Bytes ruza = fixtures::exifPayload(std::string("RuZa\0", 5), false);
    const Bytes heap = fixtures::heapPayload("JPGM");
    const Bytes heapBig = fixtures::heapPayload("JPGM", true);

    auto encoded = [](auto change) {
        JpegOptions options;
        options.width = 32;
        options.height = 24;
        change(options);
        return fixtures::makeJpeg(options);
    };
    return {
        {"baseline", encoded([](JpegOptions &) {})},
        {"progressive", encoded([](JpegOptions &o) { o.progressive = true; })},
        {"greyscale", encoded([](JpegOptions &o) { o.greyscale = true; })},
        {"restart", encoded([](JpegOptions &o) { o.restartRows = 1; })},
        {"jfifExif", encoded([&](JpegOptions &o) { o.appSegments = {{1, exif}}; })},
        {"exifNoJfif", encoded([&](JpegOptions &o) {
             o.jfif = false;
             o.appSegments = {{1, exifLittle}};
         })},
        {"jfifHeap", encoded([&](JpegOptions &o) { o.appSegments = {{0, heap}}; })},
        {"jfifHeapExif", encoded([&](JpegOptions &o) { o.appSegments = {{0, heapBig}, {1, exif}}; })},
        {"ruza", encoded([&](JpegOptions &o) { o.appSegments = {{1, ruza}}; })},
        // A segment larger than the scanners' 1024-byte window.
        {"largeApp", encoded([&](JpegOptions &o) {
             o.appSegments = {{2, Bytes(3000, 0x5A)}, {1, exif}, {15, Bytes(4, 1)}};
         })},
        {"tinyBaseline", JpegBuilder().soi().jfif().frame(0xC0, 16, 8).eoi().bytes()},
        {"tinyExif", JpegBuilder().soi().app(1, exif).frame(0xC2, 16, 8, 1).eoi().bytes()},
        {"tinyHeap", JpegBuilder().soi().jfif().app(0, heap).frame(0xC1, 8, 8).eoi().bytes()},
        {"fillAndStuffing",
         JpegBuilder().soi().raw({0xFF, 0x00, 0xFF, 0xFF}).marker(0xD0).jfif().frame(0xC0, 4, 4).eoi().bytes()},
        {"shortSegments", JpegBuilder()
                              .soi()
                              .segmentWithLength(0xE0, 2, {})
                              .segmentWithLength(0xE1, 1, {})
                              .segmentWithLength(0xC0, 2, {})
                              .frame(0xC9, 4, 4)
                              .eoi()
                              .bytes()},
        {"cutSegment", JpegBuilder().soi().jfif().segmentWithLength(0xE1, 400, exif).bytes()},
        {"tiffHeader", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
}

std::vector<Seed> waveSeeds() {
    using fixtures::WaveBuilder;
    using fixtures::WaveFormat;
    WaveFormat stereo;
    stereo.channels = 2;
    stereo.bitsPerSample = 16;
    stereo.blockAlign = 4;
    stereo.avgBytesPerSec = 44000;
    WaveFormat extended;
    extended.extra = {0, 0};
    return {
        {"memo", fixtures::makeWave(WaveFormat{}, 300)},
        {"stereo", fixtures::makeWave(stereo, 400)},
        {"extended", fixtures::makeWave(extended, 30)},
        {"oddChunkFirst", WaveBuilder().chunk("LIST", {1, 2, 3}).fmt(WaveFormat{}).data({1}).bytes()},
        {"hugeFormat", WaveBuilder().chunkWithLength("fmt ", 0xFFFFFFFF, Bytes(16, 1)).bytes()},
    };
}

std::vector<Seed> heapSeeds() {
    using fixtures::HeapRecord;
    namespace tag = fixtures::heaptag;
    const std::vector<HeapRecord> records = {
        HeapRecord::text(tag::kText | 1, "a text record"),
        HeapRecord::u16(tag::kU16 | 2, {1, 2, 3}),
        HeapRecord::u32(tag::kInline | tag::kU32 | 3, {0x01020304}),
        HeapRecord::bytes(tag::kBytes | 4, Bytes(20, 4)),
        HeapRecord::bytes(tag::kStruct | 5, Bytes(6, 5)),
        HeapRecord::subHeap(tag::kSubHeap | 7,
                            {HeapRecord::text(tag::kText | 0x0A, "Make"),
                             HeapRecord::u32(tag::kU32 | 1, {7, 8, 9}),
                             HeapRecord::subHeap(tag::kSubHeap2 | 0x0A,
                                                 {HeapRecord::u16(tag::kInline | tag::kU16 | 1, {0x1234}),
                                                  HeapRecord::text(tag::kText | 1, "deep")})}),
        HeapRecord::subHeap(tag::kSubHeap2 | 0x0A, {HeapRecord::u32(tag::kU32 | 0x10, {1, 2, 3, 4, 5, 6, 7})}),
    };
    auto file = [&](const char *type, bool bigEndian) {
        fixtures::HeapFileOptions options;
        options.type = type;
        options.bigEndian = bigEndian;
        return fixtures::heapFile(records, options);
    };
    // The target reads a bare heap as big-endian when its first byte is odd.
    std::vector<HeapRecord> evenFirst = {HeapRecord::bytes(tag::kBytes | 9, {2, 0})};
    evenFirst.insert(evenFirst.end(), records.begin(), records.end());
    fixtures::HeapShape withFree;
    withFree.slack = 4;
    return {
        {"jpgmLittle", file("JPGM", false)},
        {"jpgmBig", file("JPGM", true)},
        {"tvdr", file("TVDR", false)},
        {"tifp", file("TIFP", true)},
        {"bareLittle", fixtures::buildHeap(evenFirst, false)},
        {"bareBig", fixtures::buildHeap(records, true)}, // starts with 'a'

        {"freeAndUnused", fixtures::heapFile({HeapRecord::freeSpace(8), HeapRecord::unusedSlot(),
                                              HeapRecord::text(tag::kText | 1, "x")},
                                             {}, withFree)},
        {"empty", fixtures::heapPayload()},
    };
}

std::vector<Seed> probeSeeds() {
    using fixtures::CameraIfd;
    using fixtures::HeapRecord;
    const std::vector<HeapRecord> properties = {fixtures::heapFormatRecord(2), fixtures::heapImageRecord(16),
                                                fixtures::heapCameraRecord("Tavex", "Tavex R1")};
    auto tiff = [](const fixtures::TiffIfd &ifd0, bool bigEndian, const Bytes &afterHeader = {}) {
        return fixtures::buildTiff(ifd0, bigEndian, afterHeader).bytes;
    };
    CameraIfd maker;
    maker.shot = fixtures::shotValues(92, 3);
    CameraIfd plain;
    plain.makerNote = false;
    CameraIfd oldRaw;
    oldRaw.model = "ORV M3300K";
    oldRaw.exifIfd = false;
    oldRaw.padding = 400;
    fixtures::HeapTiffOptions movedBig;
    movedBig.bigEndian = true;
    movedBig.afterHeader = Bytes(8, 0);
    fixtures::TiffIfd sixteen;
    sixteen.entries = {fixtures::wordsEntry(258, 3, {16, 16, 16}), fixtures::wordsEntry(262, 3, {2})};
    return {
        {"trw", fixtures::trwFile(properties, false, {HeapRecord::bytes(0x2007, Bytes(40, 0xD8))})},
        {"trwBig", fixtures::trwFile(properties, true)},
        {"heapJpeg", fixtures::heapJpeg(properties)},
        {"heapTiff", fixtures::heapTiff(properties).bytes},
        {"heapTiffMoved", fixtures::heapTiff(properties, movedBig).bytes},
        {"exifJpeg", fixtures::exifJpeg(tiff(fixtures::cameraIfd(maker), false))},
        {"exifTiff", tiff(fixtures::cameraIfd(maker), true)},
        {"tiff16", tiff(sixteen, false)},
        {"tr2", tiff(fixtures::cameraIfd(plain), false, fixtures::tr2HeaderTail())},
        {"jpegTr2", fixtures::jpegWithTr2(maker, fixtures::cameraIfd(plain))},
        {"jpegTr2Big", fixtures::jpegWithTr2(maker, fixtures::cameraIfd(plain), true)},
        {"oldTiffRaw", tiff(fixtures::cameraIfd(oldRaw), false)},
    };
}

bool writeSeeds(const std::filesystem::path &folder, const std::vector<Seed> &seeds) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (const Seed &seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    if (!writeSeeds(root / "jpeg", jpegSeeds()) || !writeSeeds(root / "wave", waveSeeds()) ||
        !writeSeeds(root / "heap", heapSeeds()) || !writeSeeds(root / "probe", probeSeeds())) {
        std::fprintf(stderr, "makeSeeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
