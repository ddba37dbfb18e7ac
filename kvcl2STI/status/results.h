// The results the camera library produces itself: its component (10) with a
// number, and the few results of other components it builds.
#ifndef KV_CAMERA_RESULTS_H
#define KV_CAMERA_RESULTS_H

#include "kvlTypes.h"

namespace kv::camera {

// A number of the kit's error table under the camera library's component.
constexpr kvlResult resultOf(kvlErrorNumber number) {
    return KVL_MAKE_RESULT(KVL_COMPONENT_KVCL2STI, number);
}

constexpr kvlResult kInternalError = resultOf(INTERNAL_ERROR);
constexpr kvlResult kNoMemory = resultOf(MEM_ALLOC_FAILED);
constexpr kvlResult kNotSupported = resultOf(NOT_SUPPORTED);
constexpr kvlResult kUnexpectedException = resultOf(UNEXPECTED_EXCEPTION);
constexpr kvlResult kMissingSubcomponent = resultOf(MISSING_SUBCOMPONENT);
constexpr kvlResult kInvalidFnPointer = resultOf(INVALID_FN_POINTER);
constexpr kvlResult kDeviceNotFound = resultOf(DEVICE_NOT_FOUND);
constexpr kvlResult kDeviceBusy = resultOf(DEVICE_BUSY);
constexpr kvlResult kOperationCancelled = resultOf(OPERATION_CANCELLED);
constexpr kvlResult kDirIoError = resultOf(DIR_IO_ERROR);
constexpr kvlResult kInvalidParameter = resultOf(INVALID_PARAMETER);
constexpr kvlResult kStreamReadError = resultOf(STREAM_READ_ERROR);
constexpr kvlResult kStreamWriteError = resultOf(STREAM_WRITE_ERROR);
// Numbers of the camera library's own without a name in the error table.
constexpr kvlResult kStillImageSetupFailed = 0x0A0000E1u;
constexpr kvlResult kStillImageReleaseFailed = 0x0A0000E3u;
constexpr kvlResult kCameraListFailed = 0x0A0000E0u;
// What a camera driver answers for a request its camera does not support.
constexpr kvlResult kDriverNotSupported = 0x0B000007u;
// A still-image call failed and the driver left no code of its own.
constexpr kvlResult kDeviceCallFailed = KVL_MAKE_RESULT(KVL_COMPONENT_LLSDK, UNEXPECTED_EXCEPTION);
// A registry key or value of the model branch is missing.
constexpr kvlResult kSetupNotInstalled = KVL_MAKE_RESULT(KVL_COMPONENT_SETUP, DEVICE_NOT_INSTALLED);

} // namespace kv::camera

#endif
