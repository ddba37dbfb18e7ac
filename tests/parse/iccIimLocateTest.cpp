// Where a file's ICC profile and IIM block lie, and the colour-space
// decision of heap files and from gathered facts.
#include "heapFileFixtures.h"
#include "hostStream.h"
#include "icc/iccProfile.h"
#include "iim/iimLocate.h"
#include "probe/containerProbe.h"
#include "probeFixtures.h"
#include "propertyFixtures.h"
#include "publicNumbers.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <functional>

namespace icc_iim_locate_tests {

using namespace kv::parse;
using namespace testing_support::result;

using fixtures::Bytes;
using fixtures::HeapFileSpec;
using fixtures::HeapRecord;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The type starts at 0xEEEE, a value the tests never expect, so that Container::None written by a
// call can be told from a field left untouched.
struct Located {
    kvlResult result;
    uint32_t position = 0;
    uint32_t length = 0;
    Container type = static_cast<Container>(0xEEEE);
};

// The stream is declared before the ProbedFile that reads through it, so it is destroyed after it.
// Keep this order.
Located locateIcc(const Bytes &file) {
    HostStream host(file);
    ProbedFile probed(host.stream());
    Located l{};
    l.result = toResult(kvParseLocateIcc(probed, &l.position, &l.length, &l.type));
    return l;
}

Located locateIim(const Bytes &file) {
    HostStream host(file);
    ProbedFile probed(host.stream());
    Located l{};
    l.result = toResult(kvParseLocateIim(probed, &l.position, &l.length, &l.type));
    return l;
}

// The two 1s ask for the strict decision. An undecided colour space is a value and not a failure,
// so the status must be 0 either way. The result starts at 0, which no caller expects, so a call
// that writes nothing fails the test.
uint16_t decide(const Bytes &file, uint32_t space = kvlColorSpaceFromFile) {
    HostStream host(file);
    ProbedFile probed(host.stream());
    uint16_t decided = 0;
    EXPECT_EQ(toResult(kvParseDecideColorSpace(probed, space, 1, 1, &decided)), 0u);
    return decided;
}

Bytes heapTiffWith(const std::vector<fixtures::TiffEntry> &extra, bool bigEndian = false) {
    HeapFileSpec spec;
    spec.formatWord = 0x00030000;
    fixtures::HeapTiffOptions options;
    options.extra = extra;
    options.bigEndian = bigEndian;
    return fixtures::heapTiff(fixtures::heapFileRecords(spec), options).bytes;
}

} // namespace

TEST(IccIimLocate, TiffTagsOfTiffFiles) {
    const Bytes profile(40, 0x5A);
    const Bytes iim(12, 0x1C);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        // The options are built in place by the lambda. The labels "icc" and "iim" give the true
        // offsets, so the positions found are checked against where the fixture put the data, in
        // both byte orders.
        fixtures::TiffImage image =
            fixtures::heapTiff(fixtures::heapFileRecords(HeapFileSpec{}), [&] {
                fixtures::HeapTiffOptions o;
                o.bigEndian = bigEndian;
                o.extra = {fixtures::bytesEntry(34675, 7, profile, "icc"),
                           fixtures::bytesEntry(33723, 1, iim, "iim")};
                return o;
            }());
        const Located icc = locateIcc(image.bytes);
        EXPECT_EQ(icc.result, 0u);
        EXPECT_EQ(icc.position, image["icc"]);
        EXPECT_EQ(icc.length, 40u);
        EXPECT_EQ(icc.type, Container::TiffHeap);
        const Located found = locateIim(image.bytes);
        EXPECT_EQ(found.result, 0u);
        EXPECT_EQ(found.position, image["iim"]);
        EXPECT_EQ(found.length, 12u);
    }
    // Without the tags.
    EXPECT_EQ(locateIcc(heapTiffWith({})).result, kUnavailable);
    EXPECT_EQ(locateIim(heapTiffWith({})).result, kUnavailable);

    // A plain TIFF of the maker's older cameras holds IIM too.
    fixtures::CameraIfd old;
    // The model name decides here. With the final K the IIM block is found although the container
    // is None; without it the same layout ends in kCorrupt.
    old.model = "ORV M7700K";
    old.exifIfd = false;
    old.padding = 400;
    old.extra = {fixtures::bytesEntry(33723, 1, iim)};
    const Located plain = locateIim(fixtures::buildTiff(fixtures::cameraIfd(old), false).bytes);
    EXPECT_EQ(plain.result, 0u);
    EXPECT_EQ(plain.length, 12u);
    EXPECT_EQ(plain.type, Container::None);
    old.model = "ORV M7700";
    EXPECT_EQ(locateIim(fixtures::buildTiff(fixtures::cameraIfd(old), false).bytes).result,
              kCorrupt);
}

TEST(IccIimLocate, ContainersWithoutAPlace) {
    const Bytes trw = fixtures::trwFile(fixtures::heapFileRecords(HeapFileSpec{}));
    // The two lookups answer differently for a container that has no place for the block:
    // kUnavailable for ICC and kCorrupt for IIM. In the ICC export, kUnavailable is what lets the
    // colour space pick a profile instead.
    EXPECT_EQ(locateIcc(trw).result, kUnavailable);
    EXPECT_EQ(locateIim(trw).result, kCorrupt);
    const Bytes jpeg = fixtures::heapJpegFile(fixtures::heapFileRecords(HeapFileSpec{}));
    EXPECT_EQ(locateIcc(jpeg).result, kUnavailable);
    EXPECT_EQ(locateIim(jpeg).result, kCorrupt);
    // A file the probe does not know: its status.
    EXPECT_EQ(locateIcc(Bytes(64, 0x33)).result, 0x0400002Cu);
}

TEST(IccIimLocate, HostErrorsAreReturned) {
    const Bytes file = heapTiffWith({fixtures::bytesEntry(34675, 7, Bytes(40, 1))});
    // Fails the first, second and third read in turn, so both calls must need at least three reads
    // on this file. The host's own code 0x3131 has to come back unchanged and not be turned into a
    // library status.
    for (int nth = 1; nth <= 3; ++nth) {
        HostStream host(file);
        host.failCall(Call::Read, nth, 0x3131);
        ProbedFile probed(host.stream());
        uint32_t position, length;
        // The type pointer may be null when the caller does not need the container.
        EXPECT_EQ(toResult(kvParseLocateIcc(probed, &position, &length, nullptr)), 0x3131u);
        // The first stream has already used up its planned failure and its ProbedFile has been
        // read from, so the decision gets a fresh pair.
        HostStream again(file);
        again.failCall(Call::Read, nth, 0x3131);
        ProbedFile probedAgain(again.stream());
        uint16_t space = 0;
        EXPECT_EQ(toResult(kvParseDecideColorSpace(probedAgain, 0, 1, 1, &space)), 0x3131u);
        // The result is set even though the call fails, so a caller that ignores the status sees
        // an undecided colour space and not the 0 it started with.
        EXPECT_EQ(space, KVL_COLOR_SPACE_UNDECIDED);
        EXPECT_EQ(probedAgain.source.hostError(), 0x3131);
    }
}

TEST(ColorSpace, HeapFilesDecideByTheirCameraRecord) {
    struct Case {
        const char *name;
        bool raw;
        std::string make;
        std::optional<uint16_t> b4;
        uint16_t expected;
    };
    // 0x10B4 = 2 or 1 is taken as it is in both containers. Without a usable value, a TRW of the
    // maker falls back to 1, also for the value 7, while a JPEG heap or another maker's TRW stays
    // undecided. "Tavex" and "TAVEX Corp" both count as the maker.
    const Case cases[] = {
        {"TRW, 0x10B4 = 2", true, "Tavex", 2, 2},
        {"TRW, 0x10B4 = 1", true, "Tavex", 1, 1},
        {"TRW of the maker, no record", true, "TAVEX Corp", std::nullopt, 1},
        {"TRW of the maker, 0x10B4 = 7", true, "Tavex", 7, 1},
        {"TRW of another maker", true, "Other", std::nullopt, 0xFFFF},
        {"JPEG heap, 0x10B4 = 2", false, "Tavex", 2, 2},
        {"JPEG heap of the maker, no record", false, "Tavex", std::nullopt, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeapFileSpec spec;
        spec.make = c.make;
        // Without a value the spec gets no 0x10B4 record at all, which is a different case from a
        // record holding an unknown number.
        if (c.b4) spec.camera = {HeapRecord::u16(0x10B4, {*c.b4})};
        const auto records = fixtures::heapFileRecords(spec);
        EXPECT_EQ(decide(c.raw ? fixtures::trwFile(records) : fixtures::heapJpegFile(records)),
                  c.expected);
    }
    // A colour space given is not decided.
    EXPECT_EQ(decide(Bytes(10, 0), 2), 2);
    EXPECT_EQ(decide(Bytes(10, 0), 1), 1);
    EXPECT_EQ(decide(Bytes(10, 0)), KVL_COLOR_SPACE_UNDECIDED);
}

TEST(ColorSpace, RulesOverGatheredFacts) {
    // These arrays are named locals because the cases hand their addresses to the facts. a0Adobe
    // is enough for Adobe RGB without the table, while a0k2 is tested together with it.
    const Bytes a0Adobe = fixtures::makerNoteArray(12, {{10, 4}});
    const Bytes a0k2 = fixtures::makerNoteArray(12, {{10, 2}});
    const Bytes table = fixtures::makerNoteArray(10, {{6, 2}});
    const Bytes b0 = fixtures::makerNoteArray(4, {{1, 1}});
    const Bytes b1 = fixtures::makerNoteArray(12, {{10, 4}});
    // The cast is needed because data() of a const Bytes is a const pointer and the view is made
    // from a plain one.
    auto array = [](const Bytes &b) {
        return MakerArray(valueViewOf(const_cast<uint8_t *>(b.data()), uint32_t(b.size())));
    };
    struct Case {
        const char *name;
        std::function<void(kvParseColorSpaceFacts &)> set;
        uint16_t rawFirst, strict;
        uint16_t expected;
    };
    // In an Exif JPEG, ColorSpace 0xFFFF gives 2 when lenient, but strict needs more: the Adobe
    // signature, or 0xB4 = 2 with the signature tags. A TR2 gives 2 for 0xFFFF even when strict.
    // Where sources disagree the order counts: with developSpace 2 and mnB4 1, a TR2 gives 2 for
    // the flags 0, 0 and 1 for the flags 1, 1. Model 0x80000E01 gives 0 in spite of ColorSpace 1.
    const Case cases[] = {
        {"Exif JPEG, ColorSpace 1", [](auto &f) { f.colorSpaceTag = 1; }, 1, 1, 1},
        {"Exif JPEG, uncalibrated, lenient", [](auto &f) { f.colorSpaceTag = 0xFFFF; }, 0, 0, 2},
        {"Exif JPEG, uncalibrated, strict", [](auto &f) { f.colorSpaceTag = 0xFFFF; }, 1, 1,
         0xFFFF},
        {"uncalibrated, strict, signature",
         [](auto &f) {
             f.colorSpaceTag = 0xFFFF;
             f.adobeSignature = true;
         },
         1, 1, 2},
        {"uncalibrated, strict, 0xB4 = 2 and the tags",
         [](auto &f) {
             f.colorSpaceTag = 0xFFFF;
             f.mnB4 = 2;
             f.signatureTags = true;
         },
         1, 1, 2},
        {"ColorSpace 5", [](auto &f) { f.colorSpaceTag = 5; }, 1, 1, 0xFFFF},
        {"no ColorSpace, A0 says Adobe", [&](auto &f) { f.mnA0 = array(a0Adobe); }, 1, 1, 2},
        {"no ColorSpace, A0 with the 0x4003 table",
         [&](auto &f) {
             f.mnA0 = array(a0k2);
             f.mn4003 = array(table).view();
         },
         1, 1, 2},
        {"development settings first",
         [&](auto &f) {
             f.mnB0 = array(b0);
             f.mnB1 = array(b1);
             f.mnB4 = 1;
         },
         1, 1, 2},
        {"model 0x80000E01 takes the camera's",
         [](auto &f) {
             f.colorSpaceTag = 1;
             f.modelId = 0x80000E01u;
         },
         1, 1, 0},
        {"TR2, development parameters first",
         [](auto &f) {
             f.container = Container::Tr2;
             f.developSpace = 2;
             f.mnB4 = 1;
         },
         0, 0, 2},
        {"TR2, camera first",
         [](auto &f) {
             f.container = Container::Tr2;
             f.developSpace = 2;
             f.mnB4 = 1;
         },
         1, 1, 1},
        {"TR2, ColorSpace uncalibrated",
         [](auto &f) {
             f.container = Container::Tr2;
             f.colorSpaceTag = 0xFFFF;
         },
         1, 1, 2},
        {"raw Exif TIFF of another maker",
         [](auto &f) {
             f.container = Container::ExifTiff;
             f.rawExifTiff = true;
         },
         1, 1, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvParseColorSpaceFacts facts;
        // Set before the case runs, so that a case can replace it with Tr2 or ExifTiff.
        facts.container = Container::ExifJpeg;
        c.set(facts);
        EXPECT_EQ(kvParseColorSpaceFromFacts(facts, c.rawFirst, c.strict), c.expected);
    }
}

TEST(ColorSpace, UncalibratedExifJpegNeedsEveryAdobeSignatureValue) {
    // An Exif JPEG of another maker whose ColorSpace is uncalibrated: the
    // strict decision takes Adobe RGB only when WhitePoint,
    // PrimaryChromaticities, Gamma and ExifVersion all hold the Adobe values.
    struct Signature {
        // Rationals are stored flat as numerator and denominator: 313/1000 and 329/1000 for the
        // white point, three x, y pairs from 64/100 and 33/100 on for the primaries, and 22/10 for
        // a gamma of 2.2.
        std::vector<uint32_t> white = {313, 1000, 329, 1000};
        std::vector<uint32_t> primaries = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
        std::vector<uint32_t> gamma = {22, 10};
        Bytes version = {'0', '2', '2', '1'};
    };
    const auto jpeg = [](const Signature &s) {
        fixtures::CameraIfd camera;
        camera.make = "Other";
        // Without a maker note, the signature is the only thing left that can settle the
        // uncalibrated ColorSpace.
        camera.makerNote = false;
        // WhitePoint and PrimaryChromaticities go into the main IFD, while ExifVersion, ColorSpace
        // and Gamma go into the Exif IFD. The check therefore has to gather its values from both.
        camera.extra = {fixtures::wordsEntry(318, 5, s.white),
                        fixtures::wordsEntry(319, 5, s.primaries)};
        camera.exifEntries = {fixtures::bytesEntry(36864, 7, s.version),
                              fixtures::wordsEntry(40961, 3, {0xFFFF}),
                              fixtures::wordsEntry(42240, 5, s.gamma)};
        return fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd(camera), false).bytes);
    };
    struct Case {
        const char *name;
        std::function<void(Signature &)> change;
        uint16_t expected;
    };
    // Each failing case changes one value and keeps the rest. Several touch the last word, so a
    // comparison that stops early would be noticed: 329/1001 for the white point, 7/100 for the
    // last primary. Cutting the primaries to ten words leaves five rationals where six are needed.
    const Case cases[] = {
        {"every value", [](Signature &) {}, KVL_COLOR_SPACE_ADOBE_RGB},
        {"white point's last word", [](Signature &s) { s.white[3] = 1001; },
         KVL_COLOR_SPACE_UNDECIDED},
        {"primaries' last word", [](Signature &s) { s.primaries[11] = 7; },
         KVL_COLOR_SPACE_UNDECIDED},
        {"primaries one pair short", [](Signature &s) { s.primaries.resize(10); },
         KVL_COLOR_SPACE_UNDECIDED},
        {"gamma's denominator", [](Signature &s) { s.gamma[1] = 11; }, KVL_COLOR_SPACE_UNDECIDED},
        {"Exif version 0220", [](Signature &s) { s.version[3] = '0'; }, KVL_COLOR_SPACE_UNDECIDED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh signature for each case, so that one change does not carry over into the next.
        Signature s;
        c.change(s);
        EXPECT_EQ(decide(jpeg(s)), c.expected);
    }
}

} // namespace icc_iim_locate_tests
