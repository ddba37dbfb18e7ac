// The still-image service stand-in as the camera library's tests see it:
// loaded from the same file the library loads (so the test scripts the very
// instance the library calls), with one device created for the test, its
// scripts and faults, and the transcript of the calls made on it.
#ifndef KV_TESTS_CAMERA_STILL_IMAGE_STAND_IN_H
#define KV_TESTS_CAMERA_STILL_IMAGE_STAND_IN_H

#include "contract/stillImageService.h"
#include "simSti.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace camera_testing {

struct StiCall {
    SimStiRecord record;
    std::vector<uint8_t> payload;
};

class StillImageStandIn {
public:
    StillImageStandIn();
    ~StillImageStandIn();
    StillImageStandIn(const StillImageStandIn &) = delete;
    StillImageStandIn &operator=(const StillImageStandIn &) = delete;

    void reset() const { reset_(); }
    void addDevice(const char *name, int32_t outcome = SIM_STI_CREATE_OK) const {
        addDevice_(name, outcome);
    }
    void describeDevice(const SimStiDeviceInfo &info) const { describeDevice_(&info); }
    // The device's driver raises an event: 1 answered (with the reply), 0
    // not answered within waitMs.
    int32_t raiseEvent(const char *device, uint32_t code, const void *data, uint32_t size,
                       uint32_t waitMs, uint32_t *reply = nullptr) const {
        return raiseEvent_(device, code, data, size, waitMs, reply);
    }
    void setLaunch(const char *device, uint32_t code, const char *eventName) const {
        setLaunch_(device, code, eventName);
    }
    void failInstanceRelease() const { failInstanceRelease_(); }
    // Service instances and device lists or records not given back.
    int32_t liveInstances(int32_t *buffers = nullptr) const { return liveObjects_(buffers); }
    void script(uint32_t command, const SimStiAnswer &answer) const { script_(command, &answer); }
    // A size-reply command that serves these bytes (announcing their count).
    void serve(uint32_t command, const std::vector<uint8_t> &data) const;
    void failRaw(bool write, uint32_t nth, uint32_t code) const { failRaw_(write, nth, code); }
    void failLock(bool unlock, uint32_t count, uint32_t code) const {
        failLock_(unlock, count, code);
    }
    void setErrorRecord(int32_t mode) const { setErrorRecord_(mode); }
    // Escapes held by their script go on, until the next reset.
    void letGo() const { letGo_(); }
    std::vector<StiCall> transcript() const;
    std::vector<uint8_t> written() const;
    uint32_t queued() const { return queued_(); }
    // Inserts the device's card: the path of its folder (ending in '/').
    std::string insertCard(const char *device) const;

    // A new device of that name through the service's own entry point; null
    // when creation fails (the HRESULT in *result).
    kv::camera::StiDevice *createDevice(const char16_t *name,
                                        kv::camera::StiHResult *result = nullptr) const;

private:
    void *library_ = nullptr;
    kv::camera::StiCreateInstanceFn createInstance_ = nullptr;
    decltype(&simStiReset) reset_ = nullptr;
    decltype(&simStiAddDevice) addDevice_ = nullptr;
    decltype(&simStiDescribeDevice) describeDevice_ = nullptr;
    decltype(&simStiRaiseEvent) raiseEvent_ = nullptr;
    decltype(&simStiSetLaunch) setLaunch_ = nullptr;
    decltype(&simStiFailInstanceRelease) failInstanceRelease_ = nullptr;
    decltype(&simStiLiveObjects) liveObjects_ = nullptr;
    decltype(&simStiScript) script_ = nullptr;
    decltype(&simStiFailRaw) failRaw_ = nullptr;
    decltype(&simStiFailLock) failLock_ = nullptr;
    decltype(&simStiSetErrorRecord) setErrorRecord_ = nullptr;
    decltype(&simStiLetGo) letGo_ = nullptr;
    decltype(&simStiRecordCount) recordCount_ = nullptr;
    decltype(&simStiRecordAt) recordAt_ = nullptr;
    decltype(&simStiRecordPayload) recordPayload_ = nullptr;
    decltype(&simStiWritten) written_ = nullptr;
    decltype(&simStiQueued) queued_ = nullptr;
    decltype(&simStiInsertCard) insertCard_ = nullptr;
};

// The kinds of a transcript's calls in order, as letters: L lock, U unlock,
// E escape, R raw read, W raw write, X release.
std::string callLetters(const std::vector<StiCall> &calls);
// The counts of the transcript's raw reads (write: raw writes), in order.
std::vector<uint32_t> rawCounts(const std::vector<StiCall> &calls, bool write = false);

} // namespace camera_testing

#endif
