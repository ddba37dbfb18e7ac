// A develop on worker threads that decodes its raw plane while the workers
// already develop the first rows: the bytes, progress reports and host calls
// of the one-thread develop, whatever the number of workers; a strip that
// cannot be decoded fails as on one thread, with the output never opened and
// no worker left; a host that stops the develop leaves no worker either.
#include "core/nodeBands.h"
#include "deImg.h"
#include "developThreads.h"
#include "graph/rowWatermark.h"
#include "hostStream.h"
#include "je2TestSupport.h"
#include "losslessJpegWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

namespace overlapped_decode_tests {

using je2test::Bytes;
using testing_support::Call;

namespace {

using testing_support::processThreads;
using ThreadsVariable = testing_support::DevelopThreads;

// A sensor of 64 x 600 samples (crop 56 x 596): three blocks of the source
// stage's 200 lines, so the workers of the top bands read their lines while
// the bottom ones are still being decoded.
constexpr uint16_t kTallWidth = 64, kTallHeight = 600;

std::vector<uint16_t> tallSamples() {
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < kTallHeight; ++y)
        for (uint32_t x = 0; x < kTallWidth; ++x)
            samples.push_back(uint16_t(1500 + (y * 37 + x * 11 + (x * y) % 97) % 3000));
    return samples;
}

// The tall file of the model; the strip's frame is `frameHeight` lines high
// (the sensor's when 0), its first `spoilt` bytes are zeroed and `damage`
// changes its coded data (from the byte after the scan's header).
Bytes tallFile(uint32_t modelId, uint16_t frameHeight = 0, size_t spoilt = 0,
               void (*damage)(Bytes &, size_t scan) = nullptr) {
    fixtures::RawFileOptions o = fixtures::jeDevelopOptions(modelId);
    if (modelId == fixtures::model::kJE1)
        o.recordBytes[67] = fixtures::wbCameraRecord(fixtures::linearWbCalibration());
    fixtures::SensorGeometry g;
    g.width = kTallWidth;
    g.height = kTallHeight;
    g.cropBottom = kTallHeight - 3;
    g.maskBottom = kTallHeight - 1;
    o.recordBytes[66] = fixtures::sensorRecord(g);
    o.width = uint16_t(g.cropRight - g.cropLeft + 1);
    o.height = uint16_t(g.cropBottom - g.cropTop + 1);
    fixtures::LosslessJpegOptions strip;
    strip.width = kTallWidth / 2;
    strip.height = frameHeight != 0 ? frameHeight : kTallHeight;
    std::vector<uint16_t> samples = tallSamples();
    samples.resize(size_t{kTallWidth} * strip.height, 1000);
    Bytes bytes = fixtures::losslessJpeg(strip, samples);
    for (size_t i = 0; i < spoilt && i < bytes.size(); ++i) bytes[i] = 0;
    if (damage != nullptr)
        for (size_t i = 0; i + 3 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                damage(bytes, i + 2 + (size_t{bytes[i + 2]} << 8 | bytes[i + 3]));
                break;
            }
    o.rawStripBytes = bytes;
    return fixtures::rawTr2File(o);
}

struct Engine {
    const char *name;
    uint32_t model;
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
};
const Engine kTallEngines[] = {
    {"JE2", fixtures::model::kJE2, DEImg_CreateJE2RawObject, DEImg_DevelopJE2,
     DEImg_DisposeJE2RawObject},
    {"JE1", fixtures::model::kJE1, DEImg_CreateJE1RawObject, DEImg_DevelopJE1,
     DEImg_DisposeJE1RawObject},
};

struct Outcome {
    int32_t status = -1;
    std::vector<Bytes> rows;
    std::vector<std::string> calls; // the output's host calls, in order
};

// Two develops of one object of the file: the first decodes the plane, the
// second develops the plane the first kept.
std::pair<Outcome, Outcome> developTwice(const Engine &engine, const Bytes &bytes,
                                         const EngineRegion &region, int32_t kind) {
    testing_support::HostStream file(bytes);
    DEImgRawObject *object = nullptr;
    std::pair<Outcome, Outcome> outcomes;
    if (engine.create(file.stream(), &object) != 0) return outcomes;
    auto params = je2test::params();
    for (Outcome *o : {&outcomes.first, &outcomes.second}) {
        je2test::Output out;
        o->status = engine.develop(object, 0, region, kind, params.get(), out.stream());
        o->rows = out.writes();
        o->calls = out.log();
    }
    (void)engine.dispose(object);
    return outcomes;
}

struct DevelopCase {
    const char *name;
    EngineRegion region;
    int32_t kind;
};
const DevelopCase kDevelopCases[] = {
    {"FullSize", je2test::region(0, 0, 0, 0), 4},
    {"FullSize16Bit", je2test::region(0, 0, 0, 0), 7},
    {"RegionOfTheLowerRows", je2test::region(3, 50, 390, 590), 4},
    {"RegionOfTheFirstRows", je2test::region(0, 55, 0, 20), 7},
};

// One engine and one develop case a test, so that each runs on its own.
class OverlappedDevelop : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(OverlappedDevelop, BandsDevelopingWhileTheLoadDecodesGiveTheOneThreadBytes) {
    const Engine &engine = kTallEngines[std::get<0>(GetParam())];
    const DevelopCase &c = kDevelopCases[std::get<1>(GetParam())];
    const Bytes bytes = tallFile(engine.model);
    std::pair<Outcome, Outcome> one;
    {
        ThreadsVariable threads("1");
        one = developTwice(engine, bytes, c.region, c.kind);
    }
    ASSERT_EQ(one.first.status, 0);
    ASSERT_GT(one.first.rows.size(), 10u);
    for (const char *workers : {"2", "3", "8"}) {
        SCOPED_TRACE(std::string(workers) + " workers");
        ThreadsVariable threads(workers);
        const std::pair<Outcome, Outcome> banded = developTwice(engine, bytes, c.region, c.kind);
        EXPECT_EQ(banded.first.status, 0);
        EXPECT_TRUE(banded.first.rows == one.first.rows);
        EXPECT_EQ(banded.first.calls, one.first.calls);
        EXPECT_EQ(banded.second.status, 0);
        EXPECT_TRUE(banded.second.rows == one.second.rows);
        EXPECT_EQ(banded.second.calls, one.second.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(EnginesAndCases, OverlappedDevelop,
                         testing::Combine(testing::Range<size_t>(0, std::size(kTallEngines)),
                                          testing::Range<size_t>(0, std::size(kDevelopCases))),
                         [](const testing::TestParamInfo<std::tuple<size_t, size_t>> &info) {
                             return std::string(kTallEngines[std::get<0>(info.param)].name) + "_" +
                                    kDevelopCases[std::get<1>(info.param)].name;
                         });

TEST(OverlappedDecode, AStripThatCannotBeDecodedFailsAsOnOneThread) {
    const Engine &engine = kTallEngines[0];
    struct Case {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {
        {"frame shorter than the sensor", tallFile(engine.model, kTallHeight - 8)},
        {"no start of image", tallFile(engine.model, 0, 2)},
    };
    {
        // The count after a banded develop: a runtime may start a thread of
        // its own at the first thread a process makes.
        ThreadsVariable threads("8");
        ASSERT_EQ(developTwice(engine, tallFile(engine.model), je2test::region(0, 0, 0, 0), 4)
                      .first.status,
                  0);
    }
    const int before = processThreads();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<Outcome, Outcome> one;
        {
            ThreadsVariable threads("1");
            one = developTwice(engine, c.file, je2test::region(0, 0, 0, 0), 4);
        }
        // Nothing is kept from a refused strip: the second develop decodes
        // again and fails the same way.
        EXPECT_EQ(one.first.status, 96);
        EXPECT_EQ(one.second.status, 96);
        // The output is never opened: the develop fails before its first row.
        for (const std::string &call : one.first.calls)
            EXPECT_EQ(call.rfind("open", 0), std::string::npos);
        ThreadsVariable threads("8");
        const std::pair<Outcome, Outcome> banded =
            developTwice(engine, c.file, je2test::region(0, 0, 0, 0), 4);
        EXPECT_EQ(banded.first.status, one.first.status);
        EXPECT_EQ(banded.second.status, one.second.status);
        EXPECT_EQ(banded.first.calls, one.first.calls);
        EXPECT_EQ(processThreads(), before);
    }
}

// A strip whose coded data are damaged past its first lines still decodes,
// the decode falling out of step there: the bytes of the one-thread develop
// on every thread count, whether the lines are all decoded one after the
// other or, once the workers wait for them, the rest in parts.
TEST(OverlappedDecode, AStripDamagedPastItsFirstLinesDevelopsAsOnOneThread) {
    const Engine &engine = kTallEngines[0];
    struct Case {
        const char *name;
        void (*damage)(Bytes &, size_t scan);
    };
    const Case cases[] = {
        {"bytes overwritten at half the data",
         [](Bytes &b, size_t scan) {
             const size_t at = scan + (b.size() - scan) / 2;
             b[at] ^= 0x5A;
             b[at + 1] = 0x3C;
         }},
        {"a run of 0xFF at two thirds of the data",
         [](Bytes &b, size_t scan) {
             b.insert(b.begin() + std::ptrdiff_t(scan + (b.size() - scan) * 2 / 3), 24, 0xFF);
         }},
        {"cut at three quarters of the data, no end of image",
         [](Bytes &b, size_t scan) { b.resize(scan + (b.size() - scan) * 3 / 4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = tallFile(engine.model, 0, 0, c.damage);
        std::pair<Outcome, Outcome> one;
        {
            ThreadsVariable threads("1");
            one = developTwice(engine, file, je2test::region(0, 0, 0, 0), 4);
        }
        ASSERT_EQ(one.first.status, 0);
        EXPECT_TRUE(one.first.rows !=
                    developTwice(engine, tallFile(engine.model), je2test::region(0, 0, 0, 0), 4)
                        .first.rows);
        for (const char *workers : {"3", "8"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            ThreadsVariable threads(workers);
            const std::pair<Outcome, Outcome> banded =
                developTwice(engine, file, je2test::region(0, 0, 0, 0), 4);
            EXPECT_EQ(banded.first.status, 0);
            EXPECT_TRUE(banded.first.rows == one.first.rows);
            EXPECT_EQ(banded.first.calls, one.first.calls);
            EXPECT_TRUE(banded.second.rows == one.second.rows);
        }
    }
}

TEST(OverlappedDecode, AHostThatStopsTheFirstRowsLeavesNoWorker) {
    struct Stop {
        const char *name;
        Call call;
        int nth;
    };
    const Stop stops[] = {
        {"cancel at the first progress report", Call::Progress, 1},
        {"first write failure", Call::Write, 1},
    };
    const Engine &engine = kTallEngines[0];
    const Bytes bytes = tallFile(engine.model);
    ThreadsVariable threads("8");
    ASSERT_EQ(developTwice(engine, bytes, je2test::region(0, 0, 0, 0), 4).first.status, 0);
    const int before = processThreads();
    for (const Stop &stop : stops) {
        SCOPED_TRACE(stop.name);
        testing_support::HostStream file(bytes);
        DEImgRawObject *object = nullptr;
        ASSERT_EQ(engine.create(file.stream(), &object), 0);
        je2test::Output out;
        out.failCall(stop.call, stop.nth, 77);
        auto params = je2test::params();
        EXPECT_EQ(
            engine.develop(object, 0, je2test::region(0, 0, 0, 0), 4, params.get(), out.stream()),
            77);
        EXPECT_FALSE(out.isOpen());
        EXPECT_EQ(processThreads(), before);
        je2test::Output again;
        EXPECT_EQ(
            engine.develop(object, 0, je2test::region(0, 0, 0, 0), 4, params.get(), again.stream()),
            0);
        EXPECT_EQ(again.writes().size(), size_t{kTallHeight - 4});
        EXPECT_EQ(engine.dispose(object), 0);
    }
}

TEST(OverlappedDecode, WaitersWakeWhenLinesArePublishedOrTheMarkFails) {
    using kv::img::graph::RowWatermark;
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed" : "published");
        RowWatermark mark;
        mark.Publish(16);
        EXPECT_TRUE(mark.WaitFor(16));
        mark.Publish(8); // never shrinks
        EXPECT_EQ(mark.Final(), 16);
        bool answer = !fail;
        std::thread reader([&] { answer = mark.WaitFor(600); });
        mark.Publish(300);
        if (fail)
            mark.Fail();
        else
            mark.Publish(600);
        reader.join();
        EXPECT_EQ(answer, !fail);
        EXPECT_TRUE(mark.WaitFor(300)); // lines final before a failure stay final
    }
    // Readers waiting for different lines: each wakes once its own lines are
    // final, the farther one still woken after the nearer one was.
    RowWatermark mark;
    std::atomic<int> woken{0};
    std::thread nearer([&] {
        EXPECT_TRUE(mark.WaitFor(100));
        ++woken;
    });
    std::thread farther([&] {
        EXPECT_TRUE(mark.WaitFor(500));
        ++woken;
    });
    for (int64_t lines = 16; lines <= 512; lines += 16) mark.Publish(lines);
    nearer.join();
    farther.join();
    EXPECT_EQ(woken.load(), 2);
}

} // namespace

} // namespace overlapped_decode_tests
