#include "JA1/ja1WbModel.h"

#include "older/lerpByDistance.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"

#include <algorithm>

namespace kv::img::ja1 {

namespace {

using older::LerpByDistance;
using older::WbChannelsFromCoords;

// ---- The record's layout ----

enum class Kind : uint8_t {
    I16,
    U8,
    Pair,        // two i16: x, y (or x, kelvin)
    Quad,        // four i16: R, G1, G2, B
    HueEntry,    // i32 key, four i16
    MatrixEntry, // i32 key, eight i16
};

constexpr uint32_t sizeOf(Kind kind) {
    switch (kind) {
    case Kind::I16: return 2;
    case Kind::U8: return 1;
    case Kind::Pair: return 4;
    case Kind::Quad: return 8;
    case Kind::HueEntry: return 12;
    case Kind::MatrixEntry: return 20;
    }
    return 0;
}

// A run of fields of one kind from a byte offset of the record.
struct Field {
    uint16_t offset;
    Kind kind;
    uint8_t count = 1;

    constexpr uint32_t at(uint32_t i) const { return offset + i * sizeOf(kind); }
    constexpr uint32_t end() const { return at(count); }
};

namespace field {
constexpr Field Unused0{0, Kind::I16};
constexpr Field Version{2, Kind::I16};
constexpr Field PresetReferences{4, Kind::Quad, 5};
constexpr Field SixthReference{44, Kind::Quad};
constexpr Field TemperatureScale{52, Kind::Pair, 5};
constexpr Field Mode6{72, Kind::Quad};
constexpr Field EstimateSettings{80, Kind::I16, 5}; // 80 to 88
constexpr Field ClassLocus{90, Kind::Pair, 5};
constexpr Field BandLocus{110, Kind::Pair, 5};
constexpr Field BandHalfWidths{130, Kind::I16, 2};
constexpr Field DistanceLimits{134, Kind::I16, 2};
constexpr Field ClassBounds{138, Kind::I16, 7};
constexpr Field ClipX{152, Kind::I16, 4};
constexpr Field ClipY{160, Kind::I16, 4};
constexpr Field Unused168{168, Kind::Pair, 5};
constexpr Field Luminances{188, Kind::I16, 6}; // 188 to 198
constexpr Field ClassOffsets{200, Kind::I16, 2};
constexpr Field ClassWeights{204, Kind::I16, 8}; // lower 204..210, upper 212..218
constexpr Field ClipKnots{220, Kind::I16, 7};
constexpr Field UsableChannelMax{234, Kind::I16};
constexpr Field CellCodes{236, Kind::I16, 2};
constexpr Field Unused240{240, Kind::I16};
constexpr Field FixedBlack{242, Kind::U8};
constexpr Field CameraReference1{243, Kind::Quad};
constexpr Field CameraReference2{251, Kind::Quad};
constexpr Field NominalReference1{259, Kind::Quad};
constexpr Field NominalReference2{267, Kind::Quad};
constexpr Field HueTable{275, Kind::HueEntry, 9};
constexpr Field MatrixTable{383, Kind::MatrixEntry, 9};
constexpr Field LocusPairs{563, Kind::Pair, 16};
constexpr Field ChannelCodes{627, Kind::I16, 4}; // 633 is also the low-end gain factor
constexpr Field Sensitivity288{635, Kind::I16, 2};
} // namespace field

constexpr Field kLayout[] = {
    field::Unused0,
    field::Version,
    field::PresetReferences,
    field::SixthReference,
    field::TemperatureScale,
    field::Mode6,
    field::EstimateSettings,
    field::ClassLocus,
    field::BandLocus,
    field::BandHalfWidths,
    field::DistanceLimits,
    field::ClassBounds,
    field::ClipX,
    field::ClipY,
    field::Unused168,
    field::Luminances,
    field::ClassOffsets,
    field::ClassWeights,
    field::ClipKnots,
    field::UsableChannelMax,
    field::CellCodes,
    field::Unused240,
    field::FixedBlack,
    field::CameraReference1,
    field::CameraReference2,
    field::NominalReference1,
    field::NominalReference2,
    field::HueTable,
    field::MatrixTable,
    field::LocusPairs,
    field::ChannelCodes,
    field::Sensitivity288,
};

constexpr bool fieldsFollowOneAnother() {
    uint32_t next = 0;
    for (const Field &f : kLayout) {
        if (f.offset != next) return false;
        next = f.end();
    }
    return next == kWbParamRecordUsed;
}
static_assert(fieldsFollowOneAnother(), "the fields follow one another up to byte 639");
static_assert(kWbParamRecordUsed <= kWbParamRecordSize, "the fields lie inside the record");

// Reads the fields of a record already known to hold 639 bytes; every value
// is read byte by byte in little-endian order, wherever it lies.
class FieldReader {
public:
    explicit FieldReader(ByteView record) : record_(record.withOrder(ByteOrder::Little)) {}

    int32_t i16(const Field &f, uint32_t i = 0) const { return i16At(f.at(i)); }
    uint8_t u8(const Field &f) const { return record_.u8(f.offset).value_or(0); }
    ChromaPoint pair(const Field &f, uint32_t i) const {
        return {i16At(f.at(i)), i16At(f.at(i) + 2)};
    }
    Channels quad(const Field &f, uint32_t i = 0) const {
        const uint32_t at = f.at(i);
        return {i16At(at), i16At(at + 2), i16At(at + 4), i16At(at + 6)};
    }
    // The key of a keyed entry and its i16 values after it.
    int32_t key(const Field &f, uint32_t i) const {
        return int32_t(record_.u32(f.at(i)).value_or(0));
    }
    int32_t entryValue(const Field &f, uint32_t i, uint32_t k) const {
        return i16At(f.at(i) + 4 + 2 * k);
    }

private:
    int32_t i16At(uint32_t at) const { return kvParseSigned16(record_.u16(at).value_or(0)); }

    ByteView record_;
};

// ---- 32-bit arithmetic ----

int32_t difference(int32_t a, int32_t b) { return kvWrap32(int64_t{a} - b); }
int32_t sum(int32_t a, int32_t b) { return kvWrap32(int64_t{a} + b); }

// ---- The derived model ----

// The transform from the two reference pairs; false when the nominal
// references share an x or a y.
bool transformOf(ChromaPoint p1, ChromaPoint p2, ChromaPoint n1, ChromaPoint n2,
                 NominalTransform *t) {
    const int32_t nx = difference(n1.x, n2.x), ny = difference(n1.y, n2.y);
    if (nx == 0 || ny == 0) return false;
    t->sx = kvWrapDiv32(int64_t{difference(p1.x, p2.x)} * 4096, nx);
    t->sy = kvWrapDiv32(int64_t{difference(p1.y, p2.y)} * 4096, ny);
    t->ox = difference(p1.x, kvWrapDiv32(int64_t{n1.x} * t->sx, 4096));
    t->oy = difference(p1.y, kvWrapDiv32(int64_t{t->sy} * n1.y, 4096));
    return true;
}

// The colour-temperature locus from its sixteen pairs: a pair with x = 8000
// separates the parts, one with x = 9000 ends the locus, and without an end
// the sixteenth pair is the last. A second separator ends the second part:
// what follows it belongs to no part.
Locus locusOf(const FieldReader &r, const NominalTransform &t) {
    constexpr int32_t kSeparator = 8000, kEnd = 9000;
    Locus locus;
    LocusPart *part = &locus.first;
    for (uint32_t i = 0; i < field::LocusPairs.count; ++i) {
        const ChromaPoint p = r.pair(field::LocusPairs, i);
        if (p.x == kEnd) break;
        if (p.x == kSeparator) {
            if (part != &locus.first) break;
            part = &locus.second;
            continue;
        }
        part->points[part->count++] = t.map(p);
    }
    return locus;
}

bool segmentsHaveWidth(const ChromaPoint *points, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (points[i].x == points[i - 1].x) return false;
    return true;
}

// The band tables: each of the four segments of the band locus sets the
// entries from its first x to its last (cut to the table) to the segment's
// y, stepped in 16.16 fixed point on a 32-bit register, plus the upper
// half-width, and the lower bound both half-widths below that.
void fillBand(const std::array<ChromaPoint, 5> &locus, int32_t halfAbove, int32_t halfBelow,
              Band *band) {
    const int32_t width = sum(halfAbove, halfBelow);
    for (uint32_t s = 0; s + 1 < locus.size(); ++s) {
        const ChromaPoint a = locus[s], b = locus[s + 1];
        const int32_t step =
            kvWrapDiv32(int64_t{difference(b.y, a.y)} * 65536, difference(b.x, a.x));
        const int64_t start = int64_t{a.x} + 2048;
        const int64_t first = start < 0 ? 0 : start;
        const int64_t last = std::min<int64_t>(int64_t{b.x} + 2048, kBandTableSize - 1);
        for (int64_t index = first; index <= last; ++index) {
            // y << 16 plus as many steps as the index lies beyond the start.
            const uint32_t fixed =
                uint32_t(a.y) * 65536u + uint32_t(step) * uint32_t(index - start);
            const int32_t upper = sum(kvShiftRight(kvWrap32(fixed), 16), halfAbove);
            band->upper[size_t(index)] = upper;
            band->lower[size_t(index)] = difference(upper, width);
        }
    }
}

// Fills *m from the record; false when a guard refuses it.
bool buildModel(const FieldReader &r, WbModel *m) {
    // The transform from the reference colours.
    const Channels camera1 = r.quad(field::CameraReference1);
    const Channels camera2 = r.quad(field::CameraReference2);
    m->reference1 = ChromaXY(camera1);
    m->reference2 = ChromaXY(camera2);
    if (!transformOf(m->reference1, m->reference2, ChromaXY(r.quad(field::NominalReference1)),
                     ChromaXY(r.quad(field::NominalReference2)), &m->transform))
        return false;
    const NominalTransform &t = m->transform;

    // Green balance: a and b sum the G1 and the G2 of both camera references.
    constexpr size_t kG1 = 1, kG2 = 2;
    const int32_t a = camera2[kG1] + camera1[kG1], b = camera2[kG2] + camera1[kG2];
    const int32_t ratioDivisor = camera2[kG1] + camera2[kG2];
    const int32_t meanGreen1 = (camera1[kG1] + camera1[kG2]) / 2;
    if (a == 0 || b == 0 || ratioDivisor == 0 || meanGreen1 == 0) return false;
    m->greenGainG1 = kvWrapDiv32(int64_t{a + b} * 832, 2 * a);
    m->greenGainG2 = kvWrapDiv32(int64_t{a + b} * 832, 2 * b);

    // Loci, half-widths and limits.
    for (uint32_t i = 0; i < 5; ++i) {
        m->classLocus[i] = t.map(r.pair(field::ClassLocus, i));
        m->bandLocus[i] = t.map(r.pair(field::BandLocus, i));
    }
    if (!segmentsHaveWidth(m->bandLocus.data(), 5)) return false;
    m->bandHalfAbove = t.scaleY(r.i16(field::BandHalfWidths, 0));
    m->bandHalfBelow = t.scaleY(r.i16(field::BandHalfWidths, 1));
    m->distanceUpper = t.scaleY(r.i16(field::DistanceLimits, 0));
    m->distanceLower = t.scaleY(r.i16(field::DistanceLimits, 1));
    for (uint32_t i = 0; i < 7; ++i) {
        m->classBounds[i] = t.mapX(r.i16(field::ClassBounds, i));
        m->classBoundsHalf[i] = m->classBounds[i] / 2;
    }
    m->clip = {t.mapX(r.i16(field::ClipX, 0)),
               t.mapX(r.i16(field::ClipX, 1)),
               t.mapX(r.i16(field::ClipX, 2)),
               t.mapX(r.i16(field::ClipX, 3)),
               t.scaleY(r.i16(field::ClipY, 0)),
               {t.scaleY(r.i16(field::ClipY, 1)), t.scaleY(r.i16(field::ClipY, 2)),
                t.scaleY(r.i16(field::ClipY, 3))}};

    // The temperature scale and the locus.
    for (uint32_t i = 0; i < 5; ++i) {
        const ChromaPoint p = r.pair(field::TemperatureScale, i);
        m->temperatureScale.x[i] = t.mapX(p.x);
        m->temperatureScale.kelvin[i] = p.y;
    }
    m->locus = locusOf(r, t);
    if (!segmentsHaveWidth(m->locus.first.points.data(), m->locus.first.count) ||
        !segmentsHaveWidth(m->locus.second.points.data(), m->locus.second.count))
        return false;
    fillBand(m->bandLocus, m->bandHalfAbove, m->bandHalfBelow, &m->band);

    // Presets: each reference colour mapped and turned back into channels
    // with the greens of camera reference 1, normalised to a mean of 1024.
    const int32_t g1 = older::FixedRatio(camera1[kG1], meanGreen1);
    const int32_t g2 = older::FixedRatio(camera1[kG2], meanGreen1);
    for (uint32_t i = 0; i < 5; ++i)
        m->presets[i] =
            WbChannelsFromCoords(t.map(ChromaXY(r.quad(field::PresetReferences, i))), g1, g2);
    m->mode6 = r.quad(field::Mode6);

    // The temperature adjustment.
    m->adjustment.t1 = TemperatureOfX(m->temperatureScale, m->reference1.x);
    m->adjustment.t2 = TemperatureOfX(m->temperatureScale, m->reference2.x);
    m->adjustment.k = kvWrapDiv32(int64_t{camera1[kG2] + camera1[kG1]} * 1024, ratioDivisor);
    m->adjustment.lowEndFactor = r.i16(field::ChannelCodes, 3);

    // The statistics' values as they stand.
    StatisticsSettings &s = m->statistics;
    s.lowClassLast = r.i16(field::EstimateSettings, 0);
    s.weightedClassFirst = r.i16(field::EstimateSettings, 1);
    s.class7ShareThreshold = r.i16(field::EstimateSettings, 2);
    s.classCountThreshold = r.i16(field::EstimateSettings, 3);
    s.bandCountThreshold = r.i16(field::EstimateSettings, 4);
    s.classLuminanceMax = r.i16(field::Luminances, 0);
    s.classLuminanceMin = r.i16(field::Luminances, 1);
    s.gridLuminanceMax = r.i16(field::Luminances, 2);
    s.gridLuminanceMin = r.i16(field::Luminances, 3);
    s.luminanceOffset = r.i16(field::Luminances, 4);
    s.luminanceShiftCode = r.i16(field::Luminances, 5);
    s.classOffsetU = r.i16(field::ClassOffsets, 0);
    s.classOffsetV = r.i16(field::ClassOffsets, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        s.classWeightLower[i] = r.i16(field::ClassWeights, i);
        s.classWeightUpper[i] = r.i16(field::ClassWeights, 4 + i);
    }
    for (uint32_t i = 0; i < 7; ++i) s.clipKnots[i] = r.i16(field::ClipKnots, i);
    s.usableChannelMax = r.i16(field::UsableChannelMax);
    s.cellWidthCode = r.i16(field::CellCodes, 0);
    s.cellHeightCode = r.i16(field::CellCodes, 1);
    s.fixedBlack = r.u8(field::FixedBlack);
    for (uint32_t j = 0; j < 4; ++j) {
        const auto word = uint32_t(r.i16(field::ChannelCodes, j)) & 0xFFFFu;
        for (uint32_t k = 0; k < 4; ++k) s.channelCodes[4 * j + k] = uint8_t(word >> 4 * k & 7u);
    }
    s.luminanceOffset288 = r.i16(field::Sensitivity288, 0);
    s.luminanceShiftCode288 = r.i16(field::Sensitivity288, 1);

    // The keyed tables, each ended by a key of -1.
    for (uint32_t i = 0; i < 9 && r.key(field::HueTable, i) != -1; ++i, ++m->hue.count) {
        HueEntry &e = m->hue.entries[i];
        e.key = r.key(field::HueTable, i);
        for (uint32_t k = 0; k < 4; ++k) e.h[k] = r.entryValue(field::HueTable, i, k);
    }
    for (uint32_t i = 0; i < 9 && r.key(field::MatrixTable, i) != -1; ++i, ++m->matrix.count) {
        MatrixEntry &e = m->matrix.entries[i];
        e.key = r.key(field::MatrixTable, i);
        std::array<int32_t, 8> v{};
        for (uint32_t k = 0; k < 8; ++k) v[k] = r.entryValue(field::MatrixTable, i, k);
        const auto [va, vb, vc, vd, ve, vf, vg, vh] = v;
        e.m = {va, -va, -vb, vb, vc, vd, ve, vf, vg, -vg, -vh, vh};
    }
    return true;
}

} // namespace

ChromaPoint ChromaXY(const Channels &c) {
    const auto [r, g1, g2, b] = c;
    // Sums and differences on a 32-bit register.
    const int32_t all = kvWrap32(int64_t{r} + g1 + g2 + b);
    int32_t s = all / 2;
    if (s <= 0) s = 1;
    const int32_t dx = kvWrap32(int64_t{r} + g1 - g2 - b);
    const int32_t dy = kvWrap32(int64_t{r} + b - g1 - g2);
    return {kvWrapDiv32(int64_t{dx} * 1024, s), kvWrapDiv32(int64_t{dy} * 1024, s)};
}

int32_t NominalTransform::mapX(int32_t x) const {
    return sum(ox, kvWrapDiv32(int64_t{x} * sx, 4096));
}
int32_t NominalTransform::mapY(int32_t y) const {
    return sum(oy, kvWrapDiv32(int64_t{y} * sy, 4096));
}
int32_t NominalTransform::scaleY(int32_t d) const { return kvWrapDiv32(int64_t{d} * sy, 4096); }

int32_t TemperatureOfX(const TemperatureScale &scale, int32_t x) {
    const auto &xs = scale.x;
    const auto &k = scale.kelvin;
    if (x <= xs[0]) return k[0];
    if (x > xs[4]) return k[4];
    uint32_t i = 0;
    while (i < 3 && x > xs[i + 1]) ++i;
    return LerpByDistance(k[i], k[i + 1], difference(xs[i + 1], x), difference(x, xs[i]));
}

int32_t LocusPart::yAt(int32_t x) const {
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const ChromaPoint a = points[i], b = points[i + 1];
        if (a.x <= x && x <= b.x)
            return LerpByDistance(a.y, b.y, difference(b.x, x), difference(x, a.x));
    }
    return kOffLocus;
}

bool Band::contains(ChromaPoint p) const {
    const int64_t index = int64_t{p.x} + 2048;
    if (index < 0 || index >= int64_t{kBandTableSize}) return false;
    return lower[size_t(index)] <= p.y && p.y <= upper[size_t(index)];
}

const Channels *WbModel::preset(int32_t mode) const {
    if (mode >= 1 && mode <= 5) return &presets[size_t(mode - 1)];
    if (mode == 6) return &mode6;
    return nullptr;
}

Status ParseWbParamRecord(ByteView record, WbModel *model) {
    if (record.size() < kWbParamRecordUsed) return status::BadModel;
    const FieldReader reader(record);
    constexpr int32_t kVersion = 10;
    if (reader.i16(field::Version) != kVersion) return status::BadModel;
    WbModel built;
    if (!buildModel(reader, &built)) return status::BadModel;
    *model = built;
    return status::Ok;
}

Status ParseWbParamRecord(const TRWDevelopInfo &info, WbModel *model) {
    return ParseWbParamRecord(viewOf(info.wbParamRecord, sizeof info.wbParamRecord), model);
}

} // namespace kv::img::ja1
