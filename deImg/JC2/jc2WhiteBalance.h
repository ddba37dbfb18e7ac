// The JC2 engine's white balance: four gains, one per Bayer site (R, G1,
// G2, B), in units of 832 for 1.0, set up once per develop from the WB mode
// and corrected once more for the stages in the click and colour-
// temperature modes.
//
// - Click (-1): the shared click measurement on the full-size plane.
// - Colour temperature (9): the temperature's point of chroma on the
//   camera's temperature table (record 0x10AD) turned into channel values
//   with the greens of reference set B (record 0x10C0), R and B capped at
//   2800 and 2300.
// - Every other mode: a preset set of record 0x10A9 (modes 0, 1, 8, 2..6
//   take sets 0..7 in that order; 7, every mode above 9 and every negative
//   one take set 0). No mode indexes outside the record.
//
// The correction the stages see (modes 9 and -1 only): mode 9 scales the
// gains by the ratio of the camera's reference greens, faded by the
// temperature; both modes then scale them by the camera's gain scale
// (record 0x10AF, 1024 = 1.0; a missing or zero scale counts as 1024).
//
// Everything is signed 32-bit arithmetic: a product the engine forms on a
// 32-bit register wraps there before it is divided, and divisions truncate
// toward zero. No division by a value from the file happens when that value
// is 0.
#ifndef KV_IMG_JC2_WHITE_BALANCE_H
#define KV_IMG_JC2_WHITE_BALANCE_H

#include "JC2/jc2Plane.h"
#include "older/developOutput.h"
#include "older/wbArithmetic.h"

#include <array>

namespace kv::img::jc2 {

using older::ChromaPoint;
using older::FixedRatio;
using older::WbChannelsFromCoords;

namespace wb_mode {
constexpr int32_t Click = -1;
constexpr int32_t Temperature = 9;
constexpr int32_t Camera = -10;
// The mode a camera's mode the develop record cannot hold is kept as: one
// that takes preset set 0, as that mode does.
constexpr int32_t Unlisted = 7;
} // namespace wb_mode

// R, G1, G2, B.
using Gains = std::array<int32_t, 4>;

// The camera's temperature table: ten points of falling temperature (in
// kelvin, unsigned words 1 to 10) and rising chroma x (signed words 11 to
// 20), with chroma y (signed words 21 to 30).
struct TemperatureTable {
    struct Point {
        int32_t temperature = 0;
        ChromaPoint chroma;
    };
    std::array<Point, 10> points;
};
TemperatureTable temperatureTableOf(const RawPropertyBlock &block);

// The three reference sets A (c0..c3), B (c4..c7) and C (c8..c11) of record
// 0x10C0 (unsigned words 1 to 12).
using WbReference = std::array<int32_t, 12>;
WbReference wbReferenceOf(const RawPropertyBlock &block);

// The camera's gain scale of the click and temperature modes (record
// 0x10AF, 1024 = 1.0); a missing record or a scale of 0 gives 1024.
int32_t gainScaleOf(const RawPropertyBlock &block);

// The point of chroma of a temperature: point 0's at or above its
// temperature, point 9's below the last, else LerpByDistance between the
// two points around it.
ChromaPoint TempToChroma(const TemperatureTable &table, int32_t temperature);

// The temperature of a chroma x: point 0's at or below its x, point 9's at
// or above the last, else LerpByDistance between the two points around it.
int32_t ChromaToTemp(int32_t x, const TemperatureTable &table);

// The point of chroma of four channel values, in 1/2048 of their sum.
ChromaPoint ChromaOf4(int32_t w0, int32_t w1, int32_t w2, int32_t w3);

// The gains of a colour temperature from the table and reference set B:
// R at most 2800, B at most 2300, G1 = 832 (c5 + c6) / 2 c5 and G2 = 832
// (c5 + c6) / 2 c6 kept to 16 signed bits (832 where c5 or c6 is 0).
// Always Ok.
Status WbGainsFromColorTemp(int32_t temperature, const TemperatureTable &table, int32_t c4,
                            int32_t c5, int32_t c6, int32_t c7, Gains *gains);

// The colour-temperature mode's gains scaled by the greens' ratio of set B
// to set A ((c5 + c6) x 1024 / (c1 + c2); 1024 when c1 + c2 is 0): the
// whole ratio below set A's temperature, faded to 1024 at set B's, 1024
// above it or above set C's. Always Ok.
Status WbTempCorrection(int32_t temperature, const TemperatureTable &table, const WbReference &c,
                        Gains *gains);

// The preset set of a WB mode (0..7).
int32_t presetSetOf(int32_t wbMode);

// The WB mode a develop record asks for, with -10 resolved: the mode at
// capture (the unsigned word 7 of record 0x102A, a number the record's
// signed field cannot hold kept as wb_mode::Unlisted) and, for mode 9 at
// capture, the temperature at capture (word 9 of record 0x10A8) in place of
// the record's. Any other mode is left as the caller gave it.
void resolveWbMode(const RawPropertyBlock &block, EngineDevParamsJC2 &copy);

// The gains of every mode but the click: the temperature mode's or the
// mode's preset set (unsigned words). Sets valid to 1.
void WbGainsOfMode(const RawPropertyBlock &block, int32_t wbMode, EngineWbResult &wb);

// The white-balance set-up of a develop on its resolved record: nothing
// when the gains are valid already; the click window on the full-size
// plane (fullPlane(&plane) gives it, only when the click mode asks for it)
// in the click mode; WbGainsOfMode otherwise. On failure valid stays 0:
// BadArgument for a click outside the crop area, CorruptData for a colour
// with no sample in the window, NoMemory, or the plane's errors.
template <class FullPlane>
Status SetUpWhiteBalance(RawPropertyBlock &block, int32_t wbMode, int32_t clickX, int32_t clickY,
                         EngineWbResult &wb, FullPlane &&fullPlane) {
    if (wb.valid != 0) return status::Ok;
    if (wbMode != wb_mode::Click) {
        WbGainsOfMode(block, wbMode, wb);
        return status::Ok;
    }
    kvlStream *plane = nullptr;
    if (const Status err = fullPlane(&plane); !err.ok()) return err;
    PlaneGeometry g;
    if (const Status err = MakePlaneGeometry(block, older::kFullLevel, &g); !err.ok()) return err;
    return older::ClickWhiteBalance(plane, g, wb, clickX, clickY);
}

// The gains the stages apply: in mode 9 corrected by WbTempCorrection at
// the develop's temperature, in modes 9 and -1 scaled by the gain scale
// (gain x scale / 1024); any other mode's gains as they are.
void WbPipelineCorrection(const RawPropertyBlock &block, int32_t wbMode, uint32_t temperature,
                          EngineWbResult &wb);

} // namespace kv::img::jc2

#endif
