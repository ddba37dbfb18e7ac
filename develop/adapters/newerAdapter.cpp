/*
 * Drives the image engine for a raw object and keeps the develop parameters that feed it.
 * readReflected fills a set from the stored record or, without one, through readDefaults from the
 * shot's own properties; setValue works on the edit set, develop turns a given set into an engine
 * block, and writeToRaw stores the reflected set. Item and value walks keep their position inside
 * the raw object, so two walks of the same kind on one object disturb each other. Engine functions
 * are looked up per raw through entries, and a null table ends the call with NotSupported.
 */
#include "adapters/newerAdapter.h"

#include "adapters/adapters.h"
#include "base/developLock.h"
#include "base/modelTable.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

// Shares its value with the end mark of value lists. valueHeadOf can therefore hand out clickPoint
// as it stands: a set without a click point reads as a list that has already ended.
constexpr int32_t kNoPoint = KVDEV_VALUE_LIST_END;
constexpr uint32_t kStoredRecordSize = kPropertyHeadSize + sizeof(EngineDevParamBlock);

} // namespace

// A word the view cannot supply reads as 0, so a stored block shorter than EngineDevParamBlock
// gives zeros for its missing fields instead of failing.
int32_t storedWord(ByteView block, uint32_t offset) {
    return static_cast<int32_t>(block.u32(offset).value_or(0));
}

// ---- Calls into the engine ----

Status NewerEngineAdapter::create(DevRawObject &raw) const {
    // A raw that does not use the engine succeeds here without an engine object; develop makes the
    // same test before it calls out.
    if (!callsEngine(raw)) return {};
    const EngineEntries *names = entries(raw);
    if (names == nullptr) return Error::NotSupported;
    if (Status s = createEngineObject(raw, *names); !s.ok()) return s;
    // The engine develops a TR2 file's raw strip: without one there is nothing to develop.
    kvlMainImageInfo strip{};
    const kvlResult located = kvParseGetMainImageFromTR2(raw.file, &strip, nullptr);
    // Tested before the parser's own result, so a parse that leaves the strip empty is reported as
    // FileDataCorrupt whatever code it returned.
    if (strip.stripOffset == 0 || strip.stripByteCount == 0) return Error::FileDataCorrupt;
    return Status::fromResult(located);
}

Status NewerEngineAdapter::unFocus(DevRawObject &raw) const {
    const EngineEntries *names = entries(raw);
    return names == nullptr ? Status(Error::NotSupported) : unFocusEngineObject(raw, *names);
}

Status NewerEngineAdapter::replaceStream(DevRawObject &raw, kvlStream *file) const {
    const EngineEntries *names = entries(raw);
    return names == nullptr ? Status(Error::NotSupported) : replaceEngineStream(raw, *names, file);
}

Status NewerEngineAdapter::dispose(DevRawObject &raw) const {
    const EngineEntries *names = entries(raw);
    return names == nullptr ? Status(Error::NotSupported) : disposeEngineObject(raw, *names);
}

// Builds the engine block in layers: the common fields, then fillDevelopRecord, then the white
// balance corrections, which must come last because they overwrite what the first layer copied.
// Once the loans exist, every way out has to pass through returnLoans.
Status NewerEngineAdapter::develop(DevRawObject &raw, DevParamSet &set, int32_t mode,
                                   int32_t outputKind, const DevRegion *region,
                                   kvlStream *output) const {
    EngineDevParams params{};
    params.valid = 1;
    EngineDevParamBlock &block = params.block;
    block.developRecord = 1;
    fillCommonRecord(set, block);
    DevelopLoans loans;
    fillDevelopRecord(raw, set, block, loans);
    // fillDevelopRecord returns nothing itself; a failure shows up in loans.refused. What was lent
    // before the failure is still held, so it is returned before leaving.
    if (const Status refused = loans.refused; !refused.ok()) {
        returnLoans(loans);
        return refused;
    }
    // Replaces the mode that fillCommonRecord copied: the engine gets its own form of it here,
    // while writeToRaw keeps the set's mode.
    block.wbMode = engineWbMode(set);
    // The engine's own report goes as not valid: it computes that white
    // balance again. A click point goes only to the click run, and asks the
    // engine to compute the click white balance afresh; one stored outside
    // the click mode is no click.
    if (!sendsCoefficients(set)) block.clickWb.valid = 0;
    if (mode != DEIMG_MODE_WB_ONLY) block.clickPoint = kNoPoint;
    if (block.clickPoint != kNoPoint) block.clickWb.valid = 0;
    // Copied after the last change to clickWb, so that the comparison after the run is made
    // against exactly what the engine was given.
    const ClickWbBlock sent = block.clickWb;

    EngineRegion area{};
    area.version = 2;
    if (region != nullptr) {
        area.left = region->left;
        area.right = region->right;
        area.top = region->top;
        area.bottom = region->bottom;
        area.scale = region->scale;
    } else {
        // Right and bottom are inclusive: an image 6000 pixels wide gives right = 5999. Left and
        // top stay 0 from the initialisation of area.
        area.right = static_cast<int32_t>(raw.info.imageWidth()) - 1;
        area.bottom = static_cast<int32_t>(raw.info.imageHeight()) - 1;
        area.scale = 4096;
    }

    Status status;
    if (callsEngine(raw)) {
        const EngineEntries *names = entries(raw);
        if (names == nullptr) {
            returnLoans(loans);
            return Error::NotSupported;
        }
        DEImgDevelopFn developImage;
        status = bindEntry(raw, names->module, names->develop, &developImage);
        if (!status.ok()) {
            returnLoans(loans);
            return status;
        }
        if (raw.engineObject != nullptr)
            status = Status::fromEngine(
                developImage(raw.engineObject, mode, area, outputKind, &params, output));
    }
    // The set takes the white balance the develop left (a caller undoes a
    // develop that failed): a block sent valid comes back unchanged when the
    // engine developed with it (a coefficient query's run may return it
    // shifted).
    takeDevelopedWhiteBalance(set, sent, sent.valid != 0 && sameCoefficients(sent, block.clickWb),
                              block.clickWb);
    // The block lends memory to the engine, so the loans may go back only after the develop call
    // has returned.
    returnLoans(loans);
    return status;
}

Status NewerEngineAdapter::writeToRaw(DevRawObject &raw, kvlStream *file) const {
    // The record is a head followed by the block: the id in bytes 0 and 1, the length in bytes 2
    // to 5, the block from kPropertyHeadSize on. The length counts the block alone, not the head.
    // memcpy is used because a 32-bit length at offset 2 is not aligned.
    auto *record = static_cast<uint8_t *>(kvlAlloc(kStoredRecordSize));
    if (record == nullptr) return Error::NoMemory;
    const uint16_t id = kRecDevelopParams;
    const uint32_t length = sizeof(EngineDevParamBlock);
    std::memcpy(record, &id, sizeof id);
    std::memcpy(record + 2, &length, sizeof length);
    EngineDevParamBlock block{};
    // Stores the reflected set, so values that are still only in the edit set do not reach the
    // file.
    const DevParamSet &set = raw.reflected;
    fillCommonRecord(set, block);
    block.wbMode = set.wbMode; // stored as it stands, the as-shot mode included
    block.reservedWord = set.reservedWord;
    fillStoredRecord(raw, set, block);
    std::memcpy(record + kPropertyHeadSize, &block, sizeof block);
    // Only the first of the ten places is filled; the others are null. The record stays ours and
    // is freed after the call whether or not it succeeded.
    kvlPropertyRecord *list[10] = {reinterpret_cast<kvlPropertyRecord *>(record)};
    const kvlResult result =
        KVParseReplaceProperties2(file, nullptr, nullptr, nullptr, nullptr, list);
    (void)kvlFree(record);
    return Status::fromResult(result);
}

// ---- Records ----

void NewerEngineAdapter::fillCommonRecord(const DevParamSet &set, EngineDevParamBlock &block) {
    block.neutral = set.neutral;
    block.clickPoint = set.clickPoint;
    block.colorTemperature = set.colorTemperature;
    block.wbShiftCross = set.wbShiftCross;
    block.wbShiftTemp = set.wbShiftTemp;
    block.exposure = set.exposure;
    block.levelA = set.levelA;
    block.matrixLevel = set.matrixLevel;
    block.toneLevel = set.toneLevel;
    block.levelB = set.levelB;
    block.colorSpace = set.colorSpace;
    block.internalWord = set.internalWord;
    block.wbMode = set.wbMode;
    block.clickWb = set.clickWb;
}

void NewerEngineAdapter::readCommonStored(DevParamSet &set, ByteView block) {
    set.wbMode = storedWord(block, offsetof(EngineDevParamBlock, wbMode));
    set.clickPoint = storedWord(block, offsetof(EngineDevParamBlock, clickPoint));
    set.colorTemperature = storedWord(block, offsetof(EngineDevParamBlock, colorTemperature));
    set.wbShiftCross = storedWord(block, offsetof(EngineDevParamBlock, wbShiftCross));
    set.wbShiftTemp = storedWord(block, offsetof(EngineDevParamBlock, wbShiftTemp));
    set.exposure = storedWord(block, offsetof(EngineDevParamBlock, exposure));
    set.levelA = storedWord(block, offsetof(EngineDevParamBlock, levelA));
    set.matrixLevel = storedWord(block, offsetof(EngineDevParamBlock, matrixLevel));
    set.toneLevel = storedWord(block, offsetof(EngineDevParamBlock, toneLevel));
    set.levelB = storedWord(block, offsetof(EngineDevParamBlock, levelB));
    set.colorSpace = storedWord(block, offsetof(EngineDevParamBlock, colorSpace));
    // The click block starts with its valid word, and the four coefficients follow at offsets 4,
    // 8, 12 and 16 from there. They are read first because the valid flag is decided from them as
    // well as from the stored word.
    const uint32_t click = offsetof(EngineDevParamBlock, clickWb);
    for (uint32_t i = 0; i < 4; ++i)
        set.clickWb.coefficients[i] = storedWord(block, click + 4 + 4 * i);
    // A block stored valid with a zero, negative or wider coefficient holds
    // no gains the engine takes as they stand.
    set.clickWb.valid = storedWord(block, click) != 0 && takesCoefficients(set.clickWb) ? 1 : 0;
    // Runs last, when the mode, the coefficients and the valid flag of the set are settled.
    takeStoredOrigin(set);
}

void NewerEngineAdapter::readCommonCapture(const DevRawObject &raw, DevParamSet &set,
                                           uint32_t adjustTemp) {
    const PropertyTable &props = raw.info.properties;
    set.wbMode = propertyU16(props, kRecWbMode, 0);
    set.levelA = propertyI16(props, kRecLevels, 8);
    set.wbShiftCross = propertyI16(props, kRecShotSettings, 26);
    set.wbShiftTemp = propertyI16(props, kRecShotSettings, 24);
    // The adjustment moves one axis only: 1 adds the word at adjustTemp to the temperature shift,
    // 2 adds the word after it to the cross shift, and other values change nothing. The sum is
    // held to -9 to 9, so a shift of 7 with an adjustment of 5 gives 9, not 12.
    const int32_t adjust = propertyU16(props, kRecShotAdjust, 18);
    if (adjust == 1)
        set.wbShiftTemp =
            std::clamp(set.wbShiftTemp + propertyI16(props, kRecShotAdjust, adjustTemp), -9, 9);
    else if (adjust == 2)
        set.wbShiftCross = std::clamp(
            set.wbShiftCross + propertyI16(props, kRecShotAdjust, adjustTemp + 2), -9, 9);
    // 5200 stands unless the shot was taken in colour temperature mode and recorded a value other
    // than zero.
    set.colorTemperature = 5200;
    if (set.wbMode == KVDEV_WB_COLOR_TEMP) {
        const uint16_t kelvin = propertyU16(props, kRecShotSettings, 18);
        if (kelvin != 0) set.colorTemperature = kelvin;
    }
}

Status NewerEngineAdapter::readDefaults(DevRawObject &raw, DevParamSet &set) const {
    raw.thumbnailWidth = 160;
    raw.thumbnailHeight = 120;
    readCapture(raw, set);
    // Set after readCapture so that these values win over whatever it read. No point has to be
    // kNoPoint and not 0, since develop takes any other value as a click.
    set.clickPoint = kNoPoint;
    set.clickWb = ClickWbBlock{};
    set.exposure = 0;
    set.neutral = 0;
    return {};
}

Status NewerEngineAdapter::readReflected(DevRawObject &raw, DevParamSet &set) const {
    set = DevParamSet{};
    raw.thumbnailWidth = 160;
    raw.thumbnailHeight = 120;
    const ByteView stored = propertyPayload(raw.info.properties, kRecDevelopParams);
    // Without a stored develop record the reflected set is the same as the defaults.
    if (stored.empty()) return readDefaults(raw, set);
    readCommonStored(set, stored);
    readStored(raw, set, stored);
    // Cleared after readStored, so neither word can carry over from the stored record.
    set.internalWord = 0;
    set.neutral = 0;
    return {};
}

// Writes to the same records and offsets that readCommonCapture reads, so a later capture read
// finds the developed values. The mode code goes to two records, and the temperature only in the
// mode in which it is read back.
void writeCommonProps(const DevParamSet &set, const PropertyWriter &write, bool withCameraPresets) {
    const int32_t code = wbCode(set.wbMode, withCameraPresets);
    write(kRecShotSettings, 16, code);
    if (set.wbMode == KVDEV_WB_COLOR_TEMP) write(kRecShotSettings, 18, set.colorTemperature);
    write(kRecShotSettings, 24, set.wbShiftTemp);
    write(kRecShotSettings, 26, set.wbShiftCross);
    write(kRecShotSettings, 22, set.exposure);
    write(kRecWbMode, 0, code);
    // The shifts written above already include the shot's adjustment. If it were left in place,
    // readCommonCapture would add it a second time.
    write.clear(kRecShotAdjust, 18, 10);
    write(kRecLevels, 10, set.matrixLevel);
    write(kRecLevels, 8, set.levelA);
    write(kRecToneLevel, 0, set.toneLevel);
    write(kRecColorSpaceUsed, 0, set.colorSpace);
}

// ---- Items ----

const int32_t *NewerEngineAdapter::valueListOf(int32_t item) const {
    return valueListIn(valueLists(), item);
}

const ItemRange *NewerEngineAdapter::rangeOf(int32_t item) const { return rangeIn(ranges(), item); }

// An item missing from the raw's list answers 0 without further questions; for a listed one
// itemAnswer has the last word.
int32_t NewerEngineAdapter::itemSupport(const DevRawObject &raw, int32_t item) const {
    const int32_t *list = items(raw);
    int32_t listed = 0;
    for (const int32_t *entry = list; *entry != KVDEV_ITEM_LIST_END; ++entry)
        if (*entry == item) listed = KVDEV_SUPPORTED;
    return listed == 0 ? 0 : itemAnswer(raw, item, listed);
}

int32_t NewerEngineAdapter::itemHead(DevRawObject &raw) const {
    raw.itemPosition = 0;
    return items(raw)[0];
}

int32_t NewerEngineAdapter::itemNext(DevRawObject &raw) const {
    const int32_t *list = items(raw);
    int32_t at = raw.itemPosition;
    // The position is left on the end mark once a walk is over, so further calls keep answering
    // the end instead of running past the list.
    if (at < 0 || list[at] == KVDEV_ITEM_LIST_END) return KVDEV_ITEM_LIST_END;
    do {
        ++at;
    } while (list[at] != KVDEV_ITEM_LIST_END && skipsItem(raw, list[at]));
    raw.itemPosition = at;
    return list[at];
}

bool NewerEngineAdapter::valueHeadOf(DevRawObject &raw, int32_t item, ValueWord *value) const {
    switch (item) {
    case KVDEV_WB_MODE: *value = KVDEV_WB_AS_SHOT; return true;
    case KVDEV_COLOR_SPACE: *value = 1; return true;
    case KVDEV_CLICK_WB_POINT: *value = raw.reflected.clickPoint; return true;
    default: return false;
    }
}

bool NewerEngineAdapter::skipsValue(const DevRawObject &raw, int32_t item, int32_t value,
                                    bool walking) const {
    // The camera's own presets are offered only as the mode it shot with.
    if (item == KVDEV_WB_MODE && (value == 6 || (value >= 10 && value <= 12))) {
        // In a walk over a plural object these presets are left out altogether. A direct question
        // from valueSupport passes walking as false and is still judged by the shot's mode: a shot
        // taken in mode 10 supports 10 but not 6, 11 or 12.
        if (walking && raw.plural) return true;
        return propertyU16(raw.info.properties, kRecWbMode, 0) != value;
    }
    return false;
}

Status NewerEngineAdapter::valueHead(DevRawObject &raw, int32_t item, ValueWord *value) const {
    if (!valueHeadOf(raw, item, value)) return Error::InvalidParameter;
    return {};
}

Status NewerEngineAdapter::valueNext(DevRawObject &raw, int32_t item, ValueWord *value) const {
    const int32_t *list = valueListOf(item);
    if (list == nullptr) return Error::InvalidParameter;
    int32_t at = std::max(raw.valuePosition, 0);
    // The position may have been left by a walk over a longer list, so the entries up to it are
    // checked for the end mark first. With position 4 and a list of three values, the loop stops
    // at index 3 instead of reading beyond it.
    for (int32_t i = 0; i <= at; ++i)
        if (list[i] == KVDEV_VALUE_LIST_END) {
            *value = KVDEV_VALUE_LIST_END;
            return {};
        }
    int32_t next = at + 1;
    while (list[next] != KVDEV_VALUE_LIST_END && skipsValue(raw, item, list[next], true)) ++next;
    // The position is not moved at the end, so asking again gives the end again.
    if (list[next] == KVDEV_VALUE_LIST_END) {
        *value = KVDEV_VALUE_LIST_END;
        return {};
    }
    raw.valuePosition = next;
    *value = list[next];
    return {};
}

Status NewerEngineAdapter::valueSupport(DevRawObject &raw, int32_t item, ValueWord value,
                                        int32_t *answer) const {
    *answer = 0;
    if (item == KVDEV_WB_COEFS) {
        *answer = hasWbCoefficients(raw) ? KVDEV_SUPPORTED : 0;
        return {};
    }
    if (classOf(item) == ValueClass::Curve) {
        *answer = item == KVDEV_TONE_CURVES ? KVDEV_SUPPORTED : 0;
        return {};
    }
    const int32_t word = static_cast<int32_t>(value);
    const int32_t *list = valueListOf(item);
    // A value that changes when narrowed to 32 bits is refused first; otherwise its low half could
    // match a list entry by chance.
    if (word != value || !listContains(list, word) || skipsValue(raw, item, word, false)) return {};
    *answer = listedValueAnswer(raw, item, word);
    return {};
}

Status NewerEngineAdapter::minimum(DevRawObject &raw, int32_t item, int32_t *value) const {
    // The override is not told which bound is wanted, so minimum, maximum and, unless defaultOf
    // answers, the default all take their value from the same call. An overridden item is in
    // effect fixed to one value.
    if (rangeOverride(raw, item, value)) return {};
    const ItemRange *range = rangeOf(item);
    if (range == nullptr) return Error::InvalidParameter;
    *value = range->minimum;
    return {};
}

Status NewerEngineAdapter::maximum(DevRawObject &raw, int32_t item, int32_t *value) const {
    if (rangeOverride(raw, item, value)) return {};
    const ItemRange *range = rangeOf(item);
    if (range == nullptr) return Error::InvalidParameter;
    *value = range->maximum;
    return {};
}

bool NewerEngineAdapter::defaultOf(const DevRawObject &, int32_t, void *) const { return false; }

Status NewerEngineAdapter::defaultValue(DevRawObject &raw, int32_t item, void *out) const {
    if (defaultOf(raw, item, out)) return {};
    int32_t value = 0;
    if (rangeOverride(raw, item, &value)) {
        std::memcpy(out, &value, sizeof value);
        return {};
    }
    const ItemRange *range = rangeOf(item);
    if (range == nullptr) return Error::InvalidParameter;
    std::memcpy(out, &range->defaultValue, sizeof range->defaultValue);
    return {};
}

bool NewerEngineAdapter::specialValue(const DevRawObject &, const DevParamSet &, int32_t, bool,
                                      void *, Status *) const {
    return false;
}

Status NewerEngineAdapter::getValue(DevRawObject &raw, const DevParamSet &set, int32_t item,
                                    void *out) const {
    Status status;
    if (specialValue(raw, set, item, false, out, &status)) return status;
    if (item == KVDEV_WB_COEFS) {
        // Coefficients are not a field of the set but are computed for it, so they are handled
        // before the field lookup below.
        if (!hasWbCoefficients(raw)) return Error::NotSupported;
        ClickWbBlock wb{};
        if (Status s = computedCoefficients(*this, raw, set, DEIMG_MODE_WB_COEFS, &wb); !s.ok())
            return s;
        // 512 bytes: the four coefficients' low 16 bits, big-endian, at the start.
        auto *bytes = static_cast<uint8_t *>(out);
        // The caller's buffer must hold 512 bytes. The coefficients fill the first eight, so 1024
        // is written as 04 00, and the rest is zero.
        std::memset(bytes, 0, 512);
        for (int i = 0; i < 4; ++i)
            kvlPutU16BE(bytes + 2 * i, static_cast<uint16_t>(wb.coefficients[i]));
        return {};
    }
    if (itemSupport(raw, item) == 0 || fieldOffsetOf(item) == 0) return Error::NotSupported;
    const int32_t value = itemValue(set, item);
    std::memcpy(out, &value, sizeof value);
    return {};
}

Status NewerEngineAdapter::getAtCapture(DevRawObject &raw, int32_t item, void *out) const {
    // Refused here because getValue would otherwise compute coefficients for the capture set.
    if (item == KVDEV_WB_COEFS) return Error::NotSupported;
    Status status;
    if (specialValue(raw, raw.atCapture, item, true, out, &status)) return status;
    return getValue(raw, raw.atCapture, item, out);
}

Status NewerEngineAdapter::setValue(DevRawObject &raw, int32_t item, ValueWord value) const {
    DevParamSet &edit = raw.edit;
    Status status;
    if (setOwnValue(raw, edit, item, value, &status)) return status;
    const int32_t word = static_cast<int32_t>(value);
    switch (item) {
    case KVDEV_WB_SHIFT_CROSS:
    case KVDEV_WB_SHIFT_TEMP:
    case KVDEV_EXPOSURE:
    case KVDEV_LEVEL_A:
    case KVDEV_LEVEL_B:
    case KVDEV_NEUTRAL:
    case KVDEV_COLOR_SPACE: (void)storeItemValue(edit, item, word); return {};
    case KVDEV_WB_MODE:
    case KVDEV_COLOR_TEMP:
    case KVDEV_CLICK_WB_POINT: return setWhiteBalanceItem(*this, raw, item, word);
    case KVDEV_WB_COEFS: {
        // Without coefficient support the call succeeds and leaves the edit set alone. Otherwise
        // value is the address of at least eight bytes, and the cast to int16_t keeps the sign: FF
        // FE becomes -2.
        if (!hasWbCoefficients(raw)) return {};
        // Four big-endian signed 16-bit coefficients, read from the caller's
        // buffer without changing it.
        const auto *bytes = reinterpret_cast<const uint8_t *>(value);
        ClickWbBlock given{};
        for (int i = 0; i < 4; ++i)
            given.coefficients[i] = static_cast<int16_t>(kvlGetU16BE(bytes + 2 * i));
        return setGivenCoefficients(edit, given);
    }
    default: return Error::NotSupported;
    }
}

// The item argument is ignored: the answer covers whatever compareSets compares for this raw.
bool NewerEngineAdapter::compare(const DevRawObject &raw, const DevParamSet &a,
                                 const DevParamSet &b, int32_t) const {
    return compareSets(raw, a, b);
}

} // namespace kv::develop
