// The two row layouts of curve parameters that the packed records of the JD,
// JE and JF generations share, each at its own place and with its own number of
// rows: the rows of 40 values of the luminance curves ("Ramen to YMIX") and
// the rows of 59 values of the colour-system tone curves. A generation's
// field table names where its first row lies; the rows follow 50 and 64
// bytes apart.
#ifndef KV_IMG_CORE_CURVE_ROW_FIELDS_H
#define KV_IMG_CORE_CURVE_ROW_FIELDS_H

#include "core/packedFields.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::core {

// A fixed number of field specifications, walked like a table of its own.
template <size_t N> struct FieldList { PackedFieldSpec fields[N]; };

// Tables of fields joined into one, in their order: a generation's layout
// made of its own rows and the shared curve rows at their places.
template <size_t... N>
constexpr FieldList<(N + ...)> joinFields(const PackedFieldSpec (&...parts)[N]) {
    FieldList<(N + ...)> joined{};
    size_t at = 0;
    const auto append = [&joined, &at](const auto &part) {
        for (const PackedFieldSpec &f : part) joined.fields[at++] = f;
    };
    (append(parts), ...);
    return joined;
}

// Rows of 40 luminance-curve values, row r at unpacked index + 40 r from the
// bytes that start at byte + 50 r: the end of segment 0, five segments of
// {offset, slope, curvature, shift, quarter flag}, two more segments each
// behind its end, the breakpoint flag and a zero.
constexpr FieldList<14> luminanceCurveRows(uint16_t index, uint16_t byte, uint16_t rows) {
    using namespace field;
    const auto i = [index](int n) { return uint16_t(index + n); };
    const auto b = [byte](int n) { return uint16_t(byte + n); };
    return {{
        U(i(0), b(2), 0, 10).rows(rows, 40, 50),
        S(i(1), b(8), 0, 8).times(5, 5, 6).rows(rows, 40, 50),
        S(i(2), b(4), 0, 11).times(5, 5, 6).rows(rows, 40, 50),
        S(i(3), b(6), 0, 10).times(5, 5, 6).rows(rows, 40, 50),
        U(i(4), b(5), 4, 5).times(5, 5, 6).rows(rows, 40, 50),
        Bit(i(5), b(5), 7).times(5, 5, 6).rows(rows, 40, 50),
        U(i(26), b(34), 0, 10).times(2, 6, 8).rows(rows, 40, 50),
        S(i(27), b(40), 0, 8).times(2, 6, 8).rows(rows, 40, 50),
        S(i(28), b(36), 0, 11).times(2, 6, 8).rows(rows, 40, 50),
        S(i(29), b(38), 0, 10).times(2, 6, 8).rows(rows, 40, 50),
        U(i(30), b(37), 4, 5).times(2, 6, 8).rows(rows, 40, 50),
        Bit(i(31), b(37), 7).times(2, 6, 8).rows(rows, 40, 50),
        Bit(i(38), b(0), 0).rows(rows, 40, 50),
        K(i(39), 0).rows(rows, 40, 0),
    }};
}

// Rows of 59 tone-curve values, row r at unpacked index + 59 r from the
// bytes that start at byte + 64 r: the lowest input with segment 0, the end
// of segment 1 with segment 1, segments 2 to 5, and the ends of segments 5,
// 6 and 7 each with the segment behind it. A segment is {level, linear,
// quadratic, quadratic scale, shift, quarter flag}.
constexpr FieldList<27> toneCurveRows(uint16_t index, uint16_t byte, uint16_t rows) {
    using namespace field;
    const auto i = [index](int n) { return uint16_t(index + n); };
    const auto b = [byte](int n) { return uint16_t(byte + n); };
    return {{
        S(i(0), b(0), 0, 11).rows(rows, 59, 64),
        S(i(1), b(6), 0, 9).rows(rows, 59, 64),
        U(i(2), b(2), 0, 10).rows(rows, 59, 64),
        S(i(3), b(4), 0, 8).rows(rows, 59, 64),
        Bit(i(4), b(5), 4).rows(rows, 59, 64),
        U(i(5), b(3), 4, 5).rows(rows, 59, 64),
        Bit(i(6), b(3), 7).rows(rows, 59, 64),
        S(i(7), b(8), 0, 10).rows(rows, 59, 64),
        S(i(8), b(14), 0, 9).rows(rows, 59, 64),
        U(i(9), b(10), 0, 10).rows(rows, 59, 64),
        S(i(10), b(12), 0, 8).rows(rows, 59, 64),
        Bit(i(11), b(13), 4).rows(rows, 59, 64),
        U(i(12), b(11), 4, 5).rows(rows, 59, 64),
        Bit(i(13), b(11), 7).rows(rows, 59, 64),
        S(i(14), b(20), 0, 9).times(4, 6, 6).rows(rows, 59, 64),
        U(i(15), b(16), 0, 10).times(4, 6, 6).rows(rows, 59, 64),
        S(i(16), b(18), 0, 8).times(4, 6, 6).rows(rows, 59, 64),
        Bit(i(17), b(19), 4).times(4, 6, 6).rows(rows, 59, 64),
        U(i(18), b(17), 4, 5).times(4, 6, 6).rows(rows, 59, 64),
        Bit(i(19), b(17), 7).times(4, 6, 6).rows(rows, 59, 64),
        U(i(38), b(40), 0, 10).times(3, 7, 8).rows(rows, 59, 64),
        S(i(39), b(46), 0, 9).times(3, 7, 8).rows(rows, 59, 64),
        U(i(40), b(42), 0, 10).times(3, 7, 8).rows(rows, 59, 64),
        S(i(41), b(44), 0, 8).times(3, 7, 8).rows(rows, 59, 64),
        Bit(i(42), b(45), 4).times(3, 7, 8).rows(rows, 59, 64),
        U(i(43), b(43), 4, 5).times(3, 7, 8).rows(rows, 59, 64),
        Bit(i(44), b(43), 7).times(3, 7, 8).rows(rows, 59, 64),
    }};
}

} // namespace kv::img::core

#endif
