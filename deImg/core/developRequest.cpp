#include "core/developRequest.h"

#include "core/devInfoRecord.h"
#include "core/developContext.h"
#include "core/paramRecord.h"
#include "support/cpuFeatures.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace kv::img::core {

namespace {

constexpr int32_t kFullScale = 4096;
constexpr int32_t kLastMode = 8;
constexpr int32_t kRegionMode = 2;
constexpr uint32_t kMarginColumns = 4;

bool isWbOnly(int32_t mode) { return mode == DEIMG_MODE_WB_ONLY || mode == DEIMG_MODE_WB_COEFS; }
bool isThumbnailMode(int32_t mode) { return mode == 1 || mode == 3; }

// Progress for a stream that asks for steps and can take them.
Status reportProgress(kvlStream *progress, uint16_t percent) {
    if (progress == nullptr || progress->progressMode != KVL_PROGRESS_STEPS ||
        progress->Progress == nullptr)
        return {};
    int32_t err = 0;
    progress->Progress(progress->context, percent, &err);
    return Status::passOn(err);
}

// The request's checks of the region. At full scale the bounds are image
// pixels; at any other scale a region the develop applies (left below right
// and top below bottom) is in output pixels of the scaled crop rectangle and
// must lie inside it as well.
bool regionFits(const RawInfoBlock &info, const EngineRegion &region, int32_t scale) {
    const uint32_t width = info.savedImage.width, height = info.savedImage.height;
    const auto left = static_cast<uint32_t>(region.left);
    const auto right = static_cast<uint32_t>(region.right);
    const auto top = static_cast<uint32_t>(region.top);
    const auto bottom = static_cast<uint32_t>(region.bottom);
    if (width == 0 || height == 0) return false;
    if (left > right || top > bottom || right > width - 1 || bottom > height - 1) return false;
    if (scale == kFullScale || !(left < right && top < bottom)) return true;
    using namespace sensor;
    const SensorInfoRecord &s = info.savedSensor;
    const int64_t cropWidth = int64_t{s[CropRight]} - s[CropLeft] + 1;
    const int64_t cropHeight = int64_t{s[CropBottom]} - s[CropTop] + 1;
    return int64_t{right} < cropWidth * scale / kFullScale &&
           int64_t{bottom} < cropHeight * scale / kFullScale;
}

// A request without parameters: the file's own develop parameters
// (property record 71, in the engine's develop-information record), when it
// has them, replace the used bytes of the block that the record's slot
// keeps (the first 400 for the JE engines). The parse's status is not used:
// without the record the caller's block stays as it is.
Status takeFileParams(CEngineRawObject &object, EngineDevParams &params) {
    const DevInfoLayout &layout = object.camParams().sizes().devInfo;
    // An engine whose record keeps no slot for them has nothing to take:
    // the file is not read at all.
    if (layout.slot(PROP_DEVELOP_PARAMS) == nullptr) return {};
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[layout.recordSize]);
    if (!bytes) return Error::NoMemory;
    kvlStream *sink = makeDevInfoSink(layout, bytes.get());
    if (sink == nullptr) return Error::Internal;
    (void)KVParseThumbnailFileStreamEx2(object.source, 0, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, sink, sink, sink, nullptr);
    (void)disposeDevInfoSink(sink);
    const DevInfoView record(layout, bytes.get());
    if (record.storedLength(PROP_DEVELOP_PARAMS) == 0 ||
        !object.stages->TakesFileParams(record.payload(PROP_DEVELOP_PARAMS)))
        return {};
    params.head0 = 0;
    params.valid = 1;
    params.head4 = 0;
    const ByteView payload = record.payload(PROP_DEVELOP_PARAMS);
    const uint32_t usedBlock = object.usedDevelopRecord() - offsetof(EngineDevParams, block);
    (void)payload.copyTo(0, &params.block, std::min(usedBlock, payload.size()));
    return {};
}

// The phases before the pipeline run, over the driver's own region, into
// the develop's context: the working copy, resolution, progress 3,
// preparation, the white balance for the caller, progress 5. *stop is set
// for the modes that end after the white balance.
Status preparePhases(CEngineRawObject &object, DevelopContext &develop, int32_t mode,
                     const EngineRegion &region, EngineDevParams &params, EngineDevParams &working,
                     kvlStream *progress, bool *stop) {
    std::memcpy(&working, &params, object.usedDevelopRecord());
    if (Status s = object.BeginDevelop(develop, mode, working, region); !s.ok()) return s;
    if (!isWbOnly(mode))
        if (Status s = reportProgress(progress, 3); !s.ok()) return s;
    if (Status s = object.PrepareDevelop(develop, working.block); !s.ok()) return s;
    if (clickWbOf(params.block).valid == 0 || mode == DEIMG_MODE_WB_COEFS)
        setClickWb(params.block, clickWbOf(working.block));
    if (isWbOnly(mode)) {
        *stop = true;
        return {};
    }
    return reportProgress(progress, 5);
}

// The margin-crop path's columns: the region developed up to four columns
// wider on each side where the image allows; rows are not extended.
struct MarginCrop {
    MarginCrop(const EngineRegion &region, uint32_t imageWidth) : wide(region) {
        const auto left = static_cast<uint32_t>(region.left);
        const auto right = static_cast<uint32_t>(region.right);
        leftMargin = left >= kMarginColumns ? kMarginColumns : 0;
        wide.left = static_cast<int32_t>(left - leftMargin);
        const uint64_t widened = uint64_t{right} + kMarginColumns;
        wide.right = static_cast<int32_t>(widened <= imageWidth - 1 ? widened : imageWidth - 1);
        developedWidth = uint64_t(uint32_t(wide.right)) - uint32_t(wide.left) + 1;
        regionWidth = uint64_t{right} - left + 1;
        rows = uint64_t(uint32_t(region.bottom)) - uint32_t(region.top) + 1;
    }
    EngineRegion wide;
    uint32_t leftMargin;
    uint64_t developedWidth, regionWidth, rows;
};

// Develops the widened region into memory and writes only the region's own
// columns, one Write of a row each, to the caller's stream.
Status developAndCut(CEngineRawObject &object, DevelopContext &develop, const MarginCrop &crop,
                     const PipelineRequest &request) {
    const uint64_t capacity = crop.rows * crop.developedWidth * 6;
    if (capacity > kvlGrowStreamLimit) return Error::NoMemory;
    kvlStream *memory = kvlCreateGrowStream(static_cast<uint32_t>(capacity), 1, nullptr, nullptr);
    if (memory == nullptr) return Error::NoMemory;
    PipelineRequest intoMemory = request;
    intoMemory.output = memory;
    if (Status s = object.stages->BuildPipeline(object, develop, intoMemory); !s.ok()) {
        kvlDisposeMemStream(memory, 1);
        return s;
    }
    kvlStream *output = request.output;
    int32_t err = 0;
    kvlStreamOpen(output, 3, &err);
    if (err != 0) {
        kvlDisposeMemStream(memory, 1);
        return Status::passOn(err);
    }
    // The block holds at least its initial capacity (rows x developed width
    // x 6 bytes), and every row cut lies within its first half.
    const auto *data = static_cast<const uint8_t *>(kvlMemStreamData(memory));
    int32_t writeErr = 0;
    for (uint64_t row = 0; row < crop.rows && writeErr == 0; ++row) {
        auto length = static_cast<uint32_t>(crop.regionWidth * 3);
        output->Write(output->context, data + (row * crop.developedWidth + crop.leftMargin) * 3,
                      &length, &writeErr);
    }
    int32_t closeErr = 0;
    kvlStreamClose(output, &closeErr);
    kvlDisposeMemStream(memory, 1);
    return Status::passOn(writeErr != 0 ? writeErr : closeErr);
}

// The margin-crop path: a region of an 8-bit develop at full scale in
// mode 2 that is not the whole image.
bool takesMarginCrop(const RawInfoBlock &info, int32_t mode, const EngineRegion &region,
                     int32_t outputKind) {
    if (region.scale != kFullScale || mode != kRegionMode ||
        (outputKind & 0xFF) != DEIMG_OUTPUT_RGB8)
        return false;
    const uint64_t width = uint64_t(uint32_t(region.right)) - uint32_t(region.left) + 1;
    const uint64_t height = uint64_t(uint32_t(region.bottom)) - uint32_t(region.top) + 1;
    return width != info.savedImage.width || height != info.savedImage.height;
}

} // namespace

Status developDriver(CEngineRawObject &object, int32_t mode, const EngineRegion &region,
                     int32_t outputKind, EngineDevParams &params, kvlStream *output,
                     kvlStream *progress, int32_t progressEnd) {
    const bool marginCrop = takesMarginCrop(object.info, mode, region, outputKind);
    const MarginCrop crop(region, object.info.savedImage.width);
    const EngineRegion local = marginCrop ? crop.wide : region;
    EngineDevParams working{};
    // The develop's values, written by its phases and frozen by the run.
    const std::unique_ptr<DevelopContext> develop(new (std::nothrow) DevelopContext);
    if (!develop) return Error::NoMemory;
    develop->lanes = kvReadDevelopLanes(); // the lane set of every kernel of this develop
    bool stop = false;
    if (Status s = preparePhases(object, *develop, mode, local, params, working, progress, &stop);
        !s.ok() || stop)
        return s;
    const PipelineRequest request{outputKind, output, progress, progressEnd};
    if (marginCrop) return developAndCut(object, *develop, crop, request);
    return object.stages->BuildPipeline(object, *develop, request);
}

int32_t createRawObject(kvlStream *file, DEImgRawObject **out, DevelopStages &stages) {
    if (out == nullptr) return static_cast<int32_t>(Error::BadArgument);
    *out = nullptr;
    if (file == nullptr) return static_cast<int32_t>(Error::BadArgument);
    std::unique_ptr<CEngineRawObject> object = CEngineRawObject::Create(file, stages);
    if (!object) return static_cast<int32_t>(Error::NoMemory);
    const Status read = stages.ReadRawInfo(*object, file);
    if (!read.ok() && !stages.KeepsObjectOfFailedRead()) return read.number();
    *out = toHandle(object.release());
    return read.number();
}

int32_t unFocusRawObject(DEImgRawObject *handle) {
    CEngineRawObject *object = fromHandle(handle);
    if (object == nullptr) return static_cast<int32_t>(Error::BadArgument);
    object->ReleaseCaches();
    return 0;
}

int32_t replaceStreamOfRaw(DEImgRawObject *handle, kvlStream *file) {
    CEngineRawObject *object = fromHandle(handle);
    if (object == nullptr) return static_cast<int32_t>(Error::BadArgument);
    object->source = file;
    return 0;
}

int32_t disposeRawObject(DEImgRawObject *handle) {
    CEngineRawObject *object = fromHandle(handle);
    if (object == nullptr) return static_cast<int32_t>(Error::BadArgument);
    object->ReleaseCaches();
    delete object;
    return 0;
}

int32_t developRequest(DEImgRawObject *handle, int32_t mode, EngineRegion region,
                       int32_t outputKind, EngineDevParams *params, kvlStream *output) {
    constexpr auto bad = static_cast<int32_t>(Error::BadArgument);
    CEngineRawObject *object = fromHandle(handle);
    if (object == nullptr || params == nullptr) return bad;
    const RawInfoBlock &info = object->info;
    if (info.savedSensor[sensor::Width] == 0 || info.savedSensor[sensor::Height] == 0) return bad;

    // Clamps: a mode above 8 (as an unsigned number) is 8, the scale 1..4096.
    if (static_cast<uint32_t>(mode) > kLastMode) mode = kLastMode;
    int32_t scale = region.scale;
    scale = scale < 1 ? 1 : scale > kFullScale ? kFullScale : scale;
    region.scale = scale;
    if (!regionFits(info, region, scale)) return bad;
    const int32_t kind = outputKind & 0xFF;
    if (kind != DEIMG_OUTPUT_RGB8 && kind != DEIMG_OUTPUT_RGB16 && kind != DEIMG_OUTPUT_RGB8_WHOLE)
        return bad;
    // Every request at a reduced scale is a region develop; only modes 7 and
    // 8 at full scale write no rows and need no output stream.
    if (scale != kFullScale) mode = kRegionMode;
    if (output == nullptr && !isWbOnly(mode)) return bad;

    EngineDevParamBlock &block = params->block;
    const ClickWbBlock callerClick = clickWbOf(block);
    const bool callerClickValid = callerClick.valid != 0;

    setField(block, block::MedianSwitch, 1);
    setField(block, block::DevelopRecord, 0);
    setField(block, block::ReservedWord, 0);
    region.version = scale == kFullScale ? 0 : 1;
    if (object->thumbnail != 0) object->RestoreFullSizeGeometry();
    if (isThumbnailMode(mode)) object->thumbnail = 1;

    if (params->valid == 0)
        if (Status s = takeFileParams(*object, *params); !s.ok()) return s.number();

    object->developRunning = 1;
    Status result;
    ClickWbBlock click = clickWbOf(block);
    if (click.valid != 0) {
        // Coefficients that cannot be converted are refused, never used as
        // gains; a conversion without memory answers for the memory.
        const Status in =
            object->stages->ConvertClickWbCoefs(*object, click, ClickWbDirection::ToCamera);
        if (in.ok())
            setClickWb(block, click);
        else
            result = in == Error::NoMemory ? in : Status(Error::BadArgument);
    }
    if (result.ok()) {
        result = developDriver(*object, mode, region, outputKind, *params, output, output, 100);
        // The caller's coefficients back from the develop's gains: gains
        // that do not convert are left as they are, and the develop keeps
        // its answer; only a conversion without memory fails a develop that
        // did not fail.
        click = clickWbOf(block);
        const Status back =
            object->stages->ConvertClickWbCoefs(*object, click, ClickWbDirection::ToCaller);
        if (back.ok())
            setClickWb(block, click);
        else if (result.ok() && back == Error::NoMemory)
            result = back;
    }
    object->FreeThumbnailPlanes();
    if (callerClickValid) setClickWb(block, callerClick);
    object->developRunning = 0;
    return result.number();
}

} // namespace kv::img::core
