/*
 * Checks the adapter that puts a host's stream callbacks behind the parser's own stream interface.
 * Each test wraps a scripted in-memory host with kvParseWrapStream, calls the kvParseInternal
 * functions, then compares the status with what the host saw. Host failures travel on two paths: a
 * general status for the parser, and the host's own code kept in keptError.
 */
#include "io/internalStream.h"

#include "hostStream.h"

#include <gtest/gtest.h>

using namespace kv::parse;

using testing_support::Call;
using testing_support::HostStream;

TEST(InternalStream, HostErrorIsKeptAndBecomesStreamError) {
    HostStream host({1, 2, 3});
    host.failCall(Call::Read, 1, FILE_READ_ERROR);
    kvParseInternalStream is;
    kvParseWrapStream(host.stream(), &is);
    // The wrapper is its own context, so a copied struct would still point at the first one.
    EXPECT_EQ(is.context, &is);
    EXPECT_EQ(is.keptError, 0);
    uint8_t buffer[3];
    Status status = 0;
    kvParseInternalRead(&is, buffer, 3, &status);
    EXPECT_EQ(status, Code::STREAM_ERROR);
    EXPECT_EQ(is.keptError, FILE_READ_ERROR);
    // The next successful call clears the status but keeps the error for the export.
    kvParseInternalRead(&is, buffer, 3, &status);
    EXPECT_EQ(status, Code::OK);
    EXPECT_EQ(is.keptError, FILE_READ_ERROR);
}

TEST(InternalStream, TranslatesModesAndOrigins) {
    HostStream host(std::vector<uint8_t>(100, 0));
    kvParseInternalStream is;
    kvParseWrapStream(host.stream(), &is);
    struct {
        uint16_t internal, host;
    } modes[] = {{PARSE_OPEN_READ, KVL_OPEN_READ},
                 {PARSE_OPEN_READWRITE, KVL_OPEN_READWRITE},
                 {PARSE_OPEN_CREATE, KVL_OPEN_CREATE}};
    for (auto m : modes) {
        EXPECT_EQ(kvParseInternalOpen(&is, m.internal), Code::OK);
        EXPECT_EQ(host.lastOpenMode(), m.host);
    }
    // The loop's last open was in create mode, so the content is set again to give the seeks a
    // known size: from the end, 100 - 10 = 90.
    host.data().assign(100, 0);
    Status status;
    kvParseInternalSeek(&is, PARSE_SEEK_SET, 40, &status);
    EXPECT_EQ(host.position(), 40u);
    kvParseInternalSeek(&is, PARSE_SEEK_CUR, 5, &status);
    EXPECT_EQ(host.position(), 45u);
    kvParseInternalSeek(&is, PARSE_SEEK_END, -10, &status);
    EXPECT_EQ(host.position(), 90u);
    EXPECT_EQ(kvParseInternalTell(&is, &status), 90u);
    EXPECT_EQ(kvParseInternalSize(&is, &status), 100u);
    // Asking for the size must leave the position where it was, at 90 and not at the end.
    EXPECT_EQ(host.position(), 90u);
}

TEST(InternalStream, ExactTransfersRefuseShortCounts) {
    HostStream host({1, 2});
    kvParseInternalStream is;
    kvParseWrapStream(host.stream(), &is);
    uint8_t buffer[4];
    Status status;
    kvParseInternalRead(&is, buffer, 4, &status);
    EXPECT_EQ(status, Code::BUF_PAST_END) << "no stale bytes";

    host.setWritePiece(1);
    kvParseInternalWrite(&is, buffer, 2, &status);
    EXPECT_EQ(status, Code::STREAM_ERROR) << "a short write is not success";
    // The host took fewer bytes without reporting an error, so there is no host code to keep.
    EXPECT_EQ(is.keptError, 0);
}

TEST(InternalStream, MissingOptionalHostCallbacksAreSkipped) {
    HostStream host;
    host.drop(Call::Open);
    host.drop(Call::Close);
    host.drop(Call::Progress);
    kvParseInternalStream is;
    kvParseWrapStream(host.stream(), &is);
    EXPECT_EQ(kvParseInternalOpen(&is, PARSE_OPEN_READ), Code::OK);
    EXPECT_EQ(kvParseInternalClose(&is), Code::OK);
    // Starts non-zero so that the check proves the call sets the status even with no host callback
    // behind it.
    Status status = 1;
    is.Progress(&is, 50, &status);
    EXPECT_EQ(status, Code::OK);
}
