// The pipeline parameter block: the signed 16-bit node parameters rebuilt for
// every develop from the unpacked camera parameters and the host's levels.
// Nodes read their values by the names below (positions in the block); a
// name that covers several values is the position of its first.
#ifndef KV_IMG_CORE_PIPELINE_PARAMS_H
#define KV_IMG_CORE_PIPELINE_PARAMS_H

#include <cstdint>

namespace kv::img::core {

constexpr uint32_t kPipelineParams = 484;

struct PipelineParamBlock {
    int16_t v[kPipelineParams + 1]; // the value behind the block is cleared with it
    int16_t operator[](uint32_t at) const { return v[at]; }
};

namespace pp {
enum Field : uint16_t {
    FirstFixed = 0, // 6 values
    thumbSmoothMode = 0,
    medianCrCbMode = 3,
    vhGreenSwapEnable = 4,
    SecondFixed = 6, // 13 values
    vhDirectionThreshold = 7,
    aFilterWeightShift = 8,
    aFilterWeightStart = 9,
    aFilterPlainDiff = 10,
    vhDiffWeightShift = 11,
    vhDiffWeightStart = 12,
    interpLevelScaleOff = 13,
    ThirdFixed = 19,  // 7 values
    levelPair = 26,   // 2
    FourthFixed = 28, // 5 values
    hokanLpfCode = 30,
    verLpfCode = 31,
    verLpf2Code = 32,
    levelBGate = 33,
    FixedPair = 34,
    vApcVertMode0 = 36,
    vApcHorMode0 = 37,
    rApcVertMode1 = 38,
    rApcHorMode0 = 39,
    rApcHorMode1 = 40,
    rApcBlend = 41,
    FixedValue42 = 42,
    hApcCurve0 = 43, // 11 each
    hApcCurve1 = 54,
    vApcCurve = 65,
    rApcCurve = 76,
    aApcCurve = 87,
    apcGainPosParams = 98, // 11
    apcGainFlag = 109,
    apcGain = 110,
    apcGainNegParams = 111, // 11
    apcGainFlag2 = 122,
    apcGain2 = 123,
    FixedTriple = 124,
    bcApcCurve = 127, // 8
    bcApcCurveGain = 135,
    FixedValue136 = 136,
    bcApcLumLimit = 137,
    bcApcActivityFactor = 138,
    bcApcReducedGain = 139,
    vApcVertMode1 = 140,
    vApcHorMode1 = 141,
    vApcBlendMode = 142,
    vApcSecondGain = 143,
    FixedValue144 = 144,
    FifthFixed = 145,  // 44 values
    preApcCurve = 152, // 11
    levelARow = 189,   // 40
    toneCurve = 229,   // 59
    CategoryRowFirst = 288,
    csDarkMode = 289,
    csHighSlopeAbove = 290,
    csHighSlopeBelow = 291,
    csHighKnee1 = 292,
    csHighKnee1Gain = 293,
    csHighKnee1Low = 294,
    csHighKnee2 = 295,
    csHighKnee2Slope = 296,
    csPosKneeB = 297,
    csPosKneeA = 298,
    csPosOuterSlope = 299,
    csPosMidSlope = 300,
    csPosInnerSlope = 301,
    csPosBase = 302,
    csNegKneeB = 303,
    csNegKneeA = 304,
    csNegOuterSlope = 305,
    csNegMidSlope = 306,
    csNegInnerSlope = 307,
    csNegBase = 308,
    FixedSix = 309,
    chromaGain2Pos = 315,
    chromaGain1Pos = 316,
    chromaGain2Neg = 317,
    chromaGain1Neg = 318,
    SixthFixed = 319, // 12 values
    csOffset0 = 323,
    csOffset1 = 324,
    csOffset2 = 325,
    styleEntry = 331, // 8
    chromaLimitMax = 331,
    chromaLimitSlopeLow = 332,
    chromaLimitSlopeHigh = 333,
    chromaLimitKnee = 334,
    chromaLimitBase = 335,
    chromaLimitKnee2 = 336,
    chromaLimitRise = 337,
    cbGainAdjust = 338,
    styleTripleB = 339, // 3
    rgbOffsetR = 339,
    rgbOffsetG = 340,
    rgbOffsetB = 341,
    toneValues = 342, // 4
    hueCrToCb = 342,
    hueCbToCr = 343,
    hueCrToCbNeg = 344,
    hueCbToCrNeg = 345,
    EighthFixed = 346, // 7 values
    ymixOffsetG = 346,
    ymixOffsetR = 347,
    ymixOffsetB = 348,
    ymixRedBlueFromVh = 352,
    NinthFixed = 353, // 12 values
    ycompThresholdCode1 = 353,
    ycompTableStart1 = 354,
    ycompTableBase1 = 355,
    ycompTableRange1 = 356,
    ycompTableSlope1 = 357,
    ycompTableShift1 = 358,
    ycompThresholdCode2 = 359,
    ycompTableStart2 = 360,
    ycompTableBase2 = 361,
    ycompTableRange2 = 362,
    ycompTableSlope2 = 363,
    ycompTableShift2 = 364,
    matrix4x3 = 366,     // 12
    styleTripleA = 378,  // 3
    EleventhFixed = 394, // 8 values
    categoryRow44 = 402, // 44
    interpPhase = 425,
    interpDetailOff = 426,
    interpDetailColumnPhase = 427,
    interpDetailRowPhase = 428,
    interpDetailShiftSelect = 432,
    cdDirectForce = 434,
    cdDirectDisable = 435,
    cdDirectInvert = 436,
    cdLumaForce = 437,
    cdLumaDisable = 438,
    cdLumaInvert = 439,
    cdCrossForce = 440,
    cdCrossDisable = 441,
    cdCrossInvert = 442,
    TwelfthFixed = 446,    // 5 values
    ThirteenthFixed = 451, // 3 values
    levelAFlag = 454,
    FourteenthFixed = 455, // 20 values
    TrailingZeros = 475,   // 9 values
};
static_assert(TrailingZeros + 9 == kPipelineParams, "the block's fields fill 484 values");
} // namespace pp

} // namespace kv::img::core

#endif
