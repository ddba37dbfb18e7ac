// File service of the platform layer: what the kit's file streams need of the
// operating system's file calls, over POSIX. Offsets are 64-bit inside.
#ifndef KV_PLATFORM_FILE_H
#define KV_PLATFORM_FILE_H

#include <cstdint>

namespace kvPlatform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

enum class FileAccess { Read, ReadWrite };

enum class FileDisposition {
    OpenExisting, // fail when the file is missing
    OpenAlways,   // open, or create when missing
    CreateAlways  // create, or truncate when present
};

// Access-pattern hints; advisory only.
enum FileHint : unsigned {
    kHintNone = 0,
    kHintSequential = 1,
    kHintRandomAccess = 2,
};

enum class SeekOrigin { Begin, Current, End };

// Opens a file; kInvalidFile on failure. Sharing modes have no POSIX
// counterpart and are not modelled.
FileHandle fileOpen(const char *path, FileAccess access, FileDisposition disposition,
                    unsigned hints);

// Reads up to n bytes, retrying short transfers until n bytes or the end of
// the file; *done receives the count. False on an I/O error.
bool fileRead(FileHandle file, void *buffer, uint32_t n, uint32_t *done);

// Writes n bytes, retrying short transfers; *done receives the count stored.
bool fileWrite(FileHandle file, const void *buffer, uint32_t n, uint32_t *done);

// Moves the file pointer; *position receives the new absolute position.
// False when the target would be negative or the call fails.
bool fileSeek(FileHandle file, int64_t offset, SeekOrigin origin, uint64_t *position);

void fileClose(FileHandle file);

bool fileDelete(const char *path);

} // namespace kvPlatform

#endif
