// A fixture for the still-image transport: one simulated device, created
// through the stand-in's service, linked as the connection's device with a
// short lock wait.
#ifndef KV_TESTS_CAMERA_DEVICE_FIXTURE_H
#define KV_TESTS_CAMERA_DEVICE_FIXTURE_H

#include "stillImageStandIn.h"
#include "transport/deviceTransport.h"

namespace camera_testing {

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TearDown();
        standIn.reset();
        standIn.addDevice("cam");
        link.device = standIn.createDevice(u"cam");
        ASSERT_NE(link.device, nullptr);
        link.lockWaitMs = 100;
    }
    void TearDown() override {
        if (link.device != nullptr) link.device->calls->release(link.device);
        link.device = nullptr;
    }

    // The device's lock depth after the last call made on it.
    uint32_t lockDepth() const {
        const std::vector<StiCall> calls = standIn.transcript();
        return calls.empty() ? 0 : calls.back().record.lockDepth;
    }

    StillImageStandIn standIn;
    kv::camera::DeviceLink link;
};

} // namespace camera_testing

#endif
