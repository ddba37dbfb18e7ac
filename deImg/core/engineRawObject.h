// The engine's object for one raw file: the handle the creation entry point
// hands out and the owner of what outlives a develop: the file information,
// the camera-parameter holder, the cached planes (which a develop may fill),
// the small planes of a thumbnail develop and whether its geometry is the
// thumbnail's. A develop's own values live in its context
// (core/developContext.h), which the develop's phases write.
#ifndef KV_IMG_CORE_ENGINE_RAW_OBJECT_H
#define KV_IMG_CORE_ENGINE_RAW_OBJECT_H

#include "core/camParamHolder.h"
#include "core/cashHolder.h"
#include "core/developStages.h"
#include "core/rawInfo.h"
#include "deImg.h"
#include "records/engineStatus.h"

#include <memory>

namespace kv::img::core {

// The thumbnail develop's planes: 160 x 107 samples of each component.
constexpr uint16_t kThumbnailWidth = 160;
constexpr uint16_t kThumbnailHeight = 107;
constexpr uint32_t kThumbnailSamples = uint32_t{kThumbnailWidth} * kThumbnailHeight;

class DevelopContext;

class CEngineRawObject {
public:
    // Null when the stages give no record sizes or the object or its
    // camera-parameter holder, of those sizes, cannot be allocated.
    static std::unique_ptr<CEngineRawObject> Create(kvlStream *source, DevelopStages &stages);
    virtual ~CEngineRawObject();
    CEngineRawObject(const CEngineRawObject &) = delete;
    CEngineRawObject &operator=(const CEngineRawObject &) = delete;

    // Resolves the working record, then writes the develop's mode, whether
    // it is a thumbnail develop, its resolved block and its region into the
    // develop's context.
    Status BeginDevelop(DevelopContext &develop, int32_t mode, EngineDevParams &working,
                        const EngineRegion &region);
    // Once per develop, into its context: the thumbnail planes, the colour
    // set-up, the pipeline parameters. `working` is the block of the
    // driver's working copy, which receives the gains as the request hands
    // them back.
    Status PrepareDevelop(DevelopContext &develop, EngineDevParamBlock &working);
    // The white-balance set-up over the current geometry.
    Status SetupColor(DevelopContext &develop, EngineDevParamBlock &working);
    // Frees the thumbnail planes and every cached plane, unless a develop is
    // running.
    void ReleaseCaches();
    void FreeThumbnailPlanes();
    // The thumbnail planes from the file's small RGB thumbnail: 0, 96 when the
    // thumbnail cannot be read, 3 when memory runs out.
    Status LoadThumbnailPlanes();
    // Zero-filled thumbnail planes (kThumbnailWidth x kThumbnailHeight), for
    // a caller that fills them itself: 0, or 3 when memory runs out.
    Status AllocThumbnailPlanes();
    // After a thumbnail develop: the full-size geometry again.
    void RestoreFullSizeGeometry();

    CCamParamHolder &camParams() { return *camParams_; }
    // The bytes of the develop record (head included) the develop works on:
    // the driver's working copy and, less the head, the resolved block.
    uint32_t usedDevelopRecord() const { return camParams_->sizes().usedDevelopRecord; }
    const int32_t *thumbnailPlane(int k) const { return thumbnailPlanes[k]; }
    // The planes for the stages that scale them in place.
    int32_t *thumbnailPlane(int k) { return thumbnailPlanes[k]; }

    // File information and stream.
    RawInfoBlock info;
    kvlStream *source = nullptr; // not owned
    DevelopStages *stages;       // the phases the develop drives

    // The current geometry is the thumbnail's: set by a thumbnail request,
    // undone by the next request.
    uint16_t thumbnail = 0;
    // A develop request is running: the caches stay.
    uint16_t developRunning = 0;

    CCashHolder cash;

private:
    CEngineRawObject(kvlStream *source, DevelopStages &stages);

    std::unique_ptr<CCamParamHolder> camParams_;
    int32_t *thumbnailPlanes[3] = {};
};

// The object behind an engine handle and back.
inline CEngineRawObject *fromHandle(DEImgRawObject *handle) {
    return reinterpret_cast<CEngineRawObject *>(handle);
}
inline DEImgRawObject *toHandle(CEngineRawObject *object) {
    return reinterpret_cast<DEImgRawObject *>(object);
}

} // namespace kv::img::core

#endif
