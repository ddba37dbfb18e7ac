// Port selection without a connection: which devices the camera list keeps,
// its capacity, the USB model list's bytes, the port chooser's modes and the
// launch record.
#include "exports/portSelection.h"

#include "eventTestSupport.h"
#include "hostStream.h"
#include "portChooserStandIn.h"

#include <cstring>
#include <fstream>

namespace camera_testing {
namespace {

using testing_support::Call;
using testing_support::HostStream;

class PortSelectionTest : public EventTest {
protected:
    // The chooser's call count and last list live in its loaded library, so they are cleared
    // before each test; TheChoosersModes counts calls from zero.
    void SetUp() override {
        EventTest::SetUp();
        chooser.reset();
    }

    // The defaults describe a device the list keeps, so a test that wants one dropped changes only
    // the argument under test.
    void camera(const char *device, const char *description, const char *vendor = "Tavex",
                uint32_t type = 0x00020007, const char *port = kPortName) const {
        SimStiDeviceInfo info{};
        info.name = device;
        info.description = description;
        info.vendor = vendor;
        info.portName = port;
        info.type = type;
        sti.describeDevice(info);
    }

    // The records baseGetUSBModels writes.
    std::vector<CameraPortRecord> usbModels(uint32_t expected = 0) {
        HostStream out;
        EXPECT_EQ(baseGetUSBModels(out.stream()), expected);
        // The export must close the stream whether it succeeds or fails, so this is checked for
        // every expected result.
        EXPECT_FALSE(out.isOpen());
        // The division drops a partial record, so the remainder is checked separately on the next
        // line.
        std::vector<CameraPortRecord> records(out.data().size() / sizeof(CameraPortRecord));
        EXPECT_EQ(out.data().size() % sizeof(CameraPortRecord), 0u);
        if (!records.empty()) std::memcpy(records.data(), out.data().data(), out.data().size());
        return records;
    }

    // The reply stays in the file until the next call replaces it, so one answer can serve several
    // exports.
    void answer(const std::string &text) const {
        PortChooserStandIn::answer(stateFolder.file(""), text);
    }

    PortChooserStandIn chooser;
};

// Eight devices go in and three come out. Each dropped one breaks a single rule: vendor, device
// type, subtype, port name or the ORV mark in the description. Device b shows that the vendor
// matches regardless of case and with more text after it, and that subtype 8 is kept as well as 7.
TEST_F(PortSelectionTest, TheListKeepsTheMakersDigitalCamerasInServiceOrder) {
    camera("a", "Kivra ORV-1");
    camera("b", "Kivra ORV-2", "TAVEX Imaging", 0x00020008);
    camera("other vendor", "Kivra ORV-3", "Another");
    camera("not a camera", "Kivra ORV-4", "Tavex", 0x00010007);
    camera("subtype 6", "Kivra ORV-5", "Tavex", 0x00020006);
    camera("no port", "Kivra ORV-6", "Tavex", 0x00020007, "");
    camera("no mark", "Kivra S-7");
    camera("long", "Kivra ORV with a description longer than 31", "Tavex", 0x00020007, kPortName);

    const std::vector<CameraPortRecord> records = usbModels();
    // This must stop the test on failure, because the loop below indexes arrays of three by the
    // record count.
    ASSERT_EQ(records.size(), 3u);
    const char *names[] = {"a", "b", "long"};
    // The third description is cut to 31 characters, leaving room for its terminator.
    const char *descriptions[] = {"Kivra ORV-1", "Kivra ORV-2", "Kivra ORV with a description lo"};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].portKind, KVPORT_STI);
        EXPECT_STREQ(records[i].portName, "STI PORT");
        EXPECT_STREQ(records[i].deviceDescription, descriptions[i]);
        EXPECT_STREQ(records[i].deviceName, names[i]);
        EXPECT_EQ(records[i].reserved, 0);
    }
    EXPECT_EQ(sti.liveInstances(), 0) << "the listing's instance is released";
}

TEST_F(PortSelectionTest, MoreCamerasThanTheListHoldsFailTheListing) {
    camera("a", "Kivra ORV-1");
    camera("b", "Kivra ORV-2");
    CameraPortRecord records[2];
    uint32_t count = 0;
    // With room for one record and two cameras present, the call fails instead of returning a
    // shortened list.
    EXPECT_EQ(kv::camera::enumerateStiCameras(records, 1, &count, KVPORT_USB),
              kv::camera::kStiAccessDenied);
    EXPECT_EQ(kv::camera::enumerateStiCameras(records, 2, &count, KVPORT_USB), kv::camera::kStiOk);
    EXPECT_EQ(count, 2u);
    // The fill makes the later check for a blank record meaningful, since the earlier calls
    // already wrote here.
    std::memset(records, 0x55, sizeof records);
    EXPECT_EQ(kv::camera::enumerateStiCameras(records, 2, &count, KVPORT_SERIAL),
              kv::camera::kStiOk);
    EXPECT_EQ(count, 0u) << "only still-image ports list cameras";
    EXPECT_EQ(records[0].deviceName[0], '\0') << "the record after the last is blank";

    // These 127 join a and b, making 129 cameras, more than the export's own list holds. The
    // service instance must be released on this failure too.
    for (int i = 0; i < 127; ++i) camera(("more" + std::to_string(i)).c_str(), "Kivra ORV");
    usbModels(0x0A0000E0);
    EXPECT_EQ(sti.liveInstances(), 0);
}

// An empty list is a success: the stream is opened and closed without a write, and a caller's
// record stays as it was.
TEST_F(PortSelectionTest, WithoutCamerasNothingIsWrittenOrChosen) {
    HostStream out;
    EXPECT_EQ(baseGetUSBModels(out.stream()), 0u);
    EXPECT_EQ(out.calls(Call::Write), 0);
    EXPECT_EQ(out.calls(Call::Close), 1);
    EXPECT_EQ(out.lastOpenMode(), KVL_OPEN_CREATE);

    // The missing write function is refused even though no camera is there to be written.
    HostStream noWrite;
    noWrite.drop(Call::Write);
    EXPECT_EQ(baseGetUSBModels(noWrite.stream()), result::kInvalidFnPointer);

    CameraPortRecord out1;
    std::memset(&out1, 0x5A, sizeof out1);
    const CameraPortRecord before = out1;
    EXPECT_EQ(baseGetCameraPort(1, 0, 0, &out1), 0u);
    EXPECT_EQ(std::memcmp(&out1, &before, sizeof out1), 0);
}

// Mode 1 takes the first camera without asking, so "cancel" has no effect on it, while mode 2
// turns a cancel into an error. Modes 3 and 0x10003 are answered with a description; one that
// matches no camera still succeeds and leaves the record alone, as does mode 7.
TEST_F(PortSelectionTest, TheChoosersModes) {
    camera("a", "Kivra ORV-1");
    camera("b", "Kivra ORV-2");
    struct Case {
        uint32_t mode;
        const char *answer;
        uint32_t result;
        const char *chosen; // null: out unchanged
    } cases[] = {
        {1, "cancel", 0, "a"},          {2, "cancel", 0x0A000005, nullptr},
        {2, "index 1", 0, "b"},         {0x10003, "Kivra ORV-2", 0, "b"},
        {3, "Kivra ORV-9", 0, nullptr}, {7, "index 0", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.answer);
        answer(c.answer);
        CameraPortRecord out;
        std::memset(&out, 0x5A, sizeof out);
        const CameraPortRecord before = out;
        EXPECT_EQ(baseGetDevicePort(c.mode, 1, 2, &out, 3), c.result);
        if (c.chosen == nullptr) {
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        } else {
            EXPECT_EQ(out.portKind, KVPORT_STI);
            EXPECT_STREQ(out.deviceName, c.chosen);
        }
    }
    uint32_t count = 0;
    // Each description takes 11 characters and a terminator, so two take 24 bytes. The length is
    // given because the string would otherwise end at the first zero.
    EXPECT_EQ(chooser.lastList(&count), std::string("Kivra ORV-1\0Kivra ORV-2\0", 24));
    EXPECT_EQ(count, 2u);
    // Four of the six cases show the dialog: the two of mode 2, then 0x10003 and 3.
    EXPECT_EQ(chooser.calls(), 4u);
    EXPECT_EQ(sti.liveInstances(), 0);
}

TEST_F(PortSelectionTest, TheChooserIsFoundOrMissed) {
    camera("a", "Kivra ORV-1");
    answer("index 0");
    CameraPortRecord out{};
    EXPECT_EQ(baseGetDevicePort(2, 0, 0, &out, 0), 0u);
    EXPECT_STREQ(out.deviceName, "a");
    // Mode 1 shows no dialog, yet it still fails when the host program is unknown.
    setenv("KV_HOST_PROGRAM", "", 1);
    EXPECT_NE(baseGetDevicePort(1, 0, 0, &out, 0), 0u) << "the host program cannot be found";
    unsetenv("KV_HOST_PROGRAM");

    setenv("KV_HIDE_MODULES", "PortChooser.tvl", 1);
    EXPECT_EQ(baseGetDevicePort(1, 0, 0, &out, 0), result::kMissingSubcomponent);
    // Here only the dialog function is hidden, not the whole module, so mode 2 fails while mode 1
    // still works.
    setenv("KV_HIDE_MODULES", "PortChooser.tvl:OpenSelectDialog", 1);
    EXPECT_EQ(baseGetDevicePort(2, 0, 0, &out, 0), result::kMissingSubcomponent);
    // The record still names "a" from the first call, so it is cleared to prove that this call
    // fills it.
    out = {};
    EXPECT_EQ(baseGetDevicePort(1, 0, 0, &out, 0), 0u) << "mode 1 needs no dialog";
    EXPECT_STREQ(out.deviceName, "a");
    EXPECT_EQ(baseGetDevicePort(1, 0, 0, nullptr, 0), result::kNotSupported);
}

TEST_F(PortSelectionTest, TheLaunchRecordNamesTheModelOfTheStartingEvent) {
    std::filesystem::create_directories(stateFolder.file("registry"));
    // The temporary stream closes at the end of this statement, so the hive is complete before the
    // library reads it.
    std::ofstream(stateFolder.file("registry/HKCU"))
        << "[Software]\n[Software\\Tavex]\n[Software\\Tavex\\Kivra]\n"
           "[Software\\Tavex\\Kivra\\KVLL]\n[Software\\Tavex\\Kivra\\KVLL\\X1]\n"
           "\"modelID\"=dword:00000011\n\"cameraDetectID\"=\"KIVRA_LAUNCH\"\n";
    // The event differs from the hive's cameraDetectID in case only and must still match.
    sti.setLaunch("usb#vid_1234#cam", 3, "kivra_launch");
    CameraPortRecord out;
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(baseGetDevicePort(4, 0, 0, &out, 0), 0u);
    // Kind 3 fills the first two bytes, the port name starts at 2, the model id 0x11 at 34 and the
    // device name at 38, 16 characters and a terminator. The zeros between them prove that the
    // 0x5A fill was cleared.
    uint8_t expected[114] = {3, 0, 'U', 'S', 'B', 0};
    expected[34] = 0x11;
    std::memcpy(expected + 38, "usb#vid_1234#cam", 17);
    EXPECT_EQ(std::memcmp(&out, expected, sizeof expected), 0);
    EXPECT_EQ(sti.liveInstances(), 0);

    // An event no model names: only the device name's text is emptied.
    sti.setLaunch("usb#vid_1234#cam", 3, "other");
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(baseGetDevicePort(4, 0, 0, &out, 0), 0u);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&out);
    // Offset 38 is where the device name starts; one zero there empties the text, and the bytes
    // after it keep the fill.
    for (size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(bytes[i], i == 38 ? 0 : 0x5A) << i;

    // Without the hive there is no model branch to search, which is an error, unlike an event that
    // no model names.
    std::filesystem::remove(stateFolder.file("registry/HKCU"));
    EXPECT_EQ(baseGetDevicePort(4, 0, 0, &out, 0), result::kSetupNotInstalled);
    EXPECT_EQ(sti.liveInstances(), 0);
}

} // namespace
} // namespace camera_testing
