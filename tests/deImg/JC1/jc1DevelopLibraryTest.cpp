// A host develops a JC1 TRW file through the develop library, which loads
// the built dvEngJC1.tvl from the kit's output folder: the file carries the
// camera records the library reads (model 0x0000B900) beside the records and
// sensor data the engine reads, for a 3072 x 2048 image (the JC1 image size)
// of a flat grey field.
#include "hostStream.h"
#include "jc1Files.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using testing_support::HostStream;
using namespace jc1_files;

const Bytes &hostFile() {
    static const Bytes file =
        jc1HostFile(hostSized([](uint32_t, uint32_t) { return uint16_t(1600); }));
    return file;
}

class Jc1DevelopLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
        ASSERT_EQ(KVDevelopCreateRAWObject(file_.stream(), &raw_), 0u);
    }
    void TearDown() override {
        if (raw_ != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        }
        unsetenv("KV_HOST_PROGRAM_DIR");
    }
    HostStream file_{hostFile()};
    DevRawObject *raw_ = nullptr;
};

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Every sample of the pixels (three a pixel, in either channel order) at
// least `floor`, all within `tolerance` of each other: flat and neutral.
template <class Sample>
void expectFlatNeutral(const Sample *samples, size_t count, uint32_t floor, uint32_t tolerance) {
    ASSERT_GT(count, 0u);
    const auto [low, high] = std::minmax_element(samples, samples + count);
    EXPECT_GE(uint32_t(*low), floor);
    EXPECT_LE(uint32_t(*high) - *low, tolerance);
}

TEST_F(Jc1DevelopLibrary, FlatFieldDevelopsIntoAFlatNeutralBmp) {
    // An eighth of the image, 384 x 256, as a bottom-up BMP: every sample
    // within 2 levels of every other.
    HostStream out;
    DevRegion region{0, 0, 0, 0, 512, 0, 0};
    ASSERT_EQ(KVDevelopEx(raw_, KVDEV_MODE_SCALED, 13, &region, out.stream()), 0u);
    EXPECT_EQ(region.outWidth, 384);
    EXPECT_EQ(region.outHeight, 256);
    const std::vector<uint8_t> &bmp = out.data();
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 18), 384u);
    EXPECT_EQ(le32(bmp, 22), 256u);
    const uint32_t offset = le32(bmp, 10);
    ASSERT_EQ(bmp.size(), offset + 384u * 3 * 256);
    expectFlatNeutral(bmp.data() + offset, bmp.size() - offset, 20, 2);
}

TEST_F(Jc1DevelopLibrary, SixteenBitRowsAtEveryScale) {
    // Half size is developed at full size and resized by the library, the
    // engine's 16-bit range kept (samples far above 4095); a region at full
    // size is developed by the engine's full-size mode. Flat within 2
    // levels of 8 bits.
    struct Case {
        DevRegion region;
        int32_t width, height;
    } cases[] = {{{0, 0, 0, 0, 2048, 0, 0}, 1536, 1024}, {{100, 163, 50, 81, 4096, 0, 0}, 64, 32}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.region.scale);
        HostStream out;
        ASSERT_EQ(KVDevelopEx(raw_, KVDEV_MODE_SCALED, 7, &c.region, out.stream()), 0u);
        EXPECT_EQ(c.region.outWidth, c.width);
        EXPECT_EQ(c.region.outHeight, c.height);
        ASSERT_EQ(out.data().size(), size_t(c.width) * c.height * 6);
        std::vector<uint16_t> samples(out.data().size() / 2);
        std::memcpy(samples.data(), out.data().data(), out.data().size());
        expectFlatNeutral(samples.data(), samples.size(), 20 * 256, 2 * 256);
    }
}

} // namespace
