// The JC2 engine's property block: the seventeen records of a TRW file's
// image-properties heap the engine reads, copied by the older engines'
// shared reader into the 5104-byte engine record, in slot order. The last
// two records (the colour space and the white-balance gain scale) may be
// missing; their slots then stay zero. Every other record is required: a
// file without one cannot be opened (0x0400002C).
//
// A record longer than its slot keeps the slot's first bytes, a shorter one
// leaves the rest of the slot zero. Values are in host order; the
// develop-parameter table 0x0036 stays as stored.
#ifndef KV_IMG_JC2_PROPERTIES_H
#define KV_IMG_JC2_PROPERTIES_H

#include "older/trwProperties.h"

namespace kv::img::jc2 {

using older::PropertyLayout;
using older::PropertySlot;
using older::Status;
using older::status;

// The records by tag.
namespace tag {
constexpr uint16_t ImageFormat = 0x5803;        // stored in its table entry
constexpr uint16_t ShotInfo = 0x102A;           // ISO code, WB mode at capture
constexpr uint16_t CameraSettings = 0x102D;     // levels at capture
constexpr uint16_t SensorInfo = 0x1031;         // sensor, crop and mask
constexpr uint16_t DecoderTable = 0x1835;       // table set and data offsets
constexpr uint16_t WbReference = 0x10C0;        // three sets of reference values
constexpr uint16_t EngineParams = 0x10C2;       // the colour-table overrides
constexpr uint16_t ColourTemperatures = 0x10A8; // the temperature at capture
constexpr uint16_t ColourBalance = 0x10A9;      // preset gains, black levels
constexpr uint16_t DevelopTable = 0x0036;       // the stage parameter slices
constexpr uint16_t TemperatureTable = 0x10AD;   // temperatures and chroma
constexpr uint16_t ColourSpace = 0x10B4;        // 2: the second colour space
constexpr uint16_t GainScale = 0x10AF;          // 1024 = 1.0
} // namespace tag

inline constexpr std::array<PropertySlot, 17> kPropertySlots = {{
    {tag::ImageFormat, 0, 8},
    {0x1810, 8, 28},
    {0x080B, 36, 32},
    {tag::ShotInfo, 68, 66},
    {tag::CameraSettings, 134, 92},
    {0x10AA, 226, 10},
    {tag::SensorInfo, 236, 34},
    {tag::DecoderTable, 270, 16},
    {tag::WbReference, 286, 26},
    {0x10C1, 312, 26},
    {tag::EngineParams, 338, 884},
    {tag::ColourTemperatures, 1222, 20},
    {tag::ColourBalance, 1242, 82},
    {tag::DevelopTable, 1324, 3714},
    {tag::TemperatureTable, 5038, 62},
    {tag::ColourSpace, 5100, 2, true},
    {tag::GainScale, 5102, 2, true},
}};
constexpr uint32_t kRawPropertyBlockSize = 5104;
static_assert(older::slotsTileTheBlock(kPropertySlots, kRawPropertyBlockSize),
              "the slots fill the block without gap or overlap");
inline constexpr PropertyLayout kPropertyLayout{kPropertySlots, kRawPropertyBlockSize};

// Where the slots the engine reads lie, and the two that may be missing.
constexpr bool slotIs(uint16_t t, uint16_t offset, uint16_t size, bool optional = false) {
    for (const PropertySlot &s : kPropertySlots)
        if (s.tag == t) return s.offset == offset && s.size == size && s.optional == optional;
    return false;
}
static_assert(slotIs(tag::ShotInfo, 68, 66) && slotIs(tag::CameraSettings, 134, 92),
              "shot information and camera settings");
static_assert(slotIs(tag::SensorInfo, 236, 34) && slotIs(tag::DecoderTable, 270, 16),
              "sensor record and decoder table");
static_assert(slotIs(tag::EngineParams, 338, 884) && slotIs(tag::ColourTemperatures, 1222, 20),
              "engine parameters and colour temperatures");
static_assert(slotIs(tag::ColourBalance, 1242, 82) && slotIs(tag::DevelopTable, 1324, 3714),
              "colour balance and develop-parameter table");
static_assert(slotIs(tag::TemperatureTable, 5038, 62), "the temperature table is required");
static_assert(slotIs(tag::ColourSpace, 5100, 2, true) && slotIs(tag::GainScale, 5102, 2, true),
              "colour space and gain scale are optional");

// The JC2 engine record.
using RawPropertyBlock = older::PropertyBlockOf<kPropertyLayout>;
static_assert(sizeof(RawPropertyBlock) == kRawPropertyBlockSize, "5104 bytes");

// Opens the stream (mode 1), loads its image-properties heap, fills the
// block and closes the stream. A failure of the load or the fill is the
// result (the close's error is then not looked at); otherwise the close's
// error is. MissingCallback for a null block.
Status ReadRawProperties(RawPropertyBlock *block, kvlStream *stream);

// A 16-bit word at a byte of a record's slot, unsigned or signed; 0 past
// the slot.
uint16_t recordU16(const RawPropertyBlock &block, uint16_t tag, uint32_t byte);
int16_t recordI16(const RawPropertyBlock &block, uint16_t tag, uint32_t byte);

// Whether the file was shot in the second colour space (its colour-space
// word holds 2). A word of 0 (the record missing) becomes 1 in the block
// first, as the engine has always kept it.
bool secondColourSpace(RawPropertyBlock &block);

} // namespace kv::img::jc2

#endif
