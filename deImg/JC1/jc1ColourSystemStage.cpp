#include "JC1/jc1ColourSystemStage.h"

#include "older/stageHelpers.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/laneVectors.h"

namespace kv::img::older {

namespace {

#ifdef KV_X86_SIMD
// Eight columns of the colour step in vector lanes (compiled into the AVX2
// entry), step by step as the plain colour column: the sums and products
// wrap in unsigned lanes as the 32-bit registers do (R, G and B are 16-bit
// values after the tone curve, so the differences' sums are exact),
// divisions by powers of two truncate toward zero, and the division by 604
// is kvDivide604's.
namespace colour_wide {

using namespace kv::lanes;
using V = LaneVector<8>;
using U = ULaneVector<8>;
typedef double Doubles __attribute__((vector_size(8 * sizeof(double))));

template <class T> KV_LANES_INLINE V lookUp8(const T *table, V at) {
    return V{table[at[0]], table[at[1]], table[at[2]], table[at[3]],
             table[at[4]], table[at[5]], table[at[6]], table[at[7]]};
}

// v / 604 toward zero: the product with the double nearest 1/604, truncated.
KV_LANES_INLINE V divide604(V v) {
    const Doubles quotient = __builtin_convertvector(v, Doubles) * (1.0 / 604.0);
    return __builtin_convertvector(quotient, V);
}

template <bool Graded>
KV_LANES_INLINE void eightColumns(int32_t *p0, int32_t *p1, int32_t *p2, int32_t x,
                                  const ColourLineConstants &k) {
    const U y = U(load<8>(p0 + x)), cr0 = U(load<8>(p1 + x)), cb0 = U(load<8>(p2 + x));
    const V green = divide604(V(604u * y - 307u * cr0 - 113u * cb0));
    V r = clampLanes<8>(V(y + cr0 - uint32_t(k.blackR)), -512, 8191);
    V g = clampLanes<8>(V(U(green) - uint32_t(k.blackG)), -512, 8191);
    V b = clampLanes<8>(V(y + cb0 - uint32_t(k.blackB)), -512, 8191);
    if (Graded) {
        r = lookUp8(k.tone, r + 512);
        g = lookUp8(k.tone, g + 512);
        b = lookUp8(k.tone, b + 512);
    }
    const U ur = U(r), ug = U(g), ub = U(b);
    V cr = clampLanes<8>(divPow2<8>(V(512u * ur - 429u * ug - 83u * ub), 10), -4096, 4095);
    V cb = clampLanes<8>(divPow2<8>(V(512u * ub - 340u * ug - 172u * ur), 10), -4096, 4095);
    store<8>(p0 + x, r);
    if (Graded) {
        const V gain = lookUp8(k.sat, maxLanes<8>(absLanes<8>(cr), absLanes<8>(cb)) >> 5);
        cr = divPow2<8>(mulWrap<8>(cr, gain), 7);
        cb = divPow2<8>(mulWrap<8>(cb, gain), 7);
        const V crShare =
            select<8>(cb < splat<8>(0), splat<8>(k.hue.crFromCb[1]), splat<8>(k.hue.crFromCb[0]));
        const V cbShare =
            select<8>(cr < splat<8>(0), splat<8>(k.hue.cbFromCr[1]), splat<8>(k.hue.cbFromCr[0]));
        const V crGain = divPow2<8>(mulWrap<8>(crShare, cb), 10);
        const V cbGain = divPow2<8>(mulWrap<8>(cbShare, cr), 10);
        cr = addWrap<8>(cr, crGain);
        cb = addWrap<8>(cb, cbGain);
    }
    store<8>(p1 + x, cr);
    store<8>(p2 + x, cb);
}

// The columns while eight remain; the first column left.
template <bool Graded>
KV_AVX2_TARGET int32_t eightColumnsAvx2(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                                        const ColourLineConstants k) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) eightColumns<Graded>(p0, p1, p2, x, k);
    return x;
}

} // namespace colour_wide
#endif

} // namespace

void colourSystemLineWide(int32_t *p0, int32_t *p1, int32_t *p2, int32_t w,
                          const ColourLineConstants &k, bool graded, KvLaneSet set) {
    int32_t x = 0;
#ifdef KV_X86_SIMD
    if (set == KvLaneSet::Avx2)
        x = graded ? colour_wide::eightColumnsAvx2<true>(p0, p1, p2, w, k)
                   : colour_wide::eightColumnsAvx2<false>(p0, p1, p2, w, k);
#endif
    colourSystemLine(p0 + x, p1 + x, p2 + x, w - x, k, graded, set);
}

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
            colourSystemLineWide(p0, p1, p2, w, k, graded, kvBestLaneSet());
        });
}

} // namespace kv::img::older
