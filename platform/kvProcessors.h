// The processors this process may run on, and the threads a develop uses.
//
// A develop uses the number the environment variable KV_DEVELOP_THREADS
// gives (1 to 64); without it, the processors of the calling thread's
// affinity mask, no more than the smallest CPU quota along the process's
// control group path (cgroup v2 `cpu.max`: quota / period rounded up, at
// least 1), and no more than 64. Control groups of version 1 are not read:
// their CPU quota does not limit the count. Everything is read again at
// each call, so that a develop follows the mask, quota and variable of the
// moment it starts.
#ifndef KV_PLATFORM_PROCESSORS_H
#define KV_PLATFORM_PROCESSORS_H

#include <cstddef>
#include <cstdint>

namespace kvPlatform {

// The variable that sets how many threads a develop uses; 1 develops on the
// calling thread alone.
inline constexpr char kDevelopThreadsVariable[] = "KV_DEVELOP_THREADS";
inline constexpr int32_t kMaxDevelopThreads = 64;

// Where the control groups of version 2 are mounted.
inline constexpr char kCgroupRoot[] = "/sys/fs/cgroup";

// The processors in the calling thread's affinity mask; 0 when it cannot be
// read.
int32_t affinityProcessors();

// The process's path in the control group hierarchy of version 2 (the
// "0::" line of /proc/self/cgroup, "/" for its root) into `path`, ended by
// a zero; false when it has none or the path does not fit.
bool ownCgroupPath(char *path, size_t capacity);

// The processors the quota of one `cpu.max` file's contents allows: the
// quota over the period rounded up, at least 1; 0 (no limit) for "max" and
// for contents that are not two numbers.
int32_t cpuMaxProcessors(const char *contents);

// The smallest processor count the `cpu.max` files allow along `path` (an
// absolute path in the hierarchy: its own folder, each folder above it and
// the hierarchy's root folder) under the hierarchy mounted at `root`; 0
// when none sets a quota.
int32_t cgroupProcessorLimit(const char *root, const char *path);

// The processors this process may use: the affinity mask under the control
// group quota of the hierarchy mounted at `root`, at least 1.
int32_t usableProcessors(const char *root = kCgroupRoot);

// The threads of a develop: the variable's value when it is a number from 1
// to 64, else the processors this process may use (at most 64).
int32_t developThreads();

} // namespace kvPlatform

#endif
