// What the event tests share: the library attached with the still-image and
// settings window stand-ins, short wait steps, and a host callback that
// keeps what it received (under a lock: it runs on the listener's thread).
#ifndef KV_TESTS_CAMERA_EVENT_TEST_SUPPORT_H
#define KV_TESTS_CAMERA_EVENT_TEST_SUPPORT_H

#include "attachedLibrary.h"
#include "exports/eventListener.h"
#include "exports/waitLimits.h"
#include "settingsWindowStandIn.h"
#include "stillImageStandIn.h"

#include <cstring>
#include <mutex>

namespace camera_testing {

struct ReceivedEvent {
    uint32_t code = 0;
    std::vector<uint8_t> data;
    uint32_t size = 0;
    uintptr_t user = 0;
};

// The host's side: every event its callback got, and the reply it gives.
class HostEvents {
public:
    static HostEvents &instance() {
        static HostEvents events;
        return events;
    }
    void reset(uint32_t reply) {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.clear();
        reply_ = reply;
    }
    std::vector<ReceivedEvent> events() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }
    static uint32_t KVL_STDCALL callback(uint32_t code, const void *data, uint32_t size,
                                         uintptr_t user) {
        HostEvents &self = instance();
        std::lock_guard<std::mutex> hold(self.mutex_);
        const auto *bytes = static_cast<const uint8_t *>(data);
        self.events_.push_back({code, std::vector<uint8_t>(bytes, bytes + size), size, user});
        return self.reply_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ReceivedEvent> events_;
    uint32_t reply_ = 0;
};

constexpr uint32_t kHostReply = 0x5151;
constexpr uint32_t kAnswerWaitMs = 5000;
constexpr const char kModelName[] = "Kivra X1";
// A device port as the service names it: two backslashes first.
constexpr const char kPortName[] = "\\\\.\\Usbscan0";

// A still-image port record of a kind for a device and its description.
inline CameraPortRecord stillImagePort(uint16_t kind, const char *device, const char *description) {
    CameraPortRecord port{};
    port.portKind = kind;
    std::strcpy(port.portName, "STI PORT");
    std::strcpy(port.deviceDescription, description);
    std::strcpy(port.deviceName, device);
    return port;
}

class EventTest : public AttachedLibraryTest {
protected:
    void SetUp() override {
        AttachedLibraryTest::SetUp();
        sti.reset();
        ui.reset();
        HostEvents::instance().reset(kHostReply);
        kv::camera::setWaitLimitsForTests({30000, 60000, 10});
        std::strcpy(kv::camera::moduleState().modelName, kModelName);
    }
    void TearDown() override {
        kv::camera::stopListener();
        AttachedLibraryTest::TearDown();
        kv::camera::setWaitLimitsForTests({});
    }

    // A device whose driver speaks the variant's event objects on the port.
    void describe(const char *device, int32_t events, const char *port = kPortName,
                  const char *description = kModelName) const {
        SimStiDeviceInfo info{};
        info.name = device;
        info.description = description;
        info.vendor = "Tavex";
        info.portName = port;
        info.type = 0x00020007;
        info.events = events;
        sti.describeDevice(info);
    }

    StillImageStandIn sti;
    SettingsWindowStandIn ui;
};

} // namespace camera_testing

#endif
