// What every stage of one develop reads: one constant record, built once
// before the graphs from the engine object and the develop's resolved
// parameters, and handed to every graph of the develop. The workers' graphs
// share it read-only, so no stage reads per-develop values from the
// long-lived engine object, and the tables every graph reads (the
// aperture-correction curves among them) are built once, not once a graph.
#ifndef KV_IMG_CORE_DEVELOP_CONTEXT_H
#define KV_IMG_CORE_DEVELOP_CONTEXT_H

#include "core/engineRawObject.h"
#include "core/pipelineParams.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <cstdint>
#include <memory>

namespace kv::img::core {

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

// One aperture-correction curve: 65536 int32 entries and its group's
// coring factor.
struct ApcCurveTable {
    const int32_t *table = nullptr;
    int32_t coreFactor = 0;
};

class DevelopContext {
public:
    // The context of the object's develop as it stands: its values copied,
    // its tables built. Null with *status 3 when memory cannot be had.
    static std::unique_ptr<DevelopContext> Build(const CEngineRawObject &object, Status *status);
    ~DevelopContext();
    DevelopContext(const DevelopContext &) = delete;
    DevelopContext &operator=(const DevelopContext &) = delete;

    // The columns every stage computes.
    int32_t firstColumn = 0, lastColumn = 0;
    // Leading output columns of the reduced path left of the crop origin.
    uint16_t reducedColumnSkip = 0;
    int32_t mode = 0;
    // A thumbnail develop, over planes of this size.
    bool thumbnail = false;
    uint16_t thumbnailWidth = 0, thumbnailHeight = 0;
    int32_t brightness[kBrightnessEntries] = {}; // all 0 without exposure
    float exposureFactor = 0.0f;                 // 2^(exposure / 10), 0 without exposure
    // The resolved develop block and the region; null when the develop has
    // none.
    const EngineDevParamBlock *resolvedBlock = nullptr;
    const EngineRegion *region = nullptr;
    PipelineParamBlock pipelineParams{};

    const ApcCurveTable &ApcCurve(ApcCurveId id) const { return apcCurves_[size_t(id)]; }

private:
    DevelopContext() = default;

    EngineDevParamBlock resolved_{};
    EngineRegion region_{};
    ApcCurveTable apcCurves_[size_t(ApcCurveId::Count)];
    int32_t *apcBlock_ = nullptr; // every curve's table
};

} // namespace kv::img::core

#endif
