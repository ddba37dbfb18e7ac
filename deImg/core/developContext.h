// What every stage of one develop reads: one record a develop, the only
// home of the develop's values. The driver makes it when the develop
// begins, with the lane set of the develop's kernels, and its phases write
// into it in their order: the beginning its mode, its resolved block and
// its region; the preparation the thumbnail planes' size, the white balance
// (into the resolved block) and the pipeline parameters; the run its column
// window and its brightness table. The run then freezes it, building the
// tables every graph reads (the aperture-correction curves among them)
// once, and hands it read-only to every graph of the develop, the workers'
// among them. Nothing of it lives on the long-lived engine object, and a
// stage's test builds one directly.
#ifndef KV_IMG_CORE_DEVELOP_CONTEXT_H
#define KV_IMG_CORE_DEVELOP_CONTEXT_H

#include "core/apcCurve.h"
#include "core/pipelineParams.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

// The brightness table of a develop: entries 0..4095 map 12-bit values
// through the exposure; the rest stay 0.
constexpr int32_t kBrightnessEntries = 4105;
constexpr int32_t kBrightnessUsed = 4096;

// The aperture-correction curves, each built from its parameter group.
enum class ApcCurveId : uint8_t {
    HorizontalA,
    HorizontalB,
    Radial,
    Adaptive,
    Vertical,
    Reduced, // the reduced path's
    Count
};

class DevelopContext {
public:
    DevelopContext() = default;
    ~DevelopContext();
    DevelopContext(const DevelopContext &) = delete;
    DevelopContext &operator=(const DevelopContext &) = delete;

    // The lane set every line kernel of the develop runs at (KV_LANES, read
    // as the develop begins); stages hand it to their kernels. A context
    // made outside a develop runs the processor's widest.
    KvLaneSet lanes = kvProcessorLaneSet();
    // The develop's mode, after the request's adjustments.
    int32_t mode = 0;
    // A thumbnail develop, over planes of this size.
    bool thumbnail = false;
    uint16_t thumbnailWidth = 0, thumbnailHeight = 0;
    // The resolved develop block and the region, this record's own copies
    // (TakeResolved, TakeRegion); null until the develop has them.
    const EngineDevParamBlock *resolvedBlock = nullptr;
    const EngineRegion *region = nullptr;
    PipelineParamBlock pipelineParams{};
    // The columns every stage computes.
    int32_t firstColumn = 0, lastColumn = 0;
    // Leading output columns of the reduced path left of the crop origin.
    uint16_t reducedColumnSkip = 0;
    int32_t brightness[kBrightnessEntries] = {}; // all 0 without exposure
    float exposureFactor = 0.0f;                 // 2^(exposure / 10), 0 without exposure

    // Keeps the first `bytes` bytes of the block (the rest 0) as the
    // develop's resolved block and answers the copy, which the white
    // balance completes.
    EngineDevParamBlock &TakeResolved(const EngineDevParamBlock &block,
                                      size_t bytes = sizeof(EngineDevParamBlock));
    // The resolved block as kept, for the phases that complete it.
    EngineDevParamBlock &Resolved() { return resolved_; }
    void TakeRegion(const EngineRegion &developRegion);

    // Builds the tables every graph reads from the values as they stand:
    // 0, or 3 when memory cannot be had. Run once the last phase has
    // written, before any graph is built (again after a change: the tables
    // follow).
    Status Freeze();
    // A curve of the frozen context (no table before Freeze).
    const ApcCurveTable &ApcCurve(ApcCurveId id) const { return apcCurves_[size_t(id)]; }

private:
    EngineDevParamBlock resolved_{};
    EngineRegion region_{};
    ApcCurveTable apcCurves_[size_t(ApcCurveId::Count)];
    int32_t *apcBlock_ = nullptr; // every curve's table
};

} // namespace kv::img::core

#endif
