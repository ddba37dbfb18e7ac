// AF point lists: the built-in layouts, the list from the in-focus mask, the
// list from a stored geometry, which source a file's list comes from, and
// record 153.
#include "props/afPoints.h"

#include "failingAllocations.h"
#include "propertyTestSupport.h"
#include "props/propertyWriters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kv::parse;

using fixtures::AfArea;
using fixtures::Bytes;
using property_test::ExactBlock;
using property_test::Sink;

namespace {

// Lists are blocks of the library's own allocator, which is also why kvlBlockSize can measure one,
// so they go back through kvlFree and not through delete.
struct ListDeleter {
    void operator()(kvlAfList *l) const { kvlFree(l); }
};
using ListPtr = std::unique_ptr<kvlAfList, ListDeleter>;

// The builders' lists, each call answering 0.
ListPtr fromLayout(const uint8_t *mask, uint32_t maskBytes, uint32_t modelId) {
    // Starts null, so a call that answers 0 without building a list comes back as an empty
    // pointer. Tests for "no list" compare the result with nullptr.
    kvlAfList *list = nullptr;
    EXPECT_EQ(toResult(kvParseAfListFromLayout(mask, maskBytes, modelId, &list)), 0u);
    return ListPtr(list);
}
ListPtr fromMakerNote(const void *words, uint32_t byteCount, uint32_t modelId) {
    kvlAfList *list = nullptr;
    EXPECT_EQ(toResult(kvParseAfListFromMakerNote(words, byteCount, modelId, &list)), 0u);
    return ListPtr(list);
}

// Point i follows the 20-byte head and i points of 28 bytes: index 2 starts at byte 76. The bytes
// are copied out, so the source needs no alignment. Nothing checks i here; it must stay below
// pointCount.
kvlAfPoint pointAt(const kvlAfList *list, uint32_t i) {
    kvlAfPoint p;
    std::memcpy(&p, reinterpret_cast<const uint8_t *>(list) + 20 + 28 * size_t{i}, sizeof p);
    return p;
}

void expectRect(const kvlAfPoint &p, int32_t left, int32_t top, int32_t right, int32_t bottom,
                const std::string &what) {
    // The unary plus passes a plain value; EXPECT_EQ takes references and would otherwise bind one
    // to the field itself.
    EXPECT_EQ(+p.left, left) << what;
    EXPECT_EQ(+p.top, top) << what;
    EXPECT_EQ(+p.right, right) << what;
    EXPECT_EQ(+p.bottom, bottom) << what;
}

TEST(AfLayout, BuildsTheModelsSlots) {
    struct Case {
        uint32_t model;
        uint32_t width, height, boxW, boxH;
    } cases[] = {{0x80000E01, 2464, 1648, 80, 114},
                 {0x80000E54, 3504, 2336, 114, 162},
                 {0x80000E79, 3504, 2336, 114, 162},
                 {0x80000E31, 4064, 2704, 106, 150},
                 {0x80000E55, 4992, 3328, 130, 185}};
    for (const Case &c : cases) {
        kvlAfLayout layout;
        kvParseAfLayout(&layout, c.model);
        EXPECT_EQ(layout.slotCount, 45u) << std::hex << c.model;
        EXPECT_EQ(layout.imageWidth, c.width);
        EXPECT_EQ(layout.imageHeight, c.height);
        EXPECT_EQ(layout.boxWidth, c.boxW) << std::hex << c.model;
        EXPECT_EQ(layout.boxHeight, c.boxH) << std::hex << c.model;
        // Slot numbers have gaps. With slot 50 the last of 45, the valid ones are 2 to 8, 11 to 41
        // and 44 to 50: 7 + 31 + 7 = 45. The numbers tried here lie in the gaps or past the end.
        for (uint32_t k : {0u, 1u, 9u, 10u, 42u, 43u, 51u, 63u})
            EXPECT_EQ(layout.slots[k].slotValid, 0u) << k;
    }
    kvlAfLayout layout;
    // Filled with junk first, so the comparison with zeros shows that an unknown model clears the
    // whole structure and does not merely leave it alone.
    std::memset(&layout, 0xAB, sizeof layout);
    kvParseAfLayout(&layout, 0x80000E02);
    const kvlAfLayout zero{};
    EXPECT_EQ(std::memcmp(&layout, &zero, sizeof layout), 0);
}

// A slot's bit sits at 8 * (byte - 1) + bit, so byte 0 selects nothing even when it is 0xFF. The
// list holds the valid slots only, packed in slot order, which makes slot 2 index 0 and slot 50
// index 44.
TEST(AfList, FromLayoutPlacesBoxesAndReadsTheMask) {
    const Bytes mask = {0xFF, 0x04, 0, 0, 0, 0, 0, 0, 0}; // byte 1 bit 2: slot 2
    ExactBlock maskBlock(mask);
    ListPtr list(fromLayout(maskBlock.data(), maskBlock.size(), 0x80000E01));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kvlBlockSize(list.get()), 20u + 28u * 45u);
    EXPECT_EQ(+list->pointCount, 45u);
    EXPECT_EQ(+list->frameLeft, 0u);
    // The frame ends on the last pixel, width - 1, while a layout box ends at left + box width:
    // 792 + 80 = 872.
    EXPECT_EQ(+list->frameRight, 2463u);
    EXPECT_EQ(+list->frameTop, 0u);
    EXPECT_EQ(+list->frameBottom, 1647u);
    expectRect(pointAt(list.get(), 0), 792, 421, 872, 535, "slot 2");
    // Index 17 is slot 21: indexes 0 to 6 take slots 2 to 8, and index 7 goes on at slot 11.
    const kvlAfPoint p17 = pointAt(list.get(), 17);
    EXPECT_EQ(+p17.left, 548);
    EXPECT_EQ(+p17.top, 767);
    for (uint32_t i = 0; i < 45; ++i) {
        const kvlAfPoint p = pointAt(list.get(), i);
        EXPECT_EQ(+p.index, i);
        EXPECT_EQ(+p.valid, 1u);
        EXPECT_EQ(+p.inFocus, i == 0 ? 1u : 0u) << i;
    }

    // A missing mask does not prevent the list; the boxes come from the model alone.
    ListPtr big(fromLayout(nullptr, 0, 0x80000E55));
    ASSERT_NE(big, nullptr);
    const kvlAfPoint last = pointAt(big.get(), 44); // slot 50
    EXPECT_EQ(+last.left, 3077);
    EXPECT_EQ(+last.top, 2127);
    EXPECT_EQ(+last.right, 3077 + 130);
    EXPECT_EQ(+last.bottom, 2127 + 185);
    // A model without a layout gives no list even with a full mask, and the call still answers 0.
    EXPECT_EQ(fromLayout(mask.data(), 9, 0x80000E02), nullptr);
}

TEST(AfList, MaskBytesBeyondTheCountAreOff) {
    const Bytes full(9, 0xFF);
    ExactBlock three(Bytes(3, 0xFF)); // bytes 1 and 2: slots 0 to 15
    ListPtr all(fromLayout(full.data(), 9, 0x80000E31));
    ListPtr some(fromLayout(three.data(), three.size(), 0x80000E31));
    ASSERT_NE(all, nullptr);
    ASSERT_NE(some, nullptr);
    uint32_t inFocus = 0;
    for (uint32_t i = 0; i < 45; ++i) {
        EXPECT_EQ(+pointAt(all.get(), i).inFocus, 1u);
        // Adding the values up instead of testing each also catches a flag that is neither 0 nor
        // 1.
        inFocus += pointAt(some.get(), i).inFocus;
    }
    EXPECT_EQ(inFocus, 7u + 5u); // slots 2-8 and 11-15
}

class StoredGeometry : public testing::Test {
protected:
    // The first and last values are equal, as are the middle two, so both width and height can be
    // recognised in the expected boxes.
    uint16_t sizes[4] = {3000, 2000, 2000, 3000}; // W 3000, H 2000
};

// Offsets count from the frame's centre with y upwards. For the third area, left is 100 - 20 +
// 1500 = 1580 and top is 1000 + 50 - 30 = 1020; the halves of 41 and 61 are rounded down.
TEST_F(StoredGeometry, CentresBoxesOnTheOffsets) {
    const std::vector<AfArea> areas = {{0, 0, true}, {-1600, 1100, false}, {100, -50, true}};
    ExactBlock block(fixtures::afGeometryArray(areas, sizes, 41, 61));
    ListPtr list(fromMakerNote(block.data(), block.size(), 0x80000E41));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(+list->pointCount, 3u);
    EXPECT_EQ(+list->frameRight, 2999u);
    EXPECT_EQ(+list->frameBottom, 1999u);
    // left = x - 41/2 + 1500, top = 1000 - y - 61/2; right and bottom are the last pixel
    expectRect(pointAt(list.get(), 0), 1480, 970, 1520, 1030, "centre");
    // Coordinates are signed and not clipped to the frame: -1600 - 20 + 1500 = -120.
    expectRect(pointAt(list.get(), 1), -120, -130, -80, -70, "outside the frame");
    expectRect(pointAt(list.get(), 2), 1580, 1020, 1620, 1080, "right, down");
    EXPECT_EQ(+pointAt(list.get(), 0).inFocus, 1u);
    EXPECT_EQ(+pointAt(list.get(), 1).inFocus, 0u);
    EXPECT_EQ(+pointAt(list.get(), 2).inFocus, 1u);
    EXPECT_EQ(+pointAt(list.get(), 2).index, 2u);
}

TEST_F(StoredGeometry, NeedsTheTopBitAndEnoughWords) {
    std::vector<AfArea> areas(19, AfArea{10, 10, false});
    // Focus bits are packed 16 to a word: area 17 is word 17 / 16 = 1, bit 17 % 16 = 1. Area 16
    // shares that word and must stay off.
    areas[17].inFocus = true;                                            // second focus word, bit 1
    const Bytes exact = fixtures::afGeometryArray(areas, sizes, 10, 10); // 98 bytes
    ASSERT_EQ(exact.size(), 98u);
    ExactBlock enough(exact);
    ExactBlock tooShort(Bytes(exact.begin(), exact.end() - 2));
    ListPtr list(fromMakerNote(enough.data(), enough.size(), 0x80000001));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(+pointAt(list.get(), 17).inFocus, 1u);
    EXPECT_EQ(+pointAt(list.get(), 16).inFocus, 0u);
    EXPECT_EQ(fromMakerNote(tooShort.data(), tooShort.size(), 0x80000001), nullptr);
    // The same complete block is refused once the model's top bit is clear, so the model is tested
    // apart from the length.
    EXPECT_EQ(fromMakerNote(enough.data(), enough.size(), 0x00000E01), nullptr);
    // Fewer than the 8 head words: refused before any is read.
    ExactBlock head(Bytes(14, 0));
    EXPECT_EQ(fromMakerNote(head.data(), head.size(), 0x80000001), nullptr);
    EXPECT_EQ(fromMakerNote(nullptr, 100, 0x80000001), nullptr);
    // A count of 65535 that the array does not hold.
    Bytes huge = exact;
    // The first word is the point count, so these two bytes make it 65535 while the block stays at
    // 98 bytes.
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    ExactBlock hugeBlock(huge);
    EXPECT_EQ(fromMakerNote(hugeBlock.data(), hugeBlock.size(), 0x80000001), nullptr);
}

// The mask is used only when the model is known and has a layout; otherwise the stored geometry is
// tried, which needs the top bit of the model value. The point count shows which source won: 45
// for the layout, 1 for the geometry.
TEST(AfList, SourceFollowsTheModel) {
    uint16_t sizes[4] = {100, 80, 80, 100};
    ExactBlock mask(Bytes(9, 0));
    ExactBlock stored(fixtures::afGeometryArray({{0, 0, true}}, sizes, 10, 10));
    struct Case {
        const char *name;
        bool hasMask, hasModel, hasStored;
        uint32_t model;
        uint32_t points; // 0: no list
    } cases[] = {
        {"layout model with mask", true, true, true, 0x80000E54, 45},
        {"layout model without mask", false, true, true, 0x80000E54, 1},
        {"other model with mask", true, true, true, 0x80000E66, 1},
        {"mask without a model identifier", true, false, true, 0x80000E54, 1},
        {"stored geometry of a top-bit-clear model", true, true, true, 0x01C30000, 0},
        {"nothing", false, true, false, 0x80000E54, 0},
    };
    for (const Case &c : cases) {
        // Wrapped in a lambda so that the normal run and the run without memory use exactly the
        // same arguments.
        const auto build = [&](kvlAfList **built) {
            return toResult(kvParseBuildAfList(c.hasMask ? mask.value() : ValueView{}, c.hasModel,
                                               c.model, c.hasStored ? stored.value() : ValueView{},
                                               built));
        };
        kvlAfList *built = nullptr;
        EXPECT_EQ(build(&built), 0u) << c.name;
        ListPtr list(built);
        // Having no source is a success with a null list. Only rows that do yield a list go on to
        // the allocation check.
        if (c.points == 0) {
            EXPECT_EQ(list, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(+list->pointCount, c.points) << c.name;
        // A list whose block cannot be had is no memory, not "no list".
        testing_support::failAllocation(0);
        kvlAfList *none = nullptr;
        EXPECT_EQ(build(&none), 0x04000003u) << c.name;
        EXPECT_TRUE(testing_support::stopFailingAllocations()) << c.name;
        EXPECT_EQ(none, nullptr) << c.name;
    }
}

TEST(AfList, RecordCarriesHeadAndPoints) {
    uint16_t sizes[4] = {100, 80, 80, 100};
    ExactBlock stored(fixtures::afGeometryArray({{0, 0, true}}, sizes, 10, 10));
    ListPtr list(fromMakerNote(stored.data(), stored.size(), 0x80000001));
    ASSERT_NE(list, nullptr);
    Sink sink;
    ASSERT_EQ(toResult(kvParseWriteAfListRecord(sink.stream(), list.get())), 0);
    // The payload is the list as it lies in memory, 20 + 28 = 48 bytes; the other 6 are the
    // record's head.
    EXPECT_EQ(sink.host.data().size(), 54u);
    const auto rec = sink.only(PROP_AF_POINTS);
    ASSERT_EQ(rec.payload.size(), 48u);
    EXPECT_EQ(0, std::memcmp(rec.payload.data(), list.get(), 48));
    EXPECT_EQ(rec.u32(16), 1u);      // count
    EXPECT_EQ(rec.i32(20 + 12), 45); // left = 0 - 5 + 50

    // A list with no points and a null list both count as nothing to write: the answer is 0 and
    // the stream stays empty.
    list->pointCount = 0;
    Sink empty;
    EXPECT_EQ(toResult(kvParseWriteAfListRecord(empty.stream(), list.get())), 0);
    EXPECT_EQ(toResult(kvParseWriteAfListRecord(empty.stream(), nullptr)), 0);
    EXPECT_TRUE(empty.host.data().empty());
}

} // namespace
