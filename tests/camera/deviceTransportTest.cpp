// The still-image transport against the simulated device: command blocks
// through the escape call, the lock modes, raw transfers and the mapping of
// the device's failures.
#include "deviceFixture.h"
#include "publicNumbers.h"

#include <cstring>
#include <thread>

namespace camera_testing {
namespace {

using namespace kv::camera;
namespace result = testing_support::cameraResult;

// The code the tests make the driver fail with. Where two failures meet, the second uses this
// value plus one, so the result shows which of them was reported.
constexpr uint32_t kVendorCode = 0x0B000123;
constexpr uint32_t kNoDriverCode = 0x02000008;
// The transport's own answer to a raw transfer larger than its buffer. It is given before the
// device is called, so it never stands in for a driver's code.
constexpr uint32_t kInvalidParameter = 0x0A000060;

using DeviceTransportTest = DeviceFixture;

TEST_F(DeviceTransportTest, CommandBlockCarriesNumberLengthAndPayloadInPlace) {
    // Goes out as 3 and comes back as 2 through the same address, so the variable must stay alive
    // and in place until sendCommand returns.
    uint16_t count = 3;
    const uint16_t cameraCount = 2;
    SimStiAnswer answer{};
    answer.reply = "VOLS";
    answer.replyLength = 4;
    answer.writeBack = &cameraCount;
    answer.writeBackLength = sizeof cameraCount;
    standIn.script(KVUSD_GET_VOLS, answer);

    char reply[80];
    // The filler is not zero, so the two zero bytes compared after the four letters of VOLS must
    // have been written by the call.
    std::memset(reply, 0x5A, sizeof reply);
    ASSERT_EQ(sendCommand(link, usdCommand(KVUSD_GET_VOLS, sizeof count, &count), reply,
                          sizeof reply, UsdLockMode::LockAndUnlock),
              0u);
    EXPECT_EQ(count, 2u) << "the driver writes back through the payload's address";
    EXPECT_EQ(std::memcmp(reply, "VOLS\0\0", 6), 0);

    const std::vector<StiCall> calls = standIn.transcript();
    // One letter for each device call: L for a lock, E for the escape that carries the command, U
    // for an unlock. The escape is therefore calls[1] below.
    ASSERT_EQ(callLetters(calls), "LEU");
    const SimStiRecord &escape = calls[1].record;
    EXPECT_EQ(escape.command, uint32_t{KVUSD_GET_VOLS});
    // The field depends on the kind of call: for the escape it is the payload's length, here the
    // two bytes of count, and for the lock it is the time limit in milliseconds.
    EXPECT_EQ(escape.count, 2u);
    EXPECT_EQ(escape.replyLength, 80u);
    EXPECT_EQ(escape.payloadAddress, reinterpret_cast<uintptr_t>(&count));
    // The log took its copy before the driver wrote back, so it still shows 3, low byte first,
    // although count itself already holds 2.
    EXPECT_EQ(calls[1].payload, (std::vector<uint8_t>{3, 0}));
    EXPECT_EQ(calls[0].record.count, 100u) << "the lock waits the link's limit";
    EXPECT_EQ(lockDepth(), 0u);
}

// Which lock and unlock calls surround the escape for each mode and reply.
TEST_F(DeviceTransportTest, LockModes) {
    // One row of the table. replyLength is the room the caller offers, while the scripted answer
    // is always a full word: offering 2 of its 4 bytes gives the reply that is too short to
    // announce data.
    struct Case {
        UsdLockMode mode;
        uint32_t replyWord;
        uint32_t replyLength;
        bool fails;
        const char *calls;
        uint32_t depthAfter;
    } const cases[] = {
        {UsdLockMode::None, 0, 4, false, "E", 0},
        {UsdLockMode::LockAndUnlock, 7, 4, false, "LEU", 0},
        {UsdLockMode::KeepForData, 7, 4, false, "LE", 1},  // data follows: the lock stays
        {UsdLockMode::KeepForData, 0, 4, false, "LEU", 0}, // nothing announced
        {UsdLockMode::KeepForData, 7, 2, false, "LEU", 0}, // reply too short for a word
        {UsdLockMode::KeepForData, 7, 4, true, "LEU", 0},  // the escape failed
        {UsdLockMode::LockAndUnlock, 0, 4, true, "LEU", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " word " << c.replyWord
                                        << " length " << c.replyLength << " fails " << c.fails);
        // Each row needs a new device and an empty log, or the letters and the lock depth of the
        // row before would be counted again.
        SetUp();
        SimStiAnswer answer{};
        answer.reply = &c.replyWord;
        answer.replyLength = sizeof c.replyWord;
        answer.result = c.fails ? kVendorCode : 0;
        standIn.script(KVUSD_GET_FILE, answer);
        uint32_t reply = 0;
        EXPECT_EQ(
            sendCommand(link, usdCommand(KVUSD_GET_FILE, 2, "a"), &reply, c.replyLength, c.mode),
            c.fails ? kVendorCode : 0u);
        EXPECT_EQ(callLetters(standIn.transcript()), c.calls);
        EXPECT_EQ(lockDepth(), c.depthAfter);
        // Only the row that keeps the lock comes here. It plays the caller that has finished
        // reading its data and gives the lock back before the device is released.
        if (c.depthAfter != 0) {
            EXPECT_EQ(unlockDevice(link), 0u);
        }
        // Leaves link.device null, so neither the next SetUp nor the fixture's own TearDown after
        // the test releases this device a second time.
        TearDown();
    }
}

TEST_F(DeviceTransportTest, UnlockAloneAfterTheCallersLock) {
    ASSERT_EQ(lockDevice(link), 0u);
    // This mode takes no lock of its own: the L in the log comes from lockDevice above, and
    // sendCommand adds only the escape and the unlock that ends the caller's lock.
    EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::Unlock), 0u);
    EXPECT_EQ(callLetters(standIn.transcript()), "LEU");
    EXPECT_EQ(lockDepth(), 0u);
}

// The driver's own code passes through; without one the result is 0x02000008.
TEST_F(DeviceTransportTest, FailuresAnswerTheDriversCode) {
    // Pairs the state of the device's error record with the result the host should get. Every
    // operation below fails with kVendorCode, so only the record decides which code comes out.
    struct Case {
        int32_t record;
        uint32_t expected;
    } const cases[] = {{SIM_STI_ERROR_RECORD_CODE, kVendorCode},
                       {SIM_STI_ERROR_RECORD_MISSING, kNoDriverCode},
                       {SIM_STI_ERROR_RECORD_ZERO, kNoDriverCode}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        standIn.setErrorRecord(c.record);
        SimStiAnswer answer{};
        answer.result = kVendorCode;
        standIn.script(KVUSD_CLOSE, answer);
        EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock),
                  c.expected);
        // The first argument picks the call that fails: false for the lock and true for the
        // unlock. For failRaw, false is the read and true the write.
        standIn.failLock(false, 1, kVendorCode);
        EXPECT_EQ(lockDevice(link), c.expected);
        standIn.failRaw(false, 1, kVendorCode);
        uint8_t byte;
        EXPECT_EQ(readRaw(link, &byte, 1, 1), c.expected);
        standIn.failRaw(true, 1, kVendorCode);
        EXPECT_EQ(writeRaw(link, &byte, 1, 1), c.expected);
        // The failed command has unlocked again and the failed lock was never taken, so nothing
        // may be left held for the next round.
        EXPECT_EQ(lockDepth(), 0u);
    }
}

TEST_F(DeviceTransportTest, LockFailureSendsNothingAndUnlockFailureCountsAfterSuccess) {
    standIn.failLock(false, 1, kVendorCode);
    EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock), kVendorCode);
    // A single L: without the lock no command goes out, and there is nothing to unlock.
    EXPECT_EQ(callLetters(standIn.transcript()), "L");

    SetUp();
    standIn.failLock(true, 1, kVendorCode + 1);
    // The escape succeeded, so the unlock's failure is the only error and becomes the result, even
    // though the camera has carried out the command.
    EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock),
              kVendorCode + 1);

    // When the escape failed, its error wins over the unlock's.
    SetUp();
    SimStiAnswer answer{};
    answer.result = kVendorCode;
    standIn.script(KVUSD_CLOSE, answer);
    standIn.failLock(true, 1, kVendorCode + 1);
    EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock), kVendorCode);
    // The scripted failure was used up by the unlock inside sendCommand, which left the lock held.
    // This second unlock succeeds and frees it before the device is released.
    ASSERT_EQ(unlockDevice(link), 0u);
}

TEST_F(DeviceTransportTest, LockHeldByAnotherThreadTimesOut) {
    // The lock belongs to the thread that took it. Joining at once makes sure it is held before
    // this thread tries, so the outcome does not depend on timing.
    std::thread holder([&] { ASSERT_EQ(lockDevice(link), 0u); });
    holder.join();
    // The holder ended without unlocking: the lock stays its own.
    EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock),
              uint32_t{SIM_STI_LOCK_TIMEOUT});
    // The first L is the holder's and the second is the attempt that gave up after the link's 100
    // ms. No E follows, so the command was not sent.
    EXPECT_EQ(callLetters(standIn.transcript()), "LL");
}

TEST_F(DeviceTransportTest, ADriverFaultGivesBackTheLockItTook) {
    SimStiAnswer answer{};
    answer.throws = 1;
    // The fault must outlast one call, as the command is sent twice: first with the transport's
    // own lock, then under the caller's.
    answer.persistent = 1;
    standIn.script(KVUSD_GET_REMOTE_API_VERSION, answer);
    uint32_t flags = 0;
    EXPECT_ANY_THROW((void)sendCommand(link, usdCommand(KVUSD_GET_REMOTE_API_VERSION), &flags,
                                       sizeof flags, UsdLockMode::LockAndUnlock));
    EXPECT_EQ(callLetters(standIn.transcript()), "LEU");
    EXPECT_EQ(lockDepth(), 0u);
    // A caller's own lock stays the caller's.
    ASSERT_EQ(lockDevice(link), 0u);
    // With UsdLockMode::None the transport took no lock, so it must not undo one while the
    // exception passes through. The depth stays at 1 until the caller unlocks.
    EXPECT_ANY_THROW((void)sendCommand(link, usdCommand(KVUSD_GET_REMOTE_API_VERSION), &flags,
                                       sizeof flags, UsdLockMode::None));
    EXPECT_EQ(lockDepth(), 1u);
    EXPECT_EQ(unlockDevice(link), 0u);
}

// A command's pause holds the device: another thread's lock waits for it.
TEST_F(DeviceTransportTest, TheLockSerialisesThreads) {
    SimStiAnswer answer{};
    answer.pauseMs = 150;
    standIn.script(KVUSD_CLOSE, answer);
    // The wait must outlast the 150 ms pause; with the fixture's 100 ms the second lock could time
    // out instead of getting its turn.
    link.lockWaitMs = 5000;
    std::thread command([&] {
        EXPECT_EQ(sendCommand(link, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock), 0u);
    });
    while (standIn.transcript().empty()) std::this_thread::yield();
    // The loop above has seen the command's lock in the log, so this call is certain to come
    // second and has to wait for the unlock.
    EXPECT_EQ(lockDevice(link), 0u);
    command.join();
    const std::vector<StiCall> calls = standIn.transcript();
    // The second L stands after the U, so this thread got the lock only once the command had
    // finished. The differing thread numbers show that two threads were involved.
    EXPECT_EQ(callLetters(calls), "LEUL");
    EXPECT_NE(calls[0].record.thread, calls[3].record.thread);
    EXPECT_EQ(unlockDevice(link), 0u);
}

TEST_F(DeviceTransportTest, NoDeviceIsAnInternalError) {
    // A link without a device, as it is when no connection has been made. Each entry point has to
    // check for it before it reaches for the device's call table.
    const DeviceLink none{};
    EXPECT_EQ(lockDevice(none), result::kInternalError);
    EXPECT_EQ(unlockDevice(none), result::kInternalError);
    EXPECT_EQ(sendCommand(none, usdCommand(KVUSD_CLOSE), UsdLockMode::LockAndUnlock),
              result::kInternalError);
    // Without a lock step there is no failing lockDevice to stop the command, so the send itself
    // has to notice the missing device.
    EXPECT_EQ(sendCommand(none, usdCommand(KVUSD_CLOSE), UsdLockMode::None),
              result::kInternalError);
}

TEST_F(DeviceTransportTest, RawTransfersLargerThanTheirBufferNeverReachTheDevice) {
    uint8_t buffer[8] = {};
    // The third argument is the buffer's size and the fourth the number of bytes wanted: 9 into 8
    // is refused, while exactly 8 of 8 below does reach the device.
    EXPECT_EQ(readRaw(link, buffer, sizeof buffer, 9), kInvalidParameter);
    EXPECT_EQ(writeRaw(link, buffer, sizeof buffer, 9), kInvalidParameter);
    EXPECT_TRUE(standIn.transcript().empty());

    // A read past what the camera serves fails with the driver's code.
    EXPECT_EQ(readRaw(link, buffer, sizeof buffer, 8), uint32_t{SIM_STI_READ_PAST_END});
    EXPECT_EQ(writeRaw(link, "abc", 3, 3), 0u);
    EXPECT_EQ(standIn.written(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(DeviceTransportTest, StreamResetSendsValueOneWithLengthTwoAndEmptiesTheQueue) {
    // Queues a file of 100 bytes behind the command: the reply then announces the size, and the
    // data waits to be read, which gives the reset something to discard.
    standIn.serve(KVUSD_GET_FILE, std::vector<uint8_t>(100, 7));
    uint32_t size = 0;
    ASSERT_EQ(sendCommand(link, usdCommand(KVUSD_GET_FILE, 2, "a"), &size, sizeof size,
                          UsdLockMode::None),
              0u);
    ASSERT_EQ(size, 100u);
    ASSERT_EQ(standIn.queued(), 100u);

    EXPECT_EQ(resetStreamIn(link), 0u);
    const std::vector<StiCall> calls = standIn.transcript();
    // The first E is the file command, sent without a lock. The reset takes and returns its own
    // lock, so its escape is calls[2].
    ASSERT_EQ(callLetters(calls), "ELEU");
    EXPECT_EQ(calls[2].record.command, uint32_t{KVUSD_RESET_STREAM_IN});
    EXPECT_EQ(calls[2].record.count, 2u);
    // The value 1 as a 16-bit number, low byte first, which is why the length is 2.
    EXPECT_EQ(calls[2].payload, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(standIn.queued(), 0u);
}

TEST(StillImageServiceTest, DeviceCreationOutcomes) {
    StillImageStandIn standIn;
    standIn.reset();
    standIn.addDevice("ok");
    standIn.addDevice("denied", SIM_STI_CREATE_DENIED);
    standIn.addDevice("none", SIM_STI_CREATE_NO_DEVICE);
    standIn.addDevice("fault", SIM_STI_CREATE_THROWS);
    // Starts as a failure, so the kStiOk expected after the first creation must have been written
    // by the call.
    StiHResult hr = kStiFail;
    StiDevice *device = standIn.createDevice(u"ok", &hr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hr, kStiOk);
    // The caller owns the device it was given and hands it back through the device's own call
    // table; the fixture that would do so is not used here.
    device->calls->release(device);
    EXPECT_EQ(standIn.createDevice(u"denied", &hr), nullptr);
    EXPECT_EQ(hr, kStiAccessDenied);
    EXPECT_EQ(standIn.createDevice(u"none", &hr), nullptr);
    // Success with a null device: the result code alone does not prove that a device exists, so a
    // caller has to check the pointer as well.
    EXPECT_EQ(hr, kStiOk);
    EXPECT_EQ(standIn.createDevice(u"missing", &hr), nullptr);
    EXPECT_EQ(hr, kStiNotFound);
    // The service may also throw instead of answering, so there is no result code to read in this
    // case.
    EXPECT_ANY_THROW(standIn.createDevice(u"fault", &hr));
}

} // namespace
} // namespace camera_testing
