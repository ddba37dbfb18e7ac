// KVDevelopEx on raw objects over synthetic raw files, developed by the fake
// engines: the output size and region rules, the kinds, the develops that
// are resized (a TR2 file below an eighth, 16-bit output below full size),
// the requests served from the embedded JPEG without the engine, and
// failures of the engine and of the host's stream.
#include "bmpFixtures.h"
#include "developTestSupport.h"
#include "imageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using develop_test::FakeEngineScope;
using develop_test::ProgressRecorder;
using develop_test::RawObject;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;
namespace result = testing_support::developResult;

constexpr uint16_t kWidth = 240, kHeight = 160;

// A TR2 file of the model whose preview is a JPEG of 120 x 80.
fixtures::RawFileOptions fileOf(uint32_t modelId) {
    fixtures::RawFileOptions options;
    options.modelId = modelId;
    options.width = kWidth;
    options.height = kHeight;
    options.preview = develop_test::encodeJpeg(develop_test::quadrants(120, 80), 120, 80);
    return options;
}

// Raw objects of a JD1 and of a JE2 camera, with the fakes' image the
// file's size.
struct Develop : ::testing::Test {
    FakeEngineScope scope;
    void SetUp() override { fakeEngines::setImageSize(kWidth, kHeight); }
    static RawObject jd1() {
        return RawObject(fixtures::rawTr2File(fileOf(fixtures::model::kJD1)));
    }
    static RawObject tr2() {
        return RawObject(fixtures::rawTr2File(fileOf(fixtures::model::kJE2)));
    }
};

// The fakes' gradient rows of the part x0, y0, cols x rows.
Bytes gradient(int32_t kind, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows) {
    Bytes out;
    for (uint32_t y = y0; y < y0 + rows; ++y) {
        const Bytes row = fakeEngines::gradientRow(kind, y, x0, cols);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The bounds of an engine region as a develop call received them.
struct Bounds {
    int32_t left, right, top, bottom, scale;
    bool operator==(const Bounds &o) const {
        return left == o.left && right == o.right && top == o.top && bottom == o.bottom &&
               scale == o.scale;
    }
};
std::ostream &operator<<(std::ostream &os, const Bounds &b) {
    return os << "{" << b.left << ", " << b.right << ", " << b.top << ", " << b.bottom << ", "
              << b.scale << "}";
}
Bounds boundsOf(const fakeEngines::JournalEntry &call) {
    Bounds b;
    std::memcpy(&b, call.region.data() + 2, sizeof b);
    return b;
}

TEST_F(Develop, OutputSizeAndRegionRules) {
    const struct {
        const char *name;
        DevRegion region;
        int32_t outWidth, outHeight;
        struct {
            int32_t left, right, top, bottom;
        } clamped;     // as the record holds them after
        Bounds engine; // as the engine is asked
    } cases[] = {
        {"whole at full size",
         {0, 0, 0, 0, 4096, 0, 0},
         240,
         160,
         {0, 0, 0, 0},
         {0, 239, 0, 159, 4096}},
        {"right 0 is the whole image",
         {7, 0, 9, 50, 4096, 0, 0},
         240,
         160,
         {7, 0, 9, 50},
         {0, 239, 0, 159, 4096}},
        {"a region", {10, 29, 5, 14, 4096, 0, 0}, 20, 10, {10, 29, 5, 14}, {10, 29, 5, 14, 4096}},
        {"clamped to the image",
         {200, 999, 150, 999, 4096, 0, 0},
         40,
         10,
         {200, 239, 150, 159},
         {200, 239, 150, 159, 4096}},
        {"a negative start is 0",
         {-5, 9, -3, 4, 4096, 0, 0},
         10,
         5,
         {0, 9, 0, 4},
         {0, 9, 0, 4, 4096}},
        {"half size", {0, 0, 0, 0, 2048, 0, 0}, 120, 80, {0, 0, 0, 0}, {0, 0, 0, 0, 2048}},
        {"half size, right 0", {5, 0, 5, 9, 2048, 0, 0}, 120, 80, {5, 0, 5, 9}, {0, 0, 0, 0, 2048}},
        {"scale 1 is never 0", {0, 0, 0, 0, 1, 0, 0}, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0, 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawObject raw = jd1();
        ASSERT_EQ(raw.result(), 0u);
        const size_t before = fakeEngines::calls("JD1", "develop").size();
        DevRegion region = c.region;
        HostStream out;
        ASSERT_EQ(KVDevelopEx(raw.get(), 2, 4, &region, out.stream()), 0u);
        EXPECT_EQ(region.outWidth, c.outWidth);
        EXPECT_EQ(region.outHeight, c.outHeight);
        EXPECT_EQ(region.left, c.clamped.left);
        EXPECT_EQ(region.right, c.clamped.right);
        EXPECT_EQ(region.top, c.clamped.top);
        EXPECT_EQ(region.bottom, c.clamped.bottom);
        const auto calls = fakeEngines::calls("JD1", "develop");
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().outputKind, 4);
        EXPECT_EQ(boundsOf(calls.back()), c.engine);
        EXPECT_EQ(out.data().size(), size_t(c.outWidth) * c.outHeight * 3);
    }
    // Without a region record: the whole image at full size.
    RawObject raw = jd1();
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw.get(), 0, 4, nullptr, out.stream()), 0u);
    EXPECT_EQ(boundsOf(fakeEngines::calls("JD1", "develop").back()),
              (Bounds{0, 239, 0, 159, 4096}));
    EXPECT_EQ(out.data(), gradient(4, 0, 0, kWidth, kHeight));
}

// The size reported is the size written: an engine that writes rows of
// another size (here an image the engine sees larger or smaller than the
// file says) fails the develop, and a Write past the reported size is
// refused before it reaches the host.
TEST_F(Develop, RowsOfAnotherSizeAreAnError) {
    for (uint32_t engineWidth : {kWidth - 16u, kWidth + 16u}) {
        SCOPED_TRACE(engineWidth);
        fakeEngines::setImageSize(engineWidth, kHeight);
        RawObject raw = jd1();
        for (int32_t kind : {4, 13}) {
            HostStream out;
            DevRegion region{0, 0, 0, 0, 2048, 0, 0};
            EXPECT_EQ(KVDevelopEx(raw.get(), 2, kind, &region, out.stream()), 0x05000002u);
            EXPECT_FALSE(out.isOpen());
            if (kind == 4) {
                EXPECT_LE(out.data().size(), size_t{kWidth / 2} * (kHeight / 2) * 3);
            }
        }
    }
}

TEST_F(Develop, RefusedRequests) {
    RawObject raw = jd1();
    const struct {
        const char *name;
        int32_t mode, kind;
        DevRegion region;
        uint32_t expected;
    } cases[] = {
        {"kind 0x87", 0, 0x87, {0, 0, 0, 0, 4096, 0, 0}, result::kNotSupported},
        {"kind 9", 0, 9, {0, 0, 0, 0, 4096, 0, 0}, 0x05000001},
        {"kind 2", 2, 2, {0, 0, 0, 0, 4096, 0, 0}, 0x05000001},
        {"unknown mode", 9, 4, {0, 0, 0, 0, 4096, 0, 0}, result::kInvalidParameter},
        {"region left past right", 2, 4, {30, 20, 0, 10, 4096, 0, 0}, result::kInvalidParameter},
        {"region starting past the image",
         2,
         4,
         {250, 999, 0, 10, 4096, 0, 0},
         result::kInvalidParameter},
        {"scale 0", 2, 4, {0, 0, 0, 0, 0, 0, 0}, result::kInvalidParameter},
    };
    for (const auto &c : cases) {
        DevRegion region = c.region;
        HostStream out;
        EXPECT_EQ(KVDevelopEx(raw.get(), c.mode, c.kind, &region, out.stream()), c.expected)
            << c.name;
        EXPECT_TRUE(out.data().empty()) << c.name;
    }
    EXPECT_TRUE(fakeEngines::calls("JD1", "develop").empty());
    HostStream out;
    EXPECT_EQ(KVDevelopEx(nullptr, 0, 4, nullptr, out.stream()), result::kInvalidParameter);
    RawObject plural = RawObject::plural(fixtures::model::kJE2);
    EXPECT_EQ(KVDevelopEx(plural.get(), 0, 4, nullptr, out.stream()), result::kInvalidParameter);
}

TEST_F(Develop, BmpKindsWrapTheEnginesRows) {
    for (bool topDown : {false, true}) {
        RawObject raw = jd1();
        DevRegion region{10, 29, 5, 14, 4096, 0, 0};
        HostStream out;
        ASSERT_EQ(KVDevelopEx(raw.get(), 2, topDown ? 14 : 13, &region, out.stream()), 0u);
        EXPECT_EQ(fakeEngines::calls("JD1", "develop").back().outputKind, 4);
        fixtures::BmpOptions expected;
        expected.width = 20;
        expected.height = 10;
        expected.topDown = topDown;
        expected.xPerMetre = expected.yPerMetre = 0;
        expected.rgb = gradient(4, 10, 5, 20, 10);
        const Bytes file = fixtures::bmpFile(expected);
        ASSERT_EQ(out.data().size(), file.size());
        // The resolution fields come from the file; the pixels must agree.
        EXPECT_TRUE(std::equal(file.begin() + 54, file.end(), out.data().begin() + 54));
    }
}

TEST_F(Develop, Tr2BelowAnEighthIsDevelopedAtAnEighthAndResized) {
    RawObject raw = tr2();
    ASSERT_EQ(raw.result(), 0u);
    // A region keeps the embedded JPEG out of it.
    DevRegion region{4, 11, 2, 6, 256, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw.get(), 2, 4, &region, out.stream()), 0u);
    const auto calls = fakeEngines::calls("JE2", "develop");
    ASSERT_EQ(calls.size(), 1u);
    int32_t scale = 0, right = -1;
    std::memcpy(&scale, calls[0].region.data() + 18, 4);
    std::memcpy(&right, calls[0].region.data() + 6, 4);
    EXPECT_EQ(scale, 512);
    EXPECT_EQ(right, 0); // the whole image
    EXPECT_EQ(region.outWidth, 8);
    EXPECT_EQ(region.outHeight, 5);
    EXPECT_EQ(region.scale, 256);
    // Halving the eighth-size gradient samples its even pixels exactly.
    ASSERT_EQ(out.data().size(), 8u * 5 * 3);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const Bytes expected = fakeEngines::gradientRow(4, 2 * (2 + y), 2 * (4 + x), 1);
            EXPECT_EQ(Bytes(out.data().begin() + (y * 8 + x) * 3,
                            out.data().begin() + (y * 8 + x) * 3 + 3),
                      expected)
                << x << "," << y;
        }
}

TEST_F(Develop, SixteenBitBelowFullSizeIsDevelopedAtFullSizeAndResized) {
    for (int32_t scale : {2048, 512}) {
        SCOPED_TRACE(scale);
        RawObject raw = tr2();
        DevRegion region{0, 0, 0, 0, scale, 0, 0};
        HostStream out;
        ASSERT_EQ(KVDevelopEx(raw.get(), 2, 7, &region, out.stream()), 0u);
        const auto calls = fakeEngines::calls("JE2", "develop");
        ASSERT_EQ(calls.size(), 1u);
        int32_t engineScale = 0;
        std::memcpy(&engineScale, calls[0].region.data() + 18, 4);
        EXPECT_EQ(engineScale, 4096);
        EXPECT_EQ(calls[0].outputKind, 7);
        const uint32_t step = 4096 / static_cast<uint32_t>(scale);
        const uint32_t w = kWidth / step, h = kHeight / step;
        EXPECT_EQ(region.outWidth, int32_t(w));
        EXPECT_EQ(region.outHeight, int32_t(h));
        ASSERT_EQ(out.data().size(), size_t{w} * h * 6);
        // An exact ratio samples the full-size pixels; the gradient stays below 4096.
        for (uint32_t y : {0u, h / 2, h - 1})
            for (uint32_t x : {0u, w / 3, w - 1}) {
                const Bytes expected = fakeEngines::gradientRow(7, y * step, x * step, 1);
                EXPECT_EQ(Bytes(out.data().begin() + (size_t{y} * w + x) * 6,
                                out.data().begin() + (size_t{y} * w + x) * 6 + 6),
                          expected);
            }
        fakeEngines::reset();
        fakeEngines::setImageSize(kWidth, kHeight);
    }
}

TEST_F(Develop, AnEighthAtTheCamerasSettingsComesFromTheEmbeddedJpeg) {
    RawObject raw = tr2();
    DevRegion region{0, 0, 0, 0, 512, 0, 0};
    HostStream out;
    ASSERT_EQ(KVDevelopEx(raw.get(), 2, 4, &region, out.stream()), 0u);
    EXPECT_TRUE(fakeEngines::calls("JE2", "develop").empty());
    EXPECT_EQ(region.outWidth, kWidth / 8);
    EXPECT_EQ(region.outHeight, kHeight / 8);
    EXPECT_EQ(out.data().size(), size_t{kWidth / 8} * (kHeight / 8) * 3);

    // 16-bit rows are not in the embedded JPEG: the engine develops them.
    HostStream sixteen;
    ASSERT_EQ(KVDevelopEx(raw.get(), 2, 7, &region, sixteen.stream()), 0u);
    EXPECT_EQ(fakeEngines::calls("JE2", "develop").size(), 1u);
    // Thumbnails always go to the engine.
    HostStream thumbnail;
    ASSERT_EQ(KVDevelopEx(raw.get(), 1, 4, &region, thumbnail.stream()), 0u);
    EXPECT_EQ(fakeEngines::calls("JE2", "develop").size(), 2u);
    EXPECT_EQ(region.outWidth, 160);
    EXPECT_EQ(region.outHeight, 120);
}

TEST_F(Develop, EmbeddedModes) {
    RawObject raw = tr2();
    DevRegion region{0, 0, 0, 0, 4096, 0, 0};
    HostStream preview;
    ASSERT_EQ(KVDevelopEx(raw.get(), 7, 4, &region, preview.stream()), 0u);
    EXPECT_EQ(preview.data().size(), size_t{160} * 120 * 3);
    EXPECT_EQ(region.outWidth, 160);
    EXPECT_EQ(region.outHeight, 120);
    HostStream jpeg;
    ASSERT_EQ(KVDevelopEx(raw.get(), 4, 2, &region, jpeg.stream()), 0u);
    ASSERT_GE(jpeg.data().size(), 2u);
    EXPECT_EQ(jpeg.data()[0], 0xFF);
    EXPECT_EQ(jpeg.data()[1], 0xD8);
    EXPECT_TRUE(fakeEngines::calls("JE2", "develop").empty());
}

TEST_F(Develop, FailuresEndTheRequest) {
    {
        RawObject raw = jd1();
        fakeEngines::setDevelopStatus(0x1234);
        HostStream out;
        EXPECT_EQ(KVDevelopEx(raw.get(), 0, 4, nullptr, out.stream()), 0x05001234u);
        fakeEngines::setDevelopStatus(0);
    }
    {
        // A host that fails a write: the engine closes the stream and the error comes back.
        RawObject raw = jd1();
        HostStream out;
        out.failCall(Call::Write, 3, 0x77);
        EXPECT_EQ(KVDevelopEx(raw.get(), 0, 4, nullptr, out.stream()), 0x05000077u);
        EXPECT_FALSE(out.isOpen());
    }
    {
        // Through the resized path as well.
        RawObject raw = tr2();
        DevRegion region{0, 0, 0, 0, 2048, 0, 0};
        HostStream out;
        out.failCall(Call::Write, 2, 0x77);
        EXPECT_EQ(KVDevelopEx(raw.get(), 2, 7, &region, out.stream()), 0x05000077u);
        EXPECT_FALSE(out.isOpen());
    }
}

TEST_F(Develop, ReportsProgressToTheHost) {
    RawObject raw = jd1();
    HostStream sink;
    ProgressRecorder out(KVL_PROGRESS_STEPS, sink.stream());
    ASSERT_EQ(KVDevelopEx(raw.get(), 0, 4, nullptr, &out.record), 0u);
    ASSERT_FALSE(out.seen.empty());
    EXPECT_EQ(out.seen.back(), 100);
    EXPECT_EQ(sink.data().size(), size_t{kWidth} * kHeight * 3);
}

} // namespace
