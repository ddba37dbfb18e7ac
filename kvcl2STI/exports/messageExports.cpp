// The message exchange exports and their table g_kvlNewFactryAPI. The
// exchange itself (serial polling, still-image message commands) is not in
// this build of the library: the two exchanges answer NOT_SUPPORTED; the
// others do nothing, as they always do.
#include "Kvcl2STI.h"
#include "status/results.h"

using namespace kv::camera;

extern "C" {

KVL_EXPORT uint32_t KVL_STDCALL kvlNewMessageTxRx(uint32_t, uint16_t, const void *, uint32_t,
                                                  uint32_t, uint32_t, uint32_t, kvlReplyCallback,
                                                  void *, uint32_t, kvlKeepAliveCallback, void *,
                                                  uint32_t) {
    return kNotSupported;
}

KVL_EXPORT uint32_t KVL_STDCALL kvlMessageTxAndRecieveData(uint32_t, uint16_t, const void *,
                                                           uint32_t, uint32_t, uint32_t, uint32_t,
                                                           kvlStream *, kvlKeepAliveCallback,
                                                           void *, uint32_t) {
    return kNotSupported;
}

KVL_EXPORT uint32_t KVL_STDCALL kvlSuspend(uint32_t) { return 0; }

KVL_EXPORT uint32_t KVL_STDCALL kvlFlashMessage(uint32_t, uint32_t, uint32_t) { return 0; }

// The wake-up code goes to the serial library with the message exchange; the
// answer is 0 either way.
KVL_EXPORT uint32_t KVL_STDCALL kvlSetWakeupCode(uint32_t) { return 0; }

KVL_EXPORT uint32_t KVL_STDCALL kvlTestWakeupCode(uint32_t, uint32_t) { return 0; }

KVL_EXPORT extern const kvlFACTORYE_NEW_API g_kvlNewFactryAPI = {
    kvlNewMessageTxRx, kvlMessageTxAndRecieveData, kvlSuspend, kvlFlashMessage, kvlSetWakeupCode};

} // extern "C"
