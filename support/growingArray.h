// An array of trivially copyable values in a block of the kit's allocator
// that doubles as it fills, up to a limit its holder sets: for lists whose
// length a file decides, which must stay bounded and whose growth must be
// answered rather than thrown.
#ifndef KV_SUPPORT_GROWING_ARRAY_H
#define KV_SUPPORT_GROWING_ARRAY_H

#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kv {

template <class T> class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "values copied as bytes");

public:
    // The most values the array may hold (0 until set: nothing fits).
    void limitTo(uint64_t limit) { limit_ = limit; }
    // Room for n values (at most the limit) made at once; false when memory
    // cannot be had.
    bool reserve(uint64_t n) { return n <= capacity_ || grow(std::min(n, limit_)); }
    // Sets value i, growing the array (and its size) to hold it; false when
    // i lies beyond the limit or memory cannot be had.
    bool put(uint64_t i, T value) {
        while (i >= capacity_)
            if (!grow()) return false;
        data_.get()[i] = value;
        count_ = std::max(count_, i + 1);
        return true;
    }
    bool push(T value) { return put(count_, value); }
    // Room for n more values at the end, which the caller fills: where they
    // start, or null when they cannot be had.
    T *append(uint64_t n) {
        while (count_ + n > capacity_)
            if (!grow()) return nullptr;
        count_ += n;
        return data_.get() + (count_ - n);
    }
    uint64_t size() const { return count_; }
    const T &operator[](uint64_t i) const { return data_.get()[i]; }
    const T &back() const { return data_.get()[count_ - 1]; }

private:
    bool grow() { return grow(std::min(std::max<uint64_t>(2 * capacity_, 1024), limit_)); }
    bool grow(uint64_t capacity) {
        if (capacity <= capacity_ || capacity * sizeof(T) > UINT32_MAX) return false;
        std::unique_ptr<T, kvlBlockFree> grown(
            static_cast<T *>(kvlAllocUninit(static_cast<uint32_t>(capacity * sizeof(T)))));
        if (!grown) return false;
        if (count_ != 0) std::memcpy(grown.get(), data_.get(), count_ * sizeof(T));
        data_ = std::move(grown);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<T, kvlBlockFree> data_;
    uint64_t count_ = 0, capacity_ = 0, limit_ = 0;
};

} // namespace kv

#endif
