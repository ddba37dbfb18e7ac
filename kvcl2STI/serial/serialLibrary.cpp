#include "serial/serialLibrary.h"

#include "platform/kvLasting.h"
#include "platform/kvLock.h"
#include "platform/kvModule.h"

namespace kv::camera {

namespace {

// The factory table is loaded by the message exchange, which several
// threads may run side by side: loading and unloading take this lock (the
// unload hook too, after the runtime's clean-up at exit).
kvPlatform::Lasting<kvPlatform::CriticalSection> loading;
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
    const kvPlatform::CriticalSection::Hold hold(loading.value);
    if (!libraryLoaded()) return nullptr;
    if (table == nullptr) {
        table =
            static_cast<const SerialBaseApi *>(kvPlatform::moduleSymbol(library, kSerialTableName));
        if (table == nullptr) unloadSerialLibrary();
    }
    return table;
}

const FactoryApi *loadFactoryTable() {
    const kvPlatform::CriticalSection::Hold hold(loading.value);
    if (!libraryLoaded()) return nullptr;
    if (factoryTable == nullptr)
        factoryTable =
            static_cast<const FactoryApi *>(kvPlatform::moduleSymbol(library, kFactoryTableName));
    return factoryTable;
}

const SerialBaseApi *serialTable() { return table; }

void unloadSerialLibrary() {
    const kvPlatform::CriticalSection::Hold hold(loading.value);
    table = nullptr;
    factoryTable = nullptr;
    kvPlatform::moduleUnload(library);
    library = nullptr;
}

} // namespace kv::camera
