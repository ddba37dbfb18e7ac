// The JA1 engine's sensor plane: the file's coded sensor data decoded into
// a plane of 16-bit mosaic samples by the older engines' shared decoder,
// the black level measured over the sensor's masked area, the white-balance
// block statistics gathered, the borders mirrored around the image area,
// and for reduced or partial develops the plane reduced to a level and a
// region cut out of it. The engine reads its records through its develop
// information (TRWDevelopInfo): the sensor record 0x1031 and the decoder
// table 0x1835.
//
// JA1's rules (older/planeRules.h): no black is subtracted when the plane
// is decoded (the develop subtracts the measured black per row), the mask
// width and height are right - left and bottom - top without +1 and not
// rounded, the reductions fill nothing after their samples, and level 512
// keeps the rows and columns whose index mod 16 is 8 or 9.
//
// The plane is hostile input turned into numbers: the mask must lie inside
// the plane, the statistics region is clipped to it, a cut must start
// inside it, and every size is computed in 64 bits.
#ifndef KV_IMG_JA1_JA1_PLANE_H
#define KV_IMG_JA1_JA1_PLANE_H

#include "JA1/ja1BlockStats.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"

namespace kv::img::ja1 {

using older::PlaneGeometry;

// JA1's rules: no black subtracted at decode (its develop measures and
// subtracts it per row), the mask width without +1, no fills after the
// quarter and eighth reductions, and level 512 keeps rows and columns 8 and
// 9 of 16. Its geometry takes the mask as the record gives it (no rounding,
// no order check): the black measurement checks the mask itself.
inline constexpr older::PlaneRules kPlaneRules{{older::BlackSource::NotAtDecode, 0, 0},
                                               false,
                                               {{4, 0, 0}, older::EdgeFill::None},
                                               {{8, 2, 2}, older::EdgeFill::None},
                                               {{16, 8, 8}, older::EdgeFill::None},
                                               false,
                                               false};
static_assert(older::rulesFit(kPlaneRules), "JA1's cells lie inside their periods");

// The develop information's records as the shared plane code reads them:
// the sensor record and the decoder table at their offsets.
older::ConstPropertyBlockRef planeRecordsOf(const TRWDevelopInfo &info);

// The geometry at a level (4096 = full size) from the sensor record: the
// crop and output rectangles, the mask with width right - left and height
// bottom - top (both as the 16-bit fields hold them), and below 4096 every
// field but the mask height scaled by level / 4096 and the plane width and
// height made even and grown by 4. 96 when the sensor or its crop is not
// usable.
Status MakePlaneGeometry(const TRWDevelopInfo &info, uint32_t level, PlaneGeometry *geometry);

// Rewrites the geometry for a region in crop-area pixels, columns first:
// with w = right - left + 1 (unsigned), a w of 0 or above the crop width
// changes nothing at all; otherwise the crop left and the output left grow
// by left & 1 (the output starts at the region's first sample), the crop
// and output widths become w and the plane width w + the new crop left +
// the old right margin, made even. Then the rows alike, when their h is 1
// to the crop height. (This and CropJa1LevelPlane take the arguments of
// the shared geometry's NormaliseCropRect and CropLevelPlane under names of
// their own, so that argument lookup never finds the shared ones instead.)
void NormaliseJa1CropRect(PlaneGeometry &g, uint32_t left, uint32_t right, uint32_t top,
                          uint32_t bottom);

// A new plane of the region of a level plane (whose size the geometry
// gives); the geometry describes it afterwards. The samples are copied
// from left and top rounded down to even, as many as the new plane holds
// and the old one has. 96 when left or top is at or beyond the old width
// or height or the plane is smaller than its geometry; 3 when the new
// plane cannot be made.
Status CropJa1LevelPlane(kvlStream **out, kvlStream *plane, PlaneGeometry &g, uint32_t left,
                         uint32_t right, uint32_t top, uint32_t bottom);

// A new plane at level 2048, 1024 or 512 of the full plane, by JA1's rules.
// 96 for a level of 4096 or more; 3 when it cannot be made.
Status ReducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &level,
                   const TRWDevelopInfo &info, uint32_t levelNumber);

// The black mask's sums and counts by colour over the full plane (opened
// for reading and closed): rows mask top to mask bottom - 1 and, of each,
// the columns from mask left in pairs, (mask right - mask left) / 2 pairs
// (toward zero; none for a width of -1 to 1). 0x20140011 for a mask width
// of -2 or less or a mask the plane does not hold, 0x20110001 when the row
// buffer cannot be allocated, 0x20120000 when a colour has no sample (the
// sums are stored all the same); the plane stream's error as it reports it.
Status MeasureBlack(const TRWDevelopInfo &info, kvlStream *plane, BlackMaskSums *sums);

// The black measurement, then (with the model parsed from the record) the
// block statistics; the first error.
Status WhiteBalanceStats(const TRWDevelopInfo &info, kvlStream *plane, PlaneMeasurement *measured);

// A new full plane (width x height samples) decoded from the source, its
// black and statistics measured into *measured and its borders mirrored.
// On failure *out is null and the plane gone: 96 for an unusable sensor
// record or a plane the stream's seek cannot address, 2 when the file
// cannot hold the plane's low bits or its coded data is damaged, 3 when the
// plane cannot be made; the decoder's, the measurement's and the mirror's
// errors as they are.
Status DecodeRawPlane(kvlStream **out, kvlStream *source, const TRWDevelopInfo &info,
                      PlaneMeasurement *measured);

} // namespace kv::img::ja1

#endif
