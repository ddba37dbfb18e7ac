// The JC2 pipeline: its twenty-two stages in their order with their inputs
// in slot order, the settings the assembly writes into them, the memory
// failure of the exposure curve, and the driver over a plane decoded from a
// JC2 file: rows, row sizes, progress and the target's life.
#include "JC2/jc2Pipeline.h"

#include "developThreads.h"
#include "jc2DevelopSupport.h"
#include "jc2StageSupport.h"
#include "jc2TestSupport.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace jc2_tests {
namespace {

using namespace jc2_files;

using kv::img::older::disposePlane;
using testing_support::Call;

// A white-balance stage whose exposure curve never gets memory.
class NoMemoryWhiteBalance : public CWhiteBalanceComp {
public:
    using CWhiteBalanceComp::CWhiteBalanceComp;

protected:
    // Null stands in for a failed allocation, so the result depends on whether the stage needs the
    // table at all: exposure 5 ends with status 3, while 0 and 25 still develop.
    int32_t *allocateTable() override { return nullptr; }
};

// A plane stream that is never read: the graph is only built.
struct UnreadPlane {
    HostStream stream;
    // The 12 x 8 crop at (2, 2) ends at column 14 and row 10 of a 16 x 12 plane, which leaves a
    // border of two samples on every side.
    PlaneGeometry geometry() const {
        PlaneGeometry g;
        g.planeWidth = 16;
        g.planeHeight = 12;
        g.cropLeft = 2;
        g.cropTop = 2;
        g.cropWidth = 12;
        g.cropHeight = 8;
        return g;
    }
};

TEST(Jc2Pipeline, BuildsTheTwentyTwoStagesInOrderAndWiresTheirInputsInSlotOrder) {
    // Declared ahead of the graph that is given its stream, so it is destroyed after the graph.
    UnreadPlane plane;
    DevelopGraph graph(validSettings(), plane.geometry(), plane.stream.stream(), 1,
                       kvDevelopLaneSet());
    ASSERT_EQ(graph.assemble(), 0);

    // The stages in the order they are built, by node name.
    const std::string names[kStageCount] = {"Source Stream Reader",
                                            "White Balance",
                                            " hokan VH Proc ",
                                            "VHDiff",
                                            "\x95\xE2\x8A\xD4\x89\xF1\x98\x48",
                                            "Median",
                                            "4x3\x83\x7D\x83\x67\x83\x8A\x83\x4E\x83\x58",
                                            "Chroma Suppress",
                                            "\x90\x46\x8C\x6E\x8F\x88\x97\x9D",
                                            "VerLpf for A-Filter",
                                            "VerLpf2 for A-Filter",
                                            "HorLpf for A-Filter after V-LPF",
                                            "A-Filter Hokan LPF",
                                            "H-Pai-Notch LPF",
                                            "A-Filter\x96\x7B\x91\xCC",
                                            "Ramen to YMIX",
                                            "YMain Procs",
                                            "H-APC Procs",
                                            "R-APC Procs",
                                            "V-APC Procs",
                                            "BC-APC Procs",
                                            "LastStage - RGB\x8F\x6F\x97\xCD\x89\xF1\x98\x48"};
    // The wiring check below finds stages through this map, so it compares the very pointers the
    // graph hands out.
    std::map<std::string, const CComponent *> byName;
    for (int32_t i = 0; i < kStageCount; ++i) {
        ASSERT_NE(graph.stage(i), nullptr) << i;
        EXPECT_EQ(graph.stage(i)->name(), names[i]) << i;
        byName[graph.stage(i)->name()] = graph.stage(i);
    }
    // Two stages with the same name would share one entry and leave the map short, and the lookups
    // by name below would then be ambiguous.
    ASSERT_EQ(byName.size(), size_t(kStageCount));

    // Each consumer's inputs in slot order, by node name.
    const std::map<int32_t, std::vector<int32_t>> inputs = {
        {1, {0}},
        {3, {1}},
        {2, {1, 3}},
        {4, {3, 1}},
        {5, {4}},
        {6, {2, 5}},
        {7, {6, 11, 2}},
        {8, {7, 6}},
        {9, {1}},
        {10, {1}},
        {11, {9}},
        {12, {1}},
        {13, {1}},
        {14, {3, 10, 11, 12, 4}},
        {15, {14, 11, 2, 4}},
        {20, {13, 7}},
        {17, {15, 20}},
        {18, {13, 20}},
        {19, {13, 20}},
        {16, {15, 8, 17, 18, 19}},
        {21, {8, 16}},
    };
    // Build order is not data order: stage 2 reads stage 3, stage 17 reads stage 20, and stage 16
    // reads 17, 18 and 19, all built later. A change to the assembly must therefore not assume
    // that a stage's inputs already exist when it is built.
    for (int32_t i = 0; i < kStageCount; ++i) {
        SCOPED_TRACE(names[i]);
        const CComponent *stage = byName[names[i]];
        const auto it = inputs.find(i);
        // Stage 0 has no entry in the table, so its list is empty and the loop over the slots is
        // skipped; the check after the loop then demands that its slot 0 is empty.
        const std::vector<int32_t> expected =
            it == inputs.end() ? std::vector<int32_t>{} : it->second;
        for (size_t slot = 0; slot < expected.size(); ++slot) {
            ASSERT_NE(stage->input(int32_t(slot)), nullptr) << slot;
            EXPECT_EQ(stage->input(int32_t(slot)), byName[names[expected[slot]]]) << slot;
        }
        // The slot behind the last expected one must be empty, so an extra input fails the test as
        // surely as a missing or swapped one.
        EXPECT_EQ(stage->input(int32_t(expected.size())), nullptr);
    }
}

TEST(Jc2Pipeline, WritesTheSwitchesOfLevelBAndTheMedianWordIntoTheStages) {
    struct Case {
        int16_t levelB, medianSwitch;
        uint8_t apcEnabled;
        int32_t medianMode;
    };
    // Level 3 turns the four APC stages off, while 0, 2 and -2 leave them on, so neither zero nor
    // a negative level counts as off. In the same way the median word -1 gives mode 0, but -2
    // gives mode 1.
    for (const Case &c :
         {Case{3, -1, 0, 0}, Case{0, 0, 1, 1}, Case{2, 1, 1, 1}, Case{-2, -2, 1, 1}}) {
        SCOPED_TRACE(c.levelB);
        StageSettings s = validSettings();
        s.develop.levelB = c.levelB;
        s.develop.medianSwitch = c.medianSwitch;
        // Ten units make one stop: -10 gives 2^(-10/10) = 0.5, so entry 1000 of the curve holds
        // 500.
        s.develop.exposure = -10;
        UnreadPlane plane;
        DevelopGraph graph(s, plane.geometry(), plane.stream.stream(), 1, kvDevelopLaneSet());
        ASSERT_EQ(graph.assemble(), 0);
        for (StageKind kind : {kKindHApc, kKindRApc, kKindVApc, kKindBcApc})
            EXPECT_EQ(graph.apc(kind).enabled(), c.apcEnabled) << kind;
        EXPECT_EQ(graph.median().mode(), c.medianMode);
        // Both stages take EXPOSURE: the curve i x 2^-1, the factor 2^-1.
        ASSERT_NE(graph.whiteBalance().exposureTable(), nullptr);
        EXPECT_EQ(graph.whiteBalance().exposureTable()[1000], 500);
        EXPECT_EQ(graph.chroma().exposureFactor(), 0.5f);
    }
}

// A JC2 file's plane at full size, its block and a copy of a record with
// the camera's values (all levels 0, colour space 0) and unit gains.
struct FilePlane {
    // Runs a whole file through block reading, decoding and geometry. A constructor cannot use the
    // ASSERT macros, which return from the function, so a failed step here is recorded and the
    // construction goes on; a first failure in this place usually explains those that follow in
    // the test.
    explicit FilePlane(const OlderTrwSpec &spec = jc2DevelopSpec(),
                       const std::function<uint16_t(uint32_t, uint32_t)> &sample = {}) {
        const Bytes file =
            jc2File(spec, sample ? samplesOf(spec, sample) : flatSamples(spec, 1500));
        EXPECT_EQ(readBlock(file, &block), 0);
        // This stream lasts only as long as the constructor; later runs read the decoded plane and
        // not the file.
        HostStream source(file);
        EXPECT_EQ(DecodeRawPlane(&plane, source.stream(), block), 0);
        EXPECT_EQ(MakePlaneGeometry(block, 4096, &geometry), 0);
        EngineDevParamsJC2 record{};
        record.wb.valid = 1;
        for (int32_t &gain : record.wb.gains) gain = 1024;
        record.wb.colorTemperature = 5000;
        copy = devParamsCopyOf(record);
    }
    // The object owns the decoded plane. Copying is deleted because two objects with the same
    // pointer would dispose of it twice.
    ~FilePlane() { disposePlane(plane); }
    FilePlane(const FilePlane &) = delete;
    FilePlane &operator=(const FilePlane &) = delete;

    // Develops with whatever the fields hold at the time of the call, so a test changes copy or
    // geometry first and then runs. A stream passed as over is read in place of the decoded plane,
    // and decoding tells the pipeline which of its rows are final; left at its default, no decode
    // runs alongside.
    int32_t run(HostStream &target, kvlStream *progress, int32_t kind = output_kind::Rgb8,
                kvlStream *over = nullptr, kv::img::older::DecodingRows decoding = {}) {
        return RunDevelopPipeline(over != nullptr ? over : plane, copy, geometry, block, kind,
                                  target.stream(), progress, kvDevelopLaneSet(), decoding)
            .number();
    }

    RawPropertyBlock block;
    kvlStream *plane = nullptr;
    PlaneGeometry geometry;
    DevParamsCopy copy{};
};

TEST(Jc2Pipeline, WritesEachCropRowInOneWriteOfThreeOrSixBytesAPixel) {
    FilePlane f; // a 64 x 36 crop at (4, 2) of a 72 x 40 plane
    ASSERT_EQ(f.geometry.cropWidth, 64);
    ASSERT_EQ(f.geometry.cropHeight, 36);
    // A row has 64 pixels, so it takes 192 bytes at 8 bits a channel and 384 at 16 bits. Kind
    // 0x107 has the row size of Rgb16.
    for (const auto &[kind, bytes] :
         {std::pair{output_kind::Rgb8, 64u * 3}, std::pair{output_kind::Rgb16, 64u * 6},
          std::pair{0x107, 64u * 6}}) {
        SCOPED_TRACE(kind);
        HostStream target;
        target.recordCalls();
        ASSERT_EQ(f.run(target, nullptr, kind), 0);
        ASSERT_EQ(target.writes().size(), 36u);
        for (const auto &row : target.writes()) EXPECT_EQ(row.size(), bytes);
        EXPECT_EQ(target.log().front(), "open 3");
        EXPECT_EQ(target.log().back(), "close");
        EXPECT_FALSE(target.isOpen());
        // The flat field: every sample the same, 16-bit ones in host order.
        if (bytes == 64u * 6) {
            uint16_t first = 0;
            std::memcpy(&first, target.writes()[0].data(), 2);
            // A value above 255 shows that the samples use the 16-bit range and are not 8-bit
            // results stored in wider words.
            EXPECT_GT(first, 255);
            for (size_t i = 0; i < bytes; i += 2) {
                uint16_t v = 0;
                // Row 17 is compared with the first sample of row 0, so the field must be flat
                // down the picture and across the three channels, not just along one row.
                std::memcpy(&v, target.writes()[17].data() + i, 2);
                ASSERT_EQ(v, first) << i;
            }
        }
    }
}

// A decode that writes the plane's rows while the bands develop it, slowed
// on purpose: it copies the decoded rows into a plane a few at a time, with
// a pause after each, and publishes them as they are final; the rows not yet
// written hold values no decoded row has. Every band reads only final rows:
// the develop gives the one-thread rows on every thread count, and a decode
// that fails half-way fails the develop with no worker left waiting.
TEST(Jc2Pipeline, BandsReadOnlyTheRowsADecodeBesideThemHasMadeFinal) {
    OlderTrwSpec spec = jc2DevelopSpec();
    const std::array<uint16_t, 13> sensor = {34, 96, 240, 0, 0, 8, 4, 87, 235, 0, 0, 4, 239};
    std::copy(sensor.begin(), sensor.end(), spec.sensor.begin());
    // The samples run from 1000 to 2499 and change with both column and row: (0, 0) gives 1000 and
    // (1, 1) gives 1038. A band that took a row too early or from the wrong place would thus work
    // on different numbers.
    FilePlane f(spec,
                [](uint32_t x, uint32_t y) { return uint16_t(1000 + (x * 7 + y * 31) % 1500); });
    const uint32_t width = f.geometry.planeWidth, height = f.geometry.planeHeight;
    const auto *decoded = static_cast<const uint8_t *>(kvlMemStreamData(f.plane));
    HostStream oneThread;
    oneThread.recordCalls();
    {
        // The setting lives in its own block so that it covers the reference run alone; each later
        // run makes its own.
        const testing_support::DevelopThreads threads("1");
        ASSERT_EQ(f.run(oneThread, nullptr), 0);
    }
    ASSERT_EQ(oneThread.writes().size(), f.geometry.cropHeight);
    for (const bool fails : {false, true}) {
        for (const char *threads : {"2", "3", "8"}) {
            SCOPED_TRACE(testing::Message() << threads << (fails ? " failing" : ""));
            const testing_support::DevelopThreads setting(threads);
            const size_t rowBytes = size_t{width} * 2;
            // Bytes of 0xFF read as samples of 65535, far above the 2499 that the pattern can
            // reach, so a row used before it was copied would show in the output.
            std::vector<uint8_t> coming(rowBytes * height, 0xFF);
            // The stream borrows the buffer and does not own it, so the buffer is declared first
            // and outlives it.
            const std::unique_ptr<kvlStream, kvlMemStreamDispose> over(
                kvlCreateBorrowedMemStream(uint32_t(coming.size()), coming.data(), 1, nullptr));
            // The decode thread and the develop share this object by reference, so it has to live
            // until the thread is joined.
            kv::img::graph::RowWatermark final;
            std::thread decode([&] {
                for (uint32_t row = 0; row < height; row += 6) {
                    const uint32_t rows = std::min(row + 6, height);
                    // With 40 rows the limit is 20: the counts 6, 12 and 18 are published, then 24
                    // exceeds the limit and the decode fails. Without a failure the counts go on
                    // to 36, and the last step is cut to 40.
                    if (fails && rows > height / 2) {
                        final.Fail();
                        return;
                    }
                    // The copy has to come before the publish, because a waiting band may read the
                    // rows as soon as they are announced.
                    std::memcpy(coming.data() + row * rowBytes, decoded + row * rowBytes,
                                (rows - row) * rowBytes);
                    final.Publish(rows);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            });
            HostStream target;
            target.recordCalls();
            const int32_t status =
                f.run(target, nullptr, output_kind::Rgb8, over.get(), {&final, height});
            // The join comes before any check of the status: a failing ASSERT returns at once, and
            // destroying a thread that is still joinable ends the whole program.
            decode.join();
            if (fails) {
                // A failed decode leaves the picture incomplete, so only the status is checked and
                // the rows are not compared.
                EXPECT_EQ(status, 2);
                continue;
            }
            ASSERT_EQ(status, 0);
            EXPECT_TRUE(target.writes() == oneThread.writes());
        }
    }
}

TEST(Jc2Pipeline, ReportsProgressOnlyOnAModeThreeStreamInStepsOfTwelve) {
    FilePlane f;
    struct Case {
        uint16_t mode;
        uint16_t cropHeight;
        std::vector<uint16_t> reports;
    };
    // Crop top 2, height 36: p = n x 100 / 38 for n = 3..37.
    const std::vector<uint16_t> rows = {4, 5, 13, 26, 39, 52, 65, 78, 92};
    // The reports 4 and 5 come before the rows. Then n = 4 gives 10 and is silent, n = 5 gives 13
    // and is reported, n = 9 gives 23 and is silent, and n = 10 gives 26. The last row, n = 37,
    // gives 97, too close to 92 for another report. A crop of height 1 ends at n = 2, so no row
    // reports at all.
    for (const Case &c : {Case{3, 36, rows}, Case{3, 1, {4, 5}}, Case{1, 36, {}}, Case{0, 36, {}},
                          Case{2, 36, {}}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.cropHeight);
        // The fixture is shared by the cases, so each one sets the height anew.
        f.geometry.cropHeight = c.cropHeight;
        HostStream target, host;
        host.setProgressMode(c.mode);
        target.recordCalls();
        ASSERT_EQ(f.run(target, host.stream()), 0);
        EXPECT_EQ(host.progressReports(), c.reports);
        EXPECT_EQ(target.writes().size(), c.cropHeight);
        // Reports go to the progress stream and not to the stream that receives the picture.
        EXPECT_TRUE(target.progressReports().empty());
    }
}

TEST(Jc2Pipeline, RefusesWhatItCannotDevelopBeforeTheTargetOpens) {
    struct Case {
        const char *what;
        std::function<void(OlderTrwSpec &, FilePlane &)> change;
        int32_t status;
    };
    // The two crop cases miss by one: 9 + 64 = 73 on a plane 72 wide, and 5 + 36 = 41 on a plane
    // 40 high.
    const Case cases[] = {
        {"an ISO code of no set", [](OlderTrwSpec &s, FilePlane &) { s.isoCode = 4 * 60; }, 96},
        {"a level without a row", [](OlderTrwSpec &, FilePlane &f) { f.copy.levelA = 3; }, 96},
        {"crop left + width past the plane",
         [](OlderTrwSpec &, FilePlane &f) { f.geometry.cropLeft = 9; }, 96},
        {"crop top + height past the plane",
         [](OlderTrwSpec &, FilePlane &f) { f.geometry.cropTop = 5; }, 96},
        {"colour tables of another version",
         [](OlderTrwSpec &s, FilePlane &) { s.words[tag::EngineParams][2] = 15; }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OlderTrwSpec spec = jc2DevelopSpec();
        // A change to the spec must be made before the file is built, but the copy and the
        // geometry exist only afterwards. The changes to these two are therefore made on a first
        // fixture and carried over to the second, which is built from the changed spec.
        FilePlane unchanged;
        c.change(spec, unchanged);
        FilePlane f(spec);
        f.copy = unchanged.copy;
        f.geometry = unchanged.geometry;
        HostStream target, host;
        host.setProgressMode(3);
        EXPECT_EQ(f.run(target, host.stream()), c.status);
        EXPECT_EQ(target.calls(Call::Open), 0);
        // The 4 is reported before the checks and the 5 after them, so a refused develop leaves
        // just the 4.
        EXPECT_EQ(host.progressReports(), std::vector<uint16_t>{4});
    }
}

TEST(Jc2Pipeline, EndsTheDevelopWithNoMemoryWhenTheExposureCurveHasNone) {
    FilePlane f;
    for (const auto &[exposure, status] : {std::pair{5, 3}, std::pair{0, 0}, std::pair{25, 0}}) {
        SCOPED_TRACE(exposure);
        f.copy.exposure = int16_t(exposure);
        HostStream target, host;
        host.setProgressMode(3);
        EXPECT_EQ((RunDevelopPipelineOn<DevelopGraphOf<NoMemoryWhiteBalance>>(
                      f.plane, f.copy, f.geometry, f.block, 4, target.stream(), host.stream(),
                      kvDevelopLaneSet())),
                  status);
        if (status != 0) {
            EXPECT_EQ(target.calls(Call::Open), 0);
            EXPECT_EQ(host.progressReports(), std::vector<uint16_t>{4});
        } else {
            EXPECT_EQ(target.data().size(), 64u * 36 * 3);
        }
    }
}

TEST(Jc2Pipeline, ClosesTheTargetOnEveryPathAfterItOpened) {
    FilePlane f;
    struct Case {
        Call call;
        int nth;
    };
    // The third progress call is the 13 reported among the rows, after 4 and 5, so the target is
    // already open when it fails. The two write failures cover the first row and one in the
    // middle.
    for (const Case &c : {Case{Call::Write, 1}, Case{Call::Write, 20}, Case{Call::Progress, 3}}) {
        SCOPED_TRACE(testing::Message() << int(c.call) << " " << c.nth);
        HostStream target, host;
        host.setProgressMode(3);
        (c.call == Call::Progress ? host : target).failCall(c.call, c.nth, 0x7E57);
        // The failing call's own number must come back unchanged, not replaced by a general error
        // or by the result of the close that follows.
        EXPECT_EQ(f.run(target, host.stream()), 0x7E57);
        EXPECT_EQ(target.calls(Call::Open), 1);
        EXPECT_EQ(target.calls(Call::Close), 1);
        EXPECT_FALSE(target.isOpen());
    }
    // A failing close is the result of a develop that wrote every row.
    HostStream target;
    target.failCall(Call::Close, 1, 0x7E57);
    EXPECT_EQ(f.run(target, nullptr), 0x7E57);
    // Progress 5 failing: the target never opens.
    HostStream quiet, host;
    host.setProgressMode(3);
    // The second report is the 5, which still comes ahead of the open, so there is no target to
    // close on this path.
    host.failCall(Call::Progress, 2, 0x7E57);
    EXPECT_EQ(f.run(quiet, host.stream()), 0x7E57);
    EXPECT_EQ(quiet.calls(Call::Open), 0);
}

} // namespace
} // namespace jc2_tests
