// An independent Exif reader, libexif, confirms the camera file fixtures
// and the values the kit reports for them: make, model, capture date,
// exposure, image size and orientation, of the maker's JPEGs and TR2 files
// and of another maker's JPEG.
#include "exifBranchTestSupport.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace exif_libexif_tests {

using namespace kv::parse;

using namespace exif_branch_test;

namespace {

// What libexif reads from a file.
struct ExifView {
    std::string make, model, dateOriginal;
    ExifRational exposureTime{}, fNumber{};
    uint16_t iso = 0, orientation = 0;
    uint32_t pixelX = 0, pixelY = 0;
    bool bigEndian = false;
    uint32_t makerNoteSize = 0;
    Bytes thumbnail;
};

struct ExifDataDeleter {
    void operator()(ExifData *d) const { exif_data_unref(d); }
};

// libexif takes a JPEG, or TIFF data behind an "Exif" header. Its own
// repairs (adding tags the standard asks for) are switched off, so that it
// reports the file as it is.
ExifView readWithLibexif(const Bytes &file, bool tiff) {
    Bytes data = file;
    if (tiff) {
        data.insert(data.begin(), {'E', 'x', 'i', 'f', 0, 0});
        if (data.size() > 0xFFF0) data.resize(0xFFF0); // libexif reads one APP1's worth
    }
    std::unique_ptr<ExifData, ExifDataDeleter> d(exif_data_new());
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(d.get(), data.data(), unsigned(data.size()));

    ExifView v;
    const ExifByteOrder order = exif_data_get_byte_order(d.get());
    v.bigEndian = order == EXIF_BYTE_ORDER_MOTOROLA;
    auto entry = [&](ExifIfd ifd, ExifTag tag) { return exif_content_get_entry(d->ifd[ifd], tag); };
    auto text = [&](ExifIfd ifd, ExifTag tag) {
        ExifEntry *e = entry(ifd, tag);
        return e ? std::string(reinterpret_cast<const char *>(e->data),
                               strnlen(reinterpret_cast<const char *>(e->data), e->size))
                 : std::string();
    };
    auto number = [&](ExifIfd ifd, ExifTag tag) -> uint32_t {
        ExifEntry *e = entry(ifd, tag);
        if (!e) return 0;
        return e->format == EXIF_FORMAT_LONG ? exif_get_long(e->data, order)
                                             : exif_get_short(e->data, order);
    };
    auto rational = [&](ExifIfd ifd, ExifTag tag) {
        ExifEntry *e = entry(ifd, tag);
        return e ? exif_get_rational(e->data, order) : ExifRational{0, 0};
    };
    v.make = text(EXIF_IFD_0, EXIF_TAG_MAKE);
    v.model = text(EXIF_IFD_0, EXIF_TAG_MODEL);
    v.orientation = uint16_t(number(EXIF_IFD_0, EXIF_TAG_ORIENTATION));
    v.dateOriginal = text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    v.exposureTime = rational(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME);
    v.fNumber = rational(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER);
    v.iso = uint16_t(number(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS));
    v.pixelX = number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    v.pixelY = number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
    if (ExifEntry *note = entry(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE)) v.makerNoteSize = note->size;
    if (d->data != nullptr) v.thumbnail.assign(d->data, d->data + d->size);
    return v;
}

// "YYYY:MM:DD HH:MM:SS" as seconds, in UTC (the tests pin TZ=UTC).
int32_t secondsOf(const std::string &date) {
    struct tm t {};
    EXPECT_EQ(std::sscanf(date.c_str(), "%d:%d:%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                          &t.tm_hour, &t.tm_min, &t.tm_sec),
              6);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return int32_t(timegm(&t));
}

// Exif orientation as the kit's record 7 reports it.
std::pair<int32_t, uint16_t> rotationOf(uint16_t orientation) {
    static const std::pair<int32_t, uint16_t> kByValue[8] = {{0, 0},   {0, 1},  {180, 0}, {180, 1},
                                                             {270, 1}, {90, 0}, {90, 1},  {270, 0}};
    return orientation >= 1 && orientation <= 8 ? kByValue[orientation - 1]
                                                : std::pair<int32_t, uint16_t>{0, 0};
}

// The values any Exif reader shows, compared between libexif and the kit.
void expectSameValues(const ExifView &v, const ExifParsed &p) {
    ASSERT_EQ(p.result, 0u);
    EXPECT_EQ(text(p.image.model, 32), v.model.substr(0, 31));
    const auto *make = p.find(PROP_MAKE);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(std::string(make->payload.begin() + 4, make->payload.end() - 1), v.make);
    EXPECT_EQ(+p.capture.captureTime, secondsOf(v.dateOriginal));
    const auto *exposure = p.find(PROP_EXPOSURE_TIME);
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->u32(0), v.exposureTime.numerator);
    EXPECT_EQ(exposure->u32(4), v.exposureTime.denominator);
    EXPECT_FLOAT_EQ(+p.exposure.shutter, float(-std::log2(double(v.exposureTime.numerator) /
                                                          v.exposureTime.denominator)));
    const auto *fNumber = p.find(PROP_FNUMBER);
    ASSERT_NE(fNumber, nullptr);
    EXPECT_EQ(fNumber->u32(0), v.fNumber.numerator);
    EXPECT_EQ(fNumber->u32(4), v.fNumber.denominator);
    EXPECT_FLOAT_EQ(+p.exposure.aperture,
                    float(2 * std::log2(double(v.fNumber.numerator) / v.fNumber.denominator)));
    EXPECT_EQ(p.find(PROP_ISO)->u16(), v.iso);
    EXPECT_EQ(+p.image.width, v.pixelX);
    EXPECT_EQ(+p.image.height, v.pixelY);
    const auto *orientation = p.find(PROP_ORIENTATION);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->i32(), rotationOf(v.orientation).first);
    EXPECT_EQ(orientation->u16(4), rotationOf(v.orientation).second);
}

} // namespace

TEST(Libexif, ConfirmsTheMakersJpegsAndWhatTheKitReads) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec;
        spec.bigEndian = bigEndian;
        spec.icc = Bytes(64, 0x1C);
        spec.iim = fixtures::iimBlock("caption");
        const Bytes jpeg = jpegOf(spec);
        const ExifView v = readWithLibexif(jpeg, false);
        // The fixture as libexif sees it.
        EXPECT_EQ(v.bigEndian, bigEndian);
        EXPECT_EQ(v.make, "Tavex");
        EXPECT_EQ(v.model, "Kivra Omega 1X");
        EXPECT_EQ(v.dateOriginal, "2021:06:15 10:20:30");
        EXPECT_EQ(v.exposureTime.numerator, 1u);
        EXPECT_EQ(v.exposureTime.denominator, 250u);
        EXPECT_EQ(v.iso, 200);
        EXPECT_EQ(v.orientation, 6);
        EXPECT_EQ(v.pixelX, 96u);
        EXPECT_GT(v.makerNoteSize, 100u);
        EXPECT_EQ(v.thumbnail, spec.thumbnail);
        // The kit reports the same, and its thumbnail is libexif's.
        const ExifParsed p = parseExif(jpeg);
        expectSameValues(v, p);
        EXPECT_EQ(p.thumbnailBytes, v.thumbnail);
        EXPECT_EQ(+p.capture.fileNumber, 1000123u); // the maker note was read
    }
}

TEST(Libexif, ConfirmsTheMakersTr2FilesAndWhatTheKitReads) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec;
        spec.bigEndian = bigEndian;
        spec.model = "Kivra Solo D";
        spec.orientation = 8;
        spec.width = 5472;
        spec.height = 3648;
        spec.exposureTime = {1, 60};
        spec.fNumber = {56, 10};
        spec.iso = 1600;
        const Bytes tr2 = fixtures::tr2CameraFile(spec).bytes;
        const ExifView v = readWithLibexif(tr2, true);
        EXPECT_EQ(v.bigEndian, bigEndian);
        EXPECT_EQ(v.model, "Kivra Solo D");
        EXPECT_EQ(v.pixelX, 5472u);
        EXPECT_EQ(v.iso, 1600);
        EXPECT_GT(v.makerNoteSize, 100u);
        expectSameValues(v, parseExif(tr2));
    }
}

TEST(Libexif, AnotherMakersJpegGivesTheValuesEveryReaderShows) {
    // No maker note the kit knows, a long model name, the date only in
    // DateTimeOriginal's place, an upright orientation.
    ExifCameraSpec spec;
    spec.make = "Other Optics Co., Ltd.";
    spec.model = "OO-Shooter Model 7 with a name longer than 31";
    spec.orientation = 1;
    spec.makerNote = true;
    spec.makerNoteEntries = {fixtures::asciiEntry(1, "not the maker's note")};
    spec.width = 120;
    spec.height = 80;
    const Bytes jpeg = jpegOf(spec);
    const ExifView v = readWithLibexif(jpeg, false);
    EXPECT_EQ(v.make, "Other Optics Co., Ltd.");
    const ExifParsed p = parseExif(jpeg);
    expectSameValues(v, p);
    EXPECT_EQ(+p.capture.fileNumber, 0xFFFFFFFFu);
    EXPECT_EQ(p.find(PROP_MN0010), nullptr);
}

} // namespace exif_libexif_tests
