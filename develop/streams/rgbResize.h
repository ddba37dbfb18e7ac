// Bilinear resizing of RGB images held in memory: rows top first, no gap
// between rows, three samples a pixel (red, green, blue).
#ifndef KV_DEVELOP_STREAMS_RGB_RESIZE_H
#define KV_DEVELOP_STREAMS_RGB_RESIZE_H

#include "base/status.h"

#include <cstdint>

namespace kv::develop {

// Resizes source (sourceWidth x sourceHeight) into target (targetWidth x
// targetHeight). One ratio, source width / target width, steps both axes, so
// callers pass sizes of the same aspect ratio; a position that steps past the
// source's last row or column reads that last row or column. Each sample is
// the bilinear value truncated toward zero and clamped to 0..255 (8-bit) or
// 0..4095 (16-bit samples in host order, also from sources above 4095).
//
// INVALID_POINTER for a null image, INVALID_PARAMETER for a size below 1 or
// an image whose width x height x 3 samples cannot be addressed; the target
// is untouched then.
Status resizeRgb8(uint8_t *target, int32_t targetWidth, int32_t targetHeight, const uint8_t *source,
                  int32_t sourceWidth, int32_t sourceHeight);
Status resizeRgb16(uint16_t *target, int32_t targetWidth, int32_t targetHeight,
                   const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight);
// As resizeRgb16 for samples of the whole 16-bit range (the engines' 16-bit
// rows): clamped to 0..65535.
Status resizeRgb16Wide(uint16_t *target, int32_t targetWidth, int32_t targetHeight,
                       const uint16_t *source, int32_t sourceWidth, int32_t sourceHeight);

} // namespace kv::develop

#endif
