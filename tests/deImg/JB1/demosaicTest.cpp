// The adaptive demosaic in both precisions: a flat colour field, vertical
// and horizontal edges, blends of gradients within the threshold, rows of
// even width (whose last column must not read past the row; the sanitizer
// build catches a read past a row's block), and the 8-bit green's lanes
// against its plain loop.
#include "JB1/lineProcessor.h"
#include "jb1LineSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace jb1_tests {
namespace {

enum Site { GreenSite, RedSite, BlueSite };

// G R / B G: even lines green at even columns and red at odd ones, odd lines
// blue at even columns and green at odd ones.
Site siteAt(int32_t line, int32_t x) {
    if ((line & 1) == 0) return (x & 1) == 0 ? GreenSite : RedSite;
    return (x & 1) == 0 ? BlueSite : GreenSite;
}

using Mosaic = std::vector<std::vector<uint16_t>>;

Mosaic mosaicOf(int32_t width, int32_t height,
                const std::function<int32_t(int32_t line, int32_t x)> &value) {
    Mosaic rows(size_t(height), std::vector<uint16_t>(size_t(width), 0));
    for (int32_t j = 0; j < height; ++j)
        for (int32_t x = 0; x < width; ++x) rows[size_t(j)][size_t(x)] = uint16_t(value(j, x));
    return rows;
}

// Loads the mosaic's rows and demosaics each line; after line j, G row 8
// holds green of mosaic row j - 2 and the R and B rows 7 red and blue of
// mosaic row j - 3. `check` sees the processor after each demosaic.
void demosaicLines(CLineProcessor &lines, const Precision &p, const Mosaic &mosaic,
                   const std::function<void(int32_t line)> &check) {
    for (int32_t j = 0; j < int32_t(mosaic.size()); ++j) {
        ASSERT_EQ(lines.LoadLine(mosaic[size_t(j)].data()), status::Ok);
        ASSERT_EQ(p.wide ? lines.Demosaic16(j) : lines.Demosaic8(j), status::Ok);
        check(j);
        lines.AdvanceLines();
    }
}

TEST(Demosaic, FlatColourFieldKeepsItsColours) {
    for (const Precision &p : kBothPrecisions) {
        for (int32_t width : {16, 17}) {
            SCOPED_TRACE(testing::Message() << p.name << " width " << width);
            const int32_t scale = p.wide ? 16 : 1;
            const int32_t red = 1000 * scale, green = 2000 * scale, blue = 3000 * scale;
            const Mosaic mosaic = mosaicOf(width, 14, [&](int32_t j, int32_t x) {
                const Site s = siteAt(j, x);
                return s == GreenSite ? green : s == RedSite ? red : blue;
            });
            CLineProcessor lines;
            allocate(lines, width, p);
            demosaicLines(lines, p, mosaic, [&](int32_t j) {
                if (j < 6) return;
                for (int32_t x = 4; x < width - 4; ++x) {
                    EXPECT_EQ(sampleAt(p, lines.row(Ring::G, 8), x), green) << j << " " << x;
                    EXPECT_EQ(sampleAt(p, lines.row(Ring::G2, 8), x), green) << j << " " << x;
                    EXPECT_EQ(sampleAt(p, lines.row(Ring::R, 7), x), red) << j << " " << x;
                    EXPECT_EQ(sampleAt(p, lines.row(Ring::B, 7), x), blue) << j << " " << x;
                }
            });
        }
    }
}

// At an edge the green of a red or blue site comes from along the edge:
// the mean of the samples above and below at a vertical edge, of those left
// and right at a horizontal one.
TEST(Demosaic, EdgesInterpolateAlongTheEdge) {
    for (const Precision &p : kBothPrecisions) {
        for (bool vertical : {true, false}) {
            SCOPED_TRACE(testing::Message() << p.name << (vertical ? " vertical" : " horizontal"));
            const int32_t dark = p.wide ? 8000 : 500, bright = p.wide ? 48000 : 3000;
            // A vertical edge between columns 7 and 8, a horizontal one
            // between mosaic rows 6 and 7, over a gentle ramp along it.
            const Mosaic mosaic = mosaicOf(16, 12, [&](int32_t j, int32_t x) {
                const int32_t across = vertical ? x : j, along = vertical ? j : x;
                return (across < (vertical ? 8 : 7) ? dark : bright) + 3 * along;
            });
            CLineProcessor lines;
            allocate(lines, 16, p);
            demosaicLines(lines, p, mosaic, [&](int32_t j) {
                const int32_t row8 = j - 2;
                if (row8 < 2 || row8 > 9) return;
                const uint16_t *b7 = lines.row(Ring::Bayer, 7), *b8 = lines.row(Ring::Bayer, 8),
                               *b9 = lines.row(Ring::Bayer, 9);
                for (int32_t x = 3; x <= 12; ++x) {
                    if (siteAt(row8, x) == GreenSite) continue;
                    const bool nearEdge = vertical ? (x >= 6 && x <= 9) : (row8 == 6 || row8 == 7);
                    if (!nearEdge) continue;
                    const int32_t expected =
                        vertical ? (sampleAt(p, b7, x) + sampleAt(p, b9, x)) / 2
                                 : (sampleAt(p, b8, x - 1) + sampleAt(p, b8, x + 1)) / 2;
                    EXPECT_EQ(sampleAt(p, lines.row(Ring::G, 8), x), expected)
                        << "row " << row8 << " column " << x;
                }
            });
        }
    }
}

// One red site of a five-row window whose horizontal gradient c and
// vertical gradient g differ by d: the smaller-gradient direction is
// weighted by ((d x 4) >> 5) + 1 (8-bit) or (d >> 5) + 1 (16-bit) sixteenths
// of the way from the four-neighbour mean to its own mean, and wholly at and
// beyond the threshold (127, 496).
TEST(Demosaic, GradientsWithinTheThresholdBlend) {
    struct Case {
        Precision p;
        int32_t vertical, horizontal; // gradients, each one of them 0
        int32_t green;
    } cases[] = {
        {kPrecision8, 0, 0, 1000},     {kPrecision8, 64, 0, 1112},    {kPrecision8, 126, 0, 1200},
        {kPrecision8, 127, 0, 1200},   {kPrecision8, 0, 64, 888},     {kPrecision8, 0, 127, 800},
        {kPrecision16, 256, 0, 17800}, {kPrecision16, 495, 0, 19200}, {kPrecision16, 496, 0, 19200},
        {kPrecision16, 0, 256, 14200}, {kPrecision16, 0, 8, 15800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.p.name << " g " << c.vertical << " c " << c.horizontal);
        const int32_t scale = c.p.wide ? 16 : 1, x = 7;
        const int32_t centre = 1000 * scale, left = 1200 * scale, up = 800 * scale;
        CLineProcessor lines;
        allocate(lines, 16, c.p);
        for (int32_t k = 6; k <= 10; ++k)
            fillRow(lines.row(Ring::Bayer, k), 16, [&](int32_t) { return centre; });
        uint16_t *b8 = lines.row(Ring::Bayer, 8);
        b8[x - 1] = b8[x + 1] = uint16_t(left);
        b8[x - 2] = uint16_t(centre - c.horizontal / 2);
        b8[x + 2] = uint16_t(centre - (c.horizontal - c.horizontal / 2));
        lines.row(Ring::Bayer, 7)[x] = lines.row(Ring::Bayer, 9)[x] = uint16_t(up);
        lines.row(Ring::Bayer, 6)[x] = uint16_t(centre - c.vertical / 2);
        lines.row(Ring::Bayer, 10)[x] = uint16_t(centre - (c.vertical - c.vertical / 2));
        // Line 0: column 7 of Bayer row 8 is a red site.
        ASSERT_EQ(c.p.wide ? lines.Demosaic16(0) : lines.Demosaic8(0), status::Ok);
        EXPECT_EQ(sampleAt(c.p, lines.row(Ring::G, 8), x), c.green);
    }
}

// The blended green's colour estimate: weight k = A + 16 of the horizontal
// Laplacian green gh against the vertical gv, (k gh + (32 - k) gv) >> 5.
TEST(Demosaic, BlendedLaplacianGreen) {
    CLineProcessor lines;
    allocate(lines, 16, kPrecision8);
    for (int32_t k = 6; k <= 10; ++k)
        fillRow(lines.row(Ring::Bayer, k), 16, [](int32_t) { return 1000; });
    uint16_t *b8 = lines.row(Ring::Bayer, 8);
    b8[6] = b8[8] = 1200;
    lines.row(Ring::Bayer, 7)[7] = lines.row(Ring::Bayer, 9)[7] = 800;
    lines.row(Ring::Bayer, 6)[7] = lines.row(Ring::Bayer, 10)[7] = 968;
    ASSERT_EQ(lines.Demosaic8(0), status::Ok);
    // gh = (2000 + 4800 - 2000) >> 2 = 1200, gv = (2000 + 3200 - 1936) >> 2
    // = 816, A = 9: (25 x 1200 + 7 x 816) >> 5.
    EXPECT_EQ(signedAt(lines.row(Ring::G2, 8), 7), 1116);
}

// Rows of even width in both parities: the colour pass's last pair reads
// the column past the row's end in neither precision.
TEST(Demosaic, EvenWidthStaysInsideTheRows) {
    std::mt19937 random(75);
    for (const Precision &p : kBothPrecisions) {
        for (int32_t width : {4, 6, 10, 64}) {
            SCOPED_TRACE(testing::Message() << p.name << " width " << width);
            std::uniform_int_distribution<int32_t> value(0, p.sampleMax());
            const Mosaic mosaic =
                mosaicOf(width, 9, [&](int32_t, int32_t) { return value(random); });
            CLineProcessor lines;
            allocate(lines, width, p);
            demosaicLines(lines, p, mosaic, [&](int32_t) {
                for (Ring ring : {Ring::R, Ring::B})
                    for (int32_t x = 0; x < width; ++x) {
                        const int32_t v = sampleAt(p, lines.row(ring, 7), x);
                        ASSERT_TRUE(v >= 0 && v <= p.sampleMax()) << x;
                    }
            });
        }
    }
}

// The 8-bit green's and red and blue's lanes (each width) against their
// plain loops, both parities: samples and G2 over the whole i16 range
// (blend products that wrap), at the limits, in ramps that cross the
// directional threshold, and smooth random fields that blend, at widths
// around the lanes' four and eight. Red and blue start from rows of their
// own that the sites they keep must leave as they are.
TEST(Demosaic, LanesMatchThePlainLoops) {
    std::mt19937 random(127);
    std::uniform_int_distribution<int32_t> any(-32768, 32767), near(-90, 90);
    const auto sample = [&](int32_t pattern, int32_t k, int32_t x) {
        switch (pattern) {
        case 0: return int16_t(any(random));
        case 1: return int16_t((x + k) % 3 == 0 ? 4095 : (x * k) % 5 == 0 ? -32768 : 0);
        case 2: return int16_t(k % 2 == 0 ? 37 * x % 4096 : 4095 - 29 * x % 4096);
        default: return int16_t(2000 + 20 * k + 3 * x + near(random));
        }
    };
    for (int32_t width : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 31, 4082}) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            // Bayer rows 6 .. 10, then G2 rows 6 .. 8 and the red and blue
            // rows the colour pass starts from.
            std::vector<int16_t> rows[10];
            for (int32_t k = 0; k < 10; ++k)
                for (int32_t x = 0; x < width; ++x) rows[k].push_back(sample(pattern, k, x));
            const int16_t *const bayer[5] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                             rows[3].data(), rows[4].data()};
            const int16_t *const g2Rows[3] = {rows[5].data(), rows[6].data(), rows[7].data()};
            for (int32_t parity : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "width " << width << ", pattern " << pattern
                                                << ", parity " << parity);
                // Green and G2 of row 8, red and blue of row 7.
                const auto run = [&](KvLaneSet set) {
                    std::vector<int16_t> green(size_t(width), 7), g2 = green, red = rows[8],
                                                                  blue = rows[9];
                    DemosaicGreenRow8(bayer, width, parity, green.data(), g2.data(), set);
                    DemosaicColourRow8({bayer[0], bayer[1], bayer[2]}, g2Rows, width, parity,
                                       red.data(), blue.data(), set);
                    return std::vector<std::vector<int16_t>>{green, g2, red, blue};
                };
                const auto plain = run(KvLaneSet::Plain);
                for (const KvLaneSet set : vectorLaneSets())
                    EXPECT_EQ(run(set), plain) << "set " << int(set);
            }
        }
    }
}

} // namespace
} // namespace jb1_tests
