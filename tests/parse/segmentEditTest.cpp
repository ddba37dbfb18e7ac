/*
 * Checks the edits that make room inside JPEG and TIFF files: finding an APPn segment, finding
 * where a new segment or IFD entry belongs, and shifting TIFF offsets after bytes were inserted.
 * Files are built in memory and put in a HostStream, which small wrappers turn into a Source for
 * the function under test. Searches hand back a position, while the shift rewrites the stream in
 * place, so its tests read the host's data afterwards. For the shift, the insertion comes first
 * and the stale offsets are then corrected. Failure tests make one chosen host call fail and move
 * on to the next until a run completes untouched.
 */
#include "edit/segmentEdit.h"

#include "hostStream.h"
#include "jpegFixtures.h"
#include "publicNumbers.h"
#include "tiffFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace segment_edit_tests {

using namespace kv::parse;
using namespace testing_support::result;

using fixtures::Bytes;
using fixtures::JpegBuilder;
using fixtures::TiffEntry;
using fixtures::TiffIfd;
using fixtures::TiffImage;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// Field type numbers as TIFF defines them. They set the element size, which together with the
// count decides whether a value fits the entry's four bytes.
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kDouble = 12;
// The error a host call is told to fail with. The tests look for this same number, so it must
// differ from the parser's own results.
constexpr int32_t kHostError = 0x1234;

// Position of the first occurrence of needle in hay (the test's own search).
int64_t find(const Bytes &hay, const Bytes &needle) {
    // Gives -1 when nothing matches. Only the first match counts, so a needle must be specific
    // enough not to occur earlier in the file.
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? -1 : int64_t(it - hay.begin());
}

// A value of n bytes at `at`, in the given order.
uint32_t valueAt(const Bytes &b, size_t at, size_t n, bool bigEndian) {
    uint32_t v = 0;
    // The most significant byte is taken first: from the front for big-endian, from the back
    // otherwise. Little-endian 34 12 gives 0x12 and then 0x34, so 0x1234. A position past the end
    // makes at() throw.
    for (size_t k = 0; k < n; ++k) v = v << 8 | b.at(bigEndian ? at + k : at + n - 1 - k);
    return v;
}
uint32_t word(const Bytes &b, size_t at, bool bigEndian) { return valueAt(b, at, 4, bigEndian); }
uint16_t half(const Bytes &b, size_t at, bool bigEndian) {
    return uint16_t(valueAt(b, at, 2, bigEndian));
}

// The value field of entry i of the IFD at offset ifd.
uint32_t fieldAt(uint32_t ifd, uint32_t i) { return ifd + 2 + 12 * i + 8; }

// The position a search hands out. Its status is 0, or the host's failure
// that kept its window from opening (which the source keeps too).
template <class Search> int64_t positionOf(const Source &source, Search search) {
    int64_t position = 0;
    // A host failure is tolerated here, provided the source recorded the same error, so that tests
    // can check the position found up to that point. A different failure status fails the test.
    const Status status = search(&position);
    EXPECT_TRUE(status.ok() ||
                (status.hostError() != 0 && status.hostError() == source.hostError()))
        << std::hex << toResult(status);
    return position;
}
int64_t appInsertPos(Source &source, uint8_t marker) {
    return positionOf(source,
                      [&](int64_t *at) { return kvParseFindAppInsertPos(source, 0, marker, at); });
}
int64_t ifdInsertPos(Source &source, bool bigEndian, uint32_t ifd, uint16_t tag) {
    return positionOf(source, [&](int64_t *at) {
        return kvParseFindIfdInsertPos(source, bigEndian, ifd, tag, at);
    });
}

// The searches and the shift over a host's stream wrapped for the call.
int64_t findApp(HostStream &host, uint8_t marker, uint32_t from = 0) {
    // A new Source is made for each call, so no state carries over from an earlier search on the
    // same host.
    Source source(host.stream());
    return positionOf(source,
                      [&](int64_t *at) { return kvParseFindAppSegment(source, from, marker, at); });
}
int64_t appInsertPos(HostStream &host, uint8_t marker) {
    Source source(host.stream());
    return appInsertPos(source, marker);
}
kvlResult shift(HostStream &host, bool bigEndian, uint32_t ifd0, uint32_t threshold,
                int32_t delta) {
    // The offset ifd0 is the one from before the insertion. When it is at or past the threshold,
    // the directory itself already lies delta bytes further on.
    Source source(host.stream());
    return toResult(kvParseShiftTiffOffsets(source, bigEndian, ifd0, threshold, delta));
}

// The maker note is given as a directory of its own, so the builder lays it out and the shift has
// to descend into it. The label lets tests ask for its position.
TiffEntry makerNoteEntry(std::shared_ptr<TiffIfd> note) {
    TiffEntry e;
    e.tag = 0x927C;
    e.type = kUndefined;
    e.makerNote = std::move(note);
    e.label = "makerNote";
    return e;
}

// Sets the count and the value field directly, with no data behind them. Tests use it for offsets
// that point past the file or at a chosen number.
TiffEntry fieldEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    TiffEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.field = field;
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// JPEG segments

TEST(SegmentEditMarkers, FindAppSegmentInEncodedJpeg) {
    const Bytes iim = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    fixtures::JpegOptions options;
    options.appSegments = {{1, fixtures::exifPayload()}, {13, iim}};
    const Bytes jpeg = fixtures::makeJpeg(options);
    // A segment's length field counts its own two bytes, so the 14-byte payload is stored with a
    // length of 16.
    Bytes head = {0xFF, 0xED, 0x00, uint8_t(iim.size() + 2)};
    head.insert(head.end(), iim.begin(), iim.end());
    // The expected position is that of the marker's 0xFF byte, found without the code under test.
    const int64_t app13 = find(jpeg, head);
    ASSERT_GT(app13, 0);

    HostStream host(jpeg);
    EXPECT_EQ(findApp(host, 0xED), app13);
    // From the middle of the file (just after SOI) the position is still absolute.
    EXPECT_EQ(findApp(host, 0xED, 2), app13);

    // Absent: the walk ends in the scan data (or at the end).
    HostStream plain(fixtures::makeJpeg({}));
    EXPECT_EQ(findApp(plain, 0xED), -1);
}

TEST(SegmentEditMarkers, FindAppSegmentRefusesWhatItCannotWalk) {
    const Bytes payload = {1, 2, 3, 4};
    struct Case {
        const char *name;
        Bytes file;
        int64_t expected;
    };
    // The cases start from copies of this SOI. In the first, SOI and two standalone markers take 2
    // bytes each and the APP0 takes 8 (marker 2, length 2, payload 4), so the APP13 is at 14. With
    // EOI directly after SOI it is at 4.
    const JpegBuilder soi = JpegBuilder().soi();
    const Case cases[] = {
        {"standalone markers are passed",
         JpegBuilder(soi).marker(0xD0).marker(0x01).app(0, payload).app(13, payload).eoi().bytes(),
         14},
        {"EOI is passed", JpegBuilder(soi).eoi().app(13, payload).bytes(), 4},
        {"length below 2",
         JpegBuilder(soi).segmentWithLength(0xE1, 1, {0, 0}).app(13, payload).bytes(), -1},
        {"length past the end",
         JpegBuilder(soi).segmentWithLength(0xE1, 200, payload).app(13, payload).bytes(), -1},
        {"segment ending exactly at the end", JpegBuilder(soi).app(1, payload).bytes(), -1},
        {"stuffed byte in scan data",
         JpegBuilder(soi)
             .segment(0xDA, {1, 1, 0, 0, 0x3F, 0})
             .raw({0x12, 0x00})
             .app(13, payload)
             .bytes(),
         -1},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        EXPECT_EQ(findApp(host, 0xED), c.expected) << c.name;
    }

    // A marker that is no APPn is answered at once.
    HostStream host(JpegBuilder(soi).segment(0xDB, payload).bytes());
    // The counter is cleared just before the search, so the zero below speaks for this call alone:
    // the marker is rejected before anything is read.
    host.resetCalls();
    EXPECT_EQ(findApp(host, 0xDB), -1);
    EXPECT_EQ(host.calls(Call::Read), 0);
}

TEST(SegmentEditMarkers, FindAppInsertPosKeepsMarkerOrder) {
    const Bytes payload = {1, 2, 3, 4};
    const JpegBuilder app0and1 = JpegBuilder().soi().app(0, payload).app(1, payload);
    // SOI takes 2 bytes and the two segments 8 each, so this is 18. An equal APP13 already present
    // moves the expected position to 26, because a new segment goes behind its equals.
    const int64_t afterApp1 = int64_t(app0and1.size());
    struct Case {
        const char *name;
        Bytes file;
        uint8_t marker;
        int64_t expected;
    };
    // A damaged length ends the walk but keeps the position already found, so an APP14 behind the
    // damage has no influence. In the stuffed-byte case the scan header takes 10 bytes and the raw
    // data 2, which puts the position in front of the APP14.
    const Case cases[] = {
        {"before a higher APPn",
         JpegBuilder(app0and1).app(14, payload).segment(0xDB, payload).bytes(), 0xED, afterApp1},
        {"after the last APPn",
         JpegBuilder(app0and1).segment(0xDB, payload).frame(0xC0, 8, 8).eoi().bytes(), 0xED,
         afterApp1},
        {"after an equal APPn",
         JpegBuilder(app0and1).app(13, payload).segment(0xDB, payload).bytes(), 0xED,
         afterApp1 + 8},
        {"no APPn at all", JpegBuilder().soi().segment(0xDB, payload).eoi().bytes(), 0xED, -1},
        {"walk ends at a length past the end",
         JpegBuilder(app0and1).segmentWithLength(0xDB, 300, payload).app(14, payload).bytes(), 0xED,
         afterApp1},
        // Unlike the search it reads on through a stuffed byte.
        {"no stop at a stuffed byte",
         JpegBuilder(app0and1)
             .segment(0xDA, {1, 1, 0, 0, 0x3F, 0})
             .raw({0x12, 0x00})
             .app(14, payload)
             .bytes(),
         0xED, afterApp1 + 10 + 2},
        {"walk ends at a length below 2",
         JpegBuilder(app0and1).segmentWithLength(0xE2, 0, {}).app(14, payload).bytes(), 0xED,
         afterApp1},
        {"not an APPn marker", JpegBuilder(app0and1).bytes(), 0xC0, -1},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        EXPECT_EQ(appInsertPos(host, c.marker), c.expected) << c.name;
    }

    // In an encoded JPEG: before its APP14, or just before the tables after APP1.
    fixtures::JpegOptions options;
    options.appSegments = {{1, fixtures::exifPayload()}, {14, payload}};
    const Bytes withApp14 = fixtures::makeJpeg(options);
    HostStream encoded(withApp14);
    // The needle's length of 6 is the four payload bytes plus the length field itself.
    EXPECT_EQ(appInsertPos(encoded, 0xED), find(withApp14, {0xFF, 0xEE, 0x00, 0x06}));
    // Dropping the APP14 leaves APP1 as the last APPn, so the position becomes the start of the
    // first quantization table.
    options.appSegments.pop_back();
    const Bytes withoutApp14 = fixtures::makeJpeg(options);
    HostStream encoded2(withoutApp14);
    EXPECT_EQ(appInsertPos(encoded2, 0xED), find(withoutApp14, {0xFF, 0xDB}));
}

TEST(SegmentEditMarkers, StreamFailuresEndTheWalks) {
    const Bytes payload = {1, 2, 3, 4};
    const JpegBuilder app0 = JpegBuilder().soi().app(0, payload);
    const JpegBuilder app1 = JpegBuilder(app0).app(1, payload);
    const Bytes file = JpegBuilder(app1).segment(0xDB, payload).app(13, payload).eoi().bytes();

    // Insert position: a failed host call ends the walk with the position
    // found so far. A long APP1 makes the walk refill its window after it.
    const JpegBuilder longApp1 = JpegBuilder(app0).app(1, Bytes(3000, 1));
    const Bytes longFile =
        JpegBuilder(longApp1).segment(0xDB, payload).app(13, payload).eoi().bytes();
    // The long APP1 ends at 2 + 8 + 3004 = 3014. If the first read fails, nothing is known yet; if
    // the second fails, the position after APP1 stands; with the third, the walk has already
    // passed the APP13 and stands before the two-byte EOI.
    const std::pair<int, int64_t> reads[] = {
        {1, kvParseNoPosition}, {2, int64_t(longApp1.size())}, {3, int64_t(longFile.size() - 2)}};
    for (auto [nth, expected] : reads) {
        HostStream host(longFile);
        host.failCall(Call::Read, nth, kHostError);
        Source source(host.stream());
        EXPECT_EQ(appInsertPos(source, 0xEE), expected) << "read " << nth;
        // An error is expected only if the chosen read was really made, so the check holds even
        // when the walk needs fewer reads.
        EXPECT_EQ(source.hostError(), host.failedAt() != 0 ? kHostError : 0) << "read " << nth;
    }

    // The search answers -1 for a failure of any call it makes.
    for (Call kind : {Call::Read, Call::Seek, Call::Tell}) {
        // The failing call moves one further each round. Once a run ends before reaching it, every
        // call of this kind has failed once, and the undisturbed result is checked before the loop
        // is left.
        for (int nth = 1;; ++nth) {
            HostStream host(file);
            host.failCall(kind, nth, kHostError);
            const int64_t found = findApp(host, 0xED);
            if (host.failedAt() == 0) {
                // SOI, APP0, APP1 and the table segment take 2 + 8 + 8 + 8 bytes, so the APP13
                // starts at 26.
                EXPECT_EQ(found, int64_t(JpegBuilder(app1).segment(0xDB, payload).size()));
                break;
            }
            EXPECT_EQ(found, -1) << int(kind) << " " << nth;
        }
    }
}

// ---------------------------------------------------------------------------
// Byte order and IFD insert positions

TEST(SegmentEditTiff, FindIfdInsertPosKeepsTagsAscending) {
    // Positions are the same in both byte orders; only the reading of the count and the tags
    // differs.
    for (bool bigEndian : {false, true}) {
        TiffIfd ifd0;
        ifd0.entries = {fixtures::asciiEntry(0x010F, "Tavex"), fixtures::asciiEntry(0x0110, "ORV"),
                        fixtures::wordsEntry(0x0132, kLong, {1})};
        TiffIfd empty;
        const Bytes tiff = fixtures::buildTiff(ifd0, bigEndian).bytes;
        const Bytes emptyTiff = fixtures::buildTiff(empty, bigEndian).bytes;
        struct Case {
            const Bytes *file;
            uint16_t tag;
            // The IFD starts at 8 and its count takes 2 bytes, so the first entry is at 10 and
            // each entry passed adds 12. For tag 0x0112 two entries are passed, which gives 34.
            int64_t expected;
        };
        const Case cases[] = {
            {&tiff, 0x0001, 10},      // before the first entry
            {&tiff, 0x0112, 10 + 24}, // between 0x0110 and 0x0132
            {&tiff, 0x0110, 10 + 24}, // after an equal tag
            {&tiff, 0xFFFF, 10 + 36}, // after the last entry, not before it
            {&emptyTiff, 0x83BB, 10}, // an empty IFD: right after its count
        };
        for (const Case &c : cases) {
            HostStream host(*c.file);
            Source source(host.stream());
            EXPECT_EQ(ifdInsertPos(source, bigEndian, 8, c.tag), c.expected)
                << bigEndian << " " << c.tag;
        }
    }
}

TEST(SegmentEditTiff, FindIfdInsertPosFailures) {
    TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(0x010F, "Tavex"), fixtures::asciiEntry(0x0110, "ORV")};
    const Bytes tiff = fixtures::buildTiff(ifd0, false).bytes;

    Bytes overCounted = tiff; // count 500: entries beyond the stream
    overCounted[8] = 0xF4;
    overCounted[9] = 0x01;
    HostStream over(overCounted);
    Source overSource(over.stream());
    // Tag 0xFFFF sorts after both real entries, so the search has to go on into the counted
    // entries that the stream does not hold.
    EXPECT_EQ(ifdInsertPos(overSource, false, 8, 0xFFFF), kvParseNoPosition);
    HostStream beyond(tiff);
    Source beyondSource(beyond.stream());
    EXPECT_EQ(ifdInsertPos(beyondSource, false, 5000, 0x0001), kvParseNoPosition);
    // A directory past the end is the file's fault and not the host's, so no position is given but
    // the source records no error.
    EXPECT_EQ(beyondSource.hostError(), 0);

    // A failed host call gives no position; the source keeps the host's error.
    for (Call kind : {Call::Seek, Call::Tell, Call::Read}) {
        for (int nth = 1;; ++nth) {
            HostStream host(tiff);
            host.failCall(kind, nth, kHostError);
            Source source(host.stream());
            // Tag 0x0111 belongs after both entries, so an undisturbed search reads through them
            // and answers 34.
            const int64_t position = ifdInsertPos(source, false, 8, 0x0111);
            if (host.failedAt() == 0) {
                EXPECT_EQ(position, 10 + 24);
                break;
            }
            EXPECT_EQ(position, kvParseNoPosition);
            EXPECT_EQ(source.hostError(), kHostError) << int(kind) << " " << nth;
        }
    }
}

// ---------------------------------------------------------------------------
// Shifting offsets

namespace {

// A TIFF file into which a caller inserted delta bytes at threshold, before
// the shift; moved() says where an old position now lies.
struct Inserted {
    // The bytes go in, but the offsets stored in the file keep their old values: this is the state
    // the shift expects to find. The filler 0xA5 also shows up if the shift writes into the gap.
    Inserted(const TiffImage &image, uint32_t threshold_, uint32_t delta_)
        : threshold(threshold_), delta(delta_), bytes(image.bytes) {
        // The clamp turns a threshold beyond the file into an append, since inserting past the end
        // of a vector is undefined.
        bytes.insert(bytes.begin() + std::min<size_t>(threshold, bytes.size()), delta, 0xA5);
    }
    // Bytes go in before the one at the threshold, so that byte moves too. With threshold 100 and
    // delta 24, position 99 stays and 100 becomes 124.
    uint32_t moved(uint32_t position) const {
        return position >= threshold ? position + delta : position;
    }

    uint32_t threshold;
    uint32_t delta;
    Bytes bytes;
};

// Exif IFD with a maker note and an interoperability IFD, IFD1 with a
// thumbnail, strip offsets in IFD0.
TiffImage richTiff(bool bigEndian) {
    // Directories are built from the innermost outwards, because an entry needs the directory it
    // points to. The labels make the positions available by name from the finished image.
    auto interop = std::make_shared<TiffIfd>();
    interop->entries = {fixtures::asciiEntry(1, "R98")};
    interop->label = "interop";
    auto note = std::make_shared<TiffIfd>();
    // Four SHORTs take 8 bytes and so lie outside the entry. The other three tags hold the same
    // large number, but only 0x00D0 is treated as an offset in a maker note; 0x0111 means strip
    // offsets only in an ordinary directory.
    note->entries = {fixtures::wordsEntry(0x0001, kShort, {1, 2, 3, 4}, "noteArray"),
                     fixtures::wordsEntry(0x0002, kLong, {0x7FFF0000}),
                     fixtures::wordsEntry(0x0111, kLong, {0x7FFF0000}),
                     fixtures::wordsEntry(0x00D0, kLong, {0x7FFF0000})};
    note->label = "note";
    auto exif = std::make_shared<TiffIfd>();
    exif->entries = {fixtures::wordsEntry(0x829A, kRational, {1, 250}, "exposure"),
                     fixtures::asciiEntry(0x9003, "2024:01:02 03:04:05", "date"),
                     makerNoteEntry(note), fixtures::subEntry(0xA005, interop)};
    exif->label = "exif";
    auto ifd1 = std::make_shared<TiffIfd>();
    // Both entries hold the same number, but 0x0201 is the thumbnail's offset and 0x0202 its
    // length, so only the first may change.
    ifd1->entries = {fixtures::wordsEntry(0x0201, kLong, {0x7FFF0000}),
                     fixtures::wordsEntry(0x0202, kLong, {0x7FFF0000})};
    ifd1->label = "ifd1";
    TiffIfd ifd0;
    // The make string lies in front of the model string, so an insertion at the model leaves it in
    // place. Of the two strips, 5 is below that threshold and the other far above it.
    ifd0.entries = {fixtures::asciiEntry(0x010F, "Tavex", "make"),
                    fixtures::asciiEntry(0x0110, "ORV M3300K", "model"),
                    fixtures::wordsEntry(0x0111, kLong, {5, 0x7FFF0000}, "strips"),
                    fixtures::subEntry(0x8769, exif)};
    ifd0.label = "ifd0";
    ifd0.next = ifd1;
    return fixtures::buildTiff(ifd0, bigEndian);
}

} // namespace

TEST(SegmentEditShift, MovesEveryOffsetPastTheInsertion) {
    for (bool bigEndian : {false, true}) {
        const TiffImage image = richTiff(bigEndian);
        // The gap opens directly before the model string. The header and IFD0 lie in front of it
        // and keep their positions, while the other directories move by 24.
        const Inserted file(image, image["model"], 24);
        const uint32_t ifd0 = image["ifd0"], exif = image["exif"], note = image["note"],
                       ifd1 = image["ifd1"];

        HostStream host(file.bytes);
        ASSERT_EQ(shift(host, bigEndian, 8, file.threshold, 24), 0);
        const Bytes &out = host.data();

        // Fields that must hold the old offset moved (position after the
        // insertion -> expected value).
        std::map<uint32_t, uint32_t> shifted = {
            {fieldAt(ifd0, 1), image["model"] + 24},
            {fieldAt(ifd0, 2), image["strips"] + 24},
            {fieldAt(ifd0, 3), exif + 24},
            {ifd0 + 2 + 12 * 4, ifd1 + 24}, // next IFD
            {file.moved(fieldAt(exif, 0)), image["exposure"] + 24},
            {file.moved(fieldAt(exif, 1)), image["date"] + 24},
            {file.moved(fieldAt(exif, 2)), note + 24},
            {file.moved(fieldAt(exif, 3)), image["interop"] + 24},
            {file.moved(fieldAt(note, 0)), image["noteArray"] + 24},
            {file.moved(fieldAt(note, 3)), 0x7FFF0000 + 24},    // maker-note offset tag
            {file.moved(fieldAt(ifd1, 0)), 0x7FFF0000 + 24},    // JPEGInterchangeFormat
            {file.moved(image["strips"] + 4), 0x7FFF0000 + 24}, // second strip offset
        };
        for (auto [at, expected] : shifted)
            EXPECT_EQ(word(out, at, bigEndian), expected) << bigEndian << " at " << at;

        // Everything else is as the caller left it: the make before the
        // insertion, inline values, lengths, the maker note's other tags,
        // strip offsets below the threshold.
        std::set<uint32_t> changed;
        // A shifted offset is four bytes wide, so all four positions are exempt from the
        // comparison with the unshifted file.
        for (auto [at, expected] : shifted)
            for (uint32_t k = 0; k < 4; ++k) changed.insert(at + k);
        ASSERT_EQ(out.size(), file.bytes.size());
        for (uint32_t i = 0; i < out.size(); ++i) {
            // The comparison is with the file after the insertion and before the shift, so it
            // covers the filler bytes as well.
            if (changed.count(i) == 0) {
                EXPECT_EQ(out[i], file.bytes[i]) << bigEndian << " byte " << i;
            }
        }
        EXPECT_EQ(word(out, fieldAt(ifd0, 0), bigEndian), image["make"]);
        EXPECT_EQ(word(out, file.moved(image["strips"]), bigEndian), 5u);
    }
}

TEST(SegmentEditShift, DecidesOffsetsByTagTypeAndCount) {
    // Nothing moves physically (bytes appended at the end); only the numbers
    // at or past the threshold 1000 change.
    TiffIfd ifd0;
    // Each entry tests one rule: a field is an offset only if type size times count exceeds 4.
    // Entry 5 has a count of 0x10003, which cut to 16 bits would be 3 and seem to fit the entry,
    // so the count must be used in full.
    ifd0.entries = {fixtures::asciiEntry(0x0100, "abc"),           // 4 bytes in the entry
                    fieldEntry(0x0101, kUndefined, 8, 999),        // below the threshold
                    fieldEntry(0x0102, kUndefined, 8, 1000),       // at it
                    fieldEntry(0x0103, kUndefined, 4, 5000),       // fits the entry: no offset
                    fieldEntry(0x0104, kDouble, 1, 1000),          // 8 bytes
                    fieldEntry(0x0105, kUndefined, 0x10003, 1000), // count beyond 16 bits
                    fieldEntry(0x0106, 99, 100, 1000),             // unknown type: in the entry
                    fieldEntry(0x0107, kShort, 2, 5000),           // two SHORTs fit
                    fieldEntry(0x0108, kRational, 1, 1000)};
    // Pairs of entry index and the value expected after the shift. An offset of 1000 becomes 1024
    // and 999 stays, as the threshold itself is included.
    const std::pair<uint32_t, uint32_t> expected[] = {{0, 0},    {1, 999},  {2, 1024},
                                                      {3, 5000}, {4, 1024}, {5, 1024},
                                                      {6, 1000}, {7, 5000}, {8, 1024}};
    for (bool bigEndian : {false, true}) {
        const TiffImage image = fixtures::buildTiff(ifd0, bigEndian);
        HostStream host(image.bytes);
        ASSERT_EQ(shift(host, bigEndian, 8, 1000, 24), 0);
        for (auto [i, value] : expected) {
            // The string lies in the entry as plain bytes, so it is compared as bytes; the 0
            // paired with index 0 is not used.
            if (i == 0) {
                EXPECT_EQ(Bytes(host.data().begin() + fieldAt(8, 0),
                                host.data().begin() + fieldAt(8, 0) + 4),
                          (Bytes{'a', 'b', 'c', 0}));
                continue;
            }
            EXPECT_EQ(word(host.data(), fieldAt(8, i), bigEndian), value)
                << bigEndian << " entry " << i;
        }
    }
}

TEST(SegmentEditShift, ShiftsEachElementOfOffsetArrays) {
    struct Case {
        const char *name;
        uint16_t tag;
        uint16_t type;
        std::vector<uint32_t> offsets;
    };
    // Strip, free and tile offsets are numbers that point into the file, so their elements are
    // shifted singly, wherever the array is stored. Both widths are tried, in the entry and
    // outside it.
    const Case cases[] = {
        {"one SHORT strip", 0x0111, kShort, {0x3000}},
        {"two SHORT strips in the entry", 0x0111, kShort, {0x10, 0x3000}},
        {"one LONG strip", 0x0111, kLong, {0x30000}},
        {"SHORT strips elsewhere", 0x0111, kShort, {0x3000, 0x10, 0x4000}},
        {"LONG strips elsewhere", 0x0111, kLong, {0x30000, 0x10, 0x40000}},
        {"free offsets", 0x0120, kLong, {0x30000, 0x40000}},
        {"tile offsets", 0x0144, kLong, {0x30000, 0x40000}},
    };
    for (bool bigEndian : {false, true}) {
        for (const Case &c : cases) {
            TiffIfd ifd0;
            ifd0.entries = {fixtures::wordsEntry(c.tag, c.type, c.offsets, "array")};
            const TiffImage image = fixtures::buildTiff(ifd0, bigEndian);
            // The threshold lies beyond these small files, so the array itself stays where it is
            // and only elements from 0x1000 upwards change.
            const uint32_t threshold = 0x1000, delta = 24;
            HostStream host(image.bytes);
            ASSERT_EQ(shift(host, bigEndian, 8, threshold, delta), 0) << c.name;
            const uint32_t size = c.type == kShort ? 2 : 4;
            const uint32_t at = image["array"]; // in the entry or elsewhere (below the threshold)
            for (size_t k = 0; k < c.offsets.size(); ++k) {
                // The strips 0x3000, 0x10 and 0x4000 become 0x3018, 0x10 and 0x4018.
                const uint32_t want =
                    c.offsets[k] >= threshold ? c.offsets[k] + delta : c.offsets[k];
                const uint32_t got = size == 2 ? half(host.data(), at + 2 * k, bigEndian)
                                               : word(host.data(), at + 4 * k, bigEndian);
                EXPECT_EQ(got, want) << c.name << " " << bigEndian << " element " << k;
            }
        }
    }
}

TEST(SegmentEditShift, WalksEachDirectoryOnce) {
    // IFD1 links back to IFD0: the cycle is walked once, so the shift is applied once.
    auto ifd1 = std::make_shared<TiffIfd>();
    ifd1->entries = {fixtures::asciiEntry(0x010E, "second directory", "text1")};
    // The link is written as a raw number, because a shared pointer back to IFD0 could not be
    // built here: 8 is where the builder puts the first directory.
    ifd1->nextField = 8;
    ifd1->label = "ifd1";
    TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(0x010E, "first directory", "text0")};
    ifd0.next = ifd1;
    const TiffImage image = fixtures::buildTiff(ifd0, false);
    // Inserting at 8 moves everything behind the header, so IFD0 itself now lies at 24 and the
    // header's own offset has to follow.
    const Inserted file(image, 8, 16);
    HostStream host(file.bytes);
    ASSERT_EQ(shift(host, 0, 8, 8, 16), 0);
    EXPECT_EQ(word(host.data(), 4, false), 24u); // header
    EXPECT_EQ(word(host.data(), fieldAt(24, 0), false), image["text0"] + 16);
    // The link to the next directory follows the 2-byte count and the single 12-byte entry.
    EXPECT_EQ(word(host.data(), 24 + 2 + 12, false), image["ifd1"] + 16);
    EXPECT_EQ(word(host.data(), file.moved(fieldAt(image["ifd1"], 0)), false), image["text1"] + 16);
    // The link back to IFD0 goes from 8 to 24. A second walk round the cycle would have added 16
    // once more.
    EXPECT_EQ(word(host.data(), file.moved(image["ifd1"]) + 2 + 12, false), 24u);

    // A chain of 40: the first 32 directories are walked, their next offsets
    // shifted; the 33rd is not walked.
    TiffIfd head;
    // A plain pointer follows the end of the chain; the directories are owned by the shared
    // pointers that start at head.
    TiffIfd *tail = &head;
    head.label = "chain0";
    for (int i = 1; i < 40; ++i) {
        tail->next = std::make_shared<TiffIfd>();
        tail = tail->next.get();
        tail->label = "chain" + std::to_string(i);
    }
    const TiffImage chain = fixtures::buildTiff(head, true);
    const Inserted chained(chain, 8, 4);
    HostStream chainHost(chained.bytes);
    ASSERT_EQ(shift(chainHost, 1, 8, 8, 4), 0);
    // Index 31 is the 32nd directory and the last one whose link is raised by 4. The link at index
    // 32 must keep its old value, which shows that the walk stopped there.
    for (int i = 0; i < 33; ++i) {
        const uint32_t nextAt = chain["chain" + std::to_string(i)] + 4 + 2; // empty IFD, moved by 4
        const uint32_t next = chain["chain" + std::to_string(i + 1)];
        EXPECT_EQ(word(chainHost.data(), nextAt, true), i < 32 ? next + 4 : next) << i;
    }
}

TEST(SegmentEditShift, DamagedFilesGiveAStatus) {
    struct Case {
        const char *name;
        Bytes file;
        uint32_t ifd0;
        uint32_t threshold;
        int32_t delta;
    };
    auto build = [](std::vector<TiffEntry> entries) {
        TiffIfd ifd0;
        ifd0.entries = std::move(entries);
        return fixtures::buildTiff(ifd0, false).bytes;
    };
    const Bytes plain = build({fixtures::asciiEntry(0x010F, "Tavex")});
    Bytes overCounted = plain;
    // The count becomes 0x01F4 = 500 in little-endian, far more entries than the file holds.
    overCounted[8] = 0xF4;
    overCounted[9] = 0x01;
    Bytes pastEnd = plain;
    pastEnd[4] = 0x00;
    pastEnd[5] = 0x10; // IFD0 at 4096
    // Makes a file whose only entry is an Exif pointer to the given offset, with no directory
    // behind it.
    auto exifAt = [&](uint32_t offset) {
        TiffEntry e = fieldEntry(0x8769, kLong, 1, offset);
        return build({e});
    };
    // Some cases fail on arithmetic and not on reading: 0xFFF0 + 24 = 0x10008 does not fit a
    // SHORT, 0xFFFFFFF0 + 24 does not fit 32 bits, and 120 - 200 is negative. The file with the
    // cut next-IFD field keeps two of that field's four bytes.
    const Case cases[] = {
        {"IFD0 past the end", pastEnd, 4096, 100, 24},
        {"entry count past the end", overCounted, 8, 100, 24},
        {"sub-IFD past the end", exifAt(3000), 8, 100, 24},
        {"next-IFD field missing", Bytes(plain.begin(), plain.begin() + 8 + 2 + 12 + 2), 8, 100,
         24},
        {"strip array past the end", build({fieldEntry(0x0111, kLong, 1000, 20)}), 8, 100, 24},
        {"SHORT strip offset beyond 16 bits",
         build({fixtures::wordsEntry(0x0111, kShort, {0xFFF0})}), 8, 100, 24},
        {"offset beyond 32 bits", build({fieldEntry(0x0102, kUndefined, 8, 0xFFFFFFF0u)}), 8, 100,
         24},
        {"offset below 0", build({fieldEntry(0x0102, kUndefined, 8, 120)}), 8, 100, -200},
        {"no TIFF header", Bytes{'I', 'I', 42, 0}, 8, 0, 24},
    };
    for (const Case &c : cases) {
        HostStream host(c.file);
        EXPECT_EQ(shift(host, 0, c.ifd0, c.threshold, c.delta), kCorrupt) << c.name;
    }
}

TEST(SegmentEditShift, StreamFailuresAreReturnedAsTheyAre) {
    const TiffImage image = richTiff(true);
    const Inserted file(image, image["model"], 24);
    for (Call kind : {Call::Read, Call::Write, Call::Seek, Call::Tell}) {
        for (int nth = 1;; ++nth) {
            HostStream host(file.bytes);
            // The error differs from round to round, so the result must be the one this call
            // raised and not some fixed code.
            host.failCall(kind, nth, kHostError + nth);
            const kvlResult result = shift(host, 1, 8, file.threshold, 24);
            if (host.failedAt() == 0) {
                EXPECT_EQ(result, 0);
                break;
            }
            EXPECT_EQ(result, kHostError + nth) << int(kind) << " " << nth;
        }
    }
    // Reads and writes delivered in short pieces are completed.
    HostStream pieces(file.bytes);
    // Pieces of 3 bytes split the 2- and 4-byte fields at changing places, and writes advance by
    // single bytes, so a partial transfer taken for a whole one would spoil the result.
    pieces.setReadPiece(3);
    pieces.setWritePiece(1);
    EXPECT_EQ(shift(pieces, 1, 8, file.threshold, 24), 0);
    HostStream whole(file.bytes);
    ASSERT_EQ(shift(whole, 1, 8, file.threshold, 24), 0);
    // The outcome must not depend on how the host cuts up its transfers, so both files have to be
    // identical.
    EXPECT_EQ(pieces.data(), whole.data());
}

} // namespace segment_edit_tests
