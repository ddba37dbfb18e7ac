/*
 * Builds the inputs of the export sweep and keeps them for the life of the process. The accessors
 * hold their result in a function-local static, so the first caller pays for the building,
 * allocations included, and later callers get the same bytes back. Some inputs are made from
 * others: the Exif-TIFF starts from the camera JPEG, which ParsedFile first runs through the
 * parser for its image, capture and exposure records and its property list. The rest come straight
 * from the fixture writers or the test JPEG encoder.
 */
#include "exportSweepFiles.h"

#include "bmpFixtures.h"
#include "engineFiles.h"
#include "exifFileFixtures.h"
#include "iimFixtures.h"
#include "imageTestSupport.h"
#include "styleFixtures.h"
#include "waveFixtures.h"

#include <gtest/gtest.h>

namespace export_sweep {

namespace {

// The one description behind the camera JPEGs and the camera TR2, so that they carry the same
// thumbnail, profile and caption whatever their image size.
fixtures::ExifCameraSpec cameraSpec(uint16_t width, uint16_t height) {
    fixtures::ExifCameraSpec spec;
    spec.width = width;
    spec.height = height;
    spec.thumbnail = fixtures::ExifCameraSpec::smallJpeg(160, 99);
    spec.icc = fixtures::iccProfile(600);
    spec.iim = fixtures::iimBlock("a caption");
    return spec;
}

// The preview (IFD0) and the DCF thumbnail (IFD1) of the TR2 files: two
// pictures, so that one written in place of the other shows.
Bytes previewJpeg() { return develop_test::encodeJpeg(develop_test::quadrants(120, 80), 120, 80); }
Bytes thumbnailJpeg() {
    return develop_test::encodeJpeg(develop_test::rgbRamp(160, 120), 160, 120);
}

// A JC2 camera's record that the parser delivers into a block of its own
// (maker-note tag 0x00AA, property 65).
std::vector<fixtures::HeapRecord> jc2CameraRecords() {
    // The leading 10 equals the size in bytes of the five 16-bit values, itself included.
    return {fixtures::HeapRecord::u16(0x10AA, {10, 0x0102, 0x0304, 0x0506, 0x0708})};
}

} // namespace

const Bytes &cameraJpeg() {
    static const Bytes file = fixtures::exifCameraJpeg(cameraSpec(96, 64)).bytes;
    return file;
}

const Bytes &largeCameraJpeg() {
    static const Bytes file = fixtures::exifCameraJpeg(cameraSpec(800, 600)).bytes;
    return file;
}

const Bytes &plainCameraJpeg() {
    static const Bytes file = [] {
        // Starting from the full spec and clearing two blocks leaves the thumbnail and image as in
        // cameraJpeg().
        fixtures::ExifCameraSpec spec = cameraSpec(96, 64);
        spec.icc.clear();
        spec.iim.clear();
        return fixtures::exifCameraJpeg(spec).bytes;
    }();
    return file;
}

const Bytes &greyJpeg() {
    static const Bytes file = [] {
        std::vector<uint8_t> grey(800 * 600);
        // One byte a pixel. 800 is no multiple of 251, so each row starts 47 levels (800 - 3 x
        // 251) on from the one above, modulo 251, and neighbouring rows differ.
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 251);
        return develop_test::encodeJpeg(grey, 800, 600, true);
    }();
    return file;
}

const Bytes &cameraTr2() {
    static const Bytes file = fixtures::tr2CameraFile(cameraSpec(96, 64), 4096).bytes;
    return file;
}

const Bytes &je2Tr2() {
    static const Bytes file = [] {
        fixtures::RawFileOptions options =
            fixtures::jeDevelopOptions(fixtures::model::kJE2, engine_files::tr2Pattern(700));
        options.preview = previewJpeg();
        options.jpegThumbnail = thumbnailJpeg();
        return fixtures::rawTr2File(options);
    }();
    return file;
}

const Bytes &je2Tr2WithStoredParameters() {
    static const Bytes file = engine_files::je2FileWithStoredParameters();
    return file;
}

const Bytes &jf1Tr2() {
    // The same model as in lookSetFile(), so that the style file and this raw file belong
    // together.
    static const Bytes file = fixtures::rawTr2File(
        fixtures::jf1DevelopOptions(fixtures::model::kJF1[1], engine_files::tr2Pattern(700)));
    return file;
}

const Bytes &jb1Tr2() {
    static const Bytes file = [] {
        // The maker note and the sensor strip both take their model from this spec, which keeps
        // them in agreement.
        const fixtures::Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01);
        return fixtures::jb1Tr2File(
            spec,
            fixtures::jb1SensorStrip(
                spec.model,
                [](uint32_t x, uint32_t y) { return engine_files::patternSample(x, y, 900); }),
            fixtures::jb1ThumbnailStrip(
                [](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); }),
            previewJpeg(), thumbnailJpeg());
    }();
    return file;
}

const Bytes &jd2Tr2() {
    static const Bytes file = fixtures::rawTr2File(
        fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, engine_files::tr2Pattern(300)));
    return file;
}

const Bytes &jc2Trw() {
    static const Bytes file = [] {
        const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
        return jc2_files::jc2HostFile(
            spec, jc2_files::flatSamples(spec, 400),
            develop_test::encodeJpeg(develop_test::quadrants(320, 240), 320, 240),
            jc2CameraRecords());
    }();
    return file;
}

const Bytes &jc2TrwWithLargeJpeg() {
    static const Bytes file = [] {
        // Noise, so that the JPEG is larger than the buffer's first block.
        const uint32_t width = 896, height = 576;
        Bytes noise(size_t{width} * height * 3);
        // A fixed seed gives the same noise in every process. The product wraps modulo 2^32, and
        // the top byte is taken because the low bits of such a generator repeat after short
        // periods.
        uint32_t state = 12345;
        for (uint8_t &b : noise) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
        const Bytes jpeg = develop_test::encodeJpeg(noise, width, height);
        // Guards the point of this file: should the encoder ever pack the noise into 512 KiB or
        // less, the failure shows here instead of the sweep quietly no longer reaching the larger
        // buffer.
        EXPECT_GT(jpeg.size(), 524288u);
        const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
        return jc2_files::jc2HostFile(spec, jc2_files::flatSamples(spec, 400), jpeg,
                                      jc2CameraRecords());
    }();
    return file;
}

const Bytes &jc2TrwWithoutJpeg() {
    static const Bytes file = engine_files::jc2PatternFile();
    return file;
}

const Bytes &exifTiffWithIim() {
    static const Bytes file = [] {
        const ParsedFile &parsed = parsedCameraJpeg();
        // Copies, so that nothing written through these pointers reaches the parse the whole
        // process shares.
        PixmapInfo info = parsed.image;
        kvlCaptureInfo capture = parsed.capture;
        kvlExposureInfo exposure = parsed.exposure;
        ByteStream image(rgbRows(info.width2, info.height2), 0);
        ByteStream thumbnail(rgbRows(160, 120), 0);
        ByteStream tiff(kOutputCapacity);
        EXPECT_EQ(KVDevelopConvertToExifTiffeX(image.stream(), 3, thumbnail.stream(), 4, 160, 120,
                                               &info, &capture, parsed.list.data(), &exposure,
                                               tiff.stream(), &parsed.image),
                  0u);
        // The conversion's output becomes the input of the second step, which adds the caption.
        // EXPECT is used because a fatal assertion cannot stand in a lambda that returns a value.
        ByteStream converted(tiff.bytes(), 0);
        ByteStream withIim(kOutputCapacity);
        EXPECT_EQ(KVParseSetIIMInfo(converted.stream(), captionDatasetArray(), withIim.stream()),
                  0u);
        return withIim.bytes();
    }();
    return file;
}

const Bytes &waveMemo() {
    static const Bytes file = fixtures::makeWave(fixtures::WaveFormat{}, 2000);
    return file;
}

const Bytes &lookSetFile() {
    static const Bytes file = fixtures::lookSetFile(
        fixtures::lookSetStyle(fixtures::model::kJF1[1], "Studio", 132, fixtures::pelkoPattern(9)));
    return file;
}

const Bytes &bmpFile() {
    static const Bytes file = [] {
        fixtures::BmpOptions options;
        options.width = 40;
        options.height = 30;
        options.bitCount = 24;
        options.rgb = fixtures::bmpPattern(40, 30, 64);
        return fixtures::bmpFile(options);
    }();
    return file;
}

Bytes rgbRows(uint16_t width, uint16_t height) { return develop_test::rgbRamp(width, height); }

// Parses the file once with every output supplied, then cuts the three property streams into
// single records, in stream order, and lists them. A constructor cannot hold fatal assertions, so
// a failed parse is reported and the walk goes on over whatever was written.
ParsedFile::ParsedFile(const Bytes &file) {
    ByteStream in(file, 0), p1(kOutputCapacity), p2(kOutputCapacity), p3(kOutputCapacity),
        thumbnail(kOutputCapacity);
    kvlPixmapHead thumbnailHead{};
    kvlAuxImageInfo aux{};
    EXPECT_EQ(KVParseThumbnailFileStreamEx2(in.stream(), 0, &thumbnailHead, &image, &aux, &capture,
                                            &exposure, p1.stream(), p2.stream(), p3.stream(),
                                            thumbnail.stream()),
              0u);
    thumbnailJpeg = thumbnail.bytes();
    for (ByteStream *p : {&p1, &p2, &p3}) {
        const Bytes b = p->bytes();
        // A record is two bytes, a four-byte length and that many bytes of data: with a length of
        // 10 it takes 16 bytes, and the next one begins at at + 16.
        for (size_t at = 0; at + 6 <= b.size();) {
            uint32_t length;
            // The length may lie at an unaligned address, so it is copied out.
            std::memcpy(&length, &b[at + 2], 4);
            // A record that claims more than the stream holds ends the walk of that stream; the
            // other streams are still read.
            if (at + 6 + length > b.size()) break;
            records.emplace_back(b.begin() + long(at), b.begin() + long(at + 6 + length));
            at += 6 + length;
        }
    }
    // The list points into the buffers that `records` owns, so `records` must stay unchanged from
    // here on. This is also why the struct is not copyable: a copied list would point into the
    // original.
    for (Bytes &r : records) list.push_back(reinterpret_cast<kvlPropertyRecord *>(r.data()));
    list.push_back(nullptr);
    list.push_back(nullptr);
}

const ParsedFile &parsedCameraJpeg() {
    static const ParsedFile parsed(cameraJpeg());
    return parsed;
}

const ParsedFile &parsedJc2Trw() {
    static const ParsedFile parsed(jc2Trw());
    return parsed;
}

const Bytes &captionDatasets() {
    static const Bytes datasets =
        fixtures::datasetRecords({fixtures::iimText(2, 120, "a caption")});
    return datasets;
}

kvlIimDataset **captionDatasetArray() {
    // A writable copy of its own, since the array holds non-const pointers. It has to be declared
    // before the array, whose first entry points into its buffer.
    static Bytes datasets = captionDatasets();
    static kvlIimDataset *array[] = {reinterpret_cast<kvlIimDataset *>(datasets.data()), nullptr};
    return array;
}

} // namespace export_sweep
