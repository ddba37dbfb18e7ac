/*
 * Sorts the light of a raw plane into bins for white balance. setUp turns the model's settings
 * into ready constants and rejects a bad model. GatherWbStatistics then walks the statistics
 * region in steps of kBlockStep, straight from memory on several threads where it can, otherwise
 * two rows at a time from the stream. Both paths end in addBlock, which averages four channels
 * over a 4 x 2 block, derives a luminance and two chroma coordinates, and adds the channel means
 * to a grid cell, to a colour class, to both or to neither. StatisticsBlacks stands apart and
 * turns black-mask sums into levels.
 */
#include "JA1/ja1BlockStats.h"

#include "graph/rowBands.h"
#include "graph/workerParts.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <memory>
#include <new>

namespace kv::img::ja1 {

namespace {

// Samples at or below this level count as no light.
constexpr int32_t kPedestal = 68;
// The class-locus points and segments.
constexpr uint32_t kLocusPoints = 5, kLocusSegments = 4;

int32_t sum32(int64_t a, int64_t b) { return kvWrap32(a + b); }

// Everything a block needs, worked out once per plane.
struct Setup {
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    uint32_t shift = 0;
    int32_t offset = 0;
    std::array<uint8_t, 16> codes{};
    int32_t usableMax = 0;
    int32_t gridMin = 0, gridMax = 0;
    int32_t classMin = 0, classMax = 0;
    // Model offsets times 256; they move u and v after the clamp of the scaled product.
    int32_t offsetU = 0, offsetV = 0;
    std::array<ChromaPoint, kLocusPoints> locus{};
    std::array<int32_t, kLocusSegments> slope{};
    std::array<int32_t, kLocusSegments> intercept{};
    int32_t distanceUpper = 0;
    int32_t distanceLower = 0;
    std::array<int32_t, kClassCount + 1> bounds{};
};

Status setUp(const WbModel &model, int32_t sensitivity, Setup *s) {
    const StatisticsSettings &st = model.statistics;
    const bool halved = sensitivity == kHalvedSensitivity;
    // Rounds down to a multiple of 4: code 31 gives 32, code 30 gives 28, and codes -1 to 2 give
    // 0, which the next check rejects because addBlock divides by the cell size.
    s->cellWidth = (st.cellWidthCode + 1) & ~3;
    s->cellHeight = 4 * st.cellHeightCode + 4;
    if (s->cellWidth <= 0 || s->cellHeight <= 0) return status::BadModel;
    const int32_t code = halved ? st.luminanceShiftCode288 : st.luminanceShiftCode;
    if (code < 0 || code > 3) return status::BadModel;
    // Code 3 means no shift and code 0 a shift by 3, so a larger code gives a larger luminance.
    s->shift = static_cast<uint32_t>(3 - code);
    s->offset = halved ? st.luminanceOffset288 : st.luminanceOffset;
    s->codes = st.channelCodes;
    s->usableMax = st.usableChannelMax;
    s->gridMin = st.gridLuminanceMin;
    s->gridMax = st.gridLuminanceMax;
    s->classMin = st.classLuminanceMin;
    s->classMax = st.classLuminanceMax;
    s->offsetU = 256 * st.classOffsetU;
    s->offsetV = 256 * st.classOffsetV;
    // Division truncates towards zero, so -5 becomes -2. Locus and distances are halved together,
    // and the class bounds come from their own halved table, so the comparisons in addBlock stay
    // on one scale.
    auto half = [&](int32_t v) { return halved ? v / 2 : v; };
    for (uint32_t i = 0; i < kLocusPoints; ++i)
        s->locus[i] = {half(model.classLocus[i].x), half(model.classLocus[i].y)};
    s->distanceUpper = half(model.distanceUpper);
    s->distanceLower = half(model.distanceLower);
    // Segment i (1 to 3) joins points i - 1 and i; segment 4 takes the line
    // of segment 3.
    for (uint32_t i = 1; i < kLocusSegments; ++i) {
        const ChromaPoint a = s->locus[i - 1], b = s->locus[i];
        const int32_t dx = kvWrap32(int64_t{a.x} - b.x);
        if (dx == 0) return status::BadModel;
        // The slope is held in 1/1024 units: points (-100, 50) and (0, 0) give 50 * 1024 / -100 =
        // -512, a fall of half a unit per unit of u.
        const int32_t slope = kvWrapDiv32(int64_t{kvWrap32(int64_t{a.y} - b.y)} * 1024, dx);
        s->slope[i - 1] = slope;
        // The locus points carry no offset in y while v in addBlock does, so the line takes
        // offsetV here.
        s->intercept[i - 1] =
            sum32(sum32(b.y, s->offsetV), -int64_t{kvWrapDiv32(int64_t{b.x} * slope, 1024)});
    }
    s->slope[3] = s->slope[2];
    s->intercept[3] = s->intercept[2];
    // The outer bounds are the ends of the locus itself; the inner ones are cut towards zero to
    // multiples of 8, so 13 becomes 8 and -13 becomes -8.
    s->bounds[0] = s->locus[0].x;
    for (uint32_t k = 1; k < kClassCount; ++k) {
        const int32_t b = halved ? model.classBoundsHalf[k - 1] : model.classBounds[k - 1];
        s->bounds[k] = b / 8 * 8;
    }
    s->bounds[kClassCount] = s->locus[kLocusPoints - 1].x;
    return status::Ok;
}

// The weight falls as luminance rises, so that chroma differences of dark and bright blocks come
// to a similar scale. The pieces join up: l = 127 gives 33 and 128 gives 32, 255 and 256 both give
// 16, and 1023 gives 4. The cap of 63 takes effect at the dark end, where the formula reaches 64.
int32_t brightnessWeight(int32_t l) {
    int32_t b;
    if (l < 64)
        b = 128;
    else if (l < 128)
        b = 192 - l;
    else if (l < 256)
        b = (384 - l) >> 2;
    else if (l < 512)
        b = (768 - l) >> 4;
    else
        b = (1536 - l) >> 6;
    return std::min((b + 1) >> 1, 63);
}

// A class coordinate: q times a difference of outputs, cut to -1024..1023
// (divided by 4 inside -4096..4095), moved by the record's offset.
int32_t classCoordinate(int32_t product, int32_t offset) {
    int32_t v;
    if (product >= 4096)
        v = 1023;
    else if (product < -4096)
        v = -1024;
    else
        v = kvShiftRight(product, 2);
    return kvClamp(int64_t{v} + offset, -1024, 1023);
}

// The sums are 32-bit registers: a large plane of bright blocks wraps them.
void add(BlockBin &bin, const std::array<int32_t, 4> &m) {
    ++bin.count;
    bin.sum[0] = sum32(bin.sum[0], m[cfa::R]);
    bin.sum[1] = sum32(bin.sum[1], m[cfa::G1]);
    bin.sum[2] = sum32(bin.sum[2], m[cfa::G2]);
    bin.sum[3] = sum32(bin.sum[3], m[cfa::B]);
}

// One block at column c of the rows r (even) and r + 1.
void addBlock(const Setup &s, const uint16_t *row0, const uint16_t *row1, uint32_t c, uint32_t r,
              BlockStatistics *st) {
    auto light = [](uint16_t v) { return std::max<int32_t>(v - kPedestal, 0) / 4; };
    // Row r holds R at even and G1 at odd columns, row r + 1 G2 and B.
    std::array<int32_t, 4> m;
    // Two samples of the same colour, two columns apart, are averaged with rounding: 468 and 472
    // become 100 and 101 after light(), then 101.
    m[cfa::R] = (light(row0[c]) + light(row0[c + 2]) + 1) >> 1;
    m[cfa::G1] = (light(row0[c + 1]) + light(row0[c + 3]) + 1) >> 1;
    m[cfa::G2] = (light(row1[c]) + light(row1[c + 2]) + 1) >> 1;
    m[cfa::B] = (light(row1[c + 1]) + light(row1[c + 3]) + 1) >> 1;
    // One channel above the limit drops the whole block, from the grid as well as the classes.
    for (int32_t v : m)
        if (v > s.usableMax) return;

    std::array<int32_t, 4> o;
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t t[4];
        for (uint32_t j = 0; j < 4; ++j) {
            // Four codes per output, one for each channel. The low two bits choose the scale (3
            // gives 2m, 2 gives m, 1 gives m / 2), bit 2 negates, and code 0 leaves the channel
            // out. With m = 100, code 3 gives 200 and code 6 gives 1 - 100 = -99.
            const uint8_t code = s.codes[4 * k + j];
            const int32_t scaled = (2 * m[j]) >> (3 - (code & 3));
            t[j] = code == 0 ? 0 : (code & 4) != 0 ? 1 - scaled : scaled;
        }
        // Each pair is halved before the two are summed, so a single code 3 on a channel of 100
        // passes it through as 100.
        o[k] =
            kvClamp(int64_t{kvShiftRight(t[1] + t[0], 1)} + kvShiftRight(t[2] + t[3], 1), 0, 2047);
    }
    // The two rounded pair means are summed, so a shift of 1 yields the mean of the outputs: four
    // times 400 gives 801 >> 1 = 400. The cap at 1023 comes before the offset is taken off.
    int32_t l = ((((o[3] + o[2] + 1) >> 1) + ((o[1] + o[0] + 1) >> 1) + 1) >> s.shift);
    l = std::max<int32_t>(std::min(l, 1023) - s.offset, 0);

    if (l >= s.gridMin && l <= s.gridMax) {
        // Neither subtraction can wrap, since the walks start at kStatsLeft and kStatsTop. A block
        // past the last cell misses the grid but can still be classed below.
        const uint32_t cx = (c - kStatsLeft) / uint32_t(s.cellWidth);
        const uint32_t cy = (r - kStatsTop) / uint32_t(s.cellHeight);
        if (cx < kGridSize && cy < kGridSize) add(st->cells[cy * kGridSize + cx], m);
    }
    if (l < s.classMin || l > s.classMax) return;
    const int32_t q = brightnessWeight(l);
    const int32_t u = classCoordinate(q * (o[2] - o[3]), s.offsetU);
    const int32_t v = classCoordinate(q * (o[0] - o[1]), s.offsetV);
    uint32_t segment = kLocusSegments;
    // Segments are half-open in u, so a shared point belongs to the segment on its right. A block
    // whose u lies in no segment gets no class.
    for (uint32_t i = 1; i <= kLocusSegments; ++i)
        if (s.locus[i - 1].x <= u && u < s.locus[i].x) {
            segment = i - 1;
            break;
        }
    if (segment == kLocusSegments) return;
    // The height of the locus at u; with slope -512, u = 100 lies 50 below the intercept.
    const int32_t onLocus = kvClamp(int64_t{s.intercept[segment]} +
                                        kvShiftRight(kvWrap32(int64_t{u} * s.slope[segment]), 10),
                                    -4096, 4095);
    const int32_t d = kvClamp(int64_t{v} - onLocus, -4096, 4095);
    // Only the magnitude of the lower distance counts, widened first so that negating the smallest
    // 32-bit value cannot overflow. Both limits are exclusive.
    const int64_t lower = s.distanceLower < 0 ? -int64_t{s.distanceLower} : s.distanceLower;
    if (!(-lower < d && d < s.distanceUpper)) return;
    for (uint32_t k = 0; k < kClassCount; ++k)
        if (s.bounds[k] <= u && u < s.bounds[k + 1]) {
            // The bins collect the channel means m; the outputs o and the weight q only decide
            // where a block goes.
            add(st->classes[k], m);
            return;
        }
}

// Whether block row r (its rows r and r + 1) and block column c (its
// columns c to c + 3) lie in the statistics region and the plane.
bool rowInside(uint32_t r, uint32_t height) { return r < kStatsBottom && uint64_t{r} + 1 < height; }
bool columnInside(uint32_t c, uint32_t width) { return c < kStatsRight && uint64_t{c} + 3 < width; }

// The blocks of block rows first, first + kBlockStep, ... below end.
void addBlockRows(const Setup &s, const uint16_t *plane, uint32_t width, uint32_t first,
                  uint32_t end, BlockStatistics *st) {
    for (uint32_t r = first; r < end; r += kBlockStep) {
        const uint16_t *row = plane + uint64_t{r} * width;
        for (uint32_t c = kStatsLeft; columnInside(c, width); c += kBlockStep)
            addBlock(s, row, row + width, c, r, st);
    }
}

void addBins(BlockBin &to, const BlockBin &from) {
    to.count = sum32(to.count, from.count);
    for (size_t k = 0; k < to.sum.size(); ++k) to.sum[k] = sum32(to.sum[k], from.sum[k]);
}

// Block rows per part of a plane gathered by several threads at least.
constexpr uint32_t kBlockRowsPerPart = 16;

// The blocks of a plane held in memory, its block rows shared among the
// develop's threads; each part gathers into bins of its own, added up in
// the end (the sums wrap as one register's would, whatever their order).
void gatherInMemory(const Setup &s, const uint16_t *plane, uint32_t width, uint32_t height,
                    BlockStatistics *st) {
    uint32_t blockRows = 0;
    while (rowInside(kStatsTop + blockRows * kBlockStep, height)) ++blockRows;
    // Below 32 block rows this gives at most one part, and the plane is gathered on the calling
    // thread.
    const int32_t parts = int32_t(
        std::min<uint32_t>(uint32_t(graph::developThreads()), blockRows / kBlockRowsPerPart));
    std::unique_ptr<BlockStatistics[]> partial(
        parts > 1 ? new (std::nothrow) BlockStatistics[size_t(parts)] : nullptr);
    const uint32_t end = kStatsTop + blockRows * kBlockStep;
    // A failed allocation also lands here: the result is the same, only slower.
    if (!partial) {
        addBlockRows(s, plane, width, kStatsTop, end, st);
        return;
    }
    // Rounded up so that no block row is left over. The last parts may then start past the end:
    // 321 block rows in 20 parts make shares of 17, and part 19 would start at 323, so both its
    // limits are cut to end and it does nothing.
    const uint32_t share = (blockRows + uint32_t(parts) - 1) / uint32_t(parts);
    graph::runParts(parts, [&](int32_t i) {
        const uint32_t first = kStatsTop + uint32_t(i) * share * kBlockStep;
        addBlockRows(s, plane, width, std::min(first, end),
                     std::min(first + share * kBlockStep, end), &partial[size_t(i)]);
    });
    for (int32_t i = 0; i < parts; ++i) {
        for (size_t k = 0; k < st->cells.size(); ++k)
            addBins(st->cells[k], partial[size_t(i)].cells[k]);
        for (size_t k = 0; k < st->classes.size(); ++k)
            addBins(st->classes[k], partial[size_t(i)].classes[k]);
    }
}

} // namespace

// The mean black on the scale of light(), 17 being kPedestal / 4: a mean of 272 gives 68 - 17 =
// 51, and one below 68 goes negative. The R count divides all four sums, with 1 in place of 0 to
// avoid dividing by zero.
Channels StatisticsBlacks(const BlackMaskSums &black) {
    const uint32_t n = black.count[cfa::R] == 0 ? 1 : black.count[cfa::R];
    auto level = [&](uint32_t c) { return kvWrap32(int64_t{black.sum[c] / 4 / n} - 17); };
    return {level(cfa::R), level(cfa::G1), level(cfa::G2), level(cfa::B)};
}

// The result is built in a local and copied out on success only, so on any error *statistics keeps
// what it held.
Status GatherWbStatistics(kvlStream *plane, uint32_t width, uint32_t height,
                          const TRWDevelopInfo &info, const WbModel &model,
                          BlockStatistics *statistics) {
    BlockStatistics st;
    st.sensitivity = info.shotInfo[2];
    st.threshold = info.shotInfo[3];
    st.weight1 = info.wbStatisticsWeights[0];
    st.weight2 = info.wbStatisticsWeights[1];
    Setup s;
    if (const Status set = setUp(model, st.sensitivity, &s); !set.ok()) return set;
    st.classBounds = s.bounds;

    const uint64_t rowBytes = uint64_t{width} * 2;
    // A plane in memory is read where it lies.
    if (const auto *memory =
            static_cast<const uint16_t *>(kvlFixedMemStreamBlock(plane, rowBytes * height));
        memory != nullptr) {
        gatherInMemory(s, memory, width, height, &st);
        *statistics = st;
        return status::Ok;
    }
    // The buffer holds the two rows of one block row, and its size must fit the 32-bit allocation
    // and read lengths.
    if (2 * rowBytes > 0xFFFFFFFFu) return status::NoMemory;
    auto *rows = static_cast<uint16_t *>(kvlAllocUninit(static_cast<uint32_t>(2 * rowBytes)));
    if (rows == nullptr) return status::NoMemory;
    int32_t err = 0;
    kvlStreamOpen(plane, 1, &err);
    if (err != 0) {
        (void)kvlFree(rows);
        return Status::passOn(err);
    }
    Status result;
    for (uint32_t r = kStatsTop; rowInside(r, height) && result.ok(); r += kBlockStep) {
        // Seeking takes a signed 32-bit offset, so a row starting beyond 2 GiB is reported as
        // unread instead of wrapping to a wrong place.
        const uint64_t at = uint64_t{r} * rowBytes;
        if (at > 0x7FFFFFFFu) {
            result = status::StatisticsRowUnread;
            break;
        }
        kvlStreamSeek(plane, KVL_SEEK_SET, static_cast<int32_t>(at), &err);
        if (err == 0) kvlStreamReadAll(plane, rows, static_cast<uint32_t>(2 * rowBytes), 0, &err);
        if (err != 0) {
            result = status::StatisticsRowUnread;
            break;
        }
        for (uint32_t c = kStatsLeft; columnInside(c, width); c += kBlockStep)
            addBlock(s, rows, rows + width, c, r, &st);
    }
    // Reached after a failed read too, so an opened stream is closed on either outcome; a close
    // error is passed on only if nothing failed earlier.
    int32_t closeErr = 0;
    kvlStreamClose(plane, &closeErr);
    (void)kvlFree(rows);
    if (result.ok()) result = Status::passOn(closeErr);
    if (result.ok()) *statistics = st;
    return result;
}

} // namespace kv::img::ja1
