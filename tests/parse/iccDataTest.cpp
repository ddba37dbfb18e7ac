// ICC profiles handed out by KVParseGetICCProfileData (embedded, or the
// profile file beside the host program), and the APP segments and TIFF tag
// values built from property records.
#include "icc/iccData.h"

#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "hostStream.h"
#include "iimFixtures.h"
#include "jpegFixtures.h"
#include "outputTestSupport.h"
#include "platform/kvHostProgram.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"
#include "tempDir.h"
#include "tqParse.h"
#include "trailerFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace icc_data_tests {

using namespace kv::parse;

using fixtures::Bytes;
using output_test::Records;
using testing_support::Call;
using testing_support::HostStream;
using testing_support::TempDir;

namespace {

constexpr kvlResult kInvalid = 0x04000060;
// This status does not always mean that nothing was written. The ICC export returns it with a
// complete output when the profile came from the host program's folder, while 0 means an embedded
// profile was copied.
constexpr kvlResult kUnavailable = 0x04000050;
constexpr kvlResult kCorrupt = 0x0400002D;
constexpr kvlResult kNoRecord = 0x04000002;

// The two profile files of a test live in a temporary folder taken as the
// host program's.
class ProfileFolder {
public:
    // The variable is process-wide, so two of these objects must not be alive at once. dir_ is a
    // member and therefore exists before the body asks it for a path.
    ProfileFolder(const Bytes &adobe, const Bytes &srgb) {
        setenv(kvPlatform::kHostProgramFolderVariable, dir_.file("").c_str(), 1);
        put("AdobeRGB1998.icc", adobe);
        put("sRGB Color Space Profile.icm", srgb);
    }
    // The body runs before dir_ is destroyed, so the variable stops naming the folder before the
    // folder object goes. A later test then starts without the override.
    ~ProfileFolder() { unsetenv(kvPlatform::kHostProgramFolderVariable); }
    // Also used in the middle of a test to replace a profile. Empty bytes stand for a profile file
    // that holds nothing.
    void put(const std::string &name, const Bytes &bytes) {
        TempDir::write(dir_.file(name), bytes);
    }

private:
    TempDir dir_;
};

struct Got {
    kvlResult result;
    Bytes output;
};

// Runs one export with fresh streams and returns status and bytes together. A null file becomes a
// null source stream. The output starts with seven 0xEE bytes, so a test that expects an empty
// output also proves that old contents are cleared. Both streams must be closed again whatever the
// status.
Got getProfile(const Bytes *file, uint32_t colourSpace) {
    HostStream source(file != nullptr ? *file : Bytes{}), output(Bytes(7, 0xEE));
    Got g{KVParseGetICCProfileData(file != nullptr ? source.stream() : nullptr, colourSpace,
                                   output.stream()),
          {}};
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
    g.output = output.data();
    return g;
}

// Returns the whole image, not just its bytes, because a caller looks up where a labelled entry
// was placed, as in tiff["icc"].
fixtures::TiffImage heapTiffWith(const std::vector<fixtures::TiffEntry> &extra) {
    fixtures::HeapTiffOptions options;
    options.extra = extra;
    return fixtures::heapTiff(fixtures::heapFileRecords(fixtures::HeapFileSpec{}), options);
}

// Builds a TRW whose camera records hold only 0x10B4. That value is what the export reads when
// asked to decide: 2 leads to the Adobe RGB profile, 1 to the sRGB one.
Bytes trwOfColourSpace(uint16_t b4) {
    fixtures::HeapFileSpec spec;
    spec.camera = {fixtures::HeapRecord::u16(0x10B4, {b4})};
    return fixtures::trwFile(fixtures::heapFileRecords(spec));
}

} // namespace

TEST(HostProgram, FolderOfTheExecutableOrTheVariable) {
    // Cleared first so that the lookup has to fall back to the folder of the running executable.
    unsetenv(kvPlatform::kHostProgramFolderVariable);
    kvPlatform::PathBuffer own;
    ASSERT_TRUE(kvPlatform::hostProgramFolder(&own));
    EXPECT_EQ(own.c_str()[own.size() - 1], '/');
    // Ties the test to the name of its own binary: the folder found must hold an entry called
    // parseTests, so renaming that target means changing this string.
    EXPECT_TRUE(std::filesystem::exists(std::string(own.c_str()) + "parseTests"));
    // The value has no trailing slash and the result gains one, because callers append a bare file
    // name to it. The folder is not required to exist.
    setenv(kvPlatform::kHostProgramFolderVariable, "/some/folder", 1);
    kvPlatform::PathBuffer given;
    EXPECT_TRUE(kvPlatform::hostProgramFolder(&given));
    EXPECT_STREQ(given.c_str(), "/some/folder/");
    unsetenv(kvPlatform::kHostProgramFolderVariable);
}

// The two profiles differ in length, so comparing the output shows which file was picked. Of the
// colour spaces that name no file, 0x10002 has 2 in its low 16 bits: the number must be compared
// in full and not cut to 16 bits, or it would pass as Adobe RGB.
TEST(IccProfile, ProfileFileBesideTheHostProgram) {
    const Bytes adobe = fixtures::iccProfile(3000), srgb = fixtures::iccProfile(600, "RGB ", 3);
    ProfileFolder folder(adobe, srgb);

    Got g = getProfile(nullptr, 2);
    EXPECT_EQ(g.result, kUnavailable);
    EXPECT_EQ(g.output, adobe);
    g = getProfile(nullptr, 1);
    EXPECT_EQ(g.result, kUnavailable);
    EXPECT_EQ(g.output, srgb);
    // Colour spaces that name no file, or a file that is not there or empty.
    for (uint32_t space : {3u, 0x10002u})
        EXPECT_EQ(getProfile(nullptr, space).result, kNoRecord) << space;
    EXPECT_EQ(getProfile(nullptr, 0xFFFF).result,
              kCorrupt); // "undecided" given as the colour space
    folder.put("sRGB Color Space Profile.icm", {});
    EXPECT_EQ(getProfile(nullptr, 1).result, kNoRecord);
    // The variable's value ends in a slash here, so appending the bare file name gives a full
    // path.
    std::filesystem::remove(std::getenv(kvPlatform::kHostProgramFolderVariable) +
                            std::string("AdobeRGB1998.icc"));
    EXPECT_EQ(getProfile(nullptr, 2).result, kNoRecord);

    // A colour space to decide needs a file.
    for (uint32_t space : {0u, 0x7FFFFFFFu}) EXPECT_EQ(getProfile(nullptr, space).result, kInvalid);
    HostStream output;
    // The Adobe RGB file was removed above, and a valid output just gave kNoRecord for the same
    // colour space. Getting kInvalid here shows that the output stream is checked before the
    // profile file is looked for. A stream lacking its close callback is refused like a null one.
    EXPECT_EQ(KVParseGetICCProfileData(nullptr, 2, nullptr), kInvalid);
    output.drop(Call::Close);
    EXPECT_EQ(KVParseGetICCProfileData(nullptr, 2, output.stream()), kInvalid);
}

TEST(IccProfile, EmbeddedOrDecidedFromTheFile) {
    // Three different lengths (1000, 500 and 2000 bytes) keep the two folder profiles and the
    // embedded one apart in the comparisons.
    const Bytes adobe = fixtures::iccProfile(1000, "RGB ", 5), srgb = fixtures::iccProfile(500);
    ProfileFolder folder(adobe, srgb);
    const Bytes embedded = fixtures::iccProfile(2000, "RGB ", 9);

    // An embedded profile wins over any colour space.
    const fixtures::TiffImage tiff =
        heapTiffWith({fixtures::bytesEntry(34675, 7, embedded, "icc")});
    const Bytes &withProfile = tiff.bytes;
    for (uint32_t space : {0u, 1u, 2u}) {
        const Got g = getProfile(&withProfile, space);
        EXPECT_EQ(g.result, 0u);
        EXPECT_EQ(g.output, embedded);
    }
    // Without one, the file's colour space picks the profile file.
    const Bytes trwAdobe = trwOfColourSpace(2), trwSrgb = trwOfColourSpace(1);
    // 0x7FFFFFFF and 0 both ask for a decision from the file. With 0x10B4 = 2 the output is the
    // Adobe RGB file, and the status is kUnavailable because the profile was not embedded.
    EXPECT_EQ(getProfile(&trwAdobe, 0x7FFFFFFF).output, adobe);
    EXPECT_EQ(getProfile(&trwAdobe, 0x7FFFFFFF).result, kUnavailable);
    EXPECT_EQ(getProfile(&trwSrgb, 0).output, srgb);
    EXPECT_EQ(getProfile(&trwSrgb, 2).output, adobe); // a colour space given is taken as it is
    // A JPEG heap without the 0x10B4 record leaves the colour space undecided. That ends in
    // kCorrupt and not in a default profile, and the output's seven starting bytes are gone.
    const Bytes undecided =
        fixtures::heapJpegFile(fixtures::heapFileRecords(fixtures::HeapFileSpec{}));
    EXPECT_EQ(getProfile(&undecided, 0).result, kCorrupt);
    EXPECT_TRUE(getProfile(&undecided, 0).output.empty());
    // A file the probe does not know.
    const Bytes unknown(100, 0x42);
    // Colour space 2 would be enough to pick a profile if no source were given. Once a source is
    // given it must be recognised first, and the probe's own status comes back.
    EXPECT_EQ(getProfile(&unknown, 2).result, 0x0400002Cu);

    // A profile running past the end of the file, or an empty one, is an error.
    Bytes cut = withProfile;
    // Keeps the first 1000 of the profile's 2000 bytes, while the tag still states 2000. The
    // export reports the damage and does not fall back to a profile file, and no partial profile
    // is left in the output.
    cut.resize(tiff["icc"] + 1000);
    EXPECT_EQ(getProfile(&cut, 0).result, kCorrupt);
    EXPECT_TRUE(getProfile(&cut, 0).output.empty());
    // A tag of length zero counts as a damaged profile, not as an absent one, so the colour space
    // is not consulted.
    const Bytes empty = heapTiffWith({fixtures::bytesEntry(34675, 7, {})}).bytes;
    EXPECT_EQ(getProfile(&empty, 0).result, kCorrupt);
}

TEST(IccProfile, ExifFilesAndTheIccExportsDecision) {
    const Bytes adobe = fixtures::iccProfile(900, "RGB ", 5), srgb = fixtures::iccProfile(400);
    ProfileFolder folder(adobe, srgb);
    const Bytes embedded = fixtures::iccProfile(1500, "RGB ", 9);
    // An Exif JPEG of another maker with the given ColorSpace and APP2 segments.
    const auto jpeg = [](uint16_t colorSpace, const std::vector<Bytes> &app2) {
        // With another maker and no maker note, ColorSpace is the one colour-space value these
        // options set. The APP2 segments follow APP1 in the order given, which matters to the case
        // that puts a foreign APP2 first.
        fixtures::CameraIfd camera;
        camera.make = "Other";
        camera.makerNote = false;
        camera.exifEntries = {fixtures::wordsEntry(40961, 3, {colorSpace})};
        fixtures::JpegOptions options;
        options.width = 16;
        options.height = 16;
        options.appSegments = {
            {1,
             fixtures::app1Payload(fixtures::buildTiff(fixtures::cameraIfd(camera), false).bytes)}};
        for (const Bytes &p : app2) options.appSegments.push_back({2, p});
        return fixtures::makeJpeg(options);
    };
    // A TR2 whose ColorSpace says sRGB and whose development parameters say Adobe RGB.
    const fixtures::ExifCameraSpec tr2Spec;
    std::vector<uint32_t> develop(20, 0);
    develop[15] = 2; // the big-endian i32 at byte 60
    // The parameters travel in a record block of a trailer added to the TR2, so the camera part
    // itself stays unchanged.
    fixtures::TrailerOptions trailer;
    trailer.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords(develop), std::nullopt}})};

    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        Bytes output;
    };
    // A profile counts as embedded when the first APP2 holds it whole. With a foreign APP2 in
    // front, or with chunk 1 of 2, the decision falls to ColorSpace. 0xFFFF then gives Adobe RGB,
    // 1 gives sRGB, and 7 gives neither, so the export fails with an empty output.
    const Case cases[] = {
        {"embedded chunk 1 of 1", jpeg(1, {fixtures::iccApp2Payload(embedded)}), 0, embedded},
        {"another APP2 first: uncalibrated decides Adobe RGB",
         jpeg(0xFFFF, {Bytes(20, 'x'), fixtures::iccApp2Payload(embedded)}), kUnavailable, adobe},
        {"chunk 1 of 2: ColorSpace sRGB", jpeg(1, {fixtures::iccApp2Payload(embedded, 1, 2)}),
         kUnavailable, srgb},
        {"undecidable ColorSpace", jpeg(7, {}), kCorrupt, {}},
        {"TR2: the development parameters first",
         fixtures::withTrailer(fixtures::tr2CameraFile(tr2Spec).bytes, trailer), kUnavailable,
         adobe},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Got g = getProfile(&c.file, 0x7FFFFFFF);
        EXPECT_EQ(g.result, c.result);
        EXPECT_EQ(g.output, c.output);
    }
}

TEST(AppMarkerData, Segments) {
    const Bytes profile = fixtures::iccProfile(3000);
    const Bytes iim = fixtures::iimBytes({fixtures::iimText(2, 120, "caption")});
    // The records stand behind an unrelated ISO record, so the builder has to find them by
    // property number and not by position.
    Records records{{PROP_ISO, Bytes{1, 0}}, {PROP_ICC_PROFILE, profile}, {PROP_IIM, iim}};
    kvlPropertyRecord *const *list = records.list();

    HostStream source(Bytes(10, 1));
    // The caller fills in the two marker bytes to choose the segment. The call supplies size and
    // pointer, and the memory goes back through KVParseFreeAppMarkerData.
    kvlAppMarkerData app2{0xFF, 0xE2, 0, nullptr};
    ASSERT_EQ(KVParseCreateAppMarkerData(source.stream(), nullptr, nullptr, nullptr, list, &app2),
              0u);
    // The segment is built from the property records, and these ten bytes are no image. A source
    // that is given is nevertheless opened once, and must be closed again.
    EXPECT_EQ(source.calls(Call::Open), 1);
    EXPECT_FALSE(source.isOpen());
    // 3018 is 2 marker bytes, 2 length bytes, the 14-byte ICC chunk header and 3000 profile bytes.
    // The big-endian length field leaves out the marker, hence 3016 below.
    EXPECT_EQ(app2.size, 3018);
    EXPECT_EQ(Bytes(app2.segment, app2.segment + app2.size),
              fixtures::JpegBuilder().app(2, fixtures::iccApp2Payload(profile)).bytes());
    EXPECT_EQ(app2.segment[2] * 256 + app2.segment[3], 3016);

    kvlAppMarkerData app13{0xFF, 0xED, 0, nullptr};
    ASSERT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr, list, &app13), 0u);
    // 30 bytes come before the IIM block and one byte follows it, which makes 31 in addition to
    // the block.
    EXPECT_EQ(app13.size, iim.size() + 31);
    EXPECT_TRUE(std::equal(iim.begin(), iim.end(), app13.segment + 30));

    kvlAppMarkerData app1{0xFF, 0xE1, 0, nullptr};
    EXPECT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr, list, &app1),
              kUnavailable);
    EXPECT_EQ(app1.segment, nullptr);

    // Freeing clears the record, so a second call is harmless.
    for (kvlAppMarkerData *s : {&app2, &app13}) {
        EXPECT_EQ(KVParseFreeAppMarkerData(s), 0u);
        EXPECT_EQ(s->segment, nullptr);
        EXPECT_EQ(s->size, 0);
        EXPECT_EQ(KVParseFreeAppMarkerData(s), 0u);
    }
    std::vector<uint8_t> memory(256, 0xAB); // the check reads the header in front of the pointer
    uint8_t *foreign = memory.data() + 128;
    kvlAppMarkerData notOurs{0xFF, 0xE2, 8, foreign};
    // A pointer that the library did not allocate gives 64 and leaves the record as it was, so the
    // memory stays with its owner. The 128 bytes in front keep the header check inside the vector.
    EXPECT_EQ(KVParseFreeAppMarkerData(&notOurs), 64u);
    EXPECT_EQ(notOurs.segment, foreign);
    EXPECT_EQ(KVParseFreeAppMarkerData(nullptr), kInvalid);
    EXPECT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr, list, nullptr),
              kInvalid);
}

TEST(AppMarkerData, ProfileRecordsThatCannotBeBuilt) {
    // The largest profile one segment holds, one byte more, none, an empty one.
    struct Case {
        const char *name;
        std::optional<uint32_t> length;
        kvlResult result;
    };
    // The limit applies to the whole segment, marker included: 65517 + 18 = 65535. The length
    // field then reads 65533. One more byte of profile is refused and not split over two segments.
    const Case cases[] = {{"65517 bytes", 65517, 0},
                          {"65518 bytes", 65518, kInvalid},
                          {"no record", std::nullopt, kNoRecord},
                          {"empty record", 0, kNoRecord}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Records records;
        if (c.length) records.add(PROP_ICC_PROFILE, Bytes(*c.length, 0x33));
        kvlPropertyRecord *const *list = records.list();
        // The size starts at 99 so that a failed call can be seen to leave the record untouched.
        kvlAppMarkerData segment{0xFF, 0xE2, 99, nullptr};
        EXPECT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr, list, &segment),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(segment.size, 65535);
            EXPECT_EQ(segment.segment[2] * 256 + segment.segment[3], 65533);
            KVParseFreeAppMarkerData(&segment);
        } else {
            EXPECT_EQ(segment.size, 99);
            EXPECT_EQ(segment.segment, nullptr);
        }
        kvlTiffTagData tag{34675, 5, nullptr};
        const kvlResult tagResult =
            KVParseCreateTiffTagData(nullptr, nullptr, nullptr, nullptr, list, &tag);
        // A TIFF tag has no segment limit, so the 65518-byte profile that is refused above
        // succeeds here. The other statuses are the same for both builders.
        EXPECT_EQ(tagResult, c.result == kInvalid ? 0u : c.result);
        KVParseFreeTiffTagData(&tag);
    }
    kvlAppMarkerData none{0xFF, 0xE2, 0, nullptr};
    EXPECT_EQ(KVParseCreateAppMarkerData(nullptr, nullptr, nullptr, nullptr, nullptr, &none),
              kNoRecord);
}

TEST(TiffTagData, Values) {
    const Bytes profile = fixtures::iccProfile(70000); // no segment limit for a tag
    const Bytes iim = fixtures::iimBytes({fixtures::iimText(2, 5, "title")});
    Records records{{PROP_IIM, iim}, {PROP_ICC_PROFILE, profile}};
    kvlPropertyRecord *const *list = records.list();
    struct Case {
        uint16_t tag;
        kvlResult result;
        Bytes value;
    };
    // 34675 and 33723 are the TIFF tags for an ICC profile and an IIM block. 306 stands for a tag
    // that is not built from records.
    const Case cases[] = {{34675, 0, profile}, {33723, 0, iim}, {306, kUnavailable, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        HostStream source(Bytes(4, 1));
        kvlTiffTagData data{c.tag, 0, nullptr};
        EXPECT_EQ(KVParseCreateTiffTagData(source.stream(), nullptr, nullptr, nullptr, list, &data),
                  c.result);
        EXPECT_FALSE(source.isOpen());
        // For the refused tag this also requires a null pointer with length 0, which makes an
        // empty range. Freeing such a record is valid too.
        EXPECT_EQ(Bytes(data.data, data.data + data.length), c.value);
        EXPECT_EQ(KVParseFreeTiffTagData(&data), 0u);
        EXPECT_EQ(data.data, nullptr);
        EXPECT_EQ(data.length, 0u);
        EXPECT_EQ(KVParseFreeTiffTagData(&data), 0u);
    }
    Records profileOnly{{PROP_ICC_PROFILE, profile}};
    kvlPropertyRecord *const *noIim = profileOnly.list();
    kvlTiffTagData data{33723, 0, nullptr};
    // A supported tag whose record is absent gives kNoRecord, which differs from the kUnavailable
    // of an unsupported tag.
    EXPECT_EQ(KVParseCreateTiffTagData(nullptr, nullptr, nullptr, nullptr, noIim, &data),
              kNoRecord);
    EXPECT_EQ(KVParseCreateTiffTagData(nullptr, nullptr, nullptr, nullptr, noIim, nullptr),
              kInvalid);
    EXPECT_EQ(KVParseFreeTiffTagData(nullptr), kInvalid);
}

} // namespace icc_data_tests
