// Binding a raw object to its engine module: loaded by file name on first
// use, kept in the raw object, entry points looked up by name at each call.
#ifndef KV_DEVELOP_ENGINE_MODULE_H
#define KV_DEVELOP_ENGINE_MODULE_H

#include "base/rawObject.h"
#include "base/status.h"
#include "platform/kvModule.h"

#include <vector>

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
std::vector<kvPlatform::ModuleFolder> engineFolders();

// Unloads the raw object's module, if any, and forgets it.
void unloadEngine(DevRawObject &raw);

} // namespace kv::develop

#endif
