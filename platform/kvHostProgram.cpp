/*
 * Finds the host program from the environment first and from /proc/self/exe otherwise.
 * hostProgramFolder builds on hostProgramPath unless the folder variable applies.
 */
#include "platform/kvHostProgram.h"

#include <cstdlib>
#include <unistd.h>

namespace kvPlatform {

namespace {

bool executablePath(PathBuffer *path) {
    char link[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link);
    // readlink cuts a long path silently and adds no terminator, so a result that fills the array
    // counts as too long.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return false;
    return path->assign(link, static_cast<size_t>(n));
}

} // namespace

bool hostProgramPath(PathBuffer *path) {
    path->cut(0);
    if (const char *given = std::getenv(kHostProgramVariable); given != nullptr)
        return given[0] != '\0' && path->assign(given);
    return executablePath(path);
}

bool hostProgramFolder(PathBuffer *folder) {
    const char *program = std::getenv(kHostProgramVariable);
    const char *given = std::getenv(kHostProgramFolderVariable);
    // Even an empty KV_HOST_PROGRAM rules the folder variable out, and hostProgramPath then fails.
    if (program == nullptr && given != nullptr && given[0] != '\0') {
        if (!folder->assign(given)) return false;
        if (folder->c_str()[folder->size() - 1] == '/' || folder->append("/")) return true;
        folder->cut(0);
        return false;
    }
    return hostProgramPath(folder) && folder->cutToFolder();
}

} // namespace kvPlatform
