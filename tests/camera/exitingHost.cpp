// A host program that opens a camera of the simulated still-image service
// and leaves through exit() with the connection still open, as a host that
// gives up half-way does. Built twice: linked with the camera library, and
// loading it at run time (then the runtime's clean-up at exit runs before
// the library's unload hook). It writes "opened" to its standard output once
// the camera is open (its listener running), then exits; the test times the
// rest.
//
//   cameraExitingHost <Kvcl2STI library> <Sti.dll> per-device|shared-table
#include "Kvcl2STI.h"
#include "simSti.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

uint32_t KVL_STDCALL ignoreEvents(uint32_t, const void *, uint32_t, uintptr_t) { return 0; }

template <class Function> Function entry(void *module, const char *name) {
    return module != nullptr ? reinterpret_cast<Function>(dlsym(module, name)) : nullptr;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: cameraExitingHost <Kvcl2STI library> <Sti.dll> "
                             "per-device|shared-table\n");
        return 2;
    }
#if KV_LINKED_WITH_CAMERA_LIBRARY
    const auto open = &baseOpenCameraComm;
#else
    const auto open = entry<decltype(&baseOpenCameraComm)>(dlopen(argv[1], RTLD_NOW | RTLD_LOCAL),
                                                           "baseOpenCameraComm");
    if (open == nullptr) {
        std::fprintf(stderr, "cameraExitingHost: %s\n", dlerror());
        return 2;
    }
#endif
    // The service the library loaded when it was loaded: the same file, the
    // same instance.
    const auto describe = entry<decltype(&simStiDescribeDevice)>(
        dlopen(argv[2], RTLD_NOW | RTLD_LOCAL), "simStiDescribeDevice");
    if (describe == nullptr) {
        std::fprintf(stderr, "cameraExitingHost: %s\n", dlerror());
        return 2;
    }
    SimStiDeviceInfo info{};
    info.name = "cam";
    info.description = "Kivra X1";
    info.vendor = "Tavex";
    info.portName = "\\\\.\\Usbscan0";
    info.type = 0x00020007;
    info.events = std::strcmp(argv[3], "shared-table") == 0 ? SIM_STI_EVENTS_SHARED_TABLE
                                                            : SIM_STI_EVENTS_PER_DEVICE;
    describe(&info);

    CameraPortRecord port{};
    port.portKind = KVPORT_STI;
    std::strcpy(port.portName, "STI PORT");
    std::strcpy(port.deviceDescription, info.description);
    std::strcpy(port.deviceName, info.name);
    uint32_t handle = 0;
    const kvlResult opened = open(&port, ignoreEvents, 0, &handle);
    if (opened != 0) {
        std::fprintf(stderr, "cameraExitingHost: open answered 0x%08X\n", opened);
        return 3;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    std::exit(0);
}
