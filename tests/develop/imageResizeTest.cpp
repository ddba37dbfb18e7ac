// The halving filter stream and its chains, and the in-memory bilinear
// resizers, on small images whose results are worked out here from the
// kernels, independently of the stream's ring of rows.
#include "hostStream.h"
#include "streams/halveChain.h"
#include "streams/rgbResize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kv::develop::createHalveChain;
using kv::develop::createHalveStream;
using kv::develop::disposeHalveChain;
using kv::develop::Error;
using kv::develop::resizeRgb16;
using kv::develop::resizeRgb8;
using kv::develop::Status;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Halving

// A grey image as RGB bytes, each value in all three samples.
Bytes grey(const std::vector<uint8_t> &values) {
    Bytes rgb;
    for (uint8_t v : values) rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// An RGB image whose three samples differ and vary across rows and columns.
Bytes pattern(uint32_t width, uint32_t height) {
    Bytes rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37 + i / 7) % 251);
    return rgb;
}

// Opens the stream, writes the image one row per Write and closes it; the
// first error a callback stored, or 0.
int32_t writeImage(kvlStream *s, const Bytes &rgb, uint32_t width, uint16_t mode = 3) {
    int32_t err = 0;
    s->Open(s->context, mode, &err);
    if (err != 0) return err;
    const uint32_t rowBytes = width * 3;
    for (size_t at = 0; at < rgb.size(); at += rowBytes) {
        uint32_t length = rowBytes;
        s->Write(s->context, rgb.data() + at, &length, &err);
        if (err != 0) return err;
    }
    s->Close(s->context, &err);
    return err;
}

// Owns a halving stream or chain for one test.
struct Halver {
    kvlStream *stream;
    explicit Halver(kvlStream *s) : stream(s) {}
    ~Halver() {
        if (stream != nullptr) {
            EXPECT_TRUE(disposeHalveChain(stream).ok());
        }
    }
};

// The halving kernel written from its definition, output row by output row:
// filtered input rows 2k, 2k+1, 2k+2 weighted 1, 2, 1, the last three rows
// for the last output row of an even height, and the mean of both rows for a
// height of 2.
Bytes referenceHalve(const Bytes &in, uint32_t width, uint32_t height) {
    const uint32_t ow = width / 2, oh = height / 2;
    auto h = [&](uint32_t row, uint32_t k, uint32_t c) {
        auto x = [&](uint32_t i) { return uint32_t{in[(size_t{row} * width + i) * 3 + c]}; };
        return k + 1 < ow ? (x(2 * k) + 2 * x(2 * k + 1) + x(2 * k + 2)) >> 2
                          : (x(2 * k) + x(2 * k + 1)) >> 1;
    };
    Bytes out;
    for (uint32_t k = 0; k < oh; ++k) {
        for (uint32_t j = 0; j < ow; ++j) {
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t v;
                if (height == 2) {
                    v = (h(0, j, c) + h(1, j, c)) >> 1;
                } else {
                    const uint32_t first = 2 * k + 2 < height ? 2 * k : height - 3;
                    v = (h(first, j, c) + 2 * h(first + 1, j, c) + h(first + 2, j, c)) >> 2;
                }
                out.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    return out;
}

struct HalveCase {
    const char *name;
    uint32_t width, height;
    std::vector<uint8_t> input;    // grey values, row by row
    std::vector<uint8_t> expected; // grey values of the halved image
};

// Worked by hand: horizontal (a + 2b + c) >> 2, the last pixel (a + b) >> 1,
// then the same weights down the columns.
const HalveCase kHalveCases[] = {
    // Filtered rows [40 100] [50 110] [60 120] [100 100]; the second output
    // row comes from input rows 1, 2 and 3: (100 + 120 + 50) >> 2 = 67,
    // (100 + 240 + 110) >> 2 = 112.
    {"fourByFour",
     4,
     4,
     {1, 40, 80, 121, 10, 50, 90, 130, 20, 60, 100, 140, 100, 100, 100, 100},
     {50, 110, 67, 112}},
    // An odd height: the second output row is centred on input row 3.
    // Row 4 filters to [150 0]: (150 + 200 + 60) >> 2 = 102, (0 + 200 + 120) >> 2 = 80.
    {"fourByFive",
     4,
     5,
     {1, 40, 80, 121, 10, 50, 90, 130, 20, 60, 100, 140, 100, 100, 100, 100, 200, 200, 0, 0},
     {50, 110, 102, 80}},
    // Two rows have no row before the first: their mean, (15 + 35) >> 1.
    {"twoByTwo", 2, 2, {10, 20, 31, 40}, {25}},
    // Three rows: one output row from all three, (15 + 2 * 35 + 0) >> 2 = 21.
    {"twoByThree", 2, 3, {10, 20, 31, 40, 0, 1}, {21}},
};

TEST(HalveStream, HalvesSmallImagesAsWorkedByHand) {
    for (const HalveCase &c : kHalveCases) {
        SCOPED_TRACE(c.name);
        HostStream sink;
        Halver halver(createHalveStream(sink.stream(), c.width, c.height, nullptr));
        ASSERT_NE(halver.stream, nullptr);
        // A second pass over the same stream gives the same rows.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(writeImage(halver.stream, grey(c.input), c.width), 0);
            EXPECT_EQ(sink.data(), grey(c.expected));
            EXPECT_FALSE(sink.isOpen());
        }
        EXPECT_EQ(sink.calls(Call::Write), 2 * static_cast<int>(c.height / 2));
    }
}

TEST(HalveStream, KeepsSamplesApartAndMatchesTheKernelOnLargerImages) {
    // Wide rows take the vector steps and finish with the plain loop.
    const struct {
        uint32_t width, height;
    } sizes[] = {{2, 2}, {6, 5}, {8, 8}, {10, 7}, {16, 3}, {22, 4}, {48, 6}, {202, 5}};
    for (auto size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const Bytes image = pattern(size.width, size.height);
        HostStream sink;
        Halver halver(createHalveStream(sink.stream(), size.width, size.height, nullptr));
        ASSERT_NE(halver.stream, nullptr);
        ASSERT_EQ(writeImage(halver.stream, image, size.width), 0);
        EXPECT_EQ(sink.data(), referenceHalve(image, size.width, size.height));
    }
}

TEST(HalveStream, OpensItsInnerStreamForWritingAndForwardsClose) {
    HostStream sink;
    Halver halver(createHalveStream(sink.stream(), 4, 4, nullptr));
    ASSERT_NE(halver.stream, nullptr);
    EXPECT_EQ(halver.stream->version, 2);
    EXPECT_EQ(halver.stream->nested, 0);
    ASSERT_EQ(writeImage(halver.stream, grey(kHalveCases[0].input), 4, /*mode=*/1), 0);
    EXPECT_EQ(sink.lastOpenMode(), 3);
    EXPECT_EQ(sink.calls(Call::Open), 1);
    EXPECT_EQ(sink.calls(Call::Close), 1);
}

TEST(HalveStream, RefusesRowsOfAnyOtherLengthAndWritesNothing) {
    HostStream sink;
    Halver halver(createHalveStream(sink.stream(), 4, 4, nullptr));
    ASSERT_NE(halver.stream, nullptr);
    kvlStream *s = halver.stream;
    int32_t err = 0;
    s->Open(s->context, 3, &err);
    const Bytes row(13, 9);
    for (uint32_t length : {13u, 11u, 6u, 0u}) {
        uint32_t n = length;
        s->Write(s->context, row.data(), &n, &err);
        EXPECT_EQ(err, 2) << length;
    }
    EXPECT_EQ(sink.calls(Call::Write), 0);
    // The refused rows did not count: four good rows still make two output rows.
    for (int i = 0; i < 4; ++i) {
        uint32_t n = 12;
        s->Write(s->context, row.data(), &n, &err);
        ASSERT_EQ(err, 0);
    }
    EXPECT_EQ(sink.data(), Bytes(12, 9));
}

TEST(HalveStream, PassesTheInnerStreamsWriteErrorBackAndCanResumeTheRow) {
    const Bytes image = pattern(4, 4);
    HostStream sink;
    Halver halver(createHalveStream(sink.stream(), 4, 4, nullptr));
    ASSERT_NE(halver.stream, nullptr);
    kvlStream *s = halver.stream;
    int32_t err = 0;
    s->Open(s->context, 3, &err);
    sink.failCall(Call::Write, 1, FILE_DISK_FULL_ERROR);
    auto writeRow = [&](uint32_t row) {
        uint32_t n = 12;
        s->Write(s->context, image.data() + row * 12, &n, &err);
        return err;
    };
    EXPECT_EQ(writeRow(0), 0);
    EXPECT_EQ(writeRow(1), 0);
    // Row 2 completes the first output row, whose write fails.
    EXPECT_EQ(writeRow(2), FILE_DISK_FULL_ERROR);
    EXPECT_TRUE(sink.data().empty());
    // The stage stands where the failed call found it.
    EXPECT_EQ(writeRow(2), 0);
    EXPECT_EQ(writeRow(3), 0);
    EXPECT_EQ(sink.data(), referenceHalve(image, 4, 4));
}

TEST(HalveStream, ForwardsProgressByTheInnerStreamsMode) {
    const struct {
        uint16_t mode;
        uint16_t percent;
        int forwarded;
    } cases[] = {{3, 0, 1},   {3, 50, 1},  {3, 100, 1}, {2, 50, 0},
                 {2, 100, 1}, {1, 100, 0}, {0, 100, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.percent);
        HostStream sink;
        sink.stream()->progressMode = c.mode;
        Halver halver(createHalveStream(sink.stream(), 2, 2, nullptr));
        ASSERT_NE(halver.stream, nullptr);
        EXPECT_EQ(halver.stream->progressMode, c.mode);
        int32_t err = -1;
        halver.stream->Progress(halver.stream->context, c.percent, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(sink.calls(Call::Progress), c.forwarded);
    }
    // An inner stream without Progress receives nothing and nothing fails.
    HostStream quiet;
    quiet.stream()->progressMode = 3;
    quiet.drop(Call::Progress);
    Halver halver(createHalveStream(quiet.stream(), 2, 2, nullptr));
    int32_t err = -1;
    halver.stream->Progress(halver.stream->context, 100, &err);
    EXPECT_EQ(err, 0);
}

TEST(HalveStream, RefusesSizesItCannotHalve) {
    HostStream sink;
    const struct {
        const char *name;
        uint32_t width, height;
    } cases[] = {{"odd width", 5, 4},
                 {"width 0", 0, 4},
                 {"width 1", 1, 4},
                 {"height 0", 4, 0},
                 {"height 1", 4, 1},
                 {"odd and huge", 0xFFFFFFFF, 4},
                 {"rows beyond 32 bits", 0xFFFFFFFE, 4}};
    for (auto c : cases)
        EXPECT_EQ(createHalveStream(sink.stream(), c.width, c.height, nullptr), nullptr) << c.name;
    EXPECT_EQ(createHalveStream(nullptr, 4, 4, nullptr), nullptr);
    sink.drop(Call::Write);
    EXPECT_EQ(createHalveStream(sink.stream(), 4, 4, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Chains

TEST(HalveChain, FactorFourEqualsTwoSingleHalvings) {
    const Bytes image = pattern(8, 12);
    HostStream once, twice;
    {
        Halver first(createHalveStream(once.stream(), 8, 12, nullptr));
        ASSERT_EQ(writeImage(first.stream, image, 8), 0);
        Halver second(createHalveStream(twice.stream(), 4, 6, nullptr));
        ASSERT_EQ(writeImage(second.stream, once.data(), 4), 0);
    }
    HostStream chained;
    Halver chain(createHalveChain(chained.stream(), 8, 12, 4));
    ASSERT_NE(chain.stream, nullptr);
    ASSERT_EQ(writeImage(chain.stream, image, 8), 0);
    ASSERT_EQ(twice.data().size(), size_t{2} * 3 * 3);
    EXPECT_EQ(chained.data(), twice.data());
    EXPECT_EQ(chained.calls(Call::Open), 1);
    EXPECT_EQ(chained.calls(Call::Close), 1);
}

TEST(HalveChain, FactorEightTakesFullRowsAndWritesEighthRows) {
    // 1600 x 1200 by 8: stages over 1600, 800 and 400 pixels, 150 rows of 200 out.
    HostStream sink;
    Halver chain(createHalveChain(sink.stream(), 1600, 1200, 8));
    ASSERT_NE(chain.stream, nullptr);
    kvlStream *s = chain.stream;
    int32_t err = 0;
    s->Open(s->context, 3, &err);
    const Bytes row(1600 * 3 + 6, 77);
    for (uint32_t refused : {800u * 3, 1600u * 3 + 3, 1602u * 3}) {
        uint32_t n = refused;
        s->Write(s->context, row.data(), &n, &err);
        EXPECT_EQ(err, 2) << refused;
    }
    for (int i = 0; i < 1200; ++i) {
        uint32_t n = 1600 * 3;
        s->Write(s->context, row.data(), &n, &err);
        ASSERT_EQ(err, 0) << i;
    }
    s->Close(s->context, &err);
    EXPECT_EQ(sink.calls(Call::Write), 150);
    EXPECT_EQ(sink.data(), Bytes(150 * 200 * 3, 77));
}

TEST(HalveChain, RoundsSizesDownToTheFactorAndDropsRowsBeyond) {
    // 9 x 7 by 2 is a stage over 8 x 6: rows of 9 pixels whose last column
    // and seventh row are dropped.
    const Bytes image = pattern(9, 7);
    Bytes kept;
    for (uint32_t y = 0; y < 6; ++y)
        kept.insert(kept.end(), image.begin() + y * 27, image.begin() + y * 27 + 24);
    HostStream chained;
    Halver chain(createHalveChain(chained.stream(), 9, 7, 2));
    ASSERT_NE(chain.stream, nullptr);
    ASSERT_EQ(writeImage(chain.stream, image, 9), 0);
    EXPECT_EQ(chained.data(), referenceHalve(kept, 8, 6));
    // Rows of the reduced width are not rows of the image.
    const Bytes row(8 * 3, 1);
    uint32_t length = static_cast<uint32_t>(row.size());
    int32_t err = 0;
    chain.stream->Write(chain.stream->context, row.data(), &length, &err);
    EXPECT_EQ(err, 2);
}

TEST(HalveChain, ReportsAFailingInnerStreamThroughEveryStage) {
    HostStream sink;
    Halver chain(createHalveChain(sink.stream(), 16, 16, 4));
    ASSERT_NE(chain.stream, nullptr);
    sink.failCall(Call::Write, 2, STREAM_WRITE_ERROR);
    EXPECT_EQ(writeImage(chain.stream, pattern(16, 16), 16), STREAM_WRITE_ERROR);
    EXPECT_EQ(sink.data().size(), size_t{4} * 3);
}

TEST(HalveChain, RefusesFactorsAndSizesItCannotBuild) {
    HostStream sink;
    for (int32_t factor : {1, 0, -2, 3, 6, INT32_MIN})
        EXPECT_EQ(createHalveChain(sink.stream(), 64, 64, factor), nullptr) << factor;
    EXPECT_EQ(createHalveChain(sink.stream(), 7, 64, 8), nullptr);
    EXPECT_EQ(createHalveChain(sink.stream(), 64, 7, 8), nullptr);
    EXPECT_EQ(createHalveChain(nullptr, 64, 64, 2), nullptr);
    EXPECT_EQ(disposeHalveChain(nullptr), Status(Error::InvalidPointer));
}

// ---------------------------------------------------------------------------
// Bilinear resizing

template <typename Sample> std::vector<Sample> greySamples(const std::vector<int> &values) {
    std::vector<Sample> rgb;
    for (int v : values) rgb.insert(rgb.end(), 3, static_cast<Sample>(v));
    return rgb;
}

Status resize(uint8_t *target, int32_t tw, int32_t th, const uint8_t *source, int32_t sw,
              int32_t sh) {
    return resizeRgb8(target, tw, th, source, sw, sh);
}
Status resize(uint16_t *target, int32_t tw, int32_t th, const uint16_t *source, int32_t sw,
              int32_t sh) {
    return resizeRgb16(target, tw, th, source, sw, sh);
}
template <typename Sample>
Status resize(std::vector<Sample> &target, int32_t tw, int32_t th,
              const std::vector<Sample> &source, int32_t sw, int32_t sh) {
    return resize(target.data(), tw, th, source.data(), sw, sh);
}

template <typename Sample> class RgbResize : public testing::Test {};
using SampleTypes = testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(RgbResize, SampleTypes);

TYPED_TEST(RgbResize, InterpolatesAndTruncatesAsWorkedByHand) {
    // 2 x 2 to 4 x 4 steps by 0.5; columns and rows past the last repeat it.
    // At (0.5, 0.5): 0.5 * (0.5 * (201 + 0 - 100 - 50) + 100) + 0.5 * 50 = 87.75.
    const auto source = greySamples<TypeParam>({0, 100, 50, 201});
    std::vector<TypeParam> target(4 * 4 * 3);
    ASSERT_TRUE(resize(target, 4, 4, source, 2, 2).ok());
    EXPECT_EQ(target, greySamples<TypeParam>({0, 50, 100, 100, 25, 87, 150, 150, 50, 125, 201, 201,
                                              50, 125, 201, 201}));
}

TYPED_TEST(RgbResize, HalvingTakesEverySecondSourcePixel) {
    // 4 x 4 to 2 x 2: source positions 0 and 2 of each axis, samples kept apart.
    std::vector<TypeParam> source(4 * 4 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<TypeParam>(i * 5);
    std::vector<TypeParam> target(2 * 2 * 3);
    ASSERT_TRUE(resize(target, 2, 2, source, 4, 4).ok());
    std::vector<TypeParam> expected;
    for (size_t y : {0, 2})
        for (size_t x : {0, 2})
            for (size_t c = 0; c < 3; ++c) expected.push_back(source[(y * 4 + x) * 3 + c]);
    EXPECT_EQ(target, expected);
}

TYPED_TEST(RgbResize, StaysInsideASourceOfAnotherAspectRatio) {
    // 4 x 4 to 2 x 3: the ratio 2 steps the third row to source row 4, which
    // reads the last row, 3.
    std::vector<TypeParam> source(4 * 4 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<TypeParam>(i);
    std::vector<TypeParam> target(2 * 3 * 3);
    ASSERT_TRUE(resize(target, 2, 3, source, 4, 4).ok());
    for (size_t x : {0, 1})
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(target[(2 * 2 + x) * 3 + c], source[(3 * 4 + 2 * x) * 3 + c]);
}

TYPED_TEST(RgbResize, RefusesMissingImagesAndUnaddressableSizes) {
    std::vector<TypeParam> image(12, 7);
    TypeParam *p = image.data();
    const struct {
        const char *name;
        TypeParam *target;
        int32_t tw, th;
        const TypeParam *source;
        int32_t sw, sh;
        Error error;
    } cases[] = {
        {"null target", nullptr, 2, 2, p, 2, 2, Error::InvalidPointer},
        {"null source", p, 2, 2, nullptr, 2, 2, Error::InvalidPointer},
        {"target width 0", p, 0, 2, p, 2, 2, Error::InvalidParameter},
        {"target height 0", p, 2, 0, p, 2, 2, Error::InvalidParameter},
        {"source width 0", p, 2, 2, p, 0, 2, Error::InvalidParameter},
        {"source height negative", p, 2, 2, p, 2, -2, Error::InvalidParameter},
        {"source beyond any address", p, 2, 2, p, INT32_MAX, INT32_MAX, Error::InvalidParameter},
        {"target beyond any address", p, INT32_MAX, INT32_MAX, p, 2, 2, Error::InvalidParameter},
    };
    for (auto c : cases) {
        EXPECT_EQ(resize(c.target, c.tw, c.th, c.source, c.sw, c.sh), Status(c.error)) << c.name;
    }
    EXPECT_EQ(image, std::vector<TypeParam>(12, 7));
}

TEST(RgbResize16, KeepsEverySampleWithin4095) {
    // Samples above 12 bits are clamped, also where they are interpolated.
    const std::vector<uint16_t> source = {65535, 4096, 4095, 0, 4092, 40000};
    std::vector<uint16_t> same(6), doubled(4 * 3);
    ASSERT_TRUE(resizeRgb16(same.data(), 2, 1, source.data(), 2, 1).ok());
    EXPECT_EQ(same, (std::vector<uint16_t>{4095, 4095, 4095, 0, 4092, 4095}));
    // The result is clamped, not the samples: half way between 65535 and 0 is
    // 4095, between 4096 and 4092 it is 4094 (4093 had 4096 been cut first).
    ASSERT_TRUE(resizeRgb16(doubled.data(), 4, 1, source.data(), 2, 1).ok());
    EXPECT_EQ(doubled, (std::vector<uint16_t>{4095, 4095, 4095, 4095, 4094, 4095, 0, 4092, 4095, 0,
                                              4092, 4095}));
}

} // namespace
