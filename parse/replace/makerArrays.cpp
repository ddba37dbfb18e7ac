#include "replace/makerArrays.h"

#include "props/propertyCatalogue.h"

namespace kv::parse {

namespace {

// Single elements set from min(length, 2) payload bytes.
constexpr uint16_t kElements[] = {PROP_MN4_14, PROP_MN4_24, PROP_MN1_7,  PROP_MN1_20,
                                  PROP_MN1_29, PROP_MN1_18, PROP_MN1_40, PROP_MN1_42};

// A u16 byte count c, then up to n values for the elements from `first` on:
// value k goes in while c >= 4 + 2k and the payload holds it.
void writeCounted(const kvParseRecordView &p, MakerArray array, uint32_t first, uint32_t n) {
    if (!p.holds(0, 2)) return;
    const uint16_t count = p.u16(0);
    for (uint32_t k = 0; k < n; ++k) {
        if (count < 4 + 2 * k || !p.holds(0, 4 + 2 * k)) return;
        array.set(first + k, p.u16(2 + 2 * k));
    }
}

// u16 0 and u16 1 of the payload into two elements, each when it is there.
void writePair(const kvParseRecordView &p, MakerArray array, uint32_t first, uint32_t second) {
    if (p.holds(0, 2)) array.set(first, p.u16(0));
    if (p.holds(0, 4)) array.set(second, p.u16(2));
}

} // namespace

bool kvParseWriteArrayRecord(const kvParseRecordView &p, MakerArray mn1, MakerArray mn4,
                             kvParseArrayWrites *state) {
    // The array and first element come from the property's place.
    const PropertyPlace place = placeOf(p.id);
    MakerArray &array = place.array == ArrayId::Mn4 ? mn4 : mn1;
    const uint32_t first = place.element;
    for (uint16_t id : kElements) {
        if (id != p.id) continue;
        array.copyTo(first, p.payload, p.length);
        return true;
    }
    switch (p.id) {
    case PROP_MN4_7: writePair(p, array, first, first + 1); return true;
    case PROP_MN1_10: writeCounted(p, array, first, 8); return true;
    case PROP_MN1_23:
        if (!p.holds(0, 6) || !array.has(first + 2)) return true;
        state->formerFocalUnits = array.at(first + 2);
        array.set(first, p.u16(0));
        array.set(first + 1, p.u16(2));
        array.set(first + 2, p.u16(4));
        state->focalUnitsWritten = true;
        return true;
    case PROP_MN4_16:
        // u16 m, then a float f in 1/32 steps.
        if (!p.holds(0, 6) || !array.has(first + 1)) return true;
        array.set(first, p.u16(0));
        array.set(first + 1, kvParseRoundLow16(double{p.f32(2)} * 32.0));
        state->keptFloat = p.f32(2);
        state->floatKept = true;
        return true;
    case PROP_MN4_15:
        if (p.holds(0, 4)) array.set(first, kvParseRoundLow16(double{p.f32(0)} * 32.0));
        return true;
    case PROP_MN1_32: writeCounted(p, array, first, 6); return true;
    case PROP_MN1_26: writePair(p, array, first, first + 1); return true;
    default: return false;
    }
}

void kvParseWriteSplitWord(const kvParseRecordView &p, kvParseFileSpan value) {
    if (!p.holds(0, 4)) return;
    const uint32_t v = p.u32(0);
    value.putU16At(4, static_cast<uint16_t>(v >> 16));
    value.putU16At(6, static_cast<uint16_t>(v & 0xFFFFu));
}

void kvParseFocalFixUp(const kvParseArrayWrites &state, MakerArray mn1, kvParseFileSpan focal) {
    if (!state.focalWritten && !state.focalUnitsWritten) return;
    if (!mn1.has(25) || focal.size() < 4) return;
    const uint32_t units = mn1.at(25);
    const uint32_t value = focal.u16At(2);
    if (state.focalWritten) {
        focal.putU16At(2, static_cast<uint16_t>((value >> 5) * units));
    } else if (state.formerFocalUnits != 0) {
        const uint32_t f = state.formerFocalUnits;
        focal.putU16At(2, static_cast<uint16_t>((2 * value + f) / (2 * f) * units));
    }
}

} // namespace kv::parse
