// The pipeline parameter block of a JD engine as a table of copies: each
// row copies a run of unpacked camera parameters into the block, from a row
// that one of the develop's selectors picks. The table is checked at compile
// time: with every selector at its largest value, each copy lies inside the
// block and inside the unpacked parameters.
#ifndef KV_IMG_JD_BLOCK_COPIES_H
#define KV_IMG_JD_BLOCK_COPIES_H

#include "jd/shotClasses.h"

#include <cstddef>
#include <cstdint>

namespace kv::img::jd {

// The selector whose row a copy takes.
enum class Row : uint8_t { Fixed, ClassB, LevelBFlag, GainPair, LevelRow, ToneRow };

// `count` values from unpacked index from + stride x row to block position `to`.
struct BlockCopy {
    uint16_t to, count, from, stride;
    Row row;
};

constexpr uint32_t largestRow(Row row) {
    switch (row) {
    case Row::ClassB: return rows::kClassB;
    case Row::LevelBFlag: return rows::kLevelBFlag;
    case Row::GainPair: return rows::kGainPair;
    case Row::LevelRow: return rows::kLevelRow;
    case Row::ToneRow: return rows::kToneRow;
    default: return 0;
    }
}

template <size_t N>
constexpr bool copiesFit(const BlockCopy (&table)[N], uint32_t blockValues,
                         uint32_t unpackedValues) {
    for (const BlockCopy &c : table)
        if (c.count == 0 || c.to + c.count > blockValues ||
            c.from + c.stride * largestRow(c.row) + c.count > unpackedValues)
            return false;
    return true;
}

// Applies the copies in the table's order. A copy that would leave the
// block or the unpacked values (only possible for a table the compiler did
// not check) is skipped.
void copyRows(const BlockCopy *table, size_t n, const RowSelectors &selectors,
              const int16_t *unpacked, size_t unpackedValues, int16_t *block, size_t blockValues);

template <size_t N>
void copyRows(const BlockCopy (&table)[N], const RowSelectors &selectors, const int16_t *unpacked,
              size_t unpackedValues, int16_t *block, size_t blockValues) {
    copyRows(table, N, selectors, unpacked, unpackedValues, block, blockValues);
}

} // namespace kv::img::jd

#endif
