// The develop request of the JE2 engine through DEImg_DevelopJE2, with test
// stages in place of resolution, colour set-up and the pipeline: the checks
// and clamps of a request as one table, the progress reports, the click
// white balance handed back, the margin-crop cut and the thumbnail develop's
// geometry.
#include "core/paramRecord.h"
#include "je2TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace kv::img::core;
using je2test::Bytes;
using je2test::Engine;
using je2test::Output;
using je2test::region;
using je2test::TestStages;
using testing_support::Call;

namespace {

// The fixture image: 56 x 44, the crop of a 64 x 48 sensor at (4, 2).
constexpr int32_t W = 56, H = 44;

// Joins an engine object over a file with recording test stages. The constructor stores the
// address of the stages member in the engine object, so a Develop has to stay where it was built:
// a copy or a move would leave the object pointing at the old stages.
struct Develop {
    explicit Develop(Bytes file = je2test::je2File()) : engine(std::move(file)) {
        engine.object().stages = &stages;
    }
    // Passes its arguments on unchecked, so a case can hand in a null record or a null output and
    // see the entry point's own answer.
    int32_t run(int32_t mode, EngineRegion r, int32_t kind, EngineDevParams *p, kvlStream *output) {
        return DEImg_DevelopJE2(engine.handle(), mode, r, kind, p, output);
    }
    // Looks for the exact entry "pipeline". With a stamp set the entries read like "pipeline@2"
    // and this would answer false, so it is for develops without a stamp.
    bool piped() const {
        return std::find(stages.calls.begin(), stages.calls.end(), "pipeline") !=
               stages.calls.end();
    }
    Engine engine;
    TestStages stages;
};

// Runs each row of the table on a fresh object and compares three things: the status, whether the
// pipeline ran, and the mode, region and scale that reached it. A row that gives no pipeline mode
// expects success without a pipeline run, as for modes 7 and 8, or a refusal.
TEST(Je2Develop, RequestChecksAndClampsAsOneTable) {
    constexpr int32_t kBad = 96;
    struct Case {
        const char *name;
        // The requested mode, which can differ from the one the pipeline gets: a scale below 4096
        // turns modes 0, 1, 4 and 7 of the table into mode 2. Mode 7 then needs an output like any
        // other develop that writes rows.
        int32_t mode;
        // Edges are inclusive and come as left, right, top, bottom, then the scale. At scale 2048
        // the limits shrink with the image: 56 * 2048 / 4096 = 28 columns and 22 rows, so right 27
        // and bottom 21 pass while 28 or 22 is refused. A region whose left equals its right
        // escapes that check at reduced scale, which is why bottom 43 passes there.
        EngineRegion region;
        // Checked by its low byte, so 0x1204 counts as 4. The request still carries the value
        // whole, as the outputKind comparison below shows.
        int32_t kind = 4;
        // False hands in a null stream, which modes 7 and 8 accept at full scale.
        bool output = true;
        int32_t status = 0;
        // What the pipeline run sees (mode -1: not run).
        int32_t pipelineMode = -1;
        // The scale after clamping to 1..4096, where 4096 is full size: 0 and -5 become 1, and
        // 5000 becomes 4096.
        int32_t scale = 4096;
        // Expected to be 1 once the clamped scale is below 4096, and 0 at full size.
        int16_t version = 0;
        // Set for modes 1 and 3 at full scale. Mode 1 at scale 1024 becomes an ordinary mode-2
        // develop and loses the flag.
        uint16_t thumbnail = 0;
    } cases[] = {
        {"whole image", 0, region(0, W - 1, 0, H - 1), 4, true, 0, 0},
        {"no region (0s)", 0, region(0, 0, 0, 0), 4, true, 0, 0},
        {"kind 0x87", 5, region(0, W - 1, 0, H - 1), 0x87, true, 0, 5},
        {"kind 7", 6, region(0, W - 1, 0, H - 1), 7, true, 0, 6},
        {"kind: only the low byte counts", 4, region(0, 0, 0, 0), 0x1204, true, 0, 4},
        {"kind 5", 0, region(0, 0, 0, 0), 5, true, kBad},
        {"kind 0x84", 0, region(0, 0, 0, 0), 0x84, true, kBad},
        {"right = W", 0, region(0, W, 0, 0), 4, true, kBad},
        {"bottom = H", 0, region(0, 0, 0, H), 4, true, kBad},
        {"left above right", 0, region(5, 4, 0, 0), 4, true, kBad},
        {"top above bottom", 0, region(0, 0, 5, 4), 4, true, kBad},
        {"negative left", 0, region(-1, 4, 0, 0), 4, true, kBad},
        {"negative bottom", 0, region(0, 4, 0, -2), 4, true, kBad},
        {"one column", 2, region(7, 7, 0, H - 1), 0x87, true, 0, 2},
        {"scale 0 is 1", 0, region(0, 0, 0, 0, 0), 4, true, 0, 2, 1, 1},
        {"scale -5 is 1", 0, region(0, 0, 0, 0, -5), 4, true, 0, 2, 1, 1},
        {"scale 5000 is 4096", 0, region(0, 0, 0, 0, 5000), 4, true, 0, 0},
        {"reduced scale: mode 2", 4, region(0, 0, 0, 0, 2048), 4, true, 0, 2, 2048, 1},
        {"reduced scale, region inside", 0, region(0, 27, 0, 21, 2048), 4, true, 0, 2, 2048, 1},
        {"reduced scale, region past the scaled width", 0, region(0, 28, 0, 21, 2048), 4, true,
         kBad},
        {"reduced scale, region past the scaled height", 0, region(0, 27, 0, 22, 2048), 4, true,
         kBad},
        {"reduced scale, full-size region", 0, region(0, W - 1, 0, H - 1, 2048), 4, true, kBad},
        {"reduced scale, region not applied", 0, region(9, 9, 0, H - 1, 2048), 4, true, 0, 2, 2048,
         1},
        {"thumbnail at full scale", 1, region(0, 0, 0, 0), 4, true, 0, 1, 4096, 0, 1},
        {"thumbnail mode 3", 3, region(0, 0, 0, 0), 0x87, true, 0, 3, 4096, 0, 1},
        {"thumbnail at reduced scale: a mode-2 develop", 1, region(0, 0, 0, 0, 1024), 4, true, 0, 2,
         1024, 1, 0},
        {"mode 7", 7, region(0, 0, 0, 0), 4, true},
        {"mode 7 without output", 7, region(0, 0, 0, 0), 4, false},
        {"mode 8 without output", 8, region(0, 0, 0, 0), 7, false},
        {"mode 9 is 8", 9, region(0, 0, 0, 0), 4, false},
        {"mode -1 is 8", -1, region(0, 0, 0, 0), 4, false},
        {"mode 0x7FFFFFFF is 8", 0x7FFFFFFF, region(0, 0, 0, 0), 4, false},
        {"mode 0 without output", 0, region(0, 0, 0, 0), 4, false, kBad},
        {"mode 7 at reduced scale writes rows", 7, region(0, 0, 0, 0, 2048), 4, false, kBad},
        {"mode 7 at reduced scale", 7, region(0, 0, 0, 0, 2048), 4, true, 0, 2, 2048, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        Output out;
        auto params = je2test::params();
        EXPECT_EQ(d.run(c.mode, c.region, c.kind, params.get(), c.output ? out.stream() : nullptr),
                  c.status);
        EXPECT_EQ(d.piped(), c.pipelineMode >= 0);
        // Checked before the split on the status, so a refusal must leave the running mark clear
        // just as a finished develop does.
        EXPECT_EQ(d.engine.object().developRunning, 0);
        if (c.status != 0) {
            // Refusals come before the first stage: neither the resolution nor the conversion back
            // may run for a bad request.
            EXPECT_TRUE(d.stages.calls.empty());
            // A refused request leaves the caller's record as it was.
            EXPECT_EQ(fieldOf(params->block, block::MedianSwitch), 77);
            continue;
        }
        // Resolution comes first here because the record holds no click white balance; with valid
        // coefficients a conversion to the camera would precede it.
        EXPECT_EQ(d.stages.calls.front(), "resolve");
        EXPECT_EQ(d.stages.thumbnailFlag, c.thumbnail);
        // The forced words of the caller's record.
        EXPECT_EQ(fieldOf(params->block, block::MedianSwitch), 1);
        EXPECT_EQ(fieldOf(params->block, block::DevelopRecord), 0);
        EXPECT_EQ(fieldOf(params->block, block::ReservedWord), 0);
        // Without a pipeline run the stages hold no mode, region or request to compare.
        if (c.pipelineMode < 0) continue;
        EXPECT_EQ(d.stages.mode, c.pipelineMode);
        EXPECT_EQ(+d.stages.region.scale, c.scale);
        EXPECT_EQ(+d.stages.region.version, c.version);
        // The region arrives as the caller gave it, even when it is all zeros for the whole image.
        // The unary plus hands the test macro a promoted copy instead of a reference to the field.
        EXPECT_EQ(+d.stages.region.left, +c.region.left);
        EXPECT_EQ(+d.stages.region.right, +c.region.right);
        EXPECT_EQ(d.stages.request.output, out.stream());
        EXPECT_EQ(d.stages.request.progress, out.stream());
        EXPECT_EQ(d.stages.request.progressEnd, 100);
        EXPECT_EQ(d.stages.request.outputKind, c.kind);
    }
    // A missing object or record.
    Develop d;
    Output out;
    auto params = je2test::params();
    EXPECT_EQ(DEImg_DevelopJE2(nullptr, 0, region(0, 0, 0, 0), 4, params.get(), out.stream()),
              kBad);
    // The call above has no object and so cannot reach these stages. This one can, so the empty
    // call list below shows that a null record stops the develop before its first stage.
    EXPECT_EQ(d.run(0, region(0, 0, 0, 0), 4, nullptr, out.stream()), kBad);
    EXPECT_TRUE(d.stages.calls.empty());
}

// Places the progress reports among the stages by stamping each recorded call with the number of
// reports made so far. "resolve@0" followed by "white balance@1" puts report 3 between those two,
// and "pipeline@2" puts report 5 just before the pipeline.
TEST(Je2Develop, ProgressReportsAroundThePreparation) {
    struct Case {
        const char *name;
        int32_t mode;
        uint16_t progressMode;
        bool callback;
        std::vector<std::string> calls;
        // The reported values in order. Modes 7 and 8 expect none, even with a callback that asks
        // for steps.
        std::vector<uint16_t> progress;
    } cases[] = {
        {"steps",
         0,
         KVL_PROGRESS_STEPS,
         true,
         {"resolve@0", "white balance@1", "pipeline params@1", "pipeline@2", "to caller@2"},
         {3, 5}},
        {"end only",
         0,
         KVL_PROGRESS_END,
         true,
         {"resolve@0", "white balance@0", "pipeline params@0", "pipeline@0", "to caller@0"},
         {}},
        {"no callback",
         0,
         KVL_PROGRESS_STEPS,
         false,
         {"resolve@0", "white balance@0", "pipeline params@0", "pipeline@0", "to caller@0"},
         {}},
        {"mode 7",
         7,
         KVL_PROGRESS_STEPS,
         true,
         {"resolve@0", "white balance@0", "pipeline params@0", "to caller@0"},
         {}},
        {"mode 8",
         8,
         KVL_PROGRESS_STEPS,
         true,
         {"resolve@0", "white balance@0", "pipeline params@0", "to caller@0"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        Output out(c.progressMode);
        if (!c.callback) out.drop(Call::Progress);
        d.stages.stamp = [&] { return "@" + std::to_string(out.progressReports().size()); };
        // The pipeline stage has rows to deliver here, yet the expected reports stay at 3 and 5:
        // they come from the develop around the stages, not from the rows.
        d.stages.rows = 2;
        d.stages.row = [](int32_t y) { return Bytes(6, uint8_t(y)); };
        auto params = je2test::params();
        EXPECT_EQ(d.run(c.mode, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
        EXPECT_EQ(d.stages.calls, c.calls);
        EXPECT_EQ(out.progressReports(), c.progress);
    }
    // A progress callback's error ends the develop with it.
    for (int nth : {1, 2}) {
        Develop d;
        Output out;
        out.failCall(Call::Progress, nth, 0x4711);
        auto params = je2test::params();
        EXPECT_EQ(d.run(0, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0x4711);
        EXPECT_FALSE(d.piped());
        // Resolution (and the preparation) ran; the conversion back always runs.
        EXPECT_EQ(d.stages.calls.size(), nth == 1 ? 2u : 4u);
    }
    // Statuses of the phases end the develop with them.
    struct Failing {
        const char *name;
        // A pointer to member, so that one loop can make a different stage fail in each row.
        int32_t TestStages::*status;
        // Stages run up to and including the failing one. For the white balance that is 2, and
        // with the conversion back the list holds 3 calls.
        size_t calls;
    } failing[] = {{"resolution", &TestStages::resolveStatus, 1},
                   {"white balance", &TestStages::wbStatus, 2},
                   {"pipeline parameters", &TestStages::paramsStatus, 3},
                   {"pipeline", &TestStages::pipelineStatus, 4}};
    for (const Failing &f : failing) {
        SCOPED_TRACE(f.name);
        Develop d;
        Output out;
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // d.stages.*(f.status).
        d.stages.*f.status = 0x123;
        auto params = je2test::params();
        EXPECT_EQ(d.run(0, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0x123);
        EXPECT_EQ(d.stages.calls.size(), f.calls + 1); // and the conversion back
        EXPECT_EQ(d.stages.calls.back(), "to caller");
        EXPECT_EQ(d.engine.object().developRunning, 0);
    }
}

// Follows the click white balance in both directions. The test stages compute the gains 1111,
// 2222, 3333 and 4444, and their conversion back takes one off each, so the result tells whether
// that conversion took effect.
TEST(Je2Develop, ClickWhiteBalanceGoesBackToTheCaller) {
    const ClickWbBlock given{1, {10, 20, 30, 40}};
    struct Case {
        const char *name;
        ClickWbBlock in;
        int32_t mode;
        // Index of the conversion to fail in convertStatus; -1 lets both succeed.
        int convertFails = -1; // 0: to the camera, 1: back
        // Depends on the direction as well as on the answer: 98 on the way in becomes 96, 98 on
        // the way back leaves the develop's 0, and 3 comes through as 3 from either.
        int32_t status;
        ClickWbBlock out;
        int32_t convertAnswer = 98; // the failing conversion's answer
    } cases[] = {
        // Valid coefficients come back unchanged, also in mode 8.
        {"valid", given, 0, -1, 0, given},
        {"valid, mode 8", given, 8, -1, 0, given},
        {"valid flag 2 counts as valid", {2, {10, 20, 30, 40}}, 8, -1, 0, {2, {10, 20, 30, 40}}},
        // Without coefficients the caller gets the computed ones, converted back.
        {"not valid", {}, 0, -1, 0, {1, {1110, 2221, 3332, 4443}}},
        {"not valid, mode 7", {}, 7, -1, 0, {1, {1110, 2221, 3332, 4443}}},
        // A failed conversion refuses the request; valid coefficients still
        // come back as given. One back after the develop leaves the develop's
        // answer, and the gains unconverted.
        {"conversion fails", given, 0, 0, 96, given},
        {"conversion back fails", {}, 0, 1, 0, {1, {1111, 2222, 3333, 4444}}},
        // A conversion without memory answers for the memory, either way.
        {"conversion without memory", given, 0, 0, 3, given, 3},
        {"conversion back without memory", {}, 0, 1, 3, {1, {1111, 2222, 3333, 4444}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        Output out;
        if (c.convertFails >= 0) d.stages.convertStatus[c.convertFails] = c.convertAnswer;
        auto params = je2test::params(c.in);
        EXPECT_EQ(d.run(c.mode, region(0, 0, 0, 0), 4, params.get(), out.stream()), c.status);
        const ClickWbBlock back = clickWbOf(params->block);
        EXPECT_EQ(+back.valid, +c.out.valid);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(+back.coefficients[k], +c.out.coefficients[k]) << k;
        // A nonzero flag counts as valid, so flag 2 takes this path too. The conversion must run
        // before everything else and see the caller's own numbers.
        if (+c.in.valid != 0) {
            EXPECT_EQ(+d.stages.convertedIn.coefficients[0], +c.in.coefficients[0]);
            EXPECT_EQ(d.stages.calls.front(), "to camera");
        }
        // The failed conversion is the one recorded call: nothing is resolved, and no conversion
        // back follows.
        if (c.convertFails == 0) {
            EXPECT_EQ(d.stages.calls.size(), 1u);
        }
    }
}

// With the record marked as not valid the develop goes back to the file for parameters. Exposure 7
// marks the caller's block, so finding it afterwards shows that the block was not replaced.
TEST(Je2Develop, RecordWithoutParametersReadsTheFile) {
    Develop d;
    Output out;
    auto params = je2test::params();
    params->valid = 0;
    setField(params->block, block::Exposure, 7);
    // Creating the object has already opened the stream, so the test compares with this count
    // instead of with zero.
    const int opens = d.engine.file().calls(testing_support::Call::Open);
    EXPECT_EQ(d.run(0, region(0, 0, 0, 0), 4, params.get(), out.stream()), 0);
    EXPECT_GT(d.engine.file().calls(testing_support::Call::Open), opens);
    EXPECT_FALSE(d.engine.file().isOpen());
    // The file holds no develop parameters: the caller's block is used.
    EXPECT_EQ(+params->valid, 0);
    EXPECT_EQ(fieldOf(params->block, block::Exposure), 7);
}

// A pipeline row: pixel x of row y is (y, x, 0x5A).
Bytes developedRow(int32_t y, int32_t width) {
    // Three bytes a pixel, with the column in the second, so a cut that is off by one pixel shows
    // up. Columns are stored in one byte and stay distinct up to 256, well above the 56 used here.
    Bytes b;
    for (int32_t x = 0; x < width; ++x) b.insert(b.end(), {uint8_t(y), uint8_t(x), 0x5A});
    return b;
}

// A mode-2 region develop of kind 4 is widened by up to 4 columns on both sides, run into memory,
// and cut back while being written. Columns 10 to 29 develop as 6 to 33. The right edge stops at
// the last column, so 53 gives 55 and not 57, whereas a left edge below 4 is not widened at all: 2
// stays 2. Rows are not widened.
TEST(Je2Develop, MarginCropDevelopsWiderAndCutsTheRegion) {
    struct Case {
        const char *name;
        EngineRegion region;
        int32_t developedLeft, developedRight; // what the pipeline sees
        // Pixels to drop at the start of each developed row, equal to the region's left edge minus
        // the developed one.
        int32_t leftMargin;
    } cases[] = {
        {"inside", region(10, 29, 5, 8), 6, 33, 4},
        {"at the left edge", region(2, 20, 0, 3), 2, 24, 0},
        {"left 4", region(4, 9, 0, 0), 0, 13, 4},
        {"near the right edge", region(40, 53, 40, 43), 36, W - 1, 4},
        {"at the right edge", region(50, W - 1, 0, 1), 46, W - 1, 4},
        {"whole width, some rows", region(0, W - 1, 3, 4), 0, W - 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        Output out;
        // For the first case 33 - 6 + 1 = 28 pixels are developed and 20 are wanted, so bytes 12
        // to 71 of each 84-byte row reach the output.
        const int32_t developed = c.developedRight - c.developedLeft + 1;
        const int32_t width = c.region.right - c.region.left + 1;
        const int32_t rows = c.region.bottom - c.region.top + 1;
        d.stages.rows = rows;
        d.stages.row = [&](int32_t y) { return developedRow(y, developed); };
        auto params = je2test::params();
        ASSERT_EQ(d.run(2, c.region, 4, params.get(), out.stream()), 0);
        EXPECT_EQ(+d.stages.region.left, c.developedLeft);
        EXPECT_EQ(+d.stages.region.right, c.developedRight);
        EXPECT_EQ(+d.stages.region.top, +c.region.top);
        EXPECT_EQ(+d.stages.region.bottom, +c.region.bottom);
        EXPECT_NE(d.stages.request.output, out.stream()); // into memory
        EXPECT_EQ(d.stages.request.progress, out.stream());
        ASSERT_EQ(out.writes().size(), size_t(rows));
        for (int32_t y = 0; y < rows; ++y) {
            const Bytes full = developedRow(y, developed);
            EXPECT_EQ(out.writes()[y], Bytes(full.begin() + 3 * c.leftMargin,
                                             full.begin() + 3 * (c.leftMargin + width)));
        }
        // Both progress reports precede the open, which makes it the third log entry; the close
        // must be the last.
        EXPECT_EQ(out.log().front(), "progress 3");
        EXPECT_EQ(out.log()[2], "open 3");
        EXPECT_EQ(out.log().back(), "close");
    }
}

// Each row breaks one condition of the margin crop, so the pipeline writes straight to the
// caller's stream with the region's edges unwidened. The reduced scale also runs as mode 2, but
// that alone does not bring the crop in.
TEST(Je2Develop, MarginCropOnlyForRegionDevelopsOfEightBitRows) {
    struct Case {
        const char *name;
        int32_t mode, kind;
        EngineRegion region;
    } cases[] = {
        {"whole image", 2, 4, region(0, W - 1, 0, H - 1)},
        {"kind 0x87", 2, 0x87, region(10, 29, 5, 8)},
        {"kind 7", 2, 7, region(10, 29, 5, 8)},
        {"mode 0", 0, 4, region(10, 29, 5, 8)},
        {"reduced scale", 2, 4, region(10, 20, 5, 8, 2048)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Develop d;
        Output out;
        auto params = je2test::params();
        ASSERT_EQ(d.run(c.mode, c.region, c.kind, params.get(), out.stream()), 0);
        EXPECT_EQ(d.stages.request.output, out.stream());
        EXPECT_EQ(+d.stages.region.left, +c.region.left);
        EXPECT_EQ(+d.stages.region.right, +c.region.right);
    }
}

// Fails the output at each step of the copy from memory and checks the status, how many rows got
// out and whether the stream was closed.
TEST(Je2Develop, MarginCropStreamFailures) {
    const EngineRegion r = region(10, 29, 5, 8);
    auto develop = [&](Develop &d, Output &out) {
        d.stages.rows = 4;
        // 28 pixels is the widened row of columns 10 to 29, developed as 6 to 33; the row count
        // matches the region's rows 5 to 8.
        d.stages.row = [](int32_t y) { return developedRow(y, 28); };
        auto params = je2test::params();
        return d.run(2, r, 4, params.get(), out.stream());
    };
    {
        Develop d;
        Output out;
        out.failCall(Call::Write, 2, 0x31);
        EXPECT_EQ(develop(d, out), 0x31);
        EXPECT_EQ(out.writes().size(), 1u);
        EXPECT_FALSE(out.isOpen()); // closed all the same
    }
    {
        Develop d;
        Output out;
        out.failCall(Call::Open, 1, 0x32);
        EXPECT_EQ(develop(d, out), 0x32);
        EXPECT_TRUE(out.writes().empty());
        // A stream that failed to open must not be closed.
        EXPECT_EQ(out.calls(Call::Close), 0);
    }
    {
        Develop d;
        Output out;
        out.failCall(Call::Close, 1, 0x33);
        // The rows are out by then, but a failing close still decides the answer.
        EXPECT_EQ(develop(d, out), 0x33);
        EXPECT_EQ(out.writes().size(), 4u);
    }
    {
        Develop d;
        Output out;
        d.stages.pipelineStatus = 0x34;
        EXPECT_EQ(develop(d, out), 0x34);
        // The output is opened after the pipeline has succeeded, so a failed develop leaves the
        // caller's stream untouched.
        EXPECT_EQ(out.calls(Call::Open), 0);
    }
    {
        // A memory stream beyond what the growable streams hold: 3, before the
        // pipeline runs or the output is touched.
        fixtures::RawFileOptions o = je2test::je2Options();
        // Large enough for the region below to be a valid request: its rows would take about 58909
        // * 3 * 59001 bytes, over ten billion. The answer is therefore 3 for the memory and not 96
        // for a bad request.
        o.width = 60000;
        o.height = 60000;
        Develop big(je2test::je2File(o));
        Output out;
        auto params = je2test::params();
        EXPECT_EQ(big.run(2, region(100, 59000, 0, 59000), 4, params.get(), out.stream()), 3);
        EXPECT_FALSE(big.piped());
        EXPECT_EQ(out.calls(Call::Open), 0);
    }
    {
        // A stream without Open and Close gets its rows all the same.
        Develop d;
        Output out;
        out.drop(Call::Open);
        out.drop(Call::Close);
        EXPECT_EQ(develop(d, out), 0);
        EXPECT_EQ(out.writes().size(), 4u);
    }
}

} // namespace
