#include "platform/kvStateFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace kvPlatform {

namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

const char *variable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Makes every missing folder of the path, owner-only.
bool makeFolders(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string stateFolder() {
    if (const char *folder = variable(kStateFolderVariable)) return withSlash(folder);
    if (const char *cache = variable("XDG_CACHE_HOME")) return withSlash(cache) + "kvKit/";
    if (const char *home = variable("HOME")) return withSlash(home) + ".cache/kvKit/";
    return "/tmp/kvKit/";
}

std::string stateSubfolder(const char *name) {
    const std::string folder = stateFolder() + name;
    return makeFolders(folder) ? withSlash(folder) : std::string();
}

} // namespace kvPlatform
