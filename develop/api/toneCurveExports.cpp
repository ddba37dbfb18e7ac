// Tone curves through a few control points (natural cubic splines) and the
// logarithmic position scale of the curve editor, over 12-bit values.
//
// The arithmetic runs in long double (the x87 extended precision on x86-64
// with g++), with the spline's vectors stored in single precision; the build
// keeps floating-point contraction off, so no fused multiply-add changes a
// rounding. Every conversion to an integer truncates toward zero.
#include "base/exportGuard.h"
#include "base/status.h"
#include "support/kvlAlloc.h"
#include "tqDvlp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>

namespace kv::develop {
namespace {

constexpr uint16_t kScaleTop = 4095;       // the last 12-bit value and position
constexpr long double kNaturalEnd = 1e30L; // an end slope this large: second derivative 0
constexpr float kSixth = 0.16666667f;

// log10(4095 / 16), the log scale's span in decades.
long double logScaleConstant() { return std::log10(255.9375L); }

// The second derivatives y2 of the cubic spline through (x[i], y[i]), i < n
// (n >= 2, x strictly increasing), by the tridiagonal solution; u is scratch
// of n values. An end slope above 0.99e30 gives that end a second derivative
// of 0.
void splineSecondDerivatives(const float *x, const float *y, size_t n, long double firstSlope,
                             long double lastSlope, float *y2, float *u) {
    auto X = [x](size_t i) { return static_cast<long double>(x[i]); };
    auto Y = [y](size_t i) { return static_cast<long double>(y[i]); };
    if (firstSlope > 0.99e30L) {
        y2[0] = 0;
        u[0] = 0;
    } else {
        y2[0] = -0.5f;
        u[0] =
            static_cast<float>((3 / (X(1) - X(0))) * ((Y(1) - Y(0)) / (X(1) - X(0)) - firstSlope));
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        const long double sig = (X(i) - X(i - 1)) / (X(i + 1) - X(i - 1));
        const long double p = sig * y2[i - 1] + 2;
        y2[i] = static_cast<float>((sig - 1) / p);
        u[i] = static_cast<float>((Y(i + 1) - Y(i)) / (X(i + 1) - X(i)) -
                                  (Y(i) - Y(i - 1)) / (X(i) - X(i - 1)));
        u[i] = static_cast<float>(
            (6 * static_cast<long double>(u[i]) / (X(i + 1) - X(i - 1)) - sig * u[i - 1]) / p);
    }
    long double qn = 0;
    long double un = 0;
    if (!(lastSlope > 0.99e30L)) {
        qn = 0.5L;
        un = (3 / (X(n - 1) - X(n - 2))) *
             (lastSlope - (Y(n - 1) - Y(n - 2)) / (X(n - 1) - X(n - 2)));
    }
    y2[n - 1] = static_cast<float>((un - qn * u[n - 2]) / (qn * y2[n - 2] + 1));
    for (size_t k = n - 1; k-- > 0;)
        y2[k] = static_cast<float>(static_cast<long double>(y2[k]) * y2[k + 1] + u[k]);
}

// The spline's value at `at`, its interval found by bisection; outside the
// knots the end interval extrapolates.
float splineEvaluate(const float *x, const float *y, const float *y2, size_t n, float at) {
    size_t lo = 0;
    size_t hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) >> 1;
        if (at < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    const long double h = static_cast<long double>(x[hi]) - x[lo];
    const long double a = (x[hi] - static_cast<long double>(at)) / h;
    const long double b = (static_cast<long double>(at) - x[lo]) / h;
    return static_cast<float>(a * y[lo] + b * y[hi] +
                              ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) *
                                  kSixth);
}

// Whether the points can carry a spline: at least two, x strictly increasing
// (otherwise an interval of width 0 divides by zero).
bool splinePoints(const DevCurvePoint *points, size_t count) {
    if (count < 2) return false;
    for (size_t i = 1; i < count; ++i)
        if (points[i].x <= points[i - 1].x) return false;
    return true;
}

enum class Shape { AsComputed, Monotone };

// The spline through the points into table[0 .. entries - 1], each entry cut
// to 0 .. limit - 1; a monotone table never falls below its previous entry
// nor rises above the y of the next control point (the last point's beyond it).
Status splineToTable(const DevCurvePoint *points, size_t count, uint16_t *table, uint16_t entries,
                     uint16_t limit, Shape shape) {
    if (!splinePoints(points, count) || limit == 0) return Error::InvalidParameter;
    // The four vectors of the spline in one block (count < 65536: at most 1 MB).
    const std::unique_ptr<float, kvlBlockFree> vectors(
        static_cast<float *>(kvlAlloc(static_cast<uint32_t>(4 * count * sizeof(float)))));
    if (!vectors) return Error::NoMemory;
    float *x = vectors.get(), *y = x + count, *y2 = y + count, *u = y2 + count;
    for (size_t i = 0; i < count; ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
    }
    splineSecondDerivatives(x, y, count, kNaturalEnd, kNaturalEnd, y2, u);
    for (size_t i = 0; i < entries; ++i) {
        const float v = splineEvaluate(x, y, y2, count, static_cast<float>(i));
        if (!(v >= 0))
            table[i] = 0; // also a NaN
        else if (!(v < limit))
            table[i] = static_cast<uint16_t>(limit - 1);
        else
            table[i] = static_cast<uint16_t>(v);
    }
    if (shape == Shape::Monotone) {
        size_t next = 1; // the control point at or after i - 1
        for (size_t i = 1; i < entries; ++i) {
            if (next + 1 < count && i - 1 > points[next].x) ++next;
            const uint16_t ceiling = points[next].y;
            table[i] = std::min(std::max(table[i], table[i - 1]), ceiling);
        }
    }
    return {};
}

Status splineArray(const DevCurvePoint *points, uint16_t *table) {
    if (points == nullptr || table == nullptr) return Error::InvalidPointer;
    const DevCurvePoint all[] = {{0, 0},    points[0], points[1],
                                 points[2], points[3], {kScaleTop, kScaleTop}};
    return splineToTable(all, std::size(all), table, kScaleTop + 1, kScaleTop + 1,
                         Shape::AsComputed);
}

Status splineArrayEx(const DevCurvePoint *points, uint16_t count, uint16_t *table, uint16_t entries,
                     uint16_t limit) {
    if (points == nullptr || (table == nullptr && entries > 0)) return Error::InvalidPointer;
    return splineToTable(points, count, table, entries, limit, Shape::Monotone);
}

Status normalTableToLogTable(const uint16_t *source, uint16_t *target) {
    if (source == nullptr || target == nullptr) return Error::InvalidPointer;
    static const long double k = logScaleConstant();
    // Most positions take a value from below them: read from a copy, so a
    // host may convert a table in place.
    std::array<uint16_t, kScaleTop + 1> linear;
    std::copy(source, source + linear.size(), linear.begin());
    for (uint16_t p = 0; p <= kScaleTop; ++p) {
        const long double v = 16 * std::pow(10.0L, p * k * (1.0L / kScaleTop));
        // At most 4095 by the scale; the bound keeps a rounding from reading past.
        target[p] = linear[static_cast<uint16_t>(std::min<long double>(v, kScaleTop))];
    }
    return {};
}

Status normalToLogPosition(uint16_t value, uint16_t *position) {
    if (position == nullptr) return Error::InvalidPointer;
    static const long double k = logScaleConstant();
    // At most log10(65535 / 16) * 4095 / k, about 6143: always a u16.
    *position = value < 16 ? 0 : static_cast<uint16_t>(std::log10(value * 0.0625L) * kScaleTop / k);
    return {};
}

Status logToNormalPosition(uint16_t position, uint16_t *value) {
    if (value == nullptr) return Error::InvalidPointer;
    // Positions beyond the scale would give values beyond a u16.
    if (position > kScaleTop) return Error::InvalidParameter;
    static const long double k = logScaleConstant();
    *value = static_cast<uint16_t>(std::pow(10.0L, position * k * (1.0L / kScaleTop)) * 16);
    return {};
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSplineArray(const DevCurvePoint *points,
                                                         uint16_t *table) {
    return guardedExport([&] { return splineArray(points, table); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSplineArrayEx(const DevCurvePoint *points,
                                                           uint16_t count, uint16_t *table,
                                                           uint16_t entries, uint16_t limit) {
    return guardedExport([&] { return splineArrayEx(points, count, table, entries, limit); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopNormalTblToLogTbl(const uint16_t *source,
                                                            uint16_t *target) {
    return guardedExport([&] { return normalTableToLogTable(source, target); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopNomalPosToLogPos(uint16_t value, uint16_t *position) {
    return guardedExport([&] { return normalToLogPosition(value, position); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopLogPosToNormalPos(uint16_t position, uint16_t *value) {
    return guardedExport([&] { return logToNormalPosition(position, value); });
}

} // extern "C"
