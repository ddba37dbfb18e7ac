// The pipeline parameters of a JF1 develop. Each run of block values is
// copied from the unpacked camera parameters at a start picked by the
// develop's indices (colour space, levels, style), the camera's selectors A
// to D and the bands of the shot's ISO speed against the thresholds of the
// style selector table. A develop of a user style or of an external LookSet
// record then takes the tone curve, the colour-system values and the chroma
// gains from that record: fields of the record walked by the field walker
// into the block.
#include "JF1/jf1Params.h"
#include "core/curveRowFields.h"
#include "support/fixedWidth.h"

#include <algorithm>
#include <cstring>

namespace kv::img::jf1 {

namespace {

namespace pp = core::pp;
using core::PackedFieldSpec;
using core::PackedLayout;
using namespace core::field;

// The block values the core's block holds (the last one cleared with them).
constexpr uint32_t kBlockValues = core::kPipelineParams + 1;

// What picks a row. The selectors come from the camera (the style selector
// table or a LookSet record) and are held to the rows the layout has.
enum Pick : uint8_t {
    Fixed,
    SelectorA,
    SelectorB,
    SelectorC,
    SelectorD,
    LevelB,      // level B 1..7, else 0; 1 in a neutral develop
    ColorSpace,  // 1 for colour space 2
    Style,       // the LookSet style: 129..134 are 0..5, 65..67 are 6..8
    ShotSetting, // 1 when shot setting 5 reaches threshold Q21
    IsoBand4,    // against Q13..Q16
    IsoQ0,       // 1 from Q0 on
    IsoQ20,      // 1 from Q20 on
    IsoQ1Q2,     // 0 below Q1, 1 below Q2, else 2; and so on
    IsoQ3Q4,
    IsoQ5Q6,
    IsoQ7Q8,
    IsoQ9Q10,
    AltOption1, // 1..4, else 0; 0 in a neutral develop
    AltOption2,
    kPicks
};
constexpr uint16_t kLargestPick[kPicks] = {0, 1, 1, 17, 21, 7, 1, 8, 1, 4,
                                           1, 1, 2, 2,  2,  2, 2, 4, 4};
using Picks = uint16_t[kPicks];

// base + the sum of stride x pick.
struct Place {
    uint16_t base;
    struct {
        uint16_t stride;
        Pick pick;
    } terms[3] = {};

    constexpr uint32_t largest() const {
        uint32_t at = base;
        for (const auto &t : terms) at += uint32_t{t.stride} * kLargestPick[t.pick];
        return at;
    }
    uint32_t of(const Picks &picks) const {
        uint32_t at = base;
        for (const auto &t : terms) at += uint32_t{t.stride} * picks[t.pick];
        return at;
    }
};

// `count` block values from position `to` out of the unpacked parameters
// from `from` on.
struct BlockCopy {
    uint16_t to, count;
    Place from;
};

constexpr BlockCopy kCopies[] = {
    {pp::FirstFixed, 26, {5}}, // the first three fixed groups
    {pp::levelPair, 2, {11962, {{14, LevelB}}}},
    {pp::FourthFixed, 6, {33}}, // and levelBGate, which this engine does not zero
    {pp::FixedPair, 2, {13320, {{112, SelectorB}}}},
    {pp::vApcVertMode0, 1, {41}},
    {pp::vApcHorMode0, 6, {13323, {{112, SelectorB}}}},
    {pp::hApcCurve0, 11, {13991, {{11, SelectorB}}}},
    {pp::hApcCurve1, 11, {14013, {{11, SelectorB}}}},
    {pp::vApcCurve, 11, {14035, {{11, SelectorB}}}},
    {pp::rApcCurve, 11, {14057, {{33, SelectorB}, {11, IsoQ7Q8}}}},
    {pp::aApcCurve, 11, {14123, {{33, SelectorB}, {11, IsoQ9Q10}}}},
    {pp::apcGainPosParams, 11, {103}},
    {pp::apcGainFlag, 2, {14489, {{112, SelectorD}}}},
    {pp::apcGainNegParams, 11, {116}},
    {pp::apcGainFlag2, 2, {14502, {{112, SelectorD}}}},
    {pp::FixedTriple, 3, {14280, {{112, SelectorB}}}},
    {pp::bcApcCurve, 9, {13257, {{27, SelectorB}, {9, IsoQ5Q6}}}}, // and bcApcCurveGain
    {pp::FixedValue136, 4, {13311, {{4, SelectorB}}}},
    {pp::vApcVertMode1, 49, {145}}, // to the end of the fifth fixed group
    {pp::levelARow, 40, {4755, {{40, SelectorC}, {720, ShotSetting}, {1440, IsoBand4}}}},
    {pp::toneCurve, 59, {3339, {{59, IsoQ0}, {118, ColorSpace}, {236, Style}}}},
    {pp::CategoryRowFirst, 21, {12109, {{31, IsoQ3Q4}, {93, ColorSpace}, {186, Style}}}},
    {pp::FixedSix, 6, {314}},
    {pp::chromaGain2Pos, 4, {1119, {{31, ColorSpace}, {62, Style}}}},
    {pp::SixthFixed, 20, {324}}, // and styleEntry
    {pp::styleTripleB, 3, {1464}},
    {pp::toneValues, 4, {347}},
    {pp::EighthFixed, 7, {13225, {{7, SelectorA}}}},
    {pp::NinthFixed, 12, {358}},
    {pp::matrix4x3, 12, {371}},
    {pp::styleTripleA, 3, {13239}},
    {pp::EleventhFixed, 8, {405}},
    {pp::categoryRow44, 44, {492, {{44, IsoQ1Q2}}}},
    {pp::TwelfthFixed, 5, {457}},
    {pp::ThirteenthFixed, 3, {483}},
    {pp::levelAFlag, 21, {462}}, // fixed here, and the fourteenth fixed group
};
// The alternative style's triples, over the plain ones.
constexpr BlockCopy kAlternativeCopies[] = {
    {pp::styleTripleB, 3, {1467, {{3, IsoQ20}, {6, AltOption2}, {30, ColorSpace}}}},
    {pp::styleTripleA, 3, {13242, {{3, AltOption1}}}},
};
// This engine's own values behind the core's block.
constexpr BlockCopy kTailCopy{0, kTailValues, {383}};

template <size_t N> constexpr bool copiesFit(const BlockCopy (&copies)[N], uint32_t values) {
    for (const BlockCopy &c : copies)
        if (c.to + c.count > values || c.from.largest() + c.count > kUnpackedParams) return false;
    return true;
}
static_assert(copiesFit(kCopies, kBlockValues) && copiesFit(kAlternativeCopies, kBlockValues),
              "every copy lies inside the block and the unpacked parameters");
static_assert(kTailCopy.from.largest() + kTailValues <= kUnpackedParams, "the tail's copy");

// The fields a LookSet record gives the block, by block position: each group
// read from the record at its place.
// The tone curve: one row of 59 values.
constexpr auto kToneCurveFields = core::toneCurveRows(229, 0, 1);
constexpr PackedFieldSpec kCategoryFields[] = {
    K(288, 0),       U(289, 0, 2, 3), U(290, 2, 0, 3),    U(291, 2, 4, 7), U(292, 0, 4, 7),
    U(293, 3, 0, 6), Bit(294, 1, 1),  P512(295, 4, 0, 8), U(296, 5, 4, 7),
};
constexpr PackedFieldSpec kKneeFields[] = {
    U(297, 1138, 0, 9), U(298, 1140, 0, 9), U(299, 1145, 0, 3), U(300, 1142, 0, 4),
    U(301, 1143, 0, 4), U(302, 1144, 0, 6), U(303, 1146, 0, 9), U(304, 1148, 0, 9),
    U(305, 1153, 0, 3), U(306, 1150, 0, 4), U(307, 1151, 0, 4), U(308, 1152, 0, 6),
};
// Bytes of the record.
constexpr PackedFieldSpec kChromaGainFields[] = {U(315, 102, 0, 7), U(316, 104, 0, 7),
                                                 U(317, 103, 0, 7), U(318, 105, 0, 7)};
// A user style whose selected item is the alternative style: its triples.
constexpr PackedFieldSpec kTripleBFields[] = {U(339, 1234, 0, 7), U(340, 1236, 0, 7),
                                              U(341, 1238, 0, 7)};
constexpr PackedFieldSpec kTripleAFields[] = {U(378, 1108, 0, 7), U(379, 1110, 0, 7),
                                              U(380, 1112, 0, 7)};

struct RecordGroup {
    PackedLayout fields;
    Place at; // in the record
};
constexpr RecordGroup kRecordGroups[] = {
    {kToneCurveFields.fields, {816, {{64, IsoQ0}, {128, ColorSpace}}}},
    {kCategoryFields, {1072, {{6, IsoQ3Q4}, {18, ColorSpace}}}},
    {kKneeFields, {0, {{16, IsoQ3Q4}, {48, ColorSpace}}}},
    {kChromaGainFields, {0, {{4, ColorSpace}}}},
};
constexpr RecordGroup kAlternativeRecordGroups[] = {
    {kTripleBFields, {0, {{60, ColorSpace}, {6, IsoQ20}, {12, AltOption2}}}},
    {kTripleAFields, {0, {{6, AltOption1}}}},
};

template <size_t N> constexpr bool groupsFit(const RecordGroup (&groups)[N]) {
    for (const RecordGroup &g : groups)
        if (g.at.largest() > kLookSetRecordSize ||
            !core::fieldsFit(g.fields, kBlockValues, kLookSetRecordSize - g.at.largest()))
            return false;
    return true;
}
static_assert(groupsFit(kRecordGroups) && groupsFit(kAlternativeRecordGroups),
              "every field of a LookSet record lies inside it at every place, and in the block");

// Where a LookSet record keeps the camera's selectors: A and B, C by colour
// space and level-A index, D by ISO band and level-B index.
constexpr uint32_t kRecordSelectorA = 1354;
constexpr uint32_t kRecordSelectorB = 1356;
constexpr uint32_t kRecordSelectorsC = 1358;
constexpr uint32_t kRecordSelectorsD = 1394;

// The shot setting the threshold Q21 is tested against.
constexpr uint32_t kShotSettingEntry = 5;

// The camera's values a develop's picks come from.
class Camera {
public:
    Camera(ByteView packed, int32_t isoSpeed, uint16_t shotSetting)
        : packed_(packed), iso_(isoSpeed), shot_(shotSetting) {}

    // S[j] of the style selector table.
    uint16_t selector(uint32_t j) const {
        return packed_.u16(kStyleSelectorsAt + 2 * j).value_or(0);
    }
    // The ISO speed (signed) against the thresholds Q (unsigned).
    uint16_t band1(uint32_t q) const { return iso_ >= selector(q) ? 1 : 0; }
    uint16_t band2(uint32_t q1, uint32_t q2) const {
        return iso_ < selector(q1) ? 0 : iso_ < selector(q2) ? 1 : 2;
    }
    uint16_t band4() const {
        uint16_t band = 0;
        while (band < 4 && iso_ >= selector(13 + band)) ++band;
        return band;
    }
    uint16_t shotBand() const { return shot_ >= selector(21) ? 1 : 0; }

    // The record of a user style in the packed colour data.
    ByteView userLookSet(int32_t style) const {
        return packed_.sub(kUserLookSetsAt +
                               uint64_t{kLookSetRecordSize} * uint32_t(style - kFirstUserLookSet),
                           kLookSetRecordSize);
    }

private:
    ByteView packed_;
    int32_t iso_;
    uint16_t shot_;
};

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

uint16_t styleIndex(int32_t lookSet) {
    if (within(lookSet, lookset::FirstPreset, lookset::Alternative))
        return uint16_t(lookSet - lookset::FirstPreset);
    if (within(lookSet, kFirstUserLookSet, kLastUserLookSet))
        return uint16_t(lookSet - kFirstUserLookSet + 6);
    return 0;
}

// The LookSet record a develop takes its style from: a user style's, or the
// external record when one of full size is lent; absent otherwise (the
// develop keeps to the camera's preset styles).
ByteView lookSetRecord(const Camera &camera, int32_t lookSet, ByteView external) {
    if (within(lookSet, kFirstUserLookSet, kLastUserLookSet)) return camera.userLookSet(lookSet);
    if (lookSet == lookset::External) return external.sub(0, kLookSetRecordSize);
    return {};
}

void copyInto(int16_t *to, const int16_t *unpacked, const BlockCopy &c, const Picks &picks) {
    std::memcpy(to + c.to, unpacked + c.from.of(picks), 2 * size_t{c.count});
}

template <size_t N>
void readRecord(ByteView record, const RecordGroup (&groups)[N], const Picks &picks,
                core::PipelineParamBlock &params) {
    for (const RecordGroup &g : groups)
        core::unpackFields(record.from(g.at.of(picks)), g.fields, params.v, kBlockValues);
}

} // namespace

core::Status buildPipelineParams(const core::CCamParamHolder &holder, const EngineDevParamBlock &b,
                                 ByteView externalLookSet, core::PipelineParamBlock &params,
                                 PipelineParamTail &tail) {
    const core::RawInfoBlock &info = *holder.info();
    if (holder.sizes().unpackedParams < kUnpackedParams ||
        holder.sizes().packedColorData < kPackedColorDataSize || info.packedColorData == nullptr)
        return core::Error::Internal;
    std::memset(&params, 0, sizeof params);
    std::memset(&tail, 0, sizeof tail);
    const int16_t *u = holder.unpacked();
    const Camera camera(ByteView(info.packedColorData, kPackedColorDataSize),
                        kvParseSigned16(info.isoSpeed), info.shot[kShotSettingEntry]);

    // The develop's indices.
    Picks picks = {};
    const uint16_t cs = b.colorSpace == 2 ? 1 : 0;
    const uint16_t a = within(b.levelA, -4, 4) ? uint16_t(b.levelA + 4) : 4;
    uint16_t c = within(b.levelB, 1, 7) ? uint16_t(b.levelB) : 0;
    picks[ColorSpace] = cs;
    picks[Style] = styleIndex(b.lookSet);
    picks[AltOption1] = within(b.altOption1, 1, 4) ? uint16_t(b.altOption1) : 0;
    picks[AltOption2] = within(b.altOption2, 1, 4) ? uint16_t(b.altOption2) : 0;
    picks[ShotSetting] = camera.shotBand();
    picks[IsoBand4] = camera.band4();
    picks[IsoQ0] = camera.band1(0);
    picks[IsoQ20] = camera.band1(20);
    picks[IsoQ1Q2] = camera.band2(1, 2);
    picks[IsoQ3Q4] = camera.band2(3, 4);
    picks[IsoQ5Q6] = camera.band2(5, 6);
    picks[IsoQ7Q8] = camera.band2(7, 8);
    picks[IsoQ9Q10] = camera.band2(9, 10);

    // The camera's selectors, from the style's record or the selector table.
    const ByteView record = lookSetRecord(camera, b.lookSet, externalLookSet);
    const uint16_t i = picks[Style];
    const uint16_t band = camera.band2(11, 12);
    const auto fromRecord = [&record](uint32_t at) { return record.u16(at).value_or(0); };
    const uint16_t selectors[4] = {
        record.present() ? fromRecord(kRecordSelectorA) : camera.selector(23 + i),
        record.present() ? fromRecord(kRecordSelectorB) : camera.selector(29 + i),
        record.present() ? fromRecord(kRecordSelectorsC + 2 * (9 * cs + a))
                         : camera.selector(35 + 9 * (cs + 2 * i) + a),
        record.present() ? fromRecord(kRecordSelectorsD + 2 * (11 * band + c))
                         : camera.selector(143 + 11 * (3 * i + band) + c),
    };
    for (uint32_t s = 0; s < 4; ++s)
        picks[SelectorA + s] = std::min(selectors[s], kLargestPick[SelectorA + s]);
    if (b.neutral != 0) {
        picks[AltOption1] = picks[AltOption2] = 0;
        c = 1;
    }
    picks[LevelB] = c;

    for (const BlockCopy &copy : kCopies) copyInto(params.v, u, copy, picks);
    if (b.lookSet == lookset::Alternative)
        for (const BlockCopy &copy : kAlternativeCopies) copyInto(params.v, u, copy, picks);
    copyInto(tail.v, u, kTailCopy, picks);

    if (record.present()) {
        readRecord(record, kRecordGroups, picks, params);
        if (b.selectedLookSet == lookset::Alternative)
            readRecord(record, kAlternativeRecordGroups, picks, params);
    }
    return {};
}

} // namespace kv::img::jf1
