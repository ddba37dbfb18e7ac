// The maker's two arrays of shot values (maker-note tags 1 and 4, heap
// records 0x102D and 0x102A) with their defaults, shared by the Exif APP1
// builder and the developed-heap builder.
#ifndef KV_PARSE_MAKER_NOTE_ARRAYS_H
#define KV_PARSE_MAKER_NOTE_ARRAYS_H

#include "kvlTypes.h"
#include "support/fixedWidth.h"

namespace kv::parse {

// Values that mark an element as not set.
constexpr uint16_t kvlArrayUnset = 0xFFFF;
constexpr uint16_t kvlArrayUnsetSigned = 0x7FFF;

// Writes the defaults into the arrays that are given (either may be null).
void kvParseInitMakerNoteArrays(kvlMakerNoteArray4 *array4, kvlMakerNoteArray1 *array1);

// round(x) half away from zero, and trunc(x), each as an i32 (clamped, NaN
// 0) of which an element keeps the low 16 bits.
inline uint16_t kvParseRoundLow16(double x) {
    return kvParseLow16(static_cast<uint32_t>(kvParseRoundI32(x)));
}
inline uint16_t kvParseTruncLow16(double x) {
    return kvParseLow16(static_cast<uint32_t>(kvParseTruncI32(x)));
}

// A focal length in 1/32 mm rescaled by the focal unit of array 1 (element
// 25): trunc(focal x unit / 32 + 0.5), kept to 16 bits.
uint16_t kvParseRescaleFocal(uint16_t focal, uint16_t unit);

} // namespace kv::parse

#endif
