#include "JC1/jc1ColourSystemStage.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

namespace kv::img::older {

CColorSystemComp::CColorSystemComp(const char *name, int32_t width, int32_t height,
                                   int32_t sampleSize, const StageSettings &settings)
    : CSettingsStage(name, 1, width, height, sampleSize, 3, kKindColourSystem, settings) {}

CColorSystemComp::~CColorSystemComp() { (void)kvlFree(toneLut_); }

void CColorSystemComp::setCrossMix(const int32_t (&values)[4]) {
    crIntoCbNeg_ = int16_t(kvWrap16(values[0]));
    cbIntoCrNeg_ = int16_t(kvWrap16(values[1]));
    crIntoCb_ = int16_t(kvWrap16(values[2]));
    cbIntoCr_ = int16_t(kvWrap16(values[3]));
}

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
    if (graded && !satBuilt_) {
        BuildSaturationTable(saturation_, satTable_);
        satBuilt_ = true;
    }
    const bool nineTaps = settings_.filterChoice == 0;
    const ColourLineConstants k = {4 * int64_t(settings_.blackOffsets[0]),
                                   4 * int64_t(settings_.blackOffsets[1]),
                                   4 * int64_t(settings_.blackOffsets[2]),
                                   hueSharesOf(crIntoCbNeg_, cbIntoCrNeg_, crIntoCb_, cbIntoCr_),
                                   toneLut_,
                                   satTable_};
    return colourSystemLines<CComponent>(
        *this, *matrix, *chroma, first, last,
        [&](const int32_t *luma, const int32_t *cr, const int32_t *cb, int32_t *p0, int32_t *p1,
            int32_t *p2, int32_t w) {
            lowPassLine(luma, p0, w, nineTaps);
            lowPassLine(cr, p1, w, nineTaps);
            lowPassLine(cb, p2, w, nineTaps);
            colourSystemLine(p0, p1, p2, w, k, graded, kvBestLaneSet());
        });
}

} // namespace kv::img::older
