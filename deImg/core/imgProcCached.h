// The stage whose outputs can live in whole-plane caches instead of line
// rings: the caches belong to the engine object's cache holder, the stage
// only moves their current lines along with its own. A subclass with cached
// outputs builds (or finds) its caches in its own Prepare.
#ifndef KV_IMG_CORE_IMG_PROC_CACHED_H
#define KV_IMG_CORE_IMG_PROC_CACHED_H

#include "core/cashBuffer.h"
#include "core/imgProc.h"

namespace kv::img::core {

class CImgProcCached : public CImgProc {
public:
    // The cache extent is the geometry's crop rectangle; useCaches non-zero
    // gives the stage cached outputs (and no rings).
    CImgProcCached(const char *name, int32_t kernelLines, const SensorInfoRecord &geometry,
                   int32_t sampleSize, int32_t outputCount, uint16_t useCaches);

    // With cached outputs a subclass must build its caches here: this one
    // answers 1 (which ends the start) and does nothing. Otherwise the rings
    // are prepared.
    Status Prepare() override;

    const PlaneExtent &CacheExtent() const { return cacheExtent_; }
    CCashBuffer *Cache(int32_t k) const { return k >= 0 && k < kMaxOutputs ? caches_[k] : nullptr; }
    int32_t CacheCount() const { return cacheCount_; }

protected:
    // With cached outputs every existing cache moves to the line (or on by
    // one) first; the first non-zero status is answered.
    Status SeekLine(int32_t y) override;
    Status NextLine() override;

    void SetCache(int32_t k, CCashBuffer *cache) {
        if (k >= 0 && k < kMaxOutputs) caches_[k] = cache;
    }

private:
    PlaneExtent cacheExtent_;
    CCashBuffer *caches_[kMaxOutputs] = {}; // not owned
    int32_t cacheCount_;
};

} // namespace kv::img::core

#endif
