// kvParseGetTagData: one table of tags read from IFD0, the Exif IFD and the
// maker note of every Exif-family container in both byte orders, and the
// cases that deliver nothing.
#include "hostStream.h"
#include "probeFixtures.h"
#include "tqParse.h"
#include "trailerFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tag_reader_tests {

using fixtures::Bytes;
using fixtures::CameraIfd;
using fixtures::TiffIfd;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The status expected below wherever no value is delivered, and equally for a null argument or a
// stream that lacks its Read callback.
constexpr kvlResult kNothing = 0x04000060;
constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                   kSRational = 10;
// 45 characters, so 46 bytes with the terminator: too long for its row, while the text of tag 9
// comes back whole.
const std::string kLongText = "A maker-note text longer than its 32-byte row";

// Byte i is i * 3 + 1 modulo 256: 1, 4, 7 and so on, reaching 0 at i = 85. Neighbouring bytes
// differ, so a value copied from a shifted start would not compare equal. ProbeAndStreamFailures
// also uses these bytes as a file that is no camera file.
Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 3 + 1);
    return b;
}

// A camera file's IFD0 with tags in all three areas, and decoys that show
// each tag is read from its own area. embedded: maker-note tag 0x4006.
TiffIfd tagIfd(std::optional<uint32_t> embedded = std::nullopt,
               std::vector<uint32_t> mn4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    using fixtures::asciiEntry;
    using fixtures::wordsEntry;
    CameraIfd camera;
    camera.shot = fixtures::shotValues(92, 3);
    camera.embedded = embedded;
    // Tags 33432 and 33434 are both present a second time in the Exif IFD. The tests expect 33432
    // from here and 33434 from there, so the RATIONAL 7/9 must not come back.
    camera.extra = {wordsEntry(274, kShort, {6}), asciiEntry(306, "2024:05:06 07:08:09"),
                    asciiEntry(33432, "IFD0 copyright"), wordsEntry(33434, kRational, {7, 9})};
    TiffIfd ifd0 = fixtures::cameraIfd(camera);
    for (auto &e : ifd0.entries) {
        // Only an entry that carries a directory of its own gets the Exif tags below; plain
        // entries are passed over.
        if (!e.sub) continue;
        auto &exif = e.sub->entries; // holds ExposureTime 1/100 and the maker note
        exif.insert(exif.begin(), asciiEntry(33432, "Exif copyright"));
        // 0xFFFFFFFD is -3 as a signed 32-bit word, so the value is -3/3.
        exif.push_back(wordsEntry(37380, kSRational, {0xFFFFFFFDu, 3}));
        // NothingDeliveredGivesTypeAndCountZero relies on the LONG type here: tag 40962 is not
        // delivered in it, while 40963 below, a SHORT, is.
        exif.push_back(wordsEntry(40962, kLong, {4000}));
        exif.push_back(wordsEntry(40963, kShort, {3000}));
        exif.push_back(wordsEntry(41492, kShort, {10, 20}));
    }
    // With the default mn4, tag 4 holds 10 values where its row takes 34, so the rest of the row
    // must be filled with zeros. Tag 0x4005 holds 300 bytes, more than the tests ever ask for,
    // which makes the caller's count the limit.
    fixtures::addMakerNoteEntries(ifd0, {wordsEntry(4, kShort, mn4), asciiEntry(7, kLongText),
                                         asciiEntry(9, "short"), wordsEntry(12, kLong, {123456}),
                                         fixtures::bytesEntry(0x4005, kUndefined, pattern(300))});
    return ifd0;
}

// A JPEG whose maker note points (tag 0x4006) at a TR2 structure behind its EOI.
Bytes jpegWithTr2(bool bigEndian) {
    CameraIfd inner;
    // Without a maker note in the inner structure, the maker-note values the tests expect can only
    // come from the JPEG's own directories.
    inner.makerNote = false;
    const Bytes tr2 =
        fixtures::buildTiff(fixtures::cameraIfd(inner), bigEndian, fixtures::tr2HeaderTail()).bytes;
    // A first build only measures where the appended structure will start. It passes 0 and not
    // nullopt, so that the 0x4006 entry is there in both builds and the length stays the same when
    // the real offset is filled in.
    const size_t at = fixtures::exifJpeg(fixtures::buildTiff(tagIfd(0), bigEndian).bytes).size();
    // The stored offset counts from the TIFF header inside the JPEG, not from the start of the
    // file, hence the subtraction.
    return fixtures::exifJpeg(
        fixtures::buildTiff(tagIfd(uint32_t(at - fixtures::kExifJpegTiffHeader)), bigEndian).bytes,
        tr2);
}

struct Read {
    kvlResult result;
    uint16_t type;
    uint32_t count;
    Bytes dest;
};

// Runs one read with outputs filled beforehand: a type still 0xEEEE or a dest byte still 0xAB was
// not written by the call. `count` goes in as the caller's capacity, which matters for tag 0x4005,
// and comes back as the number of bytes delivered.
Read readTag(const Bytes &file, uint16_t tag, uint16_t where, uint32_t count = 0) {
    HostStream host(file);
    Read r{};
    r.type = 0xEEEE;
    r.count = count;
    // 400 bytes exceed the largest value read through this helper, 100 bytes, so the byte just
    // behind a value can be examined too.
    r.dest.assign(400, 0xAB);
    r.result = kvParseGetTagData(host.stream(), tag, where, &r.type, &r.count, r.dest.data());
    // The reader must work on the stream as it gets it; opening and closing stay with the caller.
    EXPECT_EQ(host.calls(Call::Open), 0);
    EXPECT_EQ(host.calls(Call::Close), 0);
    return r;
}

// Numeric values are delivered in the host's order whatever the file's order, so expected values
// are copied straight from host integers.
Bytes hostWords(std::initializer_list<uint32_t> words) {
    Bytes b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) std::memcpy(b.data() + 4 * i++, &w, 4);
    return b;
}

Bytes hostShorts(std::vector<uint16_t> values) {
    Bytes b(values.size() * 2);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// The terminator counts as part of the value: "Tavex" is expected as 6 bytes.
Bytes text(const std::string &s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

} // namespace

TEST(TagReader, TagsOfEveryAreaFromEveryExifFamilyFile) {
    // Expected tag 4: 1 to 10 from the file, then 24 zeros, 34 * 2 = 68 bytes in all.
    std::vector<uint16_t> mn4(34, 0);
    for (uint16_t i = 0; i < 10; ++i) mn4[i] = uint16_t(i + 1);
    // A text too long for its row keeps 28 characters, then three dots and the terminator: 28 + 3
    // + 1 = 32 bytes.
    Bytes cut(kLongText.begin(), kLongText.begin() + 28);
    cut.insert(cut.end(), {'.', '.', '.', 0});
    struct Case {
        const char *name;
        // `where` 0 selects the IFD0 and Exif tags. Both 1 and 7 appear in the table for
        // maker-note tags, so nonzero values other than 1 are covered.
        uint16_t tag, where;
        uint16_t type;
        Bytes value; // count = its size
        uint32_t countIn = 0;
    } cases[] = {
        {"Make", 271, 0, kAscii, text("Tavex")},
        {"Orientation", 274, 0, kShort, hostShorts({6})},
        {"Copyright below 33434 is read from IFD0", 33432, 0, kAscii, text("IFD0 copyright")},
        {"ExposureTime from the Exif IFD", 33434, 0, kRational, hostWords({1, 100})},
        {"ExposureBiasValue", 37380, 0, kSRational, hostWords({0xFFFFFFFDu, 3})},
        {"PixelYDimension", 40963, 0, kShort, hostShorts({3000})},
        {"SubjectLocation: its first value", 41492, 0, kShort, hostShorts({10})},
        {"maker-note tag 4 fills 68 bytes", 4, 1, kShort, hostShorts(mn4)},
        {"maker-note tag 12", 12, 7, kLong, hostWords({123456})},
        {"maker-note text", 9, 1, kAscii, text("short")},
        {"maker-note text cut to its row", 7, 1, kAscii, cut},
        {"tag 0x4005 into the caller's 100 bytes", 0x4005, 1, kUndefined, pattern(100), 100},
    };
    const struct {
        const char *name;
        Bytes file;
    } files[] = {
        {"Exif JPEG", fixtures::exifJpeg(fixtures::buildTiff(tagIfd(), false).bytes)},
        {"Exif JPEG MM", fixtures::exifJpeg(fixtures::buildTiff(tagIfd(), true).bytes)},
        {"Exif TIFF", fixtures::buildTiff(tagIfd(), false).bytes},
        {"TR2 MM", fixtures::buildTiff(tagIfd(), true, fixtures::tr2HeaderTail()).bytes},
        {"JPEG with TR2", jpegWithTr2(false)},
    };
    // Each of the 12 tags is read from each of the 5 files against the same expected bytes, which
    // shows that neither container nor byte order changes the result.
    for (const auto &f : files) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            const Read r = readTag(f.file, c.tag, c.where, c.countIn);
            EXPECT_EQ(r.result, 0u);
            EXPECT_EQ(r.type, c.type);
            // Asserted, since the next two lines use the count to index dest.
            ASSERT_EQ(r.count, c.value.size());
            EXPECT_EQ(Bytes(r.dest.begin(), r.dest.begin() + r.count), c.value);
            // The byte behind the value must be untouched: a short value may not clear or overrun
            // the rest of the caller's buffer.
            EXPECT_EQ(r.dest[r.count], 0xAB);
        }
    }
}

TEST(TagReader, NothingDeliveredGivesTypeAndCountZero) {
    const Bytes exifTiff = fixtures::buildTiff(tagIfd(), false).bytes;
    const Bytes jpeg = fixtures::exifJpeg(fixtures::buildTiff(tagIfd(), true).bytes);
    CameraIfd noNote;
    noNote.makerNote = false;
    const std::vector<fixtures::HeapRecord> heap = {
        fixtures::heapFormatRecord(2), fixtures::heapCameraRecord("Tavex", "Tavex R1")};
    struct Case {
        const char *name;
        Bytes file;
        uint16_t tag, where;
    } cases[] = {
        {"DateTime with where 1 is a maker-note tag", exifTiff, 306, 1},
        {"DateTime with where 1, JPEG", jpeg, 306, 1},
        {"PixelXDimension stored as LONG", exifTiff, 40962, 0},
        {"PixelXDimension stored as LONG, JPEG", jpeg, 40962, 0},
        {"a tag outside the table", exifTiff, 256, 0},
        {"a table tag the file lacks", jpeg, 41987, 0},
        {"a maker-note tag the note lacks", jpeg, 131, 1},
        {"no maker note", fixtures::buildTiff(fixtures::cameraIfd(noNote), false).bytes, 1, 1},
        {"no maker note, JPEG",
         fixtures::exifJpeg(fixtures::buildTiff(fixtures::cameraIfd(noNote), false).bytes), 1, 1},
        {"TRW", fixtures::trwFile(heap), 271, 0},
        {"heap JPEG", fixtures::heapJpeg(heap), 1, 1},
        {"heap TIFF", fixtures::heapTiff(heap).bytes, 271, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The count goes in as 77 and the type as 0xEEEE, so the zeros checked below must have
        // been written by the call.
        const Read r = readTag(c.file, c.tag, c.where, 77);
        EXPECT_EQ(r.result, kNothing);
        EXPECT_EQ(r.type, 0u);
        EXPECT_EQ(r.count, 0u);
    }
    // The file does hold tag 0x4005, but a capacity of 0 leaves no room for it: the result is the
    // same as for a missing tag, and dest keeps its filling.
    const Read noRoom = readTag(exifTiff, 0x4005, 1, 0);
    EXPECT_EQ(noRoom.result, kNothing);
    EXPECT_EQ(noRoom.dest, Bytes(400, 0xAB));
}

TEST(TagReader, ProbeAndStreamFailures) {
    // Not a camera file: the probe's status, nothing written.
    const Read unknown = readTag(pattern(500), 271, 0);
    EXPECT_EQ(unknown.result, 0x0400002Cu);
    EXPECT_EQ(unknown.type, 0xEEEEu);
    // 0 is what readTag passed in by default, so this fits an untouched count as the 0xEEEE above
    // does an untouched type.
    EXPECT_EQ(unknown.count, 0u);
    EXPECT_EQ(unknown.dest, Bytes(400, 0xAB));

    // A failing host callback, in the probe or in the directory walk, is
    // the host's error.
    const Bytes file = fixtures::buildTiff(tagIfd(), true, fixtures::tr2HeaderTail()).bytes;
    // A run without failures counts the Read calls; the loop then repeats the same call and fails
    // the first, the second and so on up to that number. Each failure must come back as the host's
    // own code, not as kNothing.
    HostStream clean(file);
    uint16_t cleanType = 0;
    uint32_t cleanCount = 0;
    Bytes cleanDest(400);
    ASSERT_EQ(kvParseGetTagData(clean.stream(), 4, 1, &cleanType, &cleanCount, cleanDest.data()),
              0u);
    // Guards the loop below against covering too little should the clean run make fewer reads.
    ASSERT_GE(clean.calls(Call::Read), 3);
    for (int nth = 1; nth <= clean.calls(Call::Read); ++nth) {
        HostStream host(file);
        host.failCall(Call::Read, nth, 0x3039);
        uint16_t type = 9;
        uint32_t count = 9;
        Bytes dest(400);
        EXPECT_EQ(kvParseGetTagData(host.stream(), 4, 1, &type, &count, dest.data()), 0x3039u)
            << nth;
    }

    HostStream host(file);
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t dest[400];
    EXPECT_EQ(kvParseGetTagData(nullptr, 271, 0, &type, &count, dest), kNothing);
    EXPECT_EQ(kvParseGetTagData(host.stream(), 271, 0, nullptr, &count, dest), kNothing);
    EXPECT_EQ(kvParseGetTagData(host.stream(), 271, 0, &type, nullptr, dest), kNothing);
    EXPECT_EQ(kvParseGetTagData(host.stream(), 271, 0, &type, &count, nullptr), kNothing);
    // A missing Read callback is refused like a null argument, in contrast to a callback that is
    // present and fails.
    host.drop(Call::Read);
    EXPECT_EQ(kvParseGetTagData(host.stream(), 271, 0, &type, &count, dest), kNothing);
}

TEST(TagReader, SizedReadTakesTheCallersCapacity) {
    // Tag 4 holding 79 values: the published row delivers 34 of them, the
    // sized read as many as the file holds and the capacity takes, the rest 0.
    std::vector<uint16_t> values(79);
    // Values from 1000 to 1078 are distinct and nonzero, so the zero filling behind them cannot be
    // mistaken for data.
    for (uint16_t i = 0; i < 79; ++i) values[i] = uint16_t(1000 + i);
    const TiffIfd ifd0 = tagIfd(std::nullopt, std::vector<uint32_t>(values.begin(), values.end()));
    const struct {
        const char *name;
        Bytes file;
    } files[] = {
        {"Exif TIFF", fixtures::buildTiff(ifd0, false).bytes},
        {"TR2 MM", fixtures::buildTiff(ifd0, true, fixtures::tr2HeaderTail()).bytes},
        {"Exif JPEG MM", fixtures::exifJpeg(fixtures::buildTiff(ifd0, true).bytes)},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const Read published = readTag(f.file, 4, 1);
        ASSERT_EQ(published.result, 0u);
        EXPECT_EQ(published.count, 68u);
        EXPECT_EQ(Bytes(published.dest.begin(), published.dest.begin() + 68),
                  hostShorts(std::vector<uint16_t>(values.begin(), values.begin() + 34)));

        // An exact fit, spare room, a cut value and a capacity below one SHORT. The last still
        // succeeds and reports the type, with a count of 0, because only whole values are
        // delivered.
        const struct {
            uint32_t capacity;
            uint32_t delivered;
        } sizes[] = {{158, 158}, {200, 158}, {100, 100}, {1, 0}};
        for (const auto &s : sizes) {
            SCOPED_TRACE(s.capacity);
            HostStream host(f.file);
            // Eight guard bytes behind the stated capacity reveal a write past it.
            Bytes dest(s.capacity + 8, 0xAB);
            uint16_t type = 0;
            uint32_t count = 0;
            EXPECT_EQ(
                kvParseGetTagDataSized(host.stream(), 4, 1, &type, &count, dest.data(), s.capacity),
                0u);
            EXPECT_EQ(type, kShort);
            EXPECT_EQ(count, s.delivered);
            // Built in three steps: the delivered bytes, zeros up to the capacity, then the guard
            // bytes. For capacity 200 that is 158 bytes of values, 42 zeros and 8 times 0xAB.
            Bytes expected = hostShorts(values);
            expected.resize(s.delivered);
            expected.resize(s.capacity, 0);
            expected.resize(s.capacity + 8, 0xAB);
            EXPECT_EQ(dest, expected);
        }
    }
    // Nothing delivered: no room, or a tag the note lacks (dest cleared).
    const Bytes file = fixtures::buildTiff(ifd0, false).bytes;
    for (uint16_t tag : {uint16_t(4), uint16_t(131)}) {
        HostStream host(file);
        Bytes dest(16, 0xAB);
        uint16_t type = 9;
        uint32_t count = 9;
        // Tag 4 is present but gets no room; tag 131 has room but is absent. Both report nothing,
        // yet dest is left alone in the first case and zeroed over its 16 bytes in the second.
        const uint32_t capacity = tag == 4 ? 0 : 16;
        EXPECT_EQ(
            kvParseGetTagDataSized(host.stream(), tag, 1, &type, &count, dest.data(), capacity),
            kNothing);
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(dest, tag == 4 ? Bytes(16, 0xAB) : Bytes(16, 0));
    }
}

} // namespace tag_reader_tests
