#include "JF1/lut3DNode.h"

#include "core/stageSupport.h"
#include "tqParse.h"

#include <algorithm>

namespace kv::img::jf1 {

using core::Error;
using core::Status;

const char kLut3DName[] = "Pre Pelko Procs";

CLut3DNode::CLut3DNode(const char *name, const core::SensorInfoRecord &geometry, int32_t sampleSize,
                       const core::SensorInfoRecord *, const int32_t *table)
    : CImgProc(name, 1, geometry, sampleSize, 1) {
    SetKind(core::StageKind::PrePelko);
    if (table == nullptr) return;
    makeLut3DGrid(table, grid_);
    hasTable_ = true;
}

Status CLut3DNode::Process(int32_t, int32_t) { return {}; }

Status CLut3DNode::Run(int32_t first, int32_t last, int32_t mode) {
    const core::DevelopContext *develop = Context();
    if (develop == nullptr || develop->resolvedBlock == nullptr) return Error::StateError;
    const EngineDevParamBlock &block = *develop->resolvedBlock;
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
        core::processingColumns(*develop, std::min({Width() / 3, colour->Width(), luma->Width()}));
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
        lut3DLine(grid_, mode, y, cr, cb, rgb, columns.first, columns.last, develop->lanes);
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
    const EngineDevParamBlock *block = request.context.resolvedBlock;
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
