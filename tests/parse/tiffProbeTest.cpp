// The small TIFF readers of the probes, the heap-in-TIFF probe and its
// write-back, the make-and-model reader and the embedded-TIFF locator.
#include "exifTestSupport.h"
#include "probe/tiffProbes.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tiff_probe_tests {

using namespace kv::parse;
using kv::ByteOrder;
using kv::byteOrderOf;
using kv::ByteView;
using kv::viewOf;

using exif_test::StreamFile;
using fixtures::Bytes;
using fixtures::ByteWriter;
using fixtures::HeapRecord;

namespace {

const std::vector<HeapRecord> kProperties = {fixtures::heapFormatRecord(3),
                                             fixtures::heapCameraRecord("Tavex", "Tavex T9")};

// One directory entry as stored.
Bytes entry(bool bigEndian, uint16_t tag, uint16_t type, uint32_t count, const Bytes &field) {
    // The field is written as given, so callers spell its four bytes in the file's own order. The
    // result is 2 + 2 + 4 + 4 = 12 bytes.
    return ByteWriter(bigEndian).u16(tag).u16(type).u32(count).raw(field).take();
}

// Where entry i of a first directory at 8 lies, and its fields.
constexpr size_t entryAt(size_t i) { return 10 + 12 * i; }

// Writes the low byte first, so it suits only little-endian files. `at` with a bounds check throws
// if a test's offset lies outside the file.
void patch16(Bytes &b, size_t at, uint16_t v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}
// Low half first, for the same little-endian files.
void patch32(Bytes &b, size_t at, uint32_t v) {
    patch16(b, at, uint16_t(v));
    patch16(b, at + 2, uint16_t(v >> 16));
}

// Takes the first two bytes of `value` as they lie in memory. For a SHORT that is the first value;
// for BYTEs 7, 8 it is 0x0807 on a little-endian host.
uint16_t firstShort(const kvlIfdEntryInfo &info) {
    uint16_t v;
    std::memcpy(&v, &info.value, 2);
    return v;
}

// Probes in the constructor and frees the heap block when it goes out of scope. `heap` and `info`
// are zeroed before the constructor's body runs, so after a failed probe the block pointer is null
// unless the probe set it, which the tests check.
struct HeapProbe {
    explicit HeapProbe(const Bytes &file) : stream(file) {
        status = kvParseProbeTiffHeap(stream.source, &heap, &info);
    }
    ~HeapProbe() { kvlFree(heap.block); }
    StreamFile stream;
    Status status;
    kvlHeapObject heap{};
    kvlTiffInfo info{};
};

fixtures::TiffIfd makeModelIfd(const std::string &make, const std::string &model) {
    fixtures::CameraIfd camera;
    camera.make = make;
    camera.model = model;
    camera.exifIfd = false;
    // The padding makes the file long enough for the reader, which answers NOT_FOUND for a file
    // shorter than its window.
    camera.padding = 400;
    return fixtures::cameraIfd(camera);
}

} // namespace

TEST(TiffReaders, DecodesEntriesInTheFilesOrder) {
    struct Case {
        const char *name;
        bool bigEndian;
        Bytes entry;
        Status status;
        uint32_t byteCount;
        uint32_t offset;
        uint16_t first; // first SHORT of value, or the low half of a LONG
    };
    // `offset` is the field read as one 32-bit word in the file's order, whether or not the value
    // lies in the entry: MM bytes 0, 16, 0, 32 give 0x00100020. Three SHORTs need 6 bytes, more
    // than the field holds, so their `value` is 0. For the last case 0x20000000 RATIONALs of 8
    // bytes come to 0x100000000, one more than 32 bits can hold.
    const Case cases[] = {
        {"II SHORT", false, entry(false, 256, 3, 1, {0x02, 0x01, 0, 0}), Code::OK, 2, 0x0102,
         0x0102},
        {"MM two SHORTs", true, entry(true, 258, 3, 2, {0, 16, 0, 32}), Code::OK, 4, 0x00100020,
         16},
        {"MM LONG", true, entry(true, 273, 4, 1, {0, 0, 0x12, 0x34}), Code::OK, 4, 0x1234, 0x1234},
        {"MM three SHORTs out of line", true, entry(true, 258, 3, 3, {0, 0, 1, 0}), Code::OK, 6,
         0x100, 0},
        {"BYTEs as stored", true, entry(true, 1, 1, 3, {7, 8, 9, 0}), Code::OK, 3, 0x07080900,
         0x0807},
        {"RATIONAL", false, entry(false, 282, 5, 1, {0x40, 0, 0, 0}), Code::OK, 8, 0x40, 0},
        {"ASCII", false, entry(false, 271, 2, 40, {0x40, 0, 0, 0}), Code::OK, 40, 0x40, 0},
        {"SLONG is refused", false, entry(false, 1, 9, 1, {0, 0, 0, 0}), Code::NOT_THIS_FORMAT, 0,
         0, 0},
        {"FLOAT is refused", false, entry(false, 1, 11, 1, {0, 0, 0, 0}), Code::NOT_THIS_FORMAT, 0,
         0, 0},
        {"byte count beyond 32 bits", false, entry(false, 1, 5, 0x20000000, {0, 0, 0, 0}),
         Code::NOT_THIS_FORMAT, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvlIfdEntryInfo info{};
        const ByteView view =
            viewOf(c.entry.data(), uint32_t(c.entry.size()), byteOrderOf(c.bigEndian));
        ASSERT_EQ(kvParseDecodeIfdEntry(view, &info), c.status);
        // A refused entry has no decoded fields to compare.
        if (c.status != Code::OK) continue;
        EXPECT_EQ(info.byteCount, c.byteCount);
        EXPECT_EQ(info.offset, c.offset);
        // `raw` keeps the field's four bytes exactly as stored, without any turning to host order.
        EXPECT_EQ(std::memcmp(&info.raw, c.entry.data() + 8, 4), 0);
        // For the other types `first` is not compared, so its entry in the table has no effect.
        if (info.type == 3 || info.type == 1) {
            EXPECT_EQ(firstShort(info), c.first);
        }
        if (info.type == 4) {
            EXPECT_EQ(info.value, c.offset);
        }
    }
    // Tags are matched as the file stores them.
    const Bytes entries = ByteWriter(true)
                              .raw(entry(true, 0x0110, 2, 1, {0, 0, 0, 0}))
                              .raw(entry(true, 0x1001, 3, 1, {0, 0, 0, 0}))
                              .take();
    // 0x0110 and 0x1001 are each other's byte swap. Read in the wrong order, the first entry turns
    // from 0x0110 into 0x1001, which the lookups below use to tell the orders apart.
    const ByteView big = viewOf(entries.data(), uint32_t(entries.size()), ByteOrder::Big);
    EXPECT_EQ(kvParseFindIfdEntry(0x1001, 2, big).data(), entries.data() + 12);
    EXPECT_FALSE(kvParseFindIfdEntry(0x1001, 1, big).present()); // beyond the count
    const ByteView little = big.withOrder(ByteOrder::Little);
    EXPECT_FALSE(kvParseFindIfdEntry(0x0110, 1, little).present());
    // 20 bytes hold one whole entry and 8 bytes of the second. The count of 3 promises more, but
    // the view's end must stop the search.
    EXPECT_FALSE(kvParseFindIfdEntry(0x1001, 3, big.sub(0, 20)).present()); // cut entry
}

TEST(TiffReaders, ReadsTheHeaderWindow) {
    Bytes window(kvlTiffWindowSize, 0);
    ByteView entries;
    uint16_t count = 0, bigEndian = 9;
    const ByteView view = viewOf(window.data(), uint32_t(window.size()));
    // Ten bytes: the mark, 42, the directory offset 8 and the entry count 5, all big-endian. The
    // entries therefore start at byte 10.
    std::memcpy(window.data(), "MM\0\x2A\0\0\0\x08\0\x05", 10);
    EXPECT_EQ(kvParseReadTiffHeader(view, &entries, &count, &bigEndian), Code::OK);
    EXPECT_EQ(bigEndian, 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(entries.data(), window.data() + 10);
    EXPECT_EQ(entries.order(), ByteOrder::Big);
    // The directory now starts at 16. The header is valid, so the byte order is still reported,
    // but with a status of its own that tells the caller to look elsewhere for the directory.
    std::memcpy(window.data(), "II\x2A\0\x10\0\0\0", 8);
    EXPECT_EQ(kvParseReadTiffHeader(view, &entries, &count, &bigEndian), Code::IFD0_NOT_AT_8);
    EXPECT_EQ(bigEndian, 0);
    // The mark becomes "IM": two different letters are no byte-order mark.
    window[1] = 'M';
    EXPECT_EQ(kvParseReadTiffHeader(view, &entries, &count, &bigEndian), Code::NOT_THIS_FORMAT);
}

TEST(HeapTiffProbe, AcceptsOnlyAHeapThatLiesInsideTheFile) {
    const Bytes good = fixtures::heapTiff(kProperties).bytes;
    // Entries: 0 ImageWidth, 1 ImageLength, 2 PhotometricInterpretation, 3 the heap.
    struct Case {
        const char *name;
        Bytes file;
        Status status;
    };
    // The code below damages most of these copies by index, so a case added or moved here must be
    // matched there.
    std::vector<Case> cases = {
        {"heap value running past the end", good, Code::NOT_THIS_FORMAT},
        {"heap value as large as the file", good, Code::NOT_THIS_FORMAT},
        {"ImageWidth of type ASCII", good, Code::NOT_THIS_FORMAT},
        {"no PhotometricInterpretation", good, Code::NOT_FOUND},
        {"no heap tag", good, Code::NOT_FOUND},
        {"heap of type JPGM", good, Code::NOT_THIS_FORMAT},
        {"directory too close to the end", good, Code::NOT_FOUND},
        {"shorter than the window", Bytes(good.begin(), good.begin() + 397), Code::NOT_FOUND},
        {"no byte-order mark", good, Code::NOT_THIS_FORMAT},
    };
    const uint32_t size = uint32_t(good.size());
    // Only 30 bytes remain behind the new offset, fewer than the 26-byte heap header and its
    // records need.
    patch32(cases[0].file, entryAt(3) + 8, size - 30);
    // A value with as many bytes as the whole file cannot fit behind any offset other than 0.
    patch32(cases[1].file, entryAt(3) + 4, size);
    patch16(cases[2].file, entryAt(0) + 2, 2);
    // Renaming the tag to 0x7FFF hides the entry from the lookup and leaves the directory's size
    // and layout as they were.
    patch16(cases[3].file, entryAt(2), 0x7FFF);
    patch16(cases[4].file, entryAt(3), 0x7FFF);
    const uint32_t heapAt = fixtures::heapTiff(kProperties).at.at("heap");
    std::memcpy(cases[5].file.data() + heapAt + 10, "JPGM", 4);
    // A directory 100 bytes before the end leaves no room for a full window, which needs more than
    // 397 bytes.
    patch32(cases[6].file, 4, size - 100);
    cases[8].file[0] = 'X';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeapProbe p(c.file);
        EXPECT_EQ(p.status, c.status);
        // A refused file must not leave a block behind that the caller would have to free.
        EXPECT_EQ(p.heap.block, nullptr);
    }

    // ImageWidth may be a LONG.
    Bytes longWidth = good;
    patch16(longWidth, entryAt(0) + 2, 4);
    HeapProbe p(longWidth);
    ASSERT_EQ(p.status, Code::OK);
    // The unary plus hands the check a copy of the field's value in place of a reference to the
    // field.
    EXPECT_EQ(+p.info.width, 640);
    EXPECT_EQ(+p.info.rgb, 1u);
}

TEST(HeapTiffProbe, WritesTheEditedHeapBackInPlaceAtItsOwnSize) {
    const fixtures::TiffImage image = fixtures::heapTiff(kProperties);
    StreamFile file(image.bytes);
    kvlHeapObject heap{};
    kvlTiffInfo info{};
    ASSERT_EQ(kvParseProbeTiffHeap(file.source, &heap, &info), Code::OK);
    // One flipped byte in memory must reappear as one flipped byte in the file: the heap itself
    // starts 26 bytes into the tag's value, so byte 3 lies at 26 + 3. Comparing the whole file
    // shows that nothing else was written.
    heap.heapStart[3] ^= 0xFF;
    ASSERT_EQ(kvParseTiffHeapWriteBack(file.source, &heap), Code::OK);
    Bytes expected = image.bytes;
    expected[image["heap"] + 26 + 3] ^= 0xFF;
    EXPECT_EQ(file.host.data(), expected);

    // A heap of another size would run over what follows the value.
    heap.heapLength -= 1;
    EXPECT_EQ(kvParseTiffHeapWriteBack(file.source, &heap), Code::LENGTH_MISMATCH);
    EXPECT_EQ(file.host.data(), expected);
    // The true length is restored, so that the next two calls fail for their own reasons and not
    // on the length.
    heap.heapLength += 1;

    Bytes moved = image.bytes;
    // 20 bytes before the end there is not even room for the 26-byte header, and the file must
    // stay unchanged.
    patch32(moved, entryAt(3) + 8, uint32_t(moved.size()) - 20);
    StreamFile movedFile(moved);
    EXPECT_EQ(kvParseTiffHeapWriteBack(movedFile.source, &heap), Code::OUT_OF_RANGE);
    EXPECT_EQ(movedFile.host.data(), moved);

    Bytes noTag = image.bytes;
    patch16(noTag, entryAt(3), 0x7FFF);
    StreamFile noTagFile(noTag);
    EXPECT_EQ(kvParseTiffHeapWriteBack(noTagFile.source, &heap), Code::NOT_FOUND);
    // The probe handed this block to the caller, who frees it once the last write-back is done
    // with it.
    kvlFree(heap.block);
}

TEST(TiffMakeModel, CopiesAtMost31CharactersOfAsciiValues) {
    struct Case {
        const char *name;
        Bytes file;
        Status status;
        const char *model;
        const char *make;
    };
    // The model is present but of type UNDEFINED. The reader accepts only ASCII text, so it
    // reports success with an empty model.
    fixtures::TiffIfd undefinedModel = makeModelIfd("Tavex", "");
    undefinedModel.entries.push_back(fixtures::bytesEntry(272, 7, {'O', 'R', 'V', ' ', 'X', 0}));
    const Bytes plain = fixtures::buildTiff(makeModelIfd("Tavex", "ORV M3300K"), false).bytes;
    // Twelve extra header bytes move the directory from 8 to 20 in the second case. "Tx" and "M1"
    // take 3 bytes each with the terminator and so lie in the entry itself. With no make the
    // status is NOT_FOUND, yet the model found is still delivered.
    const Case cases[] = {
        {"plain", plain, Code::OK, "ORV M3300K", "Tavex"},
        {"big-endian, directory not at 8",
         fixtures::buildTiff(makeModelIfd("Tavex", "ORV M7700K"), true, Bytes(12, 0)).bytes,
         Code::OK, "ORV M7700K", "Tavex"},
        {"values in the entry", fixtures::buildTiff(makeModelIfd("Tx", "M1"), false).bytes,
         Code::OK, "M1", "Tx"},
        {"long values are cut",
         fixtures::buildTiff(makeModelIfd(std::string(40, 'k'), std::string(50, 'm')), false).bytes,
         Code::OK, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        {"UNDEFINED model", fixtures::buildTiff(undefinedModel, false).bytes, Code::OK, "",
         "Tavex"},
        {"no make", fixtures::buildTiff(makeModelIfd("", "ORV M3300K"), false).bytes,
         Code::NOT_FOUND, "ORV M3300K", ""},
        {"shorter than the window", Bytes(plain.begin(), plain.begin() + 200), Code::NOT_FOUND, "",
         ""},
        {"not a TIFF", Bytes(500, 0xFF), Code::NOT_THIS_FORMAT, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamFile file(c.file);
        char model[32], make[32];
        // Filled with 'x', without any terminator, so the empty strings expected on failure show
        // that the reader writes both buffers in every case.
        std::memset(model, 'x', sizeof model);
        std::memset(make, 'x', sizeof make);
        EXPECT_EQ(kvParseReadTiffMakeModel(file.source, model, make), c.status);
        EXPECT_STREQ(model, c.model);
        EXPECT_STREQ(make, c.make);
    }
    Bytes far = plain;
    // The directory offset points 10 bytes before the end: unlike the 200-byte file, this one
    // fills the first window but not the one at its directory.
    patch32(far, 4, uint32_t(far.size()) - 10);
    StreamFile file(far);
    char model[32], make[32];
    EXPECT_EQ(kvParseReadTiffMakeModel(file.source, model, make), Code::OUT_OF_RANGE);
}

TEST(EmbeddedTiff, LocatesDirectoriesWithoutWrappingOffsets) {
    // 100 bytes of something, then a TIFF with two directories.
    fixtures::TiffIfd ifd0;
    ifd0.entries = {fixtures::wordsEntry(256, 3, {8})};
    // The copy is taken before `next` is set, so the second directory has no successor and the
    // chain ends there.
    ifd0.next = std::make_shared<fixtures::TiffIfd>(ifd0);
    const Bytes tiff = fixtures::buildTiff(ifd0, true).bytes;
    Bytes file(100, 0x55);
    file.insert(file.end(), tiff.begin(), tiff.end());

    auto locate = [](const Bytes &bytes, uint32_t offset, kvlEmbeddedTiffInfo *info) {
        StreamFile stream(bytes);
        // A `found` that reads 0xAAAA afterwards was not written, which tells "nothing located"
        // from a result of 0 or 1.
        std::memset(info, 0xAA, sizeof *info);
        return kvParseReadEmbeddedTiff(stream.source, offset, info);
    };
    kvlEmbeddedTiffInfo info;
    ASSERT_EQ(locate(file, 100, &info), Code::OK);
    EXPECT_EQ(+info.found, 1);
    EXPECT_EQ(+info.bigEndian, 1);
    EXPECT_EQ(+info.headerOffset, 100u);
    EXPECT_EQ(+info.ifd0Offset, 108u);
    // The second directory follows the first: the structure's position, the 8-byte header, 2 bytes
    // of entry count, one 12-byte entry and the 4-byte next offset, 126 in all.
    EXPECT_EQ(+info.ifd1Offset, 100u + 8 + 2 + 12 + 4);

    // No byte-order mark: nothing is located, and that is no error.
    EXPECT_EQ(locate(file, 50, &info), Code::OK);
    EXPECT_EQ(+info.found, 0xAAAA);

    // Offsets whose sum with the structure's position passes 32 bits.
    Bytes wrapsFirst = file;
    // Big-endian bytes 104 to 107 are the first directory's offset. A sum kept in 32 bits would
    // land inside the file, at 36, and look valid.
    wrapsFirst[104] = wrapsFirst[105] = wrapsFirst[106] = 0xFF;
    wrapsFirst[107] = 0xC0; // 100 + 0xFFFFFFC0 wraps to 36
    EXPECT_NE(locate(wrapsFirst, 100, &info), Code::OK);
    EXPECT_EQ(+info.found, 0xAAAA);
    Bytes wrapsNext = file;
    // 122 is the position of the first directory's next offset. Here the first directory is good,
    // yet a bad second one must still leave `info` unwritten.
    const size_t next = 100 + 8 + 2 + 12;
    wrapsNext[next] = wrapsNext[next + 1] = wrapsNext[next + 2] = 0xFF;
    wrapsNext[next + 3] = 0xC0;
    EXPECT_EQ(locate(wrapsNext, 100, &info), Code::OUT_OF_RANGE);
    EXPECT_EQ(+info.found, 0xAAAA);
}

} // namespace tiff_probe_tests
