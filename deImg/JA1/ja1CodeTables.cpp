/*
 * Answers filter, gain and slope codes from constant tables, so there is no changing state and no
 * order of calls to keep. Filter lookups share one linear search by the code stored in each row;
 * where a branch has a directional and a plain set, the mode picks the table first. The other
 * lookups index an array with a range-checked code, search for a code pair or switch on the code.
 * An unknown code yields null, false or a fallback value, depending on the lookup.
 */
#include "JA1/ja1CodeTables.h"

namespace kv::img::ja1 {

namespace {

// Linear search in which the first match wins, so rows need no sorting: kSharpenHorizontal has 255
// before 6. The pointer leads into a constant table of static storage and stays valid for the
// whole run.
template <class Entry, std::size_t n>
const Entry *findCode(const std::array<Entry, n> &table, int32_t code) {
    for (const Entry &e : table)
        if (e.code == code) return &e;
    return nullptr;
}

// The taps of each row sum to the divisor 32, so a flat area keeps its level: code 24 gives 4 - 16
// + 56 - 16 + 4 = 32. The declared size must match the rows, since a row left out becomes a
// zero-filled entry with code 0.
constexpr std::array<CodedTaps<7>, 10> kLumaHorizontal{{
    {24, {0, 4, -16, 56, -16, 4, 0}, 0},
    {33, {0, 4, -20, 64, -20, 4, 0}, 0},
    {42, {0, 4, -24, 72, -24, 4, 0}, 0},
    {55, {0, 4, -28, 80, -28, 4, 0}, 0},
    {98, {0, 8, -24, 64, -24, 8, 0}, 0},
    {111, {0, 8, -28, 72, -28, 8, 0}, 0},
    {116, {0, 8, -32, 80, -32, 8, 0}, 0},
    {125, {0, 8, -36, 88, -36, 8, 0}, 0},
    {128, {0, 0, 0, 32, 0, 0, 0}, 0},
    {255, {0, 0, 0, 32, 0, 0, 0}, 0},
}};
static_assert(kLumaHorizontal.size() == 10);

// These rows sum to 32 as well, for example 1 - 3 + 7 + 22 + 7 - 3 + 1 for code 9. Code 255 passes
// the centre sample through.
constexpr std::array<CodedTaps<7>, 14> kLumaVertical{{
    {8, {1, -2, 7, 20, 7, -2, 1}, 0},
    {9, {1, -3, 7, 22, 7, -3, 1}, 0},
    {10, {1, -4, 7, 24, 7, -4, 1}, 0},
    {11, {1, -5, 7, 26, 7, -5, 1}, 0},
    {12, {2, -2, 6, 20, 6, -2, 2}, 0},
    {13, {2, -3, 6, 22, 6, -3, 2}, 0},
    {14, {2, -4, 6, 24, 6, -4, 2}, 0},
    {15, {2, -5, 6, 26, 6, -5, 2}, 0},
    {24, {0, -2, 8, 20, 8, -2, 0}, 0},
    {25, {0, -3, 8, 22, 8, -3, 0}, 0},
    {26, {0, -4, 8, 24, 8, -4, 0}, 0},
    {27, {0, -5, 8, 26, 8, -5, 0}, 0},
    {28, {0, 0, 8, 16, 8, 0, 0}, 0},
    {255, {0, 0, 0, 32, 0, 0, 0}, 0},
}};
static_assert(kLumaVertical.size() == 14);

// Each row sums to its divisor 128.
constexpr std::array<CodedTaps<9>, 2> kChromaHorizontal{{
    {0, {4, 7, 18, 21, 28, 21, 18, 7, 4}, 0},
    {1, {0, 6, 16, 26, 32, 26, 16, 6, 0}, 0},
}};
static_assert(kChromaHorizontal.size() == 2);

// Each row sums to 256. Code 1 has no centre tap and averages the two direct neighbours; code 2
// has no row and is not found.
constexpr std::array<CodedTaps<9>, 3> kChromaVertical{{
    {0, {0, 0, 44, 40, 88, 40, 44, 0, 0}, 0},
    {1, {0, 0, 0, 128, 0, 128, 0, 0, 0}, 0},
    {3, {0, 0, 0, 0, 256, 0, 0, 0, 0}, 0},
}};
static_assert(kChromaVertical.size() == 3);

// The rows sum to 64 against a divisor of 32, so a flat level comes out doubled.
constexpr std::array<CodedTaps<5>, 4> kSharpenHorizontal{{
    {0, {11, 10, 22, 10, 11}, 0},
    {5, {0, 0, 64, 0, 0}, 0},
    {255, {0, 0, 64, 0, 0}, 0},
    {6, {0, 16, 32, 16, 0}, 0},
}};
static_assert(kSharpenHorizontal.size() == 4);

// Counting k0 to k2 twice, each row sums to zero, so a flat area gives no response: code 4 gives 2
// * (0 + 1 - 4) + 6 = 0. The directional and plain sets hold the same codes, so the mode never
// decides whether a code is found.
constexpr std::array<CodedTaps<4>, 6> kSharpenVerticalDirectional{{
    {0, {0, 0, -1, 2}, 1},
    {4, {0, 1, -4, 6}, 2},
    {5, {0, 1, -6, 10}, 3},
    {6, {0, -1, 0, 2}, 2},
    {7, {0, -1, -2, 6}, 3},
    {255, {0, 0, 0, 0}, 4},
}};
constexpr std::array<CodedTaps<4>, 6> kSharpenVerticalPlain{{
    {0, {0, -1, 0, 2}, 3},
    {4, {1, -2, -1, 4}, 4},
    {5, {1, -4, -1, 8}, 5},
    {6, {-1, -2, 1, 4}, 4},
    {7, {-1, -4, 1, 8}, 5},
    {255, {0, 0, 0, 0}, 4},
}};
static_assert(kSharpenVerticalDirectional.size() == 6 && kSharpenVerticalPlain.size() == 6);

// Zero-sum rows again; the all-zero taps of code 255 silence the filter.
constexpr std::array<CodedTaps<7>, 6> kDetailHorizontal{{
    {64, {0, 0, -1, 2, -1, 0, 0}, 0},
    {68, {0, -1, -2, 6, -2, -1, 0}, 2},
    {72, {0, -1, 0, 2, 0, -1, 0}, 1},
    {84, {0, 1, -6, 10, -6, 1, 0}, 2},
    {88, {0, 1, -4, 6, -4, 1, 0}, 1},
    {255, {0, 0, 0, 0, 0, 0, 0}, 2},
}};
static_assert(kDetailHorizontal.size() == 6);

// Codes 0 to 7 are the rows of kSharpenVerticalDirectional written out in full, with the same
// types; the plain sets correspond in the same way.
constexpr std::array<CodedTaps<7>, 6> kDetailVerticalDirectional{{
    {0, {0, 0, -1, 2, -1, 0, 0}, 1},
    {4, {0, 1, -4, 6, -4, 1, 0}, 2},
    {5, {0, 1, -6, 10, -6, 1, 0}, 3},
    {6, {0, -1, 0, 2, 0, -1, 0}, 2},
    {7, {0, -1, -2, 6, -2, -1, 0}, 3},
    {255, {0, 0, 0, 0, 0, 0, 0}, 3},
}};
constexpr std::array<CodedTaps<7>, 6> kDetailVerticalPlain{{
    {0, {0, -1, 0, 2, 0, -1, 0}, 3},
    {4, {1, -2, -1, 4, -1, -2, 1}, 4},
    {5, {1, -4, -1, 8, -1, -4, 1}, 5},
    {6, {-1, -2, 1, 4, 1, -2, -1}, 4},
    {7, {-1, -4, 1, 8, 1, -4, -1}, 5},
    {255, {0, 0, 0, 0, 0, 0, 0}, 5},
}};
static_assert(kDetailVerticalDirectional.size() == 6 && kDetailVerticalPlain.size() == 6);

// Rows of both edge sets sum to 256, but a code can differ between them: 11 passes the centre
// through here and smooths with 64, 128, 64 in the plain set.
constexpr std::array<CodedTaps<7>, 4> kEdgeVerticalDirectional{{
    {0, {0, 44, 40, 88, 40, 44, 0}, 0},
    {11, {0, 0, 0, 256, 0, 0, 0}, 0},
    {255, {0, 0, 0, 256, 0, 0, 0}, 0},
    {20, {0, 0, 64, 128, 64, 0, 0}, 0},
}};
constexpr std::array<CodedTaps<7>, 4> kEdgeVerticalPlain{{
    {0, {11, 32, 53, 64, 53, 32, 11}, 0},
    {11, {0, 0, 64, 128, 64, 0, 0}, 0},
    {20, {0, 16, 64, 96, 64, 16, 0}, 0},
    {255, {0, 0, 0, 256, 0, 0, 0}, 0},
}};
static_assert(kEdgeVerticalDirectional.size() == 4 && kEdgeVerticalPlain.size() == 4);

// Zero-sum rows. The types are those of the plain mode; PrepareStageCoefficients adds the extra
// step for the directional mode.
constexpr std::array<CodedTaps<9>, 8> kEdgeHorizontal{{
    {35, {0, 1, -2, -1, 4, -1, -2, 1, 0}, 2},
    {64, {0, 0, 0, -1, 2, -1, 0, 0, 0}, 0},
    {68, {0, 0, -1, -2, 6, -2, -1, 0, 0}, 2},
    {72, {0, 0, -1, 0, 2, 0, -1, 0, 0}, 1},
    {84, {0, 0, 1, -6, 10, -6, 1, 0, 0}, 2},
    {88, {0, 0, 1, -4, 6, -4, 1, 0, 0}, 1},
    {125, {0, -1, 6, -15, 20, -15, 6, -1, 0}, 2},
    {255, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
}};
static_assert(kEdgeHorizontal.size() == 8);

struct UndershootPair {
    int32_t first;
    int32_t second;
    int32_t factor;
};
// Matched on both codes together, so a gap such as (0, 3) falls back to 1024 although (1, 3) has a
// row.
constexpr std::array<UndershootPair, 10> kUndershoot{{
    {0, 0, 0},
    {0, 1, 128},
    {0, 2, 256},
    {1, 0, 64},
    {1, 1, 192},
    {1, 2, 320},
    {1, 3, 576},
    {2, 0, 512},
    {2, 1, 640},
    {2, 2, 768},
}};
static_assert(kUndershoot.size() == 10);

// By range, then type.
constexpr std::array<std::array<int32_t, 4>, 4> kColourCorrectionGains{{
    {0, -160, -192, -224},
    {-256, -320, -384, -448},
    {-512, -640, -768, -896},
    {-1024, -1280, -1536, -1792},
}};
constexpr std::array<int32_t, 4> kColourCorrectionThresholds{0, 1, 2, 4};

// Edge-curve slopes by code 0..11; code 3 has none.
constexpr std::array<double, 12> kEdgeSlopes{0.375, 0.5, 0.625, 0.0, 0.75, 1.0,
                                             1.25,  1.5, 1.75,  2.0, 2.5,  3.0};

constexpr std::array<RisingSlope, 4> kChromaRising{{{0, 1024}, {32, 512}, {32, 0}, {64, 0}}};
// By code 0..11; codes 3, 9 and 10 have no slope.
constexpr std::array<float, 12> kChromaGentle{0,      -0.5f,  -0.25f, 0, -1, -1.5f,
                                              -1.25f, -0.75f, -2,     0, 0,  -1.75f};
constexpr std::array<float, 12> kChromaSteep{0, -2, -1, 0, -4, -6, -5, -3, -8, 0, 0, -7};

// From code 1 on the end is 800 + 32 * (code - 1), so code 7 gives 992; code 0 stands apart.
constexpr std::array<int32_t, 8> kLumaGainEnds{1024, 800, 832, 864, 896, 928, 960, 992};

} // namespace

const CodedTaps<7> *LumaHorizontalTaps(int32_t code) { return findCode(kLumaHorizontal, code); }
const CodedTaps<7> *LumaVerticalTaps(int32_t code) { return findCode(kLumaVertical, code); }
const CodedTaps<9> *ChromaHorizontalTaps(int32_t code) { return findCode(kChromaHorizontal, code); }
const CodedTaps<9> *ChromaVerticalTaps(int32_t code) { return findCode(kChromaVertical, code); }
const CodedTaps<5> *SharpenHorizontalTaps(int32_t code) {
    return findCode(kSharpenHorizontal, code);
}
const CodedTaps<4> *SharpenVerticalTaps(int32_t code, bool directional) {
    return findCode(directional ? kSharpenVerticalDirectional : kSharpenVerticalPlain, code);
}
const CodedTaps<7> *DetailHorizontalTaps(int32_t code) { return findCode(kDetailHorizontal, code); }
const CodedTaps<7> *DetailVerticalTaps(int32_t code, bool directional) {
    return findCode(directional ? kDetailVerticalDirectional : kDetailVerticalPlain, code);
}
const CodedTaps<7> *EdgeVerticalTaps(int32_t code, bool directional) {
    return findCode(directional ? kEdgeVerticalDirectional : kEdgeVerticalPlain, code);
}
const CodedTaps<9> *EdgeHorizontalTaps(int32_t code) { return findCode(kEdgeHorizontal, code); }

int32_t UndershootFactor(int32_t first, int32_t second) {
    for (const UndershootPair &p : kUndershoot)
        if (p.first == first && p.second == second) return p.factor;
    return 1024;
}

// The arguments come type first, but the table is indexed by range first: type 1 with range 2
// gives -640. On false, *gain is left as it was.
bool ColourCorrectionGain(int32_t type, int32_t range, int32_t *gain) {
    if (type < 0 || type > 3 || range < 0 || range > 3) return false;
    *gain = kColourCorrectionGains[size_t(range)][size_t(type)];
    return true;
}

bool ColourCorrectionThreshold(int32_t code, int32_t *threshold) {
    if (code < 0 || code > 3) return false;
    *threshold = kColourCorrectionThresholds[size_t(code)];
    return true;
}

// Code 3 and an unknown code both give 0, so the result alone cannot tell them apart.
double EdgeCurveSlope(int32_t code) {
    return code >= 0 && code < 12 ? kEdgeSlopes[size_t(code)] : 0.0;
}

RisingSlope ChromaRisingSlope(int32_t code) {
    return code >= 0 && code < 4 ? kChromaRising[size_t(code)] : kChromaRising[0];
}
float ChromaGentleSlope(int32_t code) {
    return code >= 0 && code < 12 ? kChromaGentle[size_t(code)] : 0.0f;
}
float ChromaSteepSlope(int32_t code) {
    return code >= 0 && code < 12 ? kChromaSteep[size_t(code)] : 0.0f;
}

// Code 1 has no case of its own and shares the 4 of the unknown codes.
int32_t LumaGainRise(int32_t code) {
    switch (code) {
    case 0: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return 4;
    }
}
double LumaGainFall(int32_t code) {
    switch (code) {
    case 1: return -1.0;
    case 2: return -0.5;
    case 3: return -0.25;
    default: return 0.0;
    }
}
int32_t LumaGainEnd(int32_t code) {
    return code >= 0 && code < 8 ? kLumaGainEnds[size_t(code)] : 1024;
}

} // namespace kv::img::ja1
