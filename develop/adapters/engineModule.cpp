/*
 * Loads engine modules by file name and calls their object entry points for a raw object. The
 * first bindEntry loads the module into the raw object, and later calls reuse that handle until
 * unloadEngine clears it. The create, unfocus, replace and dispose helpers each look up their
 * entry by name and turn the engine's answer into a Status. EngineModuleLoan keeps a handle of its
 * own, so its load and unload leave the raw object's handle alone.
 */
#include "adapters/engineModule.h"

#include "deImg.h"
#include "platform/kvModule.h"

namespace kv::develop {

namespace {
// An address inside this library, whose folder the module search includes.
void libraryAnchor() {}

// The library's own folder is searched after the host program's, so an
// installed kit finds the engines beside it.
kvPlatform::ModuleHandle loadModule(const char *module) {
    // The function's address tells the module search which library is asking, and so which folder
    // to add.
    return kvPlatform::moduleLoad(module, reinterpret_cast<const void *>(&libraryAnchor));
}

} // namespace

EngineModuleLoan::EngineModuleLoan(const char *module) : module_(loadModule(module)) {}

EngineModuleLoan::~EngineModuleLoan() {
    if (module_ != nullptr)
        kvPlatform::moduleUnload(static_cast<kvPlatform::ModuleHandle>(module_));
}

void *EngineModuleLoan::entry(const char *name) const {
    if (module_ == nullptr) return nullptr;
    return kvPlatform::moduleSymbol(static_cast<kvPlatform::ModuleHandle>(module_), name);
}

Status bindEntry(DevRawObject &raw, const char *module, const char *entry, void **address) {
    *address = nullptr;
    // A module already held is used whatever name is passed, so a raw object must be unloaded
    // before it can change engines.
    if (raw.engineModule == nullptr) {
        raw.engineModule = loadModule(module);
        if (raw.engineModule == nullptr) return Error::MissingModule;
    }
    *address =
        kvPlatform::moduleSymbol(static_cast<kvPlatform::ModuleHandle>(raw.engineModule), entry);
    return *address != nullptr ? Status() : Status(Error::MissingModule);
}

void engineFolders(kvPlatform::ModuleFolders *folders) {
    kvPlatform::moduleSearchFolders(reinterpret_cast<const void *>(&libraryAnchor), folders);
}

void unloadEngine(DevRawObject &raw) {
    if (raw.engineModule == nullptr) return;
    kvPlatform::moduleUnload(static_cast<kvPlatform::ModuleHandle>(raw.engineModule));
    raw.engineModule = nullptr;
}

Status createEngineObject(DevRawObject &raw, const EngineEntries &names) {
    DEImgCreateRawObjectFn createObject;
    if (Status s = bindEntry(raw, names.module, names.create, &createObject); !s.ok()) return s;
    // If the engine refuses the file, the module stays loaded in the raw object until it is
    // disposed of or unloaded.
    return Status::fromEngine(createObject(raw.file, &raw.engineObject));
}

Status unFocusEngineObject(DevRawObject &raw, const EngineEntries &names) {
    DEImgUnFocusRawObjectFn release;
    // The entry is bound before the object is tested, so a missing module is reported even when
    // there is no engine object.
    if (Status s = bindEntry(raw, names.module, names.unFocus, &release); !s.ok()) return s;
    if (raw.engineObject == nullptr) return {};
    return Status::fromEngine(release(raw.engineObject));
}

Status replaceEngineStream(DevRawObject &raw, const EngineEntries &names, kvlStream *file) {
    DEImgReplaceStreamFn replace;
    if (Status s = bindEntry(raw, names.module, names.replaceStream, &replace); !s.ok()) return s;
    if (raw.engineObject == nullptr) return {};
    return Status::fromEngine(replace(raw.engineObject, file));
}

Status disposeEngineObject(DevRawObject &raw, const EngineEntries &names) {
    Status status;
    // Without an engine object nothing is bound, so disposing never loads a module just to unload
    // it.
    if (raw.engineObject != nullptr) {
        DEImgDisposeRawObjectFn disposeObject;
        status = bindEntry(raw, names.module, names.dispose, &disposeObject);
        if (status.ok()) {
            status = Status::fromEngine(disposeObject(raw.engineObject));
            raw.engineObject = nullptr;
        }
    }
    // Unloading comes last because the dispose entry is code inside the module.
    unloadEngine(raw);
    return status;
}

} // namespace kv::develop
