// The handles that stand for addresses in 4-byte slots of byte-exact records.
// The table lives here, in the shared parsing library, so that every module
// linking it fills and reads slots through the same table.
#include "io/exportGuard.h"
#include "io/status.h"
#include "tqParse.h"

#include <cstdint>
#include <mutex>

namespace kv::parse {

namespace {

// A bounded table of addresses with the length of the block each starts
// (0: unknown). A handle is the slot's index in its low bits and the slot's
// generation, counted up at every registration and never 0, in the high bits:
// a handle is never 0, and one released no longer resolves when its slot is
// taken again. Released slots are taken again in the order they were
// released, so a slot rests as long as possible before its next generation.
class AddressTable {
public:
    static constexpr unsigned kIndexBits = 12;
    static constexpr uint32_t kCapacity = 1u << kIndexBits;
    static constexpr uint32_t kMaxGeneration = UINT32_MAX >> kIndexBits;

    // A new handle for address and its length; 0 when every slot is taken.
    uint32_t add(void *address, uint32_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t index;
        if (neverUsed_ < kCapacity) {
            index = neverUsed_++;
        } else if (releasedCount_ > 0) {
            index = released_[releasedFirst_];
            releasedFirst_ = (releasedFirst_ + 1) % kCapacity;
            --releasedCount_;
        } else {
            return 0;
        }
        Slot &slot = slots_[index];
        slot.generation = slot.generation == kMaxGeneration ? 1 : slot.generation + 1;
        slot.address = address;
        slot.length = length;
        slot.live = true;
        return slot.generation << kIndexBits | index;
    }

    // The address handle stands for and its length; null and 0 when it
    // stands for none.
    void *find(uint32_t handle, uint32_t *length) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot *slot = live(handle);
        *length = slot != nullptr ? slot->length : 0;
        return slot != nullptr ? slot->address : nullptr;
    }

    // False when handle stands for no address.
    bool remove(uint32_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot *slot = live(handle);
        if (slot == nullptr) return false;
        slot->live = false;
        slot->address = nullptr;
        slot->length = 0;
        released_[(releasedFirst_ + releasedCount_) % kCapacity] =
            static_cast<uint16_t>(handle & (kCapacity - 1));
        ++releasedCount_;
        return true;
    }

private:
    struct Slot {
        void *address = nullptr;
        uint32_t length = 0;
        uint32_t generation = 0;
        bool live = false;
    };

    Slot *live(uint32_t handle) {
        Slot &slot = slots_[handle & (kCapacity - 1)];
        const uint32_t generation = handle >> kIndexBits;
        return slot.live && generation != 0 && slot.generation == generation ? &slot : nullptr;
    }

    std::mutex mutex_;
    Slot slots_[kCapacity];
    uint32_t neverUsed_ = 0; // slots from here on were never handed out
    uint16_t released_[kCapacity] = {};
    uint32_t releasedFirst_ = 0;
    uint32_t releasedCount_ = 0;
};

// Constant-initialized, so registering works before and while other static
// objects are constructed.
AddressTable table;

// On 32-bit x86 an address fits the slot and is carried as it is.
constexpr bool kAddressFitsSlot = sizeof(void *) == sizeof(uint32_t);

} // namespace

} // namespace kv::parse

using namespace kv::parse;

namespace {

// A table entry for address and length: 0, or as the register calls answer.
kvlResult addToTable(void *address, uint32_t length, uint32_t *handle) {
    *handle = table.add(address, length);
    return *handle != 0 ? 0 : kvParseResult(MEM_ALLOC_FAILED);
}

} // namespace

// Where an address fits the slot, the plain register hands the address out
// as it is. The sized pair always goes through the table, so that the
// length is known wherever the address fits; release therefore tries the
// table first there too.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseRegisterAddress(void *address,
                                                                   uint32_t *handle) {
    if (address == nullptr || handle == nullptr) return kvParseResult(INVALID_POINTER);
    if constexpr (kAddressFitsSlot) {
        *handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
        return 0;
    }
    return guardedExport([&] { return addToTable(address, 0, handle); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseRegisterAddressSized(void *address,
                                                                        uint32_t length,
                                                                        uint32_t *handle) {
    if (address == nullptr || handle == nullptr) return kvParseResult(INVALID_POINTER);
    return guardedExport([&] { return addToTable(address, length, handle); });
}

extern "C" KVL_EXPORT void *KVL_STDCALL kvParseResolveAddress(uint32_t handle) {
    if (handle == 0) return nullptr;
    if constexpr (kAddressFitsSlot) return reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
    uint32_t length;
    return kv::answerExceptions<void *>([&] { return table.find(handle, &length); }, nullptr,
                                        nullptr);
}

extern "C" KVL_EXPORT void *KVL_STDCALL kvParseResolveAddressSized(uint32_t handle,
                                                                   uint32_t *length) {
    uint32_t found = 0;
    void *address = handle != 0 ? kv::answerExceptions<void *>(
                                      [&] { return table.find(handle, &found); }, nullptr, nullptr)
                                : nullptr;
    if (length != nullptr) *length = found;
    return address;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseReleaseAddress(uint32_t handle) {
    if (handle == 0) return kvParseResult(INVALID_HANDLE);
    return guardedExport([&]() -> kvlResult {
        if (table.remove(handle)) return 0;
        return kAddressFitsSlot ? 0 : kvParseResult(INVALID_HANDLE);
    });
}
