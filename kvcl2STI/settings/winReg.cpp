/*
 * Opens a registry subkey and writes values to it, turning each status other than Ok into an
 * exception so that callers need no checks of their own.
 */
#include "settings/winReg.h"

#include "status/exceptions.h"
#include "status/results.h"

namespace kv::camera {

kvWinReg::kvWinReg(const kvPlatform::RegistryKey &parent, const char *subkey) {
    if (kvPlatform::registryOpen(parent, subkey, kvPlatform::kRegistryFullAccess, &key_) !=
        kvPlatform::RegistryStatus::Ok)
        throw kvCDeviceException(kSetupNotInstalled, __FILE__, __LINE__);
}

void kvWinReg::SetValue(const char *name, uint32_t type, const void *data, uint32_t size) {
    // The size is tested first, so an empty value throws without reaching the registry.
    if (size == 0 || kvPlatform::registrySetValue(key_, name, type, data, size) !=
                         kvPlatform::RegistryStatus::Ok)
        throw kvCDeviceException(kSetupNotInstalled, __FILE__, __LINE__);
}

} // namespace kv::camera
