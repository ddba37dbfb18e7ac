// Sample host program. It owns its byte streams, as every host of the kit
// does: it hands the kit a kvlStream over a stdio file and prints what the
// kit reads and the status of each call. Without an argument it first
// writes a sample camera JPEG (Exif with the maker's maker note, a
// thumbnail, ICC profile and IIM), a sample TRW raw file and a sample TR2
// raw file, and prints the properties of each; with one it reads that file.
// Then it makes a parameter-only raw object for a JE2 camera and prints its
// develop parameters with their values, and writes an image it draws as
// kvSample.bmp and, through KVDevelopEncodeJFIF, as kvSample.jfif.jpg.
// Without an argument it also prints the thin and extract sizes of the
// sample TR2 file and saves its at-capture thumbnail and the KVDevelop
// decode of its embedded JPEG as BMP files; turns the sample JPEG
// (KVDevelopRotateJPEG) and writes the drawn image as a DCF JPEG and an
// Exif-TIFF with the sample's properties; and writes a small TR2 file of a
// JE2 camera that it develops through the develop library and the engine
// plug-in into kvSampleJE2.tr2.bmp and, as RGB rows, into the DCF JPEG
// kvSampleJE2.tr2.dcf.jpg. Then it writes a TRW file of a JC1 camera (a
// grey field crossed by a colour ramp) and develops an eighth of it through
// the develop library, which loads the JC1 engine, into kvSampleJc1.bmp. It
// lists the engine modules it would load, with their versions. Last it
// lists the cameras of the simulated still-image service beside it, opens
// the first, prints its model description, remote API word and function
// map size, and downloads the sample JPEG it put on the simulated camera's
// card as kvSampleDownload.jpg. With --raw-sample it only writes a raw file
// to the path given (the files the develop sample tools/developSample.c is
// run on): the JC1 camera's TRW file for a path that ends in ".trw", else
// the small TR2 file of a JE2 camera.
//
//   kvSampleHost [file]
//   kvSampleHost --raw-sample file.tr2
//   kvSampleHost --raw-sample file.trw
#include "Kvcl2STI.h"
#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "jc1Files.h"
#include "jpegFixtures.h"
#include "platform/kvHostProgram.h"
#include "probeFixtures.h"
#include "rawObjectFixtures.h"
#include "simSti.h"
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "support/kvlMemStream.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The host's own stream over a stdio file.
struct HostFile {
    std::string path;
    FILE *file = nullptr;
};

void KVL_STDCALL hostOpen(void *context, uint16_t mode, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    if (h->file) std::fclose(h->file);
    const char *how = mode == KVL_OPEN_CREATE ? "w+b" : mode == KVL_OPEN_READWRITE ? "r+b" : "rb";
    h->file = std::fopen(h->path.c_str(), how);
    if (!h->file && mode == KVL_OPEN_READWRITE) h->file = std::fopen(h->path.c_str(), "w+b");
    *err = h->file ? 0 : FILE_OPEN_ERROR;
}

void KVL_STDCALL hostClose(void *context, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *err = (h->file && std::fclose(h->file) != 0) ? FILE_CLOSE_ERROR : 0;
    h->file = nullptr;
}

void KVL_STDCALL hostRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *length = static_cast<uint32_t>(std::fread(buffer, 1, *length, h->file));
    *err = std::ferror(h->file) ? FILE_READ_ERROR : 0;
}

void KVL_STDCALL hostWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *length = static_cast<uint32_t>(std::fwrite(buffer, 1, *length, h->file));
    *err = std::ferror(h->file) ? FILE_WRITE_ERROR : 0;
}

int32_t KVL_STDCALL hostSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    int whence = origin == KVL_SEEK_CUR ? SEEK_CUR : origin == KVL_SEEK_END ? SEEK_END : SEEK_SET;
    *err = std::fseek(h->file, offset, whence) == 0 ? 0 : FILE_SEEK_ERROR;
    return static_cast<int32_t>(std::ftell(h->file));
}

uint32_t KVL_STDCALL hostTell(void *context, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    long position = std::ftell(h->file);
    *err = position < 0 ? FILE_TELL_ERROR : 0;
    return static_cast<uint32_t>(position);
}

// A stream record over the host's own callbacks.
kvlStream streamOf(void *context, decltype(kvlStream::Open) open, decltype(kvlStream::Close) close,
                   decltype(kvlStream::Read) read, decltype(kvlStream::Write) write,
                   decltype(kvlStream::Seek) seek, decltype(kvlStream::Tell) tell) {
    kvlStream s{};
    s.context = context;
    s.version = 2;
    s.Open = open;
    s.Close = close;
    s.Read = read;
    s.Write = write;
    s.Seek = seek;
    s.Tell = tell;
    return s;
}

kvlStream makeStream(HostFile *file) {
    return streamOf(file, hostOpen, hostClose, hostRead, hostWrite, hostSeek, hostTell);
}

// The host's own stream over memory, for the property records.
struct HostMemory {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

void KVL_STDCALL memoryOpen(void *context, uint16_t mode, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    if (mode == KVL_OPEN_CREATE) m->bytes.clear();
    m->position = 0;
    *err = 0;
}

void KVL_STDCALL memoryClose(void *, int32_t *err) { *err = 0; }

void KVL_STDCALL memoryRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const size_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
    const size_t n = *length < left ? *length : left;
    if (n != 0) std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    *length = static_cast<uint32_t>(n);
    *err = 0;
}

void KVL_STDCALL memoryWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const auto *b = static_cast<const uint8_t *>(buffer);
    if (m->position + *length > m->bytes.size()) m->bytes.resize(m->position + *length);
    std::memcpy(m->bytes.data() + m->position, b, *length);
    m->position += *length;
    *err = 0;
}

int32_t KVL_STDCALL memorySeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *m = static_cast<HostMemory *>(context);
    const long long base = origin == KVL_SEEK_CUR   ? static_cast<long long>(m->position)
                           : origin == KVL_SEEK_END ? static_cast<long long>(m->bytes.size())
                                                    : 0;
    const long long target = base + offset;
    *err = target < 0 ? STREAM_SEEK_ERROR : 0;
    if (target >= 0) m->position = static_cast<size_t>(target);
    return static_cast<int32_t>(m->position);
}

uint32_t KVL_STDCALL memoryTell(void *context, int32_t *err) {
    *err = 0;
    return static_cast<uint32_t>(static_cast<HostMemory *>(context)->position);
}

kvlStream makeMemoryStream(HostMemory *memory) {
    return streamOf(memory, memoryOpen, memoryClose, memoryRead, memoryWrite, memorySeek,
                    memoryTell);
}

bool writeFile(const std::string &path, const fixtures::Bytes &bytes) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// A camera JPEG and a TR2 raw file as a camera of the maker writes them.
fixtures::ExifCameraSpec sampleCamera() {
    fixtures::ExifCameraSpec spec;
    spec.model = "Kivra Omega 1X";
    spec.width = 640;
    spec.height = 480;
    spec.dateTime = "2021:06:15 10:20:30";
    spec.userComment = "written by kvSampleHost";
    spec.icc = fixtures::Bytes(128, 0x1C);
    spec.iim = fixtures::iimBlock("sample caption");
    return spec;
}

fixtures::Bytes sampleJpeg() { return fixtures::exifCameraJpeg(sampleCamera()).bytes; }

fixtures::Bytes sampleTr2() {
    fixtures::ExifCameraSpec spec = sampleCamera();
    spec.width = 5472;
    spec.height = 3648;
    spec.bigEndian = true;
    // The camera's preview and DCF thumbnail are real JPEGs.
    fixtures::Tr2Options options;
    options.bigEndian = spec.bigEndian;
    options.camera = fixtures::cameraIfdOf(spec);
    options.previewWidth = 1368;
    options.previewHeight = 912;
    options.preview = fixtures::ExifCameraSpec::smallJpeg(1368, 912);
    options.jpegThumbnail = fixtures::ExifCameraSpec::smallJpeg(160, 120);
    return fixtures::tr2File(options).bytes;
}

// A TR2 raw file of a JE2 camera that the engine develops: a small sensor
// of gentle colour ramps with the camera records the engine reads.
fixtures::Bytes sampleDevelopTr2() {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            samples.push_back(uint16_t(600 + 8 * x + 6 * y + ((x & 1) ^ (y & 1)) * 120));
    return fixtures::rawTr2File(fixtures::jeDevelopOptions(0x80000E67, samples));
}

// A TRW raw file as a camera of the maker writes one: image format and
// information, capture time, owner, comment and a few camera records.
fixtures::Bytes sampleTrw() {
    using fixtures::HeapRecord;
    fixtures::HeapFileSpec spec;
    spec.make = "Tavex";
    spec.model = "Kivra Solo C";
    spec.fileNumber = 1000123;
    spec.owner = "Sample Owner";
    spec.imageType = "RAW";
    spec.comment = "written by kvSampleHost";
    spec.firmware = "Firmware Version 1.0.0";
    spec.shooting = {HeapRecord::u32(
        0x1818, {fixtures::floatBits(0.0f), fixtures::floatBits(6.0f), fixtures::floatBits(4.0f)})};
    spec.camera = {fixtures::makerArrayRecord(0x102A, 16, {{2, 160}, {7, 1}, {8, 2}}),
                   HeapRecord::u16(0x1029, {0, 50, 0, 0}), HeapRecord::u32(0x1834, {0x80000E66}),
                   HeapRecord::u32(0x183E, {0})};
    return fixtures::trwFile(fixtures::heapFileRecords(spec));
}

uint32_t u32At(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A few records a host shows as they are: make, exposure, ISO, orientation,
// colour space, profile and IIM.
void describeRecord(uint16_t id, const uint8_t *p, uint32_t length) {
    switch (id) {
    case PROP_MAKE:
        if (length > 4)
            std::printf("    make \"%.*s\"\n",
                        int(strnlen(reinterpret_cast<const char *>(p + 4), length - 4)), p + 4);
        break;
    case PROP_EXPOSURE_TIME:
    case PROP_FNUMBER:
        if (length == 8)
            std::printf("    %s %u/%u\n", id == PROP_EXPOSURE_TIME ? "exposure time" : "F-number",
                        u32At(p), u32At(p + 4));
        break;
    case PROP_ISO:
        if (length == 2) std::printf("    ISO %u\n", unsigned(p[0] | p[1] << 8));
        break;
    case PROP_ORIENTATION:
        if (length == 6)
            std::printf("    rotation %d degrees, mirrored %u\n", int32_t(u32At(p)),
                        unsigned(p[4]));
        break;
    case PROP_COLOR_SPACE_CHOICE:
        if (length == 2) {
            const unsigned space = p[0] | p[1] << 8;
            std::printf("    colour space %u%s\n", space,
                        space == 1   ? " (sRGB)"
                        : space == 2 ? " (Adobe RGB)"
                                     : "");
        }
        break;
    case PROP_ICC_PROFILE:
    case PROP_IIM:
        std::printf("    %s of %u bytes\n", id == PROP_IIM ? "IIM" : "ICC profile", length);
        break;
    default: break;
    }
}

// Splits a stream of property records {u16 id, u32 length, payload},
// prints each record's id and length, then what some of them say.
void printRecords(const char *what, const std::vector<uint8_t> &bytes) {
    std::printf("  %s:", what);
    size_t at = 0;
    int n = 0;
    while (at + 6 <= bytes.size()) {
        uint16_t id;
        uint32_t length;
        std::memcpy(&id, bytes.data() + at, sizeof id);
        std::memcpy(&length, bytes.data() + at + 2, sizeof length);
        if (bytes.size() - at - 6 < length) break;
        std::printf("%sid %u (%u bytes)", n++ % 6 == 0 ? "\n    " : ", ", id, length);
        at += 6 + size_t{length};
    }
    std::printf("%s\n", n == 0 ? " none" : "");
    for (at = 0; at + 6 <= bytes.size();) {
        uint16_t id;
        uint32_t length;
        std::memcpy(&id, bytes.data() + at, sizeof id);
        std::memcpy(&length, bytes.data() + at + 2, sizeof length);
        if (bytes.size() - at - 6 < length) break;
        describeRecord(id, bytes.data() + at + 6, length);
        at += 6 + size_t{length};
    }
}

void printParse(const std::string &path) {
    HostFile file{path};
    kvlStream stream = makeStream(&file);
    HostMemory props1, props2, props3;
    HostMemory thumbnailBytes;
    kvlStream p1 = makeMemoryStream(&props1), p2 = makeMemoryStream(&props2),
              p3 = makeMemoryStream(&props3);
    kvlStream thumbnailStream = makeMemoryStream(&thumbnailBytes);
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlAuxImageInfo aux{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    const kvlResult result = KVParseThumbnailFileStreamEx2(
        &stream, 0, &thumbnail, &image, &aux, &capture, &exposure, &p1, &p2, &p3, &thumbnailStream);
    std::printf("KVParseThumbnailFileStreamEx2 on %s: 0x%08X\n", path.c_str(), result);
    if (result != 0) return;
    std::printf("  file type %u, model \"%.32s\"\n", image.fileType, image.model);
    std::printf(
        "  image %u x %u, %u bits per sample, %u bits per pixel, %s, aspect %.4f, %u x %u dpi\n",
        image.width, image.height, image.bitsPerSample, image.bitsPerPixel,
        image.colour ? "colour" : "monochrome", image.aspect, image.xResolution, image.yResolution);
    std::printf("  %.3f file bits per pixel, compression kind %u, display %u x %u, aspect %.4f, %u "
                "x %u dpi, "
                "flags 0x%02X\n",
                image.bitsPerPixelOfFile, image.kind, image.width2, image.height2, image.aspect2,
                image.xResolution2, image.yResolution2, image.flags);
    std::printf("  thumbnail kind %u, %u x %u, %zu bytes delivered\n", thumbnail.fileType,
                thumbnail.width, thumbnail.height, thumbnailBytes.bytes.size());
    std::printf("  capture time %d, file number %u, owner \"%.32s\", image type \"%.32s\"\n",
                capture.captureTime, capture.fileNumber, capture.ownerName, capture.imageType);
    std::printf(
        "  aperture %.3f, shutter %.3f, exposure bias %.3f, flash %.3f, timer %u, mode 0x%02X\n",
        exposure.aperture, exposure.shutter, exposure.exposureBias, exposure.flashLevel,
        exposure.timerValue, exposure.modeFlag);
    printRecords("property stream 3", props3.bytes);
    printRecords("property stream 2", props2.bytes);
}

const char *itemName(int32_t item) {
    switch (item) {
    case KVDEV_WB_MODE: return "white balance";
    case KVDEV_CLICK_WB_POINT: return "click point";
    case KVDEV_COLOR_TEMP: return "colour temperature";
    case KVDEV_WB_SHIFT_CROSS: return "white-balance shift (cross)";
    case KVDEV_WB_SHIFT_TEMP: return "white-balance shift (temperature)";
    case KVDEV_WB_COEFS: return "white-balance coefficients";
    case KVDEV_EXPOSURE: return "exposure";
    case KVDEV_LEVEL_A: return "level A";
    case KVDEV_MATRIX_LEVEL: return "matrix level";
    case KVDEV_TONE_LEVEL: return "tone level";
    case KVDEV_PARAM_PRESET: return "preset";
    case KVDEV_LEVEL_B: return "level B";
    case KVDEV_COLOR_SPACE: return "colour space";
    case KVDEV_STYLE_MODE: return "style mode";
    case KVDEV_ALT_OPTION_1: return "alternative style option 1";
    case KVDEV_ALT_OPTION_2: return "alternative style option 2";
    case KVDEV_LOOKSET: return "LookSet";
    case KVDEV_NEUTRAL: return "neutral";
    case KVDEV_TONE_CURVES: return "tone curves";
    default: return "item";
    }
}

// The develop parameters a camera model offers, with the values of each.
void printDevelopParameters(uint32_t modelId) {
    DevRawObject *raw = nullptr;
    kvlResult result = KVDevelopCreatePluralRAWObject(modelId, &raw);
    int32_t type = 0, subtype = 0;
    (void)ModelToEngine(modelId, &type, &subtype);
    std::printf("KVDevelopCreatePluralRAWObject(0x%08X): 0x%08X (engine type %d, subtype %d)\n",
                modelId, result, type, subtype);
    if (result != 0) return;
    int32_t item = 0;
    for (result = KVDevelopGetSupportParamItemHead(raw, &item);
         result == 0 && item != KVDEV_ITEM_LIST_END;
         result = KVDevelopGetSupportParamItemNext(raw, &item)) {
        int32_t answer = 0;
        (void)KVDevelopIsSupportParamItem(raw, item, &answer);
        std::printf("  0x%06X %s (%s):", item, itemName(item),
                    answer == KVDEV_SUPPORTED ? "active" : "inactive");
        const int32_t kind = (item >> 12) & 0xF;
        if (kind == 2 || kind == 3) {
            int32_t minimum = 0, maximum = 0, fallback = 0;
            (void)KVDevelopGetParamValue(raw, KVDEV_VALUE_MINIMUM, item, &minimum);
            (void)KVDevelopGetParamValue(raw, KVDEV_VALUE_MAXIMUM, item, &maximum);
            const kvlResult defaulted =
                KVDevelopGetParamValue(raw, KVDEV_VALUE_DEFAULT, item, &fallback);
            std::printf(" %d to %d", minimum, maximum);
            if (defaulted == 0) std::printf(", default %d", fallback);
            if (kind == 3) std::printf(", step %d", (item >> 16) & 0xFFF);
        } else if (kind != 5 && kind != 7) {
            intptr_t value = 0;
            int shown = 0;
            kvlResult walked = KVDevelopGetSupportParamValueHead(raw, item, &value);
            while (walked == 0 && value != KVDEV_VALUE_LIST_END && shown++ < 20) {
                std::printf(" %ld", static_cast<long>(value));
                walked = KVDevelopGetSupportParamValueNext(raw, item, &value);
            }
        }
        std::printf("\n");
    }
    std::printf("KVDevelopDisposeRAWObject: 0x%08X\n", KVDevelopDisposeRAWObject(raw));
}

// A colour wheel over a grey ramp, width x height 8-bit RGB pixels.
std::vector<uint8_t> drawImage(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &rgb[(size_t{y} * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>(255 - (x + y) * 255 / (width + height));
        }
    return rgb;
}

// The image as a BMP file through the develop library's BMP writer, and as
// a JFIF file through KVDevelopEncodeJFIF.
void writeImages() {
    const uint16_t width = 320, height = 200;
    const std::vector<uint8_t> rgb = drawImage(width, height);

    kvlStream *memory = kvlCreateGrowStream(static_cast<uint32_t>(rgb.size()), 0, nullptr, "image");
    uint32_t length = static_cast<uint32_t>(rgb.size());
    int32_t err = memory != nullptr ? 0 : MEM_ALLOC_FAILED;
    if (memory != nullptr) memory->Write(memory->context, rgb.data(), &length, &err);
    PixmapInfo bmp = kv::develop::rgbPixmap(kv::develop::pixmapKind::BmpBottomUp, width, height);
    bmp.xResolution = bmp.yResolution = 96;
    HostFile bmpFile{"kvSample.bmp"};
    kvlStream bmpStream = makeStream(&bmpFile);
    const kvlResult bmpResult =
        err != 0 ? KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, err)
                 : kv::develop::writeBmpFromMemory(memory, &bmp, &bmpStream).toResult();
    kvlDisposeMemStream(memory, 1);
    std::printf("BMP of a %u x %u image: 0x%08X -> %s\n", width, height, bmpResult,
                bmpFile.path.c_str());

    HostMemory pixels{rgb, 0};
    kvlStream source = makeMemoryStream(&pixels);
    HostFile jfifFile{"kvSample.jfif.jpg"};
    kvlStream jfifStream = makeStream(&jfifFile);
    std::printf("KVDevelopEncodeJFIF at 300 dpi: 0x%08X -> %s\n",
                KVDevelopEncodeJFIF(&source, width, height, 0, 300, 300, 3, &jfifStream),
                jfifFile.path.c_str());
}

// The property records the parser reads from a file, as a host keeps them:
// the bytes of the three record streams and a null-terminated list.
struct HostRecords {
    HostMemory streams[3];
    std::vector<kvlPropertyRecord *> list;
};

void readRecords(const std::string &path, HostRecords *records, kvlCaptureInfo *capture,
                 kvlExposureInfo *exposure) {
    HostFile file{path};
    kvlStream stream = makeStream(&file);
    kvlStream outputs[3];
    for (int i = 0; i < 3; ++i) outputs[i] = makeMemoryStream(&records->streams[i]);
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    (void)KVParseThumbnailFileStreamEx2(&stream, 0, &thumbnail, &image, nullptr, capture, exposure,
                                        &outputs[0], &outputs[1], &outputs[2], nullptr);
    for (HostMemory &m : records->streams) {
        // Each record: u16 id, u32 payload length, payload.
        for (size_t at = 0; at + 6 <= m.bytes.size();) {
            uint32_t length = 0;
            std::memcpy(&length, &m.bytes[at + 2], 4);
            if (m.bytes[at] == 0 && m.bytes[at + 1] == 0) break;
            if (length > m.bytes.size() - at - 6) break;
            records->list.push_back(reinterpret_cast<kvlPropertyRecord *>(&m.bytes[at]));
            at += 6 + length;
        }
    }
    records->list.push_back(nullptr);
}

// The sample camera JPEG turned a quarter, and the image the host draws
// written as a DCF JPEG with the camera file's properties.
void rotateAndConvert(const std::string &cameraJpeg) {
    HostFile source{cameraJpeg};
    kvlStream sourceStream = makeStream(&source);
    HostFile rotated{"kvSample.rotated.jpg"};
    kvlStream rotatedStream = makeStream(&rotated);
    std::printf("KVDevelopRotateJPEG by 90 degrees: 0x%08X -> %s\n",
                KVDevelopRotateJPEG(&sourceStream, 1, &rotatedStream), rotated.path.c_str());

    HostRecords records;
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    readRecords(cameraJpeg, &records, &capture, &exposure);
    const uint16_t width = 320, height = 200;
    HostMemory pixels{drawImage(width, height), 0};
    HostMemory thumbnailPixels{drawImage(160, 120), 0};
    kvlStream image = makeMemoryStream(&pixels);
    kvlStream thumbnail = makeMemoryStream(&thumbnailPixels);
    PixmapInfo info = kv::develop::rgbPixmap(kv::develop::pixmapKind::RgbRows, width, height);
    info.xResolution = info.yResolution = 300;
    HostFile dcf{"kvSample.dcf.jpg"};
    kvlStream dcfStream = makeStream(&dcf);
    std::printf("KVDevelopConvertToDCFeX (%zu records): 0x%08X -> %s\n", records.list.size() - 1,
                KVDevelopConvertToDCFeX(&image, &thumbnail, kv::develop::pixmapKind::RgbRows, 0, 0,
                                        0, 0, &info, &capture, &exposure, records.list.data(),
                                        &dcfStream, 1),
                dcf.path.c_str());

    pixels.position = 0;
    info.width2 = width;
    info.height2 = height;
    info.xResolution2 = info.yResolution2 = 300;
    HostFile tiff{"kvSample.exif.tif"};
    kvlStream tiffStream = makeStream(&tiff);
    std::printf("KVDevelopConvertToExifTiff: 0x%08X -> %s\n",
                KVDevelopConvertToExifTiff(&image, 3, &info, &capture, records.list.data(),
                                           &exposure, &tiffStream, nullptr),
                tiff.path.c_str());
}

// What a host learns of a TR2 file without a raw object: its thin and
// extract sizes, its thumbnail as the camera rendered it, and its embedded
// JPEG (taken out by the parser) decoded by the older develop entry, both
// saved as BMP files.
void queryEmbeddedImages(const std::string &tr2) {
    HostFile file{tr2};
    kvlStream stream = makeStream(&file);
    int32_t width = 0, height = 0;
    kvlResult result = KVDevelopGetThinImageSize(&stream, &width, &height);
    std::printf("KVDevelopGetThinImageSize: 0x%08X, %d x %d\n", result, width, height);
    result = KVDevelopGetExtractJpegSize(&stream, &width, &height);
    std::printf("KVDevelopGetExtractJpegSize: 0x%08X, %d x %d\n", result, width, height);

    int32_t size[2] = {}, picture[4] = {};
    HostFile thumbnail{"kvSample.tr2.thumbnail.bmp"};
    kvlStream thumbnailStream = makeStream(&thumbnail);
    result = KVDevelopGetAtCaptureThumbnail(&stream, 13, size, picture, &thumbnailStream);
    std::printf("KVDevelopGetAtCaptureThumbnail: 0x%08X, %d x %d, picture columns %d..%d, rows "
                "%d..%d -> %s\n",
                result, size[0], size[1], picture[0], picture[1], picture[2], picture[3],
                thumbnail.path.c_str());

    HostMemory jpeg;
    kvlStream jpegStream = makeMemoryStream(&jpeg);
    result = kvParseGetLCDDataFromTiffRAW(&stream, nullptr, nullptr, &jpegStream);
    HostFile preview{"kvSample.tr2.preview.bmp"};
    kvlStream previewStream = makeStream(&preview);
    if (result == 0)
        result = KVDevelop(&jpegStream, 0, 13, 0, 0, 0, 0, &previewStream, 0, 0, 0, 0, 0);
    std::printf("KVDevelop of the embedded JPEG as BMP: 0x%08X -> %s\n", result,
                preview.path.c_str());
}

// The engine modules the kit would load, with their file versions.
void listEngines() {
    uint32_t size = 0;
    kvlResult result = KVDevelopGetDllsVersion(nullptr, &size);
    std::vector<uint8_t> block(size >= sizeof(DllVersionList) ? size : sizeof(DllVersionList));
    auto *list = reinterpret_cast<DllVersionList *>(block.data());
    size = static_cast<uint32_t>(block.size());
    if (result == 0) result = KVDevelopGetDllsVersion(list, &size);
    const uint32_t count = result == 0 && size >= 8 ? list->count : 0;
    std::printf("KVDevelopGetDllsVersion: 0x%08X, %u engine module%s\n", result, count,
                count == 1 ? "" : "s");
    for (uint32_t i = 0; i < count; ++i)
        std::printf("  %s %s\n", list->entries[i].path,
                    list->entries[i].version[0] != 0 ? list->entries[i].version : "(no version)");
}

// The simulated camera behind the still-image service stand-in: one camera
// of the maker, its model description and its remote API word, scripted
// through the stand-in's test controls (the same module the camera library
// loaded, found beside this program).
bool connectSimulatedCamera() {
    kvPlatform::PathBuffer file;
    (void)kvPlatform::hostProgramFolder(&file); // empty without a folder: the name alone
    if (!file.append("Sti.dll")) return false;
    void *service = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (service == nullptr) return false;
    const auto describe =
        reinterpret_cast<decltype(&simStiDescribeDevice)>(dlsym(service, "simStiDescribeDevice"));
    const auto script = reinterpret_cast<decltype(&simStiScript)>(dlsym(service, "simStiScript"));
    if (describe == nullptr || script == nullptr) return false;
    SimStiDeviceInfo camera{};
    camera.name = "usb#vid_4b56&pid_0001#sample";
    camera.description = "Kivra ORV-1";
    camera.vendor = "Tavex";
    camera.portName = "\\\\.\\Usbscan0";
    camera.type = 0x00020007;
    describe(&camera);
    ModelDescription model{};
    model.value = 1;
    std::strcpy(model.modelName, "Kivra ORV-1 (simulated)");
    SimStiAnswer answer{};
    answer.reply = &model;
    answer.replyLength = sizeof model;
    answer.persistent = 1;
    script(15, &answer);
    const uint32_t remoteApi = KVRAPI_RELEASE | KVRAPI_UI_LOCK;
    answer.reply = &remoteApi;
    answer.replyLength = sizeof remoteApi;
    script(25, &answer);
    // The camera's card, one volume "A" holding the sample JPEG as a picture
    // the camera took.
    const auto insertCard =
        reinterpret_cast<decltype(&simStiInsertCard)>(dlsym(service, "simStiInsertCard"));
    if (insertCard == nullptr) return false;
    char card[1024] = {};
    insertCard(camera.name, card, sizeof card);
    const std::string folder = std::string(card) + "A/DCIM/100KIVRA/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return writeFile(folder + "IMG_0001.JPG", sampleJpeg());
}

// Lists the connected cameras, opens the first, describes it and closes it
// again, through the camera library's function table as a host would.
void describeCamera() {
    // The camera library's named objects and settings stay beside the samples.
    setenv("KV_STATE_DIR", "kvSampleState", 1);
    if (!connectSimulatedCamera()) {
        std::printf("camera: no simulated camera (Sti.dll not beside the program)\n");
        return;
    }
    const kvlBASE_API &api = g_kvlBaseAPI;
    HostFile list{"kvSampleCameras.bin"};
    kvlStream listStream = makeStream(&list);
    kvlResult result = api.baseGetUSBModels(&listStream);
    std::printf("baseGetUSBModels: 0x%08X -> %s\n", result, list.path.c_str());

    CameraPortRecord port{};
    result = api.baseGetCameraPort(1, 0, 0, &port);
    std::printf("baseGetCameraPort (first camera): 0x%08X, \"%s\" on %s\n", result,
                port.deviceDescription, port.portName);
    uint32_t handle = 0;
    result = api.baseOpenCameraComm(&port, nullptr, 0, &handle);
    std::printf("baseOpenCameraComm: 0x%08X, handle %u\n", result, handle);
    if (result != 0) return;
    ModelDescription model{};
    result = api.baseGetModelDescrip(handle, &model);
    std::printf("baseGetModelDescrip: 0x%08X, \"%s\"\n", result, model.modelName);
    uint32_t remoteApi = 0, functions = 0;
    result = api.baseGetRemoteAPIVersion(handle, &remoteApi);
    std::printf("baseGetRemoteAPIVersion: 0x%08X, 0x%08X\n", result, remoteApi);
    result = api.baseGetFunctionMapNum(handle, &functions);
    std::printf("baseGetFunctionMapNum: 0x%08X, %u\n", result, functions);
    HostFile volumes{"kvSampleVolumes.bin"};
    kvlStream volumeStream = makeStream(&volumes);
    result = api.baseGetVols(handle, &volumeStream);
    std::printf("baseGetVols: 0x%08X -> %s\n", result, volumes.path.c_str());
    HostFile picture{"kvSampleDownload.jpg"};
    kvlStream pictureStream = makeStream(&picture);
    result = api.baseGetFile(handle, "A/DCIM/100KIVRA/IMG_0001.JPG", &pictureStream);
    std::error_code ec;
    const auto downloaded = std::filesystem::file_size(picture.path, ec);
    std::printf("baseGetFile (A/DCIM/100KIVRA/IMG_0001.JPG): 0x%08X, %llu bytes -> %s\n", result,
                ec ? 0ull : static_cast<unsigned long long>(downloaded), picture.path.c_str());
    std::printf("baseCloseCameraComm: 0x%08X\n", api.baseCloseCameraComm(handle));
}

// A TRW raw file of a JC1 camera that the JC1 engine develops: a grey
// field of the JC1 image size, 3072 x 2048, crossed by a colour ramp.
fixtures::Bytes sampleJc1Trw() {
    return jc1_files::jc1HostFile(jc1_files::hostSized([](uint32_t x, uint32_t y) {
        // Red sites rise to the right, blue sites downwards.
        const uint32_t red = x % 2 == 0 && y % 2 == 0 ? x / 4 : 0;
        const uint32_t blue = x % 2 == 1 && y % 2 == 1 ? y / 4 : 0;
        return uint16_t(1200 + red + blue);
    }));
}

// A JC1 camera's TRW file written and developed by the JC1 engine through
// the develop library: an eighth of the 3072 x 2048 image as a BMP file.
void developJc1Sample() {
    const std::string trwPath = "kvSampleJc1.trw";
    if (!writeFile(trwPath, sampleJc1Trw())) {
        std::fprintf(stderr, "cannot write %s\n", trwPath.c_str());
        return;
    }
    HostFile file{trwPath};
    kvlStream stream = makeStream(&file);
    DevRawObject *raw = nullptr;
    kvlResult result = KVDevelopCreateRAWObject(&stream, &raw);
    std::printf("KVDevelopCreateRAWObject(%s): 0x%08X\n", trwPath.c_str(), result);
    if (result != 0) return;
    HostFile bmpFile{"kvSampleJc1.bmp"};
    kvlStream bmpStream = makeStream(&bmpFile);
    DevRegion region{0, 0, 0, 0, 512, 0, 0};
    result = KVDevelopEx(raw, KVDEV_MODE_SCALED, 13, &region, &bmpStream);
    std::printf("KVDevelopEx at an eighth into a BMP file: 0x%08X, %d x %d -> %s\n", result,
                region.outWidth, region.outHeight, bmpFile.path.c_str());
    (void)KVDevelopDisposeRAWObject(raw);
}

// The JE2 sample developed through the develop library and the engine
// plug-in: a BMP file, then the developed rows as a DCF JPEG.
void developRawFile(const std::string &tr2) {
    HostFile file{tr2};
    kvlStream stream = makeStream(&file);
    DevRawObject *raw = nullptr;
    kvlResult result = KVDevelopCreateRAWObject(&stream, &raw);
    std::printf("KVDevelopCreateRAWObject(%s): 0x%08X\n", tr2.c_str(), result);
    if (result != 0) return;
    HostFile bmp{tr2 + ".bmp"};
    kvlStream bmpStream = makeStream(&bmp);
    std::printf("KVDevelopEx to a BMP file: 0x%08X -> %s\n",
                KVDevelopEx(raw, KVDEV_MODE_FULL, 13, nullptr, &bmpStream), bmp.path.c_str());
    HostMemory rows;
    kvlStream rowStream = makeMemoryStream(&rows);
    result = KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, &rowStream);
    std::printf("KVDevelopEx to RGB rows: 0x%08X, %zu bytes\n", result, rows.bytes.size());
    if (result == 0) {
        rows.position = 0;
        const uint16_t width = 56, height = 44; // the sample's image
        PixmapInfo info = kv::develop::rgbPixmap(kv::develop::pixmapKind::RgbRows, width, height);
        kvlPropertyRecord *records[] = {nullptr};
        HostFile dcf{tr2 + ".dcf.jpg"};
        kvlStream dcfStream = makeStream(&dcf);
        std::printf("KVDevelopConvertToDCFeX2: 0x%08X -> %s\n",
                    KVDevelopConvertToDCFeX2(raw, &rowStream, nullptr, 0, 0, 0, 0, 0, &info,
                                             nullptr, nullptr, records, &dcfStream, 0),
                    dcf.path.c_str());
    }
    std::printf("KVDevelopDisposeRAWObject: 0x%08X\n", KVDevelopDisposeRAWObject(raw));
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--raw-sample") == 0) {
        const std::string path = argv[2];
        const bool trw = path.size() >= 4 && path.compare(path.size() - 4, 4, ".trw") == 0;
        if (writeFile(path, trw ? sampleJc1Trw() : sampleDevelopTr2())) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::string path;
    std::vector<std::string> parsed;
    if (argc > 1) {
        path = argv[1];
        parsed = {path};
    } else {
        path = "kvSample.jpg";
        parsed = {path, "kvSample.trw", "kvSample.tr2"};
        if (!writeFile(path, sampleJpeg()) || !writeFile(parsed[1], sampleTrw()) ||
            !writeFile(parsed[2], sampleTr2()) ||
            !writeFile("kvSampleJE2.tr2", sampleDevelopTr2())) {
            std::fprintf(stderr, "cannot write the samples\n");
            return 1;
        }
        std::printf("wrote samples %s, %s and %s\n", parsed[0].c_str(), parsed[1].c_str(),
                    parsed[2].c_str());
    }

    HostFile file{path};
    kvlStream stream = makeStream(&file);

    kvlJpegInfo info{};
    kvlResult result = KVParseGetJPEGInfo(&stream, &info);
    std::printf("KVParseGetJPEGInfo: 0x%08X\n", result);
    if (result == 0)
        std::printf("  width %u, height %u, components %u, sampling 0x%02X\n", info.width,
                    info.height, info.components, info.sampling);

    HostFile sofFile{path + ".sof"};
    kvlStream sofStream = makeStream(&sofFile);
    result = KVParseGetSOFData(&stream, &sofStream);
    std::printf("KVParseGetSOFData: 0x%08X -> %s\n", result, sofFile.path.c_str());

    for (const std::string &file : parsed) printParse(file);
    printDevelopParameters(0x80000E67);
    writeImages();
    if (argc <= 1) {
        queryEmbeddedImages(parsed[2]);
        rotateAndConvert(path);
        developRawFile("kvSampleJE2.tr2");
    }
    developJc1Sample();
    listEngines();
    describeCamera();
    return 0;
}
