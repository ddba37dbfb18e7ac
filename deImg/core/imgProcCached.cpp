#include "core/imgProcCached.h"

namespace kv::img::core {

namespace {

constexpr int32_t kCachesNotBuilt = 1;

} // namespace

CImgProcCached::CImgProcCached(const char *name, int32_t kernelLines,
                               const SensorInfoRecord &geometry, int32_t sampleSize,
                               int32_t outputCount, uint16_t useCaches)
    : CImgProc(name, kernelLines, geometry, sampleSize, outputCount),
      cacheExtent_{geometry[sensor::CropLeft], geometry[sensor::CropRight],
                   geometry[sensor::CropTop], geometry[sensor::CropBottom]},
      cacheCount_(OutputCount()) {
    (void)SetCachedOutputs(useCaches);
}

int32_t CImgProcCached::Prepare() {
    if (CachedOutputs()) return kCachesNotBuilt;
    return CImgProc::Prepare();
}

int32_t CImgProcCached::SeekLine(int32_t y) {
    if (CachedOutputs())
        for (CCashBuffer *cache : caches_)
            if (cache != nullptr)
                if (const int32_t status = cache->SeekLine(y); status != stage::Ok) return status;
    return SetCurrentLine(y);
}

int32_t CImgProcCached::NextLine() {
    if (CachedOutputs())
        for (CCashBuffer *cache : caches_)
            if (cache != nullptr)
                if (const int32_t status = cache->NextLine(); status != stage::Ok) return status;
    return AdvanceLines();
}

} // namespace kv::img::core
