// The JA1 engine's white balance: four gains R, G1, G2, B (832 = 1.0) and
// a colour temperature for the develop's WB mode, written into the
// caller's EngineWbResult.
//
// - -1 (click): the 20 x 20 samples from the click point (relative to the
//   crop) summed by channel;
// - 0 (automatic): an estimate from the block statistics measured on the
//   plane, blended from four estimates and clipped to the model's limits;
// - 1 to 5: the model's preset colours; 6: the record's own channel values.
//
// Every other mode has no rule and is refused (96) unless the caller's
// gains are valid; the refusal comes before anything is decoded. From the
// channels, the R and B gains are (G1 + G2) x 832 / (2 R) and / (2 B)
// (a channel of 0 or less counting as 1), at most 2246; the green gains are
// the model's fixed ones; then all four are adjusted by the colour
// temperature between the two camera references.
//
// Every product the computation defines on 32 bits wraps there before it
// is divided.
#ifndef KV_IMG_JA1_JA1_WHITE_BALANCE_H
#define KV_IMG_JA1_JA1_WHITE_BALANCE_H

#include "JA1/ja1BlockStats.h"
#include "JA1/ja1WbModel.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"

namespace kv::img::ja1 {

// The WB mode that means "as at capture".
constexpr int32_t kModeAtCapture = -10;
constexpr int32_t kModeClick = -1, kModeAutomatic = 0, kModeRecord = 6;
// The highest R or B gain.
constexpr int32_t kGainCap = 2246;
// The side of the click block in samples.
constexpr uint32_t kClickBlock = 20;

// The mode a develop computes with: the request's, or for -10 the camera's
// mode at capture (record 0x102A byte 14) as the unsigned number it holds.
int32_t WbModeOf(int32_t requested, const TRWDevelopInfo &info);

// 0 when the mode has a rule (-1 to 6) or the caller's gains are valid
// (nothing is computed then); otherwise 96.
Status CheckWbMode(int32_t mode, const EngineWbResult &wb);

// With m = (G1 + G2) / 2, each channel as FixedRatio(channel, m): the mean
// green becomes 1024; an m of 0 leaves the channels as they are.
Channels Normalise(const Channels &c);

// The weight (256 = 1.0) of a class with threshold bounds lower and upper
// at the statistics threshold t: 256 below lower, 0 above upper or for
// equal bounds, else (upper - t) x 256 / (upper - lower).
int32_t ClassWeight(int32_t t, int32_t lower, int32_t upper);

// Moves a point of chroma inside the model's limits at the statistics
// threshold t: an x left of the lower x limit or right of the upper one
// goes onto that limit, keeping its y distance from the first locus part;
// then y is raised to the second locus part plus the least distance and
// lowered to the first part plus the largest distance (the upper bound
// wins). True when the point moved.
bool ClipToLimits(const WbModel &model, int32_t t, ChromaPoint *p);

// Channels and the temperature they were found at.
struct WbEstimate {
    Channels channels{};
    int32_t temperature = 0;
};

// The automatic estimate from the statistics and blacks measured on a
// plane.
WbEstimate AutomaticEstimate(const WbModel &model, const PlaneMeasurement &measured);

// The gains of channels at a colour temperature: R and B capped, greens
// fixed, all four adjusted by the temperature.
std::array<int32_t, 4> GainsOf(const WbModel &model, const Channels &channels, int32_t temperature);

// The 20 x 20 block from (x + crop left, y + crop top) of the full plane
// summed by channel (R, G1, G2, B), nothing subtracted. 96 for a block
// that would leave the plane; 3 when the rows cannot be allocated; the
// plane stream's error as it reports it.
Status ClickSample(kvlStream *fullPlane, const older::PlaneGeometry &full, int32_t x, int32_t y,
                   Channels *sums);

// Computes the gains and temperature of the mode into *wb (the valid flag
// is the caller's to set), unless *wb is valid already. 0; 96 for a mode
// without a rule or a click block outside the plane; the click sample's
// other errors.
Status SetWhiteBalance(kvlStream *fullPlane, const older::PlaneGeometry &full, const WbModel &model,
                       const PlaneMeasurement &measured, int32_t mode, int32_t clickX,
                       int32_t clickY, EngineWbResult *wb);

} // namespace kv::img::ja1

#endif
