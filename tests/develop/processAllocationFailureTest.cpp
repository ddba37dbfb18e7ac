// Develops through the develop library and the real engines' plug-ins with
// the allocations of the whole process failing in turn (the kit's
// libraries and plug-ins, the C++ runtime, and the dynamic linker's, a
// thread's thread-local blocks among them), each develop on a thread of its
// own started for it, as a host's fresh thread calls: every develop answers
// no memory or succeeds with the image it develops when nothing fails, and
// the process lives. Bands at one and at three threads of a core engine
// (JE2) and an older one (JC2); a develop the library resizes; thumbnails
// of a core engine and of the older engines, from the engine and from the
// file's own image, where an engine that passes its parser's or coding
// library's answer on answers that component's no-memory status.
#include "developThreads.h"
#include "engineFiles.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "support/kvlMemStream.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace process_allocation_tests {
namespace {

using Bytes = std::vector<uint8_t>;

// The statuses of a develop that found no memory: the develop library's,
// and, where the develop passes their answers on, the parsing library's
// and the coding library's.
constexpr kvlResult kNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MEM_ALLOC_FAILED);
constexpr kvlResult kParser = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);
constexpr kvlResult kCoding = KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, MEM_ALLOC_FAILED);

// The rows go to a stream of the kit's own whose memory is had before the
// develop (more than any develop here writes), so that the test allocates
// nothing while one runs.
constexpr uint32_t kOutputBytes = 1u << 20;

struct Case {
    const char *what;
    Bytes (*file)();
    int32_t mode;
    const char *threads;
    // An exposure other than the camera's: an older engine's thumbnail
    // then comes from the engine, not the file's own image.
    bool edited;
    // The no-memory statuses of other components the develop passes on.
    std::vector<kvlResult> passedOn;
    // The scale of a scaled develop (mode 2); 0 for a develop without a
    // region.
    int32_t scale = 0;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

Bytes je2File() {
    return fixtures::rawTr2File(
        fixtures::jeDevelopOptions(fixtures::model::kJE2, engine_files::tr2Pattern(700)));
}
Bytes jc2File() { return engine_files::jc2PatternFile(); }
Bytes jb1File() { return engine_files::jb1PatternFile(); }
// A JC2 file carrying the camera's JPEG of the image.
Bytes jc2FileWithJpeg() {
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    return jc2_files::jc2HostFile(
        spec, jc2_files::flatSamples(spec, 400),
        develop_test::encodeJpeg(develop_test::quadrants(320, 240), 320, 240));
}

const Case kCases[] = {
    {"JE2 in bands, one thread", je2File, KVDEV_MODE_FULL, "1", false, {}},
    {"JE2 in bands, three threads", je2File, KVDEV_MODE_FULL, "3", false, {}},
    {"JC2 in bands, one thread", jc2File, KVDEV_MODE_FULL, "1", false, {}},
    {"JC2 in bands, three threads", jc2File, KVDEV_MODE_FULL, "3", false, {}},
    // Below an eighth a TR2 file is developed at an eighth and resized.
    {"JE2 resized to a sixteenth", je2File, KVDEV_MODE_SCALED, "1", false, {}, 256},
    {"JE2 thumbnail", je2File, KVDEV_MODE_THUMBNAIL, "1", false, {}},
    // From the camera's JPEG, through the parser and the coding library.
    {"JC2 thumbnail, JPEG", jc2FileWithJpeg, KVDEV_MODE_THUMBNAIL, "1", false, {kParser, kCoding}},
    {"JC2 thumbnail, engine", jc2File, KVDEV_MODE_THUMBNAIL, "1", true, {}},
    // The thumbnail strip read through the parser.
    {"JB1 thumbnail", jb1File, KVDEV_MODE_THUMBNAIL, "1", false, {kParser}},
};

class ProcessAllocationFailure : public testing::TestWithParam<Case> {
protected:
    engine_files::RealEngines engines;
};

TEST_P(ProcessAllocationFailure, EachFailedAllocationAnswersNoMemory) {
    const Case &c = GetParam();
    const Bytes file = c.file();
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(kOutputBytes, 1, nullptr));
    ASSERT_NE(out, nullptr);
    const auto *rows = static_cast<const uint8_t *>(kvlMemStreamData(out.get()));
    const testing_support::DevelopThreads threads(c.threads);

    // Each develop on a raw object of its own, made and disposed of with
    // nothing failing: no develop finds what another left behind.
    std::unique_ptr<testing_support::HostStream> source;
    DevRawObject *raw = nullptr;
    const auto open = [&] {
        source = std::make_unique<testing_support::HostStream>(file);
        ASSERT_EQ(KVDevelopCreateRAWObject(source->stream(), &raw), 0u);
        if (c.edited) {
            ASSERT_EQ(KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5), 0u);
            ASSERT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        }
        std::memset(kvlMemStreamData(out.get()), 0xA5, kOutputBytes);
    };
    const auto close = [&] {
        if (raw != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
            raw = nullptr;
        }
    };
    const auto develop = [&] {
        DevRegion region{0, 0, 0, 0, c.scale, 0, 0};
        return int32_t(KVDevelopEx(raw, c.mode, 4, c.scale != 0 ? &region : nullptr, out.get()));
    };

    open();
    ASSERT_EQ(develop(), 0);
    const Bytes whole(rows, rows + kOutputBytes);
    close();

    int32_t answer = -1;
    testing_support::FailingRuns runs;
    runs.before = open;
    runs.call = [&] { return answer = develop(); };
    runs.after = [&] {
        if (answer == 0 && std::memcmp(whole.data(), rows, kOutputBytes) != 0)
            ADD_FAILURE() << "rows other than those developed with every allocation had";
        close();
    };
    runs.freshThread = true;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0);
    EXPECT_GT(answers.size(), 2u);
    std::ostringstream others; // allocation: answer
    for (size_t n = 0; n < answers.size(); ++n) {
        const auto a = kvlResult(answers[n]);
        if (a != 0 && a != kNoMemory &&
            std::find(c.passedOn.begin(), c.passedOn.end(), a) == c.passedOn.end())
            others << ' ' << n << ": " << std::hex << a << std::dec;
    }
    EXPECT_EQ(others.str(), "") << "of " << answers.size() << " allocations";
}

// Making a raw object with every allocation of the process failing in
// turn, on a thread of its own, up to the loading of its engine (hidden
// here: the module loader's own allocations are another matter): no
// allocator's exception leaves the create, which answers no memory (the
// develop library's or the parser's) or goes on to what it answers with
// nothing failing. The file stores develop parameters in its trailer, which
// the create reads through the parser.
TEST(ProcessAllocationFailureOfCreate, LetsNoExceptionOut) {
    const Bytes file = engine_files::je2FileWithStoredParameters();

    engine_files::RealEngines engines;
    ASSERT_EQ(setenv("KV_HIDE_MODULES", "dvEngJE2.tvl", 1), 0);
    std::unique_ptr<testing_support::HostStream> source;
    DevRawObject *raw = nullptr;
    testing_support::FailingRuns runs;
    runs.before = [&] { source = std::make_unique<testing_support::HostStream>(file); };
    runs.call = [&] { return int32_t(KVDevelopCreateRAWObject(source->stream(), &raw)); };
    runs.freshThread = true;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    unsetenv("KV_HIDE_MODULES");
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(kvlResult(succeeded), KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MISSING_SUBCOMPONENT));
    std::ostringstream others; // allocation: answer
    for (size_t n = 0; n < answers.size(); ++n) {
        const auto a = kvlResult(answers[n]);
        if (a != kNoMemory && a != kParser && answers[n] != succeeded)
            others << ' ' << n << ": " << std::hex << a << std::dec;
    }
    EXPECT_EQ(others.str(), "") << "of " << answers.size() << " allocations";
}

// Each case by its words, run together ("JE2InBandsOneThread").
std::string caseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    bool capital = false;
    for (const char *c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
            capital = true;
            continue;
        }
        name += capital ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        capital = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Develops, ProcessAllocationFailure, testing::ValuesIn(kCases), caseName);

} // namespace
} // namespace process_allocation_tests
