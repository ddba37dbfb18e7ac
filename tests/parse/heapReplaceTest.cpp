// Property replacement in heap files. Every expected file is built by the
// heap fixture writers from the changed record values: a replacement must
// give exactly that file, byte for byte.
#include "replace/heapReplace.h"

#include "heapBranchTestSupport.h"
#include "replace/replaceValue.h"
#include "replaceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace heap_replace_tests {

using namespace kv::parse;

using fixtures::HeapFileSpec;
using fixtures::HeapRecord;
using namespace replace_test;

namespace {

// The number of the value appears in the trace text of the tests: 0 is Trw, 1 is Jpeg and 2 is
// Tiff.
enum class HeapContainer { Trw, Jpeg, Tiff };

// A heap file holding every record the rewrite changes.
HeapFileSpec fullSpec() {
    HeapFileSpec s;
    s.model = "Kivra Solo C";
    s.fileNumber = 1001234;
    s.owner = "Owner name";
    s.imageType = "Fine JPEG";
    // The equal length means that the new comment fills the record to its last character, with
    // nothing cut and nothing of the old text left over. The cases with longer and shorter text
    // cover the rest.
    s.comment = "A comment of the camera"; // 23 characters, as its replacement
    s.firmware = "Firmware 1.0";
    s.firmwareInfo = {HeapRecord::u32(0x180B, {0x1234})};
    s.top = {HeapRecord::u16(0x1026, {1, 2, 3})};
    // The record 0x1010 has to stay last in this list: one of the cases below takes it away with
    // pop_back() to get a file without it.
    s.shooting = {HeapRecord::u32(0x1805, {0}), HeapRecord::u32(0x1813, {0}),
                  HeapRecord::u32(0x1818, {0, 0, 0}), HeapRecord::u16(0x1010, {1, 2})};
    // Order and numbers here are used further down. One case erases the element at index 3, which
    // has to be 0x102D. Word 25 of 0x102D is 10, the unit in which the focal length 1600 of 0x1029
    // is stored, and the expected focal values are worked out from both.
    s.camera = {HeapRecord::u16(0x1029, {0, 1600, 0, 0}),
                HeapRecord::u16(0x1027, {1, 2, 3, 4, 5, 6}),
                fixtures::makerArrayRecord(0x102A, 30, {{2, 96}, {9, 4}}),
                fixtures::makerArrayRecord(0x102D, 46, {{25, 10}}),
                HeapRecord::u16(0x1033, std::vector<uint16_t>(16, 7)),
                HeapRecord::u32(0x1834, {0x80000E66}),
                HeapRecord::u16(0x1038, {1, 2}),
                HeapRecord::u16(0x1039, {3, 4}),
                HeapRecord::u32(0x183B, {5}),
                HeapRecord::u32(0x183E, {0}),
                HeapRecord::u16(0x1081, {1, 2, 3, 4}),
                HeapRecord::bytes(0x0085, {1, 2, 3, 4, 5, 6}),
                HeapRecord::u16(0x1086, {1, 2, 3, 4}),
                HeapRecord::u16(0x108E, {5, 6}),
                HeapRecord::u16(0x10AE, {1}),
                HeapRecord::u16(0x10B4, {2}),
                HeapRecord::u16(0x10B5, {1, 2, 3, 4, 5}),
                HeapRecord::u16(0x1028, {9, 9, 9, 9})};
    return s;
}

Bytes heapFileOf(HeapContainer c, const HeapFileSpec &spec, bool bigEndian) {
    // The source file and the expected file both come through this function, so two results can
    // differ only by what the specs, the container or the byte order differ in.
    const std::vector<HeapRecord> records = fixtures::heapFileRecords(spec);
    switch (c) {
    case HeapContainer::Trw: return fixtures::trwFile(records, bigEndian);
    case HeapContainer::Jpeg: {
        fixtures::HeapJpegOptions options;
        options.bigEndian = bigEndian;
        return fixtures::heapJpegFile(records, options);
    }
    default: {
        fixtures::HeapTiffOptions options;
        options.bigEndian = bigEndian;
        return fixtures::heapTiff(records, options).bytes;
    }
    }
}

// The record with the tag in a list of records (sub-heaps searched too).
HeapRecord &recordOf(std::vector<HeapRecord> &records, uint16_t tag) {
    // The first record with the tag wins, and it is returned by reference so that callers edit the
    // spec itself. An absent tag throws, which stops a test that would otherwise compare against a
    // change that was never made.
    for (HeapRecord &r : records)
        if (r.tag == tag) return r;
    throw std::out_of_range("no such record");
}
void setValue(std::vector<HeapRecord> &records, uint16_t tag, size_t k, uint32_t v) {
    // The bounds check of at() keeps an expected value from growing a record: a word index past
    // the end throws instead.
    recordOf(records, tag).values.at(k) = v;
}

PixmapInfo description() {
    PixmapInfo d{};
    // One character shorter than the "Kivra Solo C" of fullSpec(), so the expected record needs an
    // extra zero to keep its 12 characters.
    std::strcpy(d.model, "Kivra Duo X");
    d.fileType = 1;
    d.bitsPerSample = 12;
    d.bitsPerPixel = 36;
    d.colour = 1;
    d.width = 4000;
    d.height = 3000;
    // Deliberately unequal to width over height (4000 / 3000 is about 1.33), so the expected 1.5
    // shows that the value is taken over and not worked out from the size.
    d.aspect = 1.5f;
    return d;
}

kvlCaptureInfo capture() {
    kvlCaptureInfo c{};
    // The file holds this time with the zone offset of the spec added. The first test parses the
    // result again and expects exactly this number back.
    c.captureTime = 1200000000;
    c.fileNumber = 1009999;
    // Owner and image type have the same lengths as the texts they replace, 10 and 9 characters.
    std::strcpy(c.ownerName, "New owner!");
    std::strcpy(c.imageType, "RAW JPEG!");
    return c;
}

kvlExposureInfo exposure() {
    // These values are written twice: as floats in the records of the shooting list, and in steps
    // of 1/32 in the words of 0x102A. All of them are exact in 1/32 steps, for example 6.5 x 32 =
    // 208 and -0.5 x 32 = -16, stored as 0xFFF0.
    kvlExposureInfo e{};
    e.aperture = 5.0f;
    e.shutter = 6.5f;
    e.exposureBias = -0.5f;
    e.flashLevel = 1.25f;
    e.timerValue = 10;
    e.modeFlag = 1;
    return e;
}

// The list, information records and what they change in a heap file.
Records fullList() {
    Records list;
    // The first word of ids 10 and 24 is a length in bytes that counts itself. A length of 6
    // leaves two values, so id 10 writes 31 and 32, and the 33 behind them must not reach the
    // file. Id 144 packs two words into one number: 0x00050006 becomes the words 5 and 6.
    list.add(1, text("Replaced camera comment"))
        .add(2, u16s({7, 8}))
        .add(3, u16s({11, 12, 13, 14, 15, 16}))
        .add(6, u16s({21, 22}))
        .add(7, cat({u32s({90}), u16s({0})}))
        .add(10, u16s({6, 31, 32, 33}))
        .add(12, u16s({125}))
        .add(16, u16s({41}))
        .add(20, u16s({50, 60, 20}))
        .add(22, cat({u16s({3}), f32(0.5f)}))
        .add(23, f32(-1.0f))
        .add(24, u16s({6, 71, 72}))
        .add(29, u16s({1, 1, 1, 1}))
        .add(33, {9, 9, 9})
        .add(58, u32s({0x80000E67}))
        .add(131, u32s({270}))
        .add(133, u16s({4}))
        .add(144, u32s({0x00050006}));
    return list;
}

// fullSpec after fullList, description(), capture() and exposure().
HeapFileSpec fullSpecReplaced() {
    // Starting from fullSpec() means that whatever is not set below is expected to survive the
    // replacement unchanged.
    HeapFileSpec s = fullSpec();
    s.comment = "Replaced camera comment";
    // Only the middle word changes; the words 0 and 2 of this record belong to ids 15 and 9, which
    // fullList() does not carry.
    setValue(s.top, 0x1026, 1, 1);      // mode flag 1
    setValue(s.shooting, 0x1010, 0, 7); // id 2
    setValue(s.shooting, 0x1010, 1, 8);
    setValue(s.shooting, 0x1805, 0, 10); // timer
    setValue(s.shooting, 0x1813, 0, fixtures::floatBits(1.25f));
    // The order in the record is exposure bias, shutter, aperture, which differs from the order of
    // the fields in kvlExposureInfo.
    recordOf(s.shooting, 0x1818).values = {fixtures::floatBits(-0.5f), fixtures::floatBits(6.5f),
                                           fixtures::floatBits(5.0f)};
    recordOf(s.camera, 0x1027).values = {11, 12, 13, 14, 15, 16};
    // The two loops list word index and new value. Floats appear in 1/32 steps: 0.5 of id 22 is
    // 16, and -1.0 of id 23 is -32, or 0xFFE0 as a 16-bit word. The speed 125 of id 12 becomes the
    // code 170, see the speed cases in the table below.
    std::vector<HeapRecord> &c = s.camera;
    // 0x102A: id 6 (7, 8), id 12 (2), id 16 (14), id 22 (16, 17), id 23 (15),
    // exposure (4, 5, 6, 13).
    for (auto [k, v] : std::vector<std::pair<size_t, uint32_t>>{{7, 21},
                                                                {8, 22},
                                                                {2, 170},
                                                                {14, 41},
                                                                {16, 3},
                                                                {17, 16},
                                                                {15, 0xFFE0},
                                                                {4, 160},
                                                                {5, 208},
                                                                {6, 0xFFF0},
                                                                {13, 40}})
        setValue(c, 0x102A, k, v);
    // 0x102D: id 10 (10, 11), id 20 (23, 24, 25), id 24 (32, 33).
    for (auto [k, v] : std::vector<std::pair<size_t, uint32_t>>{
             {10, 31}, {11, 32}, {23, 50}, {24, 60}, {25, 20}, {32, 71}, {33, 72}})
        setValue(c, 0x102D, k, v);
    // Focal fix-up after id 20: round(1600 / 10) x 20.
    setValue(c, 0x1029, 1, 3200);
    recordOf(c, 0x1081).values = {1, 1, 1, 1};
    // The payload of id 33 has three bytes and the record six. The last three keep their old
    // values, and the record does not shrink.
    recordOf(c, 0x0085).raw = {9, 9, 9, 4, 5, 6};
    recordOf(c, 0x1834).values = {0x80000E67};
    recordOf(c, 0x183E).values = {270};
    recordOf(c, 0x10B4).values = {4};
    // Id 144 fills the last two words, the high half of its number first; the two 9s in front
    // stay.
    recordOf(c, 0x1028).values = {9, 9, 5, 6};
    // The description: the model after the make (the record ends in two
    // zeros), the image record.
    s.model = std::string("Kivra Duo X\0", 12);
    // The image record is filled from two sources: the size, aspect and depths come from
    // description(), while the rotation comes from id 7 of the list.
    s.image->width = 4000;
    s.image->height = 3000;
    s.image->aspect = 1.5f;
    s.image->rotation = 90; // id 7
    s.image->componentDepth = 12;
    s.image->colourDepth = 36;
    s.image->colourWord = 1;
    // The capture information.
    s.captureSeconds = uint32_t(1200000000 + s.zoneOffset);
    // The remaining fields of capture() are expected unconverted, unlike the capture time above.
    s.fileNumber = 1009999;
    s.owner = "New owner!";
    s.imageType = "RAW JPEG!";
    return s;
}

} // namespace

// Runs one full replacement over six files, three containers in two byte orders. Each result is
// checked twice: against a file built from the new values, and by parsing it again, which would
// also notice a mistake shared by the fixture writer and the comparison.
TEST(ReplaceHeapFile, EveryContainerInBothByteOrdersBecomesTheFileOfTheNewValues) {
    heap_branch_test::pinUtc();
    const PixmapInfo d = description();
    const kvlCaptureInfo c = capture();
    const kvlExposureInfo e = exposure();
    Records list = fullList();
    for (HeapContainer container : {HeapContainer::Trw, HeapContainer::Jpeg, HeapContainer::Tiff}) {
        for (bool bigEndian : {false, true}) {
            // The trace names the failing run, for example "1 MM" for the JPEG container in
            // big-endian order.
            SCOPED_TRACE(std::to_string(int(container)) + (bigEndian ? " MM" : " II"));
            HeapFileSpec original = fullSpec();
            HeapFileSpec expected = fullSpecReplaced();
            const Bytes file = heapFileOf(container, original, bigEndian);
            const Replaced r = replace(file, list, {&d, nullptr, &c, &e});
            // A failed call ends the whole test here, since comparing the file after it would only
            // add noise.
            ASSERT_EQ(r.result, 0u);
            EXPECT_FALSE(r.leftOpen);
            // Comparing the whole file also proves that the bytes around the heap and the records
            // not named in the list stayed as they were.
            EXPECT_EQ(r.file, heapFileOf(container, expected, bigEndian));

            // Parsing the file again gives the new values.
            const heap_branch_test::Parsed p = heap_branch_test::parse(r.file);
            ASSERT_EQ(p.result, 0u);
            EXPECT_EQ(heap_branch_test::text(p.capture.ownerName, 32), "New owner!");
            EXPECT_EQ(heap_branch_test::text(p.capture.imageType, 32), "RAW JPEG!");
            // The unary plus makes a temporary copy of the number, so the macro binds its
            // reference to that copy and not to the field inside the structure.
            EXPECT_EQ(+p.capture.fileNumber, 1009999u);
            EXPECT_EQ(+p.capture.captureTime, 1200000000);
            EXPECT_EQ(+p.exposure.aperture, 5.0f);
            EXPECT_EQ(+p.exposure.timerValue, 10u);
            EXPECT_EQ(heap_branch_test::text(p.image.model, 32), "Kivra Duo X");
        }
    }
}

namespace {

// One row of the table below. The test applies "original" to fullSpec(), copies the outcome, and
// applies "expected" to the copy, so "expected" describes only what the replacement adds. A null
// function in either place means no change, and an empty exposure leaves that input unset.
struct HeapCase {
    const char *name;
    std::function<void(Records &)> list;
    std::function<void(HeapFileSpec &)> original; // changes to fullSpec()
    std::function<void(HeapFileSpec &)> expected; // what the replacement changes
    std::optional<kvlExposureInfo> exposure;
};

// The speed codes grow by 32 for each doubling: 100 gives 160 and 200 gives 192. For 125 that is
// 160 + 10.3, cut to 170. Exact arithmetic would give 160 + 7 x 32 = 384 for 12800; the expected
// 383 pins the result of the float scale, so a more exact formula would break this row.
const HeapCase kHeapCases[] = {
    {"NothingGivenChangesNothing", [](Records &) {}, nullptr, nullptr, std::nullopt},
    {"DevelopParametersHaveNoPlaceInHeapFiles", [](Records &l) { l.add(71, Bytes(8336, 0x5A)); },
     nullptr, nullptr, std::nullopt},
    {"MirroredOrientationIsNotKept",
     [](Records &l) {
         // The same 90 degrees as in fullList(), but with the second field 1 instead of 0. That
         // alone makes the whole property go unwritten, the angle included.
         l.add(7, cat({u32s({90}), u16s({1})}));
     },
     nullptr, nullptr, std::nullopt},
    {"IsoSpeedBecomesItsCode", [](Records &l) { l.add(12, u16s({100})); }, nullptr,
     [](HeapFileSpec &s) { setValue(s.camera, 0x102A, 2, 160); }, std::nullopt},
    {"IsoCodeUsesTheFloatScale", [](Records &l) { l.add(12, u16s({12800})); }, nullptr,
     [](HeapFileSpec &s) { setValue(s.camera, 0x102A, 2, 383); }, std::nullopt},
    {"LongTextIsCutAndEndsInZero",
     [](Records &l) { l.add(1, text("A much longer comment than the record holds")); }, nullptr,
     [](HeapFileSpec &s) { s.comment = "A much longer comment t"; }, std::nullopt},
    {"TextLengthIsBoundByThePayload",
     [](Records &l) {
         // The payload claims 1000 characters and holds far fewer. Only "Short" is copied, over
         // the first five characters, and the old text goes on behind it: "Shortment of the
         // camera".
         l.add(11, cat({Bytes(8, 0), u32s({1000}), text("Short")}));
     },
     nullptr, [](HeapFileSpec &s) { s.comment.replace(0, 5, "Short"); }, std::nullopt},
    {"ValuesThatMeanNoneAreNotWritten", [](Records &) {}, nullptr, nullptr, noExposure()},
    {"ArraysEndAtTheirRecord",
     [](Records &l) {
         // Id 10 offers eight values from word 10 on, but a record of 12 words has room for two.
         // Id 6 would go to words 7 and 8 of a record with six words and is dropped whole. Id 12
         // sits in word 2, still fits, and so shows that the short record is not skipped
         // altogether.
         l.add(19, u16s({1}))
             .add(43, u16s({2}))
             .add(44, u16s({3}))
             .add(10, u16s({18, 1, 2, 3, 4, 5, 6, 7, 8}))
             .add(6, u16s({4, 5}))
             .add(12, u16s({200}));
     },
     [](HeapFileSpec &s) {
         // The last argument makes each array claim more than its record holds, so the size of the
         // record has to be the limit here.
         recordOf(s.camera, 0x102D) = fixtures::makerArrayRecord(0x102D, 12, {}, 200);
         recordOf(s.camera, 0x102A) = fixtures::makerArrayRecord(0x102A, 6, {}, 0xFFFF);
     },
     [](HeapFileSpec &s) {
         setValue(s.camera, 0x102D, 10, 1);
         setValue(s.camera, 0x102D, 11, 2);
         setValue(s.camera, 0x102A, 2, 192);
     },
     std::nullopt},
    {"ArraysEndAtTheirClaim", [](Records &l) { l.add(43, u16s({2})).add(18, u16s({9})); },
     [](HeapFileSpec &s) {
         // The reverse of the case before: the record has 46 words but its array claims only 20.
         // Id 18 in word 7 lies within the claim and is written, while id 43 lies outside and
         // changes nothing.
         recordOf(s.camera, 0x102D) = fixtures::makerArrayRecord(0x102D, 46, {}, 20);
     },
     [](HeapFileSpec &s) { setValue(s.camera, 0x102D, 7, 9); }, std::nullopt},
    {"ShortPayloadsWriteNothingTheyDoNotHold",
     [](Records &l) {
         // Ids 22, 20, 144 and 7 each carry less than in fullList() and are dropped whole, without
         // a partial write. Id 10 is an array, so it is treated by element: its length of 18 bytes
         // promises eight values, one is there, and that one is written.
         l.add(22, u16s({1}))
             .add(20, cat({u16s({1}), u16s({2})}))
             .add(144, u16s({3}))
             .add(7, u32s({180}))
             .add(10, cat({u16s({18}), u16s({77})}));
     },
     nullptr, [](HeapFileSpec &s) { setValue(s.camera, 0x102D, 10, 77); }, std::nullopt},
    {"FocalLengthGoesBackToTheFilesUnits",
     [](Records &l) {
         // The payload counts in steps of 1/32, so 1600 is 50. Times the unit of 10 from word 25
         // of 0x102D, this gives 500 for the file.
         l.add(4, u16s({0, 1600, 0, 0}));
     },
     nullptr, [](HeapFileSpec &s) { setValue(s.camera, 0x1029, 1, (1600 >> 5) * 10); },
     std::nullopt},
    {"Id2WithoutItsRecordGoesToTheArrays",
     [](Records &l) {
         // With the record 0x1010 gone, the two values are split over both arrays.
         l.add(2, u16s({3, 5}));
     },
     [](HeapFileSpec &s) { s.shooting.pop_back(); },
     [](HeapFileSpec &s) {
         // The first value is stored as it is, but the second is converted on the way: 5 is
         // expected as 6.
         setValue(s.camera, 0x102D, 5, 3);
         setValue(s.camera, 0x102A, 9, 6);
     },
     std::nullopt},
    {"Ids9And15WithRecord1026", [](Records &l) { l.add(9, u16s({4})).add(15, u16s({6})); }, nullptr,
     [](HeapFileSpec &s) {
         // Id 9 prefers the record 0x1026, while id 15 goes to the array even though 0x1026 is
         // there. The last case shows id 15 falling back to that record once the array is missing.
         setValue(s.top, 0x1026, 2, 4);
         setValue(s.camera, 0x102D, 4, 6);
     },
     std::nullopt},
    {"Ids9And15AndModeFallBack", [](Records &l) { l.add(9, u16s({4})); },
     [](HeapFileSpec &s) { s.top.clear(); },
     [](HeapFileSpec &s) {
         // Without 0x1026 both id 9 and the mode flag move to the array, where the flag 0 is
         // written as 2.
         setValue(s.camera, 0x102D, 3, 4);
         setValue(s.camera, 0x102D, 1, 2);
     },
     [] {
         // Starting from noExposure() leaves the mode flag as the only exposure value to be
         // written, so the other exposure records must stay the same.
         kvlExposureInfo e = noExposure();
         e.modeFlag = 0;
         return e;
     }()},
    {"Id15WithoutArrayGoesToRecord1026", [](Records &l) { l.add(15, u16s({6})); },
     [](HeapFileSpec &s) { s.camera.erase(s.camera.begin() + 3); }, // 0x102D
     [](HeapFileSpec &s) { setValue(s.top, 0x1026, 0, 6); }, std::nullopt},
};

} // namespace

TEST(ReplaceHeapFile, WhatEachPropertyChanges) {
    for (const HeapCase &c : kHeapCases) {
        for (HeapContainer container :
             {HeapContainer::Trw, HeapContainer::Jpeg, HeapContainer::Tiff}) {
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(container)) +
                             (bigEndian ? " MM" : " II"));
                HeapFileSpec original = fullSpec();
                if (c.original) c.original(original);
                // The copy has to be taken after the change to the original; otherwise the
                // expected file would lack the records that the case removed or rebuilt.
                HeapFileSpec expected = original;
                if (c.expected) c.expected(expected);
                Records list;
                c.list(list);
                Inputs in;
                // The pointer leads into the static table, so it stays valid for the whole call.
                if (c.exposure) in.exposure = &*c.exposure;
                const Replaced r = replace(heapFileOf(container, original, bigEndian), list, in);
                EXPECT_EQ(r.result, 0u);
                EXPECT_EQ(r.file, heapFileOf(container, expected, bigEndian));
            }
        }
    }
}

// Having nothing to replace is not an error and not a shortcut: the heap is still read, rebuilt
// and written, and the result has to equal the source. The stream is used directly here in order
// to count the calls.
TEST(ReplaceHeapFile, NullListAndArgumentsRewriteTheHeapUnchanged) {
    const Bytes file = heapFileOf(HeapContainer::Trw, fullSpec(), false);
    testing_support::HostStream host(file);
    EXPECT_EQ(KVParseReplaceProperties(host.stream(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(host.data(), file);
    EXPECT_EQ(host.calls(testing_support::Call::Write), 1); // the heap, written back whole
    EXPECT_EQ(+host.lastOpenMode(), KVL_OPEN_READWRITE);
    EXPECT_FALSE(host.isOpen());
}

// The error must be found before the first write, because the heap is replaced in place and a
// later failure would leave a half-changed file. The stream has to be closed on this path too.
TEST(ReplaceHeapFile, DamagedRecordTableLeavesTheFileUntouched) {
    HeapFileSpec spec = fullSpec();
    // A record of the camera sub-heap reaching past the sub-heap's data area.
    spec.camera.push_back(HeapRecord::u16(0x1003, {1}).withEntry(4000, 0));
    const Bytes file = heapFileOf(HeapContainer::Trw, spec, false);
    Records list;
    // A valid change that would normally alter the file, so unchanged bytes can only come from the
    // refusal.
    list.add(12, u16s({100}));
    const Replaced r = replace(file, list);
    EXPECT_EQ(r.result, 0x0400002Du);
    EXPECT_EQ(r.file, file);
    EXPECT_FALSE(r.leftOpen);
}

// The lookup returns pointers into the heap instead of copies. The heap must be byte for byte the
// same afterwards in both orders, and values are left in the byte order of the file.
TEST(GetHeapRecordEntryPtr, FindsRecordsInPlaceAndLeavesTheHeapAsItWas) {
    for (bool bigEndian : {false, true}) {
        Bytes heap = fixtures::buildHeap(
            {HeapRecord::u32(0x1803, {7, 8}),
             HeapRecord::subHeap(0x2807, {HeapRecord::text(0x0810, "Owner"),
                                          HeapRecord::u16(0x4000 | 0x1004, {5})})},
            bigEndian);
        const Bytes before = heap;
        kvlHeapObject object{};
        object.heapStart = heap.data();
        object.heapLength = uint32_t(heap.size());
        object.bigEndian = bigEndian;
        // A request for a sub-heap is followed by the requests for its records and a 0 that ends
        // them. Index 3 closes the absent 0x3002, index 8 closes 0x2807, and index 9 closes the
        // outer list. The last entry, 0x9999, is there only to show where the walk stops.
        kvlHeapRequest list[] = {
            {0x1803, 1, nullptr, 0}, {0x3002, 1, nullptr, 0}, {0x1010, 1, nullptr, 0},
            {0, 1, nullptr, 0},      {0x2807, 1, nullptr, 0}, {0x0810, 1, nullptr, 0},
            {0x1004, 1, nullptr, 0}, {0x1005, 1, nullptr, 0}, {0, 1, nullptr, 0},
            {0, 1, nullptr, 0},      {0x9999, 1, nullptr, 0}};
        kvlHeapRequest *cursor = list;
        ASSERT_EQ(_GetHeapRecordEntryPtr(object, &cursor), 0u);
        // The cursor ends just behind the 0 that closes the outer list. This also shows that the
        // requests of an absent sub-heap are stepped over properly.
        EXPECT_EQ(cursor, list + 10);
        EXPECT_EQ(heap, before);
        // Values as stored, in place.
        ASSERT_EQ(+list[0].found, 1u);
        EXPECT_EQ(+list[0].size, 8u);
        const uint8_t *v = static_cast<const uint8_t *>(list[0].dest);
        ASSERT_TRUE(v >= heap.data() && v + 8 <= heap.data() + heap.size());
        // The 32-bit number 7 has its low byte last in big-endian order and first in little-endian
        // order, so this proves that the value was not converted.
        EXPECT_EQ(v[bigEndian ? 3 : 0], 7);
        EXPECT_EQ(+list[1].found, 0u); // an absent sub-heap and its records
        EXPECT_EQ(+list[2].found, 0u);
        EXPECT_EQ(+list[4].found, 1u);
        ASSERT_EQ(+list[5].found, 1u);
        EXPECT_EQ(std::string(static_cast<const char *>(list[5].dest)), "Owner");
        ASSERT_EQ(+list[6].found, 1u); // an inline record: its value in the entry
        // One 16-bit value was stored, but an inline record reports the full 8 bytes of its entry
        // that can hold data.
        EXPECT_EQ(+list[6].size, 8u);
        EXPECT_EQ(static_cast<const uint8_t *>(list[6].dest)[bigEndian ? 1 : 0], 5);
        // A record missing from a sub-heap that does exist is reported as not found, without an
        // error.
        EXPECT_EQ(+list[7].found, 0u);
    }
}

TEST(GetHeapRecordEntryPtr, RefusesDamagedTablesAndNullArguments) {
    fixtures::HeapShape shape;
    shape.trailer = 0xFFFFFFF0; // the table's offset beyond the heap
    Bytes bad = fixtures::buildHeap({HeapRecord::u32(0x1803, {7, 8})}, false, shape);
    kvlHeapRequest list[] = {{0x1803, 1, nullptr, 0}, {0, 1, nullptr, 0}};
    kvlHeapObject object{};
    object.heapStart = bad.data();
    object.heapLength = uint32_t(bad.size());
    kvlHeapRequest *cursor = list;
    EXPECT_EQ(_GetHeapRecordEntryPtr(object, &cursor), 0x6045u);
    // The offset of the table stands in the last four bytes, so with three there is nothing to
    // read it from.
    object.heapLength = 3; // shorter than a trailer
    EXPECT_EQ(_GetHeapRecordEntryPtr(object, &cursor), 0x6045u);
    // The heap is still damaged at this point, so the code for null arguments has to win over the
    // one for a bad table.
    EXPECT_EQ(_GetHeapRecordEntryPtr(object, nullptr), 0x6020u);
    object.heapStart = nullptr;
    EXPECT_EQ(_GetHeapRecordEntryPtr(object, &cursor), 0x6020u);
}

} // namespace heap_replace_tests
