/*
 * Checks that byte views and the cursor over them reach only bytes inside their range, once for
 * each byte order. The source bytes count up from 1, so a value read also tells the position it
 * came from, and u16Of and u32Of work out the expected number for the order under test. An access
 * that does not fit yields an empty result, an absent view or false, and leaves the data and the
 * cursor as they were. An empty view is kept apart from an absent one throughout.
 */
#include "support/byteView.h"

#include <gtest/gtest.h>

#include <vector>

using kv::ByteCursor;
using kv::ByteOrder;
using kv::ByteView;
using kv::MutableByteView;

namespace {

// Eight bytes 01 02 ... 08.
const std::vector<uint8_t> kBytes = {1, 2, 3, 4, 5, 6, 7, 8};

// The u16 and u32 the first bytes read as.
uint16_t u16Of(ByteOrder order, uint8_t a, uint8_t b) {
    // For the bytes 7 and 8 this gives 0x0708 in big-endian order and 0x0807 in little-endian
    // order.
    return order == ByteOrder::Big ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
}
uint32_t u32Of(ByteOrder order, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Widened before the shift because a uint8_t is promoted to int, where a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return order == ByteOrder::Big ? uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d
                                   : uint32_t(d) << 24 | uint32_t(c) << 16 | uint32_t(b) << 8 | a;
}

class ByteViewOrders : public testing::TestWithParam<ByteOrder> {};

// Where an access lies decides whether it happens: exactly at the end is
// inside, one byte past is outside, and positions or counts that would wrap
// in 32 bits are outside too.
TEST_P(ByteViewOrders, ReadsOnlyWhatLiesInside) {
    const ByteOrder order = GetParam();
    const ByteView v(kBytes.data(), 8, order);
    struct Case {
        const char *what;
        // 64 bits wide, so that a position of 1 << 32 arrives at the view uncut.
        uint64_t at;
        uint64_t n;
        bool fits;
    };
    // The wrapping cases would pass a 32-bit check: 4 + 0xFFFFFFFE becomes 2, 0xFFFFFFFF + 2
    // becomes 1, and 1 << 32 becomes 0, all within a view of 8.
    const Case cases[] = {
        {"the whole view", 0, 8, true},
        {"exact fit at the end", 6, 2, true},
        {"empty at the end", 8, 0, true},
        {"one past the end", 7, 2, false},
        {"start past the end", 9, 0, false},
        {"count that wraps 32 bits", 4, 0xFFFFFFFEu, false},
        {"position that wraps 32 bits", 0xFFFFFFFFu, 2, false},
        {"position beyond 32 bits", uint64_t{1} << 32, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(v.fits(c.at, c.n), c.fits);
        EXPECT_EQ(v.sub(c.at, c.n).present(), c.fits);
        std::vector<uint8_t> out(8, 0);
        // Leaves out the huge count, because a view that wrongly accepted it would write far past
        // the 8 bytes of out.
        if (c.n <= out.size()) {
            EXPECT_EQ(v.copyTo(c.at, out.data(), c.n), c.fits);
        }
    }
    EXPECT_EQ(v.u16(6), u16Of(order, 7, 8));
    EXPECT_FALSE(v.u16(7));
    EXPECT_EQ(v.u32(4), u32Of(order, 5, 6, 7, 8));
    EXPECT_FALSE(v.u32(5));
    EXPECT_EQ(v.u8(7), 8);
    EXPECT_FALSE(v.u8(8));
}

TEST_P(ByteViewOrders, EmptyAndAbsentViewsHoldNothing) {
    const ByteOrder order = GetParam();
    const ByteView absent;
    EXPECT_FALSE(absent.present());
    // Zero bytes at 0 fit even here, so fits() alone does not tell that a view is present.
    EXPECT_TRUE(absent.fits(0, 0));
    EXPECT_FALSE(absent.u8(0));
    EXPECT_FALSE(absent.sub(0, 0).present()) << "nothing comes out of the absent view";

    const ByteView empty(kBytes.data(), 0, order);
    EXPECT_TRUE(empty.present());
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.u8(0));
    EXPECT_TRUE(empty.sub(0, 0).present());

    EXPECT_FALSE(ByteView(nullptr, 100, order).present()) << "a null address has no size";
    EXPECT_EQ(ByteView(nullptr, 100, order).size(), 0u);
}

// A sub-view counts from its own start and cannot reach past its end, even
// where the outer view has more bytes.
TEST_P(ByteViewOrders, NestedSubViewsAreBoundedByTheirOwnEnd) {
    const ByteOrder order = GetParam();
    const ByteView outer(kBytes.data(), 8, order);
    const ByteView middle = outer.sub(2, 5); // 03 04 05 06 07
    ASSERT_TRUE(middle.present());
    EXPECT_EQ(middle.order(), order);
    EXPECT_EQ(middle.u16(0), u16Of(order, 3, 4));
    const ByteView inner = middle.sub(1, 3); // 04 05 06
    ASSERT_TRUE(inner.present());
    EXPECT_EQ(inner.u16(1), u16Of(order, 5, 6));
    EXPECT_FALSE(inner.u16(2)) << "byte 07 lies outside the inner view";
    EXPECT_FALSE(inner.sub(2, 2).present());
    // The outer view does have the byte 08 at that place (2 + 1 + 5 = 8), so only a check against
    // middle's own 5 bytes refuses this.
    EXPECT_FALSE(middle.sub(1, 5).present()) << "a sub-view never grows past its parent";
    EXPECT_EQ(middle.from(5).size(), 0u);
    EXPECT_FALSE(middle.from(6).present());
}

TEST_P(ByteViewOrders, WritesStoreOnlyWhereTheyFit) {
    const ByteOrder order = GetParam();
    std::vector<uint8_t> bytes(6, 0);
    const MutableByteView v(bytes.data(), 6, order);
    // Takes bytes 2 to 5, an exact fit in the 6.
    EXPECT_TRUE(v.putU32(2, 0x11223344));
    EXPECT_FALSE(v.putU32(3, 0xAABBCCDD)) << "one past the end";
    EXPECT_FALSE(v.putU16(0xFFFFFFFFu, 1));
    EXPECT_EQ(ByteView(v).u32(2), 0x11223344u);
    EXPECT_EQ(bytes[0], 0) << "nothing outside the written value changed";
    EXPECT_EQ(bytes[1], 0);
    EXPECT_TRUE(v.sub(0, 2).putU16(0, 0x0102));
    EXPECT_FALSE(v.sub(0, 2).putU16(1, 0x0102));
    // The sub-view wrote to the same memory, so the value shows through the outer view.
    EXPECT_EQ(v.u16(0), 0x0102);
    EXPECT_TRUE(v.fill(1, 5, 0xEE));
    // Refused as a whole: had it filled the part that fits, bytes[5] would now be 0 instead of
    // 0xEE.
    EXPECT_FALSE(v.fill(1, 6, 0));
    EXPECT_EQ(bytes[5], 0xEE);
    EXPECT_EQ(bytes[0], order == ByteOrder::Big ? 1 : 2) << "the value in the view's order";
}

TEST_P(ByteViewOrders, CursorReadsInOrderAndStopsWhereTheDataEnds) {
    const ByteOrder order = GetParam();
    ByteCursor c(ByteView(kBytes.data(), 8, order));
    EXPECT_EQ(c.u16(), u16Of(order, 1, 2));
    EXPECT_EQ(c.u8(), 3);
    // Three bytes are consumed by now, so this takes 04 05 06 and leaves the cursor at 6.
    const ByteView three = c.take(3);
    EXPECT_EQ(three.size(), 3u);
    EXPECT_EQ(three.u8(0), 4);
    EXPECT_EQ(c.position(), 6u);
    EXPECT_FALSE(c.u32()) << "two bytes left";
    EXPECT_EQ(c.position(), 6u) << "a failed read does not move";
    EXPECT_FALSE(c.take(3).present());
    EXPECT_EQ(c.u16(), u16Of(order, 7, 8));
    EXPECT_EQ(c.left(), 0u);
    EXPECT_FALSE(c.u8());
    EXPECT_FALSE(c.seek(9));
    EXPECT_TRUE(c.seek(1));
    // From position 1, skipping 8 would end at 9, while 7 lands exactly on the end, which is
    // allowed.
    EXPECT_FALSE(c.skip(8));
    EXPECT_TRUE(c.skip(7));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ByteViewOrders,
                         testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const testing::TestParamInfo<ByteOrder> &info) {
                             // gtest accepts only letters, digits and underscores in these names.
                             return info.param == ByteOrder::Big ? "BigEndian" : "LittleEndian";
                         });

} // namespace
