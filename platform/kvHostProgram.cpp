#include "platform/kvHostProgram.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace kvPlatform {

namespace {

std::optional<std::string> executablePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::nullopt;
    return std::string(path, static_cast<size_t>(n));
}

// The path up to and including its last '/'; empty without one.
std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::optional<std::string> hostProgramPath() {
    if (const char *given = std::getenv(kHostProgramVariable); given != nullptr) {
        if (given[0] == '\0') return std::nullopt;
        return std::string(given);
    }
    return executablePath();
}

std::string hostProgramFolder() {
    const char *program = std::getenv(kHostProgramVariable);
    const char *folder = std::getenv(kHostProgramFolderVariable);
    if (program == nullptr && folder != nullptr && folder[0] != '\0') {
        std::string given(folder);
        if (given.back() != '/') given += '/';
        return given;
    }
    const std::optional<std::string> path = hostProgramPath();
    return path ? folderOf(*path) : std::string();
}

} // namespace kvPlatform
