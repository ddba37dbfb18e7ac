// What the JA1 engine measures on a full sensor plane when it decodes it:
// the sums of the optical-black area by colour and the white-balance block
// statistics. Both belong to the plane they were measured on: the raw
// object keeps them beside its cached plane and drops them with it, and a
// develop uses the values of the plane it develops.
//
// The statistics look at blocks of 4 x 2 samples whose origins lie 4
// columns and 4 rows apart, over columns 80 to 2191 and rows 12 to 1451 of
// the plane, clipped to the plane. Each usable block's four colour means
// give four outputs by the record's channel codes and a luminance; by its
// luminance a block goes into one of 8 x 8 grid cells and, weighted by its
// brightness, into one of eight classes along the class locus of the
// white-balance model.
#ifndef KV_IMG_JA1_JA1_BLOCK_STATS_H
#define KV_IMG_JA1_JA1_BLOCK_STATS_H

#include "JA1/ja1WbModel.h"
#include "deImg.h"
#include "kvlTypes.h"
#include "records/engineStatus.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

// CFA colour indices of JA1's four-value tables: 0 G1, 1 R, 2 B, 3 G2.
namespace cfa {
constexpr uint32_t G1 = 0, R = 1, B = 2, G2 = 3;
}

// The sums and sample counts of the black mask by CFA colour index.
struct BlackMaskSums {
    std::array<uint32_t, 4> sum{};
    std::array<uint32_t, 4> count{};
};

// A count of blocks and their channel sums (R, G1, G2, B).
struct BlockBin {
    int32_t count = 0;
    Channels sum{};
};

// The statistics region and its block steps.
constexpr uint32_t kStatsLeft = 80, kStatsRight = 2192; // columns [80, 2192)
constexpr uint32_t kStatsTop = 12, kStatsBottom = 1452; // rows [12, 1452)
constexpr uint32_t kBlockStep = 4;
constexpr uint32_t kGridSize = 8;
constexpr uint32_t kClassCount = 8;

struct BlockStatistics {
    std::array<BlockBin, kGridSize * kGridSize> cells{}; // row-major, cell (x, y) at 8 y + x
    std::array<BlockBin, kClassCount> classes{};
    // The class x ranges: class k holds [classBounds[k], classBounds[k + 1]).
    std::array<int32_t, kClassCount + 1> classBounds{};
    // What the estimate needs of the shot: the threshold (record 0x102A
    // byte 6), the sensitivity code (byte 4) and the weights of the two
    // estimates (record 0x1028 bytes 0 and 2), all read unsigned.
    int32_t threshold = 0;
    int32_t sensitivity = 0;
    int32_t weight1 = 0;
    int32_t weight2 = 0;
};

// Everything measured on one decoded full plane.
struct PlaneMeasurement {
    BlackMaskSums black;
    BlockStatistics statistics;
};

// The sensitivity code at which the statistics halve the class locus and
// take their luminance offset and shift from fields 635 and 637.
constexpr int32_t kHalvedSensitivity = 288;

// The black levels of the statistics by channel (R, G1, G2, B): each
// colour's sum / 4 / the R count - 17. The R count must not be 0.
Channels StatisticsBlacks(const BlackMaskSums &black);

// The block statistics of a full plane stream of width x height samples
// (opened for reading and closed again; a plane held whole in memory is
// read where it lies, its block rows shared among the develop's threads).
// 0; 0x20140000 for a cell width or height of 0 or less, a luminance shift
// code outside 0..3 or a class-locus segment of no width in x; 0x201A0000
// when a row cannot be read; 3 when the row buffer cannot be allocated; the
// stream's error when it cannot be opened.
Status GatherWbStatistics(kvlStream *plane, uint32_t width, uint32_t height,
                          const TRWDevelopInfo &info, const WbModel &model,
                          BlockStatistics *statistics);

} // namespace kv::img::ja1

#endif
