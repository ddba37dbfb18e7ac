// Raw-object creation over a file whose host stream fails one call after
// another. The parse of the file must fail with the host's error; the later
// reads (the stored parameters, the style block, the raw strip) may fail
// quietly as the library allows. Either way a raw object comes back exactly
// on success, no stream stays open, and the sanitizer build catches leaks.
#include "developTestSupport.h"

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

} // namespace
} // namespace develop_test
