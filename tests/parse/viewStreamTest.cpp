// The parser's read-only memory view stream.
#include "io/viewStream.h"

#include "io/status.h"
#include "support/kvlStreamCalls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv::parse;

namespace {

struct View {
    std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    kvlMemViewState state{};
    kvlStream stream{};
    View() { kvParseInitViewStream(&stream, &state, bytes.data(), uint32_t(bytes.size())); }

    std::vector<uint8_t> read(uint32_t n) {
        std::vector<uint8_t> out(n, 0xEE);
        uint32_t length = n;
        int32_t err = 1;
        stream.Read(stream.context, out.data(), &length, &err);
        EXPECT_EQ(err, 0);
        out.resize(length);
        return out;
    }
    int32_t seek(uint16_t origin, int32_t offset) {
        int32_t err = 1;
        stream.Seek(stream.context, origin, offset, &err);
        return err;
    }
    uint32_t tell() {
        int32_t err = 1;
        const uint32_t position = stream.Tell(stream.context, &err);
        EXPECT_EQ(err, 0);
        return position;
    }
};

} // namespace

TEST(ViewStream, RecordAndReads) {
    View v;
    EXPECT_EQ(v.stream.nested, 0);
    EXPECT_EQ(v.stream.version, 3);
    EXPECT_EQ(v.stream.progressMode, 1);
    EXPECT_EQ(v.read(4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(v.tell(), 4u);
    EXPECT_EQ(v.read(100), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(v.read(3).empty()); // at the end
    EXPECT_EQ(v.seek(KVL_SEEK_SET, 50), 0);
    EXPECT_TRUE(v.read(3).empty()); // past the end

    // From the end: -4, then 8 bytes deliver the last 4.
    EXPECT_EQ(v.seek(KVL_SEEK_END, -4), 0);
    EXPECT_EQ(v.read(8), (std::vector<uint8_t>{7, 8, 9, 10}));
    EXPECT_EQ(v.seek(KVL_SEEK_SET, 2), 0);
    EXPECT_EQ(v.seek(KVL_SEEK_CUR, 3), 0);
    EXPECT_EQ(v.read(1), (std::vector<uint8_t>{6}));
    // A position before the start wraps far past the end and reads nothing.
    EXPECT_EQ(v.seek(KVL_SEEK_CUR, -100), 0);
    EXPECT_TRUE(v.read(2).empty());

    // An unknown origin fails and leaves the position alone.
    EXPECT_EQ(v.seek(KVL_SEEK_SET, 1), 0);
    EXPECT_EQ(v.seek(7, 5), -1);
    EXPECT_EQ(v.tell(), 1u);

    // Open goes back to the start.
    int32_t err = 1;
    v.stream.Open(v.stream.context, KVL_OPEN_READ, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(v.tell(), 0u);
    v.stream.Progress(v.stream.context, 50, &err);
    EXPECT_EQ(err, 0);
    v.stream.Close(v.stream.context, &err);
    EXPECT_EQ(err, 0);
}

TEST(ViewStream, IsReadOnly) {
    View v;
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    uint32_t length = 3;
    int32_t err = 1;
    v.stream.Write(v.stream.context, data, &length, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(v.bytes[0], 1);
    kvlStreamWriteAll(&v.stream, data, 3, kvParseComponentBase, &err);
    EXPECT_EQ(err, int32_t(0x040000A8));
    // The whole view through the stream helpers.
    EXPECT_EQ(kvlStreamSize(&v.stream, &err), 10u);
    EXPECT_EQ(err, 0);
}
