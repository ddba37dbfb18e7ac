#include "core/thumbnailResize.h"

#include <algorithm>

namespace kv::img::core {

namespace {

// trunc(v) clamped to 0..4095.
uint16_t toSample(long double v) {
    if (!(v > 0.0L)) return 0;
    if (v >= 4095.0L) return 4095;
    return static_cast<uint16_t>(v);
}

int32_t sourceIndex(double position, int32_t last) {
    if (!(position > 0.0)) return 0;
    return position >= static_cast<double>(last) ? last : static_cast<int32_t>(position);
}

} // namespace

void resizeRgb16Bilinear(uint16_t *destination, int32_t outWidth, int32_t outHeight,
                         const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight) {
    if (outWidth <= 0 || outHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    const double step = static_cast<double>(sourceWidth) / outWidth;
    const int32_t lastRow = sourceHeight - 1, lastColumn = sourceWidth - 1;
    auto at = [&](int32_t row, int32_t column, int k) -> long double {
        return source[(static_cast<size_t>(row) * sourceWidth + column) * 3 + k];
    };
    double y = 0.0;
    for (int32_t r = 0; r < outHeight; ++r, y += step) {
        const int32_t iy = sourceIndex(y, lastRow);
        const int32_t iy1 = std::min(iy + 1, lastRow);
        const long double fy = y - static_cast<int32_t>(y);
        double x = 0.0;
        for (int32_t c = 0; c < outWidth; ++c, x += step) {
            const int32_t ix = sourceIndex(x, lastColumn);
            const int32_t ix1 = std::min(ix + 1, lastColumn);
            const long double fx = x - static_cast<int32_t>(x);
            uint16_t *out = destination + (static_cast<size_t>(r) * outWidth + c) * 3;
            for (int k = 0; k < 3; ++k) {
                const long double p00 = at(iy, ix, k), p01 = at(iy, ix1, k);
                const long double p10 = at(iy1, ix, k), p11 = at(iy1, ix1, k);
                out[k] = toSample(p00 + fx * ((p01 - p00) + fy * (p11 - p01 - p10 + p00)) +
                                  fy * (p10 - p00));
            }
        }
    }
}

} // namespace kv::img::core
