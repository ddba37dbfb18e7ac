// The command block the camera library hands to the still-image driver
// through the device's escape call, the driver's command set, and how a
// command treats the device lock.
#ifndef KV_CAMERA_USD_COMMAND_H
#define KV_CAMERA_USD_COMMAND_H

#include <cstddef>
#include <cstdint>

namespace kv::camera {

// A command block, in host byte order: the command number, the payload's
// length, and the payload's address in this process (the driver runs in the
// host process and reads and writes the payload in place). The address is
// pointer-wide: the block is shared only with our own driver and never
// stored, so on 64-bit it is 16 bytes in the same field order.
struct UsdCommand {
    uint32_t number;
    uint32_t payloadLength;
    uintptr_t payload;
};
static_assert(offsetof(UsdCommand, payloadLength) == 4);
static_assert(offsetof(UsdCommand, payload) == 8);
static_assert(sizeof(UsdCommand) == 8 + sizeof(uintptr_t));

// How the bulk data of a command moves: none, a u32 size in the reply and
// then that many bytes from the device, or bytes to the device after it.
enum class UsdBulk : uint8_t { None, FromDevice, ToDevice };

// The command set: X(name, number, bulk). The settings family (114 to 123,
// 130, 150 to 159) has no bulk data and is named with its exports.
#define KV_USD_COMMANDS(X)                                                                         \
    X(KVUSD_OPEN, 1, None)                                                                         \
    X(KVUSD_CLOSE, 2, None)                                                                        \
    X(KVUSD_GET_OPEN_PORT, 3, None)                                                                \
    X(KVUSD_GET_VOLS, 4, None)                                                                     \
    X(KVUSD_GET_DIRS, 5, FromDevice)                                                               \
    X(KVUSD_GET_FILE, 6, FromDevice)                                                               \
    X(KVUSD_PUT_FILE, 7, ToDevice)                                                                 \
    X(KVUSD_DELETE_FILES, 8, None)                                                                 \
    X(KVUSD_DELETE_VOL_PICTURES, 9, None)                                                          \
    X(KVUSD_SET_FILE_ATTRIBS, 10, None)                                                            \
    X(KVUSD_SET_FILE_TIMES, 11, None)                                                              \
    X(KVUSD_FORMAT_VOL, 12, None)                                                                  \
    X(KVUSD_CREATE_DIR, 13, None)                                                                  \
    X(KVUSD_REMOVE_DIR, 14, None)                                                                  \
    X(KVUSD_GET_MODEL_DESCRIP, 15, None)                                                           \
    X(KVUSD_READ_SETTING, 17, None)                                                                \
    X(KVUSD_WRITE_SETTING, 18, None)                                                               \
    X(KVUSD_GET_JPEG_PARSING_HEADER, 20, FromDevice)                                               \
    X(KVUSD_SET_UI_LOCK, 21, None)                                                                 \
    X(KVUSD_RESET_UI_LOCK, 22, None)                                                               \
    X(KVUSD_SET_DEVELOP_PARAM, 23, None)                                                           \
    X(KVUSD_GET_DEVELOP_PARAM, 24, None)                                                           \
    X(KVUSD_GET_REMOTE_API_VERSION, 25, None)                                                      \
    X(KVUSD_RESET_STREAM_IN, 26, None)                                                             \
    X(KVUSD_RELEASE_CONTROL, 40, None)                                                             \
    X(KVUSD_GET_RELEASED_DATA, 41, FromDevice)                                                     \
    X(KVUSD_GET_VIEWFINDER_DATA, 42, FromDevice)                                                   \
    X(KVUSD_MESSAGE, 60, None)                                                                     \
    X(KVUSD_MESSAGE_DATA, 61, FromDevice)                                                          \
    X(KVUSD_PRINTER_MODE_INIT, 62, None)                                                           \
    X(KVUSD_PRINTER_MODE_EXIT, 63, None)                                                           \
    X(KVUSD_END_PRINT, 64, None)                                                                   \
    X(KVUSD_PRINT_ENABLE, 65, None)                                                                \
    X(KVUSD_PRINT_DISABLE, 66, None)                                                               \
    X(KVUSD_PUT_PRINTER_FIRM_VERSION, 67, None)                                                    \
    X(KVUSD_GET_PRINT_DATA, 68, FromDevice)                                                        \
    X(KVUSD_OPEN_FILE, 69, None)                                                                   \
    X(KVUSD_READ_FILE, 70, FromDevice)                                                             \
    X(KVUSD_SEEK_FILE, 71, None)                                                                   \
    X(KVUSD_CLOSE_FILE, 72, None)                                                                  \
    X(KVUSD_CREATE_DCF_DIR, 100, None)                                                             \
    X(KVUSD_PUT_FILE_EX, 132, ToDevice)                                                            \
    X(KVUSD_GET_CUSTOMIZE_SPEC, 133, None)                                                         \
    X(KVUSD_GET_CUSTOMIZE_DATA, 134, FromDevice)                                                   \
    X(KVUSD_SET_CUSTOMIZE_DATA, 135, ToDevice)                                                     \
    X(KVUSD_GET_FUNCTION_MAP_NUM, 136, None)                                                       \
    X(KVUSD_GET_PERSONAL_FUNCTION_EX_SIZE, 137, None)                                              \
    X(KVUSD_GET_PERSONAL_FUNCTION_EX, 138, None)                                                   \
    X(KVUSD_SET_PERSONAL_FUNCTION_EX, 139, None)                                                   \
    X(KVUSD_PROBE_SHARED_TABLE, 140, None)

enum UsdCommandNumber : uint32_t {
#define KV_USD_ENUM(name, number, bulk) name = number,
    KV_USD_COMMANDS(KV_USD_ENUM)
#undef KV_USD_ENUM
};

// The bulk data that follows a command (None for numbers outside the set).
constexpr UsdBulk usdBulkOf(uint32_t number) {
    switch (number) {
#define KV_USD_BULK(name, number, bulk)                                                            \
    case number: return UsdBulk::bulk;
        KV_USD_COMMANDS(KV_USD_BULK)
#undef KV_USD_BULK
    default: return UsdBulk::None;
    }
}

// A command block for a payload in the caller's memory (or none).
inline UsdCommand usdCommand(uint32_t number, uint32_t payloadLength = 0,
                             const void *payload = nullptr) {
    return {number, payloadLength, reinterpret_cast<uintptr_t>(payload)};
}

// What a command does with the device lock:
//   None          nothing (the caller holds the lock)
//   KeepForData   lock; afterwards unlock only when the escape failed or the
//                 reply's first u32 is 0, else the lock stays for the bulk
//                 data that follows
//   Unlock        unlock afterwards only
//   LockAndUnlock lock before, unlock after
// A pump unlocks (for Unlock and LockAndUnlock) and locks (for KeepForData
// and LockAndUnlock) the same way.
enum class UsdLockMode : uint8_t { None = 0, KeepForData = 1, Unlock = 2, LockAndUnlock = 3 };

constexpr bool locksBefore(UsdLockMode mode) {
    return mode == UsdLockMode::KeepForData || mode == UsdLockMode::LockAndUnlock;
}
constexpr bool unlocksAfter(UsdLockMode mode) {
    return mode == UsdLockMode::Unlock || mode == UsdLockMode::LockAndUnlock;
}

} // namespace kv::camera

#endif
