#include "older/jc1Develop.h"

#include "older/developOutput.h"
#include "older/jc1ParamTables.h"
#include "older/jc1Pipeline.h"
#include "older/planeGeometry.h"
#include "older/trwSensorDecoder.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace kv::img::older {

namespace {

constexpr uint8_t kRgb8 = 4, kRgb16 = 7;
constexpr int32_t kCameraValue = -10;
constexpr int32_t kClickMode = -1;
constexpr uint16_t kProgressSteps = 3, kNoProgress = 1;
constexpr uint32_t kEighthLevel = 512, kQuarterLevel = 1024, kHalfLevel = 2048;

namespace size_mode {
constexpr uint32_t Full = 0, Scaled = 32, Quarter = 256, Thumbnail = 512, WbOnly = 7;
}

bool validRecord(const RawRecord *r) { return r != nullptr && r->size == kRawRecordTag; }

void disposePlane(kvlStream *&plane) {
    if (plane != nullptr) kvlDisposeMemStream(plane, 1);
    plane = nullptr;
}

void dropBlock(RawRecord &r) {
    if (r.record != nullptr) (void)kvlFree(r.record);
    r.record = nullptr;
}

// A new property block read from the stream; null and the error on failure.
int32_t readBlock(kvlStream *source, RawPropertyBlock **out) {
    *out = nullptr;
    auto *block = static_cast<RawPropertyBlock *>(kvlAlloc(sizeof(RawPropertyBlock)));
    if (block == nullptr) return status::NoMemory;
    if (const int32_t err = ReadRawProperties(block, source); err != status::Ok) {
        (void)kvlFree(block);
        return err;
    }
    *out = block;
    return status::Ok;
}

// Planes and streams made for one develop, disposed of with their data on
// every exit; the object's cached planes are never among them.
struct Scratch {
    std::array<kvlStream *, 4> planes{};
    kvlStream *rgb = nullptr;
    kvlStream *keep(kvlStream *plane) {
        for (kvlStream *&slot : planes)
            if (slot == nullptr) return slot = plane;
        return plane;
    }
    ~Scratch() {
        for (kvlStream *&plane : planes) disposePlane(plane);
        disposePlane(rgb);
    }
};

// Signed word at a byte of a record of the block (host order).
int32_t blockI16(const RawPropertyBlock &block, uint16_t tag, size_t at) {
    return int16_t(propertySlot(block, tag).withOrder(hostByteOrder).u16(at).value_or(0));
}
int32_t blockU16(const RawPropertyBlock &block, uint16_t tag, size_t at) {
    return propertySlot(block, tag).withOrder(hostByteOrder).u16(at).value_or(0);
}

// Steps 4 and 5 of a develop on the caller's record.
void prepareCallerRecord(EngineDevParamsJC1 &p) {
    if (p.valid != 1) {
        p.head0 = p.valid = 0;
        p.neutral = 0;
        p.levelA = p.matrixLevel = p.levelB = p.toneLevel = kCameraValue;
        p.exposure = 0;
        p.wbMode = kCameraValue;
    }
    if (p.wb.valid != 1) {
        const uint32_t kelvin = p.wb.colorTemperature;
        std::memset(&p.wb, 0, sizeof p.wb);
        p.wb.colorTemperature = kelvin;
    }
    // Only the click mode and the camera's own presets reuse given gains.
    if (p.wbMode != kClickMode && p.wbMode != 6 && p.wbMode != 15 && p.wbMode != 16) p.wb.valid = 0;
}

// Puts in the camera's values for -10 (the caller's record keeps -10). The
// WB mode comes from an unsigned word of the file, so it is answered apart:
// a file may hold any number there.
int32_t resolveCameraValues(const RawPropertyBlock &block, EngineDevParamsJC1 &copy) {
    int32_t wbMode = copy.wbMode;
    if (wbMode == kCameraValue) wbMode = blockU16(block, 0x102A, 14);
    // The record is packed: its fields are read and written by value.
    auto level = [&](int16_t value, size_t at) {
        return value == kCameraValue ? int16_t(blockI16(block, 0x102D, at)) : value;
    };
    copy.levelA = level(copy.levelA, 26);
    copy.matrixLevel = level(copy.matrixLevel, 28);
    copy.levelB = level(copy.levelB, 30);
    copy.toneLevel = level(copy.toneLevel, 84);
    return wbMode;
}

// A WB mode the records can serve: -1 to 6, or 15 and 16 with gains given.
bool wbModeServed(int32_t wbMode, bool gainsGiven) {
    return (wbMode >= kClickMode && wbMode <= 6) || ((wbMode == 15 || wbMode == 16) && gainsGiven);
}

// The full-size plane: the cached one, or one decoded now (kept in
// scratch, or cached in the object when `cache` is set).
int32_t fullPlaneOf(RawRecord &r, Scratch &scratch, bool cache, kvlStream **out) {
    *out = r.fullPlane;
    if (*out != nullptr) return status::Ok;
    kvlStream *plane = nullptr;
    if (const int32_t err = DecodeRawPlane(&plane, r.source, *r.record); err != status::Ok)
        return err;
    *out = cache ? (r.fullPlane = plane) : scratch.keep(plane);
    return status::Ok;
}

// The white balance on the resolved copy: given gains are kept, the click
// mode measures the full-size plane, any other mode takes its preset of
// record 0x10A9.
int32_t setWhiteBalance(RawRecord &r, EngineDevParamsJC1 &copy, int32_t wbMode) {
    if (copy.wb.valid != 0) return status::Ok;
    if (wbMode == kClickMode) {
        Scratch scratch;
        kvlStream *full = nullptr;
        if (const int32_t err = fullPlaneOf(r, scratch, false, &full); err != status::Ok)
            return err;
        PlaneGeometry g;
        if (const int32_t err = MakePlaneGeometry(*r.record, kFullLevel, &g); err != status::Ok)
            return err;
        return ClickWhiteBalance(full, g, copy.wb, copy.clickX, copy.clickY);
    }
    for (uint32_t i = 0; i < 4; ++i)
        copy.wb.gains[i] = blockU16(*r.record, 0x10A9, 2 + 8 * size_t(wbMode) + 2 * i);
    copy.wb.valid = 1;
    return status::Ok;
}

uint32_t levelOf(uint32_t sizeMode, uint32_t scale) {
    if (sizeMode == size_mode::Full) return kFullLevel;
    if (sizeMode == size_mode::Quarter) return kQuarterLevel;
    if (sizeMode == size_mode::Thumbnail) return kEighthLevel;
    return scale > 2730   ? kFullLevel
           : scale > 1365 ? kHalfLevel
           : scale > 512  ? kQuarterLevel
                          : kEighthLevel;
}

// Inclusive bounds in crop-area pixels.
struct Bounds {
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

Bounds wholeCrop(const PlaneGeometry &g) {
    return {0, uint32_t(g.cropWidth) - 1, 0, uint32_t(g.cropHeight) - 1};
}

bool isWhole(const Bounds &b, const PlaneGeometry &g) {
    const Bounds w = wholeCrop(g);
    return b.left == w.left && b.right == w.right && b.top == w.top && b.bottom == w.bottom;
}

// A region (taken as unsigned) that lies inside the crop area, ordered.
bool inside(const Bounds &b, const PlaneGeometry &g) {
    return b.right != 0 && b.bottom != 0 && b.right < g.cropWidth && b.bottom < g.cropHeight &&
           b.left <= b.right && b.top <= b.bottom;
}

// The region at the level: starts divided by the ratio and rounded down,
// ends rounded up.
Bounds atLevel(const Bounds &b, float ratio) {
    auto down = [&](uint32_t v) { return uint32_t(double(v) / double(ratio)); };
    auto up = [&](uint32_t v) {
        const double q = double(v) / double(ratio);
        const auto t = uint32_t(q);
        return double(t) < q ? t + 1 : t;
    };
    return {down(b.left), up(b.right), down(b.top), up(b.bottom)};
}

// The size of the resized output: the caller's region (a right or bottom
// of 0 reaching to the end of the scaled crop area) limited to the scaled
// crop area, so that no allocation is sized by the host's values alone.
Bounds outputRegion(const EngineRegionOld &region, const PlaneGeometry &scaled) {
    const uint32_t lastColumn = uint32_t(scaled.cropWidth) - 1;
    const uint32_t lastRow = uint32_t(scaled.cropHeight) - 1;
    Bounds b{uint32_t(region.left), uint32_t(region.right), uint32_t(region.top),
             uint32_t(region.bottom)};
    if (region.right == 0 || region.bottom == 0) {
        b.right = lastColumn;
        b.bottom = lastRow;
    }
    b.left = std::min(b.left, lastColumn);
    b.top = std::min(b.top, lastRow);
    b.right = std::min(b.right, lastColumn);
    b.bottom = std::min(b.bottom, lastRow);
    if (b.left > b.right) std::swap(b.left, b.right);
    if (b.top > b.bottom) std::swap(b.top, b.bottom);
    return b;
}

// Step 15: the plane the pipeline develops at the level.
int32_t preparePlane(RawRecord &r, uint32_t sizeMode, uint32_t level,
                     const PlaneGeometry &levelGeometry, Scratch &scratch, kvlStream **out) {
    *out = nullptr;
    auto reduce = [&](kvlStream *full, bool cacheEighth) -> int32_t {
        kvlStream *reduced = nullptr;
        const int32_t err = ReducePlane(&reduced, full, levelGeometry, *r.record, level);
        if (err != status::Ok) return err;
        *out = cacheEighth ? (r.eighthPlane = reduced) : scratch.keep(reduced);
        return status::Ok;
    };
    if (sizeMode == size_mode::Thumbnail && r.eighthPlane != nullptr) {
        *out = r.eighthPlane;
        return status::Ok;
    }
    if (sizeMode == size_mode::Scaled) {
        if (level == kFullLevel && r.fullPlane != nullptr) {
            *out = r.fullPlane;
            return status::Ok;
        }
        if (level == kEighthLevel && r.eighthPlane != nullptr) {
            *out = r.eighthPlane;
            return status::Ok;
        }
    }
    kvlStream *full = nullptr;
    if (const int32_t err = fullPlaneOf(r, scratch, sizeMode == size_mode::Scaled, &full);
        err != status::Ok)
        return err;
    if (level == kFullLevel) {
        *out = full;
        return status::Ok;
    }
    return reduce(full, sizeMode == size_mode::Scaled && level == kEighthLevel);
}

// Steps 10 to 22 of a develop, after the white balance.
int32_t developImage(RawRecord &r, uint32_t sizeMode, uint8_t kind, EngineDevParamsJC1 &copy,
                     kvlStream *output, const EngineRegionOld &region, DEImgCancelFn cancel,
                     uintptr_t cancelArgument) {
    RawPropertyBlock &block = *r.record;
    uint32_t scale = region.scale <= 0 || region.scale > 4096 ? 4096 : uint32_t(region.scale);
    if (sizeMode == size_mode::Full) scale = 4096;
    if (sizeMode == size_mode::Quarter) scale = kQuarterLevel;
    if (sizeMode == size_mode::Thumbnail) scale = kEighthLevel;
    PlaneGeometry scaled;
    if (const int32_t err = MakePlaneGeometry(block, scale, &scaled); err != status::Ok) return err;
    if (scaled.cropWidth == 0 || scaled.cropHeight == 0) return status::BadArgument;

    // The region at the scale; a region not wholly inside the crop area
    // (or unordered) develops the whole crop area.
    Bounds atScale{uint32_t(region.left), uint32_t(region.right), uint32_t(region.top),
                   uint32_t(region.bottom)};
    if (sizeMode == size_mode::Thumbnail || !inside(atScale, scaled)) atScale = wholeCrop(scaled);
    const Bounds out = outputRegion(region, scaled);

    const uint32_t level = levelOf(sizeMode, scale);
    PlaneGeometry levelGeometry;
    if (const int32_t err = MakePlaneGeometry(block, level, &levelGeometry); err != status::Ok)
        return err;
    if (levelGeometry.cropWidth == 0 || levelGeometry.cropHeight == 0) return status::BadArgument;
    const float ratio = sizeMode == size_mode::Scaled ? float(scale) / float(level) : 1.0f;
    Bounds levelRegion = atLevel(atScale, ratio);
    if (sizeMode == size_mode::Thumbnail || isWhole(atScale, scaled) ||
        !inside(levelRegion, levelGeometry))
        levelRegion = wholeCrop(levelGeometry);

    if (cancel != nullptr && ((cancel(cancelArgument) >> 16) & 0xF) == 4)
        return develop_status::Cancelled;

    Scratch scratch;
    kvlStream *plane = nullptr;
    if (const int32_t err = preparePlane(r, sizeMode, level, levelGeometry, scratch, &plane);
        err != status::Ok)
        return err;
    if (!isWhole(levelRegion, levelGeometry)) {
        kvlStream *cropped = nullptr;
        const int32_t err = CropLevelPlane(&cropped, plane, levelGeometry, levelRegion.left,
                                           levelRegion.right, levelRegion.top, levelRegion.bottom);
        if (err != status::Ok) return err;
        plane = scratch.keep(cropped);
    }

    const bool resized = sizeMode == size_mode::Scaled && ratio != 1.0f;
    const uint64_t rgbBytes = uint64_t{levelGeometry.cropWidth} * levelGeometry.cropHeight * 3;
    if (sizeMode == size_mode::Thumbnail || resized) {
        if (rgbBytes > 0xFFFFFFFFu) return status::NoMemory;
        scratch.rgb = kvlCreateMemStream(uint32_t(rgbBytes), kNoProgress, nullptr);
        if (scratch.rgb == nullptr) return status::NoMemory;
    }

    if (sizeMode == size_mode::Scaled || sizeMode == size_mode::Quarter) copy.neutral = 0;
    if (sizeMode == size_mode::Thumbnail) {
        copy.internalWord = -1;
        copy.levelB = 3;
    }
    if (sizeMode != size_mode::Full) kind = kRgb8;

    kvlStream *target = scratch.rgb != nullptr ? scratch.rgb : output;
    if (const int32_t err =
            RunDevelopPipeline(plane, levelGeometry, block, copy, kind, target, output);
        err != status::Ok)
        return err;

    if (sizeMode == size_mode::Thumbnail) {
        levelGeometry.outputWidth = levelGeometry.cropWidth;
        levelGeometry.outputHeight = levelGeometry.cropHeight;
        if (const int32_t err =
                MakeThumbnail(static_cast<const uint8_t *>(kvlMemStreamData(scratch.rgb)), rgbBytes,
                              output, levelGeometry);
            err != status::Ok)
            return err;
    } else if (resized) {
        const uint32_t w = out.right - out.left + 1, h = out.bottom - out.top + 1;
        const uint64_t bytes = uint64_t{w} * h * 3;
        void *buffer = bytes <= 0xFFFFFFFFu ? kvlAllocUninit(uint32_t(bytes)) : nullptr;
        if (buffer == nullptr) return status::NoMemory;
        ResizeRgbBilinear(static_cast<uint8_t *>(buffer), w, h,
                          static_cast<const uint8_t *>(kvlMemStreamData(scratch.rgb)),
                          levelGeometry.cropWidth, levelGeometry.cropHeight, 1.0f / ratio);
        const int32_t err = WriteRows(output, static_cast<const uint8_t *>(buffer), h, w * 3);
        (void)kvlFree(buffer);
        if (err != status::Ok) return err;
    }

    int32_t err = 0;
    if (output->Progress != nullptr && output->progressMode != kNoProgress)
        kvlStreamProgress(output, 100, &err);
    return err;
}

} // namespace

int32_t CreateJC1RawObject(kvlStream *source, RawRecord **out) {
    if (out != nullptr) *out = nullptr;
    if (source == nullptr || out == nullptr) return status::MissingCallback;
    int32_t err = 0;
    kvlStreamOpen(source, 1, &err);
    if (err != 0) return err;
    kvlStreamClose(source, &err);
    if (err != 0) return err;
    RawPropertyBlock *block = nullptr;
    if (const int32_t read = readBlock(source, &block); read != status::Ok) return read;
    void *memory = kvlAlloc(sizeof(RawRecord));
    if (memory == nullptr) {
        (void)kvlFree(block);
        return status::NoMemory;
    }
    auto *record = new (memory) RawRecord;
    record->source = source;
    record->record = block;
    *out = record;
    return status::Ok;
}

int32_t UnFocusJC1RawObject(RawRecord *record) {
    if (!validRecord(record)) return status::BadArgument;
    disposePlane(record->fullPlane);
    disposePlane(record->eighthPlane);
    dropBlock(*record);
    return status::Ok;
}

int32_t DisposeJC1RawObject(RawRecord *record) {
    if (!validRecord(record)) return status::BadArgument;
    record->source = nullptr;
    disposePlane(record->fullPlane);
    disposePlane(record->eighthPlane);
    dropBlock(*record);
    record->size = 0; // a stale handle is refused
    (void)kvlFree(record);
    return status::Ok;
}

int32_t ReplaceStreamOfJC1Raw(RawRecord *record, kvlStream *source) {
    if (!validRecord(record)) return status::BadArgument;
    record->source = source;
    return status::Ok;
}

int32_t DevelopJC1(RawRecord *record, uint32_t sizeMode, uint32_t outputKind,
                   EngineDevParamsJC1 *params, kvlStream *output, const EngineRegionOld &region,
                   DEImgCancelFn cancel, uintptr_t cancelArgument) {
    if (record == nullptr) return status::MissingCallback;
    if (record->size != kRawRecordTag) return status::BadArgument;
    if (record->source == nullptr) return status::MissingCallback;
    const auto kind = uint8_t(outputKind & 0xFF);
    if (kind != kRgb8 && kind != kRgb16) return status::BadArgument;
    if (sizeMode != size_mode::Full && sizeMode != size_mode::Scaled &&
        sizeMode != size_mode::Quarter && sizeMode != size_mode::Thumbnail &&
        sizeMode != size_mode::WbOnly)
        return develop_status::BadSizeMode;
    // 16-bit rows exist only at full size: the other image modes refuse
    // them rather than answer 8-bit rows as success.
    if (kind == kRgb16 && sizeMode != size_mode::Full && sizeMode != size_mode::WbOnly)
        return status::BadArgument;
    if (output == nullptr && sizeMode != size_mode::WbOnly) return status::MissingCallback;

    if (output != nullptr && output->Progress != nullptr &&
        output->progressMode == kProgressSteps) {
        int32_t err = 0;
        kvlStreamProgress(output, 3, &err);
        if (err != 0) return err;
    }

    EngineDevParamsJC1 local;
    std::memset(&local, 0, sizeof local);
    EngineDevParamsJC1 &caller = params != nullptr ? *params : local;
    prepareCallerRecord(caller);

    if (record->record == nullptr) {
        if (const int32_t err = readBlock(record->source, &record->record); err != status::Ok)
            return err;
    }

    EngineDevParamsJC1 copy = caller;
    const int32_t wbMode = resolveCameraValues(*record->record, copy);
    int32_t result = status::Ok;
    if (!wbModeServed(wbMode, copy.wb.valid != 0)) {
        result = status::BadArgument; // before anything is decoded
    } else {
        copy.wbMode = int16_t(wbMode);
        result = setWhiteBalance(*record, copy, wbMode);
    }
    caller.wb = copy.wb;
    if (result != status::Ok || sizeMode == size_mode::WbOnly) return result;
    return developImage(*record, sizeMode, kind, copy, output, region, cancel, cancelArgument);
}

} // namespace kv::img::older
