// An engine plug-in loaded from the build's output folder the way the
// develop library finds it (through KV_HOST_PROGRAM_DIR), unloaded with the
// object, which also gives the variable back its former value, so a test
// that stops early leaves nothing changed behind it.
#ifndef KV_TEST_CORE_ENGINE_MODULE_H
#define KV_TEST_CORE_ENGINE_MODULE_H

#include "platform/kvModule.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace core_engine_test {

class EngineModule {
public:
    EngineModule(const char *folder, const char *fileName) {
        if (const char *was = std::getenv("KV_HOST_PROGRAM_DIR")) saved_ = was;
        setenv("KV_HOST_PROGRAM_DIR", folder, 1);
        module_ = kvPlatform::moduleLoad(fileName, nullptr);
    }
    ~EngineModule() {
        if (module_ != nullptr) kvPlatform::moduleUnload(module_);
        if (saved_)
            setenv("KV_HOST_PROGRAM_DIR", saved_->c_str(), 1);
        else
            unsetenv("KV_HOST_PROGRAM_DIR");
    }
    EngineModule(const EngineModule &) = delete;
    EngineModule &operator=(const EngineModule &) = delete;

    bool loaded() const { return module_ != nullptr; }
    void *symbol(const char *name) const { return kvPlatform::moduleSymbol(module_, name); }

private:
    std::optional<std::string> saved_;
    kvPlatform::ModuleHandle module_ = nullptr;
};

} // namespace core_engine_test

#endif
