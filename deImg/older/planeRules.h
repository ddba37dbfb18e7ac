// The rules by which an older engine's mosaic planes are made: where the
// black levels come from and how they apply, how the mask width follows
// from the sensor record, which 2 x 2 cell of each period a reduction keeps
// and whether it fills its last rows and columns. The engines share the
// decoder, the geometry and the reductions and differ only in these values,
// which each engine names in its own folder (JC1/jc1Plane.h,
// JC2/jc2Plane.h, JA1/ja1Plane.h); the cells and reductions of JB1's
// margined planes are here, beside the fill they use.
#ifndef KV_IMG_OLDER_PLANE_RULES_H
#define KV_IMG_OLDER_PLANE_RULES_H

#include <cstdint>

namespace kv::img::older {

// How the decoded plane is black-corrected.
enum class BlackSource : uint8_t {
    // Four levels by colour index (bayerColour): 0 and 3 the greens, 1
    // red, 2 blue.
    ByColour,
    // Four levels by Bayer site (x mod 2) + 2 x (y mod 2).
    ByPosition,
    // Nothing is subtracted when the plane is decoded.
    NotAtDecode,
};

struct BlackRule {
    BlackSource source;
    uint16_t tag; // the record holding the four u16 levels
    uint16_t at;  // their first byte in it
};

// The cell a reduction keeps of each period of source rows and columns:
// rows whose index mod period is firstRow or firstRow + 1, likewise the
// columns.
struct KeptCells {
    uint32_t period;
    uint32_t firstRow;
    uint32_t firstColumn;
};

// What a reduction writes after its samples.
enum class EdgeFill : uint8_t {
    None,
    // The last four rows repeat the two before them, then the same for the
    // columns of every row.
    RepeatLastFour,
    // The margins around the kept samples repeat the rows and columns next
    // to them, as the rule's MarginFill says.
    Margins,
};

// How a reduction whose samples start at the destination's top and left
// margins (mt, ml; W x H the destination) fills those margins. First the
// rows, over columns ml to W - 1: the rows above row mt + topFrom, in pairs
// from row 0, repeat rows mt + topFrom and mt + topFrom + 1; the rows from
// H - mt - bottomEarlier on, in pairs, repeat the two rows above that row.
// Then in every row the columns left of ml, in pairs, repeat columns ml and
// ml + 1, and the columns from W - ml on repeat columns W - ml - 2 and
// W - ml - 1. A topFrom above 0 overwrites kept rows.
struct MarginFill {
    uint8_t topFrom = 0;
    uint8_t bottomEarlier = 0;
};

// One reduction level's rule.
struct ReductionRule {
    KeptCells kept;
    EdgeFill fill;
    MarginFill margins{}; // with EdgeFill::Margins
};

struct PlaneRules {
    BlackRule black;
    // The mask width (and height) of the geometry: right - left + 1, or
    // right - left without the +1.
    bool maskWidthPlusOne;
    ReductionRule half;
    ReductionRule quarter;
    // At level 512 the kept columns are those of this rule's cell.
    ReductionRule eighth;
    // Whether making a geometry rounds the record's mask top and bottom
    // down to even numbers in the block.
    bool maskRowsMadeEven;
    // Whether the geometry refuses a mask whose right or bottom lies before
    // its left or top; without it the engine's black measurement judges
    // the mask (its width taken as a signed difference).
    bool geometryChecksMask;
};

// A rule whose kept cell lies outside its period fails to compile where it
// is declared constexpr and checked.
constexpr bool keptCellFits(const KeptCells &k) {
    return k.period >= 2 && k.period % 2 == 0 && k.firstRow + 1 < k.period &&
           k.firstColumn + 1 < k.period;
}
constexpr bool rulesFit(const PlaneRules &r) {
    return keptCellFits(r.half.kept) && keptCellFits(r.quarter.kept) &&
           keptCellFits(r.eighth.kept) && r.half.kept.period == 4 && r.quarter.kept.period == 8 &&
           r.eighth.kept.period == 16;
}

// The rules of the planes whose quarter and eighth reductions fill their
// last four rows and columns (JC1's and JC2's), with the black rule given:
// the mask width right - left + 1; half rows and columns 0, 1 of 4,
// quarter 2, 3 of 8 and eighth rows 4, 5 and columns 6, 7 of 16 kept; the
// mask rounded to even rows and checked for its order.
constexpr PlaneRules fillingPlaneRules(const BlackRule &black) {
    return {black,
            true,
            {{4, 0, 0}, EdgeFill::None},
            {{8, 2, 2}, EdgeFill::RepeatLastFour},
            {{16, 4, 6}, EdgeFill::RepeatLastFour},
            true,
            true};
}

// JB1 keeps other cells (half rows 2, 3 of 4 and columns 0, 1; quarter rows
// 4, 5 of 8 and columns 0, 1; eighth rows 0, 1 of 16 and columns 6, 7), and
// its planes carry margins around the kept samples: the half and quarter
// levels fill the top from the third and fourth kept rows (so the first two
// kept rows are overwritten), the half level's bottom fill starts two rows
// earlier.
inline constexpr KeptCells kJb1HalfCells{4, 2, 0};
inline constexpr KeptCells kJb1QuarterCells{8, 4, 0};
inline constexpr KeptCells kJb1EighthCells{16, 0, 6};
inline constexpr ReductionRule kJb1HalfRule{kJb1HalfCells, EdgeFill::Margins, {2, 2}};
inline constexpr ReductionRule kJb1QuarterRule{kJb1QuarterCells, EdgeFill::Margins, {2, 0}};
inline constexpr ReductionRule kJb1EighthRule{kJb1EighthCells, EdgeFill::Margins, {0, 0}};
static_assert(keptCellFits(kJb1HalfRule.kept) && keptCellFits(kJb1QuarterRule.kept) &&
                  keptCellFits(kJb1EighthRule.kept),
              "JB1's cells lie inside their periods");

} // namespace kv::img::older

#endif
