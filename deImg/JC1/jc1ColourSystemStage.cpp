/*
 * Low-passes a luminance and two colour-difference lines into three output planes, then grades
 * those planes in place through a tone table, a saturation table and a set of hue shares. Process
 * pulls the matrix and chroma-suppress inputs, builds whatever table is missing and hands the
 * per-line work to colourSystemLines. Both tables are built on the first graded call and kept, so
 * the tone parameters and saturation curve have to be set before it. With a nonzero NEUTRAL
 * neither table is built.
 */
#include "JC1/jc1ColourSystemStage.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

namespace kv::img::jc1 {

using older::ColourLineConstants;
using older::colourSystemLine;
using older::colourSystemLines;
using older::hueSharesOf;
using older::kMaxInputs;
using older::lowPassLine;

CColorSystemComp::CColorSystemComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 3, kKindColourSystem, settings) {}

CColorSystemComp::~CColorSystemComp() { (void)kvlFree(toneLut_); }

// Each value keeps its low 16 bits as a signed number, so 40000 is stored as -25536. Process
// derives the hue shares from these four fields again on each call.
void CColorSystemComp::setCrossMix(const int32_t (&values)[4]) {
    crIntoCbNeg_ = int16_t(kvWrap16(values[0]));
    cbIntoCrNeg_ = int16_t(kvWrap16(values[1]));
    crIntoCb_ = int16_t(kvWrap16(values[2]));
    cbIntoCr_ = int16_t(kvWrap16(values[3]));
}

// Takes effect only before the first graded Process: satBuilt_ is not cleared here, so a table
// already built stays as it is.
void CColorSystemComp::setSaturation(const int32_t (&values)[7]) {
    saturation_.gainStart = int16_t(kvWrap16(values[0]));
    saturation_.kneeGain = int16_t(kvWrap16(values[1]));
    saturation_.knee1 = int16_t(kvWrap16(values[2]));
    saturation_.slope1 = int16_t(kvWrap16(values[3]));
    saturation_.slope2 = int16_t(kvWrap16(values[4]));
    saturation_.knee2 = int16_t(kvWrap16(values[5]));
    saturation_.slopeDelta = int16_t(kvWrap16(values[6]));
}

Status CColorSystemComp::BuildToneTable() {
    const int32_t group = levelAGroup(settings_.levelA);
    if (group < 0 || paramSet_ < 0 || paramSet_ > 4) return status::BadArgument;
    const int16_t(&s)[kToneCurveWords] = settings_.colourTones[group][paramSet_];
    int32_t *lut = static_cast<int32_t *>(kvlAllocUninit(kToneLevels * sizeof(int32_t)));
    if (lut == nullptr) return status::NoMemory;
    // Entry j holds the curve at level j - 512, which puts level 0 at entry 512 and leaves room
    // for negative levels. The buffer starts uninitialised, and this loop writes all of it.
    for (int32_t j = 0; j < kToneLevels; ++j) lut[j] = ColorToneCurve(j - 512, s);
    toneLut_ = lut;
    return status::Ok;
}

Status CColorSystemComp::Process(int32_t first, int32_t last) {
    CComponent *matrix = lastInputOfKind(*this, kKindMatrix4x3, kMaxInputs);
    CComponent *chroma = lastInputOfKind(*this, kKindChromaSuppress, kMaxInputs);
    if (matrix == nullptr || chroma == nullptr) return status::BadArgument;
    const bool graded = settings_.neutral == 0;
    if (graded && toneLut_ == nullptr) {
        const Status built = BuildToneTable();
        if (built != status::Ok) return built;
    }
    const older::HueShares hue = hueSharesOf(crIntoCbNeg_, cbIntoCrNeg_, crIntoCb_, cbIntoCr_);
    // narrowGrading_ is worked out from both the hue shares and the finished saturation table, so
    // it must follow the build, and it is kept along with the table.
    if (graded && !satBuilt_) {
        BuildSaturationTable(saturation_, satTable_);
        narrowGrading_ = older::narrowGrading(hue, satTable_);
        satBuilt_ = true;
    }
    const bool nineTaps = settings_.filterChoice == 0;
    const ColourLineConstants k = {4 * int64_t(settings_.blackOffsets[0]),
                                   4 * int64_t(settings_.blackOffsets[1]),
                                   4 * int64_t(settings_.blackOffsets[2]),
                                   hue,
                                   toneLut_,
                                   satTable_,
                                   narrowGrading_};
    return colourSystemLines<CComponent>(*this, *matrix, *chroma, first, last,
                                         [&](const int32_t *luma, const int32_t *cr,
                                             const int32_t *cb, int32_t *p0, int32_t *p1,
                                             int32_t *p2, int32_t w) {
                                             // The three low-passes must come first, because
                                             // colourSystemLine reads the filtered values from p0,
                                             // p1 and p2 and overwrites them.
                                             lowPassLine(luma, p0, w, nineTaps, laneSet());
                                             lowPassLine(cr, p1, w, nineTaps, laneSet());
                                             lowPassLine(cb, p2, w, nineTaps, laneSet());
                                             colourSystemLine(p0, p1, p2, w, k, graded, laneSet());
                                         });
}

// The segment of a level, its base b and its parameters: offset f, linear
// factor d, quadratic factor e, mode l, shift code g and quarter flag h.
// The last segment stores them as f, d, e, g, h, l.
int32_t ColorToneCurve(int32_t level, const int16_t (&s)[kToneCurveWords]) {
    int64_t x = level;
    if (x < 4 * int64_t(s[0])) x = 4 * int64_t(s[0]);
    int64_t b = 0;
    int32_t f = 0, d = 0, e = 0, l = 0, g = 0, h = 0;
    const auto take = [&](int64_t base, int32_t at) {
        b = base;
        f = s[at], d = s[at + 1], e = s[at + 2], l = s[at + 3], g = s[at + 4], h = s[at + 5];
    };
    // Bases are in quarter levels: 1008 is 4 x 252. The first matching test wins, so with s[7] at
    // 300 the segment from base 0 runs on to level 1199.
    if (x < 0)
        take(s[0], 1);
    else if (x < 4 * int64_t(s[7]))
        take(0, 8);
    else if (x < 1008)
        take(s[7], 14);
    else if (x < 1920)
        take(252, 20);
    else if (x < 3312)
        take(480, 26);
    else if (x < 4 * int64_t(s[38]))
        take(828, 32);
    else {
        b = s[38];
        f = s[39], d = s[40], e = s[41], g = s[42], h = s[43], l = s[44];
    }
    // Level 1100 has base 252, so m is 92. With d 64, f 10 and the other parameters 0, v is 92 x
    // 64 / 64 = 92 and the result 92 + 320 = 412.
    const int64_t m = x - 4 * b; // within +-2^18, so e x m x m stays within 2^51
    const int32_t square = kvWrap32(e * m * m) / (l == 1 ? 256 : 512);
    int32_t v = kvWrap32(int64_t(square) + kvWrap32(d * m)) / 64;
    if (h == 1) v = kvShiftRight(v, 2);
    if (g >= 1 && g <= 3) v = kvShiftRight(v, uint32_t(g));
    int32_t o = kvWrap32(int64_t(v) + 32 * int64_t(f));
    // A level below 0 may not come out positive, whatever its segment's offset adds.
    if (x < 0 && o > 0) o = 0;
    return kvWrap16(o);
}

// Flat at the start gain for weak colours, falling with slope 1 to the knee
// gain at the first knee, with slope 2 to the second knee and with slope 2
// plus the delta beyond. A zero first slope leaves no flat start but entry
// 0. Later segments overwrite earlier ones where their ranges meet.
void BuildSaturationTable(const SaturationCurve &c, int32_t (&table)[256]) {
    const double k1 = -(c.slope1 / 16.0);
    const double c1 = c.kneeGain - c.knee1 * k1;
    // The entry where the first slope reaches the start gain. Start gain 128, knee gain 96, first
    // knee 64 and slope1 16 give k1 -1 and c1 160, so entries 0 to 32 stay at 128 and entry 64
    // reaches 96.
    int64_t e0 = k1 != 0 ? kvParseTruncI32((c.gainStart - c1) / k1) : 0;
    if (e0 < 0) e0 = 0;
    const double k2 = -(c.slope2 / 16.0);
    const double c2 = c.kneeGain - c.knee1 * k2;
    // Truncated like the table entries, so the third segment starts from the whole number that the
    // second gives at the second knee.
    const double g2 = kvParseTruncI32(c.knee2 * k2 + c2);
    const double k3 = k2 + c.slopeDelta / 64.0;
    const double c3 = g2 - c.knee2 * k3;
    const int32_t start = c.gainStart;
    older::fillTableRange(table, 0, e0, 256, [start](double) { return start; });
    older::fillTableRange(table, e0 + 1, c.knee1, 256,
                          [&](double j) { return kvParseTruncI32(j * k1 + c1); });
    older::fillTableRange(table, int64_t(c.knee1) + 1, c.knee2, 256,
                          [&](double j) { return kvParseTruncI32(j * k2 + c2); });
    older::fillTableRange(table, int64_t(c.knee2) + 1, 255, 256,
                          [&](double j) { return kvParseTruncI32(j * k3 + c3); });
}

} // namespace kv::img::jc1
