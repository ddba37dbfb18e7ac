/*
 * Converts between white-balance gains, colour temperatures and camera-independent coefficients,
 * using the calibration in a camera record. The constructor unpacks the 15 calibration points into
 * arrays that the lookups share; presets, reference sets and scaling limits are read from the
 * record on each call. Most public methods are thin wrappers that hold inputs to their range, call
 * a virtual body and mark the result valid. The bodies work on channel values, which are inversely
 * proportional to gains: ValuesOf leads from gains to values, and NormaliseGains leads back. Where
 * a temperature is reported with computed gains, it comes from the chroma of those values and also
 * scales the gains.
 */
#include "jd/whiteBalance.h"

#include "core/colorTables.h"
#include "support/fixedWidth.h"

namespace kv::img::jd {

namespace {

using camera::kPoints;

// 5000 K gives n = 20000 and 10000 K gives 10000, so a higher temperature means a smaller n.
constexpr int32_t kReciprocal = 100000000; // n = kReciprocal / K
constexpr int32_t kUnitGain = 1024;

// The preset entry of each white-balance mode 0..12; every other mode has
// the default entry's.
constexpr uint32_t kPresetEntry[13] = {48, 78, 98, 108, 118, 138, 318, 48, 88, 48, 288, 298, 308};

// Keeps divisors positive: 0 and negative input become 1.
int32_t atLeast1(int32_t v) { return v < 1 ? 1 : v; }

int32_t clampReported(int32_t k) { return kvClamp(k, kMinTemperature, kMaxTemperature); }

ClickWbBlock block(Channels c) { return {1, {c.r, c.g1, c.g2, c.b}}; }
Channels channels(const ClickWbBlock &b) {
    return {b.coefficients[0], b.coefficients[1], b.coefficients[2], b.coefficients[3]};
}

// A line through two points (n0, v0) and (n1, v1) at n:
// ((n - n1) v0 - (n - n0) v1) / (n0 - n1); `end` when n0 = n1.
int32_t lineAt(int32_t n, int32_t n0, int32_t v0, int32_t n1, int32_t v1, int32_t end) {
    // From (40000, 100) and (20000, 200), n = 30000 gives (10000 * 100 + 10000 * 200) / 20000 =
    // 150. An n outside the two points extrapolates along the same line.
    const int32_t width = kvWrapSub32(n0, n1);
    // Two points with the same n define no line, and the division below would be by zero.
    if (width == 0) return end;
    return kvDivTrunc(
        kvWrapSub32(kvWrapMul32(kvWrapSub32(n, n1), v0), kvWrapMul32(kvWrapSub32(n, n0), v1)),
        width);
}

// The 2 x 2 matrix (4096 fixed point) that carries the ratios of three
// source sets onto those of three target sets through the middle ones, and
// the ratios it carries a coefficient by:
// t1 + (M (v - s1) + 2048) / 4096, then x 1024 / 4096.
class RatioMap {
public:
    // The matrix is fixed by two conditions: it takes source 0 minus source 1 to target 0 minus
    // target 1, and likewise for set 2. It is solved by multiplying the target differences by the
    // inverse of the source differences.
    RatioMap(const core::GreenRatios (&source)[3], const core::GreenRatios (&target)[3])
        : s1_(source[1]), t1_(target[1]) {
        // Exactly: the products of ratio differences need more than 64 bits
        // for the ratios a hostile record can hold.
        using Wide = __int128;
        const Wide ur = Wide{source[0].red} - source[1].red;
        const Wide ub = Wide{source[0].blue} - source[1].blue;
        const Wide wr = Wide{source[2].red} - source[1].red;
        const Wide wb = Wide{source[2].blue} - source[1].blue;
        Wide det = ur * wb - ub * wr;
        // The determinant is 0 when the three source sets lie on one line or coincide. A divisor
        // of 1 keeps the division defined.
        if (det == 0) det = 1;
        const Wide d0[2] = {Wide{target[0].red} - target[1].red,
                            Wide{target[0].blue} - target[1].blue};
        const Wide d2[2] = {Wide{target[2].red} - target[1].red,
                            Wide{target[2].blue} - target[1].blue};
        const auto entry = [&](Wide v) {
            // Scaling by 4096 before the division keeps the fraction: a target difference of half
            // the source difference becomes 2048.
            const Wide q = v * 4096 / det; // truncated toward zero
            return kvWrap32(int64_t(uint64_t(q) & 0xFFFFFFFFu));
        };
        // Row 0 yields the red ratio and row 1 the blue one; each row has a factor for the red and
        // one for the blue source difference.
        for (int k = 0; k < 2; ++k) {
            m_[k][0] = entry(d0[k] * wb - d2[k] * ub);
            m_[k][1] = entry(d2[k] * ur - d0[k] * wr);
        }
    }

    // The red and blue coefficients of ratios x (red) and y (blue).
    int32_t Red(int32_t x, int32_t y) const { return Carry(t1_.red, m_[0], x, y); }
    int32_t Blue(int32_t x, int32_t y) const { return Carry(t1_.blue, m_[1], x, y); }

private:
    // The middle source set lands exactly on the middle target set, because both differences are
    // then 0 and 2048 / 4096 truncates to 0. With t1 = 2048, dx = 100, dy = 0 and a row of {2048,
    // 0}, moved is 50 and the result 2098 * 1024 / 4096 = 524. The last factor brings a ratio in
    // 1/4096 to the scale where green is 1024.
    int32_t Carry(int32_t t1, const int32_t (&row)[2], int32_t x, int32_t y) const {
        const int32_t dx = kvWrapSub32(x, s1_.red), dy = kvWrapSub32(y, s1_.blue);
        const int32_t moved =
            kvWrapDiv32(int64_t{kvWrapMul32(dy, row[1])} + kvWrapMul32(dx, row[0]) + 2048, 4096);
        return kvWrapDiv32(int64_t{kvWrapAdd32(t1, moved)} * 1024, 4096);
    }

    core::GreenRatios s1_, t1_;
    int32_t m_[2][2];
};

} // namespace

// Fills every table even when a check fails. The flag starts true, is cleared by the first bad
// divisor and never set again; it is only reported through Calibrated(), and the lookups do not
// consult it. A record too short for the points reads as 0 there and so counts as uncalibrated.
CWbCalculatorJD::CWbCalculatorJD(ByteView cameraRecord) : record_(cameraRecord) {
    calibrated_ = true;
    for (int i = 0; i < kPoints; ++i) {
        const uint32_t point = camera::kCalibration + 8 * uint32_t(i);
        red_[i] = At(point);
        blue_[i] = At(point + 2);
        coord_[i] = At(point + 4);
        temperature_[i] = At(point + 6);
        // The searches in n take these to rise with the index, so the record's temperatures are
        // expected to fall from point to point. That order is not checked here.
        invTemp_[i] = kReciprocal / atLeast1(temperature_[i]);
        shiftRed_[i] = At(camera::kShiftFactors + 4 * uint32_t(i));
        shiftBlue_[i] = At(camera::kShiftFactors + 4 * uint32_t(i) + 2);
        if (temperature_[i] <= 0) calibrated_ = false;
    }
    for (uint32_t s = 0; s < 6; ++s) {
        const uint32_t set = camera::kReferenceSets + 8 * s;
        if (At(set + 2) + At(set + 4) <= 0) calibrated_ = false;
    }
}

int32_t CWbCalculatorJD::At(uint32_t offset) const {
    return kvParseSigned16(record_.u16(offset).value_or(0));
}

core::GreenRatios CWbCalculatorJD::SetRatios(int set) const {
    const uint32_t at = camera::kReferenceSets + 8 * uint32_t(set);
    return core::greenRatios(At(at), At(at + 2), At(at + 4), At(at + 6));
}

// ---- Values, gains and coordinates ----

Channels CWbCalculatorJD::ValuesOf(Channels g) {
    // Gains 2048, 1024, 1024, 1536 become values 512, 1024, 1024, 682: twice the gain is half the
    // value. Raising the gains to 1 first keeps the division defined for a gain of 0.
    g = {atLeast1(g.r), atLeast1(g.g1), atLeast1(g.g2), atLeast1(g.b)};
    const int32_t green = kvWrapMul32(kvWrapAdd32(g.g1, g.g2), 1024);
    const auto value = [&](int32_t x) { return kvDivTrunc(green, kvWrapMul32(2, x)); };
    return {value(g.r), value(g.g1), value(g.g2), value(g.b)};
}

Channels CWbCalculatorJD::ValuesOf(const ClickWbBlock &gains) { return ValuesOf(channels(gains)); }

Channels CWbCalculatorJD::NormaliseGains(Channels v) const {
    const int32_t t = kvWrapMul32(kvWrapAdd32(atLeast1(v.g1), atLeast1(v.g2)), 1024);
    const auto gain = [&](int32_t x) {
        x = atLeast1(x);
        // Adding x before dividing by 2x rounds to the nearest gain. Values 512 and 682 with
        // greens of 1024 give back 2048 and 1538; the second differs from the 1536 it came from
        // because ValuesOf truncated.
        const int32_t g = kvDivTrunc(kvWrapAdd32(t, x), kvWrapMul32(2, x));
        return g > kMaxGain ? kMaxGain : g;
    };
    return {gain(v.r), kUnitGain, kUnitGain, gain(v.b)};
}

// Both coordinates are differences of channel pairs over half the sum of the four, so they depend
// on the colour and hardly on the brightness. Values 2048, 1024, 1024, 1024 give f = 2560, p = q =
// 1024 and coordinates of 410. Four equal values give 0 and 0.
Chroma CWbCalculatorJD::ChromaCoords(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t f = atLeast1(kvShiftRight(kvWrap32(int64_t{a} + b + c + d + 1), 1));
    const int32_t h = f >> 1;
    const int32_t p = kvWrapSub32(kvWrapAdd32(a, b), kvWrapAdd32(c, d));
    const int32_t q = kvWrapSub32(kvWrapAdd32(a, d), kvWrapAdd32(b, c));
    // Within these bounds a difference times 1024 still fits 32 bits.
    const auto small = [](int32_t v) { return v >= -2097152 && v <= 2097151; };
    if (small(p) && small(q))
        return {kvWrapDiv32(int64_t{p} * 1024 + h, f), kvWrapDiv32(int64_t{q} * 1024 + h, f)};
    // If either difference is too large, both are divided first and multiplied afterwards. That
    // avoids the overflow but leaves only multiples of 1024.
    return {kvWrapMul32(kvDivTrunc(kvWrapAdd32(p, h), f), 1024),
            kvWrapMul32(kvDivTrunc(kvWrapAdd32(q, h), f), 1024)};
}

int32_t CWbCalculatorJD::TemperatureFromCoord(int32_t x) const {
    return core::lookupRising(coord_, temperature_, kPoints, x);
}

int32_t CWbCalculatorJD::TemperatureOfValues(Channels v) const {
    // Only the x coordinate decides the temperature; y is not used.
    return clampReported(TemperatureFromCoord(ChromaCoords(v.r, v.g1, v.g2, v.b).x));
}

Channels CWbCalculatorJD::GainsAtTemperatureOf(Channels v, int32_t *temperature) const {
    *temperature = TemperatureOfValues(v);
    // The temperature comes from the values before normalisation, so the cap on red and blue gains
    // does not influence it.
    Channels gains = NormaliseGains(v);
    ScaleGainsByTemperature(*temperature, gains);
    return gains;
}

int32_t CWbCalculatorJD::TemperatureFromGains(const ClickWbBlock &gains) const {
    return TemperatureOfValues(ValuesOf(gains));
}

// Below the low temperature the low factor applies, from there up to the upper temperature or the
// limit, whichever is lower, a blend of the two factors, and above that none. All four gains get
// the same factor, so apart from truncation the colour balance stays: with g = 1000, a gain of
// 2048 becomes 2000.
void CWbCalculatorJD::ScaleGainsByTemperature(int32_t k, Channels &gains) const {
    const int32_t low = At(camera::kLowTemperature), upper = At(camera::kUpperTemperature);
    int32_t g = kUnitGain;
    if (k < low)
        g = At(camera::kLowFactor);
    else if (k <= At(camera::kUpperLimit) && k <= upper)
        g = core::lerpByDistance(At(camera::kUpperFactor), At(camera::kLowFactor),
                                 kvWrapSub32(k, low), kvWrapSub32(upper, k));
    const auto scaled = [&](int32_t x) { return kvWrapDiv32(int64_t{x} * g, 1024); };
    gains = {scaled(gains.r), scaled(gains.g1), scaled(gains.g2), scaled(gains.b)};
}

// ---- Lookups in reciprocal temperature ----

int32_t CWbCalculatorJD::AlongInvTemp(const int32_t (&v)[kPoints], int32_t n) const {
    const int32_t *N = invTemp_;
    constexpr int last = kPoints - 1;
    // At or before the first point the first segment is extended, not held flat as FactorAt does.
    if (n <= N[0]) return lineAt(n, N[0], v[0], N[1], v[1], v[0]);
    // Once n lies between the first and the last point, some segment must contain it, so the line
    // after the loop serves only an n at or past the last point.
    if (n < N[last])
        for (int i = 0; i < last; ++i)
            if (N[i] <= n && n < N[i + 1])
                return lineAt(n, N[i], v[i], N[i + 1], v[i + 1], v[last]);
    return lineAt(n, N[last - 1], v[last - 1], N[last], v[last], v[last]);
}

int32_t CWbCalculatorJD::RedFromInvTemp(int32_t n) const { return AlongInvTemp(red_, n); }
int32_t CWbCalculatorJD::BlueFromInvTemp(int32_t n) const { return AlongInvTemp(blue_, n); }

// Finds the segment by channel value and reads the reciprocal temperature off it. Turning the
// comparison round lets one search serve red, taken to rise along the points, and blue, taken to
// fall: in 900, 700, 500 the value 800 belongs to segment 0.
int32_t CWbCalculatorJD::InvTempAlong(const int32_t (&v)[kPoints], int32_t x, bool falling) const {
    constexpr int last = kPoints - 1;
    // Below the first point (above it for falling values) the first segment,
    // at or past the last point the last one.
    const auto before = [&](int32_t a, int32_t b) { return falling ? a > b : a < b; };
    int j = last - 1;
    if (before(x, v[0])) {
        j = 0;
    } else if (before(x, v[last])) {
        for (int i = 0; i < last; ++i)
            if (!before(x, v[i]) && before(x, v[i + 1])) {
                j = i;
                break;
            }
    }
    return core::alongLine(x, v[j + 1], v[j], invTemp_[j + 1], invTemp_[j]);
}

int32_t CWbCalculatorJD::InvTempFromRed(int32_t r) const { return InvTempAlong(red_, r, false); }
int32_t CWbCalculatorJD::InvTempFromBlue(int32_t b) const { return InvTempAlong(blue_, b, true); }

int32_t CWbCalculatorJD::FactorAt(const int32_t (&f)[kPoints], int32_t n) const {
    const int32_t *N = invTemp_;
    constexpr int last = kPoints - 1;
    if (n <= N[0]) return f[0];
    if (n >= N[last]) return f[last];
    // The search stops at last - 1 at the latest, which keeps i + 1 inside the tables.
    int i = 0;
    while (i < last - 1 && !(N[i + 1] > n)) ++i;
    return lineAt(n, N[i], f[i], N[i + 1], f[i + 1], f[last]);
}

int32_t CWbCalculatorJD::ShiftFactorRed(int32_t n) const { return FactorAt(shiftRed_, n); }
int32_t CWbCalculatorJD::ShiftFactorBlue(int32_t n) const { return FactorAt(shiftBlue_, n); }

// ---- The ways of choosing the white balance ----

ClickWbBlock CWbCalculatorJD::PresetGains(int32_t mode, int32_t *temperature) const {
    const uint32_t entry = mode >= 0 && mode <= 12 ? kPresetEntry[mode] : camera::kDefaultPreset;
    // An entry holds four i16 gains and then its temperature: mode 2 starts at 98, so its gains
    // lie at 98 to 104 and its temperature at 106.
    const auto gain = [&](uint32_t k) { return atLeast1(At(entry + 2 * k)); };
    *temperature = At(entry + 8);
    return {1, {gain(0), gain(1), gain(2), gain(3)}};
}

ClickWbBlock CWbCalculatorJD::AsShotGains(int32_t *temperature) const {
    const uint32_t e = camera::kAsShot;
    *temperature = At(e + 8);
    // Unlike preset gains these are not raised to 1, so a stored 0 comes out as 0.
    return {1, {At(e), At(e + 2), At(e + 4), At(e + 6)}};
}

ClickWbBlock CWbCalculatorJD::GainsFromTemperature(int32_t kelvin, int32_t *temperature) const {
    // Held to the range the develop record's temperature is resolved to, so
    // that the reciprocal lookups stay within 32 bits for a calibration.
    return block(TemperatureGainsBody(
        kvClamp(kelvin, kMinRequestTemperature, kMaxRequestTemperature), temperature));
}

Status CWbCalculatorJD::ClickGains(kvlStream *plane, const core::PlaneGeometry &geometry,
                                   const core::CfaColorMap &colorMap, int32_t clickPoint,
                                   ClickWbBlock *gains, int32_t *temperature) const {
    Channels means{};
    if (Status s = core::readClickArea(plane, geometry, colorMap, clickPoint, &means); !s.ok())
        return s;
    *gains = block(ClickGainsBody(means, temperature));
    return {};
}

void CWbCalculatorJD::ShiftGains(int32_t crossLevel, int32_t temperatureLevel,
                                 ClickWbBlock *gains) const {
    // The body takes the temperature level first, the reverse of this method's own order. Both
    // levels are plain integers, so a mix-up would still compile. The clamp also limits ScaleShift
    // to nine rounds.
    const Channels shifted = ShiftGainsBody(kvClamp(temperatureLevel, -9, 9),
                                            kvClamp(crossLevel, -9, 9), channels(*gains));
    *gains = {gains->valid, {shifted.r, shifted.g1, shifted.g2, shifted.b}};
}

ClickWbBlock CWbCalculatorJD::GainsToValues(const ClickWbBlock &gains) const {
    return block(GainsToValuesBody(channels(gains)));
}

ClickWbBlock CWbCalculatorJD::ValuesToGains(const ClickWbBlock &values,
                                            int32_t *temperature) const {
    return block(ValuesToGainsBody(channels(values), temperature));
}

// ---- The JD bodies ----

Channels CWbCalculatorJD::TemperatureGainsBody(int32_t kelvin, int32_t *temperature) const {
    const int32_t n = kReciprocal / atLeast1(kelvin);
    const Channels v{RedFromInvTemp(n), kUnitGain, kUnitGain, BlueFromInvTemp(n)};
    // The reported temperature is worked out again from the looked-up values and can differ from
    // the requested one.
    return GainsAtTemperatureOf(v, temperature);
}

Channels CWbCalculatorJD::ClickGainsBody(Channels means, int32_t *temperature) const {
    // The channel means serve directly as values, so a channel that is strong in the clicked area
    // gets a small gain.
    return GainsAtTemperatureOf(means, temperature);
}

void CWbCalculatorJD::ScaleShift(int32_t level, Channels &v) const {
    // Both factors are looked up once, from the values before the first step, and every step
    // reuses them.
    const int32_t fr = ShiftFactorRed(InvTempFromRed(v.r));
    const int32_t fb = ShiftFactorBlue(InvTempFromBlue(v.b));
    const auto step = [&](int32_t x, int32_t f) {
        // A positive level multiplies by f / 2048 and a negative one divides by it, both rounded.
        // With f = 2150, 1024 goes up to 1075 and from there back down to 1024.
        if (level > 0) return kvWrapDiv32(int64_t{x} * f + 1024, 2048);
        // A factor of 0 leaves its channel as it is.
        return f == 0 ? x : kvWrapDiv32(int64_t{x} * 2048 + kvShiftRight(f, 1), f);
    };
    for (int32_t i = 0; i < (level > 0 ? level : -level); ++i) {
        v.r = step(v.r, fr);
        v.b = step(v.b, fb);
    }
}

Channels CWbCalculatorJD::ShiftGainsBody(int32_t n, int32_t m, Channels in) const {
    Channels v = ValuesOf(in);
    if (n != 0) {
        // Red and blue are each turned into their own reciprocal temperature, moved by 500 per
        // level and looked up again. Level 2 moves 20000 to 19000, from 5000 K to about 5263 K.
        // Extrapolation can fall below 1, hence the lower bound.
        v.r = atLeast1(RedFromInvTemp(kvWrapSub32(InvTempFromRed(v.r), int64_t{500} * n)));
        v.b = atLeast1(BlueFromInvTemp(kvWrapSub32(InvTempFromBlue(v.b), int64_t{500} * n)));
    }
    // Comes after the temperature shift because ScaleShift picks its factors from the values that
    // shift has produced.
    if (m != 0) ScaleShift(m, v);
    // Back to gains at the incoming greens' level.
    const int32_t greens = kvWrapAdd32(in.g1, in.g2);
    // NormaliseGains sets green to 1024, so x * greens / 2048 restores the mean incoming green:
    // greens of 1100 each give 1100.
    const auto level = [&](int32_t x) { return kvWrapDiv32(int64_t{x} * greens + 1024, 2048); };
    Channels g = NormaliseGains(v);
    g = {level(g.r), level(g.g1), level(g.g2), level(g.b)};
    // The luminance (Rec. 709 weights in 1/2048) kept: each term divided on
    // its own, a divisor below 1 taken as 1.
    const int32_t green = atLeast1(kvShiftRight(kvWrapAdd32(greens, 1), 1));
    // The weights 1465, 148 and 435 add up to 2048, so s is the new luminance relative to the old
    // one, with 2048 meaning unchanged.
    const int32_t s =
        kvWrap32(int64_t{kvWrapDiv32(
                     int64_t{1465} * kvShiftRight(kvWrap32(int64_t{g.g1} + g.g2 + 1), 1), green)} +
                 kvWrapDiv32(int64_t{148} * g.b, atLeast1(in.b)) +
                 kvWrapDiv32(int64_t{435} * g.r, atLeast1(in.r)));
    // 4194304 is 2048 * 2048, which makes d the inverse of s in 1/2048. For s = 2200, d is 1906
    // and a gain of 1100 is brought down to 1024.
    const int32_t d = kvDivTrunc(4194304, atLeast1(s));
    const auto keep = [&](int32_t x) { return kvShiftRight(kvWrap32(int64_t{x} * d + 1024), 11); };
    return {keep(g.r), keep(g.g1), keep(g.g2), keep(g.b)};
}

Channels CWbCalculatorJD::GainsToValuesBody(Channels gains) const {
    const core::GreenRatios camera[3] = {SetRatios(3), SetRatios(4), SetRatios(5)};
    const core::GreenRatios reference[3] = {SetRatios(0), SetRatios(1), SetRatios(2)};
    // The camera sets are the source and the reference sets the target; ValuesToGainsBody builds
    // its map the other way round.
    const RatioMap map(camera, reference);
    // A factor common to all four gains cancels here apart from rounding, so the scaling by
    // temperature needs no undoing.
    const Channels v = ValuesOf(gains);
    const int32_t green = atLeast1(kvShiftRight(kvWrap32(int64_t{v.g1} + v.g2 + 1), 1));
    // Brings red to the 1/4096 scale of the set ratios that the map was built from: a value of 512
    // against a green of 1024 gives 2048.
    const int32_t x = kvWrapDiv32(int64_t{v.r} * 4096, green);
    const int32_t y = kvWrapDiv32(int64_t{v.b} * 4096, green);
    return {map.Red(x, y), kUnitGain, kUnitGain, map.Blue(x, y)};
}

Channels CWbCalculatorJD::ValuesToGainsBody(Channels values, int32_t *temperature) const {
    const core::GreenRatios reference[3] = {SetRatios(0), SetRatios(1), SetRatios(2)};
    const core::GreenRatios camera[3] = {SetRatios(3), SetRatios(4), SetRatios(5)};
    const RatioMap map(reference, camera);
    // Greens from the host that do not add up above 0 are taken as 1.
    const int32_t green = atLeast1(kvShiftRight(kvWrap32(int64_t{values.g1} + values.g2 + 1), 1));
    const int32_t x = kvWrapDiv32(int64_t{values.r} * 4096, green);
    const int32_t y = kvWrapDiv32(int64_t{values.b} * 4096, green);
    const Channels v{map.Red(x, y), kUnitGain, kUnitGain, map.Blue(x, y)};
    // The mapped ratios are values in the camera's own terms, so they take the same last step as a
    // temperature or a click.
    return GainsAtTemperatureOf(v, temperature);
}

} // namespace kv::img::jd
