/* Test control of the still-image service stand-in (Sti.dll) and its
 * simulated camera driver. A test loads the same file the camera library
 * loads, which yields the same instance, and reaches these through the
 * loader. Compiles on its own in C and C++.
 *
 * The driver answers each command block from a script: per command number a
 * result, reply bytes, bytes written back into the payload, and for commands
 * whose bulk data follows, an announced size and the bytes actually served
 * (which may differ). Served bytes wait in the device's queue; raw reads
 * take them in order, and a read beyond the queue fails. Raw writes are
 * collected. The stream-reset command (26) empties the queue. Unscripted,
 * the shared-table probe (140) succeeds only for a device described with
 * the shared table's events, as the driver of such a device answers it.
 * Every call on a device is written to one transcript. */
#ifndef SIM_STI_H
#define SIM_STI_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How creating a device of a name turns out. */
#define SIM_STI_CREATE_OK 0
#define SIM_STI_CREATE_DENIED 1    /* access denied (0x80070005) */
#define SIM_STI_CREATE_NO_DEVICE 2 /* success, but no device object */
#define SIM_STI_CREATE_THROWS 3    /* the service faults (a C++ exception) */
/* A name that was never added is not found (0x80070002). */

/* The driver's own codes for what goes wrong without a script. */
#define SIM_STI_READ_PAST_END 0x0B0000A7u /* a raw read beyond the queue */
#define SIM_STI_LOCK_TIMEOUT 0x0B000081u  /* another thread held the lock */
#define SIM_STI_NOT_HOLDER 0x0B000002u    /* an unlock without the lock */
#define SIM_STI_BAD_PAYLOAD 0x0B000060u   /* a payload length without address */
#define SIM_STI_NOT_SUPPORTED 0x0B000007u /* the probe (140) of a driver without the table */

/* What the error record of a failed call holds. */
#define SIM_STI_ERROR_RECORD_CODE 0    /* the driver's code (default) */
#define SIM_STI_ERROR_RECORD_MISSING 1 /* the record cannot be read */
#define SIM_STI_ERROR_RECORD_ZERO 2    /* the record holds code 0 */

/* The answer to one command number. Pointers are copied at the call. */
typedef struct SimStiAnswer {
    kvlResult result;  /* 0, or the driver's failure code (the escape fails) */
    const void *reply; /* bytes put into the reply buffer (the rest zero-filled) */
    uint32_t replyLength;
    const void *writeBack; /* bytes written over the payload (at most its length) */
    uint32_t writeBackLength;
    const void *data; /* bytes served to raw reads after a size reply */
    uint32_t dataLength;
    int32_t announce; /* non-zero: the size reply is `announced`, else dataLength */
    uint32_t announced;
    int32_t throws;     /* non-zero: the escape raises a C++ exception */
    uint32_t pauseMs;   /* the escape waits this long first (the lock held) */
    int32_t persistent; /* non-zero: answers every call, else only the next */
    int32_t held;       /* non-zero: the escape then waits for simStiLetGo (the lock held) */
} SimStiAnswer;

/* One call on a device, as the transcript keeps it. */
#define SIM_STI_LOCK 1
#define SIM_STI_UNLOCK 2
#define SIM_STI_ESCAPE 3
#define SIM_STI_RAW_READ 4
#define SIM_STI_RAW_WRITE 5
#define SIM_STI_RELEASE 6

typedef struct SimStiRecord {
    int32_t kind;          /* SIM_STI_... */
    int32_t device;        /* the device's number, 1 for the first created */
    uint32_t command;      /* escape: the command number */
    uint32_t count;        /* escape: payload length; raw: bytes asked; lock: wait ms */
    uint32_t replyLength;  /* escape: the reply buffer's length */
    int32_t result;        /* the call's HRESULT */
    uint32_t lockDepth;    /* the device's lock depth after the call */
    uint32_t payloadBytes; /* escape: the payload bytes copied (simStiRecordPayload) */
    uint64_t payloadAddress;
    uint64_t thread; /* the calling thread, as a number */
} SimStiRecord;

/* The event objects a device's driver speaks (the camera library's listener
 * meets it there). */
#define SIM_STI_EVENTS_NONE 0
#define SIM_STI_EVENTS_PER_DEVICE 1   /* a block per device */
#define SIM_STI_EVENTS_SHARED_TABLE 2 /* one table of slots for every device */

/* What the service knows of a device beside its creation outcome. */
typedef struct SimStiDeviceInfo {
    const char *name;        /* internal name (UTF-8) */
    const char *description; /* device description: the camera's model name */
    const char *vendor;      /* vendor description */
    const char *portName;
    uint32_t type;  /* device type in the high 16 bits, subtype in the low */
    int32_t events; /* SIM_STI_EVENTS_... */
} SimStiDeviceInfo;

/* Back to the first state: no devices, no scripts, no faults, no transcript,
 * nothing queued or collected. Devices still alive stay usable. */
KVL_EXPORT void simStiReset(void);
/* Makes a device of that internal name (UTF-8) known, creating as outcome says. */
KVL_EXPORT void simStiAddDevice(const char *name, int32_t outcome);
/* Describes a device added before (or adds it, created ok); the service
 * lists described devices in the order they were first described. */
KVL_EXPORT void simStiDescribeDevice(const SimStiDeviceInfo *info);
/* The launch information the service gives (device null: it has none, and
 * asking fails). */
KVL_EXPORT void simStiSetLaunch(const char *device, uint32_t code, const char *eventName);
/* The next release of a service instance fails. */
KVL_EXPORT void simStiFailInstanceRelease(void);
/* Service instances not yet released; *buffers (may be null) gets the device
 * lists and records not yet given back. */
KVL_EXPORT int32_t simStiLiveObjects(int32_t *buffers);
/* The device's driver raises an event: it writes code, size and at most 56
 * data bytes into the shared memory of its event objects (the slot of its
 * port, taken when it has none, in the shared table), signals the library,
 * and waits at most waitMs for the answer. 1 answered (*reply, when not
 * null, gets the reply the library wrote), 0 not answered, -1 for a device
 * without events or unknown. */
KVL_EXPORT int32_t simStiRaiseEvent(const char *device, uint32_t code, const void *data,
                                    uint32_t size, uint32_t waitMs, uint32_t *reply);
/* The answer to a command number from now on (null: back to the default,
 * which is success with a zero-filled reply). */
KVL_EXPORT void simStiScript(uint32_t command, const SimStiAnswer *answer);
/* The nth raw read (write non-zero: write) from now, 1-based, fails with the
 * code. It still consumes its bytes, as a device that moved past them. */
KVL_EXPORT void simStiFailRaw(int32_t write, uint32_t nth, kvlResult code);
/* The next count lock (unlock non-zero: unlock) calls fail with the code. */
KVL_EXPORT void simStiFailLock(int32_t unlock, uint32_t count, kvlResult code);
/* What the error record holds from now on (SIM_STI_ERROR_RECORD_...). */
KVL_EXPORT void simStiSetErrorRecord(int32_t mode);
/* Escapes held by their script (SimStiAnswer.held) go on, those waiting and
 * those to come, until the next reset. */
KVL_EXPORT void simStiLetGo(void);

/* Inserts the simulated camera's card into a device (by internal name): the
 * folder sti/<device>/card/ of the state folder, made when missing, whose
 * subfolders are the volumes. From then on the device's camera answers the
 * storage, settings, camera data, release and viewfinder commands that no
 * script answers. Copies at most capacity - 1 characters of the folder's
 * path (ending in '/') and a NUL into folder; answers the path's length. */
KVL_EXPORT uint32_t simStiInsertCard(const char *device, char *folder, uint32_t capacity);

KVL_EXPORT uint32_t simStiRecordCount(void);
/* The record at index; -1 past the end. */
KVL_EXPORT int32_t simStiRecordAt(uint32_t index, SimStiRecord *record);
/* Copies at most capacity payload bytes of the record at index; their count. */
KVL_EXPORT uint32_t simStiRecordPayload(uint32_t index, void *buffer, uint32_t capacity);
/* The bytes raw writes delivered so far: copies at most capacity, answers the
 * total. */
KVL_EXPORT uint32_t simStiWritten(void *buffer, uint32_t capacity);
/* Bytes served but not yet read. */
KVL_EXPORT uint32_t simStiQueued(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
