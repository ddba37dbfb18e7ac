/*
 * Carries one raw file's object through its develops. BeginDevelop resolves the parameters and
 * fills the develop's context; PrepareDevelop then loads the small planes of a thumbnail develop,
 * sets up the colour and builds the pipeline parameters, in that order. The phases that differ
 * between engines go through the DevelopStages given at creation. A thumbnail develop overwrites
 * the geometry held in info, and RestoreFullSizeGeometry puts the saved copy back, so the flag and
 * the geometry have to change together. Planes and cash outlast a develop and go with
 * ReleaseCaches or the object.
 */
#include "core/engineRawObject.h"

#include "core/developContext.h"
#include "core/paramRecord.h"
#include "core/thumbnailResize.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "tqParse.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace kv::img::core {

namespace {

// The click white balance without coefficients from the caller.
constexpr int32_t kClickWbMode = -1;

// A growable memory stream, disposed of with its data when it goes.
struct MemStream {
    explicit MemStream(uint32_t capacity)
        : stream(kvlCreateGrowStream(capacity, 1, nullptr, nullptr)) {}
    ~MemStream() { kvlDisposeMemStream(stream, 1); }
    // A copy would dispose of the same stream a second time.
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;
    kvlStream *stream;
};

} // namespace

Status DevelopStages::ReadRawInfo(CEngineRawObject &object, kvlStream *file) {
    return object.camParams().ReadRawInfo(file);
}

// Leaves camParams_ empty, and camParams() dereferences it without a test, so an object is usable
// only once Create has filled it.
CEngineRawObject::CEngineRawObject(kvlStream *file, DevelopStages &developStages)
    : source(file), stages(&developStages) {}

std::unique_ptr<CEngineRawObject> CEngineRawObject::Create(kvlStream *source,
                                                           DevelopStages &stages) {
    const EngineRecordSizes *sizes = stages.RecordSizes();
    if (sizes == nullptr) return nullptr;
    std::unique_ptr<CEngineRawObject> object(new (std::nothrow) CEngineRawObject(source, stages));
    if (!object) return nullptr;
    // The holder is given the address of the object's own info, so the object has to stay where it
    // was allocated for as long as the holder lives.
    object->camParams_ = CCamParamHolder::Create(&object->info, *sizes, stages.CamParamLayout());
    if (!object->camParams_) return nullptr;
    object->cash.info = &object->info;
    return object;
}

// Does not look at developRunning as ReleaseCaches does, so no develop may still be using the
// planes. The source stream is left open, as the object does not own it.
CEngineRawObject::~CEngineRawObject() {
    FreeThumbnailPlanes();
    cash.Release();
}

Status CEngineRawObject::BeginDevelop(DevelopContext &develop, int32_t mode,
                                      EngineDevParams &working, const EngineRegion &region) {
    // A failure is kept and returned at the end: the context is filled either way, so the caller
    // finds mode, region and block set even with a bad status.
    const Status resolvedStatus = stages->ResolveParams(*this, working);
    develop.mode = mode;
    develop.thumbnail = thumbnail != 0;
    // The record's size counts the head in front of the block, which the resolved block lacks:
    // with a head of 8 bytes, a record of 1000 gives 992. A size below the head would wrap round.
    develop.TakeResolved(working.block, usedDevelopRecord() - offsetof(EngineDevParams, block));
    develop.TakeRegion(region);
    return resolvedStatus;
}

Status CEngineRawObject::PrepareDevelop(DevelopContext &develop, EngineDevParamBlock &working) {
    // The context learns the small size only after the planes have loaded, so a failed load leaves
    // its width and height alone.
    if (develop.thumbnail) {
        if (Status s = LoadThumbnailPlanes(); !s.ok()) return s;
        develop.thumbnailWidth = kThumbnailWidth;
        develop.thumbnailHeight = kThumbnailHeight;
    }
    if (Status s = SetupColor(develop, working); !s.ok()) return s;
    return stages->BuildPipelineParams(*this, develop);
}

Status CEngineRawObject::SetupColor(DevelopContext &develop, EngineDevParamBlock &working) {
    using namespace sensor;
    if (develop.thumbnail) {
        // The full-size values are not saved here: savedImage and savedSensor must hold them
        // already, or RestoreFullSizeGeometry has nothing right to return to.
        info.image.width = kThumbnailWidth;
        info.image.height = kThumbnailHeight;
        SensorInfoRecord &s = info.sensor;
        s[Width] = kThumbnailWidth;
        s[Height] = kThumbnailHeight;
        s[CropLeft] = 0;
        s[CropTop] = 0;
        // The crop edges are inclusive, so the whole 160 x 107 plane is 0..159 by 0..106.
        s[CropRight] = static_cast<uint16_t>(kThumbnailWidth - 1);
        s[CropBottom] = static_cast<uint16_t>(kThumbnailHeight - 1);
        for (int k = 9; k <= 16; ++k) s[k] = 0;
    }
    // Taken after the thumbnail's values are in place, so the white balance works over the same
    // geometry as the develop.
    const PlaneGeometry geometry = sensorInfoToPlaneGeometry(info.sensor);
    // Stays null unless the click white balance has to be measured, so CalcWhiteBalance gets a
    // plane only in that case and the raw load is spared otherwise.
    kvlStream *plane = nullptr;
    const EngineDevParamBlock &resolved = develop.Resolved();
    if (clickWbOf(resolved).valid == 0 && fieldOf(resolved, block::WbMode) == kClickWbMode)
        if (Status s = stages->LoadRawPlane(*this, &plane); !s.ok()) return s;
    // The same map for every colour-filter pattern code: the decoder has put
    // the black levels in the pattern's order already.
    static constexpr CfaColorMap kColorMap = {1, 0, 3, 2};
    return stages->CalcWhiteBalance(*this, develop, working, plane, geometry, kColorMap);
}

void CEngineRawObject::ReleaseCaches() {
    // The call is dropped, not put off: the caches stay until someone calls again after the
    // develop.
    if (developRunning != 0) return;
    FreeThumbnailPlanes();
    cash.Release();
}

void CEngineRawObject::FreeThumbnailPlanes() {
    for (int32_t *&plane : thumbnailPlanes) {
        (void)kvlFree(plane);
        // Null keeps a later call, such as the destructor's after ReleaseCaches, from freeing the
        // block twice, and tells LoadThumbnailPlanes to allocate.
        plane = nullptr;
    }
}

Status CEngineRawObject::AllocThumbnailPlanes() {
    FreeThumbnailPlanes();
    for (int32_t *&plane : thumbnailPlanes) {
        plane = static_cast<int32_t *>(kvlAlloc(kThumbnailSamples * sizeof(int32_t)));
        if (plane == nullptr) {
            // Gives back the planes already made, so a failure leaves none of the three.
            FreeThumbnailPlanes();
            return Error::NoMemory;
        }
    }
    return {};
}

// Clears the flag that BeginDevelop copies into the next context. The small planes stay allocated,
// and a later thumbnail develop refills them.
void CEngineRawObject::RestoreFullSizeGeometry() {
    info.image = info.savedImage;
    info.sensor = info.savedSensor;
    thumbnail = 0;
}

namespace {

// The parser's failure to read the thumbnail: no memory where it found
// none, else an unusable file.
Status thumbnailReadFailure(kvlResult parsed) {
    return parsed == KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED) ? Error::NoMemory
                                                                            : Error::BadArgument;
}

} // namespace

Status CEngineRawObject::LoadThumbnailPlanes() {
    uint16_t width = 0, height = 0;
    // The parser is called twice: without a stream for the size alone, then with one made large
    // enough for the samples.
    if (const kvlResult parsed =
            kvParseGetTWAINThumbnailDataFromTiffRAW(source, &width, &height, nullptr);
        parsed != 0)
        return thumbnailReadFailure(parsed);
    if (width == 0 || height == 0) return Error::BadArgument;
    // At most 65535 x 65535 x 3 bytes: formed in 64 bits, refused beyond what
    // a memory stream holds.
    const uint64_t bytes = uint64_t{width} * height * 3;
    if (bytes + 1024 > kvlGrowStreamLimit) return Error::BadArgument;

    // Declared outside the block so that it outlives the stream, which is disposed of before the
    // resize allocates more.
    std::unique_ptr<uint16_t[]> wide;
    {
        MemStream pixels(static_cast<uint32_t>(bytes + 1024));
        if (pixels.stream == nullptr) return Error::NoMemory;
        if (const kvlResult parsed =
                kvParseGetTWAINThumbnailDataFromTiffRAW(source, nullptr, nullptr, pixels.stream);
            parsed != 0)
            return thumbnailReadFailure(parsed);
        // Samples through the inverse tone table; without it every sample is 0.
        int16_t table[256] = {};
        if (const uint16_t *inverse = camParams_->GetInverseToneTable())
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<int16_t>(kvParseSigned16(inverse[i]));
        // One 16-bit element for each byte sample, so this takes twice `bytes` in memory.
        wide.reset(new (std::nothrow) uint16_t[bytes]());
        if (!wide) return Error::NoMemory;
        // The stream's block holds at least its initial capacity, so every
        // sample lies inside it; bytes the strip did not have read as 0.
        const auto *rgb = static_cast<const uint8_t *>(kvlMemStreamData(pixels.stream));
        for (uint64_t i = 0; i < bytes; ++i) {
            const int16_t v = table[rgb[i]];
            // Table entries from 32768 up were read as negative and end as 0: 40000 reads as
            // -25536.
            wide[i] = v < 0 ? 0 : static_cast<uint16_t>(v);
        }
    }

    std::unique_ptr<uint16_t[]> small(new (std::nothrow) uint16_t[kThumbnailSamples * 3]());
    if (!small) return Error::NoMemory;
    resizeRgb16Bilinear(small.get(), kThumbnailWidth, kThumbnailHeight, wide.get(), width, height);
    wide.reset();

    // Planes left from an earlier develop are used again; if one that is missing cannot be made,
    // all three go.
    for (int32_t *&plane : thumbnailPlanes) {
        if (plane == nullptr)
            plane = static_cast<int32_t *>(kvlAlloc(kThumbnailSamples * sizeof(int32_t)));
        if (plane == nullptr) {
            FreeThumbnailPlanes();
            return Error::NoMemory;
        }
    }
    // Splits the interleaved samples into one plane per component. A sample of 4095 gives 32760,
    // while 4096 gives 32768, which reads as -32768 and becomes 0.
    for (uint32_t i = 0; i < kThumbnailSamples; ++i)
        for (int k = 0; k < 3; ++k) {
            // The sample times 8 read as an i16; a negative reading becomes 0.
            const int32_t v = kvParseSigned16(kvParseLow16(uint32_t{small[i * 3 + k]} << 3));
            thumbnailPlanes[k][i] = v < 0 ? 0 : v;
        }
    return {};
}

} // namespace kv::img::core
