// The two precisions of the line stages. The 8-bit forms keep samples and
// luminance as signed 16-bit values, with samples in 0 .. 4095 and results
// in 0 .. 255; the 16-bit forms keep them unsigned, in 0 .. 65535. Chroma is
// signed in both. Rows are stored as u16 and read through the type of
// their precision.
#ifndef KV_IMG_JB1_LINE_PRECISION_H
#define KV_IMG_JB1_LINE_PRECISION_H

#include <cstdint>

namespace kv::img::jb1 {

struct Lines8 {
    using Sample = int16_t;
    static constexpr bool kWide = false;
    static constexpr int32_t kSampleMax = 4095; // samples, green estimates, table indices
    static constexpr int32_t kOutMax = 255;     // tone tables, luminance, RGB results
    static constexpr int32_t kStoreMax = 32767; // what a sample row can hold
    static constexpr int32_t kTableSize = 4096;
};

struct Lines16 {
    using Sample = uint16_t;
    static constexpr bool kWide = true;
    static constexpr int32_t kSampleMax = 65535;
    static constexpr int32_t kOutMax = 65535;
    static constexpr int32_t kStoreMax = 65535;
    static constexpr int32_t kTableSize = 65536;
};

template <class P> typename P::Sample *samplesOf(uint16_t *row) {
    return reinterpret_cast<typename P::Sample *>(row);
}
inline int16_t *chromaOf(uint16_t *row) { return reinterpret_cast<int16_t *>(row); }

} // namespace kv::img::jb1

#endif
