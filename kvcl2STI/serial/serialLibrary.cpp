#include "serial/serialLibrary.h"

#include "platform/kvModule.h"

namespace kv::camera {

namespace {

kvPlatform::ModuleHandle library = nullptr;
const SerialBaseApi *table = nullptr;

} // namespace

const SerialBaseApi *loadSerialTable() {
    if (library == nullptr) {
        // The library's own code is the asker: the folder it was loaded from
        // is searched after the host program's.
        library = kvPlatform::moduleLoad(kSerialLibraryFile,
                                         reinterpret_cast<const void *>(&loadSerialTable));
        if (library == nullptr) return nullptr;
    }
    if (table == nullptr) {
        table =
            static_cast<const SerialBaseApi *>(kvPlatform::moduleSymbol(library, kSerialTableName));
        if (table == nullptr) unloadSerialLibrary();
    }
    return table;
}

const SerialBaseApi *serialTable() { return table; }

void unloadSerialLibrary() {
    table = nullptr;
    kvPlatform::moduleUnload(library);
    library = nullptr;
}

} // namespace kv::camera
