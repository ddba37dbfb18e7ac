#include "exports/eventListener.h"

#include "exports/connectionLock.h"
#include "exports/moduleState.h"
#include "exports/waitLimits.h"
#include "platform/kvNamedObjects.h"
#include "platform/kvWindowMessage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace kv::camera {

namespace {

constexpr const char kMemoryPrefix[] = "EventDatafromUSDtoKVL2STI ";
constexpr const char kFromDriverPrefix[] = "NotifyEventFromUSDToKVL2STI ";
constexpr const char kToDriverPrefix[] = "NotifyEventFromKVL2STIToUSD ";
constexpr const char kSharedTableName[] = "SharedMemoryUSD_KVL2STI";

// The access rights of the three objects, kept while the module is loaded.
kvPlatform::SecurityHolder securityHolders[3];

// Words of the shared memory are written by the driver too: read and written
// by copy at their offsets.
uint32_t wordAt(const uint8_t *block, size_t offset) {
    uint32_t word;
    std::memcpy(&word, block + offset, sizeof word);
    return word;
}

void setWord(uint8_t *block, size_t offset, uint32_t word) {
    std::memcpy(block + offset, &word, sizeof word);
}

std::string objectName(const char *prefix, const char *modelName, const char *portName) {
    std::string name = std::string(prefix) + modelName + portName;
    std::replace(name.begin(), name.end(), '\\', ' ');
    if (name.size() > kvPlatform::kObjectNameLimit) name.resize(kvPlatform::kObjectNameLimit);
    return name;
}

struct Listener {
    Listener() = default;
    // However the listener goes, its thread is told to stop first: it ends
    // within one wait step (or once the event in hand is answered).
    ~Listener() { stop(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    void stop() {
        stopping = true;
        thread.join();
    }

    ListenerVariant variant = ListenerVariant::PerDevice;
    std::string portName;
    std::unique_ptr<kvPlatform::NamedMapping> memory;
    std::unique_ptr<kvPlatform::NamedEvent> fromDriver, toDriver;
    std::atomic<bool> stopping{false};
    // Set when the camera ended the connection and the thread closed the
    // objects itself.
    std::atomic<bool> ended{false};
    kvPlatform::Thread thread;
};

// The running listener; started and stopped under the connection lock only
// (a change). A plain pointer, so the runtime's clean-up at exit never
// destroys it: the unload hook stops it.
Listener *listener = nullptr;

// The slot of the port in the table, or null. The slot's name is the
// driver's: compared within its 256 bytes.
uint8_t *slotOf(uint8_t *table, const std::string &portName) {
    if (portName.empty()) return nullptr;
    for (size_t index = 0; index < notifySlot::kCount; ++index) {
        uint8_t *slot = table + index * notifySlot::kBytes;
        const char *name = reinterpret_cast<const char *>(slot + notifySlot::kPortName);
        const size_t length = strnlen(name, notifySlot::kPortNameBytes);
        if (length == portName.size() && std::memcmp(name, portName.data(), length) == 0)
            return slot;
    }
    return nullptr;
}

// Sets a word of the listener's own place in the shared memory: the block's
// active word, or its slot's registered word.
void markListening(Listener &self, uint32_t value) {
    if (self.memory == nullptr) return;
    auto *view = static_cast<uint8_t *>(self.memory->map());
    if (view == nullptr) return;
    if (self.variant == ListenerVariant::PerDevice) {
        setWord(view, notifyBlock::kActive, value);
    } else if (uint8_t *slot = slotOf(view, self.portName)) {
        setWord(slot, notifySlot::kRegistered, value);
    }
    self.memory->unmap(view);
}

// Waits for the driver's event in steps, so that a stop is seen; false when
// the listener is to stop.
bool awaitEvent(Listener &self) {
    while (!self.stopping.load()) {
        if (self.fromDriver->wait(waitLimits().pollStepMs)) return !self.stopping.load();
    }
    return false;
}

// Takes one event from the shared memory, answers it, and gives back its
// code (0 when there was none for this listener). The event is handed on
// while the listener uses the connection; a change of the connection that
// stops the listener meanwhile leaves the event unanswered.
uint32_t takeEvent(Listener &self) {
    const ConnectionHold hold(self.stopping);
    if (hold.refused()) return 0;
    auto *view = static_cast<uint8_t *>(self.memory->map());
    if (view == nullptr) return 0; // the event is dropped: no reply, no answer
    uint8_t *place = view;
    size_t codeAt = notifyBlock::kCode, sizeAt = notifyBlock::kSize, dataAt = notifyBlock::kData;
    if (self.variant == ListenerVariant::SharedTable) {
        place = slotOf(view, self.portName);
        // A wake-up for another port's slot leaves everything as it is.
        if (place == nullptr || wordAt(place, notifySlot::kPending) == 0) {
            self.memory->unmap(view);
            return 0;
        }
        setWord(place, notifySlot::kPending, 0);
        codeAt = notifySlot::kCode, sizeAt = notifySlot::kSize, dataAt = notifySlot::kData;
    }
    uint8_t data[kEventDataBytes] = {};
    const uint32_t code = wordAt(place, codeAt);
    const uint32_t size = std::min(wordAt(place, sizeAt), kEventDataBytes);
    std::memcpy(data, place + dataAt, size);
    if (self.variant == ListenerVariant::SharedTable) setWord(place, notifySlot::kTaken, 1);
    const uint32_t reply = deliverEvent(code, data, size, moduleState().hostUser.load());
    setWord(place, codeAt, reply);
    self.memory->unmap(view);
    self.toDriver->signal();
    return code;
}

void listen(void *argument) {
    Listener &self = *static_cast<Listener *>(argument);
    markListening(self, 1);
    for (;;) {
        if (!awaitEvent(self)) return;
        if (isClosingEvent(takeEvent(self))) break;
    }
    // The camera ended the connection: the close that follows sends nothing.
    moduleState().closedFlag = 1;
    markListening(self, 0);
    self.fromDriver.reset();
    self.toDriver.reset();
    self.memory.reset();
    self.ended = true;
}

} // namespace

ListenerNames listenerNames(ListenerVariant variant, const char *modelName, const char *portName) {
    if (variant == ListenerVariant::SharedTable)
        return {kSharedTableName, objectName(kFromDriverPrefix, "", ""),
                objectName(kToDriverPrefix, "", "")};
    return {objectName(kMemoryPrefix, modelName, portName),
            objectName(kFromDriverPrefix, modelName, portName),
            objectName(kToDriverPrefix, modelName, portName)};
}

uint32_t deliverEvent(uint32_t code, const void *data, uint32_t size, uintptr_t user) {
    ModuleState &state = moduleState();
    const kvPlatform::WindowHandle window = state.settingsWindow.load();
    const uint32_t message = state.notificationMessage.load();
    if (window != 0 && message != 0) {
        // The data's first word: its bytes that are there, the rest zero.
        uint32_t firstWord = 0;
        if (data != nullptr)
            std::memcpy(&firstWord, data, std::min<uint32_t>(size, sizeof firstWord));
        (void)kvPlatform::sendWindowMessage(window, message, firstWord, code);
    }
    const NotificationCallback host = state.hostCallback.load();
    return host != nullptr ? host(code, data, size, user) : 0;
}

bool startListener(ListenerVariant variant, const char *portName) {
    stopListener();
    auto fresh = std::make_unique<Listener>();
    fresh->variant = variant;
    fresh->portName = portName != nullptr ? portName : "";
    const ListenerNames names =
        listenerNames(variant, moduleState().modelName, fresh->portName.c_str());
    const auto security = [](int index) {
        kvPlatform::SecurityHolder &holder = securityHolders[index];
        return holder.build() ? &holder : nullptr;
    };
    const uint32_t bytes =
        variant == ListenerVariant::PerDevice ? notifyBlock::kBytes : notifySlot::kTableBytes;
    fresh->memory = kvPlatform::NamedMapping::create(names.memory.c_str(), bytes, security(0));
    if (fresh->memory == nullptr) return false;
    fresh->fromDriver =
        kvPlatform::NamedEvent::create(names.fromDriver.c_str(), false, security(1));
    fresh->toDriver = kvPlatform::NamedEvent::create(names.toDriver.c_str(), false, security(2));
    if (fresh->fromDriver == nullptr || fresh->toDriver == nullptr) return false;
    Listener *running = fresh.get();
    if (!running->thread.start(listen, running)) return false;
    listener = fresh.release();
    return true;
}

void stopListener() {
    if (listener == nullptr) return;
    listener->stop();
    // The objects are still open when the listener was stopped, not ended by
    // the camera.
    markListening(*listener, 0);
    delete listener;
    listener = nullptr;
}

bool listenerRunning() { return listener != nullptr && !listener->ended.load(); }

bool listenerHeld() { return listener != nullptr; }

} // namespace kv::camera
