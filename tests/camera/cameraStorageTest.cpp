// Storage, settings, camera data, remote release, viewfinder, printer mode
// and the user-interface lock on a still-image connection: round trips
// through the simulated camera's card, the exact payloads the driver gets,
// each download's status for an announced size of 0, the remote-API gates,
// the module mutex, and the device lock given back on every path.
#include "eventTestSupport.h"
#include "hostStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace camera_testing {
namespace camera_storage_tests {
namespace {

using testing_support::Call;
using testing_support::HostStream;
using testing_support::TempDir;

// The same command also serves baseReadSetting for setting 7, which the payload table below
// expects to go out as command 25 with no payload and a 4-byte reply.
constexpr uint32_t kRemoteApi = 25;
constexpr uint32_t kGetVols = 4, kGetModel = 15;
constexpr uint32_t kInvalidParameter = 0x0A000060;
constexpr uint32_t kDeviceBusy = 0x0A000081;
// Serves as the injected failure for locks, commands and raw transfers. The tests expect to get it
// back unchanged, so it must differ from the codes the library returns by itself in those tests,
// such as kUnexpectedException.
constexpr uint32_t kVendorCode = 0x0B0000E5;
// Full set of feature bits that SetUp opens with. Tests of one gate mask a single bit out, as in
// kAllBits & ~result::kFormat, so the other features stay available and a refusal can be put down
// to that bit.
constexpr uint32_t kAllBits =
    result::kRelease | result::kUiLock | result::kFormat | result::kDevelopParam;

using Bytes = std::vector<uint8_t>;

// i * 31 alone repeats every 256 bytes, so i >> 9 adds one more for each 512 bytes. Bytes 5120
// apart would otherwise be equal (5120 * 31 is a multiple of 256) but now differ by 10, which
// makes a chunk that is sent twice, dropped or swapped with its neighbour show up in a comparison.
// The whole sequence repeats after 131072 bytes.
Bytes pattern(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 9));
    return bytes;
}

// Lays each value out as four bytes, lowest first, whatever the host's own byte order: words({5})
// is 05 00 00 00, and words({9000}) is 28 23 00 00.
Bytes words(std::initializer_list<uint32_t> values) {
    Bytes bytes;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return bytes;
}

// Takes the left side by value, so that a chain such as words(...) + text(...) + Bytes{...}
// extends a moved temporary and leaves named operands unchanged.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The length is explicit because the payloads contain NULs that strlen would stop at. It may count
// the literal's own terminator: text("a\0b\0", 5) is a, 0, b, 0, 0, two names and the empty name
// that ends the list.
Bytes text(const char *s, size_t length) { return Bytes(s, s + length); }

// A file that cannot be opened reads as an empty block rather than as an error, so a missing file
// fails a comparison only when the expected data is not empty.
Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test an open still-image connection to the simulated camera "cam", with a card whose
// volume A holds the folder DCIM. Tests look at the camera from two sides: the card's files on
// disk, and the transcript of driver calls, of which calls() and escapes() show the part after the
// last clearTranscript().
class CameraStorageTest : public EventTest {
protected:
    // The base fixture goes first, then the device and its card, and the connection last, so the
    // camera is complete when it is opened. The tests append names such as "A/DCIM" to card
    // directly, so its path has to end in a separator.
    void SetUp() override {
        EventTest::SetUp();
        describe("cam", SIM_STI_EVENTS_NONE);
        card = sti.insertCard("cam");
        std::filesystem::create_directories(card + "A/DCIM");
        ASSERT_EQ(open(kAllBits), 0u);
    }

    // Connects with a chosen feature word by scripting the camera's answer to the remote API
    // command. The answer points at the parameter, which ends with this call, so another answer
    // for the command is scripted before returning. The result is saved first and is therefore
    // that of the open itself. The value 0x77 is the callback's user value, which the format test
    // expects back in its event.
    kvlResult open(uint32_t remoteApiWord) {
        SimStiAnswer answer{};
        answer.reply = &remoteApiWord;
        answer.replyLength = sizeof remoteApiWord;
        answer.persistent = 1;
        sti.script(kRemoteApi, answer);
        CameraPortRecord port{};
        port.portKind = KVPORT_STI;
        std::strcpy(port.deviceDescription, kModelName);
        std::strcpy(port.deviceName, "cam");
        uint32_t handle = 0;
        const kvlResult result = baseOpenCameraComm(&port, HostEvents::callback, 0x77, &handle);
        sti.script(kRemoteApi, SimStiAnswer{});
        return result;
    }

    // The old connection is closed before the new word is used. ASSERT_EQ leaves only the function
    // it stands in, so after a failure here the calling test carries on with its next statement.
    void reopen(uint32_t remoteApiWord) {
        ASSERT_EQ(baseCloseCameraComm(100), 0u);
        ASSERT_EQ(open(remoteApiWord), 0u);
    }

    // Forgets what the open sent.
    void clearTranscript() const { (void)transcriptFromNow(); }
    // Moves the mark to the transcript's present end without deleting anything, so lockDepth() can
    // still read records from before it.
    size_t transcriptFromNow() const { return mark_ = sti.transcript().size(); }
    // Works on a copy, cutting off what lies before the mark. Until the first clearTranscript()
    // the mark is 0 and the calls made by SetUp are included. The mark must not lie beyond the
    // transcript's end, or the erase range is invalid.
    std::vector<StiCall> calls() const {
        std::vector<StiCall> all = sti.transcript();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(mark_));
        return all;
    }
    // Keeps the camera commands alone, so that index 0 is the first command whatever lock records
    // surround it.
    std::vector<StiCall> escapes() const {
        std::vector<StiCall> found;
        for (const StiCall &call : calls())
            if (call.record.kind == SIM_STI_ESCAPE) found.push_back(call);
        return found;
    }
    // Reads the depth from the last record of the whole transcript, not just from after the mark,
    // so it still answers when a refused call has sent nothing since clearTranscript(). An empty
    // transcript counts as depth 0.
    uint32_t lockDepth() const {
        const std::vector<StiCall> all = sti.transcript();
        return all.empty() ? 0 : all.back().record.lockDepth;
    }

    // Scripts a download whose announced size is independent of the bytes supplied, so the two can
    // be made to disagree. The answer only points at the data, which therefore has to live at
    // least until script() has been called; a temporary in the same statement does.
    static SimStiAnswer announcing(uint32_t size, const Bytes &data = {}) {
        SimStiAnswer answer{};
        answer.data = data.data();
        answer.dataLength = static_cast<uint32_t>(data.size());
        answer.announce = 1;
        answer.announced = size;
        return answer;
    }

    std::string card;
    // Length of the transcript at the last clearTranscript(). It is mutable because the const
    // helpers move it without changing the fixture's camera.
    mutable size_t mark_ = 0;
};

// Whole files go up and come back byte for byte, around the 5120-byte chunk
// and at a megabyte; the device lock is free after each.
class RoundTripTest : public CameraStorageTest, public testing::WithParamInterface<uint32_t> {};

// Checks the upload against the file on the card before downloading it. A fault that both
// directions shared, such as two chunks swapped on the way up and swapped back on the way down,
// would pass a comparison of the two streams alone.
TEST_P(RoundTripTest, PutThenGetIsByteIdentical) {
    const Bytes data = pattern(GetParam());
    HostStream source(data);
    ASSERT_EQ(basePutFile(100, "A/DCIM/IMG_0001.JPG", source.stream()), 0u);
    EXPECT_EQ(lockDepth(), 0u);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(readFile(card + "A/DCIM/IMG_0001.JPG"), data);

    HostStream target;
    ASSERT_EQ(baseGetFile(100, "A/DCIM/IMG_0001.JPG", target.stream()), 0u);
    EXPECT_EQ(target.data(), data);
    EXPECT_FALSE(target.isOpen());
    EXPECT_EQ(lockDepth(), 0u);
}

// The sizes are a single byte, exactly one chunk, one chunk plus a byte, and 1048576 bytes, which
// is 204 full chunks and a last one of 4096. Together they cover an exact fit, the smallest
// remainder and a long run.
INSTANTIATE_TEST_SUITE_P(AroundTheChunk, RoundTripTest,
                         testing::Values(1u, 5120u, 5121u, 1u << 20));

// An upload into a folder the card lacks reaches the camera whole, and the
// camera's failure to keep it is the answer; nothing is written.
TEST_F(CameraStorageTest, AnUploadIntoAMissingFolderFails) {
    // One byte fits in a single chunk, while 6000 bytes need a second one of 880, so the camera's
    // refusal is seen after both a one-chunk and a two-chunk transfer.
    for (const uint32_t size : {1u, 6000u}) {
        SCOPED_TRACE(size);
        HostStream source(pattern(size));
        EXPECT_EQ(basePutFile(100, "A/NOWHERE/IMG_0001.JPG", source.stream()), 0x0B000022u);
        EXPECT_FALSE(std::filesystem::exists(card + "A/NOWHERE"));
        EXPECT_EQ(lockDepth(), 0u);
        EXPECT_FALSE(source.isOpen());
    }
}

// The stream stands at 4000 of 9000 bytes when the upload starts. Announcing only the 5000 bytes
// left, or sending from 4000, would both be wrong: the length has to be 9000 and the card has to
// receive the file from byte 0.
TEST_F(CameraStorageTest, PutFromMidStreamAnnouncesTheWholeLengthAndSendsAllOfIt) {
    const Bytes data = pattern(9000);
    HostStream source(data);
    source.drop(Call::Open); // an Open that does not rewind
    int32_t err = 0;
    source.stream()->Seek(source.stream()->context, KVL_SEEK_SET, 4000, &err);
    // Logging starts after the test's own seek to 4000, so that log[0] is the first thing the
    // upload does with the stream.
    source.recordTransfers();
    clearTranscript();
    ASSERT_EQ(basePutFileEx(100, "A/X.BIN", 7, 8, source.stream()), 0u);
    const std::vector<StiCall> sent = escapes();
    ASSERT_EQ(sent.size(), 1u);
    // Four words come before the name: the total length 9000, the caller's 7 and 8, and the name's
    // length with its NUL, which for "A/X.BIN" is 7 + 1 = 8. The payload is thus 16 + 8 = 24
    // bytes.
    EXPECT_EQ(sent[0].payload, words({9000, 7, 8, 8}) + text("A/X.BIN", 8));
    // The measurement puts the stream back where it was before it closes.
    const std::vector<std::string> &log = source.log();
    ASSERT_GE(log.size(), 4u);
    // Entries give the origin and then the offset. Origin 3 with offset 0 goes to the end to find
    // the length, and origin 1 counts from the beginning, so "seek 1 4000" restores the starting
    // position.
    EXPECT_EQ(log[0], "seek 3 0");
    EXPECT_EQ(log[1], "seek 1 4000");
    EXPECT_EQ(log[2], "close");
    EXPECT_EQ(log[3], "seek 1 0") << "the upload reads from the beginning";
    EXPECT_EQ(readFile(card + "A/X.BIN"), data);
}

// An upload has to know its length before it can announce it, so the stream is checked and
// measured first. In both halves of the test the transcript stays empty: a missing callback or one
// that fails is reported before the driver is called at all.
TEST_F(CameraStorageTest, UploadsNeedReadTellAndSeek) {
    for (Call missing : {Call::Read, Call::Tell, Call::Seek}) {
        HostStream source(pattern(10));
        source.drop(missing);
        clearTranscript();
        EXPECT_EQ(basePutFile(100, "A/X", source.stream()), result::kInvalidFnPointer);
        EXPECT_EQ(baseSetCustomizeData(100, 1, source.stream()), result::kInvalidFnPointer);
        EXPECT_TRUE(calls().empty());
    }
    // Each failing callback has its own status, with Open and Close sharing one. The 5 passed to
    // failCall below is not what the export returns.
    struct Fault {
        Call call;
        uint32_t code;
    } faults[] = {{Call::Open, 0x0A0000A3},
                  {Call::Tell, 0x0A0000A6},
                  {Call::Seek, 0x0A0000A5},
                  {Call::Close, 0x0A0000A3}};
    for (const Fault &f : faults) {
        HostStream source(pattern(10));
        source.failCall(f.call, 1, 5);
        clearTranscript();
        EXPECT_EQ(basePutFile(100, "A/X", source.stream()), f.code);
        // When Close itself is the call that fails, the stream may still count as open, so only
        // the other faults must leave it closed.
        if (f.call != Call::Close) {
            EXPECT_FALSE(source.isOpen());
        }
        EXPECT_TRUE(calls().empty());
    }
}

// Each download's own status when the camera announces nothing; the lock is
// given back and the stream never opened.
TEST_F(CameraStorageTest, AnAnnouncedSizeOfZeroGivesEachExportsOwnStatus) {
    // One request in the form flags, name, NUL, followed by the pair 0, 0 that ends the list.
    const uint8_t dirs[] = {0, 'A', 0, 0, 0};
    // The announcement is the same for all cases but the status is not: a file gives 0x0A000022, a
    // parsing header 0x0A000020 and a directory listing 0x0A000040. A shared download path
    // therefore has to take the status from its caller.
    struct Case {
        const char *name;
        uint32_t command;
        std::function<kvlResult(kvlStream *)> call;
        uint32_t expected;
    } cases[] = {
        {"baseGetDirs", 5, [&](kvlStream *s) { return baseGetDirs(100, dirs, s); }, 0x0A000040},
        {"baseGetFile", 6, [](kvlStream *s) { return baseGetFile(100, "A/F", s); }, 0x0A000022},
        {"baseGetJpegParsingHeader", 20,
         [](kvlStream *s) { return baseGetJpegParsingHeader(100, "A/F", s); }, 0x0A000020},
        {"baseReadFile", 70, [](kvlStream *s) { return baseReadFile(100, 1, 100, s); }, 0x0A000022},
        {"baseGetCustomizeData", 134, [](kvlStream *s) { return baseGetCustomizeData(100, 1, s); },
         0x0A000022},
        {"baseReleaseControlGetReleasedData", 41,
         [](kvlStream *s) { return baseReleaseControlGetReleasedData(100, 1, 2, s); }, 0x0A000020},
        {"baseReleaseControlGetViewFinderData", 42,
         [](kvlStream *s) { return baseReleaseControlGetViewFinderData(100, s); }, 0x0A000020},
        {"baseGetPrintData", 68, [](kvlStream *s) { return baseGetPrintData(100, s); }, 0x0A000022},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sti.script(c.command, announcing(0));
        HostStream target;
        EXPECT_EQ(c.call(target.stream()), c.expected);
        // Not opening the stream at all is a stronger demand than closing it: the host sees no
        // sign of a download that has no data.
        EXPECT_EQ(target.calls(Call::Open), 0);
        EXPECT_EQ(lockDepth(), 0u);
    }
    // An empty stream announces 0 bytes; the upload pump refuses to move none.
    HostStream empty;
    EXPECT_EQ(basePutFile(100, "A/EMPTY", empty.stream()), kInvalidParameter);
    EXPECT_EQ(lockDepth(), 0u);
}

// The exact bytes the driver gets for the exports whose payload the kit
// builds.
TEST_F(CameraStorageTest, PayloadsAreExact) {
    // Shared by the cases that read into memory. The largest of those replies is the 32 bytes of
    // setting 2; the 36 bytes of the customise spec go to a stream instead.
    uint8_t reply[64] = {};
    const uint8_t dcf[] = {1, 2, 3};
    const uint8_t firmware[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t release[] = {0xAA, 0xBB, 0xCC};
    // All 10 bytes are expected in the payload, which fixes how the list is measured. The entry
    // flagged 0x40 has a second string, so 'x', 0 belongs to it and is not an end pair. The list
    // ends at 0x12, 0, an empty name, even though the flag byte before it is not zero.
    const uint8_t dirs[] = {0x40, 'A', 0, 'x', 0, 0x00, 'B', 0, 0x12, 0};
    // Setting 14 sends 15 bytes, so the last of these 16 is dropped. In memory the fourth word is
    // 04 00 05 00, of which 4, 0, 5 are sent after the words 1, 2 and 3.
    const uint32_t fourteen[4] = {1, 2, 3, 0x00050004};
    std::filesystem::create_directories(card + "B");
    // A row holds one call and what its first command must look like: number, payload and the
    // reply length asked for. Name lists are counted with their closing empty name, so "a\0" is 3
    // bytes, and an empty list still sends two NULs.
    struct Case {
        const char *name;
        std::function<kvlResult()> call;
        uint32_t command;
        Bytes payload;
        uint32_t replyLength;
    } cases[] = {
        {"delete two names", [] { return baseDeleteFiles(100, "a\0b\0"); }, 8, text("a\0b\0", 5),
         0},
        {"delete none", [] { return baseDeleteFiles(100, "\0"); }, 8, Bytes{0, 0}, 0},
        {"attributes", [] { return baseSetFileAttribs(100, "a\0b\0", 0x21); }, 10,
         Bytes{0x21} + words({5}) + text("a\0b\0", 5), 0},
        {"times", [] { return baseSetFileTimes(100, "a\0", 0x5F000000); }, 11,
         words({0x5F000000, 3}) + text("a\0", 3), 0},
        {"read setting 4 asks 12 bytes", [&] { return baseReadSetting(100, 4, reply); }, 17,
         words({4}), 12},
        {"read setting 2 asks 32 bytes", [&] { return baseReadSetting(100, 2, reply); }, 17,
         words({2}), 32},
        {"read setting 7 is the remote API word", [&] { return baseReadSetting(100, 7, reply); },
         25, Bytes{}, 4},
        {"write setting 2: the string and its NUL", [] { return baseWriteSetting(100, 2, "ab"); },
         18, words({2, 3}) + text("ab", 3), 0},
        {"write setting 6: no data", [] { return baseWriteSetting(100, 6, "ignored"); }, 18,
         words({6, 0}), 0},
        {"write setting 1: one byte", [] { return baseWriteSetting(100, 1, "\x7F\x01"); }, 18,
         words({1, 1}) + Bytes{0x7F}, 0},
        {"write setting 14: 15 bytes", [&] { return baseWriteSetting(100, 14, fourteen); }, 18,
         words({14, 15, 1, 2, 3}) + Bytes{4, 0, 5}, 0},
        {"release", [&] { return baseReleaseControlEx(100, 9, 3, release, 16, reply); }, 40,
         words({9}) + Bytes{0xAA, 0xBB, 0xCC}, 16},
        {"customise spec asks with 0",
         [] {
             // Only the first ask is compared here, the one made with a count of 0 and room for 36
             // bytes. The test of the customise spec further down covers the second ask, made with
             // the real count.
             HostStream s;
             return baseGetCameraCustomizeSpec(100, s.stream());
         },
         133, words({0}), 36},
        {"directory requests",
         [&] {
             HostStream s;
             return baseGetDirs(100, dirs, s.stream());
         },
         5, Bytes(dirs, dirs + sizeof dirs), 4},
        {"seek", [] { return baseSeekFile(100, 4, 5, 6); }, 71, words({4, 5, 6}), 0},
        {"close", [] { return baseCloseFile(100, 4); }, 72, words({4}), 0},
        {"create DCF folder", [&] { return baseCreateDCFDir(100, "B/100ABCDE", reply); }, 100,
         text("B/100ABCDE", 11), 9},
        {"UI lock", [] { return baseSetUILock(100, 3); }, 21, words({3}), 0},
        {"print enable", [] { return basePrintEnable(100, 2); }, 65, words({2}), 0},
        {"firmware record", [&] { return basePutPrinterFirmVersion(100, firmware); }, 67,
         Bytes(firmware, firmware + 12), 0},
        {"direct white balance", [] { return baseSetDirectWhiteBalanceSetting(100, 5500); }, 116,
         words({5500}), 0},
        {"gamma table", [&] { return baseSetGammaLockupTable(100, 3, dcf); }, 114, Bytes{1, 2, 3},
         0},
    };
    // The call's own result is ignored, because these rows are about what is sent and some use
    // handles or values that the camera may refuse. Only the first command is compared, since an
    // export may send more than one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearTranscript();
        (void)c.call();
        const std::vector<StiCall> sent = escapes();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].record.command, c.command);
        EXPECT_EQ(sent[0].payload, c.payload);
        // Compares the length the driver was told with the bytes expected, separately from the
        // captured payload.
        EXPECT_EQ(sent[0].record.count, c.payload.size());
        EXPECT_EQ(sent[0].record.replyLength, c.replyLength);
        EXPECT_EQ(lockDepth(), 0u);
    }
}

TEST_F(CameraStorageTest, DirectoryRequestsOfAByteCountOrMoreAreRefused) {
    // 60 entries of {flags, 3 characters, NUL}: 300 bytes with the end pair.
    Bytes list;
    // Each entry is 5 bytes, so with the end pair the list comes to 60 * 5 + 2 = 302 bytes, more
    // than a single byte can count. It is refused before anything reaches the driver.
    for (int i = 0; i < 60; ++i) list = list + Bytes{0, 'a', 'b', 'c', 0};
    list = list + Bytes{0, 0};
    HostStream target;
    clearTranscript();
    EXPECT_EQ(baseGetDirs(100, list.data(), target.stream()), kInvalidParameter);
    EXPECT_TRUE(calls().empty());
}

TEST_F(CameraStorageTest, TheCardListsItsFoldersAndVolumes) {
    TempDir::write(card + "A/DCIM/IMG_0002.JPG", pattern(10));
    std::filesystem::create_directories(card + "A/DCIM/100KIVRA");
    const uint8_t request[] = {0, 'A', '/', 'D', 'C', 'I', 'M', 0, 0, 0};
    HostStream listing;
    ASSERT_EQ(baseGetDirs(100, request, listing.stream()), 0u);
    const Bytes &got = listing.data();
    // Each entry is a 10-byte header and a name with its NUL: 9 bytes for "100KIVRA" and 13 for
    // "IMG_0002.JPG", 42 in all. The second entry therefore starts at 10 + 9 = 19 and its name at
    // 29. The first header byte tells a folder (0x10) from a file (0x20).
    ASSERT_EQ(got.size(), 2 * 10 + 9 + 13u);
    EXPECT_EQ(got[0], 0x10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.data() + 10)), "100KIVRA");
    EXPECT_EQ(got[19], 0x20);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.data() + 29)), "IMG_0002.JPG");

    // Two volumes: the count comes back 2, the kit asks again for both.
    std::filesystem::create_directories(card + "B");
    HostStream volumes;
    volumes.setProgressMode(KVL_PROGRESS_END);
    clearTranscript();
    ASSERT_EQ(baseGetVols(100, volumes.stream()), 0u);
    std::vector<uint32_t> numbers;
    // The order matters as well as the number: the model is asked for between the two volume
    // requests, because it decides whether a second one is made. The next test shows a model that
    // gets only one.
    for (const StiCall &call : escapes()) numbers.push_back(call.record.command);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{kGetVols, kGetModel, kGetVols}));
    EXPECT_EQ(volumes.data(),
              words({2}) + Bytes(12, 0) + text("A", 2) + Bytes(12, 0) + text("B", 2));
    EXPECT_EQ(volumes.progressReports(), (std::vector<uint16_t>{100}));
    EXPECT_FALSE(volumes.isOpen());
}

// The camera's count is not enough to walk the reply by. In the last case it claims 50 volumes:
// the count and the entry "V" take 4 + 14 = 18 of the 80 bytes, and the 62 left hold four empty
// entries of 12 + 1 bytes, with 10 bytes over. The count word itself is passed on as 50.
TEST_F(CameraStorageTest, VolumeListsStayInsideTheirReply) {
    struct Case {
        const char *name;
        const char *model;
        uint16_t countWritten;
        Bytes reply;
        Bytes expected;
        size_t asks;
    } cases[] = {
        {"ORV-7Ks has one volume", "ORV-7Ks", 2, words({1}) + Bytes(12, 9) + text("CF", 3),
         words({1}) + Bytes(12, 9) + text("CF", 3), 1},
        {"no volume", "Other", 0, words({0}), words({0}), 1},
        // The zero-filled rest of the 80-byte reply reads as empty entries
        // until no header and name fit.
        {"a count beyond the reply", "Other", 1, words({50}) + Bytes(12, 1) + text("V", 2),
         words({50}) + Bytes(12, 1) + text("V", 2) + Bytes(4 * 13, 0), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimStiAnswer vols{};
        vols.reply = c.reply.data();
        vols.replyLength = static_cast<uint32_t>(c.reply.size());
        // This count is written back separately from the one inside the reply. For "ORV-7Ks" it
        // says 2 while the reply says 1, and still no second request may follow.
        vols.writeBack = &c.countWritten;
        vols.writeBackLength = 2;
        // A wrongly made second request would get the same answer instead of the simulated card's,
        // and the number of commands below would then reveal it.
        vols.persistent = 1;
        sti.script(kGetVols, vols);
        ModelDescription model{};
        std::strcpy(model.modelName, c.model);
        SimStiAnswer described{};
        described.reply = &model;
        described.replyLength = sizeof model;
        sti.script(kGetModel, described);
        HostStream volumes;
        volumes.setProgressMode(KVL_PROGRESS_END);
        clearTranscript();
        ASSERT_EQ(baseGetVols(100, volumes.stream()), 0u);
        // One command more than the volume requests, for the model.
        EXPECT_EQ(escapes().size(), c.asks + 1);
        EXPECT_EQ(volumes.data(), c.expected);
        EXPECT_EQ(volumes.progressReports(), (std::vector<uint16_t>{100}));
        EXPECT_FALSE(volumes.isOpen());
    }
}

TEST_F(CameraStorageTest, FilesAreReadPiecewiseAndFoldersManaged) {
    const Bytes data = pattern(300);
    TempDir::write(card + "A/DCIM/P.BIN", data);
    uint32_t file = 0;
    ASSERT_EQ(baseOpenFile(100, "A/DCIM/P.BIN", &file), 0u);
    ASSERT_EQ(baseSeekFile(100, file, 100, 1), 0u);
    HostStream piece;
    ASSERT_EQ(baseReadFile(100, file, 50, piece.stream()), 0u);
    // Seeking to offset 100 with origin 1 and reading 50 bytes must give bytes 100 to 149 of the
    // file. Since the pattern gives neighbouring bytes different values, a read that is off by one
    // fails.
    EXPECT_EQ(piece.data(), Bytes(data.begin() + 100, data.begin() + 150));
    EXPECT_EQ(baseCloseFile(100, file), 0u);
    EXPECT_EQ(baseReadFile(100, file, 50, piece.stream()), 0x0B000060u);

    // The count asked is read even when the camera announces another size.
    sti.script(70, announcing(50, pattern(100)));
    HostStream exact;
    EXPECT_EQ(baseReadFile(100, 1, 100, exact.stream()), 0u);
    EXPECT_EQ(exact.data(), pattern(100));
    EXPECT_EQ(sti.queued(), 0u);

    ASSERT_EQ(baseCreateDir(100, "A/NEW"), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(card + "A/NEW"));
    ASSERT_EQ(baseRemoveDir(100, "A/NEW"), 0u);
    EXPECT_FALSE(std::filesystem::exists(card + "A/NEW"));
    // The written NUL ends the name and the literal's own terminator is the empty name that ends
    // the list.
    ASSERT_EQ(baseDeleteFiles(100, "A/DCIM/P.BIN\0"), 0u);
    EXPECT_FALSE(std::filesystem::exists(card + "A/DCIM/P.BIN"));
    EXPECT_NE(baseGetFile(100, "../outside", piece.stream()), 0u) << "names stay on the card";
    EXPECT_EQ(lockDepth(), 0u);
}

TEST_F(CameraStorageTest, FormatIsGatedAndTellsTheHostWhenDone) {
    TempDir::write(card + "A/DCIM/F.JPG", pattern(5));
    // Discards events recorded so far, so that the single event expected below can only come from
    // the format.
    HostEvents::instance().reset(0);
    ASSERT_EQ(baseFormatVol(100, "A", 0, 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(card + "A"));
    const std::vector<ReceivedEvent> events = HostEvents::instance().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 14u);
    EXPECT_EQ(events[0].data, words({0}));
    EXPECT_EQ(events[0].user, 0x77u);

    reopen(kAllBits & ~result::kFormat);
    HostEvents::instance().reset(0);
    // Comes after the reopen, whose own driver calls would otherwise make the check for no calls
    // fail.
    clearTranscript();
    EXPECT_EQ(baseFormatVol(100, "A", 0, 0), result::kNotSupported);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(HostEvents::instance().events().empty());

    // A serial format tells the host too.
    ASSERT_EQ(baseCloseCameraComm(100), 0u);
    openSerial(result::kFormat);
    // The serial connection gets its callback through this separate call. The user value 0x78
    // differs from the 0x77 of the still-image connection, so the event shows which registration
    // it was delivered through. The event list is known to be empty here, as the refused format
    // added nothing.
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0x78), 0u);
    ASSERT_EQ(baseFormatVol(100, "A", 1, 2), 0u);
    ASSERT_EQ(HostEvents::instance().events().size(), 1u);
    EXPECT_EQ(HostEvents::instance().events()[0].user, 0x78u);
}

// Every failure of lock, command, raw transfer or unlock comes back first,
// with the stream closed and the device lock free; a fault inside the
// driver answers an unexpected exception, the lock given back all the same.
TEST_F(CameraStorageTest, FailuresKeepTheFirstErrorAndLeaveNothingHeld) {
    // At 5120 bytes a chunk, 12000 bytes travel as 5120, 5120 and 1760. A fault in the second raw
    // transfer thus strikes with data already moved and more still to come.
    TempDir::write(card + "A/F.BIN", pattern(12000));
    enum class Fault { Lock, Command, DriverFault, RawRead, RawWrite, Unlock };
    struct Case {
        const char *name;
        Fault fault;
        bool upload;
    } cases[] = {
        {"lock, download", Fault::Lock, false},
        {"command, download", Fault::Command, false},
        {"driver fault, download", Fault::DriverFault, false},
        {"raw read", Fault::RawRead, false},
        {"unlock, download", Fault::Unlock, false},
        {"lock, upload", Fault::Lock, true},
        {"command, upload", Fault::Command, true},
        {"driver fault, upload", Fault::DriverFault, true},
        {"raw write", Fault::RawWrite, true},
        {"unlock, upload", Fault::Unlock, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.fault) {
        case Fault::Lock: sti.failLock(false, 1, kVendorCode); break;
        case Fault::Unlock: sti.failLock(true, 1, kVendorCode); break;
        case Fault::RawRead: sti.failRaw(false, 2, kVendorCode); break;
        case Fault::RawWrite: sti.failRaw(true, 2, kVendorCode); break;
        case Fault::Command:
        case Fault::DriverFault: {
            SimStiAnswer failing{};
            failing.result = kVendorCode;
            failing.throws = c.fault == Fault::DriverFault ? 1 : 0;
            // Command 7 is the upload and 6 the download, the same numbers that the two exports
            // used below send.
            sti.script(c.upload ? 7 : 6, failing);
            break;
        }
        }
        HostStream stream(pattern(12000));
        const kvlResult result = c.upload ? basePutFile(100, "A/G.BIN", stream.stream())
                                          : baseGetFile(100, "A/F.BIN", stream.stream());
        // A faulting answer carries kVendorCode too, but an exception out of the driver takes
        // precedence and is reported as kUnexpectedException.
        EXPECT_EQ(result,
                  c.fault == Fault::DriverFault ? result::kUnexpectedException : kVendorCode);
        EXPECT_FALSE(stream.isOpen());
        // A failed unlock is the one case in which the export cannot leave the depth at 0. The
        // lock is released by hand here, or the next case would start with the device still locked
        // and fail for the wrong reason.
        if (c.fault == Fault::Unlock) {
            // The unlock that failed left the lock held: give it back.
            EXPECT_EQ(lockDepth(), 1u);
            kv::camera::DeviceLink link = kv::camera::deviceLink();
            EXPECT_EQ(kv::camera::unlockDevice(link), 0u);
        }
        EXPECT_EQ(lockDepth(), 0u);
    }
}

// The exports that open the host's stream before their commands close it
// when the driver faults in one of them.
TEST_F(CameraStorageTest, ADriverFaultAfterTheStreamOpenedClosesIt) {
    // Both exports make more than one request and write to a stream that is already open by the
    // first, unlike the downloads above, which open it only after a size has been announced. The
    // fault hits the first request, so closing the stream is part of the error path.
    const struct {
        const char *name;
        uint32_t command;
        std::function<kvlResult(kvlStream *)> call;
    } cases[] = {
        {"volumes", kGetVols, [](kvlStream *s) { return baseGetVols(100, s); }},
        {"customise spec", 133, [](kvlStream *s) { return baseGetCameraCustomizeSpec(100, s); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimStiAnswer fault{};
        fault.throws = 1;
        sti.script(c.command, fault);
        HostStream stream;
        EXPECT_EQ(c.call(stream.stream()), result::kUnexpectedException);
        EXPECT_FALSE(stream.isOpen());
        EXPECT_EQ(lockDepth(), 0u);
    }
}

// Settings blocks set and read back, by the camera's own store.
TEST_F(CameraStorageTest, SettingsBlocksSetThenReadBack) {
    using Set = kvlResult(KVL_STDCALL *)(uint32_t, uint32_t, const void *);
    using Get = kvlResult(KVL_STDCALL *)(uint32_t, uint32_t, void *);
    struct Case {
        const char *name;
        Set set;
        Get get;
    } cases[] = {
        {"develop 153", baseSetDevelopParamSettingFor153, baseGetDevelopParamSettingFor153},
        {"gamma", baseSetGammaLockupTable, baseGetGammaLockupTable},
        {"white balance", baseSetWhiteBalanceParameters, baseGetWhiteBalanceParameters},
        {"custom functions", baseSetCustomFunctionSetting, baseGetCustomFunctionSetting},
        {"personal functions", baseSetPersonalFunctionSetting, baseGetPersonalFunctionSetting},
        {"personal functions ex", baseSetPersonalFunctionEx, baseGetPersonalFunctionEx},
        {"colour matrix", baseSetUserColorMatrix, baseGetUserColorMatrix},
        {"JPEG quality", baseSetJpegQuality, baseGetJpegQuality},
        {"white balance shift", baseSetWhiteBalanceShift, baseGetWhiteBalanceShift},
        {"LookSet parameters", baseSetUserLookSetParameters, baseGetUserLookSetParameters},
        {"LookSet description", baseSetLookSetDescription, baseGetLookSetDescription},
    };
    // Gives each pair its own contents and its own length, from 41 bytes for the first case to 51
    // for the last. Two settings that shared a store by mistake would not read back correctly if
    // one were checked against the other's block.
    uint8_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = pattern(40 + seed, seed);
        ++seed;
        ASSERT_EQ(c.set(100, static_cast<uint32_t>(block.size()), block.data()), 0u);
        // The filler makes bytes that the getter leaves unwritten stand out; the vector's length
        // is the size passed to the getter.
        Bytes back(block.size(), 0xEE);
        ASSERT_EQ(c.get(100, static_cast<uint32_t>(back.size()), back.data()), 0u);
        EXPECT_EQ(back, block);
    }
    uint32_t size = 0;
    EXPECT_EQ(baseGetPersonalFunctionExSize(100, &size), 0u);
    // "Personal functions ex" is the sixth case, so its block was 40 + 6 = 46 bytes. Adding,
    // removing or moving a case above it changes this number.
    EXPECT_EQ(size, 46u);

    uint32_t whiteBalance = 0;
    ASSERT_EQ(baseSetDirectWhiteBalanceSetting(100, 5200), 0u);
    ASSERT_EQ(baseGetDirectWhiteBalanceSetting(100, &whiteBalance), 0u);
    EXPECT_EQ(whiteBalance, 5200u);

    // These two exports take no size: the block is always 44 bytes, so both buffers have to be at
    // least that long.
    const Bytes develop = pattern(44, 9);
    Bytes developBack(44);
    ASSERT_EQ(baseSetDevelopParamSetting(100, develop.data()), 0u);
    ASSERT_EQ(baseGetDevelopParamSetting(100, developBack.data()), 0u);
    EXPECT_EQ(developBack, develop);

    // Setting 4 is 12 bytes, the three words here, in both directions.
    const uint32_t three[3] = {7, 8, 9};
    uint32_t threeBack[3] = {};
    ASSERT_EQ(baseWriteSetting(100, 4, three), 0u);
    ASSERT_EQ(baseReadSetting(100, 4, threeBack), 0u);
    EXPECT_EQ(std::vector<uint32_t>(threeBack, threeBack + 3), std::vector<uint32_t>({7, 8, 9}));
    EXPECT_EQ(baseReadSetting(100, 9, threeBack), result::kNotSupported);

    // Without the develop-parameter bit nothing is sent.
    reopen(kAllBits & ~result::kDevelopParam);
    clearTranscript();
    EXPECT_EQ(baseGetDevelopParamSetting(100, developBack.data()), result::kNotSupported);
    EXPECT_EQ(baseSetDevelopParamSetting(100, develop.data()), result::kNotSupported);
    EXPECT_TRUE(calls().empty());
}

TEST_F(CameraStorageTest, CustomiseSpecAndData) {
    HostStream spec;
    spec.setProgressMode(KVL_PROGRESS_END);
    clearTranscript();
    ASSERT_EQ(baseGetCameraCustomizeSpec(100, spec.stream()), 0u);
    const std::vector<StiCall> sent = escapes();
    // The first ask has no room for all entries and returns their number. The second repeats the
    // request with the count 3 and a reply of 68 bytes, and only that reply ends up in the stream.
    ASSERT_EQ(sent.size(), 2u) << "three entries: asked a second time";
    EXPECT_EQ(sent[1].payload, words({3}));
    EXPECT_EQ(sent[1].record.replyLength, 68u);
    EXPECT_EQ(spec.data().size(), 68u);
    EXPECT_EQ(spec.progressReports(), (std::vector<uint16_t>{100}));
    EXPECT_FALSE(spec.isOpen());

    const Bytes data = pattern(7000, 3);
    HostStream source(data);
    clearTranscript();
    ASSERT_EQ(baseSetCustomizeData(100, 5, source.stream()), 0u);
    // The payload is the item number and the full length. At 7000 bytes the data itself needs two
    // chunks, 5120 and 1880. Using at(0) turns a missing command into an exception instead of an
    // invalid read.
    EXPECT_EQ(escapes().at(0).payload, words({5, 7000}));
    HostStream back;
    ASSERT_EQ(baseGetCustomizeData(100, 5, back.stream()), 0u);
    EXPECT_EQ(back.data(), data);
    EXPECT_EQ(lockDepth(), 0u);
}

TEST_F(CameraStorageTest, ReleaseAndViewfinder) {
    uint8_t reply[8] = {};
    ASSERT_EQ(baseReleaseControlEx(100, 1, 0, nullptr, sizeof reply, reply), 0u);
    HostStream released;
    ASSERT_EQ(baseReleaseControlGetReleasedData(100, 0, 0, released.stream()), 0u);
    EXPECT_EQ(released.data().size(), 3001u);
    HostStream frame;
    ASSERT_EQ(baseReleaseControlGetViewFinderData(100, frame.stream()), 0u);
    EXPECT_EQ(frame.data().size(), 2048u);

    // A length that would wrap the payload's 32-bit size is refused.
    clearTranscript();
    // The payload is a 4-byte command word followed by the caller's data. 0xFFFFFFFC + 4 wraps to
    // 0 in 32 bits, so the length has to be checked before anything is allocated or copied; reply
    // is only 8 bytes long.
    EXPECT_EQ(baseReleaseControlEx(100, 1, 0xFFFFFFFC, reply, 0, nullptr), kInvalidParameter);
    EXPECT_TRUE(calls().empty());

    // A stream without Write: the release paths answer component 2.
    HostStream noWrite;
    noWrite.drop(Call::Write);
    EXPECT_EQ(baseReleaseControlGetViewFinderData(100, noWrite.stream()), 0x02000065u);
    EXPECT_EQ(baseReleaseControlGetReleasedData(100, 0, 0, noWrite.stream()), 0x02000065u);
    EXPECT_EQ(baseGetPrintData(100, noWrite.stream()), result::kInvalidFnPointer);
    EXPECT_EQ(baseGetCustomizeData(100, 1, noWrite.stream()), result::kInvalidFnPointer);
    EXPECT_EQ(lockDepth(), 0u);
}

// The release is held in the driver until both other calls have answered,
// whatever the load: it holds the module mutex from before it takes the
// device's lock until its command is answered.
TEST_F(CameraStorageTest, AReleaseHoldingTheModuleMutexMakesTheViewfinderBusy) {
    kv::camera::setWaitLimitsForTests({200, 60000, 10});
    SimStiAnswer held{};
    held.held = 1;
    sti.script(40, held);
    clearTranscript();
    // The value 1 stands for "not answered yet". The wait loop below also ends when it changes, so
    // a release that returns early fails the test instead of leaving it spinning.
    std::atomic<kvlResult> released{1};
    std::thread releasing([&] { released = baseReleaseControlEx(100, 1, 0, nullptr, 0, nullptr); });
    // The releasing thread takes the module mutex before the device lock, so a lock record in the
    // transcript proves that the mutex is already held. Looking for it replaces a sleep of guessed
    // length.
    const auto locked = [&] {
        for (const StiCall &call : calls())
            if (call.record.kind == SIM_STI_LOCK) return true;
        return false;
    };
    while (released.load() == 1 && !locked()) std::this_thread::yield();
    // Moves the mark past the release's calls so far. What follows may still contain its unlock,
    // so the check at the end looks for command 42 rather than for an empty transcript.
    clearTranscript();
    HostStream frame;
    EXPECT_EQ(baseReleaseControlGetViewFinderData(100, frame.stream()), kDeviceBusy);
    uint8_t none = 0;
    EXPECT_EQ(baseReleaseControlEx(100, 2, 1, &none, 0, nullptr), kDeviceBusy);
    // Has to come before the join: the releasing thread is held inside the driver and would never
    // finish otherwise.
    sti.letGo();
    releasing.join();
    EXPECT_EQ(released.load(), 0u);
    for (const StiCall &call : calls())
        EXPECT_NE(call.record.command, 42u) << "the busy fetch sent nothing";
    EXPECT_EQ(lockDepth(), 0u);
}

// The remote-API bits gate on a still-image connection; printer mode has no
// gate; a serial camera never has remote release.
TEST_F(CameraStorageTest, RemoteApiGates) {
    // With a feature word of 0 the five gated exports answer without sending anything. The three
    // printer calls then add one command each, which is why exactly 3 are found although the
    // transcript is not cleared in between.
    reopen(0);
    clearTranscript();
    HostStream stream;
    EXPECT_EQ(baseSetUILock(100, 1), result::kNotSupported);
    EXPECT_EQ(baseResetUILock(100), result::kNotSupported);
    EXPECT_EQ(baseReleaseControlEx(100, 1, 0, nullptr, 0, nullptr), result::kNotSupported);
    EXPECT_EQ(baseReleaseControlGetReleasedData(100, 0, 0, stream.stream()), result::kNotSupported);
    EXPECT_EQ(baseReleaseControlGetViewFinderData(100, stream.stream()), result::kNotSupported);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(basePrinterModeInit(100), 0u);
    EXPECT_EQ(baseEndPrint(100), 0u);
    EXPECT_EQ(basePrinterModeExit(100), 0u);
    EXPECT_EQ(escapes().size(), 3u);

    ASSERT_EQ(baseCloseCameraComm(100), 0u);
    // With no connection open the answer is the same kNotSupported as from a camera that lacks the
    // feature.
    EXPECT_EQ(baseReleaseControlEx(100, 1, 0, nullptr, 0, nullptr), result::kNotSupported);
    // The serial camera announces all the feature bits and is refused all the same, so here the
    // kind of connection decides and not the word.
    openSerial(kAllBits);
    EXPECT_EQ(baseReleaseControlEx(100, 1, 0, nullptr, 0, nullptr), result::kNotSupported);
    EXPECT_EQ(baseReleaseControlGetViewFinderData(100, stream.stream()), result::kNotSupported);
}

} // namespace
} // namespace camera_storage_tests
} // namespace camera_testing
