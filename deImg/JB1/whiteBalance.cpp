/*
 * Turns the white-balance choice of a develop into working gains, where 512 is a gain of one, and
 * reports them back on the parameters' scale. SetUpJB1WhiteBalance drives this: the gains come
 * from the settings, the temperature rows or a clicked window of the sensor plane, and depending
 * on the mode they pass through the conversion block's line segments and a shift in inverse
 * temperature. The conversions work on the inverse of a gain, 524288 / gain, on which a gain of
 * one is 1024. AdjustJB1ColourGains is a separate step that rescales the gains for one model. Both
 * change the colour settings in place.
 */
#include "JB1/whiteBalance.h"

#include "JB1/sensorPlanes.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace kv::img::jb1 {

namespace {

// The temperature rows: row 13 + k at 2500 + 900 k kelvin, k = 0..9, and
// their inverse temperatures 10^8 / T.
constexpr uint32_t kFirstTemperatureRow = 13, kTemperatureRows = 10, kColourRowBytes = 48;
constexpr int32_t kLowestKelvin = 2500, kHighestKelvin = 10600, kKelvinStep = 900;
// The values fall as k grows, so a higher temperature means a smaller inverse; comparisons against
// this table run the opposite way to those against kelvin.
constexpr int32_t kInverse[kTemperatureRows] = {40000, 29411, 23255, 19230, 16393,
                                                14285, 12658, 11363, 10309, 9433};

// A working gain's fixed point, and the reported green.
constexpr int32_t kUnitGain = 512;
constexpr int32_t kMaxWorking = 4095, kMaxReported = 8190;
constexpr int32_t kInverseUnit = 524288; // 1024 x 512

// The colour block's gain of a channel (0 red, 1 green, 2 blue) in row r.
struct TemperatureRows {
    ByteView rows; // rows 13 to 22
    int32_t gain(uint32_t k, uint32_t channel) const {
        // The block already holds its words in host order, so no file byte order applies here.
        // Blue of k = 3 lies at 3 x 48 + 4 = 148 in the view, which is byte 772 of the block.
        const auto v = rows.withOrder(hostByteOrder).u16(k * kColourRowBytes + 2 * channel);
        return kvParseSigned16(v.value_or(0));
    }
};

bool temperatureRows(const MakerNoteBlock &colour, TemperatureRows &rows) {
    // The view is all or nothing: a block of fewer than 624 + 480 = 1104 bytes gives an absent
    // view, and the callers answer InvalidParameter instead of working with zero gains.
    rows.rows =
        colour.bytes(kFirstTemperatureRow * kColourRowBytes, kTemperatureRows * kColourRowBytes);
    return rows.rows.present();
}

// The conversion block's points: P (reported) and Q (working) of red and
// blue, index 0 to 2.
struct ConversionPoints {
    int32_t p[3], q[3];
};
ConversionPoints pointsOf(const MakerNoteBlock &conversion, bool blue) {
    ConversionPoints c{};
    for (uint32_t i = 0; i < 3; ++i) {
        // Red and blue alternate: P of red sits at words 0, 2 and 4 and Q of red at 6, 8 and 10,
        // with blue one word after each. Missing words read as 0, so an absent block makes all
        // points equal, which the conversions refuse as BadValue.
        c.p[i] = static_cast<int32_t>(conversion.unsignedWord(2 * i + (blue ? 1 : 0)));
        c.q[i] = static_cast<int32_t>(conversion.unsignedWord(6 + 2 * i + (blue ? 1 : 0)));
    }
    return c;
}

// Reported to working on the segment of points a and b.
Status reportedToWorking(const ConversionPoints &c, uint32_t a, uint32_t b, int32_t g,
                         int32_t &working) {
    if (c.p[a] == c.p[b]) return status::BadValue;
    // The slope is held in 1024ths, so the line below adds 512 before dividing by 1024 to round
    // its result.
    const int32_t slope = kvWrapDiv32(int64_t{c.q[a] - c.q[b]} * 1024, c.p[a] - c.p[b]);
    const int32_t l =
        kvWrapDiv32(int64_t{c.q[a]} * 1024 + int64_t{slope} * (int64_t{g} - c.p[a]) + 512, 1024);
    // The line yields an inverse gain, which is turned over here: 1024 gives 512. Zero or less has
    // no usable inverse and takes the maximum, as does anything up to 128, since 524288 / 128 =
    // 4096 is already over the limit.
    working = l <= 0 ? kMaxWorking : std::min(kMaxWorking, kInverseUnit / l);
    return status::Ok;
}

// Working to reported on the segment of points a and b.
Status workingToReported(const ConversionPoints &c, uint32_t a, uint32_t b, int32_t h,
                         int32_t &reported) {
    if (c.q[a] == c.q[b]) return status::BadValue;
    const int32_t slope = kvWrapDiv32(int64_t{c.p[a] - c.p[b]} * 1024, c.q[a] - c.q[b]);
    const int32_t intercept = kvWrap32(int64_t{c.p[a]} * 1024 - int64_t{slope} * c.q[a]);
    const int32_t v = kvWrapDiv32(int64_t{h} * slope + intercept + 512, 1024);
    // Only the low 16 bits count before the cap, so a slightly negative value ends at the maximum
    // and not at 0: -1 becomes 65535 and is then cut to 8190.
    reported =
        std::min<int32_t>(kMaxReported, static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFF));
    return status::Ok;
}

// The shift along the temperature rows of one channel. `rising`: the
// channel's gains grow with the temperature (red); otherwise they fall
// (blue).
Status shiftByTemperature(const MakerNoteBlock &colour, uint32_t channel, bool rising, int32_t g,
                          int32_t step, int32_t shift, int32_t &shifted) {
    // Works in three steps: the gain is placed on a segment between two rows and turned into an
    // inverse temperature, that is moved by shift x step, and the result is turned back into a
    // gain on whichever segment it now lies. Gains beyond the first or last row follow the line of
    // the nearest segment, so the result is not limited to the gains of the rows.
    TemperatureRows rows;
    if (!temperatureRows(colour, rows)) return status::InvalidParameter;
    auto gain = [&](uint32_t k) { return rows.gain(k, channel); };

    // The segment the gain lies on.
    uint32_t k = 8;
    if (rising ? g < gain(1) : g > gain(1)) {
        k = 0;
    } else if (rising ? g < gain(8) : g > gain(8)) {
        for (uint32_t i = 1; i <= 7; ++i)
            if (rising ? gain(i) <= g && g < gain(i + 1) : gain(i + 1) < g && g <= gain(i)) {
                k = i;
                break;
            }
    }
    const int32_t run = gain(k + 1) - gain(k);
    // Two rows with the same gain have no slope; this must precede the division.
    if (run == 0) return status::BadValue;
    const int32_t slope = kvWrapDiv32(int64_t{kInverse[k + 1] - kInverse[k]} * 1024, run);
    // The line is anchored at the segment's upper row, k + 1, and the rounded product is taken off
    // there, so the same rounding has to be used when the line is evaluated.
    const int32_t intercept =
        kvWrap32(int64_t{kInverse[k + 1]} - kvWrapDiv32(int64_t{gain(k + 1)} * slope + 512, 1024));
    int32_t inverse = kvWrap32(int64_t{kvWrapDiv32(int64_t{g} * slope + 512, 1024)} + intercept);
    // A positive shift lowers the inverse and so raises the temperature: from 19230 (5200 K), one
    // step of 500 gives 18730, about 5340 K.
    inverse = kvWrap32(int64_t{inverse} - int64_t{shift} * step);

    // Back to a gain on the segment the moved inverse temperature lies on.
    k = 8;
    if (inverse > kInverse[1]) {
        k = 0;
    } else if (inverse > kInverse[8]) {
        for (uint32_t i = 1; i <= 7; ++i)
            if (kInverse[i + 1] < inverse && inverse <= kInverse[i]) {
                k = i;
                break;
            }
    }
    // Linear interpolation with both ends weighted by distance. For an inverse of 18730, k is 3
    // and the result is (gain(3) x 2337 + gain(4) x 500) / 2837. The table's values are distinct,
    // so the divisor is never 0.
    shifted = kvWrapDiv32(int64_t{gain(k)} * (int64_t{inverse} - kInverse[k + 1]) -
                              int64_t{gain(k + 1)} * (int64_t{inverse} - kInverse[k]),
                          kInverse[k] - kInverse[k + 1]);
    return status::Ok;
}

// The colour-adjust curve: six points (x at words 2, 4, ... 12, y at words
// 1, 3, ... 11), constant below the first x and from the last on.
struct AdjustCurve {
    int32_t x[6], y[6];
    int32_t at(int32_t t) const {
        if (t < x[0]) return y[0];
        if (t >= x[5]) return y[5];
        // The search stops at segment 4, the last one, because t is already known to be below the
        // sixth x.
        uint32_t i = 0;
        while (i < 4 && t >= x[i + 1]) ++i;
        // Divides by the width of the segment, so neighbouring x must differ; AdjustJB1ColourGains
        // checks the first four segments before it evaluates the curve.
        const int32_t slope = kvWrapDiv32(int64_t{y[i] - y[i + 1]} * 1024, x[i] - x[i + 1]);
        const int32_t intercept = kvWrap32(y[i] - kvWrapDiv32(int64_t{slope} * x[i] + 512, 1024));
        return kvWrap32(int64_t{intercept} + kvWrapDiv32(int64_t{t} * slope + 512, 1024));
    }
};

// A signed measure of how far red lies from blue, 0 when they are equal; 2048 against 1024 gives
// 1024 x 2048 / 5120, about 409. The callers pass no negative values, so the divisor is at least
// 2048.
int32_t balance(int32_t r, int32_t b) {
    return kvWrapDiv32((int64_t{r} - b) * 2048, kvWrap32(int64_t{r} + b + 2048));
}

// Wraps to 16 bits and does not saturate, so a caller that needs a limit applies it first.
int16_t asGain(int32_t v) { return static_cast<int16_t>(kvWrap16(v)); }

} // namespace

Status WbFromColourTemperature(int32_t kelvin, Jb1ColourPart &gains, const MakerNoteBlock &colour) {
    if (kelvin < kLowestKelvin || kelvin > kHighestKelvin) return status::BadValue;
    TemperatureRows rows;
    if (!temperatureRows(colour, rows)) return status::InvalidParameter;
    if (kelvin == kHighestKelvin) {
        gains.gainR = asGain(rows.gain(9, 0));
        gains.gainB = asGain(rows.gain(9, 2));
        return status::Ok;
    }
    // 5500 K gives k = 3 and f = 300, hence (600 x row 3 + 300 x row 4) / 900. Below 10600 K, k is
    // at most 8, so row k + 1 exists.
    const uint32_t k = static_cast<uint32_t>(kelvin - kLowestKelvin) / kKelvinStep;
    const int32_t f = (kelvin - kLowestKelvin) % kKelvinStep;
    auto between = [&](uint32_t channel) {
        return asGain((rows.gain(k, channel) * (kKelvinStep - f) + rows.gain(k + 1, channel) * f) /
                      kKelvinStep);
    };
    gains.gainR = between(0);
    gains.gainG = between(1);
    gains.gainB = between(2);
    return status::Ok;
}

// Averages the window's samples separately for the four Bayer sites and picks the gains that bring
// the red and blue means to the mean of both greens. The window starts at x, y, counted from the
// crop's corner.
Status ClickWbFromPlane(kvlStream *plane, const older::PlaneGeometry &g, Jb1ColourPart &gains,
                        int32_t x, int32_t y, int32_t width, int32_t height) {
    if (plane == nullptr || plane->Read == nullptr || plane->Seek == nullptr)
        return status::MissingPointer;
    // The window in plane coordinates, clipped to the plane.
    const int64_t left = std::max<int64_t>(0, int64_t{x} + g.cropLeft);
    const int64_t top = std::max<int64_t>(0, int64_t{y} + g.cropTop);
    const int64_t right = std::min<int64_t>(int64_t{x} + g.cropLeft + width, g.planeWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + g.cropTop + height, g.planeHeight);
    const uint32_t rowBytes = uint32_t{g.planeWidth} * 2;

    std::unique_ptr<uint8_t, kvlBlockFree> row(static_cast<uint8_t *>(kvlAlloc(rowBytes)));
    if (!row) return status::OutOfMemory;
    // The 20 x 20 window of SetUpJB1WhiteBalance puts at most 100 samples on a site, so the 32-bit
    // sums stay far from their limit.
    uint32_t sum[4] = {}, count[4] = {};
    int32_t err = 0;
    for (int64_t r = top; r < bottom; ++r) {
        kvlStreamSeek(plane, KVL_SEEK_SET, static_cast<int32_t>(r * rowBytes), &err);
        if (err != 0) return Status::passOn(err);
        kvlStreamReadAll(plane, row.get(), rowBytes, 0, &err);
        if (err != 0) return Status::passOn(err);
        for (int64_t c = left; c < right; ++c) {
            uint16_t v;
            std::memcpy(&v, row.get() + 2 * c, 2);
            // Sites 0 and 3 are green, 1 is red (even row, odd column) and 2 is blue. Rows and
            // columns count from the plane's corner, not the window's, so clipping does not change
            // a sample's colour.
            const uint32_t site = 2 * uint32_t(r & 1) + uint32_t(c & 1);
            sum[site] += v;
            ++count[site];
        }
    }
    int32_t mean[4];
    for (uint32_t site = 0; site < 4; ++site) {
        // Happens when the window lies outside the plane or is clipped to a single row or column.
        if (count[site] == 0) return status::NoSamples;
        // Rounded to nearest and at least 1, because the red and blue means become divisors below.
        mean[site] = std::max<int32_t>(1, int32_t((count[site] / 2 + sum[site]) / count[site]));
    }
    // Green means of 1000 each with red 500 and blue 800 give 1024000, then a red gain of 1024500
    // / 1000 = 1024 and a blue gain of 1024800 / 1600 = 640.
    const int32_t greens = (mean[0] + mean[3]) * kUnitGain;
    gains.gainR = asGain(std::min(kMaxWorking, (greens + mean[1]) / (2 * mean[1])));
    gains.gainG = kUnitGain;
    gains.gainB = asGain(std::min(kMaxWorking, (greens + mean[2]) / (2 * mean[2])));
    return status::Ok;
}

Status ReportedToWorkingRed(const MakerNoteBlock &conversion, int32_t g, int32_t &working) {
    const ConversionPoints c = pointsOf(conversion, false);
    return g > c.q[1] ? reportedToWorking(c, 0, 1, g, working)
                      : reportedToWorking(c, 1, 2, g, working);
}

Status ReportedToWorkingBlue(const MakerNoteBlock &conversion, int32_t g, int32_t &working) {
    const ConversionPoints c = pointsOf(conversion, true);
    return g >= c.q[1] ? reportedToWorking(c, 1, 2, g, working)
                       : reportedToWorking(c, 0, 1, g, working);
}

// The value h is an inverse gain, as SetUpJB1WhiteBalance makes it: a working gain of 512 arrives
// as 1024.
Status WorkingToReportedRed(const MakerNoteBlock &conversion, int32_t h, int32_t &reported) {
    const ConversionPoints c = pointsOf(conversion, false);
    h = kvClamp(h, 0, kMaxReported);
    return h <= c.p[1] ? workingToReported(c, 1, 2, h, reported)
                       : workingToReported(c, 0, 1, h, reported);
}

Status WorkingToReportedBlue(const MakerNoteBlock &conversion, int32_t h, int32_t &reported) {
    const ConversionPoints c = pointsOf(conversion, true);
    h = kvClamp(h, 0, kMaxReported);
    return h >= c.p[1] ? workingToReported(c, 1, 2, h, reported)
                       : workingToReported(c, 0, 1, h, reported);
}

Status ShiftRedByTemperature(const MakerNoteBlock &colour, int32_t g, int32_t step, int32_t shift,
                             int32_t &shifted) {
    return shiftByTemperature(colour, 0, true, g, step, shift, shifted);
}

Status ShiftBlueByTemperature(const MakerNoteBlock &colour, int32_t g, int32_t step, int32_t shift,
                              int32_t &shifted) {
    return shiftByTemperature(colour, 2, false, g, step, shift, shifted);
}

Status AdjustJB1ColourGains(Jb1ColourPart &colour, const JB1MakerNoteSet &set) {
    if (set.model != kModelE31) {
        colour.colourGain = {kUnitGain, kUnitGain, kUnitGain};
        return status::Ok;
    }
    const MakerNoteBlock &curveBlock = set[MakerBlock::ColourAdjustCurve];
    AdjustCurve curve{};
    for (uint32_t i = 0; i < 6; ++i) {
        curve.x[i] = curveBlock.word(2 + 2 * i);
        curve.y[i] = curveBlock.word(1 + 2 * i);
    }
    // Equal neighbours end the step with success and leave the gains untouched. An absent curve
    // block reads as zeros and takes this way too.
    for (uint32_t i = 0; i < 4; ++i)
        if (curve.x[i] == curve.x[i + 1]) return status::Ok;
    const MakerNoteBlock &gainBlock = set[MakerBlock::ColourAdjustGains];
    const int32_t w0 = gainBlock.word(0), w1 = gainBlock.word(1), w2 = gainBlock.word(2);
    // The last segment is never divided by: t at or beyond x5 is y5.
    if (w0 == 0 || w2 == 0) return status::BadValue;

    const MakerNoteBlock &conversion = set[MakerBlock::GainConversion];
    const ConversionPoints red = pointsOf(conversion, false), blue = pointsOf(conversion, true);
    // At least 1, so that the inverse can be formed.
    const int32_t gainR = std::max<int32_t>(1, colour.gainR);
    const int32_t gainB = std::max<int32_t>(1, colour.gainB);
    const int32_t v = curve.at(balance(kInverseUnit / gainR, kInverseUnit / gainB));
    int32_t anchor[3];
    // The conversion block's Q values are already inverse gains, so they enter the balance
    // directly, where the current gains had to be turned over first.
    for (uint32_t i = 0; i < 3; ++i) anchor[i] = curve.at(balance(red.q[i], blue.q[i]));

    const int32_t r = w1 * 1024;
    // Ratios on a scale where 1024 is one. With words 800, 1000 and 1250 the levels are 1280, 1024
    // and 819; the limits below keep the first from falling under 1024 and the last from rising
    // over it.
    uint32_t level[3] = {static_cast<uint16_t>(r / w0), 1024, static_cast<uint16_t>(r / w2)};
    level[0] = std::max<uint32_t>(level[0], 1024);
    level[2] = std::min<uint32_t>(level[2], 1024);
    int32_t h;
    if (level[0] == level[1] && level[1] == level[2]) {
        h = int32_t(level[1]);
    } else if (v <= anchor[0]) {
        h = int32_t(level[0]);
    } else if (v >= anchor[2]) {
        h = int32_t(level[2]);
    } else {
        // The straight line through the anchors on either side, in single
        // precision.
        const uint32_t i = v <= anchor[1] ? 0 : 1;
        // The divisor is positive: the earlier tests leave v above the first anchor and below the
        // last, so the chosen segment has its lower anchor under v and its upper one at or above
        // it.
        const float slope =
            (float(level[i + 1]) - float(level[i])) / float(int64_t{anchor[i + 1]} - anchor[i]);
        h = kvParseTruncI32(double(float(level[i]) + slope * float(int64_t{v} - anchor[i]) + 0.5f));
    }
    // The product is taken before the shift by 9: h = 1024 gives 512 x 630 >> 9 = 630, plus 1 is
    // 631.
    const int32_t colourGain = std::min(kMaxWorking, (((kUnitGain * h) >> 10) * 630 >> 9) + 1);
    colour.colourGain = {asGain(colourGain), asGain(colourGain), asGain(colourGain)};
    // Each run scales again, so the step must be applied once per set of gains: 512 becomes 416,
    // and a second run would make it 338.
    auto scaled = [](int16_t x) {
        return asGain(std::min(kMaxWorking, kvParseTruncI32(double(x) * 416.0 / 512.0 + 0.5)));
    };
    colour.gainR = scaled(colour.gainR);
    colour.gainG = scaled(colour.gainG);
    colour.gainB = scaled(colour.gainB);
    return status::Ok;
}

Status SetUpJB1WhiteBalance(const Jb1PlaneSource &planes, JB1DevelopSettings &s,
                            EngineDevParamsJB1 *params) {
    if (planes.set == nullptr) return status::MissingPointer;
    const JB1MakerNoteSet &set = *planes.set;
    const MakerNoteBlock &conversion = set[MakerBlock::GainConversion];
    const MakerNoteBlock &colour = set[MakerBlock::Colour];
    Jb1ColourPart &gains = s.colour;
    const bool stored = s.storedGains != 0;
    int32_t keptR = 0, keptB = 0;
    Status result = status::Ok;

    // Stored gains win over any mode, and only mode -1 without them leads to the click. The order
    // inside matters: mode 9 fills the gains from the rows, which are working gains and skip the
    // conversion, and the shift comes last because it expects working gains.
    if (stored || s.wbMode != -1) {
        if (!stored && s.wbMode == 9) {
            if ((result = WbFromColourTemperature(s.colourTemp, gains, colour)) != status::Ok)
                return result;
        }
        if (stored || s.wbMode == 6 || (s.wbMode >= 10 && s.wbMode <= 12)) {
            // Kept before the conversion overwrites them, since stored gains are reported exactly
            // as they came.
            keptR = gains.gainR;
            keptB = gains.gainB;
            int32_t r = 0, b = 0;
            if ((result = ReportedToWorkingRed(conversion, gains.gainR, r)) != status::Ok ||
                (result = ReportedToWorkingBlue(conversion, gains.gainB, b)) != status::Ok)
                return result;
            // Written only after both conversions succeeded, so red and blue are replaced together
            // or not at all.
            gains.gainR = asGain(r);
            gains.gainB = asGain(b);
        }
        if (!stored && s.tempShift != 0) {
            int32_t r = 0, b = 0;
            if ((result = ShiftRedByTemperature(colour, gains.gainR, 500, s.tempShift, r)) !=
                    status::Ok ||
                (result = ShiftBlueByTemperature(colour, gains.gainB, 500, s.tempShift, b)) !=
                    status::Ok)
                return result;
            gains.gainR = asGain(r);
            gains.gainB = asGain(b);
        }
    } else {
        // The click: the cached full plane, or one decoded for this call.
        OwnedPlane decoded;
        // The cached plane is only borrowed; a plane decoded here belongs to `decoded` and is
        // disposed of when this branch ends.
        kvlStream *plane = planes.cachedFullPlane;
        if (plane == nullptr) {
            kvlStream *made = nullptr;
            if ((result = DecodeJB1SensorPlane(&made, planes.file, set)) != status::Ok)
                return result;
            decoded.reset(made);
            plane = made;
        }
        Jb1PlaneGeometry full;
        uint32_t sensorWidth = 0, sensorHeight = 0;
        // The full-size geometry supplies the crop's corner, so a click at 0, 0 on the second
        // model samples plane rows and columns 9 to 28.
        MakeJB1PlaneGeometry(set, older::kFullLevel, 0, full, sensorWidth, sensorHeight);
        if ((result = ClickWbFromPlane(plane, full.plane, gains, s.clickX, s.clickY, 20, 20)) !=
            status::Ok)
            return result;
    }

    // The report: the working gains turned back, or the stored ones as they came.
    if (params == nullptr) return status::Ok;
    int32_t reportedR = keptR, reportedB = keptB;
    if (!stored) {
        auto inverse = [](int32_t gain) {
            const int32_t g = std::max<int32_t>(1, gain);
            // Division rounded to nearest, with the gain raised to at least 1 first; 512 gives
            // 1024.
            return (kInverseUnit + g / 2) / g;
        };
        if ((result = WorkingToReportedRed(conversion, inverse(gains.gainR), reportedR)) !=
                status::Ok ||
            (result = WorkingToReportedBlue(conversion, inverse(gains.gainB), reportedB)) !=
                status::Ok)
            return result;
    }
    // Green is always reported as 512, whatever the temperature rows put into the working green.
    const uint16_t report[3] = {static_cast<uint16_t>(reportedR), kUnitGain,
                                static_cast<uint16_t>(reportedB)};
    // Copied as bytes, which asks no alignment of the caller's parameter block.
    std::memcpy(reinterpret_cast<uint8_t *>(params) + offsetof(EngineDevParamsJB1, gains), report,
                sizeof report);
    return status::Ok;
}

} // namespace kv::img::jb1
