#include "platform/kvModule.h"

#include "platform/kvHostProgram.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <string_view>

namespace kvPlatform {

struct Module {
    void *library;
    char fileName[NAME_MAX + 1]; // the name it was loaded under, for the hide list
};

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view entry) {
    const size_t first = entry.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = entry.find_last_not_of(kBlanks);
    return entry.substr(first, last - first + 1);
}

// Whether the hide list holds exactly this entry ("file" or "file:symbol").
bool listedAsHidden(std::string_view fileName, const char *symbol) {
    const char *list = std::getenv(kHideModulesVariable);
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view entry = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);

        const size_t colon = entry.find(':');
        if (entry.substr(0, colon) != fileName) continue;
        if (symbol == nullptr
                ? colon == std::string_view::npos
                : colon != std::string_view::npos && entry.substr(colon + 1) == symbol)
            return true;
    }
    return false;
}

bool holdsFile(const char *path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the loaded library that contains address, ending in '/';
// false when no library contains it, its path is not absolute or does not
// fit a buffer.
bool folderOfLibraryAt(const void *address, PathBuffer *folder) {
    Dl_info info;
    folder->cut(0);
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] != '/')
        return false;
    return folder->assign(info.dli_fname) && folder->cutToFolder();
}

void *openLibrary(const char *pathOrName) { return ::dlopen(pathOrName, RTLD_NOW | RTLD_LOCAL); }

} // namespace

void moduleSearchFolders(const void *asker, ModuleFolders *folders) {
    folders->count = 0;
    if (hostProgramFolder(&folders->folders[0])) folders->count = 1;
    PathBuffer &own = folders->folders[folders->count];
    if (folderOfLibraryAt(asker, &own) && (folders->count == 0 || folders->folders[0] != own))
        ++folders->count;
}

ModuleHandle moduleLoad(const char *fileName, const void *asker) {
    if (fileName == nullptr) return nullptr;
    const size_t length = std::strlen(fileName);
    if (length == 0 || length > NAME_MAX || std::strchr(fileName, '/') != nullptr) return nullptr;
    if (listedAsHidden(fileName, nullptr)) return nullptr;

    void *library = nullptr;
    bool found = false;
    ModuleFolders folders;
    moduleSearchFolders(asker, &folders);
    PathBuffer path;
    for (const PathBuffer &folder : folders) {
        // A path too long to be opened names no file the folder holds.
        if (!path.assign(folder.c_str(), folder.size()) || !path.append(fileName, length) ||
            !holdsFile(path.c_str()))
            continue;
        library = openLibrary(path.c_str());
        found = true;
        break;
    }
    if (!found) library = openLibrary(fileName);
    if (library == nullptr) return nullptr;

    auto *module = new (std::nothrow) Module;
    if (module == nullptr) {
        ::dlclose(library);
        return nullptr;
    }
    module->library = library;
    std::memcpy(module->fileName, fileName, length + 1);
    return module;
}

void *moduleSymbol(ModuleHandle module, const char *name) {
    if (module == nullptr || name == nullptr || listedAsHidden(module->fileName, name))
        return nullptr;
    void *address = ::dlsym(module->library, name);
    if (address == nullptr) return nullptr;
    // dlsym also searches the libraries the module depends on; only the
    // module's own exports are its entry points.
    struct link_map *own = nullptr;
    struct link_map *holder = nullptr;
    Dl_info info;
    if (::dlinfo(module->library, RTLD_DI_LINKMAP, &own) != 0 ||
        ::dladdr1(address, &info, reinterpret_cast<void **>(&holder), RTLD_DL_LINKMAP) == 0 ||
        holder != own)
        return nullptr;
    return address;
}

void moduleUnload(ModuleHandle module) {
    if (module == nullptr) return;
    ::dlclose(module->library);
    delete module;
}

} // namespace kvPlatform
