// Binding a raw object to its engine module: loaded by file name on first
// use, kept in the raw object, entry points looked up by name at each call.
#ifndef KV_DEVELOP_ENGINE_MODULE_H
#define KV_DEVELOP_ENGINE_MODULE_H

#include "base/rawObject.h"
#include "base/status.h"
#include "platform/kvModule.h"

namespace kv::develop {

// The module file and the entry-point names of one engine.
struct EngineEntries {
    const char *module;
    const char *create;
    const char *unFocus;
    const char *replaceStream;
    const char *dispose;
    const char *develop;
};

#define KV_ENGINE_ENTRIES(code)                                                                    \
    ::kv::develop::EngineEntries {                                                                 \
        "dvEng" #code ".tvl", "DEImg_Create" #code "RawObject", "DEImg_UnFocus" #code "RawObject", \
            "DEImg_ReplaceStreamOf" #code "Raw", "DEImg_Dispose" #code "RawObject",                \
            "DEImg_Develop" #code                                                                  \
    }

// The entry point's address, loading the module into the raw object when it
// holds none; MissingModule when the module or the entry cannot be found.
Status bindEntry(DevRawObject &raw, const char *module, const char *entry, void **address);

template <class Fn>
Status bindEntry(DevRawObject &raw, const char *module, const char *entry, Fn *function) {
    void *address = nullptr;
    const Status status = bindEntry(raw, module, entry, &address);
    *function = reinterpret_cast<Fn>(address);
    return status;
}

// The folders engine modules are loaded from, in the loader's order: the
// host program's folder, then this library's own.
void engineFolders(kvPlatform::ModuleFolders *folders);

// A module loaded for one call, apart from any raw object: loaded by file
// name as the raw objects' modules are, unloaded when it goes.
class EngineModuleLoan {
public:
    explicit EngineModuleLoan(const char *module);
    ~EngineModuleLoan();
    EngineModuleLoan(const EngineModuleLoan &) = delete;
    EngineModuleLoan &operator=(const EngineModuleLoan &) = delete;

    // The entry point's address; null when the module or the entry is missing.
    void *entry(const char *name) const;

private:
    void *module_;
};

// Unloads the raw object's module, if any, and forgets it.
void unloadEngine(DevRawObject &raw);

// The four entry points besides the develop entry, the same in every
// generation. Create stores the engine object in the raw object and answers
// the engine's status; the others pass a null engine object on to nothing
// (status 0). Dispose then unloads the module, whatever the engine answered.
Status createEngineObject(DevRawObject &raw, const EngineEntries &names);
Status unFocusEngineObject(DevRawObject &raw, const EngineEntries &names);
Status replaceEngineStream(DevRawObject &raw, const EngineEntries &names, kvlStream *file);
Status disposeEngineObject(DevRawObject &raw, const EngineEntries &names);

} // namespace kv::develop

#endif
