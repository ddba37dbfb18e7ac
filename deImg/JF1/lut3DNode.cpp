#include "JF1/lut3DNode.h"

#include "core/engineRawObject.h"
#include "core/stageSupport.h"
#include "support/fixedWidth.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::img::jf1 {

using core::Error;
using core::Status;

const char kLut3DName[] = "Pre Pelko Procs";

namespace {

// The grid's steps along R, G and B, and from a cell's first corner to its
// last (1 + 9 + 81).
constexpr int32_t kStepR = 1, kStepG = 9, kStepB = 81, kStepRGB = 91;

// The four corners of the tetrahedron of a cell that holds a point: the
// first corner P0, the steps to P1 and on to P2 (P3 is P0 + 91), and the
// weights of the three edges. The type is 4 (fR < fG) + 2 (fR < fB) + (fG <
// fB); types 2 and 5 cannot occur, since the fractions would contradict
// each other.
struct Tetrahedron {
    int32_t s1, s2, wA, wB, wC;
};

inline Tetrahedron tetrahedron(int32_t fR, int32_t fG, int32_t fB) {
    const int32_t type = 4 * (fR < fG) + 2 * (fR < fB) + (fG < fB);
    switch (type) {
    case 1: return {kStepR, kStepB, fR, fB, fG};  // fR >= fB > fG
    case 3: return {kStepB, kStepR, fB, fR, fG};  // fB > fR >= fG
    case 4: return {kStepG, kStepR, fG, fR, fB};  // fG > fR >= fB
    case 6: return {kStepG, kStepB, fG, fB, fR};  // fG >= fB > fR
    case 7: return {kStepB, kStepG, fB, fG, fR};  // fB > fG > fR
    default: return {kStepR, kStepG, fR, fG, fB}; // 0: fR >= fG >= fB
    }
}

// A difference of two table values on a 32-bit register.
inline int64_t diff32(int32_t a, int32_t b) { return kvWrap32(int64_t{a} - b); }

} // namespace

CLut3DNode::CLut3DNode(const char *name, const core::SensorInfoRecord &geometry, int32_t sampleSize,
                       const core::SensorInfoRecord *, const int32_t *table)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(core::StageKind::PrePelko);
    if (table == nullptr) return;
    std::memcpy(table_, table, sizeof table_);
    // New Cr and new Cb are 10-bit two's-complement numbers; higher bits
    // are not part of them.
    for (int k = 1; k < 3; ++k)
        for (int32_t &v : table_[k]) v = kvWrapBits(v, 10);
    hasTable_ = true;
}

Status CLut3DNode::Process(int32_t, int32_t) { return {}; }

template <int Mode>
void CLut3DNode::Line(int32_t *yLine, int32_t *crLine, int32_t *cbLine, int32_t *rgb, int32_t x0,
                      int32_t x1) const {
    // Mode 1 works on 9-bit RGB (cells of 64), mode 2 on 14-bit RGB (cells
    // of 2048). Either way R, G and B are clamped before they index the
    // grid, so a cell index is 0..7 and the last corner of a cell at most
    // 7 + 63 + 567 + 91 = 728: every read stays inside the 729 points.
    constexpr uint32_t kCellShift = Mode == 1 ? 6 : 11;
    constexpr int32_t kFraction = (1 << kCellShift) - 1;
    constexpr int32_t kTop = Mode == 1 ? 511 : 16383;
    const int32_t *t0 = table_[0], *t1 = table_[1], *t2 = table_[2];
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
            const int64_t y = yLine[x], cb = cbLine[x], cr = crLine[x];
            r = kvShiftRight(kvWrap32(y * 205 + cr * 287 + 64), 7);
            g = kvShiftRight(kvWrap32(y * 205 - cb * 70 - cr * 146 + 64), 7);
            b = kvShiftRight(kvWrap32(y * 205 + cb * 363 + 64), 7);
        }
        r = std::clamp(r, 0, kTop);
        g = std::clamp(g, 0, kTop);
        b = std::clamp(b, 0, kTop);
        rgb[3 * x] = r;
        rgb[3 * x + 1] = g;
        rgb[3 * x + 2] = b;

        const int32_t p0 =
            (r >> kCellShift) * kStepR + (g >> kCellShift) * kStepG + (b >> kCellShift) * kStepB;
        const Tetrahedron t = tetrahedron(r & kFraction, g & kFraction, b & kFraction);
        const int32_t p1 = p0 + t.s1, p2 = p1 + t.s2, p3 = p0 + kStepRGB;
        int32_t out[3];
        const int32_t *tables[3] = {t0, t1, t2};
        for (int k = 0; k < 3; ++k) {
            const int32_t *tk = tables[k];
            const int32_t v0 = tk[p0];
            const int64_t d1 = diff32(tk[p1], v0), d2 = diff32(tk[p2], tk[p1]),
                          d3 = diff32(tk[p3], tk[p2]);
            if constexpr (Mode == 1) {
                // Each weighted edge on a 17-bit register.
                const int64_t p =
                    int64_t{kvWrap17(t.wA * d1)} + kvWrap17(t.wB * d2) + kvWrap17(t.wC * d3);
                out[k] = kvShiftRight(kvWrap32(int64_t{v0} * 64 + p + 64), 7);
            } else {
                const int64_t p = kvWrap32(t.wA * d1 + t.wB * d2 + t.wC * d3);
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
        if (mode == 1)
            Line<1>(y, cr, cb, rgb, columns.first, columns.last);
        else
            Line<2>(y, cr, cb, rgb, columns.first, columns.last);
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
