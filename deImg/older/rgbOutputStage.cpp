#include "older/rgbOutputStage.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "support/laneVectors.h"

#include <cstring>
#ifdef KV_X86_SIMD
#include <immintrin.h>
#endif

namespace kv::img::older {

namespace {

// The numerators of R, G and B over 1024 x 32 from Y, Cr and Cb, as 32-bit
// sums (taken modulo 2^32, unsigned, as a 32-bit register holds them).
struct Numerators {
    int32_t r, g, b;
};
inline Numerators numerators(int32_t y, int32_t cr, int32_t cb) {
    const uint32_t uy = uint32_t(y), ucr = uint32_t(cr), ucb = uint32_t(cb);
    return {kvWrap32(1024 * uy + 1436 * ucr), kvWrap32(1024 * uy - 352 * ucb - 731 * ucr),
            kvWrap32(1024 * uy + 1814 * ucb - ucr)};
}

} // namespace

namespace {

// Column x of the line in the plain form.
inline void rgbOutputColumn(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t x,
                            int32_t sampleSize, uint32_t o, int32_t *out) {
    const Numerators n = numerators(y[x], cr[x], cb[x]);
    const int32_t r = int32_t(uint32_t(n.r) + o), g = int32_t(uint32_t(n.g) + o),
                  b = int32_t(uint32_t(n.b) + o);
    if (sampleSize == 1) {
        out[3 * x] = kvClamp(r / 32768, 0, 255);
        out[3 * x + 1] = kvClamp(g / 32768, 0, 255);
        out[3 * x + 2] = kvClamp(b / 32768, 0, 255);
    } else {
        out[3 * x] = kvClamp(int64_t(r / 128) + 7, 0, 65535);
        out[3 * x + 1] = kvClamp(int64_t(g / 128) + 7, 0, 65535);
        out[3 * x + 2] = kvClamp(int64_t(b / 128) + 7, 0, 65535);
    }
}

#ifdef KV_X86_SIMD
// N columns at a time in lanes. The numerators wrap as the plain form's do
// (unsigned lanes); a numerator's quotient clamped at 0 from below is the
// same whether it is truncated or floored for 8-bit samples, and 16-bit
// samples truncate explicitly.
template <int N> struct RgbLanes { kv::lanes::LaneVector<N> r, g, b; };

// v within lo..hi, as one minimum and one maximum a lane.
template <int N>
KV_LANES_INLINE kv::lanes::LaneVector<N> clampedTo(kv::lanes::LaneVector<N> v, int32_t lo,
                                                   int32_t hi) {
    const kv::lanes::LaneVector<N> l = kv::lanes::splat<N>(lo), h = kv::lanes::splat<N>(hi);
    v = v < l ? l : v;
    return v > h ? h : v;
}

template <int N>
KV_LANES_INLINE RgbLanes<N> rgbLanes(const int32_t *y, const int32_t *cr, const int32_t *cb,
                                     int32_t x, int32_t sampleSize, uint32_t o) {
    using namespace kv::lanes;
    using U = ULaneVector<N>;
    using V = LaneVector<N>;
    const U uy = U(load<N>(y + x)), ucr = U(load<N>(cr + x)), ucb = U(load<N>(cb + x));
    const U base = (uy << 10) + o;
    V rgb[3] = {V(base + 1436u * ucr), V(base - 352u * ucb - 731u * ucr),
                V(base + 1814u * ucb - ucr)};
    for (V &v : rgb) {
        if (sampleSize == 1)
            v = clampedTo<N>(v >> 15, 0, 255);
        else
            v = clampedTo<N>(divPow2<N>(v, 7) + 7, 0, 65535);
    }
    return {rgb[0], rgb[1], rgb[2]};
}

int32_t rgbOutputSse2(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                      int32_t sampleSize, uint32_t o, int32_t *out) {
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
        const RgbLanes<4> c = rgbLanes<4>(y, cr, cb, x, sampleSize, o);
        int32_t *p = out + 3 * x;
        for (int32_t i = 0; i < 4; ++i) {
            p[3 * i] = c.r[i];
            p[3 * i + 1] = c.g[i];
            p[3 * i + 2] = c.b[i];
        }
    }
    return x;
}

KV_AVX2_TARGET int32_t rgbOutputAvx2(const int32_t *y, const int32_t *cr, const int32_t *cb,
                                     int32_t w, int32_t sampleSize, uint32_t o, int32_t *out) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const RgbLanes<8> c = rgbLanes<8>(y, cr, cb, x, sampleSize, o);
        kv::lanes::storeInterleaved3(out + 3 * x, c.r, c.g, c.b);
    }
    return x;
}
#endif

} // namespace

void rgbOutputLine(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                   int32_t sampleSize, int32_t offset, int32_t *out, KvRowKernelForm form) {
    rgbOutputLine(y, cr, cb, w, sampleSize, offset, out, kvLaneSetOf(form));
}

void rgbOutputLine(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                   int32_t sampleSize, int32_t offset, int32_t *out, KvLaneSet set) {
    const uint32_t o = uint32_t(offset);
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = rgbOutputAvx2(y, cr, cb, w, sampleSize, o, out);
    else if (set == KvLaneSet::Sse2)
        x = rgbOutputSse2(y, cr, cb, w, sampleSize, o, out);
#endif
    (void)set;
    for (; x < w; ++x) rgbOutputColumn(y, cr, cb, x, sampleSize, o, out);
}

} // namespace kv::img::older
