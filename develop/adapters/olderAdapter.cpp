/*
 * Answers item queries, builds parameter sets and runs develops for the older engines by walking
 * the tables of an OlderEngine. Nothing is kept in the adapter: walk positions and sets live in
 * the raw object, and its subtype picks the table. readDefaults builds a set from the camera's
 * property records, setValue changes the edit set, and develop packs a set into a binary record,
 * calls the engine through the table's function pointer and reads the white-balance gains back
 * from that record. updateProps writes the reflected set into a converted file's records. The
 * loops stop only at an end entry, so each table needs its own.
 */
#include "adapters/olderAdapter.h"

#include "streams/embeddedDevelop.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <cstring>

namespace kv::develop {

namespace {

// The list-end marker doubles as the click point of a set that has none.
constexpr int32_t kNoPoint = KVDEV_VALUE_LIST_END;
constexpr uint32_t kCurvePointBytes = sizeof(DevParamSet::curvePoints);
// Used when the engine's range table has no row for the colour temperature.
constexpr int32_t kDefaultColorTemperature = 5200;
constexpr uint32_t kThumbnailWidth = 160, kThumbnailHeight = 120;

// Copies bytes because the caller's buffer is untyped and need not be aligned for an int32_t.
void putWord(void *out, int32_t value) { std::memcpy(out, &value, sizeof value); }

// These must stay the modes that olderSizeMode maps to the thumbnail size, or develop would serve
// the embedded image for a mode the engine develops at another size.
bool isThumbnail(int32_t mode) { return mode == 1 || mode == 3; }

} // namespace

// A mode without a size, such as 4 or 5, leaves *sizeMode untouched, and develop answers
// InvalidParameter for it.
bool olderSizeMode(int32_t mode, uint32_t *sizeMode) {
    switch (mode) {
    case 0: *sizeMode = DEIMG_SIZE_FULL; return true;
    case 1:
    case 3: *sizeMode = DEIMG_SIZE_THUMBNAIL; return true;
    case 2:
    case 6: *sizeMode = DEIMG_SIZE_SCALED; return true;
    case 7: *sizeMode = DEIMG_SIZE_WB_ONLY; return true;
    default: return false;
    }
}

// The adjusting rules change the value first, then the width is chosen: Put::U32 stores four
// bytes, every other rule two. TwoAsThree turns 2 into 3 and passes other values through; MinusOne
// stores 5 as 4.
void putRecordValue(OlderRecord &record, uint32_t offset, int32_t value, Put put) {
    switch (put) {
    case Put::TwoAsThree: value = value == 2 ? 3 : value; break;
    case Put::MinusOne: value -= 1; break;
    default: break;
    }
    if (put == Put::U32) {
        // An offset that does not fit is dropped without a write. In the 290-byte record the last
        // one accepted is 286 for a whole word and 288 for 16 bits.
        if (offset <= sizeof record - 4) std::memcpy(record.bytes + offset, &value, 4);
        return;
    }
    // Only the low 16 bits survive: 70000 would be stored as 4464.
    const auto word = static_cast<int16_t>(value);
    if (offset <= sizeof record - 2) std::memcpy(record.bytes + offset, &word, 2);
}

// ---- Calls into the engine ----

Status OlderEngineAdapter::create(DevRawObject &raw) const {
    // Each call looks the table up again from the subtype, so engineSubtype must be set before
    // this and stay unchanged while the engine object lives; otherwise another engine's entries
    // would receive it.
    const OlderEngine &e = engineOf(raw);
    return createEngineObject(raw, e.entries);
}

Status OlderEngineAdapter::unFocus(DevRawObject &raw) const {
    const OlderEngine &e = engineOf(raw);
    return unFocusEngineObject(raw, e.entries);
}

Status OlderEngineAdapter::replaceStream(DevRawObject &raw, kvlStream *file) const {
    const OlderEngine &e = engineOf(raw);
    return replaceEngineStream(raw, e.entries, file);
}

Status OlderEngineAdapter::dispose(DevRawObject &raw) const {
    const OlderEngine &e = engineOf(raw);
    return disposeEngineObject(raw, e.entries);
}

Status OlderEngineAdapter::writeToRaw(DevRawObject &, kvlStream *) const {
    return Error::NotSupported; // only JB1 keeps its parameters in the file
}

// Works on a copy of the record's EngineWbResult, so fields other than the two flags and the gains
// keep what the record held. An engine whose wbResult offset is 0 has no such block and needs an
// override, since this would write over the start of the record.
void OlderEngineAdapter::putStoredGains(const OlderEngine &e, const ClickWbBlock &wb,
                                        OlderRecord &record) const {
    EngineWbResult result{};
    std::memcpy(&result, record.bytes + e.wb.wbResult, sizeof result);
    result.valid = 1;
    result.stored = 1;
    std::memcpy(result.gains, wb.coefficients, sizeof result.gains);
    std::memcpy(record.bytes + e.wb.wbResult, &result, sizeof result);
}

// Reads only the gains, not the flags, so the caller must set wb.valid itself.
void OlderEngineAdapter::takeGains(const OlderEngine &e, const OlderRecord &record,
                                   ClickWbBlock &wb) const {
    std::memcpy(wb.coefficients, record.bytes + e.wb.wbResult + offsetof(EngineWbResult, gains),
                sizeof wb.coefficients);
}

Status OlderEngineAdapter::develop(DevRawObject &raw, DevParamSet &set, int32_t mode,
                                   int32_t outputKind, const DevRegion *region,
                                   kvlStream *output) const {
    const OlderEngine &e = engineOf(raw);
    // A thumbnail at the camera's own settings is the camera's embedded
    // image; 16-bit rows, which it does not hold, come from the engine.
    const auto kind = static_cast<uint8_t>(outputKind & 0xFF);
    // Item 0 compares every field in the engine's comparison table, so one changed setting sends
    // the thumbnail through the engine. Only the low byte of outputKind is tested here, while the
    // engine gets the whole value.
    if (e.embeddedThumbnails && isThumbnail(mode) && kind == DEIMG_OUTPUT_RGB8 &&
        compare(raw, set, raw.atCapture, 0))
        return developFromEmbedded(raw.file, output, kind, kThumbnailWidth, kThumbnailHeight);

    uint32_t sizeMode = 0;
    if (!olderSizeMode(mode, &sizeMode)) return Error::InvalidParameter;

    OlderRecord record;
    // Clears the whole union, so bytes that no later step fills reach the engine as 0.
    std::memset(&record, 0, sizeof record);
    putRecordValue(record, 2, 1, Put::I16); // valid: the record holds the settings
    // Field offset 0 ends the table, so the member at the very start of DevParamSet cannot be
    // carried by a row.
    for (const RecordField *f = e.record; f->field != 0; ++f)
        putRecordValue(record, f->offset, fieldAt(set, f->field), f->put);
    // Runs after the table, so an override can replace a value a row wrote; the white-balance
    // fields written below win over both.
    fillOwnFields(e, set, record);
    const WbLayout &wb = e.wb;
    putRecordValue(record, wb.wbMode, engineWbMode(set), Put::I16);
    // A click point goes only to the click run, and asks the engine to
    // compute the click white balance afresh; one stored outside the click
    // mode is no click.
    const int32_t point = mode == DEIMG_MODE_WB_ONLY ? set.clickPoint : kNoPoint;
    // Without this, gains from an earlier click would still count as valid and the new point would
    // not be sent. The change is made in the caller's set.
    if (point != kNoPoint) set.clickWb.valid = 0;
    if (set.clickWb.valid != 1 && set.wbMode == KVDEV_WB_CLICK) {
        const Put width = wb.clickWidth == 4 ? Put::U32 : Put::I16;
        putRecordValue(record, wb.clickGiven, 1, Put::I16);
        // The point packs x in the high half and y in the low half: 0x00640032 gives x 100 and y
        // 50. The unsigned cast keeps a set top bit from being spread by the shift.
        putRecordValue(record, wb.clickX, static_cast<int32_t>(uint32_t(point) >> 16), width);
        putRecordValue(record, wb.clickY, point & 0xFFFF, width);
    }
    // The engine's own report goes without its gains: the engine computes
    // that white balance again.
    const bool sentValid = set.clickWb.valid == 1 && sendsCoefficients(set);
    if (sentValid) putStoredGains(e, set.clickWb, record);
    // Read back from the record, not copied from the set, so that the comparison after the call is
    // against the gains in the form the engine received them.
    ClickWbBlock sent{};
    takeGains(e, record, sent);
    sent.valid = sentValid ? 1 : 0;

    OlderCall call{raw.engineObject, nullptr, sizeMode,         static_cast<uint32_t>(outputKind),
                   &record,          output,  EngineRegionOld{}};
    if (region != nullptr) {
        call.region.left = region->left;
        call.region.right = region->right;
        call.region.top = region->top;
        call.region.bottom = region->bottom;
        call.region.scale = static_cast<int16_t>(region->scale);
    } else {
        // Without a region the whole image is developed. The edges are inclusive, so a width of
        // 3000 gives right 2999; left and top stay 0 from the initializer.
        call.region.right = static_cast<int32_t>(raw.info.imageWidth()) - 1;
        call.region.bottom = static_cast<int32_t>(raw.info.imageHeight()) - 1;
        call.region.scale = 4096;
    }

    // An error here returns before the engine is bound. Once a stream exists, every later path
    // must reach the disposal at the end, so do not return early below.
    if (Status s = thumbnailStream(raw, mode, &call.thumbnail); !s.ok()) return s;
    void *entry = nullptr;
    Status status = bindEntry(raw, e.entries.module, e.entries.develop, &entry);
    if (status.ok()) {
        // Without an engine object the call is skipped and the status stays ok; the gains read
        // back are then the ones the record was filled with.
        if (raw.engineObject != nullptr) status = Status::fromEngine(e.call(entry, call));
        // The set takes the gains the develop left (a caller undoes a
        // develop that failed).
        ClickWbBlock returned{};
        takeGains(e, record, returned);
        // usedSentGains is asked only if gains were really sent; otherwise two blocks of zeros
        // could pass for a match.
        takeDevelopedWhiteBalance(set, sent, sentValid && usedSentGains(sent, returned), returned);
    }
    if (call.thumbnail != nullptr) kvlDisposeMemStream(call.thumbnail, 1);
    return status;
}

// ---- Sets at creation ----

void OlderEngineAdapter::readCapture(const DevRawObject &raw, DevParamSet &set) const {
    const OlderEngine &e = engineOf(raw);
    const PropertyTable &props = raw.info.properties;
    // Must run first: the colour space and colour temperature rules below read the preset and WB
    // mode that these rows store.
    for (const CaptureSource *c = e.capture; c->field != 0; ++c)
        storeField(set, c->field,
                   c->isSigned ? propertyI16(props, c->record, c->offset)
                               : propertyU16(props, c->record, c->offset));
    switch (e.colorSpace) {
    case ColorSpaceSource::One: set.colorSpace = 1; break;
    case ColorSpaceSource::PresetFour: set.colorSpace = set.preset == 4 ? 2 : 1; break;
    case ColorSpaceSource::Record133:
        // A file without the record gets colour space 1 instead of whatever a read of a missing
        // record would give.
        set.colorSpace = propertyPayload(props, kRecColorSpaceUsed).empty()
                             ? 1
                             : propertyU16(props, kRecColorSpaceUsed, 0);
        break;
    }
    if (e.colorTemperature == ColorTempSource::None) return;
    const ItemRange *range = rangeIn(e.ranges, KVDEV_COLOR_TEMP);
    // The default is stored whatever the WB mode; a camera value replaces it only in the colour
    // temperature mode.
    set.colorTemperature = range != nullptr ? range->defaultValue : kDefaultColorTemperature;
    if (set.wbMode != KVDEV_WB_COLOR_TEMP) return;
    if (e.colorTemperature == ColorTempSource::ShotSettingsInMode9) {
        const uint16_t kelvin = propertyU16(props, kRecShotSettings, 18);
        // A recorded 0 counts as no temperature and keeps the default.
        if (kelvin != 0) set.colorTemperature = kelvin;
    } else if (!propertyPayload(props, kRecColorTemperature).empty()) {
        set.colorTemperature = propertyU16(props, kRecColorTemperature, 0);
    }
}

Status OlderEngineAdapter::readDefaults(DevRawObject &raw, DevParamSet &set) const {
    const OlderEngine &e = engineOf(raw);
    // Starts from a fresh set so that nothing of an earlier file remains in fields the capture
    // table does not name.
    set = DevParamSet{};
    raw.thumbnailWidth = e.thumbnailWidth;
    raw.thumbnailHeight = e.thumbnailHeight;
    readCapture(raw, set);
    set.clickPoint = kNoPoint;
    if (e.imageWidth != 0) {
        // The engine develops an image of its own size, whatever the file says.
        raw.info.image.width = raw.info.image.width2 = e.imageWidth;
        raw.info.image.height = raw.info.image.height2 = e.imageHeight;
    }
    // Comes last, so settings read from the engine can override those taken from the property
    // records.
    return readCameraSettings(raw, set);
}

Status OlderEngineAdapter::readReflected(DevRawObject &raw, DevParamSet &set) const {
    // Copies the at-capture set, which must therefore be filled before this is called.
    set = raw.atCapture;
    return {};
}

// ---- Items ----

bool OlderEngineAdapter::listed(const int32_t *list, int32_t item) {
    for (const int32_t *entry = list; *entry != 0; ++entry)
        if (*entry == item) return true;
    return false;
}

int32_t OlderEngineAdapter::itemSupport(const DevRawObject &raw, int32_t item) const {
    const OlderEngine &e = engineOf(raw);
    return item != KVDEV_ITEM_LIST_END && listed(e.items, item) ? KVDEV_SUPPORTED : 0;
}

int32_t OlderEngineAdapter::itemHead(DevRawObject &raw) const {
    const OlderEngine &e = engineOf(raw);
    // Restarts the walk; the position lives in the raw object, so two item walks over one object
    // disturb each other.
    raw.itemPosition = 0;
    return e.items[0];
}

int32_t OlderEngineAdapter::itemNext(DevRawObject &raw) const {
    const OlderEngine &e = engineOf(raw);
    const int32_t at = raw.itemPosition;
    // Once the position rests on the end marker, further calls keep answering the marker and do
    // not step beyond the list.
    if (at < 0 || e.items[at] == KVDEV_ITEM_LIST_END) return KVDEV_ITEM_LIST_END;
    raw.itemPosition = at + 1;
    return e.items[at + 1];
}

bool OlderEngineAdapter::skipsValue(const DevRawObject &raw, int32_t item, int32_t value) const {
    // The camera's own presets are offered only as the mode it shot with,
    // and never to a parameter-only object.
    if (item != KVDEV_WB_MODE || (value != 6 && (value < 10 || value > 12))) return false;
    // With a recorded mode of 11, value 11 is offered and 6, 10 and 12 are passed over; a plural
    // object passes over all four.
    return raw.plural != 0 || propertyU16(raw.info.properties, kRecWbMode, 0) != value;
}

// The value pointer serves two sizes: one ValueWord for a point or list value, but
// kCurvePointBytes for the curve item, so the caller's buffer must be that large.
Status OlderEngineAdapter::valueHead(DevRawObject &raw, int32_t item, ValueWord *value) const {
    const OlderEngine &e = engineOf(raw);
    if (item == KVDEV_CLICK_WB_POINT) {
        *value = raw.reflected.clickPoint;
        return {};
    }
    // curveItem is 0 for an engine without curves; the test for item 0 keeps that from matching.
    if (item != 0 && item == e.curveItem) {
        // The edit set's curves, into the caller's buffer.
        std::memcpy(value, raw.edit.curvePoints, kCurvePointBytes);
        return {};
    }
    const int32_t *list = valueListIn(e.values, item);
    if (list == nullptr) return e.unknownItem;
    *value = list[0];
    return {};
}

// Steps from raw.valuePosition, which valueHead does not set. For a WB list of 5, 10, 11, 12 and a
// recorded mode of 11, a call at position 0 passes over 10, returns 11 and leaves the position at
// 2.
Status OlderEngineAdapter::valueNext(DevRawObject &raw, int32_t item, ValueWord *value) const {
    const OlderEngine &e = engineOf(raw);
    const int32_t *list = valueListIn(e.values, item);
    if (list == nullptr) return Error::InvalidParameter;
    const int32_t at = std::max(raw.valuePosition, 0);
    // The position may come from a walk over a longer list, so the entries up to it are checked
    // for the end marker before anything behind them is read.
    for (int32_t i = 0; i <= at; ++i)
        if (list[i] == KVDEV_VALUE_LIST_END) {
            *value = KVDEV_VALUE_LIST_END;
            return {};
        }
    int32_t next = at + 1;
    while (list[next] != KVDEV_VALUE_LIST_END && skipsValue(raw, item, list[next])) ++next;
    // The position stays on the last value given when the list ends, so repeated calls keep
    // returning the end marker.
    if (list[next] != KVDEV_VALUE_LIST_END) raw.valuePosition = next;
    *value = list[next];
    return {};
}

// The result goes through *answer: an unsupported value is an ok status with answer 0, and only
// coefficients on an engine without them give an error.
Status OlderEngineAdapter::valueSupport(DevRawObject &raw, int32_t item, ValueWord value,
                                        int32_t *answer) const {
    const OlderEngine &e = engineOf(raw);
    *answer = 0;
    if (item == KVDEV_WB_COEFS) {
        if (!e.hasWbCoefficients) return Error::Unimplemented;
        *answer = KVDEV_SUPPORTED;
        return {};
    }
    if (classOf(item) == ValueClass::Curve) {
        *answer = item == e.curveItem ? KVDEV_SUPPORTED : 0;
        return {};
    }
    const auto word = static_cast<int32_t>(value);
    // A value that changes when narrowed to 32 bits is refused; otherwise its low half alone could
    // match a list entry.
    if (word == value && listContains(valueListIn(e.values, item), word) &&
        !skipsValue(raw, item, word))
        *answer = KVDEV_SUPPORTED;
    return {};
}

Status OlderEngineAdapter::bound(const DevRawObject &raw, int32_t item, bool upper,
                                 int32_t *value) const {
    const OlderEngine &e = engineOf(raw);
    // Tested before the table, so a refused item answers NotSupported even if it has a range.
    if (item == e.refusedItem) return Error::NotSupported;
    const ItemRange *range = rangeIn(e.ranges, item);
    if (range == nullptr) return Error::InvalidParameter;
    *value = upper ? range->maximum : range->minimum;
    return {};
}

Status OlderEngineAdapter::minimum(DevRawObject &raw, int32_t item, int32_t *value) const {
    return bound(raw, item, false, value);
}

Status OlderEngineAdapter::maximum(DevRawObject &raw, int32_t item, int32_t *value) const {
    return bound(raw, item, true, value);
}

Status OlderEngineAdapter::defaultValue(DevRawObject &raw, int32_t item, void *out) const {
    const OlderEngine &e = engineOf(raw);
    if (item == e.refusedItem) return Error::NotSupported;
    if (const ItemRange *range = rangeIn(e.ranges, item)) {
        putWord(out, range->defaultValue);
        return {};
    }
    // Which error an item without a range gives differs by engine, so it comes from the table.
    return e.unknownDefault;
}

Status OlderEngineAdapter::getValue(DevRawObject &raw, const DevParamSet &set, int32_t item,
                                    void *out) const {
    const OlderEngine &e = engineOf(raw);
    Status status;
    // The engine's own items go first, so an override can answer an item that the generic rules
    // below would refuse or treat differently.
    if (ownValue(raw, set, item, out, &status)) return status;
    if (item != 0 && item == e.curveItem) {
        std::memcpy(out, set.curvePoints, kCurvePointBytes);
        return {};
    }
    if (item == e.refusedItem) return Error::NotSupported;
    if (!listed(e.gettable, item)) return e.unknownItem;
    putWord(out, itemValue(set, item));
    return {};
}

Status OlderEngineAdapter::getAtCapture(DevRawObject &raw, int32_t item, void *out) const {
    const OlderEngine &e = engineOf(raw);
    const DevParamSet &set = raw.atCapture;
    // Coefficients are refused here for every engine, even one that answers them in valueSupport;
    // the click point depends on the table's flag.
    if (item == KVDEV_WB_COEFS || item == e.refusedItem ||
        (item == KVDEV_CLICK_WB_POINT && !e.clickPointAtCapture))
        return Error::NotSupported;
    if (item != 0 && item == e.curveItem) {
        if (out == nullptr) return Error::InvalidPointer;
        std::memcpy(out, set.curvePoints, kCurvePointBytes);
        return {};
    }
    if (!listed(e.gettable, item)) return Error::NotSupported;
    putWord(out, itemValue(set, item));
    return {};
}

Status OlderEngineAdapter::setValue(DevRawObject &raw, int32_t item, ValueWord value) const {
    const OlderEngine &e = engineOf(raw);
    DevParamSet &edit = raw.edit;
    // A true result ends the call with the status the override left, so an override must return
    // false for items it does not handle.
    if (Status own; setOwnValue(edit, item, value, &own)) return own;
    if (item != 0 && item == e.curveItem) {
        // For the curve item the value is a pointer, not a number: it must point to at least
        // kCurvePointBytes readable bytes.
        std::memcpy(edit.curvePoints, reinterpret_cast<const void *>(value), kCurvePointBytes);
        return {};
    }
    if (!listed(e.settable, item)) return Error::NotSupported;
    const auto word = static_cast<int32_t>(value);
    switch (item) {
    case KVDEV_WB_MODE:
    case KVDEV_COLOR_TEMP:
    // These three items go through the shared white-balance routine and not the plain field store
    // used for the others.
    case KVDEV_CLICK_WB_POINT: return setWhiteBalanceItem(*this, raw, item, word);
    default: (void)storeItemValue(edit, item, word); return {};
    }
}

bool OlderEngineAdapter::compare(const DevRawObject &raw, const DevParamSet &a,
                                 const DevParamSet &b, int32_t item) const {
    const OlderEngine &e = engineOf(raw);
    // Turns the item into the offset of its field, with 0 meaning no filter. An item whose field
    // is missing from the comparison table matches no row, so the sets count as equal for it.
    const uint32_t only = item == 0             ? 0
                          : item == e.curveItem ? KV_SET_FIELD(curvePoints)
                                                : fieldOffsetOf(item);
    for (const uint32_t *field = e.compared; *field != 0; ++field) {
        if (only != 0 && *field != only) continue;
        bool same;
        // The WB mode row stands for the white balance as a whole, so it is not decided by
        // comparing the two mode numbers.
        if (*field == KV_SET_FIELD(wbMode))
            same = sameWhiteBalance(a, b);
        else if (*field == KV_SET_FIELD(curvePoints))
            same = std::memcmp(a.curvePoints, b.curvePoints, kCurvePointBytes) == 0;
        else
            same = fieldAt(a, *field) == fieldAt(b, *field);
        if (!same) return false;
    }
    return true;
}

Status OlderEngineAdapter::updateProps(const DevRawObject &raw,
                                       kvlPropertyRecord *const *records) const {
    const OlderEngine &e = engineOf(raw);
    const DevParamSet &set = raw.reflected;
    const PropertyWriter write(records);
    for (const PropertyField *p = e.props; p->record != 0; ++p) {
        // The field's own value is the starting point; the cases below replace it, keep it, or
        // skip the row.
        int32_t value = fieldAt(set, p->field);
        switch (p->put) {
        case Put::WbCode: value = wbCode(set.wbMode, e.cameraPresetsAreWbCode); break;
        case Put::WhenColorTemp:
            // This continue belongs to the for loop: the row is skipped and the record keeps what
            // it held.
            if (set.wbMode != KVDEV_WB_COLOR_TEMP) continue;
            break;
        case Put::CappedLevelB:
            // With a highest level of 4, a 4 is written as it is and a 5 becomes 0x7FFF.
            if (value > e.highestLevelB) value = 0x7FFF;
            break;
        case Put::CurveMark:
            // Curves of the host's own, or neutral processing, are marked.
            if (std::memcmp(set.curvePoints, raw.atCapture.curvePoints, kCurvePointBytes) == 0 &&
                set.neutral == 0)
                continue;
            // The mark replaces the value read from p->field, so that field has no effect on a
            // CurveMark row.
            value = 0x80;
            break;
        default: break;
        }
        write(p->record, p->offset, value);
    }
    return {};
}

} // namespace kv::develop
