// The numbers the JB1 engine's own code answers: 0, or 0xFFFF0000 | n as
// bare 32-bit numbers, as the engine's entry points hand them out.
#ifndef KV_IMG_JB1_JB1_STATUS_H
#define KV_IMG_JB1_JB1_STATUS_H

#include <cstdint>

namespace kv::img::jb1 {

namespace status {
constexpr int32_t Ok = 0;
constexpr int32_t NoMemory = int32_t(0xFFFF0003);
// A value outside its range: an exposure outside -20..20, a channel count,
// curve points that do not increase, a size or window that does not fit.
constexpr int32_t BadValue = int32_t(0xFFFF0060);
// Data a call needs is missing: no whole image, or no buffers or tables of
// the precision a stage works in.
constexpr int32_t NoData = int32_t(0xFFFF0062);
} // namespace status

} // namespace kv::img::jb1

#endif
