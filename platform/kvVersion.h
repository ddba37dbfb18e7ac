// Version information: the file version a library or plug-in of the kit
// carries in its ELF version note (platform/kvVersionNote.h), read from the
// file alone. Nothing of the file is loaded or run, so listing modules runs
// none of their code.
#ifndef KV_PLATFORM_VERSION_H
#define KV_PLATFORM_VERSION_H

#include <cstdint>

namespace kvPlatform {

struct FileVersion {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
};

enum class VersionLookup {
    Found,      // the file carries a version note
    None,       // no version: not a regular file that opens, not ELF, or no note
    Unreadable, // an ELF file whose headers or notes do not fit in it, or a failed read
    NoMemory    // memory for the file's section table or notes could not be had
};

// Reads the version note of the file at path. Every offset, size and count
// the file gives is checked against the file's real size in 64 bits; a file
// that claims more than it holds is Unreadable, never read outside. Reads
// only regular files and never waits on one (pipes and devices are None).
VersionLookup fileVersion(const char *path, FileVersion *version);

} // namespace kvPlatform

#endif
