#include "older/rgbOutputStage.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "support/laneKernels.h"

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
            v = clampLanes<N>(v >> 15, 0, 255);
        else
            v = clampLanes<N>(divPow2<N>(v, 7) + 7, 0, 65535);
    }
    return {rgb[0], rgb[1], rgb[2]};
}
#endif

// R, G and B of columns x.. of the line, interleaved: the four-lane form
// stores its lanes one sample at a time, the eight-lane one interleaves
// them in its registers.
struct RgbOutputLine {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const int32_t *y, const int32_t *cr, const int32_t *cb,
                             int32_t w, int32_t sampleSize, uint32_t o, int32_t *out) {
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
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const int32_t *y, const int32_t *cr,
                                            const int32_t *cb, int32_t w, int32_t sampleSize,
                                            uint32_t o, int32_t *out) {
        for (; x + 8 <= w; x += 8) {
            const RgbLanes<8> c = rgbLanes<8>(y, cr, cb, x, sampleSize, o);
            kv::lanes::storeInterleaved3(out + 3 * x, c.r, c.g, c.b);
        }
        return x;
    }
#endif
    static void plain(int32_t x, const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                      int32_t sampleSize, uint32_t o, int32_t *out) {
        for (; x < w; ++x) rgbOutputColumn(y, cr, cb, x, sampleSize, o, out);
    }
};

#ifdef KV_X86_SIMD
KV_AVX2_TARGET inline __m256i eightAt(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
#endif

// Samples i.. of the line as output bytes. The lanes take the samples' low
// bits as signed values, so that the signed saturating packs keep them as
// they are: sixteen bytes or eight words a step with SSE2, thirty-two bytes
// or sixteen words with AVX2, whose packs work within each 128-bit half, so
// the groups of four are put back in order.
struct PackSamples {
#ifdef KV_X86_SIMD
    static int32_t sse2Lanes(int32_t x, const int32_t *source, uint32_t samples, int32_t sampleSize,
                             uint8_t *row) {
        uint32_t i = uint32_t(x);
        const auto in = [source](uint32_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at));
        };
        if (sampleSize == 1) {
            const __m128i low = _mm_set1_epi32(0xFF);
            for (; i + 16 <= samples; i += 16) {
                const __m128i a =
                    _mm_packs_epi32(_mm_and_si128(in(i), low), _mm_and_si128(in(i + 4), low));
                const __m128i b =
                    _mm_packs_epi32(_mm_and_si128(in(i + 8), low), _mm_and_si128(in(i + 12), low));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_packus_epi16(a, b));
            }
        } else {
            const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
            for (; i + 8 <= samples; i += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i),
                                 _mm_packs_epi32(low16(in(i)), low16(in(i + 4))));
        }
        return int32_t(i);
    }
    KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, const int32_t *source, uint32_t samples,
                                            int32_t sampleSize, uint8_t *row) {
        uint32_t i = uint32_t(x);
        if (sampleSize == 1) {
            const __m256i low = _mm256_set1_epi32(0xFF);
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; i + 32 <= samples; i += 32) {
                const __m256i a =
                    _mm256_packs_epi32(_mm256_and_si256(eightAt(source + i), low),
                                       _mm256_and_si256(eightAt(source + i + 8), low));
                const __m256i b =
                    _mm256_packs_epi32(_mm256_and_si256(eightAt(source + i + 16), low),
                                       _mm256_and_si256(eightAt(source + i + 24), low));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i),
                                    _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
            }
        } else {
            for (; i + 16 <= samples; i += 16) {
                const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(eightAt(source + i), 16), 16);
                const __m256i b =
                    _mm256_srai_epi32(_mm256_slli_epi32(eightAt(source + i + 8), 16), 16);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 2 * i),
                                    _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
            }
        }
        return int32_t(i);
    }
#endif
    static void plain(int32_t x, const int32_t *source, uint32_t samples, int32_t sampleSize,
                      uint8_t *row) {
        uint32_t i = uint32_t(x);
        if (sampleSize == 1) {
            for (; i < samples; ++i) row[i] = uint8_t(uint32_t(source[i]) & 0xFF);
        } else {
            for (; i < samples; ++i) {
                const auto v = uint16_t(uint32_t(source[i]) & 0xFFFF);
                std::memcpy(row + 2 * i, &v, 2);
            }
        }
    }
};

} // namespace

void rgbOutputLine(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                   int32_t sampleSize, int32_t offset, int32_t *out, KvLaneSet set) {
    kv::lanes::run<RgbOutputLine>(set, 0, y, cr, cb, w, sampleSize, uint32_t(offset), out);
}

void PackOutputSamples(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row,
                       KvLaneSet set) {
    kv::lanes::run<PackSamples>(set, 0, source, samples, sampleSize, row);
}

} // namespace kv::img::older
