// What the camera library's tests share: the exports' names in their slots
// and the results the library answers, written out here as numbers; and the
// serial camera library stand-in, loaded from the same file the library
// loads, so the test scripts the very instance the library calls.
#ifndef KV_TESTS_CAMERA_SUPPORT_H
#define KV_TESTS_CAMERA_SUPPORT_H

#include "Kvcl2STI.h"
#include "simLL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camera_testing {

// The base exports in the slot order of the host's function table.
inline const char *const kSlotNames[74] = {"baseGetModelDescrip",
                                           "baseGetCameraPort",
                                           "baseOpenCameraComm",
                                           "baseCloseCameraComm",
                                           "baseGetOpenCameraPort",
                                           "baseGetVols",
                                           "baseGetDirs",
                                           "baseGetFile",
                                           "baseDeleteFiles",
                                           "baseDeleteVolPictures",
                                           "baseShowSettingsUI",
                                           "baseReadSetting",
                                           "baseWriteSetting",
                                           "baseSetNotificationCB",
                                           "baseFormatVol",
                                           "baseCreateDir",
                                           "baseRemoveDir",
                                           "basePutFile",
                                           "baseSetFileAttribs",
                                           "baseSetFileTimes",
                                           "baseGetJpegParsingHeader",
                                           "baseReleaseControlEx",
                                           "baseReleaseControlGetReleasedData",
                                           "baseReleaseControlGetViewFinderData",
                                           "baseSetCameraSelector",
                                           "baseGetDevicePort",
                                           "baseGetUSBModels",
                                           "baseGetRemoteAPIVersion",
                                           "baseSetDevelopParamSetting",
                                           "baseGetDevelopParamSetting",
                                           "baseSetUILock",
                                           "baseResetUILock",
                                           "basePrinterModeInit",
                                           "basePrinterModeExit",
                                           "baseEndPrint",
                                           "basePrintEnable",
                                           "basePrintDisable",
                                           "basePutPrinterFirmVersion",
                                           "baseGetPrintData",
                                           "baseOpenFile",
                                           "baseReadFile",
                                           "baseSeekFile",
                                           "baseCloseFile",
                                           "baseCreateDCFDir",
                                           "baseSetDevelopParamSettingFor153",
                                           "baseGetDevelopParamSettingFor153",
                                           "baseSetGammaLockupTable",
                                           "baseGetGammaLockupTable",
                                           "baseSetDirectWhiteBalanceSetting",
                                           "baseGetDirectWhiteBalanceSetting",
                                           "baseSetWhiteBalanceParameters",
                                           "baseGetWhiteBalanceParameters",
                                           "baseSetCustomFunctionSetting",
                                           "baseGetCustomFunctionSetting",
                                           "baseSetPersonalFunctionSetting",
                                           "baseGetPersonalFunctionSetting",
                                           "basePutFileEx",
                                           "baseGetCameraCustomizeSpec",
                                           "baseGetCustomizeData",
                                           "baseSetCustomizeData",
                                           "baseGetFunctionMapNum",
                                           "baseGetPersonalFunctionExSize",
                                           "baseGetPersonalFunctionEx",
                                           "baseSetPersonalFunctionEx",
                                           "baseSetUserColorMatrix",
                                           "baseGetUserColorMatrix",
                                           "baseSetJpegQuality",
                                           "baseGetJpegQuality",
                                           "baseSetWhiteBalanceShift",
                                           "baseGetWhiteBalanceShift",
                                           "baseSetUserLookSetParameters",
                                           "baseGetUserLookSetParameters",
                                           "baseSetLookSetDescription",
                                           "baseGetLookSetDescription"};

// The camera library's results (component 10) and the foreign ones it handles.
namespace result {
constexpr uint32_t kInternalError = 0x0A000002;
constexpr uint32_t kNotSupported = 0x0A000007;
constexpr uint32_t kUnexpectedException = 0x0A000008;
constexpr uint32_t kMissingSubcomponent = 0x0A00000A;
constexpr uint32_t kInvalidFnPointer = 0x0A000065;
constexpr uint32_t kDeviceNotFound = 0x0A000080;
constexpr uint32_t kStillImageSetupFailed = 0x0A0000E1;
constexpr uint32_t kDriverNotSupported = 0x0B000007;
constexpr uint32_t kSetupNotInstalled = 0x0900008B;
} // namespace result

// The remote API bits the exports test.
constexpr uint32_t kRelease = 0x00010000;
constexpr uint32_t kUiLock = 0x00020000;
constexpr uint32_t kFormat = 0x00040000;
constexpr uint32_t kDevelopParam = 0x00080000;

struct SerialCall {
    int32_t position;
    std::vector<uint64_t> words;
};

// The serial library stand-in as the test sees it.
class SerialStandIn {
public:
    SerialStandIn();
    ~SerialStandIn();
    SerialStandIn(const SerialStandIn &) = delete;
    SerialStandIn &operator=(const SerialStandIn &) = delete;

    void reset() const { reset_(); }
    void setResult(int32_t position, uint32_t result) const { setResult_(position, result); }
    void setSlotPresent(int32_t position, bool present) const {
        setSlotPresent_(position, present ? 1 : 0);
    }
    void setRemoteApiWord(uint32_t word, bool throws = false) const {
        setRemoteApiWord_(word, throws ? 1 : 0);
    }
    void setHandle(uint32_t handle) const { setHandle_(handle); }
    std::vector<SerialCall> calls() const;
    uint32_t raiseEvent(uint32_t code, const void *data, uint32_t size) const {
        return raiseEvent_(code, data, size);
    }

private:
    void *library_ = nullptr;
    decltype(&simLLReset) reset_ = nullptr;
    decltype(&simLLSetResult) setResult_ = nullptr;
    decltype(&simLLSetSlotPresent) setSlotPresent_ = nullptr;
    decltype(&simLLSetRemoteApiWord) setRemoteApiWord_ = nullptr;
    decltype(&simLLSetHandle) setHandle_ = nullptr;
    decltype(&simLLCallCount) callCount_ = nullptr;
    decltype(&simLLCallAt) callAt_ = nullptr;
    decltype(&simLLRaiseEvent) raiseEvent_ = nullptr;
};

// Keeps the loader's environment variables as they were.
class SavedEnvironment {
public:
    explicit SavedEnvironment(std::vector<const char *> names);
    ~SavedEnvironment();

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

// A serial camera port record.
CameraPortRecord serialPort(const char *name = "COM1");

} // namespace camera_testing

#endif
