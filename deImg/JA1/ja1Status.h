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
// The plane's answers: a work or row buffer that cannot be allocated, a
// colour of the black mask without samples, a black mask the plane cannot
// hold (a width of -2 or less, or rows and columns beyond the plane), a
// statistics row that cannot be read.
constexpr int32_t NoWorkBuffer = 0x20110001;
constexpr int32_t EmptyBlackColour = 0x20120000;
constexpr int32_t BadBlackMask = 0x20140011;
constexpr int32_t StatisticsRowUnread = 0x201A0000;
// A bad request (a click block outside the plane, a WB mode without a rule
// of its own, a cut that starts beyond the plane) and memory that ran out.
constexpr int32_t BadArgument = INVALID_PARAMETER;
constexpr int32_t NoMemory = MEM_ALLOC_FAILED;

} // namespace kv::img::ja1::status

#endif
