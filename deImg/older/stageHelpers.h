// Small helpers the older engines' stages share: finding an input by kind,
// filling a table's segment from a curve, the neighbours of a column at
// the ends of a line, and 32-bit register arithmetic for line loops.
#ifndef KV_IMG_OLDER_STAGE_HELPERS_H
#define KV_IMG_OLDER_STAGE_HELPERS_H

#include "older/componentFramework.h"
#include "older/stageKinds.h"

namespace kv::img::older {

// The last input of a kind among the first `slots` input slots, or null;
// for a stage of any build of the framework.
template <class Stage>
typename Stage::CComponent *lastInputOfKind(const Stage &self, int32_t kind, int32_t slots) {
    typename Stage::CComponent *found = nullptr;
    for (int32_t slot = 0; slot < slots; ++slot) {
        typename Stage::CComponent *in = self.input(slot);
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

// s[x - d] + s[x + d] on a line of w samples, where a neighbour beyond
// either end is replaced by the one at the same distance on the other side
// (twice the one neighbour there is); 0 when neither lies on the line.
inline int64_t neighbourPair(const int32_t *s, int32_t w, int32_t x, int32_t d) {
    const bool left = x - d >= 0, right = x + d < w;
    if (left && right) return int64_t(s[x - d]) + s[x + d];
    if (left) return 2 * int64_t(s[x - d]);
    if (right) return 2 * int64_t(s[x + d]);
    return 0;
}

// Whether lanes that divide by shifts may take a divisor: a positive power
// of two.
inline bool lanesDivide(int64_t divisor) { return divisor > 0 && (divisor & (divisor - 1)) == 0; }

// v held to lo..hi.
inline int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace kv::img::older

#endif
