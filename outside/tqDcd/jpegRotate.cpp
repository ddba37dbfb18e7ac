// Lossless rotation of a JPEG by quarter turns (KVCode_RotateJPEG). The
// source is read whole into memory, its head is checked, and TurboJPEG moves
// the DCT blocks to their new places without decoding them. What each mode
// keeps, the edge-block policy and the caps are written down in
// docs/decisions/tqDcd.md.
#include "coder.h"
#include "support/byteView.h"
#include "support/kvlStreamCalls.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <turbojpeg.h>

namespace kv::dcd {
namespace {

// The largest source read into memory (512 MiB); a larger one is refused
// before anything is allocated.
constexpr uint32_t rotateSourceCap = 512u * 1024u * 1024u;

// What the output keeps besides the image itself.
enum class RotateMode : uint32_t {
    // The JPEG data of a DCF file: the DCF writer puts its own Exif, ICC and
    // IIM segments in front, so none of the source's segments is kept.
    DcfData = 0,
    // A whole file as it stands: every APPn and COM segment of the source is
    // kept, in its order.
    WholeFile = 2,
};

// The TurboJPEG operation of each rotation code; code 0 is a plain copy.
constexpr int operationOf[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
constexpr uint32_t rotationCodes = sizeof operationOf / sizeof operationOf[0];

// The base the transfer loops put in front of STREAM_READ_ERROR and
// STREAM_WRITE_ERROR, so a short transfer carries this library's component.

// A host callback's error slot is answered as the host stored it.
kvlResult fromSlot(int32_t err) { return static_cast<kvlResult>(err); }

struct TurboHandleFree {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboHandleFree>;
struct TurboBufferFree {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TurboBuffer = std::unique_ptr<unsigned char, TurboBufferFree>;

// Why TurboJPEG refused: out of memory (libjpeg's JERR_OUT_OF_MEMORY text,
// or TurboJPEG's own "...(): Memory allocation failure"), else a JPEG it
// cannot read. Warnings count as refusals: the transforms run with
// TJFLAG_STOPONWARNING, so damaged entropy data or a premature end never
// becomes a rotated image with blocks missing.
kvlResult refusalOf(tjhandle handle) {
    static constexpr char outOfMemory[] = "Insufficient memory";
    static constexpr char allocationFailed[] = "Memory allocation failure";
    const char *message = tjGetErrorStr2(handle);
    if (message != nullptr && (std::strncmp(message, outOfMemory, sizeof outOfMemory - 1) == 0 ||
                               std::strstr(message, allocationFailed) != nullptr))
        return resultOf(MEM_ALLOC_FAILED);
    return resultOf(FILE_DATA_CORRUPT);
}

struct SourceBytes {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;

    ByteView view() const { return ByteView(data.get(), size, ByteOrder::Big); }
};

// Reads the open stream from where it stands to its end.
kvlResult readToEnd(kvlStream *stream, SourceBytes &source) {
    int32_t err = 0;
    const uint32_t start = stream->Tell(stream->context, &err);
    if (err != 0) return fromSlot(err);
    kvlStreamSeek(stream, KVL_SEEK_END, 0, &err);
    if (err != 0) return fromSlot(err);
    const uint32_t end = stream->Tell(stream->context, &err);
    if (err != 0) return fromSlot(err);
    if (end < start) return resultOf(STREAM_TELL_ERROR);
    const uint32_t size = end - start;
    if (size > rotateSourceCap) return resultOf(FILE_DATA_CORRUPT);
    // The seek back takes a signed 32-bit position.
    if (start > 0x7FFFFFFFu) return resultOf(STREAM_SEEK_ERROR);
    kvlStreamSeek(stream, KVL_SEEK_SET, static_cast<int32_t>(start), &err);
    if (err != 0) return fromSlot(err);
    if (size == 0) return 0;

    source.data.reset(new (std::nothrow) uint8_t[size]);
    if (!source.data) return resultOf(MEM_ALLOC_FAILED);
    kvlStreamReadAll(stream, source.data.get(), size, kTransferBase, &err);
    if (err != 0) return fromSlot(err);
    source.size = size;
    return 0;
}

kvlResult readSource(kvlStream *stream, SourceBytes &source) {
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_READ, &err);
    if (err != 0) return fromSlot(err);
    kvlResult result = readToEnd(stream, source);
    kvlStreamClose(stream, &err);
    if (result == 0 && err != 0) result = fromSlot(err);
    return result;
}

struct JpegHead {
    int width = 0;
    int height = 0;
    int sampling = 0; // a TJSAMP value
};

// The frame header of the source, checked against the pixel cap.
kvlResult readHead(tjhandle handle, ByteView source, JpegHead &head) {
    if (source.u16(0) != 0xFFD8) return resultOf(FILE_FORMAT_UNRECOGNIZED);
    int colourSpace = 0;
    if (tjDecompressHeader3(handle, source.data(), source.size(), &head.width, &head.height,
                            &head.sampling, &colourSpace) != 0)
        return refusalOf(handle);
    // A sampling layout TurboJPEG has no name for cannot be transformed.
    if (head.width <= 0 || head.height <= 0 || head.sampling < 0 || head.sampling >= TJ_NUMSAMP)
        return resultOf(FILE_DATA_CORRUPT);
    if (uint64_t(head.width) * uint64_t(head.height) > KVCODE_PIXEL_CAP)
        return resultOf(FILE_DATA_CORRUPT);
    return 0;
}

// A turn would move the partial blocks of the right edge (a counterclockwise
// turn, 180 degrees) or of the bottom edge (a clockwise turn, 180 degrees) to
// the left or top, where they cannot go, so the transform trims them. An
// image narrower (shorter) than one block there would keep nothing.
bool trimLeavesImage(const JpegHead &head, uint32_t rotation) {
    const bool trimsRight = rotation == 2 || rotation == 3;
    const bool trimsBottom = rotation == 1 || rotation == 2;
    return !(trimsRight && head.width < tjMCUWidth[head.sampling]) &&
           !(trimsBottom && head.height < tjMCUHeight[head.sampling]);
}

// libjpeg writes a JFIF APP0 right after SOI for YCbCr and grey images even
// when it copies no marker; DCF data drops it, as the DCF writer's Exif
// segment stands in its place. Returns the new size.
uint32_t dropLeadingJfif(unsigned char *jpeg, uint32_t size) {
    static constexpr uint8_t jfifId[] = {'J', 'F', 'I', 'F', 0};
    const ByteView view(jpeg, size, ByteOrder::Big);
    const auto length = view.u16(4);
    if (view.u16(2) != 0xFFE0 || !length || *length < 2 + sizeof jfifId || !view.fits(4, *length) ||
        std::memcmp(jpeg + 6, jfifId, sizeof jfifId) != 0)
        return size;
    const uint32_t segment = 2u + *length;
    std::memmove(jpeg + 2, jpeg + 2 + segment, size - 2 - segment);
    return size - segment;
}

kvlResult writeOutput(kvlStream *stream, const uint8_t *bytes, uint32_t size) {
    int32_t err = 0;
    kvlStreamOpen(stream, KVL_OPEN_CREATE, &err);
    if (err != 0) return fromSlot(err);
    kvlStreamWriteAll(stream, bytes, size, kTransferBase, &err);
    kvlResult result = fromSlot(err);
    kvlStreamClose(stream, &err);
    if (result == 0 && err != 0) result = fromSlot(err);
    return result;
}

kvlResult rotateJpeg(kvlStream *sourceStream, kvlStream *output, uint32_t rotation,
                     RotateMode mode) {
    SourceBytes source;
    if (const kvlResult result = readSource(sourceStream, source); result != 0) return result;

    TurboHandle handle(tjInitTransform());
    if (!handle) return resultOf(MEM_ALLOC_FAILED);
    JpegHead head;
    if (const kvlResult result = readHead(handle.get(), source.view(), head); result != 0)
        return result;
    if (rotation == 0) return writeOutput(output, source.data.get(), source.size);
    if (!trimLeavesImage(head, rotation)) return resultOf(UNIMPLEMENTED);

    tjtransform transform{};
    transform.op = operationOf[rotation];
    transform.options = TJXOPT_TRIM | (mode == RotateMode::DcfData ? TJXOPT_COPYNONE : 0);
    unsigned char *rotated = nullptr;
    unsigned long rotatedSize = 0;
    const int status = tjTransform(handle.get(), source.data.get(), source.size, 1, &rotated,
                                   &rotatedSize, &transform, TJFLAG_STOPONWARNING);
    const TurboBuffer owned(rotated);
    if (status != 0 || rotated == nullptr) return refusalOf(handle.get());
    // The source is no longer needed while the output is written.
    source = SourceBytes();
    // A stream takes at most 4 GiB; an output beyond is refused as beyond the cap.
    if (rotatedSize > UINT32_MAX) return resultOf(FILE_DATA_CORRUPT);
    uint32_t size = static_cast<uint32_t>(rotatedSize);
    if (mode == RotateMode::DcfData) size = dropLeadingJfif(rotated, size);
    return writeOutput(output, rotated, size);
}

} // namespace
} // namespace kv::dcd

using kv::dcd::resultOf;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_RotateJPEG(kvlStream *source, kvlStream *output,
                                                   uint32_t rotation, uint32_t mode) {
    using kv::dcd::RotateMode;
    if (source == nullptr || output == nullptr) return resultOf(INVALID_POINTER);
    if (rotation >= kv::dcd::rotationCodes) return resultOf(INVALID_PARAMETER);
    if (mode != uint32_t(RotateMode::DcfData) && mode != uint32_t(RotateMode::WholeFile))
        return resultOf(INVALID_PARAMETER);
    if (!source->Read || !source->Seek || !source->Tell || !output->Write)
        return resultOf(INVALID_FN_POINTER);
    return kv::dcd::rotateJpeg(source, output, rotation, RotateMode{mode});
}

} // extern "C"
