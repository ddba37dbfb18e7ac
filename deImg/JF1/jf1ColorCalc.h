// The JF1 engine's white balance and colour of one develop: the gains by the
// request's white-balance mode (or the gains it hands in), shifted and
// scaled by their temperature, and for that temperature the colour matrix,
// tone values and style entry of the develop's LookSet style, taken from the
// camera's preset styles, a user style of the file or an external LookSet
// record. The results go where the pipeline parameters are built from: the
// gains into the engine's block, the colour into the unpacked camera
// parameters, and in a neutral develop the matrix into the raw information
// for the 4x3 matrix stage. Also the conversion of the caller's click
// coefficients into this camera's gains and back. Everything is derived from
// the request and the camera's records at every call.
#ifndef KV_IMG_JF1_COLOR_CALC_H
#define KV_IMG_JF1_COLOR_CALC_H

#include "core/camParamHolder.h"
#include "core/rawInfo.h"
#include "core/whiteBalanceRecords.h"
#include "deImg.h"
#include "records/engineStatus.h"
#include "support/byteView.h"

#include <cstdint>

namespace kv::img::jf1 {

// Where the results lie in the unpacked camera parameters: the eight
// style-entry values, the four tone values and the twelve matrix values.
constexpr uint32_t kStyleEntryAt = 336, kToneValuesAt = 347, kMatrixValuesAt = 371;

// The band of a colour temperature among the three temperature points of
// the colour tables: -1 below K0, 0 from K0 to K1, 1 above K1 to K2, 2 above
// K2 (the first test that holds decides).
int32_t temperatureBand(int32_t kelvin, int32_t k0, int32_t k1, int32_t k2);

// The white balance and colour of one develop. `plane` is the decoded raw
// plane a click white balance reads (else null); `caller` receives the
// block with the starting gains (in develop mode 8 the shifted ones);
// `resolved`, the engine's resolved block, the final gains.
// `externalLookSet` is the record LookSet style -2 lends (at least 1460
// bytes; without one the develop takes preset style 129). The colour is
// computed also when the click cannot be read; the status is then the
// click's (96 without a plane or a point), else 0; 2 for a holder of other
// sizes. A camera record without its calibration gives gains of 1024 at
// 5200 K.
core::Status calcWhiteBalance(core::CCamParamHolder &holder, kvlStream *plane,
                              const core::PlaneGeometry &geometry,
                              const core::CfaColorMap &colorMap, int32_t developMode,
                              EngineDevParamBlock &caller, EngineDevParamBlock &resolved,
                              ByteView externalLookSet);

// The click coefficients between the caller's form and this camera's gains,
// in place (the valid flag untouched): 0, or 98 with nothing changed when
// one of the four is 0. Without a calibration, or with a conversion mode
// the camera does not define, the four values pass as they are.
core::Status convertClickWbCoefs(const core::CCamParamHolder &holder,
                                 core::ClickWbDirection direction, ClickWbBlock &block);

} // namespace kv::img::jf1

#endif
