// Exif-TIFF information objects, the writer and reading its thumbnail back,
// checked with libtiff as an independent reader and with the kit's own
// parser for the maker note.
#include "../parse/outputTestSupport.h"
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "libTiffReader.h"
#include "publicNumbers.h"
#include "tiffFixtures.h"
#include "tqDcd.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace output_test;
using testing_support::Call;
using testing_support::HostStream;
using testing_support::LibTiff;

namespace {

using namespace testing_support::codingResult;
constexpr uint32_t kExifPartAt = 438;

// ---- What the tests write ----

// Rows of a pattern that differs in every sample: 8-bit bytes, or 16-bit
// samples in host order.
Bytes patternRows(uint16_t width, uint16_t height, uint16_t bits, uint32_t seed = 0) {
    const size_t samples = size_t(width) * height * 3;
    Bytes out(samples * (bits / 8));
    for (size_t i = 0; i < samples; ++i) {
        const auto v = uint16_t(i * 2654435761u + seed * 40503u);
        if (bits == 8)
            out[i] = uint8_t(v >> 5);
        else
            std::memcpy(&out[2 * i], &v, 2);
    }
    return out;
}

// The same rows as a little-endian file holds them.
Bytes littleEndian(const Bytes &hostRows, uint16_t bits) {
    if (bits == 8) return hostRows;
    Bytes out(hostRows.size());
    for (size_t i = 0; i < hostRows.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, &hostRows[i], 2);
        out[i] = uint8_t(v);
        out[i + 1] = uint8_t(v >> 8);
    }
    return out;
}

PixmapInfo outputImage(uint16_t width, uint16_t height, uint16_t bits = 8) {
    PixmapInfo p = image(width, height);
    p.bitsPerSample = uint8_t(bits);
    p.bitsPerPixel = uint8_t(bits * 3);
    p.width2 = width;
    p.height2 = height;
    p.xResolution2 = 240;
    p.yResolution2 = 120;
    return p;
}

struct FreeObject {
    void operator()(KVCodeExifTiffInfo *o) const {
        EXPECT_EQ(KVCode_FreeExifTiffInfoObject(o), 0u);
    }
};
using Object = std::unique_ptr<KVCodeExifTiffInfo, FreeObject>;

Object objectFor(uint32_t kind, const PixmapInfo &info, const kvlCaptureInfo *capture = nullptr,
                 kvlPropertyRecord *const *records = nullptr,
                 const kvlExposureInfo *exposure = nullptr,
                 const KVCodeThumbnailDescription *thumbnail = nullptr) {
    KVCodeExifTiffInfo *o = nullptr;
    const kvlResult r = thumbnail == nullptr
                            ? KVCode_CreateExifTiffInfoObjectFromKivProps(
                                  kind, &info, capture, records, exposure, nullptr, &o)
                            : KVCode_CreateExifTiffInfoObjectFromKivPropsEx(
                                  kind, &info, capture, records, exposure, nullptr, &o, thumbnail);
    EXPECT_EQ(r, 0u);
    return Object(o);
}

void *exifPartOf(KVCodeExifTiffInfo *object) {
    return reinterpret_cast<uint8_t *>(object) + kExifPartAt;
}
uint16_t objectU16(KVCodeExifTiffInfo *object, size_t at) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t *>(object) + at, 2);
    return v;
}
// As the develop library does after creating an object.
void storeU16(KVCodeExifTiffInfo *object, size_t at, uint16_t v) {
    std::memcpy(reinterpret_cast<uint8_t *>(object) + at, &v, 2);
}

// A thumbnail of the size, as both descriptions the develop library passes.
struct Thumbnail {
    KVCodeThumbnailDescription object{};
    KVCodeWriterThumbnail writer{};
    Bytes rows;
    Thumbnail(uint16_t width, uint16_t height) {
        object.version = 1;
        object.kind = 4;
        object.bitsPerSample = 8;
        object.bitsPerPixel = 24;
        object.colour = 1;
        object.width = width;
        object.height = height;
        object.aspect = 1.0f;
        object.xResolution = 96;
        object.yResolution = 72;
        writer.version = 1;
        writer.width = width;
        writer.height = height;
        writer.bitsPerSample = 8;
        rows = patternRows(width, height, 8, 7);
    }
};

// Writes rows through a writer, rowsPerCall at a time; the result of the
// first failing call (or of Close).
struct Written {
    kvlResult open = 0, transfer = 0, close = 0;
    Bytes file;
};

Written writeFile(KVCodeExifTiffInfo *object, const Bytes &rows, uint32_t rowCount,
                  HostStream &output, kvlStream *thumbnail = nullptr,
                  const KVCodeWriterThumbnail *description = nullptr, uint32_t rowsPerCall = 1) {
    Written w;
    KVCodeCoder *coder = nullptr;
    w.open = KVCode_ExifTiffWriterOpen(output.stream(), thumbnail, object, exifPartOf(object),
                                       description, &coder);
    if (w.open != 0) {
        EXPECT_EQ(coder, nullptr);
        return w;
    }
    const size_t rowBytes = rowCount == 0 ? 0 : rows.size() / rowCount;
    for (uint32_t y = 0; y < rowCount && w.transfer == 0; y += rowsPerCall) {
        const uint32_t n = std::min(rowsPerCall, rowCount - y);
        w.transfer = KVCode_TransferData(coder, rows.data() + y * rowBytes, n);
    }
    w.close = KVCode_Close(coder);
    w.file = output.data();
    return w;
}

Written writeFile(KVCodeExifTiffInfo *object, const Bytes &rows, uint32_t rowCount,
                  kvlStream *thumbnail = nullptr,
                  const KVCodeWriterThumbnail *description = nullptr, uint32_t rowsPerCall = 1) {
    HostStream output;
    Written w = writeFile(object, rows, rowCount, output, thumbnail, description, rowsPerCall);
    EXPECT_FALSE(output.isOpen());
    return w;
}

struct ReadBack {
    kvlResult result = 0;
    kvlPixmapHead info{};
    uint32_t size = 0xDEADBEEF;
    Bytes rows;
    bool streamsClosed = false;
};

ReadBack readThumbnail(const Bytes &file) {
    HostStream in(file), out;
    ReadBack r;
    r.result = KVCode_GetExifTiffThumbnailRaw(in.stream(), &r.info, out.stream(), &r.size);
    r.rows = out.data();
    r.streamsClosed = !in.isOpen() && !out.isOpen();
    return r;
}

// ---- The writer ----

TEST(ExifTiffWriter, RowsReachLibtiffAsWrittenInBothDepths) {
    const struct {
        uint16_t bits, width, height;
        uint32_t rowsPerCall;
        uint32_t strips; // rows of about 64 KiB per strip
    } cases[] = {{8, 5, 3, 1, 1},     {16, 4, 2, 1, 1}, {8, 300, 250, 1, 4},
                 {16, 300, 50, 7, 2}, {8, 1, 1, 1, 1},  {16, 11000, 3, 2, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        Object object = objectFor(c.bits == 16 ? 9 : 3, outputImage(c.width, c.height, c.bits));
        const Bytes rows = patternRows(c.width, c.height, c.bits);
        const Written w = writeFile(object.get(), rows, c.height, nullptr, nullptr, c.rowsPerCall);
        ASSERT_EQ(w.open, 0u);
        ASSERT_EQ(w.transfer, 0u);
        ASSERT_EQ(w.close, 0u);

        LibTiff tif(w.file);
        ASSERT_NE(*tif, nullptr);
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGEWIDTH), c.width);
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGELENGTH), c.height);
        EXPECT_EQ(tif.u16(TIFFTAG_BITSPERSAMPLE), c.bits);
        EXPECT_EQ(tif.u16(TIFFTAG_SAMPLESPERPIXEL), 3);
        EXPECT_EQ(tif.u16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_RGB);
        EXPECT_EQ(tif.u16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
        EXPECT_EQ(tif.u16(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
        EXPECT_EQ(tif.u16(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
        EXPECT_EQ(tif.f32(TIFFTAG_XRESOLUTION), 240.0f);
        EXPECT_EQ(tif.f32(TIFFTAG_YRESOLUTION), 120.0f);
        EXPECT_EQ(TIFFNumberOfStrips(*tif), c.strips);
        EXPECT_EQ(TIFFNumberOfDirectories(*tif), 1);
        // libtiff hands 16-bit samples over in host order.
        EXPECT_TRUE(tif.rows() == rows);
        // The rows lie in the file as little-endian samples, the last bytes of the file.
        const Bytes stored = littleEndian(rows, c.bits);
        ASSERT_GE(w.file.size(), stored.size());
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), w.file.end() - long(stored.size())));
    }
}

TEST(ExifTiffWriter, ExifIfdHoldsCaptureExposureAndRecords) {
    pinZone();
    kvlCaptureInfo capture{};
    capture.captureTime = 1623752430; // 2021-06-15 10:20:30 UTC
    capture.fileNumber = 1234567;
    std::strcpy(capture.ownerName, "A. Owner");
    const kvlExposureInfo exposure = sampleExposure(1);
    Records records{{PROP_ISO, u16s({400})},
                    {PROP_MAKE, cat({u32s({6}), text(std::string("Tavex\0", 6))})},
                    {PROP_THUMBNAIL_JPEG, Bytes(600, 0xAB)}};
    Object object = objectFor(3, outputImage(6, 4), &capture, records.list(), &exposure);
    const Written w = writeFile(object.get(), patternRows(6, 4, 8), 4);
    ASSERT_EQ(w.close, 0u);

    LibTiff tif(w.file);
    ASSERT_NE(*tif, nullptr);
    EXPECT_EQ(tif.text(TIFFTAG_MAKE), "Tavex");
    EXPECT_EQ(tif.text(TIFFTAG_MODEL), "Kivra Solo C");
    EXPECT_EQ(tif.text(TIFFTAG_DATETIME), "2021:06:15 10:20:30");
    EXPECT_EQ(tif.u16(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    // The record's JPEG thumbnail is not embedded: the file has no IFD1.
    EXPECT_EQ(TIFFNumberOfDirectories(*tif), 1);
    ASSERT_TRUE(tif.enterExif());
    EXPECT_FLOAT_EQ(tif.f32(EXIFTAG_EXPOSURETIME), 1.0f / 125); // shutter 7
    EXPECT_FLOAT_EQ(tif.f32(EXIFTAG_FNUMBER), 5.6f);            // aperture 5
    EXPECT_EQ(tif.text(EXIFTAG_DATETIMEORIGINAL), "2021:06:15 10:20:30");
    EXPECT_EQ(tif.u32(EXIFTAG_PIXELXDIMENSION), 6u);
    EXPECT_EQ(tif.u32(EXIFTAG_PIXELYDIMENSION), 4u);
    uint16_t isoCount = 0;
    uint16_t *iso = nullptr;
    ASSERT_TRUE(TIFFGetField(*tif, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso));
    ASSERT_EQ(isoCount, 1);
    EXPECT_EQ(iso[0], 400);

    // The maker note's own offsets still hold: the kit's parser reads the
    // file number and owner back from it.
    HostStream file(w.file);
    kvlCaptureInfo parsed{};
    PixmapInfo parsedImage{};
    ASSERT_EQ(KVParseThumbnailFileStreamEx2(file.stream(), 0, nullptr, &parsedImage, nullptr,
                                            &parsed, nullptr, nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(+parsedImage.fileType, KVL_FILE_EXIF_TIFF);
    EXPECT_EQ(+parsed.fileNumber, 1234567u);
    EXPECT_STREQ(parsed.ownerName, "A. Owner");
    EXPECT_EQ(+parsed.captureTime, 1623752430);
}

TEST(ExifTiffWriter, RowCountMustMatchTheHeight) {
    Object object = objectFor(3, outputImage(4, 3));
    const Bytes rows = patternRows(4, 3, 8);
    // Too few rows: Close reports it and still closes the output.
    const Written few = writeFile(object.get(), rows, 2);
    EXPECT_EQ(few.transfer, 0u);
    EXPECT_EQ(few.close, kInvalidParameter);

    // Too many in one call: refused, nothing of them written.
    HostStream output;
    KVCodeCoder *coder = nullptr;
    ASSERT_EQ(KVCode_ExifTiffWriterOpen(output.stream(), nullptr, object.get(),
                                        exifPartOf(object.get()), nullptr, &coder),
              0u);
    ASSERT_EQ(KVCode_TransferData(coder, rows.data(), 2), 0u);
    const size_t before = output.data().size();
    Bytes four = rows;
    four.resize(rows.size() / 3 * 4);
    EXPECT_EQ(KVCode_TransferData(coder, four.data(), 2), kInvalidParameter);
    EXPECT_EQ(output.data().size(), before);
    EXPECT_EQ(KVCode_TransferData(coder, rows.data() + 24, 1), 0u);
    EXPECT_EQ(KVCode_TransferData(coder, rows.data(), 0), 0u);
    EXPECT_EQ(KVCode_Close(coder), 0u);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(output.lastOpenMode(), KVL_OPEN_CREATE);
}

TEST(ExifTiffWriter, HostFailuresAreReportedWithTheirNumber) {
    Thumbnail thumb(3, 2);
    Object object = objectFor(3, outputImage(4, 3), nullptr, nullptr, nullptr, &thumb.object);
    const Bytes rows = patternRows(4, 3, 8);
    constexpr int32_t kError = FILE_DISK_FULL_ERROR;
    const struct {
        const char *name;
        bool onThumbnail;
        Call call;
        int nth;
        int stage; // 0 open, 1 transfer, 2 close
    } cases[] = {{"output Open", false, Call::Open, 1, 0},
                 {"head write", false, Call::Write, 1, 0},
                 {"thumbnail write", false, Call::Write, 2, 0},
                 {"row write", false, Call::Write, 4, 1},
                 {"output Close", false, Call::Close, 1, 2},
                 {"thumbnail Open", true, Call::Open, 1, 0},
                 {"thumbnail Read", true, Call::Read, 1, 0},
                 {"thumbnail Close", true, Call::Close, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream output, thumbnail(thumb.rows);
        (c.onThumbnail ? thumbnail : output).failCall(c.call, c.nth, kError);
        const Written w =
            writeFile(object.get(), rows, 3, output, thumbnail.stream(), &thumb.writer);
        const kvlResult got[] = {w.open, w.transfer, w.close};
        // A failed row write stays the writer's result: Close reports it again.
        for (int stage = 0; stage < 3; ++stage)
            EXPECT_EQ(got[stage], stage == c.stage || (c.stage == 1 && stage == 2)
                                      ? static_cast<kvlResult>(kError)
                                      : 0u)
                << "stage " << stage;
        // Every stream is closed; one whose Close failed stays marked open.
        const bool closeFailed = c.call == Call::Close;
        EXPECT_EQ(output.isOpen(), closeFailed && !c.onThumbnail);
        EXPECT_EQ(thumbnail.isOpen(), closeFailed && c.onThumbnail);
    }

    // A thumbnail stream that ends early, and one without Open and Close.
    HostStream output, shortThumbnail(Bytes(thumb.rows.begin(), thumb.rows.end() - 1));
    EXPECT_EQ(writeFile(object.get(), rows, 3, output, shortThumbnail.stream(), &thumb.writer).open,
              kShortRead);
    EXPECT_FALSE(output.isOpen());
    HostStream plain(thumb.rows);
    plain.drop(Call::Open);
    plain.drop(Call::Close);
    EXPECT_EQ(writeFile(object.get(), rows, 3, plain.stream(), &thumb.writer).close, 0u);

    // Writes stored a few bytes at a time give the same file.
    HostStream whole, pieces, thumbA(thumb.rows), thumbB(thumb.rows);
    pieces.setWritePiece(3);
    const Written a = writeFile(object.get(), rows, 3, whole, thumbA.stream(), &thumb.writer);
    const Written b = writeFile(object.get(), rows, 3, pieces, thumbB.stream(), &thumb.writer);
    ASSERT_EQ(b.close, 0u);
    EXPECT_EQ(a.file, b.file);
}

TEST(ExifTiffWriter, RefusesBadArguments) {
    Object object = objectFor(3, outputImage(4, 3));
    KVCodeCoder *coder = reinterpret_cast<KVCodeCoder *>(1);
    HostStream output, thumbnail;
    kvlStream *out = output.stream();
    void *part = exifPartOf(object.get());
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, object.get(), part, nullptr, nullptr),
              kInvalidPointer);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(nullptr, nullptr, object.get(), part, nullptr, &coder),
              kInvalidPointer);
    EXPECT_EQ(coder, nullptr);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, nullptr, part, nullptr, &coder),
              kInvalidPointer);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, object.get(), object.get(), nullptr, &coder),
              kInvalidParameter);
    // Memory that is not an object of the library.
    alignas(16) uint8_t foreign[1024] = {};
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr,
                                        reinterpret_cast<KVCodeExifTiffInfo *>(foreign + 64),
                                        foreign + 64 + kExifPartAt, nullptr, &coder),
              kInvalidPointer);
    EXPECT_EQ(KVCode_FreeExifTiffInfoObject(reinterpret_cast<KVCodeExifTiffInfo *>(foreign + 64)),
              kInvalidPointer);
    EXPECT_EQ(KVCode_FreeExifTiffInfoObject(nullptr), kInvalidPointer);

    // Head values the writer cannot serve.
    const struct {
        size_t at;
        uint16_t value;
    } heads[] = {{2, 0}, {4, 0}, {6, 12}, {6, 0}, {0, 2}};
    for (const auto &h : heads) {
        SCOPED_TRACE("offset " + std::to_string(h.at) + " := " + std::to_string(h.value));
        Object bad = objectFor(3, outputImage(4, 3));
        storeU16(bad.get(), h.at, h.value);
        EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, bad.get(), exifPartOf(bad.get()), nullptr,
                                            &coder),
                  kInvalidParameter);
        storeU16(bad.get(), h.at, objectU16(object.get(), h.at)); // freed as it came
    }

    // Thumbnail descriptions.
    Thumbnail thumb(3, 2);
    KVCodeWriterThumbnail wrongBits = thumb.writer;
    wrongBits.bitsPerSample = 16;
    KVCodeWriterThumbnail noHeight = thumb.writer;
    noHeight.height = 0;
    EXPECT_EQ(
        KVCode_ExifTiffWriterOpen(out, thumbnail.stream(), object.get(), part, &wrongBits, &coder),
        kInvalidParameter);
    EXPECT_EQ(
        KVCode_ExifTiffWriterOpen(out, thumbnail.stream(), object.get(), part, &noHeight, &coder),
        kInvalidParameter);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, object.get(), part, &thumb.writer, &coder),
              kInvalidPointer);
    Thumbnail other(4, 2);
    Object described = objectFor(3, outputImage(4, 3), nullptr, nullptr, nullptr, &other.object);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, thumbnail.stream(), described.get(),
                                        exifPartOf(described.get()), &thumb.writer, &coder),
              kInvalidParameter);
    output.drop(Call::Write);
    EXPECT_EQ(KVCode_ExifTiffWriterOpen(out, nullptr, object.get(), part, nullptr, &coder),
              kInvalidFnPointer);
    EXPECT_EQ(output.calls(Call::Open), 0);

    // Creation.
    const PixmapInfo info = outputImage(4, 3);
    KVCodeExifTiffInfo *made = nullptr;
    for (uint32_t kind : {0u, 2u, 4u, 10u})
        EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivProps(kind, &info, nullptr, nullptr,
                                                              nullptr, nullptr, &made),
                  kInvalidParameter)
            << kind;
    EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivProps(3, nullptr, nullptr, nullptr, nullptr,
                                                          nullptr, &made),
              kInvalidPointer);
    EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivProps(3, &info, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr),
              kInvalidPointer);
    EXPECT_EQ(KVCode_CreateExifTiffInfoObject(nullptr, nullptr, &made), kInvalidPointer);
    KVCodeThumbnailDescription badThumbnail = thumb.object;
    badThumbnail.kind = 2;
    EXPECT_EQ(KVCode_CreateExifTiffInfoObjectFromKivPropsEx(3, &info, nullptr, nullptr, nullptr,
                                                            nullptr, &made, &badThumbnail),
              kInvalidParameter);
    EXPECT_EQ(made, nullptr);
}

// ---- Information objects ----

TEST(ExifTiffInfo, HeadFieldsTheDevelopLibraryRewritesAreHonoured) {
    // An object from a description alone, then the develop library's stores.
    PixmapInfo info = outputImage(10, 10);
    KVCodeExifTiffInfo *made = nullptr;
    ASSERT_EQ(KVCode_CreateExifTiffInfoObject(&info, nullptr, &made), 0u);
    Object plain(made);
    EXPECT_EQ(objectU16(plain.get(), 2), 10);
    EXPECT_EQ(objectU16(plain.get(), 6), 8);
    // One with Exif data, whose image size values follow the head too.
    Object withExif = objectFor(3, info);

    for (KVCodeExifTiffInfo *object : {plain.get(), withExif.get()}) {
        storeU16(object, 2, 6);
        storeU16(object, 4, 5);
        storeU16(object, 6, 16);
        const Bytes rows = patternRows(6, 5, 16);
        const Written w = writeFile(object, rows, 5);
        ASSERT_EQ(w.close, 0u);
        LibTiff tif(w.file);
        ASSERT_NE(*tif, nullptr);
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGEWIDTH), 6u);
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGELENGTH), 5u);
        EXPECT_EQ(tif.u16(TIFFTAG_BITSPERSAMPLE), 16);
        EXPECT_TRUE(tif.rows() == rows);
        if (object == withExif.get()) {
            ASSERT_TRUE(tif.enterExif());
            EXPECT_EQ(tif.u32(EXIFTAG_PIXELXDIMENSION), 6u);
            EXPECT_EQ(tif.u32(EXIFTAG_PIXELYDIMENSION), 5u);
        } else {
            EXPECT_FALSE(tif.enterExif());
        }
    }
}

TEST(ExifTiffInfo, SourceFilePropertiesReachTheFile) {
    pinZone();
    fixtures::ExifCameraSpec spec;
    const Bytes camera = fixtures::exifCameraJpeg(spec).bytes;
    const PixmapInfo info = outputImage(8, 6);
    HostStream source(camera);
    KVCodeExifTiffInfo *made = nullptr;
    ASSERT_EQ(KVCode_CreateExifTiffInfoObject(&info, source.stream(), &made), 0u);
    Object object(made);
    EXPECT_FALSE(source.isOpen());
    const Written w = writeFile(object.get(), patternRows(8, 6, 8), 6);
    ASSERT_EQ(w.close, 0u);

    LibTiff tif(w.file);
    ASSERT_NE(*tif, nullptr);
    EXPECT_EQ(tif.text(TIFFTAG_MAKE), spec.make);
    EXPECT_EQ(tif.text(TIFFTAG_MODEL), "Kivra Solo C"); // the output's description names it
    EXPECT_EQ(tif.text(TIFFTAG_DATETIME), spec.dateTime);
    ASSERT_TRUE(tif.enterExif());
    EXPECT_FLOAT_EQ(tif.f32(EXIFTAG_EXPOSURETIME), 1.0f / 250);
    EXPECT_FLOAT_EQ(tif.f32(EXIFTAG_FNUMBER), 2.8f);
    EXPECT_EQ(tif.text(EXIFTAG_DATETIMEORIGINAL), spec.dateTime);
    EXPECT_EQ(tif.u32(EXIFTAG_PIXELXDIMENSION), 8u);

    // A source the parser cannot read, or whose host fails, gives a plain
    // TIFF without Exif data.
    HostStream unreadable(text("not a camera file at all"));
    HostStream failing(camera);
    failing.failCall(Call::Read, 1, FILE_READ_ERROR);
    for (HostStream *s : {&unreadable, &failing}) {
        ASSERT_EQ(KVCode_CreateExifTiffInfoObject(&info, s->stream(), &made), 0u);
        Object minimal(made);
        const Written m = writeFile(minimal.get(), patternRows(8, 6, 8), 6);
        ASSERT_EQ(m.close, 0u);
        LibTiff plain(m.file);
        ASSERT_NE(*plain, nullptr);
        EXPECT_EQ(plain.u32(TIFFTAG_IMAGEWIDTH), 8u);
        EXPECT_EQ(plain.text(TIFFTAG_MAKE), "<none>");
        EXPECT_FALSE(plain.enterExif());
    }
}

// ---- The thumbnail ----

TEST(ExifTiffThumbnail, WrittenAsIfd1AndReadBack) {
    for (const uint16_t bits : {8, 16}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit image");
        Thumbnail thumb(3, 3); // 27 bytes: the image data starts after a pad byte
        Object object = objectFor(bits == 16 ? 9 : 3, outputImage(5, 4, bits), nullptr, nullptr,
                                  nullptr, &thumb.object);
        HostStream thumbnail(thumb.rows);
        const Bytes rows = patternRows(5, 4, bits);
        const Written w = writeFile(object.get(), rows, 4, thumbnail.stream(), &thumb.writer);
        ASSERT_EQ(w.close, 0u);
        EXPECT_EQ(thumbnail.lastOpenMode(), KVL_OPEN_READ);

        LibTiff tif(w.file);
        ASSERT_NE(*tif, nullptr);
        EXPECT_TRUE(tif.rows() == rows);
        ASSERT_EQ(TIFFNumberOfDirectories(*tif), 2);
        ASSERT_TRUE(TIFFReadDirectory(*tif));
        EXPECT_EQ(tif.u32(TIFFTAG_SUBFILETYPE), uint32_t(FILETYPE_REDUCEDIMAGE));
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGEWIDTH), 3u);
        EXPECT_EQ(tif.u32(TIFFTAG_IMAGELENGTH), 3u);
        EXPECT_EQ(tif.u16(TIFFTAG_BITSPERSAMPLE), 8);
        EXPECT_EQ(tif.u16(TIFFTAG_SAMPLESPERPIXEL), 3);
        EXPECT_EQ(tif.f32(TIFFTAG_XRESOLUTION), 96.0f);
        EXPECT_EQ(tif.f32(TIFFTAG_YRESOLUTION), 72.0f);
        EXPECT_TRUE(tif.rows() == thumb.rows);

        const ReadBack r = readThumbnail(w.file);
        ASSERT_EQ(r.result, 0u);
        EXPECT_TRUE(r.streamsClosed);
        EXPECT_EQ(r.rows, thumb.rows);
        EXPECT_EQ(r.size, 27u);
        EXPECT_EQ(+r.info.fileType, 4);
        EXPECT_EQ(+r.info.bitsPerSample, 8);
        EXPECT_EQ(+r.info.bitsPerPixel, 24);
        EXPECT_EQ(+r.info.colour, 1);
        EXPECT_EQ(+r.info.width, 3);
        EXPECT_EQ(+r.info.height, 3);
        EXPECT_EQ(+r.info.xResolution, 96);
        EXPECT_EQ(+r.info.yResolution, 72);
        EXPECT_STREQ(r.info.model, "Kivra Solo C");

        // Without an output the description alone.
        HostStream in(w.file);
        kvlPixmapHead info{};
        uint32_t size = 0;
        EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(in.stream(), &info, nullptr, &size), 0u);
        EXPECT_EQ(size, 27u);
        EXPECT_EQ(+info.width, 3);
    }
}

// A baseline TIFF of another writer: IFD0 a 1 x 1 image, IFD1 the thumbnail
// in strips of one row (offsets and counts as `stripType` values).
struct OtherTiff {
    bool bigEndian = false;
    uint16_t width = 2, height = 3;
    uint16_t stripType = 4;                   // Long
    std::vector<fixtures::TiffEntry> replace; // entries of IFD1 put in place of the usual ones
    bool withThumbnail = true;
};

Bytes thumbnailRows(uint16_t width, uint16_t height) { return patternRows(width, height, 8, 3); }

Bytes otherTiff(const OtherTiff &spec) {
    using fixtures::wordsEntry;
    const Bytes rows = thumbnailRows(spec.width, spec.height);
    const uint32_t rowBytes = spec.width * 3u;
    // Strips go behind the directories: their offsets are patched once known.
    auto ifd1 = std::make_shared<fixtures::TiffIfd>();
    std::vector<uint32_t> offsets(spec.height, 0), counts(spec.height, rowBytes);
    ifd1->entries = {wordsEntry(256, 3, {spec.width}),
                     wordsEntry(257, 3, {spec.height}),
                     wordsEntry(258, 3, {8, 8, 8}),
                     wordsEntry(259, 3, {1}),
                     wordsEntry(262, 3, {2}),
                     wordsEntry(273, spec.stripType, offsets, "offsets"),
                     wordsEntry(277, 3, {3}),
                     wordsEntry(278, 4, {1}),
                     wordsEntry(279, spec.stripType, counts),
                     wordsEntry(282, 5, {300, 1}),
                     wordsEntry(283, 5, {1000, 10}),
                     wordsEntry(296, 3, {3})}; // centimetres
    for (const fixtures::TiffEntry &r : spec.replace) {
        bool replaced = false;
        for (fixtures::TiffEntry &e : ifd1->entries)
            if (e.tag == r.tag) e = r, replaced = true;
        if (!replaced) ifd1->entries.push_back(r);
    }
    fixtures::TiffIfd ifd0;
    ifd0.entries = {wordsEntry(256, 3, {1}), wordsEntry(257, 3, {1}),
                    fixtures::asciiEntry(272, "Other Camera")};
    if (spec.withThumbnail) ifd0.next = ifd1;
    fixtures::TiffImage tiff = fixtures::buildTiff(ifd0, spec.bigEndian);
    if (!spec.withThumbnail || tiff.at.count("offsets") == 0) return tiff.bytes;
    const uint32_t dataAt = uint32_t(tiff.bytes.size());
    fixtures::ByteWriter w(spec.bigEndian);
    w.raw(tiff.bytes);
    const uint32_t at = tiff["offsets"];
    for (uint32_t i = 0; i < spec.height; ++i) {
        const uint32_t value = dataAt + i * rowBytes;
        if (spec.stripType == 3)
            w.patchU16(at + 2 * i, uint16_t(value));
        else
            w.patchU32(at + 4 * i, value);
    }
    w.raw(rows);
    return w.take();
}

TEST(ExifTiffThumbnail, ReadsOtherBaselineTiffsInEitherOrder) {
    for (const bool bigEndian : {false, true}) {
        for (const uint16_t stripType : {3, 4}) {
            SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") + " strip type " +
                         std::to_string(stripType));
            OtherTiff spec;
            spec.bigEndian = bigEndian;
            spec.stripType = stripType;
            const ReadBack r = readThumbnail(otherTiff(spec));
            ASSERT_EQ(r.result, 0u);
            EXPECT_EQ(r.rows, thumbnailRows(2, 3));
            EXPECT_EQ(r.size, 18u);
            EXPECT_EQ(+r.info.xResolution, 762); // 300 per centimetre
            EXPECT_EQ(+r.info.yResolution, 254);
            EXPECT_STREQ(r.info.model, "Other Camera");
        }
    }
}

uint32_t leU32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t leU16(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void putLe32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST(ExifTiffThumbnail, DamagedOrUnsupportedFilesGiveAStatus) {
    using fixtures::TiffEntry;
    using fixtures::wordsEntry;
    TiffEntry listOutside = wordsEntry(273, 4, {});
    listOutside.count = 3;
    listOutside.field = 0xFFFFFFF0u;
    TiffEntry hugeCount = wordsEntry(279, 4, {});
    hugeCount.count = 0x40000000u;
    hugeCount.field = 0x100;
    const struct {
        const char *name;
        std::vector<TiffEntry> replace;
        kvlResult expected;
    } cases[] = {
        {"compressed", {wordsEntry(259, 3, {6})}, kUnrecognized},
        {"16-bit samples", {wordsEntry(258, 3, {16, 16, 16})}, kUnrecognized},
        {"grey", {wordsEntry(262, 3, {1})}, kUnrecognized},
        {"planes apart", {wordsEntry(284, 3, {2})}, kUnrecognized},
        {"four samples", {wordsEntry(277, 3, {4})}, kUnrecognized},
        {"one bits value", {wordsEntry(258, 3, {8})}, kCorrupt},
        {"width as text", {fixtures::asciiEntry(256, "wide")}, kCorrupt},
        {"zero rows per strip", {wordsEntry(278, 4, {0})}, kCorrupt},
        {"width beyond 16 bits", {wordsEntry(256, 4, {70000})}, kCorrupt},
        {"beyond the pixel cap",
         {wordsEntry(256, 3, {20000}), wordsEntry(257, 3, {20000})},
         kCorrupt},
        {"strip beyond the file", {wordsEntry(273, 4, {8, 8, 0xFFFFFF00u})}, kCorrupt},
        {"strip ending past the file", {wordsEntry(273, 4, {8, 8, 0x7FFFFFFFu})}, kCorrupt},
        {"short strip count", {wordsEntry(279, 4, {6, 6, 5})}, kCorrupt},
        {"too few strips", {wordsEntry(273, 4, {8})}, kCorrupt},
        {"strip list outside the file", {listOutside}, kCorrupt},
        {"huge count of strip counts", {hugeCount}, kCorrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OtherTiff spec;
        spec.replace = c.replace;
        const ReadBack r = readThumbnail(otherTiff(spec));
        EXPECT_EQ(r.result, c.expected);
        EXPECT_EQ(r.size, 0u);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_TRUE(r.streamsClosed);
    }
    OtherTiff noThumbnail;
    noThumbnail.withThumbnail = false;
    EXPECT_EQ(readThumbnail(otherTiff(noThumbnail)).result, kUnrecognized);

    // Damage to a file of the writer: its header and directory links.
    Thumbnail thumb(4, 3);
    Object object = objectFor(3, outputImage(5, 2), nullptr, nullptr, nullptr, &thumb.object);
    HostStream thumbnail(thumb.rows);
    const Bytes good =
        writeFile(object.get(), patternRows(5, 2, 8), 2, thumbnail.stream(), &thumb.writer).file;
    ASSERT_EQ(readThumbnail(good).result, 0u);
    const uint32_t ifd0 = leU32(good, 4);
    const size_t nextAt = ifd0 + 2 + 12 * size_t(leU16(good, ifd0));
    const uint32_t ifd1 = leU32(good, nextAt);
    const struct {
        const char *name;
        size_t at;
        uint32_t value;
        kvlResult expected;
    } links[] = {{"not a TIFF", 0, 0x2A005858, kUnrecognized},
                 {"not 42", 0, 0x002B4949, kUnrecognized},
                 {"IFD0 beyond the file", 4, 0xFFFFFFF0u, kCorrupt},
                 {"IFD0 past a seek", 4, 0x80000000u, kCorrupt},
                 {"IFD1 beyond the file", nextAt, uint32_t(good.size()), kCorrupt},
                 {"no IFD1", nextAt, 0, kUnrecognized},
                 {"IFD1 entry count", ifd1, 0xFFFF | (leU32(good, ifd1) & 0xFFFF0000u), kCorrupt}};
    for (const auto &l : links) {
        SCOPED_TRACE(l.name);
        Bytes bad = good;
        putLe32(bad, l.at, l.value);
        const ReadBack r = readThumbnail(bad);
        EXPECT_EQ(r.result, l.expected);
        EXPECT_TRUE(r.streamsClosed);
    }

    // Cut anywhere before the thumbnail's last byte, the file is refused;
    // the image's rows behind it are not needed.
    const size_t thumbnailEnd = good.size() - 5 * 2 * 3; // 36 bytes: no pad
    for (size_t n = 0; n <= good.size(); ++n) {
        const ReadBack r = readThumbnail(Bytes(good.begin(), good.begin() + long(n)));
        const kvlResult expected = n < 8 ? kUnrecognized : n < thumbnailEnd ? kCorrupt : 0u;
        ASSERT_EQ(r.result, expected) << "cut at " << n;
        ASSERT_TRUE(r.streamsClosed);
    }

    // Any byte of the directories changed: a status or a thumbnail whose
    // description matches the bytes delivered, never a read outside the file.
    for (size_t i = ifd0; i < thumbnailEnd - thumb.rows.size(); ++i) {
        for (const uint8_t flip : {0xFF, 0x80, 0x01}) {
            Bytes bad = good;
            bad[i] ^= flip;
            const ReadBack r = readThumbnail(bad);
            ASSERT_TRUE(r.streamsClosed);
            if (r.result == 0) {
                ASSERT_EQ(r.size, uint32_t(r.info.width) * r.info.height * 3) << "byte " << i;
                ASSERT_EQ(r.rows.size(), r.size) << "byte " << i;
            }
        }
    }
}

TEST(ExifTiffThumbnail, HostFailuresAreReportedWithTheirNumber) {
    OtherTiff spec;
    const Bytes file = otherTiff(spec);
    constexpr int32_t kError = FILE_READ_ERROR;
    const struct {
        const char *name;
        bool onOutput;
        Call call;
        int nth;
    } cases[] = {{"file Open", false, Call::Open, 1},   {"file Tell", false, Call::Tell, 1},
                 {"file Seek", false, Call::Seek, 3},   {"header Read", false, Call::Read, 1},
                 {"strip Read", false, Call::Read, 9},  {"file Close", false, Call::Close, 1},
                 {"output Open", true, Call::Open, 1},  {"output Write", true, Call::Write, 2},
                 {"output Close", true, Call::Close, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream in(file), out;
        (c.onOutput ? out : in).failCall(c.call, c.nth, kError);
        uint32_t size = 7;
        kvlPixmapHead info{};
        EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(in.stream(), &info, out.stream(), &size),
                  static_cast<kvlResult>(kError));
        EXPECT_NE((c.onOutput ? out : in).failedAt(), 0u);
        EXPECT_EQ(size, 0u);
        const bool closeFailed = c.call == Call::Close;
        EXPECT_EQ(in.isOpen(), closeFailed && !c.onOutput);
        EXPECT_EQ(out.isOpen(), closeFailed && c.onOutput);
    }

    // Reads delivered a few bytes at a time give the same rows.
    HostStream pieces(file), out;
    pieces.setReadPiece(3);
    uint32_t size = 0;
    EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(pieces.stream(), nullptr, out.stream(), &size), 0u);
    EXPECT_EQ(out.data(), thumbnailRows(2, 3));

    HostStream noSeek(file), noWrite;
    noSeek.drop(Call::Seek);
    noWrite.drop(Call::Write);
    EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(noSeek.stream(), nullptr, out.stream(), &size),
              kInvalidFnPointer);
    HostStream in(file);
    EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(in.stream(), nullptr, noWrite.stream(), &size),
              kInvalidFnPointer);
    EXPECT_EQ(KVCode_GetExifTiffThumbnailRaw(nullptr, nullptr, out.stream(), &size),
              kInvalidPointer);
}

} // namespace
