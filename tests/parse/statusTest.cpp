#include "io/status.h"

#include <gtest/gtest.h>

using namespace kv::parse;

TEST(ParseStatus, MapsInternalStatusesToPublicResults) {
    struct Case {
        uint32_t status;
        kvlResult result;
    };
    const Case cases[] = {
        {0, 0},
        {0x10000, 0}, // only the low 16 bits count
        {Code::NOT_FOUND, 0x04000002},
        {0x6811, 0x04000002}, // bit 0x0800
        {0x0800, 0x04000002},
        {Code::NO_MEMORY, 0x04000003},
        {Code::BAD_REQUEST, 0x04000060},
        {Code::LENGTH_MISMATCH, 0x04000065},
        {Code::NOT_THIS_FORMAT, 0x0400002C},
        {Code::CORRUPT, 0x0400002D},
        {Code::STREAM_ERROR, 0x04000002},
        {Code::IFD0_NOT_AT_8, 0x04000002},
        {Code::OUT_OF_RANGE, 0x04000002},
        {Code::BUF_NO_MEMORY, 0x04000002},
        {Code::BUF_BAD_ORIGIN, 0x04000002},
        {Code::BUF_PAST_END, 0x04000002},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvParseMapStatus(c.status), c.result) << std::hex << c.status;
}
