// The JE2 engine's layout of the packed colour data (property record 68):
// the fields of the unpacked camera parameters in unpacked order, the curve
// rows shared with other generations made by the core, walked by the core's
// field walker. Order matters where a copy or a constant follows
// other values: the five category rows at 492 start as copies of the 44
// values at 413 and then have nine values each replaced.
#ifndef KV_IMG_JE2_LAYOUT_H
#define KV_IMG_JE2_LAYOUT_H

#include "core/camParamHolder.h"
#include "core/curveRowFields.h"
#include "core/packedFields.h"

namespace kv::img::je2 {

namespace layout {

using namespace core::field;

constexpr core::PackedFieldSpec kHeadFields[] = {
    // Header values.
    U(0, 0, 0, 15),
    U(2, 3, 0, 2),
    Bit(3, 2, 4),
    U(4, 2, 0, 2),
    // Fixed node parameters.
    U(5, 9, 4, 7),
    U(6, 9, 1, 3),
    U(7, 8, 0, 2),
    Bit(8, 15, 7),
    Bit(9, 15, 5),
    Bit(10, 15, 6),
    Bit(11, 189, 0),
    U(12, 186, 5, 9),
    U(13, 181, 0, 3).times(3, 3, 2),
    U(14, 180, 0, 4).times(3, 3, 2),
    Bit(15, 181, 7).times(3, 3, 2),
    Bit(22, 188, 0),
    U(23, 188, 4, 5),
    Bit(24, 192, 4),
    Bit(25, 192, 0),
    Bit(26, 192, 5),
    Bit(27, 192, 1),
    Bit(28, 190, 1),
    Bit(29, 190, 0),
    U(30, 190, 4, 5),
    U(31, 202, 0, 3),
    U(32, 203, 0, 3),
    U(33, 193, 0, 3),
    U(34, 198, 0, 9),
    U(35, 200, 0, 9),
    U(36, 194, 0, 5),
    U(37, 196, 0, 5),
    Bit(38, 236, 0),
    U(39, 273, 0, 4),
    U(40, 274, 0, 15),
    U(41, 277, 0, 3),
    U(42, 276, 0, 2),
    U(43, 278, 6, 7),
    U(44, 278, 0, 1),
    U(45, 278, 4, 5),
    S(46, 279, 0, 3),
    Bit(47, 270, 0),
    U(48, 280, 0, 5).times(5, 11, 12),
    U(49, 290, 0, 3).times(5, 11, 12),
    U(50, 282, 0, 8).times(5, 11, 12),
    U(51, 286, 0, 10).times(5, 11, 12),
    U(52, 290, 4, 7).times(5, 11, 12),
    U(53, 284, 0, 8).times(5, 11, 12),
    U(54, 291, 0, 3).times(5, 11, 12),
    U(55, 288, 0, 10).times(5, 11, 12),
    U(103, 342, 0, 9),
    U(104, 350, 0, 4).times(3, 1, 1),
    U(107, 340, 3, 4),
    U(108, 340, 5, 6),
    U(109, 340, 0, 2),
    U(110, 344, 0, 9),
    U(111, 346, 0, 9),
    U(112, 348, 0, 3),
    U(113, 349, 0, 4),
    Bit(114, 369, 0),
    U(115, 368, 0, 7),
    U(116, 356, 0, 9),
    U(117, 364, 0, 4).times(3, 1, 1),
    U(120, 354, 3, 4),
    U(121, 354, 5, 6),
    U(122, 354, 0, 2),
    U(123, 358, 0, 9),
    U(124, 360, 0, 9),
    U(125, 362, 0, 3),
    U(126, 363, 0, 4),
    Bit(127, 369, 0),
    U(128, 368, 0, 7),
    K(129, 0),
    K(130, 2),
    K(131, 2),
    U(132, 258, 0, 6),
    U(133, 262, 0, 3),
    U(134, 259, 0, 6),
    U(135, 262, 4, 7),
    U(136, 260, 0, 6),
    U(137, 263, 0, 3),
    U(138, 261, 0, 6),
    U(139, 263, 4, 7),
    U(140, 264, 0, 5),
    Bit(141, 266, 0),
    U(142, 268, 0, 7),
    U(143, 269, 0, 2),
    U(144, 269, 4, 6),
    U(145, 277, 4, 7),
    U(146, 276, 4, 6),
    Bit(147, 488, 0),
    U(148, 490, 0, 5),
    Bit(149, 489, 0),
    // The pre-aperture curve: constants.
    K(157, 5),
    K(158, 7),
    K(159, 10),
    K(160, 9),
    K(161, 9),
    K(162, 30),
    K(163, 8),
    K(164, 31),
    K(165, 0).times(3, 1, 0),
};

constexpr core::PackedFieldSpec kMiddleFields[] = {
    // Fixed node parameters.
    K(293, 0),
    U(294, 222, 2, 3),
    U(295, 224, 0, 3),
    U(296, 224, 4, 7),
    U(297, 222, 4, 7),
    U(298, 225, 0, 6),
    Bit(299, 223, 1),
    P512(300, 226, 0, 8),
    U(301, 227, 4, 7),
    U(302, 472, 0, 9).times(2, 6, 8),
    U(303, 474, 0, 9).times(2, 6, 8),
    U(304, 479, 0, 3).times(2, 6, 8),
    U(305, 476, 0, 4).times(2, 6, 8),
    U(306, 477, 0, 4).times(2, 6, 8),
    U(307, 478, 0, 6).times(2, 6, 8),
    U(320, 44, 0, 7).times(2, 2, 1),
    U(321, 46, 0, 7).times(2, 2, 1),
    Bit(324, 207, 0),
    U(325, 204, 0, 1),
    U(326, 204, 4, 5),
    Bit(327, 206, 0),
    U(328, 208, 0, 9).times(3, 1, 2),
    Bit(331, 221, 0),
    U(332, 220, 0, 1),
    U(333, 214, 0, 4).times(3, 1, 2),
    U(336, 58, 0, 7),
    U(337, 56, 4, 7),
    U(338, 56, 0, 3),
    U(339, 57, 0, 7).times(3, 1, 2),
    U(342, 60, 0, 5),
    U(343, 54, 0, 2),
    U(344, 48, 0, 7).times(3, 1, 2),
    U(347, 63, 0, 7).times(2, 2, -1),
    U(348, 65, 0, 7).times(2, 2, -1),
    U(351, 228, 0, 9).times(3, 1, 2),
    U(354, 229, 4, 5).times(3, 1, 2),
    Bit(357, 234, 0),
    U(358, 247, 0, 1).times(2, 6, 6),
    U(359, 246, 0, 7).times(2, 6, 6),
    U(360, 248, 0, 7).times(2, 6, 6),
    U(361, 249, 0, 7).times(2, 6, 6),
    U(362, 250, 0, 3).times(2, 6, 6),
    U(363, 251, 0, 1).times(2, 6, 6),
    K(370, 0).times(13, 1, 0),
    U(383, 27, 4, 5).times(8, 2, 2),
    U(384, 26, 0, 11).times(8, 2, 2),
    Bit(399, 42, 2),
    Bit(400, 42, 1),
    Bit(401, 42, 0),
    U(402, 238, 0, 7).times(3, 1, 2),
    K(405, 0).times(8, 1, 0),
    // The seed of the category rows.
    U(413, 20, 0, 2),
    Bit(414, 20, 3),
    Bit(415, 20, 4),
    Bit(416, 21, 4),
    Bit(417, 20, 5),
    Bit(418, 20, 6),
    Bit(419, 20, 7),
    Bit(420, 18, 0).times(2, 8, 1),
    Bit(421, 18, 1).times(2, 8, 1),
    Bit(422, 18, 2).times(2, 8, 1),
    Bit(423, 18, 3).times(2, 8, 1),
    Bit(424, 18, 4).times(2, 8, 1),
    Bit(425, 18, 5).times(2, 8, 1),
    Bit(426, 18, 6).times(2, 8, 1),
    Bit(427, 18, 7).times(2, 8, 1),
    Bit(436, 21, 0),
    Bit(437, 25, 4),
    Bit(438, 25, 5),
    Bit(439, 25, 6),
    U(440, 24, 2, 4),
    Bit(441, 24, 5),
    U(442, 24, 0, 1),
    U(443, 25, 0, 1),
    Bit(444, 21, 5),
    Bit(445, 22, 5),
    Bit(446, 22, 4),
    Bit(447, 22, 6),
    Bit(448, 23, 1),
    Bit(449, 23, 0),
    Bit(450, 23, 2),
    Bit(451, 23, 5),
    Bit(452, 23, 4),
    Bit(453, 23, 6),
    Bit(454, 22, 1),
    Bit(455, 22, 0),
    Bit(456, 22, 2),
    Bit(457, 502, 0),
    Bit(458, 502, 1),
    Bit(459, 502, 2),
    Bit(460, 502, 3),
    Bit(461, 503, 0),
    Bit(462, 466, 0),
    K(463, 0),
    K(464, 0),
    K(465, 32),
    K(466, 1),
    K(467, 0),
    K(468, 1).times(3, 1, 0),
    K(471, -256),
    K(472, -256),
    K(473, 0).times(4, 1, 0),
    K(477, 1),
    U(483, 539, 0, 2).times(3, 3, 2),
    Bit(484, 538, 4).times(3, 3, 2),
    U(485, 538, 0, 2).times(3, 3, 2),
    // Five category rows of 44: the seed, then nine values from each row's bytes.
    Copy(492, 413, 44).times(5, 44, 0),
    U(492, 544, 0, 2).times(5, 44, 2),
    Bit(493, 544, 3).times(5, 44, 2),
    Bit(494, 544, 4).times(5, 44, 2),
    Bit(495, 545, 4).times(5, 44, 2),
    Bit(496, 544, 5).times(5, 44, 2),
    Bit(497, 544, 6).times(5, 44, 2),
    Bit(498, 544, 7).times(5, 44, 2),
    Bit(515, 545, 0).times(5, 44, 2),
    Bit(523, 545, 5).times(5, 44, 2),
    // Chroma gains: 60 rows of 31, four values each.
    U(739, 554, 0, 7).times(60, 31, 4),
    U(740, 556, 0, 7).times(60, 31, 4),
    U(741, 555, 0, 7).times(60, 31, 4),
    U(742, 557, 0, 7).times(60, 31, 4),
    // Ten style triples.
    U(2572, 794, 0, 7).times(30, 1, 2),
};

constexpr core::PackedFieldSpec kTailFields[] = {
    // Second-level pairs.
    U(4199, 2744, 0, 3).times(5, 14, 2),
    U(4200, 2745, 0, 3).times(5, 14, 2),
    // Category rows of 31 (rows at 4262 + 31 c from bytes 2754 + 6 c).
    K(4262, 0).rows(5, 31, 0),
    U(4263, 2754, 2, 3).rows(5, 31, 6),
    U(4264, 2756, 0, 3).rows(5, 31, 6),
    U(4265, 2756, 4, 7).rows(5, 31, 6),
    U(4266, 2754, 4, 7).rows(5, 31, 6),
    U(4267, 2757, 0, 6).rows(5, 31, 6),
    Bit(4268, 2755, 1).rows(5, 31, 6),
    P512(4269, 2758, 0, 8).rows(5, 31, 6),
    U(4270, 2759, 4, 7).rows(5, 31, 6),
    // Alternative-style triples.
    U(4417, 2784, 0, 7).times(15, 1, 2),
    // Category rows of 9.
    U(4432, 2814, 0, 6).times(5, 9, 8),
    U(4433, 2818, 0, 3).times(5, 9, 8),
    U(4434, 2815, 0, 6).times(5, 9, 8),
    U(4435, 2818, 4, 7).times(5, 9, 8),
    U(4436, 2816, 0, 6).times(5, 9, 8),
    U(4437, 2819, 0, 3).times(5, 9, 8),
    U(4438, 2817, 0, 6).times(5, 9, 8),
    U(4439, 2819, 4, 7).times(5, 9, 8),
    U(4440, 2820, 0, 5).times(5, 9, 8),
    // Two sets of five category rows of 11 (at 4477 + 55 s + 11 c from bytes
    // 2854 + 12 s + 24 c).
    U(4477, 2854, 0, 5).times(5, 11, 24).rows(2, 55, 12),
    U(4478, 2864, 0, 3).times(5, 11, 24).rows(2, 55, 12),
    U(4479, 2856, 0, 8).times(5, 11, 24).rows(2, 55, 12),
    U(4480, 2860, 0, 10).times(5, 11, 24).rows(2, 55, 12),
    U(4481, 2864, 4, 7).times(5, 11, 24).rows(2, 55, 12),
    U(4482, 2858, 0, 8).times(5, 11, 24).rows(2, 55, 12),
    U(4483, 2865, 0, 3).times(5, 11, 24).rows(2, 55, 12),
    U(4484, 2862, 0, 10).times(5, 11, 24).rows(2, 55, 12),
    // Thirteen {flag, factor} pairs.
    Bit(4587, 2975, 0).times(13, 2, 2),
    U(4588, 2974, 0, 7).times(13, 2, 2),
    // 25 single-bit values.
    Bit(4613, 3000, 0).times(25, 1, 2),
};

// The table: the values replaced by selected rows at every develop (one
// first-level row from byte 130, one tone-curve row from byte 66), and the
// ten tone-curve rows of 59 from byte 854 and the 25 first-level rows of 40
// from byte 1494, each where it lies in unpacked order.
constexpr auto kCamParamFields =
    core::joinFields(kHeadFields, core::luminanceCurveRows(194, 130, 1).fields,
                     core::toneCurveRows(234, 66, 1).fields, kMiddleFields,
                     core::toneCurveRows(2602, 854, 10).fields,
                     core::luminanceCurveRows(3192, 1494, 25).fields, kTailFields);

// The packed bytes fields may read: the inverse tone table at the end of the
// record is read directly, never unpacked.
constexpr uint32_t kFieldBytes = core::kPackedColorDataSize - 2 * core::kInverseToneEntries;
static_assert(core::fieldsFit(kCamParamFields.fields, core::kUnpackedParams, kFieldBytes),
              "every field of the layout lies inside the packed bytes and the unpacked array");
static_assert(core::kPackedColorDataSize == 5352 && core::kUnpackedParams == 4638,
              "the packed record and the unpacked array of this generation");

} // namespace layout

// The layout the engine's holders unpack by.
constexpr core::PackedLayout kCamParamLayout = layout::kCamParamFields.fields;

} // namespace kv::img::je2

#endif
