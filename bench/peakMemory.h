// The peak memory of one run of a benchmark's side: measured in a child
// process, so that what the parent has touched before does not count.
#ifndef KV_BENCH_PEAK_MEMORY_H
#define KV_BENCH_PEAK_MEMORY_H

#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace peak_memory {

// A line of /proc/self/status in kB.
inline long statusKb(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// Starts the process's peak resident size (VmHWM) afresh from its present
// size, so that a peak measured after memory was given back (malloc_trim)
// is not the size the process had before; nothing where the system has no
// such reset.
inline void restartPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The peak resident size of one develop over the process's size before it,
// in bytes, measured in a child process; -1 when the side failed.
template <class Run> inline double peakOverBaseline(Run run) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double delta = -1;
        if (run(&delta)) {
        }
        (void)!write(fds[1], &delta, sizeof delta);
        _exit(0);
    }
    close(fds[1]);
    double delta = -1;
    if (read(fds[0], &delta, sizeof delta) != sizeof delta) delta = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return delta;
}

} // namespace peak_memory

#endif
