/*
 * Drives growable memory streams through their own callback pointers and follows three values that
 * move separately: the position, the used size and the capacity. Writes advance all three, while a
 * seek may enlarge the capacity and move the position without touching the used size. The small
 * helpers preset the error slot and hand back what the callback left there, and an owning wrapper
 * disposes of each stream at the end of its scope. Capacity and name are read straight from the
 * stream's context, the rest through the public calls.
 */
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace grow_stream_tests {

namespace {

// The cast is unchecked, so this may only be given streams whose context is a kvlGrowStreamState,
// as those created in these tests are.
const kvlGrowStreamState &state(kvlStream *s) {
    return *static_cast<const kvlGrowStreamState *>(s->context);
}

// The slot starts at -1, so a callback that never sets it shows up as a failure. The length goes
// in as the request and comes back as the count stored, which is compared with n only on success.
int32_t write(kvlStream *s, const void *data, uint32_t n) {
    int32_t err = -1;
    uint32_t length = n;
    s->Write(s->context, data, &length, &err);
    if (err == 0) {
        EXPECT_EQ(length, n);
    }
    return err;
}

int32_t seek(kvlStream *s, uint16_t origin, int32_t offset) {
    int32_t err = -1;
    s->Seek(s->context, origin, offset, &err);
    return err;
}

uint32_t tell(kvlStream *s) {
    int32_t err;
    return s->Tell(s->context, &err);
}

// Owns the stream: the destructor runs even when a failed ASSERT leaves the test early.
struct Stream {
    explicit Stream(kvlStream *stream) : s(stream) {}
    ~Stream() { kvlDisposeMemStream(s, 1); }
    kvlStream *s;
};

} // namespace

TEST(GrowStream, CapacityFollowsWritesExactly) {
    Stream g(kvlCreateGrowStream(0, 0, nullptr, "rows"));
    ASSERT_NE(g.s, nullptr);
    EXPECT_EQ(kvlMemStreamData(g.s), nullptr);
    std::vector<uint8_t> bytes(15, 7);
    EXPECT_EQ(write(g.s, bytes.data(), 10), 0);
    EXPECT_EQ(state(g.s).mem.capacity, 10u);
    EXPECT_EQ(kvlMemStreamSize(g.s), 10u);
    EXPECT_EQ(tell(g.s), 10u);
    EXPECT_EQ(write(g.s, bytes.data(), 5), 0);
    // Growth is exact, 10 + 5 = 15, with no rounding visible in the capacity.
    EXPECT_EQ(state(g.s).mem.capacity, 15u);
    EXPECT_STREQ(state(g.s).name, "rows");
}

TEST(GrowStream, SeekPastTheEndGrowsButLeavesTheUsedSize) {
    Stream g(kvlCreateGrowStream(10, 0, nullptr, nullptr));
    EXPECT_EQ(seek(g.s, KVL_SEEK_SET, 100), 0);
    // The target byte itself must exist, so position 100 needs 100 + 1 bytes.
    EXPECT_EQ(state(g.s).mem.capacity, 101u);
    EXPECT_EQ(tell(g.s), 100u);
    EXPECT_EQ(kvlMemStreamSize(g.s), 0u);

    uint8_t buffer[4];
    uint32_t n = 4;
    int32_t err = -1;
    // Position 100 lies beyond the used size of 0, so the read delivers nothing, yet this is end
    // of data and not an error.
    g.s->Read(g.s->context, buffer, &n, &err);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(err, 0);

    uint8_t one = 0x55;
    EXPECT_EQ(write(g.s, &one, 1), 0);
    // The used size follows the end of the write, 100 + 1, and so takes in the gap that the seek
    // skipped.
    EXPECT_EQ(kvlMemStreamSize(g.s), 101u);
    // Bytes exposed by growth read as zero.
    const auto *data = static_cast<const uint8_t *>(kvlMemStreamData(g.s));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(data[i], 0) << i;
    EXPECT_EQ(data[100], 0x55);
}

TEST(GrowStream, SeekFromTheEndCountsFromTheUsedSize) {
    Stream g(kvlCreateGrowStream(64, 0, nullptr, nullptr));
    write(g.s, "0123456789", 10);
    EXPECT_EQ(seek(g.s, KVL_SEEK_END, 0), 0);
    // The end is the 10 bytes written, not the 64 of capacity.
    EXPECT_EQ(tell(g.s), 10u);
    EXPECT_EQ(seek(g.s, KVL_SEEK_END, -4), 0);
    EXPECT_EQ(tell(g.s), 6u);
    EXPECT_EQ(seek(g.s, KVL_SEEK_CUR, -100), 0);
    // 6 - 100 = -94 is raised to 0, and the seek still reports success.
    EXPECT_EQ(tell(g.s), 0u) << "a negative target becomes 0";
}

TEST(GrowStream, ChunkStreamsGrowInWholeChunks) {
    Stream lazy(kvlCreateChunkStream(0, 0, nullptr, nullptr));
    EXPECT_EQ(kvlMemStreamData(lazy.s), nullptr);
    EXPECT_EQ(state(lazy.s).mem.capacity, 0u);
    EXPECT_EQ(write(lazy.s, "x", 1), 0);
    // One byte takes a whole chunk of 1024; below, 3000 bytes take three, 3 x 1024 = 3072.
    EXPECT_EQ(state(lazy.s).mem.capacity, 1024u);

    Stream big(kvlCreateChunkStream(0, 0, nullptr, nullptr));
    std::vector<uint8_t> bytes(3000, 1);
    EXPECT_EQ(write(big.s, bytes.data(), 3000), 0);
    EXPECT_EQ(state(big.s).mem.capacity, 3072u);

    Stream seeking(kvlCreateChunkStream(100, 0, nullptr, nullptr));
    EXPECT_EQ(state(seeking.s).mem.capacity, 100u);
    EXPECT_EQ(seek(seeking.s, KVL_SEEK_SET, 300), 0);
    // Three chunks of 100 reach 300 exactly. A plain growable stream would need 301 for the same
    // target.
    EXPECT_EQ(state(seeking.s).mem.capacity, 300u) << "a target may land on the new capacity";
}

TEST(GrowStream, SetSize) {
    Stream g(kvlCreateGrowStream(32, 0, nullptr, nullptr));
    EXPECT_EQ(kvlMemStreamSetSize(g.s, 12), 0);
    EXPECT_EQ(kvlMemStreamSize(g.s), 12u);
    EXPECT_EQ(kvlMemStreamSetSize(g.s, 0), 0);
    // A size of 0 does not empty the stream: it makes the whole capacity of 32 count as used.
    EXPECT_EQ(kvlMemStreamSize(g.s), 32u);
    EXPECT_EQ(kvlMemStreamSetSize(g.s, 33), 0);
    // 33 is more than the capacity of 32. The call returns 0 all the same, and the used size stays
    // within the capacity.
    EXPECT_EQ(kvlMemStreamSize(g.s), 32u);
}

TEST(GrowStream, GrowthBeyondTheLimitFailsAndLeavesTheStream) {
    Stream g(kvlCreateGrowStream(0, 0, nullptr, nullptr));
    write(g.s, "abc", 3);
    // An offset taken from a file must not allocate gigabytes, nor wrap.
    EXPECT_EQ(seek(g.s, KVL_SEEK_SET, 0x7FFFFFFF), kvlGrowStreamNoMemory);
    // The failed seek must leave position and capacity as the three written bytes set them.
    EXPECT_EQ(tell(g.s), 3u);
    EXPECT_EQ(state(g.s).mem.capacity, 3u);
    EXPECT_EQ(seek(g.s, KVL_SEEK_SET, -1), 0);
    EXPECT_EQ(tell(g.s), 0u);
    // A target equal to the limit needs one byte more than the limit allows, so it is the smallest
    // one refused.
    EXPECT_EQ(seek(g.s, KVL_SEEK_SET, static_cast<int32_t>(kvlGrowStreamLimit)),
              kvlGrowStreamNoMemory)
        << "target + 1 is just beyond the limit";
}

TEST(GrowStream, RowByRowWritingReservesGeometrically) {
    Stream g(kvlCreateGrowStream(0, 0, nullptr, nullptr));
    std::vector<uint8_t> row(300, 3);
    int reallocations = 0;
    const void *last = nullptr;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(write(g.s, row.data(), 300), 0);
        // A changed data address is counted as a reallocation, the first allocation included; a
        // block enlarged in place goes unnoticed. Enlarging on each write could move the block up
        // to 2000 times, hence the bound of 40.
        if (kvlMemStreamData(g.s) != last) {
            ++reallocations;
            last = kvlMemStreamData(g.s);
        }
    }
    EXPECT_EQ(state(g.s).mem.capacity, 600000u) << "the observable capacity stays exact";
    EXPECT_LT(reallocations, 40);
}

namespace {
// Starts at -1, which no uint16_t percent can equal, so a callback that was not called is told
// apart from one given 0.
int g_progressSeen = -1;
void KVL_STDCALL recordProgress(void *, uint16_t percent, int32_t *err) {
    g_progressSeen = percent;
    *err = 0;
}
} // namespace

TEST(GrowStream, ForwardingStreamPassesProgressOn) {
    kvlStream inner{};
    // Progress is the one callback set here; the others stay null, so forwarding must not depend
    // on them.
    inner.Progress = recordProgress;
    Stream fwd(kvlCreateGrowStreamFwd(&inner, 0, KVL_PROGRESS_STEPS, 0, nullptr));
    int32_t err = -1;
    fwd.s->Progress(fwd.s->context, 42, &err);
    EXPECT_EQ(g_progressSeen, 42);

    kvlStream silent{};
    // With no Progress in the inner stream, or no inner stream at all, the call must still succeed
    // and clear the slot from -1 to 0.
    Stream noProgress(kvlCreateGrowStreamFwd(&silent, 0, 0, 0, nullptr));
    err = -1;
    noProgress.s->Progress(noProgress.s->context, 10, &err);
    EXPECT_EQ(err, 0);
    Stream noInner(kvlCreateGrowStreamFwd(nullptr, 0, 0, 0, nullptr));
    err = -1;
    noInner.s->Progress(noInner.s->context, 10, &err);
    EXPECT_EQ(err, 0);
}

TEST(GrowStream, LongNamesAreCut) {
    Stream g(
        kvlCreateGrowStream(0, 0, nullptr, "a-name-that-is-longer-than-thirty-one-characters"));
    EXPECT_EQ(std::string(state(g.s).name).size(), 31u);
}

} // namespace grow_stream_tests
