/*
 * Holds one develop's own copies of its block and region, and turns its finished pipeline
 * parameters into aperture-correction tables. The tables share a single allocation, made by the
 * first Freeze, reused by later ones and released with the context. Freeze reads pipelineParams,
 * so those must be written before it runs.
 */
#include "core/developContext.h"

#include "core/apcCurve.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstring>

namespace kv::img::core {

namespace {

// The parameter group each curve is built from.
constexpr uint32_t kApcCurveGroups[size_t(ApcCurveId::Count)] = {
    pp::hApcCurve0, pp::hApcCurve1, pp::rApcCurve, pp::aApcCurve, pp::vApcCurve, pp::preApcCurve};

} // namespace

DevelopContext::~DevelopContext() { (void)kvlFree(apcBlock_); }

// The block passed in must not be the one Resolved() answers, since the zero fill would erase it
// before the copy. Clearing first keeps values of an earlier, longer block from surviving behind a
// short one.
EngineDevParamBlock &DevelopContext::TakeResolved(const EngineDevParamBlock &block, size_t bytes) {
    std::memset(&resolved_, 0, sizeof resolved_);
    std::memcpy(&resolved_, &block, std::min(bytes, sizeof resolved_));
    resolvedBlock = &resolved_;
    return resolved_;
}

void DevelopContext::TakeRegion(const EngineRegion &developRegion) {
    region_ = developRegion;
    region = &region_;
}

Status DevelopContext::Freeze() {
    constexpr uint64_t kCurveBytes = uint64_t{apc::kCurveEntries} * sizeof(int32_t);
    // A repeated Freeze rebuilds the tables in place, so pointers taken from ApcCurve stay valid
    // but see the new values.
    if (apcBlock_ == nullptr)
        apcBlock_ =
            static_cast<int32_t *>(kvlAlloc(uint32_t(kCurveBytes * size_t(ApcCurveId::Count))));
    if (apcBlock_ == nullptr) return Error::NoMemory;
    for (size_t k = 0; k < size_t(ApcCurveId::Count); ++k) {
        int32_t *table = apcBlock_ + k * size_t(apc::kCurveEntries);
        // The index k picks both the parameter group and the table's place, so kApcCurveGroups
        // must keep the order of ApcCurveId; Radial, at 2, starts two whole tables into the block.
        const int16_t *group = pipelineParams.v + kApcCurveGroups[k];
        BuildApcCurve(group, table);
        apcCurves_[k] = {table, apcCurvePieces(group), group[0]};
    }
    return {};
}

} // namespace kv::img::core
