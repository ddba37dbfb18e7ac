/*
 * Produces a JB1 file's Bayer plane and the geometry that says where the image lies inside it.
 * DecodeJB1SensorPlane reads the compressed sensor data through ReadStreamPart, checks the JPEG
 * frame against the model's sensor and only then allocates and decodes. ReduceJB1Plane takes that
 * full plane together with a geometry that MakeJB1PlaneGeometry built, and both must be given the
 * same level. CropJB1Plane cuts a rectangle and keeps the geometry in step. A new plane is handed
 * over through an out pointer and then belongs to the caller.
 */
#include "JB1/sensorPlanes.h"

#include "JB1/streamPart.h"
#include "graph/rowBands.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "zetjpeg4/zetJpeg4.h"

#include <cstring>
#include <memory>

namespace kv::img::jb1 {

using zetjpeg4::ZetStatus;

namespace {

constexpr uint32_t kFullLevel = older::kFullLevel;

// The sensors (full size, in samples).
constexpr Jb1Sensor kSensorE31{4082, 2722, 4064, 2704};
constexpr Jb1Sensor kSensorE01{2496, 1666, 2464, 1648};

// An even margin keeps the row and column parity of a sample, and with it its Bayer site: a border
// of 9 becomes a margin of 10, while 16 stays 16.
uint16_t roundedUpToEven(uint32_t v) { return static_cast<uint16_t>(v + (v & 1)); }
// The scale counts in 4096ths and the quotient is cut, not rounded: 4082 at level 2048 gives 2041,
// and a border of 9 gives 4.
uint16_t scaled(uint32_t v, uint32_t a) { return static_cast<uint16_t>(v * a / kFullLevel); }

// The decoder's status as the engine answers it: the decoder running out
// of memory is the engine's no-memory status, every other status its own
// number.
Status statusOf(ZetStatus s) {
    if (s == ZetStatus::NoMemory) return status::OutOfMemory;
    return Status::passOn(static_cast<int32_t>(static_cast<uint32_t>(s)));
}

// Runs on every return once the decoder is open; the status of the close is dropped, so it cannot
// change the answer of a decode.
struct CloseDecoder {
    void operator()(zetjpeg4::ZetDecoder *d) const { (void)zetjpeg4::jpgRClose(d); }
};

// The bytes from the sensor-data offset to the end of the file. An offset
// at or past the end is a bad value; the file's size bounds the read, and
// the part read must be addressable by the stream's signed seek and the
// decoder's signed size.
Status readSensorData(kvlStream *source, uint32_t offset, StreamBytes &data, uint32_t &size) {
    if (source == nullptr || source->Read == nullptr || source->Seek == nullptr ||
        source->Tell == nullptr)
        return status::MissingPointer;
    StreamPart part;
    const Status result = ReadStreamPart(
        source,
        [&](uint32_t fileSize, StreamPart &chosen) -> Status {
            if (offset >= fileSize) return status::BadValue;
            // The offset is below the size here, so the subtraction cannot wrap and the length is
            // at least 1.
            chosen = {offset, fileSize - offset};
            return status::Ok;
        },
        data, part);
    size = part.length;
    return result;
}

// The frame against the sensor: X x C its width, Y + 2 its height, two
// components of 9 to 16 bits.
bool frameFitsSensor(int32_t x, int32_t y, int32_t c, int32_t p, const Jb1Sensor &sensor) {
    // For the second model a frame of 2041 x 2720 passes: 2041 x 2 = 4082 and 2720 + 2 = 2722. The
    // sign tests stand before the casts, which would turn a negative size into a huge one.
    return c == 2 && p > 8 && p <= 16 && x > 0 && uint64_t(x) * uint64_t(c) == sensor.width &&
           y > 0 && uint64_t(y) + 2 == sensor.height;
}

} // namespace

Jb1Sensor sensorOf(uint32_t model) { return model == kModelE31 ? kSensorE31 : kSensorE01; }

void MakeJB1PlaneGeometry(const JB1MakerNoteSet &set, uint32_t a, uint32_t sizeMode,
                          Jb1PlaneGeometry &geometry, uint32_t &sensorWidth,
                          uint32_t &sensorHeight) {
    const Jb1Sensor s = sensorOf(set.model);
    sensorWidth = s.width;
    sensorHeight = s.height;
    // Filling a fresh local and assigning it whole replaces all of the caller's geometry,
    // including fields that a branch does not set.
    Jb1PlaneGeometry g;
    older::PlaneGeometry &p = g.plane;
    if (sizeMode == kThumbnailSizeMode) {
        p.planeWidth = p.cropWidth = kThumbnailWidth;
        p.planeHeight = p.cropHeight = kThumbnailHeight;
        geometry = g;
        return;
    }
    // The sum gives 2722 and 1666, the sensors' own heights, so t is 9 for both models, while l is
    // 9 for the second model and 16 for the first.
    const uint32_t w = s.width, h = s.cropHeight + 18, cw = s.cropWidth, ch = s.cropHeight;
    const uint32_t l = (w - cw) / 2, t = (h - ch) / 2;
    p.planeWidth = static_cast<uint16_t>(w);
    p.planeHeight = static_cast<uint16_t>(h);
    p.cropLeft = p.outputLeft = static_cast<uint16_t>(l);
    p.cropTop = p.outputTop = static_cast<uint16_t>(t);
    p.cropWidth = p.outputWidth = static_cast<uint16_t>(cw);
    p.cropHeight = p.cropHeight2 = p.outputHeight = static_cast<uint16_t>(ch);
    g.pipelineDelay = 3;
    // A scale of 0, or of 4096 and above, skips this block and keeps the full-size geometry with
    // zero margins.
    if (a > 0 && a < kFullLevel) {
        const uint16_t mt = roundedUpToEven(t), ml = roundedUpToEven(l);
        g.topMargin = mt;
        g.leftMargin = ml;
        const uint16_t planeWidth = scaled(w, a), planeHeight = scaled(h, a);
        // The margin goes on both sides and an odd scaled size gets one sample more, which keeps
        // the plane even: 2041 + 2 x 10 + 1 = 2062 at level 2048.
        p.planeWidth = static_cast<uint16_t>(planeWidth + 2 * ml + (planeWidth & 1));
        p.planeHeight = static_cast<uint16_t>(planeHeight + 2 * mt + (planeHeight & 1));
        // The crop's origin is scaled and then moved past the margin, so 9 becomes 4 + 10 = 14 at
        // level 2048; the crop's size is scaled without any margin.
        p.cropLeft = p.outputLeft = static_cast<uint16_t>(scaled(l, a) + ml);
        p.cropTop = p.outputTop = static_cast<uint16_t>(scaled(t, a) + mt);
        p.cropWidth = p.outputWidth = scaled(cw, a);
        p.cropHeight = p.cropHeight2 = p.outputHeight = scaled(ch, a);
        if (a <= 512)
            g.pipelineDelay = 5;
        else if (a <= 1024)
            g.pipelineDelay = 4;
    }
    geometry = g;
}

Status DecodeJB1SensorPlane(kvlStream **out, kvlStream *source, const JB1MakerNoteSet &set) {
    if (out == nullptr) return status::MissingPointer;
    *out = nullptr;
    // Declared before the decoder, so that destruction in reverse order closes the decoder while
    // the bytes it was opened on still exist.
    StreamBytes data;
    uint32_t size = 0;
    Status result = readSensorData(source, set.sensorOffset, data, size);
    if (result != status::Ok) return result;

    zetjpeg4::ZetDecoder *opened = nullptr;
    ZetStatus s = zetjpeg4::jpgROpen(data.get(), static_cast<int32_t>(size), 0, &opened);
    if (s != ZetStatus::Ok) return statusOf(s);
    const std::unique_ptr<zetjpeg4::ZetDecoder, CloseDecoder> decoder(opened);
    int32_t x = 0, y = 0, c = 0, p = 0;
    if ((s = zetjpeg4::jpgRGetSize(opened, &x, &y)) != ZetStatus::Ok ||
        (s = zetjpeg4::jpgRGetComponents(opened, &c)) != ZetStatus::Ok ||
        (s = zetjpeg4::jpgRGetPrecision(opened, &p)) != ZetStatus::Ok)
        return statusOf(s);
    const Jb1Sensor sensor = sensorOf(set.model);
    // The row arithmetic below relies on this check: with Y + 2 equal to the sensor height, row Y
    // + 1 is the last row of the allocation.
    if (!frameFitsSensor(x, y, c, p, sensor)) return status::BadValue;

    // Rows 0 and Y + 1 stay zero; the lines go to rows 1 to Y, each filling
    // its row (X x Nf is the sensor's width).
    const uint32_t stride = sensor.width * 2;
    OwnedPlane plane(kvlCreateUnfilledMemStream(stride * sensor.height, 0, nullptr));
    if (!plane) return status::OutOfMemory;
    auto *const rows = static_cast<uint8_t *>(kvlMemStreamData(plane.get()));
    std::memset(rows, 0, stride);
    std::memset(rows + size_t{stride} * (uint32_t(y) + 1), 0, stride);
    zetjpeg4::ZetImageDesc image;
    image.width = x;
    image.height = y;
    image.stride = static_cast<int32_t>(stride);
    // One JPEG pixel is two 16-bit samples side by side, which fill neighbouring columns of the
    // plane.
    image.bitsPerPixel = c * 16;
    image.components = c;
    image.precision = p;
    image.samples = rows + stride;
    // Counted from row 1, where the samples start, so it is one row less than the allocation and
    // ends exactly with it.
    image.bufferSize = static_cast<int32_t>(stride * (uint32_t(y) + 1));
    if ((s = zetjpeg4::jpgRDecodeLosslessOnThreads(opened, &image, y,
                                                   graph::developThreads())) != ZetStatus::Ok)
        return statusOf(s);
    uint32_t ended = 0;
    if ((s = zetjpeg4::jpgRGetEndFlag(opened, &ended)) != ZetStatus::Ok) return statusOf(s);
    // Returning here lets the holder dispose of the plane, and the caller's pointer stays null.
    if (ended != 0) return status::BadValue;
    *out = plane.release();
    return status::Ok;
}

Status ReduceJB1Plane(kvlStream **out, kvlStream *full, const Jb1PlaneGeometry &level,
                      uint32_t sensorWidth, uint32_t sensorHeight, uint32_t levelNumber) {
    if (out == nullptr) return status::MissingPointer;
    *out = nullptr;
    if (levelNumber >= kFullLevel) return status::InvalidParameter;
    const older::PlaneSamples source = older::planeSamples(full);
    // The reduction is told to read this many samples, so a shorter plane is refused first; the
    // product is formed in 64 bits so that it cannot wrap.
    if (source.count < uint64_t{sensorWidth} * sensorHeight) return status::InvalidParameter;
    const uint32_t w = level.plane.planeWidth, h = level.plane.planeHeight;
    // Computed in 64 bits so that a size beyond the stream's 32-bit length is noticed and answered
    // as out of memory instead of being cut short.
    const uint64_t bytes = uint64_t{w} * h * 8;
    OwnedPlane reduced(bytes <= 0xFFFFFFFFu
                           ? kvlCreateMemStream(static_cast<uint32_t>(bytes), 0, nullptr)
                           : nullptr);
    if (!reduced) return status::OutOfMemory;
    const older::ReductionRule &rule = levelNumber == 2048   ? older::kJb1HalfRule
                                       : levelNumber == 1024 ? older::kJb1QuarterRule
                                                             : older::kJb1EighthRule;
    older::ReduceBayer(levelNumber, rule, source.data, sensorWidth, sensorHeight,
                       older::planeSamples(reduced.get()).data, w, h,
                       {level.topMargin, level.leftMargin});
    *out = reduced.release();
    return status::Ok;
}

Status CropJB1Plane(kvlStream **out, kvlStream *plane, Jb1PlaneGeometry &geometry, uint32_t left,
                    uint32_t right, uint32_t top, uint32_t bottom) {
    if (out == nullptr) return status::MissingPointer;
    // Only the nested older geometry reaches the shared crop, so the margins and the pipeline
    // delay keep the values they had.
    return older::CropLevelPlane(out, plane, geometry.plane, left, right, top, bottom);
}

} // namespace kv::img::jb1
