// The JD2 pipeline parameter block: the core's block, filled at the core's
// positions (the nodes read the same names) from JD2's unpacked values, with
// the rows picked by the shot classes and the host's two user levels.
#include "JD2/jd2CamParams.h"
#include "jd/blockCopies.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::img::jd2 {

namespace {

using jd::Row;
namespace cpp = core::pp;

constexpr jd::BlockCopy kBlockCopies[] = {
    {cpp::FirstFixed, 6, 2, 0, Row::Fixed},
    {cpp::SecondFixed, 13, 8, 0, Row::Fixed},
    // The third and fourth fixed groups with the level pair between them.
    {cpp::ThirdFixed, 14, 21, 0, Row::Fixed},
    {cpp::levelBGate, 1, 1827, 0, Row::Fixed},
    // Two fixed values, vApcVertMode0 and vApcHorMode0.
    {cpp::FixedPair, 4, 1828, 7, Row::ClassB},
    // rApcVertMode1, rApcHorMode0, rApcHorMode1, rApcBlend.
    {cpp::rApcVertMode1, 4, 1849, 88, Row::LevelBFlag},
    {cpp::FixedValue42, 1, 1832, 7, Row::ClassB},
    // hApcCurve0, hApcCurve1, vApcCurve, rApcCurve, aApcCurve: 11 values each.
    {cpp::hApcCurve0, 55, 1853, 88, Row::LevelBFlag},
    {cpp::apcGainPosParams, 11, 1908, 88, Row::LevelBFlag},
    {cpp::apcGainFlag, 2, 2025, 2, Row::GainPair},
    {cpp::apcGainNegParams, 11, 1921, 88, Row::LevelBFlag},
    {cpp::apcGainFlag2, 2, 2025, 2, Row::GainPair},
    {cpp::FixedTriple, 3, 1934, 88, Row::LevelBFlag},
    // bcApcCurve and bcApcCurveGain; a fixed value, bcApcLumLimit,
    // bcApcActivityFactor and bcApcReducedGain.
    {cpp::bcApcCurve, 9, 2061, 13, Row::ClassB},
    {cpp::FixedValue136, 4, 2070, 13, Row::ClassB},
    {cpp::vApcVertMode1, 2, 1833, 7, Row::ClassB},
    // vApcBlendMode, vApcSecondGain and a fixed value.
    {cpp::vApcBlendMode, 3, 5961, 0, Row::Fixed},
    {cpp::levelARow, 40, 2144, 40, Row::LevelRow},
    {cpp::toneCurve, 59, 3344, 59, Row::ToneRow},
    // The category row's first value, the nine chroma-suppression levels,
    // the two difference curves, six fixed values and the chroma gains.
    {cpp::CategoryRowFirst, 31, 3698, 0, Row::Fixed},
    {cpp::SixthFixed, 12, 3729, 0, Row::Fixed},
    // The style entry, tone values, colour matrix and temperature values
    // (here `styleTripleA`) as the white balance wrote them, with the
    // record's own values around them.
    {cpp::styleEntry, 8, 4780, 0, Row::Fixed},
    {cpp::styleTripleB, 3, 4788, 0, Row::Fixed},
    {cpp::toneValues, 4, 4791, 0, Row::Fixed},
    {cpp::EighthFixed, 7, 4795, 0, Row::Fixed},
    {cpp::NinthFixed, 12, 4802, 0, Row::Fixed},
    {cpp::matrix4x3, 12, 4815, 0, Row::Fixed},
    {cpp::styleTripleA, 3, 4846, 0, Row::Fixed},
    {cpp::categoryRow44, 44, 5917, 0, Row::Fixed},
    {cpp::TwelfthFixed, 5, 5964, 0, Row::Fixed},
    {cpp::ThirteenthFixed, 3, 5969, 0, Row::Fixed},
    {cpp::levelAFlag, 1, 5972, 0, Row::Fixed},
    {cpp::FourteenthFixed, 20, 5973, 0, Row::Fixed},
    {pp::FifteenthGroup, 5, 5993, 0, Row::Fixed},
    {pp::LoneValue, 1, 5998, 0, Row::Fixed},
    {pp::LastValues, 4, 5999, 0, Row::Fixed},
};
static_assert(jd::copiesFit(kBlockCopies, core::kPipelineParams + 1, kUnpackedParams),
              "with every selector at its largest, each copy lies inside the block (its trailing "
              "word included) and inside the 6003 unpacked values");

// The pre-aperture curve, written directly.
constexpr int16_t kPreApcCurve[] = {5, 7, 10, 9, 9, 30, 8, 31, 0, 0, 0};

} // namespace

core::Status buildPipelineParams(const EngineDevParamBlock &resolved,
                                 const core::RawInfoBlock &info, ByteView packed,
                                 const int16_t *unpacked, size_t count,
                                 core::PipelineParamBlock &params) {
    if (unpacked == nullptr || count < kUnpackedParams) return core::Error::Internal;
    std::memset(&params, 0, sizeof params);
    const jd::ShotClasses classes = jd::shotClasses(info, packed, kThresholds);
    const jd::RowSelectors rows = jd::rowSelectors(classes, resolved.levelA, resolved.levelB);
    jd::copyRows(kBlockCopies, rows, unpacked, kUnpackedParams, params.v,
                 core::kPipelineParams + 1);
    std::copy(std::begin(kPreApcCurve), std::end(kPreApcCurve), params.v + cpp::preApcCurve);
    // Nothing follows: the detail switch is never cleared and the neutral
    // switch takes no part in the selections.
    return {};
}

} // namespace kv::img::jd2
