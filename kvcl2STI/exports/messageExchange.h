// Message exchange with the camera for service tools: a message sent and
// the camera's reply message handed to the host, or a message sent and the
// data the camera answers with written into a host stream. Over a serial
// port the exchange runs through the serial library's factory table, polled
// in steps with a keep-alive callback and a time-out; over the still-image
// device it is one message command, or one message-data command followed by
// the data's raw reads.
#ifndef KV_CAMERA_MESSAGE_EXCHANGE_H
#define KV_CAMERA_MESSAGE_EXCHANGE_H

#include "Kvcl2STI.h"
#include "transport/deviceTransport.h"

namespace kv::camera {

// What every exchange sends: the message's command, payload, parameter and
// extra word, the reply code the answer must carry, and the serial port.
struct MessageRequest {
    uint32_t port;
    uint16_t command;
    const void *payload;
    uint32_t payloadLength;
    uint32_t parameter;
    uint32_t expectedReply;
    uint32_t extra;
};

// How the host follows a serial exchange: its keep-alive callback (may be
// null; a non-zero result ends the exchange with it), its value, and the
// time-out of the whole exchange.
struct KeepAlive {
    kvlKeepAliveCallback callback;
    void *value;
    uint32_t timeoutMs;
};

// The reply of a serial exchange goes to the host's reply callback, which
// the serial library calls for a reply of the expected code.
kvlResult serialMessage(const MessageRequest &request, kvlReplyCallback replyCallback,
                        void *replyValue, const KeepAlive &keepAlive);

// The data of a serial exchange goes into the stream, in the packets' order,
// with progress reports as the stream's progress mode asks.
kvlResult serialMessageData(const MessageRequest &request, kvlStream *stream,
                            const KeepAlive &keepAlive);

// Hands the wake-up code to the serial library, loading it first.
kvlResult serialWakeupCode(uint8_t code);

// One message command; a reply of the expected code (replySize bytes after
// its header) goes to the reply callback, whose result is the result.
kvlResult stillImageMessage(const DeviceLink &link, const MessageRequest &request,
                            kvlReplyCallback replyCallback, void *replyValue, uint32_t replySize);

// One message-data command; the data it announces is read in chunks into the
// stream. The stream is closed and the device unlocked on every path after
// the command.
kvlResult stillImageMessageData(const DeviceLink &link, const MessageRequest &request,
                                kvlStream *stream);

} // namespace kv::camera

#endif
