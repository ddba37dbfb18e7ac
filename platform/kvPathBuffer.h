// A file-system path built in place: at most PATH_MAX - 1 characters and the
// terminating NUL, held in the object itself. Building one allocates
// nothing, so finding a path never runs out of memory. A path that does not
// fit could not be handed to the system (it refuses longer ones) and is
// refused here too.
#ifndef KV_PLATFORM_PATH_BUFFER_H
#define KV_PLATFORM_PATH_BUFFER_H

#include <climits>
#include <cstddef>
#include <cstring>

namespace kvPlatform {

class PathBuffer {
public:
    static constexpr size_t kCapacity = PATH_MAX - 1; // characters, the NUL not counted

    PathBuffer() { text_[0] = '\0'; }

    const char *c_str() const { return text_; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

    // Appends n characters; false, leaving the text as it was, when the
    // whole would not fit.
    bool append(const char *text, size_t n) {
        if (n > kCapacity - length_) return false;
        std::memcpy(text_ + length_, text, n);
        length_ += n;
        text_[length_] = '\0';
        return true;
    }
    bool append(const char *text) { return append(text, std::strlen(text)); }

    // Replaces the text; false, leaving it empty, when it does not fit.
    bool assign(const char *text, size_t n) {
        cut(0);
        return append(text, n);
    }
    bool assign(const char *text) { return assign(text, std::strlen(text)); }

    // Keeps the first n characters (all of them when n is beyond the text).
    void cut(size_t n) {
        if (n < length_) length_ = n;
        text_[length_] = '\0';
    }

    // Keeps the text up to and including its last '/'; false, leaving it
    // empty, when it has none.
    bool cutToFolder() {
        const char *slash = std::strrchr(text_, '/');
        cut(slash != nullptr ? static_cast<size_t>(slash - text_) + 1 : 0);
        return slash != nullptr;
    }

    friend bool operator==(const PathBuffer &a, const PathBuffer &b) {
        return a.length_ == b.length_ && std::memcmp(a.text_, b.text_, a.length_) == 0;
    }
    friend bool operator!=(const PathBuffer &a, const PathBuffer &b) { return !(a == b); }

private:
    char text_[PATH_MAX];
    size_t length_ = 0;
};

} // namespace kvPlatform

#endif
