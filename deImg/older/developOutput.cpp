/*
 * Computes white-balance gains from a clicked spot on a sensor plane, builds a fixed-size RGB
 * thumbnail, resizes RGB images bilinearly, and sends rows and progress to a host stream. The
 * thumbnail path runs from MakeThumbnail through MakeThumbnailAtStep, which checks the input,
 * fills a temporary block with ThumbnailPixelsAtStep and hands it to WriteRows. The resizer works
 * on caller memory alone and touches no stream. No state is kept between calls, and a stream that
 * was opened here is closed even when a transfer on it failed.
 */
#include "older/developOutput.h"

#include "older/trwSensorDecoder.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>

namespace kv::img::older {

namespace {

// Frees an SDK block on every path.
struct Block {
    // Owned by this object, so a Block must not be copied: both copies would free the same memory.
    void *p = nullptr;
    ~Block() {
        if (p != nullptr) (void)kvlFree(p);
    }
};

} // namespace

// The window starts at the clicked pixel and extends right and down; it is not centred on the
// click. The result is written only on success.
Status ClickWhiteBalance(kvlStream *plane, const PlaneGeometry &g, EngineWbResult &result,
                         int32_t x, int32_t y) {
    if (x < 0 || y < 0 || uint32_t(x) >= g.cropWidth || uint32_t(y) >= g.cropHeight)
        return status::BadArgument;
    if (plane == nullptr || plane->Read == nullptr || plane->Seek == nullptr)
        return status::MissingCallback;
    // The click is relative to the crop, while samples and their Bayer colours are indexed by
    // plane position.
    const uint32_t left = uint32_t(x) + g.cropLeft;
    const uint32_t top = uint32_t(y) + g.cropTop;
    if (top >= g.planeHeight || left >= g.planeWidth) return status::CorruptData;
    // The window's rows that lie inside the plane, and only those.
    const uint32_t rows = std::min<uint32_t>(kClickWindow, g.planeHeight - top);
    const uint64_t rowBytes = uint64_t{g.planeWidth} * 2;
    const uint64_t at = rowBytes * top;
    // The seek below takes a signed 32-bit offset, so the limit is tested while the value is still
    // 64 bits wide.
    if (at > 0x7FFFFFFF) return status::BadArgument;
    Block buffer{kvlAllocUninit(uint32_t(rowBytes * rows))};
    if (buffer.p == nullptr) return status::NoMemory;

    int32_t err = 0;
    kvlStreamOpen(plane, 1, &err);
    if (err != 0) return Status::passOn(err);
    kvlStreamSeek(plane, 1, int32_t(at), &err);
    if (err == 0) kvlStreamReadAll(plane, buffer.p, uint32_t(rowBytes * rows), 0, &err);
    int32_t closed = 0;
    // Close before looking at err, so a failed seek or read does not leave the stream open. Its
    // error takes precedence over one from closing.
    kvlStreamClose(plane, &closed);
    if (err != 0) return Status::passOn(err);
    if (closed != 0) return Status::passOn(closed);

    uint32_t sum[4] = {}, count[4] = {};
    const auto *samples = static_cast<const uint8_t *>(buffer.p);
    const uint32_t columns = std::min<uint32_t>(kClickWindow, g.planeWidth - left);
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
            uint16_t v;
            std::memcpy(&v, samples + j * rowBytes + 2 * uint64_t{left + i}, 2);
            const uint32_t c = bayerColour(left + i, top + j);
            sum[c] += v;
            ++count[c];
        }
    }
    int32_t mean[4];
    for (uint32_t c = 0; c < 4; ++c) {
        // A window cut to one row or column at the plane's edge lacks some Bayer colours. The mean
        // rounds to nearest, so a sum of 7 over 2 samples gives 4, and is at least 1 because it
        // becomes a divisor.
        if (count[c] == 0) return status::CorruptData;
        mean[c] = std::max<int32_t>(int32_t((sum[c] + count[c] / 2) / count[c]), 1);
    }
    // Colours 0 and 3 together are the reference: each gain is their average divided by one
    // colour's mean. Means of 400, 200, 100 and 400 give 2, 1, 1 and 4 times kGainOne before the
    // limit. Gains 0 and 1 take means 1 and 0, and gains 2 and 3 take means 3 and 2.
    const int32_t s = kGainOne * (mean[0] + mean[3]);
    result.gains[0] = std::min(s / (2 * mean[1]), kClickGainLimit);
    result.gains[1] = s / (2 * mean[0]);
    result.gains[2] = s / (2 * mean[3]);
    result.gains[3] = std::min(s / (2 * mean[2]), kClickGainLimit);
    result.valid = 1;
    return status::Ok;
}

void ThumbnailPixels(const uint8_t *rgb, uint32_t width, uint32_t height, uint8_t *out) {
    ThumbnailPixelsAtStep(rgb, width, height, float(width) / float(kThumbnailWidth), out);
}

// The step is the number of source pixels per thumbnail pixel, in both directions. Width, height
// and step must be above zero, since the clamps use width - 1 and height - 1.
void ThumbnailPixelsAtStep(const uint8_t *rgb, uint32_t width, uint32_t height, float step,
                           uint8_t *out) {
    std::memset(out, 0, kThumbnailWidth * kThumbnailHeight * 3);
    // The rows the image fills: the truncated quotient height / step, at
    // most the thumbnail's height.
    const float filled = float(height) / step;
    const uint32_t imageRows =
        filled >= float(kThumbnailHeight) ? kThumbnailHeight : uint32_t(filled);
    const uint32_t blank = kThumbnailHeight - imageRows;
    // An odd blank row goes on top: 3 blank rows split into 2 above and 1 below.
    const uint32_t topBand = blank - blank / 2;
    auto at = [&](int64_t sx, int64_t sy, uint32_t channel) -> uint32_t {
        sx = std::clamp<int64_t>(sx, 0, width - 1);
        sy = std::clamp<int64_t>(sy, 0, height - 1);
        return rgb[(uint64_t(sy) * width + uint64_t(sx)) * 3 + channel];
    };
    auto position = [&](uint32_t k, uint32_t limit) -> int64_t {
        // Samples at the end of each step, so with a step of 4 the first position is 4, not 0.
        // Positions past the image fall back to its last pixel.
        const float p = float(k + 1) * step;
        return p >= float(limit) ? int64_t{limit} - 1 : int64_t(p);
    };
    for (uint32_t i = 0; i < imageRows; ++i) {
        const int64_t sy = position(i, height);
        uint8_t *row = out + uint64_t{topBand + i} * kThumbnailWidth * 3;
        for (uint32_t j = 0; j < kThumbnailWidth; ++j) {
            const int64_t sx = position(j, width);
            for (uint32_t c = 0; c < 3; ++c) {
                // Averages the pixel with its four direct neighbours; at the border the clamp
                // repeats edge pixels, so the divisor stays 5.
                const uint32_t total = at(sx, sy, c) + at(sx, sy - 1, c) + at(sx, sy + 1, c) +
                                       at(sx - 1, sy, c) + at(sx + 1, sy, c);
                row[3 * j + c] = uint8_t(total / 5);
            }
        }
    }
}

Status MakeThumbnail(const uint8_t *rgb, uint64_t bytes, kvlStream *host, const PlaneGeometry &g) {
    return MakeThumbnailAtStep(rgb, bytes, host, g, float(g.outputWidth) / float(kThumbnailWidth));
}

Status MakeThumbnailAtStep(const uint8_t *rgb, uint64_t bytes, kvlStream *host,
                           const PlaneGeometry &g, float step) {
    const uint32_t width = g.outputWidth, height = g.outputHeight;
    // Written as a negated comparison so that a NaN step is refused too.
    if (width == 0 || height == 0 || rgb == nullptr || bytes < uint64_t{width} * height * 3 ||
        !(step > 0.0f))
        return status::BadArgument;
    Block thumbnail{kvlAlloc(kThumbnailWidth * kThumbnailHeight * 3)};
    if (thumbnail.p == nullptr) return status::NoMemory;
    ThumbnailPixelsAtStep(rgb, width, height, step, static_cast<uint8_t *>(thumbnail.p));
    return WriteRows(host, static_cast<const uint8_t *>(thumbnail.p), kThumbnailHeight,
                     kThumbnailWidth * 3);
}

namespace {

// One channel from its four neighbours P (x0, y0), S (x1, y0), Q (x1, y1)
// and R (x0, y1), in each precision's own order of operations.
inline float bilinear(float dx, float dy, float p, float s, float q, float r) {
    return dx * dy * (p - s - r + q) + dx * (s - p) + dy * (r - p) + p;
}
inline long double bilinear(long double dx, float dy, long double p, long double s, long double q,
                            long double r) {
    return ((q - s - r + p) * dy + (s - p)) * dx + (r - p) * dy + p;
}

// Truncates a position toward zero and limits it to the source.
template <class Position> uint32_t sourceIndex(Position p, uint32_t size) {
    // The negated test also sends NaN to 0. Size must not be zero, or size - 1 wraps.
    if (!(p > Position(0))) return 0;
    return p >= Position(size - 1) ? size - 1 : uint32_t(p);
}

} // namespace

// Column sets the precision of column positions and blending; row positions are float in both
// versions. Positions grow by repeated addition, so rounding accumulates, and replacing it with c
// * step could change output bytes.
template <class Column>
void ResizeRgbBilinearAt(uint8_t *out, uint32_t w, uint32_t h, const uint8_t *source, uint32_t sw,
                         uint32_t sh, float step) {
    float fy = 0.0f;
    for (uint32_t r = 0; r < h; ++r, fy += step) {
        const uint32_t y0 = sourceIndex(fy, sh);
        const uint32_t y1 = std::min(y0 + 1, sh - 1);
        const float dy = fy - float(y0);
        const uint8_t *row0 = source + uint64_t{y0} * sw * 3;
        const uint8_t *row1 = source + uint64_t{y1} * sw * 3;
        uint8_t *o = out + uint64_t{r} * w * 3;
        Column fx = 0;
        for (uint32_t c = 0; c < w; ++c, fx += step) {
            const uint32_t x0 = sourceIndex(fx, sw);
            // At the last column x1 equals x0, so the differences multiplied by dx are zero and
            // the edge pixel repeats however far fx runs past it. Rows behave the same way.
            const uint32_t x1 = std::min(x0 + 1, sw - 1);
            const Column dx = fx - Column(x0);
            for (uint32_t k = 0; k < 3; ++k) {
                const Column v =
                    bilinear(dx, dy, Column(row0[3 * x0 + k]), Column(row0[3 * x1 + k]),
                             Column(row1[3 * x1 + k]), Column(row1[3 * x0 + k]));
                // Fractions are cut off, not rounded: halfway between 10 and 21 is 15.5, stored as
                // 15.
                o[3 * c + k] = v <= Column(0) ? 0 : v >= Column(255) ? 255 : uint8_t(v);
            }
        }
    }
}

// The template body lives in this source file, so other files can link only to the precisions
// instantiated here.
template void ResizeRgbBilinearAt<float>(uint8_t *, uint32_t, uint32_t, const uint8_t *, uint32_t,
                                         uint32_t, float);
template void ResizeRgbBilinearAt<long double>(uint8_t *, uint32_t, uint32_t, const uint8_t *,
                                               uint32_t, uint32_t, float);

Status WriteRows(kvlStream *host, const uint8_t *data, uint32_t rows, uint32_t rowBytes) {
    int32_t err = 0;
    kvlStreamOpen(host, 3, &err);
    if (err != 0) return Status::passOn(err);
    // Stops at the first failed row, yet still reaches the close below.
    for (uint32_t r = 0; r < rows && err == 0; ++r)
        kvlStreamWriteAll(host, data + uint64_t{r} * rowBytes, rowBytes, 0, &err);
    int32_t closed = 0;
    kvlStreamClose(host, &closed);
    return Status::passOn(err != 0 ? err : closed);
}

namespace {
constexpr uint16_t kProgressSteps = 3; // the progress mode that asks for step reports
constexpr uint16_t kNoProgress = 1;
} // namespace

bool reportsSteps(const kvlStream *host) {
    return host != nullptr && host->Progress != nullptr && host->progressMode == kProgressSteps;
}

Status reportStep(kvlStream *host, int16_t value) {
    // A zero value is skipped without an error, as is a host that does not want steps.
    if (value == 0 || !reportsSteps(host)) return status::Ok;
    int32_t err = 0;
    kvlStreamProgress(host, uint16_t(value), &err);
    return Status::passOn(err);
}

Status reportDone(kvlStream *stream) {
    int32_t err = 0;
    // Completion goes out in every mode but kNoProgress, not just the step mode. The stream must
    // not be null here, unlike in reportsSteps.
    if (stream->Progress != nullptr && stream->progressMode != kNoProgress)
        kvlStreamProgress(stream, 100, &err);
    return Status::passOn(err);
}

} // namespace kv::img::older
