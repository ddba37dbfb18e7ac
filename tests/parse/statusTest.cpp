#include "io/status.h"

#include <gtest/gtest.h>

using namespace kv::parse;

namespace {

constexpr uint32_t number(Code c) { return static_cast<uint32_t>(c); }

} // namespace

TEST(ParseStatus, MapsInternalStatusesToPublicResults) {
    struct Case {
        uint32_t status;
        kvlResult result;
    };
    const Case cases[] = {
        {0, 0},
        {0x10000, 0}, // only the low 16 bits count
        {number(Code::NOT_FOUND), 0x04000002},
        {0x6811, 0x04000002}, // bit 0x0800
        {0x0800, 0x04000002},
        {number(Code::NO_MEMORY), 0x04000003},
        {number(Code::BAD_REQUEST), 0x04000060},
        {number(Code::LENGTH_MISMATCH), 0x04000065},
        {number(Code::NOT_THIS_FORMAT), 0x0400002C},
        {number(Code::CORRUPT), 0x0400002D},
        {number(Code::STREAM_ERROR), 0x04000002},
        {number(Code::IFD0_NOT_AT_8), 0x04000002},
        {number(Code::OUT_OF_RANGE), 0x04000002},
        // The window's lack of memory is answered as such, not as an
        // internal error: a develop that passes the parser's answer on
        // answers no memory where it ran out of it.
        {number(Code::BUF_NO_MEMORY), 0x04000003},
        {0x20, 0x04000002}, // a window seek with an unknown origin
        {number(Code::BUF_PAST_END), 0x04000002},
        // The outcomes the library answers with a number of their own.
        {number(Code::INTERNAL_ERROR), 0x04000002},
        {number(Code::MEM_FREE_FAILED), 0x04000004},
        {number(Code::NOT_SUPPORTED), 0x04000007},
        {number(Code::PROPERTIES_UNAVAILABLE), 0x04000050},
        {number(Code::PROPERTIES_MISMATCH), 0x04000051},
        {number(Code::STREAM_READ_ERROR), 0x040000A7},
        {number(Code::STREAM_WRITE_ERROR), 0x040000A8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvParseMapStatus(c.status), c.result) << std::hex << c.status;
}

TEST(ParseStatus, AHostFailureKeepsTheHostsNumberUntilTheExportDecides) {
    const Status failed = Status::host(FILE_READ_ERROR);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed, Code::STREAM_ERROR);
    EXPECT_EQ(toResult(failed), kvlResult(FILE_READ_ERROR));
    EXPECT_EQ(toLibraryResult(failed), 0x04000002u);
    EXPECT_EQ(toResult(failed.withoutHostError()), 0x04000002u);

    // An error slot of the kit's stream calls: the host's number, or the
    // library's short transfers.
    EXPECT_TRUE(Status::fromSlot(0).ok());
    EXPECT_EQ(Status::fromSlot(FILE_WRITE_ERROR).hostError(), FILE_WRITE_ERROR);
    EXPECT_EQ(Status::fromSlot(0x040000A8), Code::STREAM_WRITE_ERROR);
    EXPECT_EQ(Status::fromSlot(0x040000A8).hostError(), 0);

    // A few answers keep the bare internal number.
    EXPECT_EQ(toResult(Status::unmapped(Code::NOT_THIS_FORMAT)), 0x6044u);
    EXPECT_EQ(toResult(Code::NOT_THIS_FORMAT), 0x0400002Cu);
}
