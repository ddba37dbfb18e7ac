// The installed engine modules and their file versions, read from the files
// without loading them (so listing runs none of an engine's code).
#include "adapters/engineModule.h"
#include "base/exportGuard.h"
#include "platform/kvFolder.h"
#include "platform/kvVersion.h"
#include "tqDvlp.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kv::develop {
namespace {

constexpr char kEnginePattern[] = "dvEng*.tvl";
constexpr uint64_t kListHeadBytes = offsetof(DllVersionList, entries);
constexpr uint64_t kEntryBytes = sizeof(DevDllVersion);
static_assert(kListHeadBytes == 8 && kEntryBytes == 544);

struct EngineFile {
    std::string folder; // ending in '/'
    std::string name;
};

uint64_t listBytes(uint64_t entries) { return kListHeadBytes + kEntryBytes * entries; }

// The engine modules as the loader finds them: each file name once, from the
// first folder holding it, sorted by name. Internal when a folder could not
// be read to its end (what was found is kept); no memory when one could not
// be opened for lack of it.
Status findEngineFiles(std::vector<EngineFile> *files) {
    Status status;
    kvPlatform::ModuleFolders folders;
    engineFolders(&folders);
    for (const kvPlatform::PathBuffer &folder : folders) {
        std::vector<kvPlatform::FolderEntry> found;
        switch (kvPlatform::findFiles(folder.c_str(), kEnginePattern, &found)) {
        case kvPlatform::FolderSearch::Complete: break;
        case kvPlatform::FolderSearch::CutShort: status = Error::Internal; break;
        case kvPlatform::FolderSearch::NoMemory: return Error::NoMemory;
        }
        for (kvPlatform::FolderEntry &entry : found) {
            const bool taken = std::any_of(files->begin(), files->end(), [&](const EngineFile &f) {
                return f.name == entry.name;
            });
            if (!taken) files->push_back({folder.c_str(), std::move(entry.name)});
        }
    }
    std::sort(files->begin(), files->end(),
              [](const EngineFile &a, const EngineFile &b) { return a.name < b.name; });
    return status;
}

// One entry: the path (cut to 511 characters) and the version text, or an
// empty one for a module without a version; Internal when the module's
// version cannot be read, no memory when memory to read it could not be had.
Status describe(const EngineFile &file, DevDllVersion *entry) {
    std::string path = file.folder;
    path += file.name;
    kvPlatform::FileVersion version{};
    const kvPlatform::VersionLookup lookup = kvPlatform::fileVersion(path.c_str(), &version);
    if (lookup == kvPlatform::VersionLookup::NoMemory) return Error::NoMemory;
    if (lookup == kvPlatform::VersionLookup::Unreadable) return Error::Internal;
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->path, sizeof entry->path, "%s", path.c_str());
    if (lookup == kvPlatform::VersionLookup::Found)
        std::snprintf(entry->version, sizeof entry->version, "%u.%u.%u.%u", version.major,
                      version.minor, version.build, version.revision);
    return {};
}

Status listEngineVersions(DllVersionList *list, uint32_t *size) {
    if (size == nullptr) return Error::InvalidPointer;
    std::vector<EngineFile> files;
    const Status search = findEngineFiles(&files);
    if (list == nullptr) {
        const uint64_t needed = listBytes(files.size());
        if (needed > UINT32_MAX) return Error::InvalidLength;
        *size = static_cast<uint32_t>(needed);
        return search;
    }
    const uint64_t capacity = *size;
    if (capacity < kListHeadBytes) return Error::InvalidParameter;
    list->size = static_cast<uint32_t>(kListHeadBytes);
    list->count = 0;
    // The entries run on past the one the record declares: reach them by offset.
    auto *entries = reinterpret_cast<unsigned char *>(list) + kListHeadBytes;
    for (const EngineFile &file : files) {
        if (capacity < listBytes(list->count + uint64_t(1))) return Error::InvalidParameter;
        DevDllVersion entry;
        const Status described = describe(file, &entry);
        if (!described.ok()) return described;
        std::memcpy(entries + kEntryBytes * list->count, &entry, sizeof entry);
        list->size += static_cast<uint32_t>(kEntryBytes);
        list->count += 1;
    }
    return search;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetDllsVersion(DllVersionList *list,
                                                                    uint32_t *size) {
    return guardedExport([&] { return listEngineVersions(list, size); });
}
