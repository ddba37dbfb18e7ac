// The JA1 engine's white-balance model: every camera-specific number of its
// white balance, parsed from the camera's record (TRW record 0x0032, 768
// bytes, 639 of them used) and validated once, so that the statistics, the
// estimate and the develop parameters that read it can trust it.
//
// The record describes its colours in a nominal chroma plane; two reference
// colours, given both as the camera sees them and in the nominal plane, fix
// the transform into the camera's plane. The model holds every position
// already mapped through it: the class and band loci, the class boundaries,
// the clipping limits, the colour-temperature scale and locus, and the
// preset colours of WB modes 1 to 5 turned back into channel values.
//
// Everything is signed 32-bit arithmetic: a product formed on a 32-bit
// register wraps there before it is divided, and divisions truncate toward
// zero. The parse refuses a model (0x20140000) whose version is not 10 or
// whose values would leave one of its divisions without a divisor:
// reference colours with the same nominal x or y, green sums of 0 (the
// fixed green gains, the green ratio and the mean green of reference 1),
// and band or locus segments of no width in x after the mapping.
//
// A model is a value: the caller keeps it with the plane it belongs to.
#ifndef KV_IMG_JA1_JA1_WB_MODEL_H
#define KV_IMG_JA1_JA1_WB_MODEL_H

#include "deImg.h"
#include "older/wbArithmetic.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

using older::ChromaPoint;

// Four channel values R, G1, G2, B.
using Channels = std::array<int32_t, 4>;

// The point of chroma of four channel values, in 1/2048 of their sum: with
// s = (R + G1 + G2 + B) / 2 (1 when s <= 0), x = (R + G1 - G2 - B) x 1024 / s
// and y = (R + B - G1 - G2) x 1024 / s.
ChromaPoint ChromaXY(const Channels &c);

// The transform from the record's nominal plane into the camera's: a point
// (x, y) maps to (ox + x sx / 4096, oy + y sy / 4096), a distance d in y to
// d sy / 4096.
struct NominalTransform {
    int32_t sx = 4096;
    int32_t sy = 4096;
    int32_t ox = 0;
    int32_t oy = 0;

    int32_t mapX(int32_t x) const;
    int32_t mapY(int32_t y) const;
    ChromaPoint map(ChromaPoint p) const { return {mapX(p.x), mapY(p.y)}; }
    int32_t scaleY(int32_t d) const;
};

// The colour-temperature scale: five points {x, kelvin}, x in the camera's
// plane.
struct TemperatureScale {
    std::array<int32_t, 5> x{};
    std::array<int32_t, 5> kelvin{};
};

// The kelvin of a chroma x: the first point's at or below its x, the last
// one's beyond the fifth x, else LerpByDistance between the two points
// around x, weighted by the distances of x to them.
int32_t TemperatureOfX(const TemperatureScale &scale, int32_t x);

// The y of a locus part at x, or this where x lies on none of its segments.
constexpr int32_t kOffLocus = 7000;

// One part of the colour-temperature locus: up to sixteen points of the
// camera's plane whose neighbours differ in x.
struct LocusPart {
    uint32_t count = 0;
    std::array<ChromaPoint, 16> points{};

    // LerpByDistance between the two points of the first segment whose x
    // range (both ends included) holds x, weighted by the distances of x to
    // them; kOffLocus where no segment holds x.
    int32_t yAt(int32_t x) const;
};

// The colour-temperature locus: the part before the separator (x = 8000)
// and the part after it.
struct Locus {
    LocusPart first;
    LocusPart second;

    int32_t y1(int32_t x) const { return first.yAt(x); }
    int32_t y2(int32_t x) const { return second.yAt(x); }
};

// The tolerance band around the band locus: the highest and lowest y of
// each x from -2048 to 2048 (index x + 2048). An x no segment reaches keeps
// upper -1 and lower 257, which holds no y.
constexpr uint32_t kBandTableSize = 4097;
struct Band {
    std::array<int32_t, kBandTableSize> upper;
    std::array<int32_t, kBandTableSize> lower;

    Band() {
        upper.fill(-1);
        lower.fill(257);
    }
    // lower <= y <= upper at x; false for an x outside the table.
    bool contains(ChromaPoint p) const;
};

// The limits the estimate is clipped to, in the camera's plane: the lower
// x limit at a low and a high threshold (fields 152, 154), the upper x limit
// at a high and a low threshold (156, 158), the largest distance above the
// locus (160) and the least distance from it at three threshold knots (162
// to 166).
struct ClipLimits {
    int32_t lowerXAtLow = 0;
    int32_t lowerXAtHigh = 0;
    int32_t upperXAtHigh = 0;
    int32_t upperXAtLow = 0;
    int32_t largestAbove = 0;
    std::array<int32_t, 3> leastBelow{};
};

// The values of the block statistics and the estimate as the record gives
// them (its field offsets in the comments).
struct StatisticsSettings {
    int32_t lowClassLast = 0;                  // 80
    int32_t weightedClassFirst = 0;            // 82
    int32_t class7ShareThreshold = 0;          // 84, per mille
    int32_t classCountThreshold = 0;           // 86
    int32_t bandCountThreshold = 0;            // 88
    int32_t classLuminanceMax = 0;             // 188
    int32_t classLuminanceMin = 0;             // 190
    int32_t gridLuminanceMax = 0;              // 192
    int32_t gridLuminanceMin = 0;              // 194
    int32_t luminanceOffset = 0;               // 196, also the band test's fixed black
    int32_t luminanceShiftCode = 0;            // 198
    int32_t classOffsetU = 0;                  // 200, x 256
    int32_t classOffsetV = 0;                  // 202, x 256
    std::array<int32_t, 4> classWeightLower{}; // 204 to 210: classes 4 to 7
    std::array<int32_t, 4> classWeightUpper{}; // 212 to 218
    std::array<int32_t, 7> clipKnots{};        // 220 to 232
    int32_t usableChannelMax = 0;              // 234
    int32_t cellWidthCode = 0;                 // 236
    int32_t cellHeightCode = 0;                // 238
    uint8_t fixedBlack = 0;                    // 242
    // Sixteen 3-bit codes, four from each of the fields 627 to 633: code k
    // of a field is its bits 4k to 4k + 2.
    std::array<uint8_t, 16> channelCodes{};
    int32_t luminanceOffset288 = 0;    // 635: at sensitivity code 288
    int32_t luminanceShiftCode288 = 0; // 637
};

// The gain adjustment by colour temperature: the temperatures of the two
// reference colours as the camera sees them, the green ratio k (1024 = 1.0)
// and the gain factor at the low end (field 633).
struct TemperatureAdjustment {
    int32_t t1 = 0;
    int32_t t2 = 0;
    int32_t k = 1024;
    int32_t lowEndFactor = 0;
};

// The keyed tables of the develop parameters: up to nine entries in
// ascending colour temperature; a key of -1 ends a table.
struct HueEntry {
    int32_t key = 0;
    std::array<int32_t, 4> h{};
};
struct MatrixEntry {
    int32_t key = 0;
    // a, -a, -b, b, c, d, e, f, g, -g, -h, h of the record's eight values.
    std::array<int32_t, 12> m{};
};
template <class Entry> struct KeyedTable {
    uint32_t count = 0;
    std::array<Entry, 9> entries{};
};

struct WbModel {
    NominalTransform transform;
    // The two reference colours as the camera sees them.
    ChromaPoint reference1;
    ChromaPoint reference2;
    // The fixed gains of G1 and G2 (832 = 1.0).
    int32_t greenGainG1 = 832;
    int32_t greenGainG2 = 832;
    // The channel values of WB modes 1 to 5 and of mode 6 (field 72, as it
    // stands).
    std::array<Channels, 5> presets{};
    Channels mode6{};
    TemperatureScale temperatureScale;
    TemperatureAdjustment adjustment;
    // The class and band loci, their half-widths and the distance limits of
    // the class locus (fields 134 upper, 136 lower), all mapped.
    std::array<ChromaPoint, 5> classLocus{};
    std::array<ChromaPoint, 5> bandLocus{};
    int32_t bandHalfAbove = 0;
    int32_t bandHalfBelow = 0;
    int32_t distanceUpper = 0;
    int32_t distanceLower = 0;
    // The seven inner class boundaries in x, and at half value for
    // sensitivity code 288.
    std::array<int32_t, 7> classBounds{};
    std::array<int32_t, 7> classBoundsHalf{};
    ClipLimits clip;
    Locus locus;
    Band band;
    StatisticsSettings statistics;
    KeyedTable<HueEntry> hue;
    KeyedTable<MatrixEntry> matrix;

    // The channel values of a preset WB mode (1 to 6); none for another mode.
    const Channels *preset(int32_t mode) const;
};

// The size of the record and the bytes of it the model reads.
constexpr uint32_t kWbParamRecordSize = 768;
constexpr uint32_t kWbParamRecordUsed = 639;

// Parses the record into *model: 0, or 0x20140000 for a record of fewer
// than 639 bytes or a model refused as above (the model is then left as it
// was).
Status ParseWbParamRecord(ByteView record, WbModel *model);
// The record of a TRW file's develop information.
Status ParseWbParamRecord(const TRWDevelopInfo &info, WbModel *model);

} // namespace kv::img::ja1

#endif
