/*
 * Turns a kind and a name into one file under the state folder and builds shared mappings and
 * cross-process events on top of it. Both create functions open that file, hold its advisory lock
 * while they size it (and, for an event, prepare its record), then hand the descriptor to the
 * object, which closes it when destroyed. The SecurityHolder argument changes nothing in either.
 * Signal, reset and wait meet only in the mapped record, whose process-shared mutex they hold
 * around every use of the flag.
 */
#include "platform/kvNamedObjects.h"

#include "platform/kvStateFolder.h"

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kvPlatform {

namespace {

std::atomic<bool> securityUnavailable{false};

constexpr uint32_t kEventMagic = 0x4B564556; // "KVEV"

// FNV-1a, 64 bits: the file name of an object's name.
uint64_t nameHash(const std::string &name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        // The cast keeps bytes from 0x80 up in the range 128 to 255; where char is signed they
        // would otherwise be sign-extended and flip the upper bits of the hash too.
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Opens (or makes) the object's file, owner-only; -1 on failure.
int openObjectFile(const char *kind, const char *name) {
    // The null test has to come before namedObjectFile, which builds a std::string from the name.
    if (name == nullptr || stateSubfolder("ipc").empty()) return -1;
    return ::open(namedObjectFile(kind, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Grows the file to at least size bytes (under the file's lock, so two
// makers agree); false on failure.
bool atLeast(int file, off_t size) {
    struct stat info;
    if (::fstat(file, &info) != 0) return false;
    // A longer file is left alone, so a maker asking for less never cuts bytes that another holder
    // has mapped. Bytes added by ftruncate read as zero, which is how NamedEvent::create
    // recognises a new record.
    return info.st_size >= size || ::ftruncate(file, size) == 0;
}

timespec deadlineAfter(uint32_t waitMs) {
    timespec at;
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += static_cast<time_t>(waitMs / 1000);
    at.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
    // Both parts are below one second, so one carry is enough: 1500 ms from 10 s + 700000000 ns
    // gives 11 s + 1200000000 ns, which becomes 12 s + 200000000 ns.
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

} // namespace

// Lives in the event's file and is used in place by each process that maps it, so all of them must
// agree on the order and size of its fields.
struct NamedEvent::Shared {
    uint32_t magic;
    uint32_t manualReset;
    uint32_t signalled;
    uint32_t reserved;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

bool SecurityHolder::build() {
    built_ = !securityUnavailable.load();
    return built_;
}

void SecurityHolder::setUnavailableForTests(bool unavailable) { securityUnavailable = unavailable; }

std::string namedObjectFile(const char *kind, const char *name) {
    std::string cut(name);
    // Cut before hashing, so two names that share their first 127 characters reach the same file.
    if (cut.size() > kObjectNameLimit) cut.resize(kObjectNameLimit);
    char file[64];
    std::snprintf(file, sizeof file, "%s-%016llx", kind,
                  static_cast<unsigned long long>(nameHash(cut)));
    return stateFolder() + "ipc/" + file;
}

std::unique_ptr<NamedMapping> NamedMapping::create(const char *name, uint32_t size,
                                                   const SecurityHolder *) {
    if (size == 0) return nullptr;
    const int file = openObjectFile("map", name);
    if (file < 0) return nullptr;
    ::flock(file, LOCK_EX);
    const bool sized = atLeast(file, size);
    ::flock(file, LOCK_UN);
    if (!sized) {
        ::close(file);
        return nullptr;
    }
    // The object keeps the size asked for, not the file's, so its views cover that length even
    // when the file is longer.
    return std::unique_ptr<NamedMapping>(new NamedMapping(file, size));
}

// Views stay mapped after the descriptor is closed, but unmap takes the length from this object,
// so they should be given back first.
NamedMapping::~NamedMapping() { ::close(file_); }

void *NamedMapping::map() {
    void *view = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, file_, 0);
    return view == MAP_FAILED ? nullptr : view;
}

void NamedMapping::unmap(void *view) {
    if (view != nullptr) ::munmap(view, size_);
}

std::unique_ptr<NamedEvent> NamedEvent::create(const char *name, bool manualReset,
                                               const SecurityHolder *) {
    const int file = openObjectFile("event", name);
    if (file < 0) return nullptr;
    ::flock(file, LOCK_EX);
    Shared *shared = nullptr;
    if (atLeast(file, sizeof(Shared))) {
        void *view = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (view != MAP_FAILED) shared = static_cast<Shared *>(view);
    }
    // Tested under the file lock, so a single maker initialises the record; initialising again
    // would destroy a mutex others may hold. An event that exists keeps its own reset mode,
    // whatever manualReset says here.
    if (shared != nullptr && shared->magic != kEventMagic) {
        pthread_mutexattr_t mutexAttributes;
        pthread_mutexattr_init(&mutexAttributes);
        pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(&shared->mutex, &mutexAttributes);
        pthread_mutexattr_destroy(&mutexAttributes);
        pthread_condattr_t conditionAttributes;
        pthread_condattr_init(&conditionAttributes);
        pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
        // Must be the clock deadlineAfter reads, or the deadlines of wait would be measured
        // against another time base.
        pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
        pthread_cond_init(&shared->condition, &conditionAttributes);
        pthread_condattr_destroy(&conditionAttributes);
        shared->manualReset = manualReset ? 1 : 0;
        shared->signalled = 0;
        // Written last, once the mutex, the condition and the flag are ready to use.
        shared->magic = kEventMagic;
    }
    ::flock(file, LOCK_UN);
    if (shared == nullptr) {
        ::close(file);
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(file, shared));
}

NamedEvent::~NamedEvent() {
    ::munmap(shared_, sizeof(Shared));
    ::close(file_);
}

void NamedEvent::signal() {
    pthread_mutex_lock(&shared_->mutex);
    shared_->signalled = 1;
    // Wakes all waiters, as a manual event needs. For an automatic one, the first to get the mutex
    // clears the flag and the others find it 0 and sleep on.
    pthread_cond_broadcast(&shared_->condition);
    pthread_mutex_unlock(&shared_->mutex);
}

void NamedEvent::reset() {
    pthread_mutex_lock(&shared_->mutex);
    shared_->signalled = 0;
    pthread_mutex_unlock(&shared_->mutex);
}

bool NamedEvent::wait(uint32_t waitMs) {
    const timespec deadline = deadlineAfter(waitMs);
    pthread_mutex_lock(&shared_->mutex);
    // The flag is tested before sleeping, so a wait of 0 ms still succeeds on a signalled event,
    // and tested again after each wake-up, which may be spurious.
    while (shared_->signalled == 0) {
        if (pthread_cond_timedwait(&shared_->condition, &shared_->mutex, &deadline) == ETIMEDOUT)
            break;
    }
    // Read again after a timeout too: a signal that arrived just before the mutex was regained
    // still counts.
    const bool signalled = shared_->signalled != 0;
    if (signalled && shared_->manualReset == 0) shared_->signalled = 0;
    pthread_mutex_unlock(&shared_->mutex);
    return signalled;
}

} // namespace kvPlatform
