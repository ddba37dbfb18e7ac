// A connection over the still-image service: the open's commands in order,
// the function map's chunk sizes, the kinds of record that open the first
// camera, devices that cannot be created, the close after the camera ended
// the connection, and the model query without a connection.
#include "eventTestSupport.h"
#include "platform/kvCom.h"

#include <cstring>
#include <fstream>

namespace camera_testing {
namespace {

constexpr uint32_t kOpen = 1, kClose = 2, kModelDescription = 15, kReadSetting = 17,
                   kRemoteApi = 25, kFunctionMapCount = 136, kProbe = 140;
// The tests set this bit in two places: in the remote API word and in the entries of the function
// map. In an entry it marks the chunk size in the lower bits as one to use; without it the size
// stays at 5120.
constexpr uint32_t kFunctionMapFlag = 0x80000000u;

// The command numbers of the transcript's escapes, in order.
std::vector<uint32_t> commands(const std::vector<StiCall> &calls) {
    std::vector<uint32_t> numbers;
    // Locks, unlocks and releases are in the transcript too, but only an escape's command number
    // counts here.
    for (const StiCall &call : calls)
        if (call.record.kind == SIM_STI_ESCAPE) numbers.push_back(call.record.command);
    return numbers;
}

// Builds a successful answer. It points at the caller's bytes and does not copy them. Answers are
// persistent by default, so a command sent more than once meets the same reply.
SimStiAnswer reply(const void *bytes, uint32_t length, bool persistent = true) {
    SimStiAnswer answer{};
    answer.reply = bytes;
    answer.replyLength = length;
    answer.persistent = persistent ? 1 : 0;
    return answer;
}

// Builds an answer that carries only an error code and stays in force, so a retry or a later query
// fails in the same way.
SimStiAnswer failing(uint32_t code) {
    SimStiAnswer answer{};
    answer.result = code;
    answer.persistent = 1;
    return answer;
}

class StillImageConnectionTest : public EventTest {
protected:
    // The module state outlives a single test. A model name left by an earlier connection would
    // let the query without a connection find a device where none is expected.
    void SetUp() override {
        EventTest::SetUp();
        kv::camera::moduleState().modelName[0] = '\0';
    }

    // A camera of the maker, listed by the service.
    void describeCamera(const char *device, const char *description, int32_t events) const {
        describe(device, events, kPortName, description);
    }

    // Opens "cam" through a kind 5 record with the remote API word.
    kvlResult open(uint32_t remoteApiWord, uint32_t *handle = nullptr) {
        // The word has to be scripted before the open, because the open itself reads it and keeps
        // it in the module state.
        sti.script(kRemoteApi, reply(&remoteApiWord, sizeof remoteApiWord));
        CameraPortRecord port = stillImagePort(KVPORT_STI, "cam", kModelName);
        uint32_t opened = 0;
        return baseOpenCameraComm(&port, HostEvents::callback, 0x31, handle ? handle : &opened);
    }

    void expectEverythingReleased() const {
        // Starting at -1 makes the check fail if the call never writes the buffer count.
        int32_t buffers = -1;
        EXPECT_EQ(sti.liveInstances(&buffers), 0);
        EXPECT_EQ(buffers, 0);
        EXPECT_EQ(kvPlatform::comInitializations(), 0);
    }
};

// Follows one connection from open to close: commands sent, state kept, the listener the open
// starts by itself, and what the close sends and gives back.
TEST_F(StillImageConnectionTest, OpenSendsItsCommandsInOrderAndCloseUndoesIt) {
    describeCamera("cam", kModelName, SIM_STI_EVENTS_PER_DEVICE);
    // The camera refuses the probe. The open must carry on with its remaining commands, and the
    // listener must still hear the device's own event further down.
    sti.script(kProbe, failing(0x0B000007));
    const uint32_t entries = 2;
    sti.script(kFunctionMapCount, reply(&entries, sizeof entries));
    // The map is a 656-byte head followed by four bytes per entry, so two entries make 664 bytes.
    // The record's own entry count is the 16-bit value at offset 652, stored low byte first.
    std::vector<uint8_t> map(656 + 4 * entries);
    map[652] = 2;
    // Only entry 0 is filled, with 0x80002000: the flag and a read chunk of 8192. Entry 1 stays
    // zero and so has no flag, which leaves the write chunk at 5120.
    const uint32_t readChunk = kFunctionMapFlag | 8192;
    std::memcpy(map.data() + 656, &readChunk, 4);
    sti.script(kReadSetting, reply(map.data(), static_cast<uint32_t>(map.size())));

    uint32_t handle = 0;
    ASSERT_EQ(open(kRelease | kFunctionMapFlag, &handle), 0u);
    EXPECT_EQ(handle, 100u);
    std::vector<StiCall> calls = sti.transcript();
    EXPECT_EQ(commands(calls),
              (std::vector<uint32_t>{kOpen, kProbe, kRemoteApi, kFunctionMapCount, kReadSetting}));
    // The last call of the open must leave no lock on the device, or later calls would start one
    // level deep.
    EXPECT_EQ(calls.back().record.lockDepth, 0u);
    for (const StiCall &call : calls) {
        // The open command carries the address of the host's callback itself.
        if (call.record.command == kOpen) {
            EXPECT_EQ(call.record.payloadAddress,
                      reinterpret_cast<uintptr_t>(&HostEvents::callback));
        }
        if (call.record.command == kReadSetting) {
            // The payload is the setting number 9, low byte first. It is the same number that
            // baseReadSetting refuses to hosts because of the map's size.
            EXPECT_EQ(call.payload, (std::vector<uint8_t>{9, 0, 0, 0}));
            EXPECT_EQ(call.record.replyLength, 656u + 8u) << "the map's true length";
        }
    }
    const kv::camera::ModuleState &state = kv::camera::moduleState();
    EXPECT_EQ(state.readChunk, 8192u);
    EXPECT_EQ(state.writeChunk, 5120u) << "entry 1 holds 0";
    EXPECT_EQ(state.remoteApiFlags, kRelease | kFunctionMapFlag);
    EXPECT_STREQ(state.modelName, kModelName);

    // The listener hears the opened device's port.
    ASSERT_TRUE(kv::camera::listenerRunning());
    EXPECT_EQ(sti.raiseEvent("cam", 0x00010005, nullptr, 0, kAnswerWaitMs), 1);
    EXPECT_EQ(HostEvents::instance().events().at(0).user, 0x31u);

    // The reset empties the transcript, so what follows holds the close's calls alone. It also
    // forgets the listed devices, so the camera is described again; the connection already open
    // goes on.
    sti.reset();
    describeCamera("cam", kModelName, SIM_STI_EVENTS_PER_DEVICE);
    EXPECT_EQ(baseCloseCameraComm(100), 0u);
    calls = sti.transcript();
    EXPECT_EQ(commands(calls), (std::vector<uint32_t>{kProbe, kClose}));
    // Both commands run inside a lock and unlock of their own (LEU, LEU), and the device is
    // released once after them (X).
    EXPECT_EQ(callLetters(calls), "LEULEUX");
    EXPECT_FALSE(kv::camera::listenerRunning());
    expectEverythingReleased();
    EXPECT_EQ(baseSetUILock(100, 1), result::kNotSupported) << "the remote API word is gone";
}

// Runs the open against one map after another. Entry 0 sets the read chunk and entry 1 the write
// chunk; an entry that is not usable leaves its chunk at 5120.
TEST_F(StillImageConnectionTest, TheFunctionMapSetsChunksWithinItsBounds) {
    struct Case {
        const char *name;
        uint32_t countResult; // the count command's failure, or 0
        uint32_t entries;     // the camera's count
        // The smaller of the two counts decides which entries are used. With 2 from the camera and
        // 1 in the record only entry 0 counts; with 0 from the camera neither does, whatever the
        // record says.
        uint16_t recordCount; // the record's own count
        uint32_t entry0, entry1;
        uint32_t readFailure;
        // The expected sizes. An entry asking for 0x3FFFFFFF bytes is cut to 4 << 20, which is
        // 4194304.
        uint32_t readChunk, writeChunk;
    } cases[] = {
        {"both entries", 0, 2, 2, kFunctionMapFlag | 8192, kFunctionMapFlag | 1024, 0, 8192, 1024},
        {"no camera count: 40 entries", 0x0B000007, 0, 2, kFunctionMapFlag | 8192,
         kFunctionMapFlag | 1024, 0, 8192, 1024},
        {"none announced: the record's count is not trusted", 0, 0, 2, kFunctionMapFlag | 8192,
         kFunctionMapFlag | 1024, 0, 5120, 5120},
        {"the record holds one", 0, 2, 1, kFunctionMapFlag | 8192, kFunctionMapFlag | 1024, 0, 8192,
         5120},
        {"without bit 31", 0, 2, 2, 8192, 1024, 0, 5120, 5120},
        {"a huge chunk is bounded", 0, 2, 2, kFunctionMapFlag | 0x3FFFFFFF, 0, 0, 4u << 20, 5120},
        {"a map that cannot be read", 0, 2, 2, kFunctionMapFlag | 8192, 0, 0x0B000081, 5120, 5120},
    };
    describeCamera("cam", kModelName, SIM_STI_EVENTS_NONE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sti.script(kFunctionMapCount,
                   c.countResult != 0 ? failing(c.countResult) : reply(&c.entries, 4));
        // When the count command fails, the library assumes 40 entries, so the scripted map has to
        // be 656 + 160 = 816 bytes long.
        const uint32_t entries = c.countResult != 0 ? 40 : c.entries;
        // There is always room for two entries, even when none is announced, because both are
        // written below. The reply's length still follows the announced count.
        std::vector<uint8_t> map(656 + 4 * std::max(entries, 2u));
        std::memcpy(map.data() + 652, &c.recordCount, 2);
        std::memcpy(map.data() + 656, &c.entry0, 4);
        std::memcpy(map.data() + 660, &c.entry1, 4);
        sti.script(kReadSetting, c.readFailure != 0 ? failing(c.readFailure)
                                                    : reply(map.data(), 656 + 4 * entries));
        ASSERT_EQ(open(kFunctionMapFlag), 0u);
        EXPECT_EQ(kv::camera::moduleState().readChunk, c.readChunk);
        EXPECT_EQ(kv::camera::moduleState().writeChunk, c.writeChunk);
        // Each pass ends its connection, so the next one opens afresh and is again expected under
        // handle 100.
        EXPECT_EQ(baseCloseCameraComm(100), 0u);
    }
}

// The port record names the second camera, but these two kinds ignore that and take the first one
// listed. The open then writes the chosen camera's record over the caller's.
TEST_F(StillImageConnectionTest, KindsThreeAndFourOpenTheFirstCameraListed) {
    describeCamera("first", "Kivra ORV-1", SIM_STI_EVENTS_NONE);
    describeCamera("second", "Kivra ORV-2", SIM_STI_EVENTS_NONE);
    for (const uint16_t kind : {KVPORT_USB, KVPORT_IEEE1394}) {
        // The record is built anew for each kind, since a successful open has changed it.
        CameraPortRecord port = stillImagePort(kind, "second", "Kivra ORV-2");
        uint32_t handle = 0;
        ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
        EXPECT_EQ(port.portKind, KVPORT_STI) << "the record is the listed camera's";
        EXPECT_STREQ(port.deviceName, "first");
        EXPECT_STREQ(kv::camera::moduleState().modelName, "Kivra ORV-1");
        EXPECT_EQ(baseCloseCameraComm(handle), 0u);
    }
    expectEverythingReleased();

    sti.reset();
    CameraPortRecord port = stillImagePort(KVPORT_USB, "second", "Kivra ORV-2");
    // Kept to show that a failed open leaves the caller's record untouched, byte for byte.
    const CameraPortRecord before = port;
    uint32_t handle = 0;
    EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), result::kDeviceNotFound)
        << "no camera is connected";
    EXPECT_EQ(std::memcmp(&port, &before, sizeof port), 0);
}

TEST_F(StillImageConnectionTest, DevicesThatCannotBeCreatedFailTheOpen) {
    // An outcome of -1 stands for a device that is never added. A denied creation keeps its own
    // code, while the other failures, a throwing service included, all end as device not found.
    const struct {
        int32_t outcome;
        uint32_t result;
    } cases[] = {{SIM_STI_CREATE_DENIED, 0x0A000081},
                 {SIM_STI_CREATE_NO_DEVICE, result::kDeviceNotFound},
                 {SIM_STI_CREATE_THROWS, result::kDeviceNotFound},
                 {-1, result::kDeviceNotFound}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.outcome);
        sti.reset();
        if (c.outcome >= 0) sti.addDevice("cam", c.outcome);
        CameraPortRecord port = stillImagePort(KVPORT_STI, "cam", kModelName);
        uint32_t handle = 0;
        EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), c.result);
        EXPECT_TRUE(sti.transcript().empty()) << "no command without a device";
        // Closing after a failed open succeeds, and only after it must everything be given back.
        EXPECT_EQ(baseCloseCameraComm(handle), 0u);
        expectEverythingReleased();
    }
}

TEST_F(StillImageConnectionTest, WithoutTheServiceTheOpenCannotSetUp) {
    setenv("KV_HIDE_MODULES", "Sti.dll", 1);
    // The attach is run again after the module is hidden, so that the library looks for the
    // service while it cannot be found.
    kv::camera::processAttach();
    CameraPortRecord port = stillImagePort(KVPORT_STI, "cam", kModelName);
    uint32_t handle = 0;
    EXPECT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), result::kStillImageSetupFailed);
    EXPECT_EQ(baseCloseCameraComm(handle), 0u);
    EXPECT_EQ(kvPlatform::comInitializations(), 0);
}

// The remote API word is optional for the open. If it cannot be read the connection still stands,
// but with flags of 0, so calls that depend on them are refused.
TEST_F(StillImageConnectionTest, AnUnreadableRemoteApiWordLeavesTheGatesShut) {
    describeCamera("cam", kModelName, SIM_STI_EVENTS_NONE);
    sti.script(kRemoteApi, failing(0x0B000081));
    CameraPortRecord port = stillImagePort(KVPORT_STI, "cam", kModelName);
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
    EXPECT_EQ(kv::camera::moduleState().remoteApiFlags, 0u);
    EXPECT_EQ(baseSetUILock(handle, 1), result::kNotSupported);

    uint32_t word = 0xFFFF;
    // Unlike the open, the direct query hands the camera's error to the host, and it clears the
    // host's word, here from 0xFFFF to 0.
    EXPECT_EQ(baseGetRemoteAPIVersion(handle, &word), 0x0B000081u);
    EXPECT_EQ(word, 0u);

    // The second half repeats the open with a driver that throws instead of returning an error.
    // The outcome must be the same.
    SimStiAnswer throws{};
    throws.throws = 1;
    sti.script(kRemoteApi, throws);
    EXPECT_EQ(baseCloseCameraComm(handle), 0u);
    ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u) << "a driver fault is absorbed";
    EXPECT_EQ(kv::camera::moduleState().remoteApiFlags, 0u);
}

// The camera ends the connection by an event, so the close has no command left to send, neither
// probe nor close, and only releases the device.
TEST_F(StillImageConnectionTest, TheCamerasClosingEventLeavesTheCloseNothingToSend) {
    describeCamera("cam", kModelName, SIM_STI_EVENTS_SHARED_TABLE);
    ASSERT_EQ(open(0), 0u);
    ASSERT_EQ(sti.raiseEvent("cam", 0x00040000, nullptr, 0, kAnswerWaitMs), 1);
    // The event is answered before the listener's thread has ended, so the test polls for the end,
    // at most 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && kv::camera::listenerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kv::camera::moduleState().closedFlag.load(), 1u);
    EXPECT_TRUE(kv::camera::listenerHeld()) << "its thread has ended, not been joined";

    // The transcript is not reset here. Its length marks where the close's own calls begin.
    const size_t before = sti.transcript().size();
    EXPECT_EQ(baseCloseCameraComm(100), 0u);
    const std::vector<StiCall> calls = sti.transcript();
    EXPECT_EQ(callLetters({calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()}), "X");
    EXPECT_FALSE(kv::camera::listenerHeld()) << "the close joined and released the listener";
    expectEverythingReleased();
}

// Unscripted, the driver answers the shared-table probe by the layout its
// device speaks, so the listener meets it there and hears its events.
TEST_F(StillImageConnectionTest, TheListenerMeetsTheDriverInItsOwnLayout) {
    for (const int32_t events : {SIM_STI_EVENTS_PER_DEVICE, SIM_STI_EVENTS_SHARED_TABLE}) {
        SCOPED_TRACE(events);
        sti.reset();
        // The host's events are cleared for each layout, so the count of one below covers this
        // pass alone.
        HostEvents::instance().reset(kHostReply);
        describeCamera("cam", kModelName, events);
        ASSERT_EQ(open(0), 0u);
        uint32_t reply = 0;
        EXPECT_EQ(sti.raiseEvent("cam", 0x00010005, nullptr, 0, kAnswerWaitMs, &reply), 1);
        EXPECT_EQ(reply, kHostReply);
        EXPECT_EQ(HostEvents::instance().events().size(), 1u);
        EXPECT_EQ(baseCloseCameraComm(100), 0u);
    }
}

TEST_F(StillImageConnectionTest, TheOpenPortAndTheFunctionMapCountComeFromTheCamera) {
    describeCamera("cam", kModelName, SIM_STI_EVENTS_NONE);
    ASSERT_EQ(open(0), 0u);
    const CameraPortRecord reported = stillImagePort(KVPORT_STI, "cam", "Reported");
    sti.script(3, reply(&reported, sizeof reported));
    CameraPortRecord out;
    // Filled with 0xEE so that the comparison fails if any byte of the record is left unwritten.
    std::memset(&out, 0xEE, sizeof out);
    ASSERT_EQ(baseGetOpenCameraPort(100, &out), 0u);
    EXPECT_EQ(std::memcmp(&out, &reported, sizeof out), 0);
    const std::vector<StiCall> calls = sti.transcript();
    // The call ends with an unlock, so the escape is the last but one entry. Its reply length is
    // the size of a port record.
    EXPECT_EQ(calls.at(calls.size() - 2).record.replyLength, 114u);

    sti.script(kFunctionMapCount, failing(0x0B000007));
    uint32_t count = 0;
    EXPECT_EQ(baseGetFunctionMapNum(100, &count), 0u);
    // The host gets the same assumed count of 40 that the open falls back on, and the call reports
    // success although the command failed.
    EXPECT_EQ(count, 40u);
    // The buffer has 16 bytes, while even a map without entries has 656, so the read has to be
    // refused before anything is copied.
    uint32_t setting[4];
    EXPECT_EQ(baseReadSetting(100, 9, setting), result::kNotSupported)
        << "the function map does not fit a host's setting";
}

// The model query without a connection opens the device of the model name
// for the call: the one the camera selector took from the settings.
TEST_F(StillImageConnectionTest, TheSelectorsModelIsQueriedWithoutAConnection) {
    // The settings have to be in place before a selector is set. They hold model 0x11 with a name
    // and model 0x12 with an empty one; 0x13 is not there at all.
    std::filesystem::create_directories(stateFolder.file("registry"));
    std::ofstream(stateFolder.file("registry/HKCU"))
        << "[Software]\n[Software\\Tavex]\n[Software\\Tavex\\Kivra]\n"
           "[Software\\Tavex\\Kivra\\KVLL]\n[Software\\Tavex\\Kivra\\KVLL\\X1]\n"
           "\"modelID\"=dword:00000011\n\"modelName\"=\"Kivra ORV-1\"\n"
           "[Software\\Tavex\\Kivra\\KVLL\\Empty]\n\"modelID\"=dword:00000012\n"
           "\"modelName\"=\"\"\n";
    describeCamera("other", "Kivra ORV-2", SIM_STI_EVENTS_NONE);
    describeCamera("cam", "Kivra ORV-1", SIM_STI_EVENTS_NONE);
    ModelDescription described{};
    described.value = 7;
    // This name differs from the one in the settings, so the comparison below shows that the
    // description came from the device.
    std::strcpy(described.modelName, "Kivra ORV-1 Mark II");
    sti.script(kModelDescription, reply(&described, sizeof described));

    ModelDescription out{};
    EXPECT_EQ(baseGetModelDescrip(0, &out), result::kDeviceNotFound) << "no model name yet";
    EXPECT_EQ(baseSetCameraSelector(0x13), result::kSetupNotInstalled);
    EXPECT_EQ(baseSetCameraSelector(0x12), result::kSetupNotInstalled) << "an empty name";
    ASSERT_EQ(baseSetCameraSelector(0x11), 0u);
    EXPECT_STREQ(kv::camera::moduleState().modelName, "Kivra ORV-1");

    ASSERT_EQ(baseGetModelDescrip(0, &out), 0u);
    EXPECT_EQ(std::memcmp(&out, &described, sizeof out), 0);
    const std::vector<StiCall> calls = sti.transcript();
    // A single command is sent: the query neither opens nor closes a connection on the device it
    // creates for the call.
    EXPECT_EQ(commands(calls), std::vector<uint32_t>{kModelDescription});
    EXPECT_EQ(callLetters(calls), "LEUX") << "the device is released after the call";
    expectEverythingReleased();
}

} // namespace
} // namespace camera_testing
