// The JD2 layout of the packed camera record (property record 68): which
// bits of the record each of the 6003 unpacked camera parameters comes from.
// Three tables, walked in turn by the core's field walker: the fields listed
// one by one (with their repetitions), the 30 rows of 40 luminance-curve
// values and the six rows of 59 tone-curve values. No field of one table
// reads the bits another reads, and no value is written twice, so the order
// of the tables does not matter.
#ifndef KV_IMG_JD2_LAYOUT_H
#define KV_IMG_JD2_LAYOUT_H

#include "JD2/jd2Records.h"
#include "core/curveRowFields.h"
#include "core/packedFields.h"

namespace kv::img::jd2 {

namespace layout {

using namespace core::field;

inline constexpr core::PackedFieldSpec kFields[] = {
    // The record's first two words: its size and a second word.
    U(0, 0, 0, 15),
    U(1, 2, 0, 15),
    // Fixed node parameters.
    U(2, 11, 4, 7),
    U(3, 11, 1, 3),
    U(4, 10, 0, 2),
    Bit(5, 17, 7),
    Bit(6, 17, 5),
    Bit(7, 17, 6),
    Bit(8, 191, 0),
    U(9, 188, 5, 9),
    U(10, 183, 0, 3).times(3, 3, 2),
    U(11, 182, 0, 4).times(3, 3, 2),
    Bit(12, 183, 7).times(3, 3, 2),
    Bit(19, 190, 0),
    U(20, 190, 4, 5),
    Bit(21, 194, 4),
    Bit(22, 194, 0),
    Bit(23, 194, 5),
    Bit(24, 194, 1),
    Bit(25, 192, 1),
    Bit(26, 192, 0),
    U(27, 192, 4, 5),
    U(28, 204, 0, 3),
    U(29, 205, 0, 3),
    U(30, 195, 0, 3),
    U(31, 200, 0, 9),
    U(32, 202, 0, 9),
    U(33, 196, 0, 5),
    U(34, 198, 0, 5),
    K(35, 0).times(1792, 1, 0),
    // The detail switch.
    Bit(1827, 238, 0),
    // Three rows of 7 by class b (at 1828 + 7 b from bytes 2454 + 8 b).
    U(1828, 2457, 0, 4).times(3, 7, 8),
    U(1829, 2458, 0, 15).times(3, 7, 8),
    U(1830, 2461, 0, 3).times(3, 7, 8),
    U(1831, 2460, 0, 2).times(3, 7, 8),
    Bit(1832, 2454, 0).times(3, 7, 8),
    U(1833, 2461, 4, 7).times(3, 7, 8),
    U(1834, 2460, 4, 6).times(3, 7, 8),
    // Two sets of 88 values by the second-level flag: the set for a second
    // user level of 0 lies 88 values and 90 bytes behind the first. Each
    // holds four aperture-correction modes, five curves of 11, the two gain
    // tables' parameters (11 each, 13 apart) and three constants.
    U(1849, 2478, 6, 7).rows(2, 88, 90),
    U(1850, 2478, 0, 1).rows(2, 88, 90),
    U(1851, 2478, 4, 5).rows(2, 88, 90),
    S(1852, 2479, 0, 3).rows(2, 88, 90),
    U(1853, 2480, 0, 5).times(5, 11, 12).rows(2, 88, 90),
    U(1854, 2490, 0, 3).times(5, 11, 12).rows(2, 88, 90),
    U(1855, 2482, 0, 8).times(5, 11, 12).rows(2, 88, 90),
    U(1856, 2486, 0, 10).times(5, 11, 12).rows(2, 88, 90),
    U(1857, 2490, 4, 7).times(5, 11, 12).rows(2, 88, 90),
    U(1858, 2484, 0, 8).times(5, 11, 12).rows(2, 88, 90),
    U(1859, 2491, 0, 3).times(5, 11, 12).rows(2, 88, 90),
    U(1860, 2488, 0, 10).times(5, 11, 12).rows(2, 88, 90),
    Bit(1861, 2491, 4).times(5, 11, 12).rows(2, 88, 90),
    Bit(1862, 2491, 5).times(5, 11, 12).rows(2, 88, 90),
    Bit(1863, 2491, 6).times(5, 11, 12).rows(2, 88, 90),
    U(1908, 2542, 0, 9).times(2, 13, 14).rows(2, 88, 90),
    U(1909, 2550, 0, 5).times(2, 13, 14).rows(2, 88, 90),
    U(1910, 2551, 0, 4).times(2, 13, 14).rows(2, 88, 90),
    U(1911, 2552, 0, 4).times(2, 13, 14).rows(2, 88, 90),
    U(1912, 2540, 3, 4).times(2, 13, 14).rows(2, 88, 90),
    U(1913, 2540, 5, 6).times(2, 13, 14).rows(2, 88, 90),
    U(1914, 2540, 0, 2).times(2, 13, 14).rows(2, 88, 90),
    U(1915, 2544, 0, 9).times(2, 13, 14).rows(2, 88, 90),
    U(1916, 2546, 0, 9).times(2, 13, 14).rows(2, 88, 90),
    U(1917, 2548, 0, 3).times(2, 13, 14).rows(2, 88, 90),
    U(1918, 2549, 0, 4).times(2, 13, 14).rows(2, 88, 90),
    K(1934, 0).rows(2, 88, 0),
    K(1935, 2).rows(2, 88, 0),
    K(1936, 2).rows(2, 88, 0),
    // 18 {flag, gain} pairs by class b and the second user level.
    Bit(2025, 2659, 0).times(18, 2, 2),
    U(2026, 2658, 0, 7).times(18, 2, 2),
    // Three rows of 13 by class b (at 2061 + 13 b from bytes 2418 + 12 b).
    U(2061, 2418, 0, 6).times(3, 13, 12),
    U(2062, 2422, 0, 3).times(3, 13, 12),
    U(2063, 2419, 0, 6).times(3, 13, 12),
    U(2064, 2422, 4, 7).times(3, 13, 12),
    U(2065, 2420, 0, 6).times(3, 13, 12),
    U(2066, 2423, 0, 3).times(3, 13, 12),
    U(2067, 2421, 0, 6).times(3, 13, 12),
    U(2068, 2423, 4, 7).times(3, 13, 12),
    U(2069, 2424, 0, 5).times(3, 13, 12),
    Bit(2070, 2426, 0).times(3, 13, 12),
    U(2071, 2428, 0, 7).times(3, 13, 12),
    U(2072, 2429, 0, 3).times(3, 13, 12),
    U(2073, 2429, 4, 6).times(3, 13, 12),
    K(2100, 0).times(44, 1, 0),
    // Fixed node parameters: the chroma-suppression group and chroma gains.
    K(3698, 0),
    U(3699, 224, 2, 3),
    U(3700, 226, 0, 3),
    U(3701, 226, 4, 7),
    U(3702, 224, 4, 7),
    U(3703, 227, 0, 6),
    Bit(3704, 225, 1),
    P512(3705, 228, 0, 8),
    U(3706, 229, 4, 7),
    U(3707, 474, 0, 9).times(2, 6, 8),
    U(3708, 476, 0, 9).times(2, 6, 8),
    U(3709, 481, 0, 3).times(2, 6, 8),
    U(3710, 478, 0, 4).times(2, 6, 8),
    U(3711, 479, 0, 4).times(2, 6, 8),
    U(3712, 480, 0, 6).times(2, 6, 8),
    U(3725, 46, 0, 7).times(2, 2, 1),
    U(3726, 48, 0, 7).times(2, 2, 1),
    Bit(3729, 209, 0),
    U(3730, 206, 0, 1),
    U(3731, 206, 4, 5),
    Bit(3732, 208, 0),
    U(3733, 210, 0, 9).times(3, 1, 2),
    Bit(3736, 223, 0),
    U(3737, 222, 0, 1),
    U(3738, 216, 0, 4).times(3, 1, 2),
    // Values from the record around those the white balance writes at every
    // develop (4780 to 4787, 4791 to 4794, 4815 to 4826, 4846 to 4848).
    U(4788, 50, 0, 7).times(3, 1, 2),
    U(4795, 230, 0, 9).times(3, 1, 2),
    U(4798, 231, 4, 5).times(3, 1, 2),
    Bit(4801, 236, 0),
    U(4802, 249, 0, 1).times(2, 6, 6),
    U(4803, 248, 0, 7).times(2, 6, 6),
    U(4804, 250, 0, 7).times(2, 6, 6),
    U(4805, 251, 0, 7).times(2, 6, 6),
    U(4806, 252, 0, 3).times(2, 6, 6),
    U(4807, 253, 0, 1).times(2, 6, 6),
    K(4814, 0).times(13, 1, 0),
    U(4827, 29, 4, 5).times(8, 2, 2),
    U(4828, 28, 0, 11).times(8, 2, 2),
    Bit(4843, 44, 2),
    Bit(4844, 44, 1),
    Bit(4845, 44, 0),
    U(4846, 240, 0, 7).times(3, 1, 2),
    K(4849, 0).times(231, 1, 0),
    // The colour tables and their scalars, word by word.
    U(5080, 2710, 0, 15).times(837, 1, 2),
    // Fixed node parameters.
    U(5917, 22, 0, 2),
    Bit(5918, 22, 3),
    Bit(5919, 22, 4),
    Bit(5920, 23, 4),
    Bit(5921, 22, 5),
    Bit(5922, 22, 6),
    Bit(5923, 22, 7),
    Bit(5924, 20, 0).times(2, 8, 1),
    Bit(5925, 20, 1).times(2, 8, 1),
    Bit(5926, 20, 2).times(2, 8, 1),
    Bit(5927, 20, 3).times(2, 8, 1),
    Bit(5928, 20, 4).times(2, 8, 1),
    Bit(5929, 20, 5).times(2, 8, 1),
    Bit(5930, 20, 6).times(2, 8, 1),
    Bit(5931, 20, 7).times(2, 8, 1),
    Bit(5940, 23, 0),
    Bit(5941, 27, 4),
    Bit(5942, 27, 5),
    Bit(5943, 27, 6),
    U(5944, 26, 2, 4),
    Bit(5945, 26, 5),
    U(5946, 26, 0, 1),
    U(5947, 27, 0, 1),
    Bit(5948, 23, 5),
    Bit(5949, 24, 5),
    Bit(5950, 24, 4),
    Bit(5951, 24, 6),
    Bit(5952, 25, 1),
    Bit(5953, 25, 0),
    Bit(5954, 25, 2),
    Bit(5955, 25, 5),
    Bit(5956, 25, 4),
    Bit(5957, 25, 6),
    Bit(5958, 24, 1),
    Bit(5959, 24, 0),
    Bit(5960, 24, 2),
    Bit(5961, 490, 0),
    U(5962, 492, 0, 5),
    Bit(5963, 491, 0),
    Bit(5964, 504, 0),
    Bit(5965, 504, 1),
    Bit(5966, 504, 2),
    Bit(5967, 504, 3),
    Bit(5968, 505, 0),
    U(5969, 5, 0, 2),
    Bit(5970, 4, 4),
    U(5971, 4, 0, 2),
    Bit(5972, 468, 0),
    Bit(5973, 516, 0),
    Bit(5974, 516, 4),
    U(5975, 520, 0, 7),
    U(5976, 517, 0, 1),
    Bit(5977, 518, 0),
    U(5979, 522, 0, 1),
    U(5980, 523, 0, 1),
    U(5981, 524, 0, 8).times(3, 1, 2),
    U(5984, 525, 4, 7).times(3, 1, 2),
    Bit(5987, 523, 4),
    Bit(5988, 530, 0),
    Bit(5989, 530, 4),
    U(5990, 531, 0, 2),
    U(5991, 532, 0, 5),
    U(5992, 533, 0, 5),
    Bit(5993, 471, 7),
    U(5994, 471, 0, 3).times(2, 2, 2),
    U(5995, 470, 0, 4).times(2, 2, 2),
    U(5998, 510, 5, 9),
    Bit(5999, 512, 0),
    Bit(6000, 513, 0),
    U(6001, 514, 0, 6),
    U(6002, 515, 0, 4),
};

// 30 rows of 40 by the level row (from bytes 918 + 50 r), six rows of 59 by
// the tone row (from bytes 534 + 64 r).
inline constexpr core::FieldList<14> kLevelRows = core::luminanceCurveRows(2144, 918, 30);
inline constexpr core::FieldList<27> kToneRows = core::toneCurveRows(3344, 534, 6);

static_assert(core::fieldsFit(kFields, kUnpackedParams, kFieldBytes) &&
                  core::fieldsFit(kLevelRows.fields, kUnpackedParams, kFieldBytes) &&
                  core::fieldsFit(kToneRows.fields, kUnpackedParams, kFieldBytes),
              "every byte the layout reads lies before the inverse tone table, every value "
              "inside the 6003 unpacked parameters");
// Nothing behind the colour scalars is unpacked.
static_assert(core::fieldsFit(kFields, kUnpackedParams, kColorScalarsAt + 10) &&
                  core::fieldsFit(kLevelRows.fields, kUnpackedParams, kColorScalarsAt + 10) &&
                  core::fieldsFit(kToneRows.fields, kUnpackedParams, kColorScalarsAt + 10),
              "the layout reads nothing behind byte 4384");
static_assert(core::fieldValues(kLevelRows.fields) == 30 * 40 &&
                  core::fieldValues(kToneRows.fields) == 6 * 59,
              "the curve rows are whole");

} // namespace layout

} // namespace kv::img::jd2

#endif
