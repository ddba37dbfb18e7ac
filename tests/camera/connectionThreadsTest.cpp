// Calls from several threads on the one connection of the process: two
// threads opening, using and closing cameras side by side, a second open
// while a connection is live, and the host's callback calling back into the
// library on the listener's thread.
#include "eventTestSupport.h"
#include "hostStream.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace camera_testing {
namespace connection_threads_tests {
namespace {

constexpr uint32_t kRemoteApi = 25;

class ConnectionThreadsTest : public EventTest {
protected:
    // Two cameras, each with a listener of its own layout and port.
    void describeCameras() const {
        describe("camA", SIM_STI_EVENTS_PER_DEVICE, "\\\\.\\Usbscan0", "Kivra A");
        describe("camB", SIM_STI_EVENTS_SHARED_TABLE, "\\\\.\\Usbscan1", "Kivra B");
    }
};

// What a thread may be answered while another opens and closes: the call
// ran on this thread's camera or on the other's, or found no device (the
// other thread closed, or its open had not made the device yet), or found
// the gate shut (the word is cleared at close and at open).
// A viewfinder image of no bytes (the camera has no card) is a file error.
const std::set<uint32_t> kOpenResults = {0};
const std::set<uint32_t> kUseResults = {0, result::kInternalError, result::kNotSupported};
const std::set<uint32_t> kViewfinderResults = {0, result::kInternalError, result::kNotSupported,
                                               result::kFileIoError};
const std::set<uint32_t> kCloseResults = {0};

TEST_F(ConnectionThreadsTest, TwoThreadsOpenUseAndCloseSideBySide) {
    describeCameras();
    const uint32_t word = KVRAPI_RELEASE;
    SimStiAnswer remoteApi{};
    remoteApi.reply = &word;
    remoteApi.replyLength = sizeof word;
    remoteApi.persistent = 1;
    sti.script(kRemoteApi, remoteApi);

    std::atomic<int> unexpected{0};
    const auto loop = [&](const char *device, const char *description) {
        const auto expect = [&](const std::set<uint32_t> &allowed, uint32_t result,
                                const char *call) {
            if (allowed.count(result) != 0) return;
            ++unexpected;
            ADD_FAILURE() << device << " " << call << " answered 0x" << std::hex << result;
        };
        for (int round = 0; round < 25; ++round) {
            CameraPortRecord port = stillImagePort(KVPORT_STI, device, description);
            uint32_t handle = 0;
            expect(kOpenResults, baseOpenCameraComm(&port, HostEvents::callback, 0, &handle),
                   "open");
            uint32_t flags = 0;
            expect(kUseResults, baseGetRemoteAPIVersion(100, &flags), "remote API word");
            CameraPortRecord open{};
            expect(kUseResults, baseGetOpenCameraPort(100, &open), "open port");
            testing_support::HostStream image;
            const uint32_t viewfinder = baseReleaseControlGetViewFinderData(100, image.stream());
            expect(kViewfinderResults, viewfinder, "viewfinder");
            (void)sti.raiseEvent(device, 0x00010005, nullptr, 0, 50);
            expect(kCloseResults, baseCloseCameraComm(100), "close");
        }
    };
    std::thread first(loop, "camA", "Kivra A");
    std::thread second(loop, "camB", "Kivra B");
    first.join();
    second.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_FALSE(kv::camera::listenerHeld());
    int32_t buffers = -1;
    EXPECT_EQ(sti.liveInstances(&buffers), 0) << "every context released";
    EXPECT_EQ(buffers, 0);
}

TEST_F(ConnectionThreadsTest, ASecondOpenReleasesTheLiveConnectionFirst) {
    describeCameras();
    CameraPortRecord first = stillImagePort(KVPORT_STI, "camA", "Kivra A");
    CameraPortRecord second = stillImagePort(KVPORT_STI, "camB", "Kivra B");
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&first, HostEvents::callback, 1, &handle), 0u);
    ASSERT_EQ(sti.raiseEvent("camA", 0x00010001, nullptr, 0, kAnswerWaitMs), 1);

    std::thread other([&] {
        uint32_t otherHandle = 0;
        EXPECT_EQ(baseOpenCameraComm(&second, HostEvents::callback, 2, &otherHandle), 0u);
    });
    other.join();
    std::vector<StiCall> calls = sti.transcript();
    ASSERT_FALSE(calls.empty());
    size_t released = 0;
    for (const StiCall &call : calls)
        if (call.record.kind == SIM_STI_RELEASE) released += call.record.device == 1 ? 1 : 0;
    EXPECT_EQ(released, 1u) << "the first camera's device is released";
    EXPECT_EQ(sti.raiseEvent("camA", 0x00010002, nullptr, 0, 100), 0) << "nobody listens to A";
    EXPECT_EQ(sti.raiseEvent("camB", 0x00010003, nullptr, 0, kAnswerWaitMs), 1);
    const std::vector<ReceivedEvent> received = HostEvents::instance().events();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].user, 2u);
    EXPECT_EQ(baseCloseCameraComm(100), 0u);
    EXPECT_EQ(sti.liveInstances(), 0);
}

// The host's callback runs on the listener's thread while the listener uses
// the connection: a call that uses it runs, a close (a change) answers
// DEVICE_BUSY at once instead of waiting for itself.
std::atomic<uint32_t> callbackRemoteApi{0xFFFFFFFF};
std::atomic<uint32_t> callbackClose{0xFFFFFFFF};

uint32_t KVL_STDCALL callingBack(uint32_t, const void *, uint32_t, uintptr_t) {
    uint32_t flags = 0;
    callbackRemoteApi = baseGetRemoteAPIVersion(100, &flags);
    callbackClose = baseCloseCameraComm(100);
    return 0x77;
}

TEST_F(ConnectionThreadsTest, TheCallbackMayUseTheConnectionButNotCloseIt) {
    describeCameras();
    CameraPortRecord port = stillImagePort(KVPORT_STI, "camA", "Kivra A");
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, callingBack, 0, &handle), 0u);
    uint32_t reply = 0;
    ASSERT_EQ(sti.raiseEvent("camA", 0x00010001, nullptr, 0, kAnswerWaitMs, &reply), 1);
    EXPECT_EQ(reply, 0x77u);
    EXPECT_EQ(callbackRemoteApi.load(), 0u);
    EXPECT_EQ(callbackClose.load(), result::kDeviceBusy);
    EXPECT_TRUE(kv::camera::listenerRunning()) << "the connection is still open";
    EXPECT_EQ(baseCloseCameraComm(100), 0u);
}

} // namespace
} // namespace connection_threads_tests
} // namespace camera_testing
