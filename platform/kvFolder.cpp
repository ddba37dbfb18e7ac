/*
 * Lists a folder in one pass: each name is matched against the pattern first, and only matches
 * cost a stat call. The matches are appended to the caller's vector, then sorted.
 */
#include "platform/kvFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>

namespace kvPlatform {

FolderSearch findFiles(const std::string &folder, const char *pattern,
                       std::vector<FolderEntry> *entries) {
    if (pattern == nullptr || entries == nullptr) return FolderSearch::CutShort;
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) return errno == ENOMEM ? FolderSearch::NoMemory : FolderSearch::Complete;
    const size_t first = entries->size();
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno, cleared
        // beforehand, tells them apart.
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        // Without FNM_PERIOD, a leading '*' also matches names that begin with a dot.
        if (::fnmatch(pattern, entry->d_name, 0) != 0) continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries->push_back({entry->d_name});
    }
    if (::closedir(dir) != 0) ok = false;
    std::sort(entries->begin() + static_cast<std::ptrdiff_t>(first), entries->end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return ok ? FolderSearch::Complete : FolderSearch::CutShort;
}

} // namespace kvPlatform
