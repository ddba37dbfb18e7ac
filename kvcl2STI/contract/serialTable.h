// The serial camera library's function table, "g_kvlSerialBaseAPI": a version
// word, then the slots of kvlBASE_API without its slots 21 to 26, each taking
// the arguments of the base export of that slot. Generated from the base
// export table, so the two cannot drift.
#ifndef KV_CAMERA_SERIAL_TABLE_H
#define KV_CAMERA_SERIAL_TABLE_H

#include "Kvcl2STI.h"

#include <cstddef>

namespace kv::camera {

constexpr const char kSerialLibraryFile[] = "kvcLL.dll";
constexpr const char kSerialTableName[] = "g_kvlSerialBaseAPI";

// Where the export of a base slot sits in the serial table, or -1.
constexpr int serialPositionOf(int slot) { return slot <= 20 ? slot : slot >= 27 ? slot - 6 : -1; }

#define KV_SERIAL_TABLE_MEMBER(slot, name, parameters, arguments, serial, gate)                    \
    kvlResult(KVL_STDCALL *name) parameters;
struct SerialBaseApi {
    uint32_t version;
    KVL_BASE_EXPORTS_0_20(KV_SERIAL_TABLE_MEMBER)
    KVL_BASE_EXPORTS_27_73(KV_SERIAL_TABLE_MEMBER)
};
#undef KV_SERIAL_TABLE_MEMBER

constexpr int kSerialSlotCount = 68;
constexpr size_t kSerialFirstSlot = offsetof(SerialBaseApi, baseGetModelDescrip);
static_assert(sizeof(SerialBaseApi) == kSerialFirstSlot + kSerialSlotCount * sizeof(void *),
              "the serial table is its version word and 68 slots");

// Each row's place in the serial table is where its group puts it, and a row
// that names a serial slot names that place.
#define KV_CHECK_SERIAL_ROW(slot, name, parameters, arguments, serial, gate)                       \
    static_assert(offsetof(SerialBaseApi, name) ==                                                 \
                      kSerialFirstSlot + serialPositionOf(slot) * sizeof(void *),                  \
                  #name " sits at its serial position");                                           \
    static_assert((serial) < 0 || (serial) == serialPositionOf(slot),                              \
                  #name " is forwarded to its own serial slot");
KVL_BASE_EXPORTS_0_20(KV_CHECK_SERIAL_ROW)
KVL_BASE_EXPORTS_27_73(KV_CHECK_SERIAL_ROW)
#undef KV_CHECK_SERIAL_ROW

} // namespace kv::camera

#endif
