// Small helpers the JC1 colour stages share: finding an input by kind and
// filling a table's segment from a curve.
#ifndef KV_IMG_OLDER_STAGE_HELPERS_H
#define KV_IMG_OLDER_STAGE_HELPERS_H

#include "older/component.h"

namespace kv::img::older {

// The last input of a kind among the first `slots` input slots, or null.
inline CComponent *lastInputOfKind(const CComponent &self, int32_t kind, int32_t slots) {
    CComponent *found = nullptr;
    for (int32_t slot = 0; slot < slots; ++slot) {
        CComponent *in = self.input(slot);
        if (in != nullptr && in->kind() == kind) found = in;
    }
    return found;
}

// Writes f(j) into the entries lo..hi of a table of `size` entries, those
// that lie inside it; an empty range writes nothing.
template <class F> void fillTableRange(int32_t *table, int64_t lo, int64_t hi, int32_t size, F f) {
    if (lo < 0) lo = 0;
    if (hi > size - 1) hi = size - 1;
    for (int64_t j = lo; j <= hi; ++j) table[j] = f(double(j));
}

} // namespace kv::img::older

#endif
