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

// Puts the style items of a raw object's style block in their places. The
// style codec is not part of this build yet: the block stays as read.
void unpackStyleBlock(MutableByteView block);

// Whether the style block holds the user style id (65 to 67).
bool userLookSetPresent(const DevRawObject &raw, int32_t id);

// The at-capture LookSet fields of a set, after its common fields.
void readCaptureLookSets(DevRawObject &raw, DevParamSet &set);
// The LookSet part of a stored develop-parameter block (at least 8336 bytes).
void readStoredLookSets(DevParamSet &set, ByteView block);
// The LookSet part of a stored record, from offset 392 on.
void fillStoredLookSets(const DevParamSet &set, EngineDevParamBlock &block);
// The LookSet part of a develop record, with the blocks it lends the engine.
void fillDevelopLookSets(const DevParamSet &set, EngineDevParamBlock &block, DevelopLoans &loans);
void returnLookSetLoans(DevelopLoans &loans);

// Switches the edit set to LookSet id: saves the levels of the current one,
// loads those of the new one and selects its style item.
void switchLookSet(DevRawObject &raw, DevParamSet &edit, int32_t id);
// Writes a level or option into the record of the set's current LookSet.
void storeLookSetLevel(DevParamSet &set, int32_t item, int32_t value);

} // namespace kv::develop

#endif
