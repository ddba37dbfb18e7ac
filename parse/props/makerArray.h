// The bytes of one delivered value, and the maker's u16 arrays read through
// them.
#ifndef KV_PARSE_MAKER_ARRAY_H
#define KV_PARSE_MAKER_ARRAY_H

#include "support/byteView.h"

namespace kv::parse {

// The bytes a request delivered, in host order (absent when nothing was
// delivered). Writes through it change the delivered value.
using ValueView = MutableByteView;

inline ValueView valueViewOf(void *data, uint32_t size) {
    return mutableViewOf(data, size, hostByteOrder);
}

// u16 element k of a value; 0 when it lies beyond the value's bytes.
inline uint16_t u16Element(ByteView value, uint32_t k) {
    return value.u16(uint64_t{2} * k).value_or(0);
}

// Copies the first n bytes of a value to dst; what the value lacks is zero.
void copyValuePrefix(ByteView value, void *dst, uint32_t n);

// One of the maker's u16 arrays: maker-note tags 1, 4, 0x93 and 0xA0 and
// their heap records, as delivered by a request (host order) or as located
// in a file (the file's order). Element 0 claims the array's size in bytes;
// the array counts as long as the smaller of that claim and the bytes of its
// view, so no element beyond either is read or written. A write sets
// *changed when a flag is given.
class MakerArray {
public:
    MakerArray() = default;
    explicit MakerArray(MutableByteView view, uint16_t *changed = nullptr)
        : view_(view), size_(claimedSize(view)), changed_(changed) {}

    bool present() const { return view_.present(); }
    MutableByteView view() const { return view_; }
    // min(element 0, bytes of the view); 0 when absent.
    uint32_t size() const { return size_; }
    // Element k lies inside the array: 2k + 2 <= size.
    bool has(uint32_t k) const { return uint64_t{2} * k + 2 <= size_; }
    // Element k, 0 when it lies outside.
    uint16_t at(uint32_t k) const { return has(k) ? u16Element(view_, k) : 0; }
    // Stores element k when it lies inside; false otherwise.
    bool set(uint32_t k, uint16_t value) {
        if (!has(k) || !view_.putU16(uint64_t{2} * k, value)) return false;
        if (changed_ != nullptr) *changed_ = 1;
        return true;
    }
    // Stores element k from the first 2 of n bytes of a host-order u16;
    // nothing for fewer than 2.
    bool copyTo(uint32_t k, const void *source, uint32_t n);

private:
    static uint32_t claimedSize(ByteView view) {
        const uint32_t claim = u16Element(view, 0);
        return claim < view.size() ? claim : view.size();
    }

    MutableByteView view_;
    uint32_t size_ = 0;
    uint16_t *changed_ = nullptr;
};

} // namespace kv::parse

#endif
