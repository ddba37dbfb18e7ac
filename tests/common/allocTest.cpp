#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(BlockAllocator, AllocatesZeroFilledBlocksOfTheRequestedSize) {
    auto *p = static_cast<unsigned char *>(kvlAlloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kvlBlockSize(p), 100u);
    EXPECT_EQ(kvlCheckBlock(p), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "user area keeps malloc's alignment";
    EXPECT_EQ(kvlFree(p), 0);

    void *u = kvlAllocUninit(7);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(kvlBlockSize(u), 7u);
    EXPECT_EQ(kvlFree(u), 0);
}

TEST(BlockAllocator, EmptyBlockIsValid) {
    void *p = kvlAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kvlBlockSize(p), 0u);
    EXPECT_EQ(kvlCheckBlock(p), 0);
    EXPECT_EQ(kvlFree(p), 0);
}

TEST(BlockAllocator, RefusesPointersThatAreNotBlocks) {
    EXPECT_EQ(kvlFree(nullptr), 0);
    EXPECT_EQ(kvlBlockSize(nullptr), 0u);
    EXPECT_EQ(kvlCheckBlock(nullptr), 64);

    // Memory without a header, well inside a larger buffer so the look in
    // front of the pointer stays inside it.
    std::vector<unsigned char> foreign(256, 0xAB);
    EXPECT_EQ(kvlFree(foreign.data() + 128), 64);
    EXPECT_EQ(kvlBlockSize(foreign.data() + 128), 0u);

    // An address inside a block.
    auto *p = static_cast<unsigned char *>(kvlAlloc(64));
    EXPECT_EQ(kvlFree(p + 32), 64);
    EXPECT_EQ(kvlCheckBlock(p + 32), 64);
    EXPECT_EQ(kvlFree(p), 0);
}

TEST(BlockAllocator, HeaderWithRightSelfButNoMagicIsNotABlock) {
    // A stray copy of the self pointer alone must not make memory a block.
    std::vector<unsigned char> memory(kvlBlockHeaderSize + 64, 0);
    void *user = memory.data() + kvlBlockHeaderSize;
    kvlBlockHeader header{};
    header.owner = 1;
    header.size = 64;
    header.self = user;
    std::memcpy(memory.data(), &header, sizeof header);
    EXPECT_EQ(kvlCheckBlock(user), 64);
    EXPECT_EQ(kvlFree(user), 64);
}

TEST(BlockAllocator, CallerMemoryBlockIsValidButNeverReleased) {
    std::vector<unsigned char> memory(kvlBlockHeaderSize + 32 + 3);
    // An unaligned start: the header is written and read byte-wise.
    void *user = kvlInitBlock(memory.data() + 3, 32);
    EXPECT_EQ(user, memory.data() + 3 + kvlBlockHeaderSize);
    EXPECT_EQ(kvlBlockSize(user), 32u);
    EXPECT_EQ(kvlFree(user), 0); // accepted, not released (the vector still owns it)
    EXPECT_EQ(kvlCheckBlock(user), 0);
}
