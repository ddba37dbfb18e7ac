#include "streams/rgbResize.h"

#include "support/fixedWidth.h"

#include <cstddef>
#include <cstdint>

namespace kv::develop {

namespace {

// Samples of a width x height RGB image, or 0 when the image cannot be
// addressed as one array of Sample.
template <typename Sample> uint64_t rgbSampleCount(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return 0;
    uint64_t count = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                               &count) ||
        __builtin_mul_overflow(count, uint64_t{3}, &count))
        return 0;
    if (count > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Sample)) return 0;
    return count;
}

// A stepped position as a pixel index: trunc(position), at most last.
template <typename Real> int32_t pixelIndex(Real position, int32_t last) {
    const int32_t index = kvParseTruncI32(static_cast<double>(position));
    return index < 0 ? 0 : (index > last ? last : index);
}

// v truncated toward zero and clamped to 0..maximum (NaN gives 0).
template <typename Real> int32_t clampedSample(Real v, int32_t maximum) {
    if (!(v > Real(0))) return 0;
    if (v >= static_cast<Real>(maximum)) return maximum;
    return static_cast<int32_t>(v);
}

// Real is the precision the ratio, the positions and the interpolation are
// computed in; Maximum the largest sample written.
template <typename Sample, typename Real, int32_t Maximum>
Status resizeRgb(Sample *target, int32_t targetWidth, int32_t targetHeight, const Sample *source,
                 int32_t sourceWidth, int32_t sourceHeight) {
    if (target == nullptr || source == nullptr) return Error::InvalidPointer;
    if (rgbSampleCount<Sample>(targetWidth, targetHeight) == 0 ||
        rgbSampleCount<Sample>(sourceWidth, sourceHeight) == 0)
        return Error::InvalidParameter;

    const Real ratio = static_cast<Real>(sourceWidth) / static_cast<Real>(targetWidth);
    const ptrdiff_t sourceStride = static_cast<ptrdiff_t>(sourceWidth) * 3;
    Sample *out = target;
    Real y = 0;
    for (int32_t row = 0; row < targetHeight; ++row, y += ratio) {
        const int32_t y0 = pixelIndex(y, sourceHeight - 1);
        const int32_t y1 = y0 + 1 < sourceHeight ? y0 + 1 : sourceHeight - 1;
        const Real dy = y - static_cast<Real>(y0);
        const Sample *row0 = source + y0 * sourceStride;
        const Sample *row1 = source + y1 * sourceStride;
        Real x = 0;
        for (int32_t column = 0; column < targetWidth; ++column, x += ratio, out += 3) {
            const int32_t x0 = pixelIndex(x, sourceWidth - 1);
            const int32_t x1 = x0 + 1 < sourceWidth ? x0 + 1 : sourceWidth - 1;
            const Real dx = x - static_cast<Real>(x0);
            const Sample *p00 = row0 + ptrdiff_t{x0} * 3;
            const Sample *p01 = row0 + ptrdiff_t{x1} * 3;
            const Sample *p10 = row1 + ptrdiff_t{x0} * 3;
            const Sample *p11 = row1 + ptrdiff_t{x1} * 3;
            for (int c = 0; c < 3; ++c) {
                const int32_t a = p00[c], b = p01[c], d = p10[c], e = p11[c];
                const Real v =
                    dx * (dy * static_cast<Real>(e + a - b - d) + static_cast<Real>(b - a)) +
                    dy * static_cast<Real>(d - a) + static_cast<Real>(a);
                out[c] = static_cast<Sample>(clampedSample(v, Maximum));
            }
        }
    }
    return {};
}

} // namespace

Status resizeRgb8(uint8_t *target, int32_t targetWidth, int32_t targetHeight, const uint8_t *source,
                  int32_t sourceWidth, int32_t sourceHeight) {
    return resizeRgb<uint8_t, float, 255>(target, targetWidth, targetHeight, source, sourceWidth,
                                          sourceHeight);
}

Status resizeRgb16(uint16_t *target, int32_t targetWidth, int32_t targetHeight,
                   const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight) {
    return resizeRgb<uint16_t, double, 4095>(target, targetWidth, targetHeight, source, sourceWidth,
                                             sourceHeight);
}

Status resizeRgb16Wide(uint16_t *target, int32_t targetWidth, int32_t targetHeight,
                       const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight) {
    return resizeRgb<uint16_t, double, 65535>(target, targetWidth, targetHeight, source,
                                              sourceWidth, sourceHeight);
}

} // namespace kv::develop
