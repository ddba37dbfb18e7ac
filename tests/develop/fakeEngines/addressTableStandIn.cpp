// Stand-in for the parsing library's address handles until it has them:
// one small table in one shared object that the fakes and the tests link.
// Goes away with the line that builds it once libtqParse.so exports them.
#include "tqParse.h"

#include <mutex>
#include <vector>

namespace {
std::mutex tableLock;
std::vector<void *> &table() {
    static std::vector<void *> *slots = new std::vector<void *>;
    return *slots;
}
} // namespace

extern "C" {

kvlResult KVL_STDCALL kvParseRegisterAddress(void *address, uint32_t *handle) {
    if (address == nullptr || handle == nullptr) return 0x04000062;
    std::lock_guard<std::mutex> guard(tableLock);
    table().push_back(address);
    *handle = static_cast<uint32_t>(table().size());
    return 0;
}

void *KVL_STDCALL kvParseResolveAddress(uint32_t handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    return handle == 0 || handle > table().size() ? nullptr : table()[handle - 1];
}

kvlResult KVL_STDCALL kvParseReleaseAddress(uint32_t handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (handle == 0 || handle > table().size() || table()[handle - 1] == nullptr) return 0x04000061;
    table()[handle - 1] = nullptr;
    return 0;
}

} // extern "C"
