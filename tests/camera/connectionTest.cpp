// Opening and closing a serial connection, the remote API word, the
// function map size, the settings read's serial cases, the open port, and
// the camera's events relayed to the host.
#include "attachedLibrary.h"
#include "exports/exportFrame.h"

#include <cstring>

namespace camera_testing {
namespace {

using ConnectionTest = AttachedLibraryTest;

// What hostCallback last received. The first three fields are overwritten by each event, while
// calls keeps adding up until a test assigns an empty Event.
struct Event {
    uint32_t code = 0;
    std::vector<uint8_t> data;
    uintptr_t user = 0;
    int calls = 0;
};
// Global because the callback is a plain function that can capture nothing. It outlives a single
// test, so a test that reads it clears it first.
Event lastEvent;

// Copies the bytes, since the buffer belongs to whoever raised the event. The fixed answer differs
// from otherHostCallback's, so the value that raiseEvent returns tells which of the two ran.
uint32_t KVL_STDCALL hostCallback(uint32_t code, const void *data, uint32_t size, uintptr_t user) {
    lastEvent.code = code;
    const auto *bytes = static_cast<const uint8_t *>(data);
    lastEvent.data.assign(bytes, bytes + size);
    lastEvent.user = user;
    ++lastEvent.calls;
    return 0x5151;
}

uint32_t KVL_STDCALL otherHostCallback(uint32_t, const void *, uint32_t, uintptr_t) {
    return 0x6262;
}

TEST_F(ConnectionTest, SerialOpenHandsTheLibraryItsOwnCallbackAndReadsTheRemoteApiWord) {
    standIn.setHandle(0x77);
    standIn.setRemoteApiWord(kRelease | kUiLock);
    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, hostCallback, 0x4242, &handle), 0u);
    EXPECT_EQ(handle, 0x77u);

    const std::vector<SerialCall> calls = standIn.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].position, 2);
    EXPECT_EQ(calls[0].words[0], reinterpret_cast<uintptr_t>(&port));
    // This word holds the address of the library's relay. The user value next to it goes through
    // as given, which is how the host gets 0x4242 back with each relayed event.
    EXPECT_NE(calls[0].words[1], reinterpret_cast<uintptr_t>(&hostCallback));
    EXPECT_EQ(calls[0].words[2], 0x4242u);
    EXPECT_EQ(calls[1].position, 21) << "the remote API word of the handle just opened";
    EXPECT_EQ(calls[1].words[0], 0x77u);

    // The word was kept without the release bit: the UI lock passes its gate.
    standIn.reset();
    // A closed gate would answer without any call, so the one call logged since the reset shows
    // that the lock got as far as the serial library.
    EXPECT_EQ(baseSetUILock(0x77, 1), 0u);
    EXPECT_EQ(standIn.calls().size(), 1u);
}

TEST_F(ConnectionTest, CameraEventsReachTheHostThroughTheRelay) {
    lastEvent = {};
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(standIn.raiseEvent(9, data, 3), 0u) << "no connection, no callback";

    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, hostCallback, 0x4242, &handle), 0u);
    EXPECT_EQ(standIn.raiseEvent(9, data, 3), 0x5151u);
    EXPECT_EQ(lastEvent.code, 9u);
    EXPECT_EQ(lastEvent.data, std::vector<uint8_t>(data, data + 3));
    EXPECT_EQ(lastEvent.user, 0x4242u);

    // A new callback goes to the serial library as it is.
    standIn.reset();
    EXPECT_EQ(baseSetNotificationCB(handle, otherHostCallback, 5), 0u);
    const std::vector<SerialCall> calls = standIn.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].position, 13);
    EXPECT_EQ(calls[0].words[1], reinterpret_cast<uintptr_t>(&otherHostCallback));
    EXPECT_EQ(standIn.raiseEvent(9, data, 3), 0x6262u);
}

TEST_F(ConnectionTest, MissingLibraryOrTableFailsTheOpenAndLeavesNothingToCall) {
    // The first entry hides the whole module; the second names only the table inside it, after the
    // colon. Both must give the same answer at open.
    const char *hidden[] = {"kvcLL.dll", "kvcLL.dll:g_kvlSerialBaseAPI"};
    for (const char *list : hidden) {
        SCOPED_TRACE(list);
        setenv("KV_HIDE_MODULES", list, 1);
        CameraPortRecord port = serialPort();
        uint32_t handle = 0;
        EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), result::kMissingSubcomponent);
        EXPECT_EQ(baseGetVols(handle, nullptr), 0u);
        // Any value but 0 would do here: with no connection the call succeeds and leaves the
        // output alone, so the 3 must still be there afterwards.
        uint32_t word = 3;
        EXPECT_EQ(baseGetRemoteAPIVersion(handle, &word), 0u);
        EXPECT_EQ(word, 3u);
        EXPECT_TRUE(standIn.calls().empty());
    }
}

TEST_F(ConnectionTest, OpenRefusesWhatItCannotUse) {
    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    // Each refusal has a single cause, as the other arguments that the open needs are valid: first
    // no port, then no place for the handle, then a port kind it does not take.
    EXPECT_EQ(baseOpenCameraComm(nullptr, nullptr, 0, &handle), result::kNotSupported);
    EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, nullptr), result::kNotSupported);
    port.portKind = 2;
    EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), result::kNotSupported);
    EXPECT_TRUE(standIn.calls().empty());
}

TEST_F(ConnectionTest, RemoteApiWordThatCannotBeReadOpensWithoutGates) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "fault" : "failure");
        // Starts the round from a fresh attach, so that the connection opened in the first round
        // cannot affect the second.
        kv::camera::processAttach();
        standIn.reset();
        // The word is scripted with the format bit although its read fails. Had the open kept it,
        // baseFormatVol would pass its gate; kNotSupported shows that it was dropped.
        standIn.setRemoteApiWord(kFormat, throws);
        if (!throws) standIn.setResult(21, 0x02000085);
        CameraPortRecord port = serialPort();
        uint32_t handle = 0;
        ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
        EXPECT_EQ(baseFormatVol(handle, "A", 0, 0), result::kNotSupported);

        // Starts with all bits set, so the 0 found later can only have been written by the failing
        // call.
        uint32_t word = 0xFFFFFFFF;
        EXPECT_EQ(baseGetRemoteAPIVersion(handle, &word),
                  throws ? result::kUnexpectedException : 0x02000085u);
        EXPECT_EQ(word, 0u);
    }
    EXPECT_EQ(baseGetRemoteAPIVersion(1, nullptr), result::kNotSupported);

    standIn.reset();
    // The release bit is 0x00010000, and 0x800F0003 without it is 0x800E0003: the bits above and
    // below it must come through unchanged.
    standIn.setRemoteApiWord(0x800F0003);
    uint32_t word = 0;
    EXPECT_EQ(baseGetRemoteAPIVersion(1, &word), 0u);
    EXPECT_EQ(word, 0x800E0003u) << "only the release bit is cleared";
}

TEST_F(ConnectionTest, CloseCallsTheLibraryOnceAndEndsTheConnection) {
    EXPECT_EQ(baseCloseCameraComm(1), 0u) << "a close without an open";
    EXPECT_TRUE(standIn.calls().empty());

    openSerial(kFormat);
    openSerial(kFormat); // a second open replaces the first one's mutex
    standIn.reset();
    standIn.setResult(3, 0x02000021);
    // The library's failure is passed on, yet the connection ends all the same: after the next
    // reset no call gets through to it.
    EXPECT_EQ(baseCloseCameraComm(1), 0x02000021u);
    const std::vector<SerialCall> calls = standIn.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].position, 3);

    standIn.reset();
    // Two different answers without a connection: an ungated call returns 0, while a gated one is
    // refused because no bit is left to open its gate.
    EXPECT_EQ(baseGetVols(1, nullptr), 0u);
    EXPECT_EQ(baseFormatVol(1, "A", 0, 0), result::kNotSupported) << "the word went with the close";
    EXPECT_EQ(baseCloseCameraComm(1), 0u);
    EXPECT_TRUE(standIn.calls().empty());
}

TEST_F(ConnectionTest, FunctionMapSizeOfACameraWithoutOne) {
    openSerial(0);
    // This one code is taken to mean a camera without a function map, and becomes success with a
    // size of 40. Another code, such as 0x02000085 below, goes to the host unchanged.
    standIn.setResult(54, result::kDriverNotSupported);
    uint32_t count = 0;
    EXPECT_EQ(baseGetFunctionMapNum(1, &count), 0u);
    EXPECT_EQ(count, 40u);
    standIn.setResult(54, 0x02000085);
    EXPECT_EQ(baseGetFunctionMapNum(1, &count), 0x02000085u);
}

TEST_F(ConnectionTest, SettingsReadOnASerialConnection) {
    openSerial(kUiLock);
    standIn.reset();
    uint32_t out = 0;
    EXPECT_EQ(baseReadSetting(1, 9, &out), result::kNotSupported) << "no function map on serial";
    EXPECT_TRUE(standIn.calls().empty());

    // The remote API setting the camera fails comes from the word kept at open.
    standIn.setResult(11, 0x02000085);
    EXPECT_EQ(baseReadSetting(1, 7, &out), 0u);
    EXPECT_EQ(out, kUiLock);
    EXPECT_EQ(baseReadSetting(1, 7, nullptr), result::kNotSupported);
    // Slot 11 still fails with the same code, but setting 8 has no kept word to fall back on, so
    // the host sees the failure.
    EXPECT_EQ(baseReadSetting(1, 8, &out), 0x02000085u);

    // With no word kept, it is read again.
    kv::camera::processAttach();
    standIn.reset();
    // A word of 0 counts as none kept. Setting 7 then goes to slot 21 for a new read and gets
    // kFormat, which is scripted only after this open.
    openSerial(0);
    standIn.setResult(11, 0x02000085);
    standIn.setRemoteApiWord(kFormat);
    EXPECT_EQ(baseReadSetting(1, 7, &out), 0u);
    EXPECT_EQ(out, kFormat);
    EXPECT_EQ(standIn.calls().back().position, 21);
}

TEST_F(ConnectionTest, OpenPortRecordIsClearedBeforeTheLibraryFillsIt) {
    EXPECT_EQ(baseGetOpenCameraPort(1, nullptr), result::kNotSupported);
    // Filled beforehand with a port kind and a name, so the zeros checked below cannot be left
    // over from the test's own setup.
    CameraPortRecord out = serialPort("stale");
    EXPECT_EQ(baseGetOpenCameraPort(1, &out), 0u);
    // The unary plus makes a temporary value, so the macro compares a plain number instead of
    // binding a reference to the record's field.
    EXPECT_EQ(+out.portKind, 0);
    EXPECT_EQ(out.portName[0], '\0');
}

TEST_F(ConnectionTest, NoExceptionLeavesAnExport) {
    using kv::camera::ConnectionAccess;
    using kv::camera::guarded;
    // The library's own exception carries a result code, and guarded answers with that code
    // instead of the general one.
    EXPECT_EQ(guarded(ConnectionAccess::Use,
                      []() -> kvlResult {
                          throw kv::camera::kvCDeviceException(result::kSetupNotInstalled,
                                                               "reg.cpp", 4);
                      }),
              result::kSetupNotInstalled);
    // An int is not a std::exception, so this holds only if guarded catches whatever is thrown.
    EXPECT_EQ(guarded(ConnectionAccess::Change, []() -> kvlResult { throw 1; }),
              result::kUnexpectedException);
}

} // namespace
} // namespace camera_testing
