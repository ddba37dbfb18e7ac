/*
 * Does the white-balance arithmetic on a camera record: temperatures, presets, clicks and level
 * shifts all end as channel gains. Two forms run through it, the values of a patch of light and
 * the gains that even them out. ValuesFromGains and LimitedGains turn one into the other about the
 * mean green, so a shift goes from gains to values, moves them and comes back. The temperature
 * methods read one calibration table in both directions. The arithmetic is on integers, with 1024
 * or 4096 as the green level.
 */
#include "JF1/jf1WhiteBalance.h"

#include "core/colorTables.h"
#include "support/fixedWidth.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kv::img::jf1 {

namespace {

// Byte offsets in the camera record (i16 values).
constexpr uint32_t kPointP1 = 10, kPointP2 = 34; // {R, G1, G2, B} each
// Entry e starts at 126 + 10e, so the fourteen entries end at 266, where the calibration table
// begins.
constexpr uint32_t kEntries = 126;               // 14 {R, G1, G2, B, -}, 10 bytes each
// The searches below need the coordinates and the red column to rise from point to point, and the
// temperatures and the blue column to fall. Fifteen points of 8 bytes end at 386.
constexpr uint32_t kCalibration = 266;           // 15 {coordinate, red, blue, K}
constexpr uint32_t kShiftStep = 386;             // 1e8 / K per level
constexpr uint32_t kCrossFactorRed = 388, kCrossFactorBlue = 390;
constexpr uint32_t kScaleFactors = 1178;      // low, middle, high, in 1/1024
constexpr uint32_t kScaleTemperatures = 1184; // low, middle, high
constexpr uint32_t kConversionMode = 1190;
constexpr uint32_t kMode1Before = 1192, kMode1After = 1200; // c, d, e, f
// Red slope, blue slope, red offset, blue offset.
constexpr uint32_t kMode0Before[4] = {1210, 1212, 1216, 1218};
constexpr uint32_t kMode0After[4] = {1232, 1234, 1236, 1238};
constexpr uint32_t kRedMax = 1328, kRedMin = 1330, kBlueMax = 1332, kBlueMin = 1334;

constexpr int kPoints = 15;
constexpr int32_t kLarge = 262144; // 0x40000

// The white-balance entry of each mode 0..12; every other mode takes entry 4.
constexpr uint32_t kPresetEntry[13] = {1, 3, 5, 6, 7, 9, 13, 4, 4, 8, 10, 11, 12};
constexpr uint32_t kOtherModesEntry = 4;

// DivNearest on 64 bits, for LimitedGains.
int64_t divNearest64(int64_t n, int64_t d) {
    if (d == 0) return 0;
    const int64_t s = n / d > 0 ? 1 : -1;
    return (n + s * (d / 2)) / d;
}

// a * b on 64 bits, held at the largest value of its sign where 64 bits
// cannot take it.
int64_t mulHeld64(int64_t a, int64_t b) {
    int64_t product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // The stored product has wrapped by now, so the sign is taken from the factors.
    return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

} // namespace

int32_t CWbCalculatorJF::at(uint32_t offset) const {
    int16_t v;
    // Copying the bytes needs no alignment of the offset, and the signed 16-bit type makes stored
    // 0xFFFF read as -1.
    std::memcpy(&v, record_ + offset, 2);
    return v;
}
int32_t CWbCalculatorJF::coord(int i) const { return at(kCalibration + 8 * uint32_t(i)); }
int32_t CWbCalculatorJF::red(int i) const { return at(kCalibration + 8 * uint32_t(i) + 2); }
int32_t CWbCalculatorJF::blue(int i) const { return at(kCalibration + 8 * uint32_t(i) + 4); }
int32_t CWbCalculatorJF::kelvin(int i) const { return at(kCalibration + 8 * uint32_t(i) + 6); }

// Every temperature must be positive and the red and blue maxima at least 1. The minima and the
// order of the points are not tested.
bool CWbCalculatorJF::Calibrated() const {
    for (int i = 0; i < kPoints; ++i)
        if (kelvin(i) <= 0) return false;
    return at(kRedMax) >= 1 && at(kBlueMax) >= 1;
}

int32_t CWbCalculatorJF::DivNearest(int32_t n, int32_t d) {
    // The sign for the half comes from the truncated quotient: 7 / 4 truncates to 1, so 2 is added
    // and 9 / 4 gives 2; -7 / 4 becomes -9 / 4 and gives -2.
    const int32_t s = kvDivTrunc(n, d) > 0 ? 1 : -1;
    return kvWrapDiv32(int64_t{n} + s * kvDivTrunc(d, 2), d);
}

int32_t CWbCalculatorJF::LerpByDistance(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Distances of either sign are quartered until they lie within the
    // weighting's range; the core's weighting then finds them small.
    if (kvWrapAdd32(c, d) == 0) c = d = 1;
    // d is shifted as often as c, which keeps their ratio nearly the same: a c of 1000000 takes
    // one pass and becomes 250000.
    while (c > kLarge || c < -kLarge) {
        c = kvShiftRight(c, 2);
        d = kvShiftRight(d, 2);
    }
    return core::lerpByDistance(a, b, c, d);
}

// Scales the channels so that the greens average u. Greens 500 and 524 have the mean 512; with u
// 1024 they become 1000 and 1048, and a red of 256 becomes 512. u must be positive, as it divides
// the limit below.
Channels CWbCalculatorJF::NormaliseToGreen(Channels v, int32_t u) {
    const int32_t sum = kvWrapAdd32(v.g1, v.g2);
    const int32_t s = kvDivTrunc(sum, 2) > 0 ? 1 : -1;
    const int32_t m = kvDivTrunc(kvWrapAdd32(sum, s), 2); // from the greens before any is replaced
    const auto scaled = [&](int32_t x) {
        int32_t mean = m;
        // Above this limit u * x would not fit 32 bits, so x and the mean are both divided by u
        // first. With u 4096 that starts at 524288.
        if (x > INT32_MAX / u) {
            x = kvDivTrunc(x, u);
            mean = kvDivTrunc(mean, u);
        }
        // The mean can be 0 from dark greens or from the division above; x is then returned as it
        // stands.
        return mean == 0 ? x : kvWrapDiv32(int64_t{u} * x, mean);
    };
    return {scaled(v.r), scaled(v.g1), scaled(v.g2), scaled(v.b)};
}

// A value is u times the mean green gain over the channel's own gain: with u 1024, green gains of
// 1024 and a red gain of 2048, red is 1024 * 2048 / 4096 = 512. Gains below 1 are raised to 1 so
// that none divides by zero.
Channels CWbCalculatorJF::ValuesFromGains(Channels g, int32_t u) {
    const auto atLeast1 = [](int32_t x) { return x < 1 ? 1 : x; };
    g = {atLeast1(g.r), atLeast1(g.g1), atLeast1(g.g2), atLeast1(g.b)};
    const int32_t greens = kvWrapMul32(u, kvWrapAdd32(g.g1, g.g2));
    const auto value = [&](int32_t x) { return DivNearest(greens, kvWrapMul32(2, x)); };
    return {value(g.r), value(g.g1), value(g.g2), value(g.b)};
}

// The way back from ValuesFromGains, with the camera's limits added. For greens of 1024, a red of
// 512 and u 1024, s is 2048, q is 2048 and the gain is 2048 * 2048 / 2048 = 2048.
Channels CWbCalculatorJF::LimitedGains(Channels v, int32_t u) const {
    const int32_t s = kvWrapAdd32(v.g1, v.g2);
    // The gain on 64 bits from the square to the clamp: a dark red or blue
    // beside bright greens gives a gain far above the camera's maximum,
    // which must reach the clamp as the large value it is, not wrapped.
    const auto gain = [&](int32_t x) -> int64_t {
        // A channel of 0 has no quotient and takes u instead; with greens of 1024 and u 1024 its
        // gain comes to 1024 before the limits.
        const int64_t q = x == 0 ? u : divNearest64(int64_t{s} * s, 4 * int64_t{x});
        const int64_t twice = mulHeld64(2 * int64_t{u}, q);
        return s == 0 ? twice : divNearest64(twice, s);
    };
    const auto within = [](int64_t g, int32_t lo, int32_t hi) {
        if (g > hi) g = hi;
        // The minimum is applied last, so it wins if the record's limits cross.
        if (g < lo) g = lo;
        return static_cast<int32_t>(std::clamp<int64_t>(g, INT32_MIN, INT32_MAX));
    };
    // The greens have no limits in the record and are only held to 32 bits.
    return {within(gain(v.r), at(kRedMin), at(kRedMax)), within(gain(v.g1), INT32_MIN, INT32_MAX),
            within(gain(v.g2), INT32_MIN, INT32_MAX),
            within(gain(v.b), at(kBlueMin), at(kBlueMax))};
}

int32_t CWbCalculatorJF::ChromaX(Channels v) {
    // Half the channel sum, so the result is 2048 * (R + G1 - G2 - B) over the sum. Equal greens
    // cancel out, which leaves red against blue: 600, 1024, 1024, 400 gives 204800 / 1524, or 134.
    const int32_t f = kvDivTrunc(kvWrap32(int64_t{v.r} + v.g1 + v.g2 + v.b + 1), 2);
    const int32_t difference = kvWrapMul32(kvWrap32(int64_t{v.r} + v.g1 - v.g2 - v.b), 1024);
    return f <= 0 ? difference : DivNearest(difference, f);
}

int32_t CWbCalculatorJF::TemperatureFromCoord(Channels values) const {
    const int32_t x = ChromaX(values);
    // Coordinates beyond either end take the end point's temperature; unlike the red and blue
    // lookups, nothing is extrapolated here.
    if (x <= coord(0)) return kelvin(0);
    for (int i = 0; i < kPoints - 1; ++i)
        if (coord(i) <= x && x < coord(i + 1))
            return LerpByDistance(kelvin(i), kelvin(i + 1), kvWrapSub32(coord(i + 1), x),
                                  kvWrapSub32(x, coord(i)));
    return kelvin(kPoints - 1);
}

int32_t CWbCalculatorJF::RedFromTemperature(int32_t k) const {
    // Above the first temperature the line through points 0 and 1 is carried on with signed
    // distances: for temperatures 10000 and 8000, a k of 11000 gives -3000 and 1000. The last
    // return does the same below the final point.
    if (k >= kelvin(0))
        return LerpByDistance(red(0), red(1), kvWrapSub32(kelvin(1), k), kvWrapSub32(k, kelvin(0)));
    for (int i = 0; i < kPoints - 1; ++i)
        if (kelvin(i) >= k && k >= kelvin(i + 1))
            return LerpByDistance(red(i), red(i + 1), kvWrapSub32(k, kelvin(i + 1)),
                                  kvWrapSub32(kelvin(i), k));
    return LerpByDistance(red(13), red(14), kvWrapSub32(kelvin(14), k), kvWrapSub32(k, kelvin(13)));
}

int32_t CWbCalculatorJF::BlueFromTemperature(int32_t k) const {
    // Same search and same end rules as for red, on the blue column.
    if (k >= kelvin(0))
        return LerpByDistance(blue(0), blue(1), kvWrapSub32(kelvin(1), k),
                              kvWrapSub32(k, kelvin(0)));
    for (int i = 0; i < kPoints - 1; ++i)
        if (kelvin(i) >= k && k >= kelvin(i + 1))
            return LerpByDistance(blue(i), blue(i + 1), kvWrapSub32(k, kelvin(i + 1)),
                                  kvWrapSub32(kelvin(i), k));
    return LerpByDistance(blue(13), blue(14), kvWrapSub32(kelvin(14), k),
                          kvWrapSub32(k, kelvin(13)));
}

int32_t CWbCalculatorJF::TemperatureFromRed(int32_t r) const {
    // The red column is searched upwards, so a red at or below the first lies on the hot side, and
    // one past the last on the cold side.
    if (r <= red(0))
        return LerpByDistance(kelvin(0), kelvin(1), kvWrapSub32(red(1), r), kvWrapSub32(r, red(0)));
    for (int i = 0; i < kPoints - 1; ++i)
        if (red(i) <= r && r <= red(i + 1))
            return LerpByDistance(kelvin(i), kelvin(i + 1), kvWrapSub32(red(i + 1), r),
                                  kvWrapSub32(r, red(i)));
    return LerpByDistance(kelvin(13), kelvin(14), kvWrapSub32(red(14), r), kvWrapSub32(r, red(13)));
}

int32_t CWbCalculatorJF::TemperatureFromBlue(int32_t b) const {
    // The blue column falls: the distances are taken the other way round.
    if (b >= blue(0))
        return LerpByDistance(kelvin(0), kelvin(1), kvWrapSub32(b, blue(1)),
                              kvWrapSub32(blue(0), b));
    for (int i = 0; i < kPoints - 1; ++i)
        if (blue(i) >= b && b >= blue(i + 1))
            return LerpByDistance(kelvin(i), kelvin(i + 1), kvWrapSub32(b, blue(i + 1)),
                                  kvWrapSub32(blue(i), b));
    return LerpByDistance(kelvin(13), kelvin(14), kvWrapSub32(b, blue(14)),
                          kvWrapSub32(blue(13), b));
}

// Estimates the light's temperature from the channels, scales all four by one factor and returns
// that factor. 1024 means no change: a factor of 1536 turns 1000 into 1500.
int32_t CWbCalculatorJF::ScaleGainsByTemperature(Channels &v) const {
    const int32_t k = TemperatureFromCoord(v);
    const int32_t low = at(kScaleTemperatures), middle = at(kScaleTemperatures + 2);
    const int32_t high = at(kScaleTemperatures + 4);
    int32_t g;
    if (k < low)
        g = at(kScaleFactors);
    else if (k > high)
        g = at(kScaleFactors + 4);
    else if (k > middle)
        return 1024; // between the middle and the high temperature: unscaled
    else
        g = LerpByDistance(at(kScaleFactors + 2), at(kScaleFactors), kvWrapSub32(k, low),
                           kvWrapSub32(middle, k));
    const auto scaled = [g](int32_t x) { return DivNearest(kvWrapMul32(g, x), 1024); };
    v = {scaled(v.r), scaled(v.g1), scaled(v.g2), scaled(v.b)};
    return g;
}

Channels CWbCalculatorJF::PresetGains(int32_t wbMode) const {
    const uint32_t e = wbMode >= 0 && wbMode <= 12 ? kPresetEntry[wbMode] : kOtherModesEntry;
    const auto gain = [&](uint32_t k) {
        // Mode 6 picks entry 13, at byte 256: red to blue are at 256 to 262, and the fifth value
        // is not read.
        const int32_t g = at(kEntries + 10 * e + 2 * k);
        return g < 1 ? 1 : g;
    };
    return {gain(0), gain(1), gain(2), gain(3)};
}

Channels CWbCalculatorJF::GainsFromTemperature(int32_t k) const {
    if (k < 1) k = 1;
    // The table gives red and blue as values beside greens of 1024, so they still have to be
    // inverted into gains.
    return LimitedGains({RedFromTemperature(k), 1024, 1024, BlueFromTemperature(k)}, 1024);
}

core::Status CWbCalculatorJF::ClickGains(kvlStream *plane, const core::PlaneGeometry &geometry,
                                         const core::CfaColorMap &colorMap, int32_t clickPoint,
                                         Channels *gains) const {
    Channels averages{};
    // If the click area cannot be read, the status is passed on and *gains is left untouched.
    if (core::Status s = core::readClickArea(plane, geometry, colorMap, clickPoint, &averages);
        !s.ok())
        return s;
    *gains = LimitedGains(averages, 1024);
    return {};
}

// Moves gains by levels held to -9..9, first along the temperature axis and then across it. Levels
// of 0 still take the trip through values and back, so the camera's limits apply to them too.
Channels CWbCalculatorJF::ShiftGains(int32_t crossLevel, int32_t temperatureLevel,
                                     Channels gains) const {
    const int32_t kc = kvClamp(crossLevel, -9, 9);
    const int32_t kt = kvClamp(temperatureLevel, -9, 9);
    Channels v = ValuesFromGains(gains, 1024);
    if (kt != 0) {
        // Along the temperature axis, on reciprocal temperatures; the
        // temperatures are read from the values normalised to green, the
        // greens stay as they are.
        const Channels n = NormaliseToGreen(v, 1024);
        const int32_t step = kvWrapMul32(kt, at(kShiftStep));
        const auto shifted = [&](int32_t k) {
            // Equal levels are equal steps in 1e8 / K: 5000 K is 20000 there, and a step of 1000
            // makes it 19000, or 5263 K. Holding t at 1 or more keeps the division below valid.
            int32_t t = kvWrapSub32(kReciprocalKelvin / (k < 1 ? 1 : k), step);
            if (t < 1) t = 1;
            return kReciprocalKelvin / t;
        };
        // Red and blue each get a temperature from their own column. A colour off the calibration
        // curve has two different ones, and a shared one would pull it onto the curve.
        const int32_t r = RedFromTemperature(shifted(TemperatureFromRed(n.r)));
        const int32_t b = BlueFromTemperature(shifted(TemperatureFromBlue(n.b)));
        v.r = r < 1 ? 1 : r;
        v.b = b < 1 ? 1 : b;
    }
    if (kc != 0) {
        // Across it: the factors once per level, in 1/2048.
        const int32_t fr = at(kCrossFactorRed), fb = at(kCrossFactorBlue);
        const auto up = [](int32_t x, int32_t f) { return DivNearest(kvWrapMul32(f, x), 2048); };
        const auto down = [](int32_t x, int32_t f) {
            return f == 0 ? kvWrapMul32(x, 2048) : DivNearest(kvWrapMul32(x, 2048), f);
        };
        // Each level rounds its result before the next, so one multiplication by a combined factor
        // could give other integers.
        for (int32_t step = 0; step < (kc > 0 ? kc : -kc); ++step) {
            v.r = kc > 0 ? up(v.r, fr) : down(v.r, fr);
            v.b = kc > 0 ? up(v.b, fb) : down(v.b, fb);
        }
        // LimitedGains treats a value of 0 as a special case, so the shifted channels are kept at
        // 1 or more.
        if (v.r < 1) v.r = 1;
        if (v.b < 1) v.b = 1;
    }
    return LimitedGains(v, 1024);
}

// Takes values normalised to 4096 from one reference point to the other and returns them
// normalised to 1024. Mode 0 gives red and blue a slope, in 1/4096, and an offset each.
Channels CWbCalculatorJF::Convert(Channels n, uint32_t fromPoint, uint32_t toPoint,
                                  bool beforeDevelop) const {
    int32_t r, b;
    if (at(kConversionMode) == 0) {
        const uint32_t *c = beforeDevelop ? kMode0Before : kMode0After;
        r = kvWrapAdd32(DivNearest(kvWrapMul32(n.r, at(c[0])), 4096), at(c[2]));
        b = kvWrapAdd32(DivNearest(kvWrapMul32(n.b, at(c[1])), 4096), at(c[3]));
    } else {
        const uint32_t c = beforeDevelop ? kMode1Before : kMode1After;
        // Both points are brought to the scale of n, so that the differences can be taken
        // directly.
        const Channels from = NormaliseToGreen(
            {at(fromPoint), at(fromPoint + 2), at(fromPoint + 4), at(fromPoint + 6)}, 4096);
        const Channels to = NormaliseToGreen(
            {at(toPoint), at(toPoint + 2), at(toPoint + 4), at(toPoint + 6)}, 4096);
        const int32_t dr = kvWrapSub32(n.r, from.r), db = kvWrapSub32(n.b, from.b);
        // Red takes a share of both differences, blue only of its own. A red difference of 100
        // with a factor of 2048 and no blue difference adds 50 to the target's red.
        r = kvWrapAdd32(
            to.r,
            DivNearest(kvWrapAdd32(kvWrapMul32(at(c), dr), kvWrapMul32(at(c + 2), db)), 4096));
        b = kvWrapAdd32(to.b, DivNearest(kvWrapMul32(kvWrapAdd32(at(c + 4), at(c + 6)), db), 4096));
    }
    return NormaliseToGreen({r, 4096, 4096, b}, 1024);
}

Channels CWbCalculatorJF::ValuesToGains(Channels x) const {
    const int32_t mode = at(kConversionMode);
    // The input comes back as it is, neither inverted nor limited.
    if (mode != 0 && mode != 1) return x; // a mode the camera does not define
    const Channels n = NormaliseToGreen(NormaliseToGreen(x, 4096), 4096);
    return LimitedGains(Convert(n, kPointP1, kPointP2, true), 1024);
}

Channels CWbCalculatorJF::GainsToValues(Channels gains) const {
    const int32_t mode = at(kConversionMode);
    if (mode != 0 && mode != 1) return gains;
    // Mirrors ValuesToGains: the gains are inverted first, then the points are swapped and the
    // other set of coefficients is used. The result is values with greens at 1024, and no gain
    // limits apply.
    const Channels n = NormaliseToGreen(ValuesFromGains(gains, 4096), 4096);
    return Convert(n, kPointP2, kPointP1, false);
}

} // namespace kv::img::jf1
