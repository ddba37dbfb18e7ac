#include "JB1/toneTables.h"

#include "records/engineStatus.h"
#include "support/fixedWidth.h"

#include <algorithm>
#include <cmath>

namespace kv::img::jb1 {

namespace {

constexpr int32_t kKnots = 6;

// The natural cubic spline through six knots, in single precision: the
// second derivatives come from the tridiagonal system of the inner knots
// (solved forward, then back), the value of an interval from its two ends.
class NaturalSpline {
public:
    NaturalSpline(const float (&x)[kKnots], const float (&y)[kKnots]) {
        for (int32_t k = 0; k < kKnots; ++k) x_[k] = x[k], y_[k] = y[k];
        float diagonal[kKnots] = {}, rhs[kKnots] = {};
        for (int32_t k = 1; k < kKnots - 1; ++k) {
            const float before = x_[k] - x_[k - 1], after = x_[k + 1] - x_[k];
            diagonal[k] = 2.0f * (before + after);
            rhs[k] = 6.0f * ((y_[k + 1] - y_[k]) / after - (y_[k] - y_[k - 1]) / before);
            if (k > 1) {
                const float factor = before / diagonal[k - 1];
                diagonal[k] = diagonal[k] - factor * before;
                rhs[k] = rhs[k] - factor * rhs[k - 1];
            }
        }
        second_[0] = second_[kKnots - 1] = 0.0f;
        for (int32_t k = kKnots - 2; k >= 1; --k) {
            const float after = x_[k + 1] - x_[k];
            second_[k] = (rhs[k] - after * second_[k + 1]) / diagonal[k];
        }
    }

    // The value at t, on the interval that bisection finds (the first or the
    // last one beyond the knots).
    float at(float t) const {
        int32_t lo = 0, hi = kKnots - 1;
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) >> 1;
            if (x_[mid] > t)
                hi = mid;
            else
                lo = mid;
        }
        const float h = x_[hi] - x_[lo];
        const float a = (x_[hi] - t) / h, b = (t - x_[lo]) / h;
        return a * y_[lo] + b * y_[hi] +
               ((a * a * a - a) * second_[lo] + (b * b * b - b) * second_[hi]) * (h * h) / 6.0f;
    }

private:
    float x_[kKnots] = {}, y_[kKnots] = {}, second_[kKnots] = {};
};

// v limited to 0 .. limit - 1 before it becomes an integer (NaN gives 0).
uint16_t limitedEntry(float v, int32_t limit) {
    if (!(v > 0.0f)) return 0;
    if (v >= float(limit - 1)) return uint16_t(limit - 1);
    return uint16_t(v);
}

} // namespace

Status SplineTable(uint16_t *table, const CurvePoints &points, int32_t count, int32_t limit) {
    if (table == nullptr || count <= 0 || limit < 1 || limit > 65536) return status::BadValue;
    float x[kKnots] = {0.0f}, y[kKnots] = {0.0f};
    for (int32_t k = 1; k < kKnots; ++k) {
        const CurvePoint &p = points[size_t(k - 1)];
        if (int64_t{p.x} <= (k == 1 ? 0 : int64_t{points[size_t(k - 2)].x}))
            return status::BadValue;
        x[k] = float(p.x);
        y[k] = float(p.y);
    }
    const NaturalSpline spline(x, y);
    for (int32_t i = 0; i < count; ++i) table[i] = limitedEntry(spline.at(float(i)), limit);
    return status::Ok;
}

Status GammaTable(uint16_t *table, int32_t count, int32_t whitePoint, int32_t maximum,
                  double exponent) {
    if (table == nullptr || count < 0 || maximum < 0 || maximum > 65535) return status::BadValue;
    // Levels from the maximum down: each fills from the first entry still
    // open down to its start index.
    int64_t open = whitePoint;
    for (int32_t level = maximum; level >= 1; --level) {
        const double ratio = std::pow(double(level) / double(maximum), exponent);
        const int64_t start = std::max<int64_t>(0, kvParseTruncI32(ratio * whitePoint + 0.5));
        for (int64_t i = std::min<int64_t>(open, count); i >= start; --i)
            table[i] = uint16_t(level);
        open = std::min(open, start - 1);
    }
    for (int64_t i = 0; i <= std::min<int64_t>(open, count); ++i) table[i] = 0;
    for (int64_t i = std::max<int64_t>(whitePoint, 0); i <= count; ++i)
        table[i] = uint16_t(maximum);
    return status::Ok;
}

} // namespace kv::img::jb1
