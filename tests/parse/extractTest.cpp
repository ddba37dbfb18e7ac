// The extraction exports: byte-range copies, the maker note, the JPEGs of a
// TRW file, and the thumbnail, preview and raw strip of TIFF-based raw files.
#include "hostStream.h"
#include "jpegFixtures.h"
#include "publicNumbers.h"
#include "tqParse.h"
#include "tr2Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace extract_tests {

using fixtures::Bytes;
using fixtures::CameraIfd;
using fixtures::HeapRecord;
using fixtures::Tr2File;
using fixtures::Tr2Options;
using testing_support::Call;
using testing_support::HostStream;
using namespace testing_support::result;
// Named here, so that a neighbour's constant of the same name in the suite's unity
// batch cannot make it ambiguous.
using testing_support::result::kInvalidParameter;

namespace {

// Output streams start with these five bytes, so a refused call can be told from one that opened
// and emptied its output: after a refusal they must still be there, and after a successful copy
// none of them may remain.
const Bytes kOldOutput(5, 0xEE);

// Takes the half-open range [at, at + n) and does no bounds check: at + n must not exceed
// b.size(), or the iterators themselves are invalid. With n = 0 and at = b.size() it gives an
// empty result, which the last valid CropStream case relies on.
Bytes slice(const Bytes &b, size_t at, size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + n);
}

Bytes tr2Bytes(bool bigEndian) {
    Tr2Options o;
    o.bigEndian = bigEndian;
    return fixtures::tr2File(o).bytes;
}

// A one-entry maker note (tag 2) is an IFD of 2 + 12 + 4 bytes.
constexpr uint32_t kPlainNoteSize = 18;

// A camera IFD whose maker-note entry records its offset as "makerNote".
fixtures::TiffImage cameraTiff(const CameraIfd &camera, bool bigEndian = false) {
    // The label has to be set before buildTiff lays out the bytes, because the tests ask the
    // finished image for the offset with tiff["makerNote"].
    fixtures::TiffIfd ifd0 = fixtures::cameraIfd(camera);
    fixtures::labelMakerNote(ifd0);
    return fixtures::buildTiff(ifd0, bigEndian);
}

// The maker-note entry of a camera IFD, for damaging it.
fixtures::TiffEntry &makerNoteEntry(fixtures::TiffIfd &ifd0) {
    // Goes from IFD0 through the Exif pointer (34665) to the maker note (37500) in its
    // sub-directory. The result is a reference into ifd0, so a change to it takes effect in the
    // next buildTiff call; an image built earlier keeps its old bytes.
    for (fixtures::TiffEntry &e : ifd0.entries)
        if (e.tag == 34665)
            for (fixtures::TiffEntry &note : e.sub->entries)
                if (note.tag == 37500) return note;
    // Reached when the fixture was built without a maker note. Throwing fails the test at once
    // instead of letting it damage some other entry.
    throw std::logic_error("no maker note");
}

// The two JPEGs differ in frame size, filler byte and length (50 bytes of 0x61 against 20 of
// 0x62), so a call that returns the wrong record cannot pass by chance.
const Bytes kTrwJpeg1 =
    fixtures::JpegBuilder().soi().frame(0xC0, 32, 24).raw(Bytes(50, 0x61)).eoi().bytes();
const Bytes kTrwJpeg2 =
    fixtures::JpegBuilder().soi().frame(0xC0, 16, 12).raw(Bytes(20, 0x62)).eoi().bytes();

// The format record comes first and the given records follow it. Called with {}, this yields a TRW
// file that holds only the format record, which the other tests use as a container their export
// must refuse.
Bytes trwWith(std::vector<HeapRecord> others) {
    return fixtures::trwFile({fixtures::heapFormatRecord(2)}, false, std::move(others));
}

// Runs a thumbnail or preview query; width and height start at 0xAAAA.
struct SizeQuery {
    kvlResult result;
    // The start value shows how far a call got before it failed. A TR2 file without strip tags
    // ends in kCorrupt with width 6, so the size was already stored; one without the tagged
    // directory leaves 0xAAAA.
    uint16_t width = 0xAAAA;
    uint16_t height = 0xAAAA;
    Bytes output;
};

using SizeExport = kvlResult(KVL_STDCALL *)(kvlStream *, uint16_t *, uint16_t *, kvlStream *);

// Each query gets fresh streams, so no position or open state carries over between cases. Without
// withOutput the export receives a null stream, and q.output then has to equal kOldOutput.
SizeQuery query(SizeExport run, const Bytes &file, bool withOutput) {
    HostStream source(file);
    HostStream output(kOldOutput);
    SizeQuery q;
    q.result = run(source.stream(), &q.width, &q.height, withOutput ? output.stream() : nullptr);
    // Checked here for every query, failed ones included: whatever the export opened it must have
    // closed on each way out. These are EXPECTs, so the caller still gets its result to compare.
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
    q.output = output.data();
    return q;
}

} // namespace

// ---------------------------------------------------------------------------
// _cropStream

TEST(CropStream, CopiesRangesInsideTheSourceAndRefusesTheRest) {
    // Each byte equals its own index (0 to 99, so no value repeats), which makes a copy from the
    // wrong offset differ from the expected slice.
    Bytes source(100);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
    struct Case {
        uint32_t offset, length;
        kvlResult result;
    };
    // A range is valid when offset + length is at most 100, with the sum taken in more than 32
    // bits. 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look like a range well inside the source; the
    // swapped pair makes sure that neither operand is trusted alone.
    const Case cases[] = {
        {10, 20, 0},
        {90, 10, 0}, // ends at the last byte
        {0, 100, 0}, // all of it
        {100, 0, 0}, // nothing, at the end
        {91, 10, kCorrupt},
        {101, 0, kCorrupt},
        {0, 101, kCorrupt},
        {0xFFFFFFF0u, 0x20, kCorrupt}, // the sum wraps in 32 bits
        {0x20, 0xFFFFFFF0u, kCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
        HostStream host(source);
        HostStream target(kOldOutput);
        int32_t err;
        // The source's position belongs to the caller and must be the same after the call, whether
        // it copies or refuses. 37 is neither the start nor the end of a range in the table, so a
        // position left behind by the copy would be noticed.
        host.stream()->Seek(host.stream()->context, KVL_SEEK_SET, 37, &err);
        // No read delivers more than 7 bytes, so the 20-byte case needs at least three reads (7,
        // 7, 6). A copy that took one short read for the end of the data would come out too small.
        host.setReadPiece(7); // a host that delivers in pieces
        EXPECT_EQ(_cropStream(host.stream(), c.offset, c.length, target.stream()), c.result);
        EXPECT_EQ(host.position(), 37u);
        EXPECT_FALSE(target.isOpen());
        if (c.result == 0) {
            EXPECT_EQ(target.lastOpenMode(), KVL_OPEN_CREATE);
            // Compares the whole target, so old contents must be gone as well. In the case of
            // length 0 the target has to end up empty, not with its five old bytes.
            EXPECT_EQ(target.data(), slice(source, c.offset, c.length));
        } else {
            // The range has to be judged before the target is opened, since opening it for
            // creation would already cost the caller the old contents.
            EXPECT_EQ(target.calls(Call::Open), 0);
            EXPECT_EQ(target.data(), kOldOutput);
        }
    }
}

TEST(CropStream, RefusesMissingSlotsAndEmptySources) {
    HostStream source(Bytes(10, 1));
    HostStream empty;
    HostStream noClose;
    // The target's slots are checked up front: a stream that could be opened but not closed is
    // refused as a parameter error although the range 0 + 1 is valid.
    noClose.drop(Call::Close);
    HostStream target;
    EXPECT_EQ(_cropStream(source.stream(), 0, 1, noClose.stream()), kInvalidParameter);
    EXPECT_EQ(_cropStream(source.stream(), 0, 1, nullptr), kInvalidParameter);
    EXPECT_EQ(_cropStream(nullptr, 0, 1, target.stream()), kInvalidParameter);
    // 0 + 0 lies within an empty source by arithmetic, yet the answer is a parameter error, not
    // success. Compare the case 100 + 0 above, where an empty range at the end of a filled source
    // is accepted.
    EXPECT_EQ(_cropStream(empty.stream(), 0, 0, target.stream()), kInvalidParameter);
    EXPECT_EQ(source.calls(Call::Open), 0); // the caller owns the source's opening
}

// ---------------------------------------------------------------------------
// kvParseGetDCFMakerNote

TEST(DcfMakerNote, LocatesAndCopiesTheMakerNoteOfEveryExifContainer) {
    CameraIfd camera;
    struct Case {
        const char *name;
        Bytes file;
        uint32_t offset; // what info.offset must say
        uint32_t size;
        uint8_t bigEndian;
        Bytes note; // the bytes the output must receive
    };
    std::vector<Case> cases;
    for (bool big : {false, true}) {
        const fixtures::TiffImage tiff = cameraTiff(camera, big);
        // One number serves both containers because exifJpeg wraps these same TIFF bytes. In the
        // JPEG the note therefore lies further into the file than info.offset says, and a caller
        // must add the position of the TIFF header.
        const uint32_t at = tiff["makerNote"];
        // JPEG: counted from the Exif TIFF header; TIFF: from the file's start.
        cases.push_back({big ? "Exif JPEG, MM" : "Exif JPEG, II", fixtures::exifJpeg(tiff.bytes),
                         at, kPlainNoteSize, uint8_t(big), slice(tiff.bytes, at, kPlainNoteSize)});
        cases.push_back({big ? "Exif TIFF, MM" : "Exif TIFF, II", tiff.bytes, at, kPlainNoteSize,
                         uint8_t(big), slice(tiff.bytes, at, kPlainNoteSize)});
        Tr2Options o;
        o.bigEndian = big;
        const Tr2File tr2 = fixtures::tr2File(o);
        cases.push_back({big ? "TR2, MM" : "TR2, II", tr2.bytes, tr2.makerNoteAt, kPlainNoteSize,
                         uint8_t(big), slice(tr2.bytes, tr2.makerNoteAt, kPlainNoteSize)});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withOutput : {false, true}) {
            HostStream source(c.file);
            HostStream output(kOldOutput);
            kvlMakerNoteInfo info{};
            // An ASSERT, because the fields of info mean nothing after a failure. The output is
            // optional: with a null stream the call only locates the note.
            ASSERT_EQ(kvParseGetDCFMakerNote(source.stream(), &info,
                                             withOutput ? output.stream() : nullptr),
                      0u);
            // The unary plus gives the macro a promoted copy of the field instead of a reference
            // to the member, and makes a one-byte field print as a number.
            EXPECT_EQ(+info.size, c.size);
            EXPECT_EQ(+info.offset, c.offset);
            EXPECT_EQ(+info.bigEndian, c.bigEndian);
            EXPECT_EQ(output.data(), withOutput ? c.note : kOldOutput);
            EXPECT_FALSE(source.isOpen());
            EXPECT_FALSE(output.isOpen());
            // Locating the note and copying it must share a single opening of the source, so the
            // count is 1 with and without an output.
            EXPECT_EQ(source.calls(Call::Open), 1);
        }
    }
}

TEST(DcfMakerNote, JpegWithTr2UsesTheExifBlock) {
    const Tr2File file = fixtures::jpegTr2File();
    HostStream source(file.bytes);
    HostStream output;
    kvlMakerNoteInfo info{};
    ASSERT_EQ(kvParseGetDCFMakerNote(source.stream(), &info, output.stream()), 0u);
    // Tag 1 (46 SHORTs out of line) and tag 0x4006: 2 + 2 * 12 + 4 + 92 bytes.
    EXPECT_EQ(+info.size, 122u);
    // info.offset counts from the TIFF header inside the Exif block, so the header's position in
    // the file is added to find the same bytes. Equality with that slice proves the note came from
    // the Exif block and not from the TR2 structure.
    EXPECT_EQ(output.data(), slice(file.bytes, fixtures::kExifJpegTiffHeader + info.offset, 122));
}

TEST(DcfMakerNote, NeedsTheMakersMakeAndAMakerNote) {
    auto jpeg = [](const std::string &make, bool makerNote = true, bool exifIfd = true) {
        CameraIfd c;
        c.make = make;
        c.makerNote = makerNote;
        c.exifIfd = exifIfd;
        return fixtures::exifJpeg(cameraTiff(c).bytes);
    };
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
    };
    // The make is compared without regard to case but as a whole, so "Tavex Corp" does not match.
    // The result tells the two kinds of refusal apart: kNotSupported when a make is present but is
    // another one, kUnavailable when the make, the Exif directory or the note is absent.
    const Case cases[] = {
        {"upper case", jpeg("TAVEX"), 0},
        {"mixed case", jpeg("tAvEx"), 0},
        {"a word after the name", jpeg("Tavex Corp"), kNotSupported},
        {"another maker", jpeg("Other"), kNotSupported},
        {"no Make", jpeg(""), kUnavailable},
        {"no maker note", jpeg("Tavex", false), kUnavailable},
        {"no Exif directory", jpeg("Tavex", true, false), kUnavailable},
        {"TRW file", trwWith({}), kUnavailable},
        {"JPEG without Exif", fixtures::heapJpeg({fixtures::heapFormatRecord(1)}), kUnavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream source(c.file);
        HostStream output(kOldOutput);
        kvlMakerNoteInfo info{};
        EXPECT_EQ(kvParseGetDCFMakerNote(source.stream(), &info, output.stream()), c.result);
        EXPECT_FALSE(source.isOpen());
        if (c.result != 0) {
            EXPECT_EQ(output.data(), kOldOutput);
        }
    }
}

TEST(DcfMakerNote, FillsInfoBeforeLookingAtTheOutput) {
    const fixtures::TiffImage tiff = cameraTiff(CameraIfd{});
    const Bytes file = fixtures::exifJpeg(tiff.bytes);
    // Dropping one slot at a time shows that each of the three is required by itself.
    for (Call missing : {Call::Open, Call::Write, Call::Close}) {
        HostStream source(file);
        HostStream output(kOldOutput);
        output.drop(missing);
        kvlMakerNoteInfo info{};
        EXPECT_EQ(kvParseGetDCFMakerNote(source.stream(), &info, output.stream()),
                  kInvalidParameter);
        // The location is valid even though the call reports kInvalidParameter: the source is read
        // and info filled before the output's slots are examined. Moving that check to the front
        // would change what callers find in info.
        EXPECT_EQ(+info.offset, tiff["makerNote"]);
        EXPECT_EQ(+info.size, kPlainNoteSize);
        EXPECT_EQ(output.data(), kOldOutput);
        EXPECT_FALSE(source.isOpen());
    }
    HostStream noTell(file);
    // The source's own slots and the info pointer are treated the other way round from the output:
    // they are checked before anything is opened, hence the count of 0 opens below.
    noTell.drop(Call::Tell);
    kvlMakerNoteInfo info{};
    EXPECT_EQ(kvParseGetDCFMakerNote(noTell.stream(), &info, nullptr), kInvalidParameter);
    EXPECT_EQ(kvParseGetDCFMakerNote(noTell.stream(), nullptr, nullptr), kInvalidParameter);
    EXPECT_EQ(noTell.calls(Call::Open), 0);
}

TEST(DcfMakerNote, MakerNoteMustLieInsideTheExifBlockOrTheFile) {
    // In a JPEG the note may end exactly at the end of the Exif block; one
    // byte further it is not found at all.
    for (uint32_t beyond : {0u, 1u}) {
        CameraIfd camera;
        camera.padding = 0;
        fixtures::TiffIfd ifd0 = fixtures::cameraIfd(camera);
        // This first build only measures the TIFF. The entry is then aimed at size - 10 + beyond
        // with a count of 10, so its last byte is at size - 1, the final byte of the block, when
        // beyond is 0, and one past it when beyond is 1.
        const auto size = uint32_t(fixtures::buildTiff(ifd0, false).bytes.size());
        makerNoteEntry(ifd0).count = 10;
        makerNoteEntry(ifd0).field = size - 10 + beyond;
        HostStream source(fixtures::exifJpeg(fixtures::buildTiff(ifd0, false).bytes));
        HostStream output;
        kvlMakerNoteInfo info{};
        EXPECT_EQ(kvParseGetDCFMakerNote(source.stream(), &info, output.stream()),
                  beyond ? kUnavailable : 0u);
        EXPECT_EQ(output.data().size(), beyond ? 0u : 10u);
    }
    // In a TIFF a note running past the end of the file is refused, not
    // written short.
    for (uint32_t beyond : {0u, 1u}) {
        fixtures::TiffIfd ifd0 = fixtures::cameraIfd(CameraIfd{});
        // Measured in the same byte order as the file built below. Ten bytes do not fit into an
        // entry's four-byte value field, so the field is read as an offset and can be pointed at
        // the end of the file.
        const auto size = uint32_t(fixtures::buildTiff(ifd0, true).bytes.size());
        makerNoteEntry(ifd0).count = 10;
        makerNoteEntry(ifd0).field = size - 10 + beyond;
        const Bytes file = fixtures::buildTiff(ifd0, true).bytes;
        HostStream source(file);
        HostStream output(kOldOutput);
        kvlMakerNoteInfo info{};
        EXPECT_EQ(kvParseGetDCFMakerNote(source.stream(), &info, output.stream()),
                  beyond ? kCorrupt : 0u);
        EXPECT_EQ(+info.offset, size - 10 + beyond); // stored before the copy failed
        EXPECT_EQ(output.data(), beyond ? kOldOutput : slice(file, size - 10, 10));
    }
}

// ---------------------------------------------------------------------------
// kvParseGetJpegDataFromKvRAW

TEST(TrwJpegData, WritesTheChosenRecord) {
    const Bytes trw =
        trwWith({HeapRecord::bytes(0x2007, kTrwJpeg1), HeapRecord::bytes(0x2008, kTrwJpeg2)});
    const Bytes onlyFirst = trwWith({HeapRecord::bytes(0x2007, kTrwJpeg1)});
    struct Case {
        const char *name;
        // A reference avoids copying the named files. The temporary from tr2Bytes in the last row
        // lives as long as the array because it is bound directly in the brace initialiser;
        // collecting the rows with push_back would leave that reference dangling.
        const Bytes &file;
        uint8_t which;
        kvlResult result;
        Bytes output;
    };
    // Choice 1 selects record 0x2007 and choice 2 record 0x2008. When the chosen record is absent
    // the other one is not used in its place: the call fails and the output keeps its old bytes.
    const Case cases[] = {
        {"record 0x2007", trw, 1, 0, kTrwJpeg1},
        {"record 0x2008", trw, 2, 0, kTrwJpeg2},
        {"no record 0x2008", onlyFirst, 2, kInternalError, kOldOutput},
        {"not a TRW file", tr2Bytes(false), 1, 0x0400002C, kOldOutput},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream source(c.file);
        HostStream output(kOldOutput);
        EXPECT_EQ(kvParseGetJpegDataFromKvRAW(source.stream(), c.which, output.stream()), c.result);
        EXPECT_EQ(output.data(), c.output);
        EXPECT_EQ(source.calls(Call::Open), 1);
        EXPECT_FALSE(source.isOpen());
        EXPECT_FALSE(output.isOpen());
    }
}

TEST(TrwJpegData, RefusesOtherChoicesAndMissingSlots) {
    const Bytes trw = trwWith({HeapRecord::bytes(0x2007, kTrwJpeg1)});
    // 0 and 3 are the direct neighbours of the valid choices 1 and 2. 0x81 has 1 in its low bits,
    // so it would be taken for choice 1 if only those bits were looked at.
    for (uint8_t which : {0, 3, 0x81}) {
        HostStream source(trw);
        HostStream output;
        EXPECT_EQ(kvParseGetJpegDataFromKvRAW(source.stream(), which, output.stream()),
                  kInvalidParameter);
        EXPECT_EQ(source.calls(Call::Open), 0);
    }
    HostStream source(trw);
    HostStream noWrite;
    // Unlike the maker-note export, this one checks the output before it touches the source. The
    // output is also mandatory here, so a null stream is an error and not a location query.
    noWrite.drop(Call::Write);
    EXPECT_EQ(kvParseGetJpegDataFromKvRAW(source.stream(), 1, noWrite.stream()), kInvalidParameter);
    EXPECT_EQ(kvParseGetJpegDataFromKvRAW(source.stream(), 1, nullptr), kInvalidParameter);
    EXPECT_EQ(source.calls(Call::Open), 0);
}

// ---------------------------------------------------------------------------
// kvParseGetTWAINThumbnailDataFromTiffRAW

TEST(SmallThumbnail, SizeAndStripOfEveryContainer) {
    const fixtures::ThumbnailTiff exifTiff =
        fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3, true);
    struct Case {
        const char *name;
        Bytes file;
        uint16_t width, height;
        Bytes strip;
    };
    // Width and height differ in every case (5 x 3 and 6 x 4), so swapped results would show, and
    // the two sizes tell the Exif TIFF from the TR2 fixtures.
    std::vector<Case> cases = {{"Exif TIFF", exifTiff.bytes, 5, 3, exifTiff.thumbnail}};
    for (bool big : {false, true}) {
        Tr2Options o;
        o.bigEndian = big;
        const Tr2File tr2 = fixtures::tr2File(o);
        cases.push_back({big ? "TR2, MM" : "TR2, II", tr2.bytes, 6, 4, tr2.thumbnail});
        const Tr2File jpeg = fixtures::jpegTr2File(o);
        // A JPEG with a TR2 structure gives the structure's 6 x 4 thumbnail, not anything taken
        // from the JPEG in front of it.
        cases.push_back(
            {big ? "JPEG with TR2, MM" : "JPEG with TR2, II", jpeg.bytes, 6, 4, jpeg.thumbnail});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withOutput : {false, true}) {
            const SizeQuery q = query(kvParseGetTWAINThumbnailDataFromTiffRAW, c.file, withOutput);
            ASSERT_EQ(q.result, 0u);
            EXPECT_EQ(q.width, c.width);
            EXPECT_EQ(q.height, c.height);
            EXPECT_EQ(q.output, withOutput ? c.strip : kOldOutput);
        }
    }
    // cases[1] is the little-endian TR2 file, the first one pushed after the Exif TIFF. Width,
    // height and output may all be null at once, and the call still succeeds.
    HostStream source(cases[1].file);
    EXPECT_EQ(kvParseGetTWAINThumbnailDataFromTiffRAW(source.stream(), nullptr, nullptr, nullptr),
              0u);
}

TEST(SmallThumbnail, TaggedDirectoryWithItsStripIsRequired) {
    // kind is the value of tag 50649, and std::nullopt leaves the tag out. The row that lacks only
    // the strip tags passes 2 so that the directory itself is still found.
    auto tr2 = [](std::optional<uint32_t> kind, bool stripTags = true) {
        Tr2Options o;
        o.thumbnailKind = kind;
        o.thumbnailStripTags = stripTags;
        return fixtures::tr2File(o).bytes;
    };
    Tr2Options embedded;
    embedded.thumbnailKind = 1;
    struct Case {
        const char *name;
        Bytes file;
        bool withOutput;
        kvlResult result;
        uint16_t width; // 0xAAAA: untouched
    };
    // The containers differ in when the strip is needed. A TR2 file without strip tags fails even
    // when only the size is asked for, though the width 6 has been stored; an Exif TIFF fails only
    // once a copy is requested. A JPEG cut off before its TR2 structure counts as corrupt, while a
    // plain Exif JPEG is a parameter error.
    const Case cases[] = {
        {"TR2 without tag 50649", tr2(std::nullopt), false, kCorrupt, 0xAAAA},
        {"TR2 with tag 50649 = 1", tr2(1), false, kCorrupt, 0xAAAA},
        {"JPEG with TR2, tag 50649 = 1", fixtures::jpegTr2File(embedded).bytes, false, kCorrupt,
         0xAAAA},
        {"TR2 without strip tags", tr2(2, false), false, kCorrupt, 6},
        // An Exif TIFF's IFD1 answers its size without the strip.
        {"Exif TIFF without strip tags",
         fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3, false, false).bytes, false, 0, 5},
        {"Exif TIFF without strip tags, copied",
         fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3, false, false).bytes, true, kCorrupt, 5},
        {"Exif TIFF without IFD1",
         fixtures::buildTiff(fixtures::cameraIfd(CameraIfd{}), false).bytes, true, kCorrupt,
         0xAAAA},
        {"JPEG whose TR2 structure is cut off", fixtures::jpegTr2File().preview, false, kCorrupt,
         0xAAAA},
        {"Exif JPEG", fixtures::exifJpeg(cameraTiff(CameraIfd{}).bytes), false, kInvalidParameter,
         0xAAAA},
        {"TRW", trwWith({}), false, kInvalidParameter, 0xAAAA},
        {"empty file", Bytes{}, false, kInvalidParameter, 0xAAAA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SizeQuery q = query(kvParseGetTWAINThumbnailDataFromTiffRAW, c.file, c.withOutput);
        EXPECT_EQ(q.result, c.result);
        EXPECT_EQ(q.width, c.width);
        // Holds for every row: either no output was passed, or the copy was refused and must not
        // have touched it.
        EXPECT_EQ(q.output, kOldOutput);
    }
}

// ---------------------------------------------------------------------------
// kvParseGetLCDDataFromTiffRAW

TEST(PreviewImage, SizeAndBytesOfEveryContainer) {
    struct Case {
        const char *name;
        Bytes file;
        // Two results, because a size query and a copy of the same file can end differently, as
        // the Exif TIFF row shows.
        kvlResult result, resultWithOutput;
        uint16_t width, height;
        Bytes preview;
    };
    std::vector<Case> cases;
    for (bool big : {false, true}) {
        Tr2Options o;
        o.bigEndian = big;
        const Tr2File tr2 = fixtures::tr2File(o);
        cases.push_back({big ? "TR2, MM" : "TR2, II", tr2.bytes, 0, 0, 120, 80, tr2.preview});
        // The JPEG in front of the structure, sized by its frame header; the
        // size alone is answered too.
        const Tr2File jpeg = fixtures::jpegTr2File(o);
        cases.push_back({big ? "JPEG with TR2, MM" : "JPEG with TR2, II", jpeg.bytes, 0, 0, 64, 48,
                         jpeg.preview});
    }
    // The Exif TIFF's IFD0 holds no image.
    cases.push_back({"Exif TIFF", fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3).bytes, 0,
                     kCorrupt, 0xAAAA, 0xAAAA, kOldOutput});
    cases.push_back(
        {"TRW", trwWith({}), kInvalidParameter, kInvalidParameter, 0xAAAA, 0xAAAA, kOldOutput});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withOutput : {false, true}) {
            const SizeQuery q = query(kvParseGetLCDDataFromTiffRAW, c.file, withOutput);
            EXPECT_EQ(q.result, withOutput ? c.resultWithOutput : c.result);
            EXPECT_EQ(q.width, c.width);
            EXPECT_EQ(q.height, c.height);
            EXPECT_EQ(q.output, withOutput ? c.preview : kOldOutput);
        }
    }
}

// Runs check on a TR2 file and on a JPEG carrying a TR2 structure, in both
// byte orders.
template <class Check> void onEveryTr2Container(Check check) {
    for (bool big : {false, true}) {
        Tr2Options o;
        o.bigEndian = big;
        // base is nonzero for the file whose TR2 structure sits behind a JPEG, which is how the
        // trace tells the two apart.
        for (const Tr2File &file : {fixtures::tr2File(o), fixtures::jpegTr2File(o)}) {
            SCOPED_TRACE(std::string(big ? "MM, " : "II, ") +
                         (file.base != 0 ? "JPEG with TR2" : "TR2"));
            // An ASSERT that fails inside check returns only from check, so the remaining
            // containers are still tested.
            check(file);
        }
    }
}

// Where the preview lies: the bytes the copy hands out, read in place.
TEST(PreviewImage, LocationIsWhereTheCopiedBytesLie) {
    onEveryTr2Container([](const Tr2File &file) {
        HostStream source(file.bytes);
        // The nonzero start values make both outcomes visible: success has to replace them with
        // the location, and a refusal has to clear them.
        uint32_t offset = 7, length = 7;
        ASSERT_EQ(kvParseGetLCDLocationFromTiffRAW(source.stream(), &offset, &length), 0u);
        // Counted from the start of the file in both containers, so the result indexes file.bytes
        // directly. The maker note of a JPEG differs here, as its offset counts from the TIFF
        // header.
        EXPECT_EQ(offset, file.previewAt);
        // The sum is taken in 64 bits so that it cannot wrap and pass as small. It must be an
        // ASSERT, since the next statement forms iterators from these values.
        ASSERT_LE(uint64_t{offset} + length, file.bytes.size());
        EXPECT_EQ(Bytes(file.bytes.begin() + offset, file.bytes.begin() + offset + length),
                  file.preview);
        EXPECT_FALSE(source.isOpen());
    });
    struct Refused {
        const char *name;
        Bytes file;
        kvlResult result;
    };
    const Tr2File tr2 = fixtures::tr2File();
    ASSERT_GT(tr2.previewAt, 0u);
    // The shortened file ends one byte into the preview, so the strip starts inside the file and
    // only its end lies outside. Checking the offset alone would let it through.
    const Refused refused[] = {
        // A strip that runs past the end of the file is not read in place.
        {"preview cut short", Bytes(tr2.bytes.begin(), tr2.bytes.begin() + tr2.previewAt + 1),
         kCorrupt},
        {"Exif TIFF without a preview", fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3).bytes,
         kCorrupt},
        {"TRW", trwWith({}), kInvalidParameter},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        HostStream source(c.file);
        uint32_t offset = 7, length = 7;
        EXPECT_EQ(kvParseGetLCDLocationFromTiffRAW(source.stream(), &offset, &length), c.result);
        // A refusal sets both values to 0, unlike the size queries, which leave the caller's
        // variables alone when they find nothing.
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(length, 0u);
    }
    HostStream source(tr2.bytes);
    uint32_t offset = 0;
    EXPECT_EQ(kvParseGetLCDLocationFromTiffRAW(source.stream(), &offset, nullptr),
              kInvalidParameter);
}

// ---------------------------------------------------------------------------
// kvParseGetMainImageFromTR2

TEST(MainImage, LocatesAndCopiesTheRawStrip) {
    onEveryTr2Container([](const Tr2File &file) {
        for (bool withOutput : {false, true}) {
            HostStream source(file.bytes);
            HostStream output(kOldOutput);
            kvlMainImageInfo info{};
            ASSERT_EQ(kvParseGetMainImageFromTR2(source.stream(), &info,
                                                 withOutput ? output.stream() : nullptr),
                      0u);
            EXPECT_EQ(+info.compression, 7);
            EXPECT_EQ(+info.stripOffset, file.rawAt);
            EXPECT_EQ(+info.stripByteCount, file.raw.size());
            EXPECT_EQ(+info.tag50648, 0x00C0FFEEu);
            EXPECT_EQ(+info.cfaPattern, 3u);
            EXPECT_EQ(+info.sliceCount, 2u);
            EXPECT_EQ(+info.sliceWidth, 1600u);
            EXPECT_EQ(+info.lastSliceWidth, 1408u);
            EXPECT_EQ(output.data(), withOutput ? file.raw : kOldOutput);
            EXPECT_FALSE(source.isOpen());
            EXPECT_FALSE(output.isOpen());
        }
    });
}

TEST(MainImage, WritesOnlyWhatTheFileHolds) {
    auto filled = [] {
        kvlMainImageInfo info;
        // Fills every byte so that a field the call never stores reads as 0xAAAAAAAA, which could
        // not be told from a stored zero if the structure started out cleared.
        std::memset(&info, 0xAA, sizeof info);
        return info;
    };
    Tr2Options noSlices;
    noSlices.slices = std::nullopt;
    Tr2Options twoSlices;
    twoSlices.slices = std::vector<uint32_t>{3, 500};
    Tr2Options noStrip;
    noStrip.rawStripTags = false;
    noStrip.compression = 1;
    struct Case {
        const char *name;
        Tr2Options options;
        kvlResult result;
        // stripByteCount is compared only in the failing row. The successful rows hold a 0 that is
        // not used, because the expected count there is the size of the file's raw strip.
        uint32_t sliceCount, sliceWidth, lastSliceWidth, stripByteCount;
        uint16_t compression;
    };
    // The three slice fields are taken in order from tag 50752. Without the tag none is written;
    // with only {3, 500} the first two are stored and lastSliceWidth becomes 0. In the last row
    // the missing strip ends the call in kCorrupt, but compression and slices have been stored by
    // then, and only stripByteCount keeps its fill.
    const Case cases[] = {
        {"no tag 50752", noSlices, 0, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0, 7},
        {"two slice values", twoSlices, 0, 3, 500, 0, 0, 7},
        {"no strip tags", noStrip, kCorrupt, 2, 1600, 1408, 0xAAAAAAAA, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Tr2File file = fixtures::tr2File(c.options);
        HostStream source(file.bytes);
        kvlMainImageInfo info = filled();
        EXPECT_EQ(kvParseGetMainImageFromTR2(source.stream(), &info, nullptr), c.result);
        EXPECT_EQ(+info.compression, c.compression);
        EXPECT_EQ(+info.sliceCount, c.sliceCount);
        EXPECT_EQ(+info.sliceWidth, c.sliceWidth);
        EXPECT_EQ(+info.lastSliceWidth, c.lastSliceWidth);
        EXPECT_EQ(+info.stripByteCount,
                  c.result == 0 ? uint32_t(file.raw.size()) : c.stripByteCount);
    }
}

TEST(MainImage, RefusesOtherContainersAndStripsOutsideTheFile) {
    // A raw strip cut short by the file's end: without an output stream the
    // call is a location query and answers every value found; with one the
    // strip is refused.
    Bytes cut = fixtures::tr2File().bytes;
    // One byte is enough, because the raw strip reaches to the very end of the fixture.
    cut.resize(cut.size() - 1);
    // A JPEG whose embedded structure has no second directory.
    CameraIfd inner;
    inner.makerNote = false;
    CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        kvlResult locationOnly; // the result without an output stream
    };
    const Case cases[] = {
        {"strip past the end", cut, kCorrupt, 0},
        {"no second embedded directory", fixtures::jpegWithTr2(camera, fixtures::cameraIfd(inner)),
         kCorrupt, kCorrupt},
        {"Exif TIFF", fixtures::exifTiffWithThumbnail(CameraIfd{}, 5, 3).bytes, kInvalidParameter,
         kInvalidParameter},
        {"TRW", trwWith({}), kInvalidParameter, kInvalidParameter},
        {"empty file", Bytes{}, kInvalidParameter, kInvalidParameter},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool withOutput : {false, true}) {
            HostStream source(c.file);
            HostStream output(kOldOutput);
            kvlMainImageInfo info{};
            EXPECT_EQ(kvParseGetMainImageFromTR2(source.stream(), &info,
                                                 withOutput ? output.stream() : nullptr),
                      withOutput ? c.result : c.locationOnly);
            // Nothing in this table may reach the output. In particular the cut strip is refused
            // before the output is emptied, not copied as far as the file goes.
            EXPECT_EQ(output.data(), kOldOutput);
            EXPECT_FALSE(source.isOpen());
        }
    }
    // The cut strip's location is answered in full.
    const Tr2File whole = fixtures::tr2File();
    // The loop above compares results only, so the values are checked here. They equal those of
    // the whole file, since dropping the last byte moves nothing and the recorded length is
    // reported as it stands, one byte more than the file still holds.
    HostStream cutSource(cut);
    kvlMainImageInfo located{};
    ASSERT_EQ(kvParseGetMainImageFromTR2(cutSource.stream(), &located, nullptr), 0u);
    EXPECT_EQ(+located.stripOffset, whole.rawAt);
    EXPECT_EQ(+located.stripByteCount, whole.raw.size());
    EXPECT_EQ(+located.lastSliceWidth, 1408u);

    HostStream source(fixtures::tr2File().bytes);
    // info is required even though the output is optional. The thumbnail query, by contrast,
    // accepts null for everything it returns.
    EXPECT_EQ(kvParseGetMainImageFromTR2(source.stream(), nullptr, nullptr), kInvalidParameter);
    EXPECT_EQ(source.calls(Call::Open), 0);
}

} // namespace extract_tests
