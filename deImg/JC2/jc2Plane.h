// The JC2 engine's sensor plane: the file's coded sensor data decoded into
// a plane of 16-bit mosaic samples, black-corrected, its borders mirrored
// around the image area, reduced to a lower level and cut to a window, all
// by the older engines' shared decoder and plane code under JC2's rules.
//
// JC2's rules differ from JC1's in one point: the four black levels are
// the last four words of record 0x10A9 (bytes 74 to 81), one per Bayer
// site, the sample at column x and row y taking word (x mod 2) + 2 x (y mod
// 2) of them. The coding, the reductions and their kept cells, the mirror
// and the geometry are JC1's. A scale develops at level 4096 above 2730,
// 2048 above 1024, 1024 above 512, else at 512.
//
// Every size from the file is taken in 64 bits: a plane the stream's
// signed seek cannot address is refused (96), and a plane is made only for
// a file that holds its low bits (2 otherwise). Coded data that ends before
// the last block answers 2. A failing decode leaves no plane.
#ifndef KV_IMG_JC2_PLANE_H
#define KV_IMG_JC2_PLANE_H

#include "JC2/jc2Properties.h"
#include "older/developFlow.h"
#include "older/planeGeometry.h"
#include "older/trwSensorDecoder.h"

namespace kv::img::jc2 {

using older::PlaneGeometry;

// JC2's rules: the levels of the four Bayer sites at bytes 74 to 81 of
// record 0x10A9, by position, on planes whose reductions fill their last
// rows and columns.
inline constexpr older::PlaneRules kPlaneRules =
    older::fillingPlaneRules({older::BlackSource::ByPosition, 0x10A9, 74});
static_assert(older::rulesFit(kPlaneRules), "JC2's cells lie inside their periods");
inline constexpr older::ScaleLevels kScaleLevels{2730, 1024, 512};

// The level a develop of the size mode and scale works at (size modes 0,
// 256 and 512 force 4096, 1024 and 512).
uint32_t developLevel(uint32_t sizeMode, uint32_t scale);

// The four black levels, by Bayer site.
std::array<uint16_t, 4> blackLevels(const RawPropertyBlock &block);

// A new plane of the sensor's width x height samples: decoded, black
// subtracted by site and mirrored. On failure *out is null.
Status DecodeRawPlane(kvlStream **out, kvlStream *source, const RawPropertyBlock &block);
// Subtracts the block's black levels by site from a decoded plane.
Status SubtractBlackLevel(const RawPropertyBlock &block, kvlStream *plane);
// The geometry at a level; rounds the sensor record's mask top and bottom
// down to even numbers in the block.
Status MakePlaneGeometry(RawPropertyBlock &block, uint32_t level, PlaneGeometry *geometry);
// A new plane at level 2048, 1024 or 512 of the full plane.
Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   const RawPropertyBlock &block, uint32_t levelNumber);

// The steps JC2 shares as they are: the coded data alone, the border
// mirror, and the cut of a window out of a level plane.
using older::CropLevelPlane;
using older::CropPlane;
using older::DecodeTrwSensorData;
using older::MirrorPlaneBorders;
using older::NormaliseCropRect;

} // namespace kv::img::jc2

#endif
