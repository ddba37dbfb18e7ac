/*
 * Turns a develop's curve parameters into tables indexed by value. BuildLookupTables drives the
 * builders; each reads its own record and fills its own array, and no builder reads another's
 * result. Apart from the luminance gain curve, each loop picks the first piece whose upper bound
 * holds the index, so the order of the tests decides which piece wins when knots overlap.
 */
#include "JA1/ja1Luts.h"

#include "JA1/ja1CodeTables.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"

namespace kv::img::ja1 {

namespace {

// A value stored into a 16-bit entry.
int16_t low16Signed(int64_t v) { return int16_t(kvWrap16(v)); }
uint16_t low16(int64_t v) { return kvParseLow16(uint32_t(kvWrap32(v))); }

// v shifted by a segment's quarter flag and shift code.
int32_t segmentShifts(int32_t v, int32_t quarter, int32_t shiftCode) {
    // Flag and code add up: flag 1 with code 3 takes 100 to 25 and then to 3. Codes outside 1 to 3
    // shift nothing. Negative values round down, so -5 becomes -2 under the flag.
    if (quarter == 1) v = kvShiftRight(v, 2);
    if (shiftCode >= 1 && shiftCode <= 3) v = kvShiftRight(v, uint32_t(shiftCode));
    return v;
}

} // namespace

void BuildLumaToneCurve(const DevelopTables &t, uint32_t record, LumaToneCurve *out) {
    static constexpr std::array<uint32_t, 6> kSegments{2, 12, 22, 32, 42, 54};
    const int64_t knot0 = 4 * int64_t{t.field(record)};
    const int64_t knot1 = 4 * int64_t{t.field(record + 52)};
    for (int64_t i = 0; i < int64_t{kCurveSize}; ++i) {
        size_t segment;
        int64_t start;
        if (i < knot0)
            segment = 0, start = 0;
        else if (i < 1008)
            segment = 1, start = knot0;
        else if (i < 1920)
            segment = 2, start = 1008;
        else if (i < 3312)
            segment = 3, start = 1920;
        else if (i < knot1)
            segment = 4, start = 3312;
        else
            segment = 5, start = knot1;
        const uint32_t at = record + kSegments[segment];
        const int64_t r = i - start;
        // With level 10, linear 64, quadratic 8 and r = 100, the quadratic part is 80000 / 512 =
        // 156, the sum 6556 shifts to 102, and without further shifts the entry is 102 + 320 =
        // 422.
        const int32_t quadratic = kvWrapDiv32(r * r * t.field(at + 4), 512);
        int32_t v = kvShiftRight(kvWrap32(int64_t{t.field(at + 2)} * r + quadratic), 6);
        v = segmentShifts(v, t.field(at + 8), t.field(at + 6));
        v = kvWrap32(int64_t{v} + 32 * int64_t{t.field(at)});
        (*out)[size_t(i)] = uint16_t(kvClamp(v, 0, 8191));
    }
}

void BuildRgbToneCurve(const DevelopTables &t, uint32_t record, RgbToneCurve *out) {
    static constexpr std::array<uint32_t, 7> kSegments{2, 16, 28, 40, 52, 64, 78};
    const int64_t knot0 = 4 * int64_t{t.field(record)};
    const int64_t knot1 = 4 * int64_t{t.field(record + 14)};
    const int64_t knot2 = 4 * int64_t{t.field(record + 76)};
    for (int64_t i = 0; i < int64_t{kRgbCurveSize}; ++i) {
        // Values under knot0 are held at it, which makes the curve flat there: with knot0 = -256,
        // entries 0 to 256 have r = 0 and share one result. With a knot0 of 0 or more, segment 0
        // is never reached.
        const int64_t d = i - 512 > knot0 ? i - 512 : knot0;
        size_t segment;
        int64_t start;
        if (d < 0)
            segment = 0, start = knot0;
        else if (d < knot1)
            segment = 1, start = 0;
        else if (d < 1008)
            segment = 2, start = knot1;
        else if (d < 1920)
            segment = 3, start = 1008;
        else if (d < 3312)
            segment = 4, start = 1920;
        else if (d < knot2)
            segment = 5, start = 3312;
        else
            segment = 6, start = knot2;
        const uint32_t at = record + kSegments[segment];
        const int64_t r = d - start;
        const int32_t divisor = t.field(at + 10) == 1 ? 256 : 512;
        const int32_t quadratic = kvWrapDiv32(r * r * t.field(at + 4), divisor);
        // This division rounds toward 0, while the luminance curve's shift rounds down: -65 gives
        // -1 here and would give -2 there.
        int32_t v = kvWrap32(int64_t{t.field(at + 2)} * r + quadratic) / 64;
        v = segmentShifts(v, t.field(at + 8), t.field(at + 6));
        v = kvWrap32(int64_t{v} + 32 * int64_t{t.field(at)});
        if (v > 0 && d < 0) v = 0;
        (*out)[size_t(i)] = low16Signed(v);
    }
}

Status BuildSaturationCurve(const DevelopTables &t, uint32_t record, SaturationCurve *out) {
    const int32_t b = t.field(record), p = t.field(record + 2), q = t.field(record + 4);
    const int32_t k = t.field(record + 6), d = t.field(record + 8);
    if (p == 0) return status::BadModel;
    const double knee = 32.0 * k;
    const double g = -double(p) / 512.0;
    const double h = double(d) - knee * g;
    const double m = -double(q) / 512.0;
    // The plateau ends where the line h + g x reaches b. With p = 512, k = 10, d = 50 and b = 100,
    // g is -1, the knee 320 and h 370, so entries up to 270 hold 800, entry 271 holds 792 and
    // entry 320 holds 400.
    const int32_t plateauEnd = kvParseTruncI32((double(b) - h) / g);
    for (int32_t i = 0; i < int32_t(kCurveSize); ++i) {
        int32_t v;
        if (i <= plateauEnd)
            v = kvWrap32(8 * int64_t{b});
        else if (double(i) <= knee)
            v = kvParseTruncI32(8.0 * (h + g * double(i)));
        else
            v = kvParseTruncI32(8.0 * (double(d) + m * (double(i) - knee)));
        (*out)[size_t(i)] = low16Signed(v);
    }
    return status::Ok;
}

void BuildEdgeCurve(const EdgeCurveRecord &r, EdgeCurveTable *out) {
    const double c = EdgeCurveSlope(r.c) / 2.0;
    const double b = EdgeCurveSlope(r.b) / 2.0;
    const double a = EdgeCurveSlope(r.a) / 1024.0;
    // With three zero slopes the constants e and g could still give nonzero entries, so the table
    // is cleared instead.
    if (c == 0.0 && b == 0.0 && a == 0.0) {
        out->fill(0);
        return;
    }
    const double f4 = 4.0 * r.f, e4 = 4.0 * r.e, g4 = 4.0 * r.g;
    // The first line starts where it crosses 0: f4 = -40 and c = 0.5 give 80, and x = 100 then
    // yields 10. With c = 0 the start moves to h8, which leaves that line no entries.
    const double start = c != 0.0 ? -f4 / c : 8.0 * r.h;
    const double h8 = 8.0 * r.h, d8 = 8.0 * r.d;
    for (uint32_t i = 0; i < kCurveSize; ++i) {
        const double x = double(i);
        double v;
        if (x <= start)
            v = 0.0;
        else if (x <= h8)
            v = f4 + c * x;
        else if (x <= d8)
            v = e4 + b * x;
        else
            v = g4 + a * x;
        const int32_t n = kvParseTruncI32(v);
        (*out)[i] = n < 0 ? 0 : low16(n);
    }
}

void BuildLumaGainCurve(const LumaGainRecord &r, ShortCurve *out) {
    const int32_t rise = LumaGainRise(r.rise);
    const double fall = LumaGainFall(r.fall);
    const int32_t end = LumaGainEnd(r.end);
    // Chosen so that the fall reaches 0 at end: a fall of -0.5 with end 600 gives g = 300. One
    // index runs through all the loops, so each piece starts where the previous one stopped. With
    // plateau 100 and rise 4, the rise fills entries 0 to 24, the plateau 25 to 399 and the fall
    // 400 to 599.
    const double g = -(fall * end);
    const int32_t n = int32_t(kShortCurveSize);
    int32_t i = 0;
    if (rise != 0)
        for (const double riseEnd = double(r.plateau) / rise; i < n && double(i) < riseEnd; ++i)
            (*out)[size_t(i)] = low16(16 * int64_t{rise} * i);
    const double plateauEnd = fall == 0.0 ? 1023.0 : (double(r.plateau) - g) / fall;
    for (; i < n && double(i) < plateauEnd; ++i) (*out)[size_t(i)] = low16(16 * int64_t{r.plateau});
    for (; i < n && i < end; ++i)
        (*out)[size_t(i)] = low16(kvParseTruncI32(16.0 * (g + fall * double(i))));
    for (; i < n; ++i) (*out)[size_t(i)] = 0;
}

namespace {

// A falling line of the chroma curve through a knee; slope 0 is the
// constant 1024.
struct FallingLine {
    float slope;
    float kneeX;
    float kneeY;
    float at(float x) const { return slope == 0.0f ? 1024.0f : kneeY + slope * (x - kneeX); }
};

float kneePosition(int32_t field) { return 16.0f * float(field + 32); }
float kneeLevel(int32_t field) { return 8.0f * float(field); }

uint16_t chromaEntry(float v) {
    const int32_t n = kvParseTruncI32(double(v));
    return n < 0 ? 0 : low16(n);
}

} // namespace

void BuildChromaCurve(const DevelopTables &t, const StageCoefficients &c, ShortCurve *out) {
    const bool ten = c.chromaTenField;
    const uint32_t at = ten ? c.chromaTenFieldRecord : c.chromaRecord;
    auto field = [&](uint32_t offset) {
        return ten ? t.chromaField(at + offset) : t.field(at + offset);
    };
    const RisingSlope rising = ChromaRisingSlope(field(2));
    const float gentleSlope = ChromaGentleSlope(field(6));
    const float kneeX = kneePosition(field(8)), kneeY = kneeLevel(field(10));
    const FallingLine gentle{gentleSlope, kneeX, kneeY};
    const FallingLine middle{ChromaSteepSlope(field(4)), kneeX, kneeY};
    const float x1 = rising.slope != 0.0f ? (1024.0f - rising.start) / rising.slope : 0.0f;
    // The gentle line leaves 1024 here: a knee at (512, 800) with slope -1 gives x2 = 288, and x =
    // 400 then yields 912. With slope 0, the stretch at 1024 lasts until the knee.
    const float x2 = gentleSlope != 0.0f ? kneeX + (1024.0f - kneeY) / gentleSlope : kneeX;
    // In the five-field form the middle line runs on to the last entry; the ten-field form
    // replaces it beyond a second knee.
    FallingLine last = middle;
    float secondKneeX = 0.0f;
    if (ten) {
        const int32_t divisor = field(18) == 0 ? 1 : field(18);
        secondKneeX = kneePosition(field(14));
        last = {ChromaSteepSlope(field(12)) / float(divisor), secondKneeX, kneeLevel(field(16))};
    }
    for (uint32_t i = 0; i < kShortCurveSize; ++i) {
        const float x = float(i);
        float v;
        if (x <= x1)
            v = rising.start + rising.slope * x;
        else if (x <= x2)
            v = 1024.0f;
        else if (x <= kneeX)
            v = gentle.at(x);
        else if (ten && x <= secondKneeX)
            v = middle.at(x);
        else
            v = last.at(x);
        (*out)[i] = chromaEntry(v);
    }
}

Status BuildLookupTables(const DevelopTables &t, const StageCoefficients &c, LookupTables *out) {
    // Built first because no other builder can fail: on a refusal the other tables are still
    // untouched.
    const Status result = BuildSaturationCurve(t, c.saturationRecord, &out->saturation);
    if (result != status::Ok) return result;
    BuildLumaToneCurve(t, c.lumaToneRecord, &out->lumaTone);
    BuildRgbToneCurve(t, c.rgbToneRecord, &out->rgbTone);
    for (size_t k = 0; k < 4; ++k) BuildEdgeCurve(c.edgeCurves[k], &out->edge[k]);
    BuildLumaGainCurve(c.lumaGain, &out->lumaGain);
    BuildChromaCurve(t, c, &out->chroma);
    return status::Ok;
}

} // namespace kv::img::ja1
