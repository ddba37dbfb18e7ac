// The sinks through which pixel rows become files. A sink is a kvlStream a
// producer writes into (the coding library's encoder, an engine, this
// library's own code) and that rewrites or extends what it receives on its
// way to an output stream:
//   JFIF header sink   stamps the caller's resolution into the encoder's JFIF header
//   heap JPEG sink     inserts the source file's heap after the JFIF header
//   encoder sink       hands rows to a coder (JPEG or Exif-TIFF)
//   developed-file sink  the encoder sink in front of the heap JPEG sink
//   row depth sink     16-bit RGB rows into 8-bit rows
//   row widening sink  8-bit RGB rows into 16-bit rows
//   DCF JPEG sink      replaces the JFIF header by an Exif APP1 (and APP2, APP13)
//   memory JPEG sink   collects an encoded thumbnail in a memory block
// and writeBmpFromMemory, which writes an 8-bit RGB image held in a memory
// stream as a BMP file. Every sink lives for one call of an export; the DCF
// and memory sinks are built in place by their caller.
#ifndef KV_DEVELOP_JPEG_SINKS_H
#define KV_DEVELOP_JPEG_SINKS_H

#include "base/status.h"
#include "kvlTypes.h"
#include "streams/filterFrame.h"
#include "tqDcd.h"

#include <cstdint>

namespace kv::develop {

// The largest payload a JPEG marker segment carries beside its length field.
constexpr uint32_t kSegmentPayloadLimit = 0xFFFF - 2;

// ---------------------------------------------------------------------------
// JFIF header sink and heap JPEG sink: on the first write, when the output
// stands at 0 and the data begins with SOI and a JFIF APP0 of length 16,
// the sink writes its own header (the resolution stamped in; for the heap
// sink JFIF 1.02 and a second APP0 holding the heap) and the data from byte
// 20 on. Anything else passes through unchanged.

struct JfifSinkContext {
    kvlStream *output;
    uint8_t headerDone; // 0 until the first write
    uint8_t units;      // 1: dots per inch
    uint16_t xDensity;
    uint16_t yDensity;
    const uint8_t *extra; // placed after the JFIF header: the heap, or null
    uint16_t extraLength;
    kvlHeapObject *heap; // heap JPEG sink only
};

// The sink of KVDevelopEncodeJFIF over output, with densities in dots per inch.
kvlStream *createJfifHeaderSink(kvlStream *output, uint16_t xDensity, uint16_t yDensity,
                                Status *status);
// InvalidPointer for null or a stream that is not a JFIF header sink.
Status disposeJfifHeaderSink(kvlStream *stream);

// A heap JPEG sink over output: the heap of the source file (opened and
// closed here) with the developed image that info describes, at info's
// output resolution. Null with InvalidPointer (null output or info),
// NoMemory, InvalidLength (a heap too large for a segment) or the parsing
// library's status.
kvlStream *createHeapJpegSink(kvlStream *sourceFile, kvlStream *output, const PixmapInfo *info,
                              Status *status);
// Frees the heap and the sink; the heap release's status. InvalidPointer for
// null or a stream that is not a heap JPEG sink.
Status disposeHeapJpegSink(kvlStream *stream);

// ---------------------------------------------------------------------------
// Encoder sink: whole rows written to it go to a coder writing the output.

struct EncoderSinkContext {
    KVCodeCoder *coder;
    uint32_t rowSize;             // output width x bits per pixel / 8
    KVCodeExifTiffInfo *exifInfo; // Exif-TIFF kinds only
    kvlStream *output;
};

// A JPEG encoder (any kind but 3 and 9) or an Exif-TIFF writer (kinds 3 and
// 9, taking the source file's properties) over output, for the image info
// describes. Null with status 0 for a null output; null with
// InvalidPointer (null info), NoMemory or the coding library's status.
kvlStream *createEncoderSink(kvlStream *sourceFile, kvlStream *output, const PixmapInfo *info,
                             Status *status);
// Closes the coder (completing the output) and returns its status; frees
// the information object. InvalidPointer for null or another stream.
Status disposeEncoderSink(kvlStream *stream);

// ---------------------------------------------------------------------------
// Developed-file sink: rows in, a JPEG with the source file's heap out.

struct DevelopedFileSinkContext {
    kvlStream *encoder;
    kvlStream *heap;
};

kvlStream *createDevelopedFileSink(kvlStream *sourceFile, kvlStream *output, const PixmapInfo *info,
                                   Status *status);
// Disposes of both sinks; the last non-zero status. InvalidPointer for null
// or another stream.
Status disposeDevelopedFileSink(kvlStream *stream);

// ---------------------------------------------------------------------------
// Row depth sinks: each write is one row of RGB. The row depth sink takes
// 16-bit rows (little-endian samples) and passes the high byte of every
// sample on as an 8-bit row; the row widening sink takes 8-bit rows and
// passes every sample v on as the 16-bit v x 257 (host order), so that 255
// stays full scale.

struct RowDepthSinkContext {
    kvlStream *output;
    uint8_t *row; // one output row: width x 3 bytes narrowed, width x 6 widened
    uint32_t width;
};

// width: the output width of info. Null with InvalidPointer, InvalidParameter
// (a zero width) or NoMemory.
kvlStream *createRowDepthSink(kvlStream *output, const PixmapInfo *info, Status *status);
kvlStream *createRowWidenSink(kvlStream *output, const PixmapInfo *info, Status *status);
// Disposes of either sink. Always succeeds; null and other streams are ignored.
void disposeRowDepthSink(kvlStream *stream);

// ---------------------------------------------------------------------------
// DCF JPEG sink, built in place: the first write (the encoder's SOI and
// JFIF APP0, then image data) becomes SOI, APP1 holding the Exif block and
// the encoder's first two bytes, the APP2 and APP13 segments when given,
// and the data from byte 20 on. Later writes pass through.

struct DcfSinkContext {
    kvlStream *output;
    uint8_t started;
    const uint8_t *exif;
    uint16_t exifLength;
    const kvlAppMarkerData *app2;  // null or size 0: none
    const kvlAppMarkerData *app13; // likewise
    uint8_t app1Prefix[6];         // FF D8 FF E1 and the APP1 length, big-endian
};
using DcfSink = filter::Block<DcfSinkContext>;

// Fills sink over output. InvalidPointer for a null output or Exif block,
// InvalidLength for an Exif block too large for the APP1 segment.
Status initDcfSink(DcfSink &sink, kvlStream *output, const uint8_t *exif, uint32_t exifLength,
                   const kvlAppMarkerData *app2, const kvlAppMarkerData *app13);

// ---------------------------------------------------------------------------
// Memory JPEG sink, built in place: the first write keeps SOI and drops the
// encoder's JFIF APP0 (bytes 2 to 19); everything else is appended to the
// block. A write that does not fit fails with InvalidLength.

struct MemoryJpegSinkContext {
    uint8_t *block;
    uint32_t capacity;
    uint8_t started;
    uint32_t position; // bytes stored
};
using MemoryJpegSink = filter::Block<MemoryJpegSinkContext>;

void initMemoryJpegSink(MemoryJpegSink &sink, uint8_t *block, uint32_t capacity);

// ---------------------------------------------------------------------------

// Writes the 8-bit RGB image held in memory (width x height of info, rows
// top first) to output as a BMP file: bottom-up for kind (info's file type)
// 13, top-down for 14; NotSupported for any other kind. Reports progress
// to output in steps of 7. InvalidLength when the memory stream holds less
// than the image.
Status writeBmpFromMemory(kvlStream *memory, const PixmapInfo *info, kvlStream *output);

} // namespace kv::develop

#endif
