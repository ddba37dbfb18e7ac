/*
 * Exercises the helpers that call a host's stream callbacks: whole reads and writes, the
 * single-call wrappers, the size query and the stream copy. A scripted host stream delivers or
 * stores in small pieces, fails a chosen call or lacks a callback, and the tests compare the error
 * slot, the data and the position afterwards. Errors from a callback mostly pass through
 * unchanged, while those the helpers detect themselves get their own codes. Slots are often preset
 * to a stale value to show that success clears them.
 */
#include "hostStream.h"
#include "support/kvlStreamCalls.h"

#include <gtest/gtest.h>

#include <numeric>

using testing_support::Call;
using testing_support::HostStream;

namespace {
// Combined by OR with the error that reading raises itself, which keeps it apart from codes
// returned by a callback.
constexpr int32_t kParseBase = 0x04000000;

// Values wrap at 256, so element 256 is 0 again; longer sequences repeat.
std::vector<uint8_t> sequence(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}
} // namespace

TEST(StreamCalls, ReadAllOfNothingMakesNoCallAndClearsTheSlot) {
    HostStream host(sequence(10));
    int32_t err = 77;
    kvlStreamReadAll(host.stream(), nullptr, 0, kParseBase, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(host.calls(Call::Read), 0);
}

TEST(StreamCalls, ReadAllGathersShortDeliveries) {
    HostStream host(sequence(100));
    host.setReadPiece(7);
    std::vector<uint8_t> out(100);
    int32_t err = -1;
    kvlStreamReadAll(host.stream(), out.data(), 100, kParseBase, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(out, sequence(100));
    // 100 = 14 x 7 + 2, so the fifteenth call fetches the last 2 bytes.
    EXPECT_EQ(host.calls(Call::Read), 15);
}

TEST(StreamCalls, ReadAllEndOfDataAndCallbackErrors) {
    HostStream shortHost(sequence(5));
    std::vector<uint8_t> out(10);
    int32_t err = 0;
    kvlStreamReadAll(shortHost.stream(), out.data(), 10, kParseBase, &err);
    // The 5 bytes available arrive first; the next delivery of 0 bytes ends the loop, which would
    // otherwise never reach 10.
    EXPECT_EQ(err, kParseBase | STREAM_READ_ERROR) << "0 bytes before n is reached";

    HostStream failing(sequence(50));
    failing.failCall(Call::Read, 1, FILE_READ_ERROR);
    kvlStreamReadAll(failing.stream(), out.data(), 10, kParseBase, &err);
    EXPECT_EQ(err, FILE_READ_ERROR) << "a callback's error passes unchanged";
}

TEST(StreamCalls, WriteAllGathersShortStoresAndReportsRefusal) {
    HostStream host;
    host.setWritePiece(3);
    auto data = sequence(20);
    int32_t err = -1;
    kvlStreamWriteAll(host.stream(), data.data(), 20, kParseBase, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(host.data(), data);

    HostStream refusing;
    // Twenty bytes in pieces of 4 need five writes, so the refusal falls in the middle of the
    // loop.
    refusing.failCall(Call::Write, 2, FILE_WRITE_ERROR);
    refusing.setWritePiece(4);
    kvlStreamWriteAll(refusing.stream(), data.data(), 20, kParseBase, &err);
    EXPECT_EQ(err, FILE_WRITE_ERROR);
}

TEST(StreamCalls, WrappersClearTheSlotAndSkipMissingOptionalCallbacks) {
    HostStream host(sequence(4));
    host.drop(Call::Open);
    host.drop(Call::Close);
    host.drop(Call::Progress);
    int32_t err = 5;
    kvlStreamOpen(host.stream(), KVL_OPEN_READ, &err);
    EXPECT_EQ(err, 0);
    // The slot is made stale again before each call, since the previous wrapper has just cleared
    // it.
    err = 5;
    kvlStreamClose(host.stream(), &err);
    EXPECT_EQ(err, 0);
    err = 5;
    kvlStreamProgress(host.stream(), 50, &err);
    EXPECT_EQ(err, 0);
    err = 5;
    kvlStreamSeek(host.stream(), KVL_SEEK_SET, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(host.position(), 3u);
}

TEST(StreamCalls, SizeRestoresThePositionAndReportsFailures) {
    HostStream host(sequence(300));
    int32_t err = 0;
    // Position 17 is neither the start nor the end, so a size query that forgot to seek back would
    // be noticed.
    kvlStreamSeek(host.stream(), KVL_SEEK_SET, 17, &err);
    EXPECT_EQ(kvlStreamSize(host.stream(), &err), 300u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(host.position(), 17u);

    host.failCall(Call::Seek, 1, STREAM_SEEK_ERROR);
    // A failed query returns 0, the same as an empty stream would, so callers have to look at err.
    EXPECT_EQ(kvlStreamSize(host.stream(), &err), 0u);
    EXPECT_EQ(err, STREAM_SEEK_ERROR);
}

TEST(StreamCopy, CopiesTheWholeSourceInPieces) {
    HostStream source(sequence(1000));
    HostStream target(std::vector<uint8_t>(5000, 0xEE)); // longer old content is truncated
    // 1000 bytes in pieces of 64 make 15 full pieces and a last one of 40.
    EXPECT_EQ(kvlCopyStream(target.stream(), source.stream(), 64), 0);
    EXPECT_EQ(target.data(), sequence(1000));
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(target.isOpen());
}

TEST(StreamCopy, ShortWriteIsAFailureNotSuccess) {
    HostStream source(sequence(1000));
    HostStream target;
    target.setWritePiece(10); // stores fewer bytes than offered
    // The copy offers 64 bytes and 10 are stored. Unlike kvlStreamWriteAll, it does not offer the
    // rest again but fails.
    EXPECT_EQ(kvlCopyStream(target.stream(), source.stream(), 64), STREAM_WRITE_ERROR);
}

TEST(StreamCopy, ChecksStreamsAndOpenErrors) {
    HostStream source(sequence(10)), target;
    EXPECT_EQ(kvlCopyStream(target.stream(), nullptr, 64), INVALID_POINTER);
    EXPECT_EQ(kvlCopyStream(nullptr, source.stream(), 64), INVALID_POINTER);
    HostStream noWrite;
    // A required callback that is missing is reported like a null stream.
    noWrite.drop(Call::Write);
    EXPECT_EQ(kvlCopyStream(noWrite.stream(), source.stream(), 64), INVALID_POINTER);

    source.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    // A failure to open is replaced by STREAM_OPEN_ERROR whichever side it comes from, whereas the
    // read error below keeps its own code.
    EXPECT_EQ(kvlCopyStream(target.stream(), source.stream(), 64), STREAM_OPEN_ERROR);
    target.failCall(Call::Open, 1, FILE_OPEN_ERROR);
    EXPECT_EQ(kvlCopyStream(target.stream(), source.stream(), 64), STREAM_OPEN_ERROR);

    HostStream readFails(sequence(100));
    // 100 bytes in pieces of 16 need several reads, so the copy fails after it has begun.
    readFails.failCall(Call::Read, 2, FILE_READ_ERROR);
    HostStream out;
    EXPECT_EQ(kvlCopyStream(out.stream(), readFails.stream(), 16), FILE_READ_ERROR);
}
