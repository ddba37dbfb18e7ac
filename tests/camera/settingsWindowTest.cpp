// The settings window: loading it through baseShowSettingsUI, and the window
// it hands back getting every camera event as a message, from the listener
// and from the serial library's relay alike.
#include "eventTestSupport.h"
#include "platform/kvWindowMessage.h"

#include <thread>

namespace camera_testing {
namespace {

using SettingsWindowTest = EventTest;

// The number is asked for by name instead of being fixed here. The comparison with a received
// message holds only because the library gets the same number for this name.
const uint32_t kNotificationMessage =
    kvPlatform::registerWindowMessage("CameraNotificationMessage");

// Scripts the window to answer 0x1234 and to call back through the table, then checks that the
// answer, both values and the table pass between host and window unchanged.
TEST_F(SettingsWindowTest, TheWindowGetsTheTableAndAnswersForTheCall) {
    ui.script(0x1234, true, false);
    EXPECT_EQ(baseShowSettingsUI(0x11, 0x22), 0x1234u);
    ASSERT_EQ(ui.callCount(), 1u);
    uint64_t value1 = 0, value2 = 0;
    const void *table = nullptr;
    ui.lastCall(&value1, &value2, &table);
    EXPECT_EQ(value1, 0x11u);
    EXPECT_EQ(value2, 0x22u);
    // The pointer itself is compared, so a copy of the table with equal contents would not do.
    EXPECT_EQ(table, &g_kvlBaseAPI);
    uint32_t word = 0xFFFF;
    EXPECT_EQ(ui.tableResult(&word), 0u) << "the window drove the library through the table";
}

// The window is shown before the listener starts, and the event carries more data than the
// window's word can hold, so the four trailing 9s must not show up in it.
TEST_F(SettingsWindowTest, EventsReachTheWindowOnTheListenersThreadAndThenTheHost) {
    describe("cam", SIM_STI_EVENTS_PER_DEVICE);
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0), 0u);
    ASSERT_EQ(baseShowSettingsUI(0, 0), 0u);
    ASSERT_TRUE(kv::camera::startListener(kv::camera::ListenerVariant::PerDevice, kPortName));
    const uint8_t data[8] = {0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9};
    // An answer of 1 means the event was handled within the wait, so the messages can be read
    // right after it without polling.
    ASSERT_EQ(sti.raiseEvent("cam", 0x00030002, data, sizeof data, kAnswerWaitMs), 1);

    const std::vector<SimUiMessage> messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kNotificationMessage);
    EXPECT_EQ(messages[0].wParam, 0x12345678u) << "the data's first word";
    EXPECT_EQ(messages[0].lParam, 0x00030002) << "the event code";
    // Thread ids are compared as hashes, the form in which the message carries its sender. The
    // event must not have been delivered on the thread running the test.
    EXPECT_NE(messages[0].thread, std::hash<std::thread::id>{}(std::this_thread::get_id()));
    EXPECT_EQ(HostEvents::instance().events().size(), 1u);
}

TEST_F(SettingsWindowTest, SerialEventsReachTheWindowThroughTheRelay) {
    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, HostEvents::callback, 0x99, &handle), 0u);
    ASSERT_EQ(baseShowSettingsUI(0, 0), 0u);
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(standIn.raiseEvent(0x00050001, data, sizeof data), kHostReply);

    const std::vector<SimUiMessage> messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The bytes 1 and 2 are read low byte first: 1 + (2 << 8) = 0x0201.
    EXPECT_EQ(messages[0].wParam, 0x0201u) << "the bytes there are, the rest zero";
    EXPECT_EQ(messages[0].lParam, 0x00050001);
    const std::vector<ReceivedEvent> received = HostEvents::instance().events();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].user, 0x99u);
}

// The window's word is the event data's first four bytes, as many as there
// are, the rest zero: from the listener in both layouts (after an event that
// left other bytes in the shared memory) and from the serial relay (whose
// data has exactly its size, so a read past it is caught).
TEST_F(SettingsWindowTest, TheWindowsWordIsTheDatasFirstBytes) {
    // Pairs of data size and expected word. The last size goes beyond four bytes and must give the
    // same word as size 4.
    const struct {
        uint32_t size;
        uint32_t word;
    } cases[] = {{0, 0}, {1, 0x11}, {2, 0x2211}, {3, 0x332211}, {4, 0x44332211}, {56, 0x44332211}};
    std::vector<uint8_t> data(56);
    // The bytes run 0x11, 0x22 up to 0xFF and then start again. None of them is zero, so a byte
    // missing from the word can be told from one that was copied.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1));
    const std::vector<uint8_t> stale(56, 0xEE);
    ASSERT_EQ(baseShowSettingsUI(0, 0), 0u);

    for (const auto layout :
         {kv::camera::ListenerVariant::PerDevice, kv::camera::ListenerVariant::SharedTable}) {
        describe("cam", layout == kv::camera::ListenerVariant::PerDevice
                            ? SIM_STI_EVENTS_PER_DEVICE
                            : SIM_STI_EVENTS_SHARED_TABLE);
        ASSERT_TRUE(kv::camera::startListener(layout, kPortName));
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "listener, " << c.size << " bytes");
            // Fills the shared memory with 0xEE before each case. With size 1, a word built from
            // leftovers would be 0xEEEEEE11 instead of 0x11.
            ASSERT_EQ(sti.raiseEvent("cam", 0x00010001, stale.data(), 56, kAnswerWaitMs), 1);
            ASSERT_EQ(sti.raiseEvent("cam", 0x00010002, data.data(), c.size, kAnswerWaitMs), 1);
            // Messages pile up over the cases, two for each listener case, so only the newest one
            // belongs to the event just raised.
            EXPECT_EQ(ui.messages().back().wParam, c.word);
        }
        // The running listener speaks one layout, so it has to stop before the next pass starts
        // one for the other.
        kv::camera::stopListener();
    }

    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, HostEvents::callback, 0, &handle), 0u);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "relay, " << c.size << " bytes");
        // The copy ends exactly at the case's size, and an empty case passes null, so the relay
        // has to go by the size and not by the pointer.
        const std::vector<uint8_t> exact(data.begin(), data.begin() + c.size);
        (void)standIn.raiseEvent(0x00050001, c.size != 0 ? exact.data() : nullptr, c.size);
        EXPECT_EQ(ui.messages().back().wParam, c.word);
    }
}

// The script has the window destroyed during the call that shows it. The call still succeeds, and
// the later event must skip the window without being lost to the host.
TEST_F(SettingsWindowTest, AWindowThatIsGoneGetsNothing) {
    describe("cam", SIM_STI_EVENTS_PER_DEVICE);
    ASSERT_EQ(baseSetNotificationCB(100, HostEvents::callback, 0), 0u);
    ui.script(0, false, true);
    ASSERT_EQ(baseShowSettingsUI(0, 0), 0u);
    ASSERT_TRUE(kv::camera::startListener(kv::camera::ListenerVariant::PerDevice, kPortName));
    ASSERT_EQ(sti.raiseEvent("cam", 0x00010001, nullptr, 0, kAnswerWaitMs), 1);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(HostEvents::instance().events().size(), 1u) << "the host still gets the event";
}

TEST_F(SettingsWindowTest, AMissingLibraryOrEntryPointAnswersWithoutAWindow) {
    // The first case hides the whole library, the second only its entry point, and the two are
    // told apart by their results.
    const struct {
        const char *hidden;
        uint32_t result;
    } cases[] = {{"kvcCStUI.dll", result::kMissingSubcomponent}, {"kvcCStUI.dll:ShowCamSetUI", 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hidden);
        setenv("KV_HIDE_MODULES", c.hidden, 1);
        EXPECT_EQ(baseShowSettingsUI(0, 0), c.result);
        EXPECT_EQ(ui.callCount(), 0u);
        // A failed load must leave the message number at 0 and so register no window for later
        // events.
        EXPECT_EQ(kv::camera::moduleState().notificationMessage.load(), 0u);
    }
}

} // namespace
} // namespace camera_testing
