// The filter streams rows flow through between a producer (an engine, the
// coding library, a decoder of this library) and the host's stream. Each is
// a kvlStream whose context holds the stream it wraps (the inner stream) and
// whose callbacks transform the bytes on their way:
//   progress stream   nested phases of one request on one 0..100 scale
//   BMP writer        RGB rows into a 24-bit BMP file
//   BMP reader        a BMP file (1, 4, 8, 16, 24, 32 bits) into RGB bytes
//   area resampler    RGB rows shrunk by area averaging
//   grey expander     8-bit grey or 1-bit rows into RGB
//   fill stream       an image centred on a larger canvas of one colour
// A filter lives for one call of an export and never opens for itself,
// closes or frees the stream it wraps beyond what its callbacks forward.
// Rows are RGB, red first, top row first, unpadded: 3 bytes a pixel at 8
// bits a sample, three host-order u16 a pixel above 8.
#ifndef KV_DEVELOP_FILTER_STREAMS_H
#define KV_DEVELOP_FILTER_STREAMS_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// Image kinds of PixmapInfo::fileType that this library sets.
namespace pixmapKind {
constexpr uint8_t RgbRows = 4;
constexpr uint8_t BmpBottomUp = 13;
constexpr uint8_t BmpTopDown = 14;
} // namespace pixmapKind

// A description of 8-bit RGB pixels (3 bytes a pixel, in colour) of the kind.
inline PixmapInfo rgbPixmap(uint8_t kind, uint16_t width, uint16_t height) {
    PixmapInfo info{};
    info.fileType = kind;
    info.bitsPerSample = 8;
    info.bitsPerPixel = 24;
    info.colour = 1;
    info.width = width;
    info.height = height;
    return info;
}

// Sizes of a BMP file's two headers.
constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpHeaderSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

// ---------------------------------------------------------------------------
// Progress stream.

// Shared by every progress stream of one request; made with the outermost.
struct ProgressShared {
    kvlStream *root;          // receives the mapped values
    uint32_t lastReported;    // last value reported to the root
    uint32_t current;         // percentage of the phase that reported last
    uint32_t phaseCount;      // one per live progress stream (the reference count)
    uint32_t completedPhases; // phases that reported 100
};

struct ProgressStreamContext {
    kvlStream *inner;
    ProgressShared *shared;
    uint32_t step; // reports at most once per step (0 counts as 1)
};

// A progress stream over inner; with a parent progress stream it adds one
// phase to the parent's request. Null with NoMemory, InvalidPointer (null
// inner) or InvalidParameter (a parent that is not a progress stream).
kvlStream *createProgressStream(kvlStream *parent, kvlStream *inner, uint32_t step, Status *status);
// InvalidPointer for null or a stream that is not a progress stream.
Status disposeProgressStream(kvlStream *stream);

// ---------------------------------------------------------------------------
// BMP writer.

struct BmpWriterContext {
    kvlStream *inner;
    uint8_t bitsPerSample; // of the incoming rows
    uint8_t bitsPerPixel;
    uint8_t topDown;
    uint32_t width;
    uint32_t height;
    uint32_t start;      // inner position at Open
    uint16_t headerSize; // 54
    uint8_t *header;     // the 54 bytes written at Open
    uint32_t stride;     // width * 3 rounded up to 4
    uint8_t *row;        // one stride: the file row being gathered
    // The writer's own account of where it is.
    uint64_t offset;     // output offset: 3 bytes a pixel, top row first
    uint64_t innerAt;    // inner position, as the writer left it
    uint32_t stagedFrom; // first byte of the gathered row given (UINT32_MAX: none)
    uint32_t stagedTo;   // one past the last byte given
};

// A 24-bit BMP writer over inner for an image described by info (width,
// height, bits per sample and pixel, resolution in dots per inch). Null
// with InvalidPointer (null inner or info), InvalidParameter (a zero size
// or depth, a depth other than 8-bit or 16-bit samples, a file beyond
// 2 GiB) or NoMemory.
kvlStream *createBmpWriterStream(kvlStream *inner, const PixmapInfo *info, bool topDown,
                                 Status *status);
Status disposeBmpWriterStream(kvlStream *stream);

// ---------------------------------------------------------------------------
// BMP reader.

struct BmpReaderContext {
    kvlStream *source;
    uint32_t start;         // source position of the file's first byte
    uint8_t fileHeader[14]; // as read
    uint8_t infoHeader[40]; // as read (the first 40 bytes of a longer one)
    uint8_t *palette;       // 256 entries of 4 bytes {blue, green, red, 0}, unlisted ones 0
    uint32_t *masks;        // three masks: blue, green, red
    int32_t *shifts;        // left shift (right when negative) per mask
    uint32_t bitCount;
    uint32_t width;
    uint32_t height; // absolute
    uint8_t topDown;
    uint32_t pixelOffset; // from the start
    uint32_t stride;      // of a file row
    uint8_t *row;         // one file row as read (stride + 4 bytes)
    uint8_t *rgb;         // the same row as RGB (width * 3 bytes)
    uint32_t rgbRow;      // image row held in rgb (UINT32_MAX: none)
    uint64_t offset;      // output offset of the next byte Read delivers
};

// A reader of the BMP file on source. Reads and checks the headers
// (opening the source with mode 1 and closing it again) and fills the head
// of out: kind 13 or 14, bits per sample = the file's bit count, colour 0
// for 1-bit files, width, absolute height, resolutions in dots per inch.
// Null with InvalidPointer, NoMemory, FileDataCorrupt (a header that does
// not describe the file), NotSupported (a depth or compression the reader
// has no conversion for) or the source's error.
kvlStream *createBmpReaderStream(kvlStream *source, PixmapInfo *out, Status *status);
Status disposeBmpReaderStream(kvlStream *stream);

// ---------------------------------------------------------------------------
// Area resampler.

struct AreaResampleContext {
    kvlStream *inner;
    uint32_t sourceWidth;
    uint32_t sourceHeight;
    uint32_t accumulatorSize; // bytes
    uint32_t *accumulator;    // source width * 3 weighted sums
    uint32_t outputWidth;
    uint32_t outputHeight;
    uint32_t outputRowSize;
    uint8_t *outputRow;
    uint32_t phase;       // vertical
    uint32_t rowsTaken;   // source rows consumed
    uint8_t *pending;     // a source row given in pieces
    uint32_t pendingSize; // bytes of it so far
};

// Shrinks RGB rows of sourceWidth x sourceHeight to outputWidth x
// outputHeight by area averaging. Null for a null inner stream, a zero
// size, an output larger than the source, a side beyond 65535 or no memory.
kvlStream *createAreaResampleStream(kvlStream *inner, uint32_t sourceWidth, uint32_t sourceHeight,
                                    uint32_t outputWidth, uint32_t outputHeight);
Status disposeAreaResampleStream(kvlStream *stream);

// ---------------------------------------------------------------------------
// Grey expander.

struct GrayExpandContext {
    kvlStream *inner;
    uint8_t *rgbRow;
    uint32_t rgbRowSize; // width * 3
    uint8_t bitsPerSample;
    uint8_t pixelMask; // top bits of a byte holding one pixel
};

// Expands rows of 8-bit grey or 1-bit pixels (set bit black) of width
// pixels into RGB. Null for a null inner stream, a zero width, another
// depth or no memory.
kvlStream *createGrayExpandStream(kvlStream *inner, uint32_t width, uint32_t bitsPerSample);
Status disposeGrayExpandStream(kvlStream *stream);

// ---------------------------------------------------------------------------
// Fill stream.

struct FillContext {
    kvlStream *inner;
    uint32_t innerHeight;
    uint32_t outputHeight;
    uint32_t innerRowSize; // inner width * 3: the most a Write places
    uint32_t leftMargin;   // bytes
    uint32_t topMargin;    // rows
    uint32_t rowsWritten;  // output rows so far
    uint32_t outputRowSize;
    uint8_t *row;
    uint8_t colour[3]; // red, green, blue
};

// Centres innerWidth x innerHeight RGB rows on an outputWidth x
// outputHeight canvas of colour (0x00BBGGRR); an output smaller than the
// inner image is raised to it. Null for a null inner stream, a zero inner
// size, a side beyond 65535 or no memory.
kvlStream *createFillStream(kvlStream *inner, uint32_t innerWidth, uint32_t innerHeight,
                            uint32_t outputWidth, uint32_t outputHeight, uint32_t colour);
void disposeFillStream(kvlStream *stream);

} // namespace kv::develop

#endif
