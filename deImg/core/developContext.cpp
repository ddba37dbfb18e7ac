#include "core/developContext.h"

#include "core/apcNodes.h"
#include "support/kvlAlloc.h"

#include <cstring>
#include <new>

namespace kv::img::core {

namespace {

// The parameter group each curve is built from.
constexpr uint32_t kApcCurveGroups[size_t(ApcCurveId::Count)] = {
    pp::hApcCurve0, pp::hApcCurve1, pp::rApcCurve, pp::aApcCurve, pp::vApcCurve, pp::preApcCurve};

} // namespace

std::unique_ptr<DevelopContext> DevelopContext::Build(const CEngineRawObject &object,
                                                      Status *status) {
    *status = Error::NoMemory;
    std::unique_ptr<DevelopContext> context(new (std::nothrow) DevelopContext);
    if (!context) return nullptr;
    DevelopContext &c = *context;
    c.firstColumn = object.firstColumn;
    c.lastColumn = object.lastColumn;
    c.reducedColumnSkip = object.reducedColumnSkip;
    c.mode = object.mode;
    c.thumbnail = object.thumbnail != 0;
    c.thumbnailWidth = object.thumbnailWidth;
    c.thumbnailHeight = object.thumbnailHeight;
    std::memcpy(c.brightness, object.brightness, sizeof c.brightness);
    c.exposureFactor = object.exposureFactor;
    if (object.resolvedBlock != nullptr) {
        c.resolved_ = *object.resolvedBlock;
        c.resolvedBlock = &c.resolved_;
    }
    if (object.region != nullptr) {
        c.region_ = *object.region;
        c.region = &c.region_;
    }
    c.pipelineParams = object.pipelineParams;

    constexpr uint64_t kCurveBytes = uint64_t{apc::kCurveEntries} * sizeof(int32_t);
    c.apcBlock_ =
        static_cast<int32_t *>(kvlAlloc(uint32_t(kCurveBytes * size_t(ApcCurveId::Count))));
    if (c.apcBlock_ == nullptr) return nullptr;
    for (size_t k = 0; k < size_t(ApcCurveId::Count); ++k) {
        int32_t *table = c.apcBlock_ + k * size_t(apc::kCurveEntries);
        const int16_t *group = c.pipelineParams.v + kApcCurveGroups[k];
        BuildApcCurve(group, table);
        c.apcCurves_[k] = {table, group[0]};
    }
    *status = {};
    return context;
}

DevelopContext::~DevelopContext() { (void)kvlFree(apcBlock_); }

} // namespace kv::img::core
