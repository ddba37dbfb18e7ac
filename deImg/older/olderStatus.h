// The numbers the older engines' file reading, sensor decoding and plane
// code answer. They are bare numbers, as the engines' entry points hand them
// out: the engines' own error numbers, the TRW reader's file-level and
// reader-level codes, and a host callback's error number passed on as it is.
// Every function that answers one is [[nodiscard]].
#ifndef KV_IMG_OLDER_OLDER_STATUS_H
#define KV_IMG_OLDER_OLDER_STATUS_H

#include "kvlTypes.h"

namespace kv::img::older {

namespace status {
constexpr int32_t Ok = 0;
constexpr int32_t CorruptData =
    INTERNAL_ERROR; // 2: coded data that decodes to nothing, or ends early
constexpr int32_t NoMemory = MEM_ALLOC_FAILED;       // 3
constexpr int32_t PlaneOpenFailed = 32;              // the plane stream could not be opened
constexpr int32_t BadArgument = INVALID_PARAMETER;   // 96
constexpr int32_t MissingCallback = INVALID_POINTER; // 98
// A stream read that delivers nothing where the file has more bytes.
constexpr int32_t ShortRead = STREAM_READ_ERROR;
// The TRW reader's answers for the file.
constexpr int32_t FileCorrupt = 0x0400002C;
constexpr int32_t FileTableTooLarge = 0x0400002D;
constexpr int32_t FileNoMemory = 0x04000003;
// The property reader's own answers.
constexpr int32_t ReaderFreeFailed = 0x02290000;
constexpr int32_t ReaderNoMemory = 0x02290008;
constexpr int32_t ReaderBadHandle = 0x02290009;
constexpr int32_t ReaderNotFound = 0x02290300;
} // namespace status

} // namespace kv::img::older

#endif
