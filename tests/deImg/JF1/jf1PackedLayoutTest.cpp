// The JF1 engine's packed colour data unpacked by its layout through the
// camera-record holder: a zero record holds only the constants and the +512
// fields, bytes outside the bit-packed ranges are never read, signed fields
// extend their top bit, and a record of distinct bytes lands every field
// group where the camera's layout puts it (spot values per group, the
// repeated copies worked out by hand, including the bit steps and the
// negative index steps). The expected values are read from the record's
// bytes by the test itself.
#include "JF1/jf1PackedLayout.h"

#include "JF1/jf1Records.h"
#include "core/camParamHolder.h"
#include "core/packedFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

struct Unpacked {
    core::RawInfoBlock info;
    std::unique_ptr<core::CCamParamHolder> holder =
        core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);

    std::vector<int16_t> of(const Bytes &packed) {
        std::memcpy(info.packedColorData, packed.data(), jf1::kPackedColorDataSize);
        std::fill_n(holder->unpacked(), jf1::kUnpackedParams, int16_t(0));
        holder->UnpackCamParams();
        return {holder->unpacked(), holder->unpacked() + jf1::kUnpackedParams};
    }
};

// The values a zero record unpacks to.
std::vector<int16_t> zeroRecordValues() {
    std::vector<int16_t> v(jf1::kUnpackedParams, 0);
    v[130] = v[131] = 2;
    const int16_t preApc[] = {5, 7, 10, 9, 9, 30, 8, 31};
    for (int i = 0; i < 8; ++i) v[157 + i] = preApc[i];
    v[300] = 512;
    for (int row = 0; row < 36; ++row) v[12116 + 31 * row] = 512;
    return v;
}

TEST(Jf1PackedLayout, ZeroRecordHoldsOnlyTheConstantsAndThePlus512Fields) {
    Unpacked u;
    ASSERT_TRUE(u.holder);
    EXPECT_EQ(u.of(Bytes(jf1::kPackedColorDataSize, 0)), zeroRecordValues());
}

TEST(Jf1PackedLayout, BytesOutsideTheBitPackedRangesAreNotRead) {
    // The user LookSet records, the style selector table, the gap before the
    // colour-matrix tables, the matrix tables and what follows the last
    // field (21 611) up to and through the inverse tone table.
    Bytes packed(jf1::kPackedColorDataSize, 0);
    const struct {
        uint32_t first, last;
    } holes[] = {{2, 4383}, {4916, 5609}, {5616, 6201}, {21612, 22219}};
    for (const auto &h : holes)
        std::fill(packed.begin() + h.first, packed.begin() + h.last + 1, 0xFF);
    Unpacked u;
    EXPECT_EQ(u.of(packed), zeroRecordValues());
}

TEST(Jf1PackedLayout, SignedFourBitFieldsExtendTheirTopBit) {
    // Value 46 (4661.0-3) and the signed R-APC blends of both selector-B
    // rows (20717.0-3 and 20719.0-3).
    const struct {
        uint8_t byte;
        int16_t value;
    } cases[] = {{0x08, -8}, {0x07, 7}, {0x0F, -1}, {0xF0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.byte));
        Bytes packed(jf1::kPackedColorDataSize, 0);
        packed[4661] = packed[20717] = packed[20719] = c.byte;
        Unpacked u;
        const std::vector<int16_t> v = u.of(packed);
        EXPECT_EQ(v[46], c.value);
        EXPECT_EQ(v[13327], c.value);
        EXPECT_EQ(v[13439], c.value);
    }
}

enum class Kind { U, S, P512, Zero, Constant };
struct Spot {
    uint32_t index;
    uint32_t byte;
    uint8_t low, high;
    Kind kind = Kind::U;
    int16_t constant = 0;
};

// Bits low..high of the little-endian word at `byte` of the record.
int32_t expected(const Bytes &r, const Spot &s) {
    if (s.kind == Kind::Zero) return 0;
    if (s.kind == Kind::Constant) return s.constant;
    const uint32_t word = r[s.byte] | uint32_t(r[s.byte + 1]) << 8;
    const uint32_t width = s.high - s.low + 1u;
    const uint32_t bits = (word >> s.low) & ((1u << width) - 1u);
    if (s.kind == Kind::S && (bits >> (width - 1)) != 0) return int32_t(bits) - (1 << width);
    if (s.kind == Kind::P512) return int32_t(bits) + 512;
    return int16_t(bits);
}

TEST(Jf1PackedLayout, EachFieldGroupLandsWhereTheLayoutPutsIt) {
    Bytes packed(jf1::kPackedColorDataSize);
    uint32_t x = 0x2545F491u;
    for (uint8_t &b : packed) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 11);
    }
    const Spot spots[] = {
        // The header and the fixed values: a whole word, repeats by bytes
        // and by bits (a bit step of 17 carries copy 1 into byte 4400),
        // negative index steps, a byte step of 0, four copies a nibble apart.
        {0, 0, 0, 15},
        {2, 4385, 0, 2},
        {7, 4390, 0, 2},
        {3, 4384, 4, 4},
        {8, 4397, 7, 7},
        {420, 4400, 0, 0},
        {9, 4397, 5, 5},
        {10, 4397, 6, 6},
        {29, 4572, 0, 0},
        {12, 4568, 5, 9},
        {26, 4574, 5, 5},
        {27, 4574, 1, 1},
        {41, 4659, 0, 3},
        {145, 4659, 4, 7},
        {146, 4658, 4, 6},
        {45, 4660, 4, 5},
        {46, 4661, 0, 3, Kind::S},
        {52, 4672, 4, 7},
        {55, 4670, 0, 10},
        {104, 4732, 0, 4},
        {114, 4751, 0, 0},
        {127, 4751, 0, 0},
        {133, 4644, 0, 3},
        {139, 4645, 4, 7},
        {138, 4643, 0, 6},
        {196, 4516, 0, 11, Kind::S},
        {234, 4448, 0, 11, Kind::S},
        {300, 4608, 0, 8, Kind::P512},
        {324, 4589, 0, 0},
        {337, 4438, 4, 7},
        {336, 4440, 0, 7},
        {38, 4618, 0, 0},
        {399, 4424, 2, 2},
        {416, 4403, 4, 4},
        {455, 4404, 0, 0}, // bit step 3 from 4403.5
        {500, 4400, 1, 1},
        {460, 4884, 3, 3},
        {463, 4902, 0, 0},
        {473, 4914, 0, 8},
        // Constants and values no field names.
        {1, 0, 0, 0, Kind::Zero},
        {130, 0, 0, 0, Kind::Constant, 2},
        {164, 0, 0, 0, Kind::Constant, 31},
        {167, 0, 0, 0, Kind::Zero},
        {293, 0, 0, 0, Kind::Zero},
        {412, 0, 0, 0, Kind::Zero},
        {478, 0, 0, 0, Kind::Zero},
        {491, 0, 0, 0, Kind::Zero},
        // The category rows: bits stepped inside rows stepped by bytes.
        {494, 5610, 4, 4},
        {537, 5612, 3, 3},
        {495, 5611, 4, 4},
        {583, 5615, 4, 4},
        {587, 4400, 0, 0},
        {622, 4404, 0, 0},
        // Chroma gains, style triples, style and tone entries.
        {1121, 6203, 0, 7},
        {1462, 6247, 0, 7},
        {1526, 6374, 0, 7},
        {1528, 6376, 4, 7},
        {1527, 6378, 0, 7},
        {2241, 7622, 0, 3},
        {2245, 7626, 0, 5},
        {2247, 7638, 0, 7},
        {2255, 7651, 0, 7},
        {3332, 9805, 0, 7},
        {3335, 9811, 0, 7},
        // The colour-system tone curves, first and last row.
        {3339, 9818, 0, 11, Kind::S},
        {3379, 9860, 0, 10},
        {4696, 11290, 0, 11, Kind::S},
        {4754, 11349, 7, 7},
        // The first-level rows, first and last.
        {4757, 11358, 0, 11, Kind::S},
        {4793, 11354, 0, 0},
        {4794, 0, 0, 0, Kind::Zero},
        {11915, 20306, 0, 10},
        {11953, 20304, 0, 0},
        // Second-level pairs and the colour-system category rows.
        {11963, 20355, 0, 3},
        {12103, 20375, 0, 3},
        {12109, 0, 0, 0, Kind::Zero},
        {12112, 20378, 4, 7},
        {13201, 20590, 0, 8, Kind::P512},
        {12119, 21038, 0, 9},
        {13211, 21611, 0, 3}, // the last byte a field reads
        {13213, 21609, 0, 4},
        // The rows the camera's selectors pick.
        {13232, 20600, 0, 9},
        {13238, 20606, 0, 0},
        {13256, 20642, 0, 7},
        {13263, 20647, 0, 6},
        {13264, 20649, 4, 7},
        {13309, 20689, 4, 7},
        {13318, 20699, 4, 6},
        {13432, 20709, 0, 4},
        {13321, 20704, 0, 15},
        {13426, 20713, 4, 7},
        {13538, 20715, 4, 7},
        {13439, 20719, 0, 3, Kind::S},
        {13440, 20706, 0, 0},
        {14002, 20732, 0, 5},
        {14006, 20742, 4, 7},
        {14112, 20852, 0, 5},
        {14127, 20874, 4, 7},
        {14261, 20940, 0, 9},
        {14255, 20946, 0, 4},
        {14367, 20974, 0, 4},
        {14371, 20964, 5, 6},
        {14502, 20993, 0, 0},
        {16841, 21035, 0, 0},
        {16855, 21034, 0, 7}, // the last value a field writes
        {16856, 0, 0, 0, Kind::Zero},
        {16900, 0, 0, 0, Kind::Zero},
    };
    Unpacked u;
    const std::vector<int16_t> v = u.of(packed);
    for (const Spot &s : spots) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(v[s.index], expected(packed, s));
    }
}

// The table's reach, worked out from its rows: the highest byte a field's
// bits lie in, the highest value written.
TEST(Jf1PackedLayout, FieldsReachByte21611AndValue16855) {
    const core::PackedLayout &layout = jf1::kPackedLayout;
    EXPECT_EQ(layout.count, 440u);
    int64_t lastByte = 0, lastIndex = 0;
    for (size_t n = 0; n < layout.count; ++n) {
        const core::PackedFieldSpec &f = layout.data[n];
        for (int64_t o = 0; o < f.outer.count; ++o)
            for (int64_t k = 0; k < f.inner.count; ++k) {
                lastIndex = std::max<int64_t>(lastIndex, f.index + o * f.outer.indexStep +
                                                             k * f.inner.indexStep);
                if (f.kind == core::FieldKind::Constant) continue;
                const core::FieldPlace p = core::placeOf(f, core::copyOffsetBits(f, o, k));
                lastByte = std::max<int64_t>(lastByte, p.byte + (p.bit + f.high - f.low) / 8);
            }
    }
    EXPECT_EQ(lastByte, 21611);
    EXPECT_EQ(lastIndex, 16855);
}

} // namespace
