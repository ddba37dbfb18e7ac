// The fake development engines, called directly: what their journal records
// and what they answer and write, so that the develop library's tests can
// rely on both.
#include "deImg.h"
#include "fakeEngineJournal.h"
#include "platform/kvHostProgram.h"
#include "platform/kvModule.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using fakeEngines::JournalEntry;

// One fake module loaded from the fakes' folder, with its entry points.
class Module {
public:
    // RTLD_LOCAL keeps the module's names out of the lookups of other modules. When loading fails,
    // the entry pointers stay null and the reason is left for the caller to read with dlerror().
    explicit Module(const std::string &code) : code_(code) {
        std::string path =
            std::string(KV_FAKE_ENGINE_DIR) + "/" + fakeEngines::moduleFileName(code);
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        create = entry<DEImgCreateRawObjectFn>("DEImg_Create" + code + "RawObject");
        unfocus = entry<DEImgUnFocusRawObjectFn>("DEImg_UnFocus" + code + "RawObject");
        replace = entry<DEImgReplaceStreamFn>("DEImg_ReplaceStreamOf" + code + "Raw");
        dispose = entry<DEImgDisposeRawObjectFn>("DEImg_Dispose" + code + "RawObject");
        develop = entry<DEImgDevelopFn>("DEImg_Develop" + code);
    }
    // The entry pointers are dead after this, so objects a module made must be disposed of before
    // it goes.
    ~Module() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Also false for a module that did not load, as its pointers were never set.
    bool complete() const { return create && unfocus && replace && dispose && develop; }
    // Meant for a loaded module: on Linux a null handle is RTLD_DEFAULT, and dlsym would then
    // search the whole process instead of this module.
    bool has(const std::string &name) const { return dlsym(handle_, name.c_str()) != nullptr; }

    DEImgCreateRawObjectFn create = nullptr;
    DEImgUnFocusRawObjectFn unfocus = nullptr;
    DEImgReplaceStreamFn replace = nullptr;
    DEImgDisposeRawObjectFn dispose = nullptr;
    DEImgDevelopFn develop = nullptr;

private:
    template <typename Fn> Fn entry(const std::string &name) {
        // The type is the caller's word alone; dlsym knows names, not signatures. A missing name
        // gives null, which complete() turns into false.
        return reinterpret_cast<Fn>(dlsym(handle_, name.c_str()));
    }
    std::string code_;
    void *handle_ = nullptr;
};

// An output stream that keeps each Write as one row and every progress
// report, and can fail a chosen call.
struct RowSink {
    // The callbacks are lambdas without captures, as the record takes plain function pointers, and
    // find their sink through `context`. That address is why a sink may be neither copied nor
    // moved.
    RowSink() {
        record.context = this;
        record.version = 2;
        record.progressMode = KVL_PROGRESS_STEPS;
        record.Open = [](void *c, uint16_t mode, int32_t *err) {
            auto *s = static_cast<RowSink *>(c);
            *err = s->failOpen;
            // Mode and flag change only on success, so after a refused Open the sink still reads
            // as never opened.
            if (*err == 0) s->openMode = mode, s->open = true;
        };
        record.Close = [](void *c, int32_t *err) {
            static_cast<RowSink *>(c)->open = false;
            *err = 0;
        };
        record.Write = [](void *c, const void *buffer, uint32_t *length, int32_t *err) {
            // Calls are counted from 1 before the comparison, so a failWriteAt of 0 matches none.
            // A failed Write counts but leaves no row: with failWriteAt = 3 the sink ends with
            // writes at 3 and two rows.
            auto *s = static_cast<RowSink *>(c);
            *err = ++s->writes == s->failWriteAt ? STREAM_WRITE_ERROR : 0;
            if (*err != 0) return;
            const auto *bytes = static_cast<const uint8_t *>(buffer);
            s->rows.emplace_back(bytes, bytes + *length);
            // Called once the row is stored, so during the first Write the hook already sees one
            // row.
            if (s->onWrite) s->onWrite();
        };
        record.Progress = [](void *c, uint16_t percent, int32_t *err) {
            auto *s = static_cast<RowSink *>(c);
            // The report is kept before it is judged, so failProgressAt = 1 fails the first one,
            // and 0 never matches.
            s->progress.push_back(percent);
            *err = s->progress.size() == s->failProgressAt ? OPERATION_CANCELLED : 0;
        };
    }
    RowSink(const RowSink &) = delete;
    RowSink &operator=(const RowSink &) = delete;

    kvlStream record{};
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint16_t> progress;
    uint16_t openMode = 0;
    bool open = false;
    int32_t failOpen = 0;
    int writes = 0;
    int failWriteAt = 0;
    size_t failProgressAt = 0;
    std::function<void()> onWrite;
};

// Bounds are inclusive and go left, right, top, bottom: the whole 40 x 30 image is 0, 39, 0, 29. A
// scale of 4096 is full size, 2048 half.
EngineRegion region(int32_t left, int32_t right, int32_t top, int32_t bottom,
                    int32_t scale = 4096) {
    EngineRegion r{};
    r.version = 2;
    r.left = left;
    r.right = right;
    r.top = top;
    r.bottom = bottom;
    r.scale = scale;
    return r;
}

// A develop record with a recognisable byte in every place.
EngineDevParams patternedParams() {
    EngineDevParams p;
    auto *bytes = reinterpret_cast<uint8_t *>(&p);
    // The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, no value recurs within 256 bytes,
    // so a moved or overwritten field shows.
    for (size_t i = 0; i < sizeof p; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    // These two slots hold handles that the JF1 fake looks up, so the pattern must not stay in
    // them; 0 means no table and no record.
    p.block.lookTable = 0;
    p.block.externalLookSet = 0;
    return p;
}

// The offset counts from the start of `block`, not of the whole record.
int32_t at(const EngineDevParams &p, size_t blockOffset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&p.block) + blockOffset, sizeof v);
    return v;
}

class FakeEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Statuses and sizes chosen through fakeEngines are shared by the whole process, so they
        // are cleared both before and after each test.
        fakeEngines::reset();
        // A small image keeps the row checks quick.
        fakeEngines::setImageSize(40, 30);
    }
    void TearDown() override { fakeEngines::reset(); }
};

TEST_F(FakeEngineTest, EachModuleExportsItsOwnEntryPointsAndRecordsLoadAndUnload) {
    for (const char *code : fakeEngines::kEngineCodes) {
        SCOPED_TRACE(code);
        {
            Module module(code);
            ASSERT_TRUE(module.loaded()) << dlerror();
            EXPECT_TRUE(module.complete());
            // Any module but the one under test will do here; JF1 needs a different partner than
            // itself.
            const char *other = std::string(code) == "JF1" ? "JD1" : "JF1";
            EXPECT_FALSE(module.has(std::string("DEImg_Develop") + other));
            EXPECT_EQ(fakeEngines::loadCount(code), 1);
            EXPECT_EQ(fakeEngines::unloadCount(code), 0);
        }
        // The inner scope has ended, so the module's destructor has closed the library.
        EXPECT_EQ(fakeEngines::unloadCount(code), 1);
    }
    std::vector<JournalEntry> all = fakeEngines::entries();
    // One load and one unload for each of five modules, in the order of the codes, which puts
    // JF1's unload last.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0].entry, "load");
    EXPECT_EQ(all[1].entry, "unload");
    EXPECT_EQ(all[9].code, "JF1");
    // Loading and unloading are journal entries but do not count as calls.
    EXPECT_TRUE(fakeEngines::calls().empty());
}

TEST_F(FakeEngineTest, TheKitsLoaderFindsTheFakesThroughTheHostProgramFolder) {
    const char *before = std::getenv(kvPlatform::kHostProgramFolderVariable);
    // Copied at once, because the string getenv returns may change when the variable is set below.
    std::string saved = before != nullptr ? before : "";
    ::setenv(kvPlatform::kHostProgramFolderVariable, KV_FAKE_ENGINE_DIR, 1);
    kvPlatform::ModuleHandle m = kvPlatform::moduleLoad("dvEngJD2.tvl", nullptr);
    EXPECT_NE(kvPlatform::moduleSymbol(m, "DEImg_DevelopJD2"), nullptr);
    EXPECT_EQ(fakeEngines::loadCount("JD2"), 1);
    kvPlatform::moduleUnload(m);
    EXPECT_EQ(fakeEngines::unloadCount("JD2"), 1);
    // A variable that was unset before must be removed again, not left as an empty string.
    if (before != nullptr)
        ::setenv(kvPlatform::kHostProgramFolderVariable, saved.c_str(), 1);
    else
        ::unsetenv(kvPlatform::kHostProgramFolderVariable);
}

TEST_F(FakeEngineTest, ObjectCallsRecordObjectAndStreamAndAnswer96ForNull) {
    Module m("JE2");
    ASSERT_TRUE(m.complete());
    RowSink file, other;
    DEImgRawObject *object = nullptr;
    EXPECT_EQ(m.create(&file.record, &object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(fakeEngines::liveObjects("JE2"), 1);
    EXPECT_EQ(m.unfocus(object), 0);
    EXPECT_EQ(m.replace(object, &other.record), 0);
    EXPECT_EQ(m.dispose(object), 0);
    EXPECT_EQ(fakeEngines::liveObjects("JE2"), 0);
    // Calls on a null object are refused, yet they still reach the journal, as the entries below
    // show.
    for (auto status : {m.unfocus(nullptr), m.replace(nullptr, &file.record), m.dispose(nullptr)})
        EXPECT_EQ(status, INVALID_PARAMETER);

    std::vector<JournalEntry> calls = fakeEngines::calls("JE2");
    // Four calls on the object, then the three on null; the loop below tells them apart by i < 4.
    ASSERT_EQ(calls.size(), 7u);
    const char *expected[] = {"create",  "unfocus", "replace", "dispose",
                              "unfocus", "replace", "dispose"};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].entry, expected[i]);
        EXPECT_EQ(calls[i].object, i < 4 ? object : nullptr);
        EXPECT_EQ(calls[i].result, i < 4 ? 0 : INVALID_PARAMETER);
    }
    EXPECT_EQ(calls[0].stream, &file.record);
    // Entry 2 is the replace, which must name the new stream and not the one the object was
    // created on.
    EXPECT_EQ(calls[2].stream, &other.record);
    EXPECT_EQ(fakeEngines::calls("JE2", "replace").size(), 2u);
}

TEST_F(FakeEngineTest, ChosenCreateAndDisposeStatuses) {
    Module m("JD1");
    ASSERT_TRUE(m.complete());
    RowSink file;
    fakeEngines::setCreateStatus(MEM_ALLOC_FAILED);
    // Any non-null address serves, as it is never followed. It lets the check below tell a pointer
    // the engine set to null from one it left alone.
    auto *stale = reinterpret_cast<DEImgRawObject *>(&file);
    DEImgRawObject *object = stale;
    EXPECT_EQ(m.create(&file.record, &object), MEM_ALLOC_FAILED);
    EXPECT_EQ(object, nullptr) << "a failed create stores null";
    EXPECT_EQ(fakeEngines::liveObjects("JD1"), 0);

    // Drops the failing create status, without which the next create would fail too.
    fakeEngines::reset();
    fakeEngines::setDisposeStatus(FILE_IO_ERROR);
    ASSERT_EQ(m.create(&file.record, &object), 0);
    EXPECT_EQ(m.dispose(object), FILE_IO_ERROR);
    EXPECT_EQ(fakeEngines::liveObjects("JD1"), 0) << "freed all the same";
    EXPECT_EQ(fakeEngines::calls("JD1", "dispose").at(0).result, FILE_IO_ERROR);
}

class FakeDevelopTest : public FakeEngineTest {
protected:
    void SetUp() override {
        // The base goes first, since its reset would otherwise wipe what the create leaves in the
        // journal. The module itself is loaded earlier, when the fixture is constructed.
        FakeEngineTest::SetUp();
        ASSERT_TRUE(module.complete());
        ASSERT_EQ(module.create(&file.record, &object), 0);
    }
    void TearDown() override {
        // The object goes while the module is still loaded and before the reset. A dispose status
        // chosen in a test and left set would fail this check.
        EXPECT_EQ(module.dispose(object), 0);
        FakeEngineTest::TearDown();
    }
    int32_t develop(int32_t mode, EngineRegion r, int32_t kind, kvlStream *out) {
        // The engine writes into the fixture's `params`, so a second develop in a test starts from
        // what the first one left there.
        return module.develop(object, mode, r, kind, &params, out);
    }
    JournalEntry lastDevelop() {
        std::vector<JournalEntry> d = fakeEngines::calls("JF1", "develop");
        // With no develop recorded this gives an empty entry, so a test fails on its comparison
        // instead of reading past the end.
        return d.empty() ? JournalEntry{} : d.back();
    }

    Module module{"JF1"};
    RowSink file, out;
    DEImgRawObject *object = nullptr;
    EngineDevParams params = patternedParams();
};

TEST_F(FakeDevelopTest, RecordsTheCallAsReceivedAndSetsTheThreeWords) {
    // Taken before the call, because the engine changes `params` while the journal must show what
    // it was sent.
    const EngineDevParams sent = params;
    EngineRegion r = region(2, 37, 3, 28, 2048);
    ASSERT_EQ(develop(1, r, 0x87, &out.record), 0);

    JournalEntry e = lastDevelop();
    EXPECT_EQ(e.object, object);
    EXPECT_EQ(e.stream, &out.record);
    EXPECT_EQ(e.mode, 1);
    EXPECT_EQ(e.outputKind, 0x87);
    EXPECT_EQ(std::memcmp(e.region.data(), &r, sizeof r), 0);
    ASSERT_EQ(e.params.size(), sizeof(EngineDevParams));
    EXPECT_EQ(std::memcmp(e.params.data(), &sent, sizeof sent), 0);
    EXPECT_FALSE(e.overlapped);

    // The byte offsets pin the layout of the block; the same three words are set by name in
    // `expected` below.
    EXPECT_EQ(at(params, 84), 1);
    EXPECT_EQ(at(params, 4), 0);
    EXPECT_EQ(at(params, 88), 0);
    // Beyond the three words and the click block nothing changes.
    EngineDevParams expected = sent;
    expected.block.internalWord = 1;
    expected.block.developRecord = 0;
    expected.block.reservedWord = 0;
    // The click block is copied over from the result, which leaves it out of this comparison;
    // ClickBlockIsKeptOnlyWithFlagOne covers it.
    std::memcpy(&expected.block.clickWb, &params.block.clickWb, sizeof(ClickWbBlock));
    EXPECT_EQ(std::memcmp(&expected, &params, sizeof params), 0);
}

TEST_F(FakeDevelopTest, ClickBlockIsKeptOnlyWithFlagOne) {
    // Only a flag of exactly 1 keeps the coefficients. 0, 2 and -1 all let the engine write its
    // own, whatever the mode.
    struct Case {
        int32_t flag;
        int32_t mode;
        bool kept;
    } cases[] = {{1, 2, true},  {1, 8, true},  {1, 12, true}, {0, 2, false},
                 {0, 8, false}, {2, 7, false}, {-1, 7, false}};
    const std::array<int32_t, 4> chosen{{11, 22, 33, 44}};
    fakeEngines::setWbCoefficients(chosen);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " mode " << c.mode);
        // Set anew in each round, since the develop before may have replaced the coefficients.
        params.block.clickWb = ClickWbBlock{c.flag, {5, 6, 7, 8}};
        ASSERT_EQ(develop(c.mode, region(0, 39, 0, 29), 4, &out.record), 0);
        // The flag comes back as sent even where the coefficients were replaced. The unary plus
        // hands the macro a value instead of a reference into the record.
        EXPECT_EQ(+params.block.clickWb.valid, c.flag);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(+params.block.clickWb.coefficients[i], c.kept ? 5 + i : chosen[i]);
    }
    // Two develops of 30 rows each. Modes 7, 8 and 12 write nothing, although they are given an
    // output as well.
    EXPECT_EQ(out.rows.size(), 60u) << "the two mode 2 develops write rows; a mode above 8 is 8";
}

TEST_F(FakeDevelopTest, Answers96ForBadArgumentsAfterRecordingThem) {
    // With a 40 x 30 image the largest bounds are 39 and 29. Read as unsigned, a left of -1 is
    // 4294967295 and so lies beyond any right bound; a kind of 0x107 is reduced to 0x07 and
    // accepted.
    struct Case {
        const char *what;
        EngineRegion r;
        int32_t kind;
        int32_t expected;
    } cases[] = {
        {"whole image", region(0, 39, 0, 29), 4, 0},
        {"left above right", region(5, 4, 0, 29), 4, INVALID_PARAMETER},
        {"top above bottom", region(0, 39, 9, 8), 4, INVALID_PARAMETER},
        {"right at the width", region(0, 40, 0, 29), 4, INVALID_PARAMETER},
        {"bottom at the height", region(0, 39, 0, 30), 4, INVALID_PARAMETER},
        {"negative left is a large number", region(-1, 39, 0, 29), 4, INVALID_PARAMETER},
        {"kind 5", region(0, 39, 0, 29), 5, INVALID_PARAMETER},
        {"kind 0x88", region(0, 39, 0, 29), 0x88, INVALID_PARAMETER},
        {"only the low byte of the kind counts", region(0, 39, 0, 29), 0x107, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 7 needs no output, so a refusal here can only come from the region or the kind.
        EXPECT_EQ(develop(7, c.r, c.kind, nullptr), c.expected);
        EXPECT_EQ(std::memcmp(lastDevelop().region.data(), &c.r, sizeof c.r), 0);
    }
    EXPECT_EQ(module.develop(nullptr, 2, region(0, 39, 0, 29), 4, &params, &out.record),
              INVALID_PARAMETER);
    EXPECT_EQ(lastDevelop().object, nullptr);
    EXPECT_EQ(develop(2, region(0, 39, 0, 29), 4, nullptr), INVALID_PARAMETER)
        << "rows need an output";
    EXPECT_TRUE(out.rows.empty());
}

TEST_F(FakeDevelopTest, WritesTheSelectedRowsOneWritePerRow) {
    // x0 and y0 are the first pixel expected, counted in the scaled image. At half size the part
    // 10..19 by 4..15 starts at 10 / 2 = 5 and 4 / 2 = 2 and has 5 columns and 6 rows. At scale
    // 512, an eighth, 40 x 30 becomes 5 x 3, as 3.75 is cut down.
    struct Case {
        const char *what;
        int32_t mode;
        EngineRegion r;
        int32_t kind;
        uint32_t x0, y0, cols, rows;
    } cases[] = {
        {"whole image", 2, region(0, 39, 0, 29), 4, 0, 0, 40, 30},
        {"a part", 2, region(10, 19, 5, 14), 4, 10, 5, 10, 10},
        {"a part, 16-bit", 2, region(10, 19, 5, 14), 7, 10, 5, 10, 10},
        {"a part at half size", 2, region(10, 19, 4, 15, 2048), 0x87, 5, 2, 5, 6},
        {"zero bounds write the whole image at the scale", 2, region(0, 0, 0, 0, 512), 4, 0, 0, 5,
         3},
        {"mode 3 writes the thumbnail frame", 3, region(10, 19, 5, 14), 4, 0, 0, 160, 120},
        {"mode 3 at another scale is mode 2", 3, region(10, 19, 4, 15, 2048), 4, 5, 2, 5, 6},
        {"at least one pixel", 2, region(0, 0, 0, 0, 1), 4, 0, 0, 1, 1},
        {"scale above full size is full size", 2, region(0, 0, 0, 0, 9000), 4, 0, 0, 40, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sink for each case, so that its rows and reports start from none.
        RowSink sink;
        ASSERT_EQ(develop(c.mode, c.r, c.kind, &sink.record), 0);
        EXPECT_EQ(sink.openMode, KVL_OPEN_CREATE);
        EXPECT_FALSE(sink.open);
        ASSERT_EQ(sink.rows.size(), c.rows);
        // The expected row is taken at its place in the whole scaled image, so a part written from
        // the wrong corner fails.
        for (uint32_t y = 0; y < c.rows; ++y)
            ASSERT_EQ(sink.rows[y], fakeEngines::gradientRow(c.kind, c.y0 + y, c.x0, c.cols))
                << "row " << y;
        // Fatal, because the lines after it index the first reports.
        ASSERT_GE(sink.progress.size(), 3u);
        EXPECT_EQ(sink.progress[0], 3);
        EXPECT_EQ(sink.progress[1], 5);
        EXPECT_EQ(sink.progress.back(), 100);
    }
    // A literal anchor for gradientRow, which the loop above takes as its measure: kind 7 gives
    // three 16-bit values a pixel, low byte first, here 32, 16 and 24.
    EXPECT_EQ(fakeEngines::gradientRow(7, 1, 2, 1), (std::vector<uint8_t>{32, 0, 16, 0, 24, 0}));
}

TEST_F(FakeDevelopTest, ProgressOnlyInStepModeAndOpenCloseOnlyWhenPresent) {
    // Any mode but steps must silence the reports; the rows still have to arrive without Open and
    // Close.
    out.record.progressMode = KVL_PROGRESS_END;
    out.record.Open = nullptr;
    out.record.Close = nullptr;
    ASSERT_EQ(develop(2, region(0, 39, 0, 29), 4, &out.record), 0);
    EXPECT_EQ(out.rows.size(), 30u);
    EXPECT_TRUE(out.progress.empty());
    // Still the sink's initial value, as its Open was never reached.
    EXPECT_EQ(out.openMode, 0);
}

TEST_F(FakeDevelopTest, CallbackErrorsEndTheDevelopAndTheChosenStatusComesLast) {
    RowSink failedWrite;
    // The third Write fails, so two rows are kept and the develop stops there.
    failedWrite.failWriteAt = 3;
    EXPECT_EQ(develop(2, region(0, 39, 0, 29), 4, &failedWrite.record), STREAM_WRITE_ERROR);
    EXPECT_EQ(failedWrite.rows.size(), 2u);
    EXPECT_FALSE(failedWrite.open) << "an opened output is closed";

    RowSink cancelled;
    // The first report comes before the first row, so cancelling it leaves the output without
    // rows.
    cancelled.failProgressAt = 1;
    EXPECT_EQ(develop(2, region(0, 39, 0, 29), 4, &cancelled.record), OPERATION_CANCELLED);
    EXPECT_TRUE(cancelled.rows.empty());
    EXPECT_EQ(lastDevelop().result, OPERATION_CANCELLED);

    RowSink unopened;
    unopened.failOpen = STREAM_OPEN_ERROR;
    EXPECT_EQ(develop(2, region(0, 39, 0, 29), 4, &unopened.record), STREAM_OPEN_ERROR);
    EXPECT_EQ(unopened.writes, 0);

    // The chosen status is answered only after the work is done: all 30 rows are written first. It
    // stays set until the next reset, so it comes last in this test.
    fakeEngines::setDevelopStatus(FILE_DATA_CORRUPT);
    RowSink written;
    EXPECT_EQ(develop(2, region(0, 39, 0, 29), 4, &written.record), FILE_DATA_CORRUPT);
    EXPECT_EQ(written.rows.size(), 30u);
    EXPECT_EQ(develop(7, region(0, 39, 0, 29), 4, nullptr), FILE_DATA_CORRUPT);
}

TEST_F(FakeDevelopTest, ADevelopBegunWhileAnotherRunsIsMarkedOverlapped) {
    RowSink outer;
    outer.onWrite = [&] {
        // The check on one row starts the inner develop a single time, in the middle of the outer
        // one. It uses mode 7 without an output, so it writes no row and cannot come back into
        // this hook.
        if (outer.rows.size() == 1) (void)develop(7, region(0, 39, 0, 29), 4, nullptr);
    };
    ASSERT_EQ(develop(2, region(0, 39, 0, 29), 4, &outer.record), 0);
    std::vector<JournalEntry> d = fakeEngines::calls("JF1", "develop");
    // Entries stand in the order the develops began: the outer one first, although the inner one
    // finishes before it.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FALSE(d[0].overlapped);
    EXPECT_TRUE(d[1].overlapped);
}

TEST_F(FakeDevelopTest, Jf1RecordsTheTableAndTheExternalRecordBehindTheHandles) {
    // Both buffers have the full size the fake reads behind a handle; a shorter one would be read
    // past its end. They must also live as long as their handles are registered.
    std::vector<int32_t> table(fakeEngines::kLookTableValues);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i % 1024);
    std::vector<uint8_t> external(fakeEngines::kExternalLookSetBytes);
    for (size_t i = 0; i < external.size(); ++i) external[i] = static_cast<uint8_t>(i * 3);
    uint32_t tableHandle = 0, externalHandle = 0;
    ASSERT_EQ(kvParseRegisterAddress(table.data(), &tableHandle), 0u);
    ASSERT_EQ(kvParseRegisterAddress(external.data(), &externalHandle), 0u);

    // The slots are 32 bits wide and take the handles from the parser's registry, not addresses.
    params.block.lookTable = tableHandle;
    params.block.externalLookSet = externalHandle;
    ASSERT_EQ(develop(7, region(0, 39, 0, 29), 4, nullptr), 0);
    JournalEntry e = lastDevelop();
    ASSERT_TRUE(e.lookTable.has_value());
    EXPECT_EQ(*e.lookTable, table);
    ASSERT_TRUE(e.externalLookSet.has_value());
    EXPECT_EQ(*e.externalLookSet, external);

    // A slot of 0 and a handle released before the call are absent.
    params.block.externalLookSet = 0;
    // The slot keeps its old number after the release, so this shows that a handle the registry no
    // longer knows counts as absent.
    EXPECT_EQ(kvParseReleaseAddress(tableHandle), 0u);
    ASSERT_EQ(develop(7, region(0, 39, 0, 29), 4, nullptr), 0);
    e = lastDevelop();
    EXPECT_FALSE(e.lookTable.has_value());
    EXPECT_FALSE(e.externalLookSet.has_value());

    // Another generation does not read them.
    Module je1("JE1");
    DEImgRawObject *jeObject = nullptr;
    ASSERT_EQ(je1.create(&file.record, &jeObject), 0);
    // This handle is still registered, so its absence from the journal comes from JE1 not reading
    // the slot, not from a failed lookup.
    params.block.externalLookSet = externalHandle;
    ASSERT_EQ(je1.develop(jeObject, 7, region(0, 39, 0, 29), 4, &params, nullptr), 0);
    EXPECT_FALSE(fakeEngines::calls("JE1", "develop").at(0).externalLookSet.has_value());
    EXPECT_EQ(je1.dispose(jeObject), 0);
    EXPECT_EQ(kvParseReleaseAddress(externalHandle), 0u);
}

} // namespace

namespace {

// The older fakes: their own develop entries' checks and JB1's curve run.
TEST(FakeOlderEngineTest, DevelopChecksAndJb1Curves) {
    // This test uses no fixture, so it resets the shared state itself, here and at its end.
    fakeEngines::reset();
    for (const char *code : fakeEngines::kOlderEngineCodes) {
        SCOPED_TRACE(code);
        Module module(code);
        ASSERT_TRUE(module.loaded()) << dlerror();
        // The develop pointer is not asked for through complete(): these engines take other
        // arguments than its type says, so it must not be called through Module. Only the presence
        // of the name is checked.
        ASSERT_TRUE(module.create && module.unfocus && module.replace && module.dispose);
        EXPECT_TRUE(module.has(std::string("DEImg_Develop") + code));
    }
    const std::string dir = KV_FAKE_ENGINE_DIR;
    // Opened directly to fetch the develop entries under their own types. The loader counts
    // references, so this and the Module below share one loaded JC1.
    void *jc1 = dlopen((dir + "/dvEngJC1.tvl").c_str(), RTLD_NOW | RTLD_LOCAL);
    void *jb1 = dlopen((dir + "/dvEngJB1.tvl").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(jc1, nullptr);
    ASSERT_NE(jb1, nullptr);
    auto developJc1 = reinterpret_cast<DEImgDevelopJC1Fn>(dlsym(jc1, "DEImg_DevelopJC1"));
    auto developJb1 = reinterpret_cast<DEImgDevelopJB1Fn>(dlsym(jb1, "DEImg_DevelopJB1"));
    Module owner("JC1");
    DEImgRawObject *object = nullptr;
    // Creating works without a stream. This one object also serves the JB1 develops further down.
    ASSERT_EQ(owner.create(nullptr, &object), 0);
    EngineDevParamsJC1 record{};
    // Each call breaks one rule, and each rule has its own status: a null object, an unknown
    // output kind, a size mode the fake does not support.
    EXPECT_EQ(developJc1(nullptr, 0, 0, 4, &record, nullptr, {}, nullptr, 0), INVALID_POINTER);
    EXPECT_EQ(developJc1(object, 0, 0, 5, &record, nullptr, {}, nullptr, 0), INVALID_PARAMETER);
    EXPECT_EQ(developJc1(object, 3, 0, 4, &record, nullptr, {}, nullptr, 0), NOT_SUPPORTED);
    // Size mode 7: the white balance only, the chosen gains with valid 1.
    fakeEngines::setWbCoefficients({1, 2, 3, 4});
    // 9 and 77 are markers that must turn up in the journal as the reserved word and the cancel
    // argument.
    EXPECT_EQ(developJc1(object, 7, 9, 4, &record, nullptr, {}, nullptr, 77), 0);
    EXPECT_EQ(+record.wb.valid, 1);
    EXPECT_EQ(+record.wb.gains[3], 4);
    const auto sent = fakeEngines::calls("JC1", "develop").back();
    EXPECT_EQ(sent.reserved, 9u);
    EXPECT_EQ(sent.cancelArgument, 77u);
    EXPECT_EQ(sent.params.size(), 288u);

    EngineDevParamsJB1 jb{};
    // A missing record is an internal error for JB1, unlike the null object that JC1 answers with
    // INVALID_POINTER.
    EXPECT_EQ(developJb1(object, nullptr, 32, 100, nullptr, nullptr, {}, nullptr, 0),
              INTERNAL_ERROR);
    EXPECT_EQ(developJb1(object, nullptr, 32, 100, &jb, nullptr, {}, nullptr, 0), 0);
    // The record was zeroed before the call, so these 48 bytes were put there by the develop.
    EXPECT_EQ(0, std::memcmp(jb.curvePoints, fakeEngines::kJb1CameraCurves, 48));
    // Disposed of before the libraries are closed, while the code that frees it is still loaded.
    EXPECT_EQ(owner.dispose(object), 0);
    dlclose(jc1);
    dlclose(jb1);
    fakeEngines::reset();
}

} // namespace
