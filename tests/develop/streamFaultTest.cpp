// Raw-object creation and the queries without a raw object over a file
// whose host stream fails one call after another. The parse of the file must fail with the host's
// error; the later reads (the stored parameters, the style block, the raw strip) may fail quietly
// as the library allows. Either way a raw object comes back exactly on success, no stream stays
// open, and the sanitizer build catches leaks.
#include "base/rawObject.h"
#include "developTestSupport.h"
#include "exifFileFixtures.h"
#include "imageTestSupport.h"
#include "styleFixtures.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

namespace develop_test {
namespace {

using testing_support::Call;
using testing_support::HostStream;

constexpr int32_t kInjectedError = 0x5A5A;

TEST(DevelopStreamFaultTest, CreateRawObjectSurvivesEveryFailingCall) {
    FakeEngineScope engines;
    fixtures::RawFileOptions options =
        rawFile(fixtures::model::kJF1[1], {{6, 0, 9}, {34, 20, 131}});
    options.developParams = fixtures::countingBytes(fixtures::kDevelopParamsSize);
    options.styleBlock = fixtures::countingBytes(2000);
    const Bytes file = fixtures::rawTr2File(options);

    int counts[static_cast<size_t>(Call::Count)] = {};
    {
        HostStream clean(file);
        DevRawObject *raw = nullptr;
        ASSERT_EQ(KVDevelopCreateRAWObject(clean.stream(), &raw), result::kOk);
        for (Call c : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell})
            counts[static_cast<size_t>(c)] = clean.calls(c);
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw), result::kOk);
    }
    bool firstFailed = false;
    for (Call c : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell}) {
        for (int nth = 1; nth <= counts[static_cast<size_t>(c)]; ++nth) {
            SCOPED_TRACE(testing::Message() << "call kind " << static_cast<int>(c) << " #" << nth);
            HostStream host(file);
            host.failCall(c, nth, kInjectedError);
            DevRawObject *raw = nullptr;
            const kvlResult result = KVDevelopCreateRAWObject(host.stream(), &raw);
            EXPECT_EQ(result == 0, raw != nullptr);
            EXPECT_FALSE(host.isOpen() && c != Call::Close);
            if (nth == 1 && c == Call::Read) firstFailed = result != 0;
            if (raw != nullptr) {
                EXPECT_EQ(KVDevelopDisposeRAWObject(raw), result::kOk);
            }
        }
    }
    // The parse is the first reader of the file: its failure is the creation's.
    EXPECT_TRUE(firstFailed);
    EXPECT_EQ(fakeEngines::liveObjects("JF1"), 0);
}

// An export over a file and an output, run once cleanly and then once for
// every call of either stream failing in turn. `arm` is called when the
// export is about to run (after a raw object over the file is made): it
// starts the count of the calls and makes the failing one fail.
struct WritingExport {
    const char *name;
    Bytes file;
    std::function<kvlResult(HostStream &file, HostStream &output, const std::function<void()> &arm)>
        run;
};

// A failing call of the output always ends the export with a non-zero
// result; a failing call of the file does too, or (where the library tries
// one source of the image after another) leaves the output of the clean
// run. No stream stays open either way.
void expectEveryFailureAnswered(const WritingExport &e) {
    SCOPED_TRACE(e.name);
    constexpr Call kCalls[] = {Call::Open, Call::Close, Call::Read,    Call::Write,
                               Call::Seek, Call::Tell,  Call::Progress};
    int counts[2][static_cast<size_t>(Call::Count)] = {};
    Bytes expected;
    {
        HostStream file(e.file), output;
        output.setProgressMode(KVL_PROGRESS_STEPS);
        auto arm = [&] {
            file.resetCalls();
            output.resetCalls();
        };
        ASSERT_EQ(e.run(file, output, arm), result::kOk);
        for (Call call : kCalls) {
            counts[0][static_cast<size_t>(call)] = file.calls(call);
            counts[1][static_cast<size_t>(call)] = output.calls(call);
        }
        expected = output.data();
        ASSERT_FALSE(expected.empty());
    }
    for (int failing : {0, 1})
        for (Call call : kCalls)
            for (int nth = 1; nth <= counts[failing][static_cast<size_t>(call)]; ++nth) {
                SCOPED_TRACE(testing::Message()
                             << (failing == 0 ? "file" : "output") << " call kind "
                             << static_cast<int>(call) << " #" << nth);
                HostStream file(e.file), output;
                output.setProgressMode(KVL_PROGRESS_STEPS);
                auto arm = [&] {
                    file.resetCalls();
                    output.resetCalls();
                    (failing == 0 ? file : output).failCall(call, nth, kInjectedError);
                };
                const kvlResult r = e.run(file, output, arm);
                if (failing == 1) {
                    EXPECT_NE(r, result::kOk);
                } else if (r == result::kOk) {
                    EXPECT_EQ(output.data(), expected);
                }
                EXPECT_FALSE(file.isOpen() && !(failing == 0 && call == Call::Close));
                EXPECT_FALSE(output.isOpen() && !(failing == 1 && call == Call::Close));
            }
}

// The exports that read a file without a raw object, over files that take
// each of their paths; the file's parse is the first reader, so its first
// failing Read is the call's.
TEST(DevelopStreamFaultTest, QueriesWithoutARawObjectSurviveEveryFailingCall) {
    fixtures::ExifCameraSpec camera;
    camera.thumbnail = fixtures::ExifCameraSpec::smallJpeg(160, 120);
    fixtures::Tr2Options preview;
    preview.previewWidth = 320;
    preview.previewHeight = 240;
    preview.preview = develop_test::encodeJpeg(develop_test::quadrants(320, 240), 320, 240);
    preview.jpegThumbnail = {};
    const Bytes cameraJpeg = fixtures::exifCameraJpeg(camera).bytes;
    const Bytes previewTr2 = fixtures::tr2File(preview).bytes;
    const Bytes plainJpeg = develop_test::encodeJpeg(develop_test::quadrants(64, 48), 64, 48);

    using Query = std::function<kvlResult(kvlStream * file)>;
    const Query thin = [](kvlStream *file) {
        int32_t w = 0, h = 0;
        return KVDevelopGetThinImageSize(file, &w, &h);
    };
    const Query extract = [](kvlStream *file) {
        int32_t w = 0, h = 0;
        return KVDevelopGetExtractJpegSize(file, &w, &h);
    };
    for (const auto &[name, file, query] :
         {std::tuple{"thin size", cameraJpeg, thin},
          std::tuple{"extract size from the preview", previewTr2, extract}}) {
        SCOPED_TRACE(name);
        int counts[static_cast<size_t>(Call::Count)] = {};
        {
            HostStream clean(file);
            ASSERT_EQ(query(clean.stream()), result::kOk);
            for (Call call : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell})
                counts[static_cast<size_t>(call)] = clean.calls(call);
        }
        bool firstFailed = false;
        for (Call call : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell})
            for (int nth = 1; nth <= counts[static_cast<size_t>(call)]; ++nth) {
                SCOPED_TRACE(testing::Message()
                             << "call kind " << static_cast<int>(call) << " #" << nth);
                HostStream host(file);
                host.failCall(call, nth, kInjectedError);
                const kvlResult r = query(host.stream());
                if (nth == 1 && call == Call::Read) firstFailed = r != result::kOk;
                EXPECT_FALSE(host.isOpen() && call != Call::Close);
            }
        EXPECT_TRUE(firstFailed);
    }

    auto thumbnail = [](uint32_t kind) {
        return [kind](HostStream &file, HostStream &output, const std::function<void()> &arm) {
            int32_t size[2], rectangle[4];
            arm();
            return KVDevelopGetAtCaptureThumbnail(file.stream(), kind, size, rectangle,
                                                  output.stream());
        };
    };
    auto olderDevelop = [](uint32_t kind) {
        return [kind](HostStream &file, HostStream &output, const std::function<void()> &arm) {
            arm();
            return KVDevelop(file.stream(), 0, kind, 0, 0, 0, 0, output.stream(), 0, 0x100, 0, 0,
                             0);
        };
    };
    const WritingExport exports[] = {
        {"DCF thumbnail as rows", cameraJpeg, thumbnail(4)},
        {"DCF thumbnail as BMP", cameraJpeg, thumbnail(13)},
        {"thumbnail from the preview as rows", previewTr2, thumbnail(4)},
        {"thumbnail from the preview as BMP", previewTr2, thumbnail(13)},
        {"KVDevelop on a camera JPEG", cameraJpeg, olderDevelop(13)},
        {"KVDevelop on a plain JPEG", plainJpeg, olderDevelop(13)},
        {"KVDevelop into rows", plainJpeg, olderDevelop(4)},
    };
    for (const WritingExport &e : exports) expectEveryFailureAnswered(e);
}

// KVDevelopEx over a TR2 file, by the fake engines and from the embedded
// images: every mode that writes, in rows and as BMP files (bottom-up where
// the rows are few, for the writer's seeks), one test each.
struct DevelopCase {
    const char *name;
    int32_t mode, kind;
    DevRegion region;
};

void PrintTo(const DevelopCase &c, std::ostream *os) { *os << c.name; }

class DevelopStreamFaults : public ::testing::TestWithParam<DevelopCase> {};

TEST_P(DevelopStreamFaults, EveryFailingCallIsAnswered) {
    FakeEngineScope engines;
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJE2);
    options.width = 240;
    options.height = 160;
    options.preview = develop_test::encodeJpeg(develop_test::quadrants(120, 80), 120, 80);
    options.jpegThumbnail = develop_test::encodeJpeg(develop_test::quadrants(160, 120), 160, 120);
    const DevelopCase c = GetParam();
    expectEveryFailureAnswered(
        {c.name, fixtures::rawTr2File(options),
         [c](HostStream &file, HostStream &output, const std::function<void()> &arm) {
             fakeEngines::reset();
             fakeEngines::setImageSize(240, 160);
             DevRawObject *raw = nullptr;
             const kvlResult created = KVDevelopCreateRAWObject(file.stream(), &raw);
             EXPECT_EQ(created, result::kOk);
             if (created != result::kOk) return created;
             DevRegion region = c.region;
             arm();
             const kvlResult developed = KVDevelopEx(raw, c.mode, c.kind, &region, output.stream());
             EXPECT_EQ(KVDevelopDisposeRAWObject(raw), result::kOk);
             return developed;
         }});
}

constexpr DevRegion kWhole{0, 0, 0, 0, 4096, 0, 0}, kPart{10, 29, 5, 14, 4096, 0, 0};
constexpr DevRegion kEighth{0, 0, 0, 0, 512, 0, 0}, kQuarterOfAnEighth{4, 11, 2, 6, 256, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Modes, DevelopStreamFaults,
    ::testing::Values(DevelopCase{"EngineRows", 2, 4, kPart},
                      DevelopCase{"EngineRowsAsBmp", 2, 13, kPart},
                      DevelopCase{"ResizedEngineRowsAsBmp", 2, 13, kQuarterOfAnEighth},
                      DevelopCase{"AnEighthFromTheEmbeddedJpegAsBmp", 2, 13, kEighth},
                      DevelopCase{"EmbeddedJpegData", 4, 2, kWhole},
                      DevelopCase{"EmbeddedJpegAsBmp", 4, 14, kWhole},
                      DevelopCase{"EmbeddedJpegAsDcf", 5, 2, kWhole},
                      DevelopCase{"PreviewFromTheDcfThumbnailAsRows", 7, 4, kWhole},
                      DevelopCase{"PreviewFromTheDcfThumbnailAsBmp", 7, 14, kWhole}),
    [](const ::testing::TestParamInfo<DevelopCase> &info) { return std::string(info.param.name); });

// Parameter-value files and streams whose stream fails one call after
// another: every failure ends the call with a non-zero result, leaves the
// edit set as it was and no stream open.
TEST(DevelopStreamFaultTest, ParameterFilesSurviveEveryFailingCall) {
    FakeEngineScope engines;
    RawObject jd2(rawFile(fixtures::model::kJD2));
    RawObject jf1(rawFile(fixtures::model::kJF1[1]));
    HostStream saved;
    ASSERT_EQ(KVDevelopWriteParamValueFile(jd2.get(), KVDEV_PARAM_SET, saved.stream()),
              result::kOk);
    const Bytes lookSet = fixtures::lookSetFile(
        fixtures::lookSetStyle(fixtures::model::kJF1[1], "Fault", 131, fixtures::pelkoPattern(1)));

    using Run = std::function<kvlResult(kvlStream *)>;
    const struct {
        const char *name;
        Bytes file;
        DevRawObject *raw;
        Run run;
    } cases[] = {
        {"whole set read", saved.data(), jd2.get(),
         [&](kvlStream *s) { return KVDevelopReadParamValueFile(s, KVDEV_PARAM_SET, jd2.get()); }},
        {"LookSet file read", lookSet, jf1.get(),
         [&](kvlStream *s) { return KVDevelopReadParamValueFile(s, KVDEV_LOOKSET, jf1.get()); }},
        {"whole set written",
         {},
         jd2.get(),
         [&](kvlStream *s) { return KVDevelopWriteParamValueFile(jd2.get(), KVDEV_PARAM_SET, s); }},
        {"parameter stream written",
         {},
         jf1.get(),
         [&](kvlStream *s) { return KVDevelopCopyRawObjPrmToStrm(jf1.get(), s); }},
    };
    constexpr Call kCalls[] = {Call::Open,  Call::Close, Call::Read,
                               Call::Write, Call::Seek,  Call::Tell};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int counts[static_cast<size_t>(Call::Count)] = {};
        {
            HostStream clean(c.file);
            ASSERT_EQ(c.run(clean.stream()), result::kOk);
            for (Call call : kCalls) counts[static_cast<size_t>(call)] = clean.calls(call);
        }
        for (Call call : kCalls)
            for (int nth = 1; nth <= counts[static_cast<size_t>(call)]; ++nth) {
                SCOPED_TRACE(testing::Message()
                             << "call kind " << static_cast<int>(call) << " #" << nth);
                const kv::develop::DevParamSet before = c.raw->edit;
                HostStream host(c.file);
                host.failCall(call, nth, kInjectedError);
                EXPECT_NE(c.run(host.stream()), result::kOk);
                EXPECT_EQ(0, std::memcmp(&c.raw->edit, &before, sizeof before));
                EXPECT_FALSE(host.isOpen() && call != Call::Close);
            }
    }
}

} // namespace
} // namespace develop_test
