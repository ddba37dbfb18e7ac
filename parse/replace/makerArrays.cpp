#include "replace/makerArrays.h"

namespace kv::parse {

namespace {

// Single elements set from min(length, 2) payload bytes.
struct ElementTarget {
    uint16_t id;
    bool array4;
    uint16_t element;
};
constexpr ElementTarget kElements[] = {
    {16, true, 14},  {17, true, 24},  {18, false, 7},  {19, false, 20},
    {21, false, 29}, {25, false, 18}, {43, false, 40}, {44, false, 42},
};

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
void writePair(const kvParseRecordView &p, MakerArray array, uint32_t first,
               uint32_t second) {
    if (p.holds(0, 2)) array.set(first, p.u16(0));
    if (p.holds(0, 4)) array.set(second, p.u16(2));
}

} // namespace

bool kvParseWriteArrayRecord(const kvParseRecordView &p, MakerArray mn1, MakerArray mn4,
                             kvParseArrayWrites *state) {
    for (const ElementTarget &e : kElements) {
        if (e.id != p.id) continue;
        (e.array4 ? mn4 : mn1).copyTo(e.element, p.payload, p.length);
        return true;
    }
    switch (p.id) {
    case 6: writePair(p, mn4, 7, 8); return true;
    case 10: writeCounted(p, mn1, 10, 8); return true;
    case 20:
        if (!p.holds(0, 6) || !mn1.has(25)) return true;
        state->formerFocalUnits = mn1.at(25);
        mn1.set(23, p.u16(0));
        mn1.set(24, p.u16(2));
        mn1.set(25, p.u16(4));
        state->focalUnitsWritten = true;
        return true;
    case 22:
        // u16 m, then a float f in 1/32 steps.
        if (!p.holds(0, 6) || !mn4.has(17)) return true;
        mn4.set(16, p.u16(0));
        mn4.set(17, kvParseRoundLow16(double{p.f32(2)} * 32.0));
        state->keptFloat = p.f32(2);
        state->floatKept = true;
        return true;
    case 23:
        if (p.holds(0, 4)) mn4.set(15, kvParseRoundLow16(double{p.f32(0)} * 32.0));
        return true;
    case 24: writeCounted(p, mn1, 32, 6); return true;
    case 26: writePair(p, mn1, 26, 27); return true;
    default: return false;
    }
}

void kvParseWriteSplitWord(const kvParseRecordView &p, kvParseFileSpan value) {
    if (!p.holds(0, 4)) return;
    const uint32_t v = p.u32(0);
    value.putU16At(4, static_cast<uint16_t>(v >> 16));
    value.putU16At(6, static_cast<uint16_t>(v & 0xFFFFu));
}

void kvParseFocalFixUp(const kvParseArrayWrites &state, MakerArray mn1,
                       kvParseFileSpan focal) {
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
