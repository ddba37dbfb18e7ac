// AF point lists (kvlAfList, the payload of PROP_AF_POINTS): the built-in
// layouts of the AF areas per camera model and the two list builders.
#ifndef KV_PARSE_AF_POINTS_H
#define KV_PARSE_AF_POINTS_H

#include "io/status.h"
#include "kvlTypes.h"

namespace kv::parse {

constexpr uint32_t kvlAfSlotCount = 64;

// The AF areas of a model with a built-in layout, in image pixels. A model
// without one gives a layout of all zeros.
struct kvlAfLayout {
    uint32_t slotCount; // slots marked valid
    uint32_t imageWidth;
    uint32_t imageHeight;
    uint32_t boxWidth;
    uint32_t boxHeight;
    struct Slot {
        uint32_t slotValid;
        uint32_t slotX; // top-left corner
        uint32_t slotY;
    } slots[kvlAfSlotCount];
};
static_assert(sizeof(kvlAfLayout) == 788, "kvlAfLayout is 788 bytes");

// Bytes of a list of n points; false when they do not fit 32 bits.
bool kvParseAfListBytes(uint64_t n, uint32_t *bytes);

void kvParseAfLayout(kvlAfLayout *out, uint32_t modelId);

// A list from the in-focus bit mask (maker-note tag 0x0094 or its heap
// record) over the model's built-in layout, into *list: slot k is in focus
// when bit k mod 8 of mask byte 1 + k / 8 is set; bytes beyond maskBytes
// count as 0. Right and bottom lie one past the area. Null when the model
// has no layout; NO_MEMORY (and null) when the block cannot be allocated.
// The caller frees the list with kvlFree.
Status kvParseAfListFromLayout(const uint8_t *mask, uint32_t maskBytes, uint32_t modelId,
                               kvlAfList **list);

// A list from the geometry a model with the identifier's top bit set stores
// itself (maker-note tag 0x0012, u16 words in host order): count, image
// sizes, box size, x and y offsets from the image centre, in-focus bits.
// Right and bottom are the last pixel of the area. Null for other models or
// an array shorter than its counts need; NO_MEMORY (and null) when the block
// cannot be allocated.
Status kvParseAfListFromMakerNote(const void *words, uint32_t byteCount, uint32_t modelId,
                                  kvlAfList **list);

} // namespace kv::parse

#endif
