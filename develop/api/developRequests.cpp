// KVDevelopEx, the host's develop request on a raw object: served from the
// JPEG the camera embedded in the file when that is exact and large enough,
// else developed by the engine of the raw object under the develop lock,
// with the output size and region settled here. A request the engine cannot
// develop at its size (a TR2 file at an eighth or less, 16-bit output below
// full size) is developed at a size it can and resized.
#include "adapters/adapters.h"
#include "api/dcfConversion.h"
#include "base/developLock.h"
#include "base/exportGuard.h"
#include "base/rawObject.h"
#include "base/whiteBalance.h"
#include "streams/embeddedDevelop.h"
#include "streams/filterStreams.h"
#include "streams/memoryBuffer.h"
#include "streams/rgbResize.h"
#include "streams/scratchBuffer.h"
#include "streams/streamWatch.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDvlp.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {
namespace {

constexpr int32_t kFullScale = 4096;
constexpr int32_t kEighthScale = 512;
constexpr uint32_t kMinimumEmbedded = 16; // the least side served from the embedded JPEG
constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 120;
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
// scale: the region's part of the scaled image, or the whole scaled image.
// The region's right and bottom are clamped to the scaled image's last
// column and row, a negative left or top to 0 (the record takes the clamped
// bounds); a region that then starts past its end, as one that starts past
// the image does, is refused. Sides are at least 1.
Status scaledOutputSize(DevRegion &region, uint32_t width, uint32_t height, Size *out) {
    if (region.scale < 1 || region.scale > kFullScale) return Error::InvalidParameter;
    Size size{scaledSide(width, region.scale), scaledSide(height, region.scale)};
    if (hasRegion(region)) {
        region.left = std::max(region.left, 0);
        region.top = std::max(region.top, 0);
        region.right = std::min(region.right, std::max(size.width - 1, 0));
        region.bottom = std::min(region.bottom, std::max(size.height - 1, 0));
        if (region.left > region.right || region.top > region.bottom)
            return Error::InvalidParameter;
        size = {region.right - region.left + 1, region.bottom - region.top + 1};
    }
    out->width = std::max(size.width, 1);
    out->height = std::max(size.height, 1);
    return {};
}

// The size of the JPEG the camera embedded: a TR2 file's preview, else the
// one its record 134 (maker-note tag 0xB5) gives. A failing call of the
// file's stream and a lack of memory are answered: the size decides which
// picture is developed, and modes 4 and 5 report it.
Status embeddedJpegSize(DevRawObject &raw, Size *size) {
    *size = {};
    if (raw.info.image.fileType != KVL_FILE_TR2) {
        *size = {propertyU16(raw.info.properties, PROP_MN00B5, 6),
                 propertyU16(raw.info.properties, PROP_MN00B5, 8)};
        return {};
    }
    StreamWatch file(raw.file);
    uint16_t w = 0, h = 0;
    const Status measured = previewSize(file.stream(), &w, &h);
    if (measured.ok()) *size = {w, h};
    return file.finish(measured);
}

// An eighth-size develop of a whole image whose camera settings are the
// develop's can come from the embedded JPEG when that is large enough: *out
// is then the size to serve, else 0 x 0. Not 16-bit rows, which the JPEG
// does not hold. A failing call of the file's stream is answered.
Status embeddedServes(DevRawObject &raw, int32_t m, uint8_t kind, const DevRegion &region,
                      Size *out) {
    *out = {};
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    if (raw.created == 0 || adapter == nullptr || !adapter->servesEighthFromEmbeddedJpeg() ||
        isThumbnail(m) || kind == kRgb16Rows || region.scale != kEighthScale || hasRegion(region))
        return {};
    if (!adapter->compare(raw, raw.atCapture, raw.reflected, 0)) return {};
    const Size wanted{scaledSide(raw.info.imageWidth(), kEighthScale),
                      scaledSide(raw.info.imageHeight(), kEighthScale)};
    if (wanted.width < int32_t{kMinimumEmbedded} || wanted.height < int32_t{kMinimumEmbedded})
        return {};
    Size embedded;
    if (Status s = embeddedJpegSize(raw, &embedded); !s.ok()) return s;
    if (wanted.width <= embedded.width && wanted.height <= embedded.height) *out = wanted;
    return {};
}

// ---------------------------------------------------------------------------
// The engine path

// Rows developed at `developed` size into memory, resized to the whole
// image at the requested scale and cut to the request's region (left, top,
// out), written to target between an Open and a Close. 16-bit samples keep
// the whole 16-bit range, which every engine's 16-bit rows use.
Status writeResized(kvlStream *memory, Size developed, Size whole, int32_t left, int32_t top,
                    Size out, uint32_t bytesPerSample, kvlStream *target) {
    const uint64_t developedBytes =
        uint64_t(developed.width) * uint64_t(developed.height) * 3 * bytesPerSample;
    if (kvlMemStreamSize(memory) < developedBytes) return Error::Internal; // the engine wrote less
    const auto *developedRows = static_cast<const uint8_t *>(kvlMemStreamData(memory));
    const uint64_t wholeRow = uint64_t(whole.width) * 3 * bytesPerSample;
    const uint64_t wholeBytes = wholeRow * uint64_t(whole.height);
    left = std::clamp(left, 0, whole.width - 1);
    top = std::clamp(top, 0, whole.height - 1);
    if (left + out.width > whole.width || top + out.height > whole.height) return Error::Internal;

    // The resized image, or the developed one when the sizes agree; its
    // memory is had without exceptions, and its lack answered as such.
    const bool resized = !(developed == whole);
    ScratchBuffer resizedImage;
    if (resized && !resizedImage.allocate(wholeBytes, false)) return Error::NoMemory;
    const uint8_t *image = resized ? resizedImage.get() : developedRows;
    if (resized && bytesPerSample == 2) {
        // The developed samples, copied to 16-bit words.
        ScratchBuffer source;
        if (!source.allocate(developedBytes, false)) return Error::NoMemory;
        std::memcpy(source.get(), developedRows, developedBytes);
        if (Status s =
                resizeRgb16Wide(reinterpret_cast<uint16_t *>(resizedImage.get()), whole.width,
                                whole.height, reinterpret_cast<const uint16_t *>(source.get()),
                                developed.width, developed.height);
            !s.ok())
            return s;
    } else if (resized) {
        if (Status s = resizeRgb8(resizedImage.get(), whole.width, whole.height, developedRows,
                                  developed.width, developed.height);
            !s.ok())
            return s;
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

// Asks the engine for the whole image at the scale, whatever the record's
// bounds hold: at full size by the image's bounds, as the adapters ask for
// it without a region; at any other scale by bounds 0, which the engines
// develop as the whole scaled image (their bounds there count output
// pixels, which full-size bounds would pass).
void askWholeImage(DevRegion &engineRegion, int32_t scale, uint32_t width, uint32_t height) {
    const bool full = scale == kFullScale;
    engineRegion.left = engineRegion.top = 0;
    engineRegion.right = full ? std::max(int32_t(width) - 1, 0) : 0;
    engineRegion.bottom = full ? std::max(int32_t(height) - 1, 0) : 0;
    engineRegion.scale = scale;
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

    const EngineAdapter *adapter = adapterFor(raw.engineType);
    Size wanted;
    if (Status s = scaledOutputSize(region, width, height, &wanted); !s.ok()) return s;
    Size out = wanted;
    if (isThumbnail(m)) {
        out = Size{kThumbnailWidth, kThumbnailHeight};
        if (adapter != nullptr) adapter->thumbnailFrame(raw, &out.width, &out.height);
    }
    region.outWidth = out.width;
    region.outHeight = out.height;
    if (Status s = checkKind(lowKind); !s.ok()) return s;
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
    // full size at full size, and resized. A region one column wide or one
    // row high is cut from the whole scaled image, developed at its scale,
    // unless the engine develops it into the whole image's pixels itself
    // (others develop the whole image for it, or other pixels at its
    // edges). Some engines write 16-bit
    // rows only in their full-size mode, which also takes a region: their
    // 16-bit develops are asked of it.
    const bool narrow = hasRegion(region) &&
                        (region.left == region.right || region.top == region.bottom) &&
                        !adapter->developsNarrowRegions();
    int32_t developScale = 0;
    int32_t engineMode = m;
    if (!isThumbnail(m)) {
        if (raw.info.image.fileType == KVL_FILE_TR2 && region.scale <= kEighthScale &&
            bytesPerSample == 1)
            developScale = kEighthScale;
        else if (bytesPerSample == 2 && region.scale < kFullScale)
            developScale = kFullScale;
        else if (narrow)
            developScale = region.scale;
        if (bytesPerSample == 2 && adapter->writesRgb16OnlyAtFullSize()) engineMode = mode::Full;
    }
    // The engine writes rows of the developed size (the resized develops'
    // into memory), counted: fewer or more bytes than those are an error,
    // never a success of another size, and a Write past them is refused.
    Size whole, developed = out;
    DevRegion engineRegion = region;
    kvlStream *memory = nullptr;
    Status status;
    if (developScale != 0) {
        DevRegion all{0, 0, 0, 0, region.scale, 0, 0};
        (void)scaledOutputSize(all, width, height, &whole);
        all.scale = developScale;
        (void)scaledOutputSize(all, width, height, &developed);
        askWholeImage(engineRegion, developScale, width, height);
        const uint64_t bytes =
            uint64_t(developed.width) * uint64_t(developed.height) * bytesPerSample * 3 + 1024;
        if (bytes < kvlGrowStreamLimit)
            memory = kvlCreateGrowStreamFwd(output, static_cast<uint32_t>(bytes),
                                            KVL_PROGRESS_STEPS, 0, "pixmap Buffer Strm");
        if (memory == nullptr) status = Error::NoMemory;
    } else if (isThumbnail(m)) {
        // A thumbnail is the engine's frame of the whole image, whatever the
        // scale: the newer engines make it only at full size.
        askWholeImage(engineRegion, kFullScale, width, height);
    } else if (!hasRegion(region)) {
        askWholeImage(engineRegion, region.scale, width, height);
    }
    const uint64_t developedBytes =
        uint64_t(developed.width) * uint64_t(developed.height) * bytesPerSample * 3;

    // A click not yet run is run first: the develop is the click's picture.
    if (status.ok()) status = runStoredClick(*adapter, raw, raw.reflected);
    if (status.ok()) {
        StreamWatch rows(memory != nullptr ? memory : target, developedBytes);
        {
            DevelopLockHold hold;
            status = adapter->develop(raw, raw.reflected, engineMode, engineKind, &engineRegion,
                                      rows.stream());
        }
        if (rows.overrun() || (status.ok() && rows.written() != developedBytes))
            status = Error::Internal;
    }
    if (status.ok() && memory != nullptr)
        status = writeResized(memory, developed, whole, hasRegion(region) ? region.left : 0,
                              hasRegion(region) ? region.top : 0, out, bytesPerSample, target);
    if (memory != nullptr) kvlDisposeMemStream(memory, 1);
    if (bmp != nullptr) (void)disposeBmpWriterStream(bmp);
    return status;
}

// ---------------------------------------------------------------------------

// The embedded JPEG itself (mode 4) or as a DCF file (mode 5); the region
// reports the JPEG's size.
Status embeddedJpegRequest(DevRawObject &raw, int32_t m, uint8_t kind, DevRegion &region,
                           kvlStream *progress) {
    Size embedded;
    if (Status s = embeddedJpegSize(raw, &embedded); !s.ok()) return s;
    region.outWidth = embedded.width;
    region.outHeight = embedded.height;
    if (m == mode::EmbeddedDcf) return embeddedJpegAsDcf(raw, progress);
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    if (adapter == nullptr || adapter->embeddedJpeg() == EmbeddedJpeg::None)
        return Error::NotSupported;
    return embeddedJpegOutput(raw.file, kind, progress);
}

// The request on the host's output behind a watch: whatever path served it,
// a failure of the output is the answer and the output is left closed.
Status developRequest(DevRawObject &raw, int32_t m, int32_t kind, DevRegion &region,
                      kvlStream *output) {
    Status status;
    kvlStream *progress = createProgressStream(nullptr, output, 1, &status);
    if (progress == nullptr) return status;
    const WhiteBalanceSettings before = whiteBalanceOf(raw.reflected);
    const auto lowKind = static_cast<uint8_t>(kind & 0xFF);
    Size served;
    switch (m) {
    case mode::Full:
    case mode::Thumbnail:
    case mode::Scaled:
    case mode::ThumbnailToo:
    case mode::ScaledToo:
        status = embeddedServes(raw, m, lowKind, region, &served);
        if (!status.ok()) break;
        if (served.width != 0) {
            status = developFromEmbedded(raw.file, output, lowKind, served.width, served.height);
            region.outWidth = served.width;
            region.outHeight = served.height;
        } else {
            status = developDispatch(raw, m, kind, region, progress);
        }
        break;
    case mode::EmbeddedJpeg:
    case mode::EmbeddedDcf: status = embeddedJpegRequest(raw, m, lowKind, region, progress); break;
    case mode::EmbeddedPreview:
        status =
            developFromEmbedded(raw.file, progress, lowKind, kThumbnailWidth, kThumbnailHeight);
        region.outWidth = kThumbnailWidth;
        region.outHeight = kThumbnailHeight;
        break;
    default: status = Error::InvalidParameter;
    }
    (void)disposeProgressStream(progress);
    if (status.ok()) {
        // Whichever path served it, the develop leaves its white balance in
        // the reflected set; the edit set follows only while the host has
        // not set another white balance on it.
        endSubstituteAfterDevelop(raw.reflected);
        followDevelopedWhiteBalance(raw.edit, raw.reflected, before);
    }
    return status;
}

Status developEx(DevRawObject *raw, int32_t m, int32_t kind, DevRegion *given, kvlStream *output) {
    if (raw == nullptr) return Error::InvalidParameter;
    if (raw->plural != 0) return Error::InvalidParameter; // no file to develop
    if (output == nullptr) return Error::InvalidPointer;
    DevRegion whole{0, 0, 0, 0, kFullScale, 0, 0};
    StreamWatch host(output);
    // A develop that fails leaves both sets as they were: the block an
    // engine hands back from a refused or broken develop is no white balance
    // of a picture, and the next develop would send it. The output is left
    // closed whatever the request answers.
    return guardedUndoing(
        [&] {
            return host.finish(guarded([&] {
                return developRequest(*raw, m, kind, given != nullptr ? *given : whole,
                                      host.stream());
            }));
        },
        raw->reflected, raw->edit);
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVDevelopEx(DevRawObject *raw, int32_t mode,
                                                        int32_t kind, DevRegion *region,
                                                        kvlStream *output) {
    return guardedExport([&] { return developEx(raw, mode, kind, region, output); });
}
