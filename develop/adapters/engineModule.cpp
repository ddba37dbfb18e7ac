#include "adapters/engineModule.h"

#include "platform/kvModule.h"

namespace kv::develop {

namespace {
// An address inside this library, whose folder the module search includes.
void libraryAnchor() {}
} // namespace

Status bindEntry(DevRawObject &raw, const char *module, const char *entry, void **address) {
    *address = nullptr;
    if (raw.engineModule == nullptr) {
        // The library's own folder is searched after the host program's, so
        // an installed kit finds the engines beside it.
        raw.engineModule =
            kvPlatform::moduleLoad(module, reinterpret_cast<const void *>(&libraryAnchor));
        if (raw.engineModule == nullptr) return Error::MissingModule;
    }
    *address =
        kvPlatform::moduleSymbol(static_cast<kvPlatform::ModuleHandle>(raw.engineModule), entry);
    return *address != nullptr ? Status() : Status(Error::MissingModule);
}

std::vector<kvPlatform::ModuleFolder> engineFolders() {
    return kvPlatform::moduleSearchFolders(reinterpret_cast<const void *>(&libraryAnchor));
}

void unloadEngine(DevRawObject &raw) {
    if (raw.engineModule == nullptr) return;
    kvPlatform::moduleUnload(static_cast<kvPlatform::ModuleHandle>(raw.engineModule));
    raw.engineModule = nullptr;
}

} // namespace kv::develop
