// Develops JB1 files of both models through the develop library and the real
// JB1 engine (the kit's output folder): TR2 files whose maker note comes
// from the fixtures' maker-note builder (invented values) and whose sensor
// data is a flat field written by the test-side lossless JPEG writer, its
// red and blue samples the green ones over the white balance of the
// camera's mode (colour-block row 1: red 910, green 512, blue 810). The
// image comes out flat and neutral: every inner pixel within 2 of the
// first, the channels within 6 of each other (the three tone curves differ
// by 100 / 65536 at their points).
#include "hostStream.h"
#include "jb1Fixtures.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace jb1_engine_develop_tests {

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::HostStream;

constexpr uint32_t kGreen = 1800, kRed = kGreen * 512 / 910, kBlue = kGreen * 512 / 810;
constexpr uint8_t kSos[2] = {0xFF, 0xDA};

// For its lifetime the kit finds the real engines first.
struct RealEngines {
    RealEngines() {
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
    }
    ~RealEngines() { unsetenv("KV_HOST_PROGRAM_DIR"); }
};

// The flat field's sensor data of a model.
Bytes flatSensor(uint32_t model) {
    // G R / B G from plane row 0, the zero row above the strip's first line.
    return fixtures::jb1SensorStrip(model, [](uint32_t x, uint32_t y) {
        const uint32_t site = 2 * ((y + 1) & 1) + (x & 1);
        return uint16_t(site == 1 ? kRed : site == 2 ? kBlue : kGreen);
    });
}

// A TR2 file of a model with the given sensor data.
Bytes tr2File(uint32_t model, const Bytes &sensor) {
    const Bytes thumbnail =
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); });
    return fixtures::jb1Tr2File(fixtures::jb1MakerNoteSpec(model), sensor, thumbnail);
}

// The flat field of a model in a TR2 file, made once per model.
const Bytes &flatFile(uint32_t model) {
    static std::vector<std::pair<uint32_t, Bytes>> made;
    for (const auto &[m, file] : made)
        if (m == model) return file;
    made.emplace_back(model, tr2File(model, flatSensor(model)));
    return made.back().second;
}

struct Pixel {
    int32_t c[3];
};

// The pixels of an image of `samples` values a pixel channel (8 or 16
// bits), `stride` bytes a row, with a margin left out.
std::vector<Pixel> inner(const Bytes &image, uint32_t offset, uint32_t stride, uint32_t width,
                         uint32_t height, uint32_t margin, bool wide) {
    std::vector<Pixel> pixels;
    for (uint32_t y = margin; y + margin < height; ++y)
        for (uint32_t x = margin; x + margin < width; ++x) {
            Pixel p{};
            for (uint32_t c = 0; c < 3; ++c) {
                const size_t at =
                    offset + size_t{y} * stride + (size_t{x} * 3 + c) * (wide ? 2 : 1);
                uint16_t v = image[at];
                if (wide) std::memcpy(&v, &image[at], 2);
                p.c[c] = v;
            }
            pixels.push_back(p);
        }
    return pixels;
}

// Flat within `flat` of the first pixel, its channels within `neutral` of
// each other, and well inside the range up to `top`.
void expectFlatNeutral(const std::vector<Pixel> &pixels, int32_t flat, int32_t neutral,
                       int32_t top) {
    ASSERT_FALSE(pixels.empty());
    const Pixel ref = pixels.front();
    for (const Pixel &p : pixels)
        for (uint32_t c = 0; c < 3; ++c) ASSERT_LE(std::abs(p.c[c] - ref.c[c]), flat);
    EXPECT_LE(std::abs(ref.c[0] - ref.c[1]), neutral);
    EXPECT_LE(std::abs(ref.c[2] - ref.c[1]), neutral);
    EXPECT_GT(ref.c[1], top / 10);
    EXPECT_LT(ref.c[1], top - top / 10);
}

uint32_t u32At(const Bytes &b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

class Jb1EngineDevelop : public ::testing::TestWithParam<uint32_t> {
protected:
    RealEngines engines;
    HostStream file{flatFile(GetParam())};
    DevRawObject *raw = nullptr;
    fixtures::Jb1SensorSize size = fixtures::jb1SensorSize(GetParam());

    void SetUp() override { ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u); }
    void TearDown() override {
        if (raw != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
        }
    }
};

TEST_P(Jb1EngineDevelop, FlatFieldIntoABmpFile) {
    HostStream bmp;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 14, nullptr, bmp.stream()), 0u);
    const Bytes &b = bmp.data();
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32At(b, 18), size.cropWidth);
    EXPECT_EQ(int32_t(u32At(b, 22)), -int32_t(size.cropHeight)); // top-down
    const uint32_t offset = u32At(b, 10), stride = (size.cropWidth * 3 + 3) & ~3u;
    ASSERT_EQ(b.size(), offset + size_t{stride} * size.cropHeight);
    // BMP pixels are B, G, R: neutrality does not care, flatness neither.
    expectFlatNeutral(inner(b, offset, stride, size.cropWidth, size.cropHeight, 8, false), 2, 6,
                      255);
}

TEST_P(Jb1EngineDevelop, RegionAtAReducedScale) {
    DevRegion region{100, 219, 80, 159, 2048, 0, 0};
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, rows.stream()), 0u);
    EXPECT_EQ(region.outWidth, 120);
    EXPECT_EQ(region.outHeight, 80);
    ASSERT_EQ(rows.data().size(), 120u * 80 * 3);
    expectFlatNeutral(inner(rows.data(), 0, 120 * 3, 120, 80, 0, false), 2, 6, 255);
}

// A 16-bit develop below full size is the engine's full-size 16-bit image,
// resized by the library.
TEST_P(Jb1EngineDevelop, SixteenBitsAtAReducedScale) {
    DevRegion region{0, 0, 0, 0, 1024, 0, 0};
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 7, &region, rows.stream()), 0u);
    const uint32_t w = size.cropWidth / 4, h = size.cropHeight / 4;
    EXPECT_EQ(region.outWidth, int32_t(w));
    EXPECT_EQ(region.outHeight, int32_t(h));
    ASSERT_EQ(rows.data().size(), size_t{w} * h * 6);
    expectFlatNeutral(inner(rows.data(), 0, w * 6, w, h, 4, true), 2 * 257, 6 * 257, 65535);
}

// At an eighth or less the engine develops the level-512 image and the
// library resizes it.
TEST_P(Jb1EngineDevelop, EighthOrLessThroughTheLevel512Image) {
    DevRegion region{0, 0, 0, 0, 256, 0, 0};
    HostStream rows;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_SCALED, 4, &region, rows.stream()), 0u);
    const uint32_t w = size.cropWidth / 16, h = size.cropHeight / 16;
    EXPECT_EQ(region.outWidth, int32_t(w));
    ASSERT_EQ(rows.data().size(), size_t{w} * h * 3);
    expectFlatNeutral(inner(rows.data(), 0, w * 3, w, h, 2, false), 2, 6, 255);
}

// The engine makes its thumbnail in 8 bits only: a 16-bit thumbnail is
// refused through the library.
TEST_P(Jb1EngineDevelop, SixteenBitThumbnailIsRefused) {
    HostStream rows;
    EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 7, nullptr, rows.stream()), 0x05000060u);
    HostStream eight;
    ASSERT_EQ(KVDevelopEx(raw, KVDEV_MODE_THUMBNAIL, 4, nullptr, eight.stream()), 0u);
    EXPECT_EQ(eight.data().size(), 168u * 112 * 3);
}

// Sensor data the engine's lossless-JPEG decoder cannot decode fail the
// develop with the decoder's own number as the engine answers it, never
// taken for a bare number of the library's: Malformed (0x80001881) for a
// scan component whose table no DHT defines and for a point transform not
// below the precision, Not a JPEG (0xC0000109) for data without their SOI.
TEST(Jb1EngineDevelopFailure, UndecodableSensorDataAnswerTheDecodersNumber) {
    const RealEngines engines;
    const uint32_t model = fixtures::kJb1ModelE01;
    const Bytes flat = flatSensor(model);
    // The scan header: 0xFF 0xDA, its length, two components (each an id
    // and its tables Td << 4 | Ta), Ss, Se, Ah << 4 | Al.
    const auto sos = size_t(std::search(flat.begin(), flat.end(), kSos, kSos + 2) - flat.begin());
    ASSERT_LT(sos + 11, flat.size());
    ASSERT_EQ(flat[sos + 4], 2);
    const struct Case {
        const char *what;
        size_t at;
        uint8_t value;
        uint32_t answer;
    } cases[] = {
        {"the second component's table undefined", sos + 8, 0x20, 0x80001881u},
        {"a point transform of the precision", sos + 11, 0x0C, 0x80001881u},
        {"no SOI", 1, 0x00, 0xC0000109u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sensor = flat;
        sensor[c.at] = c.value;
        HostStream file(tr2File(model, sensor));
        DevRawObject *raw = nullptr;
        ASSERT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
        HostStream rows;
        EXPECT_EQ(KVDevelopEx(raw, KVDEV_MODE_FULL, 4, nullptr, rows.stream()), c.answer);
        EXPECT_TRUE(rows.data().empty());
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, Jb1EngineDevelop,
                         ::testing::Values(fixtures::kJb1ModelE01, fixtures::kJb1ModelE31),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                             return info.param == fixtures::kJb1ModelE01 ? "E01" : "E31";
                         });

} // namespace

} // namespace jb1_engine_develop_tests
