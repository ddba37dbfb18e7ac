// The message exchange exports and their table g_kvlNewFactryAPI: a serial
// connection exchanges through the serial library (the RS232C_ exports), any
// other through the still-image device. Suspend, the flash message and the
// wake-up test do nothing.
#include "Kvcl2STI.h"
#include "exports/exportFrame.h"
#include "exports/messageExchange.h"
#include "exports/stiContext.h"

using namespace kv::camera;

extern "C" {

// Always takes the serial path, whatever port kind is open. The unnamed parameter is the reply
// size kvlNewMessageTxRx passes on: serialMessage takes none, so the value has no effect here.
KVL_EXPORT uint32_t KVL_STDCALL RS232C_MessageTxRx(uint32_t port, uint16_t command,
                                                   const void *payload, uint32_t payloadLength,
                                                   uint32_t parameter, uint32_t expectedReply,
                                                   uint32_t extra, kvlReplyCallback replyCallback,
                                                   void *replyValue, uint32_t,
                                                   kvlKeepAliveCallback keepAlive,
                                                   void *keepAliveValue, uint32_t timeoutMs) {
    // When kvlNewMessageTxRx forwards here, that export is already inside its own guarded call, so
    // Use access is asked for twice on one thread. Asking for Change here would make a reader of
    // the state wait for a writer's turn while still reading.
    return guarded(ConnectionAccess::Use, [&] {
        return serialMessage(
            {port, command, payload, payloadLength, parameter, expectedReply, extra}, replyCallback,
            replyValue, {keepAlive, keepAliveValue, timeoutMs});
    });
}

// The braces fill MessageRequest and KeepAlive by position, so the argument order must follow the
// order of their fields.
KVL_EXPORT uint32_t KVL_STDCALL RS232C_MessageTxAndRecievedData(
    uint32_t port, uint16_t command, const void *payload, uint32_t payloadLength,
    uint32_t parameter, uint32_t expectedReply, uint32_t extra, kvlStream *stream,
    kvlKeepAliveCallback keepAlive, void *keepAliveValue, uint32_t timeoutMs) {
    return guarded(ConnectionAccess::Use, [&] {
        return serialMessageData(
            {port, command, payload, payloadLength, parameter, expectedReply, extra}, stream,
            {keepAlive, keepAliveValue, timeoutMs});
    });
}

// Does not look at the port kind, and returns the serial library's result, which kvlSetWakeupCode
// throws away.
KVL_EXPORT uint32_t KVL_STDCALL RS232C_SetWakeupCode(uint8_t code) {
    return guarded(ConnectionAccess::Use, [&] { return serialWakeupCode(code); });
}

// Only the serial branch uses the keep-alive callback, its value and the time-out; only the
// still-image branch uses replySize. A host therefore gets no keep-alive calls over a still-image
// connection.
KVL_EXPORT uint32_t KVL_STDCALL kvlNewMessageTxRx(uint32_t port, uint16_t command,
                                                  const void *payload, uint32_t payloadLength,
                                                  uint32_t parameter, uint32_t expectedReply,
                                                  uint32_t extra, kvlReplyCallback replyCallback,
                                                  void *replyValue, uint32_t replySize,
                                                  kvlKeepAliveCallback keepAlive,
                                                  void *keepAliveValue, uint32_t timeoutMs) {
    return guarded(ConnectionAccess::Use, [&] {
        // The port kind is read under the same Use access as the exchange, so an open or close
        // cannot change the connection between the choice and the message. PortKind::None is not
        // refused here: it takes the still-image branch.
        if (moduleState().portKind == PortKind::Serial)
            return RS232C_MessageTxRx(port, command, payload, payloadLength, parameter,
                                      expectedReply, extra, replyCallback, replyValue, replySize,
                                      keepAlive, keepAliveValue, timeoutMs);
        return stillImageMessage(
            deviceLink(), {port, command, payload, payloadLength, parameter, expectedReply, extra},
            replyCallback, replyValue, replySize);
    });
}

// Chooses like kvlNewMessageTxRx, but the answer goes into the host's stream, so there is neither
// a reply callback nor a reply size to pass.
KVL_EXPORT uint32_t KVL_STDCALL kvlMessageTxAndRecieveData(
    uint32_t port, uint16_t command, const void *payload, uint32_t payloadLength,
    uint32_t parameter, uint32_t expectedReply, uint32_t extra, kvlStream *stream,
    kvlKeepAliveCallback keepAlive, void *keepAliveValue, uint32_t timeoutMs) {
    return guarded(ConnectionAccess::Use, [&] {
        if (moduleState().portKind == PortKind::Serial)
            return RS232C_MessageTxAndRecievedData(port, command, payload, payloadLength, parameter,
                                                   expectedReply, extra, stream, keepAlive,
                                                   keepAliveValue, timeoutMs);
        return stillImageMessageData(
            deviceLink(), {port, command, payload, payloadLength, parameter, expectedReply, extra},
            stream);
    });
}

KVL_EXPORT uint32_t KVL_STDCALL kvlSuspend(uint32_t) { return 0; }

KVL_EXPORT uint32_t KVL_STDCALL kvlFlashMessage(uint32_t, uint32_t, uint32_t) { return 0; }

// The low byte goes to the serial library; the answer is 0 either way.
KVL_EXPORT uint32_t KVL_STDCALL kvlSetWakeupCode(uint32_t code) {
    (void)RS232C_SetWakeupCode(static_cast<uint8_t>(code & 0xFFu));
    // A code of 0x0141 reaches the serial library as 0x41. A failure there stays unseen by the
    // host.
    return 0;
}

KVL_EXPORT uint32_t KVL_STDCALL kvlTestWakeupCode(uint32_t, uint32_t) { return 0; }

// The entries are placed by position and must keep the order of the structure's fields. Without
// extern, a const object at namespace scope would have internal linkage in C++ and could not be
// exported.
KVL_EXPORT extern const kvlFACTORYE_NEW_API g_kvlNewFactryAPI = {
    kvlNewMessageTxRx, kvlMessageTxAndRecieveData, kvlSuspend, kvlFlashMessage, kvlSetWakeupCode};

} // extern "C"
