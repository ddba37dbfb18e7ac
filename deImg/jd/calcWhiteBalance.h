// The white balance and colour of one develop of a JD engine: gains and
// colour temperature by the host's white-balance mode through the engine's
// calculator, and from the temperature the colour matrix, tone values,
// style entry and temperature values that the engine's pipeline parameters
// pick up from its unpacked camera parameters. And the conversion of the
// host's click coefficients before and after a develop.
#ifndef KV_IMG_JD_CALC_WHITE_BALANCE_H
#define KV_IMG_JD_CALC_WHITE_BALANCE_H

#include "core/rawInfo.h"
#include "core/whiteBalance.h"
#include "deImg.h"
#include "jd/colorTables.h"
#include "jd/whiteBalance.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd {

// Where an engine keeps what the colour calculation reads and writes: the
// tables in its packed record, and the first of the unpacked values that
// receive the style entry (8 values), the tone values (4), the matrix (12)
// and the temperature values (3).
struct ColorPlaces {
    ColorTablePlaces tables;
    uint32_t style, tone, matrix, tempValues;
};

// The style category of an ISO code (maker-note tag 4 entry 2, signed):
// v = code / 4 + 32; 0 up to 88, 1 up to 96, 2 up to 104, else 3.
int32_t styleCategory(int32_t isoCode);

// What a develop's white balance reads besides the develop record.
struct WbSources {
    ByteView packed;                // the packed record the tables come from
    int32_t isoCode = 0;            // for the style category
    kvlStream *plane = nullptr;     // the decoded raw plane for a click, else null
    core::PlaneGeometry geometry{}; // of that plane
    core::CfaColorMap colorMap{1, 0, 3, 2};
};

struct WbOutcome {
    Status status;       // the temperature values' lookup (0); 2: unpacked values too few
    Status click;        // the click reading's (0 when there was none)
    int32_t temperature; // the develop's colour temperature, which the engine keeps
};

// The white balance and colour of a develop on the resolved block: its
// gains (ClickWbBlock) and colour temperature are set; the caller's block
// receives the first 400 bytes of the resolved one as the gains were before
// their shift (after it in develop mode 8). Gains handed in take the
// temperature of the gains; as shot, presets and handed-in gains are not
// scaled by temperature. A failed click reading leaves the gains as the
// resolution left them, without shift, at 5200 K, and is reported in
// `click`. A camera record that is not calibrated gives the gains
// {1024, 1023, 1023, 1024} at 5200 K in every mode, without shift. Then the
// colour results are written into `unpacked` at the places given.
WbOutcome calcWhiteBalanceJD(const CWbCalculatorJD &calculator, const ColorPlaces &places,
                             const WbSources &sources, int32_t developMode,
                             EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                             int16_t *unpacked, size_t count);

// The host's camera-independent click coefficients into this camera's gains
// (ToCamera) or back (ToCaller), in place; the valid flag stays. 98 when one
// of the four coefficients is 0; a calibration that is not calibrated passes
// them unchanged.
Status convertClickWbCoefs(const CWbCalculatorJD &calculator, core::ClickWbDirection direction,
                           ClickWbBlock &block);

} // namespace kv::img::jd

#endif
