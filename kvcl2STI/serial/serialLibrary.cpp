#include "serial/serialLibrary.h"

#include "platform/kvModule.h"

namespace kv::camera {

namespace {

kvPlatform::ModuleHandle library = nullptr;
const SerialBaseApi *table = nullptr;
const FactoryApi *factoryTable = nullptr;

// Loads the library when it is not loaded; false when it cannot be.
bool libraryLoaded() {
    // The library's own code is the asker: the folder it was loaded from
    // is searched after the host program's.
    if (library == nullptr)
        library = kvPlatform::moduleLoad(kSerialLibraryFile,
                                         reinterpret_cast<const void *>(&libraryLoaded));
    return library != nullptr;
}

} // namespace

const SerialBaseApi *loadSerialTable() {
    if (!libraryLoaded()) return nullptr;
    if (table == nullptr) {
        table =
            static_cast<const SerialBaseApi *>(kvPlatform::moduleSymbol(library, kSerialTableName));
        if (table == nullptr) unloadSerialLibrary();
    }
    return table;
}

const FactoryApi *loadFactoryTable() {
    if (!libraryLoaded()) return nullptr;
    if (factoryTable == nullptr)
        factoryTable =
            static_cast<const FactoryApi *>(kvPlatform::moduleSymbol(library, kFactoryTableName));
    return factoryTable;
}

const SerialBaseApi *serialTable() { return table; }

void unloadSerialLibrary() {
    table = nullptr;
    factoryTable = nullptr;
    kvPlatform::moduleUnload(library);
    library = nullptr;
}

} // namespace kv::camera
