/* The camera communication library: the base exports a host calls to drive
 * one camera, their function table g_kvlBaseAPI and the message table
 * g_kvlNewFactryAPI. Every base export returns 0 or a kvlResult; the
 * library's own results carry component 10 (0x0A000000 | n), results of the
 * camera's driver or of the serial camera library pass through unchanged.
 * Compiles on its own in C and C++.
 *
 * Threads. A process has one connection to one camera: a second
 * baseOpenCameraComm, from any thread, replaces the connection that is open
 * (a still-image connection's listener and device are released first).
 * Opening, closing, baseGetModelDescrip, baseSetCameraSelector and the port
 * queries (baseGetCameraPort, baseGetDevicePort, baseGetUSBModels) wait
 * until no other call is running and run alone; every other call may run
 * on several threads at once, and their commands to the camera take turns
 * on the device's lock (remote release and viewfinder fetches also on the
 * module mutex, answering 0x0A000081 when it stays taken). A call made
 * after another thread closed the connection answers as without one
 * (0x0A000007 for the remote-API gated exports, 0x0A000002 where a
 * still-image device is needed).
 *
 * The event callback (and the settings window's message) runs on the
 * library's listener thread for a still-image camera, on the serial camera
 * library's thread for a serial one, while the camera waits for the reply:
 * answer quickly. From the listener's thread the callback may call the
 * exports that merely use the connection; opening, closing and the other
 * calls that run alone answer 0x0A000081 (DEVICE_BUSY) there, since they
 * would wait for the callback itself. A host that ends (exit(), or unloading
 * the library) with a camera open ends at once: the listener stops within
 * one wait step. */
#ifndef KVCL2STI_H
#define KVCL2STI_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Port kinds of a CameraPortRecord. */
#define KVPORT_SERIAL 1
#define KVPORT_USB 3
#define KVPORT_IEEE1394 4
#define KVPORT_STI 5

/* Bits of the camera's remote API word that the exports test. */
#define KVRAPI_RELEASE 0x00010000u       /* remote release and viewfinder */
#define KVRAPI_UI_LOCK 0x00020000u       /* baseSetUILock, baseResetUILock */
#define KVRAPI_FORMAT 0x00040000u        /* baseFormatVol */
#define KVRAPI_DEVELOP_PARAM 0x00080000u /* base{Set,Get}DevelopParamSetting */
#define KVRAPI_STREAM_RESET 0x00100000u  /* transfers abort with a stream reset */
#define KVRAPI_FUNCTION_MAP 0x80000000u  /* the camera has a function map */

/* The version word at the head of g_kvlBaseAPI. */
#define KVL_BASE_API_VERSION 0x01000000u

#pragma pack(push, 1)

/* A camera port as the host hands it in and gets it back (114 bytes). */
typedef struct CameraPortRecord {
    uint16_t portKind;          /* KVPORT_... */
    char portName[32];          /* NUL-terminated */
    char deviceDescription[32]; /* the camera's model name as the service lists it */
    char deviceName[46];        /* the still-image device's internal name */
    uint16_t reserved;          /* carried unchanged */
} CameraPortRecord;

/* The camera's model description (68 bytes). */
typedef struct ModelDescription {
    uint32_t value;     /* a camera value, not interpreted */
    char modelName[64]; /* NUL-terminated */
} ModelDescription;

#pragma pack(pop)

/* The host's event callback: event code, event data and its size, and the
 * user value given with the callback; the reply goes back to the camera. */
typedef uint32_t(KVL_STDCALL *NotificationCallback)(uint32_t code, const void *data, uint32_t size,
                                                    uintptr_t user);

/* Serial routing of an export that the serial camera library does not serve:
 * KVL_SERIAL_NOT_SUPPORTED answers 0x0A000007 on a serial connection,
 * KVL_SERIAL_NOT_FORWARDED marks an export that does not dispatch on the port
 * at all. */
#define KVL_SERIAL_NOT_SUPPORTED (-1)
#define KVL_SERIAL_NOT_FORWARDED (-2)

/* The base exports, one row each, in the slot order of kvlBASE_API:
 *   X(slot, name, parameters, arguments, serial, gate)
 * serial: the slot of the serial library's table that a serial connection
 * calls with the same arguments, or one of the two routings above; gate: the
 * KVRAPI_ bit the export needs (0: none). The serial library's table holds
 * the slots of kvlBASE_API without 21 to 26, so the rows come in three groups:
 * slots 0-20 (serial slot = slot), 21-26 (no serial slot) and 27-73 (serial
 * slot = slot - 6). */
#define KVL_BASE_EXPORTS_0_20(X)                                                                   \
    X(0, baseGetModelDescrip, (uint32_t handle, ModelDescription * out), (handle, out), 0, 0)      \
    X(1, baseGetCameraPort,                                                                        \
      (uint32_t mode, uint32_t value1, uint32_t value2, CameraPortRecord * out),                   \
      (mode, value1, value2, out), KVL_SERIAL_NOT_FORWARDED, 0)                                    \
    X(2, baseOpenCameraComm,                                                                       \
      (CameraPortRecord * port, NotificationCallback callback, uintptr_t user, uint32_t * handle), \
      (port, callback, user, handle), 2, 0)                                                        \
    X(3, baseCloseCameraComm, (uint32_t handle), (handle), 3, 0)                                   \
    X(4, baseGetOpenCameraPort, (uint32_t handle, CameraPortRecord * out), (handle, out), 4, 0)    \
    X(5, baseGetVols, (uint32_t handle, kvlStream * stream), (handle, stream), 5, 0)               \
    X(6, baseGetDirs, (uint32_t handle, const uint8_t *requests, kvlStream *stream),               \
      (handle, requests, stream), 6, 0)                                                            \
    X(7, baseGetFile, (uint32_t handle, const char *fileName, kvlStream *stream),                  \
      (handle, fileName, stream), 7, 0)                                                            \
    X(8, baseDeleteFiles, (uint32_t handle, const char *names), (handle, names), 8, 0)             \
    X(9, baseDeleteVolPictures,                                                                    \
      (uint32_t handle, const char *volume, uint32_t value1, uint32_t value2),                     \
      (handle, volume, value1, value2), 9, 0)                                                      \
    X(10, baseShowSettingsUI, (uintptr_t value1, uintptr_t value2), (value1, value2),              \
      KVL_SERIAL_NOT_FORWARDED, 0)                                                                 \
    X(11, baseReadSetting, (uint32_t handle, uint32_t id, void *out), (handle, id, out), 11, 0)    \
    X(12, baseWriteSetting, (uint32_t handle, uint32_t id, const void *data), (handle, id, data),  \
      12, 0)                                                                                       \
    X(13, baseSetNotificationCB, (uint32_t handle, NotificationCallback callback, uintptr_t user), \
      (handle, callback, user), 13, 0)                                                             \
    X(14, baseFormatVol, (uint32_t handle, const char *volume, uint32_t value1, uint32_t value2),  \
      (handle, volume, value1, value2), 14, KVRAPI_FORMAT)                                         \
    X(15, baseCreateDir, (uint32_t handle, const char *folder), (handle, folder), 15, 0)           \
    X(16, baseRemoveDir, (uint32_t handle, const char *folder), (handle, folder), 16, 0)           \
    X(17, basePutFile, (uint32_t handle, const char *fileName, kvlStream *stream),                 \
      (handle, fileName, stream), 17, 0)                                                           \
    X(18, baseSetFileAttribs, (uint32_t handle, const char *names, uint8_t attributes),            \
      (handle, names, attributes), 18, 0)                                                          \
    X(19, baseSetFileTimes, (uint32_t handle, const char *names, uint32_t time),                   \
      (handle, names, time), 19, 0)                                                                \
    X(20, baseGetJpegParsingHeader, (uint32_t handle, const char *fileName, kvlStream *stream),    \
      (handle, fileName, stream), 20, 0)

#define KVL_BASE_EXPORTS_21_26(X)                                                                  \
    X(21, baseReleaseControlEx,                                                                    \
      (uint32_t handle, uint32_t value, uint32_t length, const void *data, uint32_t replyLength,   \
       void *reply),                                                                               \
      (handle, value, length, data, replyLength, reply), KVL_SERIAL_NOT_SUPPORTED, KVRAPI_RELEASE) \
    X(22, baseReleaseControlGetReleasedData,                                                       \
      (uint32_t handle, uint32_t value1, uint32_t value2, kvlStream * stream),                     \
      (handle, value1, value2, stream), KVL_SERIAL_NOT_SUPPORTED, KVRAPI_RELEASE)                  \
    X(23, baseReleaseControlGetViewFinderData, (uint32_t handle, kvlStream * stream),              \
      (handle, stream), KVL_SERIAL_NOT_SUPPORTED, KVRAPI_RELEASE)                                  \
    X(24, baseSetCameraSelector, (uint32_t modelId), (modelId), KVL_SERIAL_NOT_FORWARDED, 0)       \
    X(25, baseGetDevicePort,                                                                       \
      (uint32_t mode, uint32_t value1, uint32_t value2, CameraPortRecord * out, uint32_t value3),  \
      (mode, value1, value2, out, value3), KVL_SERIAL_NOT_FORWARDED, 0)                            \
    X(26, baseGetUSBModels, (kvlStream * stream), (stream), KVL_SERIAL_NOT_FORWARDED, 0)

#define KVL_BASE_EXPORTS_27_73(X)                                                                  \
    X(27, baseGetRemoteAPIVersion, (uint32_t handle, uint32_t * out), (handle, out), 21, 0)        \
    X(28, baseSetDevelopParamSetting, (uint32_t handle, const void *record), (handle, record), 22, \
      KVRAPI_DEVELOP_PARAM)                                                                        \
    X(29, baseGetDevelopParamSetting, (uint32_t handle, void *out), (handle, out), 23,             \
      KVRAPI_DEVELOP_PARAM)                                                                        \
    X(30, baseSetUILock, (uint32_t handle, uint32_t value), (handle, value), 24, KVRAPI_UI_LOCK)   \
    X(31, baseResetUILock, (uint32_t handle), (handle), 25, KVRAPI_UI_LOCK)                        \
    X(32, basePrinterModeInit, (uint32_t handle), (handle), 26, 0)                                 \
    X(33, basePrinterModeExit, (uint32_t handle), (handle), 27, 0)                                 \
    X(34, baseEndPrint, (uint32_t handle), (handle), 28, 0)                                        \
    X(35, basePrintEnable, (uint32_t handle, uint32_t value), (handle, value), 29, 0)              \
    X(36, basePrintDisable, (uint32_t handle, uint32_t value), (handle, value), 30, 0)             \
    X(37, basePutPrinterFirmVersion, (uint32_t handle, const void *record), (handle, record), 31,  \
      0)                                                                                           \
    X(38, baseGetPrintData, (uint32_t handle, kvlStream * stream), (handle, stream), 32, 0)        \
    X(39, baseOpenFile, (uint32_t handle, const char *fileName, uint32_t *fileHandle),             \
      (handle, fileName, fileHandle), 33, 0)                                                       \
    X(40, baseReadFile,                                                                            \
      (uint32_t handle, uint32_t fileHandle, uint32_t count, kvlStream * stream),                  \
      (handle, fileHandle, count, stream), 34, 0)                                                  \
    X(41, baseSeekFile, (uint32_t handle, uint32_t fileHandle, uint32_t value1, uint32_t value2),  \
      (handle, fileHandle, value1, value2), 35, 0)                                                 \
    X(42, baseCloseFile, (uint32_t handle, uint32_t fileHandle), (handle, fileHandle), 36, 0)      \
    X(43, baseCreateDCFDir, (uint32_t handle, const char *folder, void *reply),                    \
      (handle, folder, reply), KVL_SERIAL_NOT_SUPPORTED, 0)                                        \
    X(44, baseSetDevelopParamSettingFor153, (uint32_t handle, uint32_t size, const void *data),    \
      (handle, size, data), 38, 0)                                                                 \
    X(45, baseGetDevelopParamSettingFor153, (uint32_t handle, uint32_t size, void *out),           \
      (handle, size, out), 39, 0)                                                                  \
    X(46, baseSetGammaLockupTable, (uint32_t handle, uint32_t size, const void *data),             \
      (handle, size, data), 40, 0)                                                                 \
    X(47, baseGetGammaLockupTable, (uint32_t handle, uint32_t size, void *out),                    \
      (handle, size, out), 41, 0)                                                                  \
    X(48, baseSetDirectWhiteBalanceSetting, (uint32_t handle, uint32_t value), (handle, value),    \
      42, 0)                                                                                       \
    X(49, baseGetDirectWhiteBalanceSetting, (uint32_t handle, uint32_t * out), (handle, out), 43,  \
      0)                                                                                           \
    X(50, baseSetWhiteBalanceParameters, (uint32_t handle, uint32_t size, const void *data),       \
      (handle, size, data), 44, 0)                                                                 \
    X(51, baseGetWhiteBalanceParameters, (uint32_t handle, uint32_t size, void *out),              \
      (handle, size, out), 45, 0)                                                                  \
    X(52, baseSetCustomFunctionSetting, (uint32_t handle, uint32_t size, const void *data),        \
      (handle, size, data), 46, 0)                                                                 \
    X(53, baseGetCustomFunctionSetting, (uint32_t handle, uint32_t size, void *out),               \
      (handle, size, out), 47, 0)                                                                  \
    X(54, baseSetPersonalFunctionSetting, (uint32_t handle, uint32_t size, const void *data),      \
      (handle, size, data), 48, 0)                                                                 \
    X(55, baseGetPersonalFunctionSetting, (uint32_t handle, uint32_t size, void *out),             \
      (handle, size, out), 49, 0)                                                                  \
    X(56, basePutFileEx,                                                                           \
      (uint32_t handle, const char *fileName, uint32_t value1, uint32_t value2,                    \
       kvlStream *stream),                                                                         \
      (handle, fileName, value1, value2, stream), 50, 0)                                           \
    X(57, baseGetCameraCustomizeSpec, (uint32_t handle, kvlStream * stream), (handle, stream), 51, \
      0)                                                                                           \
    X(58, baseGetCustomizeData, (uint32_t handle, uint32_t value, kvlStream * stream),             \
      (handle, value, stream), 52, 0)                                                              \
    X(59, baseSetCustomizeData, (uint32_t handle, uint32_t value, kvlStream * stream),             \
      (handle, value, stream), 53, 0)                                                              \
    X(60, baseGetFunctionMapNum, (uint32_t handle, uint32_t * out), (handle, out), 54, 0)          \
    X(61, baseGetPersonalFunctionExSize, (uint32_t handle, uint32_t * out), (handle, out),         \
      KVL_SERIAL_NOT_SUPPORTED, 0)                                                                 \
    X(62, baseGetPersonalFunctionEx, (uint32_t handle, uint32_t size, void *out),                  \
      (handle, size, out), KVL_SERIAL_NOT_SUPPORTED, 0)                                            \
    X(63, baseSetPersonalFunctionEx, (uint32_t handle, uint32_t size, const void *data),           \
      (handle, size, data), KVL_SERIAL_NOT_SUPPORTED, 0)                                           \
    X(64, baseSetUserColorMatrix, (uint32_t handle, uint32_t size, const void *data),              \
      (handle, size, data), 58, 0)                                                                 \
    X(65, baseGetUserColorMatrix, (uint32_t handle, uint32_t size, void *out),                     \
      (handle, size, out), 59, 0)                                                                  \
    X(66, baseSetJpegQuality, (uint32_t handle, uint32_t size, const void *data),                  \
      (handle, size, data), 60, 0)                                                                 \
    X(67, baseGetJpegQuality, (uint32_t handle, uint32_t size, void *out), (handle, size, out),    \
      61, 0)                                                                                       \
    X(68, baseSetWhiteBalanceShift, (uint32_t handle, uint32_t size, const void *data),            \
      (handle, size, data), 62, 0)                                                                 \
    X(69, baseGetWhiteBalanceShift, (uint32_t handle, uint32_t size, void *out),                   \
      (handle, size, out), 63, 0)                                                                  \
    X(70, baseSetUserLookSetParameters, (uint32_t handle, uint32_t size, const void *data),        \
      (handle, size, data), 64, 0)                                                                 \
    X(71, baseGetUserLookSetParameters, (uint32_t handle, uint32_t size, void *out),               \
      (handle, size, out), 65, 0)                                                                  \
    X(72, baseSetLookSetDescription, (uint32_t handle, uint32_t size, const void *data),           \
      (handle, size, data), 66, 0)                                                                 \
    X(73, baseGetLookSetDescription, (uint32_t handle, uint32_t size, void *out),                  \
      (handle, size, out), 67, 0)

#define KVL_BASE_EXPORTS(X)                                                                        \
    KVL_BASE_EXPORTS_0_20(X) KVL_BASE_EXPORTS_21_26(X) KVL_BASE_EXPORTS_27_73(X)

#define KVL_BASE_EXPORT_COUNT 74

/* The exports. */
#define KVL_DECLARE_BASE_EXPORT(slot, name, parameters, arguments, serial, gate)                   \
    KVL_EXPORT kvlResult KVL_STDCALL name parameters;
KVL_BASE_EXPORTS(KVL_DECLARE_BASE_EXPORT)
#undef KVL_DECLARE_BASE_EXPORT

/* The function table: the version word, the 74 exports in slot order, then a
 * null pointer. */
#define KVL_BASE_API_MEMBER(slot, name, parameters, arguments, serial, gate)                       \
    kvlResult(KVL_STDCALL *name) parameters;
typedef struct kvlBASE_API {
    uint32_t version; /* KVL_BASE_API_VERSION */
    KVL_BASE_EXPORTS(KVL_BASE_API_MEMBER)
    void *end; /* null */
} kvlBASE_API;
#undef KVL_BASE_API_MEMBER

KVL_EXPORT extern const kvlBASE_API g_kvlBaseAPI;

/* Names of a result's parts: the component of bits 24-30 ("client" to
 * "setup" for components 1 to 9) and the error number of bits 0-15; null for
 * a component or number without a name. */
KVL_EXPORT const char *KVL_STDCALL kvlComponentName(kvlResult result);
KVL_EXPORT const char *KVL_STDCALL kvlErrorName(kvlResult result);
/* Formats at most 255 characters and writes them to the debugger output (the
 * process's standard error). */
KVL_EXPORT void kvlDebugPrintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Message exchange with the camera, for service tools. */
typedef uint32_t(KVL_STDCALL *kvlReplyCallback)(void *reply, void *value, int32_t *finished);
typedef uint32_t(KVL_STDCALL *kvlKeepAliveCallback)(void *value);

#define KVL_MESSAGE_PARAMETERS                                                                     \
    uint32_t port, uint16_t command, const void *payload, uint32_t payloadLength,                  \
        uint32_t parameter, uint32_t expectedReply, uint32_t extra
KVL_EXPORT uint32_t KVL_STDCALL kvlNewMessageTxRx(KVL_MESSAGE_PARAMETERS,
                                                  kvlReplyCallback replyCallback, void *replyValue,
                                                  uint32_t replySize,
                                                  kvlKeepAliveCallback keepAlive,
                                                  void *keepAliveValue, uint32_t timeoutMs);
KVL_EXPORT uint32_t KVL_STDCALL kvlMessageTxAndRecieveData(KVL_MESSAGE_PARAMETERS,
                                                           kvlStream *stream,
                                                           kvlKeepAliveCallback keepAlive,
                                                           void *keepAliveValue,
                                                           uint32_t timeoutMs);
/* The serial exchanges themselves, whatever the connection. */
KVL_EXPORT uint32_t KVL_STDCALL RS232C_MessageTxRx(KVL_MESSAGE_PARAMETERS,
                                                   kvlReplyCallback replyCallback, void *replyValue,
                                                   uint32_t replySize,
                                                   kvlKeepAliveCallback keepAlive,
                                                   void *keepAliveValue, uint32_t timeoutMs);
KVL_EXPORT uint32_t KVL_STDCALL RS232C_MessageTxAndRecievedData(KVL_MESSAGE_PARAMETERS,
                                                                kvlStream *stream,
                                                                kvlKeepAliveCallback keepAlive,
                                                                void *keepAliveValue,
                                                                uint32_t timeoutMs);
KVL_EXPORT uint32_t KVL_STDCALL RS232C_SetWakeupCode(uint8_t code);
#undef KVL_MESSAGE_PARAMETERS
KVL_EXPORT uint32_t KVL_STDCALL kvlSuspend(uint32_t value);
KVL_EXPORT uint32_t KVL_STDCALL kvlFlashMessage(uint32_t value1, uint32_t value2, uint32_t value3);
KVL_EXPORT uint32_t KVL_STDCALL kvlSetWakeupCode(uint32_t code);
KVL_EXPORT uint32_t KVL_STDCALL kvlTestWakeupCode(uint32_t value1, uint32_t value2);

/* The message table: five exports in this order. */
typedef struct kvlFACTORYE_NEW_API {
    uint32_t(KVL_STDCALL *kvlNewMessageTxRx)(uint32_t, uint16_t, const void *, uint32_t, uint32_t,
                                             uint32_t, uint32_t, kvlReplyCallback, void *, uint32_t,
                                             kvlKeepAliveCallback, void *, uint32_t);
    uint32_t(KVL_STDCALL *kvlMessageTxAndRecieveData)(uint32_t, uint16_t, const void *, uint32_t,
                                                      uint32_t, uint32_t, uint32_t, kvlStream *,
                                                      kvlKeepAliveCallback, void *, uint32_t);
    uint32_t(KVL_STDCALL *kvlSuspend)(uint32_t);
    uint32_t(KVL_STDCALL *kvlFlashMessage)(uint32_t, uint32_t, uint32_t);
    uint32_t(KVL_STDCALL *kvlSetWakeupCode)(uint32_t);
} kvlFACTORYE_NEW_API;

KVL_EXPORT extern const kvlFACTORYE_NEW_API g_kvlNewFactryAPI;

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(CameraPortRecord) == 114, "CameraPortRecord is 114 bytes");
static_assert(offsetof(CameraPortRecord, deviceDescription) == 34, "description at 34");
static_assert(offsetof(CameraPortRecord, deviceName) == 66, "device name at 66");
static_assert(offsetof(CameraPortRecord, reserved) == 112, "last word at 112");
static_assert(sizeof(ModelDescription) == 68, "ModelDescription is 68 bytes");
static_assert(sizeof(kvlBASE_API) == offsetof(kvlBASE_API, end) + sizeof(void *),
              "the table ends with its null pointer");
#endif

#endif
