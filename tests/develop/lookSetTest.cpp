// LookSets of JF1 raw objects: which user styles the walk offers, the
// per-LookSet levels, the selected style and the user list.
#include "base/rawObject.h"
#include "developTestSupport.h"
#include "styleFixtures.h"
#include "tqParse.h"

#include <cstring>
#include <vector>

namespace develop_test {
namespace {

// A style block declaring user style slots, each {base LookSet, caption}, as
// the camera writes them (slot i at 6672 i: present word at +50, base at +52,
// caption at +56).
Bytes styleBlock(std::vector<std::pair<uint16_t, std::string>> slots) {
    Bytes block(fixtures::kStyleBlockSize, 0);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].first == 0) continue;
        const size_t at = 6672 * i;
        const uint16_t present = 1;
        std::memcpy(&block[at + 50], &present, 2);
        std::memcpy(&block[at + 52], &slots[i].first, 2);
        std::memcpy(&block[at + 56], slots[i].second.data(), slots[i].second.size());
    }
    return block;
}

class LookSetTest : public ::testing::Test {
protected:
    FakeEngineScope engines;
};

TEST_F(LookSetTest, UserStylesAreOfferedWhenTheStyleBlockHoldsThem) {
    const Values presets = {-2, 129, 130, 131, 132, 133, 134};
    RawObject none(rawFile(fixtures::model::kJF1[0]));
    EXPECT_EQ(valueWalk(none.get(), KVDEV_LOOKSET), presets);

    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[0]);
    options.styleBlock = styleBlock({{131, std::string(40, 'p')}, {0, ""}, {129, "Mono"}});
    RawObject users(options);
    ASSERT_EQ(users.result(), result::kOk);
    Values offered = presets;
    offered.insert(offered.end(), {65, 67});
    EXPECT_EQ(valueWalk(users.get(), KVDEV_LOOKSET), offered);
    EXPECT_EQ(support(users.get(), KVDEV_LOOKSET, 66), 0);

    kv::develop::UserLookSetList list{};
    ASSERT_EQ(
        KVDevelopGetParamValue(users.get(), KVDEV_SET_AT_CAPTURE, KVDEV_LOOKSET_PARAMS, &list),
        result::kOk);
    EXPECT_EQ(+list.count, 2u);
    EXPECT_EQ(+list.entries[0].id, 65u);
    EXPECT_EQ(std::string(list.entries[0].caption), std::string(31, 'p'));
    EXPECT_EQ(+list.entries[1].id, 67u);
    EXPECT_STREQ(list.entries[1].caption, "Mono");

    // A parameter-only object ends the walk after the presets.
    RawObject plural = RawObject::plural(fixtures::model::kJF1[1]);
    EXPECT_EQ(valueWalk(plural.get(), KVDEV_LOOKSET), presets);
}

TEST_F(LookSetTest, EachLookSetKeepsItsOwnLevels) {
    RawObject raw(rawFile(fixtures::model::kJF1[1]));
    DevRawObject *r = raw.get();
    setValue(r, KVDEV_LOOKSET, 130);
    setValue(r, KVDEV_LEVEL_A, 3);
    setValue(r, KVDEV_TONE_LEVEL, -2);
    setValue(r, KVDEV_LOOKSET, 131);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_LEVEL_A), 0);
    setValue(r, KVDEV_LEVEL_A, -1);
    setValue(r, KVDEV_LOOKSET, 130);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_LEVEL_A), 3);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_TONE_LEVEL), -2);
    setValue(r, KVDEV_LOOKSET, 131);
    EXPECT_EQ(valueOf(r, KVDEV_SET_EDIT, KVDEV_LEVEL_A), -1);
}

TEST_F(LookSetTest, UserStylesSelectTheirBasesItem) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[0]);
    fixtures::StyleBlockSpec spec;
    spec.users[0] = fixtures::UserStyle{131, "Mine", 65, fixtures::pelkoPattern(3)};
    options.styleBlock = fixtures::styleDataBlock(spec);
    RawObject raw(options);
    setValue(raw.get(), KVDEV_LOOKSET, 65);
    EXPECT_EQ(+raw.get()->edit.selectedLookSet, 131);
    const Bytes item = fixtures::pelkoEngineForm(spec.users[0]->table);
    EXPECT_EQ(0, std::memcmp(raw.get()->edit.selectedLookSetItem, item.data(), item.size()));
    // The alternative style keeps the item and selects itself.
    setValue(raw.get(), KVDEV_LOOKSET, 134);
    EXPECT_EQ(+raw.get()->edit.selectedLookSet, 134);
    EXPECT_EQ(0, std::memcmp(raw.get()->edit.selectedLookSetItem, item.data(), item.size()));
}

// The develop's 3D table: the selected item's grid of the set's colour
// space, unpacked into three planes, and the item's value for that space;
// a colour space without a grid lends no table.
TEST_F(LookSetTest, DevelopsReceiveTheSelectedItemsTable) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[1]);
    fixtures::StyleBlockSpec spec;
    for (uint16_t j = 0; j < 5; ++j) spec.presets[j] = fixtures::pelkoPattern(uint16_t(20 * j));
    options.styleBlock = fixtures::styleDataBlock(spec);
    RawObject raw(options);
    DevRawObject *r = raw.get();
    setValue(r, KVDEV_LOOKSET, 131);
    for (int32_t space : {1, 2, 3}) {
        SCOPED_TRACE(space);
        r->edit.colorSpace = space;
        const auto call = whiteBalanceRun(r);
        int32_t value;
        std::memcpy(&value, &call.params[6 + 620], 4); // block offset 620
        if (space == 3) {
            EXPECT_EQ(value, 0);
            EXPECT_FALSE(call.lookTable.has_value());
            continue;
        }
        ASSERT_TRUE(call.lookTable.has_value());
        const std::vector<int32_t> &planes = *call.lookTable;
        const fixtures::PelkoTable &t = spec.presets[2];
        EXPECT_EQ(value, t.values[space - 1]);
        const auto &grid = space == 1 ? t.grid1 : t.grid2;
        for (size_t n : {size_t(0), size_t(364), size_t(728)}) {
            EXPECT_EQ(planes[n], int32_t(grid[n] >> 20 & 0x3FF));
            EXPECT_EQ(planes[729 + n], int32_t(grid[n] & 0x3FF));
            EXPECT_EQ(planes[1458 + n], int32_t(grid[n] >> 10 & 0x3FF));
        }
    }
}

// A style block that cannot be read leaves no item: the engine receives no
// table rather than the file's scrambled bytes.
TEST_F(LookSetTest, AnUnreadableStyleBlockGivesNoTable) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[1]);
    Bytes block = fixtures::styleDataBlock({});
    block[20060] = 0x11; // the first preset's size word
    options.styleBlock = block;
    RawObject raw(options);
    DevRawObject *r = raw.get();
    setValue(r, KVDEV_LOOKSET, 130);
    r->edit.colorSpace = 1;
    const auto call = whiteBalanceRun(r);
    int32_t value;
    std::memcpy(&value, &call.params[6 + 620], 4); // block offset 620
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(call.lookTable.has_value());
}

TEST_F(LookSetTest, CameraLevelsOfThePresetsAreTheAtCaptureLevels) {
    // Record 68 holds six 12-byte entries from byte 21636: level A, matrix,
    // tone, level B, option 1, option 2 of LookSets 129 to 134.
    Bytes record68(21636 + 72, 0);
    const int16_t entry131[6] = {2, -1, 1, 5, 0, 0};
    std::memcpy(&record68[21636 + 24], entry131, sizeof entry131);
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[0], {{34, 20, 129}});
    options.recordBytes[68] = record68;
    RawObject raw(options);
    ASSERT_EQ(raw.result(), result::kOk);
    setValue(raw.get(), KVDEV_LOOKSET, 131);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_EDIT, KVDEV_LEVEL_A), 2);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_EDIT, KVDEV_MATRIX_LEVEL), -1);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_EDIT, KVDEV_TONE_LEVEL), 1);
    EXPECT_EQ(valueOf(raw.get(), KVDEV_SET_EDIT, KVDEV_LEVEL_B), 5);
}

// The handles of the kit's table a test takes until the table is full,
// given back at the end.
class FullHandleTable {
public:
    FullHandleTable() {
        uint32_t handle = 0;
        while (kvParseRegisterAddress(&anchor_, &handle) == 0) taken_.push_back(handle);
    }
    ~FullHandleTable() {
        for (uint32_t handle : taken_) (void)kvParseReleaseAddress(handle);
    }
    // Gives back one handle, so that exactly one is free.
    void freeOne() {
        (void)kvParseReleaseAddress(taken_.back());
        taken_.pop_back();
    }
    // Whether one handle is free now (taken back at once).
    bool oneFree() {
        uint32_t handle = 0;
        if (kvParseRegisterAddress(&anchor_, &handle) != 0) return false;
        (void)kvParseReleaseAddress(handle);
        return true;
    }
    size_t taken() const { return taken_.size(); }

private:
    int anchor_ = 0;
    std::vector<uint32_t> taken_;
};

// A develop whose blocks cannot all be lent is refused with 3 before the
// engine is called, and every block lent so far is given back: with one
// free handle, a preset style with a grid (one loan) develops and leaves
// the handle free; as shot (the grid and the external record) the second
// loan fails.
TEST_F(LookSetTest, ADevelopThatCannotLendItsBlocksIsRefused) {
    fixtures::RawFileOptions options = rawFile(fixtures::model::kJF1[1]);
    fixtures::StyleBlockSpec spec;
    spec.presets.fill(fixtures::pelkoPattern(7));
    options.styleBlock = fixtures::styleDataBlock(spec);
    RawObject raw(options);
    DevRawObject *r = raw.get();
    const auto develops = [] { return fakeEngines::calls("JF1", "develop").size(); };
    const auto run = [&] {
        testing_support::HostStream output;
        return kv::develop::adapterFor(r->engineType)
            ->develop(*r, r->edit, DEIMG_MODE_WB_ONLY, DEIMG_OUTPUT_RGB8, nullptr, output.stream())
            .toResult();
    };
    FullHandleTable table;
    ASSERT_GE(table.taken(), 4000u);
    setValue(r, KVDEV_LOOKSET, 131);
    size_t before = develops();
    EXPECT_EQ(run(), kv::develop::resultOf(kv::develop::Error::NoMemory));
    EXPECT_EQ(develops(), before);

    table.freeOne();
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(develops(), before + 1);
    EXPECT_TRUE(table.oneFree());

    setValue(r, KVDEV_LOOKSET, KVDEV_WB_AS_SHOT);
    before = develops();
    EXPECT_EQ(run(), kv::develop::resultOf(kv::develop::Error::NoMemory));
    EXPECT_EQ(develops(), before);
    EXPECT_TRUE(table.oneFree());
}

} // namespace
} // namespace develop_test
