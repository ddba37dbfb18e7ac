#include "platform/kvHostProgram.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace kvPlatform {

std::string hostProgramFolder() {
    std::string folder;
    const char *given = std::getenv(kHostProgramFolderVariable);
    if (given != nullptr && given[0] != '\0') {
        folder = given;
    } else {
        char path[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
        folder.assign(path, static_cast<size_t>(n));
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return {};
        folder.resize(slash);
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace kvPlatform
