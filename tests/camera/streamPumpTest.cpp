// The bulk data pumps between the simulated device and a host stream: chunk
// sequences, progress, the device lock, and what each failure does to the
// transfer (with and without the camera's stream reset).
#include "Kvcl2STI.h"
#include "deviceFixture.h"
#include "hostStream.h"
#include "transport/streamPumps.h"

#include <algorithm>

namespace camera_testing {
namespace stream_pump_tests {
namespace {

using namespace kv::camera;
using testing_support::Call;
using testing_support::HostStream;

// Differs from kHostError, so the result of a failed transfer tells whether the device's error or
// the host's came back.
constexpr uint32_t kVendorCode = 0x0B000321;
// Signed, like the error value of the stream calls. The case tables below put it into uint32_t
// fields inside braces, which compiles only while it is a constant that is not negative.
constexpr int32_t kHostError = 0x7001;
constexpr uint32_t kInvalidParameter = 0x0A000060;
constexpr uint32_t kStreamReadError = 0x0A0000A7;

// The i / 251 term keeps the chunks apart. i * 7 alone repeats every 256 bytes and 5120 is a
// multiple of 256, so each chunk would hold the same bytes and a swapped or repeated chunk would
// compare equal. With it, byte 0 is 0, byte 5120 is 20 and byte 10240 is 40.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Checks the kind first, so that raw transfers and lock calls in the transcript are not counted by
// whatever their command field holds.
size_t countOf(const std::vector<StiCall> &calls, uint32_t command) {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const StiCall &c) {
        return c.record.kind == SIM_STI_ESCAPE && c.record.command == command;
    }));
}

class StreamPumpTest : public DeviceFixture {
protected:
    // Sends the download command under the caller's lock and pumps what it
    // announces (the sequence a download export runs).
    uint32_t download(HostStream &host, uint32_t remoteApiFlags = 0) {
        // Filled by the device's answer to the command, then handed to the pump as the number of
        // bytes to move.
        uint32_t size = 0;
        kvlResult result = lockDevice(link);
        if (result == 0)
            result = sendCommand(link, usdCommand(KVUSD_GET_FILE, 6, "A.JPG"), &size, sizeof size,
                                 UsdLockMode::None);
        if (result == 0)
            result = pumpToStream(link, host.stream(), UsdLockMode::None, size, remoteApiFlags);
        // Runs after a failure too, which is why the tests can expect a lock depth of 0 after a
        // broken transfer. Its own result counts only if nothing failed before it.
        const kvlResult unlocked = unlockDevice(link);
        return result != 0 ? result : unlocked;
    }
};

class DownloadSizeTest : public StreamPumpTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(DownloadSizeTest, ChunksProgressAndLock) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> data = pattern(size);
    standIn.serve(KVUSD_GET_FILE, data);
    HostStream host;
    host.setProgressMode(KVL_PROGRESS_STEPS);

    ASSERT_EQ(download(host), 0u);
    EXPECT_EQ(host.data(), data);
    EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_CREATE);
    EXPECT_FALSE(host.isOpen());

    const std::vector<StiCall> calls = standIn.transcript();
    const std::vector<uint32_t> reads = rawCounts(calls);
    // Rounds up: 5120 bytes give 10239 / 5120 = 1 read, 5121 bytes give 10240 / 5120 = 2. It has
    // to be an ASSERT, since the lines below take the last element and size() - 1, which an empty
    // vector does not have.
    ASSERT_EQ(reads.size(), (size + 5119) / 5120);
    for (size_t i = 0; i + 1 < reads.size(); ++i) EXPECT_EQ(reads[i], 5120u);
    // The last read asks only for the remainder, 1 byte of 5121 or 4096 bytes of 1 MB (205 reads).
    // Asking for a full chunk would go beyond what the device announced.
    EXPECT_EQ(reads.back(), size - 5120 * (reads.size() - 1));
    // One lock and one unlock around everything: both the command and the pump ran with
    // UsdLockMode::None and added none of their own.
    EXPECT_EQ(callLetters(calls), "LE" + std::string(reads.size(), 'R') + "U");
    EXPECT_EQ(lockDepth(), 0u);

    // One report per chunk, then the final 100.
    const std::vector<uint16_t> &reports = host.progressReports();
    ASSERT_EQ(reports.size(), reads.size() + 1);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports[reports.size() - 2], 100);
    EXPECT_EQ(reports.back(), 100);
    // 5120 * 100 / 5121 is cut to 99, not rounded to 100. The second chunk then reaches 100, and
    // the closing report repeats it.
    if (size == 5121) {
        EXPECT_EQ(reports, (std::vector<uint16_t>{99, 100, 100}));
    }
}

INSTANTIATE_TEST_SUITE_P(AroundTheChunk, DownloadSizeTest,
                         testing::Values(1u, 5120u, 5121u, 1u << 20));

TEST_F(StreamPumpTest, ProgressOfLargeTransfersDoesNotWrap) {
    // 48 MB in three reads: 100 x 48 MB is beyond 32 bits.
    constexpr uint32_t kChunk = 16u << 20;
    // The pump takes the length of its raw reads from the link, so this must be set before the
    // download starts.
    link.readChunk = kChunk;
    standIn.serve(KVUSD_GET_FILE, std::vector<uint8_t>(3 * size_t{kChunk}, 1));
    HostStream host;
    host.setProgressMode(KVL_PROGRESS_STEPS);
    ASSERT_EQ(download(host), 0u);
    EXPECT_EQ(rawCounts(standIn.transcript()), (std::vector<uint32_t>{kChunk, kChunk, kChunk}));
    // Only the third report can show the wrap. 32 MB x 100 is 3355443200 and still fits, while 48
    // MB x 100 is 5033164800, which would wrap to 738197504 and be reported as 14.
    EXPECT_EQ(host.progressReports(), (std::vector<uint16_t>{33, 66, 100, 100}));
}

TEST_F(StreamPumpTest, ProgressModes) {
    for (uint16_t mode : {0, KVL_PROGRESS_END}) {
        SCOPED_TRACE(mode);
        // gtest calls SetUp() once per test, so the loop calls it again to start each mode from a
        // fresh device.
        SetUp();
        standIn.serve(KVUSD_GET_FILE, pattern(12000));
        HostStream host;
        host.setProgressMode(mode);
        ASSERT_EQ(download(host), 0u);
        EXPECT_EQ(host.progressReports(),
                  mode == KVL_PROGRESS_END ? std::vector<uint16_t>{100} : std::vector<uint16_t>{});
    }
}

TEST_F(StreamPumpTest, ShortHostWritesLoseNothing) {
    const std::vector<uint8_t> data = pattern(12000);
    standIn.serve(KVUSD_GET_FILE, data);
    HostStream host;
    // With at most 1000 bytes taken per Write, a chunk of 5120 needs six calls, the last for 120
    // bytes. The pump has to go on from the count the host accepted, not from the count it
    // offered.
    host.setWritePiece(1000);
    ASSERT_EQ(download(host), 0u);
    EXPECT_EQ(host.data(), data);
}

// Three chunks of 5120; one call fails. With the stream reset the transfer
// resets the device's stream and stops; without it every announced byte is
// still read and the first error is returned at the end.
TEST_F(StreamPumpTest, FailuresWithAndWithoutStreamReset) {
    enum class Fault { RawRead, Write, Progress, ProgressResetFails, Open };
    // The reads count includes the failing one, and resets counts refused ones too. After a failed
    // second read without reset, the third chunk is read but no longer written, so the host keeps
    // 5120 bytes. A progress error is ignored without the reset; with it, the transfer ends after
    // the first chunk, unless the device refuses the reset: then all 15360 bytes arrive and the
    // result is 0. A failed Open reads nothing either way, and the reset is still sent if the flag
    // asks for it.
    struct Case {
        const char *name;
        Fault fault;
        bool reset;
        uint32_t result;
        size_t reads;
        size_t resets;
        size_t bytesToHost;
    } const cases[] = {
        {"read", Fault::RawRead, false, kVendorCode, 3, 0, 5120},
        {"read, reset", Fault::RawRead, true, kVendorCode, 2, 1, 5120},
        {"write", Fault::Write, false, kHostError, 3, 0, 5120},
        {"write, reset", Fault::Write, true, kHostError, 2, 1, 5120},
        {"progress", Fault::Progress, false, 0, 3, 0, 15360},
        {"progress, reset", Fault::Progress, true, kHostError, 1, 1, 5120},
        {"progress, reset fails", Fault::ProgressResetFails, true, 0, 3, 1, 15360},
        {"open", Fault::Open, false, kHostError, 0, 0, 0},
        {"open, reset", Fault::Open, true, kHostError, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are exact for one case, so the transcript and the planned failures of
        // the case before must be gone.
        SetUp();
        const std::vector<uint8_t> data = pattern(15360);
        standIn.serve(KVUSD_GET_FILE, data);
        HostStream host;
        host.setProgressMode(KVL_PROGRESS_STEPS);
        switch (c.fault) {
        // The first argument picks the direction: false fails a raw read, true a raw write as in
        // the upload cases.
        case Fault::RawRead: standIn.failRaw(false, 2, kVendorCode); break;
        case Fault::Write: host.failCall(Call::Write, 2, kHostError); break;
        // The braces are needed: without them the later case labels would jump over the
        // initialization of refused, which does not compile.
        case Fault::ProgressResetFails: {
            SimStiAnswer refused{};
            refused.result = kVendorCode;
            standIn.script(KVUSD_RESET_STREAM_IN, refused);
            host.failCall(Call::Progress, 1, kHostError);
            break;
        }
        case Fault::Progress: host.failCall(Call::Progress, 1, kHostError); break;
        case Fault::Open: host.failCall(Call::Open, 1, kHostError); break;
        }

        EXPECT_EQ(download(host, c.reset ? KVRAPI_STREAM_RESET : 0), c.result);
        const std::vector<StiCall> calls = standIn.transcript();
        EXPECT_EQ(rawCounts(calls).size(), c.reads);
        EXPECT_EQ(countOf(calls, KVUSD_RESET_STREAM_IN), c.resets);
        EXPECT_EQ(host.data().size(), c.bytesToHost);
        // Compares over the host's length only, so a transfer that was cut short passes if what
        // arrived is the beginning of the source.
        EXPECT_TRUE(std::equal(host.data().begin(), host.data().end(), data.begin()));
        EXPECT_FALSE(host.isOpen());
        EXPECT_EQ(lockDepth(), 0u);
    }
}

TEST_F(StreamPumpTest, NothingToMoveIsAnInvalidParameter) {
    HostStream host;
    // The lock the caller took for the data is left for the unlocking mode.
    ASSERT_EQ(lockDevice(link), 0u);
    EXPECT_EQ(pumpToStream(link, host.stream(), UsdLockMode::Unlock, 0, 0), kInvalidParameter);
    EXPECT_EQ(lockDepth(), 0u);
    EXPECT_EQ(pumpListingToStream(link, host.stream(), UsdLockMode::LockAndUnlock, 0),
              kInvalidParameter);
    EXPECT_EQ(pumpFromStream(link, host.stream(), UsdLockMode::LockAndUnlock, 0),
              kInvalidParameter);
    // From here the size is a valid 10, so that the missing stream call is the only reason left to
    // refuse.
    host.drop(Call::Write);
    host.drop(Call::Read);
    EXPECT_EQ(pumpToStream(link, host.stream(), UsdLockMode::LockAndUnlock, 10, 0),
              kInvalidParameter);
    EXPECT_EQ(pumpListingToStream(link, host.stream(), UsdLockMode::LockAndUnlock, 10),
              kInvalidParameter);
    EXPECT_EQ(pumpFromStream(link, host.stream(), UsdLockMode::LockAndUnlock, 10),
              kInvalidParameter);
    // The L is the test's own lock and the U comes from the first pump. The five LockAndUnlock
    // pumps add nothing, so the parameters are checked before the device is touched.
    EXPECT_EQ(callLetters(standIn.transcript()), "LU");
    EXPECT_EQ(host.calls(Call::Open), 0);
}

TEST_F(StreamPumpTest, ALockFailureEndsThePumpBeforeTheStreamOpens) {
    standIn.failLock(false, 1, kVendorCode);
    HostStream host;
    EXPECT_EQ(pumpToStream(link, host.stream(), UsdLockMode::LockAndUnlock, 10, 0), kVendorCode);
    // The order matters to the host: a download opens its stream with KVL_OPEN_CREATE, so opening
    // before the lock is held could empty a target that then gets no data.
    EXPECT_EQ(host.calls(Call::Open), 0);
}

class UploadSizeTest : public StreamPumpTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(UploadSizeTest, ChunksProgressAndLock) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> data = pattern(size);
    HostStream host(data);
    host.setProgressMode(KVL_PROGRESS_STEPS);

    // Unlike a download, no command goes first here, and the pump takes and releases the lock
    // itself. The expected letters therefore have no E.
    ASSERT_EQ(pumpFromStream(link, host.stream(), UsdLockMode::LockAndUnlock, size), 0u);
    EXPECT_EQ(standIn.written(), data);
    EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_READ);
    EXPECT_FALSE(host.isOpen());

    const std::vector<StiCall> calls = standIn.transcript();
    const std::vector<uint32_t> writes = rawCounts(calls, true);
    ASSERT_EQ(writes.size(), (size + 5119) / 5120);
    EXPECT_EQ(writes.back(), size - 5120 * (writes.size() - 1));
    EXPECT_EQ(callLetters(calls), "L" + std::string(writes.size(), 'W') + "U");

    // A report before each chunk and none at the end.
    const std::vector<uint16_t> &reports = host.progressReports();
    ASSERT_EQ(reports.size(), writes.size());
    EXPECT_EQ(reports.front(), 0);
    // The last report goes out before the last chunk is sent, so it stays below 100. For 5121
    // bytes the two reports are 0 and 5120 * 100 / 5121 = 99.
    EXPECT_LT(reports.back(), 100);
    if (size == 5121) {
        EXPECT_EQ(reports, (std::vector<uint16_t>{0, 99}));
    }
}

INSTANTIATE_TEST_SUITE_P(AroundTheChunk, UploadSizeTest,
                         testing::Values(1u, 5120u, 5121u, 1u << 20));

TEST_F(StreamPumpTest, UploadTakesWhatEachReadGives) {
    const std::vector<uint8_t> data = pattern(2500);
    HostStream host(data);
    host.setReadPiece(1000);
    ASSERT_EQ(pumpFromStream(link, host.stream(), UsdLockMode::LockAndUnlock, 2500), 0u);
    // Each raw write carries what one Read returned. The pump does not collect short reads into a
    // full chunk, which would give a single write of 2500.
    EXPECT_EQ(rawCounts(standIn.transcript(), true), (std::vector<uint32_t>{1000, 1000, 500}));
    EXPECT_EQ(standIn.written(), data);
}

TEST_F(StreamPumpTest, UploadFailures) {
    // An upload stops at its first error, where a download without reset reads on. With 6000 bytes
    // in the host the writes are 5120 and 880, and the empty read after them becomes
    // kStreamReadError. A failing second Read leaves one raw write; a failing second raw write is
    // itself counted, and the third chunk is never sent.
    struct Case {
        const char *name;
        uint32_t hostBytes;
        int failRead;     // nth Read fails (0: none)
        int failOpen;     // the Open fails
        uint32_t failRaw; // nth raw write fails (0: none)
        uint32_t result;
        size_t rawWrites;
    } const cases[] = {
        {"host runs dry", 6000, 0, 0, 0, kStreamReadError, 2},
        {"read error", 12000, 2, 0, 0, uint32_t{kHostError}, 1},
        {"raw write fails", 12000, 0, 0, 2, kVendorCode, 2},
        {"open error", 12000, 0, 1, 0, uint32_t{kHostError}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        HostStream host(pattern(c.hostBytes));
        if (c.failRead != 0) host.failCall(Call::Read, c.failRead, kHostError);
        if (c.failOpen != 0) host.failCall(Call::Open, 1, kHostError);
        if (c.failRaw != 0) standIn.failRaw(true, c.failRaw, kVendorCode);
        // Asks for 12000 bytes in every case, whatever the host holds; that difference is what
        // makes the first case run dry.
        EXPECT_EQ(pumpFromStream(link, host.stream(), UsdLockMode::LockAndUnlock, 12000), c.result);
        EXPECT_EQ(rawCounts(standIn.transcript(), true).size(), c.rawWrites);
        EXPECT_FALSE(host.isOpen());
        EXPECT_EQ(lockDepth(), 0u);
    }
}

} // namespace
} // namespace stream_pump_tests
} // namespace camera_testing
