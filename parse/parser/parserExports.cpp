// The exports of the image-file parser. They check the stream, open and
// close it as each export's contract says, and end in the dispatcher.
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "io/status.h"
#include "parser/dispatcher.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

// Shared answer for a bad argument, given before any stream is opened, so these early returns have
// nothing to close.
constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);

// The parse, inside the library's guard: whatever it answers, the exports
// close what they opened after it.
kvlResult dispatch(kvlStream *stream, const ParseOutputs &out, uint8_t *fileType) {
    // The ProbedFile lives inside the guarded call, so it is destroyed before control returns to
    // the exports and before they close the stream.
    return guardedExport([&] {
        ProbedFile file(stream);
        return kvParseFileStreamDispatch(file, out, fileType);
    });
}

// A stream that is already open: nothing is opened or closed.
kvlResult parseOpenStream(kvlStream *stream, const ParseOutputs &out, uint8_t *fileType) {
    if (!kvParseCanRead(stream)) return kInvalid;
    // Starting from 0 gives the caller a defined file type even when the probe fails and the
    // dispatcher never writes one. Only a stream refused by the check above leaves the caller's
    // value unchanged.
    uint8_t code = 0;
    const kvlResult result = dispatch(stream, out, &code);
    if (fileType != nullptr) *fileType = code;
    return result;
}

// The thumbnail exports: the host's Open and Close when it has them; a
// close error replaces the parse result.
kvlResult parseThumbnail(kvlStream *stream, const ParseOutputs &out) {
    if (!kvParseCanRead(stream)) return kInvalid;
    const kvlResult opened = kvParseOpenSource(stream);
    // A failed open returns at once, without a close and with the output records not yet cleared.
    if (opened != 0) return opened;
    // The thumbnail exports have no file-type output, so the code is received here and dropped.
    uint8_t code = 0;
    const kvlResult result = dispatch(stream, out, &code);
    // Passing 0 keeps the parse result out of the close, so a nonzero answer here is the close's
    // own error. If the parse fails with A and the close with B, the caller gets B; if the close
    // succeeds, it gets A.
    const kvlResult closed = kvParseCloseSource(stream, 0);
    return closed != 0 ? closed : result;
}

// The full-view exports: the file measures itself; a close error is
// reported only when the parse succeeded.
kvlResult parseFullView(kvlStream *stream, ParseOutputs out) {
    if (!kvParseCanRead(stream)) return kInvalid;
    const kvlResult opened = kvParseOpenSource(stream);
    if (opened != 0) return opened;
    int32_t err = 0;
    // The size is measured after the open and before the parse, and fills the field that the
    // thumbnail exports take from their caller. Taking out by value keeps this change local.
    out.fileSize = kvlStreamSize(stream, &err);
    // The stream is already open, so a failed measurement must still go through the close. The
    // size error is handed along as the result to report, and the parse never runs.
    if (err != 0) return kvParseCloseSource(stream, static_cast<kvlResult>(err));
    uint8_t code = 0;
    // The parse is an argument of the close, so it has finished before the close starts. If the
    // parse fails with A and the close with B, the caller gets A, the reverse of the thumbnail
    // exports.
    return kvParseCloseSource(stream, dispatch(stream, out, &code));
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

// Passes size 0 and no aux record. The initialiser ends at exposure, so the property and image
// output streams keep their defaults.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL
KVParseStream(kvlStream *stream, kvlPixmapHead *thumbnail, PixmapInfo *image,
              kvlCaptureInfo *capture, kvlExposureInfo *exposure, uint8_t *fileType) {
    return parseOpenStream(stream, {0, thumbnail, image, nullptr, capture, exposure}, fileType);
}

// Same route as KVParseStream, with the aux record added.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL
KVParseStream2(kvlStream *stream, kvlPixmapHead *thumbnail, PixmapInfo *image, kvlAuxImageInfo *aux,
               kvlCaptureInfo *capture, kvlExposureInfo *exposure, uint8_t *fileType) {
    return parseOpenStream(stream, {0, thumbnail, image, aux, capture, exposure}, fileType);
}

// The thumbnail exports below all end here, directly or through KVParseThumbnailFileStreamEx, so a
// change to opening, closing or error order reaches each of them. The initialiser is positional
// and must follow the member order of ParseOutputs.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseThumbnailFileStreamEx2(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlAuxImageInfo *aux, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3,
    kvlStream *imageOutput) {
    return parseThumbnail(stream, {fileSize, thumbnail, image, aux, capture, exposure, properties1,
                                   properties2, properties3, imageOutput});
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL
KVParseGetFileStream2(kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail,
                      PixmapInfo *image, kvlAuxImageInfo *aux, kvlCaptureInfo *capture,
                      kvlExposureInfo *exposure, kvlStream *properties1, kvlStream *properties2,
                      kvlStream *properties3, kvlStream *imageOutput) {
    return KVParseThumbnailFileStreamEx2(stream, fileSize, thumbnail, image, aux, capture, exposure,
                                         properties1, properties2, properties3, imageOutput);
}

// Variant without an aux record: null goes in its place, between image and capture.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseThumbnailFileStreamEx(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlCaptureInfo *capture, kvlExposureInfo *exposure, kvlStream *properties1,
    kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput) {
    return KVParseThumbnailFileStreamEx2(stream, fileSize, thumbnail, image, nullptr, capture,
                                         exposure, properties1, properties2, properties3,
                                         imageOutput);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetFileStream(
    kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail, PixmapInfo *image,
    kvlCaptureInfo *capture, kvlExposureInfo *exposure, kvlStream *properties1,
    kvlStream *properties2, kvlStream *properties3, kvlStream *imageOutput) {
    return KVParseThumbnailFileStreamEx(stream, fileSize, thumbnail, image, capture, exposure,
                                        properties1, properties2, properties3, imageOutput);
}

// Variant without an image output stream, which is passed on as null.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL
KVParseThumbnailFileStream(kvlStream *stream, uint32_t fileSize, kvlPixmapHead *thumbnail,
                           PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
                           kvlStream *properties1, kvlStream *properties2, kvlStream *properties3) {
    return KVParseThumbnailFileStreamEx(stream, fileSize, thumbnail, image, capture, exposure,
                                        properties1, properties2, properties3, nullptr);
}

// Size 0 is only a placeholder, replaced by the measured size before the parse. The thumbnail and
// aux slots are null, so those records are not filled.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseFullViewFileStreamEx(
    kvlStream *stream, PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3,
    kvlStream *imageOutput) {
    return parseFullView(stream, {0, nullptr, image, nullptr, capture, exposure, properties1,
                                  properties2, properties3, imageOutput});
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseFullViewFileStream(
    kvlStream *stream, PixmapInfo *image, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlStream *properties1, kvlStream *properties2, kvlStream *properties3) {
    return KVParseFullViewFileStreamEx(stream, image, capture, exposure, properties1, properties2,
                                       properties3, nullptr);
}

// Only the image output stream is requested; the other outputs keep their defaults. Despite its
// name it takes the full-view route, so the file is measured and a parse error takes precedence
// over a close error.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetDCFThumbnail(kvlStream *stream,
                                                                   kvlStream *imageOutput) {
    ParseOutputs out;
    out.imageOutput = imageOutput;
    return parseFullView(stream, out);
}

// Needs no stream: it stores a constant and returns 0, or refuses a null pointer.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetRttIDLatest(uint16_t *id) {
    if (id == nullptr) return kInvalid;
    *id = KVL_PROPERTY_ID_LATEST;
    return 0;
}
