/*
 * Reduces a shot's exposure and ISO codes to three small class numbers and combines those with the
 * two user levels into row numbers. The overload that takes the raw-file information only decodes
 * two entries of it and passes them to the main overload. That one maps the exposure code through
 * a fixed table, scales the ISO code linearly, and compares both with thresholds read from the
 * packed record. Its result is the input of rowSelectors. Nothing is kept between calls.
 */
#include "jd/shotClasses.h"

#include "support/fixedWidth.h"

namespace kv::img::jd {

namespace {

// The exposure table: {code, lower bound, upper bound}; the lower bounds are
// not used. Ordered by rising bounds.
struct ExposureEntry {
    int16_t code, lower, upper;
};
constexpr ExposureEntry kExposureTable[] = {
    {16, -157, -153}, {19, -149, -144}, {20, -138, -132}, {24, -125, -122}, {27, -118, -112},
    {28, -106, -101}, {32, -96, -90},   {35, -83, -79},   {37, -74, -69},   {40, -64, -59},
    {43, -54, -53},   {44, -51, -47},   {45, -42, -37},   {48, -32, -27},   {51, -22, -21},
    {52, -19, -16},   {53, -12, -6},    {56, 0, 5},       {59, 10, 13},     {60, 16, 20},
    {61, 24, 28},     {64, 32, 37},     {67, 42, 49},     {68, 56, 60},     {72, 64, 69},
    {75, 74, 78},     {76, 83, 89},     {80, 96, 101},    {83, 106, 112},   {85, 118, 121},
    {88, 125, 131},   {92, 138, 143},   {93, 149, 153},   {96, 157, 163},   {99, 170, 173},
    {100, 176, 178},  {101, 181, 185},  {104, 189, 195},  {107, 202, 205},  {108, 208, 210},
    {109, 213, 218},  {112, 223, 228},  {115, 234, 237},  {116, 240, 242},  {117, 245, 250},
    {120, 255, 260},  {123, 266, 268},  {124, 270, 273},  {125, 277, 282},  {128, 287, 292},
    {131, 298, 302},  {132, 306, 307},  {133, 309, 314},  {136, 319, 324},  {139, 329, 333},
    {140, 338, 339},  {141, 341, 346},  {144, 351, 356},  {147, 361, 365},  {148, 370, 371},
    {149, 373, 378},  {152, 383, 388},  {155, 393, 397},  {156, 402, 403},  {157, 405, 410},
    {160, 415, 420},  {160, 425, 429},  {160, 434, 435},  {160, 437, 442},  {160, 447, 1000},
};
static_assert(sizeof kExposureTable / sizeof kExposureTable[0] == 70, "70 entries");

// The rise must be strict: of two entries with the same upper bound, the later one could not be
// reached.
constexpr bool risingBounds() {
    for (size_t k = 1; k < sizeof kExposureTable / sizeof kExposureTable[0]; ++k)
        if (kExposureTable[k].upper <= kExposureTable[k - 1].upper) return false;
    return true;
}
static_assert(risingBounds(), "the first entry at or above a code is the one a walk meets first");

// The first of n thresholds at `at` that `matches`, else n - 1.
template <class Matches>
uint32_t firstMatch(ByteView packed, uint32_t at, uint32_t n, Matches matches) {
    // A threshold that cannot be read counts as 0 and is still compared. The last threshold cannot
    // change the result, since a match there and no match at all both give n - 1.
    for (uint32_t j = 0; j < n; ++j)
        if (matches(kvParseSigned16(packed.u16(at + 2 * j).value_or(0)))) return j;
    return n - 1;
}

// Six bytes are three i16 thresholds and four bytes are two. If one set does not fit, none is
// used.
bool holdsThresholds(ByteView packed, const ThresholdPlaces &p) {
    return packed.present() && packed.fits(p.exposure, 6) && packed.fits(p.isoPair, 4) &&
           packed.fits(p.iso, 6);
}

// Level -2 gives 0 and level 2 gives 4; a level out of range shares index 2 with level 0.
uint32_t levelAIndex(int32_t level) { return level >= -2 && level <= 2 ? uint32_t(level + 2) : 2; }

} // namespace

// Comparing upper bounds alone puts a code in a gap into the next entry: 8 lies above the bound 5
// and below 13, so it gives 59. Codes below the first entry's range give 16.
int32_t exposureStep(int32_t exposureCode) {
    for (const ExposureEntry &e : kExposureTable)
        if (e.upper >= exposureCode) return e.code;
    return -1;
}

ShotClasses shotClasses(int32_t exposureCode, int32_t isoCode, ByteView packed,
                        const ThresholdPlaces &places) {
    // These are the classes that a record gives when no threshold matches.
    if (!holdsThresholds(packed, places)) return {2, 2, 1};
    const int32_t step = exposureStep(exposureCode);
    // The ISO code is an i16: v cannot overflow.
    const int32_t v = isoCode / 4 + 32;
    // Exposure must lie strictly below its threshold, while ISO may equal it. With exposure
    // thresholds 50, 60, 70 a step of 59 gives class 1; ISO code 160 gives v = 72, which already
    // matches a threshold of 72.
    return {
        firstMatch(packed, places.exposure, 3, [step](int32_t t) { return step < t; }),
        firstMatch(packed, places.iso, 3, [v](int32_t t) { return v <= t; }),
        firstMatch(packed, places.isoPair, 2, [v](int32_t t) { return v <= t; }),
    };
}

// The entries are decoded as signed because the table also covers negative codes: 0xFFF8 is -8 and
// gives step 53.
ShotClasses shotClasses(const core::RawInfoBlock &info, ByteView packed,
                        const ThresholdPlaces &places) {
    return shotClasses(kvParseSigned16(info.shot[5]), kvParseSigned16(info.shot[2]), packed,
                       places);
}

// Classes a = 1, b = 2, c = 1 with levels -1 and 3 give tone 3, flag 0, gain pair 2 + 9 = 11 and
// level row 15 + 1 = 16.
RowSelectors rowSelectors(const ShotClasses &classes, int32_t levelA, int32_t levelB) {
    const uint32_t lvB = levelB >= 0 && levelB <= 5 ? uint32_t(levelB) : 0;
    const uint32_t tone = classes.c + 2 * classes.a;
    return {classes.b, levelB == 0 ? 1u : 0u, classes.b + 3 * lvB, 5 * tone + levelAIndex(levelA),
            tone};
}

} // namespace kv::img::jd
