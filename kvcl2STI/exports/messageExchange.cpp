#include "exports/messageExchange.h"

#include "exports/waitLimits.h"
#include "platform/kvThread.h"
#include "serial/serialLibrary.h"
#include "status/results.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv::camera {

namespace {

// The serial exchange's results carry the serial component.
constexpr kvlResult kSerialBase = KVL_MAKE_RESULT(KVL_COMPONENT_LLSDK, 0);
constexpr kvlResult kSerialNoMemory = kSerialBase | MEM_ALLOC_FAILED;
// The library or its factory table is missing, or the exchange timed out.
constexpr kvlResult kSerialFailed = kSerialBase | DEVICE_INTERNAL_ERROR;
constexpr kvlResult kSerialBadPointer = kSerialBase | INVALID_POINTER;

constexpr kvlResult kBadPointer = resultOf(INVALID_POINTER);
// The camera announced no message data.
constexpr kvlResult kNoMessageData = resultOf(STREAM_IO_ERROR);
// The stream lacks a callback the data transfer needs.
constexpr kvlResult kStreamIncomplete = 0x0A0000ABu;

// A stream of this progress mode takes no reports.
constexpr uint16_t kProgressNone = 1;

// The still-image data arrives in chunks of this size.
constexpr uint32_t kMessageDataChunk = 3072;

struct BlockFree {
    void operator()(void *block) const { (void)kvlFree(block); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// A zero-filled block; null when it cannot be had or its size does not fit
// 32 bits.
Block allocateZeroed(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return Block(static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(size))));
}

// The message to send: its header, then a copy of the payload.
Block buildMessage(const MessageRequest &request) {
    const uint64_t total = uint64_t{kMessageHeaderLength} + request.payloadLength;
    Block message = allocateZeroed(total);
    if (message == nullptr) return nullptr;
    const MessageHeader header{request.command, request.parameter, static_cast<uint32_t>(total),
                               request.extra};
    std::memcpy(message.get(), &header, sizeof header);
    if (request.payloadLength != 0)
        std::memcpy(message.get() + kMessageHeaderLength, request.payload, request.payloadLength);
    return message;
}

bool payloadMissing(const MessageRequest &request) {
    return request.payload == nullptr && request.payloadLength != 0;
}

const MessageHeader *headerOf(const Block &message) {
    return reinterpret_cast<const MessageHeader *>(message.get());
}

// The record an exchange polls with, for its command and expected reply.
SerialReplyRecord replyRecord(const MessageRequest &request, SerialCallback callback, void *value) {
    SerialReplyRecord record{};
    record.command = request.command;
    record.expectedReply = request.expectedReply;
    record.extra = request.extra;
    record.callback = callback;
    record.value = value;
    return record;
}

// Sends the message and polls until the library marks the exchange done,
// the keep-alive callback answers non-zero or the time-out passes. While
// data flows the keep-alive callback is held back (withData). The result is
// the send's failure, the keep-alive's answer, the time-out, or the last
// poll's result.
kvlResult exchange(const FactoryApi &api, const MessageRequest &request, SerialReplyRecord &record,
                   const KeepAlive &keepAlive, bool withData) {
    if (api.send == nullptr || api.poll == nullptr) return kSerialFailed;
    const Block message = buildMessage(request);
    if (message == nullptr) return kSerialNoMemory;
    if (const kvlResult sent = api.send(request.port, headerOf(message)); sent != 0) return sent;

    const uint32_t step = waitLimits().pollStepMs;
    // A monotonic clock, so neither the time-out nor the keep-alive wraps.
    const uint64_t start = kvPlatform::monotonicMilliseconds();
    uint64_t lastKeepAlive = start;
    kvlResult result = 0;
    for (;;) {
        const uint64_t now = kvPlatform::monotonicMilliseconds();
        if (now - start > keepAlive.timeoutMs) {
            result = kSerialFailed;
            break;
        }
        if (keepAlive.callback != nullptr && now - lastKeepAlive > step) {
            if (const kvlResult answer = keepAlive.callback(keepAlive.value); answer != 0) {
                result = answer;
                break;
            }
            lastKeepAlive = kvPlatform::monotonicMilliseconds();
        }
        if (withData && record.dataFlowing != 0)
            lastKeepAlive = kvPlatform::monotonicMilliseconds();
        result = api.poll(request.port, &record, step);
        if (record.done != 0) break;
    }
    return result;
}

// A data exchange's record with what the kit keeps beside it: whether the
// stream is open, and the first stream error, which ends the exchange.
struct DataExchange {
    SerialDataRecord record;
    bool opened = false;
    kvlResult streamError = 0;
};

void closeStream(DataExchange &x, int32_t *err) {
    x.opened = false;
    kvlStreamClose(x.record.stream, err);
}

// A stream error finishes the exchange with the error: the stream is closed
// when it is open, and the error is kept for the exchange's result.
uint32_t streamFailed(DataExchange &x, int32_t error, int32_t *finished) {
    if (x.opened) {
        int32_t ignored = 0;
        closeStream(x, &ignored);
    }
    x.streamError = static_cast<kvlResult>(error);
    *finished = 1;
    return x.streamError;
}

uint16_t packetPercent(const SerialDataPacket &packet, bool nested) {
    uint64_t p = 100;
    if (packet.total != 0) p = (uint64_t{packet.offset} + packet.length) * 100u / packet.total;
    if (nested && p == 0) p = 1;
    if (nested && p == 100) p = 99;
    return static_cast<uint16_t>(p);
}

// What the serial library calls with each data packet of the exchange.
uint32_t KVL_STDCALL onPacket(void *received, void *value, int32_t *finished) {
    // The record is the first member of the exchange the value points into.
    DataExchange &x = *reinterpret_cast<DataExchange *>(value);
    // A message too short to hold a packet's fields (a reply, say) is not
    // taken: its length is all the library hands over.
    MessageHeader header;
    std::memcpy(&header, received, sizeof header);
    if (header.totalLength < sizeof(SerialDataPacket)) return 0;
    SerialDataPacket packet;
    std::memcpy(&packet, received, sizeof packet);
    kvlStream *stream = x.record.stream;
    const bool nested = stream->nested != 0;

    // A failed exchange ends with the library's status, kept like a stream
    // error so that it is the result whatever the poll answers.
    if (packet.status != 0) return streamFailed(x, static_cast<int32_t>(packet.status), finished);
    // A packet out of order, or one whose data runs past the transfer or past
    // the packet itself, is not taken.
    if (packet.offset != x.record.received ||
        uint64_t{packet.offset} + packet.length > packet.total ||
        uint64_t{sizeof packet} + packet.length > packet.header.totalLength)
        return 0;

    int32_t err = 0;
    if (!x.opened) {
        if (stream->progressMode == KVL_PROGRESS_STEPS && !nested) {
            kvlStreamProgress(stream, 0, &err);
            if (err != 0) return streamFailed(x, err, finished);
        }
        kvlStreamOpen(stream, KVL_OPEN_CREATE, &err);
        if (err != 0) return streamFailed(x, err, finished);
        x.opened = true;
    }
    x.record.received += packet.length;
    if (packet.length != 0) {
        kvlStreamWriteAll(stream, static_cast<const uint8_t *>(received) + sizeof packet,
                          packet.length, static_cast<int32_t>(kSerialBase), &err);
        if (err != 0) return streamFailed(x, err, finished);
    }
    if (stream->progressMode == KVL_PROGRESS_STEPS) {
        kvlStreamProgress(stream, packetPercent(packet, nested), &err);
        if (err != 0) return streamFailed(x, err, finished);
    }
    if (packet.last == 0) {
        *finished = 0;
        return 0;
    }
    if (stream->progressMode == KVL_PROGRESS_END && !nested) {
        kvlStreamProgress(stream, 100, &err);
        if (err != 0) return streamFailed(x, err, finished);
    }
    closeStream(x, &err);
    *finished = 1;
    if (err != 0) {
        x.streamError = static_cast<kvlResult>(err);
        return x.streamError;
    }
    return 0;
}

// Percent of size done, rounded to the nearest whole number.
uint16_t roundedPercent(uint32_t done, uint32_t size) {
    return static_cast<uint16_t>((uint64_t{done} * 200u + size) / (2u * uint64_t{size}));
}

// The first error of a run.
void noteFirst(kvlResult &first, kvlResult result) {
    if (first == 0) first = result;
}

// Reads size bytes of message data from the device into the open stream.
kvlResult readMessageData(const DeviceLink &link, kvlStream *stream, uint32_t size) {
    const Block buffer = allocateZeroed(kMessageDataChunk);
    if (buffer == nullptr) return kNoMemory;
    int32_t err = 0;
    for (uint32_t done = 0; done < size;) {
        const uint32_t n = std::min(size - done, kMessageDataChunk);
        if (const kvlResult read = readRaw(link, buffer.get(), kMessageDataChunk, n); read != 0)
            return read;
        uint32_t taken = n;
        err = 0;
        stream->Write(stream->context, buffer.get(), &taken, &err);
        if (err != 0) return static_cast<kvlResult>(err);
        if (taken != n) return kStreamWriteError;
        if (stream->progressMode == KVL_PROGRESS_STEPS) {
            kvlStreamProgress(stream, roundedPercent(done, size), &err);
            if (err != 0) return static_cast<kvlResult>(err);
        }
        done += n;
    }
    if (stream->progressMode == KVL_PROGRESS_STEPS || stream->progressMode == KVL_PROGRESS_END) {
        kvlStreamProgress(stream, 100, &err);
        if (err != 0) return static_cast<kvlResult>(err);
    }
    return 0;
}

} // namespace

kvlResult serialMessage(const MessageRequest &request, kvlReplyCallback replyCallback,
                        void *replyValue, const KeepAlive &keepAlive) {
    const FactoryApi *api = loadFactoryTable();
    if (api == nullptr) return kSerialFailed;
    if (payloadMissing(request)) return kSerialBadPointer;
    SerialReplyRecord record = replyRecord(request, replyCallback, replyValue);
    return exchange(*api, request, record, keepAlive, false);
}

kvlResult serialMessageData(const MessageRequest &request, kvlStream *stream,
                            const KeepAlive &keepAlive) {
    const FactoryApi *api = loadFactoryTable();
    if (api == nullptr) return kSerialFailed;
    if (payloadMissing(request) || stream == nullptr || stream->Write == nullptr)
        return kSerialBadPointer;
    std::unique_ptr<DataExchange> x(new (std::nothrow) DataExchange);
    if (x == nullptr) return kSerialNoMemory;
    x->record.stream = stream;
    x->record.received = 0;
    x->record.reply = replyRecord(request, onPacket, &x->record);
    kvlResult result = exchange(*api, request, x->record.reply, keepAlive, true);
    // An exchange that ended before its last packet leaves no stream open.
    if (x->opened) {
        int32_t ignored = 0;
        closeStream(*x, &ignored);
    }
    return x->streamError != 0 ? x->streamError : result;
}

kvlResult serialWakeupCode(uint8_t code) {
    const FactoryApi *api = loadFactoryTable();
    if (api == nullptr || api->wakeUp == nullptr) return kSerialFailed;
    api->wakeUp(code);
    return 0;
}

kvlResult stillImageMessage(const DeviceLink &link, const MessageRequest &request,
                            kvlReplyCallback replyCallback, void *replyValue, uint32_t replySize) {
    if (payloadMissing(request)) return kBadPointer;
    const Block message = buildMessage(request);
    const uint64_t replyLength = uint64_t{replySize} + kMessageHeaderLength;
    Block reply = message != nullptr ? allocateZeroed(replyLength) : nullptr;
    if (reply == nullptr) return kNoMemory;
    const uint32_t length = static_cast<uint32_t>(replyLength);
    if (const kvlResult sent = sendCommand(
            link, usdCommand(KVUSD_MESSAGE, headerOf(message)->totalLength, message.get()),
            reply.get(), length, UsdLockMode::LockAndUnlock);
        sent != 0)
        return sent;

    MessageHeader header;
    std::memcpy(&header, reply.get(), sizeof header);
    if (header.parameter != request.expectedReply || replyCallback == nullptr) return 0;
    // The host reads the reply as far as its length says: never past the
    // buffer.
    if (header.totalLength > length) {
        header.totalLength = length;
        std::memcpy(reply.get(), &header, sizeof header);
    }
    int32_t finished = 0;
    return replyCallback(reply.get(), replyValue, &finished);
}

kvlResult stillImageMessageData(const DeviceLink &link, const MessageRequest &request,
                                kvlStream *stream) {
    if (stream == nullptr || stream->Open == nullptr || stream->Close == nullptr ||
        stream->Write == nullptr ||
        (stream->progressMode != kProgressNone && stream->Progress == nullptr))
        return kStreamIncomplete;
    if (payloadMissing(request)) return kBadPointer;
    const Block message = buildMessage(request);
    if (message == nullptr) return kNoMemory;
    // The device stays locked when the reply announces data, and is given
    // back on every path.
    TransferLock lock(link);
    if (const kvlResult locked = lock.take(); locked != 0) return locked;
    uint32_t size = 0;
    if (const kvlResult sent = sendCommand(
            link, usdCommand(KVUSD_MESSAGE_DATA, headerOf(message)->totalLength, message.get()),
            &size, sizeof size, UsdLockMode::None);
        sent != 0)
        return sent;
    if (size == 0) {
        const kvlResult unlocked = lock.giveBack();
        return unlocked != 0 ? unlocked : kNoMessageData;
    }

    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_CREATE, &err);
    // A stream that did not open is not closed.
    if (err != 0) return static_cast<kvlResult>(err);
    kvlResult first = readMessageData(link, stream, size);
    kvlStreamClose(stream, &err);
    noteFirst(first, static_cast<kvlResult>(err));
    noteFirst(first, lock.giveBack());
    return first;
}

} // namespace kv::camera
