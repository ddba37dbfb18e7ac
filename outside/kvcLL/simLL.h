/* Test control of the serial camera library stand-in (kvcLL.dll). A test
 * loads the same file the camera library loads, which yields the same
 * instance, and reaches these through the loader. Positions are slots of the
 * serial table (0 to 67). Compiles on its own in C and C++. */
#ifndef SIM_LL_H
#define SIM_LL_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_LL_MAX_WORDS 8

/* Back to the first state: every slot present and answering 0, no calls
 * logged, handle 1, remote API word 0, no callback stored. */
KVL_EXPORT void simLLReset(void);
/* What the slot at position answers from now on. */
KVL_EXPORT void simLLSetResult(int32_t position, kvlResult result);
/* Makes the slot null (present 0) or puts it back. */
KVL_EXPORT void simLLSetSlotPresent(int32_t position, int32_t present);
/* The word the remote API slot writes on success, or a fault it raises
 * instead (throws non-zero). */
KVL_EXPORT void simLLSetRemoteApiWord(uint32_t word, int32_t throws);
/* The handle the open slot writes. */
KVL_EXPORT void simLLSetHandle(uint32_t handle);

/* The calls made so far, in order: the position and the argument words
 * (each argument widened to 64 bits; a pointer as its address). */
KVL_EXPORT uint32_t simLLCallCount(void);
KVL_EXPORT int32_t simLLCallAt(uint32_t index, uint64_t words[SIM_LL_MAX_WORDS],
                               uint32_t *wordCount);

/* Raises a camera event: calls the callback stored by the open slot (or the
 * notification slot) with the user value stored with it; its reply, or 0
 * without a callback. */
KVL_EXPORT uint32_t simLLRaiseEvent(uint32_t code, const void *data, uint32_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
