// Mosaic planes of the older engines: planes of 16-bit Bayer samples in
// memory streams, their geometry at each reduction level (4096 full size,
// 2048, 1024 and 512 one half, one quarter and one eighth), the reductions
// that keep the 2 x 2 Bayer pattern, the crop of a rectangle for region
// develops and the mirroring of the full plane's borders around the image
// area.
//
// The full plane holds exactly width x height samples; a reduced or cropped
// plane is a zero-filled memory stream of plane width x plane height x 8
// bytes whose first plane width x plane height samples are the plane.
// Every write into a plane is bounded by the plane it writes.
#ifndef KV_IMG_OLDER_PLANE_GEOMETRY_H
#define KV_IMG_OLDER_PLANE_GEOMETRY_H

#include "graph/rowDriver.h"
#include "older/planeRules.h"
#include "older/sensorInfo.h"
#include "older/trwProperties.h"

namespace kv::img::older {

constexpr uint32_t kFullLevel = 4096;

// A plane's geometry (32 bytes, passed by value to the pipeline).
struct PlaneGeometry {
    char order[2] = {'I', 'I'};
    uint16_t planeWidth = 0;
    uint16_t planeHeight = 0;
    uint16_t cropLeft = 0;
    uint16_t cropTop = 0;
    uint16_t cropWidth = 0;
    uint16_t cropHeight = 0;
    uint16_t maskLeft = 0;
    uint16_t maskTop = 0;
    uint16_t maskWidth = 0;
    uint16_t maskHeight = 0;
    uint16_t cropHeight2 = 0; // a second copy of the crop height
    uint16_t outputLeft = 0;
    uint16_t outputTop = 0;
    uint16_t outputWidth = 0;
    uint16_t outputHeight = 0;
};
static_assert(sizeof(PlaneGeometry) == 32, "32 bytes");

// The geometry of the block's sensor at a level (4096 = full size), the
// mask width by the rules. Rounds the record's mask top and mask bottom
// down to even numbers in the block, as the engines do. BadArgument when
// the record is not usable.
Status MakePlaneGeometry(PropertyBlockRef block, uint32_t level, PlaneGeometry *geometry,
                         const PlaneRules &rules);

// Rewrites the geometry for a rectangle given in crop-area pixels; a
// rectangle of width or height 0 or beyond the crop area leaves that
// direction as it was.
void NormaliseCropRect(PlaneGeometry &g, uint32_t left, uint32_t right, uint32_t top,
                       uint32_t bottom);

// The samples of a plane stream: its memory and its size in samples.
struct PlaneSamples {
    uint16_t *data = nullptr;
    uint64_t count = 0;
};
PlaneSamples planeSamples(kvlStream *plane);

// Copies the window at (x0, y0) of w x h samples (x0, y0, w and h rounded
// down to even, the window limited to the source) into rows of dw samples
// of the destination, which holds dw x dh samples.
void CropPlane(const uint16_t *source, uint32_t sw, uint32_t sh, uint16_t *destination, uint32_t dw,
               uint32_t dh, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h);

// A new plane of the rectangle of a level plane; the geometry describes it
// afterwards. NoMemory when it cannot be made, BadArgument when the plane
// is smaller than its geometry.
Status CropLevelPlane(kvlStream **out, kvlStream *plane, PlaneGeometry &g, uint32_t left,
                      uint32_t right, uint32_t top, uint32_t bottom);

// A new plane at level 2048, 1024 or 512 of the full plane, sized by the
// level geometry and reduced by the level's rule. BadArgument for a level of 4096 or more, for an
// unusable sensor record or a full plane smaller than the sensor; NoMemory when the plane cannot be
// made; on failure *out is null.
Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   ConstPropertyBlockRef block, uint32_t levelNumber, const PlaneRules &rules);

// Where a reduction puts its first kept sample in the destination: below
// `top` rows and right of `left` columns of margin.
struct PlaneMargins {
    uint32_t top = 0;
    uint32_t left = 0;
};

// The reduction of a level (2048, 1024 or 512; any other writes nothing):
// the rule's cell of each period is kept, the m-th kept row's n-th kept
// sample going to row margins.top + m, column margins.left + n, and the
// rule's fill applied; the filters, border bands and limits are the
// level's own.
void ReduceBayer(uint32_t level, const ReductionRule &rule, const uint16_t *source, uint32_t sw,
                 uint32_t sh, uint16_t *destination, uint32_t dw, uint32_t dh,
                 PlaneMargins margins = {});

// Fills the borders of the full plane in place through its stream: the
// rows above the crop area mirrored about its first row, those from the
// first row below it on about that row, then the columns likewise. A
// mirrored position outside the plane leaves its sample as it is.
Status MirrorPlaneBorders(const SensorInfoRecord &s, kvlStream *plane);
// The columns of one row of the plane (its sensor's width of samples),
// as MirrorPlaneBorders mirrors every row's: a function of the row alone.
void MirrorRowColumns(uint16_t *row, const SensorInfoRecord &s);

// Whether the geometry's crop lies inside its plane and is not empty.
inline bool cropInsidePlane(const PlaneGeometry &g) {
    return graph::cropInsidePlane(g.cropLeft, g.cropTop, g.cropWidth, g.cropHeight, g.planeWidth,
                                  g.planeHeight);
}

} // namespace kv::img::older

#endif
