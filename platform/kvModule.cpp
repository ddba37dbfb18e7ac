#include "platform/kvModule.h"

#include "platform/kvHostProgram.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <string>
#include <string_view>
#include <utility>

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

bool holdsFile(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the loaded library that contains address, ending in '/';
// empty when no library contains it or its path is not absolute.
std::string folderOfLibraryAt(const void *address) {
    Dl_info info;
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] != '/')
        return {};
    std::string folder(info.dli_fname);
    folder.resize(folder.rfind('/') + 1);
    return folder;
}

void *openLibrary(const std::string &pathOrName) {
    return ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

std::vector<ModuleFolder> moduleSearchFolders(const void *asker) {
    std::vector<ModuleFolder> folders;
    for (std::string folder : {hostProgramFolder(), folderOfLibraryAt(asker)}) {
        if (!folder.empty() && (folders.empty() || folders.front().path != folder))
            folders.push_back({std::move(folder)});
    }
    return folders;
}

ModuleHandle moduleLoad(const char *fileName, const void *asker) {
    if (fileName == nullptr) return nullptr;
    const size_t length = std::strlen(fileName);
    if (length == 0 || length > NAME_MAX || std::strchr(fileName, '/') != nullptr) return nullptr;
    if (listedAsHidden(fileName, nullptr)) return nullptr;

    void *library = nullptr;
    bool found = false;
    for (const ModuleFolder &folder : moduleSearchFolders(asker)) {
        if (!holdsFile(folder.path + fileName)) continue;
        library = openLibrary(folder.path + fileName);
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
