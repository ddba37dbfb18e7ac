// Turning a 24-bit BMP file by a quarter or a half turn, from one host
// stream into another, without holding more than a bounded band of the
// image in memory.
#ifndef KV_DEVELOP_STREAMS_BMP_ROTATE_H
#define KV_DEVELOP_STREAMS_BMP_ROTATE_H

#include "base/status.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::develop {

// Rotation codes.
namespace rotationCode {
constexpr uint16_t Clockwise = 1;
constexpr uint16_t HalfTurn = 2;
constexpr uint16_t CounterClockwise = 3;
} // namespace rotationCode

// The most memory a rotation holds for output rows and for the source
// pieces that fill them.
constexpr uint64_t kBmpRotateBandLimit = uint64_t{128} << 20;

// Writes the BMP file on source, turned as the image is displayed (1 a
// quarter turn clockwise, 2 a half turn, 3 a quarter turn counterclockwise,
// any other code unchanged), to output: the same orientation (bottom-up or
// top-down), a 40-byte information header with the pixels right after it,
// resolutions exchanged by a quarter turn, rows padded with zeros. Progress
// goes to the output by its mode: 0 at the start, then multiples of 7 at or
// below the share of bytes written, then 100.
//   InvalidPointer    a null stream
//   InvalidFnPointer  a source without Read, Seek or Tell, an output without Write
//   NotSupported      a depth other than 24 bits, compression, a header of
//                     fewer than 40 bytes, an output beyond 2 GiB
//   FileDataCorrupt   a header whose sizes do not lie inside the file
//   NoMemory          not even one output row fits bandLimit or memory
// or the error of a stream's callback; the first error wins. The source is
// opened (mode 1) and closed; the output is opened (mode 3) once the source
// has been checked, and closed.
Status rotateBmpFile(kvlStream *source, kvlStream *output, uint16_t code,
                     uint64_t bandLimit = kBmpRotateBandLimit);

} // namespace kv::develop

#endif
