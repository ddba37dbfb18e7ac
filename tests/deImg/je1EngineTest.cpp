// The JE1 engine: its plug-in loads through the kit's loader and develops a
// JE1 file with its five entry points; beside the JE2 engine in the same
// program, its greens come out 4 g / 1024 lower for the same request, and
// nothing else of the develop differs.
#include "core/engineModule.h"
#include "core/engineRawObject.h"
#include "core/paramRecord.h"
#include "deImg.h"
#include "hostStream.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kv::img::core;
using je2test::Bytes;

namespace {

fixtures::RawFileOptions je1Options(bool calibrated) {
    fixtures::RawFileOptions o = je2test::je2Options();
    o.modelId = fixtures::model::kJE1;
    o.modelName = "Kivra JE1 Test Body";
    if (calibrated) o.recordBytes[67] = fixtures::wbCameraRecord(fixtures::linearWbCalibration());
    return o;
}

Bytes je1PatternFile(bool calibrated) {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) samples.push_back(uint16_t(700 + (y * 13 + x * 7) % 800));
    return je2test::je2FileWithStrip(samples, je1Options(calibrated));
}

TEST(Je1Engine, PlugInDevelopsThroughItsOwnEntryPoints) {
    const core_engine_test::EngineModule module(KV_ENGINE_DIR, "dvEngJE1.tvl");
    ASSERT_TRUE(module.loaded());
    const auto entry = [&](const char *name) { return module.symbol(name); };
    auto create = reinterpret_cast<DEImgCreateRawObjectFn>(entry("DEImg_CreateJE1RawObject"));
    auto dispose = reinterpret_cast<DEImgDisposeRawObjectFn>(entry("DEImg_DisposeJE1RawObject"));
    auto develop = reinterpret_cast<DEImgDevelopFn>(entry("DEImg_DevelopJE1"));
    ASSERT_TRUE(create && dispose && develop);
    EXPECT_NE(entry("DEImg_UnFocusJE1RawObject"), nullptr);
    EXPECT_NE(entry("DEImg_ReplaceStreamOfJE1Raw"), nullptr);
    EXPECT_EQ(entry("DEImg_DevelopJE2"), nullptr);

    testing_support::HostStream file(je1PatternFile(false));
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(create(file.stream(), &object), 0);
    for (const auto &[scale, rows] : {std::pair{4096, 44u}, std::pair{512, 5u}}) {
        je2test::Output out;
        auto params = je2test::params();
        EXPECT_EQ(
            develop(object, 0, je2test::region(0, 0, 0, 0, scale), 4, params.get(), out.stream()),
            0);
        EXPECT_EQ(out.writes().size(), rows);
    }
    EXPECT_EQ(dispose(object), 0);
}

// A develop of the file by one engine's entry points; the gains the stages
// used and the rows.
struct Developed {
    int32_t status;
    ClickWbBlock gains;
    std::vector<Bytes> rows;
};
template <class Create, class Develop, class Dispose>
Developed developWith(Create create, Develop develop, Dispose dispose, const Bytes &bytes,
                      int32_t wbMode, int32_t kelvin) {
    testing_support::HostStream file(bytes);
    DEImgRawObject *object = nullptr;
    Developed d{};
    d.status = create(file.stream(), &object);
    if (d.status != 0) return d;
    core_engine_test::ObservedStages observed(*fromHandle(object));
    je2test::Output out;
    auto params = je2test::params();
    params->block.wbMode = wbMode;
    params->block.colorTemperature = kelvin;
    d.status = develop(object, 0, je2test::region(0, 0, 0, 0), 4, params.get(), out.stream());
    d.gains = clickWbOf(observed.resolved);
    d.rows = out.writes();
    (void)dispose(object);
    return d;
}

TEST(Je1Engine, GreensAreScaledFromEightLess) {
    const Bytes file = je1PatternFile(true);
    struct Case {
        const char *name;
        int32_t wbMode, kelvin;
        int32_t factor; // the temperature's nominal factor g in 1/1024
    } cases[] = {
        {"colour temperature above the high one", 9, 8500, 1024},
        {"colour temperature below the low one", 9, 2800, 2048},
        {"preset", 3, 0, 2048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Developed je1 = developWith(DEImg_CreateJE1RawObject, DEImg_DevelopJE1,
                                          DEImg_DisposeJE1RawObject, file, c.wbMode, c.kelvin);
        const Developed je2 = developWith(DEImg_CreateJE2RawObject, DEImg_DevelopJE2,
                                          DEImg_DisposeJE2RawObject, file, c.wbMode, c.kelvin);
        ASSERT_EQ(je1.status, 0);
        ASSERT_EQ(je2.status, 0);
        EXPECT_EQ(je1.gains.coefficients[0], je2.gains.coefficients[0]);
        EXPECT_EQ(je1.gains.coefficients[3], je2.gains.coefficients[3]);
        // trunc((G - 4) g / 1024) - trunc((G - 8) g / 1024): 4 g / 1024 for g
        // the nominal factor, or one less where the interpolated g falls just
        // short of it.
        for (int k : {1, 2})
            EXPECT_NEAR(je2.gains.coefficients[k] - je1.gains.coefficients[k],
                        4 * c.factor / 1024 - 0.5, 0.5)
                << k;
        ASSERT_EQ(je1.rows.size(), je2.rows.size());
        EXPECT_NE(je1.rows, je2.rows);
    }
}

} // namespace
