// JB1 white balance: the working gains (512 = 1.0) the input stage applies
// to the Bayer samples, from a colour temperature (mode 9), a click on the
// image (mode -1), gains the host stored, or the colour block's row of the
// mode; and the gains reported back to the host in its record.
//
// Gains travel between host and engine as reported gains; the maker note's
// conversion block holds three reported points P and three working points
// Q for red and blue, and two pairs of piecewise-linear conversions move
// between the two. Which segment a conversion takes is decided by
// comparing a reported gain with Q1 and a working one with P1, as the
// camera's files expect.
//
// Every division by a file value is guarded: a zero divisor is 0xFFFF0060.
// Products follow the kit's 32-bit rule (wrap to 32 bits, then divide).
#ifndef KV_IMG_JB1_WHITE_BALANCE_H
#define KV_IMG_JB1_WHITE_BALANCE_H

#include "JB1/developSettings.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"

namespace kv::img::jb1 {

// Where the click white balance finds its full plane: the one cached in
// the raw object, or else one decoded from the file for this call.
struct Jb1PlaneSource {
    kvlStream *file = nullptr;
    const JB1MakerNoteSet *set = nullptr;
    kvlStream *cachedFullPlane = nullptr;
};

// Sets the settings' working gains for their white-balance request and
// reports them in the record's stored gains (when a record is given).
[[nodiscard]] Status SetUpJB1WhiteBalance(const Jb1PlaneSource &planes,
                                          JB1DevelopSettings &settings, EngineDevParamsJB1 *params);

// The gains of a colour temperature, interpolated between the colour
// block's temperature rows (row 13 + k at 2500 + 900 k kelvin); at 10600 K
// red and blue of the last row and green unchanged. 0xFFFF0060 outside
// 2500..10600 K, 96 for a colour block without the rows.
[[nodiscard]] Status WbFromColourTemperature(int32_t kelvin, Jb1ColourPart &gains,
                                             const MakerNoteBlock &colour);

// The gains of a window of the full plane at (x, y) of the crop area,
// width x height samples clipped to the plane: the mean of each Bayer site
// (0 first green, 1 red, 2 blue, 3 second green by 2 (row & 1) +
// (column & 1)), red and blue against the greens, at most 4095, green 512.
// 2 when a site got no samples, 3 without memory, stream errors as stored.
[[nodiscard]] Status ClickWbFromPlane(kvlStream *plane, const older::PlaneGeometry &geometry,
                                      Jb1ColourPart &gains, int32_t x, int32_t y, int32_t width,
                                      int32_t height);

// The conversions: reported to working (at most 4095) and working to
// reported (an input clamped into 0..8190, a result in 0..8190).
[[nodiscard]] Status ReportedToWorkingRed(const MakerNoteBlock &conversion, int32_t g,
                                          int32_t &working);
[[nodiscard]] Status ReportedToWorkingBlue(const MakerNoteBlock &conversion, int32_t g,
                                           int32_t &working);
[[nodiscard]] Status WorkingToReportedRed(const MakerNoteBlock &conversion, int32_t h,
                                          int32_t &reported);
[[nodiscard]] Status WorkingToReportedBlue(const MakerNoteBlock &conversion, int32_t h,
                                           int32_t &reported);

// A gain moved along the temperature rows: its inverse temperature
// (10^8 / T) found by interpolation, shifted by shift x step, and turned
// back into a gain. 96 for a colour block without the rows.
[[nodiscard]] Status ShiftRedByTemperature(const MakerNoteBlock &colour, int32_t g, int32_t step,
                                           int32_t shift, int32_t &shifted);
[[nodiscard]] Status ShiftBlueByTemperature(const MakerNoteBlock &colour, int32_t g, int32_t step,
                                            int32_t shift, int32_t &shifted);

// The second model's colour adjustment: three colour gains from the red-blue
// balance of the working gains through the colour-adjust curve and gains,
// and the working gains scaled by 416 / 512. The first model's colour
// gains become 512 and nothing else changes. A gain of 0 or less counts
// as 1; a curve with two equal consecutive x among its first five leaves
// everything as it is.
[[nodiscard]] Status AdjustJB1ColourGains(Jb1ColourPart &colour, const JB1MakerNoteSet &set);

} // namespace kv::img::jb1

#endif
