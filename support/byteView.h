// Bytes that came from a file, read and written only where they really are.
//
// A view does not own its bytes; it knows where they are, how many there are
// and the byte order of the data they hold. Every access names a position
// and a count, and one that does not lie wholly inside the view is refused
// ("absent"), never carried out. Positions and counts are taken in 64 bits
// and compared without forming a sum, so offsets and lengths read from a
// file cannot wrap. Check a structure once where it enters, then hand its
// sub-views down: a reader given a sub-view cannot reach past it.
#ifndef KV_SUPPORT_BYTE_VIEW_H
#define KV_SUPPORT_BYTE_VIEW_H

#include "support/kvlByteOrder.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace kv {

enum class ByteOrder : uint8_t { Little, Big };

// The order of a TIFF-style flag: true for "MM" data.
constexpr ByteOrder byteOrderOf(bool bigEndian) {
    return bigEndian ? ByteOrder::Big : ByteOrder::Little;
}

// The order values have in this machine's memory.
constexpr ByteOrder hostByteOrder =
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? ByteOrder::Big : ByteOrder::Little;

// ByteView reads; MutableByteView reads and writes. A mutable view turns
// into a read-only one of the same bytes.
template <class Byte> class BasicByteView {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>, "a view of bytes");
    static constexpr bool kWritable = !std::is_const_v<Byte>;

public:
    // No bytes at all: absent, and of size 0.
    constexpr BasicByteView() = default;
    // size bytes at data; a null data gives the absent view whatever size says.
    constexpr BasicByteView(Byte *data, uint32_t size, ByteOrder order = ByteOrder::Little)
        : data_(data), size_(data != nullptr ? size : 0), order_(order) {}
    template <class Other,
              class = std::enable_if_t<std::is_const_v<Byte> && std::is_same_v<Other, uint8_t>>>
    constexpr BasicByteView(const BasicByteView<Other> &other)
        : data_(other.data()), size_(other.size()), order_(other.order()) {}

    constexpr Byte *data() const { return data_; }
    constexpr uint32_t size() const { return size_; }
    constexpr ByteOrder order() const { return order_; }
    constexpr bool bigEndian() const { return order_ == ByteOrder::Big; }
    // False for the absent view; a present view may be empty.
    constexpr bool present() const { return data_ != nullptr; }
    constexpr bool empty() const { return size_ == 0; }

    // n bytes from `at` lie inside the view.
    constexpr bool fits(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }

    // The n bytes from `at` as a view of their own, in the same order;
    // absent when they do not fit.
    constexpr BasicByteView sub(uint64_t at, uint64_t n) const {
        if (!present() || !fits(at, n)) return {};
        return BasicByteView(data_ + at, static_cast<uint32_t>(n), order_);
    }
    // Everything from `at` on; absent when `at` lies beyond the end.
    constexpr BasicByteView from(uint64_t at) const {
        return at <= size_ ? sub(at, size_ - at) : BasicByteView();
    }
    // The same bytes, read in another order.
    constexpr BasicByteView withOrder(ByteOrder order) const {
        BasicByteView v = *this;
        v.order_ = order;
        return v;
    }

    std::optional<uint8_t> u8(uint64_t at) const {
        if (!fits(at, 1)) return std::nullopt;
        return data_[at];
    }
    std::optional<uint16_t> u16(uint64_t at) const {
        if (!fits(at, 2)) return std::nullopt;
        return kvlGetU16Order(data_ + at, bigEndian());
    }
    std::optional<uint32_t> u32(uint64_t at) const {
        if (!fits(at, 4)) return std::nullopt;
        return kvlGetU32Order(data_ + at, bigEndian());
    }
    // Copies n bytes from `at`; false, with nothing copied, when they do not fit.
    bool copyTo(uint64_t at, void *destination, uint64_t n) const {
        if (!fits(at, n)) return false;
        if (n != 0) std::memcpy(destination, data_ + at, static_cast<size_t>(n));
        return true;
    }

    // Writes of a mutable view: each stores only when it fits wholly, and
    // says whether it did.
    template <bool W = kWritable, class = std::enable_if_t<W>>
    bool putU8(uint64_t at, uint8_t v) const {
        if (!fits(at, 1)) return false;
        data_[at] = v;
        return true;
    }
    template <bool W = kWritable, class = std::enable_if_t<W>>
    bool putU16(uint64_t at, uint16_t v) const {
        if (!fits(at, 2)) return false;
        kvlPutU16Order(data_ + at, v, bigEndian());
        return true;
    }
    template <bool W = kWritable, class = std::enable_if_t<W>>
    bool putU32(uint64_t at, uint32_t v) const {
        if (!fits(at, 4)) return false;
        kvlPutU32Order(data_ + at, v, bigEndian());
        return true;
    }
    template <bool W = kWritable, class = std::enable_if_t<W>>
    bool copyFrom(uint64_t at, const void *source, uint64_t n) const {
        if (!fits(at, n)) return false;
        if (n != 0) std::memmove(data_ + at, source, static_cast<size_t>(n));
        return true;
    }
    template <bool W = kWritable, class = std::enable_if_t<W>>
    bool fill(uint64_t at, uint64_t n, uint8_t value) const {
        if (!fits(at, n)) return false;
        if (n != 0) std::memset(data_ + at, value, static_cast<size_t>(n));
        return true;
    }

private:
    Byte *data_ = nullptr;
    uint32_t size_ = 0;
    ByteOrder order_ = ByteOrder::Little;
};

using ByteView = BasicByteView<const uint8_t>;
using MutableByteView = BasicByteView<uint8_t>;

// Views over memory given as void pointers (blocks of the allocator, records).
inline ByteView viewOf(const void *data, uint32_t size, ByteOrder order = ByteOrder::Little) {
    return ByteView(static_cast<const uint8_t *>(data), size, order);
}
inline MutableByteView mutableViewOf(void *data, uint32_t size,
                                     ByteOrder order = ByteOrder::Little) {
    return MutableByteView(static_cast<uint8_t *>(data), size, order);
}

// Reads a view front to back. A read that does not fit what is left fails
// and leaves the cursor where it was.
class ByteCursor {
public:
    constexpr ByteCursor() = default;
    explicit constexpr ByteCursor(ByteView view) : view_(view) {}

    constexpr ByteView view() const { return view_; }
    constexpr uint32_t position() const { return at_; }
    constexpr uint32_t left() const { return view_.size() - at_; }

    // Moves to an absolute position; false (not moved) beyond the end.
    bool seek(uint64_t at) {
        if (at > view_.size()) return false;
        at_ = static_cast<uint32_t>(at);
        return true;
    }
    bool skip(uint64_t n) { return n <= left() && seek(at_ + n); }

    std::optional<uint8_t> u8() { return advance(view_.u8(at_), 1); }
    std::optional<uint16_t> u16() { return advance(view_.u16(at_), 2); }
    std::optional<uint32_t> u32() { return advance(view_.u32(at_), 4); }
    // The next n bytes as a view of their own; absent when fewer are left.
    ByteView take(uint64_t n) {
        const ByteView taken = view_.sub(at_, n);
        if (taken.present()) at_ += taken.size();
        return taken;
    }
    bool read(void *destination, uint64_t n) {
        if (!view_.copyTo(at_, destination, n)) return false;
        at_ += static_cast<uint32_t>(n);
        return true;
    }

private:
    template <class T> std::optional<T> advance(std::optional<T> value, uint32_t n) {
        if (value) at_ += n;
        return value;
    }

    ByteView view_;
    uint32_t at_ = 0;
};

} // namespace kv

#endif
