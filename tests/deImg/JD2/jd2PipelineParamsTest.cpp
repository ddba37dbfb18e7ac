// The JD2 pipeline parameter block, built over unpacked values that count
// up (U[i] = i), so that every position of the block names the unpacked
// value it took and the rows the develop's selectors picked: the whole map
// for one selection, the selections by the two user levels, the exposure
// code and a missing record, the shot-class thresholds at their
// boundaries, and what the block never changes (the detail switch, the
// trailing word, the neutral switch's lack of effect).
#include "JD2/jd2CamParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

using namespace kv::img;
namespace cpp = core::pp;

namespace {

// Every index the tests expect, up to 6002, fits an int16_t, so the cast loses nothing. No
// counting value is negative, which leaves negative numbers free to mark positions that were not
// written.
std::vector<int16_t> countingValues() {
    std::vector<int16_t> u(jd2::kUnpackedParams);
    for (size_t i = 0; i < u.size(); ++i) u[i] = int16_t(i);
    return u;
}

// A packed record of zeros with the three threshold sets at bytes 2694
// (exposure), 2700 (ISO pair) and 2704 (ISO), little-endian.
std::vector<uint8_t> thresholdRecord(std::array<int16_t, 3> exposure = {16, 44, 60},
                                     std::array<int16_t, 2> isoPair = {64, 72},
                                     std::array<int16_t, 3> iso = {88, 96, 120}) {
    std::vector<uint8_t> b(jd2::kPackedColorDataSize, 0);
    // The high byte is shifted out of a uint16_t so that a negative threshold keeps its bit
    // pattern: -1 is stored as FF FF, which the last exposure case further down depends on.
    const auto put = [&](size_t at, int16_t v) {
        b[at] = uint8_t(v & 0xFF);
        b[at + 1] = uint8_t(uint16_t(v) >> 8);
    };
    // The three sets lie end to end, 6, 4 and 6 bytes from 2694 to 2709, so the offsets and the
    // array sizes have to change together.
    for (size_t j = 0; j < 3; ++j) put(2694 + 2 * j, exposure[j]);
    for (size_t j = 0; j < 2; ++j) put(2700 + 2 * j, isoPair[j]);
    for (size_t j = 0; j < 3; ++j) put(2704 + 2 * j, iso[j]);
    return b;
}

struct Request {
    int32_t exposureCode = -100; // exposure step 32: class a 1
    int32_t isoCode = 272;       // v = 100: class b 2, class c 1
    int32_t levelA = -1;
    int32_t levelB = 4;
    int32_t neutral = 0;
};

core::PipelineParamBlock build(const Request &r, kv::ByteView packed,
                               const std::vector<int16_t> &u = countingValues()) {
    core::RawInfoBlock info;
    // The cast wraps negative codes into 16 bits: -100 goes in as 65436. The cases below expect
    // the builder to count it as negative again.
    info.shot[5] = uint16_t(r.exposureCode);
    info.shot[2] = uint16_t(r.isoCode);
    const auto params = std::make_unique<EngineDevParams>();
    params->block.neutral = r.neutral;
    params->block.levelA = r.levelA;
    params->block.levelB = r.levelB;
    core::PipelineParamBlock block;
    // The counting values hold no -7, so a position the builder skips stands out instead of
    // keeping a plausible number.
    std::fill(std::begin(block.v), std::end(block.v), int16_t(-7));
    // A refusal is reported here but does not stop the test; the block is still returned and
    // compared by the caller.
    EXPECT_TRUE(
        jd2::buildPipelineParams(params->block, info, packed, u.data(), u.size(), block).ok());
    return block;
}

// The view only borrows the record's bytes, so the record has to live until the call returns; a
// temporary passed as the argument does.
core::PipelineParamBlock build(const Request &r, const std::vector<uint8_t> &record) {
    return build(r, kv::ByteView(record.data(), uint32_t(record.size())));
}

// The rows the block shows, read back through the counting values.
struct Selected {
    int32_t levelRow, toneRow, gainPair, classB, levelBFlag;
    bool operator==(const Selected &o) const {
        return levelRow == o.levelRow && toneRow == o.toneRow && gainPair == o.gainPair &&
               classB == o.classB && levelBFlag == o.levelBFlag;
    }
};
// GoogleTest prints a mismatch through this operator, so a failure shows row numbers instead of
// raw bytes.
std::ostream &operator<<(std::ostream &os, const Selected &s) {
    return os << "{t " << s.levelRow << ", e " << s.toneRow << ", m " << s.gainPair << ", b "
              << s.classB << ", f " << s.levelBFlag << "}";
}
// Turns a counting value back into a row: subtract the index where the table starts, then divide
// by the distance between rows. A level value of 2784 gives (2784 - 2144) / 40 = 16. The division
// truncates, so a value from the middle of a row reads as that row too; exact positions are
// checked by the full map below. A position still at -7 comes out negative and matches no expected
// row.
Selected selected(const core::PipelineParamBlock &b) {
    return {(b[cpp::levelARow] - 2144) / 40, (b[cpp::toneCurve] - 3344) / 59,
            (b[cpp::apcGainFlag] - 2025) / 2, (b[cpp::FixedPair] - 1828) / 7,
            (b[cpp::rApcVertMode1] - 1849) / 88};
}

TEST(Jd2PipelineParams, EveryPositionTakesItsValueForOneSelection) {
    // Class a 1, b 2, c 1, first level -1, second level 4: level row
    // 5 x (1 + 2) + 1 = 16, tone row 3, gain pair 2 + 12 = 14, first set.
    struct Run {
        uint16_t at, count;
        int32_t from; // -1: zeros
    };
    // A source row need not stay together in the block. Class b's row of 7, 1842 to 1848, is
    // spread over positions 34, 42 and 140. Positions 98 to 126 follow 1908 to 1936, except that
    // the gain pair 2053, 2054 takes the places of 1919, 1920 and of 1932, 1933.
    const Run runs[] = {
        {0, 6, 2},       {6, 13, 8},      {19, 14, 21},    {33, 1, 1827},  {34, 4, 1842},
        {38, 4, 1849},   {42, 1, 1846},   {43, 55, 1853},  {98, 11, 1908}, {109, 2, 2053},
        {111, 11, 1921}, {122, 2, 2053},  {124, 3, 1934},  {127, 9, 2087}, {136, 4, 2096},
        {140, 2, 1847},  {142, 3, 5961},  {145, 7, -1},    {163, 26, -1},  {189, 40, 2784},
        {229, 59, 3521}, {288, 31, 3698}, {319, 12, 3729}, {331, 8, 4780}, {339, 3, 4788},
        {342, 4, 4791},  {346, 7, 4795},  {353, 12, 4802}, {365, 1, -1},   {366, 12, 4815},
        {378, 3, 4846},  {381, 21, -1},   {402, 44, 5917}, {446, 5, 5964}, {451, 3, 5969},
        {454, 1, 5972},  {455, 20, 5973}, {475, 5, 5993},  {480, 1, 5998}, {481, 4, 5999},
    };
    // One element more than kPipelineParams, so the trailing word is compared as well. A position
    // that no run covers stays at -7 and fails against any value the builder writes there.
    std::vector<int16_t> expected(core::kPipelineParams + 1, -7);
    for (const Run &r : runs)
        for (uint16_t k = 0; k < r.count; ++k)
            expected[r.at + k] = r.from < 0 ? 0 : int16_t(r.from + k);
    // These eleven values follow no run (9 comes twice, 30 stands between 9 and 8), so they are
    // listed singly. They fill the one gap the table leaves, positions 152 to 162.
    const int16_t preApc[] = {5, 7, 10, 9, 9, 30, 8, 31, 0, 0, 0};
    for (size_t k = 0; k < 11; ++k) expected[cpp::preApcCurve + k] = preApc[k];

    const core::PipelineParamBlock block = build({}, thresholdRecord());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block.v[i], expected[i]);
    }
}

TEST(Jd2PipelineParams, LevelsExposureAndAMissingRecordSelectTheirRows) {
    const std::vector<uint8_t> record = thresholdRecord();
    // With the default record the rows follow from tone = c + 2a, level row = 5 x tone + first
    // level + 2, and gain pair = b + 3 x second level. For class a 2, b 2, c 1 and first level 0
    // that is tone 5 and level row 27. A level out of range enters the sums as 0, but the flag is
    // set only by a second level that really is 0.
    struct Case {
        const char *name;
        Request request;
        bool withRecord;
        Selected rows;
    } cases[] = {
        {"second level 0 takes the second sets", {-100, 272, 0, 0}, true, {17, 3, 2, 2, 1}},
        {"second level 5", {-100, 272, 0, 5}, true, {17, 3, 17, 2, 0}},
        {"second level 6 counts as 0, without the flag", {-100, 272, 0, 6}, true, {17, 3, 2, 2, 0}},
        {"second level -1 likewise", {-100, 272, 0, -1}, true, {17, 3, 2, 2, 0}},
        {"first level -2", {-100, 272, -2, 1}, true, {15, 3, 5, 2, 0}},
        {"first level 2", {-100, 272, 2, 1}, true, {19, 3, 5, 2, 0}},
        {"first level 3 counts as 0", {-100, 272, 3, 1}, true, {17, 3, 5, 2, 0}},
        {"an exposure code above 1000 finds no entry: class a 0",
         {1001, 272, 0, 1},
         true,
         {7, 1, 5, 2, 0}},
        {"an exposure code of 1000 finds the last entry (160): class a 2",
         {1000, 272, 0, 1},
         true,
         {27, 5, 5, 2, 0}},
        {"no record: classes 2, 2 and 1", {-100, 0, -1, 2}, false, {26, 5, 8, 2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty view stands for the missing record. The codes of that case would give classes
        // 1, 0 and 0 with the default thresholds, so the expected 2, 2 and 1 cannot come from
        // them.
        const core::PipelineParamBlock block =
            c.withRecord ? build(c.request, record) : build(c.request, kv::ByteView());
        EXPECT_EQ(selected(block), c.rows);
    }
}

TEST(Jd2PipelineParams, ShotClassThresholdsAtTheirBoundaries) {
    // Default thresholds: exposure {16, 44, 60}, ISO pair {64, 72}, ISO
    // {88, 96, 120}; v = ISO code / 4 + 32. Class a: the first threshold
    // above the exposure step; classes b and c: the first threshold at or
    // above v.
    struct Case {
        // When no threshold matches, the last class applies: 2 for a and b, 1 for c. Class b comes
        // from the three ISO thresholds and class c from the ISO pair, so v 65 moves only c, while
        // v 89 moves only b.
        const char *name;
        int32_t exposureCode, isoCode;
        uint32_t a, b, c;
        std::vector<uint8_t> record = thresholdRecord();
    } cases[] = {
        {"exposure step 16 is not below 16", -153, 0, 1, 0, 0},
        {"exposure step 19", -152, 0, 1, 0, 0},
        {"exposure step 43 is below 44", -53, 0, 1, 0, 0},
        {"exposure step 44 is not", -52, 0, 2, 0, 0},
        {"exposure step 56 is below 60", 0, 0, 2, 0, 0},
        {"exposure step 60 matches no threshold", 20, 0, 2, 0, 0},
        {"v 64", -100, 128, 1, 0, 0},
        {"v 65", -100, 132, 1, 0, 1},
        {"v 88", -100, 224, 1, 0, 1},
        {"v 89", -100, 228, 1, 1, 1},
        {"v 96", -100, 256, 1, 1, 1},
        {"v 97", -100, 260, 1, 2, 1},
        {"v 120", -100, 352, 1, 2, 1},
        {"v 121 matches no threshold", -100, 356, 1, 2, 1},
        {"ISO code -3: the quarter truncates to 0, v 32", -100, -3, 1, 1, 1,
         thresholdRecord({16, 44, 60}, {31, 40}, {31, 40, 50})},
        {"ISO code -4: v 31", -100, -4, 1, 0, 0,
         thresholdRecord({16, 44, 60}, {31, 40}, {31, 40, 50})},
        {"no entry (-1) is below a threshold of 0", 1001, 0, 0, 0, 0, thresholdRecord({0, 44, 60})},
        {"nor below -1", 1001, 0, 1, 0, 0, thresholdRecord({-1, 44, 60})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The levels are held at 0 and 1 so that only the shot classes move the rows.
        const Selected rows = selected(build({c.exposureCode, c.isoCode, 0, 1}, c.record));
        // Each tone row belongs to a single pair of a and c, so checking the row checks both
        // classes. For v 89, with a, b and c all 1, the tone row is 3, the level row 17 and the
        // gain pair 4.
        const int32_t tone = int32_t(c.c + 2 * c.a);
        EXPECT_EQ(rows, (Selected{5 * tone + 2, tone, int32_t(c.b + 3), int32_t(c.b), 0}));
    }
}

TEST(Jd2PipelineParams, DetailSwitchTrailingWordAndNeutralSwitchAreLeftAlone) {
    const std::vector<uint8_t> record = thresholdRecord();
    // Second level 0 takes the second sets and 3 the first, so both choices are covered.
    for (int32_t levelB : {0, 3}) {
        SCOPED_TRACE(levelB);
        const core::PipelineParamBlock plain = build({-100, 272, 1, levelB, 0}, record);
        const core::PipelineParamBlock neutral = build({-100, 272, 1, levelB, 1}, record);
        EXPECT_EQ(plain[cpp::levelBGate], 1827);
        EXPECT_EQ(plain.v[core::kPipelineParams], 6002);
        // The comparison spans the whole array, trailing word included.
        EXPECT_TRUE(std::equal(std::begin(plain.v), std::end(plain.v), std::begin(neutral.v)));
    }
}

TEST(Jd2PipelineParams, RefusesAnArraySmallerThanJd2s) {
    // One value short is the smallest shortfall. The empty record passed below is accepted
    // elsewhere in these tests, so the refusal comes from the array's size.
    const std::vector<int16_t> u(jd2::kUnpackedParams - 1);
    core::RawInfoBlock info;
    const auto params = std::make_unique<EngineDevParams>();
    core::PipelineParamBlock block{};
    EXPECT_EQ(
        jd2::buildPipelineParams(params->block, info, kv::ByteView(), u.data(), u.size(), block)
            .number(),
        2);
}

} // namespace
