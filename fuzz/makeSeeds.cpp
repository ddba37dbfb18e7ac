// Writes the seed corpora of the fuzz targets with the test-fixture writers:
// real JPEGs from libjpeg-turbo and small hand-built marker sequences.
//
//   makeSeeds <folder>      writes <folder>/<family>/* for every seed family
#include "bmpFixtures.h"
#include "elfFixtures.h"
#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "heapFixtures.h"
#include "iimFixtures.h"
#include "ja1DevelopSupport.h"
#include "ja1Fixtures.h"
#include "jb1Fixtures.h"
#include "jc1Files.h"
#include "jc2DevelopSupport.h"
#include "jpegFixtures.h"
#include "losslessJpegWriter.h"
#include "probeFixtures.h"
#include "propertyFixtures.h"
#include "rawObjectFixtures.h"
#include "replaceFixtures.h"
#include "styleFixtures.h"
#include "tr2Fixtures.h"
#include "trailerFixtures.h"
#include "trwSensorFixtures.h"
#include "waveFixtures.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using fixtures::Bytes;
using fixtures::JpegBuilder;
using fixtures::JpegOptions;

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

// Whole raw files as the engine and develop tests write them.

// The JE2 and JE1 tests' TR2 file: the engine's records and a 64 x 48 strip
// of the given samples that decodes into the sensor's plane.
Bytes jeTestFile(uint32_t model, const char *modelName, uint16_t (*sample)(uint32_t, uint32_t)) {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples.push_back(sample(y, x));
    fixtures::RawFileOptions options = fixtures::jeDevelopOptions(model, samples);
    options.modelName = modelName;
    return fixtures::rawTr2File(options);
}

Bytes je2TestFile() {
    return jeTestFile(fixtures::model::kJE2, "Kivra JE2 Test Body", [](uint32_t y, uint32_t x) {
        return uint16_t(2000 + (y * 131 + x * 17) % 4000);
    });
}

Bytes je1TestFile() {
    return jeTestFile(fixtures::model::kJE1, "Kivra JE1 Test Body", [](uint32_t y, uint32_t x) {
        return uint16_t(700 + (y * 13 + x * 7) % 800);
    });
}

// The JC1 tests' TRW file (a 328 x 208 sensor), textured, at the given size.
jc1_files::Jc1File texturedJc1(uint16_t width, uint16_t height) {
    jc1_files::Jc1File f;
    f.width = width;
    f.height = height;
    f.cropRight = uint16_t(width - 5);
    f.cropBottom = uint16_t(height - 7);
    f.maskBottom = uint16_t(height - 1);
    f.sample = [](uint32_t x, uint32_t y) {
        return uint16_t(900 + (x * 13 + y * 29) % 500 + ((x ^ y) & 63));
    };
    return f;
}

// The JC2 plane tests' TRW file: JC2's records and a textured sensor of
// the sensor record's size.
Bytes jc2TestFile() {
    const fixtures::OlderTrwSpec spec = fixtures::jc2TrwSpec();
    const uint32_t width = spec.sensor[1], height = spec.sensor[2];
    std::vector<uint16_t> samples(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            samples[y * width + x] = uint16_t(1000 + x * 7 + y * 31);
    return fixtures::olderTrwFile(spec, fixtures::encodeTrwSensor(samples, width, height));
}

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
        {"jfifExif", encoded([&](JpegOptions &o) {
             o.appSegments = {{1, exif}};
         })},
        {"exifNoJfif", encoded([&](JpegOptions &o) {
             o.jfif = false;
             o.appSegments = {{1, exifLittle}};
         })},
        {"jfifHeap", encoded([&](JpegOptions &o) {
             o.appSegments = {{0, heap}};
         })},
        {"jfifHeapExif", encoded([&](JpegOptions &o) {
             o.appSegments = {{0, heapBig}, {1, exif}};
         })},
        {"ruza", encoded([&](JpegOptions &o) {
             o.appSegments = {{1, ruza}};
         })},
        // A segment larger than the scanners' 1024-byte window.
        {"largeApp", encoded([&](JpegOptions &o) {
             o.appSegments = {{2, Bytes(3000, 0x5A)}, {1, exif}, {15, Bytes(4, 1)}};
         })},
        {"tinyBaseline", JpegBuilder().soi().jfif().frame(0xC0, 16, 8).eoi().bytes()},
        {"tinyExif", JpegBuilder().soi().app(1, exif).frame(0xC2, 16, 8, 1).eoi().bytes()},
        {"tinyHeap", JpegBuilder().soi().jfif().app(0, heap).frame(0xC1, 8, 8).eoi().bytes()},
        {"fillAndStuffing", JpegBuilder()
                                .soi()
                                .raw({0xFF, 0x00, 0xFF, 0xFF})
                                .marker(0xD0)
                                .jfif()
                                .frame(0xC0, 4, 4)
                                .eoi()
                                .bytes()},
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
        {"oddChunkFirst",
         WaveBuilder().chunk("LIST", {1, 2, 3}).fmt(WaveFormat{}).data({1}).bytes()},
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
        HeapRecord::subHeap(
            tag::kSubHeap | 7,
            {HeapRecord::text(tag::kText | 0x0A, "Make"), HeapRecord::u32(tag::kU32 | 1, {7, 8, 9}),
             HeapRecord::subHeap(tag::kSubHeap2 | 0x0A,
                                 {HeapRecord::u16(tag::kInline | tag::kU16 | 1, {0x1234}),
                                  HeapRecord::text(tag::kText | 1, "deep")})}),
        HeapRecord::subHeap(tag::kSubHeap2 | 0x0A,
                            {HeapRecord::u32(tag::kU32 | 0x10, {1, 2, 3, 4, 5, 6, 7})}),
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
    const std::vector<HeapRecord> properties = {fixtures::heapFormatRecord(2),
                                                fixtures::heapImageRecord(16),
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
    sixteen.entries = {fixtures::wordsEntry(258, 3, {16, 16, 16}),
                       fixtures::wordsEntry(262, 3, {2})};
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

// Inputs of the property-record target: model identifier, flags, then
// {u16 length, bytes} segments MN1, MN4, MN93, MNA0, MN 0x4003, AF mask, AF
// geometry, MN3, MN5, MN 0x000F (0xFFFF: absent).
std::vector<Seed> propsSeeds() {
    using fixtures::makerNoteArray;
    auto input = [](uint32_t model, uint8_t flags, const std::vector<Bytes> &segments) {
        fixtures::ByteWriter w(false);
        w.u32(model).u8(flags);
        for (const Bytes &s : segments) {
            if (s.size() == 1 && s[0] == 0xAB) {
                w.u16(0xFFFF); // absent
            } else {
                w.u16(uint16_t(s.size())).raw(s);
            }
        }
        return w.take();
    };
    const Bytes absent = {0xAB};
    const Bytes mn1 = makerNoteArray(46, {{7, 5},
                                          {10, 3},
                                          {14, 0x7FFF},
                                          {20, 1},
                                          {23, 4},
                                          {25, 10},
                                          {29, 2},
                                          {32, 1},
                                          {42, 0x7FFF}});
    const Bytes mn4 = makerNoteArray(
        33, {{2, 160}, {7, 1}, {9, 2}, {12, 0x0100}, {16, 1}, {17, 64}, {24, 3}, {29, 1}});
    const Bytes mn93 = makerNoteArray(16, {{3, 1}, {9, 2}});
    const Bytes mnA0 = makerNoteArray(14, {{10, 2}, {12, 3}});
    const Bytes table = makerNoteArray(22, {{4, 0x44}, {5, 0x55}, {6, 0x66}});
    uint16_t sizes[4] = {3000, 2000, 2000, 3000};
    const Bytes stored =
        fixtures::afGeometryArray({{0, 0, true}, {-200, 100, false}}, sizes, 40, 60);
    const Bytes mask = {0, 0xFF, 0, 0x10, 0, 0, 0, 0x04, 0};
    const Bytes mn3 = makerNoteArray(4, {{2, 1}, {3, 2}});
    return {
        {"layoutModel",
         input(0x80000E01, 3,
               {mn1, mn4, mn93, mnA0, table, mask, stored, mn3, Bytes(8, 1), Bytes(32, 2)})},
        {"storedGeometry", input(0x80000E66, 3, {mn1, mn4, mn93, mnA0, table, absent, stored})},
        {"olderModel", input(0x01C30000, 3, {mn1, mn4, absent, absent, absent, mask})},
        {"claimsTooMuch", input(0x80000E55, 2,
                                {makerNoteArray(10, {}, 200), makerNoteArray(6, {}, 200), absent,
                                 absent, makerNoteArray(3, {})})},
    };
}

// Exif-family files whose maker note holds the arrays the branch reads.
std::vector<Seed> exifParserSeeds() {
    using fixtures::wordsEntry;
    fixtures::ExifCameraSpec spec;
    spec.icc = Bytes(64, 0x1C);
    spec.iim = fixtures::iimBlock("caption");
    spec.userComment = "comment";
    uint16_t sizes[4] = {96, 64, 96, 64};
    const Bytes geometry =
        fixtures::afGeometryArray({{0, 0, true}, {-10, 5, false}}, sizes, 10, 10);
    auto &note = spec.makerNoteEntries;
    note.push_back(fixtures::bytesEntry(0x0012, 3, geometry));
    note.push_back(fixtures::bytesEntry(0x0094, 7, {0, 0x04, 0, 0, 0, 0, 0, 0, 0}));
    note.push_back(wordsEntry(0x0011, 3, {8, 1, 2, 3}));
    note.push_back(wordsEntry(0x0083, 4, {8}));
    note.push_back(wordsEntry(0x00A0, 3, {28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 4}));
    note.push_back(wordsEntry(0x00B4, 3, {2}));
    note.push_back(wordsEntry(0x00E0, 3, {18, 0, 0, 0, 0, 10, 20, 90, 60}));
    note.push_back(wordsEntry(0x4003, 3, {20, 0, 0, 0, 0x44, 0x55, 2, 0, 0, 0}));
    spec.exifEntries = {wordsEntry(41486, 5, {4000, 1}), wordsEntry(41487, 5, {4000, 1}),
                        wordsEntry(41488, 3, {2})};
    fixtures::ExifCameraSpec big = spec;
    big.bigEndian = true;
    fixtures::ExifCameraSpec movie = spec;
    movie.thumbnail.clear();
    movie.makerNoteEntries.push_back(fixtures::asciiEntry(0x0006, "MVI"));
    fixtures::ExifCameraSpec raw = big;
    raw.ifd0Entries = {fixtures::bytesEntry(34675, 7, Bytes(64, 0x1C)),
                       fixtures::bytesEntry(33723, 1, spec.iim)};
    fixtures::Tr2Options jpegTr2;
    jpegTr2.camera = fixtures::cameraIfdOf(spec);
    jpegTr2.camera.shot = fixtures::shotValues(92, 3);
    fixtures::CameraIfd tiffCamera = fixtures::cameraIfdOf(spec);
    tiffCamera.shot = fixtures::shotValues(92, 4);
    return {
        {"exifJpeg", fixtures::exifCameraJpeg(spec).bytes},
        {"exifJpegBig", fixtures::exifCameraJpeg(big).bytes},
        {"exifJpegMovie", fixtures::exifCameraJpeg(movie).bytes},
        {"jpegTr2", fixtures::jpegTr2File(jpegTr2).bytes},
        {"tr2", fixtures::tr2CameraFile(spec).bytes},
        {"tr2Big", fixtures::tr2CameraFile(raw).bytes},
        {"exifTiffRaw", fixtures::exifTiffWithThumbnail(tiffCamera, 16, 12, true).bytes},
    };
}

// Heap files with every kind of record the image-file parser reads, and
// Exif-family files.
std::vector<Seed> parserSeeds() {
    using fixtures::HeapRecord;
    using fixtures::makerArrayRecord;
    fixtures::HeapFileSpec full;
    full.fileNumber = 100;
    full.owner = "owner";
    full.imageType = "type";
    full.comment = "comment";
    full.firmware = "Firmware 1.0";
    full.shooting = {HeapRecord::u16(0x1010, {1, 2}), HeapRecord::u32(0x1818, {0, 0, 0}),
                     HeapRecord::u32(0x1805, {2})};
    uint16_t sizes[4] = {3000, 2000, 3000, 2000};
    const fixtures::Bytes geometry =
        fixtures::afGeometryArray({{0, 0, true}, {-100, 50, false}}, sizes, 40, 60);
    full.camera = {
        makerArrayRecord(0x102A, 33, {{2, 160}, {4, 100}, {9, 2}, {12, 0x0100}, {16, 1}, {17, 64}}),
        makerArrayRecord(0x102D, 46, {{1, 2}, {10, 3}, {14, 0x7FFF}, {25, 10}, {42, 0x7FFF}}),
        makerArrayRecord(0x1084, 16, {{3, 1}, {9, 2}}),
        makerArrayRecord(0x1086, 14, {{10, 2}, {12, 3}}),
        makerArrayRecord(0x1003, 22, {{4, 0x44}, {5, 0x55}, {6, 0x66}}),
        HeapRecord::u16(0x1029, {1, 50, 3, 4}),
        HeapRecord::u32(0x1834, {0x80000E66}),
        fixtures::u16ArrayRecord(0x1038, geometry),
        HeapRecord::u32(0x183D, {0, 3, 8, 24, 1, 160, 120, 1, 180, 180}),
        HeapRecord::u16(0x10B4, {2}),
        HeapRecord::u16(0x1028, {0, 0, 1, 2})};
    fixtures::HeapFileSpec jpegSpec = full;
    jpegSpec.formatWord = 0x00010000;
    fixtures::HeapFileSpec tiffSpec = full;
    tiffSpec.formatWord = 0x00030000;
    tiffSpec.model = "Kivra Twin A";
    fixtures::HeapFileSpec zeta;
    zeta.model = "Kivra Zeta 80";
    zeta.formatWord.reset();
    fixtures::HeapJpegOptions small;
    small.width = 80;
    small.height = 60;
    fixtures::HeapTiffOptions tiff;
    tiff.extra = {fixtures::bytesEntry(34675, 7, fixtures::Bytes(64, 0x11)),
                  fixtures::bytesEntry(33723, 1, {0x1C, 2, 120, 0, 1, 'x'})};
    fixtures::HeapTiffOptions tiffBig = tiff;
    tiffBig.bigEndian = true;
    const auto records = fixtures::heapFileRecords(full);
    return {
        {"trw", fixtures::trwFile(records)},
        {"trwBig", fixtures::trwFile(records, true)},
        {"heapJpeg", fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec), small)},
        {"heapJpegZeta", fixtures::heapJpegFile(fixtures::heapFileRecords(zeta))},
        {"heapTiff", fixtures::heapTiff(fixtures::heapFileRecords(tiffSpec), tiff).bytes},
        {"heapTiffBig", fixtures::heapTiff(fixtures::heapFileRecords(tiffSpec), tiffBig).bytes},
    };
}

// Camera JPEGs shaped as real cameras write them. The rotation target takes
// its turn from the last byte: each file comes with a byte behind its EOI
// that picks a turn, the next shape the next one.
std::vector<Seed> cameraJpegShapeSeeds() {
    std::vector<Seed> seeds;
    uint8_t turn = 0;
    for (const fixtures::CameraJpegShape &shape : fixtures::cameraJpegShapes()) {
        Bytes file = fixtures::exifCameraJpeg(shape.spec).bytes;
        file.push_back(turn++ % 4);
        seeds.push_back({"cameraShape" + std::to_string(seeds.size()), std::move(file)});
    }
    return seeds;
}

std::vector<Seed> parserAndExifSeeds() {
    std::vector<Seed> seeds = parserSeeds();
    for (auto make : {exifParserSeeds, cameraJpegShapeSeeds})
        for (Seed &seed : make()) seeds.push_back(std::move(seed));
    return seeds;
}

std::vector<Seed> extractSeeds() {
    using fixtures::HeapRecord;
    fixtures::Tr2Options little, big;
    big.bigEndian = true;
    const Bytes jpeg =
        fixtures::JpegBuilder().soi().frame(0xC0, 8, 8).raw(Bytes(30, 0x33)).eoi().bytes();
    // A crop of bytes 16 to 48: the first eight bytes name the range.
    Bytes crop = fixtures::ByteWriter().u32le(16).u32le(32).take();
    crop.resize(64, 0x77);
    return {
        {"tr2", fixtures::tr2File(little).bytes},
        {"tr2Big", fixtures::tr2File(big).bytes},
        {"jpegTr2", fixtures::jpegTr2File(little).bytes},
        {"jpegTr2Big", fixtures::jpegTr2File(big).bytes},
        {"exifTiffThumbnail",
         fixtures::exifTiffWithThumbnail(fixtures::CameraIfd{}, 4, 3, true).bytes},
        {"exifJpeg",
         fixtures::exifJpeg(
             fixtures::buildTiff(fixtures::cameraIfd(fixtures::CameraIfd{}), false).bytes)},
        {"trwJpegs",
         fixtures::trwFile({fixtures::heapFormatRecord(2)}, false,
                           {HeapRecord::bytes(0x2007, jpeg), HeapRecord::bytes(0x2008, jpeg)})},
        {"crop", crop},
    };
}

std::vector<Seed> trailerSeeds() {
    using fixtures::TrailerOptions;
    const fixtures::TrailerBlock f1 =
        fixtures::recordBlock({{2, Bytes(5, 2), std::nullopt},
                               {1, fixtures::bigEndianWords({1, 2, 3}, {4, 5}), std::nullopt}});
    TrailerOptions blocks;
    blocks.blocks = {{0xF0, Bytes(6, 0xF0), std::nullopt}, f1, {0xF4, Bytes(3, 4), std::nullopt}};
    TrailerOptions padded = blocks;
    padded.padding = 40;
    const Bytes file(200, 0x5A);
    fixtures::CameraIfd camera;
    return {
        {"plain", fixtures::withTrailer(file, blocks)},
        {"empty", fixtures::withTrailer(file, TrailerOptions{})},
        {"alone", fixtures::trailerBytes(padded)},
        {"tr2Tagged", fixtures::withTrailer(fixtures::trailerTaggedTiff(true, false), padded)},
        {"exifTiffTaggedBig",
         fixtures::withTrailer(fixtures::trailerTaggedTiff(false, true), blocks)},
        {"tr2TagZero", fixtures::withTrailer(fixtures::trailerTaggedTiff(true, true, 0), blocks)},
        {"exifJpeg",
         fixtures::withTrailer(
             fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd(camera), false).bytes),
             blocks)},
    };
}

// Camera files holding tags of every area of the tag reader's table.
std::vector<Seed> tagsSeeds() {
    using fixtures::asciiEntry;
    using fixtures::wordsEntry;
    auto ifd = [](std::optional<uint32_t> embedded) {
        fixtures::CameraIfd camera;
        camera.shot = fixtures::shotValues(92, 3);
        camera.embedded = embedded;
        camera.extra = {wordsEntry(274, 3, {6}), asciiEntry(306, "2024:05:06 07:08:09")};
        fixtures::TiffIfd ifd0 = fixtures::cameraIfd(camera);
        for (auto &e : ifd0.entries)
            if (e.sub) {
                e.sub->entries.push_back(wordsEntry(37380, 10, {0xFFFFFFFDu, 3}));
                e.sub->entries.push_back(fixtures::bytesEntry(37510, 7, Bytes(20, 'c')));
                e.sub->entries.push_back(wordsEntry(41492, 3, {10, 20}));
            }
        fixtures::addMakerNoteEntries(ifd0, {wordsEntry(4, 3, {1, 2, 3, 4}), asciiEntry(7, "owner"),
                                             wordsEntry(12, 4, {7}),
                                             fixtures::bytesEntry(0x4005, 7, Bytes(80, 5))});
        return ifd0;
    };
    const fixtures::TiffIfd plain = ifd(std::nullopt);
    fixtures::CameraIfd inner;
    inner.makerNote = false;
    const Bytes tr2 =
        fixtures::buildTiff(fixtures::cameraIfd(inner), false, fixtures::tr2HeaderTail()).bytes;
    const size_t at = fixtures::exifJpeg(fixtures::buildTiff(ifd(0), false).bytes).size();
    return {
        {"exifJpeg", fixtures::exifJpeg(fixtures::buildTiff(plain, false).bytes)},
        {"exifJpegBig", fixtures::exifJpeg(fixtures::buildTiff(plain, true).bytes)},
        {"exifTiff", fixtures::buildTiff(plain, false).bytes},
        {"tr2Big", fixtures::buildTiff(plain, true, fixtures::tr2HeaderTail()).bytes},
        {"jpegTr2",
         fixtures::exifJpeg(
             fixtures::buildTiff(ifd(uint32_t(at - fixtures::kExifJpegTiffHeader)), false).bytes,
             tr2)},
    };
}

// Inputs of the developed-output target: a flag byte, the flagged
// information records and property records {u16 id, u16 length, bytes}.
std::vector<Seed> outputSeeds() {
    using fixtures::ByteWriter;
    auto record = [](ByteWriter &w, uint16_t id, const Bytes &payload) {
        w.u16le(id).u16le(uint16_t(payload.size())).raw(payload);
    };
    auto words = [](std::initializer_list<uint16_t> values) {
        ByteWriter w;
        for (uint16_t v : values) w.u16le(v);
        return w.take();
    };
    auto longs = [](std::initializer_list<uint32_t> values) {
        ByteWriter w;
        for (uint32_t v : values) w.u32le(v);
        return w.take();
    };
    // PixmapInfo of a 640 x 480 image, capture and exposure information.
    ByteWriter infos;
    infos.u8(0x1F);
    infos.text("Kivra Solo C")
        .fill(20)
        .u8(2)
        .u8(8)
        .u8(24)
        .u8(1)
        .u16le(640)
        .u16le(480)
        .u32le(0x3F800000)
        .u16le(300)
        .u16le(300)
        .u32le(0x40000000)
        .u8(2)
        .u16le(640)
        .u16le(480)
        .u32le(0x3F800000)
        .u16le(300)
        .u16le(300)
        .u32le(0xFFFFFFFF)
        .u32le(0xFFFFFFFF)
        .u32le(0xFFFFFFFF)
        .u8(2);
    infos.u32le(1000000000).u32le(1234).text("owner").fill(27).text("TYPE").fill(28);
    infos.u32le(0x40A00000).u32le(0x40E00000).u32le(0xBF000000).u32le(0).u16le(1000).u8(1);
    infos.u32le(1).u8(2).u8(3).u8(4).u8(5).u16le(6).u16le(7).u32le(0x40000000).u16le(9).u16le(10);
    ByteWriter all(infos);
    record(all, 128, Bytes{6, 0, 0, 0, 'T', 'a', 'v', 'e', 'x', 0});
    record(all, 12, words({100}));
    record(all, 7, Bytes{90, 0, 0, 0, 1, 0});
    record(all, 4, words({0, 1600, 36, 24}));
    record(all, 20, words({10, 20, 64}));
    record(all, 10, words({18, 1, 2, 3, 4, 5, 6, 7, 8}));
    record(all, 11, Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'});
    record(all, 22, Bytes{1, 0, 0, 0, 0x80, 0x3F});
    record(all, 57, words({0xFFFF}));
    record(all, 34, words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
    record(all, 69, words({1, 2, 3}));
    record(all, 5, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    record(all, 8, longs({50, 1, 3000, 36, 2000, 24, 2}));
    ByteWriter plain;
    plain.u8(0x10);
    record(plain, 1, Bytes(20, 'c'));
    record(plain, 51, Bytes{'0', '2', '0', '0'});
    record(plain, 133, words({2}));
    return {{"allInputs", all.take()}, {"recordsOnly", plain.take()}, {"empty", Bytes{0}}};
}

std::vector<Seed> iimSeeds() {
    using fixtures::iimText;
    fixtures::IimDataset extended = iimText(2, 25, "keyword");
    extended.lengthBytes = 2;
    const Bytes iim =
        fixtures::iimBytes({iimText(1, 90, "\x1b%G"), iimText(2, 0, "\x00\x02"),
                            iimText(2, 5, "title"), extended, iimText(2, 120, "caption")});
    fixtures::CameraFileSpec little, big;
    big.bigEndian = true;
    fixtures::PreservedOptions bigFlag;
    bigFlag.flag = 1;
    const std::vector<fixtures::IimDataset> preserved = {iimText(2, 5, "title"),
                                                         iimText(2, 120, "caption")};
    return {
        {"jpegIim",
         fixtures::cameraJpeg(little, {{13, fixtures::iimApp13Payload(iim)}, {14, Bytes(4, 1)}})},
        {"jpegNoIim", fixtures::cameraJpeg(big, {{2, Bytes(6, 2)}, {14, Bytes(4, 1)}})},
        {"tiffIim", fixtures::buildTiff(fixtures::cameraFileIfd([&] {
                                            fixtures::CameraFileSpec s = big;
                                            s.extra = {fixtures::bytesEntry(33723, 1, iim)};
                                            return s;
                                        }()),
                                        true)
                        .bytes},
        {"tiffNoIim", fixtures::buildTiff(fixtures::cameraFileIfd(little), false).bytes},
        {"preserved", fixtures::preservedIim(preserved)},
        {"preservedBig", fixtures::preservedIim(preserved, bigFlag)},
        {"records", fixtures::datasetRecords(preserved)},
    };
}

std::vector<Seed> iccSeeds() {
    const Bytes profile = fixtures::iccProfile(600);
    fixtures::HeapTiffOptions tiff;
    tiff.extra = {fixtures::bytesEntry(34675, 7, profile)};
    fixtures::HeapFileSpec adobe;
    adobe.camera = {fixtures::HeapRecord::u16(0x10B4, {2})};
    fixtures::CameraIfd uncalibrated;
    uncalibrated.make = "Other";
    uncalibrated.makerNote = false;
    uncalibrated.exifEntries = {fixtures::wordsEntry(40961, 3, {0xFFFF})};
    fixtures::ExifCameraSpec camera;
    camera.icc = profile;
    std::vector<uint32_t> develop(20, 0);
    develop[15] = 2;
    fixtures::TrailerOptions trailer;
    trailer.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords(develop), std::nullopt}})};
    return {
        {"heapTiffProfile",
         fixtures::heapTiff(fixtures::heapFileRecords(fixtures::HeapFileSpec{}), tiff).bytes},
        {"trwAdobe", fixtures::trwFile(fixtures::heapFileRecords(adobe))},
        {"jpegProfile", fixtures::exifCameraJpeg(camera).bytes},
        {"jpegUncalibrated",
         fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd(uncalibrated), true).bytes)},
        {"tr2Developed",
         fixtures::withTrailer(fixtures::tr2CameraFile(fixtures::ExifCameraSpec{}).bytes, trailer)},
    };
}

// Inputs of the replacement target: a byte n, n payload bytes, then a camera
// file of each container that replacement rewrites.
std::vector<Seed> replaceSeeds() {
    const fixtures::CameraTags tags = fixtures::replaceCameraTags();
    fixtures::HeapFileSpec spec;
    spec.owner = "Owner";
    spec.imageType = "RAW";
    spec.comment = "A comment";
    spec.top = {fixtures::HeapRecord::u16(0x1026, {1, 2, 3})};
    spec.shooting = {fixtures::HeapRecord::u32(0x1818, {0, 0, 0}),
                     fixtures::HeapRecord::u16(0x1010, {1, 2})};
    spec.camera = {fixtures::HeapRecord::u16(0x1029, {0, 1600, 0, 0}),
                   fixtures::makerArrayRecord(0x102A, 30, {}),
                   fixtures::makerArrayRecord(0x102D, 46, {{25, 10}}),
                   fixtures::HeapRecord::u16(0x1033, {1, 2})};
    const std::vector<fixtures::HeapRecord> records = fixtures::heapFileRecords(spec);
    fixtures::HeapTiffOptions bigTiff;
    bigTiff.bigEndian = true;
    fixtures::TrailerOptions trailer;
    trailer.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords({1, 2, 3}), std::nullopt}})};
    Bytes pool{32};
    for (uint8_t i = 0; i < 32; ++i) pool.push_back(uint8_t(i * 37 + 5));
    auto seed = [&](const Bytes &file) {
        Bytes input = pool;
        input.insert(input.end(), file.begin(), file.end());
        return input;
    };
    return {
        {"exifJpeg", seed(fixtures::cameraJpeg(tags, false))},
        {"exifJpegThumbnail", seed(fixtures::cameraJpeg(tags, true, {}, Bytes(100, 0x33)))},
        {"exifTiff", seed(fixtures::cameraTiff(tags, true))},
        {"tr2Trailer",
         seed(fixtures::withTrailer(fixtures::cameraTiff(tags, false, true), trailer))},
        {"jpegTr2", seed(fixtures::cameraJpegTr2(tags, true))},
        {"trw", seed(fixtures::trwFile(records))},
        {"heapJpeg", seed(fixtures::heapJpeg(records, true))},
        {"heapTiff", seed(fixtures::heapTiff(records, bigTiff).bytes)},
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

// TRW files of the JA1 generation in both byte orders, one without the
// sub-heap 0x3003 and one whose model's locus has no end marker, and a JPEG
// carrying their heap.
std::vector<Seed> ja1Seeds() {
    const Bytes sensor(64, 0x5A);
    fixtures::OlderTrwSpec little = fixtures::ja1TrwSpec();
    fixtures::OlderTrwSpec big = little, without = little, open = little;
    big.bigEndian = true;
    without.leaveOut = {0x1814};
    fixtures::Ja1WbRecord record = fixtures::ja1CameraWbRecord();
    for (int16_t i = 0; i < 16; ++i) record.locus[size_t(i)] = {int16_t(-150 + 20 * i), i};
    open.words[0x0032] = fixtures::wordsOf(fixtures::ja1WbRecordBytes(record));
    return {
        {"little", fixtures::olderTrwFile(little, sensor)},
        {"big", fixtures::olderTrwFile(big, sensor)},
        {"without3003", fixtures::olderTrwFile(without, sensor)},
        {"openLocus", fixtures::olderTrwFile(open, sensor)},
        {"heapJpeg", fixtures::heapJpeg(fixtures::olderTrwProperties(little))},
    };
}

// JA1 files whose sensor data decodes: 128 x 24 samples behind a black
// mask of two columns, a grey scene with a warmer band, with simple channel
// codes and with the camera's own, at sensitivity code 288, and with the
// mask's right before its left.
std::vector<Seed> ja1PlaneSeeds() {
    fixtures::OlderTrwSpec spec = fixtures::ja1TrwSpec();
    const std::array<uint16_t, 13> words = {34, 128, 24, 0, 0, 4, 2, 123, 21, 0, 0, 2, 23};
    std::copy(words.begin(), words.end(), spec.sensor.begin());
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    spec.words[0x102A][7] = 0; // automatic white balance at capture
    // Channel codes that make the outputs the colour means, so that the
    // grey blocks reach the cells and the classes.
    fixtures::Ja1WbRecord record = fixtures::ja1CameraWbRecord();
    record.codes = {0x0003, 0x0030, 0x0300, 0x3000};
    record.luminances = {900, 30, 950, 20, 0, 2};
    record.classOffsets = {0, 0};
    record.usableChannelMax = 500;
    fixtures::OlderTrwSpec camera = spec;
    spec.words[0x0032] = fixtures::wordsOf(fixtures::ja1WbRecordBytes(record));
    std::vector<uint16_t> samples(128 * 24);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            samples[y * 128 + x] = uint16_t(x < 2 ? 250 + 10 * ((x & 1) + 2 * (y & 1))
                                                  : 468 + (y % 8 == 5 && x % 2 == 1 ? 16 : 0));
    auto file = [&](const fixtures::OlderTrwSpec &s) {
        return fixtures::olderTrwFile(s, fixtures::encodeTrwSensor(samples, 128, 24));
    };
    fixtures::OlderTrwSpec at288 = spec, reversed = spec;
    at288.words[0x102A][2] = 288;
    reversed.words[0x1031][9] = 4;
    return {{"grey", file(spec)},
            {"cameraCodes", file(camera)},
            {"at288", file(at288)},
            {"reversedMask", file(reversed)}};
}

// Tiny JA1 files that develop whole: the plane seeds' sensor with the JA1
// tests' usable develop table, a shot record of 276, 1 and zeros,
// sensitivity code 100 (and 288), gain key -1, and the directional
// luminance, green swap and median switched on in one of them.
std::vector<Seed> ja1DevelopSeeds() {
    fixtures::OlderTrwSpec spec = fixtures::ja1TrwSpec();
    const std::array<uint16_t, 13> words = {34, 128, 24, 0, 0, 4, 2, 123, 21, 0, 0, 2, 23};
    std::copy(words.begin(), words.end(), spec.sensor.begin());
    spec.words[0x1031] = std::vector<uint16_t>(spec.sensor.begin(), spec.sensor.end());
    TRWDevelopInfo info{};
    ja1_tests::putUsableDevelopTable(info);
    auto tableOf = [](const TRWDevelopInfo &i) {
        return fixtures::wordsOf(
            Bytes(i.developParamTable, i.developParamTable + sizeof i.developParamTable));
    };
    spec.words[0x0036] = tableOf(info);
    spec.words[0x102C] = std::vector<uint16_t>(13, 0);
    spec.words[0x102C][0] = 276;
    spec.words[0x102C][1] = 1;
    spec.words[0x102A][2] = 100;
    spec.words[0x102A][4] = 0xFFFF;
    spec.words[0x102A][7] = 0;
    spec.words[0x102D][13] = spec.words[0x102D][14] = spec.words[0x102D][15] = 0;
    std::vector<uint16_t> samples(128 * 24);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            samples[y * 128 + x] = uint16_t(x < 2 ? 250 : 400 + (x * 13 + y * 7) % 300);
    auto file = [&](const fixtures::OlderTrwSpec &s) {
        return fixtures::olderTrwFile(s, fixtures::encodeTrwSensor(samples, 128, 24));
    };
    fixtures::OlderTrwSpec at288 = spec, switches = spec;
    at288.words[0x102A][2] = 288;
    TRWDevelopInfo on = info;
    ja1_tests::putTableField(on, 14, 1); // median
    ja1_tests::putTableField(on, 16, 1); // green swap by direction
    ja1_tests::putTableField(on, 32, 1); // directional luminance
    switches.words[0x0036] = tableOf(on);
    return {{"developable", file(spec)}, {"at288", file(at288)}, {"switches", file(switches)}};
}

// The JA1 camera's white-balance record, as the camera writes it and with
// a locus of sixteen pairs without end marker, of one second part only,
// and of a version the engine refuses.
std::vector<Seed> ja1ModelSeeds() {
    const fixtures::Ja1WbRecord camera = fixtures::ja1CameraWbRecord();
    fixtures::Ja1WbRecord open = camera, second = camera, old = camera;
    for (int16_t i = 0; i < 16; ++i) open.locus[size_t(i)] = {int16_t(-150 + 20 * i), i};
    second.locus[0] = {8000, 0};
    old.version = 9;
    return {
        {"camera", fixtures::ja1WbRecordBytes(camera)},
        {"openLocus", fixtures::ja1WbRecordBytes(open)},
        {"secondPartOnly", fixtures::ja1WbRecordBytes(second)},
        {"version9", fixtures::ja1WbRecordBytes(old)},
    };
}

// A JA1 develop's parameters as the develop-parameter fuzz target reads
// them: a table whose codes are all in their tables (plain and directional
// mode, the ten-field chroma curve), a shot record, a sensitivity code and
// levels, then rows of samples.
std::vector<Seed> ja1ParamSeeds() {
    auto make = [](bool directional, int32_t sensitivity) {
        Bytes b(2146 + 16 + 10 + 400, 0);
        auto set = [&](size_t at, int32_t v) {
            b[at] = uint8_t(v & 0xFF);
            b[at + 1] = uint8_t((v >> 8) & 0xFF);
        };
        set(40, 128);
        set(42, 8);
        set(14, 1);
        for (size_t s : {56, 148, 240}) {
            set(s, 1);
            set(s + 4, 125);
            set(s + 12, 88);
            set(s + 18, 5);
            set(s + 84, 300);
        }
        set(32, directional ? 1 : 0);
        set(1788, 2);
        set(1868 + 2, 512);
        set(1878 + 2, 300);
        set(2038 + 6, directional ? 1 : 0);
        for (size_t i = 0; i < 8; ++i) set(2146 + 2 * i, int32_t(i == 0 ? 276 : i == 1 ? 1 : 176));
        set(2162, sensitivity);
        for (size_t i = 2172; i < b.size(); ++i) b[i] = uint8_t(i * 37);
        return b;
    };
    return {{"plain", make(false, 100)},
            {"directional", make(true, 200)},
            {"sensitivity300", make(false, 300)}};
}

} // namespace

// Raw files a raw object is made over: every newer generation with camera
// settings, a stored develop-parameter block and a style block, and the older
// generations' TRW files.
// Inputs of the parameter-value target: a byte that picks the raw object
// (JB1, JD1, JD2, JF1 0x80000E78, JF1 0x80000E79: pick % 5) and the item
// (LookSet file, curve points, tone curves, coefficients, whole set: pick / 5
// % 5), then the file: a LookSet file, each generation's curve and
// coefficient files, whole sets of JD2 and JF1, and a style block.
std::vector<Seed> paramFileSeeds() {
    auto picked = [](uint8_t pick, const Bytes &file) {
        Bytes input{pick};
        input.insert(input.end(), file.begin(), file.end());
        return input;
    };
    auto words = [](std::vector<uint32_t> values, size_t total) {
        fixtures::ByteWriter w(true);
        for (uint32_t v : values) w.u32(v);
        w.fill(total - w.size());
        return w.take();
    };
    const fixtures::PelkoTable table = fixtures::pelkoPattern(5);
    fixtures::StyleBlockSpec block;
    block.users[0] = fixtures::UserStyle{131, "User", 65, table};
    return {
        {"lookset", picked(4, fixtures::lookSetFile(fixtures::lookSetStyle(fixtures::model::kJF1[1],
                                                                           "Seed", 130, table)))},
        {"jb1curves", picked(5, words({1, 10, 20, 30}, 100))},
        {"jdcurves", picked(11, words({2, 0x00030000}, 154))},
        {"jd1coefs", picked(16, words({2, 0x04000400}, 516))},
        {"jd2set", picked(22, words({0, 512, 4, 1, fixtures::model::kJD2, 1}, 516))},
        {"jf1set", picked(24, words({0, 8436, 7, 0, fixtures::model::kJF1[1], 1}, 8440))},
        {"styleblock", picked(3, fixtures::styleDataBlock(block))},
    };
}

std::vector<Seed> developSeeds() {
    std::vector<Seed> seeds;
    const uint32_t newer[] = {fixtures::model::kJD1,    fixtures::model::kJD2,
                              fixtures::model::kJE1,    fixtures::model::kJE2,
                              fixtures::model::kJF1[0], fixtures::model::kJF1[1]};
    static const char *const names[] = {"jd1.tr2", "jd2.tr2",  "je1.tr2",
                                        "je2.tr2", "jf1a.tr2", "jf1b.tr2"};
    for (size_t i = 0; i < 6; ++i) {
        fixtures::RawFileOptions options;
        options.modelId = newer[i];
        options.width = 96;
        options.height = 64;
        options.values = {{6, 0, 9},     {10, 8, 1},  {34, 2, 2}, {34, 18, 6100},
                          {34, 20, 131}, {32, 18, 1}, {43, 0, 5}, {57, 0, 1}};
        options.recordBytes[70] = fixtures::countingBytes(608);
        if (i % 2 == 0)
            options.developParams = fixtures::countingBytes(fixtures::kDevelopParamsSize);
        if (i >= 4) options.styleBlock = fixtures::countingBytes(1024);
        seeds.push_back({names[i], fixtures::rawTr2File(options)});
    }
    fixtures::RawFileOptions older;
    older.modelId = fixtures::model::kJC2[0];
    seeds.push_back({"jc2.trw", fixtures::rawTrwFile(older)});
    seeds.push_back({"je2-test.tr2", je2TestFile()});
    seeds.push_back({"jc1-test.trw", jc1_files::jc1HostFile(texturedJc1(328, 208))});
    return seeds;
}

// Files the embedded-image queries read: a TR2 file with its DCF thumbnail,
// one whose thumbnail is made from the preview (halved, resampled and
// centred), a camera JPEG with a standing thumbnail, and a TRW file with
// record 134.
std::vector<Seed> imageSeeds() {
    fixtures::ExifCameraSpec camera;
    camera.thumbnail = fixtures::ExifCameraSpec::smallJpeg(160, 120);
    fixtures::Tr2Options preview;
    preview.camera = fixtures::cameraIfdOf(camera);
    preview.previewWidth = 360;
    preview.previewHeight = 240;
    preview.preview = fixtures::ExifCameraSpec::smallJpeg(360, 240);
    preview.jpegThumbnail = {};
    fixtures::ExifCameraSpec standing;
    standing.thumbnail = fixtures::ExifCameraSpec::smallJpeg(120, 160);
    fixtures::RawFileOptions trw;
    trw.modelId = fixtures::model::kJC2[0];
    trw.values = {{134, 6, 1536}, {134, 8, 1024}};
    return {
        {"dcf.tr2", fixtures::tr2CameraFile(camera).bytes},
        {"preview.tr2", fixtures::tr2File(preview).bytes},
        {"standing.jpg", fixtures::exifCameraJpeg(standing).bytes},
        {"record134.trw", fixtures::rawTrwFile(trw)},
    };
}

// Raw files of the JE2 engine with the records it reads: shot settings, the
// sensor geometry, the camera records and a small thumbnail, in both byte
// orders, for the model with fixed black levels and the refused model name,
// and one whose strip decodes into the sensor's plane.
// Patches of the JE2 develop target's camera records (byte 0: the records
// to cut, bytes 1 and 2: the offset into records 66, 67 and 68, then the
// bytes): none, the sensor geometry's crop, the black levels, the kernel
// codes and a cut colour record.
std::vector<Seed> cameraRecordSeeds() {
    const auto patch = [](uint8_t cut, uint16_t offset, Bytes bytes) {
        Bytes b = {cut, uint8_t(offset), uint8_t(offset >> 8)};
        b.insert(b.end(), bytes.begin(), bytes.end());
        return b;
    };
    constexpr uint16_t kCamera = 34, kColour = 34 + 1164; // where records 67 and 68 start
    return {
        {"none", patch(0, 0, {})},
        {"crop", patch(0, 10, {0xFF, 0xFF, 0, 0})},
        {"black-levels", patch(0, kCamera + 332, {0xFF, 0x3F, 0, 0, 0xFF, 0xFF, 1, 0})},
        {"kernel-codes", patch(0, kColour + 194, {0xFF, 0x03, 0, 0, 0xFF, 0x03, 0, 0, 0xFF, 0xFF})},
        {"cut-colour", patch(4, kColour + 100, {1, 2, 3, 4})},
    };
}

// Inputs of the JD2 camera-parameter target (the exposure and ISO codes and
// the two user levels, then the record 68 payload): the test files' record
// whole, led by a zero word, cut short and grown, and no record at all.
std::vector<Seed> jd2RecordSeeds() {
    std::vector<uint16_t> tone(256);
    for (uint16_t i = 0; i < 256; ++i) tone[i] = uint16_t(16 * i);
    const Bytes whole = fixtures::jd2ColorData(tone);
    const auto input = [](int16_t exposure, int16_t iso, int8_t levelA, int8_t levelB,
                          Bytes payload) {
        Bytes b = {uint8_t(exposure), uint8_t(uint16_t(exposure) >> 8),
                   uint8_t(iso),      uint8_t(uint16_t(iso) >> 8),
                   uint8_t(levelA),   uint8_t(levelB)};
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    Bytes zeroLed = whole, longer = whole;
    zeroLed[0] = zeroLed[1] = 0;
    longer.resize(whole.size() + 64, 0xFF);
    return {
        {"whole", input(-100, 272, -1, 4, whole)},
        {"zero-led", input(1001, 224, 2, 0, zeroLed)},
        {"short", input(20, 356, 0, 5, Bytes(whole.begin(), whole.begin() + 2048))},
        {"long", input(-153, -4, 3, -1, longer)},
        {"none", input(0, 0, 0, 0, {})},
    };
}

// Inputs of the JD white-balance target (a 24-byte request, the camera
// record, the colour tables): every way of choosing the white balance over
// the identity and the skewed calibrations, a zero record and a cut one.
std::vector<Seed> jdWhiteBalanceSeeds() {
    const Bytes colour = fixtures::jd2ColorData(std::nullopt);
    const Bytes tables(colour.begin() + 2710, colour.begin() + 4384);
    const auto input = [&](int8_t mode, uint8_t flags, int8_t cross, int8_t temperature,
                           int16_t kelvin, const Bytes &record) {
        Bytes b = {uint8_t(mode),
                   flags,
                   uint8_t(cross),
                   uint8_t(temperature),
                   uint8_t(kelvin),
                   uint8_t(uint16_t(kelvin) >> 8),
                   1,
                   0xFF,
                   2,
                   0};
        for (int16_t v : {910, 1024, 1024, 1170, 272})
            for (uint8_t byte : {uint8_t(v), uint8_t(uint16_t(v) >> 8)}) b.push_back(byte);
        for (uint8_t byte : {4, 0, 4, 0}) b.push_back(byte); // click point (4, 4)
        b.insert(b.end(), record.begin(), record.end());
        b.insert(b.end(), tables.begin(), tables.end());
        return b;
    };
    const Bytes identity = fixtures::jdCameraRecord(fixtures::identityJdCalibration());
    const Bytes skewed = fixtures::jdCameraRecord(fixtures::skewedJdCalibration());
    return {
        {"preset-shifted", input(2, 0, -3, -2, 0, identity)},
        {"temperature", input(9, 0, 0, 1, 5000, skewed)},
        {"click", input(-1, 1, 2, 0, 0, skewed)},
        {"handed-in", input(0, 2, 1, -1, 0, skewed)},
        {"as-shot", input(-10, 0, 0, 0, 0, identity)},
        {"zero-record", input(11, 0, 0, 0, 0, Bytes(1306, 0))},
        {"cut-record", input(9, 0, 0, 0, 9000, Bytes(skewed.begin(), skewed.begin() + 600))},
    };
}

// Inputs of the JF1 records target (byte 0: the records to cut, the valid
// flag and the neutral switch; bytes 1 and 2: the offset into records 66, 67
// and 68; 20 i16 settings; an external LookSet record; the patch): a valid
// and an invalid develop record, the external record and a user style whose
// item is the alternative style, patches of the black levels and of the
// style selector table, a cut colour record, and click and colour
// temperature white balances.
std::vector<Seed> jf1RecordSeeds() {
    struct Input {
        uint8_t flags = 8;
        uint16_t offset = 0;
        // WB mode, temperature, shifts, style mode, level A, preset, colour
        // space, tone and matrix levels, level B, exposure, three curve
        // counts, options, LookSet, selected item, click flag.
        std::array<int16_t, 20> settings = {-10, 5000, 0, 0, 0, 2, -10, 2,   -3,  3,
                                            7,   5,    0, 0, 0, 1, 2,   129, 129, 0};
        Bytes external, patch;
    };
    const auto bytes = [](const Input &in) {
        Bytes b = {in.flags, uint8_t(in.offset), uint8_t(in.offset >> 8)};
        for (int16_t v : in.settings) b.insert(b.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
        const size_t n = in.external.size();
        b.insert(b.end(), {uint8_t(n), uint8_t(n >> 8)});
        b.insert(b.end(), in.external.begin(), in.external.end());
        b.insert(b.end(), in.patch.begin(), in.patch.end());
        return b;
    };
    constexpr uint16_t kCamera = 34, kColour = 34 + 1592; // where records 67 and 68 start
    Input valid, invalid, external, user, black, selectors, cut, click, temperature;
    invalid.flags = 0;
    external.settings[17] = -2;
    external.external = fixtures::jf1LookSetRecord();
    user.settings[17] = 66;
    user.settings[18] = 134;
    user.flags = 8 | 16;
    black.offset = kCamera + 392;
    black.patch = {0xFF, 0x3F, 0, 0, 0xFF, 0xFF, 1, 0};
    selectors.offset = kColour + 4920;
    selectors.patch = Bytes(682, 0xFF);
    cut.flags = 8 | 4;
    cut.offset = kColour + 9000;
    cut.patch = {1, 2, 3, 4};
    click.settings[0] = -1;
    click.settings[2] = 12;
    temperature.settings[0] = 9;
    temperature.settings[3] = -5;
    temperature.settings[17] = -2;
    temperature.external = fixtures::jf1LookSetRecord();
    return {
        {"valid", bytes(valid)},
        {"invalid", bytes(invalid)},
        {"external", bytes(external)},
        {"user-style", bytes(user)},
        {"black-levels", bytes(black)},
        {"selectors", bytes(selectors)},
        {"cut-colour", bytes(cut)},
        {"click", bytes(click)},
        {"temperature", bytes(temperature)},
    };
}

std::vector<Seed> engineSeeds() {
    std::vector<Seed> seeds;
    std::vector<uint16_t> tone(256);
    for (uint16_t i = 0; i < 256; ++i) tone[i] = uint16_t(16 * i);
    const struct {
        const char *name;
        uint32_t model;
        const char *modelName;
        bool bigEndian;
    } files[] = {
        {"je2.tr2", fixtures::model::kJE2, "Kivra JE2 Test Body", false},
        {"je2-mm.tr2", fixtures::model::kJE2, "Kivra JE2 Test Body", true},
        {"je1.tr2", fixtures::model::kJE1, "Kivra JE1 Test Body", false},
        {"refused.tr2", fixtures::model::kJE2, "Tavex ORV-8ZX", false},
    };
    for (const auto &f : files) {
        fixtures::RawFileOptions options;
        options.modelId = f.model;
        options.modelName = f.modelName;
        options.bigEndian = f.bigEndian;
        options.width = 56;
        options.height = 44;
        options.shotSettings = {{2, 3}, {7, 4}, {46, 1}, {73, 5}, {78, 2}};
        options.values = {{34, 2, 2}, {32, 18, 1}, {57, 0, 1}};
        options.recordBytes[66] = fixtures::sensorRecord({});
        options.recordBytes[67] = fixtures::cameraRecord({510, 511, 512, 513});
        options.recordBytes[68] = fixtures::je2ColorData(tone);
        options.recordBytes[70] = fixtures::countingBytes(608);
        options.thumbnailWidth = 8;
        options.thumbnailHeight = 6;
        seeds.push_back({f.name, fixtures::rawTr2File(options)});
        // The plain JE2 file again with a strip that decodes into the
        // sensor's plane.
        if (std::string(f.name) != "je2.tr2") continue;
        fixtures::LosslessJpegOptions strip;
        strip.width = 32;
        strip.height = 48;
        std::vector<uint16_t> samples(size_t{64} * 48);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(1000 + i * 37 % 3000);
        options.rawStripBytes = fixtures::losslessJpeg(strip, samples);
        seeds.push_back({"je2-strip.tr2", fixtures::rawTr2File(options)});
    }
    seeds.push_back({"je2-test.tr2", je2TestFile()});
    seeds.push_back({"je1-test.tr2", je1TestFile()});
    return seeds;
}

// BMP files of every depth, both row orders, both header forms and bit-field masks.
std::vector<Seed> bmpSeeds() {
    struct Form {
        const char *name;
        uint16_t bits;
        bool topDown, bitFields;
        std::array<uint32_t, 3> masks;
        uint32_t infoSize;
    };
    const Form forms[] = {
        {"1.bmp", 1, false, false, {}, 40},
        {"4-top.bmp", 4, true, false, {}, 40},
        {"8.bmp", 8, false, false, {}, 40},
        {"8-v5.bmp", 8, false, false, {}, 124},
        {"16.bmp", 16, false, false, {}, 40},
        {"16-565.bmp", 16, true, true, {0xF800, 0x07E0, 0x001F}, 40},
        {"24.bmp", 24, false, false, {}, 40},
        {"24-top.bmp", 24, true, false, {}, 40},
        {"32.bmp", 32, false, false, {}, 40},
        {"32-v4.bmp", 32, false, true, {0xFF00, 0xFF0000, 0xFF000000}, 108},
    };
    std::vector<Seed> seeds;
    for (const Form &f : forms) {
        fixtures::BmpOptions o;
        o.width = 5;
        o.height = 3;
        o.bitCount = f.bits;
        o.topDown = f.topDown;
        o.bitFields = f.bitFields;
        o.masks = f.masks;
        o.infoSize = f.infoSize;
        o.rgb = fixtures::bmpPattern(o.width, o.height, f.bits <= 8 ? 1u << f.bits : 256);
        seeds.push_back({f.name, fixtures::bmpFile(o)});
    }
    return seeds;
}

// Lossless JPEG sensor strips of the fixture writer behind the 16-byte
// request prefix of fuzzLosslessDecoder (CFA pattern and slicing flag, slice
// count and width, four black levels, image offset).
std::vector<Seed> losslessSeeds() {
    auto strip = [](uint16_t width, uint16_t height, uint8_t precision, auto change) {
        fixtures::LosslessJpegOptions options;
        options.width = width;
        options.height = height;
        options.precision = precision;
        change(options);
        std::vector<uint16_t> samples(size_t{width} * 2 * height);
        uint32_t state = 0x9E3779B9u;
        for (size_t i = 0; i < samples.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            samples[i] = uint16_t((i * 7 + (state >> 26)) & ((1u << (precision - 1)) - 1));
        }
        return fixtures::losslessJpeg(options, samples);
    };
    auto request = [](uint8_t flags, uint8_t sliceCount, uint16_t sliceWidth, int16_t black,
                      const Bytes &file) {
        fixtures::ByteWriter w(false);
        w.u8(flags).u8(sliceCount).u16(sliceWidth);
        for (int i = 0; i < 4; ++i) w.u16(uint16_t(black));
        w.fill(4);
        return w.raw(file).take();
    };
    auto plain = [](fixtures::LosslessJpegOptions &) {};
    return {
        {"plain12", request(0, 0, 0, 0, strip(8, 6, 12, plain))},
        {"plain14Black", request(1, 0, 0, 100, strip(16, 12, 14, plain))},
        {"longCodes", request(0, 0, 0, 0, strip(12, 4, 14, [](auto &o) { o.longCodes = true; }))},
        {"separateTables",
         request(0, 0, 0, 0, strip(6, 5, 14, [](auto &o) { o.separateDhtSegments = true; }))},
        {"sharedTable",
         request(0, 0, 0, 0, strip(6, 5, 14, [](auto &o) { o.sharedTable = true; }))},
        {"slicedPattern3", request(4 | 2, 3, 7, 64, strip(16, 12, 14, plain))},
        {"wholeSensor", request(0, 0, 0, 128, strip(160, 240, 14, plain))},
    };
}

// Lossless JPEG streams of the fixture writer behind the option byte of
// fuzzZetJpeg4Decode (open flags in bits 1 and 2, the split of the lines
// into two calls in the high bits): every predictor, one to four components,
// restarts, precisions of 8 bits and fewer and above.
std::vector<Seed> zetJpeg4Seeds() {
    auto stream = [](uint8_t option, uint8_t components, uint8_t predictor, uint8_t precision,
                     uint16_t restartLines) {
        fixtures::LosslessJpegOptions o;
        o.width = 6;
        o.height = 5;
        o.precision = precision;
        o.components = components;
        o.predictor = predictor;
        o.restartInterval = uint16_t(restartLines * o.width);
        std::vector<uint16_t> samples(size_t{o.width} * o.height * components);
        uint32_t state = 0x9E3779B9u;
        for (size_t i = 0; i < samples.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            samples[i] = uint16_t((i * 5 + (state >> 27)) & ((1u << precision) - 1));
        }
        fixtures::ByteWriter w(false);
        w.u8(option);
        return w.raw(fixtures::losslessJpeg(o, samples)).take();
    };
    return {
        {"p1-two-14", stream(2 << 3, 2, 1, 14, 0)},
        {"p2-one-12", stream(1 << 3, 1, 2, 12, 0)},
        {"p3-three-16", stream(3 << 3, 3, 3, 16, 0)},
        {"p4-four-8", stream(0, 4, 4, 8, 0)},
        {"p5-two-5", stream(2, 2, 5, 5, 0)},
        {"p6-two-14-restart", stream(4 << 3, 2, 6, 14, 1)},
        {"p7-one-2-restart", stream(4, 1, 7, 2, 2)},
    };
}

// Maker-note directories behind the 7-byte prefix of fuzzZetJpeg4Tags (byte
// order, tag, base offset): SHORT, LONG, ASCII, UNDEFINED and RATIONAL
// values in the entries and behind the directory, in both orders.
std::vector<Seed> makerNoteSeeds() {
    auto note = [](bool big, uint16_t tag) {
        constexpr uint32_t base = 64;
        fixtures::ByteWriter prefix(false);
        prefix.u8(big ? 1 : 0).u16(tag).u32(base);
        fixtures::ByteWriter w(big);
        const uint32_t values = 2 + 5 * 12 + 4;
        w.u16(5);
        w.u16(0x04).u16(3).u32(4).u32(base + values);          // SHORT x 4 behind
        w.u16(0x10).u16(4).u32(1).u32(0x80000E01);             // LONG in the entry
        w.u16(0x20).u16(2).u32(3).u8('a').u8('b').u8(0).u8(0); // ASCII in the entry
        w.u16(0x81).u16(7).u32(6).u32(base + values + 8);      // UNDEFINED x 6 behind
        w.u16(0xA0).u16(5).u32(1).u32(base + values + 14);     // RATIONAL behind
        w.u32(0);
        w.u16(1).u16(2).u16(3).u16(4);
        w.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
        w.u32(10).u32(3);
        return prefix.raw(w.take()).take();
    };
    return {
        {"short-ii", note(false, 0x04)},    {"long-mm", note(true, 0x10)},
        {"ascii-ii", note(false, 0x20)},    {"undefined-mm", note(true, 0x81)},
        {"rational-ii", note(false, 0xA0)},
    };
}

// JB1 maker notes behind fuzzJb1Settings' prefix (options, base, the
// host's 186-byte record): both models in both orders, with the user's
// settings, with the host's record valid (click, stored gains, mode 9).
std::vector<Seed> jb1NoteSeeds() {
    auto seed = [](uint32_t model, bool big, uint8_t options, uint16_t userFlag,
                   std::array<int16_t, 4> host) {
        fixtures::Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(model);
        spec.blocks[fixtures::jb1tag::UserFlag] = {0, userFlag};
        const fixtures::Jb1File file = fixtures::jb1File(spec, {}, big);
        // The host's record: wbMode, storedGains, colour temperature, preset.
        Bytes record(186, 0);
        auto put = [&](size_t at, int16_t v) {
            record[at] = uint8_t(v);
            record[at + 1] = uint8_t(uint16_t(v) >> 8);
        };
        put(8, 3);        // LEVEL_B
        put(10, 2);       // LEVEL_C
        put(16, host[0]); // WB mode
        put(14, host[1]); // stored gains
        put(24, 700);
        put(26, 512);
        put(28, 900);
        put(72, host[2]); // colour temperature
        put(174, host[3]);
        fixtures::ByteWriter w(false);
        w.u8(uint8_t(options | (big ? 1 : 0))).u32(file.makerNoteAt).raw(record);
        return w.raw(Bytes(file.bytes.begin() + file.makerNoteAt, file.bytes.end())).take();
    };
    using fixtures::kJb1ModelE01;
    using fixtures::kJb1ModelE31;
    return {
        {"e31-ii-capture", seed(kJb1ModelE31, false, 0, 0, {0, 0, 0, 0})},
        {"e01-mm-capture", seed(kJb1ModelE01, true, 2, 0, {0, 0, 0, 0})},
        {"e31-mm-user", seed(kJb1ModelE31, true, 0, 1, {0, 0, 0, 0})},
        {"e01-ii-host-temperature", seed(kJb1ModelE01, false, 4, 0, {9, 0, 4300, 2})},
        {"e31-ii-host-stored", seed(kJb1ModelE31, false, 4, 1, {1, 1, 0, 3})},
        {"e31-ii-host-click", seed(kJb1ModelE31, false, 6, 0, {-1, 0, 0, 5})},
    };
}

// Sensor data behind fuzzJb1Planes' prefix (options, crop rectangle):
// one-bit frame heads of both models that the target completes with zero
// data, at each reduction level, and small strips of the lossless writer
// whose frames do not fit a sensor.
std::vector<Seed> jb1StripSeeds() {
    auto seed = [](uint8_t options, std::array<uint16_t, 4> rect, const Bytes &strip) {
        fixtures::ByteWriter w(false);
        w.u8(options);
        for (uint16_t v : rect) w.u16(v);
        return w.raw(strip).take();
    };
    fixtures::LosslessJpegOptions small;
    small.width = 6;
    small.height = 4;
    small.precision = 12;
    const Bytes smallStrip = fixtures::losslessJpeg(small, std::vector<uint16_t>(48, 100));
    return {
        {"e01-full-2048",
         seed(8 | 0 << 1, {10, 400, 20, 300}, fixtures::jb1OneBitStripHead(1248, 1664))},
        {"e01-full-none", seed(8 | 3 << 1, {0, 0, 0, 0}, fixtures::jb1OneBitStripHead(1248, 1664))},
        {"e31-full-512",
         seed(9 | 2 << 1, {100, 20, 7, 90}, fixtures::jb1OneBitStripHead(2041, 2720))},
        {"e31-full-1024",
         seed(9 | 1 << 1, {0, 4000, 0, 4000}, fixtures::jb1OneBitStripHead(2041, 2720, 14))},
        {"small-strip", seed(0, {0, 0, 0, 0}, smallStrip)},
    };
}

// JB1 files behind fuzzJb1Develop's option byte: both models in both byte
// orders with the one-bit strip head the target completes with zero data,
// with and without the quarter develop, one in the camera's click mode (its
// white balance measures the decoded plane) and one of the user's settings.
std::vector<Seed> jb1DevelopSeeds() {
    auto seed = [](uint32_t model, bool big, uint8_t options,
                   const std::function<void(fixtures::Jb1MakerNoteSpec &)> &change) {
        fixtures::Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(model);
        if (change) change(spec);
        const bool e31 = model == fixtures::kJb1ModelE31;
        const Bytes head = e31 ? fixtures::jb1OneBitStripHead(2041, 2720)
                               : fixtures::jb1OneBitStripHead(1248, 1664);
        fixtures::ByteWriter w(false);
        w.u8(options);
        return w.raw(fixtures::jb1File(spec, head, big).bytes).take();
    };
    using fixtures::kJb1ModelE01;
    using fixtures::kJb1ModelE31;
    namespace tag = fixtures::jb1tag;
    return {
        {"e01-ii-quarter", seed(kJb1ModelE01, false, 1, {})},
        {"e01-mm", seed(kJb1ModelE01, true, 0, {})},
        {"e31-ii", seed(kJb1ModelE31, false, 0, {})},
        {"e31-mm-quarter", seed(kJb1ModelE31, true, 1, {})},
        {"e01-ii-click",
         seed(kJb1ModelE01, false, 0,
              [](fixtures::Jb1MakerNoteSpec &s) { s.blocks[tag::Capture][8] = 0xFFFF; })},
        {"e31-ii-user-quarter", seed(kJb1ModelE31, false, 1,
                                     [](fixtures::Jb1MakerNoteSpec &s) {
                                         s.blocks[tag::UserFlag] = {0, 1};
                                         // Curves that make splines: x = 9000 (i + 1).
                                         std::vector<uint16_t> &curves = s.blocks[tag::UserCurves];
                                         for (uint32_t c = 0; c < 3; ++c)
                                             for (uint32_t i = 0; i < 4; ++i) {
                                                 curves[8 * c + 2 * i] = uint16_t(9000 * (i + 1));
                                                 curves[8 * c + 2 * i + 1] =
                                                     uint16_t(9000 * (i + 1) + 50 * c);
                                             }
                                     })},
    };
}

// ELF files with version notes, in both classes and byte orders, beside other notes.
std::vector<Seed> elfSeeds() {
    const fixtures::ElfNote build{"GNU", 3, Bytes(20, 0x5A)};
    const struct {
        const char *name;
        bool wide, big;
    } forms[] = {{"elf32-le", false, false},
                 {"elf32-be", false, true},
                 {"elf64-le", true, false},
                 {"elf64-be", true, true}};
    std::vector<Seed> seeds;
    for (const auto &f : forms) {
        const fixtures::ElfNote version = fixtures::versionNote(1, 2, 3, 4, f.big);
        seeds.push_back({f.name, fixtures::elfWithNoteSections({{version}}, f.wide, f.big).bytes});
    }
    seeds.push_back({"two-sections", fixtures::elfWithNoteSections(
                                         {{build}, {build, fixtures::versionNote(9, 8, 7, 6)}})
                                         .bytes});
    return seeds;
}

// TRW files as the older engines read them, in both byte orders, with the
// sensor data in front of the properties heap and one record nested deeper.
std::vector<Seed> trwSeeds() {
    const std::vector<uint16_t> flat(72 * 40, 2048);
    const Bytes sensor = fixtures::encodeTrwSensor(flat, 72, 40);
    fixtures::OlderTrwSpec little, big;
    big.bigEndian = true;
    std::vector<fixtures::HeapRecord> nested = fixtures::olderTrwProperties(little);
    fixtures::HeapRecord shot = nested.at(3);
    nested.erase(nested.begin() + 3);
    nested.insert(nested.begin(), fixtures::HeapRecord::subHeap(0x2804, {shot}));
    return {
        {"little", fixtures::olderTrwFile(little, sensor)},
        {"big", fixtures::olderTrwFile(big, sensor)},
        {"nested", fixtures::trwFile(nested)},
        {"jc1-test", jc1_files::jc1File(texturedJc1(328, 208))},
    };
}

// Small TRW files the JC1 engine develops: a flat field, a textured one in
// the other byte order and one whose camera WB mode lies outside the records.
std::vector<Seed> jc1Seeds() {
    jc1_files::Jc1File f;
    f.width = 136;
    f.height = 96;
    f.cropRight = 131;
    f.cropBottom = 93;
    f.maskBottom = 95;
    jc1_files::Jc1File textured = f;
    textured.sample = [](uint32_t x, uint32_t y) {
        return uint16_t(900 + (x * 13 + y * 29) % 500);
    };
    fixtures::OlderTrwSpec big = jc1_files::jc1Spec(textured);
    big.bigEndian = true;
    fixtures::OlderTrwSpec click = jc1_files::jc1Spec(f);
    click.wbMode = 0xFFFF;
    return {
        {"flat", jc1_files::jc1File(f)},
        {"texturedBig", fixtures::olderTrwFile(big, jc1_files::jc1Sensor(textured))},
        {"cameraModeOutside", fixtures::olderTrwFile(click, jc1_files::jc1Sensor(f))},
        {"test", jc1_files::jc1File(texturedJc1(328, 208))},
        {"large", jc1_files::jc1File(texturedJc1(648, 432))},
    };
}

// A JC2 file whose tables let every stage of a develop run: the plane
// tests' sensor with the develop tests' records.
Bytes developingJc2File() {
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    std::vector<uint16_t> samples = jc2_files::flatSamples(spec, 1500);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(samples[i] + (i * 53) % 400);
    return fixtures::olderTrwFile(
        spec, fixtures::encodeTrwSensor(samples, spec.sensor[1], spec.sensor[2]));
}

// TRW files of the JC2 engine: its records at their sizes in both byte
// orders, a textured sensor, one file in the second colour space, one
// without the two optional records, one whose colour tables, white-balance
// references and camera mode (9) let a develop's settings be made, and the
// plane tests' whole file.
std::vector<Seed> jc2Seeds() {
    fixtures::OlderTrwSpec little = fixtures::jc2TrwSpec();
    little.sensor = {34, 48, 24, 0, 0, 4, 2, 43, 21, 0, 0, 3, 23};
    std::vector<uint16_t> textured(48 * 24);
    for (size_t i = 0; i < textured.size(); ++i) textured[i] = uint16_t(1200 + (i * 37) % 900);
    const Bytes sensor = fixtures::encodeTrwSensor(textured, 48, 24);
    fixtures::OlderTrwSpec big = little, second = little, bare = little;
    big.bigEndian = true;
    second.words[0x10B4] = {2};
    bare.leaveOut = {0x10B4, 0x10AF};
    fixtures::OlderTrwSpec tables = little;
    tables.wbMode = 9;
    std::vector<uint16_t> &engine = tables.words[0x10C2];
    engine[1 + 2 + 4] = 220; // K4, then style row 8's divisor and rows of rising temperature
    engine[1 + 261 + 7 * 8] = 200;
    for (uint32_t r = 0; r < 18; ++r) {
        engine[1 + 9 + 9 * r] = uint16_t(3000 + 2500 * (r % 3));
        engine[1 + 171 + 5 * r] = uint16_t(3000 + 2500 * (r % 3));
    }
    tables.words[0x10C0] = {0, 1231, 1231, 817, 817, 1136, 1200, 912, 848, 1159, 1159, 889, 889};
    return {
        {"little", fixtures::olderTrwFile(little, sensor)},
        {"big", fixtures::olderTrwFile(big, sensor)},
        {"secondColourSpace", fixtures::olderTrwFile(second, sensor)},
        {"noOptionalRecords", fixtures::olderTrwFile(bare, sensor)},
        {"colourTables", fixtures::olderTrwFile(tables, sensor)},
        {"test", jc2TestFile()},
        {"develops", developingJc2File()},
    };
}

// TRW sensor data of the fixture writer behind the 16-byte prefix of
// fuzzOlderTrwDecoder (width, height, table set, offsets A and B, four
// black levels, margin), one file for each table set.
std::vector<Seed> trwSensorSeeds() {
    auto seed = [](uint16_t width, uint16_t height, uint8_t set) {
        std::vector<uint16_t> samples(size_t{width} * height);
        uint32_t state = 0x2545F491u + set;
        for (uint16_t &s : samples) {
            state = state * 1664525u + 1013904223u;
            s = uint16_t((400 + (state >> 23)) << 2 | (state & 3));
        }
        fixtures::TrwSensorCoding coding;
        coding.tableSet = set;
        coding.lead = Bytes(3, 0);
        fixtures::ByteWriter w(false);
        w.u16(width).u16(height).u8(set).u16(2).u8(1);
        for (int c = 0; c < 4; ++c) w.u8(uint8_t(15 + c));
        w.fill(3).u8(2);
        w.fill(26).raw(fixtures::encodeTrwSensor(samples, width, height, coding));
        return w.take();
    };
    return {{"set0", seed(32, 16, 0)},
            {"set1", seed(24, 20, 1)},
            {"set2", seed(38, 9, 2)},
            {"jc1-sensor", seed(328, 208, 0)}};
}

// Inputs of the camera targets, which read them as a stream of choices (from
// the end) and bytes (from the front): a few fillings, and one whose front
// holds what a camera sends (a volume reply, a listing of a folder and a
// file, a function map head, a message reply header).
std::vector<Seed> cameraSeeds(uint8_t salt) {
    Bytes front;
    fixtures::ByteWriter w(false);
    w.u32(2).fill(12).raw(Bytes{'A', 0}).fill(12).raw(Bytes{'B', 0});
    w.u8(0x10).u8(0).u32(0).u32(0x5F5E1000).raw(Bytes{'D', 'C', 'I', 'M', 0});
    w.u8(0x20).u8(0).u32(1234).u32(0x5F5E1000).raw(Bytes{'I', 'M', 'G', '.', 'J', 'P', 'G', 0});
    w.fill(652).u16(2).fill(2).u32(0x80002000).u32(0x80001000);
    w.u32(7).u32(0x8007).u32(24).u32(2).u32(0xA5A5A5A5).u32(0x5A5A5A5A);
    front = w.take();
    Bytes mixed(4096);
    uint32_t state = 0x9E3779B9u + salt;
    for (uint8_t &b : mixed) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    Bytes ramp(512);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7 + salt);
    Bytes replies = front;
    replies.insert(replies.end(), mixed.begin(), mixed.begin() + 1024);
    return {{"zeros", Bytes(128, 0)},
            {"ones", Bytes(256, 0xFF)},
            {"ramp", ramp},
            {"mixed", mixed},
            {"replies", replies}};
}

// The JC2 colour stages' settings and planes: switches, EXPOSURE, width and
// lines, the 109 setting words (a usable matrix, level gains, chroma row and
// values, a tone curve of a level's quarter, black offsets, a style entry
// and tone values) and 32-bit samples of the input planes.
std::vector<Seed> jc2ColourSeeds() {
    const auto input = [](uint8_t switches, int8_t exposure) {
        Bytes b = {switches, uint8_t(exposure), 23, 5};
        std::vector<int16_t> words = {1400, -1100, -300, 0,    307, 205, 113, 399,
                                      -250, -500,  900,  -150, 120, 136, 124, 132,
                                      1,    8,     4,    16,   100, 0,   900, 16};
        const int16_t values[12] = {1, 0, 0, 0, 2, 4, 2, 0, 0, 0, 0, 0};
        words.insert(words.end(), values, values + 12);
        std::vector<int16_t> tone(59, 0);
        tone[0] = -2048, tone[1] = -512, tone[2] = 512, tone[6] = 1;
        tone[7] = 2047, tone[9] = 512, tone[13] = 1, tone[54] = 512, tone[58] = 1;
        words.insert(words.end(), tone.begin(), tone.end());
        for (int16_t v : {8, 4, 12, 200, 6, 9, 60, 140, 150, 12, 30, -40, 10, -20})
            words.push_back(v);
        for (int16_t v : words)
            for (uint8_t byte : {uint8_t(v), uint8_t(uint16_t(v) >> 8)}) b.push_back(byte);
        for (uint32_t i = 0; i < 200; ++i) {
            const uint32_t v = 400 + (i * 37) % 3600;
            for (uint32_t k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
        }
        return b;
    };
    return {{"graded-8bit", input(0, -3)},
            {"median-off-16bit", input(2 | 4, 0)},
            {"seven-taps", input(8, -20)},
            {"neutral", input(1 | 4, 5)}};
}

std::vector<Seed> jc2LumaSeeds() {
    const auto input = [](uint8_t switches) {
        Bytes b = {switches, 23, 5};
        std::vector<int16_t> words(166, 0);
        words[7] = 12, words[8] = 6;                     // YMIX weights
        words[14] = 16, words[15] = 16, words[16] = 32;  // Ramen offsets
        words[21] = 2048, words[23] = 64;                // identity tone
        words[61] = 70, words[62] = 120, words[63] = 66; // mix weights
        int16_t *row = &words[64];                       // detail row
        row[0] = 1, row[3] = 5, row[4] = 6, row[6] = 3, row[7] = 2, row[8] = -3;
        for (int32_t at : {10, 18, 26, 34})
            row[at] = 2, row[at + 1] = 24, row[at + 2] = 4, row[at + 5] = 40;
        const int16_t gains[11] = {160, 8, 4, 6, 2, 2, 4, 150, 120, 3, 12};
        for (int32_t k = 0; k < 11; ++k) row[50 + k] = gains[k], row[61 + k] = gains[k];
        for (int32_t k = 0; k < 9; ++k) row[75 + k] = int16_t(40 + 4 * k);
        row[84] = 1, row[85] = 400, row[86] = 6, row[87] = 5;
        words[152] = 1; // YMain level flag
        const int16_t colour[12] = {2, 20, 10, 40, 12, 2, 3, 24, 12, 48, 10, 3};
        for (int32_t k = 0; k < 12; ++k) words[154 + size_t(k)] = colour[k];
        for (int16_t v : words)
            for (uint8_t byte : {uint8_t(v), uint8_t(uint16_t(v) >> 8)}) b.push_back(byte);
        for (uint32_t i = 0; i < 300; ++i) {
            const uint32_t v = 400 + (i * 37) % 3600;
            for (uint32_t k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
        }
        return b;
    };
    return {{"detail-8bit", input(0)},
            {"detail-16bit", input(2)},
            {"detail-off", input(4 | 2)},
            {"neutral-plain", input(1 | 8)}};
}

// Whole raw files every engine built from the core develops at full size
// (64 x 48 sensors of textured samples; JD1's plain and sliced), and one
// whose strip stops halfway.
std::vector<Seed> coreRawSeeds() {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            samples.push_back(uint16_t(600 + (y * 53 + x * 29) % 2400 + ((x ^ y) & 31)));
    std::vector<Seed> seeds = {
        {"je2.tr2",
         fixtures::rawTr2File(fixtures::jeDevelopOptions(fixtures::model::kJE2, samples))},
        {"je1.tr2",
         fixtures::rawTr2File(fixtures::jeDevelopOptions(fixtures::model::kJE1, samples))},
        {"jf1.tr2",
         fixtures::rawTr2File(fixtures::jf1DevelopOptions(fixtures::model::kJF1[0], samples))},
        {"jd2.tr2",
         fixtures::rawTr2File(fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, samples))},
        {"jd1.tr2", fixtures::rawTr2File(fixtures::jd1DevelopOptions(samples))},
        {"jd1-sliced.tr2", fixtures::rawTr2File(fixtures::jd1DevelopOptions(samples, true))},
    };
    fixtures::RawFileOptions cut = fixtures::jeDevelopOptions(fixtures::model::kJE2, samples);
    if (cut.rawStripBytes) {
        cut.rawStripBytes->resize(cut.rawStripBytes->size() / 2);
        seeds.push_back({"je2-half-strip.tr2", fixtures::rawTr2File(cut)});
    }
    return seeds;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // One line per seed family: its folder and the function that makes it.
    const struct {
        const char *family;
        std::vector<Seed> (*make)();
    } families[] = {
        {"jpeg", jpegSeeds},
        {"wave", waveSeeds},
        {"heap", heapSeeds},
        {"props", propsSeeds},
        {"probe", probeSeeds},
        {"extract", extractSeeds},
        {"trailer", trailerSeeds},
        {"tags", tagsSeeds},
        {"parser", parserAndExifSeeds},
        {"output", outputSeeds},
        {"iim", iimSeeds},
        {"icc", iccSeeds},
        {"replace", replaceSeeds},
        {"develop", developSeeds},
        {"bmp", bmpSeeds},
        {"images", imageSeeds},
        {"lossless", losslessSeeds},
        {"zetjpeg4", zetJpeg4Seeds},
        {"makernote", makerNoteSeeds},
        {"elf", elfSeeds},
        {"engine", engineSeeds},
        {"coreraws", coreRawSeeds},
        {"camrecords", cameraRecordSeeds},
        {"jd2record", jd2RecordSeeds},
        {"jdwb", jdWhiteBalanceSeeds},
        {"jf1records", jf1RecordSeeds},
        {"paramfile", paramFileSeeds},
        {"trw", trwSeeds},
        {"trwsensor", trwSensorSeeds},
        {"jc1", jc1Seeds},
        {"jc2", jc2Seeds},
        {"ja1", ja1Seeds},
        {"ja1model", ja1ModelSeeds},
        {"ja1params", ja1ParamSeeds},
        {"ja1plane", ja1PlaneSeeds},
        {"ja1develop", ja1DevelopSeeds},
        {"jb1notes", jb1NoteSeeds},
        {"jb1strips", jb1StripSeeds},
        {"jb1develop", jb1DevelopSeeds},
        {"camera", [] { return cameraSeeds(1); }},
        {"serial", [] { return cameraSeeds(2); }},
        {"jc2colour", jc2ColourSeeds},
        {"jc2luma", jc2LumaSeeds},
    };
    for (const auto &f : families) {
        if (writeSeeds(root / f.family, f.make())) continue;
        std::fprintf(stderr, "makeSeeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
