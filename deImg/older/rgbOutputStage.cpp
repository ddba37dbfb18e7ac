#include "older/rgbOutputStage.h"

#include "older/rowLanes.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>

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
// Four columns at a time in SSE2 lanes. The numerators wrap as the plain
// form's do (unsigned lanes); a numerator's quotient clamped at 0 from
// below is the same whether it is truncated or floored for 8-bit samples,
// and 16-bit samples truncate explicitly.
namespace rgb_lanes {

using namespace row_lanes;

inline void fourColumns(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t x,
                        int32_t sampleSize, uint32_t o, int32_t *out) {
    const Wraps uy = Wraps(load(y + x)), ucr = Wraps(load(cr + x)), ucb = Wraps(load(cb + x));
    const Wraps base = (uy << 10) + o;
    Lanes rgb[3] = {Lanes(base + 1436u * ucr), Lanes(base - 352u * ucb - 731u * ucr),
                    Lanes(base + 1814u * ucb - ucr)};
    for (Lanes &v : rgb) {
        if (sampleSize == 1)
            v = clampLanes(v >> 15, 0, 255);
        else
            v = clampLanes(((v + ((v >> 31) & splat(127))) >> 7) + splat(7), 0, 65535);
    }
    int32_t *p = out + 3 * x;
    for (int32_t i = 0; i < 4; ++i) {
        p[3 * i] = rgb[0][i];
        p[3 * i + 1] = rgb[1][i];
        p[3 * i + 2] = rgb[2][i];
    }
}

} // namespace rgb_lanes
#endif

} // namespace

void rgbOutputLine(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                   int32_t sampleSize, int32_t offset, int32_t *out, KvRowKernelForm form) {
    const uint32_t o = uint32_t(offset);
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (form == KvRowKernelForm::Lanes)
        for (; x + 4 <= w; x += 4) rgb_lanes::fourColumns(y, cr, cb, x, sampleSize, o, out);
#endif
    (void)form;
    for (; x < w; ++x) rgbOutputColumn(y, cr, cb, x, sampleSize, o, out);
}

} // namespace kv::img::older
