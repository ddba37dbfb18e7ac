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
#include "iimFixtures.h"
#include "replaceFixtures.h"
#include "support/kvlMemStream.h"
#include "tempDir.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

// The rows of a develop go to a stream of the kit's own whose memory is had
// before the call (more than any develop here writes), so that the test
// allocates nothing while a call runs; a host's output stream holds room
// for everything written to it for the same reason.
constexpr uint32_t kDevelopBytes = 1u << 20;
constexpr size_t kOutputRoom = 1u << 16;

// Whether the engine module of that file name is loaded in the process.
bool moduleLoaded(const char *fileName) {
    const std::string path = std::string(KV_ENGINE_DIR) + "/" + fileName;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
}

// A develop of a raw object at a scale (0: whole, without a region), with
// nothing failing: its rows.
Bytes developed(DevRawObject *raw, int32_t scale) {
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(kDevelopBytes, 1, nullptr));
    auto *rows = static_cast<uint8_t *>(kvlMemStreamData(out.get()));
    std::memset(rows, 0xA5, kDevelopBytes);
    DevRegion region{0, 0, 0, 0, scale, 0, 0};
    EXPECT_EQ(KVDevelopEx(raw, scale != 0 ? KVDEV_MODE_SCALED : KVDEV_MODE_FULL, 4,
                          scale != 0 ? &region : nullptr, out.get()),
              0u);
    return Bytes(rows, rows + kDevelopBytes);
}

// A raw object made of a file with nothing failing.
DevRawObject *rawObjectOf(testing_support::HostStream &file) {
    DevRawObject *raw = nullptr;
    EXPECT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    return raw;
}

// The whole set of a raw object's edit set as the whole-set file writes
// it, with nothing failing.
Bytes editSetFile(DevRawObject *raw) {
    EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    testing_support::HostStream file;
    EXPECT_EQ(KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, file.stream()), 0u);
    return file.data();
}

// Making a raw object of a file, its engine loaded by the module loader:
// the object is what a develop of it gives. A failed call makes no object,
// leaves no engine module loaded and the file closed.
class MakeRawObject : public ExportCall {
public:
    MakeRawObject(Bytes file, const char *module, int32_t scale = 0)
        : file_(std::move(file)), module_(module), scale_(scale) {}
    void prepare() override { source_ = std::make_unique<testing_support::HostStream>(file_); }
    kvlResult call() override { return KVDevelopCreateRAWObject(source_->stream(), &raw_); }
    Bytes outcome(bool succeeded) override {
        if (!succeeded) {
            EXPECT_EQ(raw_, nullptr);
            EXPECT_FALSE(moduleLoaded(module_)) << "after a failed call";
            EXPECT_FALSE(source_->isOpen());
            return {};
        }
        const Bytes rows = developed(raw_, scale_);
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        raw_ = nullptr;
        return rows;
    }

private:
    const Bytes file_;
    const char *module_;
    const int32_t scale_;
    std::unique_ptr<testing_support::HostStream> source_;
    DevRawObject *raw_ = nullptr;
};

// The whole-set file of a JE2 object whose white balance is "as shot"
// (coefficients a white-balance run of the engine computes as the file is
// written): the file's bytes.
class WriteWholeSet : public ExportCall {
public:
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(je2File_);
        raw_ = rawObjectOf(*file_);
        EXPECT_EQ(KVDevelopSetParamValue(raw_, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT), 0u);
        EXPECT_EQ(KVDevelopReflectParamValues(raw_, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        out_ = std::make_unique<testing_support::HostStream>();
        out_->data().reserve(kOutputRoom);
    }
    kvlResult call() override {
        return KVDevelopWriteParamValueFile(raw_, KVDEV_PARAM_SET, out_->stream());
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(out_->isOpen());
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        return out_->data();
    }

private:
    const Bytes je2File_ = fixtures::rawTr2File(
        fixtures::jeDevelopOptions(fixtures::model::kJE2, engine_files::tr2Pattern(700)));
    std::unique_ptr<testing_support::HostStream> file_, out_;
    DevRawObject *raw_ = nullptr;
};

// A whole-set file of another exposure read into a fresh JE2 object: the
// edit set it gives, written again. A failed call leaves the set as it was.
class ReadWholeSet : public ExportCall {
public:
    ReadWholeSet() {
        testing_support::HostStream file(je2File_);
        DevRawObject *raw = rawObjectOf(file);
        asMade_ = editSetFile(raw);
        EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5), 0u);
        setFile_ = editSetFile(raw);
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
        EXPECT_NE(setFile_, asMade_);
    }
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(je2File_);
        raw_ = rawObjectOf(*file_);
        setStream_ = std::make_unique<testing_support::HostStream>(setFile_);
    }
    kvlResult call() override {
        return KVDevelopReadParamValueFile(setStream_->stream(), KVDEV_PARAM_SET, raw_);
    }
    Bytes outcome(bool succeeded) override {
        EXPECT_FALSE(setStream_->isOpen());
        const Bytes set = editSetFile(raw_);
        if (!succeeded) {
            EXPECT_EQ(set, asMade_) << "the edit set after a failed call";
        }
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        return set;
    }

private:
    const Bytes je2File_ = engine_files::je2FileWithStoredParameters();
    Bytes asMade_, setFile_;
    std::unique_ptr<testing_support::HostStream> file_, setStream_;
    DevRawObject *raw_ = nullptr;
};

// The Adobe RGB profile file beside the host program, asked for without a
// file: the profile's bytes. The export answers that the profile came from
// the profile file (0x04000050), the call's success here.
class ProfileFromFile : public ExportCall {
public:
    static constexpr kvlResult kFromProfileFile = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, 0x50);
    ProfileFromFile() {
        TempDir::write(folder_.file("AdobeRGB1998.icc"), fixtures::iccProfile(3000));
        setenv("KV_HOST_PROGRAM_DIR", folder_.file("").c_str(), 1);
    }
    ~ProfileFromFile() override { setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1); }
    void prepare() override {
        out_ = std::make_unique<testing_support::HostStream>();
        out_->data().reserve(kOutputRoom);
    }
    kvlResult call() override {
        const kvlResult result = KVParseGetICCProfileData(nullptr, 2, out_->stream());
        return result == kFromProfileFile ? 0 : result;
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(out_->isOpen());
        return out_->data();
    }

private:
    using TempDir = testing_support::TempDir;
    TempDir folder_;
    std::unique_ptr<testing_support::HostStream> out_;
};

// Properties written into a TR2 file in place, the develop parameters (id
// 71) in a trailer appended to it: the file's bytes.
class ReplaceInTr2 : public ExportCall {
public:
    ReplaceInTr2() {
        add(12, {0x90, 0x01});
        add(2, {7, 0, 8, 0});
        add(71, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
        for (Bytes &record : records_)
            list_.push_back(reinterpret_cast<kvlPropertyRecord *>(record.data()));
        list_.push_back(nullptr);
    }
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(tr2File_);
        file_->data().reserve(tr2File_.size() + kOutputRoom);
    }
    kvlResult call() override {
        return KVParseReplaceProperties(file_->stream(), nullptr, nullptr, nullptr, list_.data());
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(file_->isOpen());
        return file_->data();
    }

private:
    void add(uint16_t id, const Bytes &payload) {
        Bytes record(sizeof(kvlPropertyRecord) + payload.size());
        const auto length = uint32_t(payload.size());
        std::memcpy(record.data(), &id, 2);
        std::memcpy(record.data() + 2, &length, 4);
        std::copy(payload.begin(), payload.end(), record.begin() + 6);
        records_.push_back(std::move(record));
    }
    const Bytes tr2File_ = fixtures::cameraTiff(fixtures::replaceCameraTags(), false, true);
    std::vector<Bytes> records_;
    std::vector<kvlPropertyRecord *> list_;
    std::unique_ptr<testing_support::HostStream> file_;
};

// The statuses a create names for its failures: a module that cannot be
// loaded, an engine object the adapter cannot make.
constexpr kvlResult kMissingModule = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MISSING_SUBCOMPONENT);
constexpr kvlResult kAdapterCreate = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 45);
// The profile file cannot be read.
constexpr kvlResult kNoProfileFile = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, INTERNAL_ERROR);

// Exports that make an object or read and write a host's parameters.
const Row kObjectAndParameterRows[] = {
    {"KVDevelopCreateRAWObject, JE2",
     [] {
         return std::make_unique<MakeRawObject>(engine_files::je2FileWithStoredParameters(),
                                                "dvEngJE2.tvl");
     },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule, kAdapterCreate}},
    {"KVDevelopCreateRAWObject, JB1",
     // A quarter of JB1's 2048 x 1024 image.
     [] {
         return std::make_unique<MakeRawObject>(engine_files::jb1PatternFile(), "dvEngJB1.tvl",
                                                1024);
     },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule, kAdapterCreate}},
    {"KVDevelopWriteParamValueFile, whole set",
     [] { return std::make_unique<WriteWholeSet>(); },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule}},
    {"KVDevelopReadParamValueFile, whole set",
     [] { return std::make_unique<ReadWholeSet>(); },
     {kDevelopNoMemory}},
    {"KVDevelopGetSplineArray", [] { return std::make_unique<SplineTable>(); }, {kDevelopNoMemory}},
    {"KVDevelopGetSplineArrayEx",
     [] { return std::make_unique<SplineTableEx>(); },
     {kDevelopNoMemory}},
    {"KVParseGetICCProfileData, profile file",
     [] { return std::make_unique<ProfileFromFile>(); },
     {kParserNoMemory, kNoProfileFile}},
    {"KVParseReplaceProperties, TR2",
     [] { return std::make_unique<ReplaceInTr2>(); },
     {kParserNoMemory}},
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
