/*
 * Carries the LookSets, presets 129 to 134 and user styles 65 to 67, between the camera's
 * properties, a parameter set and the parameter blocks for storage and for the engine.
 * unpackStyleBlock first turns the style items of the block into the engine's form in place; the
 * later functions then copy an item out by its offset. A set keeps nine level records beside its
 * live levels, and switching the LookSet exchanges the two. For a develop, the selected item's 3D
 * table and, as shot, the external record are lent to the engine, and returnLookSetLoans must
 * follow, even after a failure.
 */
#include "adapters/lookSets.h"

#include "style/codecMng.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

constexpr uint32_t kItemSize = kPelkoItemBytes; // a style item as the engine form holds it
// The three user slots lie one after another from the start of the style block. Within a slot this
// code uses a 16-bit word at 50 that is 0 when the slot is empty, the base LookSet at 52, the
// caption at 56 and the item at 880.
constexpr uint32_t kUserSlotStride = 6672;
constexpr uint32_t kPresetItemsAt = 20068;
// The distance between preset items: preset 131 is at 20068 + 2 * 5844 = 31756.
constexpr uint32_t kPresetItemStride = 5844;
constexpr uint32_t kExternalRecordSize = 1460;
// Three planes of 729 four-byte values, 8748 bytes in all. unpackLut3D writes to the very end, so
// a smaller buffer would be overrun.
constexpr uint32_t kLookTableSize = 3 * 729 * 4;
constexpr uint32_t kCameraEntriesAt = 21636; // record 68: six 12-byte preset entries
constexpr uint32_t kCameraExternalAt = 4;    // record 68: three external records

// The order of the nine level records.
constexpr int32_t kLevelOrder[] = {129, 130, 131, 132, 133, 134, 65, 66, 67};

// Gives 0 to 5 for presets 129 to 134 and 6 to 8 for user styles 65 to 67. An id without a record
// gives -1, which must not be used as an index.
int levelIndex(int32_t id) {
    for (int i = 0; i < 9; ++i)
        if (kLevelOrder[i] == id) return i;
    return -1;
}

// The six fields of a level record: level A, level B, tone, matrix, option 1, option 2.
enum LevelField { kLevelA, kLevelB, kTone, kMatrix, kOption1, kOption2 };

// A record is plain bytes with four to a field, in the order of LevelField: the tone, field 2,
// starts at byte 8. The record number is not checked here, so the caller must have ruled out -1.
int32_t levelField(const DevParamSet &set, int record, LevelField field) {
    int32_t value;
    std::memcpy(&value, set.lookSetLevels[record] + 4 * field, sizeof value);
    return value;
}
void storeLevelField(DevParamSet &set, int record, LevelField field, int32_t value) {
    std::memcpy(set.lookSetLevels[record] + 4 * field, &value, sizeof value);
}

// A view of the property bytes and not a copy, so it is good only as long as those bytes stay
// where they are.
ByteView styleView(const DevRawObject &raw) {
    return ByteView(raw.info.properties.bytes + kStyleBlockOffset, kStyleBlockSize);
}

// Reverses each group of four bytes in place, 1 2 3 4 becoming 4 3 2 1, and leaves a rest of fewer
// than four bytes alone. Applied twice it restores the input, which is why reading and writing a
// stored block can both use it.
void swapWords32(uint8_t *bytes, uint32_t length) {
    for (uint32_t at = 0; at + 4 <= length; at += 4) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    }
}

// A user style is replaced by its base: 66 with the base 130 selects 130. The bases must therefore
// be loaded first. The as-shot value leaves the earlier selection in place.
void resolveLookSetId(DevParamSet &set) {
    if (set.lookSet == KVDEV_WB_AS_SHOT) return;
    set.selectedLookSet = set.lookSet;
    if (isUserLookSet(set.lookSet)) set.selectedLookSet = set.userLookSetBases[set.lookSet - 65];
}

// For a LookSet that is not a user style the record stays as it is. The record of 66 begins at 4 +
// 1460 = 1464 in the camera's property.
void copyUserLookSetRecord(const DevRawObject &raw, DevParamSet &set) {
    if (!isUserLookSet(set.lookSet)) return;
    const ByteView record =
        propertyPayload(raw.info.properties, kRecCameraLooks)
            .sub(kCameraExternalAt + kExternalRecordSize * (set.lookSet - 65), kExternalRecordSize);
    // Cleared first, so that bytes the property does not supply are 0 and not the rest of another
    // style's record.
    std::memset(set.externalLookSetRecord, 0, kExternalRecordSize);
    // The camera's 16-bit words, turned around.
    swapWords16(record.data(), set.externalLookSetRecord, record.size());
}

// Needs resolveLookSetId to have run, since a user style based on the alternative style gets no
// item copied.
void selectLookSetItem(const DevRawObject &raw, DevParamSet &set) {
    const ByteView block = styleView(raw);
    const int32_t id = set.lookSet;
    // These offsets must match the places where unpackStyleBlock puts the items. For user style 66
    // the item is at 880 + 6672 = 7552.
    if (id >= 129 && id <= 133)
        (void)block.copyTo(kPresetItemsAt + kPresetItemStride * (id - 129), set.selectedLookSetItem,
                           kItemSize);
    else if (isUserLookSet(id) && set.selectedLookSet != kLookSetAlternative)
        (void)block.copyTo(880 + kUserSlotStride * (id - 65), set.selectedLookSetItem, kItemSize);
    // The list of the user styles the block holds.
    set.userLookSets = UserLookSetList{};
    // Counted apart from the slots, so that the list has no gaps: with slots 0 and 2 filled, the
    // entries are 65 and 67 and the count is 2.
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        if (block.u16(kUserSlotStride * slot + 50).value_or(0) == 0) continue;
        UserLookSet &entry = set.userLookSets.entries[count++];
        entry.id = 65 + slot;
        const ByteView caption = block.sub(kUserSlotStride * slot + 56, 31);
        // Copies up to the first zero byte and at most 31 bytes. The rest of the caption keeps the
        // zeros of the fresh list, which ends the string.
        for (uint32_t i = 0; i < caption.size() && caption.data()[i] != 0; ++i)
            entry.caption[i] = static_cast<char>(caption.data()[i]);
    }
    set.userLookSets.count = count;
}

} // namespace

// Rewrites the block in place. Running out of memory while the codec manager is created is the one
// failure returned; after any other the call succeeds with some or all items cleared, and
// unpack3DTables takes such an item as no table.
Status unpackStyleBlock(MutableByteView block) {
    CCodecMng *made = nullptr;
    CodecStatus s =
        CodecMngCreate(kCodecStyleBlock | kOrderLittle, block.size(), block.data(), &made);
    // Takes over the manager before the status is examined, so that the early return releases it
    // as well.
    const CodecMngPtr manager(made);
    if (s == CodecStatus::NoMemory) return Error::NoMemory;
    // The style items in the engine's form, each in its place: the presets
    // 129 to 133, then the three user styles. After the first failure the
    // remaining places are cleared, so that no scrambled bytes of the file
    // pass for an item: an all-zero item is no item.
    uint8_t item[kItemSize];
    // All calls share s, which already holds the result of the creation. One failure thus makes
    // every later call clear its place, and a failed creation clears all eight.
    auto place = [&](uint32_t key, uint32_t form, uint32_t at) {
        if (s == CodecStatus::Ok) {
            uint32_t size = sizeof item;
            s = CodecMngGetItem(manager.get(), key, form, &size, item);
            // Items fetched in the host form need this further step; those fetched in the engine
            // form are stored as they come.
            if (s == CodecStatus::Ok && form == kHostForm)
                s = CodecItemToEngine(styleKey(StyleKind::PelkoTable), item, size);
        }
        if (s == CodecStatus::Ok)
            (void)block.copyFrom(at, item, kItemSize);
        else
            (void)block.fill(at, kItemSize, 0);
    };
    for (uint32_t k = 0; k < 5; ++k)
        place(styleKey(StyleKind::PelkoTable, 129 + k), kHostForm,
              kPresetItemsAt + kPresetItemStride * k);
    // The block knows the user styles by the camera's numbers 33 to 35, but they are placed where
    // the ids 65 to 67 are looked up later.
    for (uint32_t i = 0; i < 3; ++i)
        place(styleKey(StyleKind::PelkoTable, 33 + i), kEngineForm, 880 + kUserSlotStride * i);
    return {};
}

namespace {

// One packed grid into the three planes: bits 20-29 to plane 0, bits 10-19
// to plane 2, bits 0-9 to plane 1.
void unpackLut3D(const uint8_t *packed, uint8_t *planes) {
    constexpr uint32_t kPlane = 729 * 4;
    for (uint32_t n = 0; n < 729; ++n) {
        uint32_t word;
        std::memcpy(&word, packed + 4 * n, sizeof word);
        // Listed in plane order, which is not the order of the bits. The word 0x00100803 holds 1,
        // 2 and 3 from the top down and puts 1 in plane 0, 3 in plane 1 and 2 in plane 2.
        const int32_t values[3] = {static_cast<int32_t>((word >> 20) & 0x3FF),
                                   static_cast<int32_t>(word & 0x3FF),
                                   static_cast<int32_t>((word >> 10) & 0x3FF)};
        for (uint32_t plane = 0; plane < 3; ++plane)
            std::memcpy(planes + kPlane * plane + 4 * n, &values[plane], sizeof values[plane]);
    }
}

} // namespace

// The result is told by block.lookSetItemValue: 0 means that there is no table to use, and planes
// may then be left unwritten. The buffer must hold kLookTableSize bytes.
void unpack3DTables(const DevParamSet &set, EngineDevParamBlock &block, uint8_t *planes) {
    block.lookSetItemValue = 0;
    const int32_t colorSpace = set.colorSpace;
    // The colour space serves as an index below, so anything but 1 and 2 has to stop here.
    if (colorSpace != 1 && colorSpace != 2) return;
    uint8_t item[kItemSize];
    // The conversion works in place, so it is given a copy; the set is constant and keeps its item
    // in the engine's form.
    std::memcpy(item, set.selectedLookSetItem, kItemSize);
    // A style block that could not be read left no item.
    if (std::all_of(item, item + kItemSize, [](uint8_t b) { return b == 0; })) return;
    if (CodecItemFromEngine(styleKey(StyleKind::PelkoTable), item, kItemSize) != CodecStatus::Ok)
        return;
    uint16_t value;
    // The item opens with one 16-bit value for each colour space, followed by their tables. Colour
    // space 2 takes the value at byte 2 and the table at 4 + kPelkoTableBytes.
    std::memcpy(&value, item + 2 * (colorSpace - 1), sizeof value);
    block.lookSetItemValue = value;
    unpackLut3D(item + 4 + kPelkoTableBytes * (colorSpace - 1), planes);
}

// Tests the same word as the list in selectLookSetItem, for 67 the one at 2 * 6672 + 50 = 13394. A
// word that cannot be read counts as an empty slot.
bool userLookSetPresent(const DevRawObject &raw, int32_t id) {
    if (!isUserLookSet(id)) return false;
    return styleView(raw).u16(kUserSlotStride * (id - 65) + 50).value_or(0) != 0;
}

// The order matters: the bases are read before the id is resolved, and the resolved id then
// decides between options and levels and which item is copied.
void readCaptureLookSets(DevRawObject &raw, DevParamSet &set) {
    const PropertyTable &props = raw.info.properties;
    const ByteView block = styleView(raw);
    const int32_t code = propertyU16(props, kRecShotSettings, 20);
    set.lookSetCodeAtCapture = code;
    // The raw code is kept apart in lookSetCodeAtCapture, because lookSet may be replaced next:
    // for code 34 it becomes the word at 16 + 12 = 28 of the style block.
    set.lookSet = code;
    // The camera numbers its user styles 33 to 35.
    if (code >= 33 && code <= 35) set.lookSet = block.u16(16 + 12 * (code - 33)).value_or(0);
    for (uint32_t i = 0; i < 3; ++i) {
        set.userLookSetValues[i] = block.u16(16 + 12 * i).value_or(0);
        set.userLookSetBases[i] = block.u16(kUserSlotStride * i + 52).value_or(0);
    }
    resolveLookSetId(set);
    copyUserLookSetRecord(raw, set);
    // The values the selected style does not use are set to 0 and not read, so they cannot pass
    // for settings of the camera.
    if (set.selectedLookSet == kLookSetAlternative) {
        set.altOption1 = propertyU16(props, kRecShotAdjust, 28);
        set.altOption2 = propertyU16(props, kRecShotAdjust, 30);
        set.matrixLevel = 0;
        set.toneLevel = 0;
    } else {
        set.altOption1 = 0;
        set.altOption2 = 0;
        set.matrixLevel = propertyI16(props, kRecLevels, 10);
        set.toneLevel = propertyI16(props, kRecToneLevel, 0);
    }
    // The camera's levels of its presets, and of each user style its base's.
    const ByteView entries = propertyPayload(props, kRecCameraLooks).sub(kCameraEntriesAt, 72);
    // An entry has 12 bytes, so preset 131 starts at 24. Its fields are ordered differently from a
    // level record: level A, matrix, tone, level B and the options. The first three are signed,
    // which the cast preserves: 0xFFFE becomes -2. A field that cannot be read becomes 0.
    auto loadCamera = [&](int record, int32_t preset) {
        const uint32_t at = 12 * static_cast<uint32_t>(preset - 129);
        storeLevelField(set, record, kLevelA, static_cast<int16_t>(entries.u16(at).value_or(0)));
        storeLevelField(set, record, kMatrix,
                        static_cast<int16_t>(entries.u16(at + 2).value_or(0)));
        storeLevelField(set, record, kTone, static_cast<int16_t>(entries.u16(at + 4).value_or(0)));
        storeLevelField(set, record, kLevelB, entries.u16(at + 6).value_or(0));
        storeLevelField(set, record, kOption1, entries.u16(at + 8).value_or(0));
        storeLevelField(set, record, kOption2, entries.u16(at + 10).value_or(0));
    };
    for (int32_t preset = 129; preset <= 134; ++preset) loadCamera(levelIndex(preset), preset);
    for (int32_t user = 65; user <= 67; ++user) {
        const int32_t base = set.userLookSetBases[user - 65];
        // The check keeps the offset inside the table, since a base below 129 would make it wrap
        // around. A user style without a preset as its base leaves its level record untouched.
        if (isPresetLookSet(base)) loadCamera(levelIndex(user), base);
    }
    selectLookSetItem(raw, set);
}

// The counterpart of fillStoredLookSets, and the fields and byte swaps of the two must match. The
// caller makes sure that the block has its full size.
void readStoredLookSets(DevParamSet &set, ByteView block) {
    set.lookSet = storedWord(block, offsetof(EngineDevParamBlock, lookSet));
    (void)block.copyTo(offsetof(EngineDevParamBlock, lookSetLevels), set.lookSetLevels,
                       sizeof set.lookSetLevels);
    (void)block.copyTo(offsetof(EngineDevParamBlock, userLookSetList), &set.userLookSets,
                       sizeof set.userLookSets);
    // The count comes from the stored data and bounds the loop below, so it is limited to the ten
    // entries handled here before it is used.
    const uint32_t stored = set.userLookSets.count;
    const uint32_t count = stored < 10 ? stored : 10;
    set.userLookSets.count = count;
    for (uint32_t i = 0; i < count; ++i)
        swapWords32(reinterpret_cast<uint8_t *>(set.userLookSets.entries[i].caption), 32);
    const uint32_t words = offsetof(EngineDevParamBlock, selectedLookSet);
    // The offsets are counted from selectedLookSet: the code at 4, the three values from 8 and the
    // three bases from 20. This holds only while these fields follow one another without gaps in
    // EngineDevParamBlock.
    set.selectedLookSet = storedWord(block, words);
    set.lookSetCodeAtCapture = storedWord(block, words + 4);
    for (uint32_t i = 0; i < 3; ++i) {
        set.userLookSetValues[i] = storedWord(block, words + 8 + 4 * i);
        set.userLookSetBases[i] = storedWord(block, words + 20 + 4 * i);
    }
    (void)block.copyTo(offsetof(EngineDevParamBlock, selectedLookSetItem), set.selectedLookSetItem,
                       sizeof set.selectedLookSetItem);
    // Byte data is stored with each group of four bytes reversed, and this turns it back. The
    // level records are whole words and are copied as they are.
    swapWords32(set.selectedLookSetItem, sizeof set.selectedLookSetItem);
    (void)block.copyTo(offsetof(EngineDevParamBlock, externalLookSetRecord),
                       set.externalLookSetRecord, sizeof set.externalLookSetRecord);
    swapWords32(set.externalLookSetRecord, sizeof set.externalLookSetRecord);
}

void fillStoredLookSets(const DevParamSet &set, EngineDevParamBlock &block) {
    block.altOption1 = set.altOption1;
    block.altOption2 = set.altOption2;
    block.lookSet = set.lookSet;
    std::memcpy(block.lookSetLevels, set.lookSetLevels, sizeof block.lookSetLevels);
    // The captions are reversed in a copy, as the set must not change.
    UserLookSetList list = set.userLookSets;
    const uint32_t listed = list.count;
    const uint32_t count = listed < 10 ? listed : 10;
    for (uint32_t i = 0; i < count; ++i)
        swapWords32(reinterpret_cast<uint8_t *>(list.entries[i].caption), 32);
    std::memcpy(block.userLookSetList, &list, sizeof list);
    block.selectedLookSet = set.selectedLookSet;
    block.lookSetCodeAtCapture = set.lookSetCodeAtCapture;
    for (int i = 0; i < 3; ++i) {
        block.userLookSetValues[i] = set.userLookSetValues[i];
        block.userLookSetBases[i] = set.userLookSetBases[i];
    }
    std::memcpy(block.selectedLookSetItem, set.selectedLookSetItem,
                sizeof block.selectedLookSetItem);
    // Swapped after copying, in the block alone, so the set's item stays ready for use.
    swapWords32(block.selectedLookSetItem, sizeof block.selectedLookSetItem);
    std::memcpy(block.externalLookSetRecord, set.externalLookSetRecord,
                sizeof block.externalLookSetRecord);
    swapWords32(block.externalLookSetRecord, sizeof block.externalLookSetRecord);
}

// Unlike the stored form, the item and the external record go to the engine without the 32-bit
// swap. On an error the loans made so far stay noted in loans, so the caller has to return them in
// that case too.
Status fillDevelopLookSets(const DevParamSet &set, EngineDevParamBlock &block,
                           DevelopLoans &loans) {
    block.altOption1 = set.altOption1;
    block.altOption2 = set.altOption2;
    block.lookSet = set.lookSet;
    block.selectedLookSet = set.selectedLookSet;
    std::memcpy(block.selectedLookSetItem, set.selectedLookSetItem,
                sizeof block.selectedLookSetItem);
    std::memcpy(block.externalLookSetRecord, set.externalLookSetRecord,
                sizeof block.externalLookSetRecord);
    if (set.selectedLookSet == kLookSetAlternative) {
        block.matrixLevel = 0;
        block.toneLevel = 0;
    }
    // The 3D table of the selected item for the set's colour space, lent
    // only to a develop that uses one (an item with a table, not neutral). A
    // table that is used but cannot be lent refuses the develop: without it
    // the engine would develop another look than the one asked for.
    block.lookSetItemValue = 0;
    // Allocated before it is known whether a table is needed, because unpack3DTables needs a place
    // to write to and only its result tells.
    loans.lookTable = kvlAlloc(kLookTableSize);
    if (loans.lookTable == nullptr) return Error::NoMemory;
    unpack3DTables(set, block, static_cast<uint8_t *>(loans.lookTable));
    // Relies on block.neutral having been filled in before this call. The unused buffer is given
    // back at once and its pointer cleared, or returnLookSetLoans would free it a second time.
    if (block.lookSetItemValue == 0 || block.neutral == 1) {
        (void)kvlFree(loans.lookTable);
        loans.lookTable = nullptr;
    } else {
        // A result other than 0 is a failure. The buffer is still noted in loans then and is freed
        // when the loans are returned.
        if (kvParseRegisterAddressSized(loans.lookTable, kLookTableSize, &loans.lookTableHandle) !=
            0)
            return Error::NoMemory;
        block.lookTable = loans.lookTableHandle;
    }
    // As shot, the engine receives the external record with its 16-bit words turned around.
    if (set.lookSet == KVDEV_WB_AS_SHOT) {
        auto *record = static_cast<uint8_t *>(kvlAlloc(kExternalRecordSize));
        // Noted before the checks, so that the buffer is not lost if registering it fails.
        loans.externalRecord = record;
        if (record == nullptr) return Error::NoMemory;
        // The swapped words go into the lent buffer; the record inside the block keeps its order.
        swapWords16(block.externalLookSetRecord, record, kExternalRecordSize);
        if (kvParseRegisterAddressSized(record, kExternalRecordSize, &loans.externalRecordHandle) !=
            0)
            return Error::NoMemory;
        block.externalLookSet = loans.externalRecordHandle;
    }
    return {};
}

// Handles are released before the memory they stand for is freed, so the engine's side holds no
// address of freed memory. Handles of 0 and null pointers are passed over, which makes this fit
// for a half-finished set of loans, and the final reset makes a second call harmless.
void returnLookSetLoans(DevelopLoans &loans) {
    if (loans.lookTableHandle != 0) (void)kvParseReleaseAddress(loans.lookTableHandle);
    if (loans.externalRecordHandle != 0) (void)kvParseReleaseAddress(loans.externalRecordHandle);
    if (loans.lookTable != nullptr) (void)kvlFree(loans.lookTable);
    if (loans.externalRecord != nullptr) (void)kvlFree(loans.externalRecord);
    loans = DevelopLoans{};
}

// Turns 12 34 into 34 12 for each pair. Source and target may be the same buffer, because the
// first byte is saved before it is overwritten. An odd last byte is not copied.
void swapWords16(const uint8_t *source, uint8_t *target, uint32_t length) {
    for (uint32_t at = 0; at + 2 <= length; at += 2) {
        const uint8_t first = source[at];
        target[at] = source[at + 1];
        target[at + 1] = first;
    }
}

// Puts the live levels into the record of the old LookSet, then loads those of the new one. Level
// A set to 2 under 129 is thus back after a switch to 131 and back again. Saving has to come
// first, or the loaded values would overwrite the ones to be kept; it also makes a switch to the
// same LookSet change no level.
void switchLookSet(DevRawObject &raw, DevParamSet &edit, int32_t id) {
    const int current = levelIndex(edit.lookSet);
    if (current >= 0) {
        storeLevelField(edit, current, kLevelA, edit.levelA);
        storeLevelField(edit, current, kLevelB, edit.levelB);
        storeLevelField(edit, current, kTone, edit.toneLevel);
        storeLevelField(edit, current, kMatrix, edit.matrixLevel);
        storeLevelField(edit, current, kOption1, edit.altOption1);
        storeLevelField(edit, current, kOption2, edit.altOption2);
    }
    const int next = levelIndex(id);
    // An id without a level record, such as the as-shot value, leaves the live levels as they are.
    if (next >= 0) {
        edit.levelA = levelField(edit, next, kLevelA);
        edit.levelB = levelField(edit, next, kLevelB);
        edit.toneLevel = levelField(edit, next, kTone);
        edit.matrixLevel = levelField(edit, next, kMatrix);
        edit.altOption1 = levelField(edit, next, kOption1);
        edit.altOption2 = levelField(edit, next, kOption2);
    }
    // Set before the two calls below, as both read the id from the set. The old id was needed
    // until here to find the record to save into.
    edit.lookSet = id;
    resolveLookSetId(edit);
    copyUserLookSetRecord(raw, edit);
    if (next >= 0) selectLookSetItem(raw, edit);
}

// Keeps the level record in step with a single changed value. A LookSet without a record has
// nothing to update, and an item that is not one of the six fields is ignored.
void storeLookSetLevel(DevParamSet &set, int32_t item, int32_t value) {
    const int record = levelIndex(set.lookSet);
    if (record < 0) return;
    switch (item) {
    case KVDEV_LEVEL_A: storeLevelField(set, record, kLevelA, value); break;
    case KVDEV_LEVEL_B: storeLevelField(set, record, kLevelB, value); break;
    case KVDEV_TONE_LEVEL: storeLevelField(set, record, kTone, value); break;
    case KVDEV_MATRIX_LEVEL: storeLevelField(set, record, kMatrix, value); break;
    case KVDEV_ALT_OPTION_1: storeLevelField(set, record, kOption1, value); break;
    case KVDEV_ALT_OPTION_2: storeLevelField(set, record, kOption2, value); break;
    default: break;
    }
}

} // namespace kv::develop
