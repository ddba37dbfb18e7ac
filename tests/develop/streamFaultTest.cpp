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

#include <functional>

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

// The exports that read a file without a raw object, over files that take
// each of their paths: a failing call of the file's stream ends the call
// with a non-zero result, or (where the library tries one source of the
// image after another) with the output of the clean run; no stream stays
// open either way.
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

    using Run = std::function<kvlResult(kvlStream * file, kvlStream * output)>;
    const Run thin = [](kvlStream *file, kvlStream *) {
        int32_t w = 0, h = 0;
        return KVDevelopGetThinImageSize(file, &w, &h);
    };
    const Run extract = [](kvlStream *file, kvlStream *) {
        int32_t w = 0, h = 0;
        return KVDevelopGetExtractJpegSize(file, &w, &h);
    };
    const Run thumbnail = [](kvlStream *file, kvlStream *output) {
        int32_t size[2], rectangle[4];
        return KVDevelopGetAtCaptureThumbnail(file, 4, size, rectangle, output);
    };
    const Run bmp = [](kvlStream *file, kvlStream *output) {
        return KVDevelop(file, 0, 13, 0, 0, 0, 0, output, 0, 0x100, 0, 0, 0);
    };
    const struct {
        const char *name;
        const Bytes &file;
        const Run &run;
    } cases[] = {
        {"thin size", cameraJpeg, thin},
        {"extract size from the preview", previewTr2, extract},
        {"DCF thumbnail", cameraJpeg, thumbnail},
        {"thumbnail from the preview", previewTr2, thumbnail},
        {"KVDevelop on a camera JPEG", cameraJpeg, bmp},
        {"KVDevelop on a plain JPEG", plainJpeg, bmp},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int counts[static_cast<size_t>(Call::Count)] = {};
        Bytes expected;
        {
            HostStream clean(c.file), output;
            ASSERT_EQ(c.run(clean.stream(), output.stream()), result::kOk);
            for (Call call : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell})
                counts[static_cast<size_t>(call)] = clean.calls(call);
            expected = output.data();
        }
        bool firstFailed = false;
        for (Call call : {Call::Open, Call::Close, Call::Read, Call::Seek, Call::Tell}) {
            for (int nth = 1; nth <= counts[static_cast<size_t>(call)]; ++nth) {
                SCOPED_TRACE(testing::Message()
                             << "call kind " << static_cast<int>(call) << " #" << nth);
                HostStream host(c.file), output;
                host.failCall(call, nth, kInjectedError);
                const kvlResult r = c.run(host.stream(), output.stream());
                if (r == result::kOk) {
                    EXPECT_EQ(output.data(), expected);
                }
                if (nth == 1 && call == Call::Read) firstFailed = r != result::kOk;
                EXPECT_FALSE(host.isOpen() && call != Call::Close);
                EXPECT_FALSE(output.isOpen());
            }
        }
        // The parse is the first reader of the file: its failure is the call's.
        EXPECT_TRUE(firstFailed);
    }
}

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
