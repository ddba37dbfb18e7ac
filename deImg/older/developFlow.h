// The develop flow of the older engines: the raw object behind a host's
// handle and the one routine that turns a develop request into a plane at
// the right reduction level, a white balance, a run of the engine's
// pipeline and, for the thumbnail and for scales between the levels, a
// final resampling. Each engine supplies its hooks (below); everything else
// is this flow.
//
// Size modes: 0 full size, 256 quarter, 512 the 160 x 120 thumbnail, 32 the
// region at the region's scale, 7 the white balance only. Levels are 4096
// (full), 2048, 1024 and 512; a scale between two levels is developed at
// the next level above and resized once at the end.
//
// Caching: a mode-32 develop keeps the decoded full plane in the object,
// and the level-512 plane when it develops at that level; every later
// develop of any mode reuses them until the object is unfocused.
//
// Everything a develop computes lives in the call or in the raw object it
// belongs to; the hooks are functions of their arguments.
//
// An engine's hooks are a type H with:
// - H::Block, its property block, and H::Params, the caller's develop
//   record;
// - H::kRecordTag, the size word its raw objects carry;
// - H::kScaleLevels, the scale-to-level table; H::kProgress, the progress
//   points of the entry; H::kCancelPoint, where the cancel callback is
//   consulted;
// - H::kOptionalHooks, the optional hooks below that it has (flags of
//   optional_hook), which the flow checks against the hooks it finds: a
//   misspelt optional hook fails to build instead of leaving the default
//   in its place;
// - Status H::readBlock(kvlStream *, Block &): the property block;
// - void H::prepareCallerRecord(Params &): the caller's record reset where
//   it is not valid;
// - Status H::resolveCopy(const Block &, Develop &copy): the camera's values
//   put in for the copy's -10, or the develop's settings; BadArgument for a
//   request the records cannot serve (before anything is decoded);
// - Status H::setWhiteBalance(PlaneSource<H> &, Develop &copy): the
//   white-balance set-up on the resolved copy;
// - void H::writeBack(Params &caller, const Develop &copy): what goes back
//   into the caller's record, on success and on failure alike;
// - void H::applySizeMode(Develop &copy, uint32_t sizeMode): the overrides a
//   size mode writes before the pipeline;
// - the plane source: Status H::decodePlane(kvlStream **, kvlStream *
//   source, Block &), H::makeGeometry(Block &, level, PlaneGeometry *) and
//   H::reducePlane(kvlStream **, kvlStream *full, const PlaneGeometry &,
//   Block &, level);
// - Status H::runPipeline(kvlStream *plane, const PlaneGeometry &, Block &,
//   const Develop &, int32_t kind, kvlStream *target, kvlStream *host,
//   KvLaneSet lanes): the lane set is the develop's, read once as the
//   develop starts (kvReadDevelopLanes), for the pipeline's kernels.
// Develop is H::Params unless the engine has a develop record of its own.
// The optional hooks, each named by its flag:
// - OutputSteps, output steps of its own (all three): Status
//   H::cropPlane(kvlStream **, kvlStream *plane, PlaneGeometry &, const
//   Bounds &) in place of CropLevelPlane; Status H::makeThumbnail(const
//   uint8_t *rgb, uint64_t bytes, kvlStream *host, const PlaneGeometry &) in
//   place of MakeThumbnail; void H::resizeRgb(...), with
//   ResizeRgbBilinear's arguments, in its place;
// - Geometry, H::Geometry, a type holding a PlaneGeometry as `plane` (the
//   engine's geometry with what it adds, margins say), made by Status
//   H::makeGeometry(Block &, level, sizeMode, Geometry *) and handed to
//   H::runPipeline and H::cropPlane(kvlStream **, kvlStream *plane,
//   Geometry &, const Bounds &) in place of the PlaneGeometry;
// - LevelRule, uint32_t H::levelOf(sizeMode, scale), its own level rule in
//   place of H::kScaleLevels;
// - LevelSizeMode, void H::applySizeMode(Develop &, sizeMode, level), the
//   overrides told the level too;
// - Thumbnail, Status H::developThumbnail(Block &, Geometry &, Develop &,
//   kvlStream *host), a thumbnail developed from what the engine has of its
//   own in place of the plane at level 512;
// - EarlyProgress, H::kEarlyProgressEnds false: the reports at the start and
//   after the level region are made, but their errors do not end the
//   develop;
// - OpenStreams, Status H::openStreams(const RawRecordOf<Block> &, const
//   DevelopRequest &): streams opened and closed before the output kind is
//   looked at, their first failure the answer;
// - DevelopRecord, H::Develop, the record the develop carries in place of
//   a copy of the caller's, made by Develop H::developRecord(const Params
//   &caller, const DevelopRequest &);
// - RecordKind, H::kRecordKind, an output kind whose answer is the caller's
//   record alone: it needs no output, and once the copy is resolved void
//   H::answerRecordKind(Params &caller, const Develop &) fills it and the
//   develop ends;
// - DecodeAside, Status H::beginDecodeAside(PlaneDecodeAside &, kvlStream
//   *source, Block &): on more than one thread a full-size develop of the
//   whole image whose plane no earlier step decoded starts it so
//   (older/planeDecodeAside.h), its bands developing the rows decoded while
//   the decode goes on; H::runPipeline takes its rows (DecodingRows, none
//   when the plane is whole) after the lane set.
//   The develop answers the decode's failure, whatever it answered after.
#ifndef KV_IMG_OLDER_DEVELOP_FLOW_H
#define KV_IMG_OLDER_DEVELOP_FLOW_H

#include "deImg.h"
#include "graph/rowBands.h"
#include "older/developOutput.h"
#include "older/planeDecodeAside.h"
#include "older/planeGeometry.h"
#include "support/cpuFeatures.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <array>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kv::img::older {

// The size word every raw object carries: a tag value the entry points
// check, not the record's size in memory (it holds pointers).
constexpr uint32_t kRawRecordTag = 24;

// The object behind a host's handle, generic over the engine record its
// block pointer holds.
template <class Block> struct RawRecordOf {
    uint32_t size = kRawRecordTag;
    kvlStream *source = nullptr; // the host's stream on the file; not owned
    Block *record = nullptr;     // owned; null after unfocus until the next develop
    uint32_t reserved = 0;
    kvlStream *fullPlane = nullptr;   // the decoded full-size plane, or null
    kvlStream *eighthPlane = nullptr; // the level-512 plane, or null
};

namespace size_mode {
constexpr uint32_t Full = 0, Scaled = 32, Quarter = 256, Thumbnail = 512, WbOnly = 7;
}

constexpr uint32_t kEighthLevel = 512, kQuarterLevel = 1024, kHalfLevel = 2048;

// The scale-to-level table: a scale above aboveFull develops at level 4096,
// above aboveHalf at 2048, above aboveQuarter at 1024, any other at 512.
struct ScaleLevels {
    uint32_t aboveFull;
    uint32_t aboveHalf;
    uint32_t aboveQuarter;
};

// The progress values the entry reports (0: none at that point): at its
// start, after the level region is known, and after the cancel check. Each
// is reported only on a host stream with a Progress callback and progress
// mode 3, and its error ends the develop.
struct ProgressPoints {
    int16_t atStart;
    int16_t afterLevelRegion;
    int16_t afterCancel;
};

// Where the cancel callback is consulted: before the planes are prepared,
// or after they are prepared and cropped (so what the develop caches is
// cached before it is cancelled).
enum class CancelPoint : uint8_t { BeforePlanes, AfterPlanes };

// What a host asks of a develop entry.
struct DevelopRequest {
    uint32_t sizeMode = 0;
    uint32_t outputKind = 0;
    kvlStream *output = nullptr;
    EngineRegionOld region{};
    DEImgCancelFn cancel = nullptr; // null: the develop is never cancelled
    uintptr_t cancelArgument = 0;
    kvlStream *thumbnail = nullptr; // the host's thumbnail stream, for an engine that takes one
};

// The optional hooks an engine may have (see the head of this file), as the
// flags its H::kOptionalHooks names.
namespace optional_hook {
constexpr uint32_t None = 0, OutputSteps = 1u << 0, Geometry = 1u << 1, LevelRule = 1u << 2,
                   LevelSizeMode = 1u << 3, Thumbnail = 1u << 4, EarlyProgress = 1u << 5,
                   OpenStreams = 1u << 6, DevelopRecord = 1u << 7, RecordKind = 1u << 8,
                   DecodeAside = 1u << 9;
} // namespace optional_hook

// The level of a size mode and scale.
uint32_t levelOf(const ScaleLevels &levels, uint32_t sizeMode, uint32_t scale);

void disposePlane(kvlStream *&plane);

// Planes and streams made for one develop, disposed of with their data on
// every exit; the object's cached planes are never among them.
struct DevelopScratch {
    std::array<kvlStream *, 4> planes{};
    kvlStream *rgb = nullptr;
    DevelopScratch() = default;
    DevelopScratch(const DevelopScratch &) = delete;
    DevelopScratch &operator=(const DevelopScratch &) = delete;
    kvlStream *keep(kvlStream *plane);
    // Takes a kept plane back from the scratch (it is no longer disposed of
    // at the end of the develop).
    void release(kvlStream *plane);
    ~DevelopScratch();
};

// Inclusive bounds in crop-area pixels.
struct Bounds {
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
Bounds wholeCrop(const PlaneGeometry &g);
bool isWhole(const Bounds &b, const PlaneGeometry &g);
// A region (taken as unsigned) that lies inside the crop area, ordered.
bool inside(const Bounds &b, const PlaneGeometry &g);
// The region at the level: starts divided by the ratio and rounded down,
// ends rounded up.
Bounds atLevel(const Bounds &b, float ratio);
// The size of the resized output: the caller's region (a right or bottom
// of 0 reaching to the end of the scaled crop area) limited to the scaled
// crop area, so that no allocation is sized by the host's values alone.
Bounds outputRegion(const EngineRegionOld &region, const PlaneGeometry &scaled);

// What the flow and the white-balance hook draw planes from: the object's
// cached planes, or planes decoded and reduced for this develop. One source
// serves a whole develop, so a full plane decoded for the white balance is
// the one the image is developed from: a develop decodes at most once.
template <class H> class PlaneSource {
public:
    PlaneSource(RawRecordOf<typename H::Block> &record, DevelopScratch &scratch)
        : r_(record), scratch_(scratch) {}
    RawRecordOf<typename H::Block> &record() { return r_; }
    typename H::Block &block() { return *r_.record; }
    // Neither the object nor this develop holds a decoded full plane.
    bool noFullPlane() const { return r_.fullPlane == nullptr && decoded_ == nullptr; }

    // The full-size plane: the cached one, the one this develop decoded
    // already, or one decoded now (kept in scratch, or cached in the object
    // when `cache` is set; a plane decoded earlier in the develop moves from
    // the scratch into the object then).
    Status full(bool cache, kvlStream **out) {
        *out = r_.fullPlane;
        if (*out != nullptr) return status::Ok;
        kvlStream *plane = decoded_;
        if (plane == nullptr) {
            if (const Status err = H::decodePlane(&plane, r_.source, *r_.record); !err.ok())
                return err;
            scratch_.keep(plane);
            decoded_ = plane;
        }
        if (cache) {
            scratch_.release(plane);
            r_.fullPlane = plane;
            decoded_ = nullptr;
        }
        *out = plane;
        return status::Ok;
    }

    // The plane the pipeline develops at the level.
    Status atLevel(uint32_t sizeMode, uint32_t level, const PlaneGeometry &levelGeometry,
                   kvlStream **out) {
        *out = nullptr;
        if (sizeMode == size_mode::Thumbnail && r_.eighthPlane != nullptr) {
            *out = r_.eighthPlane;
            return status::Ok;
        }
        if (sizeMode == size_mode::Scaled) {
            if (level == kFullLevel && r_.fullPlane != nullptr) {
                *out = r_.fullPlane;
                return status::Ok;
            }
            if (level == kEighthLevel && r_.eighthPlane != nullptr) {
                *out = r_.eighthPlane;
                return status::Ok;
            }
        }
        kvlStream *fullPlane = nullptr;
        if (const Status err = full(sizeMode == size_mode::Scaled, &fullPlane); !err.ok())
            return err;
        if (level == kFullLevel) {
            *out = fullPlane;
            return status::Ok;
        }
        kvlStream *reduced = nullptr;
        const Status err = H::reducePlane(&reduced, fullPlane, levelGeometry, *r_.record, level);
        if (!err.ok()) return err;
        const bool cacheEighth = sizeMode == size_mode::Scaled && level == kEighthLevel;
        *out = cacheEighth ? (r_.eighthPlane = reduced) : scratch_.keep(reduced);
        return status::Ok;
    }

private:
    RawRecordOf<typename H::Block> &r_;
    DevelopScratch &scratch_;
    kvlStream *decoded_ = nullptr; // decoded for this develop, held by the scratch
};

// ---- The caller's develop record ----

// The value of a develop record's field that asks for the camera's own.
constexpr int16_t kCameraValue = -10;
// The WB mode of a click on a neutral point.
constexpr int16_t kClickWbMode = -1;

namespace flow_detail {
template <class P, class = void> struct HasColourSpace : std::false_type {};
template <class P>
struct HasColourSpace<P, std::void_t<decltype(std::declval<P &>().colorSpace)>> : std::true_type {};
} // namespace flow_detail

// The caller's record (a JC1 or JC2 develop record) reset where it is not
// valid: a record not marked valid asks for the camera's values throughout
// (no neutral, no exposure change); white-balance gains not marked valid
// are cleared but for the colour temperature; and only the click mode, the
// camera's own preset (6) and the modes of handed-in gains (15, 16) keep
// the gains a caller passes. The records are packed: their fields are
// written by value.
template <class Params> void resetCallerRecord(Params &p) {
    if (p.valid != 1) {
        p.head0 = p.valid = 0;
        p.neutral = 0;
        p.levelA = p.matrixLevel = p.levelB = p.toneLevel = kCameraValue;
        if constexpr (flow_detail::HasColourSpace<Params>::value) p.colorSpace = kCameraValue;
        p.exposure = 0;
        p.wbMode = kCameraValue;
    }
    if (p.wb.valid != 1) {
        const uint32_t kelvin = p.wb.colorTemperature;
        std::memset(&p.wb, 0, sizeof p.wb);
        p.wb.colorTemperature = kelvin;
    }
    if (p.wbMode != kClickWbMode && p.wbMode != 6 && p.wbMode != 15 && p.wbMode != 16)
        p.wb.valid = 0;
}

// ---- The raw object's life ----

template <class H> bool validRecord(const RawRecordOf<typename H::Block> *r) {
    return r != nullptr && r->size == H::kRecordTag;
}

// Ends the block's life (a block may own memory of its own) and frees it.
template <class Block> void freeBlock(Block *block) {
    block->~Block();
    (void)kvlFree(block);
}

template <class H> void dropBlock(RawRecordOf<typename H::Block> &r) {
    if (r.record != nullptr) freeBlock(r.record);
    r.record = nullptr;
}

// A new property block read from the stream; null and the error on failure.
template <class H> Status readBlock(kvlStream *source, typename H::Block **out) {
    using Block = typename H::Block;
    *out = nullptr;
    void *memory = kvlAlloc(sizeof(Block));
    if (memory == nullptr) return status::NoMemory;
    auto *block = new (memory) Block;
    if (const Status err = H::readBlock(source, *block); !err.ok()) {
        freeBlock(block);
        return err;
    }
    *out = block;
    return status::Ok;
}

// Opens and closes the source once, then reads the property block into a
// new raw object.
template <class H>
Status CreateOlderRawObject(kvlStream *source, RawRecordOf<typename H::Block> **out) {
    using Record = RawRecordOf<typename H::Block>;
    if (out != nullptr) *out = nullptr;
    if (source == nullptr || out == nullptr) return status::MissingCallback;
    int32_t err = 0;
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return Status::passOn(err);
    kvlStreamClose(source, &err);
    if (err != 0) return Status::passOn(err);
    typename H::Block *block = nullptr;
    if (const Status read = readBlock<H>(source, &block); !read.ok()) return read;
    void *memory = kvlAlloc(sizeof(Record));
    if (memory == nullptr) {
        freeBlock(block);
        return status::NoMemory;
    }
    auto *record = new (memory) Record;
    record->size = H::kRecordTag;
    record->source = source;
    record->record = block;
    *out = record;
    return status::Ok;
}

// Drops the cached planes and the property block (read again by the next
// develop).
template <class H> Status UnFocusOlderRawObject(RawRecordOf<typename H::Block> *record) {
    if (!validRecord<H>(record)) return status::BadArgument;
    disposePlane(record->fullPlane);
    disposePlane(record->eighthPlane);
    dropBlock<H>(*record);
    return status::Ok;
}

// Releases everything; the size word is cleared so a stale handle is
// refused.
template <class H> Status DisposeOlderRawObject(RawRecordOf<typename H::Block> *record) {
    if (!validRecord<H>(record)) return status::BadArgument;
    record->source = nullptr;
    disposePlane(record->fullPlane);
    disposePlane(record->eighthPlane);
    dropBlock<H>(*record);
    record->size = 0;
    (void)kvlFree(record);
    return status::Ok;
}

template <class H>
Status ReplaceStreamOfOlderRaw(RawRecordOf<typename H::Block> *record, kvlStream *source) {
    if (!validRecord<H>(record)) return status::BadArgument;
    record->source = source;
    return status::Ok;
}

// ---- The develop ----

namespace flow_detail {

constexpr uint8_t kRgb8 = 4, kRgb16 = 7;
constexpr uint16_t kNoProgress = 1;

// Whether the engine brings its own crop, thumbnail and resampling.
template <class H, class = void> struct OwnOutputSteps : std::false_type {};
template <class H>
struct OwnOutputSteps<
    H, std::void_t<decltype(&H::cropPlane), decltype(&H::makeThumbnail), decltype(&H::resizeRgb)>>
    : std::true_type {};

// The engine's own geometry type, or the plane geometry itself.
template <class H, class = void> struct GeometryOf {
    using type = PlaneGeometry;
    static constexpr bool own = false;
};
template <class H> struct GeometryOf<H, std::void_t<typename H::Geometry>> {
    using type = typename H::Geometry;
    static constexpr bool own = true;
};
inline PlaneGeometry &planeOf(PlaneGeometry &g) { return g; }
template <class G> PlaneGeometry &planeOf(G &g) { return g.plane; }

// The engine's own develop record, or a copy of the caller's.
template <class H, class = void> struct DevelopOf {
    using type = typename H::Params;
    static constexpr bool own = false;
};
template <class H> struct DevelopOf<H, std::void_t<typename H::Develop>> {
    using type = typename H::Develop;
    static constexpr bool own = true;
};

template <class H, class = void> struct OwnLevelRule : std::false_type {};
template <class H>
struct OwnLevelRule<H, std::void_t<decltype(H::levelOf(uint32_t{}, uint32_t{}))>> : std::true_type {
};

template <class H, class = void> struct OwnThumbnail : std::false_type {};
template <class H>
struct OwnThumbnail<H, std::void_t<decltype(&H::developThumbnail)>> : std::true_type {};

template <class H, class = void> struct SizeModeTakesLevel : std::false_type {};
template <class H>
struct SizeModeTakesLevel<
    H, std::void_t<decltype(H::applySizeMode(std::declval<typename DevelopOf<H>::type &>(),
                                             uint32_t{}, uint32_t{}))>> : std::true_type {};

template <class H, class = void> struct HasEarlyProgress : std::false_type {};
template <class H>
struct HasEarlyProgress<H, std::void_t<decltype(H::kEarlyProgressEnds)>> : std::true_type {};
template <class H> constexpr bool earlyProgressEnds() {
    if constexpr (HasEarlyProgress<H>::value)
        return H::kEarlyProgressEnds;
    else
        return true;
}

template <class H, class = void> struct OwnStreamOpening : std::false_type {};
template <class H>
struct OwnStreamOpening<H, std::void_t<decltype(&H::openStreams)>> : std::true_type {};

template <class H, class = void> struct OwnDecodeAside : std::false_type {};
template <class H>
struct OwnDecodeAside<H, std::void_t<decltype(&H::beginDecodeAside)>> : std::true_type {};

template <class H, class = void> struct HasRecordKind : std::false_type {};
template <class H>
struct HasRecordKind<H, std::void_t<decltype(H::kRecordKind)>> : std::true_type {};

// The optional hooks the flow finds in H.
template <class H> constexpr uint32_t optionalHooksFound() {
    using namespace optional_hook;
    return (OwnOutputSteps<H>::value ? OutputSteps : None) |
           (GeometryOf<H>::own ? Geometry : None) | (OwnLevelRule<H>::value ? LevelRule : None) |
           (SizeModeTakesLevel<H>::value ? LevelSizeMode : None) |
           (OwnThumbnail<H>::value ? Thumbnail : None) |
           (HasEarlyProgress<H>::value ? EarlyProgress : None) |
           (OwnStreamOpening<H>::value ? OpenStreams : None) |
           (DevelopOf<H>::own ? DevelopRecord : None) |
           (HasRecordKind<H>::value ? RecordKind : None) |
           (OwnDecodeAside<H>::value ? DecodeAside : None);
}

// Whether an output kind is the engine's record kind.
template <class H> constexpr bool isRecordKind(uint8_t kind) {
    if constexpr (HasRecordKind<H>::value)
        return kind == H::kRecordKind;
    else
        return false;
}

template <class H>
Status makeGeometry(typename H::Block &block, uint32_t a, uint32_t sizeMode,
                    typename GeometryOf<H>::type *g) {
    if constexpr (GeometryOf<H>::own)
        return H::makeGeometry(block, a, sizeMode, g);
    else
        return H::makeGeometry(block, a, g);
}

// The image after the white balance: the level, the plane, the pipeline
// and the output's final form.
template <class H>
Status developImage(PlaneSource<H> &planes, DevelopScratch &scratch, uint32_t sizeMode,
                    uint8_t kind, typename DevelopOf<H>::type &copy, kvlStream *output,
                    const EngineRegionOld &region, DEImgCancelFn cancel, uintptr_t cancelArgument,
                    KvLaneSet lanes) {
    using Geometry = typename GeometryOf<H>::type;
    typename H::Block &block = planes.block();
    uint32_t scale = region.scale <= 0 || region.scale > 4096 ? 4096 : uint32_t(region.scale);
    if (sizeMode == size_mode::Full) scale = 4096;
    if (sizeMode == size_mode::Quarter) scale = kQuarterLevel;
    if (sizeMode == size_mode::Thumbnail) scale = kEighthLevel;
    Geometry scaledGeometry;
    if (const Status err = makeGeometry<H>(block, scale, sizeMode, &scaledGeometry); !err.ok())
        return err;
    const PlaneGeometry &scaled = planeOf(scaledGeometry);
    if (scaled.cropWidth == 0 || scaled.cropHeight == 0) return status::BadArgument;

    // The region at the scale; a region not wholly inside the crop area
    // (or unordered) develops the whole crop area.
    Bounds atScale{uint32_t(region.left), uint32_t(region.right), uint32_t(region.top),
                   uint32_t(region.bottom)};
    if (sizeMode == size_mode::Thumbnail || !inside(atScale, scaled)) atScale = wholeCrop(scaled);
    const Bounds out = outputRegion(region, scaled);

    uint32_t level = 0;
    if constexpr (OwnLevelRule<H>::value)
        level = H::levelOf(sizeMode, scale);
    else
        level = levelOf(H::kScaleLevels, sizeMode, scale);
    Geometry ownLevelGeometry;
    if (const Status err = makeGeometry<H>(block, level, sizeMode, &ownLevelGeometry); !err.ok())
        return err;
    PlaneGeometry &levelGeometry = planeOf(ownLevelGeometry);
    if (levelGeometry.cropWidth == 0 || levelGeometry.cropHeight == 0) return status::BadArgument;
    const float ratio = sizeMode == size_mode::Scaled ? float(scale) / float(level) : 1.0f;
    Bounds levelRegion = atLevel(atScale, ratio);
    if (sizeMode == size_mode::Thumbnail || isWhole(atScale, scaled) ||
        !inside(levelRegion, levelGeometry))
        levelRegion = wholeCrop(levelGeometry);
    if (const Status err = reportStep(output, H::kProgress.afterLevelRegion);
        !err.ok() && earlyProgressEnds<H>())
        return err;

    if constexpr (OwnThumbnail<H>::value) {
        if (sizeMode == size_mode::Thumbnail) {
            if (const Status err = H::developThumbnail(block, ownLevelGeometry, copy, output);
                !err.ok())
                return err;
            return reportDone(output);
        }
    }

    auto cancelled = [&] {
        return cancel != nullptr && ((cancel(cancelArgument) >> 16) & 0xF) == 4;
    };
    if (H::kCancelPoint == CancelPoint::BeforePlanes && cancelled()) return status::Cancelled;

    // The full plane of a full-size develop on several threads is decoded
    // beside its bands where the engine can, once nothing decoded it yet.
    std::unique_ptr<PlaneDecodeAside> aside;
    kvlStream *plane = nullptr;
    if constexpr (OwnDecodeAside<H>::value) {
        if (sizeMode == size_mode::Full && level == kFullLevel &&
            isWhole(levelRegion, levelGeometry) && planes.noFullPlane() &&
            graph::developThreads() > 1) {
            aside.reset(new (std::nothrow) PlaneDecodeAside);
            if (!aside) return status::NoMemory;
            if (const Status err =
                    H::beginDecodeAside(*aside, planes.record().source, planes.block());
                !err.ok())
                return err;
            plane = aside->Plane();
        }
    }
    if (plane == nullptr) {
        if (const Status err = planes.atLevel(sizeMode, level, levelGeometry, &plane); !err.ok())
            return err;
    }
    // What follows the plane, the decode's failure winning where it runs
    // aside.
    const Status developed = [&]() -> Status {
        if (!isWhole(levelRegion, levelGeometry)) {
            kvlStream *cropped = nullptr;
            Status err = status::Ok;
            if constexpr (GeometryOf<H>::own)
                err = H::cropPlane(&cropped, plane, ownLevelGeometry, levelRegion);
            else if constexpr (OwnOutputSteps<H>::value)
                err = H::cropPlane(&cropped, plane, levelGeometry, levelRegion);
            else
                err = CropLevelPlane(&cropped, plane, levelGeometry, levelRegion.left,
                                     levelRegion.right, levelRegion.top, levelRegion.bottom);
            if (!err.ok()) return err;
            plane = scratch.keep(cropped);
        }
        if (H::kCancelPoint == CancelPoint::AfterPlanes && cancelled()) return status::Cancelled;
        if (const Status err = reportStep(output, H::kProgress.afterCancel); !err.ok()) return err;

        const bool resized = sizeMode == size_mode::Scaled && ratio != 1.0f;
        const uint64_t rgbBytes = uint64_t{levelGeometry.cropWidth} * levelGeometry.cropHeight * 3;
        if (sizeMode == size_mode::Thumbnail || resized) {
            if (rgbBytes > 0xFFFFFFFFu) return status::NoMemory;
            scratch.rgb = kvlCreateMemStream(uint32_t(rgbBytes), kNoProgress, nullptr);
            if (scratch.rgb == nullptr) return status::NoMemory;
        }

        if constexpr (SizeModeTakesLevel<H>::value)
            H::applySizeMode(copy, sizeMode, level);
        else
            H::applySizeMode(copy, sizeMode);
        if (sizeMode != size_mode::Full) kind = kRgb8;

        kvlStream *target = scratch.rgb != nullptr ? scratch.rgb : output;
        Status ran = status::Ok;
        if constexpr (OwnDecodeAside<H>::value)
            ran = H::runPipeline(plane, ownLevelGeometry, block, copy, kind, target, output, lanes,
                                 aside ? aside->Rows() : DecodingRows{});
        else
            ran = H::runPipeline(plane, ownLevelGeometry, block, copy, kind, target, output, lanes);
        if (!ran.ok()) return ran;

        if (sizeMode == size_mode::Thumbnail) {
            levelGeometry.outputWidth = levelGeometry.cropWidth;
            levelGeometry.outputHeight = levelGeometry.cropHeight;
            const auto *rgb = static_cast<const uint8_t *>(kvlMemStreamData(scratch.rgb));
            Status err = status::Ok;
            if constexpr (OwnOutputSteps<H>::value)
                err = H::makeThumbnail(rgb, rgbBytes, output, levelGeometry);
            else
                err = MakeThumbnail(rgb, rgbBytes, output, levelGeometry);
            if (!err.ok()) return err;
        } else if (resized) {
            const uint32_t w = out.right - out.left + 1, h = out.bottom - out.top + 1;
            const uint64_t bytes = uint64_t{w} * h * 3;
            void *buffer = bytes <= 0xFFFFFFFFu ? kvlAllocUninit(uint32_t(bytes)) : nullptr;
            if (buffer == nullptr) return status::NoMemory;
            const auto *rgb = static_cast<const uint8_t *>(kvlMemStreamData(scratch.rgb));
            if constexpr (OwnOutputSteps<H>::value)
                H::resizeRgb(static_cast<uint8_t *>(buffer), w, h, rgb, levelGeometry.cropWidth,
                             levelGeometry.cropHeight, 1.0f / ratio);
            else
                ResizeRgbBilinear(static_cast<uint8_t *>(buffer), w, h, rgb,
                                  levelGeometry.cropWidth, levelGeometry.cropHeight, 1.0f / ratio);
            const Status err = WriteRows(output, static_cast<const uint8_t *>(buffer), h, w * 3);
            (void)kvlFree(buffer);
            if (!err.ok()) return err;
        }
        return reportDone(output);
    }();
    return aside ? aside->Settle(developed) : developed;
}

} // namespace flow_detail

// The checks of a develop request, in order, before anything is read: the
// raw object (a null one or one without a source MissingCallback, another
// size word BadArgument), the engine's own streams (OpenStreams), the
// output kind (RGB 8 or 16, or the engine's record kind; BadArgument), the
// size mode (BadSizeMode), 16-bit rows at a size other than full
// (BadArgument) and a missing output where one is written
// (MissingCallback).
template <class H>
Status checkRequest(const RawRecordOf<typename H::Block> *record, const DevelopRequest &request) {
    using namespace flow_detail;
    if (record == nullptr) return status::MissingCallback;
    if (record->size != H::kRecordTag) return status::BadArgument;
    if (record->source == nullptr) return status::MissingCallback;
    if constexpr (OwnStreamOpening<H>::value) {
        if (const Status err = H::openStreams(*record, request); !err.ok()) return err;
    }
    const uint32_t sizeMode = request.sizeMode;
    const auto kind = uint8_t(request.outputKind & 0xFF);
    const bool recordKind = isRecordKind<H>(kind);
    if (kind != kRgb8 && kind != kRgb16 && !recordKind) return status::BadArgument;
    if (sizeMode != size_mode::Full && sizeMode != size_mode::Scaled &&
        sizeMode != size_mode::Quarter && sizeMode != size_mode::Thumbnail &&
        sizeMode != size_mode::WbOnly)
        return status::BadSizeMode;
    // 16-bit rows exist only at full size: the other image modes refuse
    // them rather than answer 8-bit rows as success.
    if (kind == kRgb16 && sizeMode != size_mode::Full && sizeMode != size_mode::WbOnly)
        return status::BadArgument;
    if (!recordKind && request.output == nullptr && sizeMode != size_mode::WbOnly)
        return status::MissingCallback;
    return status::Ok;
}

// One develop: the request's checks, the develop's lane set read, the
// caller's record prepared, the property block read again after an unfocus, the camera's values
// resolved in a copy (or the engine's develop record made and resolved), the record kind answered,
// the white balance, what goes back to the caller, and (unless only the white balance is asked for)
// the image.
template <class H>
Status DevelopOlder(RawRecordOf<typename H::Block> *record, const DevelopRequest &request,
                    typename H::Params *params) {
    using namespace flow_detail;
    using Params = typename H::Params;
    static_assert(optionalHooksFound<H>() == H::kOptionalHooks,
                  "the optional hooks found are not those the engine names");
    if (const Status err = checkRequest<H>(record, request); !err.ok()) return err;
    const KvLaneSet lanes = kvReadDevelopLanes(); // the set of every kernel of this develop
    const uint32_t sizeMode = request.sizeMode;
    const auto kind = uint8_t(request.outputKind & 0xFF);
    kvlStream *output = request.output;
    if (output != nullptr) {
        if (const Status err = reportStep(output, H::kProgress.atStart);
            !err.ok() && earlyProgressEnds<H>())
            return err;
    }

    Params local{};
    Params &caller = params != nullptr ? *params : local;
    H::prepareCallerRecord(caller);

    if (record->record == nullptr) {
        if (const Status err = readBlock<H>(record->source, &record->record); !err.ok()) return err;
    }

    typename DevelopOf<H>::type copy = [&] {
        if constexpr (DevelopOf<H>::own)
            return H::developRecord(caller, request);
        else
            return caller;
    }();
    // The white balance and the image draw on one plane source: a plane
    // decoded for the white balance is developed too.
    DevelopScratch scratch;
    PlaneSource<H> planes(*record, scratch);
    Status result = H::resolveCopy(*record->record, copy);
    if (isRecordKind<H>(kind)) {
        if constexpr (HasRecordKind<H>::value) {
            if (result.ok()) H::answerRecordKind(caller, copy);
        }
        return result;
    }
    if (result.ok()) result = H::setWhiteBalance(planes, copy);
    H::writeBack(caller, copy);
    if (!result.ok() || sizeMode == size_mode::WbOnly) return result;
    return developImage<H>(planes, scratch, sizeMode, kind, copy, output, request.region,
                           request.cancel, request.cancelArgument, lanes);
}

} // namespace kv::img::older

#endif
