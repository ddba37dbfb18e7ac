/*
 * Produces the sensor plane and its measurements, and derives smaller planes from it.
 * DecodeRawPlane is the main path: it has the shared code decode the source, runs
 * WhiteBalanceStats on the result, which calls MeasureBlack first, and then mirrors the borders.
 * MakePlaneGeometry, ReducePlane and CropJa1LevelPlane serve reduced and partial develops; the
 * geometry passed to a crop must describe the plane being cut, because its width is taken as the
 * row length. New planes are handed over through the out pointer.
 */
#include "JA1/ja1Plane.h"

#include "older/trwSensorDecoder.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <cstddef>
#include <cstring>

namespace kv::img::ja1 {

namespace {

namespace sensor = older::sensor;

// The two records of the develop information the shared plane code reads.
inline constexpr std::array<older::PropertySlot, 2> kPlaneSlots = {{
    {older::kSensorInfoTag, offsetof(TRWDevelopInfo, sensorInfo),
     sizeof(TRWDevelopInfo::sensorInfo)},
    {0x1835, offsetof(TRWDevelopInfo, decoderTable), sizeof(TRWDevelopInfo::decoderTable)},
}};
inline constexpr older::PropertyLayout kPlaneLayout{kPlaneSlots, sizeof(TRWDevelopInfo)};

// Plane positions are reached through the stream's signed 32-bit seek.
constexpr uint64_t kLargestPlaneBytes = 0x7FFFFFFFu;

older::SensorInfoRecord sensorOf(const TRWDevelopInfo &info) {
    older::SensorInfoRecord s{};
    for (size_t i = 0; i < s.size(); ++i) s[i] = info.sensorInfo[i];
    return s;
}

// A level plane's stream: plane width x plane height x 8 zero bytes.
kvlStream *newLevelPlane(uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t{width} * height * 8;
    // The size is passed on as 32 bits. A plane of 30000 x 20000 would need 4,800,000,000 bytes
    // and gives null, which CropJa1LevelPlane reports as NoMemory.
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return kvlCreateMemStream(static_cast<uint32_t>(bytes), 1, nullptr);
}

// One direction of NormaliseJa1CropRect; false when the region's extent is 0
// or beyond the crop. The output's start moves with the crop's, so that the
// core's first output sample is the region's first sample.
bool normalise(uint32_t low, uint32_t high, uint16_t &start, uint16_t &size, uint16_t &planeSize,
               uint16_t &outputStart, uint16_t &outputSize) {
    const uint32_t extent = high - low + 1; // unsigned: a reversed region is beyond the crop
    if (extent == 0 || extent > size) return false;
    // Must be taken before start and size are rewritten. Since the cut begins at low rounded down
    // to even, an odd low puts the region's first sample one further in. With start 50, size 4000,
    // plane 4100 and a region of 101 to 300, the extent is 200, the margin 50 and the new start
    // 51, so the plane becomes 301, made even as 302.
    const int64_t farMargin = int64_t{planeSize} - start - size;
    const int64_t newStart = int64_t{start} + (low & 1);
    int64_t plane = int64_t{extent} + newStart + farMargin;
    if (plane < 0) plane = 0;
    plane += plane & 1;
    start = static_cast<uint16_t>(newStart > 0xFFFF ? 0xFFFF : newStart);
    const uint32_t movedOutput = uint32_t{outputStart} + (low & 1);
    outputStart = static_cast<uint16_t>(movedOutput > 0xFFFF ? 0xFFFF : movedOutput);
    size = outputSize = static_cast<uint16_t>(extent);
    // 0xFFFE is the largest even value the 16-bit field can hold, so the limit keeps the size
    // even.
    planeSize = static_cast<uint16_t>(plane > 0xFFFE ? 0xFFFE : plane);
    return true;
}

} // namespace

// The result points into info and copies nothing, so info must outlive it.
older::ConstPropertyBlockRef planeRecordsOf(const TRWDevelopInfo &info) {
    return {&kPlaneLayout, reinterpret_cast<const uint8_t *>(&info)};
}

Status MakePlaneGeometry(const TRWDevelopInfo &info, uint32_t level, PlaneGeometry *geometry) {
    // JA1's rules leave the record as it is; the shared code is handed a
    // copy of it all the same, so that nothing can write the caller's.
    TRWDevelopInfo copy;
    std::memcpy(&copy, &info, sizeof copy);
    const older::PropertyBlockRef block{&kPlaneLayout, reinterpret_cast<uint8_t *>(&copy)};
    return older::MakePlaneGeometry(block, level, geometry, kPlaneRules);
}

void NormaliseJa1CropRect(PlaneGeometry &g, uint32_t left, uint32_t right, uint32_t top,
                          uint32_t bottom) {
    // A refused column range also skips the rows, but a refused row range leaves the column
    // changes in place.
    if (!normalise(left, right, g.cropLeft, g.cropWidth, g.planeWidth, g.outputLeft, g.outputWidth))
        return;
    normalise(top, bottom, g.cropTop, g.cropHeight, g.planeHeight, g.outputTop, g.outputHeight);
}

Status CropJa1LevelPlane(kvlStream **out, kvlStream *plane, PlaneGeometry &g, uint32_t left,
                         uint32_t right, uint32_t top, uint32_t bottom) {
    *out = nullptr;
    // Kept because the geometry is rewritten before the copy, which still needs the source's row
    // length and height.
    const uint32_t oldWidth = g.planeWidth, oldHeight = g.planeHeight;
    if (left >= oldWidth || top >= oldHeight) return status::BadArgument;
    const older::PlaneSamples source = older::planeSamples(plane);
    if (source.count < uint64_t{oldWidth} * oldHeight) return status::BadArgument;
    // This follows the argument checks, so a BadArgument leaves the geometry as it was, whereas
    // after NoMemory it already describes the new plane.
    NormaliseJa1CropRect(g, left, right, top, bottom);
    kvlStream *cut = newLevelPlane(g.planeWidth, g.planeHeight);
    if (cut == nullptr) return status::NoMemory;
    older::CropPlane(source.data, oldWidth, oldHeight, older::planeSamples(cut).data, g.planeWidth,
                     g.planeHeight, left, top, g.planeWidth, g.planeHeight);
    *out = cut;
    return status::Ok;
}

Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   const TRWDevelopInfo &info, uint32_t levelNumber) {
    return older::ReducePlane(out, full, level, planeRecordsOf(info), levelNumber, kPlaneRules);
}

Status MeasureBlack(const TRWDevelopInfo &info, kvlStream *plane, BlackMaskSums *sums) {
    const older::SensorInfoRecord s = sensorOf(info);
    const uint32_t width = s[sensor::Width], height = s[sensor::Height];
    const uint32_t left = s[sensor::MaskLeft], top = s[sensor::MaskTop];
    const int32_t maskWidth = int32_t{s[sensor::MaskRight]} - int32_t{s[sensor::MaskLeft]};
    const int32_t maskHeight = int32_t{s[sensor::MaskBottom]} - int32_t{s[sensor::MaskTop]};
    // An odd mask width loses its last column: 7 gives 3 pairs, so 6 columns are read per row.
    const int32_t pairs = maskWidth / 2;
    if (maskHeight > 0 && maskWidth <= -2) return status::BadBlackMask;
    const bool measures = maskHeight > 0 && pairs > 0;
    // The sums are widened so that they cannot wrap. The limit on the plane's bytes keeps each
    // row's offset within the signed 32-bit seek below.
    if (measures && (uint64_t{left} + 2 * uint32_t(pairs) > width ||
                     uint64_t{top} + uint32_t(maskHeight) > height ||
                     uint64_t{width} * height * 2 > kLargestPlaneBytes))
        return status::BadBlackMask;

    BlackMaskSums found;
    if (measures) {
        const uint32_t columns = 2 * uint32_t(pairs);
        auto *row = static_cast<uint16_t *>(kvlAllocUninit(2 * columns));
        if (row == nullptr) return status::NoWorkBuffer;
        int32_t err = 0;
        kvlStreamOpen(plane, 1, &err);
        if (err != 0) {
            (void)kvlFree(row);
            return Status::passOn(err);
        }
        for (uint32_t y = top; y < top + uint32_t(maskHeight) && err == 0; ++y) {
            const uint64_t at = (uint64_t{y} * width + left) * 2;
            kvlStreamSeek(plane, KVL_SEEK_SET, static_cast<int32_t>(at), &err);
            if (err == 0) kvlStreamReadAll(plane, row, 2 * columns, 0, &err);
            if (err != 0) break;
            // A mosaic row alternates between two colours, fixed by the row and by the parity of
            // the column. They are looked up once per row, and each then gains one sample per
            // pair. A single row therefore reaches at most two colours.
            const uint32_t even = older::bayerColour(left, y),
                           odd = older::bayerColour(left + 1, y);
            for (uint32_t i = 0; i < columns; i += 2) {
                found.sum[even] += row[i];
                found.sum[odd] += row[i + 1];
            }
            found.count[even] += columns / 2;
            found.count[odd] += columns / 2;
        }
        // Once opened, the plane is closed even after a failed seek or read, and that earlier
        // error takes precedence over one from closing.
        int32_t closeErr = 0;
        kvlStreamClose(plane, &closeErr);
        (void)kvlFree(row);
        if (err == 0) err = closeErr;
        if (err != 0) return Status::passOn(err);
    }
    *sums = found;
    for (uint32_t n : found.count)
        if (n == 0) return status::EmptyBlackColour;
    return status::Ok;
}

// Works on a local measurement, so the caller's is written only when all three steps succeed.
Status WhiteBalanceStats(const TRWDevelopInfo &info, kvlStream *plane, PlaneMeasurement *measured) {
    PlaneMeasurement m;
    if (const Status err = MeasureBlack(info, plane, &m.black); !err.ok()) return err;
    WbModel model;
    if (const Status err = ParseWbParamRecord(info, &model); !err.ok()) return err;
    if (const Status err =
            GatherWbStatistics(plane, info.sensorInfo[sensor::Width],
                               info.sensorInfo[sensor::Height], info, model, &m.statistics);
        !err.ok())
        return err;
    *measured = m;
    return status::Ok;
}

Status DecodeRawPlane(kvlStream **out, kvlStream *source, const TRWDevelopInfo &info,
                      PlaneMeasurement *measured) {
    kvlStream *plane = nullptr;
    Status err = older::NewDecodedPlane(&plane, source, planeRecordsOf(info), false);
    *out = nullptr;
    if (!err.ok()) return err;
    PlaneMeasurement m;
    // Measuring comes before mirroring because the mirror rewrites border samples, and a mask
    // lying there would otherwise be read after its values had changed.
    err = WhiteBalanceStats(info, plane, &m);
    if (err.ok()) err = older::MirrorPlaneBorders(sensorOf(info), plane);
    if (!err.ok()) {
        // Until the plane is handed over through out it belongs to this function, so a failed
        // measurement or mirror has to dispose of it here.
        kvlDisposeMemStream(plane, 1);
        return err;
    }
    *measured = m;
    *out = plane;
    return status::Ok;
}

} // namespace kv::img::ja1
