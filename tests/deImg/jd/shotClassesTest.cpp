// The JD family's row selection: the exposure table at its entries'
// bounds, a record too short for its thresholds, and selectors that stay
// inside the rows a record holds for every class and level.
#include "jd/shotClasses.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::img;

namespace {

TEST(JdShotClasses, ExposureTableGivesTheFirstEntryReachingTheCode) {
    const struct {
        int32_t code, step;
    } cases[] = {
        {-32768, 16}, {-153, 16}, {-152, 19}, {-16, 52},   {-15, 53},  {-6, 53},    {-5, 56},
        {0, 56},      {442, 160}, {443, 160}, {1000, 160}, {1001, -1}, {32767, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(jd::exposureStep(c.code), c.step) << c.code;
}

TEST(JdShotClasses, ARecordTooShortForItsThresholdsCountsAsNone) {
    const jd::ThresholdPlaces places{10, 16, 20};
    std::vector<uint8_t> record(26, 0); // every threshold 0: classes 0 for v <= 0
    const auto classesOf = [&](uint32_t size) {
        return jd::shotClasses(1001, -200, kv::ByteView(record.data(), size), places);
    };
    const jd::ShotClasses whole = classesOf(26), cut = classesOf(25);
    EXPECT_EQ(whole.a + whole.b + whole.c, 0u);
    EXPECT_EQ(cut.a, 2u);
    EXPECT_EQ(cut.b, 2u);
    EXPECT_EQ(cut.c, 1u);
}

TEST(JdShotClasses, SelectorsStayInsideTheirRows) {
    for (uint32_t a = 0; a <= 2; ++a)
        for (uint32_t b = 0; b <= 2; ++b)
            for (uint32_t c = 0; c <= 1; ++c)
                for (int32_t levelA = -4; levelA <= 4; ++levelA)
                    for (int32_t levelB = -2; levelB <= 7; ++levelB) {
                        const jd::RowSelectors s = jd::rowSelectors({a, b, c}, levelA, levelB);
                        ASSERT_LE(s.classB, jd::rows::kClassB);
                        ASSERT_LE(s.levelBFlag, jd::rows::kLevelBFlag);
                        ASSERT_LE(s.gainPair, jd::rows::kGainPair);
                        ASSERT_LE(s.levelRow, jd::rows::kLevelRow);
                        ASSERT_LE(s.toneRow, jd::rows::kToneRow);
                    }
    // The largest rows are reached.
    const jd::RowSelectors top = jd::rowSelectors({2, 2, 1}, 2, 5);
    EXPECT_EQ(top.levelRow, 29u);
    EXPECT_EQ(top.toneRow, 5u);
    EXPECT_EQ(top.gainPair, 17u);
}

} // namespace
