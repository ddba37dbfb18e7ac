// Property replacement in Exif JPEGs, Exif TIFFs, TR2 files and JPEGs that
// carry a TR2 structure. Every expected file is built by the fixture writers
// from the changed tag values (the layout depends only on types and counts):
// a replacement must give exactly that file, byte for byte.
#include "replace/exifReplace.h"

#include "exifBranchTestSupport.h"
#include "heapBranchTestSupport.h"
#include "jpegFixtures.h"
#include "replaceFixtures.h"
#include "replaceTestSupport.h"
#include "trailerFixtures.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <functional>
#include <set>

namespace exif_replace_tests {

using namespace kv::parse;

using fixtures::CameraTags;
using fixtures::TagArea;
using fixtures::TiffEntry;
using namespace replace_test;

namespace {

// Field type codes of the TIFF format. An expected tag has to use the same type as the original
// tag, because a different type would change the layout and make the comparison fail for the wrong
// reason.
constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                   kSRational = 10;

// Label for the trace of a failing case. JpegTr2 has no case of its own and falls to the default,
// as it does in fileOf, so a new container would silently be treated as a JPEG with TR2 in both.
std::string nameOf(Container c) {
    switch (c) {
    case Container::ExifJpeg: return "Exif JPEG";
    case Container::ExifTiff: return "Exif TIFF";
    case Container::Tr2: return "TR2";
    default: return "JPEG with TR2";
    }
}

// Original and expected files both come from here, so they differ just in the tag values passed
// in. The extra true argument turns the plain TIFF into the TR2 form.
Bytes fileOf(Container c, const CameraTags &tags, bool bigEndian) {
    switch (c) {
    case Container::ExifJpeg: return fixtures::cameraJpeg(tags, bigEndian);
    case Container::ExifTiff: return fixtures::cameraTiff(tags, bigEndian);
    case Container::Tr2: return fixtures::cameraTiff(tags, bigEndian, true);
    default: return fixtures::cameraJpegTr2(tags, bigEndian);
    }
}

// These are the containers with a JPEG frame, whose size the replacement of a file writes to tags
// 40962 and 40963.
bool isJpeg(Container c) { return c == Container::ExifJpeg || c == Container::JpegTr2; }

TiffEntry shorts(uint16_t tag, std::vector<uint32_t> words) {
    return fixtures::wordsEntry(tag, kShort, std::move(words));
}
TiffEntry longs(uint16_t tag, std::vector<uint32_t> words) {
    return fixtures::wordsEntry(tag, kLong, std::move(words));
}
TiffEntry rational(uint16_t tag, uint32_t n, uint32_t d) {
    return fixtures::rationalEntry(tag, kRational, n, d);
}
// The numerator is passed as its 32-bit pattern, so a negative value would have to be given in
// two's complement.
TiffEntry srational(uint16_t tag, uint32_t n, uint32_t d) {
    return fixtures::rationalEntry(tag, kSRational, n, d);
}

// A value of the information records at a byte offset (PixmapInfo past its head).
template <class T> void putRaw(T *record, size_t at, uint16_t v) {
    // Copying with memcpy avoids an unaligned or wrongly typed access. The value goes in with the
    // host's byte order, and the caller must keep at + 2 within the record.
    std::memcpy(reinterpret_cast<uint8_t *>(record) + at, &v, sizeof v);
}

// The first description. Its size goes to the Interop tags 4097 and 4098, its resolutions to 282
// and 283 of both IFD0 and IFD1, and its model to tag 272. Everything not set here stays zero.
PixmapInfo description() {
    PixmapInfo d{};
    std::strcpy(d.model, "Tavex Q7");
    d.fileType = 5;
    d.width = 1024;
    d.height = 768;
    d.xResolution = 300;
    d.yResolution = 350;
    return d;
}

// The second description. The words at offsets 48, 50 and 52 become elements 1 to 3 of maker note
// tag 17. Model, size and resolution are zero here: given together with description() they don't
// show in the result, but given alone they are written as zeros (case SecondDescriptionAlone).
PixmapInfo description2() {
    PixmapInfo d{};
    d.fileType = 5;
    putRaw(&d, 48, 0x1111);
    putRaw(&d, 50, 0x2222);
    putRaw(&d, 52, 0x3333);
    return d;
}

// The expected date strings hold only in UTC, so a test that passes this record calls pinUtc
// first. The owner and image type are shorter than their 32-byte areas, which checks the zero fill
// behind them.
kvlCaptureInfo capture() {
    kvlCaptureInfo c{};
    c.captureTime = 1200000000; // 2008:01:10 21:20:00 UTC
    c.fileNumber = 1009999;
    std::strcpy(c.ownerName, "New owner");
    std::strcpy(c.imageType, "IMG:Q7 RAW");
    return c;
}

// Values whose products are exact, so that the expected numbers need no rounding: 5.0 x 65536 =
// 327680 and 6.5 x 65536 = 425984 for the rationals, and 1.25 x 32 = 40 for element 13 of maker
// note array 4.
kvlExposureInfo exposure() {
    kvlExposureInfo e{};
    e.aperture = 5.0f;
    e.shutter = 6.5f;
    e.exposureBias = 0.5f;
    e.flashLevel = 1.25f;
    e.timerValue = 1000;
    e.modeFlag = 0;
    return e;
}

// All four bytes of 0xA1B2C3D4 differ, so any wrong byte order shows in the comparison.
const std::vector<uint32_t> kDevelopWords = {1, 2, 3, 0xA1B2C3D4, 5, 6, 7, 8};
Bytes developPayload() {
    // The payload of id 71 is little-endian for files of both byte orders, while the trailer
    // stores the same words big-endian (see developTrailer).
    fixtures::ByteWriter w(false);
    for (uint32_t v : kDevelopWords) w.u32(v);
    return w.take();
}

Records fullList() {
    // One record for each id under test. Some payloads begin with a size of their own: ids 10 and
    // 24 start with 6, the bytes of their three words, and id 11 holds an eight-byte character
    // code, a 32-bit text length of 5 and then the text.
    Records l;
    l.add(11, cat({text("ASCII"), Bytes(3, 0), u32s({5}), text("Hello")}))
        .add(2, u16s({7, 8}))
        .add(3, u16s({11, 12, 13, 14, 15, 16}))
        .add(4, u16s({0, 1600, 0, 0}))
        .add(6, u16s({21, 22}))
        .add(7, cat({u32s({90}), u16s({1})}))
        .add(8, cat({u32s({35}), u32s({1}), u32s({5000}), u32s({1}), u32s({5000}), u32s({1}),
                     u16s({3})}))
        .add(9, u16s({4}))
        .add(10, u16s({6, 31, 32}))
        .add(12, u16s({400}))
        .add(13, u16s({1, 2}))
        .add(14, u32s({0x5678}))
        .add(22, cat({u16s({3}), f32(0.5f)}))
        .add(23, f32(-1.0f))
        .add(24, u16s({6, 71, 72}))
        .add(26, u16s({1, 2}))
        .add(27, u32s({0x99}))
        .add(45, u32s({1, 250}))
        .add(46, u32s({56, 10}))
        .add(50, u16s({9}))
        .add(51, text("0230"))
        .add(57, u16s({2}))
        .add(131, u32s({90}))
        .add(144, u32s({0x00050006}))
        .add(145, u16s({77}))
        .add(148, u16s({88}))
        .add(265, u16s({0}))
        .add(71, developPayload());
    return l;
}

// What fullList and the information records change; trailerAt is the
// position of the appended trailer (files that can carry one).
CameraTags fullListReplaced(CameraTags t, Container c, uint32_t trailerAt) {
    using A = TagArea;
    // The character code and the text of id 11 stay, its length word goes. The rest of the tag's
    // 40 bytes is filled with zeros, since the count of the tag must not change.
    Bytes comment = cat({text("ASCII"), Bytes(3, 0), text("Hello")});
    comment.resize(40, 0);
    t.set(A::Exif, fixtures::bytesEntry(37510, kUndefined, comment));
    // Pairs of element index and new value for maker note array 1. Id 2 gives elements 5 and 6, id
    // 9 element 3, id 10 elements 10 and 11, and id 24 elements 32 and 33; the leading size words
    // of ids 10 and 24 are not copied.
    for (auto [k, v] : std::vector<std::pair<size_t, uint32_t>>{{5, 7},
                                                                {6, 8},
                                                                {3, 4},
                                                                {10, 31},
                                                                {11, 32},
                                                                {32, 71},
                                                                {33, 72},
                                                                {26, 1},
                                                                {27, 2},
                                                                {2, 10},
                                                                {1, 2}})
        t.setWord(A::MakerNote, 1, k, v);
    if (c == Container::JpegTr2) t.setWord(A::MakerNote, 1, 9, 1); // id 265 with 0 and tag 0x4006
    t.set(A::MakerNote, shorts(5, {11, 12, 13, 14, 15, 16}));
    // The list gives 1600 in 1/32 steps, so 1600 >> 5 = 50 whole units, and 50 x 125 = 6250 is
    // what the tag stores.
    t.set(A::MakerNote, shorts(2, {0, (1600 >> 5) * 125, 0, 0})); // in the units of tag 1 [25]
    // Elements of array 4. Id 12's 400 becomes 160 + 32 x log2(400 / 100) = 224 in element 2. Id
    // 23's -1.0 becomes -32, stored as 0xFFE0, in element 15. Id 22 gives 3 in element 16 and 0.5
    // x 32 = 16 in element 17.
    for (auto [k, v] : std::vector<std::pair<size_t, uint32_t>>{
             {7, 21}, {8, 22}, {2, 224}, {16, 3}, {17, 16}, {15, 0xFFE0}, {6, 16}, {13, 40}})
        t.setWord(A::MakerNote, 4, k, v);
    // Id 7 holds 90 degrees and a mirror flag of 1, which together make orientation 7.
    t.set(A::Ifd0, shorts(274, {7}));
    // Id 8 is three rationals followed by a 16-bit unit: 35/1, 5000/1, 5000/1 and 3. They go to
    // four separate Exif tags.
    t.set(A::Exif, rational(37386, 35, 1))
        .set(A::Exif, rational(41486, 5000, 1))
        .set(A::Exif, rational(41487, 5000, 1));
    t.set(A::Exif, shorts(41488, {3})).set(A::Exif, shorts(34855, {400}));
    t.setWord(A::MakerNote, 15, 0, 1).setWord(A::MakerNote, 15, 1, 2);
    t.set(A::MakerNote, longs(12, {0x5678})).set(A::MakerNote, longs(0x80, {0x99}));
    t.set(A::Exif, rational(33434, 1, 250))
        .set(A::Exif, rational(33437, 56, 10))
        .set(A::Exif, shorts(37385, {9}));
    t.set(A::Exif, fixtures::bytesEntry(36864, kAscii, text("0230")))
        .set(A::Exif, shorts(40961, {2}));
    // Id 144 is one 32-bit word split in halves: 0x00050006 gives 5 in element 2 and 6 in element
    // 3 of tag 3.
    t.set(A::MakerNote, longs(22, {90})).set(A::MakerNote, shorts(3, {0, 1, 5, 6}));
    t.setWord(A::MakerNote, 0x93, 9, 77).setWord(A::MakerNote, 0xA0, 12, 88);
    // The description and the size of the JPEG's frame.
    t.set(A::Ifd0, fixtures::asciiArea(272, "Tavex Q7", 32));
    t.set(A::Interop, shorts(4097, {1024})).set(A::Interop, shorts(4098, {768}));
    // When a file is rewritten its picture stays, so these tags take the 64 x 48 of the JPEG's own
    // frame and not the 1024 x 768 of the description. The Exif buffer for a new image differs:
    // there the description's size goes here.
    if (isJpeg(c)) t.set(A::Exif, shorts(40962, {64})).set(A::Exif, longs(40963, {48}));
    for (A a : {A::Ifd0, A::Ifd1}) t.set(a, rational(282, 300, 1)).set(a, rational(283, 350, 1));
    t.set(A::MakerNote, shorts(17, {0, 0x1111, 0x2222, 0x3333}));
    // The capture information.
    t.set(A::Ifd0, fixtures::asciiEntry(306, "2008:01:10 21:20:00"));
    t.set(A::Exif, fixtures::asciiEntry(36867, "2008:01:10 21:20:00"))
        .set(A::Exif, fixtures::asciiEntry(36868, "2008:01:10 21:20:00"));
    t.set(A::MakerNote, longs(8, {1009999}));
    t.set(A::MakerNote, fixtures::asciiArea(9, "New owner", 32))
        .set(A::MakerNote, fixtures::asciiArea(6, "IMG:Q7 RAW", 32));
    // The exposure information: APEX values in 1/65536, the bias with id 22's float.
    t.set(A::Exif, rational(37378, 327680, 65536)).set(A::Exif, srational(37377, 425984, 65536));
    // 6/6 is 1.0, the exposureBias of 0.5 plus the 0.5 in id 22.
    t.set(A::Exif, srational(37380, 6, 6));
    // Tag 0xD0 holds the trailer's position in the file. A plain Exif JPEG gets no trailer, so its
    // tag keeps the old value even though the list has id 71.
    if (c != Container::ExifJpeg) t.set(A::MakerNote, longs(0xD0, {trailerAt}));
    return t;
}

// The trailer a file gets for kDevelopWords.
Bytes developTrailer() {
    // A single block with one record of id 1 that holds the words big-endian. Tests append these
    // bytes to the file they expect.
    fixtures::TrailerOptions options;
    options.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords(kDevelopWords), std::nullopt}})};
    return fixtures::trailerBytes(options);
}

struct Tag {
    uint16_t type = 0;
    Bytes value;
};
// Reads one tag back through the library's own reader. In these tests where is 0 for a tag of the
// main directory and 1 for a maker note tag. The count is used as a number of bytes, and a failed
// read leaves the value empty, so that the caller's comparison fails.
Tag readTag(const Bytes &file, uint16_t tag, uint16_t where) {
    testing_support::HostStream host(file);
    Tag t;
    uint32_t count = 0;
    uint8_t value[392] = {};
    if (kvParseGetTagData(host.stream(), tag, where, &t.type, &count, value) == 0)
        t.value.assign(value, value + count);
    return t;
}

} // namespace

// The widest check: all ids of fullList and all four information records at once, for each
// container in both byte orders. WhatEachPropertyChanges takes the single effects apart.
TEST(ReplaceExifFile, EveryContainerInBothByteOrdersBecomesTheFileOfTheNewValues) {
    // The date tags are made from captureTime, so the time zone must be fixed before the first
    // replacement.
    heap_branch_test::pinUtc();
    const PixmapInfo d = description(), d2 = description2();
    const kvlCaptureInfo c = capture();
    const kvlExposureInfo e = exposure();
    Records list = fullList();
    for (Container container :
         {Container::ExifJpeg, Container::ExifTiff, Container::Tr2, Container::JpegTr2}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(nameOf(container) + (bigEndian ? " MM" : " II"));
            const CameraTags tags = fixtures::replaceCameraTags();
            const Bytes file = fileOf(container, tags, bigEndian);
            const Replaced r = replace(file, list, {&d, &d2, &c, &e});
            ASSERT_EQ(r.result, 0u);
            EXPECT_FALSE(r.leftOpen);

            // The same file with the new values; the develop parameters in a
            // trailer appended to the files that can carry one.
            Bytes expected = fileOf(
                container, fullListReplaced(tags, container, uint32_t(file.size())), bigEndian);
            if (container != Container::ExifJpeg) {
                const Bytes trailer = developTrailer();
                expected.insert(expected.end(), trailer.begin(), trailer.end());
            }
            EXPECT_EQ(r.file, expected);

            // Read back through the tag reader and the trailer's reader.
            EXPECT_EQ(readTag(r.file, 274, 0).value, u16s({7}));
            EXPECT_EQ(readTag(r.file, 12, 1).value, u32s({0x5678}));
            // The tag's area has 32 bytes, but the reader is expected to return the text with one
            // closing zero, 10 bytes in all.
            EXPECT_EQ(readTag(r.file, 9, 1).value, cat({text("New owner"), Bytes(1, 0)}));
            if (container != Container::ExifJpeg) {
                testing_support::HostStream host(r.file);
                // Goes in as the capacity in bytes, 16 words x 4 = 64, and comes back as the bytes
                // filled, 32 for the eight develop words. That is why size / 4 ends the range
                // below.
                uint32_t size = 64;
                uint32_t words[16] = {};
                ASSERT_EQ(kvParseGetOptionAreaData(host.stream(), &size, words), 0u);
                EXPECT_EQ(std::vector<uint32_t>(words, words + size / 4), kDevelopWords);
            }
        }
    }
}

// These files don't come from replaceCameraTags, so there is no expected file to compare with. The
// test relies on the parser to report the new values under the same ids that were put in.
TEST(ReplaceExifFile, CameraFilesParseBackWithTheNewValues) {
    // Camera files of the Exif fixture writers, rewritten and parsed again.
    heap_branch_test::pinUtc();
    Records list;
    list.add(12, u16s({400}))
        .add(7, cat({u32s({180}), u16s({1})}))
        .add(15, u16s({2}))
        .add(71, developPayload());
    kvlCaptureInfo c = capture();
    std::strcpy(c.imageType, "RAW IMAGE");
    const kvlExposureInfo e = noExposure();
    for (bool tr2 : {false, true}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(tr2 ? "TR2" : "JPEG") + (bigEndian ? " MM" : " II"));
            fixtures::ExifCameraSpec spec;
            spec.bigEndian = bigEndian;
            const Bytes file =
                tr2 ? fixtures::tr2CameraFile(spec).bytes : fixtures::exifCameraJpeg(spec).bytes;
            const Replaced r = replace(file, list, {nullptr, nullptr, &c, &e});
            ASSERT_EQ(r.result, 0u);
            // The start of the file must stay as it was. In a JPEG that opens with its Exif APP1
            // these 12 bytes are SOI, marker, segment length and the six-byte Exif identifier: 2 +
            // 2 + 2 + 6.
            EXPECT_TRUE(std::equal(file.begin(), file.begin() + 12, r.file.begin()));
            // Values are written in place, so the size can grow by the trailer alone. The JPEG
            // gets none although id 71 is in the list.
            EXPECT_EQ(r.file.size(), file.size() + (tr2 ? developTrailer().size() : 0));

            const exif_branch_test::ExifParsed p = exif_branch_test::parseExif(r.file);
            ASSERT_EQ(p.result, 0u);
            // The unary plus makes a temporary for EXPECT_EQ to bind to, since a reference to the
            // field itself would not compile for a packed record.
            EXPECT_EQ(+p.capture.captureTime, 1200000000);
            EXPECT_EQ(+p.capture.fileNumber, 1009999u);
            EXPECT_EQ(heap_branch_test::text(p.capture.ownerName, 32), "New owner");
            EXPECT_EQ(heap_branch_test::text(p.capture.imageType, 32), "RAW IMAGE");
            ASSERT_NE(p.find(12), nullptr);
            EXPECT_EQ(p.find(12)->u16(), 400u);
            ASSERT_NE(p.find(7), nullptr);
            // The round trip of id 7: 180 degrees with the mirror flag is stored as orientation 4
            // and must be read back as 180, with the flag 1 at byte offset 4.
            EXPECT_EQ(p.find(7)->i32(), 180);
            EXPECT_EQ(p.find(7)->u16(4), 1u);
            ASSERT_NE(p.find(15), nullptr); // MN1[4], reported for the models of group 15
            EXPECT_EQ(p.find(15)->u16(), 2u);
        }
    }
}

namespace {

// One row of the table below. An empty original or expected function means no change, so a row
// without expected states that the replacement must leave the file exactly as it was.
struct ExifCase {
    const char *name;
    std::function<void(Records &)> list;
    std::function<void(CameraTags &)> original;            // changes to replaceCameraTags()
    std::function<void(CameraTags &, Container)> expected; // what the replacement changes
    // Without a value no exposure record is passed at all. That differs from noExposure(), whose
    // values mean none and still set the exposure rationals to 0/0.
    std::optional<kvlExposureInfo> exposure;
    bool useDescription2 = false;
};

// Each row isolates one rule. A row with both functions first changes the camera's tags, to set up
// a special situation, and then states the effect relative to those changed tags.
const ExifCase kExifCases[] = {
    {"NothingGivenChangesNothing", [](Records &) {}, nullptr, nullptr, std::nullopt},
    {"OnlyTheMakersFilesGetMakerNoteValues",
     [](Records &l) { l.add(12, u16s({400})).add(9, u16s({4})); },
     [](CameraTags &t) { t.set(TagArea::Ifd0, fixtures::asciiEntry(271, "TAVEX")); },
     [](CameraTags &t, Container) { t.set(TagArea::Exif, shorts(34855, {400})); }, std::nullopt},
    {"OrientationFromDegreesAndMirror",
     [](Records &l) {
         l.add(7, cat({u32s({180}), u16s({1})}));
     },
     nullptr, [](CameraTags &t, Container) { t.set(TagArea::Ifd0, shorts(274, {4})); },
     std::nullopt},
    {"OrientationOfOtherDegreesIsKept",
     [](Records &l) {
         // 45 degrees has no orientation code, so tag 274 keeps its value.
         l.add(7, cat({u32s({45}), u16s({0})}));
     },
     nullptr, nullptr, std::nullopt},
    {"ValuesThatMeanNoneGiveZeroRationalsAndSpareTheArrays", [](Records &) {}, nullptr,
     [](CameraTags &t, Container) {
         // A value that means none is written as the rational 0/0. The maker note arrays keep the
         // camera's numbers, so no change to them is listed here.
         t.set(TagArea::Exif, rational(37378, 0, 0)).set(TagArea::Exif, srational(37377, 0, 0));
         t.set(TagArea::Exif, srational(37380, 0, 0));
     },
     noExposure()},
    {"ApertureWrittenByTheListIsKept",
     [](Records &l) {
         l.add(48, u32s({1, 2}));
     },
     nullptr,
     [](CameraTags &t, Container) {
         // Id 48 and the exposure record both aim at tag 37378. The list wins: 1/2 stays, and the
         // record's 5.0 is not written as 327680/65536.
         t.set(TagArea::Exif, rational(37378, 1, 2)).set(TagArea::Exif, srational(37377, 0, 0));
         t.set(TagArea::Exif, srational(37380, 0, 0));
     },
     [] {
         kvlExposureInfo e = noExposure();
         e.aperture = 5.0f;
         return e;
     }()},
    {"ArraysEndAtTheBytesTheFileHolds",
     [](Records &l) {
         // Of these five records just id 9 has its target, element 3, inside the array set up
         // below. The others aim past its end.
         l.add(43, u16s({1}))
             .add(44, u16s({2}))
             .add(2, u16s({3, 4}))
             .add(10, u16s({18, 1, 2, 3, 4, 5, 6, 7, 8}))
             .add(9, u16s({5}));
     },
     [](CameraTags &t) {
         // Element 0 claims 92 bytes, but the tag holds four words, so only elements 0 to 3 exist.
         // Trusting the claim would write over the data behind the tag. The next row is the
         // reverse: a claim of 20 bytes, ten elements, in a longer array, where element 7 is still
         // written.
         t.set(TagArea::MakerNote, shorts(1, {92, 1, 2, 3}));
     },
     [](CameraTags &t, Container) {
         t.set(TagArea::MakerNote, shorts(1, {92, 1, 2, 5}));
     },
     std::nullopt},
    {"ArraysEndAtTheirClaim", [](Records &l) { l.add(43, u16s({1})).add(18, u16s({6})); },
     [](CameraTags &t) { t.setWord(TagArea::MakerNote, 1, 0, 20); },
     [](CameraTags &t, Container) { t.setWord(TagArea::MakerNote, 1, 7, 6); }, std::nullopt},
    {"ShortPayloadsWriteNothingTheyDoNotHold",
     [](Records &l) {
         // Each payload is shorter than its property needs. Id 8 needs 3 x 8 + 2 = 26 bytes and
         // has 20, and id 7 lacks the mirror flag. Id 11 claims 1000 bytes of text but holds five,
         // and those five are still written.
         l.add(8, Bytes(20, 1))
             .add(7, u32s({90}))
             .add(12, u32s({400}))
             .add(22, u16s({3}))
             .add(144, u16s({1}))
             .add(11, cat({Bytes(8, 0x41), u32s({1000}), text("Short")}));
     },
     nullptr,
     [](CameraTags &t, Container) {
         Bytes comment = cat({Bytes(8, 0x41), text("Short")});
         comment.resize(40, 0);
         t.set(TagArea::Exif, fixtures::bytesEntry(37510, kUndefined, comment));
     },
     std::nullopt},
    {"LongTextIsCutAndEndsInZero", [](Records &l) { l.add(1, Bytes(50, 'x')); }, nullptr,
     [](CameraTags &t, Container) {
         // Id 1 has no character code, so eight zero bytes stand in its place. Filling up to 39
         // bytes leaves 31 of the 50 characters, and the 40th byte is the closing zero.
         Bytes comment(8, 0);
         comment.resize(39, 'x');
         comment.push_back(0);
         t.set(TagArea::Exif, fixtures::bytesEntry(37510, kUndefined, comment));
     },
     std::nullopt},
    {"RotationWithoutTag22GoesToArray4OfSpecialModels", [](Records &l) { l.add(131, u32s({270})); },
     [](CameraTags &t) { t.remove(TagArea::MakerNote, 22); },
     [](CameraTags &t, Container) { t.setWord(TagArea::MakerNote, 4, 1, 3); }, std::nullopt},
    {"RotationWithoutTag22GoesToTheHighByteOfArray4Element12",
     [](Records &l) { l.add(131, u32s({180})); },
     [](CameraTags &t) {
         // Without tag 22 the rotation has to go into array 4.
         t.remove(TagArea::MakerNote, 22);
         // This other value in tag 16 takes the file out of the special models of the row before,
         // where 270 degrees became 3 in element 1. Here 180 degrees becomes 2 in the high byte of
         // element 12, and the low byte keeps 212: 212 + 2 x 256 = 724.
         t.set(TagArea::MakerNote, longs(16, {0x00001234}));
     },
     [](CameraTags &t, Container) { t.setWord(TagArea::MakerNote, 4, 12, (212 & 0xFF) | 2 << 8); },
     std::nullopt},
    {"FocalUnitsRescaleTheFocalLength",
     [](Records &l) {
         // The three words go to elements 23 to 25 of array 1. Element 25 is the unit of the focal
         // length in array 2, so changing it from 125 to 20 would change that length's meaning
         // unless it is converted too.
         l.add(20, u16s({50, 60, 20}));
     },
     nullptr,
     [](CameraTags &t, Container) {
         for (auto [k, v] : std::vector<std::pair<size_t, uint32_t>>{{23, 50}, {24, 60}, {25, 20}})
             t.setWord(TagArea::MakerNote, 1, k, v);
         // The division is rounded before the multiplication: 1600 / 125 = 12.8 becomes 13, and 13
         // x 20 = 260. Multiplying first would give 256.
         t.setWord(TagArea::MakerNote, 2, 1, 260); // round(1600 / 125) x 20
     },
     std::nullopt},
    {"ShotValueStaysWithoutTheEmbeddedTag", [](Records &l) { l.add(265, u16s({0})); }, nullptr,
     nullptr, std::nullopt},
    {"PrefixElementsOutsideTheTagAreSkipped",
     [](Records &l) { l.add(151, u16s({5})).add(145, u16s({6})).add(146, u16s({1})); },
     [](CameraTags &t) { t.set(TagArea::MakerNote, fixtures::makerArray(0x93, 8, 430)); }, nullptr,
     std::nullopt},
    {"SecondDescriptionAlone", [](Records &) {}, nullptr,
     [](CameraTags &t, Container c) {
         // The zero fields of the second description are written like real values: an empty model,
         // size 0 and resolutions of 0/1.
         t.set(TagArea::Ifd0, fixtures::asciiArea(272, "", 32));
         t.set(TagArea::Interop, shorts(4097, {0})).set(TagArea::Interop, shorts(4098, {0}));
         for (TagArea a : {TagArea::Ifd0, TagArea::Ifd1})
             t.set(a, rational(282, 0, 1)).set(a, rational(283, 0, 1));
         t.set(TagArea::MakerNote, shorts(17, {0, 0x1111, 0x2222, 0x3333}));
         // The size of a JPEG's frame.
         if (isJpeg(c))
             t.set(TagArea::Exif, shorts(40962, {64})).set(TagArea::Exif, longs(40963, {48}));
     },
     std::nullopt, true},
};

} // namespace

// Runs each row for an Exif JPEG and an Exif TIFF in both byte orders. A row's expected function
// gets the container, since some effects occur in JPEGs alone.
TEST(ReplaceExifFile, WhatEachPropertyChanges) {
    const PixmapInfo d2 = description2();
    for (const ExifCase &c : kExifCases) {
        for (Container container : {Container::ExifJpeg, Container::ExifTiff}) {
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + nameOf(container) +
                             (bigEndian ? " MM" : " II"));
                CameraTags original = fixtures::replaceCameraTags();
                if (c.original) c.original(original);
                // The copy is taken after the row's own changes, so expected differs from original
                // by the replacement's effect and nothing else.
                CameraTags expected = original;
                if (c.expected) c.expected(expected, container);
                Records list;
                c.list(list);
                Inputs in;
                // Points into the static table, so the record outlives the call.
                if (c.exposure) in.exposure = &*c.exposure;
                if (c.useDescription2) in.description2 = &d2;
                const Replaced r = replace(fileOf(container, original, bigEndian), list, in);
                EXPECT_EQ(r.result, 0u);
                EXPECT_EQ(r.file, fileOf(container, expected, bigEndian));
            }
        }
    }
}

TEST(ReplaceExifFile, MovedMakerNoteInItsOwnByteOrder) {
    // A maker note with the maker's footer, in the other byte order, whose
    // values have moved 64 bytes since the camera wrote it.
    for (bool bigEndian : {false, true}) {
        CameraTags tags = fixtures::replaceCameraTags();
        // The note has the opposite byte order to the file. Exif tag 34855 must be written in the
        // file's order and the maker note tags in the note's.
        tags.noteBigEndian = !bigEndian;
        // The footer names the note's order, not the file's: a big-endian file gets "II" here.
        tags.noteFooter = bigEndian ? "II" : "MM";
        tags.noteShift = 64;
        tags.set(TagArea::MakerNote, shorts(25, {1})); // the footer counts
        Records list;
        list.add(12, u16s({400})).add(10, u16s({6, 31, 32})).add(14, u32s({0x5678}));
        const Replaced r = replace(fixtures::cameraJpeg(tags, bigEndian), list);
        EXPECT_EQ(r.result, 0u);
        CameraTags expected = tags;
        // The list covers a tag outside the note, array elements inside it and a whole maker note
        // tag. Ignoring the shift would put the note's values 64 bytes away from where they
        // belong.
        expected.set(TagArea::Exif, shorts(34855, {400})).setWord(TagArea::MakerNote, 4, 2, 224);
        expected.setWord(TagArea::MakerNote, 1, 10, 31).setWord(TagArea::MakerNote, 1, 11, 32);
        expected.set(TagArea::MakerNote, longs(12, {0x5678}));
        EXPECT_EQ(r.file, fixtures::cameraJpeg(expected, bigEndian));
    }
}

// The counterpart of the two RotationWithoutTag22 rows: with tag 22 removed, the same id 131 that
// goes into array 4 of an Exif JPEG or TIFF changes nothing in files with a TR2 structure.
TEST(ReplaceExifFile, RotationIsNotCodedIntoArray4OfTr2Files) {
    CameraTags tags = fixtures::replaceCameraTags();
    tags.remove(TagArea::MakerNote, 22);
    for (Container container : {Container::Tr2, Container::JpegTr2}) {
        const Bytes file = fileOf(container, tags, false);
        Records list;
        list.add(131, u32s({270}));
        const Replaced r = replace(file, list);
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.file, file);
    }
}

TEST(ReplaceExifFile, TheExifSegmentIsWrittenNotAnEarlierApp1) {
    // An XMP packet also travels in an APP1 segment and differs by its identifier, which ends in a
    // zero byte. It is put before the Exif segment, so picking the first APP1 would hit the wrong
    // one.
    const Bytes xmp =
        cat({text("http://ns.adobe.com/xap/1.0/"), Bytes(1, 0), text("<x:xmpmeta/>")});
    CameraTags tags = fixtures::replaceCameraTags();
    for (bool bigEndian : {false, true}) {
        const Bytes file = fixtures::cameraJpeg(tags, bigEndian, {xmp});
        Records list;
        list.add(12, u16s({800}));
        const Replaced r = replace(file, list);
        EXPECT_EQ(r.result, 0u);
        CameraTags expected = tags;
        // Twice the 400 of the full list is one step of 32 more in array 4: 224 + 32 = 256.
        expected.set(TagArea::Exif, shorts(34855, {800})).setWord(TagArea::MakerNote, 4, 2, 256);
        EXPECT_EQ(r.file, fixtures::cameraJpeg(expected, bigEndian, {xmp}));
    }
}

TEST(ReplaceExifFile, DevelopParametersReplaceTheTrailerFoundThroughItsTag) {
    // The file's trailer, found through tag 0xD0, with another block: the new
    // trailer goes over it, keeps that block and the tag.
    fixtures::TrailerOptions old;
    // Block 0xF0 must survive as it is, while the record block's single word gives way to the
    // eight develop words.
    old.blocks = {{0xF0, Bytes(10, 1), std::nullopt},
                  fixtures::recordBlock({{1, fixtures::bigEndianWords({9}), std::nullopt}})};
    for (bool tr2 : {false, true}) {
        CameraTags tags = fixtures::replaceCameraTags();
        // The size is measured first because the trailer starts where the TIFF ends. Setting tag
        // 0xD0 afterwards replaces one LONG by another and leaves the size as measured.
        const uint32_t tiffSize = uint32_t(fixtures::cameraTiff(tags, false, tr2).size());
        tags.set(TagArea::MakerNote, longs(0xD0, {tiffSize}));
        const Bytes tiff = fixtures::cameraTiff(tags, false, tr2);
        Records list;
        list.add(71, developPayload());
        const Replaced r = replace(fixtures::withTrailer(tiff, old), list);
        EXPECT_EQ(r.result, 0u);
        fixtures::TrailerOptions now;
        now.blocks = {
            old.blocks[0],
            fixtures::recordBlock({{1, fixtures::bigEndianWords(kDevelopWords), std::nullopt}})};
        // The same tiff bytes are expected in front: the new trailer starts at the old position,
        // so tag 0xD0 stays right without a change.
        EXPECT_EQ(r.file, fixtures::withTrailer(tiff, now));
    }
}

TEST(ReplaceExifFile, TrailerThatOtherDataFollowsIsNotOverwritten) {
    // Tag 0xD0 names a trailer behind which the file goes on: a new trailer
    // over it would reach into those bytes, so the file is left as it is.
    fixtures::TrailerOptions old;
    old.blocks = {fixtures::recordBlock({{1, fixtures::bigEndianWords({9}), std::nullopt}})};
    for (bool tr2 : {false, true}) {
        CameraTags tags = fixtures::replaceCameraTags();
        const uint32_t tiffSize = uint32_t(fixtures::cameraTiff(tags, false, tr2).size());
        tags.set(TagArea::MakerNote, longs(0xD0, {tiffSize}));
        const Bytes file = cat(
            {fixtures::withTrailer(fixtures::cameraTiff(tags, false, tr2), old), Bytes(300, 0x5A)});
        Records list;
        // Id 12 would be writable by itself. With it in the list, the comparison also shows that
        // no tag is changed when the trailer is refused.
        list.add(71, developPayload()).add(12, u16s({800}));
        const Replaced r = replace(file, list);
        EXPECT_EQ(r.result, 0x04000007u);
        EXPECT_EQ(r.file, file);
        EXPECT_FALSE(r.leftOpen);
    }
}

TEST(ReplaceExifFile, TrailerOfAFileWithoutTag0xD0IsFoundThroughItsFooter) {
    CameraTags tags = fixtures::replaceCameraTags();
    tags.remove(TagArea::MakerNote, 0xD0);
    // With another maker in tag 271 no maker note values are written, as in the row
    // OnlyTheMakersFilesGetMakerNoteValues. The trailer is then appended with no tag pointing at
    // it, and the old bytes stay unchanged.
    tags.set(TagArea::Ifd0, fixtures::asciiEntry(271, "Other"));
    const Bytes file = fixtures::cameraTiff(tags, true, true);
    Records list;
    list.add(71, developPayload());
    const Replaced r = replace(file, list);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.file, cat({file, developTrailer()}));
}

TEST(ReplaceExifFile, SixteenBitTiffsHaveNoRewrite) {
    fixtures::TiffIfd ifd;
    // Three samples of 16 bits in tag 258 mark the file as a 16-bit TIFF. It is refused as a
    // whole, even for id 12, a plain Exif value.
    ifd.entries = {shorts(256, {8}), shorts(257, {8}), shorts(258, {16, 16, 16})};
    ifd.footer = Bytes(400, 0);
    const Bytes file = fixtures::buildTiff(ifd, false).bytes;
    Records list;
    list.add(12, u16s({100}));
    const Replaced r = replace(file, list);
    EXPECT_EQ(r.result, 0x04000007u);
    EXPECT_EQ(r.file, file);
}

TEST(ReplaceExifFile, RefusedStreamsAndMissingBuffers) {
    testing_support::HostStream host(fixtures::cameraTiff(fixtures::replaceCameraTags(), false));
    Records list;
    EXPECT_EQ(KVParseReplaceProperties2(nullptr, nullptr, nullptr, nullptr, nullptr, list.list()),
              0x04000060u);
    // A stream without its write callback must be refused before it is opened, which the count of
    // zero Open calls below confirms.
    host.drop(testing_support::Call::Write);
    EXPECT_EQ(
        KVParseReplaceProperties2(host.stream(), nullptr, nullptr, nullptr, nullptr, list.list()),
        0x04000060u);
    EXPECT_EQ(host.calls(testing_support::Call::Open), 0);
    // The inner function checks its stream too, for a JPEG as well as for a TR2 container.
    EXPECT_EQ(toResult(kvParseReplaceExifTags(nullptr, nullptr, Container::ExifJpeg, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr)),
              0x04000060u);
    EXPECT_EQ(toResult(kvParseReplaceExifTags(nullptr, nullptr, Container::Tr2, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr)),
              0x04000060u);
}

namespace {

// out owns the block until the caller passes it to kvParseFreeExifBuffer. payload is a separate
// copy and stays valid after that.
struct Buffered {
    kvlResult result;
    kvlExifBuffer out;
    Bytes payload; // the block's bytes
};

// Builds the Exif block from a file and checks for every caller that the source was opened for
// reading, left unchanged and closed again, also when the call fails. After a success the caller
// must free b.out exactly once.
Buffered exifBufferOf(const Bytes &file, Records &list, const PixmapInfo *d = nullptr) {
    testing_support::HostStream host(file);
    Buffered b{};
    b.result = kvParseGetExifPropBufferWithReplace(host.stream(), d, nullptr, nullptr, list.list(),
                                                   &b.out);
    EXPECT_EQ(host.data(), file);
    EXPECT_EQ(+host.lastOpenMode(), KVL_OPEN_READ);
    EXPECT_FALSE(host.isOpen());
    if (b.out.block != nullptr) {
        const auto *block = static_cast<const uint8_t *>(b.out.block);
        // tiffSize counts from the TIFF header, so the six bytes of the Exif identifier before it
        // are added.
        b.payload.assign(block, block + b.out.tiffSize + 6);
    }
    return b;
}

} // namespace

TEST(ExifPropBufferWithReplace, ShorterThumbnailShortensTheBlockThatItEnds) {
    const Bytes oldThumbnail(300, 0x33), newThumbnail(200, 0x44);
    for (bool bigEndian : {false, true}) {
        const CameraTags tags = fixtures::replaceCameraTags();
        Records list;
        // Id 5 carries the thumbnail. The old one is the last thing in the block, so the new one
        // can take its place and the block can end 100 bytes earlier.
        list.add(5, newThumbnail).add(12, u16s({100}));
        Buffered b = exifBufferOf(fixtures::cameraJpeg(tags, bigEndian, {}, oldThumbnail), list);
        ASSERT_EQ(b.result, 0u);
        CameraTags expected = tags;
        expected.set(TagArea::Exif, shorts(34855, {100})).setWord(TagArea::MakerNote, 4, 2, 160);
        const Bytes payload =
            fixtures::app1Payload(fixtures::cameraTiffData(expected, bigEndian, {}, newThumbnail));
        EXPECT_EQ(b.payload, payload);
        EXPECT_EQ(b.payload.size() + 100,
                  fixtures::app1Payload(fixtures::cameraTiffData(tags, bigEndian, {}, oldThumbnail))
                      .size());
        // The Exif segment starts right behind the two bytes of SOI.
        EXPECT_EQ(+b.out.fileOffset, 2u);
        EXPECT_EQ(+b.out.bigEndian, bigEndian ? 1u : 0u);
        EXPECT_EQ(b.out.tiffHeader, static_cast<uint8_t *>(b.out.block) + 6);
        kvParseFreeExifBuffer(&b.out);
    }
}

namespace {

// The thumbnail and the Model an Exif reader independent of the kit,
// libexif, finds in an APP1 payload.
struct LibexifView {
    Bytes thumbnail;
    std::string model;
};
LibexifView readWithLibexif(const Bytes &payload) {
    ExifData *d = exif_data_new();
    // By default libexif adjusts the loaded tags to the Exif specification. Switching that off
    // lets the test see the block as it was written.
    exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(d, payload.data(), unsigned(payload.size()));
    LibexifView v;
    if (d->data != nullptr) v.thumbnail.assign(d->data, d->data + d->size);
    // The entry belongs to the ExifData, so its text is copied before the unref below. strnlen is
    // needed because the stored value may fill its area without a closing zero.
    if (ExifEntry *e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_MODEL))
        v.model.assign(reinterpret_cast<const char *>(e->data),
                       strnlen(reinterpret_cast<const char *>(e->data), e->size));
    exif_data_unref(d);
    return v;
}

Bytes jpegOfPayload(const Bytes &payload) {
    return fixtures::JpegBuilder().soi().app(1, payload).frame(0xC0, 64, 48).eoi().bytes();
}

} // namespace

// Cameras keep data or padding behind IFD1's thumbnail: the new thumbnail
// goes to the block's end, at an even offset, and tags 513 and 514 point at
// it; the old bytes stay where they were.
TEST(ExifPropBufferWithReplace, ThumbnailThatDataFollowsIsAppended) {
    const Bytes newThumbnail(200, 0x44);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        const CameraTags tags = fixtures::replaceCameraTags();
        Bytes payload =
            fixtures::app1Payload(fixtures::cameraTiffData(tags, bigEndian, {}, Bytes(300, 0x33)));
        // With bytes behind the thumbnail it no longer ends the block, so it can't be replaced in
        // place as in the test before.
        payload.resize(payload.size() + 11, 0xEE); // data behind the thumbnail
        Records list;
        list.add(5, newThumbnail);
        Buffered b = exifBufferOf(jpegOfPayload(payload), list);
        ASSERT_EQ(b.result, 0u);
        const size_t tiffSize = payload.size() - 6;
        // The even offset counts from the TIFF header: for a tiffSize of 1001 one padding byte
        // follows and the thumbnail starts at 6 + 1001 + 1 = 1008 in the payload.
        const size_t at = 6 + tiffSize + (tiffSize & 1);
        ASSERT_EQ(b.payload.size(), at + newThumbnail.size());
        EXPECT_EQ(Bytes(b.payload.begin() + long(at), b.payload.end()), newThumbnail);
        size_t changed = 0; // the values of tags 513 and 514
        // Compares the old payload's range only, so padding and the new thumbnail are left out.
        // Two 32-bit values, an offset and a length, can differ in at most eight bytes.
        for (size_t i = 0; i < payload.size(); ++i) changed += b.payload[i] != payload[i];
        EXPECT_LE(changed, 8u);
        EXPECT_EQ(readWithLibexif(b.payload).thumbnail, newThumbnail);
        kvParseFreeExifBuffer(&b.out);
    }
}

TEST(ExifPropBufferWithReplace, ABlockBeyondOneApp1IsRefused) {
    const CameraTags tags = fixtures::replaceCameraTags();
    Bytes payload =
        fixtures::app1Payload(fixtures::cameraTiffData(tags, false, {}, Bytes(300, 0x33)));
    // Adds at least one byte behind the thumbnail, so that the new one is appended, and makes the
    // size even. Then no padding byte is needed and room is exact: a size of 5000 becomes 5002,
    // one of 5001 also 5002.
    payload.resize(payload.size() + (payload.size() % 2 == 0 ? 2 : 1), 0); // even, data behind
    // A segment's 16-bit length counts its own two bytes, so the payload can have 65535 - 2 =
    // 65533 bytes.
    const size_t room = 65533 - payload.size(); // what one APP1 payload still holds
    const struct {
        size_t thumbnail;
        kvlResult result;
    } cases[] = {{room, 0}, {room + 1, 0x04000007}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thumbnail);
        Records list;
        list.add(5, Bytes(c.thumbnail, 0x44));
        Buffered b = exifBufferOf(jpegOfPayload(payload), list);
        EXPECT_EQ(b.result, c.result);
        // The larger thumbnail passes the limit by one byte. The call then returns no block, so
        // the copied payload is empty.
        EXPECT_EQ(b.payload.size(), c.result == 0 ? 65533u : 0u);
        kvParseFreeExifBuffer(&b.out);
    }
    // Without a new thumbnail the block is copied as it is.
    Records none;
    Buffered b = exifBufferOf(jpegOfPayload(payload), none);
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(b.payload, payload);
    kvParseFreeExifBuffer(&b.out);
}

// A description holds at most 31 characters of a model name: where they
// begin a longer name the file holds, the file's name stays whole.
TEST(ExifPropBufferWithReplace, AModelNameTheDescriptionHoldsCutStaysWhole) {
    const std::string longName = "Kivra Omega 1X Mark II Pro Super Zoom";
    const struct {
        std::string file, description, expected;
    } cases[] = {
        {longName, longName.substr(0, 31), longName},
        {longName.substr(0, 32), longName.substr(0, 31), longName.substr(0, 32)},
        {longName, "Kivra Omega 1X Mark II Pro Supr", "Kivra Omega 1X Mark II Pro Supr"},
        {longName, "Kivra Omega", "Kivra Omega"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " / " + c.description);
        CameraTags tags = fixtures::replaceCameraTags();
        // The area of 48 bytes holds the longest name, 37 characters, with its closing zero.
        tags.set(TagArea::Ifd0, fixtures::asciiArea(272, c.file, 48));
        PixmapInfo d = description();
        // Clears the name set by description(), because the memcpy below copies no closing zero.
        std::memset(d.model, 0, sizeof d.model);
        std::memcpy(d.model, c.description.data(), c.description.size());
        Records none;
        Buffered b = exifBufferOf(fixtures::cameraJpeg(tags, false), none, &d);
        ASSERT_EQ(b.result, 0u);
        EXPECT_EQ(readWithLibexif(b.payload).model, c.expected);
        kvParseFreeExifBuffer(&b.out);
    }
}

TEST(ExifPropBufferWithReplace, DescriptionAndSizeOfTheNewImage) {
    const CameraTags tags = fixtures::replaceCameraTags();
    const PixmapInfo d = description();
    Records none;
    Buffered b = exifBufferOf(fixtures::cameraJpegTr2(tags, true), none, &d);
    ASSERT_EQ(b.result, 0u);
    CameraTags expected = tags;
    expected.set(TagArea::Ifd0, fixtures::asciiArea(272, "Tavex Q7", 32));
    expected.set(TagArea::Interop, shorts(4097, {1024})).set(TagArea::Interop, shorts(4098, {768}));
    // The block is meant for a new image, so the description's size is used here and not the 64 x
    // 48 of the source's frame.
    expected.set(TagArea::Exif, shorts(40962, {1024})).set(TagArea::Exif, longs(40963, {768}));
    for (TagArea a : {TagArea::Ifd0, TagArea::Ifd1})
        expected.set(a, rational(282, 300, 1)).set(a, rational(283, 350, 1));
    const Bytes jpeg = fixtures::cameraJpegTr2(expected, true);
    // The APP1 payload follows SOI, the marker and the length field, two bytes each.
    const Bytes payload(jpeg.begin() + 6, jpeg.begin() + 6 + long(b.payload.size()));
    EXPECT_EQ(b.payload, payload);
    kvParseFreeExifBuffer(&b.out);
}

TEST(ExifPropBufferWithReplace, OnlyJpegsWithAnExifBlock) {
    Records none;
    // A TIFF has Exif tags but no APP1 block to copy, which gives its own result code, different
    // from the one for a null stream or a null output buffer.
    Buffered b = exifBufferOf(fixtures::cameraTiff(fixtures::replaceCameraTags(), false), none);
    EXPECT_EQ(b.result, 0x0400002Cu);
    EXPECT_EQ(b.out.block, nullptr);
    kvlExifBuffer out{};
    EXPECT_EQ(
        kvParseGetExifPropBufferWithReplace(nullptr, nullptr, nullptr, nullptr, nullptr, &out),
        0x04000060u);
    testing_support::HostStream host(fixtures::cameraJpeg(fixtures::replaceCameraTags(), false));
    EXPECT_EQ(kvParseGetExifPropBufferWithReplace(host.stream(), nullptr, nullptr, nullptr, nullptr,
                                                  nullptr),
              0x04000060u);
}

} // namespace exif_replace_tests
