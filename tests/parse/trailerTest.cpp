// The optional-data trailer: locating it (through maker-note tag 0xD0 or the
// footer), finding blocks and records in damaged areas, the two exports and
// the builders, over trailers written by the fixture writer.
#include "hostStream.h"
#include "publicNumbers.h"
#include "support/kvlAlloc.h"
#include "support/kvlFileStream.h"
#include "support/kvlMemStream.h"
#include "tempDir.h"
#include "tqParse.h"
#include "trailer/optionalData.h"
#include "trailerFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace trailer_tests {

using namespace kv::parse;
using namespace testing_support::result;
// Named here, so that a neighbour's constant of the same name in the suite's unity
// batch cannot make it ambiguous.
using testing_support::result::kInvalidParameter;

using fixtures::Bytes;
using fixtures::TrailerBlock;
using fixtures::TrailerOptions;
using fixtures::TrailerRecord;
using testing_support::Call;
using testing_support::HostStream;

namespace {
// An arbitrary nonzero code that the host stream returns for a chosen call; it must come out of
// the parser unchanged.
constexpr int32_t kHostError = 0x3039;

// Stand-in for the bytes of any file the trailer follows.
Bytes someFile(size_t n = 300) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

// A develop-parameter record of the given words, then `tail` as stored.
TrailerRecord developRecord(const std::vector<uint32_t> &words, const Bytes &tail = {}) {
    // nullopt makes the fixture store the record's true length; tests of damaged files put a false
    // length there instead.
    return {1, fixtures::bigEndianWords(words, tail), std::nullopt};
}

TrailerOptions withBlocks(std::vector<TrailerBlock> blocks, uint32_t padding = 0) {
    TrailerOptions o;
    o.blocks = std::move(blocks);
    o.padding = padding;
    return o;
}

struct Located {
    kvlResult result;
    uint32_t header, areaStart, areaLength;
};

// Runs both locating functions on one stream and checks them against each other: they must agree
// on the result, and the block area must start 28 bytes behind the header. When nothing is found,
// both positions are 0.
Located locate(const Bytes &file) {
    HostStream host(file);
    Located l{};
    l.result = toResult(kvParseLocateTrailer(host.stream(), &l.header));
    uint32_t header = l.header;
    EXPECT_EQ(toResult(kvParseLocateTrailerBlocks(host.stream(), &l.areaStart, &l.areaLength)),
              l.result);
    EXPECT_EQ(header, l.areaStart == 0 ? 0u : l.areaStart - 28);
    return l;
}

struct AreaData {
    kvlResult result;
    uint32_t size;
    Bytes bytes; // what a buffer of the capacity received
};

// The first call passes no buffer and only asks for the size. With a capacity, a second call on a
// fresh stream must give the same result and size and fill a buffer that has eight guard bytes
// behind it.
AreaData optionArea(const Bytes &file, uint32_t capacity = 0) {
    HostStream host(file);
    AreaData out{};
    // A filler value: the call must overwrite it even when there is no record, where the size is
    // 0.
    out.size = 0xEEEEEEEE;
    out.result = kvParseGetOptionAreaData(host.stream(), &out.size, nullptr);
    EXPECT_FALSE(host.isOpen());
    if (capacity != 0) {
        Bytes buffer(capacity + 8, 0xAB);
        // `size` goes in as the capacity and comes out as the record's full length, which may be
        // larger than what was copied.
        uint32_t size = capacity;
        HostStream again(file);
        EXPECT_EQ(kvParseGetOptionAreaData(again.stream(), &size, buffer.data()), out.result);
        EXPECT_EQ(size, out.size);
        // Nothing beyond the capacity is touched.
        EXPECT_EQ(Bytes(buffer.begin() + capacity, buffer.end()), Bytes(8, 0xAB));
        out.bytes.assign(buffer.begin(), buffer.begin() + capacity);
    }
    return out;
}

uint32_t hostWord(const Bytes &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Locating.

TEST(TrailerLocate, FoundThroughTheFooterOrTheMakerNoteTag) {
    const TrailerOptions one = withBlocks({fixtures::recordBlock({developRecord({1, 2})})}, 4);
    // Record head 6, two words 8, block head 8 and padding 4: an area of 26 bytes.
    const uint32_t n = 6 + 8 + 8 + 4;
    TrailerOptions badFooter = one;
    badFooter.footerLength = 9999; // only the tag can find this one
    // A camera TIFF whose tag 0xD0 holds the value given (its own length by
    // default), then the trailer, then `after`.
    struct Case {
        const char *name;
        // For a tagged file the trailer's position is the TIFF's own length, which is also the
        // tag's default value. The cases with a broken footer or trailing bytes can succeed only
        // through the tag; those with a tag of 0, past the file or at bytes that are no header
        // succeed only through the footer.
        bool tr2, bigEndian;
        std::optional<uint32_t> tag;
        const TrailerOptions &trailer;
        size_t after;
    } cases[] = {
        {"TR2, tag", true, false, std::nullopt, badFooter, 0},
        {"Exif TIFF MM, tag", false, true, std::nullopt, badFooter, 0},
        {"TR2, tag, trailer not at the end", true, false, std::nullopt, one, 50},
        {"TR2, tag 0, footer", true, false, 0, one, 0},
        {"TR2 MM, tag past the file, footer", true, true, 0xFFFFFF00, one, 0},
        {"Exif TIFF, tag at other bytes, footer", false, false, 8, one, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes tiff = fixtures::trailerTaggedTiff(c.tr2, c.bigEndian, c.tag);
        Bytes file = fixtures::withTrailer(tiff, c.trailer);
        // Bytes behind the trailer move the footer away from the file's end, where the search for
        // it begins.
        file.insert(file.end(), c.after, 0x77);
        const Located l = locate(file);
        EXPECT_EQ(l.result, 0u);
        EXPECT_EQ(l.header, tiff.size());
        EXPECT_EQ(l.areaStart, tiff.size() + 28);
        EXPECT_EQ(l.areaLength, n);
    }
    // A file that is no TIFF has no tag to follow, so the footer alone decides.
    const Located plain = locate(fixtures::withTrailer(someFile(), one));
    EXPECT_EQ(plain.result, 0u);
    EXPECT_EQ(plain.header, 300u);
    EXPECT_EQ(plain.areaLength, n);
}

TEST(TrailerLocate, TagWhoseAreaRunsPastTheFileFallsBackToTheFooter) {
    // The header the tag names claims an area beyond the file; the footer
    // names a good trailer behind it.
    const Bytes tr2 = fixtures::trailerTaggedTiff(true, false);
    // The tag leads to a header whose text is right but whose length is not. Its own footer text
    // is spoiled as well, so this trailer cannot be found from either end.
    TrailerOptions claimsTooMuch = withBlocks({});
    claimsTooMuch.headerLength = 0x7FFFFFF0;
    claimsTooMuch.footerText = "not a footer";
    const Bytes first = fixtures::withTrailer(tr2, claimsTooMuch);
    // The good trailer is appended behind the bad one, so its header lies at first.size() and its
    // footer closes the file.
    const Bytes file =
        fixtures::withTrailer(first, withBlocks({fixtures::recordBlock({developRecord({5})})}));
    const Located l = locate(file);
    EXPECT_EQ(l.result, 0u);
    EXPECT_EQ(l.header, first.size());
}

TEST(TrailerLocate, DamagedOrMissingTrailersAreNotFound) {
    const TrailerOptions good = withBlocks({fixtures::recordBlock({developRecord({1})})});
    // Each case starts from a fresh copy of the good options and damages one thing, so a failure
    // names the check that is missing.
    auto changed = [&](auto change) {
        TrailerOptions o = good;
        change(o);
        return fixtures::withTrailer(someFile(), o);
    };
    // 91 bytes are one fewer than the smallest trailer, a 28-byte header and a 64-byte footer. The
    // good area is 8 + 6 + 4 = 18 bytes, so the file has 410. A footer length of 318 puts the
    // header at 410 - 92 - 318 = 0, where no header text stands; 319 would put it one byte before
    // the file.
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"no trailer", someFile()},
        {"shorter than a trailer", Bytes(91, 0)},
        {"footer text", changed([](TrailerOptions &o) { o.footerText = "TAVEX OPTIONAL DATa"; })},
        {"header text", changed([](TrailerOptions &o) { o.headerText = "TAVEX"; })},
        {"lengths differ", changed([](TrailerOptions &o) { o.headerLength = 3; })},
        {"footer length beyond the file",
         changed([](TrailerOptions &o) { o.footerLength = 0xFFFFFFF0; })},
        {"footer length one past the file",
         changed([](TrailerOptions &o) { o.footerLength = 300 + 18 + 1; })},
        {"footer length reaching the file's start",
         changed([](TrailerOptions &o) { o.footerLength = 300 + 18; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Located l = locate(c.file);
        EXPECT_EQ(l.result, kInvalidParameter);
        EXPECT_EQ(l.header, 0u);
        EXPECT_EQ(l.areaStart, 0u);
        EXPECT_EQ(l.areaLength, 0u);
    }
}

TEST(TrailerLocate, HostErrorsEndTheSearch) {
    const Bytes file =
        fixtures::withTrailer(fixtures::trailerTaggedTiff(true, false), withBlocks({}));
    // The file's tag is good, so the search begins there. A failing callback must end it with the
    // host's code: falling back to the footer would hide the error.
    for (Call call : {Call::Read, Call::Seek, Call::Tell}) {
        for (int nth : {1, 3}) {
            HostStream host(file);
            host.failCall(call, nth, kHostError);
            // Starts at 1 so that the 0 expected after a failure must have been written.
            uint32_t header = 1;
            EXPECT_EQ(toResult(kvParseLocateTrailer(host.stream(), &header)),
                      kvlResult(kHostError));
            EXPECT_EQ(header, 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Blocks and records.

TEST(TrailerFind, BlocksByTheirFourthByteAndRecordsInBlockF1) {
    TrailerBlock noted{0x10, Bytes(5, 0x10), std::nullopt};
    TrailerBlock f0{0xF0, Bytes(12, 0xF0), std::nullopt};
    // Record 2 comes first, so finding record 1 means stepping over a record of odd length:
    // nothing is aligned.
    TrailerBlock f1 =
        fixtures::recordBlock({{2, Bytes(7, 2), std::nullopt}, developRecord({9, 8, 7})});
    const Bytes file = fixtures::withTrailer(someFile(), withBlocks({noted, f0, f1}, 16));
    HostStream host(file);
    const uint32_t area = 300 + 28;

    uint32_t position = 1, length = 1;
    // The area is made of 5 and 12 data bytes with their 8-byte heads, the head and 31 data bytes
    // of block 0xF1, and 16 bytes of padding: 13 + 20 + 8 + 31 + 16 = 88, the number used in the
    // next search.
    EXPECT_EQ(toResult(kvParseFindTrailerBlock(host.stream(), 0xF1, area,
                                               uint32_t(13 + 20 + 8 + f1.data.size() + 16),
                                               &position, &length)),
              0u);
    // The position reported is that of the block's data, behind its head, and the length leaves
    // the head out as well.
    EXPECT_EQ(position, area + 13 + 20 + 8);
    EXPECT_EQ(length, f1.data.size());
    EXPECT_EQ(toResult(kvParseFindTrailerBlock(host.stream(), 0xF4, area, 88, &position, &length)),
              kInvalidParameter);
    // A failed search overwrites the earlier result with zeros, so a caller cannot go on with a
    // stale position.
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 0u);

    // The record finder locates the trailer itself and `stage` tells which step failed. Record 1
    // lies behind the block's start at 41, record 2's head and 7 bytes, and its own 6-byte head:
    // 328 + 41 + 6 + 7 + 6 = 388. Its 12 bytes are three words.
    struct Case {
        uint8_t block;
        uint16_t record;
        kvlResult result;
        TrailerStage stage;
        uint32_t position, length;
    } cases[] = {
        {0xF1, 1, 0, TrailerStage::NONE, area + 41 + 6 + 7 + 6, 12},
        {0xF1, 2, 0, TrailerStage::NONE, area + 41 + 6, 7},
        {0xF1, 3, kInvalidParameter, TrailerStage::RECORD, 0, 0},
        {0xF0, 1, kInvalidParameter, TrailerStage::RECORD, 0, 0}, // only block 0xF1 holds records
        {0xF2, 1, kInvalidParameter, TrailerStage::BLOCK, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << int(c.block) << " record " << c.record);
        // 99 is none of the stages used here, so the finder has to set the stage on success as
        // well.
        TrailerStage stage = TrailerStage(99);
        EXPECT_EQ(toResult(kvParseFindTrailerRecord(host.stream(), c.block, c.record, &position,
                                                    &length, &stage)),
                  c.result);
        EXPECT_EQ(stage, c.stage);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(length, c.length);
    }

    HostStream bare(someFile());
    TrailerStage stage = TrailerStage::NONE;
    EXPECT_EQ(
        toResult(kvParseFindTrailerRecord(bare.stream(), 0xF1, 1, &position, &length, &stage)),
        kInvalidParameter);
    EXPECT_EQ(stage, TrailerStage::LOCATE);
}

// ---------------------------------------------------------------------------
// kvParseGetOptionAreaData.

TEST(OptionAreaData, ReadsRecordOneInHostOrder) {
    // Record 1 of 10 bytes behind another block and record: two words turned
    // to host order, the last two bytes as stored.
    const TrailerBlock f1 = fixtures::recordBlock(
        {{7, Bytes(3, 7), std::nullopt}, developRecord({0x11223344, 0xA0B0C0D0}, {0xE1, 0xE2})});
    const Bytes file =
        fixtures::withTrailer(fixtures::trailerTaggedTiff(true, true),
                              withBlocks({{0xF0, Bytes(9, 0), std::nullopt}, f1}, 30));
    // The capacity equals the record's length, 4 + 4 + 2 bytes, so nothing is cut.
    const AreaData d = optionArea(file, 10);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(d.size, 10u);
    EXPECT_EQ(hostWord(d.bytes, 0), 0x11223344u);
    EXPECT_EQ(hostWord(d.bytes, 4), 0xA0B0C0D0u);
    EXPECT_EQ(d.bytes[8], 0xE1);
    EXPECT_EQ(d.bytes[9], 0xE2);
}

TEST(OptionAreaData, ReadsAtMostTheBufferCapacity) {
    // 40 words are 160 bytes. Word i repeats the byte i four times, so each position in the buffer
    // tells which word it came from.
    std::vector<uint32_t> words(40);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01010101u * i;
    const Bytes file = fixtures::withTrailer(
        someFile(), withBlocks({fixtures::recordBlock({developRecord(words)})}));
    // 22 bytes hold five whole words and half of the sixth. The size still reports 160, so the
    // caller can see that the record was cut.
    const AreaData d = optionArea(file, 22);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(d.size, 160u); // the record's length
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(hostWord(d.bytes, 4 * i), words[i]);
    EXPECT_EQ(d.bytes[20], 0x05); // the sixth word's first two bytes, as stored
    EXPECT_EQ(d.bytes[21], 0x05);
}

TEST(OptionAreaData, NoRecordGivesSizeZero) {
    const TrailerBlock noRecordOne = fixtures::recordBlock({{2, Bytes(8, 1), std::nullopt}});
    // The record has 8 bytes but claims 9, so it ends one byte past its block. The 40 bytes of
    // padding added below keep that end inside the area, which leaves the block's own limit as the
    // one that must catch it.
    const TrailerBlock overrunsBlock = fixtures::recordBlock({{1, Bytes(8, 1), 9}});
    // Record 1 is present and sound here; only the block's claimed 200 bytes exceed the 22-byte
    // area. The record must not be delivered from such a block.
    TrailerBlock overrunsArea = fixtures::recordBlock({developRecord({1, 2})});
    overrunsArea.length = 200;
    TrailerBlock negative{0xF0, {}, 0x80000000u}; // skips nothing: the next head follows it
    // A skip of nearly 2^31 bytes leaves the area at once, so the block behind it must never be
    // examined.
    TrailerBlock farSkip{0xF0, {}, 0x7FFFFFFFu};
    // Record 2's length brings a 32-bit position back to itself.
    const TrailerBlock wrapsRecord =
        fixtures::recordBlock({{2, {}, 0xFFFFFFFAu}, developRecord({1})});
    // In the wrapping case record 2 claims 0xFFFFFFFA bytes; with its 6-byte head that makes
    // 0x100000000, or 0 in 32 bits. A walk with 32-bit positions would stand still on this record
    // forever.
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"no trailer", someFile()},
        {"empty block area", fixtures::withTrailer(someFile(), withBlocks({}))},
        {"padding only", fixtures::withTrailer(someFile(), withBlocks({}, 40))},
        {"no block 0xF1",
         fixtures::withTrailer(someFile(), withBlocks({{0xF0, Bytes(20, 1), std::nullopt}}))},
        {"no record 1", fixtures::withTrailer(someFile(), withBlocks({noRecordOne}))},
        {"record past its block",
         fixtures::withTrailer(someFile(), withBlocks({overrunsBlock}, 40))},
        {"block past its area", fixtures::withTrailer(someFile(), withBlocks({overrunsArea}))},
        {"block skip past the area",
         fixtures::withTrailer(someFile(), withBlocks({farSkip, overrunsArea}))},
        {"record length that would wrap",
         fixtures::withTrailer(someFile(), withBlocks({wrapsRecord}))},
        {"negative block length, then padding",
         fixtures::withTrailer(someFile(), withBlocks({negative}, 64))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AreaData d = optionArea(c.file, 16);
        // To this export a missing record is no error: it succeeds with size 0 and leaves the
        // buffer alone. kvParseLocateTrailer, by contrast, reports an absent trailer as an invalid
        // parameter.
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(d.size, 0u);
        EXPECT_EQ(d.bytes, Bytes(16, 0xAB));
    }
}

TEST(OptionAreaData, ReadErrorsAreReportedNotTakenForAMissingTrailer) {
    const Bytes file =
        fixtures::withTrailer(fixtures::trailerTaggedTiff(true, false),
                              withBlocks({fixtures::recordBlock({developRecord({3})})}));
    HostStream host(file);
    // The fourth Read fails although the file does hold record 1. Returning success with size 0
    // would look just like a file without a record, so the status must carry the error, and the
    // stream must be closed all the same.
    host.failCall(Call::Read, 4, kHostError);
    uint32_t size = 99;
    EXPECT_EQ(kvParseGetOptionAreaData(host.stream(), &size, nullptr), kvlResult(kHostError));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(host.isOpen());
}

TEST(OptionAreaData, OpensClosesAndChecksItsArguments) {
    const Bytes file = fixtures::withTrailer(
        someFile(), withBlocks({fixtures::recordBlock({developRecord({3})})}));
    // The export opens the stream for reading, once, and closes it once. With no buffer the call
    // still succeeds and gives the size, 4 bytes for one word.
    HostStream host(file);
    uint32_t size = 0;
    EXPECT_EQ(kvParseGetOptionAreaData(host.stream(), &size, nullptr), 0u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_READ);
    EXPECT_EQ(host.calls(Call::Open), 1);
    EXPECT_EQ(host.calls(Call::Close), 1);

    // When opening fails, nothing may be read and the host's code is the result.
    HostStream failsOpen(file);
    failsOpen.failCall(Call::Open, 1, kHostError);
    EXPECT_EQ(kvParseGetOptionAreaData(failsOpen.stream(), &size, nullptr), kvlResult(kHostError));
    EXPECT_EQ(failsOpen.calls(Call::Read), 0);

    // A failing Close is reported even though the reading before it succeeded.
    HostStream failsClose(file);
    failsClose.failCall(Call::Close, 1, kHostError);
    EXPECT_EQ(kvParseGetOptionAreaData(failsClose.stream(), &size, nullptr), kvlResult(kHostError));

    // Open and Close are optional callbacks: a stream without them is read as it stands. Seek,
    // dropped from the next stream, is required.
    HostStream noOpen(file);
    noOpen.drop(Call::Open);
    noOpen.drop(Call::Close);
    EXPECT_EQ(kvParseGetOptionAreaData(noOpen.stream(), &size, nullptr), 0u);

    HostStream noSeek(file);
    noSeek.drop(Call::Seek);
    EXPECT_EQ(kvParseGetOptionAreaData(noSeek.stream(), &size, nullptr), kInvalidParameter);
    EXPECT_EQ(kvParseGetOptionAreaData(nullptr, &size, nullptr), kInvalidParameter);
    EXPECT_EQ(kvParseGetOptionAreaData(host.stream(), nullptr, nullptr), kInvalidParameter);
}

// ---------------------------------------------------------------------------
// KVParseHasTavexOptionalData.

TEST(HasTavexOptionalData, LooksAtTheFootersText) {
    TrailerOptions restDamaged = withBlocks({});
    // Block lookups would refuse this footer, but the flag says only whether the text is there, so
    // it must still be 1.
    restDamaged.footerLength = 0xFFFFFFFF; // only the text is examined
    struct Case {
        const char *name;
        Bytes file;
        uint16_t flag;
    } cases[] = {
        {"trailer", fixtures::withTrailer(someFile(), withBlocks({fixtures::recordBlock({})})), 1},
        {"footer with a damaged rest", fixtures::withTrailer(someFile(), restDamaged), 1},
        {"no trailer", someFile(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(c.file);
        // 7 is neither answer, so both 0 and 1 must have been written by the call.
        uint16_t flag = 7;
        EXPECT_EQ(KVParseHasTavexOptionalData(host.stream(), &flag), 0u);
        EXPECT_EQ(flag, c.flag);
        // One Read is enough, because neither the header nor the tag is consulted.
        EXPECT_EQ(host.calls(Call::Read), 1);
        EXPECT_FALSE(host.isOpen());
    }
    HostStream noTell(someFile());
    // Without Tell the call is refused before an answer exists, and the flag is still cleared.
    noTell.drop(Call::Tell);
    uint16_t flag = 7;
    EXPECT_EQ(KVParseHasTavexOptionalData(noTell.stream(), &flag), kInvalidParameter);
    EXPECT_EQ(flag, 0u);
}

TEST(HasTavexOptionalData, ShortStreams) {
    // Fewer than 64 bytes: a file stream cannot seek before its start; a
    // fixed memory stream stops there, so its first bytes decide.
    Bytes data(40, 0);
    // 19 characters and the terminator, put at the start of the data and not 64 bytes before an
    // end that is too near.
    std::memcpy(data.data(), "TAVEX OPTIONAL DATA", 20);
    testing_support::TempDir dir;
    const std::string path = dir.file("short.trw");
    testing_support::TempDir::write(path, data);
    // Seeking to 64 bytes before the end of a 40-byte file would need position -24, so the file
    // stream's own seek error is returned.
    kvlStream *file = kvlCreateFileStream(path.c_str(), 0, nullptr);
    uint16_t flag = 7;
    EXPECT_EQ(KVParseHasTavexOptionalData(file, &flag), kvlResult(FILE_SEEK_ERROR));
    EXPECT_EQ(flag, 0u);
    kvlDestroyFileStream(file, 0);

    // The stream borrows `data` and does not copy it. The vector must outlive the stream, and the
    // change to data[0] below is seen by the second call.
    kvlStream *memory = kvlCreateBorrowedMemStream(uint32_t(data.size()), data.data(), 0, nullptr);
    EXPECT_EQ(KVParseHasTavexOptionalData(memory, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    data[0] = 'X';
    EXPECT_EQ(KVParseHasTavexOptionalData(memory, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    kvlDisposeMemStream(memory, 0);
}

// ---------------------------------------------------------------------------
// Builders.

namespace {

// Owns a block returned by the builders and frees it at the end of the test, also when an
// assertion returns early. Copying is deleted, since two owners would free the same block; `data`
// stays null until a builder succeeds.
struct Block {
    Block() = default;
    Block(const Block &) = delete;
    ~Block() { kvlFree(data); }
    Bytes bytes() const {
        const auto *p = static_cast<const uint8_t *>(data);
        return Bytes(p, p + size);
    }
    void *data = nullptr;
    uint32_t size = 0;
};

// The last four bytes handed to the builder for the new trailer. Expected trailers that leave
// `tail` unset are compared with ones built from this value, so it has to agree with the fixture's
// default.
const uint8_t kTail[4] = {0x00, 0x00, 0xFF, 0xD9};

// Wraps the host stream in the ProbedFile that the builder reads the old trailer through.
// `trailer` receives the block and keeps ownership.
Status buildTrailer(HostStream &host, const kvlTrailerBlockNode *list, const uint8_t tail[4],
                    Block &trailer) {
    ProbedFile file(host.stream());
    return kvParseBuildTrailer(file, list, tail, &trailer.data, &trailer.size);
}

// Takes the id from byte 3 of the block's head and points into `bytes` without copying, so the
// vector must outlive the node. At least four bytes are needed.
kvlTrailerBlockNode node(const Bytes &bytes, kvlTrailerBlockNode *next = nullptr) {
    return {bytes[3], uint32_t(bytes.size()), bytes.data(), next};
}

} // namespace

TEST(TrailerBuild, RecordBlockStoresCompleteWordsBigEndian) {
    const uint32_t first[2] = {0x01020304, 0xCAFEF00D};
    // Seven bytes: one complete word and three bytes over. The builder turns the word to
    // big-endian and must leave the last three in their order.
    uint8_t second[7];
    const uint32_t word = 0x55667788;
    std::memcpy(second, &word, 4);
    second[4] = 9, second[5] = 8, second[6] = 7;
    // A record of length 0 may have null data: it becomes a bare 6-byte head. The record with
    // length 4 and null data further down is refused.
    kvlTrailerRecordNode empty{3, 0, nullptr, nullptr};
    kvlTrailerRecordNode r2{2, sizeof second, second, &empty};
    kvlTrailerRecordNode r1{1, sizeof first, first, &r2};
    Block b;
    ASSERT_EQ(toResult(kvParseBuildRecordBlock(&r1, &b.data, &b.size)), 0u);
    const TrailerBlock expected =
        fixtures::recordBlock({developRecord({0x01020304, 0xCAFEF00D}),
                               {2, fixtures::bigEndianWords({0x55667788}, {9, 8, 7}), std::nullopt},
                               {3, {}, std::nullopt}});
    EXPECT_EQ(b.bytes(), fixtures::blockBytes(expected));
    // Block head 8, then the three records with their 6-byte heads: 8 + 14 + 13 + 6 = 41 bytes.
    // The allocation must have exactly this size.
    EXPECT_EQ(b.size, 8u + 6 + 8 + 6 + 7 + 6);
    EXPECT_EQ(kvlBlockSize(b.data), b.size);

    // An empty list is valid input and gives a block that consists of its head only.
    Block none;
    ASSERT_EQ(toResult(kvParseBuildRecordBlock(nullptr, &none.data, &none.size)), 0u);
    EXPECT_EQ(none.bytes(), fixtures::blockBytes(fixtures::recordBlock({})));
    kvlTrailerRecordNode noData{1, 4, nullptr, nullptr};
    Block refused;
    EXPECT_EQ(toResult(kvParseBuildRecordBlock(&noData, &refused.data, &refused.size)),
              kInvalidParameter);
    // On refusal the output stays null, so there is nothing for the caller to free.
    EXPECT_EQ(refused.data, nullptr);
}

TEST(TrailerBuild, NewTrailerForAFileWithoutOne) {
    const Bytes f1 = fixtures::blockBytes(fixtures::recordBlock({developRecord({1, 2, 3})}));
    const Bytes f3 = fixtures::blockBytes({0xF3, Bytes(5, 3), std::nullopt});
    kvlTrailerBlockNode second = node(f3);
    kvlTrailerBlockNode first = node(f1, &second);
    HostStream host(someFile());
    Block t;
    // Four distinct bytes, so that a tail that was reversed or replaced by a default would show in
    // the comparison.
    const uint8_t tail[4] = {1, 2, 3, 4};
    ASSERT_EQ(toResult(buildTrailer(host, &first, tail, t)), 0u);
    TrailerOptions expected = withBlocks(
        {fixtures::recordBlock({developRecord({1, 2, 3})}), {0xF3, Bytes(5, 3), std::nullopt}});
    expected.tail = {1, 2, 3, 4};
    // The file has no trailer to match in size, so the expected result carries no padding.
    EXPECT_EQ(t.bytes(), fixtures::trailerBytes(expected));
}

TEST(TrailerBuild, RebuildReplacesBlocksKeepsTheOthersAndNeverShrinks) {
    // The file's blocks: 0xF4, 0xF1, 0x20 (an id outside 0xF0-0xF4), 0xF2
    // and a second 0xF2 that no reader sees; 200 bytes of padding.
    const TrailerBlock oldF1 = fixtures::recordBlock({developRecord({7, 7, 7, 7})});
    const TrailerBlock f4{0xF4, Bytes(6, 4), std::nullopt}, f2{0xF2, Bytes(3, 2), std::nullopt},
        hidden{0xF2, Bytes(2, 0xEE), std::nullopt}, other{0x20, Bytes(4, 0x20), std::nullopt};
    const Bytes file = fixtures::withTrailer(fixtures::trailerTaggedTiff(true, false),
                                             withBlocks({f4, oldF1, other, f2, hidden}, 200));
    // The caller's blocks, out of order: 0xF1 and 0xF0.
    const TrailerBlock newF1 = fixtures::recordBlock({developRecord({1})});
    const TrailerBlock f0{0xF0, Bytes(1, 0xF0), std::nullopt};
    const Bytes newF1Bytes = fixtures::blockBytes(newF1), f0Bytes = fixtures::blockBytes(f0);
    // 0xF1 comes before 0xF0 in the list, while the expected trailer has them in ascending order:
    // the list's order must not decide the layout.
    kvlTrailerBlockNode second = node(f0Bytes);
    kvlTrailerBlockNode first = node(newF1Bytes, &second);

    HostStream host(file);
    Block t;
    ASSERT_EQ(toResult(buildTrailer(host, &first, kTail, t)), 0u);
    // The old area: 14 for 0xF4, 30 for 0xF1, 12 for 0x20, 11 and 10 for the two 0xF2 blocks and
    // 200 of padding, 277 in all.
    const size_t oldArea = 14 + fixtures::blockBytes(oldF1).size() + 12 + 11 + 10 + 200;
    // The new content: 12 for 0x20, 18 for the new 0xF1, 11 for the first 0xF2, 14 for 0xF4 and 9
    // for 0xF0, 64 in all. The remaining 213 bytes become padding.
    const size_t newBlocks = 12 + newF1Bytes.size() + 11 + 14 + f0Bytes.size();
    // The block with the foreign id goes first, then 0xF0 to 0xF4 ascending. The caller's 0xF1
    // replaces the file's, and the second 0xF2 is dropped.
    EXPECT_EQ(t.bytes(), fixtures::trailerBytes(withBlocks({other, f0, newF1, f2, f4},
                                                           uint32_t(oldArea - newBlocks))));
    // The area keeps its old length, plus the 28-byte header and 64-byte footer, so the new
    // trailer covers the old one exactly.
    EXPECT_EQ(t.size, oldArea + 92);
}

TEST(TrailerBuild, PadsToTheOldSpanAndSkipsDamagedFileBlocks) {
    // The old trailer's span is 200 bytes larger than the new content.
    const Bytes newF1 = fixtures::blockBytes(fixtures::recordBlock({developRecord({4, 4})}));
    kvlTrailerBlockNode list = node(newF1);
    // The old area is nothing but padding, 22 + 200 bytes. The new block takes 22 of them and the
    // other 200 must remain.
    const Bytes padded =
        fixtures::withTrailer(someFile(), withBlocks({}, uint32_t(newF1.size() + 200)));
    HostStream host(padded);
    Block t;
    ASSERT_EQ(toResult(buildTrailer(host, &list, kTail, t)), 0u);
    EXPECT_EQ(t.bytes(), fixtures::trailerBytes(
                             withBlocks({fixtures::recordBlock({developRecord({4, 4})})}, 200)));

    // A file block whose data runs past the area is not copied; nothing of
    // its claimed length is allocated.
    TrailerBlock huge{0xF3, Bytes(4, 3), 0x7FFFFF00};
    HostStream damaged(fixtures::withTrailer(someFile(), withBlocks({huge})));
    Block u;
    ASSERT_EQ(toResult(buildTrailer(damaged, &list, kTail, u)), 0u);
    // The old area has only 12 bytes and the new block needs 22, so the trailer grows and gets no
    // padding.
    EXPECT_EQ(u.bytes(),
              fixtures::trailerBytes(withBlocks({fixtures::recordBlock({developRecord({4, 4})})})));
}

TEST(TrailerBuild, OtherIdsSurviveOnlyWithTheWholeMark) {
    // Four file blocks of ids outside 0xF0-0xF4; only the first head begins
    // FF FF 00, each other one misses one of those bytes.
    const TrailerBlock marked{0x20, Bytes(4, 0x20), std::nullopt};
    Bytes file =
        fixtures::withTrailer(someFile(), withBlocks({marked,
                                                      {0x21, Bytes(4, 0x21), std::nullopt},
                                                      {0x22, Bytes(4, 0x22), std::nullopt},
                                                      {0x23, Bytes(4, 0x23), std::nullopt}}));
    const size_t area = someFile().size() + 28;
    // Each block is an 8-byte head and 4 data bytes, so the heads lie 12 bytes apart. One byte of
    // the mark is spoiled in the second, third and fourth head, a different one each time; the
    // lengths stay valid, so the walk still gets past all of them.
    file[area + 12 + 2] = 0x01; // FF FF 01
    file[area + 24 + 1] = 0x00; // FF 00 00
    file[area + 36 + 0] = 0x00; // 00 FF 00
    const Bytes newF1 = fixtures::blockBytes(fixtures::recordBlock({developRecord({4, 4})}));
    kvlTrailerBlockNode list = node(newF1);
    HostStream host(file);
    Block t;
    ASSERT_EQ(toResult(buildTrailer(host, &list, kTail, t)), 0u);
    // The old area is 4 * 12 = 48 bytes. The surviving block of 12 and the new one of 22 leave 14
    // bytes of padding.
    const uint32_t pad = uint32_t(4 * 12 - (12 + newF1.size()));
    EXPECT_EQ(t.bytes(), fixtures::trailerBytes(withBlocks(
                             {marked, fixtures::recordBlock({developRecord({4, 4})})}, pad)));
}

TEST(TrailerBuild, RefusesBrokenBlocksAndReportsStreamErrors) {
    const Bytes good = fixtures::blockBytes({0xF1, Bytes(4, 1), std::nullopt});
    Bytes wrongLength = good;
    // Byte 7 is the low byte of the big-endian length: it now claims 5 data bytes where the block
    // has 4.
    wrongLength[7] = 5;
    const Bytes tooShort(7, 0);
    HostStream host(someFile());
    // Four ways a node can contradict its block: a wrong length in the head, fewer bytes than the
    // 8-byte head, an id that differs from the 0xF1 stored in the bytes, and no data at all. Each
    // must be refused before a trailer is allocated for the caller.
    for (kvlTrailerBlockNode n :
         {node(wrongLength), node(tooShort), kvlTrailerBlockNode{0xF2, 12, good.data(), nullptr},
          kvlTrailerBlockNode{0xF1, 12, nullptr, nullptr}}) {
        Block t;
        EXPECT_EQ(toResult(buildTrailer(host, &n, kTail, t)), kInvalidParameter);
        EXPECT_EQ(t.data, nullptr);
    }
    HostStream failing(
        fixtures::withTrailer(someFile(), withBlocks({{0xF3, Bytes(4, 3), std::nullopt}})));
    // The error must not be treated like a damaged block, which is skipped: that would silently
    // drop 0xF3 from the rebuilt trailer.
    failing.failCall(Call::Read, 4, kHostError); // reading the file's block 0xF3
    kvlTrailerBlockNode n = node(good);
    Block t;
    EXPECT_EQ(toResult(buildTrailer(failing, &n, kTail, t)), kvlResult(kHostError));
    EXPECT_EQ(t.data, nullptr);
}

TEST(TrailerBuild, RoundTripThroughTheReader) {
    // Block 0xF1 built from host words, written as a TR2 file's trailer
    // that its maker-note tag points at, reads back as the same words.
    std::vector<uint32_t> values(2084);
    // Multiplying by an odd constant modulo 2^32 gives a different word for each i, so swapped,
    // shifted or repeated words cannot compare equal.
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
    kvlTrailerRecordNode record{1, uint32_t(values.size() * 4), values.data(), nullptr};
    Block f1;
    ASSERT_EQ(toResult(kvParseBuildRecordBlock(&record, &f1.data, &f1.size)), 0u);
    // The tag's default value is the TIFF's own length, which is just where the trailer is
    // appended below, so the reader can follow it without the footer.
    const Bytes tr2 = fixtures::trailerTaggedTiff(true, true);
    HostStream host(tr2);
    // The node borrows the block that f1 owns; f1 must live until the trailer has been built.
    kvlTrailerBlockNode list{0xF1, f1.size, f1.data, nullptr};
    Block t;
    ASSERT_EQ(toResult(buildTrailer(host, &list, kTail, t)), 0u);
    Bytes file = tr2;
    const Bytes trailer = t.bytes();
    file.insert(file.end(), trailer.begin(), trailer.end());

    HostStream reader(file);
    std::vector<uint32_t> back(values.size());
    // The capacity going in, 2084 * 4 = 8336 bytes, matches the record exactly, so every word is
    // delivered and turned back to host order.
    uint32_t size = 8336;
    EXPECT_EQ(kvParseGetOptionAreaData(reader.stream(), &size, back.data()), 0u);
    EXPECT_EQ(size, 8336u);
    EXPECT_EQ(back, values);
}

} // namespace trailer_tests
