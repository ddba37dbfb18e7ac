// LookSets of the JF1 generation: preset styles 129 to 134 (134 the
// alternative style shaped by two options) and up to three user styles 65 to
// 67 derived from a preset. The sets keep per-LookSet levels, the selected
// style item and the user list; a develop receives the selected item's 3D
// table and, as shot, the camera's external record.
#ifndef KV_DEVELOP_LOOK_SETS_H
#define KV_DEVELOP_LOOK_SETS_H

#include "adapters/newerAdapter.h"

namespace kv::develop {

constexpr int32_t kLookSetAlternative = 134;

constexpr bool isPresetLookSet(int32_t id) { return id >= 129 && id <= 134; }
constexpr bool isUserLookSet(int32_t id) { return id >= 65 && id <= 67; }
constexpr bool hasLevels(int32_t id) { return isPresetLookSet(id) || isUserLookSet(id); }

// Puts the style items of a raw object's style block (read from the file)
// in their places, in the engine's form. Places whose item could not be
// read are cleared: an all-zero item stands for none. NoMemory when the
// style reader could not be had: the items were there to read.
Status unpackStyleBlock(MutableByteView block);
// The 3D table of a set's selected item for its colour space (1 or 2) into
// three planes of 729 i32 (8748 bytes), and the item's value for that colour
// space into the block; without an item (or for another colour space) the
// planes stay as they are and the value is 0.
void unpack3DTables(const DevParamSet &set, EngineDevParamBlock &block, uint8_t *planes);

// Whether the style block holds the user style id (65 to 67).
bool userLookSetPresent(const DevRawObject &raw, int32_t id);

// The at-capture LookSet fields of a set, after its common fields.
void readCaptureLookSets(DevRawObject &raw, DevParamSet &set);
// The LookSet part of a stored develop-parameter block (at least 8336 bytes).
void readStoredLookSets(DevParamSet &set, ByteView block);
// The LookSet part of a stored record, from offset 392 on.
void fillStoredLookSets(const DevParamSet &set, EngineDevParamBlock &block);
// The LookSet part of a develop record, with the blocks it lends the engine
// (registered with their lengths): 0, or 3 when a block cannot be allocated
// or registered (what was lent so far stays in the loans, to be returned).
Status fillDevelopLookSets(const DevParamSet &set, EngineDevParamBlock &block, DevelopLoans &loans);
void returnLookSetLoans(DevelopLoans &loans);

// Copies length / 2 16-bit words with their two bytes swapped.
void swapWords16(const uint8_t *source, uint8_t *target, uint32_t length);

// Switches the edit set to LookSet id: saves the levels of the current one,
// loads those of the new one and selects its style item.
void switchLookSet(DevRawObject &raw, DevParamSet &edit, int32_t id);
// Writes a level or option into the record of the set's current LookSet.
void storeLookSetLevel(DevParamSet &set, int32_t item, int32_t value);

} // namespace kv::develop

#endif
