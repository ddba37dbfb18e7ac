// Named shared memory and named events, the objects through which the
// camera library and a camera's driver (each with its own copy of the
// platform) meet. Each object is a file under ipc/ in the state folder,
// named by a hash of the object's name (cut at 127 characters), owner-only:
// a mapping is its file mapped shared, an event a small mapped record with a
// process-shared mutex, a condition on the monotonic clock and its signalled
// flag. Creating an object whose name exists opens the existing one, so
// either side may come first.
#ifndef KV_PLATFORM_NAMED_OBJECTS_H
#define KV_PLATFORM_NAMED_OBJECTS_H

#include <cstdint>
#include <memory>
#include <string>

namespace kvPlatform {

// Names longer than this are cut.
constexpr size_t kObjectNameLimit = 127;

// The access rights an object is made with: who may reach it. Built once and
// kept while the objects live; when it cannot be built the objects take the
// default security. Both are owner-only files here.
class SecurityHolder {
public:
    // False when the rights cannot be built (forced by tests).
    bool build();
    bool built() const { return built_; }

    // For tests: makes every build fail until switched off again.
    static void setUnavailableForTests(bool unavailable);

private:
    bool built_ = false;
};

class NamedMapping {
public:
    ~NamedMapping();
    NamedMapping(const NamedMapping &) = delete;
    NamedMapping &operator=(const NamedMapping &) = delete;

    // Creates or opens the mapping of that name with at least size bytes
    // (new bytes are zero); null when it cannot be made. security may be
    // null (the default security).
    static std::unique_ptr<NamedMapping> create(const char *name, uint32_t size,
                                                const SecurityHolder *security);

    // A view of the whole block, null when it cannot be mapped; each view is
    // given back with unmap.
    void *map();
    void unmap(void *view);
    uint32_t size() const { return size_; }

private:
    NamedMapping(int file, uint32_t size) : file_(file), size_(size) {}
    int file_;
    uint32_t size_;
};

class NamedEvent {
public:
    ~NamedEvent();
    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;

    // Creates or opens the event of that name; a new event starts not
    // signalled. An automatic-reset event lets one wait through and is then
    // reset; a manual one stays signalled until reset. Null when it cannot
    // be made.
    static std::unique_ptr<NamedEvent> create(const char *name, bool manualReset,
                                              const SecurityHolder *security);

    void signal();
    void reset();
    // True when the event was signalled within waitMs milliseconds.
    bool wait(uint32_t waitMs);

    struct Shared;

private:
    NamedEvent(int file, Shared *shared) : file_(file), shared_(shared) {}
    int file_;
    Shared *shared_;
};

// The file behind an object of that kind ("map" or "event") and name.
std::string namedObjectFile(const char *kind, const char *name);

} // namespace kvPlatform

#endif
