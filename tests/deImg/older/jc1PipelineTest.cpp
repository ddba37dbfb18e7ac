// The JC1 pipeline assembly and driver: a grey flat field through all
// twenty stages worked by hand to its output value, the rows and progress
// reports with and without a crop, the refusals that write nothing, and a
// failing stream ending the develop with every stage torn down.
#include "JC1/jc1Pipeline.h"

#include "jc1DevelopSupport.h"
#include "olderStageSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

namespace older_tests {
namespace {

using namespace kv::img::older;
using namespace kv::img::jc1;
using testing_support::Call;
using testing_support::HostStream;

// The output size is set equal to the crop and both crop heights get the same value, so the tests
// can expect one written row per cropped line and three samples per cropped pixel. Nothing is
// checked here: a crop that leaves the plane is passed on as it is, which the refusal cases rely
// on.
PlaneGeometry geometryOf(uint16_t width, uint16_t height, uint16_t left, uint16_t top,
                         uint16_t cropWidth, uint16_t cropHeight) {
    PlaneGeometry g;
    g.planeWidth = width;
    g.planeHeight = height;
    g.cropLeft = left;
    g.cropTop = top;
    g.cropWidth = cropWidth;
    g.cropHeight = g.cropHeight2 = cropHeight;
    g.outputWidth = cropWidth;
    g.outputHeight = cropHeight;
    return g;
}

// A field with detail in both directions and in every Bayer colour.
uint16_t textured(int32_t x, int32_t y) {
    // The sum stays between 200 and 739 (200 + 299 + 240), so it fits the 16-bit sample. For x 3,
    // y 2 it is 200 + 133 + 80 = 413.
    return uint16_t(200 + (x * 37 + y * 11) % 300 + (y % 7) * 40);
}

// Runs one develop and reduces its status to the plain number the tests compare: 0, a refusal code
// or an injected stream error. The streams are taken by reference because the callers set up
// recording and failures beforehand and inspect the same objects afterwards.
int32_t develop(const Jc1Develop &d, const PlaneGeometry &g, HostStream &plane, int32_t kind,
                HostStream &target, HostStream &host) {
    return RunDevelopPipeline(plane.stream(), g, d.block, d.params, kind, target.stream(),
                              host.stream(), kvDevelopLaneSet())
        .number();
}

TEST(Jc1Pipeline, FlatFieldGivesUniformGreyRows) {
    // Raw 372 with gains 1.0: white balance 500, VH planes 2000, the
    // matrix's luminance 1000 and no colour; YMIX 8000 (all three weights on
    // 16 x 500), YMain 1000 through identity curves; 8-bit 1024 x 1000 /
    // 32768 = 31, 16-bit 1024 x 1000 / 128 + 7 = 8007.
    struct Case {
        // Kind 4 is expected to give one-byte samples and kind 7 two-byte ones. The median of
        // equal samples is that same sample, so changing the median setting must leave 31
        // unchanged.
        int32_t kind, median;
        uint32_t sampleBytes, value;
    } cases[] = {{4, 0, 1, 31}, {7, 0, 2, 8007}, {4, -1, 1, 31}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " median " << c.median);
        Jc1Develop d = jc1Develop();
        // settingsFromJC1 carries this word into medianSwitch; jc1Develop leaves it 0.
        d.params.internalWord = int16_t(c.median);
        HostStream plane(planeBytes(12, 10, [](int32_t, int32_t) { return uint16_t(372); }));
        HostStream target, host;
        target.recordTransfers();
        ASSERT_EQ(develop(d, geometryOf(12, 10, 0, 0, 12, 10), plane, c.kind, target, host), 0);
        ASSERT_EQ(target.writes().size(), 10u);
        for (const auto &row : target.writes()) {
            // Each row is 12 pixels of three samples: 36 bytes for kind 4, 72 for kind 7.
            ASSERT_EQ(row.size(), 12u * 3 * c.sampleBytes);
            for (size_t i = 0; i < row.size(); i += c.sampleBytes) {
                uint32_t v = row[i];
                if (c.sampleBytes == 2) {
                    uint16_t two;
                    // Copying the bytes avoids an unaligned read through a cast pointer; the
                    // sample is taken in host byte order.
                    std::memcpy(&two, &row[i], 2);
                    v = two;
                }
                ASSERT_EQ(v, c.value) << i;
            }
        }
        EXPECT_FALSE(target.isOpen());
    }
}

TEST(Jc1Pipeline, RowsAndProgress) {
    struct Case {
        const char *what;
        uint16_t planeHeight, top, height;
        bool hostIsTarget;
        std::vector<uint16_t> hostReports;
    } cases[] = {
        {"whole plane, host is target",
         1000,
         0,
         1000,
         true,
         {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 100}},
        {"crop from line 100: reports start above 0 and end short of 100",
         1000,
         100,
         900,
         true,
         {10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82, 88, 94, 100}},
        {"one line: no intermediate report", 8, 3, 1, false, {}},
    };
    const Jc1Develop d = jc1Develop();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostStream plane(planeBytes(9, c.planeHeight, textured));
        HostStream target, separateHost;
        // Binding a reference lets one stream play both roles, so its list then holds the line
        // reports and the final one together.
        HostStream &host = c.hostIsTarget ? target : separateHost;
        host.setProgressMode(3);
        target.recordTransfers();
        const PlaneGeometry g = geometryOf(9, c.planeHeight, 2, c.top, 5, c.height);
        ASSERT_EQ(develop(d, g, plane, 4, target, host), 0);
        EXPECT_EQ(host.progressReports(), c.hostReports);
        ASSERT_EQ(target.writes().size(), c.height);
        // Five cropped pixels at three bytes each; a row of the full plane width would be 27
        // bytes.
        for (const auto &row : target.writes()) EXPECT_EQ(row.size(), 5u * 3);
        if (!c.hostIsTarget) {
            EXPECT_EQ(target.progressReports(), std::vector<uint16_t>{100});
        }
    }
}

// Every case starts from a develop that would succeed and spoils one thing. The engine record's
// format word is its third word, hence byte 4, and its refusal gives 1 where the others give 96.
// The crop cases run one past the limit or more: 5 + 8 and 1 + 8 against a plane of 8.
TEST(Jc1Pipeline, RefusalsWriteNothing) {
    struct Case {
        const char *what;
        std::function<void(Jc1Develop &, PlaneGeometry &)> change;
        int32_t expected;
    } cases[] = {
        {"LEVEL_B 2", [](Jc1Develop &d, PlaneGeometry &) { d.params.levelB = 2; }, 96},
        {"ISO code 200",
         [](Jc1Develop &d, PlaneGeometry &) {
             (void)propertySlot(d.block, 0x102A).withOrder(kv::hostByteOrder).putU16(4, 200);
         },
         96},
        {"engine record format 15",
         [](Jc1Develop &d, PlaneGeometry &) {
             (void)propertySlot(d.block, 0x10C2).withOrder(kv::hostByteOrder).putU16(4, 15);
         },
         1},
        {"TONE_LEVEL 2", [](Jc1Develop &d, PlaneGeometry &) { d.params.toneLevel = 2; }, 96},
        {"WB mode 7", [](Jc1Develop &d, PlaneGeometry &) { d.params.wbMode = 7; }, 96},
        {"crop beyond the plane width", [](Jc1Develop &, PlaneGeometry &g) { g.cropLeft = 5; }, 96},
        {"crop below the plane", [](Jc1Develop &, PlaneGeometry &g) { g.cropTop = 1; }, 96},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case because the change writes into the block, and a spoiled
        // record would otherwise refuse the next case too.
        Jc1Develop d = jc1Develop();
        PlaneGeometry g = geometryOf(8, 8, 0, 0, 8, 8);
        c.change(d, g);
        HostStream plane(planeBytes(8, 8, textured));
        HostStream target, host;
        target.recordCalls();
        host.setProgressMode(3);
        EXPECT_EQ(develop(d, g, plane, 4, target, host), c.expected);
        // An empty call log is stricter than an absence of rows: the target must not even have
        // been opened.
        EXPECT_TRUE(target.log().empty());
        EXPECT_TRUE(host.progressReports().empty());
    }
}

TEST(Jc1Pipeline, FailingStreamEndsTheDevelop) {
    // A number unlike the refusal codes 1 and 96, so getting it back shows that the stream's own
    // error came through unchanged.
    constexpr int32_t kError = 0x7E57;
    struct Case {
        const char *what;
        bool onHost;
        Call call;
        // Counted from 1: failing the third write leaves two rows recorded. The second host report
        // fails after six rows, 15 percent of the 40 lines.
        int nth;
        size_t rowsWritten;
    } cases[] = {
        {"target open", false, Call::Open, 1, 0},
        {"third row's write", false, Call::Write, 3, 2},
        {"second host progress report (line 6)", true, Call::Progress, 2, 6},
        {"final progress on the target", false, Call::Progress, 1, 40},
        {"target close", false, Call::Close, 1, 40},
    };
    const Jc1Develop d = jc1Develop();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostStream plane(planeBytes(8, 40, textured));
        HostStream target, host;
        host.setProgressMode(3);
        target.recordTransfers();
        (c.onHost ? host : target).failCall(c.call, c.nth, kError);
        EXPECT_EQ(develop(d, geometryOf(8, 40, 0, 0, 8, 40), plane, 4, target, host), kError);
        EXPECT_EQ(target.writes().size(), c.rowsWritten);
        // When the close call itself fails, the stream's open state is left unchecked; after any
        // other failure the pipeline must still have closed the target.
        if (c.call != Call::Close) {
            EXPECT_FALSE(target.isOpen());
        }
    }
}

} // namespace
} // namespace older_tests
