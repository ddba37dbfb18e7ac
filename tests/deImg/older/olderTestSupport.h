// What the older engines' tests share: TRW files from the fixture writers
// behind host streams, and each stream fault in turn.
#ifndef KV_TESTS_OLDER_TEST_SUPPORT_H
#define KV_TESTS_OLDER_TEST_SUPPORT_H

#include "hostStream.h"
#include "statusNumbers.h"
#include "trwSensorFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace older_tests {

using fixtures::Bytes;
using testing_support::Call;
using testing_support::HostStream;

constexpr int32_t kInjectedError = 0x7E57;

// Runs `run` over a fresh host stream of the file once for every call of
// each kind, failing that call; every run must answer an error and leave the
// stream closed (a failed Close leaves it open, and answers an error only
// where closeCounts says so). A clean run must succeed first.
inline void forEachSourceFault(const Bytes &file, const std::function<int32_t(HostStream &)> &run,
                               bool closeCounts = true) {
    {
        HostStream clean(file);
        ASSERT_EQ(run(clean), 0);
    }
    for (Call call : {Call::Open, Call::Read, Call::Seek, Call::Tell, Call::Close}) {
        for (int k = 1;; ++k) {
            HostStream host(file);
            host.failCall(call, k, kInjectedError);
            const int32_t result = run(host);
            if (host.calls(call) < k) break;
            SCOPED_TRACE(testing::Message() << "call kind " << int(call) << " number " << k);
            if (call != Call::Close) {
                EXPECT_FALSE(host.isOpen());
            }
            if (call != Call::Close || closeCounts) {
                EXPECT_NE(result, 0);
            }
        }
    }
}

} // namespace older_tests

#endif
