#include "JB1/jb1Develop.h"

#include "JB1/developPasses.h"
#include "JB1/jb1Status.h"
#include "JB1/sensorPlanes.h"
#include "JB1/streamPart.h"
#include "JB1/whiteBalance.h"
#include "older/developOutput.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <memory>

namespace kv::img::jb1 {

namespace {

using older::Bounds;
namespace size_mode = older::size_mode;

constexpr uint32_t kFullScale = 4096;
constexpr uint16_t kNoProgress = 1;
constexpr uint8_t kCurvePointsKind = DEIMG_OUTPUT_JB1_CURVES;

// The raw object's hooks of the older engines' shared code: the maker-note
// set is the object's block, the planes are JB1's.
struct Jb1Hooks {
    using Block = JB1MakerNoteSet;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;

    static older::Status readBlock(kvlStream *source, Block &set) {
        return older::Status::passOn(ReadJB1MakerNotes(source, set));
    }
    static older::Status decodePlane(kvlStream **out, kvlStream *source, Block &set) {
        return older::Status::passOn(DecodeJB1SensorPlane(out, source, set));
    }
    // The level plane's geometry (its margins) comes again from the level.
    static older::Status reducePlane(kvlStream **out, kvlStream *full, const older::PlaneGeometry &,
                                     Block &set, uint32_t level) {
        Jb1PlaneGeometry geometry;
        uint32_t sensorWidth = 0, sensorHeight = 0;
        MakeJB1PlaneGeometry(set, level, size_mode::Full, geometry, sensorWidth, sensorHeight);
        return older::Status::passOn(
            ReduceJB1Plane(out, full, geometry, sensorWidth, sensorHeight, level));
    }
};

using Planes = older::PlaneSource<Jb1Hooks>;

// Opens the stream for reading and closes it again: the open's error, else
// the close's (reported only when `closeCounts`), else 0.
int32_t probe(kvlStream *stream, bool closeCounts) {
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return err;
    kvlStreamClose(stream, &err);
    return closeCounts ? err : 0;
}

// An early progress report: its error is not acted on.
void reportEarly(kvlStream *output, int16_t percent) { (void)older::reportStep(output, percent); }

// The level a develop runs on: a scale below 2048 develops at 1024, but
// exactly 512 at 512.
uint32_t levelOf(uint32_t sizeMode, uint32_t scale) {
    constexpr older::ScaleLevels kLevels{older::kHalfLevel, older::kQuarterLevel, 0};
    if (sizeMode == size_mode::Scaled && scale == older::kEighthLevel) return older::kEighthLevel;
    return older::levelOf(kLevels, sizeMode, scale);
}

// The thumbnail image from its stream: the image's bytes at its start. 96
// without a stream or for one that holds less than the image; each stream
// error as stored; 3 without memory.
int32_t readThumbnailStream(kvlStream *stream, StreamBytes &data) {
    if (stream == nullptr || stream->Read == nullptr || stream->Seek == nullptr ||
        stream->Tell == nullptr)
        return INVALID_PARAMETER;
    StreamPart part;
    return ReadStreamPart(
        stream,
        [](uint32_t size, StreamPart &chosen) {
            if (size < kThumbnailBytes) return int32_t{INVALID_PARAMETER};
            chosen = {0, kThumbnailBytes};
            return status::Ok;
        },
        data, part);
}

// The image of the plane at the level: the region cut out, the line pass
// into the output or (for a scale between the levels) into memory, and the
// resize into the output.
int32_t developPlane(Jb1RawRecord &r, uint32_t sizeMode, int32_t kind, uint32_t level, float ratio,
                     Jb1PlaneGeometry &geometry, const Bounds &levelRegion, const Bounds &out,
                     JB1DevelopSettings &settings, kvlStream *output) {
    older::DevelopScratch scratch;
    Planes planes(r, scratch);
    kvlStream *plane = nullptr;
    int32_t result = planes.atLevel(sizeMode, level, geometry.plane, &plane);
    if (result != status::Ok) return result;
    if (!older::isWhole(levelRegion, geometry.plane)) {
        kvlStream *cropped = nullptr;
        if ((result = CropJB1Plane(&cropped, plane, geometry, levelRegion.left, levelRegion.right,
                                   levelRegion.top, levelRegion.bottom)) != status::Ok)
            return result;
        plane = scratch.keep(cropped);
    }
    if (sizeMode == size_mode::Scaled || sizeMode == size_mode::Quarter) {
        settings.neutralTone = 0;
        kind = kOutputRgb8;
        if (level < kFullScale) settings.chromaFilter = 0;
    }

    const bool resized = sizeMode == size_mode::Scaled && ratio != 1.0f;
    const uint32_t developedWidth = geometry.plane.cropWidth;
    const uint32_t developedHeight = geometry.plane.cropHeight;
    kvlStream *target = output;
    if (resized) {
        scratch.rgb =
            kvlCreateMemStream(developedWidth * developedHeight * 3, kNoProgress, nullptr);
        if (scratch.rgb == nullptr) return status::OutOfMemory;
        target = scratch.rgb;
    }
    if ((result = DevelopJB1Rows(plane, target, output, geometry, kind, settings, *r.record)) !=
        status::Ok)
        return result;
    if (!resized) return status::Ok;

    const uint32_t w = out.right - out.left + 1, h = out.bottom - out.top + 1;
    const StreamBytes resizedRows(static_cast<uint8_t *>(kvlAllocUninit(w * h * 3)));
    if (!resizedRows) return status::OutOfMemory;
    older::ResizeRgbBilinear(resizedRows.get(), w, h,
                             static_cast<const uint8_t *>(kvlMemStreamData(scratch.rgb)),
                             developedWidth, developedHeight, 1.0f / ratio);
    return older::WriteRows(output, resizedRows.get(), h, w * 3);
}

// Everything after the white balance: the scale and its geometry, the
// region, the level and its geometry, then the thumbnail or the plane's
// image, and the final report.
int32_t developImage(Jb1RawRecord &r, kvlStream *thumbnail, uint32_t sizeMode, int32_t kind,
                     JB1DevelopSettings &settings, kvlStream *output,
                     const EngineRegionOld &region) {
    const JB1MakerNoteSet &set = *r.record;
    uint32_t scale = region.scale < 1 || uint32_t(region.scale) > kFullScale
                         ? kFullScale
                         : uint32_t(region.scale);
    if (sizeMode == size_mode::Full) scale = kFullScale;
    if (sizeMode == size_mode::Quarter) scale = older::kQuarterLevel;
    if (sizeMode == size_mode::Thumbnail) scale = older::kEighthLevel;

    Jb1PlaneGeometry scaled;
    uint32_t sensorWidth = 0, sensorHeight = 0;
    MakeJB1PlaneGeometry(set, scale, sizeMode, scaled, sensorWidth, sensorHeight);
    if (scaled.plane.cropWidth == 0 || scaled.plane.cropHeight == 0) return INVALID_PARAMETER;
    // The region at the scale: the whole crop area for the thumbnail and
    // for a region not wholly inside it (or unordered). The output of a
    // resize is the caller's region limited to the scaled crop area.
    Bounds atScale{uint32_t(region.left), uint32_t(region.right), uint32_t(region.top),
                   uint32_t(region.bottom)};
    if (sizeMode == size_mode::Thumbnail || !older::inside(atScale, scaled.plane))
        atScale = older::wholeCrop(scaled.plane);
    const Bounds out = older::outputRegion(region, scaled.plane);

    const uint32_t level = levelOf(sizeMode, scale);
    Jb1PlaneGeometry geometry;
    MakeJB1PlaneGeometry(set, level, sizeMode, geometry, sensorWidth, sensorHeight);
    const float ratio = sizeMode == size_mode::Scaled ? float(scale) / float(level) : 1.0f;
    Bounds levelRegion = older::atLevel(atScale, ratio);
    if (sizeMode == size_mode::Thumbnail || older::isWhole(atScale, scaled.plane) ||
        !older::inside(levelRegion, geometry.plane))
        levelRegion = older::wholeCrop(geometry.plane);
    reportEarly(output, 5);

    settings.chromaFilter = 1;
    int32_t result = status::Ok;
    if (sizeMode == size_mode::Thumbnail) {
        settings.chromaFilter = 0;
        StreamBytes data;
        if ((result = readThumbnailStream(thumbnail, data)) != status::Ok) return result;
        result = DevelopJB1Thumbnail(reinterpret_cast<uint16_t *>(data.get()), kThumbnailBytes,
                                     output, geometry, kOutputRgb8, settings, set);
    } else {
        result = developPlane(r, sizeMode, kind, level, ratio, geometry, levelRegion, out, settings,
                              output);
    }
    if (result != status::Ok) return result;
    int32_t err = 0;
    if (output->Progress != nullptr && output->progressMode != kNoProgress)
        kvlStreamProgress(output, 100, &err);
    return err;
}

} // namespace

int32_t CreateJB1RawObject(kvlStream *source, Jb1RawRecord **out) {
    return older::CreateOlderRawObject<Jb1Hooks>(source, out);
}

int32_t UnFocusJB1RawObject(Jb1RawRecord *record) {
    return older::UnFocusOlderRawObject<Jb1Hooks>(record);
}

int32_t DisposeJB1RawObject(Jb1RawRecord *record) {
    return older::DisposeOlderRawObject<Jb1Hooks>(record);
}

int32_t ReplaceStreamOfJB1Raw(Jb1RawRecord *record, kvlStream *source) {
    return older::ReplaceStreamOfOlderRaw<Jb1Hooks>(record, source);
}

int32_t DevelopJB1(Jb1RawRecord *record, kvlStream *thumbnail, uint32_t sizeMode,
                   uint32_t outputKind, EngineDevParamsJB1 *params, kvlStream *output,
                   const EngineRegionOld &region) {
    if (record == nullptr) return INVALID_POINTER;
    if (record->size != Jb1Hooks::kRecordTag) return INVALID_PARAMETER;
    if (record->source == nullptr) return INVALID_POINTER;
    // The file's stream, and the thumbnail stream when one is given (whose
    // close is not answered), must open.
    if (const int32_t probed = probe(record->source, true); probed != 0) return probed;
    if (thumbnail != nullptr) {
        if (const int32_t probed = probe(thumbnail, false); probed != 0) return probed;
    }

    const auto kind = uint8_t(outputKind & 0xFF);
    if (kind != kOutputRgb8 && kind != kOutputRgb16 && kind != kCurvePointsKind)
        return INVALID_PARAMETER;
    if (sizeMode != size_mode::Full && sizeMode != size_mode::Scaled &&
        sizeMode != size_mode::Quarter && sizeMode != size_mode::Thumbnail &&
        sizeMode != size_mode::WbOnly)
        return NOT_SUPPORTED;
    // 16-bit rows exist only at full size: the other image modes refuse
    // them rather than answer 8-bit rows as success.
    if (kind == kOutputRgb16 && sizeMode != size_mode::Full && sizeMode != size_mode::WbOnly)
        return INVALID_PARAMETER;
    if (kind != kCurvePointsKind && output == nullptr && sizeMode != size_mode::WbOnly)
        return INVALID_POINTER;

    EngineDevParamsJB1 local{};
    EngineDevParamsJB1 &p = params != nullptr ? *params : local;
    reportEarly(output, 1);
    if (record->record == nullptr) {
        if (const older::Status read = older::readBlock<Jb1Hooks>(record->source, &record->record);
            !read.ok())
            return read;
    }

    JB1DevelopSettings settings{};
    CurvePointsBlock curvePoints{};
    const bool scaled = region.scale > 0 && region.scale < int16_t(kFullScale);
    int32_t result = SelectJB1DevelopSettings(*record->record, p, settings, curvePoints, scaled);
    if (result != status::Ok) return result;
    if (kind == kCurvePointsKind) {
        std::memcpy(p.curvePoints, curvePoints.data(), sizeof p.curvePoints);
        return status::Ok;
    }
    const Jb1PlaneSource whiteBalancePlanes{record->source, record->record, record->fullPlane};
    if ((result = SetUpJB1WhiteBalance(whiteBalancePlanes, settings, &p)) != status::Ok)
        return result;
    if (sizeMode == size_mode::WbOnly) return status::Ok;
    return developImage(*record, thumbnail, sizeMode, kind, settings, output, region);
}

} // namespace kv::img::jb1
