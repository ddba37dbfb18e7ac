// The numbers the JB1 engine's own code answers: 0, the kit's error numbers
// where the raw object, the maker note and the file are concerned, or
// 0xFFFF0000 | n from the image code, as bare 32-bit numbers, as the
// engine's entry points hand them out.
#ifndef KV_IMG_JB1_JB1_STATUS_H
#define KV_IMG_JB1_JB1_STATUS_H

#include "kvlTypes.h"

#include <cstdint>

namespace kv::img::jb1 {

namespace status {
constexpr int32_t Ok = 0;
// A click window with a Bayer site that got no samples.
constexpr int32_t NoSamples = INTERNAL_ERROR;
// Memory for a maker-note block, a plane or the file's bytes.
constexpr int32_t OutOfMemory = MEM_ALLOC_FAILED;
// A maker note of a model the engine does not develop.
constexpr int32_t UnknownModel = NOT_SUPPORTED;
// A block too small for the rows a develop needs; a reduction level of
// 4096 or more; a plane smaller than its size.
constexpr int32_t InvalidParameter = INVALID_PARAMETER;
// A develop record whose size word is not its tag.
constexpr int32_t WrongRecord = int32_t(0xFFFF0002);
constexpr int32_t NoMemory = int32_t(0xFFFF0003);
// An output kind the thumbnail pass does not make.
constexpr int32_t BadKind = int32_t(0xFFFF0007);
// A value outside its range: an exposure outside -20..20, a channel count,
// curve points that do not increase, a size or window that does not fit.
constexpr int32_t BadValue = int32_t(0xFFFF0060);
// Data a call needs is missing: no whole image, or no buffers or tables of
// the precision a stage works in.
constexpr int32_t NoData = int32_t(0xFFFF0062);
} // namespace status

} // namespace kv::img::jb1

#endif
