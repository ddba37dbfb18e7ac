// The common frame of a base export: the remote-API gate, then the port
// kind's path (the serial library's slot, the still-image path, or nothing
// without a connection). Every export is generated from the base export
// table; an export with a frame of its own specializes Export<slot>.
#ifndef KV_CAMERA_EXPORT_FRAME_H
#define KV_CAMERA_EXPORT_FRAME_H

#include "exports/moduleState.h"
#include "serial/serialLibrary.h"
#include "status/exceptions.h"
#include "status/results.h"

namespace kv::camera {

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

// The slots whose still-image path is their own.
#define KVL_BASE_EXPORTS_STILL_IMAGE_PATHS(X)                                                      \
    X(5)                                                                                           \
    X(6) X(7) X(8) X(9) X(11) X(12) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23)    \
        X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42)  \
            X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56)    \
                X(57) X(58) X(59) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(70)      \
                    X(71) X(72) X(73)

// An export's body: the common frame unless specialized.
template <int Slot> struct Export {
    template <class... Arguments> static kvlResult run(Arguments... arguments) {
        return dispatch<Slot>(arguments...);
    }
};

// No exception leaves an export: the library's own carry their result, any
// other (a fault of an outside library) is an unexpected exception.
template <class Body> kvlResult guarded(Body body) noexcept {
    try {
        return body();
    } catch (const kvCException &e) {
        return e.code;
    } catch (...) {
        return kUnexpectedException;
    }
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
#define KV_OWN_FRAME(slot)                                                                         \
    template <> struct Export<slot> { static Signature<slot>::Type run; };
KV_OWN_FRAME(0)
KV_OWN_FRAME(1)
KV_OWN_FRAME(2)
KV_OWN_FRAME(3)
KV_OWN_FRAME(4)
KV_OWN_FRAME(10)
KV_OWN_FRAME(11)
KV_OWN_FRAME(13)
KV_OWN_FRAME(24)
KV_OWN_FRAME(25)
KV_OWN_FRAME(26)
KV_OWN_FRAME(27)
KV_OWN_FRAME(60)
#undef KV_OWN_FRAME

// The still-image paths of storage, settings, camera data, remote release,
// viewfinder, printer mode and the user-interface lock.
#define KV_STILL_IMAGE_PATH(slot)                                                                  \
    template <> struct StillImagePath<slot> { static Signature<slot>::Type run; };
KVL_BASE_EXPORTS_STILL_IMAGE_PATHS(KV_STILL_IMAGE_PATH)
#undef KV_STILL_IMAGE_PATH

// baseFormatVol tells the host's callback when the format is done.
template <> struct Export<14> { static Signature<14>::Type run; };

// The remote API word on a serial connection: the slot's word without the
// remote release bit; 0 in the word when the slot is missing, fails or faults.
kvlResult serialRemoteApiVersion(const SerialBaseApi &table, uint32_t handle, uint32_t *out);

} // namespace kv::camera

#endif
