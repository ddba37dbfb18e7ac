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

using fixtures::CameraJpegShape;

TEST(CameraJpegRotationTest, TurnedFilesDescribeTheirFrameExactly) {
    for (const CameraJpegShape &shape : fixtures::cameraJpegShapes()) {
        const Bytes file = fixtures::exifCameraJpeg(shape.spec).bytes;
        const Size thumbnail = frameOf(readWithLibexif(file).thumbnail);
        ASSERT_NE(thumbnail.width, 0) << shape.name;
        for (uint16_t rotation = 0; rotation <= 3; ++rotation) {
            SCOPED_TRACE(shape.name + ", code " + std::to_string(rotation));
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

// No turn copies the image without the source's own segments; fill bytes
// before a marker, which T.81 allows, are passed over.
TEST(CameraJpegRotationTest, NoTurnPassesFillBytesBeforeAMarker) {
    ExifCameraSpec spec;
    spec.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    Bytes file = fixtures::exifCameraJpeg(spec).bytes;
    size_t at = 2; // the first segment after the application segments
    while (file[at + 1] >= 0xE0 && file[at + 1] <= 0xEF)
        at += 2 + size_t{file[at + 2]} * 256 + file[at + 3];
    file.insert(file.begin() + long(at), {0xFF, 0xFF, 0xFF});
    HostStream in(file), out;
    ASSERT_EQ(KVDevelopRotateJPEG(in.stream(), 0, out.stream()), 0u);
    EXPECT_TRUE(decodeJpeg(out.data()).rgb == decodeJpeg(file).rgb);
    size_t app1 = 0;
    for (const auto &segment : develop_test::segmentsOf(out.data())) app1 += segment.marker == 0xE1;
    EXPECT_EQ(app1, 1u) << "only the new Exif segment";
}

// A DCF file made from a camera JPEG carries the sizes of the JPEG's frame,
// also where the file and so the parser's description claim another.
TEST(CameraJpegRotationTest, DcfFilesOfACameraJpegTakeTheFrameSize) {
    for (const CameraJpegShape &shape : fixtures::cameraJpegShapes()) {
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
    for (const CameraJpegShape &shape : fixtures::cameraJpegShapes()) {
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
