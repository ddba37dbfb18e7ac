// The common frame of a base export: the remote-API gate, then the port
// kind's path (the serial library's slot, the still-image path, or nothing
// without a connection). Every export is generated from the base export
// table; an export with a frame of its own specializes
// Export<slot::baseName>, and one with a still-image path of its own
// StillImagePath<slot::baseName>, so each body carries its export's name.
#ifndef KV_CAMERA_EXPORT_FRAME_H
#define KV_CAMERA_EXPORT_FRAME_H

#include "exports/connectionLock.h"
#include "exports/moduleState.h"
#include "serial/serialLibrary.h"
#include "status/exceptions.h"
#include "status/results.h"
#include "support/exportGuard.h"

namespace kv::camera {

// Each base export's slot, by the export's name: slot::baseGetFile is 7.
namespace slot {
#define KV_SLOT_NUMBER(slot, name, parameters, arguments, serial, gate) constexpr int name = slot;
KVL_BASE_EXPORTS(KV_SLOT_NUMBER)
#undef KV_SLOT_NUMBER
} // namespace slot

// What the base export table says of a slot.
template <int Slot> struct ExportRow;
#define KV_EXPORT_ROW(slot, name, parameters, arguments, serial_, gate_)                           \
    template <> struct ExportRow<slot> {                                                           \
        static constexpr int serial = serial_;                                                     \
        static constexpr uint32_t gate = gate_;                                                    \
    };
KVL_BASE_EXPORTS(KV_EXPORT_ROW)
#undef KV_EXPORT_ROW

// The serial table's slot of a base slot.
template <int Slot> struct SerialSlot;
#define KV_SERIAL_SLOT(slot, name, parameters, arguments, serial, gate)                            \
    template <> struct SerialSlot<slot> {                                                          \
        static auto of(const SerialBaseApi &table) { return table.name; }                          \
    };
KVL_BASE_EXPORTS_0_20(KV_SERIAL_SLOT)
KVL_BASE_EXPORTS_27_73(KV_SERIAL_SLOT)
#undef KV_SERIAL_SLOT

// The still-image path of the exports until a connection opens the device:
// no device can be open.
constexpr kvlResult kNoStillImageDevice = kInternalError;

// An export's path on a still-image connection, after the gate; exports with
// a still-image path of their own specialize it (declared below).
template <int Slot> struct StillImagePath {
    template <class... Arguments> static kvlResult run(Arguments...) { return kNoStillImageDevice; }
};

// A serial connection with its table loaded: the export's own slot with its
// arguments, the slot's result unchanged; the fixed result of an export the
// serial library does not serve; INVALID_FN_POINTER for a null slot.
template <int Slot, class... Arguments>
kvlResult forwardToSerial(const SerialBaseApi &table, Arguments... arguments) {
    if constexpr (ExportRow<Slot>::serial < 0) {
        return kNotSupported;
    } else {
        const auto slot = SerialSlot<Slot>::of(table);
        if (slot == nullptr) return kInvalidFnPointer;
        return slot(arguments...);
    }
}

template <int Slot, class... Arguments> kvlResult dispatch(Arguments... arguments) {
    const ModuleState &state = moduleState();
    if constexpr (ExportRow<Slot>::gate != 0) {
        if ((state.remoteApiFlags & ExportRow<Slot>::gate) == 0) return kNotSupported;
    }
    switch (state.portKind) {
    case PortKind::Serial:
        if (const SerialBaseApi *table = serialTable())
            return forwardToSerial<Slot>(*table, arguments...);
        return 0;
    case PortKind::StillImage: return StillImagePath<Slot>::run(arguments...);
    case PortKind::None: break;
    }
    // No connection: nothing is done and nothing handed in is touched.
    return 0;
}

// The exports whose still-image path is their own.
#define KVL_BASE_EXPORTS_STILL_IMAGE_PATHS(X)                                                      \
    X(baseGetVols)                                                                                 \
    X(baseGetDirs)                                                                                 \
    X(baseGetFile)                                                                                 \
    X(baseDeleteFiles)                                                                             \
    X(baseDeleteVolPictures)                                                                       \
    X(baseReadSetting)                                                                             \
    X(baseWriteSetting)                                                                            \
    X(baseFormatVol)                                                                               \
    X(baseCreateDir)                                                                               \
    X(baseRemoveDir)                                                                               \
    X(basePutFile)                                                                                 \
    X(baseSetFileAttribs)                                                                          \
    X(baseSetFileTimes)                                                                            \
    X(baseGetJpegParsingHeader)                                                                    \
    X(baseReleaseControlEx)                                                                        \
    X(baseReleaseControlGetReleasedData)                                                           \
    X(baseReleaseControlGetViewFinderData)                                                         \
    X(baseSetDevelopParamSetting)                                                                  \
    X(baseGetDevelopParamSetting)                                                                  \
    X(baseSetUILock)                                                                               \
    X(baseResetUILock)                                                                             \
    X(basePrinterModeInit)                                                                         \
    X(basePrinterModeExit)                                                                         \
    X(baseEndPrint)                                                                                \
    X(basePrintEnable)                                                                             \
    X(basePrintDisable)                                                                            \
    X(basePutPrinterFirmVersion)                                                                   \
    X(baseGetPrintData)                                                                            \
    X(baseOpenFile)                                                                                \
    X(baseReadFile)                                                                                \
    X(baseSeekFile)                                                                                \
    X(baseCloseFile)                                                                               \
    X(baseCreateDCFDir)                                                                            \
    X(baseSetDevelopParamSettingFor153)                                                            \
    X(baseGetDevelopParamSettingFor153)                                                            \
    X(baseSetGammaLockupTable)                                                                     \
    X(baseGetGammaLockupTable)                                                                     \
    X(baseSetDirectWhiteBalanceSetting)                                                            \
    X(baseGetDirectWhiteBalanceSetting)                                                            \
    X(baseSetWhiteBalanceParameters)                                                               \
    X(baseGetWhiteBalanceParameters)                                                               \
    X(baseSetCustomFunctionSetting)                                                                \
    X(baseGetCustomFunctionSetting)                                                                \
    X(baseSetPersonalFunctionSetting)                                                              \
    X(baseGetPersonalFunctionSetting)                                                              \
    X(basePutFileEx)                                                                               \
    X(baseGetCameraCustomizeSpec)                                                                  \
    X(baseGetCustomizeData)                                                                        \
    X(baseSetCustomizeData)                                                                        \
    X(baseGetPersonalFunctionExSize)                                                               \
    X(baseGetPersonalFunctionEx)                                                                   \
    X(baseSetPersonalFunctionEx)                                                                   \
    X(baseSetUserColorMatrix)                                                                      \
    X(baseGetUserColorMatrix)                                                                      \
    X(baseSetJpegQuality)                                                                          \
    X(baseGetJpegQuality)                                                                          \
    X(baseSetWhiteBalanceShift)                                                                    \
    X(baseGetWhiteBalanceShift)                                                                    \
    X(baseSetUserLookSetParameters)                                                                \
    X(baseGetUserLookSetParameters)                                                                \
    X(baseSetLookSetDescription)                                                                   \
    X(baseGetLookSetDescription)

// An export's body: the common frame unless specialized.
template <int Slot> struct Export {
    template <class... Arguments> static kvlResult run(Arguments... arguments) {
        return dispatch<Slot>(arguments...);
    }
};

// What each base export asks of the connection lock: the exports that set
// up or take down the connection, or may set up the still-image context of
// the module, change it; the settings window's loading leaves it to the
// window's own calls; every other export uses it.
constexpr ConnectionAccess connectionAccessOf(int exportSlot) {
    switch (exportSlot) {
    case slot::baseGetModelDescrip:
    case slot::baseGetCameraPort:
    case slot::baseOpenCameraComm:
    case slot::baseCloseCameraComm:
    case slot::baseSetCameraSelector:
    case slot::baseGetDevicePort:
    case slot::baseGetUSBModels: return ConnectionAccess::Change;
    case slot::baseShowSettingsUI: return ConnectionAccess::None;
    default: return ConnectionAccess::Use;
    }
}

// An export's body under the connection lock. No exception leaves an
// export: the library's own carry their result, any other (a fault of an
// outside library, memory that ran out inside a slot) is an unexpected
// exception. A thread being cancelled (the C library's forced unwinding)
// goes on unwinding, and gives the lock back on its way. A change asked
// for while the thread uses the connection answers DEVICE_BUSY.
template <class Body> kvlResult guarded(ConnectionAccess access, Body body) {
    return answerExceptions(
        [&]() -> kvlResult {
            try {
                const ConnectionHold hold(access);
                if (hold.refused()) return kDeviceBusy;
                return body();
            } catch (const kvCException &e) {
                return e.code;
            }
        },
        kUnexpectedException, kUnexpectedException);
}

// Each export's function type, parameter names included.
template <int Slot> struct Signature;
#define KV_SIGNATURE(slot, name, parameters, arguments, serial, gate)                              \
    template <> struct Signature<slot> { using Type = kvlResult parameters; };
KVL_BASE_EXPORTS(KV_SIGNATURE)
#undef KV_SIGNATURE

// The exports with a frame of their own: the connection (model description,
// open, close, the open port, the remote API word, the function map size),
// the settings read, the notification callback, and those that work without
// a connection (port selection, the settings window, the camera selector).
#define KV_OWN_FRAME(name)                                                                         \
    template <> struct Export<slot::name> { static Signature<slot::name>::Type run; };
KV_OWN_FRAME(baseGetModelDescrip)
KV_OWN_FRAME(baseGetCameraPort)
KV_OWN_FRAME(baseOpenCameraComm)
KV_OWN_FRAME(baseCloseCameraComm)
KV_OWN_FRAME(baseGetOpenCameraPort)
KV_OWN_FRAME(baseShowSettingsUI)
KV_OWN_FRAME(baseReadSetting)
KV_OWN_FRAME(baseSetNotificationCB)
KV_OWN_FRAME(baseSetCameraSelector)
KV_OWN_FRAME(baseGetDevicePort)
KV_OWN_FRAME(baseGetUSBModels)
KV_OWN_FRAME(baseGetRemoteAPIVersion)
KV_OWN_FRAME(baseGetFunctionMapNum)
#undef KV_OWN_FRAME

// The still-image paths of storage, settings, camera data, remote release,
// viewfinder, printer mode and the user-interface lock.
#define KV_STILL_IMAGE_PATH(name)                                                                  \
    template <> struct StillImagePath<slot::name> { static Signature<slot::name>::Type run; };
KVL_BASE_EXPORTS_STILL_IMAGE_PATHS(KV_STILL_IMAGE_PATH)
#undef KV_STILL_IMAGE_PATH

// baseFormatVol tells the host's callback when the format is done.
template <> struct Export<slot::baseFormatVol> { static Signature<slot::baseFormatVol>::Type run; };

// The remote API word on a serial connection: the slot's word without the
// remote release bit; 0 in the word when the slot is missing, fails or faults.
kvlResult serialRemoteApiVersion(const SerialBaseApi &table, uint32_t handle, uint32_t *out);

} // namespace kv::camera

#endif
