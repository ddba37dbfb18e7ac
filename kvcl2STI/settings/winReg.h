// The holder of one open key of the user's settings. Opening a key that is
// missing or cannot be reached, and a write that fails, throw
// kvCDeviceException with 0x0900008B (the settings are not installed).
#ifndef KV_CAMERA_WIN_REG_H
#define KV_CAMERA_WIN_REG_H

#include "platform/kvRegistry.h"

namespace kv::camera {

class kvWinReg {
public:
    // Opens the subkey of parent with full access.
    kvWinReg(const kvPlatform::RegistryKey &parent, const char *subkey);

    void Close() { key_.path.clear(), key_.access = 0; }
    // Writes a value; a size of 0 is refused.
    void SetValue(const char *name, uint32_t type, const void *data, uint32_t size);

    const kvPlatform::RegistryKey &key() const { return key_; }

private:
    kvPlatform::RegistryKey key_;
};

} // namespace kv::camera

#endif
