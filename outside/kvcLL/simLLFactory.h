/* Test control of the serial library stand-in's factory table
 * (g_kvlFactryAPI). The test scripts what the camera answers to the next
 * message: replies and data packets, which the poll hands out one per call
 * in order; once they are gone the camera is silent and a poll waits its
 * whole wait. Compiles on its own in C and C++. */
#ifndef SIM_LL_FACTORY_H
#define SIM_LL_FACTORY_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The factory table's slots the kit calls. */
#define SIM_LL_FACTORY_POLL 0
#define SIM_LL_FACTORY_SEND 4
#define SIM_LL_FACTORY_WAKEUP 6

/* Back to the first state: nothing scripted or sent, every slot present,
 * sends answering 0, no wake-up code. */
KVL_EXPORT void simLLFactoryReset(void);
/* What the send slot answers from now on (non-zero: the message is not
 * sent and nothing is answered). */
KVL_EXPORT void simLLFactorySetSendResult(kvlResult result);
/* Makes a slot of the factory table null (present 0) or puts it back. */
KVL_EXPORT void simLLFactorySetSlotPresent(int32_t slot, int32_t present);
/* Queues a reply message: its reply code, extra word and payload. The poll
 * hands it to the record's callback only when its code is the one the
 * record expects (otherwise it is dropped); the exchange ends unless the
 * callback sets *finished to 0. */
KVL_EXPORT void simLLFactoryQueueReply(uint32_t replyCode, uint32_t extra, const void *payload,
                                       uint32_t length);
/* Queues a data packet; the exchange ends when the callback sets *finished. */
KVL_EXPORT void simLLFactoryQueuePacket(uint32_t status, uint32_t total, uint32_t offset,
                                        const void *data, uint32_t length, uint32_t last);
/* Queues a reply (packet 0) or a data packet (packet non-zero) as the bytes
 * given, every field as it is, short ones zero-padded to the fixed part (16
 * bytes of a reply, 36 of a packet); only the header's total length is set
 * to the item's real length, as the serial link frames every message. */
KVL_EXPORT void simLLFactoryQueueRaw(int32_t packet, uint32_t replyCode, const void *bytes,
                                     uint32_t length);
/* The last message sent: copies at most capacity bytes, answers its length
 * (0 when none was sent). */
KVL_EXPORT uint32_t simLLFactorySent(void *buffer, uint32_t capacity);
/* Sends and polls so far, and the wait and port of the last poll. */
KVL_EXPORT void simLLFactoryCounts(uint32_t *sends, uint32_t *polls, uint32_t *lastWaitMs,
                                   uint32_t *lastPort);
/* The last wake-up code, or -1 when none came. */
KVL_EXPORT int32_t simLLFactoryWakeupCode(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
