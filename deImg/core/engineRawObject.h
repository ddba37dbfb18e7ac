// The engine's object for one raw file: the handle the creation entry point
// hands out and the owner of every stage of a develop (whose per-develop
// values the develop's context is made from). It holds the file
// information, the camera-parameter holder, the cached planes, the develop
// parameters of the develop in progress and the small planes of a
// thumbnail develop.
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

// The brightness table of a develop: entries 0..4095 map 12-bit values
// through the exposure; the rest stay 0.
constexpr int32_t kBrightnessEntries = 4105;
constexpr int32_t kBrightnessUsed = 4096;

class CEngineRawObject {
public:
    // Null when the stages give no record sizes or the object or its
    // camera-parameter holder, of those sizes, cannot be allocated.
    static std::unique_ptr<CEngineRawObject> Create(kvlStream *source, DevelopStages &stages);
    virtual ~CEngineRawObject();
    CEngineRawObject(const CEngineRawObject &) = delete;
    CEngineRawObject &operator=(const CEngineRawObject &) = delete;

    // Resolves the working record, then takes the develop's mode, its resolved
    // block and its region.
    Status BeginDevelop(int32_t mode, EngineDevParams *working, EngineRegion *region);
    // The closing half of the develop bracket, run at every exit: the
    // working block and the region belong to the driver, which is leaving.
    void EndDevelop() {
        workingBlock = nullptr;
        region = nullptr;
    }
    // Once per develop: the thumbnail planes, the colour set-up, the pipeline
    // parameters.
    Status PrepareDevelop();
    // The white-balance set-up over the current geometry.
    Status SetupColor();
    // Frees the thumbnail planes and every cached plane, unless a develop is
    // running.
    void ReleaseCaches();
    void FreeThumbnailPlanes();
    // The thumbnail planes from the file's small RGB thumbnail: 0, 96 when the
    // thumbnail cannot be read, 3 when memory runs out.
    Status LoadThumbnailPlanes();
    // Zero-filled thumbnail planes of the thumbnail develop's size, for a
    // caller that fills them itself: 0, or 3 when memory runs out.
    Status AllocThumbnailPlanes();
    // After a thumbnail develop: the full-size geometry again and no
    // thumbnail state.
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

    // Flags of the develop request and its preparation.
    uint16_t prepared = 0;
    uint16_t thumbnail = 0; // the develop (or the last one) is a thumbnail develop
    uint16_t thumbnailWidth = 0, thumbnailHeight = 0;
    uint16_t marginCrop = 0;
    uint16_t reducedColumnSkip = 0;
    uint16_t developRunning = 0;

    // Per-develop values, copied into the develop's context.
    int32_t firstColumn = 0, lastColumn = 0;     // the processing column window
    int32_t brightness[kBrightnessEntries] = {}; // all 0 without exposure
    float exposureFactor = 0.0f;                 // 2^(exposure / 10), 0 without exposure
    int32_t mode = 0;
    EngineDevParamBlock *resolvedBlock = nullptr; // points at `resolved`
    EngineDevParamBlock *workingBlock = nullptr;  // the driver's working copy
    EngineDevParamBlock resolved{};               // the used bytes of the develop record
    EngineRegion *region = nullptr;               // the driver's copy
    int32_t colorTemperature = 0;                 // carried by the white balance
    PipelineParamBlock pipelineParams{};          // the nodes' parameters of the develop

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
