// What the camera library's fuzz targets share: the library's objects
// attached once, finding the stand-ins in the kit's output folder beside
// the target, with a state folder of the run's own and short waits; the
// settings window shown, so every event also goes out as a window message;
// the stand-ins' controls, reached in the very modules the library loaded;
// and a reply callback that reads a reply as far as its header says.
#ifndef KV_FUZZ_CAMERA_SUPPORT_H
#define KV_FUZZ_CAMERA_SUPPORT_H

#include "Kvcl2STI.h"
#include "contract/factoryTable.h"
#include "exports/moduleState.h"
#include "exports/waitLimits.h"
#include "fuzzHostStream.h"
#include "platform/kvModule.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

inline void removeStateFolder() {
    if (const char *folder = std::getenv("KV_STATE_DIR")) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// Attaches the library once per run: waits of 50 ms (module mutex), 200 ms
// (device lock) and a 1 ms poll step.
inline void attachCameraLibrary() {
    static bool attached = false;
    if (attached) return;
    attached = true;
    std::string folder = (std::filesystem::temp_directory_path() / "kvfuzz-camera-XXXXXX").string();
    KV_FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
    setenv("KV_STATE_DIR", (folder + "/").c_str(), 1);
    std::atexit(removeStateFolder);
    unsetenv("KV_HOST_PROGRAM");
    unsetenv("KV_HOST_PROGRAM_DIR");
    unsetenv("KV_HIDE_MODULES");
    kv::camera::processAttach();
    kv::camera::setWaitLimitsForTests({50, 200, 1});
    KV_FUZZ_CHECK(baseShowSettingsUI(0, 0) == 0);
}

// A stand-in module, loaded the way the library loads it (the same file, so
// the same instance), and one of its controls. The handle is kept for the
// run.
inline kvPlatform::ModuleHandle standIn(const char *module) {
    const kvPlatform::ModuleHandle handle =
        kvPlatform::moduleLoad(module, reinterpret_cast<const void *>(&attachCameraLibrary));
    KV_FUZZ_CHECK(handle != nullptr);
    return handle;
}

template <class Function> Function control(kvPlatform::ModuleHandle module, const char *name) {
    const auto found = reinterpret_cast<Function>(kvPlatform::moduleSymbol(module, name));
    KV_FUZZ_CHECK(found != nullptr);
    return found;
}

// A host's reply callback: reads the reply's header, then the reply as far
// as its total length says (the library promises the length stays inside
// the buffer it hands over, or the serial library frames it so).
inline uint32_t KVL_STDCALL readReply(void *reply, void *value, int32_t *) {
    kv::camera::MessageHeader header;
    std::memcpy(&header, reply, sizeof header);
    const auto *bytes = static_cast<const uint8_t *>(reply);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < header.totalLength; ++i) sum += bytes[i];
    *static_cast<uint32_t *>(value) = sum;
    return 0;
}

} // namespace fuzzing

#endif
