// The develop library on JPEGs shaped like real cameras' files: a thumbnail
// that padding or another block follows, either byte order, sides that are
// not whole blocks, an XMP segment beside the Exif one, Exif sizes that
// disagree with the frame, a model name that fills its field. Turned by
// every code, a file must parse, carry Exif sizes equal to its frame and a
// thumbnail that decodes at the turned size (read by the kit's parser, by
// libexif and by TurboJPEG), and hold TurboJPEG's own transform of the
// source's pixels. The memory stream a host makes for a rotation record is
// taken through the shared library, as a host loads it.
#include "exifFileFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "publicNumbers.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

using develop_test::decodeJpeg;
using fixtures::ExifCameraSpec;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;
namespace result = testing_support::developResult;

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size &o) const { return !(*this == o); }
};
std::ostream &operator<<(std::ostream &out, const Size &s) {
    return out << s.width << " x " << s.height;
}

Size frameOf(const Bytes &jpeg) {
    const auto d = decodeJpeg(jpeg);
    return {d.width, d.height};
}

// TurboJPEG's own lossless turn of a JPEG, partial edge blocks trimmed.
Bytes turboTransform(const Bytes &jpeg, uint16_t rotation) {
    static const int kOperation[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    tjhandle tj = tjInitTransform();
    tjtransform transform{};
    transform.op = kOperation[rotation];
    transform.options = TJXOPT_TRIM;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    Bytes turned;
    if (tjTransform(tj, jpeg.data(), jpeg.size(), 1, &out, &size, &transform, 0) == 0)
        turned.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return turned;
}

// What libexif, an Exif reader independent of the kit, reads from a file
// (its own repairs switched off, so that it reports the file as it is).
struct ExifView {
    bool loaded = false;
    std::string model;
    uint16_t orientation = 0;
    Size pixels, related;
    Bytes thumbnail;
};
ExifView readWithLibexif(const Bytes &file) {
    struct Unref {
        void operator()(ExifData *d) const { exif_data_unref(d); }
    };
    std::unique_ptr<ExifData, Unref> d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(d.get(), file.data(), unsigned(file.size()));
    ExifView v;
    const ExifByteOrder order = exif_data_get_byte_order(d.get());
    auto entry = [&](ExifIfd ifd, ExifTag tag) { return exif_content_get_entry(d->ifd[ifd], tag); };
    auto number = [&](ExifIfd ifd, ExifTag tag) -> int {
        ExifEntry *e = entry(ifd, tag);
        if (e == nullptr) return 0;
        return int(e->format == EXIF_FORMAT_LONG ? exif_get_long(e->data, order)
                                                 : exif_get_short(e->data, order));
    };
    if (ExifEntry *e = entry(EXIF_IFD_0, EXIF_TAG_MODEL)) {
        v.loaded = true;
        v.model.assign(reinterpret_cast<const char *>(e->data),
                       strnlen(reinterpret_cast<const char *>(e->data), e->size));
    }
    v.orientation = uint16_t(number(EXIF_IFD_0, EXIF_TAG_ORIENTATION));
    v.pixels = {number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION),
                number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION)};
    v.related = {number(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_RELATED_IMAGE_WIDTH),
                 number(EXIF_IFD_INTEROPERABILITY, EXIF_TAG_RELATED_IMAGE_LENGTH)};
    if (d->data != nullptr) v.thumbnail.assign(d->data, d->data + d->size);
    return v;
}

// What the kit's parser reads back: the image's and the thumbnail's sizes.
struct KitView {
    kvlResult status = 0;
    Size image, thumbnail;
};
KitView readWithKit(const Bytes &file) {
    HostStream in(file);
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    KitView v;
    v.status = KVParseThumbnailFileStreamEx2(in.stream(), 0, &thumbnail, &image, nullptr, &capture,
                                             &exposure, nullptr, nullptr, nullptr, nullptr);
    v.image = {image.width, image.height};
    v.thumbnail = {thumbnail.width, thumbnail.height};
    return v;
}

struct CameraShape {
    const char *name;
    ExifCameraSpec spec;
    // The sizes the file's directories claim differ from its frame.
    bool claimsAnotherSize() const { return spec.exifWidth.has_value(); }
};

constexpr uint16_t kShort = 3;

// An interoperability directory with the related image's width and height.
std::shared_ptr<fixtures::TiffIfd> relatedSizes(uint16_t width, uint16_t height) {
    auto ifd = std::make_shared<fixtures::TiffIfd>();
    ifd->entries = {fixtures::asciiEntry(1, "R98"), fixtures::wordsEntry(4097, kShort, {width}),
                    fixtures::wordsEntry(4098, kShort, {height})};
    return ifd;
}

// The shapes of the cameras' files; the main image is 4:2:0 (16 x 16
// blocks) and the thumbnail 160 x 120 unless said otherwise.
std::vector<CameraShape> cameraShapes() {
    std::vector<CameraShape> shapes;
    auto add = [&](const char *name, auto &&change) {
        ExifCameraSpec spec;
        change(spec);
        shapes.push_back({name, std::move(spec)});
    };
    add("thumbnail behind the directories, sides of whole blocks", [](ExifCameraSpec &s) {
        s.width = 96;
        s.height = 64;
    });
    add("padding behind the thumbnail", [](ExifCameraSpec &s) {
        s.width = 100;
        s.height = 68;
        s.afterThumbnail = Bytes(700, 0);
    });
    add("another block behind the thumbnail, big-endian", [](ExifCameraSpec &s) {
        s.bigEndian = true;
        s.width = 120;
        s.height = 90;
        s.afterThumbnail = ExifCameraSpec::smallJpeg(64, 48);
    });
    add("an XMP segment beside the Exif one", [](ExifCameraSpec &s) {
        s.width = 72;
        s.height = 50;
        s.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><tiff:Orientation>6</tiff:Orientation>"
                "</x:xmpmeta>";
        s.afterThumbnail = Bytes(31, 0xEE);
    });
    add("sizes of the sensor in the Exif and interoperability directories", [](ExifCameraSpec &s) {
        s.width = 100;
        s.height = 68;
        s.exifWidth = 6000;
        s.exifHeight = 4000;
        s.longPixelDimensions = true;
        s.interop = relatedSizes(6000, 4000);
    });
    add("portrait frame with landscape sizes, big-endian", [](ExifCameraSpec &s) {
        s.bigEndian = true;
        s.width = 68;
        s.height = 100;
        s.exifWidth = 100;
        s.exifHeight = 68;
        s.interop = relatedSizes(100, 68);
    });
    add("the sensor's size in the maker's own size record", [](ExifCameraSpec &s) {
        s.width = 100;
        s.height = 68;
        s.exifWidth = 6000;
        s.exifHeight = 4000;
        // One AF area at the centre: count, sizes, box, offsets, focus bits.
        s.makerNoteEntries.push_back(fixtures::wordsEntry(
            0x0012, kShort, {1, 1, 6000, 4000, 6000, 4000, 100, 100, 0, 0, 1, 0}));
    });
    add("a model name of 32 characters", [](ExifCameraSpec &s) {
        s.model = "Kivra Omega 1X Mark II Pro Super";
        s.width = 80;
        s.height = 56;
    });
    add("a thumbnail smaller than one block", [](ExifCameraSpec &s) {
        s.width = 48;
        s.height = 40;
        s.thumbnail = ExifCameraSpec::smallJpeg(12, 9);
    });
    add("the 168 x 112 thumbnail of one generation", [](ExifCameraSpec &s) {
        s.width = 90;
        s.height = 60;
        s.thumbnail = ExifCameraSpec::smallJpeg(168, 112);
    });
    return shapes;
}

TEST(CameraJpegRotationTest, TurnedFilesDescribeTheirFrameExactly) {
    for (const CameraShape &shape : cameraShapes()) {
        const Bytes file = fixtures::exifCameraJpeg(shape.spec).bytes;
        const Size thumbnail = frameOf(readWithLibexif(file).thumbnail);
        ASSERT_NE(thumbnail.width, 0) << shape.name;
        for (uint16_t rotation = 0; rotation <= 3; ++rotation) {
            SCOPED_TRACE(std::string(shape.name) + ", code " + std::to_string(rotation));
            HostStream in(file), out;
            ASSERT_EQ(KVDevelopRotateJPEG(in.stream(), rotation, out.stream()), 0u);
            const Bytes &turned = out.data();
            const bool sideways = rotation % 2 == 1;

            // The pixels are TurboJPEG's own turn of the source.
            const auto expected = decodeJpeg(turboTransform(file, rotation));
            const auto pixels = decodeJpeg(turned);
            ASSERT_FALSE(expected.rgb.empty());
            const Size frame{pixels.width, pixels.height};
            EXPECT_EQ(frame, (Size{expected.width, expected.height}));
            EXPECT_TRUE(pixels.rgb == expected.rgb);

            // The Exif block describes the turned frame, and its thumbnail is
            // the whole source thumbnail turned.
            const Size turnedThumbnail =
                sideways ? Size{thumbnail.height, thumbnail.width} : thumbnail;
            const KitView kit = readWithKit(turned);
            ASSERT_EQ(kit.status, 0u);
            EXPECT_EQ(kit.image, frame);
            EXPECT_EQ(kit.thumbnail, turnedThumbnail);
            const ExifView exif = readWithLibexif(turned);
            ASSERT_TRUE(exif.loaded);
            EXPECT_EQ(exif.pixels, frame);
            if (shape.spec.interop) {
                EXPECT_EQ(exif.related, frame);
            }
            EXPECT_EQ(exif.model, shape.spec.model);
            EXPECT_EQ(exif.orientation, 1);
            EXPECT_EQ(frameOf(exif.thumbnail), turnedThumbnail);
        }
    }
}

// A DCF file made from a camera JPEG carries the sizes of the JPEG's frame,
// also where the file and so the parser's description claim another.
TEST(CameraJpegRotationTest, DcfFilesOfACameraJpegTakeTheFrameSize) {
    for (const CameraShape &shape : cameraShapes()) {
        if (!shape.claimsAnotherSize()) continue;
        SCOPED_TRACE(shape.name);
        const Bytes file = fixtures::exifCameraJpeg(shape.spec).bytes;
        const Size frame{shape.spec.width, shape.spec.height};
        HostStream source(file), p1, p2, p3, thumbnail;
        kvlPixmapHead thumbnailInfo{};
        PixmapInfo info{};
        kvlCaptureInfo capture{};
        kvlExposureInfo exposure{};
        ASSERT_EQ(KVParseThumbnailFileStreamEx2(source.stream(), 0, &thumbnailInfo, &info, nullptr,
                                                &capture, &exposure, p1.stream(), p2.stream(),
                                                p3.stream(), thumbnail.stream()),
                  0u);
        ASSERT_NE((Size{info.width, info.height}), frame) << "the parser reads the claim";
        // Every record the parser wrote, as a host hands them on.
        std::vector<kvlPropertyRecord *> records;
        for (HostStream *p : {&p1, &p2, &p3})
            for (size_t at = 0; at + 6 <= p->data().size();) {
                uint32_t length;
                std::memcpy(&length, &p->data()[at + 2], 4);
                records.push_back(reinterpret_cast<kvlPropertyRecord *>(&p->data()[at]));
                at += 6 + size_t{length};
            }
        records.push_back(nullptr);
        HostStream image(file), out;
        ASSERT_EQ(KVDevelopConvertToDCFeX(image.stream(), thumbnail.stream(),
                                          thumbnailInfo.fileType, 0, 0, 0, 0, &info, &capture,
                                          &exposure, records.data(), out.stream(), 1),
                  0u);
        EXPECT_EQ(readWithLibexif(out.data()).pixels, frame);
        EXPECT_EQ(readWithKit(out.data()).image, frame);
        EXPECT_EQ(frameOf(out.data()), frame);
    }
}

// The memory stream a host makes for the rotation record of a property
// list, through the shared library as a host loads it.
TEST(HostMemoryStreamTest, TakesTheRotationRecordOfAPropertyList) {
    void *library = dlopen(KV_DEVELOP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto create = reinterpret_cast<decltype(&KVDevelopCreateGrowStream)>(
        dlsym(library, "KVDevelopCreateGrowStream"));
    const auto dispose = reinterpret_cast<decltype(&KVDevelopDisposeMemStream)>(
        dlsym(library, "KVDevelopDisposeMemStream"));
    const auto rotate = reinterpret_cast<decltype(&KVDevelopRotatePropertiesWithRttArray)>(
        dlsym(library, "KVDevelopRotatePropertiesWithRttArray"));
    ASSERT_TRUE(create != nullptr && dispose != nullptr && rotate != nullptr);

    // One orientation record of 90 degrees; room for the rotation record.
    uint8_t orientation[6 + 4] = {PROP_ORIENTATION, 0, 4, 0, 0, 0, 90, 0, 0, 0};
    kvlPropertyRecord *list[3] = {reinterpret_cast<kvlPropertyRecord *>(orientation)};
    PixmapInfo info{};
    int32_t count = 1;

    // A stream the host made itself is not the library's.
    HostStream host;
    EXPECT_EQ(rotate(&info, &count, list, 1, host.stream()), result::kInvalidPointer);
    EXPECT_EQ(count, 1);

    kvlStream *memory = create(0, 0, nullptr, "rotation records");
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(rotate(&info, &count, list, 1, memory), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[2], nullptr);
    uint8_t record[10];
    std::memcpy(record, list[1], sizeof record);
    const uint8_t expected[10] = {PROP_ROTATION, 0, 4, 0, 0, 0, 90, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    EXPECT_EQ(orientation[6], 0); // the orientation record now says 0 degrees

    EXPECT_EQ(dispose(memory), 0u);
    EXPECT_EQ(dispose(nullptr), result::kInvalidPointer);
    EXPECT_EQ(dispose(host.stream()), result::kInvalidPointer);
    EXPECT_EQ(host.calls(testing_support::Call::Close), 0);
    dlclose(library);
}

// The older develop entry decodes a camera JPEG whose Exif size disagrees
// with its frame at the frame's size, as rows and as a BMP file.
TEST(OlderDevelopEntryTest, FramesWhoseExifSizeDisagreesDecodeAtTheirOwnSize) {
    for (const CameraShape &shape : cameraShapes()) {
        if (!shape.claimsAnotherSize()) continue;
        SCOPED_TRACE(shape.name);
        const Bytes file = fixtures::exifCameraJpeg(shape.spec).bytes;
        const auto reference = decodeJpeg(file);
        HostStream in(file), rows;
        ASSERT_EQ(KVDevelop(in.stream(), 0, 4, 0, 0, 0, 0, rows.stream(), 0, 0, 0, 0, 0), 0u);
        EXPECT_TRUE(rows.data() == reference.rgb);

        HostStream again(file), bmp;
        ASSERT_EQ(KVDevelop(again.stream(), 0, 13, 0, 0, 0, 0, bmp.stream(), 0, 0, 0, 0, 0), 0u);
        ASSERT_GE(bmp.data().size(), 26u);
        int32_t width, height;
        std::memcpy(&width, &bmp.data()[18], 4);
        std::memcpy(&height, &bmp.data()[22], 4);
        EXPECT_EQ(width, shape.spec.width);
        EXPECT_EQ(height, shape.spec.height);
    }
}

} // namespace
