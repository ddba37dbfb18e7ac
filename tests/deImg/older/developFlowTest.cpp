// The older engines' develop flow under a test engine's hooks (progress at
// three points, the cancel callback after the planes, another
// scale-to-level table): the progress sequence, the cancel point with what
// it leaves cached, the level a scale develops at, what goes back into the
// caller's record, and the optional hooks found by their names.
#include "older/developFlow.h"

#include "JC1/jc1Plane.h"
#include "hostStream.h"
#include "laneSets.h"
#include "older/planeGeometry.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <vector>

namespace older_tests {
namespace develop_flow_tests {
namespace {

using testing_support::HostStream;
using namespace kv::img::older;
// The kit's plane source template, not the suite's plane source type of that name.
using kv::img::older::PlaneSource;

inline constexpr std::array<PropertySlot, 1> kTestSlots = {{{0x1031, 0, 34}}};
inline constexpr PropertyLayout kTestLayout{kTestSlots, 34};
using TestBlock = PropertyBlockOf<kTestLayout>;

// What the hooks saw, kept by the test (the develop record points at it).
struct Seen {
    std::vector<uint32_t> pipelineWidths; // the level plane's width per pipeline run
    int16_t levelAtPipeline = 0;
    std::vector<KvLaneSet> pipelineLanes; // the lane set handed to each pipeline run
};

struct TestParams {
    int16_t valid = 1;
    int16_t level = -10; // -10: the camera's value, 5
    int16_t wbMode = 0;  // 99: a mode the records cannot serve
    EngineWbResult wb{};
    Seen *seen = nullptr;
};

struct TestHooks {
    using Block = TestBlock;
    using Params = TestParams;
    static constexpr uint32_t kRecordTag = 24;
    static constexpr ScaleLevels kScaleLevels{2730, 1024, 512};
    static constexpr ProgressPoints kProgress{1, 2, 3};
    static constexpr CancelPoint kCancelPoint = CancelPoint::AfterPlanes;
    static constexpr uint32_t kOptionalHooks = optional_hook::None;

    // A 72 x 40 sensor, crop (4, 2) to (67, 37); the stream is not read.
    static Status readBlock(kvlStream *, Block &block) {
        const std::array<uint16_t, 13> words = {34, 72, 40, 0, 0, 4, 2, 67, 37, 0, 0, 3, 39};
        const kv::MutableByteView s = propertySlot(block, 0x1031).withOrder(kv::hostByteOrder);
        for (uint32_t i = 0; i < words.size(); ++i) (void)s.putU16(2 * i, words[i]);
        return status::Ok;
    }
    static void prepareCallerRecord(Params &p) {
        if (p.valid != 1) p.level = -10;
    }
    static Status resolveCopy(const Block &, Params &copy) {
        if (copy.level == -10) copy.level = 5;
        return copy.wbMode == 99 ? status::BadArgument : status::Ok;
    }
    static Status setWhiteBalance(PlaneSource<TestHooks> &, Params &copy) {
        copy.wb.gains[0] = 900;
        copy.wb.gains[3] = 700;
        copy.wb.valid = 1;
        return status::Ok;
    }
    static void writeBack(Params &caller, const Params &copy) { caller.wb = copy.wb; }
    static void applySizeMode(Params &, uint32_t) {}
    // Opens and closes the file once, so the test counts decodes by opens.
    static Status decodePlane(kvlStream **out, kvlStream *source, Block &) {
        int32_t err = 0;
        kvlStreamOpen(source, 1, &err);
        kvlStreamClose(source, &err);
        *out = kvlCreateMemStream(72 * 40 * 2, 1, nullptr);
        return *out != nullptr ? Status::passOn(err) : status::NoMemory;
    }
    static Status makeGeometry(Block &block, uint32_t level, PlaneGeometry *g) {
        return MakePlaneGeometry(block, level, g, kv::img::jc1::kPlaneRules);
    }
    static Status reducePlane(kvlStream **out, kvlStream *full, const PlaneGeometry &g,
                              Block &block, uint32_t level) {
        return ReducePlane(out, full, g, block, level, kv::img::jc1::kPlaneRules);
    }
    // Writes the crop's rows of grey.
    static Status runPipeline(kvlStream *, const PlaneGeometry &g, Block &, const Params &copy,
                              int32_t, kvlStream *target, kvlStream *, KvLaneSet lanes) {
        copy.seen->pipelineWidths.push_back(g.planeWidth);
        copy.seen->pipelineLanes.push_back(lanes);
        copy.seen->levelAtPipeline = copy.level;
        const std::vector<uint8_t> rows(size_t{g.cropWidth} * g.cropHeight * 3, 128);
        return WriteRows(target, rows.data(), g.cropHeight, g.cropWidth * 3u);
    }
};

class DevelopFlow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateOlderRawObject<TestHooks>(file.stream(), &object), 0);
        file.resetCalls();
    }
    void TearDown() override { EXPECT_EQ(DisposeOlderRawObject<TestHooks>(object), 0); }
    int decodes() const { return file.calls(testing_support::Call::Open); }
    int32_t develop(uint32_t mode, int16_t scale, TestParams *p, kvlStream *out,
                    DEImgCancelFn cancel = nullptr, uintptr_t argument = 0) {
        EngineRegionOld r{};
        r.scale = scale;
        return DevelopOlder<TestHooks>(object, {mode, 4, out, r, cancel, argument}, p).number();
    }

    Seen seen;
    HostStream file;
    RawRecordOf<TestBlock> *object = nullptr;
};

uint32_t cancelWith(uintptr_t answer) { return uint32_t(answer); }

TEST_F(DevelopFlow, ReportsProgressAtTheHooksPoints) {
    HostStream out;
    out.setProgressMode(3);
    TestParams p;
    p.seen = &seen;
    ASSERT_EQ(develop(0, 4096, &p, out.stream()), 0);
    EXPECT_EQ(out.progressReports(), (std::vector<uint16_t>{1, 2, 3, 100}));
    // Without step reports only the final 100 is made.
    HostStream quiet;
    quiet.setProgressMode(2);
    ASSERT_EQ(develop(0, 4096, &p, quiet.stream()), 0);
    EXPECT_EQ(quiet.progressReports(), (std::vector<uint16_t>{100}));
}

// The pipeline runs at the lane set KV_LANES asks for as the develop
// starts, whatever an earlier develop asked for.
TEST_F(DevelopFlow, HandsThePipelineTheLaneSetReadAsTheDevelopStarts) {
    TestParams p;
    p.seen = &seen;
    std::vector<KvLaneSet> asked;
    for (const char *value : testing_support::developLaneValues()) {
        const testing_support::DevelopLanes lanes(value);
        HostStream out;
        ASSERT_EQ(develop(0, 4096, &p, out.stream()), 0);
        asked.push_back(kvLaneSetFor(value, kvProcessorLaneSet()));
    }
    EXPECT_EQ(seen.pipelineLanes, asked);
    EXPECT_EQ(asked.front(), KvLaneSet::Plain);
}

TEST_F(DevelopFlow, CancelsAfterThePlanesAreCached) {
    HostStream out;
    out.setProgressMode(3);
    TestParams p;
    p.seen = &seen;
    // Scale 400 works at level 512: the full and the reduced plane are
    // cached before the callback is asked; nothing is developed.
    ASSERT_EQ(develop(32, 400, &p, out.stream(), cancelWith, 0x00040000), 131);
    EXPECT_EQ(out.progressReports(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(decodes(), 1);
    EXPECT_TRUE(seen.pipelineWidths.empty());
    EXPECT_NE(object->fullPlane, nullptr);
    EXPECT_NE(object->eighthPlane, nullptr);
    HostStream again;
    ASSERT_EQ(develop(32, 400, &p, again.stream()), 0);
    EXPECT_EQ(decodes(), 1);
}

TEST_F(DevelopFlow, ScalesDevelopAtTheHooksLevels) {
    // Level widths of the 72-column sensor: 4096 gives 72, 2048 gives 36 + 4,
    // 1024 gives 18 + 4, 512 gives 10 + 4 (made even).
    struct Case {
        int16_t scale;
        uint32_t width;
    } cases[] = {{2731, 72}, {2730, 40}, {1025, 40}, {1024, 22}, {513, 22}, {512, 14}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        HostStream out;
        TestParams p;
        p.seen = &seen;
        ASSERT_EQ(develop(32, c.scale, &p, out.stream()), 0);
        EXPECT_EQ(seen.pipelineWidths.back(), c.width);
    }
}

TEST_F(DevelopFlow, WritesBackOnlyWhatTheHooksGiveBack) {
    HostStream out;
    TestParams p;
    p.seen = &seen;
    ASSERT_EQ(develop(0, 4096, &p, out.stream()), 0);
    EXPECT_EQ(seen.levelAtPipeline, 5); // the copy was resolved
    EXPECT_EQ(p.level, -10);            // the caller's record was not
    EXPECT_EQ(p.wb.valid, 1);
    EXPECT_EQ(p.wb.gains[0], 900);
    EXPECT_EQ(p.wb.gains[3], 700);

    // A request the records cannot serve: refused before anything is
    // decoded, with no white balance to give back.
    TestParams refused;
    refused.seen = &seen;
    refused.wbMode = 99;
    refused.wb.gains[0] = 1;
    const int before = decodes();
    EXPECT_EQ(develop(32, 2048, &refused, out.stream()), status::BadArgument);
    EXPECT_EQ(decodes(), before);
    EXPECT_EQ(refused.wb.gains[0], 1);
    EXPECT_EQ(refused.wb.valid, 0);

    // The size word is checked, and cleared when the object goes.
    object->size = 40;
    EXPECT_EQ(develop(0, 4096, &p, out.stream()), status::BadArgument);
    EXPECT_EQ(UnFocusOlderRawObject<TestHooks>(object), status::BadArgument);
    object->size = 24;
}

// An optional hook is found by its name alone: a misspelt one is not found,
// so an engine that names it in its kOptionalHooks fails to build, where it
// would otherwise develop with the default in its place.
struct NamedLevelRule : TestHooks {
    static uint32_t levelOf(uint32_t, uint32_t) { return kFullLevel; }
};
struct MisspeltLevelRule : TestHooks {
    static uint32_t levelFor(uint32_t, uint32_t) { return kFullLevel; }
};
struct IncompleteOutputSteps : TestHooks {
    static Status cropPlane(kvlStream **, kvlStream *, PlaneGeometry &, const Bounds &) {
        return status::Ok;
    }
};
static_assert(flow_detail::optionalHooksFound<TestHooks>() == optional_hook::None);
static_assert(flow_detail::optionalHooksFound<NamedLevelRule>() == optional_hook::LevelRule);
static_assert(flow_detail::optionalHooksFound<MisspeltLevelRule>() == optional_hook::None);
static_assert(flow_detail::optionalHooksFound<IncompleteOutputSteps>() == optional_hook::None);

} // namespace
} // namespace develop_flow_tests
} // namespace older_tests
