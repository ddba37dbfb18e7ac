// The numbers the JA1 engine's own code answers, as bare 32-bit numbers the
// way its entry points hand them out. The parsing library's results pass
// through unchanged beside them.
#ifndef KV_IMG_JA1_JA1_STATUS_H
#define KV_IMG_JA1_JA1_STATUS_H

#include "kvlTypes.h"

#include <cstdint>

namespace kv::img::ja1::status {

constexpr int32_t Ok = 0;
// A null record where one must be filled.
constexpr int32_t MissingRecord = INVALID_POINTER;
// A heap file whose heap is not a TRW file's (a JPEG or TIFF carrying a
// heap). The number carries the develop library's component, as the
// engine has always answered it.
constexpr int32_t NotTrwFile = 0x0500002C;
// A white-balance model the engine cannot work with: a version other than
// 10, or values that leave one of its divisions without a divisor.
constexpr int32_t BadModel = 0x20140000;

} // namespace kv::img::ja1::status

#endif
