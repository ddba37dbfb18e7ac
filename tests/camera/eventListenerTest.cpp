// The camera event listener in both of its layouts: events delivered as
// they are cut, the reply written back and the answer signalled, the
// closing event ending the listener, another port's wake-ups ignored, and a
// stop that never hangs.
#include "eventTestSupport.h"
#include "platform/kvNamedObjects.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace camera_testing {
namespace {

using kv::camera::ListenerVariant;
namespace slot = kv::camera::notifySlot;

// Each name is a fixed prefix, the model and the port, joined with nothing between model and port.
// The blanks after "Kivra X1" come from the port itself: in \\.\Usbscan0 two backslashes become
// two blanks, and the one after the dot becomes another. A name is cut at 127 characters: the
// memory prefix takes 26 and the model 8, so 93 of the 200 p's remain. The shared table's names
// carry neither model nor port, and its two event names keep their trailing blank.
TEST(ListenerNames, JoinPrefixModelAndPortWithBackslashesAsBlanks) {
    const std::string longPort(200, 'p');
    struct Case {
        ListenerVariant variant;
        const char *port;
        kv::camera::ListenerNames names;
    } cases[] = {
        {ListenerVariant::PerDevice,
         "\\\\.\\Usbscan0",
         {"EventDatafromUSDtoKVL2STI Kivra X1  . Usbscan0",
          "NotifyEventFromUSDToKVL2STI Kivra X1  . Usbscan0",
          "NotifyEventFromKVL2STIToUSD Kivra X1  . Usbscan0"}},
        {ListenerVariant::PerDevice,
         longPort.c_str(),
         {("EventDatafromUSDtoKVL2STI Kivra X1" + longPort).substr(0, 127),
          ("NotifyEventFromUSDToKVL2STI Kivra X1" + longPort).substr(0, 127),
          ("NotifyEventFromKVL2STIToUSD Kivra X1" + longPort).substr(0, 127)}},
        {ListenerVariant::SharedTable,
         "\\\\.\\Usbscan0",
         {"SharedMemoryUSD_KVL2STI", "NotifyEventFromUSDToKVL2STI ",
          "NotifyEventFromKVL2STIToUSD "}},
    };
    for (const Case &c : cases) {
        const kv::camera::ListenerNames names = listenerNames(c.variant, "Kivra X1", c.port);
        EXPECT_EQ(names.memory, c.names.memory);
        EXPECT_EQ(names.fromDriver, c.names.fromDriver);
        EXPECT_EQ(names.toDriver, c.names.toDriver);
    }
}

// The word at an offset of the listener's place in its shared memory: the
// block, or the slot of the port.
uint32_t sharedWord(ListenerVariant variant, const char *port, size_t offset) {
    const kv::camera::ListenerNames names = listenerNames(variant, kModelName, port);
    const bool perDevice = variant == ListenerVariant::PerDevice;
    const auto memory = kvPlatform::NamedMapping::create(
        names.memory.c_str(), perDevice ? kv::camera::notifyBlock::kBytes : slot::kTableBytes,
        nullptr);
    auto *view = static_cast<uint8_t *>(memory->map());
    const uint8_t *place = view;
    // With one block per device the loop never runs and the place stays at the start of the view.
    // In the shared table every failed comparison resets the place to null, so it is non-null
    // afterwards only if the search broke off at the port's slot.
    for (size_t i = 0; !perDevice && i < slot::kCount; ++i, place = nullptr) {
        place = view + i * slot::kBytes;
        // The comparison is bounded because a slot's name may fill its whole field without a
        // terminator.
        if (std::strncmp(reinterpret_cast<const char *>(place + slot::kPortName), port,
                         slot::kPortNameBytes) == 0)
            break;
    }
    // A port without a slot reads as 0xFFFFFFFF, which no check here expects, so a missing slot
    // cannot pass for a cleared word.
    uint32_t word = 0xFFFFFFFF;
    if (place != nullptr) std::memcpy(&word, place + offset, sizeof word);
    memory->unmap(view);
    return word;
}

class ListenerTest : public EventTest, public ::testing::WithParamInterface<ListenerVariant> {
protected:
    // The simulated driver must use the same layout as the listener under test, or the two would
    // look for each other under different names.
    int32_t events() const {
        return GetParam() == ListenerVariant::PerDevice ? SIM_STI_EVENTS_PER_DEVICE
                                                        : SIM_STI_EVENTS_SHARED_TABLE;
    }
    size_t listeningWord() const {
        return GetParam() == ListenerVariant::PerDevice ? kv::camera::notifyBlock::kActive
                                                        : slot::kRegistered;
    }
    // Polls in steps of 10 ms and returns at the first check that finds the thread gone, so a
    // generous limit costs time only on failure.
    bool endsWithin(uint32_t ms) const {
        for (uint32_t waited = 0; waited < ms; waited += 10) {
            if (!kv::camera::listenerRunning()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_P(ListenerTest, EventsRoundTripUntilTheCameraEndsTheConnection) {
    describe("cam", events());
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0x4242), 0u);
    // Cleared first, so that the 1 found at the end must have been set by the closing event.
    kv::camera::moduleState().closedFlag = 0;
    ASSERT_TRUE(kv::camera::startListener(GetParam(), kPortName));

    uint8_t data[100];
    // Each byte equals its index, so the comparison below also shows that it is the first 56 bytes
    // that survive the cut.
    for (uint8_t i = 0; i < sizeof data; ++i) data[i] = i;
    uint32_t reply = 0;
    ASSERT_EQ(sti.raiseEvent("cam", 0x00010005, data, sizeof data, kAnswerWaitMs, &reply), 1);
    EXPECT_EQ(reply, kHostReply);
    EXPECT_EQ(sharedWord(GetParam(), kPortName, listeningWord()), 1u);
    std::vector<ReceivedEvent> received = HostEvents::instance().events();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, 0x00010005u);
    EXPECT_EQ(received[0].size, 56u) << "the data is cut to 56 bytes";
    EXPECT_EQ(received[0].data, std::vector<uint8_t>(data, data + 56));
    EXPECT_EQ(received[0].user, 0x4242u);

    // A short event: the rest of the 56 bytes the host sees is zero.
    ASSERT_EQ(sti.raiseEvent("cam", 0x00020001, data + 10, 3, kAnswerWaitMs), 1);
    received = HostEvents::instance().events();
    ASSERT_EQ(received.size(), 2u);
    // The host callback copies as many bytes as the size it is given, so this also shows that the
    // size passed was 3 and not 56.
    EXPECT_EQ(received[1].data, std::vector<uint8_t>({10, 11, 12}));

    // Class 4: answered, then the listener ends and the connection is closed.
    ASSERT_EQ(sti.raiseEvent("cam", 0x00041234, nullptr, 0, kAnswerWaitMs, &reply), 1);
    EXPECT_EQ(reply, kHostReply);
    // The driver gets its answer before the thread is gone, so the end has to be awaited before
    // the closed flag and the listening word are read.
    ASSERT_TRUE(endsWithin(kAnswerWaitMs));
    EXPECT_EQ(kv::camera::moduleState().closedFlag.load(), 1u);
    EXPECT_EQ(sharedWord(GetParam(), kPortName, listeningWord()), 0u);
    EXPECT_EQ(sti.raiseEvent("cam", 0x00010005, data, 4, 100), 0) << "nobody listens";
    // The two ordinary events and the closing one; the event raised after the end did not reach
    // the host.
    EXPECT_EQ(HostEvents::instance().events().size(), 3u);
}

TEST_P(ListenerTest, StopEndsTheThreadWithoutWaitingForTheDriver) {
    describe("cam", events());
    ASSERT_TRUE(kv::camera::startListener(GetParam(), kPortName));
    // The stop runs on its own thread so that its return can be timed. No event has been raised,
    // so it has to end a listener that is idle.
    auto stopped = std::async(std::launch::async, [] { kv::camera::stopListener(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(kv::camera::listenerRunning());
    EXPECT_EQ(sharedWord(GetParam(), kPortName, listeningWord()), 0u);
    EXPECT_EQ(sti.raiseEvent("cam", 0x00010005, nullptr, 0, 100), 0);
    EXPECT_TRUE(HostEvents::instance().events().empty());
}

TEST_P(ListenerTest, ObjectsWithoutTheirAccessRightsStillCarryEvents) {
    describe("cam", events());
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0), 0u);
    kvPlatform::SecurityHolder::setUnavailableForTests(true);
    const bool started = kv::camera::startListener(GetParam(), kPortName);
    // Restored before the assertion, which leaves the test on failure and would otherwise keep the
    // rights unavailable for later tests.
    kvPlatform::SecurityHolder::setUnavailableForTests(false);
    ASSERT_TRUE(started);
    EXPECT_EQ(sti.raiseEvent("cam", 0x00010005, nullptr, 0, kAnswerWaitMs), 1);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ListenerTest,
                         ::testing::Values(ListenerVariant::PerDevice,
                                           ListenerVariant::SharedTable),
                         [](const auto &info) {
                             // The returned text becomes the last part of the test's name;
                             // GoogleTest needs it unique and made of letters, digits and
                             // underscores.
                             return info.param == ListenerVariant::PerDevice ? "PerDevice"
                                                                             : "SharedTable";
                         });

using SharedTableTest = EventTest;

// The event names of the shared table hold no port, so raising an event for one port can wake the
// listener of another. The listener has to decide by its own slot whether the wake-up concerns it.
TEST_F(SharedTableTest, AnotherPortsWakeUpChangesNothingHere) {
    // The driver's first slot holds a name that fills all 256 bytes.
    {
        const auto memory =
            kvPlatform::NamedMapping::create("SharedMemoryUSD_KVL2STI", slot::kTableBytes, nullptr);
        auto *view = static_cast<uint8_t *>(memory->map());
        // Done before the listener starts, so its search for a slot meets this unterminated name
        // and has to pass over it.
        std::memset(view + slot::kPortName, 'P', slot::kPortNameBytes);
        memory->unmap(view);
    }
    describe("cam", SIM_STI_EVENTS_SHARED_TABLE);
    describe("other", SIM_STI_EVENTS_SHARED_TABLE, "\\\\.\\Usbscan1");
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0), 0u);
    ASSERT_TRUE(kv::camera::startListener(ListenerVariant::SharedTable, kPortName));
    ASSERT_EQ(sti.raiseEvent("cam", 0x00010005, nullptr, 0, kAnswerWaitMs), 1);
    EXPECT_EQ(sharedWord(ListenerVariant::SharedTable, kPortName, slot::kTaken), 1u);

    EXPECT_EQ(sti.raiseEvent("other", 0x00010006, nullptr, 0, 200), 0) << "not answered";
    EXPECT_EQ(sharedWord(ListenerVariant::SharedTable, kPortName, slot::kPending), 0u);
    // The reply goes back in the code word. It still holds the answer to the first event, so the
    // foreign wake-up wrote nothing here.
    EXPECT_EQ(sharedWord(ListenerVariant::SharedTable, kPortName, slot::kCode), kHostReply);
    // Still pending: the driver did post the event, and this listener did not consume it on the
    // other port's behalf.
    EXPECT_EQ(sharedWord(ListenerVariant::SharedTable, "\\\\.\\Usbscan1", slot::kPending), 1u);
    EXPECT_EQ(sharedWord(ListenerVariant::SharedTable, "\\\\.\\Usbscan1", slot::kRegistered), 0u);
    EXPECT_EQ(HostEvents::instance().events().size(), 1u);

    // This port's events still come through.
    EXPECT_EQ(sti.raiseEvent("cam", 0x00010007, nullptr, 0, kAnswerWaitMs), 1);
    EXPECT_EQ(HostEvents::instance().events().size(), 2u);
}

using ListenerStopTest = EventTest;

// Atomic because the listener's thread sets it while the test's thread polls it.
std::atomic<bool> slowCallbackEntered{false};

// Reports its entry before sleeping, so the test can call the stop while the callback is still
// running. The reply differs from kHostReply, so it can only have come from here.
uint32_t KVL_STDCALL slowCallback(uint32_t, const void *, uint32_t, uintptr_t) {
    slowCallbackEntered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0x7777;
}

TEST_F(ListenerStopTest, AStopDuringAnEventLetsTheHostFinishIt) {
    describe("cam", SIM_STI_EVENTS_PER_DEVICE);
    slowCallbackEntered = false;
    ASSERT_EQ(baseSetNotificationCB(100, slowCallback, 0), 0u);
    ASSERT_TRUE(kv::camera::startListener(ListenerVariant::PerDevice, kPortName));
    uint32_t reply = 0;
    // Raising waits for the answer, so it needs a thread of its own while this one calls the stop.
    auto raised = std::async(std::launch::async, [&] {
        return sti.raiseEvent("cam", 0x00010005, nullptr, 0, kAnswerWaitMs, &reply);
    });
    while (!slowCallbackEntered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kv::camera::stopListener();
    // The stop came in mid-callback, yet the driver is answered and gets the callback's own return
    // value.
    EXPECT_EQ(raised.get(), 1);
    EXPECT_EQ(reply, 0x7777u);
    EXPECT_FALSE(kv::camera::listenerRunning());
}

} // namespace
} // namespace camera_testing
