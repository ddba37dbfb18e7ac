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
namespace hook = older::optional_hook;

constexpr uint32_t kFullScale = 4096;
constexpr uint8_t kCurvePointsKind = DEIMG_OUTPUT_JB1_CURVES;

// What a JB1 develop carries: the caller's record as it came (into whose
// gains the white balance reports), the settings of its line pass with the
// default curve points, the host's thumbnail stream, and whether it
// develops at a scale below full size.
struct Jb1DevelopRecord {
    EngineDevParamsJB1 record;
    JB1DevelopSettings settings{};
    CurvePointsBlock curvePoints{};
    kvlStream *thumbnail = nullptr;
    bool scaled = false;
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

// Opens the stream for reading and closes it again: the open's error, else
// the close's (reported only when `closeCounts`), else 0.
Status probe(kvlStream *stream, bool closeCounts) {
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return Status::passOn(err);
    kvlStreamClose(stream, &err);
    return closeCounts ? Status::passOn(err) : status::Ok;
}

// JB1's hooks of the older engines' develop flow: the maker-note set is the
// object's block; both streams are opened before the request is looked at
// further; output kind 100 answers the default curve points; the settings
// come from the maker note and the host's record, the white balance is
// JB1's, and the planes, their geometry (with its margins), the level rule,
// the line pass and the thumbnail are JB1's.
struct Jb1Hooks {
    using Block = JB1MakerNoteSet;
    using Params = EngineDevParamsJB1;
    using Develop = Jb1DevelopRecord;
    using Geometry = Jb1PlaneGeometry;
    static constexpr uint32_t kRecordTag = older::kRawRecordTag;
    // 1 at the start and 5 after the level region, their errors not acted
    // on.
    static constexpr older::ProgressPoints kProgress{1, 5, 0};
    static constexpr bool kEarlyProgressEnds = false;
    static constexpr older::CancelPoint kCancelPoint = older::CancelPoint::BeforePlanes;
    static constexpr uint8_t kRecordKind = kCurvePointsKind;
    static constexpr uint32_t kOptionalHooks =
        hook::Geometry | hook::LevelRule | hook::LevelSizeMode | hook::Thumbnail |
        hook::EarlyProgress | hook::OpenStreams | hook::DevelopRecord | hook::RecordKind;

    // The file's stream, and the thumbnail stream when one is given (whose
    // close is not answered), must open.
    static Status openStreams(const older::RawRecordOf<Block> &record,
                              const older::DevelopRequest &request) {
        if (const Status probed = probe(record.source, true); !probed.ok()) return probed;
        return request.thumbnail != nullptr ? probe(request.thumbnail, false) : status::Ok;
    }
    static older::Status readBlock(kvlStream *source, Block &set) {
        return ReadJB1MakerNotes(source, set);
    }
    // The host's record is read as it comes: its valid flags choose the
    // settings' layers.
    static void prepareCallerRecord(Params &) {}
    static Develop developRecord(const Params &caller, const older::DevelopRequest &request) {
        const int16_t scale = request.region.scale;
        return {caller, {}, {}, request.thumbnail, scale > 0 && scale < int16_t(kFullScale)};
    }
    static older::Status resolveCopy(const Block &set, Develop &develop) {
        return SelectJB1DevelopSettings(set, develop.record, develop.settings, develop.curvePoints,
                                        develop.scaled);
    }
    static void answerRecordKind(Params &caller, const Develop &develop) {
        std::memcpy(caller.curvePoints, develop.curvePoints.data(), sizeof caller.curvePoints);
    }
    static older::Status setWhiteBalance(older::PlaneSource<Jb1Hooks> &planes, Develop &develop) {
        const Jb1RawRecord &r = planes.record();
        const Jb1PlaneSource source{r.source, r.record, r.fullPlane};
        return SetUpJB1WhiteBalance(source, develop.settings, &develop.record);
    }
    // The gains the white balance reported.
    static void writeBack(Params &caller, const Develop &develop) {
        std::memcpy(caller.gains, develop.record.gains, sizeof caller.gains);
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
    static void applySizeMode(Develop &develop, uint32_t sizeMode, uint32_t level) {
        JB1DevelopSettings &settings = develop.settings;
        settings.chromaFilter = 1;
        if (sizeMode == size_mode::Scaled || sizeMode == size_mode::Quarter) {
            settings.neutralTone = 0;
            if (level < kFullScale) settings.chromaFilter = 0;
        }
    }
    static older::Status runPipeline(kvlStream *plane, const Geometry &geometry, Block &set,
                                     const Develop &develop, int32_t kind, kvlStream *target,
                                     kvlStream *host, KvLaneSet lanes) {
        return DevelopJB1Rows(plane, target, host, geometry, kind, develop.settings, set, lanes);
    }
    // The 168 x 112 thumbnail is developed from the thumbnail stream, not
    // from the sensor plane.
    static older::Status developThumbnail(Block &set, Geometry &geometry, Develop &develop,
                                          kvlStream *host) {
        develop.settings.chromaFilter = 0;
        StreamBytes data;
        if (const Status err = readThumbnailStream(develop.thumbnail, data); err != status::Ok)
            return err;
        return DevelopJB1Thumbnail(reinterpret_cast<uint16_t *>(data.get()), kThumbnailBytes, host,
                                   geometry, kOutputRgb8, develop.settings, set);
    }
};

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
    return older::DevelopOlder<Jb1Hooks>(
        record, {sizeMode, outputKind, output, region, nullptr, 0, thumbnail}, params);
}

} // namespace kv::img::jb1
