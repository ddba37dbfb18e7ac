// Directory search of the platform layer: the files of one folder whose names
// match a pattern, as the kit lists its plug-ins.
#ifndef KV_PLATFORM_FOLDER_H
#define KV_PLATFORM_FOLDER_H

#include <string>
#include <vector>

namespace kvPlatform {

// A name found by findFiles. (The kit's own type: containers of it are
// instantiated hidden in each library, never exported beside its entry points
// as those of std::string are.)
struct FolderEntry {
    std::string name;
};

// Appends to entries the names of the regular files (symbolic links followed)
// in folder that match the shell pattern (fnmatch without flags: '*', '?'
// and brackets), sorted by their bytes. Folders, devices, pipes, sockets and
// dangling links are left out. A folder that is missing or cannot be opened
// holds no match, unless memory to open it could not be had. Reading that
// fails midway keeps the names found so far. Entries already there stay
// first.
enum class FolderSearch {
    Complete, // every match is in entries
    CutShort, // reading the folder failed midway, or it could not be closed
    NoMemory  // the folder could not be opened for lack of memory
};
FolderSearch findFiles(const std::string &folder, const char *pattern,
                       std::vector<FolderEntry> *entries);

} // namespace kvPlatform

#endif
