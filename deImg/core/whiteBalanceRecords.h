// What the white balance and the conversion of click coefficients take
// beside the camera records: the colour of each colour-filter position and
// the direction of a conversion.
#ifndef KV_IMG_CORE_WHITE_BALANCE_RECORDS_H
#define KV_IMG_CORE_WHITE_BALANCE_RECORDS_H

#include <array>
#include <cstdint>

namespace kv::img::core {

// The two directions of the click coefficients: the caller's form into this
// camera's gains, and back.
enum class ClickWbDirection { ToCamera = 1, ToCaller = 2 };

// The colour of each of the four colour-filter positions, as the white
// balance reads the raw plane.
using CfaColorMap = std::array<int32_t, 4>;

} // namespace kv::img::core

#endif
