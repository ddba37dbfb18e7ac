// Encoding RGB rows as a JFIF file with the caller's resolution.
#include "base/exportGuard.h"
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "tqDvlp.h"

namespace kv::develop {
namespace {

// Source rows go through the coder into a header sink, which writes to a progress stream in front
// of the caller's output. The exported function only forwards its arguments under the guard. The
// sink is built on the progress stream, so it is disposed of first.
constexpr uint16_t kDefaultResolution = 180; // dots per inch

// The coder's compression factor (bits per pixel of the file) for a quality.
float compressionFactor(uint16_t quality) {
    switch (quality) {
    case 2: return 1.9f;
    case 3: return 3.9f;
    case 5: return 5.9f;
    // Any unlisted quality, 4 included, lands here.
    default: return 0.9f;
    }
}

Status encodeJfif(kvlStream *source, uint16_t width, uint16_t height, uint16_t xResolution,
                  uint16_t yResolution, uint16_t quality, kvlStream *output) {
    if (source == nullptr || output == nullptr) return Error::InvalidPointer;
    Status status;
    kvlStream *progress = createProgressStream(nullptr, output, 1, &status);
    if (progress == nullptr) return status;
    // Each axis defaults separately, before the sink and the description take the values, so both
    // agree: 300 and 0 become 300 by 180.
    if (xResolution == 0) xResolution = kDefaultResolution;
    if (yResolution == 0) yResolution = kDefaultResolution;
    kvlStream *sink = createJfifHeaderSink(progress, xResolution, yResolution, &status);
    // A sink that could not be made skips the encoding; status then holds the reason, and the
    // progress stream is still released.
    if (sink != nullptr) {
        PixmapInfo info = rgbPixmap(KVL_FILE_HEAP_JPEG, width, height);
        info.xResolution = xResolution;
        info.yResolution = yResolution;
        info.bitsPerPixelOfFile = compressionFactor(quality);
        info.kind = 1;
        info.width2 = width;
        info.height2 = height;
        info.xResolution2 = xResolution;
        info.yResolution2 = yResolution;
        status = Status::fromResult(KVCode_EncodeView(source, &info, sink));
        (void)disposeJfifHeaderSink(sink);
    }
    (void)disposeProgressStream(progress);
    return status;
}

} // namespace
} // namespace kv::develop

using namespace kv::develop;

// The unnamed fourth argument is ignored but must stay, or the later arguments would shift.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVDevelopEncodeJFIF(
    kvlStream *source, uint16_t width, uint16_t height, uint32_t, uint16_t xResolution,
    uint16_t yResolution, uint16_t quality, kvlStream *output) {
    return guardedExport([&] {
        return encodeJfif(source, width, height, xResolution, yResolution, quality, output);
    });
}
