/*
 * Checks memory streams of fixed capacity, where seeks are clamped and writes cut instead of the
 * block growing. The cases call the stream's callbacks directly, then compare the position, the
 * transferred count and the bytes in memory. Each test disposes of its stream itself, and the
 * borrowed block is freed separately after that.
 */
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns the position reached, and expects err 0 even when the target had to be clamped.
uint32_t seek(kvlStream *s, uint16_t origin, int32_t offset) {
    int32_t err = -1;
    s->Seek(s->context, origin, offset, &err);
    EXPECT_EQ(err, 0);
    return s->Tell(s->context, &err);
}

} // namespace

TEST(FixedMemStream, SeeksClampToTheCapacity) {
    kvlStream *s = kvlCreateMemStream(10, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(seek(s, KVL_SEEK_SET, 20), 10u);
    // 10 - 50 is raised to 0; the next seek counts from the capacity, 10 - 4 = 6.
    EXPECT_EQ(seek(s, KVL_SEEK_CUR, -50), 0u);
    EXPECT_EQ(seek(s, KVL_SEEK_END, -4), 6u);
    EXPECT_EQ(seek(s, 7, 3), 3u) << "an unknown origin counts from the beginning";
    seek(s, KVL_SEEK_SET, 6);
    uint8_t buffer[8];
    uint32_t n = 8;
    int32_t err = -1;
    s->Read(s->context, buffer, &n, &err);
    // From position 6 of 10 only 4 of the 8 bytes asked for remain, and the short count is not an
    // error.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(err, 0);
    kvlDisposeMemStream(s, 1);
}

TEST(FixedMemStream, WritesAreCutAtTheCapacityAndOpenRewinds) {
    kvlStream *s = kvlCreateMemStream(4, 0, nullptr);
    uint32_t n = 6;
    int32_t err = -1;
    s->Write(s->context, "abcdef", &n, &err);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(err, 0) << "a short write is not an error of the stream";
    EXPECT_EQ(std::memcmp(kvlMemStreamData(s), "abcd", 4), 0);
    s->Open(s->context, KVL_OPEN_CREATE, &err);
    EXPECT_EQ(s->Tell(s->context, &err), 0u);
    EXPECT_EQ(std::memcmp(kvlMemStreamData(s), "abcd", 4), 0)
        << "open neither clears nor truncates";
    kvlDisposeMemStream(s, 1);
}

TEST(FixedMemStream, BorrowedDataStaysTheCallers) {
    void *data = kvlAlloc(16);
    kvlStream *s = kvlCreateBorrowedMemStream(16, data, KVL_PROGRESS_END, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kvlMemStreamData(s), data);
    EXPECT_EQ(s->version, 2);
    EXPECT_EQ(s->progressMode, KVL_PROGRESS_END);
    kvlDisposeMemStream(s, 1);
    // The block has to be checked before kvlFree, while it should still be a live allocation.
    EXPECT_EQ(kvlCheckBlock(data), 0) << "not freed by the stream";
    EXPECT_EQ(kvlFree(data), 0);
}

TEST(FixedMemStream, SizeQueriesBelongToGrowableStreamsOnly) {
    kvlStream *s = kvlCreateMemStream(8, 0, nullptr);
    // A fixed stream answers 0 here despite its capacity of 8, so 0 does not mean that it has no
    // room.
    EXPECT_EQ(kvlMemStreamSize(s), 0u);
    EXPECT_EQ(kvlMemStreamSetSize(s, 4), INVALID_PARAMETER);
    kvlDisposeMemStream(s, 1);
}
