// The JD1 pipeline parameter block as a table of copies from the unpacked
// values, and its translation into the core's block as a table of runs.
#include "JD1/jd1PipelineParams.h"

#include "jd/blockCopies.h"
#include "jd/shotClasses.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::img::jd1 {

namespace {

using jd::Row;
namespace cpp = core::pp;

// Field by field in the block's order. The positive and negative gain
// parameters are copied as 13 values, of which the last two are then
// overwritten by the gain scale values that follow them. The single value
// behind the level values takes its row by the second-level flag, as the
// sets do.
constexpr jd::BlockCopy kBlockCopies[] = {
    {pp::basicStage, 33, 2, 0, Row::Fixed},
    {pp::apcBaseValue, 1, 1587, 0, Row::Fixed},
    {pp::apcLevelValues, 4, 1588, 7, Row::ClassB},
    {pp::apcSetValues, 4, 1609, 73, Row::LevelBFlag},
    {pp::apcSingleValue, 1, 1592, 7, Row::LevelBFlag},
    {pp::apcTables, 40, 1613, 73, Row::LevelBFlag},
    {pp::apcGainPosParams, 13, 1653, 73, Row::LevelBFlag},
    {pp::apcGainScale, 2, 1755, 2, Row::GainPair},
    {pp::apcGainNegParams, 13, 1666, 73, Row::LevelBFlag},
    {pp::apcGainScale2, 2, 1755, 2, Row::GainPair},
    {pp::apcValues, 3, 1679, 73, Row::LevelBFlag},
    {pp::apcShotValues, 9, 1791, 13, Row::ClassB},
    {pp::apcShotValues2, 4, 1800, 13, Row::ClassB},
    {pp::apcLevelPair, 2, 1593, 7, Row::ClassB},
    {pp::apcCameraValues, 3, 5688, 0, Row::Fixed},
    {pp::ramenCurve, 40, 1871, 40, Row::LevelRow},
    {pp::colorSystemCurve, 59, 3071, 59, Row::ToneRow},
    {pp::chromaSuppress, 31, 3425, 0, Row::Fixed},
    {pp::chromaSuppress2, 12, 3456, 0, Row::Fixed},
    {pp::styleValues, 8, 4507, 0, Row::Fixed},
    {pp::colorExtra, 3, 4515, 0, Row::Fixed},
    {pp::toneValues, 4, 4518, 0, Row::Fixed},
    {pp::ramenValues, 7, 4522, 0, Row::Fixed},
    {pp::ycomp, 12, 4529, 0, Row::Fixed},
    {pp::matrix4x3, 12, 4542, 0, Row::Fixed},
    {pp::temperatureValues, 3, 4573, 0, Row::Fixed},
    {pp::interpolation, 44, 5644, 0, Row::Fixed},
    {pp::cameraTail, 5, 5691, 0, Row::Fixed},
};
static_assert(jd::copiesFit(kBlockCopies, kBlockValues, kUnpackedParams),
              "with every selector at its largest, each copy lies inside the 379 values of the "
              "block and inside the 5696 unpacked values");

// The pre-aperture curve, written directly.
constexpr int16_t kPreApcCurve[8] = {5, 7, 10, 9, 9, 30, 8, 31};

// ---- The translation into the core's block ----

enum class Source : uint8_t { Block, ApcGroup };

// `count` values from `from` (in the block, or in the aperture-correction
// group from its accessor) to the core's position `to`.
struct Translation {
    Source source;
    uint16_t from, count, to;
};

constexpr uint16_t apc(uint16_t field) { return uint16_t(field - pp::ApcGroup); }

constexpr Translation kTranslations[] = {
    // Stage parameters: the colour-system stage, Median CrCb, hokan VH, the
    // interpolation circuit, the A-Filter and weight ramps, Ramen to YMIX's
    // level pair and the three anti-alias kernel codes.
    {Source::Block, pp::basicStage, 33, cpp::FirstFixed},
    // The aperture-correction group.
    {Source::ApcGroup, apc(pp::apcBaseValue), 1, cpp::levelBGate},
    {Source::ApcGroup, apc(pp::apcLevelValues), 4, cpp::FixedPair}, // V-APC modes 0 last
    {Source::ApcGroup, apc(pp::apcSetValues), 4, cpp::rApcVertMode1},
    {Source::ApcGroup, apc(pp::apcSingleValue), 1, cpp::FixedValue42},
    // The five curves of 8, each at the start of the core's curve of 11.
    {Source::ApcGroup, apc(pp::apcTables), 8, cpp::hApcCurve0},
    {Source::ApcGroup, apc(pp::apcTables + 8), 8, cpp::hApcCurve1},
    {Source::ApcGroup, apc(pp::apcTables + 16), 8, cpp::vApcCurve},
    {Source::ApcGroup, apc(pp::apcTables + 24), 8, cpp::rApcCurve},
    {Source::ApcGroup, apc(pp::apcTables + 32), 8, cpp::aApcCurve},
    {Source::ApcGroup, apc(pp::apcGainPosParams), 11, cpp::apcGainPosParams},
    {Source::ApcGroup, apc(pp::apcGainScale), 2, cpp::apcGainFlag},
    {Source::ApcGroup, apc(pp::apcGainNegParams), 11, cpp::apcGainNegParams},
    {Source::ApcGroup, apc(pp::apcGainScale2), 2, cpp::apcGainFlag2},
    {Source::ApcGroup, apc(pp::apcValues), 3, cpp::FixedTriple},
    {Source::ApcGroup, apc(pp::apcShotValues), 9, cpp::bcApcCurve}, // the gain last
    {Source::ApcGroup, apc(pp::apcShotValues2), 4, cpp::FixedValue136},
    {Source::ApcGroup, apc(pp::apcLevelPair), 2, cpp::vApcVertMode1},
    {Source::ApcGroup, apc(pp::apcCameraValues), 3, cpp::vApcBlendMode},
    // The rest of the block.
    {Source::Block, pp::preApcCurve, 8, cpp::preApcCurve},
    {Source::Block, pp::ramenCurve, 40, cpp::levelARow},
    {Source::Block, pp::colorSystemCurve, 59, cpp::toneCurve},
    {Source::Block, pp::chromaSuppress, 31, cpp::CategoryRowFirst},
    {Source::Block, pp::chromaSuppress2, 12, cpp::SixthFixed},
    {Source::Block, pp::styleValues, 8, cpp::styleEntry},
    {Source::Block, pp::colorExtra, 3, cpp::styleTripleB},
    {Source::Block, pp::toneValues, 4, cpp::toneValues},
    {Source::Block, pp::ramenValues, 7, cpp::EighthFixed},
    {Source::Block, pp::ycomp, 12, cpp::NinthFixed},
    {Source::Block, pp::matrix4x3, 12, cpp::matrix4x3},
    {Source::Block, pp::temperatureValues, 3, cpp::styleTripleA},
    {Source::Block, pp::interpolation, 44, cpp::categoryRow44},
    {Source::Block, pp::cameraTail, 5, cpp::TwelfthFixed},
};

// Every run lies inside its source and inside the core's block, no two runs
// write one core position, and the group's runs stay inside the group.
constexpr bool translationsFit() {
    bool written[core::kPipelineParams] = {};
    for (const Translation &t : kTranslations) {
        const uint32_t limit = t.source == Source::ApcGroup ? kApcGroupValues : kBlockValues;
        if (t.count == 0 || t.from + t.count > limit || t.to + t.count > core::kPipelineParams)
            return false;
        for (uint32_t k = 0; k < t.count; ++k) {
            if (written[t.to + k]) return false;
            written[t.to + k] = true;
        }
    }
    return true;
}
static_assert(translationsFit(), "the translation's runs fit and write each core position once");

} // namespace

core::Status buildPipelineParams(const EngineDevParamBlock &resolved,
                                 const core::RawInfoBlock &info, ByteView packed,
                                 const int16_t *unpacked, size_t count, PipelineParamBlock &block) {
    std::memset(&block, 0, sizeof block);
    if (unpacked == nullptr || count < kUnpackedParams) return core::Error::Internal;
    const jd::ShotClasses classes = jd::shotClasses(info, packed, kThresholds);
    const jd::RowSelectors rows = jd::rowSelectors(classes, resolved.levelA, resolved.levelB);
    jd::copyRows(kBlockCopies, rows, unpacked, kUnpackedParams, block.v, kBlockValues);
    std::copy(std::begin(kPreApcCurve), std::end(kPreApcCurve), block.v + pp::preApcCurve);
    return {};
}

void translateToCore(const PipelineParamBlock &block, core::PipelineParamBlock &params) {
    std::memset(&params, 0, sizeof params);
    for (const Translation &t : kTranslations) {
        const int16_t *source = t.source == Source::ApcGroup ? block.ApcGroup() : block.v;
        std::memcpy(params.v + t.to, source + t.from, 2 * size_t{t.count});
    }
}

core::Status buildCoreParams(const EngineDevParamBlock &resolved, const core::RawInfoBlock &info,
                             ByteView packed, const int16_t *unpacked, size_t count,
                             PipelineParamBlock &block, core::PipelineParamBlock &params) {
    const core::Status built = buildPipelineParams(resolved, info, packed, unpacked, count, block);
    translateToCore(block, params);
    return built;
}

} // namespace kv::img::jd1
