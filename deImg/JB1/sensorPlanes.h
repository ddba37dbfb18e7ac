// The JB1 engine's mosaic planes: planes of 16-bit Bayer samples in memory
// streams, as the older engines have them. The full plane is decoded from
// the file's lossless JPEG sensor data (two components: one JPEG line is
// one plane row), framed by a zero row above and below; the level planes
// (2048, 1024, 512) are reduced from it by the shared reductions with
// JB1's kept cells and margins; a rectangle is cut out of a plane by the
// shared crop.
#ifndef KV_IMG_JB1_SENSOR_PLANES_H
#define KV_IMG_JB1_SENSOR_PLANES_H

#include "JB1/makerNoteSet.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"
#include "support/kvlMemStream.h"

#include <memory>

namespace kv::img::jb1 {

// A plane stream with its data, disposed of when its holder ends.
using OwnedPlane = std::unique_ptr<kvlStream, kvlMemStreamDispose>;

// A JB1 plane's geometry: the older engines' geometry (its mask fields
// unused) and three fields of JB1's own.
struct Jb1PlaneGeometry {
    older::PlaneGeometry plane;
    uint16_t topMargin = 0;
    uint16_t leftMargin = 0;
    // The geometry's pipeline delay (3, 4 at level 1024, 5 at 512), kept
    // with the geometry; the line pass starts its output at the crop's
    // first row whatever it says.
    uint16_t pipelineDelay = 0;
};
static_assert(sizeof(Jb1PlaneGeometry) == 38, "a plane geometry and three u16");

// The size mode of the 168 x 112 thumbnail, whose geometry is fixed.
constexpr uint32_t kThumbnailSizeMode = 512;
constexpr uint32_t kThumbnailWidth = 168, kThumbnailHeight = 112;

// The sensor and its image area at full size.
struct Jb1Sensor {
    uint32_t width, height;
    uint32_t cropWidth, cropHeight;
};
// The second model's sensor, or the first model's for any other.
Jb1Sensor sensorOf(uint32_t model);

// The geometry at a level or scale a (4096 = full size) for the size mode,
// and the model's sensor size.
void MakeJB1PlaneGeometry(const JB1MakerNoteSet &set, uint32_t a, uint32_t sizeMode,
                          Jb1PlaneGeometry &geometry, uint32_t &sensorWidth,
                          uint32_t &sensorHeight);

// The full plane of the file: the sensor data from its offset to the end of
// the file, decoded into a new memory stream of the model's sensor size
// (rows 0 and Y + 1 zero). Before the plane is allocated the JPEG's frame
// must match the sensor: X x C its width, Y + 2 its height, two components
// of more than 8 bits; anything else, a sensor-data offset at or past the
// end of the file, and a strip whose data run out before its last line are
// 0xFFFF0060. The decoder's own failures (no EOI, an invalid code) are
// returned as it gives them, stream errors as the stream stores them, 3
// when memory runs out (also inside the decoder), 98 for a stream without
// the calls it needs.
[[nodiscard]] Status DecodeJB1SensorPlane(kvlStream **out, kvlStream *source,
                                          const JB1MakerNoteSet &set);

// A new plane at level 2048, 1024 or 512 (any other below 4096 is left
// zero) of the full plane of sensorWidth x sensorHeight samples, sized by
// the level geometry. 96 for a level of 4096 or more or a full plane
// smaller than the sensor, 3 when the plane cannot be made.
[[nodiscard]] Status ReduceJB1Plane(kvlStream **out, kvlStream *full, const Jb1PlaneGeometry &level,
                                    uint32_t sensorWidth, uint32_t sensorHeight,
                                    uint32_t levelNumber);

// A new plane of the rectangle (crop-area pixels) of a plane; the geometry
// describes it afterwards. 3 when it cannot be made, 96 for a plane smaller
// than its geometry.
[[nodiscard]] Status CropJB1Plane(kvlStream **out, kvlStream *plane, Jb1PlaneGeometry &geometry,
                                  uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);

} // namespace kv::img::jb1

#endif
