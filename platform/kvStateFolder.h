// The one folder where the platform's stand-ins keep their state: the
// registry hives, the files behind named objects, simulated devices and
// dialog answers. Several modules carry their own copy of the platform, so
// anything that must be one object per name lives in a file here.
#ifndef KV_PLATFORM_STATE_FOLDER_H
#define KV_PLATFORM_STATE_FOLDER_H

#include <string>

namespace kvPlatform {

// When set and not empty, this environment variable names the state folder
// (tests point it at a temporary folder). Read at every call.
constexpr const char kStateFolderVariable[] = "KV_STATE_DIR";

// The state folder, ending in '/': KV_STATE_DIR, else "kvKit/" under
// XDG_CACHE_HOME, else under $HOME/.cache, else under /tmp.
std::string stateFolder();

// The folder of that name inside the state folder (created with what lies
// above it, owner-only), ending in '/'; empty when it cannot be made.
std::string stateSubfolder(const char *name);

} // namespace kvPlatform

#endif
