// Bilinear resampling of interleaved three-component 16-bit samples, as the
// thumbnail develop uses it.
#ifndef KV_IMG_CORE_THUMBNAIL_RESIZE_H
#define KV_IMG_CORE_THUMBNAIL_RESIZE_H

#include <cstdint>

namespace kv::img::core {

// One step, source width / out width, serves both axes (the aspect follows
// the width). Each component of an output pixel interpolates its four source
// neighbours in extended precision, truncated toward zero and clamped to
// 0..4095; source positions beyond the last row or column take the last one.
// Nothing is written when a size is not positive.
void resizeRgb16Bilinear(uint16_t *destination, int32_t outWidth, int32_t outHeight,
                         const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight);

} // namespace kv::img::core

#endif
