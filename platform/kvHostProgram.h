// Where the host program lives: the folder of the executable of the running
// process, which the kit searches first for the files it looks for beside
// the host program.
#ifndef KV_PLATFORM_HOST_PROGRAM_H
#define KV_PLATFORM_HOST_PROGRAM_H

#include <string>

namespace kvPlatform {

// When set and not empty, this environment variable names the folder taken
// as the host program's (tests point it at a temporary folder).
constexpr const char kHostProgramFolderVariable[] = "KV_HOST_PROGRAM_DIR";

// The folder of the host program's executable (/proc/self/exe), ending in
// '/', or the folder the variable names (a '/' added when it lacks one).
// Empty when it cannot be found.
std::string hostProgramFolder();

} // namespace kvPlatform

#endif
