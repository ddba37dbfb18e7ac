// Where the host program lives: the path of the executable of the running
// process, and its folder, which the kit searches first for the files it
// looks for beside the host program. Both are built in the caller's fixed
// buffer and read the environment at every call: finding them allocates
// nothing.
#ifndef KV_PLATFORM_HOST_PROGRAM_H
#define KV_PLATFORM_HOST_PROGRAM_H

#include "platform/kvPathBuffer.h"

namespace kvPlatform {

// When set, this environment variable is taken as the host program's full
// path (tests use it for the paths a real query can give: a bare name, a long
// path). Set but empty, it stands for a query that fails.
constexpr const char kHostProgramVariable[] = "KV_HOST_PROGRAM";

// When set and not empty (and KV_HOST_PROGRAM is not set), this environment
// variable names the folder taken as the host program's (tests point it at a
// temporary folder).
constexpr const char kHostProgramFolderVariable[] = "KV_HOST_PROGRAM_DIR";

// The host program's executable: KV_HOST_PROGRAM when set, else
// /proc/self/exe resolved. False, with `path` empty, when the query fails
// (or the variable is set but empty) or the path does not fit a buffer.
bool hostProgramPath(PathBuffer *path);

// The folder of the host program's executable, ending in '/': derived from
// KV_HOST_PROGRAM when that is set (its path up to the last '/'), else the
// folder KV_HOST_PROGRAM_DIR names (a '/' added when it lacks one), else the
// folder of /proc/self/exe. False, with `folder` empty, when it cannot be
// found, also for a host program path without any '/', or when it does not
// fit a buffer.
bool hostProgramFolder(PathBuffer *folder);

} // namespace kvPlatform

#endif
