// Parameter items and values: the generic half of every query, before the
// adapter of the raw object's engine answers the engine-specific half.
#include "adapters/adapters.h"
#include "api/paramValues.h"
#include "base/exportGuard.h"
#include "base/whiteBalance.h"

#include <cstring>

namespace kv::develop {

namespace {

// Handed out in place of a value once a list is exhausted. setParamValue refuses this same number
// for enumerated items, so a host cannot store the marker it was given.
constexpr int32_t kNoValue = KVDEV_VALUE_LIST_END;

// An engine type without an adapter becomes NotSupported here, so callers may use the pointer
// without a null check once the status is ok.
Status adapterOf(const DevRawObject &raw, const EngineAdapter **adapter) {
    *adapter = adapterFor(raw.engineType);
    return *adapter != nullptr ? Status() : Status(Error::NotSupported);
}

// The caller's buffer arrives untyped, so the word is copied bytewise without assuming alignment.
// Exactly four bytes are written, which is why rangeOf can pass plain int32_t variables.
void putWord(void *out, int32_t value) { std::memcpy(out, &value, sizeof value); }

// A value of a ranged or switch item must be a 32-bit integer.
bool fitsWord(ValueWord value) { return value == static_cast<int32_t>(value); }

// The fixed defaults every engine shares.
bool fixedDefault(int32_t item, int32_t *value) {
    switch (item) {
    case KVDEV_WB_MODE:
    case KVDEV_STYLE_MODE:
    case KVDEV_EXPOSURE:
    case KVDEV_NEUTRAL:
    case KVDEV_CLICK_WB_POINT: *value = 0; return true;
    case KVDEV_COLOR_SPACE: *value = 1; return true;
    default: return false;
    }
}

} // namespace

// The selector mixes two kinds of question: the value held in one of three sets (at capture, edit,
// reflected), or a property of the item itself (minimum, maximum, default). Bounds and shared
// defaults are written as one 32-bit word; for the rest the adapter fills the buffer. The pointer
// must not be null, which the export checks beforehand.
Status getParamValue(DevRawObject &raw, uint32_t which, int32_t item, void *value) {
    const EngineAdapter *adapter;
    if (Status s = adapterOf(raw, &adapter); !s.ok()) return s;
    const ValueClass kind = classOf(item);
    const bool ranged = kind == ValueClass::Ranged || kind == ValueClass::Stepped;
    switch (which) {
    case KVDEV_SET_AT_CAPTURE: return adapter->getAtCapture(raw, item, value);
    case KVDEV_SET_EDIT: return adapter->getValue(raw, raw.edit, item, value);
    case KVDEV_SET_REFLECTED: return adapter->getValue(raw, raw.reflected, item, value);
    case KVDEV_VALUE_MINIMUM:
    case KVDEV_VALUE_MAXIMUM: {
        // A switch has the bounds 0 and 1 on every engine, so the adapter is not asked.
        if (kind == ValueClass::Switch) {
            putWord(value, which == KVDEV_VALUE_MINIMUM ? 0 : 1);
            return {};
        }
        // An item without bounds is an error, yet the output still receives 0.
        if (!ranged) {
            putWord(value, 0);
            return Error::InvalidParameter;
        }
        int32_t bound = 0;
        const Status s = which == KVDEV_VALUE_MINIMUM ? adapter->minimum(raw, item, &bound)
                                                      : adapter->maximum(raw, item, &bound);
        // When the adapter fails, the caller's word stays untouched, unlike the case of an item
        // without bounds.
        if (s.ok()) putWord(value, bound);
        return s;
    }
    case KVDEV_VALUE_DEFAULT: {
        int32_t fixed;
        // The shared defaults come first, so an adapter's own default for one of those items is
        // not reached from here.
        if (fixedDefault(item, &fixed)) {
            putWord(value, fixed);
            return {};
        }
        return adapter->defaultValue(raw, item, value);
    }
    default: return Error::InvalidParameter;
    }
}

namespace {

// Only meaningful for ranged and stepped items: a switch gives 0 and 1, and other classes end in
// InvalidParameter at the minimum.
Status rangeOf(DevRawObject &raw, int32_t item, int32_t *minimum, int32_t *maximum) {
    if (Status s = getParamValue(raw, KVDEV_VALUE_MINIMUM, item, minimum); !s.ok()) return s;
    return getParamValue(raw, KVDEV_VALUE_MAXIMUM, item, maximum);
}

// The status says whether the question could be answered, and the answer word says yes or no. A
// value out of range is therefore an ok status with the answer 0, and callers must look at both.
Status valueSupport(DevRawObject &raw, int32_t item, ValueWord value, int32_t *answer) {
    *answer = 0;
    const EngineAdapter *adapter;
    if (Status s = adapterOf(raw, &adapter); !s.ok()) return s;
    switch (classOf(item)) {
    case ValueClass::Ranged:
    case ValueClass::Stepped: {
        // A step of 0 would never reach a value on the grid.
        const int64_t step = stepOf(item);
        // The class is tested first because a ranged item has no use for a step. This return also
        // keeps the remainder below from dividing by zero.
        if (classOf(item) == ValueClass::Stepped && step == 0) return Error::InvalidParameter;
        int32_t minimum = 0, maximum = 0;
        if (Status s = rangeOf(raw, item, &minimum, &maximum); !s.ok()) return s;
        // The width is tested before the bounds, so a value wider than 32 bits is turned down and
        // not cut to one that might fit.
        if (!fitsWord(value) || value < minimum || value > maximum) return {};
        // The grid starts at the minimum, not at zero. With a minimum of -5 and a step of 2, -3 is
        // accepted (2 % 2 is 0) and -4 is not (1 % 2 is 1).
        if (classOf(item) == ValueClass::Stepped && (value - minimum) % step != 0) return {};
        *answer = KVDEV_SUPPORTED;
        return {};
    }
    case ValueClass::Switch: *answer = (value == 0 || value == 1) ? KVDEV_SUPPORTED : 0; return {};
    case ValueClass::Structured:
        if (item != KVDEV_WB_COEFS) {
            // A point inside the image: x in the high half, y in the low half.
            const uint32_t point = static_cast<uint32_t>(value);
            // For x 100 and y 50 the value is 0x00640032. Both comparisons are strict, so an x
            // equal to the width is already outside. The unsigned copy keeps the shift from
            // spreading a sign bit into x.
            const bool inside = fitsWord(value) && (point >> 16) < raw.info.imageWidth() &&
                                (point & 0xFFFF) < raw.info.imageHeight();
            *answer = inside ? KVDEV_SUPPORTED : 0;
            return {};
        }
        return adapter->valueSupport(raw, item, value, answer);
    default: return adapter->valueSupport(raw, item, value, answer);
    }
}

} // namespace

// Nothing reaches the adapter's setValue until the value has passed the same test that hosts can
// query. A failing status is passed on as it is, while a plain "not supported" answer becomes
// InvalidParameter.
Status setParamValue(DevRawObject &raw, int32_t item, intptr_t value) {
    int32_t answer = 0;
    if (Status s = valueSupport(raw, item, value, &answer); !s.ok()) return s;
    // The end marker counts as a listed value but is never a value to store.
    if (answer != KVDEV_SUPPORTED || (classOf(item) == ValueClass::Enumerated && value == kNoValue))
        return Error::InvalidParameter;
    const ValueClass kind = classOf(item);
    // For curves and coefficients the value carries the address of a block, as the file readers
    // pass it, so 0 is a null pointer and not a number.
    if ((kind == ValueClass::Curve || item == KVDEV_WB_COEFS) && value == 0)
        return Error::InvalidPointer;
    const EngineAdapter *adapter;
    if (Status s = adapterOf(raw, &adapter); !s.ok()) return s;
    return adapter->setValue(raw, item, value);
}

} // namespace kv::develop

using namespace kv::develop;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopIsSupportParamItem(DevRawObject *raw, int32_t item,
                                                             int32_t *answer) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (answer == nullptr) return Error::InvalidPointer;
        *answer = 0;
        const EngineAdapter *adapter;
        if (Status s = adapterOf(*raw, &adapter); !s.ok()) return s;
        *answer = adapter->itemSupport(*raw, item);
        return {};
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamItemHead(DevRawObject *raw,
                                                                  int32_t *item) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (item == nullptr) return Error::InvalidPointer;
        // The cursor of the listing lives in the raw object, so two listings of items on one
        // object would disturb each other. It is reset before the adapter lookup, hence also when
        // that lookup fails.
        raw->itemPosition = 0;
        const EngineAdapter *adapter;
        if (Status s = adapterOf(*raw, &adapter); !s.ok()) return s;
        *item = adapter->itemHead(*raw);
        return {};
    });
}

// Continues from the cursor kept in the raw object, so a listing has to begin with the Head call.
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamItemNext(DevRawObject *raw,
                                                                  int32_t *item) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (item == nullptr) return Error::InvalidPointer;
        const EngineAdapter *adapter;
        if (Status s = adapterOf(*raw, &adapter); !s.ok()) return s;
        *item = adapter->itemNext(*raw);
        return {};
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopIsSupportParamValue(DevRawObject *raw, int32_t item,
                                                              intptr_t value, int32_t *answer) {
    if (raw == nullptr) return resultOf(Error::InvalidHandle);
    if (answer == nullptr) return resultOf(Error::InvalidPointer);
    return guardedExport([&] { return valueSupport(*raw, item, value, answer); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamValueHead(DevRawObject *raw, int32_t item,
                                                                   intptr_t *value) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (value == nullptr) return Error::InvalidPointer;
        // One cursor serves the values of every item. Listing a second item restarts it, so finish
        // one item's values before asking for another's head.
        raw->valuePosition = 0;
        const EngineAdapter *adapter;
        if (Status s = adapterOf(*raw, &adapter); !s.ok()) return s;
        switch (classOf(item)) {
        case ValueClass::Ranged:
        case ValueClass::Stepped: {
            int32_t minimum = 0;
            const Status s = getParamValue(*raw, KVDEV_VALUE_MINIMUM, item, &minimum);
            if (s.ok()) *value = minimum;
            return s;
        }
        case ValueClass::Switch: *value = 0; return {};
        default: return adapter->valueHead(*raw, item, value);
        }
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetSupportParamValueNext(DevRawObject *raw, int32_t item,
                                                                   intptr_t *value) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidHandle;
        if (value == nullptr) return Error::InvalidPointer;
        const EngineAdapter *adapter;
        if (Status s = adapterOf(*raw, &adapter); !s.ok()) return s;
        // Counted in 64 bits, so neither the increment nor the product with the step below
        // overflows a 32-bit position.
        const int64_t next = static_cast<int64_t>(raw->valuePosition) + 1;
        switch (classOf(item)) {
        case ValueClass::Ranged:
        case ValueClass::Stepped: {
            const int64_t step = classOf(item) == ValueClass::Stepped ? stepOf(item) : 1;
            // With a step of 0 each call would give the minimum again and the listing would never
            // end.
            if (step == 0) return Error::InvalidParameter;
            int32_t minimum = 0, maximum = 0;
            if (Status s = rangeOf(*raw, item, &minimum, &maximum); !s.ok()) return s;
            // The value is computed from the index, not from the last value given. With a minimum
            // of -4, a maximum of 4 and a step of 2, index 2 gives 0, index 4 gives 4, and index 5
            // gives 6, which ends the list.
            const int64_t candidate = minimum + next * step;
            // The position is not advanced at the end, so further calls keep answering the end
            // marker.
            if (candidate > maximum) {
                *value = kNoValue;
                return {};
            }
            raw->valuePosition = static_cast<int32_t>(next);
            *value = static_cast<intptr_t>(candidate);
            return {};
        }
        case ValueClass::Switch:
            // The head gave 0 at index 0, index 1 gives 1, and index 2 is past the end.
            if (next >= 2) {
                *value = kNoValue;
                return {};
            }
            raw->valuePosition = static_cast<int32_t>(next);
            *value = next;
            return {};
        default: break;
        }
        // Items whose values cannot be listed.
        if (item == 0x500F || item == 0x6010 || item == KVDEV_CLICK_WB_POINT) {
            *value = kNoValue;
            return {};
        }
        // The index computed above is not stored on this path; moving the cursor is left to the
        // adapter.
        return adapter->valueNext(*raw, item, value);
    });
}

// No buffer size is passed, so the host must provide room for the item asked for. The save code,
// for example, gives 512 bytes for KVDEV_WB_COEFS and 24 16-bit numbers for KVDEV_CURVE_POINTS.
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopGetParamValue(DevRawObject *raw, uint32_t which,
                                                        int32_t item, void *value) {
    if (raw == nullptr) return resultOf(Error::InvalidHandle);
    if (value == nullptr) return resultOf(Error::InvalidPointer);
    return guardedExport([&] { return getParamValue(*raw, which, item, value); });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopSetParamValue(DevRawObject *raw, int32_t item,
                                                        intptr_t value) {
    if (raw == nullptr) return resultOf(Error::InvalidHandle);
    return guardedExport([&] {
        return guardedKeeping(raw->edit, [&] { return setParamValue(*raw, item, value); });
    });
}

// Copies a whole set over the other, leaving the source as it is. Saves take their values from the
// reflected set, so edits show up in a file only after they have been copied there. An unknown
// direction changes neither set.
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopReflectParamValues(DevRawObject *raw,
                                                             uint32_t direction) {
    if (raw == nullptr) return resultOf(Error::InvalidPointer);
    switch (direction) {
    case KVDEV_REFLECT_EDIT_TO_REFLECTED: raw->reflected = raw->edit; return 0;
    case KVDEV_REFLECT_REFLECTED_TO_EDIT: raw->edit = raw->reflected; return 0;
    default: return resultOf(Error::NotSupported);
    }
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopSetAllParamValueToAtCapture(DevRawObject *raw) {
    if (raw == nullptr) return resultOf(Error::InvalidPointer);
    // Only the edit set is replaced; the reflected set keeps its values until
    // KVDevelopReflectParamValues copies the edit set over.
    raw->edit = raw->atCapture;
    return 0;
}

// Equality is reported through the result itself: success means the adapter finds the two sets
// equal, and PropertiesMismatch that it does not.
KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCompareParamValues(DevRawObject *raw, uint32_t setA,
                                                             uint32_t setB) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr) return Error::InvalidPointer;
        const DevParamSet *a = setOf(*raw, setA), *b = setOf(*raw, setB);
        if (a == nullptr || b == nullptr) return Error::InvalidPointer;
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        // An engine without an adapter counts as a mismatch here, where the queries above answer
        // NotSupported.
        if (adapter == nullptr || !adapter->compare(*raw, *a, *b, 0))
            return Error::PropertiesMismatch;
        return {};
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopCopyClickWBCoefs(DevRawObject *source,
                                                           DevRawObject *target) {
    return guardedExport([&]() -> Status {
        if (source == nullptr || target == nullptr) return Error::InvalidHandle;
        // Coefficients of another form would be developed as other gains: the
        // target keeps its own.
        const EngineAdapter *from = adapterFor(source->engineType);
        const EngineAdapter *to = adapterFor(target->engineType);
        if (from == nullptr || to == nullptr ||
            from->wbCoefficientForm(*source) != to->wbCoefficientForm(*target))
            return Error::PropertiesMismatch;
        // A source without four coefficients an engine takes (nothing has
        // computed a white balance for it yet, or a file gave it others), or
        // in the click mode without a valid block (its develop is refused),
        // has no white balance to give, and the target keeps its own.
        ClickWbBlock given{};
        // Every check comes before the first write to the target, so a refused copy leaves its
        // edit set unchanged. The block filled here is what the next call enters.
        if (!givesWhiteBalance(source->edit, &given)) return Error::InvalidParameter;
        takeCopiedWhiteBalance(target->edit, given);
        return {};
    });
}

} // extern "C"
