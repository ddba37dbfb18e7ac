// The still-image service stand-in and its simulated camera driver: the
// instance creates devices by internal name with scripted outcomes; a device
// answers command blocks from per-command scripts, serves announced bulk
// data to raw reads from one queue, collects raw writes, keeps one lock per
// device name with an owning thread, and writes every call to a transcript.
#include "cameraModel.h"
#include "contract/stillImageService.h"
#include "contract/usdCommand.h"
#include "platform/kvLasting.h"
#include "platform/kvNamedObjects.h"
#include "simSti.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kv::camera;

// The export mark stands only on this declaration. The definition near the end sits in an extern
// "C" block without it and takes both linkage and export from here.
extern "C" KVL_EXPORT StiHResult StiCreateInstance(void *hostModule, uint32_t version,
                                                   StiInstance **instance);

namespace {

// An owned copy of a SimStiAnswer, so the test's buffers may go away once simStiScript returns. A
// Script left at its defaults is also the default answer: escape starts from one and succeeds with
// a zero-filled reply.
struct Script {
    kvlResult result = 0;
    std::vector<uint8_t> reply;
    std::vector<uint8_t> writeBack;
    std::vector<uint8_t> data;
    bool announce = false;
    uint32_t announced = 0;
    bool throws = false;
    uint32_t pauseMs = 0;
    bool persistent = false;
    bool held = false;
};

// The payload is kept beside the plain C record and holds the bytes as the caller sent them,
// before any write-back changes them.
struct Entry {
    SimStiRecord record{};
    std::vector<uint8_t> payload;
};

// Kept per device name, so two devices created under one name share one lock. The owner counts
// only while depth is above zero, and the depth counts the owner's nested locks.
struct LockState {
    std::thread::id owner;
    uint32_t depth = 0;
};

// A scheduled failure of a kind of call: the nth call from when it was set.
struct RawFault {
    uint32_t calls = 0;
    uint32_t failAt = 0;
    kvlResult code = 0;

    // The counter moves first and keeps moving after a hit, so the fault strikes once without
    // being disarmed: with failAt 2 the calls count 1, 2, 3 and only the second fails. A failAt of
    // 0 leaves the fault off.
    bool strikes() { return ++calls == failAt; }
};

struct DeviceInfo {
    std::string description, vendor, portName;
    uint32_t type = 0;
    int32_t events = SIM_STI_EVENTS_NONE;
};

// One UTF-16 unit per byte, so the length stays the same; callers that cut a text to a number of
// bytes thereby bound the units too.
std::u16string widen(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Device records handed out, with the texts they point to.
struct InfoBuffer {
    // The address of the first record is what the caller gets and what Sim::buffers is keyed by,
    // so nothing may be added once the buffer has been handed out.
    std::vector<StiDeviceInformation> records;
    // Each text sits behind its own pointer because a growing vector moves its elements, and a
    // short string keeps its characters inside itself. Stored directly, the c_str() pointers
    // already placed in records would dangle.
    std::vector<std::unique_ptr<std::u16string>> texts;

    const char16_t *keep(const std::string &text) {
        texts.push_back(std::make_unique<std::u16string>(widen(text)));
        return texts.back()->c_str();
    }
    // The record starts zeroed and the name is cut to kStiNameCapacity - 1 units, so the unit
    // after the copied name is already the terminator.
    void add(const std::string &name, const DeviceInfo &info) {
        StiDeviceInformation record{};
        record.size = sizeof record;
        record.deviceType = info.type;
        const std::u16string wide = widen(name.substr(0, kStiNameCapacity - 1));
        std::copy(wide.begin(), wide.end(), record.internalName);
        record.vendorDescription = keep(info.vendor);
        record.deviceDescription = keep(info.description);
        record.portName = keep(info.portName);
        record.propertyProvider = keep("");
        record.localName = keep(info.description);
        records.push_back(record);
    }
};

// The mutex guards everything here, the lastError of the devices as well, and is also held around
// the calls into sti_model. Both condition variables wait on it.
struct Sim {
    std::mutex mutex;
    std::map<std::string, DeviceInfo> infos;
    // Described devices in the order they were described: the device list.
    std::vector<std::string> listed;
    // Device lists and records handed out and not yet given back.
    std::map<const void *, std::unique_ptr<InfoBuffer>> buffers;
    bool launchKnown = false;
    std::string launchDevice, launchEvent;
    uint32_t launchCode = 0;
    // Not cleared by simStiReset, like the buffers above: callers still own what was handed to
    // them, and the counts must go on matching their releases.
    int32_t liveInstances = 0;
    kvlResult instanceReleaseFailure = 0;
    std::condition_variable lockFreed;
    // Whether escapes held by their script go on (simStiLetGo).
    bool lettingGo = false;
    std::condition_variable letGo;
    // Decides whether a name can be created. A name may stand here without an entry in infos, when
    // it was only added and never described; it can then be created but is not listed.
    std::map<std::string, int32_t> outcomes;
    std::map<std::string, LockState> locks;
    // Keyed by command number alone, so a script answers whichever device sends the command next.
    std::map<uint32_t, Script> scripts;
    // Bytes served to raw reads: queue[queueAt...] are still to be read.
    std::vector<uint8_t> queue;
    // Reading advances this offset instead of erasing bytes from the front: after 10 bytes served
    // and 4 read, queued() gives 6. It must never pass the queue's size, or that unsigned
    // subtraction would wrap.
    size_t queueAt = 0;

    size_t queued() const { return queue.size() - queueAt; }
    void emptyQueue() {
        queue.clear();
        queueAt = 0;
    }
    std::vector<uint8_t> written;
    std::vector<Entry> transcript;
    RawFault readFault, writeFault;
    // Calls still to fail, not call numbers: each failing lock or unlock takes one off, and at
    // zero the real lock logic applies again.
    uint32_t lockFailures = 0, unlockFailures = 0;
    kvlResult lockFailCode = 0, unlockFailCode = 0;
    int32_t errorRecordMode = SIM_STI_ERROR_RECORD_CODE;
    int32_t devicesCreated = 0;
};

// The service's state stays whole until the process ends: a camera
// library loaded at run time releases its devices from its unload hook,
// which runs after the runtime's clean-up at exit.
Sim &sim() {
    static kvPlatform::Lasting<Sim> instance;
    return instance.value;
}

// Turns the opaque thread id into a plain number for the C record. It is good for comparing calls
// within one run: calls of one thread carry the same number.
uint64_t threadNumber() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

// Callers see only the StiDevice base with its call table, and self() casts back. The name is the
// key into the locks, infos and camera model. lastError keeps the latest failure, as a later
// success does not clear it.
struct SimDevice : StiDevice {
    std::string name;
    int32_t number = 0;
    uint32_t references = 1;
    kvlResult lastError = 0;
};

SimDevice *self(StiDevice *device) { return static_cast<SimDevice *>(device); }

// Appends a record of a call on the device (the simulation's mutex held).
Entry &note(Sim &s, SimDevice *device, int32_t kind, StiHResult result) {
    Entry entry;
    entry.record.kind = kind;
    entry.record.device = device->number;
    entry.record.result = result;
    // Reads the depth at the moment of noting, so lock and unlock change the state before they
    // call this. A name without an entry, for instance after a reset, gets a fresh unlocked one.
    entry.record.lockDepth = s.locks[device->name].depth;
    entry.record.thread = threadNumber();
    s.transcript.push_back(std::move(entry));
    // The reference lasts only until the next append, which may move the vector; callers fill in
    // the rest of the entry while they still hold the mutex.
    return s.transcript.back();
}

// A failed call: the device keeps the driver's code for its error record.
StiHResult failWith(SimDevice *device, kvlResult code) {
    device->lastError = code;
    return kStiFail;
}

uint32_t releaseDevice(StiDevice *device) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    // Noted before the count drops, because the record needs the device's name and number and the
    // device may be deleted right after.
    note(s, d, SIM_STI_RELEASE, kStiOk);
    const uint32_t left = --d->references;
    if (left == 0) delete d;
    return left;
}

// The answer to one command block: the script's result, reply, write-back
// and bulk data, or success with a zero-filled reply.
StiHResult escape(StiDevice *device, uint32_t function, const void *in, uint32_t inSize, void *out,
                  uint32_t outSize, uint32_t *outUsed) {
    Sim &s = sim();
    std::unique_lock<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    if (outUsed != nullptr) *outUsed = 0;
    UsdCommand command{};
    // Nothing can be parsed from such a call, so its record keeps command 0 and no payload; only
    // the reply length is filled in.
    if (function != kStiEscapeCode || in == nullptr || inSize < sizeof command) {
        Entry &entry = note(s, d, SIM_STI_ESCAPE, kStiFail);
        entry.record.replyLength = outSize;
        return failWith(d, SIM_STI_BAD_PAYLOAD);
    }
    // Copied out rather than read in place, so the caller's buffer needs no particular alignment.
    std::memcpy(&command, in, sizeof command);
    // The block carries the payload's address as a number; it can be turned back into a pointer
    // because the caller runs in the same process.
    auto *payload = reinterpret_cast<uint8_t *>(command.payload);
    // The open command carries the host callback's address, not data.
    const bool payloadIsData = command.number != KVUSD_OPEN;
    std::vector<uint8_t> copied;
    if (payloadIsData && payload != nullptr)
        copied.assign(payload, payload + command.payloadLength);

    Script script;
    if (auto found = s.scripts.find(command.number); found != s.scripts.end()) {
        // A one-shot script is taken out of the map here, under the mutex and before any pause, so
        // two threads sending the same command cannot both get it. A persistent one is copied and
        // stays.
        if (found->second.persistent) {
            script = found->second;
        } else {
            script = std::move(found->second);
            s.scripts.erase(found);
        }
    } else if (command.number == KVUSD_PROBE_SHARED_TABLE) {
        // The driver speaks the shared slot table only when the device is
        // configured so; any other driver does not know the probe.
        const auto info = s.infos.find(d->name);
        // A script for the probe has been taken above, and the camera model is not asked in this
        // branch, so the events setting alone decides.
        if (info == s.infos.end() || info->second.events != SIM_STI_EVENTS_SHARED_TABLE)
            script.result = SIM_STI_NOT_SUPPORTED;
    } else if (sti_model::Answer modelled;
               payloadIsData && (payload != nullptr || command.payloadLength == 0) &&
               sti_model::answer(d->name, command.number, copied, &modelled)) {
        // A device with a card: the camera answers what no script does.
        script.result = modelled.result;
        // The model's answer goes into the same fields a script uses, so the steps below treat
        // both alike. announce stays false, so a size reply gives the true length of the data.
        script.reply = std::move(modelled.reply);
        script.writeBack = std::move(modelled.writeBack);
        script.data = std::move(modelled.data);
    }
    // The simulation's mutex is dropped for the sleep so other threads can go on, for example to
    // run into the timeout of the device lock. That lock is separate and stays with its owner.
    if (script.pauseMs != 0) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(script.pauseMs));
        hold.lock();
    }
    // The wait gives up the mutex, without which simStiLetGo could not get in. An escape arriving
    // after simStiLetGo finds the flag set and passes at once.
    if (script.held) s.letGo.wait(hold, [&] { return s.lettingGo; });

    StiHResult result = kStiOk;
    // A length without an address outranks the script's own result, and a one-shot script is used
    // up all the same.
    if (payloadIsData && payload == nullptr && command.payloadLength != 0)
        result = failWith(d, SIM_STI_BAD_PAYLOAD);
    else if (script.result != 0)
        result = failWith(d, script.result);
    // Noted after any pause or hold, so the transcript lists escapes in the order they finish:
    // calls made by other threads during the pause come first.
    Entry &entry = note(s, d, SIM_STI_ESCAPE, result);
    entry.record.command = command.number;
    entry.record.count = command.payloadLength;
    entry.record.replyLength = outSize;
    entry.record.payloadAddress = command.payload;
    entry.record.payloadBytes = static_cast<uint32_t>(copied.size());
    // Moved only after payloadBytes has been taken, since the move empties the copy.
    entry.payload = std::move(copied);
    // Thrown after noting, so a faulting call still shows in the transcript. Unwinding releases
    // the mutex.
    if (script.throws) throw std::runtime_error("simulated driver fault");
    if (stiFailed(result)) return result;

    // Cleared as a whole first, so a reply shorter than the buffer leaves zeros behind it: 4 reply
    // bytes in a 16-byte buffer are followed by 12 zero bytes.
    if (out != nullptr) std::memset(out, 0, outSize);
    const UsdBulk bulk = usdBulkOf(command.number);
    // The size told and the bytes served are independent. With 100 data bytes and announced 120,
    // the reply says 120, the queue holds 100, and one raw read of 120 fails with
    // SIM_STI_READ_PAST_END. A scripted reply takes the place of the size.
    if (bulk == UsdBulk::FromDevice) {
        const uint32_t size =
            script.announce ? script.announced : static_cast<uint32_t>(script.data.size());
        // Replaces the queue, so bytes left unread from an earlier command are dropped and do not
        // mix with the new data.
        s.queue = std::move(script.data);
        s.queueAt = 0;
        if (out != nullptr && outSize >= sizeof size && script.reply.empty())
            std::memcpy(out, &size, sizeof size);
    }
    // Reached only by an escape that succeeded; a reset scripted to fail leaves the queue as it
    // was.
    if (command.number == KVUSD_RESET_STREAM_IN) s.emptyQueue();
    if (out != nullptr && !script.reply.empty())
        std::memcpy(out, script.reply.data(), std::min<size_t>(script.reply.size(), outSize));
    // Goes straight into the caller's memory, capped at the payload length the caller gave. The
    // open command is left out because its payload is an address and not a data buffer.
    if (payloadIsData && payload != nullptr && !script.writeBack.empty())
        std::memmove(payload, script.writeBack.data(),
                     std::min<size_t>(script.writeBack.size(), command.payloadLength));
    // Reports the whole buffer as used, not just the scripted bytes, since the remainder was
    // filled with zeros.
    if (outUsed != nullptr) *outUsed = outSize;
    return kStiOk;
}

StiHResult rawRead(StiDevice *device, void *buffer, uint32_t *count) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    // Saved first because the failure paths set *count to 0, while the transcript keeps the number
    // asked for.
    const uint32_t asked = count != nullptr ? *count : 0;
    StiHResult result = kStiOk;
    if (count == nullptr || buffer == nullptr) {
        // Such a call never reaches strikes(), so it does not count towards the nth read of a
        // scheduled fault.
        result = failWith(d, SIM_STI_BAD_PAYLOAD);
    } else if (s.readFault.strikes()) {
        // Takes the bytes without delivering them, but no more than are there: asking 8 with 5
        // left advances by 5. The cap keeps queueAt within the queue.
        s.queueAt += std::min<size_t>(asked, s.queued());
        *count = 0;
        result = failWith(d, s.readFault.code);
    } else if (s.queued() < asked) {
        *count = 0;
        // A read is all or nothing. Asking 12 with 10 queued delivers none and leaves all 10 for a
        // later, smaller read.
        result = failWith(d, SIM_STI_READ_PAST_END);
    } else {
        std::memcpy(buffer, s.queue.data() + s.queueAt, asked);
        s.queueAt += asked;
    }
    note(s, d, SIM_STI_RAW_READ, result).record.count = asked;
    return result;
}

StiHResult rawWrite(StiDevice *device, const void *buffer, uint32_t count) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    StiHResult result = kStiOk;
    if (buffer == nullptr && count != 0) {
        result = failWith(d, SIM_STI_BAD_PAYLOAD);
    } else if (s.writeFault.strikes()) {
        result = failWith(d, s.writeFault.code);
    } else {
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        s.written.insert(s.written.end(), bytes, bytes + count);
        // The model sees the bytes after they were collected. A non-zero code from it fails the
        // call, but the bytes stay in written.
        if (const kvlResult committed = sti_model::rawWritten(d->name, bytes, count))
            result = failWith(d, committed);
    }
    note(s, d, SIM_STI_RAW_WRITE, result).record.count = count;
    return result;
}

StiHResult lock(StiDevice *device, uint32_t waitMs) {
    Sim &s = sim();
    std::unique_lock<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    const std::thread::id me = std::this_thread::get_id();
    StiHResult result = kStiOk;
    // Scheduled failures come before any waiting, so they return at once and leave the lock
    // untouched.
    if (s.lockFailures != 0) {
        --s.lockFailures;
        result = failWith(d, s.lockFailCode);
    } else {
        // The mutex is free during the wait, so another thread can unlock. The condition is tested
        // before sleeping, which makes a wait of 0 ms a plain try. The owner passes at once and
        // nests.
        const bool free = s.lockFreed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] {
            // Looked up anew at each test: simStiReset may clear the map during the wait, and a
            // reference taken earlier would dangle.
            const LockState &state = s.locks[d->name];
            return state.depth == 0 || state.owner == me;
        });
        if (free) {
            LockState &state = s.locks[d->name];
            state.owner = me;
            ++state.depth;
        } else {
            result = failWith(d, SIM_STI_LOCK_TIMEOUT);
        }
    }
    note(s, d, SIM_STI_LOCK, result).record.count = waitMs;
    return result;
}

StiHResult unlock(StiDevice *device) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    SimDevice *d = self(device);
    LockState &state = s.locks[d->name];
    StiHResult result = kStiOk;
    if (s.unlockFailures != 0) {
        // A scheduled failure leaves owner and depth alone, so the caller still holds the lock
        // afterwards.
        --s.unlockFailures;
        result = failWith(d, s.unlockFailCode);
    } else if (state.depth == 0 || state.owner != std::this_thread::get_id()) {
        result = failWith(d, SIM_STI_NOT_HOLDER);
    } else if (--state.depth == 0) {
        state.owner = std::thread::id();
        // Only the outermost unlock gets here: after two locks, the first unlock leaves depth 1
        // and wakes nobody. All waiters are woken because one condition variable serves every
        // device name, and a single wake-up could go to a thread waiting for another device.
        s.lockFreed.notify_all();
    }
    note(s, d, SIM_STI_UNLOCK, result);
    return result;
}

StiHResult lastErrorInfo(StiDevice *device, StiErrorInfo *info) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // The caller must set size before the call, and it has to match exactly.
    if (info == nullptr || info->size != sizeof *info) return kStiFail;
    if (s.errorRecordMode == SIM_STI_ERROR_RECORD_MISSING) return kStiFail;
    // Kept across the memset, which clears the caller's size along with the rest.
    const uint32_t size = info->size;
    std::memset(info, 0, sizeof *info);
    info->size = size;
    info->genericError = static_cast<uint32_t>(kStiFail);
    info->vendorError =
        s.errorRecordMode == SIM_STI_ERROR_RECORD_ZERO ? 0 : self(device)->lastError;
    return kStiOk;
}

// Filled by position, so the order must match the members of StiDeviceCalls. All devices share
// this one table.
const StiDeviceCalls kDeviceCalls = {releaseDevice, escape, rawRead,      rawWrite,
                                     lock,          unlock, lastErrorInfo};

// The internal name as UTF-8 (the names are plain ASCII in practice; other
// characters are kept as UTF-8 of the UTF-16 unit).
std::string narrow(const char16_t *name) {
    std::string text;
    for (; *name != 0; ++name) {
        const char16_t c = *name;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes for units below 0x800: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes for the rest: 0x20AC gives 0xE2, 0x82, 0xAC.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Has no state of its own: everything sits in Sim, so several instances see the same devices.
struct SimInstance : StiInstance {};

StiHResult releaseInstance(StiInstance *instance) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // The instance is deleted and counted off even when a failure is reported below, so a caller
    // must not release it again. The failure is used up by this one call.
    delete static_cast<SimInstance *>(instance);
    --s.liveInstances;
    if (s.instanceReleaseFailure == 0) return kStiOk;
    s.instanceReleaseFailure = 0;
    return kStiFail;
}

// Hands a buffer out (the simulation's mutex held); a list without records
// is no buffer at all (null), as the service answers it.
StiDeviceInformation *handOut(Sim &s, std::unique_ptr<InfoBuffer> buffer) {
    if (buffer->records.empty()) return nullptr;
    // Taken before the buffer moves into the map. Moving the unique_ptr leaves the records where
    // they are, so the pointer stays good, and freeBuffer finds the buffer by it.
    StiDeviceInformation *records = buffer->records.data();
    s.buffers[records] = std::move(buffer);
    return records;
}

StiHResult getDeviceList(StiInstance *, uint32_t type, uint32_t, uint32_t *count,
                         StiDeviceInformation **list) {
    if (count == nullptr || list == nullptr) return kStiFail;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto buffer = std::make_unique<InfoBuffer>();
    buffer->records.reserve(s.listed.size());
    for (const std::string &name : s.listed) {
        const DeviceInfo &info = s.infos[name];
        // The type is the high half of the word: 0x00020001 matches type 2. A requested type of 0
        // matches every described device.
        if (type == 0 || (info.type >> 16) == type) buffer->add(name, info);
    }
    *count = static_cast<uint32_t>(buffer->records.size());
    *list = handOut(s, std::move(buffer));
    return kStiOk;
}

StiHResult getDeviceInfo(StiInstance *, const char16_t *name, StiDeviceInformation **info) {
    if (name == nullptr || info == nullptr) return kStiFail;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Searches the described devices only; a name that was merely added can be created but is not
    // found here.
    const auto found = s.infos.find(narrow(name));
    if (found == s.infos.end()) return kStiNotFound;
    auto buffer = std::make_unique<InfoBuffer>();
    buffer->add(found->first, found->second);
    *info = handOut(s, std::move(buffer));
    return kStiOk;
}

void freeBuffer(StiInstance *, void *buffer) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Ends the records together with the texts they point to. An address that is not in the map,
    // or was given back already, changes nothing.
    s.buffers.erase(buffer);
}

StiHResult getLaunchInformation(StiInstance *, char16_t *deviceName, uint32_t *eventCode,
                                char16_t *eventName) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (!s.launchKnown || deviceName == nullptr || eventCode == nullptr || eventName == nullptr)
        return kStiFail;
    const auto put = [](const std::string &text, char16_t *out) {
        // Leaves room for the zero, so each name buffer of the caller must hold kStiNameCapacity
        // units.
        const std::u16string wide = widen(text.substr(0, kStiNameCapacity - 1));
        std::copy(wide.begin(), wide.end(), out);
        out[wide.size()] = 0;
    };
    put(s.launchDevice, deviceName);
    put(s.launchEvent, eventName);
    *eventCode = s.launchCode;
    return kStiOk;
}

StiHResult createDevice(StiInstance *, const char16_t *name, uint32_t, StiDevice **device) {
    if (device == nullptr) return kStiFail;
    *device = nullptr;
    if (name == nullptr) return kStiNotFound;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    const std::string key = narrow(name);
    const auto found = s.outcomes.find(key);
    if (found == s.outcomes.end()) return kStiNotFound;
    switch (found->second) {
    case SIM_STI_CREATE_DENIED: return kStiAccessDenied;
    // Success with *device still null, as set at the top; callers have to check the pointer as
    // well as the result.
    case SIM_STI_CREATE_NO_DEVICE: return kStiOk;
    case SIM_STI_CREATE_THROWS: throw std::runtime_error("simulated service fault");
    default: break;
    }
    auto *created = new SimDevice;
    created->calls = &kDeviceCalls;
    created->name = key;
    // The first device gets 1, and simStiReset starts the numbering again.
    created->number = ++s.devicesCreated;
    *device = created;
    return kStiOk;
}

const StiInstanceCalls kInstanceCalls = {releaseInstance, createDevice, getDeviceList,
                                         getDeviceInfo,   freeBuffer,   getLaunchInformation};

std::vector<uint8_t> bytesOf(const void *data, uint32_t length) {
    // A null pointer gives no bytes, whatever length comes with it.
    if (data == nullptr) return {};
    const auto *bytes = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

// Where a driver's event goes: the event objects' names and the event's
// place in the shared memory.
constexpr uint32_t kBlockBytes = 68;
constexpr uint32_t kTableBytes = 43348;
// The port name field of 256 bytes closes the slot: 88 + 256 = 344.
constexpr uint32_t kSlotBytes = 344;
// 126 slots of 344 bytes take 43344 bytes, which fits the table's 43348.
constexpr uint32_t kSlots = 126;
constexpr uint32_t kSlotPortName = 88;
// Fits both layouts exactly: from offset 12 it ends at 68, the end of a device's block, and from
// offset 32 it ends at 88, where a slot's port name begins.
constexpr uint32_t kEventDataBytes = 56;

// Backslashes are replaced because Windows reads them as namespace separators in the names of
// kernel objects. The library must shape its names the same way for both sides to meet.
std::string eventObjectName(std::string name) {
    for (char &c : name)
        if (c == '\\') c = ' ';
    return name.substr(0, kvPlatform::kObjectNameLimit);
}

void putWord(uint8_t *at, uint32_t word) { std::memcpy(at, &word, sizeof word); }
uint32_t getWord(const uint8_t *at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The slot of the port in the table, taking the first free one for it.
uint8_t *portSlot(uint8_t *table, const std::string &port) {
    uint8_t *free = nullptr;
    for (uint32_t i = 0; i < kSlots; ++i) {
        uint8_t *slot = table + i * kSlotBytes;
        // One byte longer than the field and zero-filled, so a name that fills all 256 bytes still
        // ends in a zero for the comparison.
        char name[256 + 1] = {};
        std::memcpy(name, slot + kSlotPortName, 256);
        if (port == name) return slot;
        // Only remembered here; the scan goes on, because the port may already own a later slot.
        // With no match and no free slot the result is null.
        if (free == nullptr && name[0] == '\0') free = slot;
    }
    if (free != nullptr) std::memcpy(free + kSlotPortName, port.c_str(), port.size() + 1);
    return free;
}

void claimSlot(const char *port) {
    const auto memory =
        kvPlatform::NamedMapping::create("SharedMemoryUSD_KVL2STI", kTableBytes, nullptr);
    if (memory == nullptr || port == nullptr) return;
    if (auto *view = static_cast<uint8_t *>(memory->map())) {
        (void)portSlot(view, port);
        memory->unmap(view);
    }
}

int32_t raiseEvent(const DeviceInfo &info, uint32_t code, const void *data, uint32_t size,
                   uint32_t waitMs, uint32_t *reply) {
    const bool perDevice = info.events == SIM_STI_EVENTS_PER_DEVICE;
    // The description is followed directly by the port name. For the shared table the suffix is
    // empty, and the event names then keep their trailing space.
    const std::string suffix = perDevice ? info.description + info.portName : std::string();
    const auto memory = kvPlatform::NamedMapping::create(
        perDevice ? eventObjectName("EventDatafromUSDtoKVL2STI " + suffix).c_str()
                  : "SharedMemoryUSD_KVL2STI",
        perDevice ? kBlockBytes : kTableBytes, nullptr);
    const auto toLibrary = kvPlatform::NamedEvent::create(
        eventObjectName("NotifyEventFromUSDToKVL2STI " + suffix).c_str(), false, nullptr);
    const auto fromLibrary = kvPlatform::NamedEvent::create(
        eventObjectName("NotifyEventFromKVL2STIToUSD " + suffix).c_str(), false, nullptr);
    if (memory == nullptr || toLibrary == nullptr || fromLibrary == nullptr) return -1;
    auto *view = static_cast<uint8_t *>(memory->map());
    if (view == nullptr) return -1;
    uint8_t *place = perDevice ? view : portSlot(view, info.portName);
    if (place == nullptr) {
        memory->unmap(view);
        return -1;
    }
    // Code, size and data lie at 4, 8 and 12 in a device's block, and at 24, 28 and 32 in a slot
    // of the table.
    const uint32_t codeAt = perDevice ? 4 : 24, dataAt = perDevice ? 12 : 32;
    putWord(place + codeAt, code);
    putWord(place + codeAt + 4, size);
    std::memset(place + dataAt, 0, kEventDataBytes);
    // At most 56 bytes are copied, while the size word keeps the full value: a size of 100 is
    // written as 100 with 56 bytes of data.
    if (data != nullptr) std::memcpy(place + dataAt, data, std::min(size, kEventDataBytes));
    if (!perDevice) {
        putWord(place + 16, 0); // taken
        // Raised last, once code, size and data are in place, and before the signal that sends the
        // library to look.
        putWord(place + 12, 1); // pending
    }
    toLibrary->signal();
    const bool answered = fromLibrary->wait(waitMs);
    // The library's reply is read from the word that carried the event code. On a timeout the
    // caller's *reply is left unchanged.
    if (answered && reply != nullptr) *reply = getWord(place + codeAt);
    memory->unmap(view);
    return answered ? 1 : 0;
}

} // namespace

extern "C" {

StiHResult StiCreateInstance(void *, uint32_t version, StiInstance **instance) {
    if (instance == nullptr) return kStiFail;
    *instance = nullptr;
    if (version != kStiVersion) return kStiFail;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    ++s.liveInstances;
    auto *created = new SimInstance;
    created->calls = &kInstanceCalls;
    *instance = created;
    return kStiOk;
}

void simStiReset(void) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.outcomes.clear();
    s.infos.clear();
    s.listed.clear();
    s.launchKnown = false;
    s.instanceReleaseFailure = 0;
    // Devices still alive find a fresh, unlocked entry at their next call.
    s.locks.clear();
    s.scripts.clear();
    s.emptyQueue();
    s.written.clear();
    s.transcript.clear();
    s.readFault = {};
    s.writeFault = {};
    s.lockFailures = s.unlockFailures = 0;
    s.errorRecordMode = SIM_STI_ERROR_RECORD_CODE;
    s.devicesCreated = 0;
    sti_model::reset();
    // Threads waiting for a device lock test again, find the cleared entry free and take it.
    s.lockFreed.notify_all();
    s.lettingGo = false;
}

uint32_t simStiInsertCard(const char *device, char *folder, uint32_t capacity) {
    if (device == nullptr) return 0;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    const std::string path = sti_model::cardFolder(device, true);
    if (folder != nullptr && capacity != 0) {
        // The answer is the full length even when the copy is cut: with capacity 10 and a path of
        // 30 characters, 9 and a NUL are copied and 30 is returned.
        const size_t n = std::min<size_t>(path.size(), capacity - 1);
        std::memcpy(folder, path.data(), n);
        folder[n] = '\0';
    }
    return static_cast<uint32_t>(path.size());
}

void simStiAddDevice(const char *name, int32_t outcome) {
    if (name == nullptr) return;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.outcomes[name] = outcome;
}

void simStiDescribeDevice(const SimStiDeviceInfo *info) {
    if (info == nullptr || info->name == nullptr) return;
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Keeps an outcome set before: a device added as denied stays denied once it is described.
    s.outcomes.emplace(info->name, SIM_STI_CREATE_OK);
    // Has to come before the assignment to infos, which would make the name known and keep it off
    // the list. Describing a device again updates it in its old place.
    if (s.infos.find(info->name) == s.infos.end()) s.listed.push_back(info->name);
    const auto text = [](const char *value) { return std::string(value != nullptr ? value : ""); };
    s.infos[info->name] = {text(info->description), text(info->vendor), text(info->portName),
                           info->type, info->events};
    // A driver of the shared table takes its port's slot at once.
    if (info->events == SIM_STI_EVENTS_SHARED_TABLE) claimSlot(info->portName);
}

void simStiSetLaunch(const char *device, uint32_t code, const char *eventName) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.launchKnown = device != nullptr && eventName != nullptr;
    s.launchDevice = device != nullptr ? device : "";
    s.launchEvent = eventName != nullptr ? eventName : "";
    s.launchCode = code;
}

void simStiFailInstanceRelease(void) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.instanceReleaseFailure = 1;
}

int32_t simStiLiveObjects(int32_t *buffers) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (buffers != nullptr) *buffers = static_cast<int32_t>(s.buffers.size());
    return s.liveInstances;
}

int32_t simStiRaiseEvent(const char *device, uint32_t code, const void *data, uint32_t size,
                         uint32_t waitMs, uint32_t *reply) {
    DeviceInfo info;
    {
        Sim &s = sim();
        std::lock_guard<std::mutex> hold(s.mutex);
        const auto found = device != nullptr ? s.infos.find(device) : s.infos.end();
        if (found == s.infos.end() || found->second.events == SIM_STI_EVENTS_NONE) return -1;
        // A copy, so the description stays usable after the mutex is released, even if a reset
        // clears the map meanwhile.
        info = found->second;
    }
    // The simulation's lock is not held while the library answers: its
    // callback may call back into the service.
    return raiseEvent(info, code, data, size, waitMs, reply);
}

void simStiScript(uint32_t command, const SimStiAnswer *answer) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (answer == nullptr) {
        s.scripts.erase(command);
        return;
    }
    Script script;
    script.result = answer->result;
    script.reply = bytesOf(answer->reply, answer->replyLength);
    script.writeBack = bytesOf(answer->writeBack, answer->writeBackLength);
    script.data = bytesOf(answer->data, answer->dataLength);
    script.announce = answer->announce != 0;
    script.announced = answer->announced;
    script.throws = answer->throws != 0;
    script.pauseMs = answer->pauseMs;
    script.persistent = answer->persistent != 0;
    script.held = answer->held != 0;
    // There is one answer per command and no queue of them: scripting a command again before it
    // was used replaces the earlier answer.
    s.scripts[command] = std::move(script);
}

// Each setting starts a fresh count and replaces a fault of the same direction that has not struck
// yet; reads and writes count apart.
void simStiFailRaw(int32_t write, uint32_t nth, kvlResult code) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    (write != 0 ? s.writeFault : s.readFault) = RawFault{0, nth, code};
}

void simStiFailLock(int32_t unlockCalls, uint32_t count, kvlResult code) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (unlockCalls != 0) {
        s.unlockFailures = count;
        s.unlockFailCode = code;
    } else {
        s.lockFailures = count;
        s.lockFailCode = code;
    }
}

void simStiSetErrorRecord(int32_t mode) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.errorRecordMode = mode;
}

void simStiLetGo(void) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Set under the mutex, so an escape between testing the flag and falling asleep cannot miss
    // the wake-up.
    s.lettingGo = true;
    s.letGo.notify_all();
}

uint32_t simStiRecordCount(void) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    return static_cast<uint32_t>(s.transcript.size());
}

int32_t simStiRecordAt(uint32_t index, SimStiRecord *record) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (index >= s.transcript.size()) return -1;
    // A null record is allowed and only tests whether the index exists.
    if (record != nullptr) *record = s.transcript[index].record;
    return 0;
}

uint32_t simStiRecordPayload(uint32_t index, void *buffer, uint32_t capacity) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (index >= s.transcript.size()) return 0;
    const std::vector<uint8_t> &payload = s.transcript[index].payload;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(payload.size(), capacity));
    if (buffer != nullptr && n != 0) std::memcpy(buffer, payload.data(), n);
    return n;
}

uint32_t simStiWritten(void *buffer, uint32_t capacity) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.written.size(), capacity));
    if (buffer != nullptr && n != 0) std::memcpy(buffer, s.written.data(), n);
    // The total and not the number copied, so a call with a null buffer tells how much room is
    // needed.
    return static_cast<uint32_t>(s.written.size());
}

uint32_t simStiQueued(void) {
    Sim &s = sim();
    std::lock_guard<std::mutex> hold(s.mutex);
    return static_cast<uint32_t>(s.queued());
}

} // extern "C"
