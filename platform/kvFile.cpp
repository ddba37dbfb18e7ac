/*
 * Wraps POSIX descriptors as FileHandle values. A handle from fileOpen goes to the read, write and
 * seek calls, which share the descriptor's one file position, and ends in fileClose. Reads and
 * writes loop, because a single system call may move fewer bytes than asked or be interrupted by a
 * signal.
 */
#include "platform/kvFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kvPlatform {

FileHandle fileOpen(const char *path, FileAccess access, FileDisposition disposition,
                    unsigned hints) {
    if (path == nullptr || path[0] == '\0') return kInvalidFile;
    // O_CLOEXEC keeps the descriptor from being inherited by a program this process starts with
    // exec.
    int flags = O_CLOEXEC | (access == FileAccess::Read ? O_RDONLY : O_RDWR);
    switch (disposition) {
    case FileDisposition::OpenExisting: break;
    case FileDisposition::OpenAlways: flags |= O_CREAT; break;
    case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kInvalidFile;

    // Opening a folder read-only succeeds in POSIX, so folders are turned away here, after the
    // open.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
    if (hints & kHintSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (hints & kHintRandomAccess) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
}

bool fileRead(FileHandle file, void *buffer, uint32_t n, uint32_t *done) {
    uint32_t total = 0;
    auto *out = static_cast<unsigned char *>(buffer);
    while (total < n) {
        ssize_t got = ::read(static_cast<int>(file), out + total, n - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            *done = total;
            return false;
        }
        // End of file is no error: asking for 100 bytes with 40 left returns true with *done at
        // 40, so callers must compare the count.
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    *done = total;
    return true;
}

bool fileWrite(FileHandle file, const void *buffer, uint32_t n, uint32_t *done) {
    uint32_t total = 0;
    const auto *in = static_cast<const unsigned char *>(buffer);
    while (total < n) {
        ssize_t put = ::write(static_cast<int>(file), in + total, n - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            *done = total;
            return false;
        }
        // Stops instead of looping forever when nothing is taken; the short total then makes the
        // result false, though the bytes already written stay in the file.
        if (put == 0) break;
        total += static_cast<uint32_t>(put);
    }
    *done = total;
    return total == n;
}

bool fileSeek(FileHandle file, int64_t offset, SeekOrigin origin, uint64_t *position) {
    int whence = origin == SeekOrigin::Current ? SEEK_CUR
                 : origin == SeekOrigin::End   ? SEEK_END
                                               : SEEK_SET;
    off_t result = ::lseek(static_cast<int>(file), static_cast<off_t>(offset), whence);
    if (result < 0) return false;
    *position = static_cast<uint64_t>(result);
    return true;
}

void fileClose(FileHandle file) {
    if (file != kInvalidFile) ::close(static_cast<int>(file));
}

bool fileDelete(const char *path) { return path != nullptr && ::unlink(path) == 0; }

} // namespace kvPlatform
