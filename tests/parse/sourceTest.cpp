/*
 * Checks Source, which turns host stream callbacks into Status values, and Window, a buffered
 * reader on top of it, against a HostStream built from known bytes. The double can fail the n-th
 * call of a kind, transfer in small pieces or lack a callback, and it counts calls. Failures are
 * armed by call number, so adding or removing a seek or read changes which step fails. Tests that
 * count host calls reset the counters after the setup they want to ignore.
 */
#include "io/source.h"

#include "hostStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::parse;

using testing_support::Call;
using testing_support::HostStream;

namespace {

// Multiplying by 7 alone would repeat after 256 bytes, because 7 * 256 is 0 modulo 256. Adding i
// >> 8 shifts each block by one, so bytes 0 and 256 are 0 and 1, and a read that is off by 256
// shows up.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// The source

TEST(Source, HostErrorsAreCarriedAndTheFirstIsKept) {
    HostStream host({1, 2, 3});
    host.failCall(Call::Read, 1, FILE_READ_ERROR);
    // Armed for the second seek because readAt(0, ...) below makes the first one and has to
    // succeed.
    host.failCall(Call::Seek, 2, FILE_SEEK_ERROR);
    Source source(host.stream());
    EXPECT_EQ(source.hostError(), 0);
    uint8_t buffer[3];
    const Status failed = source.read(buffer, 3);
    EXPECT_EQ(failed, Code::STREAM_ERROR);
    EXPECT_EQ(failed.hostError(), FILE_READ_ERROR);
    EXPECT_EQ(toResult(failed), kvlResult(FILE_READ_ERROR)) << "the host's number reaches it";
    // toResult passes the host's number on, while toLibraryResult replaces it with the library's
    // own.
    EXPECT_EQ(toLibraryResult(failed), 0x04000002u);

    // A later success does not clear the kept error, and a later failure
    // does not replace it.
    EXPECT_TRUE(source.readAt(0, buffer, 3).ok());
    EXPECT_EQ(source.seek(1).hostError(), FILE_SEEK_ERROR);
    EXPECT_EQ(source.hostError(), FILE_READ_ERROR);
    // checked turns a success into the kept host error but lets a real failure through;
    // hostFailureOr prefers the kept error to the code it is given.
    EXPECT_EQ(source.checked(Code::OK).hostError(), FILE_READ_ERROR);
    EXPECT_EQ(source.checked(Code::CORRUPT), Code::CORRUPT);
    EXPECT_EQ(source.hostFailureOr(Code::CORRUPT).hostError(), FILE_READ_ERROR);
}

TEST(Source, OpensWithPublicModesAndSkipsMissingSlots) {
    HostStream host(std::vector<uint8_t>(100, 0));
    Source source(host.stream());
    for (uint16_t mode : {KVL_OPEN_READ, KVL_OPEN_READWRITE, KVL_OPEN_CREATE}) {
        EXPECT_TRUE(source.open(mode).ok());
        EXPECT_EQ(host.lastOpenMode(), mode);
    }
    HostStream bare;
    // An absent open or close callback counts as success, not as an error.
    bare.drop(Call::Open);
    bare.drop(Call::Close);
    Source without(bare.stream());
    EXPECT_TRUE(without.open(KVL_OPEN_READ).ok());
    EXPECT_TRUE(without.close().ok());
}

TEST(Source, SizeRestoresThePosition) {
    HostStream host(std::vector<uint8_t>(100, 0));
    Source source(host.stream());
    ASSERT_TRUE(source.seek(40).ok());
    uint32_t size = 0;
    ASSERT_TRUE(source.size(&size).ok());
    EXPECT_EQ(size, 100u);
    // Asks the host itself, since measuring moves its position and must put it back at 40.
    EXPECT_EQ(host.position(), 40u);

    HostStream failing(std::vector<uint8_t>(100, 0));
    failing.failCall(Call::Seek, 1, FILE_SEEK_ERROR);
    Source failed(failing.stream());
    EXPECT_EQ(failed.size(&size).hostError(), FILE_SEEK_ERROR);
    // size still held 100 from the first half, so 0 shows that a failure resets the output.
    EXPECT_EQ(size, 0u);
}

TEST(Source, TransfersAreExactAndReadOnOverPieces) {
    HostStream host(pattern(300));
    // At 7 bytes a call, 300 bytes take 43 reads, the last of 6.
    host.setReadPiece(7); // a host that delivers in pieces
    Source source(host.stream());
    std::vector<uint8_t> out(300);
    ASSERT_TRUE(source.readAt(0, out.data(), 300).ok());
    EXPECT_EQ(out, pattern(300));

    // The data ends before n: no stale bytes, the shortfall the caller names.
    HostStream shortHost({1, 2});
    Source shortSource(shortHost.stream());
    uint8_t buffer[4];
    EXPECT_EQ(shortSource.read(buffer, 4), Code::BUF_PAST_END);
    // The short read used up both bytes, so rewind to meet the same shortfall again.
    EXPECT_TRUE(shortSource.seek(0).ok());
    EXPECT_EQ(shortSource.read(buffer, 4, Code::STREAM_READ_ERROR), Code::STREAM_READ_ERROR);
    EXPECT_EQ(toResult(Code::STREAM_READ_ERROR), 0x040000A7u);

    HostStream full({0, 0});
    full.setWritePiece(1);
    Source writer(full.stream());
    EXPECT_TRUE(writer.writeAt(0, buffer, 2).ok()) << "written in pieces";
}

TEST(Source, PositionsBeyondTheSignedSeekAreRefusedWithoutACall) {
    HostStream host(pattern(10));
    Source source(host.stream());
    host.resetCalls();
    uint8_t out[1];
    EXPECT_EQ(source.readAt(0x80000000u, out, 1), Code::BUF_PAST_END);
    // Cut to 32 bits this target would become 0 and quietly land on the start of the data.
    EXPECT_EQ(source.seek(uint64_t{1} << 32), Code::BUF_PAST_END);
    EXPECT_EQ(host.calls(Call::Seek), 0);
}

// ---------------------------------------------------------------------------
// The window

TEST(Window, ReadsThroughTheWindowAndSeeksInsideItWithoutHostCalls) {
    HostStream host(pattern(5000));
    Source source(host.stream());
    Window window(source);
    ASSERT_TRUE(window.openStatus().ok());
    EXPECT_EQ(window.size(), 5000u);
    uint8_t out[10];
    ASSERT_TRUE(window.read(out, 10).ok());
    EXPECT_EQ(out[9], pattern(5000)[9]);
    EXPECT_EQ(window.tell(), 10u);

    // The 10-byte read above already filled the window beyond offset 500, so the next steps need
    // no host call.
    host.resetCalls();
    ASSERT_TRUE(window.seekTo(500).ok());
    ASSERT_TRUE(window.read(out, 1).ok());
    EXPECT_EQ(out[0], pattern(5000)[500]);
    EXPECT_EQ(host.calls(Call::Seek), 0);
    EXPECT_EQ(host.calls(Call::Read), 0);

    ASSERT_TRUE(window.seekTo(2000).ok());
    EXPECT_EQ(host.calls(Call::Seek), 1) << "outside the window the host is moved";
    ASSERT_TRUE(window.read(out, 1).ok());
    EXPECT_EQ(out[0], pattern(5000)[2000]);
    EXPECT_EQ(window.tell(), 2001u);
}

TEST(Window, LargeReadsBypassTheWindow) {
    HostStream host(pattern(5000));
    Source source(host.stream());
    Window window(source);
    std::vector<uint8_t> out(2000);
    ASSERT_TRUE(window.seekTo(100).ok());
    host.resetCalls();
    ASSERT_TRUE(window.read(out.data(), 2000).ok());
    // One read for all 2000 bytes shows they were not fetched window by window.
    EXPECT_EQ(host.calls(Call::Read), 1);
    EXPECT_EQ(window.tell(), 2100u);
    const auto all = pattern(5000);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + 100));
}

TEST(Window, ReadsPastTheEndFailWithoutMoving) {
    HostStream host(pattern(100));
    Source source(host.stream());
    Window window(source);
    uint8_t out[4];
    ASSERT_TRUE(window.seekTo(97).ok());
    // 97 + 4 is 101, one past the 100 bytes; the position stays so that a shorter read can follow.
    EXPECT_EQ(window.read(out, 4), Code::BUF_PAST_END);
    EXPECT_EQ(window.tell(), 97u);
    // A length taken from a file must not wrap the bound check.
    EXPECT_EQ(window.read(out, 0xFFFFFFF0u), Code::BUF_PAST_END);
    EXPECT_TRUE(window.read(out, 3).ok());

    // A target beyond the data is accepted; the next read fails.
    EXPECT_TRUE(window.seekTo(500).ok());
    EXPECT_EQ(window.read(out, 1), Code::BUF_PAST_END);
    EXPECT_EQ(window.readAt(uint64_t{1} << 32, out, 1), Code::BUF_PAST_END);
}

TEST(Window, HostFailuresPassThrough) {
    HostStream host(pattern(3000));
    Source source(host.stream());
    Window window(source);
    host.failCall(Call::Read, 1, FILE_READ_ERROR);
    uint8_t out[4];
    EXPECT_EQ(window.read(out, 4).hostError(), FILE_READ_ERROR);
    EXPECT_EQ(source.hostError(), FILE_READ_ERROR);

    // A window whose size cannot be measured reads nothing.
    HostStream failingSize(pattern(10));
    // The window measures its size during construction, so the failure must be armed before that;
    // openStatus then reports it.
    failingSize.failCall(Call::Tell, 1, FILE_TELL_ERROR);
    Source sized(failingSize.stream());
    Window unopened(sized);
    EXPECT_EQ(unopened.openStatus().hostError(), FILE_TELL_ERROR);
    EXPECT_FALSE(unopened.read(out, 1).ok());
}
