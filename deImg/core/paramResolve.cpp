// The host's develop parameters resolved against the camera's settings, and
// the pipeline parameter block built from them and the unpacked camera
// parameters.
#include "core/paramResolve.h"

#include "core/camParamHolder.h"
#include "support/fixedWidth.h"

#include <cstring>

namespace kv::img::core {

namespace {

constexpr int32_t kAtCapture = -10;
constexpr int32_t kCurvePoints = 12;

// Word n of a record payload kept in host order, 0 past its end.
template <size_t N> uint16_t wordOf(const uint8_t (&payload)[N], uint32_t n) {
    return payloadWord(payload, N, n);
}

int32_t shotEntry(const RawInfoBlock &info, uint32_t n) {
    return n < kShotValues ? info.shot[n] : 0;
}
int32_t signedShotEntry(const RawInfoBlock &info, uint32_t n) {
    return kvParseSigned16(uint16_t(shotEntry(info, n)));
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A level -2..2 as a row index 0..4; any other value the index of level 0.
uint32_t levelIndex(int32_t level) { return within(level, -2, 2) ? uint32_t(level + 2) : 2u; }

// A copy into the block: `count` values from unpacked index `from` + `stride`
// times the row the selector picks.
enum class Row : uint8_t { Fixed, Category, LevelB, LevelA, ToneCurve };
struct BlockCopy {
    uint16_t to, count, from, stride;
    Row row;
};

constexpr BlockCopy kBlockCopies[] = {
    {pp::FirstFixed, 6, 5, 0, Row::Fixed},
    {pp::SecondFixed, 13, 11, 0, Row::Fixed},
    {pp::ThirdFixed, 7, 24, 0, Row::Fixed},
    {pp::levelPair, 1, 4199, 14, Row::LevelB},
    {pp::levelPair + 1, 1, 4200, 14, Row::LevelB},
    {pp::FourthFixed, 5, 33, 0, Row::Fixed},
    {pp::levelBGate, 1, 38, 0, Row::Fixed},
    {pp::FixedPair, 2, 39, 0, Row::Fixed},
    {pp::vApcVertMode0, 6, 41, 0, Row::Fixed},
    {pp::FixedValue42, 1, 47, 0, Row::Fixed},
    {pp::hApcCurve0, 33, 48, 0, Row::Fixed}, // the three curves of 11
    {pp::rApcCurve, 11, 4477, 11, Row::Category},
    {pp::aApcCurve, 11, 4532, 11, Row::Category},
    {pp::apcGainPosParams, 11, 103, 0, Row::Fixed},
    {pp::apcGainNegParams, 11, 116, 0, Row::Fixed},
    {pp::FixedTriple, 3, 129, 0, Row::Fixed},
    {pp::bcApcCurve, 8, 4432, 9, Row::Category},
    {pp::bcApcCurveGain, 1, 4440, 9, Row::Category},
    {pp::FixedValue136, 1, 141, 0, Row::Fixed},
    {pp::bcApcLumLimit, 3, 142, 0, Row::Fixed},
    {pp::vApcVertMode1, 4, 145, 0, Row::Fixed},
    {pp::FixedValue144, 1, 149, 0, Row::Fixed},
    {pp::FifthFixed, 44, 150, 0, Row::Fixed},
    {pp::levelARow, 40, 3192, 40, Row::LevelA},
    {pp::toneCurve, 59, 2602, 59, Row::ToneCurve},
    {pp::CategoryRowFirst, 9, 4262, 31, Row::Category},
    {pp::csPosKneeB, 12, 302, 0, Row::Fixed},
    {pp::FixedSix, 6, 314, 0, Row::Fixed},
    {pp::SixthFixed, 12, 324, 0, Row::Fixed},
    {pp::styleEntry, 8, 336, 0, Row::Fixed},
    {pp::toneValues, 4, 347, 0, Row::Fixed},
    {pp::EighthFixed, 7, 351, 0, Row::Fixed},
    {pp::NinthFixed, 12, 358, 0, Row::Fixed},
    {pp::matrix4x3, 12, 371, 0, Row::Fixed},
    {pp::EleventhFixed, 8, 405, 0, Row::Fixed},
    {pp::categoryRow44, 44, 492, 44, Row::Category},
    {pp::TwelfthFixed, 5, 457, 0, Row::Fixed},
    {pp::ThirteenthFixed, 3, 483, 0, Row::Fixed},
    {pp::levelAFlag, 1, 4613, 1, Row::LevelA},
    {pp::FourteenthFixed, 20, 463, 0, Row::Fixed},
};

// The largest row each selector picks.
constexpr uint32_t maxRow(Row row) {
    switch (row) {
    case Row::Category:
    case Row::LevelB: return 4;
    case Row::LevelA: return 24;
    case Row::ToneCurve: return 9;
    default: return 0;
    }
}
constexpr bool copiesFit() {
    for (const BlockCopy &c : kBlockCopies)
        if (c.to + c.count > kPipelineParams ||
            c.from + c.stride * maxRow(c.row) + c.count > kUnpackedParams)
            return false;
    return true;
}
static_assert(copiesFit(), "every copy lies inside the block and the unpacked parameters");

} // namespace

uint32_t shotCategory(int32_t isoCode) {
    const int32_t v = isoCode / 4 + 32;
    if (v < 80) return 0;
    if (v <= 88) return 1;
    switch (v) {
    case 96: return 2;
    case 104: return 3;
    case 112: return 4;
    default: return 0;
    }
}

uint32_t shotCategory(const RawInfoBlock &info) { return shotCategory(signedShotEntry(info, 2)); }

void takeAllAtCapture(EngineDevParamBlock &b) {
    b.neutral = 0;
    b.developRecord = 0;
    b.reserved76 = 0;
    b.internalWord = 0;
    b.reservedWord = 0;
    b.clickPoint = 0;
    b.exposure = 0;
    b.clickWb.valid = 0;
    b.preset = 1;
    b.wbMode = b.colorTemperature = b.wbShiftCross = b.wbShiftTemp = kAtCapture;
    b.styleMode = b.levelA = b.colorSpace = b.toneLevel = b.matrixLevel = b.levelB = kAtCapture;
    for (EngineToneCurve &curve : b.toneCurves) curve.count = kAtCapture;
    b.altOption1 = b.altOption2 = kAtCapture;
}

void boundSharedSettings(EngineDevParamBlock &b) {
    b.colorTemperature = b.colorTemperature < 2800    ? 2800
                         : b.colorTemperature > 10000 ? 10000
                                                      : b.colorTemperature;
    if (!within(b.wbShiftCross, -9, 9)) b.wbShiftCross = 0;
    if (!within(b.wbShiftTemp, -9, 9)) b.wbShiftTemp = 0;
    if (!within(b.levelA, -2, 2)) b.levelA = 0;
    if (!within(b.colorSpace, 1, 2)) b.colorSpace = 1;
    if (!within(b.toneLevel, -2, 2)) b.toneLevel = 0;
    if (!within(b.matrixLevel, -2, 2)) b.matrixLevel = 0;
    if (!within(b.exposure, -20, 20)) b.exposure = 0;
    // A curve holds at most twelve points, whoever gave its count.
    for (EngineToneCurve &curve : b.toneCurves) curve.count = kvClamp(curve.count, 0, kCurvePoints);
}

uint16_t payloadWord(const uint8_t *payload, size_t size, uint32_t n) {
    if (2 * uint64_t{n} + 2 > size) return 0;
    uint16_t w;
    std::memcpy(&w, payload + 2 * n, 2);
    return w;
}

void takeValuesAtCapture(const RawInfoBlock &info, EngineDevParamBlock &b) {
    const auto wb = [&](uint32_t n) { return wordOf(info.wbAtCapture, n); };
    const auto options = [&](uint32_t n) { return wordOf(info.styleOptions, n); };
    // Both shift axes start from the same word of the white-balance record.
    const int32_t shiftAtCapture = kvParseSigned16(wb(12));
    const auto resolve = [](int32_t field, int32_t camera) {
        return field == kAtCapture ? camera : field;
    };
    b.wbMode = resolve(b.wbMode, shotEntry(info, 7));
    b.colorTemperature = resolve(b.colorTemperature, wb(9));
    b.wbShiftCross = resolve(b.wbShiftCross,
                             shiftAtCapture + (options(9) == 2 ? kvParseSigned16(options(11)) : 0));
    b.wbShiftTemp = resolve(b.wbShiftTemp,
                            shiftAtCapture + (options(9) == 1 ? kvParseSigned16(options(10)) : 0));
    b.styleMode = resolve(b.styleMode, shotEntry(info, 73));
    b.levelA = resolve(b.levelA, signedShotEntry(info, 46));
    b.colorSpace = resolve(b.colorSpace, info.colorSpace);
    b.toneLevel = resolve(b.toneLevel, shotEntry(info, 75));
    b.matrixLevel = resolve(b.matrixLevel, signedShotEntry(info, 47));
    b.levelB = resolve(b.levelB, signedShotEntry(info, 48));
    b.altOption1 = resolve(b.altOption1, options(14));
    b.altOption2 = resolve(b.altOption2, options(15));
    if (b.toneCurves[0].count == kAtCapture || b.toneCurves[1].count == kAtCapture ||
        b.toneCurves[2].count == kAtCapture)
        for (uint32_t c = 0; c < 3; ++c) {
            const auto word = [&](uint32_t n) { return wordOf(info.toneCurves, n); };
            b.toneCurves[c].count = word(4 + 25 * c);
            for (uint32_t k = 0; k < kCurvePoints; ++k) {
                b.toneCurves[c].points[k].x = word(5 + 25 * c + 2 * k);
                b.toneCurves[c].points[k].y = word(6 + 25 * c + 2 * k);
            }
        }
}

Status CCamParamHolder::ResolveParams(EngineDevParams &record) const {
    EngineDevParamBlock &b = record.block;
    if (record.valid != 1) takeAllAtCapture(b);
    if (b.clickWb.valid == 0) std::memset(&b.clickWb, 0, sizeof b.clickWb);
    takeValuesAtCapture(*info_, b);

    // Range checks; the white-balance mode and the preset stay as they are.
    boundSharedSettings(b);
    if (b.styleMode != 0 && b.styleMode != 5) b.styleMode = 0;
    if (!within(b.levelB, -2, 3)) b.levelB = 0;
    if (!within(b.altOption1, 0, 4)) b.altOption1 = 0;
    if (!within(b.altOption2, 0, 4)) b.altOption2 = 0;
    return {};
}

Status CCamParamHolder::BuildPipelineParams(const EngineDevParamBlock &b,
                                            PipelineParamBlock &params) const {
    std::memset(&params, 0, sizeof params);
    const int16_t *u = unpacked_.get();

    const uint32_t cat = shotCategory(*info_);
    const bool neutral = b.neutral != 0;
    const uint32_t lvB = neutral ? 0 : levelIndex(b.levelB);
    const uint32_t lvM = neutral ? 2 : levelIndex(b.matrixLevel);
    const uint32_t lvA = neutral ? 2 : levelIndex(b.levelA);
    const uint32_t alt1 = neutral || !within(b.altOption1, 0, 4) ? 0 : uint32_t(b.altOption1);
    const uint32_t alt2 = neutral || !within(b.altOption2, 0, 4) ? 0 : uint32_t(b.altOption2);
    const uint32_t cs = b.colorSpace == 2 ? 1 : 0;
    const bool style = b.styleMode != 0;
    const uint32_t t = 5 * cat + lvA;
    const uint32_t m = cs + 2 * lvM;

    const auto copy = [&](uint32_t to, uint32_t count, uint32_t from) {
        std::memcpy(&params.v[to], u + from, 2 * count);
    };
    for (const BlockCopy &c : kBlockCopies) {
        const uint32_t row = c.row == Row::Category    ? cat
                             : c.row == Row::LevelB    ? lvB
                             : c.row == Row::LevelA    ? t
                             : c.row == Row::ToneCurve ? m
                                                       : 0;
        copy(c.to, c.count, c.from + c.stride * row);
    }
    // Chroma gains and the two style triples: by colour space and matrix
    // level, or with the style on by the alternative-style options.
    if (style) {
        copy(pp::chromaGain2Pos, 4, 1049 + 31 * (cs + 2 * (5 * alt1 + alt2)));
        copy(pp::styleTripleB, 3, 2572 + 3 * cs + 6 * alt2);
        copy(pp::styleTripleA, 3, 4417 + 3 * alt1);
    } else {
        copy(pp::chromaGain2Pos, 4, 739 + 31 * m);
        copy(pp::styleTripleB, 3, 344);
        copy(pp::styleTripleA, 3, 402);
    }
    // The aperture-correction gain: three factors on a 32-bit register
    // (wrapped before it is divided), divided by 128 twice.
    const auto product = [&](uint32_t a, uint32_t b2, uint32_t c) {
        const int64_t p = int64_t{u[a]} * u[b2] * u[c];
        return static_cast<int16_t>(kvWrap16(kvDivTrunc(kvWrapDiv32(p, 128), 128)));
    };
    params.v[pp::apcGainFlag] = params.v[pp::apcGainFlag2] =
        product(4597 + 2 * cat, 4587 + 2 * lvB, 4607);
    params.v[pp::apcGain] = params.v[pp::apcGain2] = product(4598 + 2 * cat, 4588 + 2 * lvB, 4608);
    if (b.levelB == 3 || neutral) params.v[pp::levelBGate] = 0;
    return {};
}

} // namespace kv::img::core
