#include "JB1/jb1Develop.h"

#include "JB1/developPasses.h"
#include "JB1/sensorPlanes.h"
#include "JB1/streamPart.h"
#include "JB1/whiteBalance.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <memory>

namespace kv::img::jb1 {

namespace {

using older::Bounds;
namespace size_mode = older::size_mode;

constexpr uint32_t kFullScale = 4096;
constexpr uint8_t kCurvePointsKind = DEIMG_OUTPUT_JB1_CURVES;

// What a JB1 develop carries through the image part of the flow: the
// settings of its line pass and the host's thumbnail stream.
struct Jb1DevelopRecord {
    JB1DevelopSettings settings;
    kvlStream *thumbnail = nullptr;
};

// The thumbnail image from its stream: the image's bytes at its start. 96
// without a stream or for one that holds less than the image; each stream
// error as stored; 3 without memory.
Status readThumbnailStream(kvlStream *stream, StreamBytes &data) {
    if (stream == nullptr || stream->Read == nullptr || stream->Seek == nullptr ||
        stream->Tell == nullptr)
        return status::InvalidParameter;
    StreamPart part;
    return ReadStreamPart(
        stream,
        [](uint32_t size, StreamPart &chosen) {
            if (size < kThumbnailBytes) return status::InvalidParameter;
            chosen = {0, kThumbnailBytes};
            return status::Ok;
        },
        data, part);
}

// JB1's hooks of the older engines' shared code: the maker-note set is the
// object's block; the planes, their geometry (with its margins), the level
// rule, the line pass and the thumbnail are JB1's.
struct Jb1Hooks {
    using Block = JB1MakerNoteSet;
    using Params = Jb1DevelopRecord;
    using Geometry = Jb1PlaneGeometry;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;
    // Only the report after the level region is the flow's (5, its error
    // not acted on); the entry makes the first.
    static constexpr older::ProgressPoints kProgress{0, 5, 0};
    static constexpr bool kEarlyProgressEnds = false;
    static constexpr older::CancelPoint kCancelPoint = older::CancelPoint::BeforePlanes;

    static older::Status readBlock(kvlStream *source, Block &set) {
        return ReadJB1MakerNotes(source, set);
    }
    static older::Status decodePlane(kvlStream **out, kvlStream *source, Block &set) {
        return DecodeJB1SensorPlane(out, source, set);
    }
    // The level plane's geometry (its margins) comes again from the level.
    static older::Status reducePlane(kvlStream **out, kvlStream *full, const older::PlaneGeometry &,
                                     Block &set, uint32_t level) {
        Jb1PlaneGeometry geometry;
        uint32_t sensorWidth = 0, sensorHeight = 0;
        MakeJB1PlaneGeometry(set, level, size_mode::Full, geometry, sensorWidth, sensorHeight);
        return ReduceJB1Plane(out, full, geometry, sensorWidth, sensorHeight, level);
    }
    static older::Status makeGeometry(Block &set, uint32_t a, uint32_t sizeMode,
                                      Geometry *geometry) {
        uint32_t sensorWidth = 0, sensorHeight = 0;
        MakeJB1PlaneGeometry(set, a, sizeMode, *geometry, sensorWidth, sensorHeight);
        return older::status::Ok;
    }
    // A scale below 2048 develops at 1024, but exactly 512 at 512.
    static uint32_t levelOf(uint32_t sizeMode, uint32_t scale) {
        constexpr older::ScaleLevels kLevels{older::kHalfLevel, older::kQuarterLevel, 0};
        if (sizeMode == size_mode::Scaled && scale == older::kEighthLevel)
            return older::kEighthLevel;
        return older::levelOf(kLevels, sizeMode, scale);
    }
    static older::Status cropPlane(kvlStream **out, kvlStream *plane, Geometry &geometry,
                                   const Bounds &b) {
        return CropJB1Plane(out, plane, geometry, b.left, b.right, b.top, b.bottom);
    }
    // The chroma filter runs at full size only; the scaled modes develop
    // without the neutral tone.
    static void applySizeMode(Params &develop, uint32_t sizeMode, uint32_t level) {
        JB1DevelopSettings &settings = develop.settings;
        settings.chromaFilter = 1;
        if (sizeMode == size_mode::Scaled || sizeMode == size_mode::Quarter) {
            settings.neutralTone = 0;
            if (level < kFullScale) settings.chromaFilter = 0;
        }
    }
    static older::Status runPipeline(kvlStream *plane, const Geometry &geometry, Block &set,
                                     const Params &develop, int32_t kind, kvlStream *target,
                                     kvlStream *host) {
        return DevelopJB1Rows(plane, target, host, geometry, kind, develop.settings, set);
    }
    // The 168 x 112 thumbnail is developed from the thumbnail stream, not
    // from the sensor plane.
    static older::Status developThumbnail(Block &set, Geometry &geometry, Params &develop,
                                          kvlStream *host) {
        develop.settings.chromaFilter = 0;
        StreamBytes data;
        if (const Status err = readThumbnailStream(develop.thumbnail, data); err != status::Ok)
            return err;
        return DevelopJB1Thumbnail(reinterpret_cast<uint16_t *>(data.get()), kThumbnailBytes, host,
                                   geometry, kOutputRgb8, develop.settings, set);
    }
};

using Planes = older::PlaneSource<Jb1Hooks>;

// Opens the stream for reading and closes it again: the open's error, else
// the close's (reported only when `closeCounts`), else 0.
Status probe(kvlStream *stream, bool closeCounts) {
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return Status::passOn(err);
    kvlStreamClose(stream, &err);
    return closeCounts ? Status::passOn(err) : status::Ok;
}

} // namespace

Status CreateJB1RawObject(kvlStream *source, Jb1RawRecord **out) {
    return older::CreateOlderRawObject<Jb1Hooks>(source, out);
}

Status UnFocusJB1RawObject(Jb1RawRecord *record) {
    return older::UnFocusOlderRawObject<Jb1Hooks>(record);
}

Status DisposeJB1RawObject(Jb1RawRecord *record) {
    return older::DisposeOlderRawObject<Jb1Hooks>(record);
}

Status ReplaceStreamOfJB1Raw(Jb1RawRecord *record, kvlStream *source) {
    return older::ReplaceStreamOfOlderRaw<Jb1Hooks>(record, source);
}

Status DevelopJB1(Jb1RawRecord *record, kvlStream *thumbnail, uint32_t sizeMode,
                  uint32_t outputKind, EngineDevParamsJB1 *params, kvlStream *output,
                  const EngineRegionOld &region) {
    if (record == nullptr) return status::MissingPointer;
    if (record->size != Jb1Hooks::kRecordTag) return status::InvalidParameter;
    if (record->source == nullptr) return status::MissingPointer;
    (void)kvReadDevelopLanes(); // the lane set of every kernel of this develop
    // The file's stream, and the thumbnail stream when one is given (whose
    // close is not answered), must open.
    if (const Status probed = probe(record->source, true); !probed.ok()) return probed;
    if (thumbnail != nullptr) {
        if (const Status probed = probe(thumbnail, false); !probed.ok()) return probed;
    }

    const auto kind = uint8_t(outputKind & 0xFF);
    if (kind != kOutputRgb8 && kind != kOutputRgb16 && kind != kCurvePointsKind)
        return status::InvalidParameter;
    if (sizeMode != size_mode::Full && sizeMode != size_mode::Scaled &&
        sizeMode != size_mode::Quarter && sizeMode != size_mode::Thumbnail &&
        sizeMode != size_mode::WbOnly)
        return status::UnsupportedSizeMode;
    // 16-bit rows exist only at full size: the other image modes refuse
    // them rather than answer 8-bit rows as success.
    if (kind == kOutputRgb16 && sizeMode != size_mode::Full && sizeMode != size_mode::WbOnly)
        return status::InvalidParameter;
    if (kind != kCurvePointsKind && output == nullptr && sizeMode != size_mode::WbOnly)
        return status::MissingPointer;

    EngineDevParamsJB1 local{};
    EngineDevParamsJB1 &p = params != nullptr ? *params : local;
    (void)older::reportStep(output, 1); // its error is not acted on
    if (record->record == nullptr) {
        if (const older::Status read = older::readBlock<Jb1Hooks>(record->source, &record->record);
            !read.ok())
            return read;
    }

    JB1DevelopSettings settings{};
    CurvePointsBlock curvePoints{};
    const bool scaled = region.scale > 0 && region.scale < int16_t(kFullScale);
    Status result = SelectJB1DevelopSettings(*record->record, p, settings, curvePoints, scaled);
    if (result != status::Ok) return result;
    if (kind == kCurvePointsKind) {
        std::memcpy(p.curvePoints, curvePoints.data(), sizeof p.curvePoints);
        return status::Ok;
    }
    const Jb1PlaneSource whiteBalancePlanes{record->source, record->record, record->fullPlane};
    if ((result = SetUpJB1WhiteBalance(whiteBalancePlanes, settings, &p)) != status::Ok)
        return result;
    if (sizeMode == size_mode::WbOnly) return status::Ok;
    Jb1DevelopRecord develop{settings, thumbnail};
    older::DevelopScratch scratch;
    Planes planes(*record, scratch);
    return older::flow_detail::developImage<Jb1Hooks>(planes, scratch, sizeMode, kind, develop,
                                                      output, region, nullptr, 0);
}

} // namespace kv::img::jb1
