// The serial camera library stand-in: its table "g_kvlSerialBaseAPI" holds
// one slot per serial slot of the base export table, each logging its
// position and argument words and answering a scripted result. The open slot
// keeps the callback and user value and writes a handle; the remote API slot
// writes a scripted word or raises a fault; the notification slot replaces the
// callback.
#include "contract/serialTable.h"
#include "simLL.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

using kv::camera::kSerialFirstSlot;
using kv::camera::kSerialSlotCount;
using kv::camera::SerialBaseApi;

extern "C" KVL_EXPORT SerialBaseApi g_kvlSerialBaseAPI;

namespace {

struct Call {
    int32_t position;
    std::vector<uint64_t> words;
};

struct Script {
    std::mutex mutex;
    std::vector<Call> calls;
    kvlResult results[kSerialSlotCount] = {};
    uint32_t handle = 1;
    uint32_t remoteApiWord = 0;
    bool remoteApiThrows = false;
    NotificationCallback callback = nullptr;
    uintptr_t user = 0;
};

Script &script() {
    static Script instance;
    return instance;
}

template <class T> uint64_t wordOf(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint64_t>(value);
}

template <class... Arguments> kvlResult logged(int32_t position, Arguments... arguments) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.calls.push_back({position, {wordOf(arguments)...}});
    return s.results[position];
}

// A slot's position, from where it sits in the table.
#define KV_POSITION(name)                                                                          \
    static_cast<int32_t>((offsetof(SerialBaseApi, name) - kSerialFirstSlot) / sizeof(void *))

#define KV_UNPAREN(...) __VA_ARGS__

// The open slot keeps the callback and user value and writes the handle.
void opened(kvlResult result, CameraPortRecord *, NotificationCallback callback, uintptr_t user,
            uint32_t *handle) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.callback = callback;
    s.user = user;
    if (result == 0 && handle != nullptr) *handle = s.handle;
}

void callbackReplaced(kvlResult, uint32_t, NotificationCallback callback, uintptr_t user) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.callback = callback;
    s.user = user;
}

// The remote API slot writes its word, or faults as a library might.
void remoteApiAnswered(kvlResult result, uint32_t, uint32_t *out) {
    Script &s = script();
    if (s.remoteApiThrows) throw std::runtime_error("serial library fault");
    if (result == 0 && out != nullptr) *out = s.remoteApiWord;
}

template <int32_t Position, class... Arguments> kvlResult slotBody(Arguments... arguments) {
    const kvlResult result = logged(Position, arguments...);
    if constexpr (Position == KV_POSITION(baseOpenCameraComm)) opened(result, arguments...);
    if constexpr (Position == KV_POSITION(baseSetNotificationCB))
        callbackReplaced(result, arguments...);
    if constexpr (Position == KV_POSITION(baseGetRemoteAPIVersion))
        remoteApiAnswered(result, arguments...);
    return result;
}

#define KV_SLOT(slot, name, parameters, arguments, serial, gate)                                   \
    kvlResult KVL_STDCALL name parameters {                                                        \
        return slotBody<KV_POSITION(name)>(KV_UNPAREN arguments);                                  \
    }
KVL_BASE_EXPORTS_0_20(KV_SLOT)
KVL_BASE_EXPORTS_27_73(KV_SLOT)
#undef KV_SLOT

#define KV_SLOT_ENTRY(slot, name, parameters, arguments, serial, gate) name,
const SerialBaseApi kOriginal = {0x01000000u, KVL_BASE_EXPORTS_0_20(KV_SLOT_ENTRY)
                                                  KVL_BASE_EXPORTS_27_73(KV_SLOT_ENTRY)};
#undef KV_SLOT_ENTRY

// The slot at a position, as the bytes of a pointer in the table.
unsigned char *slotBytes(SerialBaseApi &table, int32_t position) {
    return reinterpret_cast<unsigned char *>(&table) + kSerialFirstSlot +
           static_cast<size_t>(position) * sizeof(void *);
}

bool validPosition(int32_t position) { return position >= 0 && position < kSerialSlotCount; }

} // namespace

// Mutable, so a test can take a slot away.
SerialBaseApi g_kvlSerialBaseAPI = kOriginal;

extern "C" {

void simLLReset(void) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.calls.clear();
    std::memset(s.results, 0, sizeof s.results);
    s.handle = 1;
    s.remoteApiWord = 0;
    s.remoteApiThrows = false;
    s.callback = nullptr;
    s.user = 0;
    g_kvlSerialBaseAPI = kOriginal;
}

void simLLSetResult(int32_t position, kvlResult result) {
    if (validPosition(position)) script().results[position] = result;
}

void simLLSetSlotPresent(int32_t position, int32_t present) {
    if (!validPosition(position)) return;
    SerialBaseApi original = kOriginal;
    if (present != 0)
        std::memcpy(slotBytes(g_kvlSerialBaseAPI, position), slotBytes(original, position),
                    sizeof(void *));
    else
        std::memset(slotBytes(g_kvlSerialBaseAPI, position), 0, sizeof(void *));
}

void simLLSetRemoteApiWord(uint32_t word, int32_t throws) {
    script().remoteApiWord = word;
    script().remoteApiThrows = throws != 0;
}

void simLLSetHandle(uint32_t handle) { script().handle = handle; }

uint32_t simLLCallCount(void) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    return static_cast<uint32_t>(s.calls.size());
}

int32_t simLLCallAt(uint32_t index, uint64_t words[SIM_LL_MAX_WORDS], uint32_t *wordCount) {
    Script &s = script();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (index >= s.calls.size()) return -1;
    const Call &call = s.calls[index];
    const size_t count = std::min<size_t>(call.words.size(), SIM_LL_MAX_WORDS);
    if (words != nullptr) std::copy_n(call.words.begin(), count, words);
    if (wordCount != nullptr) *wordCount = static_cast<uint32_t>(count);
    return call.position;
}

uint32_t simLLRaiseEvent(uint32_t code, const void *data, uint32_t size) {
    NotificationCallback callback;
    uintptr_t user;
    {
        Script &s = script();
        std::lock_guard<std::mutex> hold(s.mutex);
        callback = s.callback;
        user = s.user;
    }
    return callback != nullptr ? callback(code, data, size, user) : 0;
}

} // extern "C"
