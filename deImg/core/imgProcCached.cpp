/*
 * Keeps whole-plane caches in step with a stage that otherwise writes to line rings. The
 * cached-outputs flag, set once in construction, picks the path: starts and steps first move the
 * existing caches, then the stage's own current line.
 */
#include "core/imgProcCached.h"

namespace kv::img::core {

// The count is taken while the base still has its outputs; SetCachedOutputs in the body may drop
// them.
CImgProcCached::CImgProcCached(const char *name, int32_t kernelLines,
                               const SensorInfoRecord &geometry, int32_t sampleSize,
                               int32_t outputCount, uint16_t useCaches)
    : CImgProc(name, kernelLines, geometry, sampleSize, outputCount),
      cacheExtent_{geometry[sensor::CropLeft], geometry[sensor::CropRight],
                   geometry[sensor::CropTop], geometry[sensor::CropBottom]},
      cacheCount_(OutputCount()) {
    (void)SetCachedOutputs(useCaches);
}

Status CImgProcCached::Prepare() {
    if (CachedOutputs()) return Error::CachesNotBuilt;
    return CImgProc::Prepare();
}

Status CImgProcCached::SeekLine(int32_t y) {
    // A failing cache returns early, so the stage's own line stays put.
    if (CachedOutputs())
        for (CCashBuffer *cache : caches_)
            if (cache != nullptr)
                if (const Status status = cache->SeekLine(y); !status.ok()) return status;
    return SetCurrentLine(y);
}

Status CImgProcCached::NextLine() {
    if (CachedOutputs())
        for (CCashBuffer *cache : caches_)
            if (cache != nullptr)
                if (const Status status = cache->NextLine(); !status.ok()) return status;
    return AdvanceLines();
}

} // namespace kv::img::core
