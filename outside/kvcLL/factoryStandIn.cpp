// The serial library stand-in's factory table, "g_kvlFactryAPI": send keeps
// the message and starts the scripted exchange, poll hands the exchange's
// next reply or packet to the record's callback (or waits out its wait when
// the camera is silent), wake-up keeps its code.
#include "contract/factoryTable.h"
#include "simLLFactory.h"

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using kv::camera::FactoryApi;
using kv::camera::kMessageHeaderLength;
using kv::camera::MessageHeader;
using kv::camera::SerialDataPacket;
using kv::camera::SerialReplyRecord;

// The table plays a scripted camera exchange to whoever calls its slots. The queue functions
// collect replies and packets in a scripted list, a successful send turns that list into the
// active exchange, and each poll takes one item off its front. Items therefore have to be queued
// before the send they answer; those queued later wait for the next send. The script, the sent
// message and the counters live in one Factory object, while the table itself can lose and regain
// slots.
extern "C" KVL_EXPORT FactoryApi g_kvlFactryAPI;

namespace {

// One step of an exchange. The bytes are the whole message, header included, so they are never
// empty for a queued item; replyCode counts only for replies, as poll does not look at it for
// packets.
struct Item {
    bool packet;
    uint32_t replyCode;
    std::vector<uint8_t> bytes;
};

struct Factory {
    std::mutex mutex;
    std::deque<Item> scripted;
    std::deque<Item> active;
    std::vector<uint8_t> sent;
    kvlResult sendResult = 0;
    uint32_t sends = 0, polls = 0, lastWait = 0, lastPort = 0;
    // Wider than the uint8_t code it keeps, so that -1 can mean no wake-up yet and differ from the
    // codes 0 to 255.
    int32_t wakeupCode = -1;
};

Factory &factory() {
    static Factory instance;
    return instance;
}

uint32_t KVL_STDCALL poll(uint32_t port, SerialReplyRecord *record, uint32_t waitMs) {
    Factory &f = factory();
    Item item;
    {
        std::lock_guard<std::mutex> hold(f.mutex);
        ++f.polls;
        f.lastWait = waitMs;
        f.lastPort = port;
        if (!f.active.empty()) {
            item = std::move(f.active.front());
            f.active.pop_front();
        } else {
            item.bytes.clear();
        }
    }
    // Empty bytes mean that no item was taken. This test has to come first, because packet and
    // replyCode are not set in that case.
    if (item.bytes.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return 0;
    }
    // The item has already left the queue, so a reply with an unexpected code is dropped, and the
    // poll answers 0 at once without waiting or calling back.
    if (!item.packet && item.replyCode != record->expectedReply) return 0;
    // A reply ends the exchange unless the callback clears finished; a packet leaves it open until
    // the callback sets it. The callback runs without the lock, so it may call send or poll
    // itself.
    int32_t finished = item.packet ? 0 : 1;
    if (item.packet) record->dataFlowing = 1;
    const uint32_t result = record->callback(item.bytes.data(), record->value, &finished);
    if (finished != 0) {
        record->dataFlowing = 0;
        record->done = 1;
    }
    return result;
}

uint32_t KVL_STDCALL send(uint32_t, const MessageHeader *message) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    ++f.sends;
    // A scripted failure is counted but keeps the queued items and the last sent message, so a
    // later successful send can still start that exchange.
    if (f.sendResult != 0) return f.sendResult;
    const auto *bytes = reinterpret_cast<const uint8_t *>(message);
    // The length comes from the message's own header, so the payload must follow the header
    // directly in memory.
    f.sent.assign(bytes, bytes + message->totalLength);
    // Whatever an earlier exchange had left is discarded here. The clear is needed because a
    // moved-from deque has no guaranteed content.
    f.active = std::move(f.scripted);
    f.scripted.clear();
    return 0;
}

void KVL_STDCALL wakeUp(uint8_t code) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    f.wakeupCode = code;
}

const FactoryApi kOriginal = {poll, nullptr, nullptr, nullptr, send, nullptr, wakeUp};

void append(std::vector<uint8_t> &bytes, const void *data, size_t length) {
    // Returning early lets a caller pass null data with length 0.
    if (length == 0) return;
    const auto *from = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), from, from + length);
}

} // namespace

// Mutable, so a test can take a slot away.
FactoryApi g_kvlFactryAPI = kOriginal;

extern "C" {

void simLLFactoryReset(void) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    f.scripted.clear();
    f.active.clear();
    f.sent.clear();
    f.sendResult = 0;
    f.sends = f.polls = f.lastWait = f.lastPort = 0;
    f.wakeupCode = -1;
    g_kvlFactryAPI = kOriginal;
}

void simLLFactorySetSendResult(kvlResult result) { factory().sendResult = result; }

void simLLFactorySetSlotPresent(int32_t slot, int32_t present) {
    if (slot < 0 || static_cast<size_t>(slot) >= sizeof(FactoryApi) / sizeof(void *)) return;
    const FactoryApi original = kOriginal;
    // Slots are counted in pointer sizes: with 8-byte pointers, slot 4, the send, starts at byte
    // 32. Restoring a slot that is null in kOriginal leaves it null.
    auto *at = reinterpret_cast<uint8_t *>(&g_kvlFactryAPI) + slot * sizeof(void *);
    if (present != 0)
        std::memcpy(at, reinterpret_cast<const uint8_t *>(&original) + slot * sizeof(void *),
                    sizeof(void *));
    else
        std::memset(at, 0, sizeof(void *));
}

void simLLFactoryQueueReply(uint32_t replyCode, uint32_t extra, const void *payload,
                            uint32_t length) {
    const MessageHeader header{0, replyCode, kMessageHeaderLength + length, extra};
    Item item{false, replyCode, {}};
    append(item.bytes, &header, sizeof header);
    append(item.bytes, payload, length);
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    f.scripted.push_back(std::move(item));
}

void simLLFactoryQueuePacket(uint32_t status, uint32_t total, uint32_t offset, const void *data,
                             uint32_t length, uint32_t last) {
    SerialDataPacket packet{};
    // The header's total covers the packet structure and its data, while the packet's own length
    // below counts the data alone.
    packet.header.totalLength = static_cast<uint32_t>(sizeof packet) + length;
    packet.status = status;
    packet.total = total;
    packet.offset = offset;
    packet.length = length;
    packet.last = last;
    Item item{true, 0, {}};
    append(item.bytes, &packet, sizeof packet);
    append(item.bytes, data, length);
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    f.scripted.push_back(std::move(item));
}

void simLLFactoryQueueRaw(int32_t packet, uint32_t replyCode, const void *bytes,
                          uint32_t length) {
    Item item{packet != 0, replyCode, {}};
    append(item.bytes, bytes, length);
    const size_t fixed = packet != 0 ? sizeof(SerialDataPacket) : sizeof(MessageHeader);
    // Short input is padded with zeros to the fixed structure, so a callback can read all of its
    // fields: 3 bytes queued as a reply grow to sizeof(MessageHeader). The real size then replaces
    // whatever the given bytes held as total length.
    if (item.bytes.size() < fixed) item.bytes.resize(fixed, 0);
    const auto total = static_cast<uint32_t>(item.bytes.size());
    std::memcpy(item.bytes.data() + offsetof(MessageHeader, totalLength), &total, sizeof total);
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    f.scripted.push_back(std::move(item));
}

// Answers the full length even when less is copied: a 40-byte message with capacity 16 copies 16
// bytes and returns 40. A null buffer just asks for the length.
uint32_t simLLFactorySent(void *buffer, uint32_t capacity) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    if (buffer != nullptr && !f.sent.empty())
        std::memcpy(buffer, f.sent.data(), std::min<size_t>(capacity, f.sent.size()));
    return static_cast<uint32_t>(f.sent.size());
}

void simLLFactoryCounts(uint32_t *sends, uint32_t *polls, uint32_t *lastWaitMs,
                        uint32_t *lastPort) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    if (sends != nullptr) *sends = f.sends;
    if (polls != nullptr) *polls = f.polls;
    if (lastWaitMs != nullptr) *lastWaitMs = f.lastWait;
    if (lastPort != nullptr) *lastPort = f.lastPort;
}

int32_t simLLFactoryWakeupCode(void) {
    Factory &f = factory();
    std::lock_guard<std::mutex> hold(f.mutex);
    return f.wakeupCode;
}

} // extern "C"
