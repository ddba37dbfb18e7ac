// The property records of Exif-family files: their order and lengths, the
// values prepared for them, where the sequence goes on after a failed
// write, the ICC profile and IIM block, record 256, the AF points, and the
// colour-space decision and ICC locator over Exif files.
#include "exifBranchTestSupport.h"
#include "exifbranch/exifBranch.h"
#include "icc/iccProfile.h"
#include "probe/containerProbe.h"
#include "trailerFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace exif_properties_tests {

using namespace kv::parse;
using heap_branch_test::dispatchFile;

using namespace exif_branch_test;
using fixtures::CameraIfd;
using testing_support::Call;
using testing_support::HostStream;

namespace {

using IdLength = std::pair<uint16_t, size_t>;

// Keeps the order and any repeated ids, so one comparison with a golden list checks sequence,
// duplicates and lengths together. Payload contents are left to the tests that look up single
// records.
std::vector<IdLength> idsAndLengths(const std::vector<fixtures::DecodedRecord> &records) {
    std::vector<IdLength> out;
    for (const auto &r : records) out.emplace_back(r.id, r.payload.size());
    return out;
}

// n counts from 0 among the records of that id. It goes down only when the id matches, because the
// left side of && is tested first, so nth(p, PROP_MAKE, 1) is the second such record. The pointer
// refers into p.records, so p must outlive it.
const fixtures::DecodedRecord *nth(const ExifParsed &p, uint16_t id, int n) {
    for (const auto &r : p.records)
        if (r.id == id && n-- == 0) return &r;
    // Reached when the id occurs n times or fewer. Callers that dereference the result directly
    // rely on an earlier check of the whole sequence.
    return nullptr;
}

// The only record of an id carries the payload; an empty payload expects none.
void expectPayload(const ExifParsed &p, uint16_t id, const Bytes &payload) {
    const auto *r = p.find(id);
    if (payload.empty()) {
        EXPECT_EQ(r, nullptr) << "record " << id;
    } else {
        // A fatal assertion leaves only this helper, not the test that called it. The null check
        // therefore guards the next line, while the caller still goes on to its next expectation.
        ASSERT_NE(r, nullptr) << "record " << id;
        EXPECT_EQ(r->payload, payload) << "record " << id;
    }
}

TiffEntry longs(uint16_t tag, std::vector<uint32_t> v) {
    return fixtures::wordsEntry(tag, kLong, std::move(v));
}

// Two areas of 10 by 10 on a 96 by 64 image: one at the centre and in focus, one at (-10, 5) and
// not. The left edge of the first is 0 - 5 + 48 = 43, which the stored-geometry test expects.
Bytes afGeometry() {
    uint16_t sizes[4] = {96, 64, 96, 64};
    return fixtures::afGeometryArray({{0, 0, true}, {-10, 5, false}}, sizes, 10, 10);
}

// A camera whose maker note holds every tag that makes a record.
ExifCameraSpec goldenSpec() {
    // The values are chosen so that each expected result can be told from its neighbours. For
    // example, element 25 of tag 1 is 10 and element 1 of tag 2 is 1600, giving 1600 x 32 / 10 =
    // 5120. Changing an array's length here changes a record length in the golden lists, so both
    // must be edited together.
    ExifCameraSpec s;
    s.icc = Bytes(300, 0x1C);
    s.iim = fixtures::iimBlock("golden");
    s.userComment = "golden comment";
    // The two focal-plane resolutions are rationals, given as flat numerator and denominator
    // pairs: {4000, 1} is a single value. The unit follows as a short, and both come back in the
    // PROP_FOCAL record.
    s.exifEntries = {fixtures::wordsEntry(41486, kRational, {4000, 1}),
                     fixtures::wordsEntry(41487, kRational, {4000, 1}), shorts(41488, {2})};
    s.makerNoteEntries = {
        sizedShorts(1, 46, {{2, 10}, {3, 7}, {4, 3}, {5, 1}, {6, 2}, {23, 8}, {25, 10}}),
        shorts(2, {0, 1600, 8192, 6144}),
        shorts(3, {0, 0, 5, 6}),
        sizedShorts(4, 33, {{2, 160}, {9, 3}, {24, 24}}),
        shorts(5, {1, 2, 3, 4, 5, 6}),
        fixtures::asciiEntry(6, "JPEG IMAGE"),
        fixtures::asciiEntry(7, "Firmware Version 1.0.0"),
        longs(8, {1000123}),
        fixtures::asciiEntry(9, "Sample Owner"),
        shorts(0x0F, std::vector<uint32_t>(20, 0x0F)),
        longs(0x10, {0x80000E01u}),
        fixtures::bytesEntry(0x12, kShort, afGeometry()),
        shorts(0x13, {1, 2, 3, 4}),
        longs(0x15, {21}),
        longs(0x16, {90}),
        shorts(0x19, {1}),
        longs(0x80, {0x80}),
        longs(0x81, {0x81}),
        longs(0x83, {0}),
        shorts(0x90, {1, 2}),
        shorts(0x91, {1, 2, 3}),
        sizedShorts(0x93, 16, {{3, 1}, {9, 9}}),
        fixtures::bytesEntry(0x94, kUndefined, {0, 0x04, 0, 0, 0, 0, 0, 0, 0}),
        sizedShorts(0xA0, 14, {{10, 2}, {12, 3}, {13, 4}}),
        shorts(0xAA, {1, 2}),
        shorts(0xAE, {1, 2}),
        shorts(0xB0, {1, 2, 3, 4}),
        shorts(0xB4, {1}),
        shorts(0xB5, {1, 2, 3, 4, 5}),
        shorts(0xE0, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
        shorts(0x4003, {20, 0, 0, 0, 0x44, 0x55, 2, 0, 0, 0}),
    };
    return s;
}

// The golden TR2: no 0x4003 table and no rotation, the raw file's arrays,
// and the profile and IIM in IFD0.
ExifCameraSpec goldenTr2Spec() {
    ExifCameraSpec s = goldenSpec();
    s.icc.clear();
    s.iim.clear();
    // The profile is 200 bytes here and 300 in the JPEG, so the length of record 262 tells the two
    // sources apart. The segment fields are cleared above because a TR2 carries both blocks as
    // IFD0 tags.
    s.ifd0Entries = {fixtures::bytesEntry(33723, 1, fixtures::iimBlock("golden")),
                     fixtures::bytesEntry(34675, kUndefined, Bytes(200, 0x1C))};
    // Without the 0x4003 table the records 69 and the derived 133 at the head of the sequence
    // disappear. Without tag 0x16 record 131 goes too, which is why kGoldenTr2 lacks all three.
    dropEntry(s.makerNoteEntries, 0x4003);
    dropEntry(s.makerNoteEntries, 0x16);
    // These three arrays make the records 67, 68 and 70 of the TR2 list. Their lengths are two
    // bytes an element: 4, 2 and 3 elements give 8, 4 and 6 bytes.
    s.makerNoteEntries.push_back(shorts(0x4001, {1, 2, 3, 4}));
    s.makerNoteEntries.push_back(shorts(0x4002, {1, 2}));
    s.makerNoteEntries.push_back(shorts(0x4004, {1, 2, 3}));
    return s;
}

// The records the maker-note writer makes of the golden camera, in order.
const std::vector<IdLength> kMakerNoteRecords = {
    {2, 4},  {3, 12}, {4, 8},   {8, 26},  {6, 4},   {16, 2},  {23, 4},  {22, 6},  {17, 2}, {7, 6},
    {9, 2},  {15, 2}, {18, 2},  {10, 18}, {19, 2},  {20, 6},  {21, 2},  {24, 14}, {25, 2}, {26, 4},
    {43, 2}, {44, 2}, {145, 2}, {146, 2}, {147, 2}, {150, 2}, {151, 2}, {13, 32}, {12, 2}};

// Parts are appended in the order given and nothing is sorted or merged, since an id such as 128
// or 133 legitimately occurs more than once in a sequence.
std::vector<IdLength> join(std::initializer_list<std::vector<IdLength>> parts) {
    std::vector<IdLength> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Must stay below kMakerNoteRecords: both are initialised at run time in order of definition, and
// a list defined earlier would copy a vector that is still empty. The groups follow the points
// where writing can resume after a failure. Record 153 is a 20-byte header and 45 entries of 28
// bytes, 1280 in all.
const std::vector<IdLength> kGoldenJpeg = join({
    {{69, 20}, {133, 2}},
    kMakerNoteRecords,
    {{27, 4}, {28, 4}, {30, 6}, {32, 32}, {33, 9}, {34, 28}, {39, 8}},
    {{45, 8}, {46, 8}, {49, 8}, {51, 4}, {57, 2}, {128, 10}},
    {{58, 4},
     {59, 8},
     {60, 4},
     {128, 10},
     {130, 4},
     {131, 4},
     {132, 4},
     {133, 2},
     {134, 10},
     {135, 28},
     {140, 2},
     {64, 4},
     {144, 4}},
    {{153, 20 + 45 * 28}, {256, 2}, {261, 2}, {262, 300}, {263, 18}, {265, 2}, {266, 2}},
    {{65, 4}, {66, 18}, {148, 2}, {149, 2}},
});

// Differs from the JPEG list at both ends and in the middle: it starts straight with the
// maker-note records, has no 131, repeats 133 after 144, and carries 67, 68 and 70 near the end.
const std::vector<IdLength> kGoldenTr2 = join({
    kMakerNoteRecords,
    {{27, 4}, {28, 4}, {30, 6}, {32, 32}, {33, 9}, {34, 28}, {39, 8}},
    {{45, 8}, {46, 8}, {49, 8}, {51, 4}, {57, 2}, {128, 10}},
    {{58, 4},
     {59, 8},
     {60, 4},
     {128, 10},
     {130, 4},
     {132, 4},
     {133, 2},
     {134, 10},
     {135, 28},
     {140, 2},
     {64, 4},
     {144, 4},
     {133, 2}},
    {{153, 20 + 45 * 28}, {256, 2}, {261, 2}, {262, 200}, {263, 18}, {265, 2}, {266, 2}},
    {{65, 4}, {66, 18}, {67, 8}, {68, 4}, {70, 6}, {148, 2}, {149, 2}},
});

} // namespace

TEST(ExifProperties, GoldenRecordSequenceOfAnExifJpeg) {
    for (bool bigEndian : {false, true}) {
        // Both byte orders must give identical payloads. Expected bytes such as {1, 0, 2, 0} are
        // little-endian in either case, so an MM file shows whether the values were converted on
        // the way.
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec = goldenSpec();
        spec.bigEndian = bigEndian;
        const ExifParsed p = parseExif(jpegOf(spec));
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(idsAndLengths(p.records), kGoldenJpeg);

        // Byte 12 of the record is element 6 of the 0x4003 table, which goldenSpec sets to 2. The
        // 133 record checked next takes its value from this table.
        EXPECT_EQ(p.find(PROP_MN4003)->u16(12), 2);
        EXPECT_EQ(p.records[1].u16(), 2); // 133 derived from the 0x4003 table
        EXPECT_EQ(p.find(PROP_MN1_5)->payload, (Bytes{1, 0, 2, 0})); // MN1[5], MN4[9] - 1
        EXPECT_EQ(p.find(PROP_MN0002)->u16(2), 5120);                // 1600 / MN1[25] x 32
        EXPECT_EQ(p.find(PROP_FOCAL)->u32(8), 4000u);
        EXPECT_EQ(p.find(PROP_FOCAL)->u16(24), 2);
        EXPECT_EQ(p.find(PROP_ORIENTATION)->i32(), 90);
        EXPECT_EQ(p.find(PROP_MN1_3)->u16(), 7);
        EXPECT_EQ(p.find(PROP_MN1_4)->u16(), 3);
        EXPECT_EQ(p.find(PROP_MN4_16)->u16(), 1); // MN93[3] marks it
        EXPECT_EQ(p.find(PROP_ISO)->u16(), 200);
        EXPECT_EQ(p.find(PROP_EXPOSURE_TIME)->u32(4), 250u);
        // The leading word is the string's length with its terminating zero: "Tavex" gives 6, and
        // 4 + 6 makes the 10 bytes listed for record 128. The make is the second record of this
        // id, hence index 1.
        EXPECT_EQ(nth(p, PROP_MAKE, 1)->payload, (Bytes{6, 0, 0, 0, 'T', 'a', 'v', 'e', 'x', 0}));
        EXPECT_EQ(p.find(PROP_MN0010)->u32(), 0x80000E01u);
        EXPECT_EQ(p.find(PROP_ROTATION)->u32(), 90u); // the file's own, nothing derived
        EXPECT_EQ(nth(p, PROP_MN00B4, 1)->u16(), 1);  // the file's 0xB4 follows the derived value
        // Elements 2 and 3 of tag 3 are 5 and 6. The earlier element ends up in the high half of
        // the word.
        EXPECT_EQ(p.find(PROP_MN3_2)->u32(), 0x00050006u);
        EXPECT_EQ(p.find(PROP_256)->u16(), 0);
        EXPECT_EQ(p.find(PROP_COLOR_SPACE_CHOICE)->u16(), 2); // model 0x80000E01 takes the camera's
        EXPECT_EQ(p.find(PROP_ICC_PROFILE)->payload, spec.icc);
        EXPECT_EQ(p.find(PROP_IIM)->payload, spec.iim);
        EXPECT_EQ(p.find(PROP_265)->u16(), 0);
        EXPECT_EQ(p.find(PROP_266)->u16(), 3);
        EXPECT_EQ(p.find(PROP_MN00A0_12)->u16(), 3);
        EXPECT_EQ(p.find(PROP_MN00A0_13)->u16(), 4);
        // AF points of the built-in layout: slot 2 is point 0, in focus.
        const auto *af = p.find(PROP_AF_POINTS);
        EXPECT_EQ(af->u32(4), 2463u);
        // Entries start at byte 20 and are 28 bytes apart, so a field f of entry i lies at 20 + 28
        // * i + f. The focus flag is at f = 8: the checks below read it for entry 0 and, with 28
        // more, for entry 1.
        EXPECT_EQ(af->u32(16), 45u);
        EXPECT_EQ(af->u32(20 + 8), 1u);
        EXPECT_EQ(af->i32(20 + 12), 792);
        EXPECT_EQ(af->i32(20 + 20), 421);
        EXPECT_EQ(af->u32(20 + 28 + 8), 0u);
        ASSERT_EQ(p.comments.size(), 1u);
        // The header is the 8-byte character code and a 4-byte text length; "golden comment" adds
        // 14 characters.
        EXPECT_EQ(p.comments[0].payload.size(), 12u + 14);
    }
}

TEST(ExifProperties, GoldenRecordSequenceOfATr2File) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        ExifCameraSpec spec = goldenTr2Spec();
        spec.bigEndian = bigEndian;
        const ExifParsed p = parseExif(fixtures::tr2CameraFile(spec).bytes);
        ASSERT_EQ(p.result, 0u);
        EXPECT_EQ(idsAndLengths(p.records), kGoldenTr2);
        // Without a derived value the file's 0xB4 comes twice; a TR2 without
        // tag 0x16 has no rotation; the camera's colour space decides.
        EXPECT_EQ(nth(p, PROP_MN00B4, 1)->payload, nth(p, PROP_MN00B4, 0)->payload);
        // The TR2 has no 0x4003 table, so the choice is the 1 stored in tag 0xB4. The JPEG with
        // the same camera model gets 2.
        EXPECT_EQ(p.find(PROP_COLOR_SPACE_CHOICE)->u16(), 1);
        EXPECT_EQ(p.find(PROP_ICC_PROFILE)->payload, Bytes(200, 0x1C));
        EXPECT_EQ(p.find(PROP_MN4002)->payload, (Bytes{1, 0, 2, 0}));
    }
}

TEST(ExifProperties, FailedWritesGoOnWhereTheSequenceAllows) {
    // The same bytes serve each case, so the records written without a failure are exactly
    // kGoldenJpeg. That lets the cases name their positions as indexes into that list.
    const Bytes file = jpegOf(goldenSpec());
    // The occurrence is counted from 0, as in nth. An id that is missing marks the test as failed
    // and yields index 0, so the lambda still returns a usable index. Both return statements must
    // have type size_t, because the return type is deduced.
    auto indexOf = [](uint16_t id, int occurrence) {
        for (size_t i = 0; i < kGoldenJpeg.size(); ++i)
            if (kGoldenJpeg[i].first == id && occurrence-- == 0) return i;
        ADD_FAILURE() << "no record " << id;
        return size_t{0};
    };
    // Records before failing are kept, and those from failing up to but not including resume are
    // lost. When 27 fails, 28 is lost with it and writing goes on at 30; when 153 fails, nothing
    // else is lost.
    struct Case {
        const char *name;
        size_t failing;
        size_t resume;        // index of the next record written; the end for none
        bool b4Again = false; // without a derived 133 the file's 0xB4 comes once more after 144
    };
    const size_t end = kGoldenJpeg.size();
    const Case cases[] = {
        {"69: no derived 133", indexOf(69, 0), indexOf(2, 0), true},
        {"maker-note records: on with the Exif records", indexOf(2, 0), indexOf(45, 0)},
        {"27: on with the arrays", indexOf(27, 0), indexOf(30, 0)},
        {"an array: on with the Exif records", indexOf(30, 0), indexOf(45, 0)},
        {"Exif records: on with the make", indexOf(45, 0), indexOf(128, 1)},
        {"make: on with the AF points", indexOf(128, 1), indexOf(153, 0)},
        {"AF points: the next record", indexOf(153, 0), indexOf(256, 0)},
        {"262: the next record", indexOf(262, 0), indexOf(263, 0)},
        {"266: nothing more", indexOf(266, 0), end},
        {"65: nothing more", indexOf(65, 0), end},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(file), stream2, stream3;
        // Calls are counted from 1 and list indexes from 0, hence the + 1. This relies on one
        // write call for each record: if a record were written in two pieces, the failure would
        // hit a different record than the case names.
        stream3.failCall(Call::Write, int(c.failing) + 1, 0x5A5A);
        const kvlResult result =
            dispatchFile(host.stream(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         stream2.stream(), stream3.stream(), nullptr, nullptr, nullptr);
        // The first failure is reported, also when later writes succeed, and
        // the comment is not written after it.
        EXPECT_EQ(result, 0x5A5Au);
        // The property stream has to be closed even though a write on it failed. The comment
        // stream must have received nothing.
        EXPECT_FALSE(stream3.isOpen());
        EXPECT_TRUE(stream2.data().empty());
        std::vector<IdLength> expected(kGoldenJpeg.begin(), kGoldenJpeg.begin() + long(c.failing));
        expected.insert(expected.end(), kGoldenJpeg.begin() + long(c.resume), kGoldenJpeg.end());
        if (c.b4Again) {
            // Record 144 lies in the part after the resume point, so it is found here. The extra
            // 133 goes directly behind it, the same place it has in kGoldenTr2. The iterator must
            // not be used after the insert, which may move the vector's storage.
            const auto at = std::find(expected.begin(), expected.end(), IdLength{144, 4});
            expected.insert(at + 1, IdLength{133, 2});
        }
        EXPECT_EQ(idsAndLengths(fixtures::decodeRecords(stream3.data())), expected);
    }
    // A failed close of either property stream is the result.
    for (int which : {2, 3}) {
        HostStream host(file), stream2, stream3;
        (which == 2 ? stream2 : stream3).failCall(Call::Close, 1, 0x6B6B);
        EXPECT_EQ(dispatchFile(host.stream(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               stream2.stream(), stream3.stream(), nullptr, nullptr, nullptr),
                  0x6B6Bu);
        // The properties are written and closed before the comment is written. A failed close of
        // stream3 therefore leaves stream2 empty, while a failed close of stream2 comes after its
        // data has arrived.
        EXPECT_EQ(stream2.data().empty(), which == 3);
    }
}

TEST(ExifProperties, RotationFromTheShotValues) {
    struct Case {
        const char *name;
        bool tr2;
        uint32_t modelId;
        std::map<uint32_t, uint16_t> mn4;
        std::optional<uint32_t> degrees;
    };
    // A stored value v stands for v x 90 degrees, with v from 0 to 3. The first two rows share the
    // same array: element 1 is 2, giving 180, and the high byte of element 12 is 3, giving 270, so
    // reading the wrong element for a model shows up. The value 4 yields no record at all.
    const Case cases[] = {
        {"special model: element 1", false, 0x80000E01u, {{1, 2}, {12, 0x0300}}, 180},
        {"other model: high byte of element 12", false, 0x00001234u, {{1, 2}, {12, 0x0300}}, 270},
        {"a value beyond 3", false, 0x80000E01u, {{1, 4}}, std::nullopt},
        {"TR2 files derive nothing", true, 0x80000E01u, {{1, 2}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExifCameraSpec spec;
        setEntry(spec.makerNoteEntries, sizedShorts(4, 33, c.mn4));
        setEntry(spec.makerNoteEntries, longs(0x10, {c.modelId}));
        const ExifParsed p = parseExif(c.tr2 ? fixtures::tr2CameraFile(spec).bytes : jpegOf(spec));
        ASSERT_EQ(p.result, 0u);
        const auto *rotation = p.find(PROP_ROTATION);
        // Compares presence first, so a missing record and an unwanted one are both failures, and
        // the dereferences below happen only when both sides exist.
        ASSERT_EQ(rotation != nullptr, c.degrees.has_value());
        if (rotation) {
            EXPECT_EQ(rotation->u32(), *c.degrees);
        }
    }
}

TEST(ExifProperties, ProfileAndIimOfAJpeg) {
    // The segment and tag versions differ in content, and the profiles also in length, so an
    // expected payload identifies the source it came from.
    const Bytes profile(40, 0x11), tagProfile(24, 0x22);
    const Bytes iim = fixtures::iimBlock("segment"), tagIim = fixtures::iimBlock("tag");
    struct Case {
        const char *name;
        std::vector<fixtures::AppSegment> segments;
        bool tags;
        Bytes icc, iim; // expected payloads, empty for no record
    };
    Bytes otherResource = fixtures::iimApp13Payload(iim);
    otherResource[19] = 0x06; // resource 0x0406
    Bytes pastEnd = fixtures::iimApp13Payload(iim);
    // Byte 24 is the third of the four big-endian length bytes, worth 256 each. Setting it to 0x7F
    // makes the length at least 127 x 256 = 32512, while the resource id stays valid.
    pastEnd[24] = 0x7F; // an IIM length beyond the file
    // The rows separate two outcomes. A segment that does not qualify, such as a partial chunk or
    // another resource, falls back to the tag. One that qualifies but has nothing usable, such as
    // an empty profile or an IIM length past the end, gives no record, even though the tag is
    // there.
    const Case cases[] = {
        {"segments",
         {{2, fixtures::iccApp2Payload(profile)}, {13, fixtures::iimApp13Payload(iim)}},
         true,
         profile,
         iim},
        {"chunk 1 of 2: the tag",
         {{2, fixtures::iccApp2Payload(profile, 1, 2)}},
         true,
         tagProfile,
         tagIim},
        {"last APP2 is no profile: the tag",
         {{2, fixtures::iccApp2Payload(profile)}, {2, Bytes(20, 'x')}},
         true,
         tagProfile,
         tagIim},
        {"no segments, no tags", {}, false, {}, {}},
        {"empty profile: none, not the tag", {{2, fixtures::iccApp2Payload({})}}, true, {}, tagIim},
        {"another resource: the tag", {{13, otherResource}}, true, tagProfile, tagIim},
        {"IIM beyond the file: none", {{13, pastEnd}}, true, tagProfile, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraIfd camera;
        if (c.tags)
            camera.extra = {fixtures::bytesEntry(33723, 1, tagIim),
                            fixtures::bytesEntry(34675, kUndefined, tagProfile)};
        camera.exifEntries = {shorts(40962, {64}), shorts(40963, {48})};
        fixtures::JpegOptions options;
        options.jfif = false;
        options.appSegments = {
            {1,
             fixtures::app1Payload(fixtures::buildTiff(fixtures::cameraIfd(camera), true).bytes)}};
        // The case's segments follow the Exif APP1, and their order matters: with two APP2
        // segments, the last one decides whether the tag is used.
        options.appSegments.insert(options.appSegments.end(), c.segments.begin(), c.segments.end());
        const ExifParsed p = parseExif(fixtures::makeJpeg(options));
        ASSERT_EQ(p.result, 0u);
        expectPayload(p, PROP_ICC_PROFILE, c.icc);
        expectPayload(p, PROP_IIM, c.iim);
    }
}

TEST(ExifProperties, Record256ReadsTheBytesTheMakerNotePointsAt) {
    struct Case {
        uint32_t modelId;
        uint32_t second;
        uint16_t expected;
    };
    // The second word that counts depends on the model: 1 gives a result of 1 for the first model
    // and 2 does not, while 2 does for 0x80000E55. The last row shows a model for which 2 gives 0.
    const Case cases[] = {
        {0x80000E31u, 1, 1}, {0x80000E31u, 2, 0}, {0x80000E55u, 2, 1}, {0x80000E01u, 2, 0}};
    for (bool bigEndian : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.modelId) + (bigEndian ? " MM" : " II"));
            // The words are written in the file's own byte order, so the expected result is the
            // same for II and MM.
            fixtures::ByteWriter words(bigEndian);
            words.u32(0xFFFFFFFFu).u32(c.second);
            // TR2: the offset counts from the start of the file; the bytes
            // follow the file.
            ExifCameraSpec spec;
            spec.bigEndian = bigEndian;
            setEntry(spec.makerNoteEntries, longs(0x10, {c.modelId}));
            // A placeholder is needed because the offset must equal the finished file's size. A
            // single LONG is stored inside its TIFF entry, so replacing 0 with the real size does
            // not change the length measured on the next line.
            setEntry(spec.makerNoteEntries, longs(0x83, {0}));
            const auto size = uint32_t(fixtures::tr2CameraFile(spec).bytes.size());
            setEntry(spec.makerNoteEntries, longs(0x83, {size}));
            Bytes tr2 = fixtures::tr2CameraFile(spec).bytes;
            tr2.insert(tr2.end(), words.bytes().begin(), words.bytes().end());
            EXPECT_EQ(parseExif(tr2).find(PROP_256)->u16(), c.expected);

            // JPEG: the offset counts from the Exif TIFF header.
            CameraIfd camera = fixtures::cameraIfdOf(spec);
            camera.extra.push_back(
                fixtures::bytesEntry(0xC000, kUndefined, words.bytes(), "bytes"));
            // The TIFF is built once to learn where the labelled bytes land, then again with that
            // offset in tag 0x83. Since the value sits inside its entry, the second build keeps
            // the same layout and the offset stays right.
            setEntry(camera.makerNoteEntries,
                     longs(0x83,
                           {fixtures::buildTiff(fixtures::cameraIfd(camera), bigEndian)["bytes"]}));
            const ExifParsed jpeg = parseExif(markerJpeg(
                fixtures::buildTiff(fixtures::cameraIfd(camera), bigEndian).bytes, 96, 64));
            EXPECT_EQ(jpeg.find(PROP_256)->u16(), c.expected);
        }
    }
    // Bytes that cannot be read give 0.
    ExifCameraSpec spec;
    // An offset far beyond the end of this small JPEG; the record is still written, with value 0.
    setEntry(spec.makerNoteEntries, longs(0x83, {0x7FFFFFF0u}));
    EXPECT_EQ(parseExif(jpegOf(spec)).find(PROP_256)->u16(), 0);

    const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
    // The function is called directly to cover what files do not reach easily. Its second argument
    // selects big-endian reading: the bytes 2, 0, 0, 0 are 2 when it is 0. Seven bytes are too few
    // for two words, and a first word other than 0xFFFFFFFF gives 0.
    EXPECT_EQ(kvParseProp256Value(0x80000E66u, 0, bytes, 8), 1);
    EXPECT_EQ(kvParseProp256Value(0x80000E78u, 0, bytes, 8), 1);
    EXPECT_EQ(kvParseProp256Value(0x80000E79u, 1, bytes, 8), 0); // read big-endian: 0x02000000
    EXPECT_EQ(kvParseProp256Value(0x80000E79u, 0, bytes, 7), 0);
    const uint8_t notAll[8] = {0xFF, 0xFF, 0xFF, 0xFE, 2, 0, 0, 0};
    EXPECT_EQ(kvParseProp256Value(0x80000E79u, 0, notAll, 8), 0);
}

TEST(ExifProperties, UserCommentNeedsMoreThanItsCode) {
    ExifCameraSpec spec;
    spec.userComment = "x";
    ExifParsed p = parseExif(jpegOf(spec));
    ASSERT_EQ(p.comments.size(), 1u);
    EXPECT_EQ(p.comments[0].payload, (Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 1, 0, 0, 0, 'x'}));
    spec.userComment.clear();
    // The entry is given by hand because the text field is now empty. It holds just the 8-byte
    // code, so no comment is written, but the other property records must still appear.
    spec.exifEntries = {
        fixtures::bytesEntry(37510, kUndefined, {'A', 'S', 'C', 'I', 'I', 0, 0, 0})};
    p = parseExif(jpegOf(spec));
    EXPECT_TRUE(p.comments.empty());
    EXPECT_FALSE(p.records.empty());
}

TEST(ExifProperties, AfPointsFromTheStoredGeometry) {
    // A model with the top bit set but no built-in layout stores its areas.
    ExifCameraSpec spec;
    setEntry(spec.makerNoteEntries, longs(0x10, {0x80000E66u}));
    setEntry(spec.makerNoteEntries, fixtures::bytesEntry(0x94, kUndefined, {0, 0xFF}));
    setEntry(spec.makerNoteEntries, fixtures::bytesEntry(0x12, kShort, afGeometry()));
    const ExifParsed p = parseExif(jpegOf(spec));
    ASSERT_EQ(p.result, 0u);
    const auto *af = p.find(PROP_AF_POINTS);
    ASSERT_NE(af, nullptr);
    // 96 - 1: the record holds the last coordinate and not the width.
    EXPECT_EQ(af->u32(4), 95u); // the array's own image size
    EXPECT_EQ(af->u32(16), 2u);
    EXPECT_EQ(af->u32(20 + 8), 1u);
    EXPECT_EQ(af->i32(20 + 12), 43); // 0 - 10 / 2 + 96 / 2
    // The same array of a model without the top bit: no list.
    setEntry(spec.makerNoteEntries, longs(0x10, {0x00001234u}));
    EXPECT_EQ(parseExif(jpegOf(spec)).find(PROP_AF_POINTS), nullptr);
}

// ---------------------------------------------------------------------------
// The colour-space decision and the ICC locator over Exif files.

namespace {

// A helper that returns a value cannot use ASSERT macros, so a failed call is recorded and 0 or
// whatever was stored is returned. The host is declared before the probe because the probe reads
// through its stream and has to be destroyed first.
uint16_t decide(const Bytes &file, uint16_t rawFirst, uint16_t strict) {
    HostStream host(file);
    ProbedFile probed(host.stream());
    uint16_t space = 0;
    EXPECT_EQ(
        toResult(kvParseDecideColorSpace(probed, kvlColorSpaceFromFile, rawFirst, strict, &space)),
        0u);
    return space;
}

// The white point (0.313, 0.329) and the primaries (0.64, 0.33), (0.21, 0.71) and (0.15, 0.06) of
// Adobe RGB. Each pair of words is one rational, so the entries hold 2 and 6 values.
std::vector<TiffEntry> adobeTags() {
    return {fixtures::wordsEntry(318, kRational, {313, 1000, 329, 1000}),
            fixtures::wordsEntry(319, kRational,
                                 {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100})};
}

} // namespace

TEST(ExifColorSpace, ExifJpegsDecideByTheirTags) {
    struct Case {
        const char *name;
        uint16_t colorSpace;
        bool signature;
        std::string version;
        uint16_t strict, lenient;
    };
    // An uncalibrated file is Adobe RGB under the strict rule only if the tags and version 0221
    // are both present; dropping either gives 0xFFFF. The lenient rule accepts the uncalibrated
    // value alone. A value such as 7 is rejected by both, whatever the other tags say.
    const Case cases[] = {
        {"sRGB", 1, false, "0221", 1, 1},
        {"uncalibrated with the Adobe RGB tags", 0xFFFF, true, "0221", 2, 2},
        {"uncalibrated, another Exif version", 0xFFFF, true, "0230", 0xFFFF, 2},
        {"uncalibrated without them", 0xFFFF, false, "0221", 0xFFFF, 2},
        {"another value", 7, true, "0221", 0xFFFF, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraIfd camera;
        // Another make without a maker note keeps camera-specific colour values out of the
        // decision, leaving the standard tags to decide.
        camera.make = "Other";
        camera.makerNote = false;
        if (c.signature) camera.extra = adobeTags();
        camera.exifEntries = {
            shorts(40961, {c.colorSpace}),
            fixtures::bytesEntry(36864, kUndefined, Bytes(c.version.begin(), c.version.end()))};
        // A gamma of 22 / 10 = 2.2 completes the Adobe RGB signature.
        if (c.signature)
            camera.exifEntries.push_back(fixtures::wordsEntry(42240, kRational, {22, 10}));
        const Bytes jpeg =
            markerJpeg(fixtures::buildTiff(fixtures::cameraIfd(camera), false).bytes, 64, 48);
        EXPECT_EQ(decide(jpeg, 1, 1), c.strict);
        EXPECT_EQ(decide(jpeg, 0, 0), c.lenient);
        // The property record follows the strict decision, so a lenient 2 must not appear there.
        EXPECT_EQ(parseExif(jpeg).find(PROP_COLOR_SPACE_CHOICE)->u16(), c.strict);
    }
}

TEST(ExifColorSpace, RawFilesAndTheirDevelopmentParameters) {
    // A TR2 whose camera says sRGB (0xB4 = 1) and whose development
    // parameters, in the optional-data trailer, say Adobe RGB.
    ExifCameraSpec spec;
    spec.makerNoteEntries.push_back(shorts(0xB4, {1}));
    std::vector<uint32_t> develop(20, 0);
    // Each word takes four bytes, so element 15 starts at 15 x 4 = 60.
    develop[15] = 2; // the i32 at byte 60
    fixtures::TrailerOptions trailer;
    trailer.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords(develop), std::nullopt}})};
    const Bytes tr2 = fixtures::withTrailer(fixtures::tr2CameraFile(spec).bytes, trailer);
    // With both flags at 0 the development parameters win; with both at 1 the camera's own value
    // does. The two calls share one file, so the flags alone make the difference.
    EXPECT_EQ(decide(tr2, 0, 0), 2);
    EXPECT_EQ(decide(tr2, 1, 1), 1);
    // A negative value counts as none.
    develop[15] = uint32_t(-2);
    trailer.blocks = {
        fixtures::recordBlock({{1, fixtures::bigEndianWords(develop), std::nullopt}})};
    EXPECT_EQ(decide(fixtures::withTrailer(fixtures::tr2CameraFile(spec).bytes, trailer), 0, 0), 1);

    // An Exif TIFF of raw data (shot mode 4) of the maker: raw rules.
    CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 4);
    camera.exifEntries = {shorts(40961, {0xFFFF})};
    EXPECT_EQ(decide(fixtures::buildTiff(fixtures::cameraIfd(camera), true).bytes, 1, 1), 2);
    // The same file with another shot mode is no longer treated as raw, so the uncalibrated value
    // gives 0xFFFF instead of 2.
    camera.shot = fixtures::shotValues(92, 1);
    EXPECT_EQ(decide(fixtures::buildTiff(fixtures::cameraIfd(camera), true).bytes, 1, 1), 0xFFFF);
    camera.exifEntries.clear();
    camera.shot = fixtures::shotValues(92, 4);
    EXPECT_EQ(decide(fixtures::buildTiff(fixtures::cameraIfd(camera), true).bytes, 1, 1),
              1); // the maker's file
}

TEST(ExifColorSpace, JpegProfileLocation) {
    const Bytes profile(50, 0x33);
    struct Case {
        const char *name;
        std::vector<fixtures::AppSegment> segments;
        bool found;
    };
    // Here the first APP2 decides: a foreign one in front hides a valid profile behind it.
    // Segments with other markers are passed over. The property records differ in this, since
    // there a foreign APP2 in last place sends the lookup to the tag.
    const Case cases[] = {
        {"chunk 1 of 1", {{2, fixtures::iccApp2Payload(profile)}}, true},
        {"after other segments",
         {{4, Bytes(2000, 1)}, {2, fixtures::iccApp2Payload(profile)}},
         true},
        {"another APP2 first",
         {{2, Bytes(20, 'x')}, {2, fixtures::iccApp2Payload(profile)}},
         false},
        {"chunk 1 of 2", {{2, fixtures::iccApp2Payload(profile, 1, 2)}}, false},
        {"none", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::JpegOptions options;
        options.jfif = false;
        options.appSegments = {{1, fixtures::exifPayload()}};
        options.appSegments.insert(options.appSegments.end(), c.segments.begin(), c.segments.end());
        const Bytes jpeg = fixtures::makeJpeg(options);
        HostStream host(jpeg);
        ProbedFile probed(host.stream());
        uint32_t position = 0, length = 0;
        Container type = Container::None;
        const kvlResult result = toResult(kvParseLocateIcc(probed, &position, &length, &type));
        // The container type is reported even when no profile is found, so it is checked before
        // the result.
        EXPECT_EQ(type, Container::ExifJpeg);
        EXPECT_EQ(result, c.found ? 0u : 0x04000050u);
        if (c.found) {
            // The position counts from the start of the file and points past the segment's header,
            // so the slice must equal the bare profile.
            EXPECT_EQ(Bytes(jpeg.begin() + position, jpeg.begin() + position + length), profile);
        }
    }
    // A profile after the frame header is not searched for; a host's error is returned.
    const Bytes late = fixtures::JpegBuilder()
                           .soi()
                           .app(1, fixtures::exifPayload())
                           .frame(0xC0, 8, 8)
                           .app(2, fixtures::iccApp2Payload(profile))
                           .eoi()
                           .bytes();
    HostStream host(late);
    ProbedFile probed(host.stream());
    // Neither value needs a start value, because both calls below fail and only their results are
    // looked at. The null last argument shows that a caller may leave out the container type.
    uint32_t position, length;
    EXPECT_EQ(toResult(kvParseLocateIcc(probed, &position, &length, nullptr)), 0x04000050u);
    HostStream failing(fixtures::makeJpeg({}));
    // The third read fails, so the search is already under way. The host's own code must come back
    // and not the one for a missing profile.
    failing.failCall(Call::Read, 3, 0x3131);
    ProbedFile probedFailing(failing.stream());
    EXPECT_EQ(toResult(kvParseLocateIcc(probedFailing, &position, &length, nullptr)), 0x3131u);
}

} // namespace exif_properties_tests
