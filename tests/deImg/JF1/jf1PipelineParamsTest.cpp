// The JF1 engine's pipeline parameter block. Over unpacked parameters that
// hold their own index, a block value names the unpacked value it was copied
// from: the rows the develop's indices pick, the camera's selectors at and
// past their ranges, the ISO bands at their thresholds (a signed speed
// against unsigned thresholds). Over a packed record of distinct bytes, a
// LookSet record that holds the same bits as a preset style's rows gives
// the same block on the record path as the preset style on the array path,
// value by value.
#include "JF1/jf1PackedLayout.h"
#include "JF1/jf1Params.h"
#include "core/camParamHolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace jf1 = kv::img::jf1;
namespace core = kv::img::core;

namespace {

using Bytes = std::vector<uint8_t>;

void putU16(uint8_t *at, uint16_t v) { std::memcpy(at, &v, 2); }

struct Camera {
    core::RawInfoBlock info;
    std::unique_ptr<core::CCamParamHolder> holder =
        core::CCamParamHolder::Create(&info, jf1::kRecordSizes, jf1::kPackedLayout);

    uint8_t *packed() { return info.packedColorData; }
    // S[j] of the style selector table.
    void selector(uint32_t j, uint16_t v) { putU16(packed() + 4920 + 2 * j, v); }
    // ISO thresholds: Q0, Q20 and Q21 as given; 200 and 400 the two of each
    // pair (Q1/Q2 to Q11/Q12), 100 to 400 the four of Q13 to Q16.
    void thresholds(uint16_t q0, uint16_t q20, uint16_t q21) {
        selector(0, q0);
        selector(20, q20);
        for (uint32_t q = 1; q <= 11; q += 2) {
            selector(q, 200);
            selector(q + 1, 400);
        }
        for (uint32_t q = 13; q <= 16; ++q) selector(q, uint16_t(100 * (q - 12)));
        selector(21, q21);
    }
    // Every unpacked value its own index.
    void numberUnpacked() {
        for (uint32_t n = 0; n < jf1::kUnpackedParams; ++n) holder->unpacked()[n] = int16_t(n);
    }
};

struct Block {
    core::PipelineParamBlock params;
    jf1::PipelineParamTail tail;
    int16_t operator[](uint32_t n) const {
        return n < core::kPipelineParams + 1 ? params.v[n] : tail.v[n - core::kPipelineParams - 1];
    }
    std::vector<int16_t> all() const {
        std::vector<int16_t> v;
        for (uint32_t n = 0; n < jf1::kPipelineParams; ++n) v.push_back((*this)[n]);
        return v;
    }
};

Block build(const Camera &c, const EngineDevParamBlock &b, kv::ByteView external = {}) {
    Block block;
    std::memset(&block, 0x77, sizeof block); // the build clears every value
    EXPECT_TRUE(jf1::buildPipelineParams(*c.holder, b, external, block.params, block.tail).ok());
    return block;
}

EngineDevParamBlock develop(int32_t lookSet = 129) {
    EngineDevParamBlock b{};
    b.colorSpace = 1;
    b.lookSet = lookSet;
    return b;
}

// Block values that do not depend on the develop's indices, over unpacked
// values numbered by their index and the camera's selectors at the top of
// their ranges (A, B 1, C 17, D 21) with the ISO speed below every threshold.
void expectFixedValues(const Block &block) {
    const struct {
        uint32_t at;
        int16_t from;
    } fixed[] = {
        {0, 5},       {25, 30},     {28, 33},     {33, 38}, // levelBGate, never zeroed here
        {34, 13432},  {37, 13435},  {42, 13440},  {36, 41},     {43, 14002},  {54, 14024},
        {65, 14046},  {76, 14090},  {87, 14156},  {98, 103},    {109, 16841}, {110, 16842},
        {122, 16854}, {124, 14392}, {127, 13284}, {136, 13315}, {140, 145},   {188, 193},
        {189, 5435},  {309, 314},   {319, 324},   {338, 343},   {342, 347},   {346, 13232},
        {353, 358},   {365, 0},     {366, 371},   {381, 0},     {393, 0},     {394, 405},
        {402, 492},   {445, 535},   {446, 457},   {451, 483},   {454, 462},   {474, 482},
        {475, 0},     {484, 0},     {485, 383},   {503, 401},
    };
    for (const auto &f : fixed) {
        SCOPED_TRACE(f.at);
        EXPECT_EQ(block[f.at], f.from);
    }
}

TEST(Jf1PipelineParams, RowsFollowTheDevelopsIndicesAndTheCamerasSelectors) {
    const struct {
        const char *name;
        int32_t colorSpace, levelA, levelB, lookSet, alt1, alt2, neutral;
        uint32_t a, b, c, d; // where the selector table holds selectors A to D
        int16_t levelPair, toneCurve, categoryRow, chromaGains, tripleB, tripleA;
    } cases[] = {
        {"preset 129, colour space 1, levels 0", 1, 0, 0, 129, 0, 0, 0, 23, 29, 39, 143, 11962,
         3339, 12109, 1119, 1464, 13239},
        {"preset 131, colour space 2, level A -4, level B 7", 2, -4, 7, 131, 0, 0, 0, 25, 31, 80,
         216, 12060, 3929, 12574, 1274, 1464, 13239},
        {"alternative style, colour space 2, level A 4, level B 1, options 3 and 4", 2, 4, 1, 134,
         3, 4, 0, 28, 34, 142, 309, 11976, 4637, 13132, 1460, 1521, 13251},
        {"neutral: level-B index 1, no options", 1, 0, 5, 134, 2, 2, 1, 28, 34, 129, 313, 11976,
         4519, 13039, 1429, 1467, 13242},
        {"levels and options out of range", 1, 5, 8, 134, 5, -1, 0, 28, 34, 129, 308, 11962, 4519,
         13039, 1429, 1467, 13242},
        {"a LookSet code without a style: preset 129", 7, 0, 0, 200, 0, 0, 0, 23, 29, 39, 143,
         11962, 3339, 12109, 1119, 1464, 13239},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Camera c;
        c.numberUnpacked();
        for (uint32_t q = 0; q <= 21; ++q) c.selector(q, 1000);
        c.info.isoSpeed = 100;
        c.selector(t.a, 1);
        c.selector(t.b, 1);
        c.selector(t.c, 17);
        c.selector(t.d, 21);
        EngineDevParamBlock b = develop(t.lookSet);
        b.colorSpace = t.colorSpace;
        b.levelA = t.levelA;
        b.levelB = t.levelB;
        b.altOption1 = t.alt1;
        b.altOption2 = t.alt2;
        b.neutral = t.neutral;
        const Block block = build(c, b);
        EXPECT_EQ(block[26], t.levelPair);
        EXPECT_EQ(block[27], t.levelPair + 1);
        EXPECT_EQ(block[229], t.toneCurve);
        EXPECT_EQ(block[287], t.toneCurve + 58);
        EXPECT_EQ(block[288], t.categoryRow);
        EXPECT_EQ(block[308], t.categoryRow + 20);
        EXPECT_EQ(block[315], t.chromaGains);
        EXPECT_EQ(block[339], t.tripleB);
        EXPECT_EQ(block[378], t.tripleA);
        expectFixedValues(block);
    }
}

TEST(Jf1PipelineParams, IsoBandsAtTheirThresholds) {
    const struct {
        const char *name;
        uint16_t iso, shotSetting;
        uint16_t band1, band2, band4, shotBand;
    } cases[] = {
        {"below every threshold", 99, 49, 0, 0, 0, 0},
        {"at Q13", 100, 50, 0, 0, 1, 1},
        {"just below the first of a pair", 199, 0, 0, 0, 1, 0},
        {"at the first of a pair", 200, 0, 0, 1, 2, 0},
        {"just below Q0", 299, 0, 0, 1, 2, 0},
        {"at Q0", 300, 0, 1, 1, 3, 0},
        {"just below the second of a pair", 399, 0, 1, 1, 3, 0},
        {"at the second of a pair", 400, 0, 1, 2, 4, 0},
        {"a negative speed", 0x8000, 0xFFFF, 0, 0, 0, 1},
        {"the highest speed", 0x7FFF, 0, 1, 2, 4, 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Camera c;
        c.numberUnpacked();
        c.thresholds(300, 300, 50);
        // The alternative style's selector D by the band of Q11/Q12: 1, 2 or 3.
        for (uint32_t band = 0; band < 3; ++band)
            c.selector(143 + 11 * (15 + band), uint16_t(band + 1));
        c.info.isoSpeed = t.iso;
        c.info.shot[5] = t.shotSetting;
        const Block block = build(c, develop(134));
        EXPECT_EQ(block[229], 3339 + 59 * t.band1 + 1180);
        EXPECT_EQ(block[339], 1467 + 3 * t.band1); // Q20
        EXPECT_EQ(block[402], 492 + 44 * t.band2);
        EXPECT_EQ(block[288], 12109 + 31 * t.band2 + 930);
        EXPECT_EQ(block[127], 13257 + 9 * t.band2);
        EXPECT_EQ(block[76], 14057 + 11 * t.band2);
        EXPECT_EQ(block[87], 14123 + 11 * t.band2);
        EXPECT_EQ(block[109], 14489 + 112 * (t.band2 + 1));
        EXPECT_EQ(block[189], 4755 + 1440 * t.band4 + 720 * t.shotBand);
    }
}

TEST(Jf1PipelineParams, ThresholdsAreUnsigned) {
    Camera c;
    c.numberUnpacked();
    c.selector(1, 40000);
    c.selector(2, 50000);
    c.info.isoSpeed = 0x7FFF;
    EXPECT_EQ(build(c, develop())[402], 492);
}

TEST(Jf1PipelineParams, SelectorsAreHeldToTheirRows) {
    const struct {
        const char *name;
        uint32_t tableAt, recordAt; // preset 129, colour space 1, levels 0
        uint32_t blockAt;
        uint16_t value;
        int16_t from;
    } cases[] = {
        {"A 1", 23, 1354, 346, 1, 13232},
        {"A 2", 23, 1354, 346, 2, 13232},
        {"A 65535", 23, 1354, 346, 0xFFFF, 13232},
        {"B 1", 29, 1356, 34, 1, 13432},
        {"B 2", 29, 1356, 34, 2, 13432},
        {"C 17", 39, 1366, 189, 17, 5435},
        {"C 18", 39, 1366, 189, 18, 5435},
        {"C 3", 39, 1366, 189, 3, 4875},
        {"D 21", 143, 1394, 109, 21, 16841},
        {"D 22", 143, 1394, 109, 22, 16841},
        {"D 65535", 143, 1394, 109, 0xFFFF, 16841},
        {"D 4", 143, 1394, 109, 4, 14937},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Camera c;
        c.numberUnpacked();
        for (uint32_t q = 0; q <= 21; ++q) c.selector(q, 1000);
        c.selector(t.tableAt, t.value);
        EXPECT_EQ(build(c, develop())[t.blockAt], t.from);
        // The same selector from an external LookSet record.
        Bytes record(jf1::kLookSetRecordSize, 0);
        putU16(record.data() + t.recordAt, t.value);
        c.selector(t.tableAt, 0);
        EXPECT_EQ(
            build(c, develop(-2), kv::ByteView(record.data(), uint32_t(record.size())))[t.blockAt],
            t.from);
    }
}

// A packed record of distinct bytes, unpacked by the layout.
void fillAndUnpack(Camera &c) {
    uint32_t x = 0x9E3779B9u;
    for (uint32_t n = 0; n < jf1::kPackedColorDataSize; ++n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c.packed()[n] = uint8_t(x >> 7);
    }
    // Thresholds that put an ISO speed of 250 in the middle bands and one of
    // 500 in the top bands.
    c.thresholds(200, 300, 0);
    c.holder->UnpackCamParams();
}

// The LookSet record that holds what preset style i holds in the packed
// colour data, at the record's own places: the tone-curve rows (64 bytes
// from 9818 + 64 r, r = band + 2 cs + 4 i, at 816 + 64 band + 128 cs), the
// colour-system rows (6 bytes from 20376 + 6 r and 16 from 21036 + 16 r,
// r = band + 3 cs + 6 i, at 1072 + 6 band + 18 cs and 1138 + 16 band + 48
// cs), the chroma gains (4 bytes from 6202 + 4 (cs + 2 i) at 102 + 4 cs),
// the alternative style's triples (6 bytes from 6256 + 6 r, r = band + 2
// alt2 + 10 cs, at 1234 + 6 r; from 20614 + 6 alt1 at 1108 + 6 alt1) and the
// style's selectors.
Bytes mirroredRecord(const Camera &c, uint32_t i) {
    Bytes r(jf1::kLookSetRecordSize, 0);
    const uint8_t *p = c.info.packedColorData;
    const auto copy = [&](uint32_t to, uint32_t from, uint32_t n) {
        std::memcpy(r.data() + to, p + from, n);
    };
    for (uint32_t cs = 0; cs < 2; ++cs) {
        for (uint32_t band = 0; band < 2; ++band)
            copy(816 + 64 * band + 128 * cs, 9818 + 64 * (band + 2 * cs + 4 * i), 64);
        for (uint32_t band = 0; band < 3; ++band) {
            copy(1072 + 6 * band + 18 * cs, 20376 + 6 * (band + 3 * cs + 6 * i), 6);
            copy(1138 + 16 * band + 48 * cs, 21036 + 16 * (band + 3 * cs + 6 * i), 16);
        }
        copy(102 + 4 * cs, 6202 + 4 * (cs + 2 * i), 4);
        for (uint32_t row = 0; row < 10; ++row)
            copy(1234 + 6 * row + 60 * cs, 6256 + 6 * (row + 10 * cs), 6);
        for (uint32_t a = 0; a < 9; ++a)
            copy(1358 + 2 * (9 * cs + a), 4920 + 2 * (35 + 9 * (cs + 2 * i) + a), 2);
    }
    copy(1108, 20614, 30);
    copy(1354, 4920 + 2 * (23 + i), 2);
    copy(1356, 4920 + 2 * (29 + i), 2);
    for (uint32_t band = 0; band < 3; ++band)
        copy(1394 + 22 * band, 4920 + 2 * (143 + 11 * (3 * i + band)), 22);
    return r;
}

TEST(Jf1PipelineParams, RecordPathMatchesTheArrayPathValueByValue) {
    const struct {
        uint32_t style; // preset 129 + style
        int32_t colorSpace, levelA, levelB, alt1, alt2, neutral;
        uint16_t iso;
    } cases[] = {
        {0, 1, 0, 0, 0, 0, 0, 100},  {1, 2, -3, 4, 0, 0, 0, 250}, {2, 1, 4, 7, 0, 0, 0, 500},
        {3, 2, 2, 1, 0, 0, 1, 250},  {4, 1, -1, 3, 2, 1, 0, 500}, {5, 2, 1, 6, 3, 4, 0, 250},
        {5, 1, -4, 2, 4, 2, 0, 500}, {5, 2, 0, 5, 1, 3, 1, 100},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "style " << 129 + t.style << " iso " << t.iso);
        Camera c;
        fillAndUnpack(c);
        c.info.isoSpeed = t.iso;
        EngineDevParamBlock b = develop(int32_t(129 + t.style));
        b.colorSpace = t.colorSpace;
        b.levelA = t.levelA;
        b.levelB = t.levelB;
        b.altOption1 = t.alt1;
        b.altOption2 = t.alt2;
        b.neutral = t.neutral;
        const Block preset = build(c, b);

        // The same style as an external record, and as user style 66.
        const Bytes record = mirroredRecord(c, t.style);
        b.selectedLookSet = t.style == 5 ? 134 : 129 + int32_t(t.style);
        b.lookSet = -2;
        EXPECT_EQ(build(c, b, kv::ByteView(record.data(), uint32_t(record.size()))).all(),
                  preset.all());
        std::memcpy(c.packed() + 4 + 1460, record.data(), record.size());
        b.lookSet = 66;
        EXPECT_EQ(build(c, b).all(), preset.all());
    }
}

TEST(Jf1PipelineParams, RecordValuesComeFromTheRecordAndItsAlternativeItem) {
    Camera c;
    c.numberUnpacked();
    Bytes record(jf1::kLookSetRecordSize, 0xFF);
    for (uint32_t at = 1354; at < 1460; ++at) record[at] = 0; // selectors 0
    const kv::ByteView view(record.data(), uint32_t(record.size()));
    EngineDevParamBlock b = develop(-2);
    Block block = build(c, b, view);
    EXPECT_EQ(block[229], -1);   // 12 signed bits
    EXPECT_EQ(block[231], 2047); // 11 unsigned bits
    EXPECT_EQ(block[233], 1);    // a single bit
    EXPECT_EQ(block[288], 0);
    EXPECT_EQ(block[295], 1023); // 511 + 512
    EXPECT_EQ(block[308], 127);
    EXPECT_EQ(block[309], 314); // not the record's
    EXPECT_EQ(block[315], 255);
    EXPECT_EQ(block[318], 255);
    EXPECT_EQ(block[339], 1464); // the selected item is not the alternative style
    EXPECT_EQ(block[378], 13239);
    b.selectedLookSet = 134;
    block = build(c, b, view);
    EXPECT_EQ(block[339], 255);
    EXPECT_EQ(block[341], 255);
    EXPECT_EQ(block[380], 255);
    EXPECT_EQ(block[381], 0);
}

TEST(Jf1PipelineParams, WithoutAWholeExternalRecordTheDevelopTakesPreset129) {
    Camera c;
    c.numberUnpacked();
    const Block preset = build(c, develop(129));
    const Bytes shortRecord(jf1::kLookSetRecordSize - 1, 0xFF);
    EXPECT_EQ(build(c, develop(-2)).all(), preset.all());
    EXPECT_EQ(
        build(c, develop(-2), kv::ByteView(shortRecord.data(), uint32_t(shortRecord.size()))).all(),
        preset.all());
}

TEST(Jf1PipelineParams, AHolderOfAnotherEnginesSizesIsRefused) {
    core::RawInfoBlock info;
    // An engine with the core's records, smaller than this engine's.
    constexpr core::EngineRecordSizes kOther{core::kDevInfoLayout,
                                             core::kUnpackedParams,
                                             core::kCameraRecordSize,
                                             core::kPackedColorDataSize,
                                             406,
                                             2 * 166};
    const auto holder = core::CCamParamHolder::Create(&info, kOther);
    Block block;
    EXPECT_EQ(jf1::buildPipelineParams(*holder, develop(), {}, block.params, block.tail),
              core::Error::Internal);
}

} // namespace
