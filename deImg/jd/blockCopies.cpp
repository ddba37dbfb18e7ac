/*
 * Turns each table row into one bounded copy of 16-bit values, its source row picked by the
 * develop's selectors. Rows run in table order, so where two runs overlap in the block the later
 * one stays.
 */
#include "jd/blockCopies.h"

#include <cstring>

namespace kv::img::jd {

namespace {

uint32_t rowOf(Row row, const RowSelectors &s) {
    switch (row) {
    case Row::ClassB: return s.classB;
    case Row::LevelBFlag: return s.levelBFlag;
    case Row::GainPair: return s.gainPair;
    case Row::LevelRow: return s.levelRow;
    case Row::ToneRow: return s.toneRow;
    default: return 0;
    }
}

} // namespace

void copyRows(const BlockCopy *table, size_t n, const RowSelectors &selectors,
              const int16_t *unpacked, size_t unpackedValues, int16_t *block, size_t blockValues) {
    for (size_t k = 0; k < n; ++k) {
        const BlockCopy &c = table[k];
        // With from 100, stride 12 and selector 2 the run starts at 124; 64-bit arithmetic keeps
        // the sum from wrapping before the check.
        const uint64_t from = c.from + uint64_t{c.stride} * rowOf(c.row, selectors);
        if (uint64_t{c.to} + c.count > blockValues || from + c.count > unpackedValues) continue;
        std::memcpy(block + c.to, unpacked + from, 2 * size_t{c.count});
    }
}

} // namespace kv::img::jd
