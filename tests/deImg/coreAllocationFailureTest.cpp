// A develop of each engine of the core with each of its allocations failing
// in turn: every one answers 3, the lack of memory (which the develop
// library answers as 0x05000003), or succeeds with the bytes of the develop
// on one thread (a band worker that cannot start leaves its rows to the
// calling thread). The raw plane is decoded again each time, and the click
// coefficients are converted to the camera and back.
#include "core/paramRecord.h"
#include "coreEngineFiles.h"
#include "developThreads.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "je2TestSupport.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace core_allocation_tests {
using namespace core_engine_files;
namespace {

struct CoreEngine {
    const char *name;
    Entries entries;
    DEImgUnFocusRawObjectFn unFocus;
    Bytes (*file)();
    std::unique_ptr<EngineDevParams> (*params)();
    // Beside the full-size develop with click coefficients on one thread,
    // which every engine runs: the reduced path (its decimation bodies are
    // the core's or the JD family's) and the bands (whose decode runs aside,
    // or whole where the engine wraps the decoder).
    bool eighth, bands;
};

void PrintTo(const CoreEngine &engine, std::ostream *os) { *os << engine.name; }

std::unique_ptr<EngineDevParams> jeParams() { return je2test::params(); }

const CoreEngine kCoreEngines[] = {
    {"JE2", kJe2, DEImg_UnFocusJE2RawObject, je2test::je2PatternFile, jeParams, true, true},
    {"JE1", kJe1, DEImg_UnFocusJE1RawObject, je2test::je1PatternFile, jeParams, false, false},
    {"JF1", kJf1, DEImg_UnFocusJF1RawObject, jf1PatternFile, newerParams, false, false},
    {"JD2", kJd2, DEImg_UnFocusJD2RawObject, jd2PatternFile, newerParams, true, false},
    {"JD1", kJd1, DEImg_UnFocusJD1RawObject, jd1PatternFile, newerParams, false, true},
};

class CoreAllocationFailure : public testing::TestWithParam<CoreEngine> {};

TEST_P(CoreAllocationFailure, EachFailedAllocationAnswersNoMemory) {
    const CoreEngine &engine = GetParam();
    testing_support::HostStream file(engine.file());
    DEImgRawObject *object = nullptr;
    ASSERT_EQ(engine.entries.create(file.stream(), &object), 0);
    struct Case {
        const char *what;
        int32_t scale;
        bool click;
        const char *threads;
        bool runs;
    } cases[] = {
        {"full size with click coefficients", 4096, true, "1", true},
        {"full size in bands", 4096, false, "3", engine.bands},
        {"eighth", 512, false, "1", engine.eighth},
    };
    // The rows go to a stream of the kit's own, whose memory is had before
    // the develop: nothing of the test allocates while one runs.
    constexpr uint32_t kOutputBytes = 64 * 48 * 3;
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(kOutputBytes, 0, nullptr));
    const auto *rows = static_cast<const uint8_t *>(kvlMemStreamData(out.get()));
    for (const Case &c : cases) {
        if (!c.runs) continue;
        SCOPED_TRACE(std::string(c.what) + ", threads " + c.threads);
        std::unique_ptr<EngineDevParams> params;
        const auto prepare = [&] {
            EXPECT_EQ(engine.unFocus(object), 0);
            params = engine.params();
            if (c.click) kv::img::core::setClickWb(params->block, {1, {900, 1024, 1024, 700}});
            std::memset(kvlMemStreamData(out.get()), 0xA5, kOutputBytes);
        };
        const auto develop = [&] {
            return engine.entries.develop(object, 0, je2test::region(0, 0, 0, 0, c.scale), 4,
                                          params.get(), out.get());
        };
        Bytes oneThread;
        {
            const testing_support::DevelopThreads one("1");
            prepare();
            ASSERT_EQ(develop(), 0);
            oneThread.assign(rows, rows + kOutputBytes);
        }
        const testing_support::DevelopThreads setting(c.threads);
        int32_t answer = -1;
        testing_support::FailingRuns runs;
        runs.before = prepare;
        runs.call = [&] { return answer = develop(); };
        runs.after = [&] {
            if (answer == 0 && !std::equal(oneThread.begin(), oneThread.end(), rows))
                ADD_FAILURE() << "rows other than one thread's";
        };
        int32_t succeeded = -1;
        const std::vector<int32_t> answers =
            testing_support::answersWithEachAllocationFailing(runs, &succeeded);
        EXPECT_EQ(succeeded, 0);
        EXPECT_GT(answers.size(), 2u);
        for (size_t n = 0; n < answers.size(); ++n)
            EXPECT_TRUE(answers[n] == MEM_ALLOC_FAILED || answers[n] == 0)
                << "allocation " << n << " answers " << answers[n];
    }
    EXPECT_EQ(engine.entries.dispose(object), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, CoreAllocationFailure, testing::ValuesIn(kCoreEngines),
                         [](const testing::TestParamInfo<CoreEngine> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace core_allocation_tests
