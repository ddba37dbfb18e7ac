/*
 * Derives the geometry of a sensor plane at full or reduced size from the sensor record, shrinks
 * full planes with binomial filters, cuts rectangles out of level planes and mirrors the borders
 * around the image area. The geometry comes first: its plane size decides how large a reduced
 * plane is allocated, and a crop rewrites it before allocating the smaller plane. Samples are
 * reached straight through the memory behind a stream; only the mirroring can also work through
 * seek, read and write calls. Filter offsets, crop origins and mirror distances are even, so a
 * sample only ever meets samples of its own Bayer colour.
 */
#include "older/planeGeometry.h"

#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kv::img::older {

namespace {

// Plane positions are reached through the stream's signed 32-bit seek.
constexpr uint64_t kLargestPlaneBytes = 0x7FFFFFFFu;

uint16_t madeEven(uint32_t v) { return static_cast<uint16_t>(v + (v & 1)); }

// A level plane's stream: plane width x plane height x 8 zero bytes.
kvlStream *newLevelPlane(uint32_t width, uint32_t height) {
    // Multiplied in 64 bits so that the comparison below sees the true size before it is narrowed
    // to the 32-bit size of the stream.
    const uint64_t bytes = uint64_t{width} * height * 8;
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return kvlCreateMemStream(static_cast<uint32_t>(bytes), 1, nullptr);
}

// One of the three reductions' filters: how wide the unfiltered border band
// is, the filter taps at offsets 0, +-2, ... and their divisor. Which cell
// is kept and what is filled afterwards is the engine's rule.
template <size_t N> struct Reduction {
    // At least N - 1, the reach of the outermost tap, so that a sample outside the band has all
    // its filter sources inside the plane.
    uint32_t band;
    std::array<uint32_t, N> taps;
    // Equals the sum of the taps (1 + 2 + 1 = 4), so a flat area keeps its value.
    uint32_t divisor;
    bool limited; // results above 4095 become 4095
};

constexpr Reduction<3> kHalf{2, {1, 2, 1}, 4, true};
constexpr Reduction<5> kQuarter{4, {1, 4, 6, 4, 1}, 16, true};
constexpr Reduction<7> kEighth{8, {1, 6, 15, 20, 15, 6, 1}, 64, false};

// Filters along one row around column k, which must lie at least N - 1 samples from both ends.
// With N = 3 it reads k - 2, k and k + 2: samples 100, 200, 300 give (100 + 400 + 300) / 4 = 200.
// The division truncates.
template <size_t N> uint32_t horizontal(const Reduction<N> &r, const uint16_t *row, uint32_t k) {
    uint32_t sum = 0;
    for (size_t t = 0; t < N; ++t) sum += r.taps[t] * row[k + 2 * t - (N - 1)];
    return sum / r.divisor;
}

// Rows H - 4 to H - 1 become rows H - 6, H - 5, H - 6, H - 5; then the same
// for the columns of every row.
void fillLastFour(uint16_t *d, uint32_t dw, uint32_t dh) {
    // With fewer than six rows there is no source pair ahead of the last four, and dh - 6 would
    // wrap.
    if (dh >= 6)
        for (uint32_t j = 0; j < 4; ++j)
            std::copy_n(d + size_t{dh - 6 + j % 2} * dw, dw, d + size_t{dh - 4 + j} * dw);
    // Columns come after the rows, so the bottom right corner is filled from rows that are already
    // final.
    if (dw >= 6)
        for (uint32_t y = 0; y < dh; ++y) {
            uint16_t *row = d + size_t{y} * dw;
            for (uint32_t j = 0; j < 4; ++j) row[dw - 4 + j] = row[dw - 6 + j % 2];
        }
}

// The rule's margin fill (MarginFill), each copy only where source and
// target lie inside the destination.
void fillMargins(uint16_t *d, uint32_t dw, uint32_t dh, PlaneMargins m, MarginFill f) {
    // Copies only from column m.left on; the left margin of each row is filled by the column pass
    // at the end.
    auto copyRow = [&](uint64_t from, uint64_t to) {
        if (from < dh && to < dh && m.left < dw)
            std::copy_n(d + from * dw + m.left, dw - m.left, d + to * dw + m.left);
    };
    const uint64_t top = uint64_t{m.top} + f.topFrom;
    for (uint64_t y = 0; y < top; ++y) copyRow(top + y % 2, y);
    // Signed, because the margins may exceed the height. With dh = 20, m.top = 4 and bottomEarlier
    // = 0 this is 16, and rows 16 to 19 take rows 14, 15, 14, 15.
    const int64_t bottom = int64_t{dh} - m.top - f.bottomEarlier;
    if (bottom >= 2)
        for (uint64_t y = uint64_t(bottom); y < dh; ++y)
            copyRow(uint64_t(bottom) - 2 + (y - uint64_t(bottom)) % 2, y);
    // The left margin's width serves for the right side too: dw = 20 and m.left = 4 make columns
    // 16 to 19 repeat columns 14 and 15.
    const int64_t right = int64_t{dw} - m.left;
    for (uint32_t y = 0; y < dh; ++y) {
        uint16_t *row = d + size_t{y} * dw;
        if (uint64_t{m.left} + 1 < dw)
            for (uint32_t x = 0; x < m.left; ++x) row[x] = row[m.left + x % 2];
        if (right >= 2)
            for (uint64_t x = uint64_t(right); x < dw; ++x)
                row[x] = row[uint64_t(right) - 2 + (x - uint64_t(right)) % 2];
    }
}

// Walks the source once, writing the kept samples in order and filtering each from the unreduced
// source, so results never feed later ones. The source must hold sw x sh samples and the
// destination dw x dh; neither is checked here.
template <size_t N>
void reduce(const Reduction<N> &r, const ReductionRule &rule, const uint16_t *s, uint32_t sw,
            uint32_t sh, uint16_t *d, uint32_t dw, uint32_t dh, PlaneMargins margins) {
    const KeptCells cells = rule.kept;
    // A period of 0 would divide by zero in `kept`; the destination is then left untouched, its
    // edge fill included.
    if (cells.period == 0) return;
    // Two neighbouring indices of each period survive, which keeps whole Bayer cells: period 4
    // with first 0 keeps 0, 1, 4, 5, 8, 9.
    auto kept = [&](uint32_t i, uint32_t first) {
        const uint32_t phase = i % cells.period;
        return phase == first || phase == first + 1;
    };
    // With a band of 2 and a size of 10, the indices 0, 1, 8 and 9 are border.
    auto border = [&](uint32_t i, uint32_t size) { return i < r.band || i + r.band >= size; };
    // The kept samples that fit right of and below the margins.
    if (margins.top >= dh || margins.left >= dw) return;
    const uint32_t rows = dh - margins.top, columns = dw - margins.left;
    uint32_t m = 0;
    // m and n count kept rows and columns, not source positions; the loops also end once the
    // destination has no room left.
    for (uint32_t i = 0; i < sh && m < rows; ++i) {
        if (!kept(i, cells.firstRow)) continue;
        const bool borderRow = border(i, sh);
        const uint16_t *row = s + size_t{i} * sw;
        uint16_t *out = d + size_t{margins.top + m} * dw + margins.left;
        uint32_t n = 0;
        for (uint32_t k = 0; k < sw && n < columns; ++k) {
            if (!kept(k, cells.firstColumn)) continue;
            // A border position drops the filter in the direction that would leave the plane:
            // corners are copied, side columns are filtered vertically only, and top and bottom
            // rows horizontally only.
            const bool borderColumn = border(k, sw);
            uint32_t v;
            if (borderRow && borderColumn) {
                v = row[k];
            } else if (borderColumn) {
                uint32_t sum = 0;
                for (size_t t = 0; t < N; ++t)
                    sum += r.taps[t] * s[size_t{i + 2 * t - (N - 1)} * sw + k];
                v = sum / r.divisor;
            } else if (borderRow) {
                v = horizontal(r, row, k);
            } else {
                // Each row's result is truncated before the vertical sum, so one division at the
                // end would not be equivalent. For the half filter, row sums 3, 4, 5 become 0, 1,
                // 1 and then (0 + 2 + 1) / 4 = 0, where a single division gives 16 / 16 = 1.
                uint32_t sum = 0;
                for (size_t t = 0; t < N; ++t)
                    sum += r.taps[t] * horizontal(r, s + size_t{i + 2 * t - (N - 1)} * sw, k);
                v = sum / r.divisor;
            }
            // The limit applies to copied corner samples as well. Without it the cast still fits,
            // since a weighted mean of 16-bit samples cannot exceed 65535.
            out[n++] = static_cast<uint16_t>(r.limited && v > 4095 ? 4095 : v);
        }
        ++m;
    }
    if (rule.fill == EdgeFill::RepeatLastFour) fillLastFour(d, dw, dh);
    if (rule.fill == EdgeFill::Margins) fillMargins(d, dw, dh, margins, rule.margins);
}

} // namespace

Status MakePlaneGeometry(PropertyBlockRef block, uint32_t level, PlaneGeometry *geometry,
                         const PlaneRules &rules) {
    const MutableByteView slot = propertySlot(block, kSensorInfoTag);
    SensorInfoRecord s = sensorInfoFrom(slot);
    if (!(rules.geometryChecksMask ? sensorInfoUsable(s) : sensorCropUsable(s)))
        return status::BadArgument;
    using namespace sensor;
    // Done before the geometry is read, so the mask fields below use the rounded values: a mask
    // top of 21 becomes 20. The change is also written to the block, where later readers of the
    // record find it; 2 x the field index is its byte offset.
    if (rules.maskRowsMadeEven) {
        s[MaskTop] &= 0xFFFEu;
        s[MaskBottom] &= 0xFFFEu;
        slot.withOrder(hostByteOrder).putU16(2 * MaskTop, s[MaskTop]);
        slot.withOrder(hostByteOrder).putU16(2 * MaskBottom, s[MaskBottom]);
    }

    PlaneGeometry g;
    g.planeWidth = s[Width];
    g.planeHeight = s[Height];
    g.cropLeft = s[CropLeft];
    g.cropTop = s[CropTop];
    // The record's crop edges are inclusive, hence the + 1: left 72 and right 5255 make a width of
    // 5184.
    g.cropWidth = static_cast<uint16_t>(s[CropRight] - s[CropLeft] + 1);
    g.cropHeight = static_cast<uint16_t>(s[CropBottom] - s[CropTop] + 1);
    g.maskLeft = s[MaskLeft];
    g.maskTop = s[MaskTop];
    const uint32_t plusOne = rules.maskWidthPlusOne ? 1 : 0;
    g.maskWidth = static_cast<uint16_t>(s[MaskRight] - s[MaskLeft] + plusOne);
    g.maskHeight = static_cast<uint16_t>(s[MaskBottom] - s[MaskTop] + plusOne);
    g.cropHeight2 = g.outputHeight = g.cropHeight;
    g.outputLeft = s[CropLeft];
    g.outputTop = s[CropTop];
    g.outputWidth = g.cropWidth;
    if (level < kFullLevel) {
        for (uint16_t *field :
             {&g.planeWidth, &g.planeHeight, &g.cropLeft, &g.cropTop, &g.cropWidth, &g.cropHeight,
              &g.maskLeft, &g.maskTop, &g.maskWidth, &g.cropHeight2, &g.outputLeft, &g.outputTop,
              &g.outputWidth, &g.outputHeight})
            *field = static_cast<uint16_t>(uint32_t{*field} * level / kFullLevel);
        // The scaled size is rounded up to even to hold whole Bayer cells, then gets the four
        // extra rows and columns that fillLastFour can fill. At level 2048 a width of 5363 becomes
        // 2681, then 2682, then 2686.
        g.planeWidth = static_cast<uint16_t>(madeEven(g.planeWidth) + 4);
        g.planeHeight = static_cast<uint16_t>(madeEven(g.planeHeight) + 4);
    }
    *geometry = g;
    return status::Ok;
}

// Treats the two directions independently, so a rectangle refused in one can still narrow the
// other. The ends may come in either order, and both are inclusive.
void NormaliseCropRect(PlaneGeometry &g, uint32_t left, uint32_t right, uint32_t top,
                       uint32_t bottom) {
    // One direction: the crop's start and size, the plane's size and the
    // output's size.
    auto normalise = [](uint32_t low, uint32_t high, uint16_t &start, uint16_t &size,
                        uint16_t &planeSize, uint16_t &outputSize) {
        const uint32_t incoming = planeSize;
        // What the plane holds beyond the crop's far edge; the new plane keeps that much after the
        // rectangle. Signed, as a crop may reach past its plane.
        const int64_t margin = int64_t{planeSize} - size - start;
        const uint32_t farMargin = margin > 0 ? static_cast<uint32_t>(margin) : 0;
        if (low > high) std::swap(low, high);
        if (size == 0) return;
        high = std::min<uint32_t>(high, size - 1u);
        // With size 100, low 100 gives high 99 and extent 0, while low 150 wraps to a huge extent.
        // The next line refuses both before any field has been changed.
        const uint32_t extent = high - low + 1; // wraps beyond the size when high < low
        if (extent == 0 || extent > size) return;
        size = outputSize = static_cast<uint16_t>(extent);
        // CropPlane cuts from an even position, so an odd low leaves one more sample ahead of the
        // rectangle. With start 40 and low 101 the cut begins at 100 and the new start is 41: 100
        // + 41 is the old position 40 + 101.
        start = static_cast<uint16_t>(start + low % 2);
        uint32_t planeExtent = madeEven(farMargin + start + size);
        const uint32_t lowEven = low + (low & 1);
        if (lowEven + planeExtent > incoming) planeExtent = incoming - lowEven;
        planeSize = static_cast<uint16_t>(planeExtent);
    };
    normalise(left, right, g.cropLeft, g.cropWidth, g.planeWidth, g.outputWidth);
    normalise(top, bottom, g.cropTop, g.cropHeight, g.planeHeight, g.outputHeight);
}

// The pointer refers to the stream's own memory and is good only while the stream lives. For a
// null or non-memory stream the count is 0, so callers that compare it with the size they need
// turn away from the null pointer.
PlaneSamples planeSamples(kvlStream *plane) {
    if (plane == nullptr || !kvlIsMemStream(plane)) return {};
    const auto *state = static_cast<const kvlMemStreamState *>(plane->context);
    return {static_cast<uint16_t *>(kvlMemStreamData(plane)), state->capacity / 2};
}

void CropPlane(const uint16_t *source, uint32_t sw, uint32_t sh, uint16_t *destination, uint32_t dw,
               uint32_t dh, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    // An odd origin would shift the Bayer pattern of the copy by one colour.
    x0 &= ~1u;
    y0 &= ~1u;
    if (x0 >= sw || y0 >= sh) return;
    // Limited by the source and the destination alike; destination samples outside the copied
    // window keep their values.
    const uint32_t columns = std::min({w & ~1u, sw - x0, dw});
    const uint32_t rows = std::min({h & ~1u, sh - y0, dh});
    for (uint32_t i = 0; i < rows; ++i)
        std::copy_n(source + size_t{y0 + i} * sw + x0, columns, destination + size_t{i} * dw);
}

Status CropLevelPlane(kvlStream **out, kvlStream *plane, PlaneGeometry &g, uint32_t left,
                      uint32_t right, uint32_t top, uint32_t bottom) {
    *out = nullptr;
    // Saved first, because NormaliseCropRect overwrites the plane size that describes the source's
    // row length.
    const uint32_t oldWidth = g.planeWidth, oldHeight = g.planeHeight;
    const PlaneSamples source = planeSamples(plane);
    if (source.count < uint64_t{oldWidth} * oldHeight) return status::BadArgument;
    // The smaller end is the origin, matching the swap inside NormaliseCropRect.
    const uint32_t x0 = std::min(left, right), y0 = std::min(top, bottom);
    NormaliseCropRect(g, left, right, top, bottom);
    kvlStream *cropped = newLevelPlane(g.planeWidth, g.planeHeight);
    if (cropped == nullptr) return status::NoMemory;
    CropPlane(source.data, oldWidth, oldHeight, planeSamples(cropped).data, g.planeWidth,
              g.planeHeight, x0, y0, g.planeWidth, g.planeHeight);
    *out = cropped;
    return status::Ok;
}

Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   ConstPropertyBlockRef block, uint32_t levelNumber, const PlaneRules &rules) {
    *out = nullptr;
    if (levelNumber >= kFullLevel) return status::BadArgument;
    const SensorInfoRecord s = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    const PlaneSamples source = planeSamples(full);
    // The reduction trusts the record's width and height when it indexes the source, so the plane
    // must be shown to hold that many samples first.
    if (!sensorCropUsable(s) || source.count < uint64_t{s[sensor::Width]} * s[sensor::Height])
        return status::BadArgument;
    kvlStream *reduced = newLevelPlane(level.planeWidth, level.planeHeight);
    if (reduced == nullptr) return status::NoMemory;
    uint16_t *d = planeSamples(reduced).data;
    const uint32_t sw = s[sensor::Width], sh = s[sensor::Height];
    const ReductionRule &rule = levelNumber == 2048   ? rules.half
                                : levelNumber == 1024 ? rules.quarter
                                                      : rules.eighth;
    // No margins are passed, so the first kept sample lands at row 0, column 0.
    ReduceBayer(levelNumber, rule, source.data, sw, sh, d, level.planeWidth, level.planeHeight);
    *out = reduced;
    return status::Ok;
}

void ReduceBayer(uint32_t level, const ReductionRule &rule, const uint16_t *source, uint32_t sw,
                 uint32_t sh, uint16_t *destination, uint32_t dw, uint32_t dh,
                 PlaneMargins margins) {
    if (level == 2048)
        reduce(kHalf, rule, source, sw, sh, destination, dw, dh, margins);
    else if (level == 1024)
        reduce(kQuarter, rule, source, sw, sh, destination, dw, dh, margins);
    else if (level == 512)
        reduce(kEighth, rule, source, sw, sh, destination, dw, dh, margins);
}

void MirrorRowColumns(uint16_t *row, const SensorInfoRecord &s) {
    using namespace sensor;
    // R is the first column right of the crop and the axis of the right mirror, so it keeps its
    // own value: with R = 100, column 101 takes 99. On the left, L = 4 makes column 0 take 8 and
    // column 3 take 5.
    const uint32_t W = s[Width], L = s[CropLeft], R = s[CropRight] + 1u;
    for (uint32_t x = 0; x < L; ++x)
        if (2 * L - x < W) row[x] = row[2 * L - x];
    // The bound x <= 2 * R keeps the unsigned 2 * R - x from wrapping.
    for (uint32_t x = R; x < W && x <= 2 * R; ++x) row[x] = row[2 * R - x];
}

Status MirrorPlaneBorders(const SensorInfoRecord &s, kvlStream *plane) {
    using namespace sensor;
    if (!sensorCropUsable(s)) return status::BadArgument;
    if (plane == nullptr || plane->Read == nullptr || plane->Write == nullptr ||
        plane->Seek == nullptr)
        return status::MissingCallback;
    const uint32_t W = s[Width], H = s[Height], T = s[CropTop], B = s[CropBottom] + 1u;
    const uint32_t rowBytes = 2 * W;
    // Keeps y * rowBytes within the signed 32-bit position used for seeking below.
    if (uint64_t{rowBytes} * H > kLargestPlaneBytes) return status::BadArgument;

    auto mirrorColumns = [&](uint16_t *row) { MirrorRowColumns(row, s); };
    // A plane in memory is mirrored where it lies: whole rows copied for the
    // top and bottom borders, then the side borders of every row.
    if (const PlaneSamples samples = planeSamples(plane); samples.count >= uint64_t{W} * H) {
        uint16_t *data = samples.data;
        auto copyRow = [&](uint32_t from, uint32_t to) {
            std::memmove(data + size_t{to} * W, data + size_t{from} * W, rowBytes);
        };
        // Rows go before columns so that the corners are mirrored both ways. The order of top
        // before bottom matters too when a bottom row's source lies above the image.
        for (uint32_t y = 0; y < T; ++y)
            if (2 * T - y < H) copyRow(2 * T - y, y);
        for (uint32_t y = B; y < H && y <= 2 * B; ++y) copyRow(2 * B - y, y);
        for (uint32_t y = 0; y < H; ++y) mirrorColumns(data + size_t{y} * W);
        return status::Ok;
    }

    // A plane not held in memory goes through one row buffer: each border row is read from its
    // source and written to its place.
    auto *row = static_cast<uint16_t *>(kvlAlloc(rowBytes));
    if (row == nullptr) return status::NoMemory;
    int32_t err = 0;
    // Once err is set this does nothing, so in a read and write pair a failed read is never
    // followed by writing a stale buffer.
    auto transfer = [&](uint32_t y, bool write) {
        if (err != 0) return;
        kvlStreamSeek(plane, KVL_SEEK_SET, static_cast<int32_t>(y * rowBytes), &err);
        if (err != 0) return;
        if (write)
            kvlStreamWriteAll(plane, row, rowBytes, 0, &err);
        else
            kvlStreamReadAll(plane, row, rowBytes, 0, &err);
    };
    kvlStreamOpen(plane, 2, &err);
    if (err == 0) {
        for (uint32_t y = 0; y < T && err == 0; ++y)
            if (2 * T - y < H) transfer(2 * T - y, false), transfer(y, true);
        for (uint32_t y = B; y < H && err == 0 && y <= 2 * B; ++y)
            transfer(2 * B - y, false), transfer(y, true);
        for (uint32_t y = 0; y < H && err == 0; ++y) {
            transfer(y, false);
            if (err != 0) break;
            mirrorColumns(row);
            transfer(y, true);
        }
        // The stream is closed even after a failed transfer, and the earlier error takes
        // precedence over the one from closing.
        int32_t closeErr = 0;
        kvlStreamClose(plane, &closeErr);
        if (err == 0) err = closeErr;
    }
    (void)kvlFree(row);
    return Status::passOn(err);
}

} // namespace kv::img::older
