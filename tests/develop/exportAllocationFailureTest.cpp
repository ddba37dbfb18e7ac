// Every export of the parsing, the develop and the coding library, called
// through the public headers with the allocations of the whole process
// failing in turn (the kit's libraries and plug-ins, the C++ runtime and the
// dynamic linker's), each call on a thread of its own started for it. A row
// of the table (exportSweep.h) names an export and a file and declares what
// the call gives; every run must then answer
// - no memory: of the library that answers, or of one whose answer it
//   passes on (the develop library those of the parser and the coding
//   library, the coding library the parser's), an engine's memory code
//   reaching the host as the develop library's;
// - a status the export names for the failure (the row lists it);
// - or what it answers with nothing failing, with exactly the outcome of
//   that call: every stream's bytes, every record and handed-out block,
//   every object made or changed as its readers read it.
// After every run the streams are open or closed as after the clean call,
// a failed call leaves no object and no set changed where the row says so,
// no engine module stays loaded, and the process lives.
//
// The table is checked against the libraries' dynamic symbol tables: an
// export without a row fails, and a row of an export that makes no
// allocation asserts that its clean call makes none. Each other row asserts
// a floor of allocations its clean call makes. A row develops on one thread
// unless it names its count, so that nothing it asserts follows the
// machine's cores or load. A row sweeps at most kDefaultPoints points (or
// its own figure), every n-th allocation failing when the call makes more;
// KV_FULL_ALLOCATION_SWEEP=1 fails each one.
// Each row prints its line of the sweep's table ("[ sweep ] | export |
// file | allocations | swept | no memory | named | as clean | other |").
#include "developThreads.h"
#include "exportSweep.h"
#include "exportSweepFiles.h"
#include "failingAllocations.h"
#include "iimFixtures.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

namespace export_sweep {

void PrintTo(const Row &row, std::ostream *os) { *os << row.exportName << ", " << row.fixture; }

namespace {

// The points a row sweeps at most, unless it says otherwise.
constexpr uint64_t kDefaultPoints = 500;

// The develop threads of a row that names none.
constexpr char kDefaultThreads[] = "1";

bool fullSweep() {
    const char *full = std::getenv("KV_FULL_ALLOCATION_SWEEP");
    return full != nullptr && std::string(full) == "1";
}

enum class Library { Parse, Develop, Coding };

Library libraryOf(const std::string &exportName) {
    if (exportName.rfind("KVCode_", 0) == 0) return Library::Coding;
    if (exportName.rfind("KVDevelop", 0) == 0 || exportName == "ModelToEngine" ||
        exportName == "DevDllMain")
        return Library::Develop;
    return Library::Parse;
}

// The no-memory answers of an export: its library's own, and those of the
// libraries whose answers it passes on; the parser's internal number for an
// export that answers the parser's internal statuses.
std::vector<kvlResult> noMemoryOf(const std::string &exportName) {
    if (exportName == "_GetHeapRecordEntryPtr") return {kParserInternalNoMemory};
    switch (libraryOf(exportName)) {
    case Library::Parse: return {kParserNoMemory};
    case Library::Coding: return {kCodingNoMemory, kParserNoMemory};
    case Library::Develop: return {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory};
    }
    return {};
}

std::string hex(kvlResult r) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << r;
    return s.str();
}

const char *kEngineModules[] = {"dvEngJE2.tvl", "dvEngJE1.tvl", "dvEngJF1.tvl",
                                "dvEngJD2.tvl", "dvEngJD1.tvl", "dvEngJC1.tvl",
                                "dvEngJC2.tvl", "dvEngJA1.tvl", "dvEngJB1.tvl"};

std::string loadedModules() {
    std::string loaded;
    for (const char *module : kEngineModules)
        if (moduleLoaded(module)) loaded += std::string(" ") + module;
    return loaded;
}

std::vector<Row> allRows() {
    std::vector<Row> rows = parseRows();
    for (std::vector<Row> more : {developRows(), codingRows()})
        rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Each row by its export and file, their words run together.
std::string rowName(const testing::TestParamInfo<Row> &info) {
    std::string name;
    bool capital = false;
    const std::string what = std::string(info.param.exportName) + " " + info.param.fixture;
    for (const char c : what) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            capital = !name.empty();
            continue;
        }
        name += capital ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return name;
}

// The host program's folder for the sweep: the two colour spaces' profile
// files (the engines are found beside the develop library).
class ProfileFolder {
public:
    ProfileFolder() {
        TempDir::write(folder_.file("AdobeRGB1998.icc"), fixtures::iccProfile(3000));
        TempDir::write(folder_.file("sRGB Color Space Profile.icm"),
                       fixtures::iccProfile(2000, "RGB ", 3));
        setenv("KV_HOST_PROGRAM_DIR", folder_.file("").c_str(), 1);
        unsetenv("KV_HIDE_MODULES");
    }
    ~ProfileFolder() { unsetenv("KV_HOST_PROGRAM_DIR"); }

private:
    using TempDir = testing_support::TempDir;
    TempDir folder_;
};

class ExportAllocationFailure : public testing::TestWithParam<Row> {
protected:
    ProfileFolder folder;
};

TEST_P(ExportAllocationFailure, AnswersNoMemoryANamedStatusOrTheWholeCleanOutcome) {
    const Row &row = GetParam();
    const testing_support::DevelopThreads threads(row.threads != nullptr ? row.threads
                                                                         : kDefaultThreads);
    const std::string modulesBefore = loadedModules();

    // The call with nothing failing, twice: the first makes what a process
    // makes once (and keeps); the second gives the answer, the outcome and
    // the allocations every run is held to.
    std::unique_ptr<Call> run;
    Invoke invoke;
    kvlResult answer = ~0u;
    uint64_t allocations = 0;
    Outcome clean;
    for (int time = 0; time < 2; ++time) {
        run = std::make_unique<Call>();
        invoke = row.setup(*run);
        allocations = testing_support::allocationsOf([&] { answer = invoke(); }, true);
        ASSERT_EQ(answer, row.clean) << "with nothing failing";
        clean = run->finish(true);
        run.reset();
        EXPECT_EQ(loadedModules(), modulesBefore) << "with nothing failing";
    }
    if (row.floor == kMakesNone) {
        EXPECT_EQ(allocations, 0u) << "an export listed as making no allocation";
        std::cout << "[ sweep ] | " << row.exportName << " | " << row.fixture
                  << " | none | 0 | 0 | 0 | 0 | 0 |\n";
        return;
    }
    EXPECT_GE(allocations, row.floor) << "the allocations of the clean call";

    const uint64_t cap = fullSweep() ? 0 : row.points != 0 ? row.points : kDefaultPoints;
    const uint64_t stride = cap == 0 ? 1 : std::max<uint64_t>(1, (allocations + cap - 1) / cap);

    // Each run's answer and what it gave, in order; the last run is the one
    // in which nothing failed.
    struct Seen {
        kvlResult answer;
        std::string difference; // of the outcome from the clean one
    };
    std::vector<Seen> seen;
    testing_support::FailingRuns runs;
    runs.before = [&] {
        run = std::make_unique<Call>();
        invoke = row.setup(*run);
        answer = ~0u;
    };
    runs.call = [&] { return int32_t(answer = invoke()); };
    runs.after = [&] {
        const bool asClean = answer == row.clean;
        const Outcome gave = run->finish(asClean);
        run.reset();
        std::string difference;
        if (asClean) {
            difference = gave.firstDifference(clean);
            if (!difference.empty()) difference = "other " + difference;
        } else if (!gave.leftBehind.empty()) {
            difference = "left" + gave.leftBehind;
        }
        if (gave.openStreams != clean.openStreams)
            difference += " streams open:" + gave.openStreams;
        const std::string modules = loadedModules();
        if (modules != modulesBefore) difference += " modules loaded:" + modules;
        seen.push_back({answer, difference});
    };
    runs.freshThread = true;
    runs.stride = stride;
    // Room for runs that allocate more than the clean one (threads).
    runs.limit = 2 * (allocations / stride) + 16;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(kvlResult(succeeded), row.clean) << "the run in which nothing failed";

    const std::vector<kvlResult> noMemory = noMemoryOf(row.exportName);
    const auto among = [](const std::vector<kvlResult> &list, kvlResult a) {
        return std::find(list.begin(), list.end(), a) != list.end();
    };
    size_t noMemoryCount = 0, namedCount = 0, asClean = 0, otherCount = 0;
    std::ostringstream others; // allocation: what it answered and gave
    for (size_t n = 0; n < answers.size(); ++n) {
        const uint64_t allocation = n * stride;
        const std::string &difference = seen[n].difference;
        const kvlResult a = kvlResult(answers[n]);
        std::string wrong;
        if (answers[n] == -1) {
            wrong = "an exception";
        } else if (a == row.clean) {
            if (difference.empty()) ++asClean;
        } else if (among(noMemory, a)) {
            if (difference.empty()) ++noMemoryCount;
        } else if (among(row.named, a)) {
            if (difference.empty()) ++namedCount;
        } else {
            wrong = hex(a);
        }
        if (!wrong.empty() || !difference.empty()) {
            ++otherCount;
            others << "\n  allocation " << allocation << ": " << (wrong.empty() ? hex(a) : wrong)
                   << (difference.empty() ? "" : ", ") << difference;
        }
    }
    std::cout << "[ sweep ] | " << row.exportName << " | " << row.fixture << " | " << allocations
              << " | " << answers.size()
              << (stride > 1 ? " (every " + std::to_string(stride) + "th)" : "") << " | "
              << noMemoryCount << " | " << namedCount << " | " << asClean << " | " << otherCount
              << " |\n";
    EXPECT_EQ(others.str(), "") << "of " << answers.size() << " points";
}

INSTANTIATE_TEST_SUITE_P(Parse, ExportAllocationFailure, testing::ValuesIn(parseRows()), rowName);
INSTANTIATE_TEST_SUITE_P(Develop, ExportAllocationFailure, testing::ValuesIn(developRows()),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Coding, ExportAllocationFailure, testing::ValuesIn(codingRows()), rowName);

// Every function the three libraries export has a row, and every row names
// one of them.
TEST(ExportAllocationFailureTable, HoldsEveryExport) {
    std::set<std::string> exported;
    for (const void *anExport : {reinterpret_cast<const void *>(&KVParseGetJPEGInfo),
                                 reinterpret_cast<const void *>(&KVDevelopEx),
                                 reinterpret_cast<const void *>(&KVCode_Open)}) {
        const std::vector<std::string> names = exportedFunctions(anExport);
        EXPECT_GT(names.size(), 10u) << "the exports of a library";
        exported.insert(names.begin(), names.end());
    }
    std::set<std::string> swept;
    for (const Row &row : allRows()) {
        swept.insert(row.exportName);
        EXPECT_EQ(exported.count(row.exportName), 1u) << row.exportName << ": not exported";
    }
    for (const std::string &name : exported)
        EXPECT_EQ(swept.count(name), 1u) << name << ": an export without a row";
}

} // namespace
} // namespace export_sweep
