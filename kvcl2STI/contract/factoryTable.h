// The serial camera library's factory table, "g_kvlFactryAPI", and the
// records a message exchange shares with it: the message itself, the reply
// record the library's poll fills, and the data record and packets of an
// exchange that delivers data. The records are shared only with the serial
// library, in host byte order, packed; on 64-bit their pointers are 8 bytes
// wide in the same field order.
#ifndef KV_CAMERA_FACTORY_TABLE_H
#define KV_CAMERA_FACTORY_TABLE_H

#include "Kvcl2STI.h"

#include <cstddef>
#include <cstdint>

namespace kv::camera {

constexpr const char kFactoryTableName[] = "g_kvlFactryAPI";

// A message's 16-byte header; the payload follows it. In a reply the
// parameter holds the reply code.
struct MessageHeader {
    uint32_t code;
    uint32_t parameter;
    uint32_t totalLength;
    uint32_t extra;
};
constexpr uint32_t kMessageHeaderLength = 16;
static_assert(sizeof(MessageHeader) == kMessageHeaderLength);

// What the poll hands to a record's callback: a received message (or a data
// packet), the record's value and the finished flag the callback may set.
using SerialCallback = uint32_t(KVL_STDCALL *)(void *received, void *value, int32_t *finished);

#pragma pack(push, 1)
// The record one exchange polls with. The library sets dataFlowing while data
// arrives and done when the exchange has ended.
struct SerialReplyRecord {
    uint32_t reserved0;
    uint16_t command;
    uint32_t expectedReply;
    uint32_t extra;
    uint8_t dataFlowing;
    uint8_t done;
    uint32_t reserved16;
    SerialCallback callback;
    void *value;
};

// The record of an exchange that delivers data into a host stream.
struct SerialDataRecord {
    kvlStream *stream;
    uint32_t received;
    SerialReplyRecord reply;
};

// One data packet as the library hands it to the packet callback: a message
// header, then the packet's fields, then length data bytes.
struct SerialDataPacket {
    MessageHeader header;
    uint32_t status;
    uint32_t total;
    uint32_t offset;
    uint32_t length;
    uint32_t last;
};
#pragma pack(pop)

static_assert(offsetof(SerialReplyRecord, command) == 4);
static_assert(offsetof(SerialReplyRecord, expectedReply) == 6);
static_assert(offsetof(SerialReplyRecord, extra) == 10);
static_assert(offsetof(SerialReplyRecord, dataFlowing) == 14);
static_assert(offsetof(SerialReplyRecord, done) == 15);
static_assert(offsetof(SerialReplyRecord, callback) == 20);
static_assert(sizeof(SerialReplyRecord) == 20 + 2 * sizeof(void *));
static_assert(offsetof(SerialDataRecord, reply) == sizeof(void *) + 4);
static_assert(sizeof(SerialDataPacket) == 36);

// The factory table: the exchange uses its poll (0), send (4) and wake-up (6)
// slots; the others are the library's own.
struct FactoryApi {
    uint32_t(KVL_STDCALL *poll)(uint32_t port, SerialReplyRecord *record, uint32_t waitMs);
    void *slot1;
    void *slot2;
    void *slot3;
    uint32_t(KVL_STDCALL *send)(uint32_t port, const MessageHeader *message);
    void *slot5;
    void(KVL_STDCALL *wakeUp)(uint8_t code);
};
static_assert(offsetof(FactoryApi, send) == 4 * sizeof(void *));
static_assert(offsetof(FactoryApi, wakeUp) == 6 * sizeof(void *));

} // namespace kv::camera

#endif
