/*
 * Works out a thread count from three sources: an environment variable, the affinity mask and the
 * control group quotas. developThreads takes a valid variable at once; otherwise usableProcessors
 * combines the mask with the smallest quota that cgroupProcessorLimit finds on the way from the
 * process's own group up to the mount root. The helpers report 0 for "unknown" or "no limit", so a
 * 0 must be sorted out before any minimum is taken. No state is kept between calls.
 */
#include "platform/kvProcessors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// Everything here works in fixed buffers on the stack and makes no
// allocation that can throw: a develop asks for its threads wherever it
// starts, and running out of memory there must not end it.

namespace kvPlatform {

namespace {

constexpr size_t kPathCapacity = 4096;

// The file at `path` into `text` (capacity bytes, ended by a zero, cut
// short where it is longer); false when it cannot be read.
bool readSmallFile(const char *path, char *text, size_t capacity) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t held = 0;
    bool ok = true;
    // One byte stays free for the closing zero, so capacity must be at least 1. The loop goes on
    // after short reads and interrupted calls until the end of the file or a full buffer.
    while (held + 1 < capacity) {
        const ssize_t n = ::read(fd, text + held, capacity - 1 - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        held += size_t(n);
    }
    ::close(fd);
    text[held] = '\0';
    return ok;
}

// A decimal number of at most 18 digits at *at, which moves past it.
bool readNumber(const char *&at, uint64_t *value) {
    uint64_t v = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // Eighteen digits keep the value below 10^18, so neither this sum nor the rounding up in
        // cpuMaxProcessors can overflow 64 bits.
        if (++digits > 18) return false;
        v = v * 10 + uint64_t(*at - '0');
    }
    *value = v;
    return digits > 0;
}

} // namespace

int32_t affinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return int32_t(CPU_COUNT(&set));
    // A machine with more processors than the fixed set holds.
    for (int cpus = 2 * CPU_SETSIZE; errno == EINVAL && cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t *wide = CPU_ALLOC(cpus);
        if (wide == nullptr) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, wide);
        const bool read = sched_getaffinity(0, bytes, wide) == 0;
        const int32_t count = read ? int32_t(CPU_COUNT_S(bytes, wide)) : 0;
        CPU_FREE(wide);
        if (read) return count;
    }
    return 0;
}

bool ownCgroupPath(char *path, size_t capacity) {
    if (path == nullptr || capacity == 0) return false;
    path[0] = '\0';
    char text[8192];
    if (!readSmallFile("/proc/self/cgroup", text, sizeof text)) return false;
    for (const char *line = text; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? size_t(end - line) : std::strlen(line);
        // Needs at least one character after "0::". For "0::/a/b" the length is 7 and the 4
        // characters "/a/b" are copied.
        if (length > 3 && std::strncmp(line, "0::", 3) == 0) {
            // Equality is refused as well, since the closing zero needs a place.
            if (length - 3 >= capacity) return false;
            std::memcpy(path, line + 3, length - 3);
            path[length - 3] = '\0';
            return true;
        }
        line += length + (end != nullptr ? 1 : 0);
    }
    return false;
}

int32_t cpuMaxProcessors(const char *contents) {
    if (contents == nullptr) return 0;
    const char *at = contents;
    uint64_t quota = 0, period = 0;
    // The order matters: each test moves the position on for the next. "max 100000" fails at the
    // first number, and text that ends after one number stops at its zero without reading on.
    if (!readNumber(at, &quota) || *at++ != ' ' || !readNumber(at, &period)) return 0;
    while (*at == '\n' || *at == ' ') ++at;
    if (*at != '\0' || quota == 0 || period == 0) return 0;
    // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2, and 50000 over 100000 gives 149999
    // / 100000 = 1.
    const uint64_t processors = (quota + period - 1) / period;
    return int32_t(std::min<uint64_t>(processors, INT32_MAX));
}

int32_t cgroupProcessorLimit(const char *root, const char *path) {
    if (root == nullptr || path == nullptr || path[0] != '/') return 0;
    size_t rootLength = std::strlen(root);
    while (rootLength > 0 && root[rootLength - 1] == '/') --rootLength;
    const size_t pathLength = std::strlen(path);
    char folder[kPathCapacity];
    // The sizeof counts the closing zero, so the longest file name built below still fits its
    // buffer.
    if (rootLength + pathLength + sizeof "/cpu.max" > sizeof folder) return 0;
    std::memcpy(folder, root, rootLength);
    std::memcpy(folder + rootLength, path, pathLength + 1);
    size_t length = rootLength + pathLength;
    int32_t limit = 0;
    // Climbs one folder a turn. With path "/a/b" it reads cpu.max in "/a/b", then "/a", then the
    // root itself, and returns there. Since the length never drops below rootLength, folders above
    // the mount are not read.
    for (;;) {
        while (length > rootLength && folder[length - 1] == '/') --length;
        char file[kPathCapacity];
        std::memcpy(file, folder, length);
        std::memcpy(file + length, "/cpu.max", sizeof "/cpu.max");
        char contents[64];
        if (readSmallFile(file, contents, sizeof contents))
            if (const int32_t n = cpuMaxProcessors(contents); n > 0)
                limit = limit == 0 ? n : std::min(limit, n);
        if (length == rootLength) return limit;
        // The folder above.
        while (length > rootLength && folder[length - 1] != '/') --length;
    }
}

int32_t usableProcessors(const char *root) {
    int32_t n = affinityProcessors();
    char path[kPathCapacity];
    // A limit of 0 means no quota, and a count of 0 an unreadable mask, so the minimum is taken
    // only when both are positive: 8 processors under a limit of 2 give 2, while 0 and 0 end as 1.
    if (ownCgroupPath(path, sizeof path))
        if (const int32_t limit = cgroupProcessorLimit(root, path); limit > 0)
            n = n > 0 ? std::min(n, limit) : limit;
    return std::max(n, 1);
}

int32_t developThreads() {
    if (const char *value = std::getenv(kDevelopThreadsVariable); value != nullptr) {
        char *end = nullptr;
        // The whole value must be a number: an empty text, "8x", "0" and "65" all fall through to
        // the processor count instead of being clamped.
        const long n = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && n >= 1 && n <= kMaxDevelopThreads) return int32_t(n);
    }
    return std::min(usableProcessors(), kMaxDevelopThreads);
}

} // namespace kvPlatform
