// The JA1 develop core: the working plane (decoded, possibly reduced and
// cut, 16-bit mosaic samples) turned into RGB rows, one input row a step,
// by chaining the row kernels over rings of rows.
//
// A step reads one plane row, subtracts the black, applies the
// white-balance gains, interpolates the four colour planes, builds the
// smoothed luminance (plain or directional) and the sharpening signals,
// runs the colour path (matrix, chroma suppression, medians, chroma
// filters) and, once the rings have filled, finishes one output row nine
// rows behind the input. Past the last plane row its samples are used
// again until the last output row is out.
//
// The output row a step finishes depends only on the plane rows from a
// few above it on, so a plane held in memory is developed in bands of rows
// on worker threads (KV_DEVELOP_THREADS of them, else the machine's), each
// band begun a few rows above its first one with empty rings; the calling
// thread alone writes the rows, in order, and reports the progress. A plane
// that is not in memory, or one thread, is developed on the calling thread.
//
// Every row buffer, ring and lookup table is a zero-filled block of one
// owner per develop (or per worker), allocated before the first row and
// freed on every path; nothing is allocated per row and nothing outlives
// the call.
#ifndef KV_IMG_JA1_JA1_DEVELOP_CORE_H
#define KV_IMG_JA1_JA1_DEVELOP_CORE_H

#include "JA1/ja1BlockStats.h"
#include "JA1/ja1Plane.h"
#include "JA1/ja1RowKernels.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/cpuFeatures.h"

#include <array>
#include <cstdint>

namespace kv::img::ja1 {

// Output kinds: 8-bit rows (3 bytes a pixel), 16-bit rows (v x 8 + 7, 6
// bytes a pixel) and 16-bit rows without the edge signal.
constexpr uint32_t kOutputRgb8 = 4;
constexpr uint32_t kOutputRgb16 = 7;
constexpr uint32_t kOutputNoEdges = 0x87;

// The black level of each CFA colour: sum / count + 0.5, truncated. false
// when a colour has no sample.
bool BlackLevelsOf(const BlackMaskSums &sums, std::array<int32_t, 4> *levels);

// A ring of rows: push k lands in slot k mod rows; its rows are listed
// oldest first and its centre is entry rows / 2, the row pushed rows / 2 +
// 1 pushes ago, whose push index is negative until the ring has filled.
class RowRing {
public:
    void attach(Sample *block, uint32_t rows, uint32_t length);
    // The slot the next push fills, and the push itself.
    Sample *next() const { return slot_[uint32_t(pushes_) % rows_]; }
    void push() { ++pushes_; }
    // The i-th row oldest first.
    const Sample *at(uint32_t i) const { return slot_[(uint32_t(pushes_) + i) % rows_]; }
    // The row pushed `back` pushes before the newest.
    const Sample *back(uint32_t back) const {
        return slot_[(uint32_t(pushes_) + rows_ - 1 - back) % rows_];
    }
    const Sample *centre() const { return at(half_); }
    int32_t centreIndex() const { return pushes_ - int32_t(half_) - 1; }
    void gather(const Sample **rows) const {
        for (uint32_t i = 0; i < rows_; ++i) rows[i] = at(i);
    }
    uint32_t rows() const { return rows_; }
    Sample *slot(uint32_t i) const { return slot_[i]; }

private:
    int32_t pushes_ = 0;
    uint32_t rows_ = 1;
    uint32_t half_ = 0;
    std::array<Sample *, 9> slot_{};
};

// Develops the working plane (plane width x height samples, the level
// geometry's plane size) into the output rectangle of the level geometry,
// written as one call per row to the target (opened with mode 3 and closed
// again) and reported on the progress stream (10 at the start; every row
// whose percentage (a + output top + 1) x 100 / height is above 10, below
// 100 and a multiple of 16; 100 at the end unless its progress mode is 1).
//
// `fullPlane`, `full` and `zero` are not read: the call has the shape its
// entry has always called. `params` gives NEUTRAL, the levels and the
// white-balance result (its gains and colour temperature); `black` the
// black mask's sums of the full plane. The whole output kind is read: its
// low byte 7 asks for 16-bit rows, 0x87 switches the edge signal off.
//
// 0, or: 0x20140000 for a shot record that is not 276 / 1, stage codes,
// tables or a white-balance model the develop cannot use; 0x20120000 for a
// black colour without samples; 96 for an output rectangle outside the
// plane or a plane larger than the streams can address; 0x20110001 when a
// work buffer cannot be allocated; the streams' errors. Both streams are
// closed on every path once opened. `lanes` is the develop's lane set
// (outside a develop, the set the process last read).
Status DevelopCore(kvlStream *fullPlane, kvlStream *plane, const EngineDevParamsJA1 &params,
                   const PlaneGeometry &full, const PlaneGeometry &level,
                   const TRWDevelopInfo &info, const BlackMaskSums &black, uint32_t outputKind,
                   uint32_t zero, kvlStream *target, kvlStream *progress,
                   KvLaneSet lanes = kvDevelopLaneSet());

// How far above an output row the plane rows it is made from reach, along
// the colour path, which reaches furthest: the chroma filter across reads
// the medianed rows 2 above the row (its widest taps end there), the 5 x 5
// median the suppressed rows 2 above those, and their matrix the green of
// the plane rows 2 above those (the directional green's five rows; the
// bilinear planes reach 1). The luminance and edge paths reach no further.
constexpr int32_t kChromaAcrossReach = 2, kMedianReach = 2, kGreenReach = 2;
// The rows a band's pipeline begins above the band's first row, with
// empty rings, so that its rows are those of a develop begun at row 0: the
// reach, the start then made even below it, so that every row keeps its CFA
// parity.
constexpr int32_t kBandLeadRows = kChromaAcrossReach + kMedianReach + kGreenReach;

// DevelopCore with its bands begun `bandLeadRows` rows above their first
// rows instead of kBandLeadRows: the seam through which a test shows that a
// band begun a row short of the reach develops other rows.
Status DevelopCoreWithBandLead(int32_t bandLeadRows, kvlStream *plane,
                               const EngineDevParamsJA1 &params, const PlaneGeometry &level,
                               const TRWDevelopInfo &info, const BlackMaskSums &black,
                               uint32_t outputKind, kvlStream *target, kvlStream *progress,
                               KvLaneSet lanes = kvDevelopLaneSet());

} // namespace kv::img::ja1

#endif
