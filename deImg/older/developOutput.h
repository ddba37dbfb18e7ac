// The develop entry's own image operations, shared by the older engines:
// the click white balance measured on the full-size plane, the 160 x 120
// thumbnail made from a level-512 image, the bilinear resampling of an RGB
// image to an arbitrary scale, the writing of finished rows to the host's
// stream and the progress reports a develop makes on it.
#ifndef KV_IMG_OLDER_DEVELOP_OUTPUT_H
#define KV_IMG_OLDER_DEVELOP_OUTPUT_H

#include "deImg.h"
#include "older/planeGeometry.h"
#include "support/kvlStreamCalls.h"

namespace kv::img::older {

// The side of the square window a click white balance averages.
constexpr uint32_t kClickWindow = 20;
// Gains are in 1/832; the red and blue gains of a click stop here.
constexpr int32_t kGainOne = 832;
constexpr int32_t kClickGainLimit = 16384;

// The click white balance at (x, y), crop-area pixels of the full-size
// geometry: the mean of every Bayer colour over the window of kClickWindow
// x kClickWindow samples from (x + crop left, y + crop top) that lies inside
// the plane, and from it the gains R, G1, G2, B that make the two greens'
// mean neutral. On success the result holds the gains with valid 1.
// BadArgument for a point outside the crop area, CorruptData when a colour
// has no sample in the window, NoMemory, or the plane stream's error.
Status ClickWhiteBalance(kvlStream *plane, const PlaneGeometry &g, EngineWbResult &result,
                         int32_t x, int32_t y);

constexpr uint32_t kThumbnailWidth = 160;
constexpr uint32_t kThumbnailHeight = 120;

// The thumbnail of an RGB image (8-bit, width x height pixels): sampled
// every width / 160 pixels in both directions, each sample the mean of a
// pixel and its four neighbours, letterboxed between black bands (the lower
// band the smaller half). Fills exactly kThumbnailWidth x kThumbnailHeight
// x 3 bytes.
void ThumbnailPixels(const uint8_t *rgb, uint32_t width, uint32_t height, uint8_t *out);
// The same at a given sampling step (positive): the band height and the
// sample positions follow from the step.
void ThumbnailPixelsAtStep(const uint8_t *rgb, uint32_t width, uint32_t height, float step,
                           uint8_t *out);

// The thumbnail of the RGB image of `bytes` bytes (the level geometry's
// output width x output height pixels) written to the host's stream as 120
// rows of 480 bytes (WriteRows). BadArgument when the image holds less than
// the geometry says or is empty; NoMemory.
Status MakeThumbnail(const uint8_t *rgb, uint64_t bytes, kvlStream *host, const PlaneGeometry &g);
// The same at a given sampling step (positive).
Status MakeThumbnailAtStep(const uint8_t *rgb, uint64_t bytes, kvlStream *host,
                           const PlaneGeometry &g, float step);

// Resamples the source (sw x sh RGB pixels) into w x h pixels: the source
// position starts at 0 and grows by `step` per pixel and per row, each
// channel interpolated bilinearly between the four neighbouring pixels,
// truncated toward zero and clamped to 0..255. The row position is a
// single-precision sum; the column position, and the interpolation along
// it, are of type Column: float, or long double for an engine that
// accumulates the column in extended precision from 0 on every row.
template <class Column>
void ResizeRgbBilinearAt(uint8_t *out, uint32_t w, uint32_t h, const uint8_t *source, uint32_t sw,
                         uint32_t sh, float step);
extern template void ResizeRgbBilinearAt<float>(uint8_t *, uint32_t, uint32_t, const uint8_t *,
                                                uint32_t, uint32_t, float);
extern template void ResizeRgbBilinearAt<long double>(uint8_t *, uint32_t, uint32_t,
                                                      const uint8_t *, uint32_t, uint32_t, float);

// The resize in single precision throughout.
inline void ResizeRgbBilinear(uint8_t *out, uint32_t w, uint32_t h, const uint8_t *source,
                              uint32_t sw, uint32_t sh, float step) {
    ResizeRgbBilinearAt<float>(out, w, h, source, sw, sh, step);
}

// Opens the stream with mode 3, writes `rows` rows of rowBytes bytes each
// with a write-all (a write that takes nothing is an error) and closes it.
// The first write error, else the close's, else 0; an open error is
// answered at once.
Status WriteRows(kvlStream *host, const uint8_t *data, uint32_t rows, uint32_t rowBytes);

// A band output's current row, formatted into `buffer` (its RowBytes()
// bytes) and written through the stream in one write-all, as a one-thread
// develop writes it.
template <class Rows> Status writeFormattedRow(Rows &rows, uint8_t *buffer, kvlStream *target) {
    if (Status s = rows.FormatRow(buffer); !s.ok()) return s;
    int32_t err = 0;
    kvlStreamWriteAll(target, buffer, rows.RowBytes(), 0, &err);
    return Status::passOn(err);
}

// ---- Progress ----

// Whether a host stream asks for step reports: it has a Progress callback
// and progress mode 3.
bool reportsSteps(const kvlStream *host);
// A step report of `value` on a host stream that asks for them; nothing for
// a value of 0. The stream's error, or 0.
Status reportStep(kvlStream *host, int16_t value);
// The last report, 100, on a stream with a Progress callback whose progress
// mode is not 1. The stream's error, or 0.
Status reportDone(kvlStream *stream);

} // namespace kv::img::older

#endif
