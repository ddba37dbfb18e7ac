// The exports a host calls around a develop, each with the allocations of
// the whole process failing in turn (the kit's libraries and plug-ins, the
// C++ runtime and the dynamic linker's), each call on a thread of its own
// started for it: the process lives, and every call answers no memory (of
// the component that answers, or of one whose answer it passes on), the
// status the export names for that failure, or status 0 with exactly what
// the call gives when nothing fails. What a call gave is compared whole: the
// bytes a writer wrote, or a develop of the object a call made.
#include "engineFiles.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace export_allocation_tests {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr kvlResult kDevelopNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MEM_ALLOC_FAILED);
constexpr kvlResult kParserNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);
constexpr kvlResult kCodingNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, MEM_ALLOC_FAILED);

// One export's call: what it needs is made before it and what it gave is
// read after it, with nothing failing.
class ExportCall {
public:
    virtual ~ExportCall() = default;
    // Makes what the call needs.
    virtual void prepare() {}
    virtual kvlResult call() = 0;
    // What the call gave when it answered 0; then lets go of everything
    // prepare and the call made (also after a failed call, when it is
    // asked only to let go).
    virtual Bytes outcome(bool succeeded) = 0;
};

struct Row {
    const char *what;
    std::function<std::unique_ptr<ExportCall>()> make;
    // The answers other than 0 that the export may give when an allocation
    // fails: no memory of its own component or of one it passes on, and
    // the statuses it names for the failure.
    std::vector<kvlResult> answers;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.what; }

// The spline table of six points.
class SplineTable : public ExportCall {
public:
    kvlResult call() override {
        const DevCurvePoint points[4] = {{500, 1500}, {1500, 2200}, {2500, 3300}, {3500, 3900}};
        table_.assign(4096, 0xBEEF);
        return KVDevelopGetSplineArray(points, table_.data());
    }
    Bytes outcome(bool) override {
        Bytes bytes(table_.size() * 2);
        std::memcpy(bytes.data(), table_.data(), bytes.size());
        return bytes;
    }

protected:
    std::vector<uint16_t> table_;
};

// The spline table of a host's points.
class SplineTableEx : public SplineTable {
public:
    kvlResult call() override {
        const DevCurvePoint points[5] = {{0, 0}, {40, 90}, {128, 140}, {200, 230}, {255, 255}};
        table_.assign(256, 0xBEEF);
        return KVDevelopGetSplineArrayEx(points, 5, table_.data(), 256, 256);
    }
};

// Exports that make an object or read and write a host's parameters.
const Row kObjectAndParameterRows[] = {
    {"KVDevelopGetSplineArray", [] { return std::make_unique<SplineTable>(); }, {kDevelopNoMemory}},
    {"KVDevelopGetSplineArrayEx", [] { return std::make_unique<SplineTableEx>(); },
     {kDevelopNoMemory}},
};

// Exports that write a picture or a file.
const Row kWriterRows[] = {
    // (the writers' rows take this one's place)
    {"KVDevelopGetSplineArray", [] { return std::make_unique<SplineTable>(); }, {kDevelopNoMemory}},
};

class ExportAllocationFailure : public testing::TestWithParam<Row> {
protected:
    engine_files::RealEngines engines;
};

TEST_P(ExportAllocationFailure, AnswersNoMemoryOrTheCleanResult) {
    const Row &row = GetParam();
    const std::unique_ptr<ExportCall> run = row.make();

    run->prepare();
    ASSERT_EQ(run->call(), 0u) << "with nothing failing";
    const Bytes clean = run->outcome(true);

    kvlResult answer = 0;
    size_t sameBytes = 0;
    std::ostringstream otherBytes, otherAnswers; // allocation numbers
    size_t point = 0;
    testing_support::FailingRuns runs;
    runs.before = [&] {
        answer = kvlResult(-1);
        run->prepare();
    };
    runs.call = [&] { return int32_t(answer = run->call()); };
    runs.after = [&] {
        const Bytes gave = run->outcome(answer == 0);
        if (answer == 0) {
            if (gave == clean)
                ++sameBytes;
            else
                otherBytes << ' ' << point;
        }
        ++point;
    };
    runs.freshThread = true;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0) << "the run in which nothing failed";

    size_t noMemory = 0, named = 0;
    for (size_t n = 0; n < answers.size(); ++n) {
        const auto a = kvlResult(answers[n]);
        if (answers[n] == -1) {
            otherAnswers << ' ' << n << ": an exception";
        } else if (a == 0) {
        } else if (a == kDevelopNoMemory || a == kParserNoMemory || a == kCodingNoMemory) {
            if (std::find(row.answers.begin(), row.answers.end(), a) == row.answers.end())
                otherAnswers << ' ' << n << ": " << std::hex << a << std::dec;
            else
                ++noMemory;
        } else if (std::find(row.answers.begin(), row.answers.end(), a) != row.answers.end()) {
            ++named;
        } else {
            otherAnswers << ' ' << n << ": " << std::hex << a << std::dec;
        }
    }
    std::cout << "[ sweep ] " << row.what << ": " << answers.size() << " points, " << noMemory
              << " no memory, " << named << " named, " << sameBytes << " status 0 alike\n";
    EXPECT_EQ(otherBytes.str(), "") << "status 0 with other bytes";
    EXPECT_EQ(otherAnswers.str(), "") << "of " << answers.size() << " allocations";
}

INSTANTIATE_TEST_SUITE_P(ObjectsAndParameters, ExportAllocationFailure,
                         testing::ValuesIn(kObjectAndParameterRows));
INSTANTIATE_TEST_SUITE_P(Writers, ExportAllocationFailure, testing::ValuesIn(kWriterRows));

} // namespace
} // namespace export_allocation_tests
