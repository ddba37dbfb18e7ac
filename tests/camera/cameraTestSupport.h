// What the camera library's tests share: the exports' names in their slots
// and the results the library answers, written out here as numbers; and the
// serial camera library stand-in, loaded from the same file the library
// loads, so the test scripts the very instance the library calls.
#ifndef KV_TESTS_CAMERA_SUPPORT_H
#define KV_TESTS_CAMERA_SUPPORT_H

#include "Kvcl2STI.h"
#include "publicNumbers.h"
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

namespace result = testing_support::cameraResult;
using testing_support::cameraResult::kDevelopParam;
using testing_support::cameraResult::kFormat;
using testing_support::cameraResult::kRelease;
using testing_support::cameraResult::kUiLock;

struct SerialCall {
    int32_t position;
    // The call's arguments in order, each widened to 64 bits. A pointer is held as its address, so
    // tests compare it with a reinterpret_cast of the object they passed and must not expect the
    // object's contents here.
    std::vector<uint64_t> words;
};

// Loads a stand-in module from its path as the library would find it (a
// failure fails the test; null then), and finds its test controls.
void *openStandIn(const char *path);
// Needs a library that did load: where RTLD_DEFAULT is null, as in glibc, dlsym would take a null
// handle as a request to search the global scope.
void *standInControl(void *library, const char *name);
// Fn is deduced from the pointer passed in, so the address found takes on that field's type. The
// cast checks nothing: the name in the string and the field must be matched by hand, or calls go
// out with the wrong signature.
template <class Fn> void resolveControl(void *library, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(standInControl(library, name));
}

// The serial library stand-in as the test sees it.
class SerialStandIn {
public:
    // The methods below call through their pointers without a check, so they need the load and
    // every lookup made here to have succeeded.
    SerialStandIn();
    // Gives back this object's own dlopen reference. The loader counts references, so the module
    // stays in memory as long as someone else holds the same file open.
    ~SerialStandIn();
    // A copy would hold the same handle, and two destructors would then close it twice.
    SerialStandIn(const SerialStandIn &) = delete;
    SerialStandIn &operator=(const SerialStandIn &) = delete;

    // Const, like the other controls, because it changes state inside the loaded module and not in
    // this object. Tests call it between phases so that calls() starts from an empty log again.
    void reset() const { reset_(); }
    // Fixes what one serial slot answers: setResult(3, 0x02000021) makes the close fail with that
    // code, and baseCloseCameraComm then hands the same code to the host.
    void setResult(int32_t position, uint32_t result) const { setResult_(position, result); }
    void setSlotPresent(int32_t position, bool present) const {
        setSlotPresent_(position, present ? 1 : 0);
    }
    // With throws set, the read of the word faults instead of answering, which the host sees as
    // kUnexpectedException. A plain failure code is scripted with setResult on slot 21 instead.
    void setRemoteApiWord(uint32_t word, bool throws = false) const {
        setRemoteApiWord_(word, throws ? 1 : 0);
    }
    // The handle that a serial open gives out: after setHandle(0x77) the host gets 0x77 from
    // baseOpenCameraComm.
    void setHandle(uint32_t handle) const { setHandle_(handle); }
    // Returns a copy of the log, oldest call first, so back() is the newest. A vector taken
    // earlier does not grow with later calls and is not emptied by reset().
    std::vector<SerialCall> calls() const;
    uint32_t raiseEvent(uint32_t code, const void *data, uint32_t size) const {
        return raiseEvent_(code, data, size);
    }

private:
    // Owned by this object, and null after a failed load, in which case the destructor has nothing
    // to close.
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
    // Construct it before the first setenv, as it saves what it finds at that moment. The names
    // are kept as pointers, so they must outlive the object, as string literals do.
    explicit SavedEnvironment(std::vector<const char *> names);
    // Puts back the listed names only; a variable changed but not listed keeps its new value.
    // Threads that read the environment should have ended by then, since setenv and unsetenv may
    // move it under them.
    ~SavedEnvironment();

private:
    // The name is borrowed but the value is an owned copy, because a later setenv may overwrite or
    // free the text that getenv pointed to.
    std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

// A serial camera port record.
CameraPortRecord serialPort(const char *name = "COM1");

} // namespace camera_testing

#endif
