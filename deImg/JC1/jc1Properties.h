// JC1's property block: the records of a TRW file its develop reads, by
// tag into fixed slots, read by the older engines' TRW property reader
// (older/trwProperties.h).
#ifndef KV_IMG_JC1_PROPERTIES_H
#define KV_IMG_JC1_PROPERTIES_H

#include "older/trwProperties.h"

namespace kv::img::jc1 {

// JC1's block: fourteen records, every one required, in the order they
// are looked up.
inline constexpr std::array<older::PropertySlot, 14> kPropertySlots = {{
    {0x5803, 0, 8},       // image format, stored in its table entry
    {0x1810, 8, 28},      // image information
    {0x080B, 36, 32},     // firmware text
    {0x102A, 68, 54},     // shot information (ISO code, WB mode)
    {0x102D, 122, 86},    // camera settings
    {0x10AA, 208, 10},    //
    {0x1031, 218, 34},    // sensor information
    {0x1835, 252, 16},    // sensor decoder table
    {0x10C0, 268, 26},    //
    {0x10C1, 294, 26},    //
    {0x10C2, 320, 1364},  // engine parameters
    {0x10A8, 1684, 16},   // colour temperatures
    {0x10A9, 1700, 66},   // white-balance presets and black levels
    {0x0036, 1766, 3030}, // develop-parameter table, bytes as stored
}};
constexpr uint32_t kRawPropertyBlockSize = 4796;
static_assert(older::slotsTileTheBlock(kPropertySlots, kRawPropertyBlockSize),
              "the slots fill the block without gap or overlap");
inline constexpr older::PropertyLayout kPropertyLayout{kPropertySlots, kRawPropertyBlockSize};

// JC1's engine record: the fourteen values in host order, zero where a
// value was shorter than its slot.
using RawPropertyBlock = older::PropertyBlockOf<kPropertyLayout>;
static_assert(sizeof(RawPropertyBlock) == kRawPropertyBlockSize, "4796 bytes");

// Reads JC1's block from the file (older::ReadPropertyBlock).
inline older::Status ReadRawProperties(RawPropertyBlock *block, kvlStream *stream) {
    if (block == nullptr) return older::status::MissingCallback;
    return older::ReadPropertyBlock(*block, stream);
}

} // namespace kv::img::jc1

#endif
