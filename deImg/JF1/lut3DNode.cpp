#include "JF1/lut3DNode.h"

#include "core/engineRawObject.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "tqParse.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::img::jf1 {

using core::Error;
using core::Status;

const char kLut3DName[] = "Pre Pelko Procs";

namespace {

// The grid's steps along R, G and B, and from a cell's first corner to its
// last (1 + 9 + 81).
constexpr int32_t kStepR = 1, kStepG = 9, kStepB = 81, kStepRGB = 91;

// The tetrahedron of a cell that holds a point, by its type t = 4 (fR < fG)
// + 2 (fR < fB) + (fG < fB): the axes (0 R, 1 G, 2 B) in the order of
// falling fractions. From the cell's first corner P0 the walk steps along
// the first axis to P1, along the second to P2 and along the third to P3 =
// P0 + 91; each step is weighted by its axis's fraction. Types 2 and 5
// cannot occur (their fractions would contradict each other) and stand as
// type 0. As tables, so that the type selects without a branch.
//   t  order of fractions   axes
//   0  fR >= fG >= fB       R G B
//   1  fR >= fB >  fG       R B G
//   3  fB >  fR >= fG       B R G
//   4  fG >  fR >= fB       G R B
//   6  fG >= fB >  fR       G B R
//   7  fB >  fG >  fR       B G R
constexpr uint8_t kFirstAxis[8] = {0, 0, 0, 2, 1, 0, 1, 2};
constexpr uint8_t kSecondAxis[8] = {1, 2, 1, 0, 0, 1, 2, 1};
constexpr uint8_t kThirdAxis[8] = {2, 1, 2, 1, 2, 2, 0, 0};
constexpr int32_t kAxisStep[3] = {kStepR, kStepG, kStepB};

// A difference of two table values on a 32-bit register.
inline int64_t diff32(int32_t a, int32_t b) { return kvWrap32(int64_t{a} - b); }

} // namespace

CLut3DNode::CLut3DNode(const char *name, const core::SensorInfoRecord &geometry, int32_t sampleSize,
                       const core::SensorInfoRecord *, const int32_t *table)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(core::StageKind::PrePelko);
    if (table == nullptr) return;
    // New Cr and new Cb are 10-bit two's-complement numbers; higher bits
    // are not part of them.
    for (int32_t n = 0; n < kLutPoints; ++n) {
        grid_[n][0] = table[n];
        grid_[n][1] = kvWrapBits(table[kLutPoints + n], 10);
        grid_[n][2] = kvWrapBits(table[2 * kLutPoints + n], 10);
    }
    hasTable_ = true;
    narrow_ = std::all_of(table, table + kLutPoints, [](int32_t v) { return v >= 0 && v <= 1023; });
}

Status CLut3DNode::Process(int32_t, int32_t) { return {}; }

template <int Mode, bool Narrow>
void CLut3DNode::Line(int32_t *yLine, int32_t *crLine, int32_t *cbLine, int32_t *rgb, int32_t x0,
                      int32_t x1) const {
    // Mode 1 works on 9-bit RGB (cells of 64), mode 2 on 14-bit RGB (cells
    // of 2048). Either way R, G and B are clamped before they index the
    // grid, so a cell index is 0..7 and the last corner of a cell at most
    // 7 + 63 + 567 + 91 = 728: every read stays inside the 729 points.
    constexpr uint32_t kCellShift = Mode == 1 ? 6 : 11;
    constexpr int32_t kFraction = (1 << kCellShift) - 1;
    constexpr int32_t kTop = Mode == 1 ? 511 : 16383;
    // The colour conversion of the whole span into the stage's own line
    // first, then the lookup.
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t r, g, b;
        if constexpr (Mode == 1) {
            const int32_t y = kvShiftRight(yLine[x], 5), cb = kvShiftRight(cbLine[x], 5),
                          cr = kvShiftRight(crLine[x], 5);
            // The products on their registers: y x 205 as a u16, cb x 70 on
            // 15 bits, cr x 146 on 16, cr x 287 and cb x 363 on 17.
            const int32_t y205 = int32_t(uint32_t(uint64_t(int64_t{y} * 205) & 0xFFFFu));
            const int32_t cr287 = kvWrap17(int64_t{cr} * 287);
            const int32_t cb70 = kvWrapBits(kvWrap32(int64_t{cb} * 70), 15);
            const int32_t cr146 = kvWrap16(int64_t{cr} * 146);
            const int32_t cb363 = kvWrap17(int64_t{cb} * 363);
            r = kvShiftRight(y205 + cr287 + 64, 7);
            g = kvShiftRight(y205 - cb70 - cr146 + 64, 7);
            b = kvShiftRight(y205 + cb363 + 64, 7);
        } else {
            // Sums on a 32-bit register.
            const int64_t y = yLine[x], cb = cbLine[x], cr = crLine[x];
            r = kvShiftRight(kvWrap32(y * 205 + cr * 287 + 64), 7);
            g = kvShiftRight(kvWrap32(y * 205 - cb * 70 - cr * 146 + 64), 7);
            b = kvShiftRight(kvWrap32(y * 205 + cb * 363 + 64), 7);
        }
        rgb[3 * x] = std::clamp(r, 0, kTop);
        rgb[3 * x + 1] = std::clamp(g, 0, kTop);
        rgb[3 * x + 2] = std::clamp(b, 0, kTop);
    }
    for (int32_t x = x0; x <= x1; ++x) {
        const int32_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        const int32_t p0 =
            (r >> kCellShift) * kStepR + (g >> kCellShift) * kStepG + (b >> kCellShift) * kStepB;
        const int32_t f[3] = {r & kFraction, g & kFraction, b & kFraction};
        const int32_t type = 4 * (f[0] < f[1]) + 2 * (f[0] < f[2]) + (f[1] < f[2]);
        const int32_t wA = f[kFirstAxis[type]], wB = f[kSecondAxis[type]], wC = f[kThirdAxis[type]];
        const int32_t p1 = p0 + kAxisStep[kFirstAxis[type]];
        const int32_t p2 = p1 + kAxisStep[kSecondAxis[type]], p3 = p0 + kStepRGB;
        const int32_t *c0 = grid_[p0], *c1 = grid_[p1], *c2 = grid_[p2], *c3 = grid_[p3];
#if defined(__SSE2__)
        if constexpr (Narrow) {
            // The three tables side by side in the lanes of one register.
            // An edge differs by at most 1023 and a weight is at most 2047,
            // so each lane's difference is its own low 16 bits and one
            // multiply-add of the low halves (the weight's high half 0)
            // forms the exact product.
            const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i *>(c0));
            const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i *>(c1));
            const __m128i v2 = _mm_load_si128(reinterpret_cast<const __m128i *>(c2));
            const __m128i v3 = _mm_load_si128(reinterpret_cast<const __m128i *>(c3));
            const __m128i p = _mm_add_epi32(
                _mm_add_epi32(_mm_madd_epi16(_mm_sub_epi32(v1, v0), _mm_set1_epi32(wA)),
                              _mm_madd_epi16(_mm_sub_epi32(v2, v1), _mm_set1_epi32(wB))),
                _mm_madd_epi16(_mm_sub_epi32(v3, v2), _mm_set1_epi32(wC)));
            constexpr int kScale = Mode == 1 ? 6 : 11;
            const __m128i out =
                _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(v0, kScale), p),
                                             _mm_set1_epi32(Mode == 1 ? 64 : 1024)),
                               7);
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(lanes), out);
            if constexpr (Mode == 1) {
                yLine[x] = std::clamp(lanes[0], 0, 255) * 32;
                crLine[x] = std::clamp(lanes[1], -128, 127) * 32;
                cbLine[x] = std::clamp(lanes[2], -128, 127) * 32;
            } else {
                yLine[x] = std::max(lanes[0], 0);
                crLine[x] = std::max(lanes[1], -4096);
                cbLine[x] = std::max(lanes[2], -4096);
            }
            continue;
        }
#endif
        int32_t out[3];
        for (int k = 0; k < 3; ++k) {
            const int32_t v0 = c0[k];
            if constexpr (Narrow) {
                // New Y in 0..1023 and new Cr and Cb in -512..511: an edge
                // differs by at most 1023, so a weighted edge of mode 1
                // stays within 63 x 1023 < 2^16 (its 17-bit register never
                // wraps), and every sum of either mode stays far inside 32
                // bits. The same results as below, without the wraps.
                const int32_t p = wA * (c1[k] - v0) + wB * (c2[k] - c1[k]) + wC * (c3[k] - c2[k]);
                out[k] = Mode == 1 ? kvShiftRight(v0 * 64 + p + 64, 7)
                                   : kvShiftRight(v0 * 2048 + p + 1024, 7);
                continue;
            }
            const int64_t d1 = diff32(c1[k], v0), d2 = diff32(c2[k], c1[k]),
                          d3 = diff32(c3[k], c2[k]);
            if constexpr (Mode == 1) {
                // Each weighted edge on a 17-bit register.
                const int64_t p =
                    int64_t{kvWrap17(wA * d1)} + kvWrap17(wB * d2) + kvWrap17(wC * d3);
                out[k] = kvShiftRight(kvWrap32(int64_t{v0} * 64 + p + 64), 7);
            } else {
                const int64_t p = kvWrap32(wA * d1 + wB * d2 + wC * d3);
                out[k] = kvShiftRight(kvWrap32(int64_t{v0} * 2048 + p + 1024), 7);
            }
        }
        if constexpr (Mode == 1) {
            yLine[x] = std::clamp(out[0], 0, 255) * 32;
            crLine[x] = std::clamp(out[1], -128, 127) * 32;
            cbLine[x] = std::clamp(out[2], -128, 127) * 32;
        } else {
            yLine[x] = std::max(out[0], 0);
            crLine[x] = std::max(out[1], -4096);
            cbLine[x] = std::max(out[2], -4096);
        }
    }
}

Status CLut3DNode::Run(int32_t first, int32_t last, int32_t mode) {
    const core::CEngineRawObject *owner = Owner();
    if (owner == nullptr || owner->resolvedBlock == nullptr) return Error::StateError;
    const EngineDevParamBlock &block = *owner->resolvedBlock;
    if (block.lookSetItemValue == 0 || block.neutral == 1 || !hasTable_) return {};
    // The grid maps white-balanced colours: without a white balance of this
    // develop there is nothing to map.
    if (block.clickWb.valid == 0) return Error::BadArgument;

    // The colour-system stage and "YComp Procs" in the first two slots, in
    // either order.
    const CImgProc *colour = nullptr, *luma = nullptr;
    for (int32_t slot = 0; slot < 2; ++slot) {
        const CImgProc *input = Input(slot);
        if (input == nullptr) continue;
        if (input->Kind() == core::StageKind::ColourSystem)
            colour = colour == nullptr ? input : nullptr;
        else if (input->Kind() == core::StageKind::YComp)
            luma = luma == nullptr ? input : nullptr;
        else
            return Error::BadArgument;
    }
    if (colour == nullptr || luma == nullptr) return Error::StateError;

    const core::ColumnSpan columns =
        core::processingColumns(*owner, std::min({Width() / 3, colour->Width(), luma->Width()}));
    // These lines are changed in place. That is sound only because the
    // output stage holds this stage in its first input slot: the pull of a
    // line reaches this stage, and through it the two inputs, before the
    // output stage reads the same lines from its other two slots.
    for (int32_t offset = first; offset <= last; ++offset) {
        if (SampleSize() != mode) return Error::NotSupported;
        int32_t *y = luma->LinePointer(offset, 1);
        int32_t *cr = colour->LinePointer(offset, 1);
        int32_t *cb = colour->LinePointer(offset, 2);
        int32_t *rgb = LinePointer(offset, 0);
        if (y == nullptr || cr == nullptr || cb == nullptr || rgb == nullptr)
            return Error::StateError;
        if (columns.empty()) continue;
        const int32_t x0 = columns.first, x1 = columns.last;
        if (mode == 1)
            narrow_ ? Line<1, true>(y, cr, cb, rgb, x0, x1)
                    : Line<1, false>(y, cr, cb, rgb, x0, x1);
        else
            narrow_ ? Line<2, true>(y, cr, cb, rgb, x0, x1)
                    : Line<2, false>(y, cr, cb, rgb, x0, x1);
    }
    return {};
}

const int32_t *lentLookTable(const EngineDevParamBlock &block) {
    if (block.lookSetItemValue == 0 || block.lookTable == 0) return nullptr;
    uint32_t length = 0;
    void *table = kvParseResolveAddressSized(block.lookTable, &length);
    if (table == nullptr || length < kLutTableBytes) return nullptr;
    return static_cast<const int32_t *>(table);
}

namespace {

template <class Node, int32_t SampleSize>
core::CImgProc *makeLut3D(core::NodeList &nodes, const core::GraphRequest &request,
                          const core::SensorInfoRecord &geometry) {
    const EngineDevParamBlock *block = request.object.resolvedBlock;
    const int32_t *table = block != nullptr ? lentLookTable(*block) : nullptr;
    return nodes.Add<Node>(kLut3DName, geometry, SampleSize, &request.develop, table);
}

} // namespace

core::CImgProc *makeLut3D8(core::NodeList &nodes, const core::GraphRequest &request,
                           const core::SensorInfoRecord &geometry) {
    return makeLut3D<CLut3DNode8, 1>(nodes, request, geometry);
}

core::CImgProc *makeLut3D16(core::NodeList &nodes, const core::GraphRequest &request,
                            const core::SensorInfoRecord &geometry) {
    return makeLut3D<CLut3DNode16, 2>(nodes, request, geometry);
}

} // namespace kv::img::jf1
