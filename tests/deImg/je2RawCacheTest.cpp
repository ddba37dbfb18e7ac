// The JE2 engine's decoded raw plane through its entry points: a develop
// that needs sensor data (a click white balance without coefficients)
// decodes the file's strip once, later develops read nothing from the file
// until UnFocus, and a load that fails is answered and tried again, never
// leaving an undecoded plane behind.
#include "core/paramRecord.h"
#include "je2TestSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;
using testing_support::Call;

namespace {

// The fixture's sensor: 64 x 48 samples (32 pixels of two samples a line).
constexpr uint32_t kWidth = 64, kHeight = 48;

using je2test::stripSample;

Bytes fileWithStrip() { return je2test::je2PatternFile(); }

// A develop that ends after a click white balance over the raw plane.
int32_t clickDevelop(Engine &engine) {
    auto params = je2test::params();
    setField(params->block, block::WbMode, -1);
    return DEImg_DevelopJE2(engine.handle(), DEIMG_MODE_WB_ONLY, je2test::region(0, 0, 0, 0), 4,
                            params.get(), nullptr);
}

// The plane decoded: the fixture's black levels B0..B3 are 510..513 and its
// CFA code 3 subtracts B1, B3 on even lines and B0, B2 on odd ones.
void expectDecoded(const Engine &engine) {
    const CCashBuffer *plane = engine.object().cash.RawPlane();
    ASSERT_NE(plane, nullptr);
    const auto *samples = reinterpret_cast<const uint16_t *>(plane->Block());
    const uint16_t k[4] = {511, 513, 510, 512};
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(samples[y * kWidth + x], stripSample(y, x) - k[2 * (y % 2) + x % 2])
                << x << "," << y;
}

TEST(Je2RawCache, TheStripIsDecodedOnceUntilUnFocus) {
    Engine engine(fileWithStrip());
    ASSERT_EQ(engine.createStatus(), 0);
    engine.file().resetCalls();
    ASSERT_EQ(clickDevelop(engine), 0);
    EXPECT_EQ(engine.file().calls(Call::Read), 1); // the whole file at once
    expectDecoded(engine);

    engine.file().resetCalls();
    ASSERT_EQ(clickDevelop(engine), 0);
    for (Call c : {Call::Open, Call::Seek, Call::Tell, Call::Read, Call::Close})
        EXPECT_EQ(engine.file().calls(c), 0);

    EXPECT_EQ(DEImg_UnFocusJE2RawObject(engine.handle()), 0);
    EXPECT_EQ(engine.object().cash.RawPlane(), nullptr);
    ASSERT_EQ(clickDevelop(engine), 0);
    EXPECT_EQ(engine.file().calls(Call::Read), 1);
    expectDecoded(engine);
}

TEST(Je2RawCache, AFailedLoadIsAnsweredAndTriedAgain) {
    // A host read that fails: its error, no plane; the next develop decodes.
    {
        Engine engine(fileWithStrip());
        ASSERT_EQ(engine.createStatus(), 0);
        engine.file().failCall(Call::Read, 1, 1234);
        EXPECT_EQ(clickDevelop(engine), 1234);
        EXPECT_EQ(engine.object().cash.RawPlane(), nullptr);
        EXPECT_FALSE(engine.file().isOpen());
        ASSERT_EQ(clickDevelop(engine), 0);
        expectDecoded(engine);
    }
    // A strip that does not decode (the default strip's frame is not the
    // sensor's size): 96 every time, each time from the file again.
    {
        Engine engine;
        ASSERT_EQ(engine.createStatus(), 0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            engine.file().resetCalls();
            EXPECT_EQ(clickDevelop(engine), 96);
            EXPECT_EQ(engine.file().calls(Call::Read), 1);
            EXPECT_EQ(engine.object().cash.RawPlane(), nullptr);
        }
    }
}

} // namespace
