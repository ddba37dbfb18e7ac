// Develops in row bands on worker threads: the same rows and progress
// reports as a develop on the calling thread alone, whatever the number of
// workers and wherever a region cuts the bands; a develop the host stops
// leaves no worker behind.
#include "JE2/je2Engine.h"
#include "JE2/je2Profile.h"
#include "core/engineRawObject.h"
#include "core/nodeBands.h"
#include "core/pipelineBuilder.h"
#include "core/stageGraph.h"
#include "deImg.h"
#include "developThreads.h"
#include "graph/lineRing.h"
#include "graph/ringArena.h"
#include "hostStream.h"
#include "je2TestSupport.h"
#include "platform/kvThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

using je2test::Bytes;
using testing_support::Call;

namespace {

using testing_support::processThreads;
using ThreadsSetting = testing_support::DevelopThreads;

struct Engine {
    const char *name;
    Bytes (*file)();
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
};
const Engine kEngines[] = {
    {"JE2", je2test::je2PatternFile, DEImg_CreateJE2RawObject, DEImg_DevelopJE2,
     DEImg_DisposeJE2RawObject},
    {"JE1", je2test::je1PatternFile, DEImg_CreateJE1RawObject, DEImg_DevelopJE1,
     DEImg_DisposeJE1RawObject},
};

struct Develop {
    const char *name;
    int32_t mode;
    EngineRegion region;
    int32_t kind;
};

struct Result {
    int32_t status = -1;
    std::vector<Bytes> rows;
    std::vector<uint16_t> progress;
};

Result develop(const Engine &engine, const Develop &d) {
    testing_support::HostStream file(engine.file());
    DEImgRawObject *object = nullptr;
    Result result;
    if (engine.create(file.stream(), &object) != 0) return result;
    je2test::Output out;
    auto params = je2test::params();
    result.status = engine.develop(object, d.mode, d.region, d.kind, params.get(), out.stream());
    result.rows = out.writes();
    result.progress = out.progressReports();
    (void)engine.dispose(object);
    return result;
}

// Every develop of the engine with 2, 3 and 8 workers gives the bytes and
// the progress reports of the one-thread develop.
void expectBandsMatchOneThread(const Engine &engine) {
    const auto whole = [](int32_t scale) { return je2test::region(0, 0, 0, 0, scale); };
    // The crop is 56 x 44: bands of 8, 5 and 4 rows for 2, 3 and 8 workers.
    const Develop develops[] = {
        {"full size", 0, whole(4096), 4},
        {"full size, 16-bit", 0, whole(4096), 7},
        {"region cutting bands", 0, je2test::region(3, 50, 5, 38), 4},
        {"region of one band's rows", 0, je2test::region(0, 55, 9, 11), 7},
        {"half, region", 0, je2test::region(2, 20, 3, 17, 2048), 4},
        {"eighth", 0, whole(512), 4},
        {"thumbnail", 1, whole(4096), 4},
    };
    for (const Develop &d : develops) {
        SCOPED_TRACE(std::string(engine.name) + ", " + d.name);
        Result one;
        {
            ThreadsSetting threads("1");
            one = develop(engine, d);
        }
        ASSERT_EQ(one.status, 0);
        ASSERT_FALSE(one.rows.empty());
        ASSERT_FALSE(one.progress.empty());
        EXPECT_EQ(one.progress.back(), 100);
        for (size_t i = 1; i < one.progress.size(); ++i)
            EXPECT_LT(one.progress[i - 1], one.progress[i]);
        for (const char *workers : {"2", "3", "8"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            ThreadsSetting threads(workers);
            const Result banded = develop(engine, d);
            EXPECT_EQ(banded.status, 0);
            EXPECT_TRUE(banded.rows == one.rows);
            EXPECT_EQ(banded.progress, one.progress);
        }
    }
}

TEST(RowBands, EveryWorkerCountDevelopsTheOneThreadBytesOfJe2) {
    expectBandsMatchOneThread(kEngines[0]);
}

TEST(RowBands, EveryWorkerCountDevelopsTheOneThreadBytesOfJe1) {
    expectBandsMatchOneThread(kEngines[1]);
}

TEST(RowBands, AHostThatStopsTheDevelopLeavesNoWorker) {
    struct Stop {
        const char *name;
        Call call;
        int nth;
    };
    const Stop stops[] = {
        {"cancel by progress", Call::Progress, 3},
        {"write failure", Call::Write, 20},
        {"first write failure", Call::Write, 1},
    };
    ThreadsSetting threads("8");
    // The count after a whole develop: a runtime may start a thread of its
    // own at the first thread a process makes.
    ASSERT_EQ(develop(kEngines[0], {"full size", 0, je2test::region(0, 0, 0, 0), 4}).status, 0);
    const int before = processThreads();
    for (const Engine &engine : kEngines) {
        for (const Stop &stop : stops) {
            SCOPED_TRACE(std::string(engine.name) + ", " + stop.name);
            testing_support::HostStream file(engine.file());
            DEImgRawObject *object = nullptr;
            ASSERT_EQ(engine.create(file.stream(), &object), 0);
            je2test::Output out;
            out.failCall(stop.call, stop.nth, 77);
            auto params = je2test::params();
            EXPECT_EQ(engine.develop(object, 0, je2test::region(0, 0, 0, 0), 4, params.get(),
                                     out.stream()),
                      77);
            EXPECT_FALSE(out.isOpen());
            EXPECT_EQ(processThreads(), before);
            // The object develops again, whole.
            je2test::Output again;
            EXPECT_EQ(engine.develop(object, 0, je2test::region(0, 0, 0, 0), 4, params.get(),
                                     again.stream()),
                      0);
            EXPECT_EQ(again.writes().size(), 44u);
            EXPECT_EQ(engine.dispose(object), 0);
        }
    }
}

// While it lives, no thread of the process can start, as under a host's
// thread limit: a new thread's default stack is made larger than the
// address space.
class FailingThreadStarts {
public:
    FailingThreadStarts() {
        saved_ = pthread_getattr_default_np(&former_) == 0;
        pthread_attr_t huge;
        if (pthread_attr_init(&huge) != 0) return;
        if (pthread_attr_setstacksize(&huge, size_t{1} << 46) == 0)
            (void)pthread_setattr_default_np(&huge);
        (void)pthread_attr_destroy(&huge);
    }
    ~FailingThreadStarts() {
        if (!saved_) return;
        (void)pthread_setattr_default_np(&former_);
        (void)pthread_attr_destroy(&former_);
    }
    FailingThreadStarts(const FailingThreadStarts &) = delete;
    FailingThreadStarts &operator=(const FailingThreadStarts &) = delete;

private:
    pthread_attr_t former_{};
    bool saved_ = false;
};

void noWork(void *) {}

// With 8 threads allowed and none that can start, a develop runs on the
// calling thread: the one-thread rows and progress, status 0, whether the
// plane is decoded by the develop or kept from the one before.
TEST(RowBands, ADevelopWhoseThreadsCannotStartRunsOnTheCallingThread) {
    const auto whole = [](int32_t scale) { return je2test::region(0, 0, 0, 0, scale); };
    const Develop develops[] = {
        {"full size", 0, whole(4096), 4},
        {"full size, 16-bit", 0, whole(4096), 7},
        {"region cutting bands", 0, je2test::region(3, 50, 5, 38), 4},
        {"thumbnail", 1, whole(4096), 4},
    };
    for (const Engine &engine : kEngines) {
        for (const Develop &d : develops) {
            SCOPED_TRACE(std::string(engine.name) + ", " + d.name);
            Result one;
            {
                ThreadsSetting threads("1");
                one = develop(engine, d);
            }
            ASSERT_EQ(one.status, 0);
            ThreadsSetting threads("8");
            FailingThreadStarts noThreads;
            kvPlatform::Thread probe;
            ASSERT_FALSE(probe.start(&noWork, nullptr));
            // The first develop decodes the plane, the second reads it kept.
            testing_support::HostStream file(engine.file());
            DEImgRawObject *object = nullptr;
            ASSERT_EQ(engine.create(file.stream(), &object), 0);
            for (int pass = 0; pass < 2; ++pass) {
                je2test::Output out;
                auto params = je2test::params();
                EXPECT_EQ(
                    engine.develop(object, d.mode, d.region, d.kind, params.get(), out.stream()),
                    0);
                EXPECT_TRUE(out.writes() == one.rows) << "pass " << pass;
                EXPECT_EQ(out.progressReports(), one.progress) << "pass " << pass;
            }
            EXPECT_EQ(engine.dispose(object), 0);
        }
    }
}

// The JE2 engine's stages with a graph builder of the engine's own that
// reads the raw plane through its stream, as a graph built without the
// plane in memory does.
class StreamReadingStages final : public core_engine_test::ForwardingStages {
public:
    StreamReadingStages() : ForwardingStages(kv::img::je2::engineStages()) {}
    Status BuildPipeline(Object &o, Develop &develop,
                         const kv::img::core::PipelineRequest &request) override {
        return kv::img::core::runPipeline(
            o, develop, request, kv::img::je2::kProfile,
            [](const kv::img::core::GraphRequest &r, kv::img::core::NodeList &nodes,
               kv::img::core::CLastStageNode **last) {
                kv::img::core::GraphRequest throughStream = r;
                throughStream.planeInMemory = {};
                return kv::img::core::buildStageGraph(throughStream, nodes, last);
            });
    }
};

// Workers whose graphs read the plane through its stream, each a stream of
// its own that waits for the lines being decoded, develop the one-thread
// rows, whether the develop decodes the plane or finds it kept.
TEST(RowBands, GraphsReadingThePlaneThroughItsStreamDevelopTheOneThreadRows) {
    const Develop whole{"full size", 0, je2test::region(0, 0, 0, 0), 4};
    Result one;
    {
        ThreadsSetting threads("1");
        one = develop(kEngines[0], whole);
    }
    ASSERT_EQ(one.status, 0);
    ThreadsSetting threads("8");
    for (int round = 0; round < 3; ++round) {
        je2test::Engine engine(je2test::je2PatternFile());
        StreamReadingStages stages;
        engine.object().stages = &stages;
        for (int pass = 0; pass < 2; ++pass) {
            je2test::Output out;
            auto params = je2test::params();
            ASSERT_EQ(DEImg_DevelopJE2(engine.handle(), whole.mode, whole.region, whole.kind,
                                       params.get(), out.stream()),
                      0);
            EXPECT_TRUE(out.writes() == one.rows) << "round " << round << ", pass " << pass;
        }
    }
}

TEST(RowBands, ThreadCountComesFromTheVariableOrTheMachine) {
    int32_t machine = 0;
    {
        ThreadsSetting unset(nullptr);
        machine = kv::img::core::developThreads();
    }
    EXPECT_GE(machine, 1);
    EXPECT_LE(machine, kv::img::core::kMaxDevelopThreads);
    const std::pair<const char *, int32_t> cases[] = {
        {"1", 1},        {"3", 3},        {"64", 64},      {"0", machine},
        {"65", machine}, {"-2", machine}, {"4x", machine}, {"", machine},
    };
    for (const auto &[value, expected] : cases) {
        ThreadsSetting threads(value);
        EXPECT_EQ(kv::img::core::developThreads(), expected) << '"' << value << '"';
    }
}

// A worker held by a gate takes no band until the gate opens: with the
// gate shut every row still comes, from the free workers; once open, the
// driver goes with every worker joined.
struct RowNumbers {
    // An output stage whose row y is y, noting which thread made it.
    uint32_t RowBytes() const { return 4; }
    kv::img::core::Status StartLine(int32_t y) { return RequestLine(y); }
    kv::img::core::Status RequestLine(int32_t y) {
        y_ = y;
        return {};
    }
    kv::img::core::Status FormatRow(uint8_t *row) {
        std::memcpy(row, &y_, 4);
        std::lock_guard<std::mutex> lock(*mutex);
        made->push_back(pthread_self());
        return {};
    }
    kv::img::core::Status WriteRow(kvlStream *) { return {}; }
    std::mutex *mutex = nullptr;
    std::vector<pthread_t> *made = nullptr;
    int32_t y_ = 0;
};

TEST(RowBands, AHeldWorkerTakesNoBandUntilTheGateOpens) {
    using Bands = kv::img::graph::BandRowsOf<RowNumbers, kv::img::core::Status>;
    struct Graph final : kv::img::graph::BandGraphOf<RowNumbers> {
        RowNumbers &Last() override { return rows; }
        RowNumbers rows;
    };
    struct Graphs final : kv::img::graph::BandGraphFactoryOf<RowNumbers, kv::img::core::Status> {
        kv::img::core::Status
        Make(std::unique_ptr<kv::img::graph::BandGraphOf<RowNumbers>> *out) override {
            auto graph = std::make_unique<Graph>();
            graph->rows.mutex = &mutex;
            graph->rows.made = &made;
            *out = std::move(graph);
            return {};
        }
        std::mutex mutex;
        std::vector<pthread_t> made;
    } graphs;
    struct Gate final : kv::img::graph::WorkerGate {
        void Wait() const override {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] { return open; });
        }
        mutable std::mutex mutex;
        mutable std::condition_variable opened;
        bool open = false;
    } gate;
    constexpr int32_t kRows = 200;
    {
        Bands bands(kv::img::graph::BandPlan::For(0, kRows - 1, 2), 2, 4);
        ASSERT_TRUE(bands.Build(graphs).ok());
        bands.Start(1, &gate);
        je2test::Output out;
        for (int32_t y = 0; y < kRows; ++y) ASSERT_TRUE(bands.Row(y, out.stream()).ok()) << y;
        ASSERT_EQ(out.writes().size(), size_t{kRows});
        for (int32_t y = 0; y < kRows; ++y) {
            int32_t row = -1;
            std::memcpy(&row, out.writes()[size_t(y)].data(), 4);
            EXPECT_EQ(row, y);
        }
        {
            std::lock_guard<std::mutex> lock(graphs.mutex);
            ASSERT_FALSE(graphs.made.empty());
            for (const pthread_t thread : graphs.made)
                EXPECT_TRUE(pthread_equal(thread, graphs.made.front()));
        }
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.open = true;
        }
        gate.opened.notify_all();
    }
}

// A band worker's rings come from its ring arena: zero-filled storage
// starting on an 8-byte boundary, apart from one another, and a ring too
// large for the arena's blocks takes a block of its own.
TEST(RowBands, RingsOfAWorkerComeFromItsArena) {
    using kv::img::graph::LineRing;
    using kv::img::graph::RingArena;
    RingArena arena;
    LineRing small("small", 1000, 2), other("other", 999, 2), large("large", 300000, 2);
    ASSERT_EQ(small.Allocate(5, &arena), 0);
    ASSERT_EQ(other.Allocate(3, &arena), 0);
    ASSERT_EQ(large.Allocate(5, &arena), 0); // 6 MB: beyond a block
    for (LineRing *ring : {&small, &other, &large}) {
        // Slot 0, the storage's first line, before the first Advance.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring->LinePointer(-(ring->LineCount() / 2))) % 8, 0u);
        for (int32_t o = -(ring->LineCount() / 2); o <= ring->LineCount() / 2; ++o) {
            const int32_t *line = ring->LinePointer(o);
            ASSERT_NE(line, nullptr);
            for (int32_t x = 0; x < ring->Width(); ++x) ASSERT_EQ(line[x], 0);
        }
    }
    // Every line of one ring written: the other's stay zero.
    for (int32_t o = -2; o <= 2; ++o) std::fill_n(small.LinePointer(o), 1000, -1);
    for (int32_t o = -1; o <= 1; ++o)
        EXPECT_EQ(std::count(other.LinePointer(o), other.LinePointer(o) + 999, 0), 999);
}

// Bands cover the rows in order, each row in the band BandOf names: two
// rounds of main bands a worker, then a round of half bands, and a round of
// quarter bands where those keep 48 rows; rows too few for a tail are cut
// into bands of one height, three a worker.
TEST(RowBands, PlanCoversTheRowsAndEndsInSmallerBands) {
    using kv::img::core::BandPlan;
    struct Case {
        int32_t top, bottom, workers;
        int32_t bandRows, bands, lastBandRows;
    };
    const Case cases[] = {
        {0, 3647, 8, 183, 24, 92}, // 20 megapixels, 8 workers: 16 main bands, 8 of 92
        {0, 3647, 2, 664, 8, 166}, // 2 workers: 4 main, 2 of 332, 2 of 166
        {7, 406, 3, 54, 9, 27},    {0, 43, 2, 9, 6, 5},
        {0, 43, 3, 5, 9, 4},       {7, 50, 8, 4, 11, 4}, // too few rows for a tail
        {5, 5, 8, 4, 1, 1},        {0, 9, 1, 4, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom << ", " << c.workers);
        const BandPlan plan = BandPlan::For(c.top, c.bottom, c.workers);
        EXPECT_EQ(plan.bandRows, c.bandRows);
        ASSERT_EQ(plan.bands, c.bands);
        EXPECT_EQ(plan.First(0), c.top);
        EXPECT_EQ(plan.Last(plan.bands - 1), c.bottom);
        EXPECT_EQ(plan.Last(plan.bands - 1) - plan.First(plan.bands - 1) + 1, c.lastBandRows);
        for (int32_t b = 0; b < plan.bands; ++b) {
            if (b > 0) {
                EXPECT_EQ(plan.First(b), plan.Last(b - 1) + 1);
            }
            EXPECT_LE(plan.Last(b) - plan.First(b) + 1, plan.bandRows);
            for (int32_t y = plan.First(b); y <= plan.Last(b); ++y) ASSERT_EQ(plan.BandOf(y), b);
        }
    }
}

} // namespace
