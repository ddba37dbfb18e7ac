/*
 * Checks a buffered reader that serves small reads from a window in memory and goes to the host
 * stream for the rest. The Reader fixture wraps a host stream in an internal stream and opens the
 * reader on it; the tests then read, seek and compare with known bytes. Counting host calls shows
 * whether the window was used, and kvlBufTell shows that failed reads leave the position alone.
 */
#include "io/bufReader.h"

#include "hostStream.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kv::parse;

using testing_support::Call;
using testing_support::HostStream;

namespace {

// Plain i * 7 would repeat after 256 bytes. Adding i >> 8 makes bytes 256 apart differ, 0 at
// offset 0 but 1 at offset 256, so data from the wrong block is noticed.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return v;
}

// The reader is opened on the address of is, which in turn wraps host, so the three live and end
// together. The destructor closes the reader before any member goes away.
struct Reader {
    explicit Reader(std::vector<uint8_t> data, uint32_t size = kvlBufDefaultSize)
        : host(std::move(data)) {
        kvParseWrapStream(host.stream(), &is);
        status = kvlBufOpen(&is, size, &r);
    }
    ~Reader() { kvlBufClose(&r); }
    HostStream host;
    kvParseInternalStream is{};
    kvlBufReader r{};
    Status status;
};

} // namespace

TEST(BufReader, ReadsThroughTheWindowAndSeeksInsideItWithoutHostCalls) {
    Reader rd(pattern(5000));
    ASSERT_EQ(rd.status, Code::OK);
    EXPECT_EQ(kvlBufSize(&rd.r), 5000u);
    uint8_t out[10];
    ASSERT_EQ(kvlBufRead(&rd.r, 10, out), Code::OK);
    EXPECT_EQ(out[9], pattern(5000)[9]);
    EXPECT_EQ(kvlBufTell(&rd.r), 10u);

    rd.host.resetCalls();
    // The first read filled the window beyond offset 500, so neither this seek nor the read after
    // it needs the host.
    ASSERT_EQ(kvlBufSeek(&rd.r, 500, BUF_SEEK_SET), Code::OK);
    EXPECT_EQ(rd.host.calls(Call::Seek), 0);
    ASSERT_EQ(kvlBufRead(&rd.r, 1, out), Code::OK);
    EXPECT_EQ(out[0], pattern(5000)[500]);
    EXPECT_EQ(rd.host.calls(Call::Read), 0);

    ASSERT_EQ(kvlBufSeek(&rd.r, 2000, BUF_SEEK_SET), Code::OK);
    EXPECT_EQ(rd.host.calls(Call::Seek), 1);
    EXPECT_EQ(rd.r.valid, 0u) << "the window is emptied";
    ASSERT_EQ(kvlBufRead(&rd.r, 1, out), Code::OK);
    EXPECT_EQ(out[0], pattern(5000)[2000]);
    EXPECT_EQ(kvlBufTell(&rd.r), 2001u);
}

TEST(BufReader, LargeReadsBypassTheWindow) {
    Reader rd(pattern(5000));
    std::vector<uint8_t> out(2000);
    ASSERT_EQ(kvlBufSeek(&rd.r, 100, BUF_SEEK_SET), Code::OK);
    // Reset after the seek, so only the large read is counted: one host read straight into the
    // caller's memory, with the window left empty.
    rd.host.resetCalls();
    ASSERT_EQ(kvlBufRead(&rd.r, 2000, out.data()), Code::OK);
    EXPECT_EQ(rd.host.calls(Call::Read), 1);
    EXPECT_EQ(rd.r.valid, 0u);
    EXPECT_EQ(kvlBufTell(&rd.r), 2100u);
    auto all = pattern(5000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + 100));
}

// In 32 bits, 97 + 0xFFFFFFF0 wraps to 81, which is below 100 and would pass a bound check that
// adds first.
TEST(BufReader, ReadsPastTheEndFailWithoutMoving) {
    Reader rd(pattern(100));
    uint8_t out[4];
    ASSERT_EQ(kvlBufSeek(&rd.r, 97, BUF_SEEK_SET), Code::OK);
    EXPECT_EQ(kvlBufRead(&rd.r, 4, out), Code::BUF_PAST_END);
    EXPECT_EQ(kvlBufTell(&rd.r), 97u);
    // A length taken from a file must not wrap the bound check.
    EXPECT_EQ(kvlBufRead(&rd.r, 0xFFFFFFF0u, out), Code::BUF_PAST_END);
    // Both failures left the position at 97, so the last three bytes can still be read.
    EXPECT_EQ(kvlBufRead(&rd.r, 3, out), Code::OK);

    // A target beyond the data is accepted; the next read fails.
    EXPECT_EQ(kvlBufSeek(&rd.r, 500, BUF_SEEK_SET), Code::OK);
    EXPECT_EQ(kvlBufRead(&rd.r, 1, out), Code::BUF_PAST_END);
}

TEST(BufReader, SeekOrigins) {
    Reader rd(pattern(100));
    uint8_t out[1];
    ASSERT_EQ(kvlBufSeek(&rd.r, 50, BUF_SEEK_SET), Code::OK);
    // 50 - 20 = 30; the next step would reach -170 and stops at 0.
    ASSERT_EQ(kvlBufSeek(&rd.r, -20, BUF_SEEK_CUR), Code::OK);
    EXPECT_EQ(kvlBufTell(&rd.r), 30u);
    ASSERT_EQ(kvlBufSeek(&rd.r, -200, BUF_SEEK_CUR), Code::OK);
    EXPECT_EQ(kvlBufTell(&rd.r), 0u) << "a negative target becomes 0";
    EXPECT_EQ(kvlBufSeek(&rd.r, 10, 2), Code::BUF_BAD_ORIGIN);
    EXPECT_EQ(kvlBufTell(&rd.r), 0u);
    ASSERT_EQ(kvlBufRead(&rd.r, 1, out), Code::OK);
}

TEST(BufReader, ShortDeliveriesFailInsteadOfServingStaleBytes) {
    // A host that delivers less than it holds (against the contract).
    Reader refill(pattern(3000));
    // The host still reports 3000 bytes, so the bound check passes and only the delivered count
    // reveals the shortfall. The first case goes through the window, the second around it.
    refill.host.setReadPiece(100);
    uint8_t out[200];
    EXPECT_EQ(kvlBufRead(&refill.r, 200, out), Code::BUF_PAST_END);
    EXPECT_EQ(kvlBufTell(&refill.r), 0u);

    Reader bypass(pattern(3000));
    bypass.host.setReadPiece(100);
    std::vector<uint8_t> big(2000);
    EXPECT_EQ(kvlBufRead(&bypass.r, 2000, big.data()), Code::BUF_PAST_END);
    EXPECT_EQ(kvlBufTell(&bypass.r), 0u);
}

TEST(BufReader, HostErrorsPassThroughAsStreamError) {
    Reader rd(pattern(3000));
    rd.host.failCall(Call::Read, 1, FILE_READ_ERROR);
    uint8_t out[4];
    EXPECT_EQ(kvlBufRead(&rd.r, 4, out), Code::STREAM_ERROR);
    // The reader answers with one general code; the host's own code is kept in the internal
    // stream.
    EXPECT_EQ(rd.is.keptError, FILE_READ_ERROR);

    HostStream failingSize(pattern(10));
    // Opening asks the host for the size, so a failing tell fails the open. No buffer is left
    // behind, and r needs no close.
    failingSize.failCall(Call::Tell, 1, FILE_TELL_ERROR);
    kvParseInternalStream is;
    kvParseWrapStream(failingSize.stream(), &is);
    kvlBufReader r;
    EXPECT_EQ(kvlBufOpen(&is, 1024, &r), Code::STREAM_ERROR);
    EXPECT_EQ(r.buffer, nullptr);
}

TEST(BufReader, CloseReportsTheRelease) {
    Reader rd(pattern(10));
    // The fixture's destructor closes once more, so closing again has to stay harmless.
    EXPECT_EQ(kvlBufClose(&rd.r), 0);
    EXPECT_EQ(rd.r.buffer, nullptr);
    EXPECT_EQ(kvlBufClose(&rd.r), 0) << "closing twice is harmless";
}
