// The JA1 white-balance model: a camera's record parsed into the transform
// of its nominal plane, the mapped loci, bounds, limits, temperature scale
// and band, the presets turned back into channels, and the refusal of every
// record that leaves a division without a divisor. The records come from the
// fixture writer (ja1CameraWbRecord, whose chroma and transform its header
// works out); every expected value below is worked by hand from the model's
// definition: the nominal plane maps by x -> 20 + 2x, y -> -12 + 2y.
#include "JA1/ja1WbModel.h"

#include "ja1Fixtures.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using fixtures::Bytes;
using fixtures::Ja1WbRecord;
using kv::img::ja1::Channels;
using kv::img::ja1::ChromaPoint;
using kv::img::ja1::ChromaXY;
using kv::img::ja1::kOffLocus;
using kv::img::ja1::ParseWbParamRecord;
using kv::img::ja1::TemperatureOfX;
using kv::img::ja1::WbModel;
using status = kv::img::ja1::status;

int32_t parse(const Ja1WbRecord &record, WbModel *model) {
    const Bytes bytes = fixtures::ja1WbRecordBytes(record);
    return ParseWbParamRecord(kv::viewOf(bytes.data(), uint32_t(bytes.size())), model).number();
}

WbModel cameraModel() {
    WbModel model;
    EXPECT_EQ(parse(fixtures::ja1CameraWbRecord(), &model), status::Ok);
    return model;
}

std::pair<int32_t, int32_t> xy(ChromaPoint p) { return {p.x, p.y}; }

TEST(Ja1ChromaXY, HalfTheDifferencesOfASumOf4096AndThe32BitRuleElsewhere) {
    struct Case {
        Channels c;
        ChromaPoint expected;
    } cases[] = {
        {{1300, 1010, 990, 796}, {262, 48}},
        {{800, 1030, 1018, 1248}, {-218, 0}}, // -436 x 1024 / 2048, toward zero
        {{0, 0, 0, 0}, {0, 0}},               // half the sum 0 counts as 1
        {{1, 0, 0, 0}, {1024, 1024}},         // half of 1 is 0: 1
        {{-10, 0, 0, 0}, {-10240, -10240}},   // a negative sum: 1
        {{0, 0, 1000, 0}, {-2048, -2048}},    // a negative difference times 1024
        // The sum wraps to -2 (divisor 1), R + G1 wraps to -2, R - G1 is 0.
        {{INT32_MAX, INT32_MAX, 0, 0}, {-2048, 0}},
        // 2^21 x 1024 wraps to -2^31 before it is divided by 2^20.
        {{1 << 21, 0, 0, 0}, {-2048, -2048}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.c[0] << " " << c.c[1] << " " << c.c[2] << " " << c.c[3]);
        EXPECT_EQ(xy(ChromaXY(c.c)), xy(c.expected));
    }
}

TEST(Ja1WbModel, ACameraRecordGivesItsMappedModel) {
    const WbModel m = cameraModel();
    EXPECT_EQ(m.transform.sx, 8192);
    EXPECT_EQ(m.transform.sy, 8192);
    EXPECT_EQ(m.transform.ox, 20);
    EXPECT_EQ(m.transform.oy, -12);
    EXPECT_EQ(xy(m.reference1), std::make_pair(262, 48));
    EXPECT_EQ(xy(m.reference2), std::make_pair(-218, 0));

    // a = 1030 + 1010, b = 1018 + 990: 4048 x 832 / 4080 and / 4016.
    EXPECT_EQ(m.greenGainG1, 825);
    EXPECT_EQ(m.greenGainG2, 838);
    // (990 + 1010) x 1024 / (1030 + 1018).
    EXPECT_EQ(m.adjustment.k, 1000);
    // 262 between 120 and 320: weights 1187 and 2909 of 4500 and 3200;
    // -218 between -280 and -80: 2826 and 1270 of 7000 and 6000.
    EXPECT_EQ(m.adjustment.t1, 3576);
    EXPECT_EQ(m.adjustment.t2, 6689);
    EXPECT_EQ(m.adjustment.lowEndFactor, 0x044C);

    // Loci, widths, limits and bounds, mapped or scaled.
    const std::array<std::pair<int32_t, int32_t>, 5> classLocus = {
        {{-180, 8}, {-80, 28}, {20, 38}, {120, 28}, {220, 8}}};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(xy(m.classLocus[i]), classLocus[i]);
    EXPECT_EQ(xy(m.bandLocus[0]), std::make_pair(-2180, -12));
    EXPECT_EQ(xy(m.bandLocus[4]), std::make_pair(2220, -12));
    EXPECT_EQ(m.bandHalfAbove, 20);
    EXPECT_EQ(m.bandHalfBelow, 10);
    EXPECT_EQ(m.distanceUpper, 50);
    EXPECT_EQ(m.distanceLower, 70);
    EXPECT_EQ(m.classBounds, (std::array<int32_t, 7>{-160, -100, -40, 20, 80, 140, 200}));
    EXPECT_EQ(m.classBoundsHalf, (std::array<int32_t, 7>{-80, -50, -20, 10, 40, 70, 100}));
    EXPECT_EQ(m.clip.lowerXAtLow, -220);
    EXPECT_EQ(m.clip.lowerXAtHigh, -180);
    EXPECT_EQ(m.clip.upperXAtHigh, 220);
    EXPECT_EQ(m.clip.upperXAtLow, 260);
    EXPECT_EQ(m.clip.largestAbove, 60);
    EXPECT_EQ(m.clip.leastBelow, (std::array<int32_t, 3>{20, 30, 40}));
    EXPECT_EQ(m.temperatureScale.x, (std::array<int32_t, 5>{-280, -80, 20, 120, 320}));
    EXPECT_EQ(m.temperatureScale.kelvin, (std::array<int32_t, 5>{7000, 6000, 5200, 4500, 3200}));

    // The statistics' values as they stand; the channel codes keep three
    // bits of each nibble (0x0F8E: 6, 0, 7, 0).
    const auto &s = m.statistics;
    EXPECT_EQ((std::array<int32_t, 5>{s.lowClassLast, s.weightedClassFirst, s.class7ShareThreshold,
                                      s.classCountThreshold, s.bandCountThreshold}),
              (std::array<int32_t, 5>{3, 1, 300, 40, 20}));
    EXPECT_EQ((std::array<int32_t, 6>{s.classLuminanceMax, s.classLuminanceMin, s.gridLuminanceMax,
                                      s.gridLuminanceMin, s.luminanceOffset, s.luminanceShiftCode}),
              (std::array<int32_t, 6>{900, 30, 950, 20, 16, 2}));
    EXPECT_EQ(s.classOffsetU, 1);
    EXPECT_EQ(s.classOffsetV, -1);
    EXPECT_EQ(s.classWeightLower, (std::array<int32_t, 4>{2000, 2100, 2200, 2300}));
    EXPECT_EQ(s.classWeightUpper, (std::array<int32_t, 4>{2600, 2700, 2800, 2900}));
    EXPECT_EQ(s.clipKnots[6], 700);
    EXPECT_EQ(s.usableChannelMax, 4000);
    EXPECT_EQ(s.cellWidthCode, 31);
    EXPECT_EQ(s.cellHeightCode, 15);
    EXPECT_EQ(s.fixedBlack, 1);
    EXPECT_EQ(s.channelCodes,
              (std::array<uint8_t, 16>{1, 3, 5, 7, 6, 0, 7, 0, 6, 4, 2, 0, 4, 4, 4, 0}));
    EXPECT_EQ(s.luminanceOffset288, 24);
    EXPECT_EQ(s.luminanceShiftCode288, 3);

    // The keyed tables end at their first key of -1; the matrix's eight
    // values give twelve coefficients.
    ASSERT_EQ(m.hue.count, 2u);
    EXPECT_EQ(m.hue.entries[1].key, 6000);
    EXPECT_EQ(m.hue.entries[1].h, (std::array<int32_t, 4>{5, 6, 7, -8}));
    ASSERT_EQ(m.matrix.count, 3u);
    EXPECT_EQ(m.matrix.entries[0].key, 2500);
    EXPECT_EQ(m.matrix.entries[0].m,
              (std::array<int32_t, 12>{100, -100, -20, 20, 30, 40, 50, 60, 70, -70, -80, 80}));
    EXPECT_EQ(m.matrix.entries[2].key, 7000);
}

TEST(Ja1WbModel, PresetsAreTheMappedReferencesTurnedBackIntoChannels) {
    // Greens of camera reference 1 over their mean 1000: 1034 and 1013.
    // Mode 1 (grey, chroma 0, 0) maps to (20, -12): D = 2060,
    // R = (8 x 1034 + 2068 x 1013) / 2060, B = (-32 x 1013 + 2028 x 1034) / 2060.
    // Mode 2 (chroma 352, 48) maps to (724, 84): D = 1964,
    // R = (808 x 1034 + 2772 x 1013) / 1964, B = (-640 x 1013 + 1324 x 1034) / 1964.
    // Modes 3 to 5 are all-zero quads: chroma (0, 0), as mode 1.
    const WbModel m = cameraModel();
    const Channels grey = {1020, 1034, 1013, 1002};
    const std::pair<int32_t, Channels> cases[] = {
        {1, grey}, {2, {1855, 1034, 1013, 366}},  {3, grey},
        {5, grey}, {6, {1500, 1024, 1024, 1800}}, // as it stands
    };
    for (const auto &[mode, channels] : cases) {
        SCOPED_TRACE(mode);
        ASSERT_NE(m.preset(mode), nullptr);
        EXPECT_EQ(*m.preset(mode), channels);
    }
    EXPECT_EQ(m.preset(0), nullptr);
    EXPECT_EQ(m.preset(7), nullptr);
    EXPECT_EQ(m.preset(-1), nullptr);
}

TEST(Ja1WbModel, TemperatureOfXOnTheMappedScale) {
    // x -280, -80, 20, 120, 320 at 7000, 6000, 5200, 4500, 3200 kelvin.
    const WbModel m = cameraModel();
    const std::pair<int32_t, int32_t> cases[] = {
        {-1000, 7000},     {-280, 7000}, // at or below the first x
        {-279, 6994},                    // weights 4075 and 21
        {20, 5200},                      // on a point
        {40, 5059},                      // weights 3276 and 820
        {70, 4850},                      // half-way
        {320, 3200},       {321, 3200},  // at and beyond the last
        {INT32_MIN, 7000}, {INT32_MAX, 3200},
    };
    for (const auto &[x, kelvin] : cases)
        EXPECT_EQ(TemperatureOfX(m.temperatureScale, x), kelvin) << x;
}

TEST(Ja1WbModel, TheLocusStopsAtItsEndMarkerOrAfterSixteenPairs) {
    struct Case {
        const char *name;
        std::function<void(Ja1WbRecord &)> locus;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> at; // x, LocusY1, LocusY2
    };
    const Case cases[] = {
        // First part (-180, 48), (20, 68), (220, 48); second part (-180, -32), (220, -32).
        {"the camera's",
         [](Ja1WbRecord &) {},
         {{-181, kOffLocus, kOffLocus},
          {-180, 48, -32},
          {-80, 58, -32},
          {20, 68, -32},
          {120, 58, -32},
          {220, 48, -32},
          {221, kOffLocus, kOffLocus}}},
        {"end marker first: empty",
         [](Ja1WbRecord &r) {
             r.locus[0] = {9000, 0};
         },
         {{-180, kOffLocus, kOffLocus}, {20, kOffLocus, kOffLocus}, {9000, kOffLocus, kOffLocus}}},
        {"separator first: only a second part",
         [](Ja1WbRecord &r) {
             r.locus = {};
             r.locus[0] = {8000, 0};
             r.locus[1] = {-100, -10};
             r.locus[2] = {100, -10};
             r.locus[3] = {9000, 0};
         },
         {{20, kOffLocus, -32}}},
        // Sixteen pairs x = -150 + 20 i, y = i, no marker: mapped x = -280 +
        // 40 i, y = -12 + 2 i. The last pair ends the locus; the channel
        // codes after it are no seventeenth pair.
        {"no end marker: sixteen pairs",
         [](Ja1WbRecord &r) {
             for (int16_t i = 0; i < 16; ++i) r.locus[size_t(i)] = {int16_t(-150 + 20 * i), i};
         },
         {{-280, -12, kOffLocus},
          {-260, -11, kOffLocus},
          {320, 18, kOffLocus},
          {1000, kOffLocus, kOffLocus}}},
        // A second separator ends the second part.
        {"a second separator",
         [](Ja1WbRecord &r) {
             r.locus[6] = {8000, 0};
             r.locus[7] = {200, 0};
             r.locus[8] = {300, 0};
         },
         {{220, 48, -32}, {500, kOffLocus, kOffLocus}}},
        // Equal x on both sides of the separator make no segment.
        {"equal x across the separator",
         [](Ja1WbRecord &r) {
             r.locus[4] = {100, 20};
             r.locus[5] = {150, 20};
         },
         {{220, 48, 28}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ja1WbRecord record = fixtures::ja1CameraWbRecord();
        c.locus(record);
        WbModel m;
        ASSERT_EQ(parse(record, &m), status::Ok);
        for (const auto &[x, y1, y2] : c.at) {
            EXPECT_EQ(m.locus.y1(x), y1) << x;
            EXPECT_EQ(m.locus.y2(x), y2) << x;
        }
    }
}

TEST(Ja1WbModel, BandSegmentsAreCutToTheTable) {
    // The camera's band (-2180, -12), (-580, 68), (20, 88), (620, 68),
    // (2220, -12), widths 20 above and 10 below. At x = -2048 the first
    // segment has stepped 132 times by 80 x 65536 / 1600 = 3276 from -12 << 16:
    // y = floor(-354000 / 65536) = -6. At x = 2048 the last has stepped 1428
    // times by -3276 from 68 << 16: y = floor(-221680 / 65536) = -4. At
    // x = -580 and x = 20 the next segment begins with its own y.
    const WbModel camera = cameraModel();
    struct Probe {
        int32_t x, upper, lower;
    };
    for (const Probe &p :
         {Probe{-2048, 14, -16}, Probe{-580, 88, 58}, Probe{20, 108, 78}, Probe{2048, 16, -14}}) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(camera.band.upper[size_t(p.x + 2048)], p.upper);
        EXPECT_EQ(camera.band.lower[size_t(p.x + 2048)], p.lower);
        EXPECT_TRUE(camera.band.contains({p.x, p.upper}));
        EXPECT_TRUE(camera.band.contains({p.x, p.lower}));
        EXPECT_FALSE(camera.band.contains({p.x, p.upper + 1}));
        EXPECT_FALSE(camera.band.contains({p.x, p.lower - 1}));
    }
    EXPECT_FALSE(camera.band.contains({-2049, 0}));
    EXPECT_FALSE(camera.band.contains({2049, 0}));
    EXPECT_FALSE(camera.band.contains({INT32_MIN, 0}));

    // A band from x = -180 to 220 (all at y = -12) leaves the rest empty;
    // one that lies wholly left of the table fills nothing.
    Ja1WbRecord narrow = fixtures::ja1CameraWbRecord();
    narrow.bandLocus = {{{-100, 0}, {-50, 0}, {0, 0}, {50, 0}, {100, 0}}};
    WbModel m;
    ASSERT_EQ(parse(narrow, &m), status::Ok);
    EXPECT_TRUE(m.band.contains({-180, -12}));
    EXPECT_TRUE(m.band.contains({220, 8}));
    EXPECT_FALSE(m.band.contains({-181, -12}));
    EXPECT_EQ(m.band.upper[size_t(221 + 2048)], -1);
    EXPECT_EQ(m.band.lower[size_t(221 + 2048)], 257);

    Ja1WbRecord outside = fixtures::ja1CameraWbRecord();
    outside.bandLocus = {{{-2000, 0}, {-1800, 0}, {-1600, 0}, {-1400, 0}, {-1100, 0}}};
    ASSERT_EQ(parse(outside, &m), status::Ok);
    for (int32_t x = -2048; x <= 2048; x += 16) EXPECT_FALSE(m.band.contains({x, 0})) << x;
}

TEST(Ja1WbModel, ARecordThatLeavesADivisionWithoutDivisorIsRefused) {
    struct Case {
        const char *name;
        std::function<void(Ja1WbRecord &)> damage;
    };
    const Case cases[] = {
        {"version 9", [](Ja1WbRecord &r) { r.version = 9; }},
        {"version 11", [](Ja1WbRecord &r) { r.version = 11; }},
        {"version 0", [](Ja1WbRecord &r) { r.version = 0; }},
        // Nominal reference 2 at chroma (121, 6) and at (-119, 30).
        {"nominal references of equal x",
         [](Ja1WbRecord &r) {
             r.nominalReference2 = {1148, 1021, 1021, 906};
         }},
        {"nominal references of equal y",
         [](Ja1WbRecord &r) {
             r.nominalReference2 = {920, 1009, 1009, 1158};
         }},
        {"equal nominal references",
         [](Ja1WbRecord &r) { r.nominalReference2 = r.nominalReference1; }},
        {"G1 sum 0 (fields 253 + 245)", [](Ja1WbRecord &r) { r.cameraReference2[1] = -1010; }},
        {"G2 sum 0 (fields 255 + 247)", [](Ja1WbRecord &r) { r.cameraReference2[2] = -990; }},
        {"green ratio's divisor 0 (fields 253 + 255)",
         [](Ja1WbRecord &r) { r.cameraReference2[1] = 1018, r.cameraReference2[2] = -1018; }},
        {"mean green of reference 1 is 0",
         [](Ja1WbRecord &r) { r.cameraReference1[1] = 1, r.cameraReference1[2] = 0; }},
        {"band segment of no width", [](Ja1WbRecord &r) { r.bandLocus[2][0] = r.bandLocus[1][0]; }},
        // Camera reference 2 at chroma x 262, like reference 1: sx is 0 and
        // every mapped x the same.
        {"a transform that flattens x",
         [](Ja1WbRecord &r) {
             r.cameraReference2 = {1280, 1030, 1018, 768};
         }},
        {"locus segment of no width before the separator",
         [](Ja1WbRecord &r) { r.locus[1][0] = r.locus[0][0]; }},
        {"locus segment of no width after the separator",
         [](Ja1WbRecord &r) { r.locus[5][0] = r.locus[4][0]; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ja1WbRecord record = fixtures::ja1CameraWbRecord();
        c.damage(record);
        WbModel m = cameraModel();
        EXPECT_EQ(parse(record, &m), status::BadModel);
        // The model the caller had is left as it was.
        EXPECT_EQ(m.transform.sx, 8192);
        EXPECT_EQ(m.presets[1][0], 1855);
        EXPECT_EQ(m.band.upper[0], 14);
        EXPECT_EQ(m.locus.y1(20), 68);
    }
}

TEST(Ja1WbModel, TheRecordMustHoldTheBytesTheModelReads) {
    const Bytes bytes = fixtures::ja1WbRecordBytes(fixtures::ja1CameraWbRecord());
    WbModel m;
    EXPECT_EQ(ParseWbParamRecord(kv::viewOf(bytes.data(), 638), &m), status::BadModel);
    EXPECT_EQ(ParseWbParamRecord(kv::viewOf(bytes.data(), 639), &m), status::Ok);
    EXPECT_EQ(ParseWbParamRecord(kv::ByteView(), &m), status::BadModel);
    // The record of a TRW file's develop information.
    TRWDevelopInfo info{};
    std::copy(bytes.begin(), bytes.end(), info.wbParamRecord);
    WbModel fromInfo;
    ASSERT_EQ(ParseWbParamRecord(info, &fromInfo), status::Ok);
    EXPECT_EQ(fromInfo.presets[1], m.presets[1]);
    info.wbParamRecord[2] = 9;
    EXPECT_EQ(ParseWbParamRecord(info, &fromInfo), status::BadModel);
}

} // namespace
