// The number of threads a develop uses, set (or unset) for a scope: the
// variable gets its former value back (or goes) when the scope ends, so a test that stops
// early leaves nothing changed behind it. And the threads this process runs,
// to see that a develop leaves no worker behind.
#ifndef KV_TEST_SUPPORT_DEVELOP_THREADS_H
#define KV_TEST_SUPPORT_DEVELOP_THREADS_H

#include "platform/kvProcessors.h"

#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>

namespace testing_support {

class DevelopThreads {
public:
    // nullptr: the variable is not set in the scope.
    explicit DevelopThreads(const char *value) {
        if (const char *was = std::getenv(kvPlatform::kDevelopThreadsVariable)) saved_ = was;
        set(value);
    }
    ~DevelopThreads() { set(saved_ ? saved_->c_str() : nullptr); }
    DevelopThreads(const DevelopThreads &) = delete;
    DevelopThreads &operator=(const DevelopThreads &) = delete;

private:
    static void set(const char *value) {
        if (value != nullptr)
            setenv(kvPlatform::kDevelopThreadsVariable, value, 1);
        else
            unsetenv(kvPlatform::kDevelopThreadsVariable);
    }
    std::optional<std::string> saved_;
};

// The threads of this process.
inline int processThreads() {
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task"); dir != nullptr) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

} // namespace testing_support

#endif
