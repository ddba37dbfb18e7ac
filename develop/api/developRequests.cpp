// KVDevelopEx, the host's develop request on a raw object: served from the
// JPEG the camera embedded in the file when that is exact and large enough,
// else developed by the engine of the raw object under the develop lock,
// with the output size and region settled here. A request the engine cannot
// develop at its size (a TR2 file at an eighth or less, 16-bit output below
// full size) is developed at a size it can and resized.
#include "adapters/engineAdapter.h"
#include "api/dcfConversion.h"
#include "base/developLock.h"
#include "base/modelTable.h"
#include "base/rawObject.h"
#include "streams/embeddedDevelop.h"
#include "streams/filterStreams.h"
#include "streams/memoryBuffer.h"
#include "streams/rgbResize.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDvlp.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv::develop {
namespace {

constexpr int32_t kFullScale = 4096;
constexpr int32_t kEighthScale = 512;
constexpr uint32_t kMinimumEmbedded = 16; // the least side served from the embedded JPEG
constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 120;
constexpr uint32_t kJb1ThumbnailWidth = 168, kJb1ThumbnailHeight = 112;
constexpr uint8_t kRgb16Rows = 7;

namespace mode {
constexpr int32_t Full = 0, Thumbnail = 1, Scaled = 2, ThumbnailToo = 3, EmbeddedJpeg = 4,
                  EmbeddedDcf = 5, ScaledToo = 6, EmbeddedPreview = 7;
}

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};

bool hasRegion(const DevRegion &r) { return r.right != 0 && r.bottom != 0; }
bool isThumbnail(int32_t m) { return m == mode::Thumbnail || m == mode::ThumbnailToo; }

int32_t scaledSide(uint32_t side, int32_t scale) {
    return static_cast<int32_t>(int64_t{side} * scale / kFullScale);
}

// The size a request writes for an image of width x height at the region's
// scale: the region's part, clamped to the scaled image (the record takes
// the clamped bounds), or the whole scaled image. Sides are at least 1. A
// region whose start lies past its end is refused.
Status scaledOutputSize(DevRegion &region, uint32_t width, uint32_t height, Size *out) {
    if (region.scale < 1 || region.scale > kFullScale) return Error::InvalidParameter;
    Size size{scaledSide(width, region.scale), scaledSide(height, region.scale)};
    if (hasRegion(region)) {
        const int32_t lastColumn = std::max(size.width - 1, 0);
        const int32_t lastRow = std::max(size.height - 1, 0);
        region.left = std::clamp(region.left, 0, lastColumn);
        region.top = std::clamp(region.top, 0, lastRow);
        region.right = std::min(region.right, lastColumn);
        region.bottom = std::min(region.bottom, lastRow);
        if (region.left > region.right || region.top > region.bottom)
            return Error::InvalidParameter;
        size = {region.right - region.left + 1, region.bottom - region.top + 1};
    }
    out->width = std::max(size.width, 1);
    out->height = std::max(size.height, 1);
    return {};
}

// The size of the JPEG the camera embedded: a TR2 file's preview, else the
// one its record 134 (maker-note tag 0xB5) gives.
Size embeddedJpegSize(DevRawObject &raw) {
    if (raw.info.image.fileType == KVL_FILE_TR2) {
        uint16_t w = 0, h = 0;
        (void)previewSize(raw.file, &w, &h);
        return {w, h};
    }
    return {propertyU16(raw.info.properties, PROP_MN00B5, 6),
            propertyU16(raw.info.properties, PROP_MN00B5, 8)};
}

// An eighth-size develop of a whole image whose camera settings are the
// develop's can come from the embedded JPEG when that is large enough; not
// 16-bit rows, which the JPEG does not hold.
bool canUseEmbeddedImage(DevRawObject &raw, int32_t m, uint8_t kind, const DevRegion &region,
                         Size embedded, Size *out) {
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    if (raw.created == 0 || adapter == nullptr || !isNewerEngine(raw.engineType) ||
        isThumbnail(m) || kind == kRgb16Rows || region.scale != kEighthScale || hasRegion(region))
        return false;
    if (!adapter->compare(raw, raw.atCapture, raw.reflected, 0)) return false;
    const Size wanted{scaledSide(raw.info.imageWidth(), kEighthScale),
                      scaledSide(raw.info.imageHeight(), kEighthScale)};
    if (wanted.width < int32_t{kMinimumEmbedded} || wanted.height < int32_t{kMinimumEmbedded} ||
        wanted.width > embedded.width || wanted.height > embedded.height)
        return false;
    *out = wanted;
    return true;
}

// ---------------------------------------------------------------------------
// The engine path

// Rows developed at `developed` size into memory, resized to the whole
// image at the requested scale and cut to the request's region (left, top,
// out), written to target between an Open and a Close. Wide samples (the
// older engines' 16-bit rows) keep the whole 16-bit range.
Status writeResized(kvlStream *memory, Size developed, Size whole, int32_t left, int32_t top,
                    Size out, uint32_t bytesPerSample, bool wideSamples, kvlStream *target) {
    const uint64_t developedBytes =
        uint64_t(developed.width) * uint64_t(developed.height) * 3 * bytesPerSample;
    if (kvlMemStreamSize(memory) < developedBytes) return Error::Internal; // the engine wrote less
    const auto *developedRows = static_cast<const uint8_t *>(kvlMemStreamData(memory));
    const uint64_t wholeRow = uint64_t(whole.width) * 3 * bytesPerSample;
    const uint64_t wholeBytes = wholeRow * uint64_t(whole.height);
    left = std::clamp(left, 0, whole.width - 1);
    top = std::clamp(top, 0, whole.height - 1);
    if (left + out.width > whole.width || top + out.height > whole.height) return Error::Internal;

    // The resized image, or the developed one when the sizes agree.
    const bool resized = !(developed == whole);
    if (resized && wholeBytes > UINT32_MAX) return Error::NoMemory;
    std::vector<uint8_t> bytes(resized && bytesPerSample == 1 ? wholeBytes : 0);
    std::vector<uint16_t> samples(resized && bytesPerSample == 2 ? wholeBytes / 2 : 0);
    const uint8_t *image = developedRows;
    if (resized && bytesPerSample == 2) {
        std::vector<uint16_t> source(developedBytes / 2);
        std::memcpy(source.data(), developedRows, developedBytes);
        const auto resize16 = wideSamples ? resizeRgb16Wide : resizeRgb16;
        if (Status s = resize16(samples.data(), whole.width, whole.height, source.data(),
                                developed.width, developed.height);
            !s.ok())
            return s;
        image = reinterpret_cast<const uint8_t *>(samples.data());
    } else if (resized) {
        if (Status s = resizeRgb8(bytes.data(), whole.width, whole.height, developedRows,
                                  developed.width, developed.height);
            !s.ok())
            return s;
        image = bytes.data();
    }

    int32_t err = 0;
    kvlStreamOpen(target, KVL_OPEN_CREATE, &err);
    if (err != 0) return Status::fromEngine(err);
    const uint32_t rowBytes = static_cast<uint32_t>(uint64_t(out.width) * 3 * bytesPerSample);
    for (int32_t r = 0; r < out.height && err == 0; ++r) {
        const uint64_t at = uint64_t(top + r) * wholeRow + uint64_t(left) * 3 * bytesPerSample;
        kvlStreamWriteAll(target, image + at, rowBytes, KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0),
                          &err);
    }
    int32_t closeErr = 0;
    kvlStreamClose(target, &closeErr);
    return Status::fromEngine(err != 0 ? err : closeErr);
}

// The kinds a develop writes: rows of 8 or 16 bits, or a BMP file made of
// 8-bit rows. The coded kinds are not developed here.
Status checkKind(uint8_t kind) {
    switch (kind) {
    case pixmapKind::RgbRows:
    case kRgb16Rows:
    case pixmapKind::BmpBottomUp:
    case pixmapKind::BmpTopDown: return {};
    case 2:
    case 3:
    case 5:
    case 8:
    case 9: return Error::Unimplemented;
    default: return Error::NotSupported;
    }
}

Status developDispatch(DevRawObject &raw, int32_t m, int32_t kind, DevRegion &region,
                       kvlStream *output) {
    const auto lowKind = static_cast<uint8_t>(kind & 0xFF);
    const uint32_t bytesPerSample = lowKind == kRgb16Rows ? 2 : 1;
    const uint32_t width = raw.info.imageWidth(), height = raw.info.imageHeight();

    Size wanted;
    if (Status s = scaledOutputSize(region, width, height, &wanted); !s.ok()) return s;
    Size out = wanted;
    if (isThumbnail(m))
        out = raw.engineType == DEV_ENGINE_JB ? Size{kJb1ThumbnailWidth, kJb1ThumbnailHeight}
                                              : Size{kThumbnailWidth, kThumbnailHeight};
    region.outWidth = out.width;
    region.outHeight = out.height;
    if (Status s = checkKind(lowKind); !s.ok()) return s;
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    if (adapter == nullptr) return Error::NotSupported;

    PixmapInfo info{};
    std::memcpy(&info, &raw.info.image, sizeof(kvlPixmapHead));
    info.fileType = lowKind;
    info.width = static_cast<uint16_t>(std::min(out.width, 0xFFFF));
    info.height = static_cast<uint16_t>(std::min(out.height, 0xFFFF));
    info.xResolution = raw.info.image.xResolution2;
    info.yResolution = raw.info.image.yResolution2;

    // A BMP file is written by the BMP writer from the engine's 8-bit rows.
    kvlStream *target = output;
    kvlStream *bmp = nullptr;
    int32_t engineKind = kind;
    if (lowKind == pixmapKind::BmpBottomUp || lowKind == pixmapKind::BmpTopDown) {
        info.bitsPerSample = 8;
        info.bitsPerPixel = 24;
        Status status;
        bmp = createBmpWriterStream(output, &info, lowKind == pixmapKind::BmpTopDown, &status);
        if (bmp == nullptr) return status;
        target = bmp;
        engineKind = pixmapKind::RgbRows;
    }

    // The engines' reduced path writes 8-bit rows at an eighth and above: a
    // TR2 file asked for less is developed at an eighth, 16-bit output below
    // full size at full size, and resized. The older engines write 16-bit
    // rows only in their full-size mode, which also takes a region: their
    // 16-bit develops are asked of it.
    int32_t developScale = 0;
    int32_t engineMode = m;
    if (!isThumbnail(m)) {
        if (raw.info.image.fileType == KVL_FILE_TR2 && region.scale <= kEighthScale &&
            bytesPerSample == 1)
            developScale = kEighthScale;
        else if (bytesPerSample == 2 && region.scale < kFullScale)
            developScale = kFullScale;
        if (bytesPerSample == 2 && !isNewerEngine(raw.engineType)) engineMode = mode::Full;
    }
    // Without a region the engine is asked for the whole image, whatever the
    // other bounds hold.
    DevRegion engineRegion = region;
    if (!hasRegion(region))
        engineRegion.left = engineRegion.right = engineRegion.top = engineRegion.bottom = 0;
    Size whole, developed;
    kvlStream *memory = nullptr;
    Status status;
    if (developScale != 0) {
        engineRegion.left = engineRegion.right = engineRegion.top = engineRegion.bottom = 0;
        (void)scaledOutputSize(engineRegion, width, height, &whole);
        engineRegion.scale = developScale;
        (void)scaledOutputSize(engineRegion, width, height, &developed);
        const uint64_t bytes =
            uint64_t(developed.width) * uint64_t(developed.height) * bytesPerSample * 3 + 1024;
        if (bytes < kvlGrowStreamLimit)
            memory = kvlCreateGrowStreamFwd(output, static_cast<uint32_t>(bytes),
                                            KVL_PROGRESS_STEPS, 0, "pixmap Buffer Strm");
        if (memory == nullptr) status = Error::NoMemory;
    }

    if (status.ok()) {
        DevelopLockHold hold;
        status = adapter->develop(raw, raw.reflected, engineMode, engineKind, &engineRegion,
                                  memory != nullptr ? memory : target);
        std::memcpy(&raw.edit.clickWb, &raw.reflected.clickWb, sizeof(ClickWbBlock));
    }
    if (status.ok() && memory != nullptr)
        status = writeResized(memory, developed, whole, region.left, region.top, out,
                              bytesPerSample, !isNewerEngine(raw.engineType), target);
    if (memory != nullptr) kvlDisposeMemStream(memory, 1);
    if (bmp != nullptr) (void)disposeBmpWriterStream(bmp);
    return status;
}

// ---------------------------------------------------------------------------

Status developEx(DevRawObject *raw, int32_t m, int32_t kind, DevRegion *given, kvlStream *output) {
    if (raw == nullptr) return Error::InvalidParameter;
    if (raw->plural != 0) return Error::InvalidParameter; // no file to develop
    Status status;
    kvlStream *progress = createProgressStream(nullptr, output, 1, &status);
    if (progress == nullptr) return status;
    DevRegion whole{0, 0, 0, 0, kFullScale, 0, 0};
    DevRegion &region = given != nullptr ? *given : whole;
    const Size embedded = embeddedJpegSize(*raw);
    const auto lowKind = static_cast<uint8_t>(kind & 0xFF);

    Size served;
    switch (m) {
    case mode::Full:
    case mode::Thumbnail:
    case mode::Scaled:
    case mode::ThumbnailToo:
    case mode::ScaledToo:
        if (canUseEmbeddedImage(*raw, m, lowKind, region, embedded, &served)) {
            status = developFromEmbedded(raw->file, output, lowKind, served.width, served.height);
            region.outWidth = served.width;
            region.outHeight = served.height;
        } else {
            status = developDispatch(*raw, m, kind, region, progress);
        }
        break;
    case mode::EmbeddedJpeg:
        status = raw->engineType == DEV_ENGINE_JB
                     ? Status(Error::NotSupported)
                     : embeddedJpegOutput(raw->file, lowKind, progress);
        region.outWidth = embedded.width;
        region.outHeight = embedded.height;
        break;
    case mode::EmbeddedDcf:
        status = embeddedJpegAsDcf(*raw, progress);
        region.outWidth = embedded.width;
        region.outHeight = embedded.height;
        break;
    case mode::EmbeddedPreview:
        status =
            developFromEmbedded(raw->file, progress, lowKind, kThumbnailWidth, kThumbnailHeight);
        region.outWidth = kThumbnailWidth;
        region.outHeight = kThumbnailHeight;
        break;
    default: status = Error::InvalidParameter;
    }
    (void)disposeProgressStream(progress);
    return status;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVDevelopEx(DevRawObject *raw, int32_t mode,
                                                        int32_t kind, DevRegion *region,
                                                        kvlStream *output) {
    return developEx(raw, mode, kind, region, output).toResult();
}
