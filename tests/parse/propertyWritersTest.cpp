// The shared record writers: maker-note records with their conditions and
// order, Exif records from a main request list, record 69 with the derived
// 133, the small records, and the writers fed by real heap and Exif walks.
#include "props/propertyWriters.h"

#include "heapFixtures.h"
#include "propertyTestSupport.h"
#include "props/exifRequests.h"
#include "tiffFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>

namespace property_writers_tests {

using namespace kv::parse;

using fixtures::Bytes;
using fixtures::makerNoteArray;
using property_test::ExactBlock;
using property_test::Sink;
using property_test::u16Bytes;
using testing_support::Call;

namespace {

using Ids = std::vector<uint16_t>;

// A source set in which every argument is given.
struct FullSources {
    // An MN1 of 43 elements, the least that reaches element 42. Elements not listed read as zero,
    // which the payload checks rely on: element 11 is expected as 0 in record 10, and the zero in
    // element 23 makes element 24 stand in for it.
    ExactBlock mn1{makerNoteArray(43, {{7, 5},
                                       {10, 100},
                                       {18, 4},
                                       {20, 7},
                                       {24, 8},
                                       {25, 10},
                                       {26, 1},
                                       {27, 2},
                                       {29, 9},
                                       {32, 3},
                                       {40, 40},
                                       {42, 42}})};
    // Element 15 holds 0xFFE0, which is -32 as a signed 16-bit number, and element 17 holds 64.
    // Both come out divided by 32, as -1.0 and 2.0.
    ExactBlock mn4{
        makerNoteArray(30, {{7, 7}, {8, 8}, {14, 14}, {15, 0xFFE0}, {16, 2}, {17, 64}, {24, 24}})};
    ExactBlock mn93{makerNoteArray(16, {{9, 9}, {12, 12}, {13, 13}, {14, 14}, {15, 15}})};
    ExactBlock mn5{Bytes(12, 0x55)};
    ExactBlock block8{Bytes(26, 0x88)};
    // Eight bytes longer than the 32 the record takes, so the payload check also proves that the
    // value is cut.
    ExactBlock mn0F{Bytes(40, 0x0F)};
    ExactBlock mn0C{Bytes{1, 2, 3, 4}};

    // Fills every source, so a test can start from a complete set and clear just the ones it is
    // about.
    kvParseMakerNoteSources sources() const {
        kvParseMakerNoteSources s;
        s.idTwo = kvParseU16Pair{1, 2};
        s.mn5 = mn5.value();
        s.focal = kvParseFocal{{1, 160, 3, 4}};
        s.focalBlock = block8.value();
        s.mn4 = mn4.array();
        s.mn93 = mn93.array();
        // The top bit is clear, so record 22 takes its first value from MN4[16], not from a flag
        // in MN93.
        s.modelId = 0x01C30000;
        s.orientation = kvParseOrientation{90, 0};
        s.id9 = 5;
        s.mn1 = mn1.array();
        s.mn0F = mn0F.value();
        s.mn0C = mn0C.value();
        s.iso = 100;
        s.id15 = 6;
        return s;
    }
};

// Runs the writer over a complete source set and pins the record order, then checks payloads one
// by one. The model name allows record 13 and not record 14, so 14 is the one id missing between
// 12 and 15.
TEST(MakerNoteRecords, WritesEveryRecordInItsOrder) {
    FullSources full;
    Sink sink;
    ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen,
                                                    "Kivra Omega 1X", 1, full.sources())),
              0);
    // The order is part of the contract and doesn't follow the ids: 8 comes before 6, 22 after 23,
    // and the last two are 13 and 12.
    EXPECT_EQ(sink.ids(), (Ids{2,  3,  4,  8,  6,  16, 23, 22,  17,  7,   9,   15,  18, 10, 19,
                               20, 21, 24, 25, 26, 43, 44, 145, 146, 147, 150, 151, 13, 12}));
    // One write call per record: 29 ids above, 29 calls here. The failure tests depend on this
    // when they fail the n-th write to stop at the n-th record.
    EXPECT_EQ(sink.host.calls(Call::Write), 29);
    // With AlreadyOpen the caller owns the open state, so the writer must not open the stream
    // itself.
    EXPECT_EQ(sink.host.calls(Call::Open), 0);
    EXPECT_EQ(sink.only(PROP_MN1_5).payload, u16Bytes({1, 2}));
    EXPECT_EQ(sink.only(PROP_MN0005).payload, Bytes(12, 0x55));
    EXPECT_EQ(sink.only(PROP_MN0002).payload, u16Bytes({1, 160, 3, 4}));
    EXPECT_EQ(sink.only(PROP_FOCAL).payload, Bytes(26, 0x88));
    EXPECT_EQ(sink.only(PROP_MN4_7).payload, u16Bytes({7, 8}));
    EXPECT_EQ(sink.only(PROP_MN4_15).f32(), -1.0f);
    // Record 22 is six bytes: a 16-bit value at offset 0 and a float straight after it at offset
    // 2, without padding. The float is MN4[17] / 32, here 64 / 32 = 2.0.
    const auto id22 = sink.only(PROP_MN4_16);
    ASSERT_EQ(id22.payload.size(), 6u);
    EXPECT_EQ(id22.u16(), 2);
    EXPECT_EQ(id22.f32(2), 2.0f);
    const auto orientation = sink.only(PROP_ORIENTATION);
    EXPECT_EQ(orientation.payload.size(), 6u);
    EXPECT_EQ(orientation.i32(), 90);
    // The special model marks the third value unset.
    EXPECT_EQ(sink.only(PROP_MN1_10).payload, u16Bytes({18, 100, 0, 0xFFFF, 0, 0, 0, 0, 0}));
    // The words are elements 23, 24 and 25. Element 23 is zero in this source and takes the 8 of
    // element 24, giving 8, 8, 10.
    EXPECT_EQ(sink.only(PROP_MN1_23).payload, u16Bytes({8, 8, 10}));
    // The first word is a byte length that counts itself: 14 = 2 + 6 values of 2 bytes, taken from
    // elements 32 to 37.
    EXPECT_EQ(sink.only(PROP_MN1_32).payload, u16Bytes({14, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sink.only(PROP_MN1_26).payload, u16Bytes({1, 2}));
    EXPECT_EQ(sink.only(PROP_MN1_42).u16(), 42);
    EXPECT_EQ(sink.only(PROP_MN0093_15).u16(), 15);
    EXPECT_EQ(sink.only(PROP_MN000F_GROUP).payload, Bytes(32, 0x0F));
    EXPECT_EQ(sink.only(PROP_ISO).u16(), 100);
}

// The source values stay the same in each row and just the model name changes, so a record that
// comes or goes does so because of the name. A null name still gets record 15 but neither 13 nor
// 14.
TEST(MakerNoteRecords, ModelGroupsChooseIdsThirteenFourteenFifteen) {
    FullSources full;
    struct Case {
        const char *model;
        bool id13, id14, id15;
    } cases[] = {{"Kivra Omega 5X", true, false, true},
                 {"Kivra Delta 40 Mark II", false, true, true},
                 {"Kivra Twin A", false, false, false},
                 {nullptr, false, false, true}};
    for (const Case &c : cases) {
        Sink sink;
        ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen,
                                                        c.model, 1, full.sources())),
                  0);
        const std::string m = c.model ? c.model : "(null)";
        EXPECT_EQ(sink.has(PROP_MN000F_GROUP), c.id13) << m;
        EXPECT_EQ(sink.has(PROP_MN000C), c.id14) << m;
        EXPECT_EQ(sink.has(PROP_MN1_4), c.id15) << m;
    }
}

// MN1, MN93, ISO and the other remaining sources are still given here, yet they write nothing by
// themselves. One of the five cleared below has to be there first, which is why later tests that
// are about MN1 or MN93 also set an orientation or an MN4.
TEST(MakerNoteRecords, WriteNothingWithoutTheirMainSources) {
    FullSources full;
    kvParseMakerNoteSources s = full.sources();
    s.idTwo.reset();
    s.mn5 = {};
    s.focal.reset();
    s.mn4 = MakerArray();
    s.orientation.reset();
    Sink sink;
    EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose,
                                                    "Kivra Omega 1X", 1, s)),
              0);
    // The check for something to write comes before the open, so a call without main sources
    // leaves the stream untouched, even with OpenAndClose.
    EXPECT_EQ(sink.host.calls(Call::Open), 0);
    EXPECT_TRUE(sink.host.data().empty());
    // From here the sources are complete and the stream is what is lacking: first one without a
    // write call, then a null one. Both count as success with nothing done, and neither leads to
    // an open.
    sink.host.drop(Call::Write);
    EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose, "x", 1,
                                                    full.sources())),
              0);
    EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(nullptr, StreamUse::OpenAndClose, "x", 1,
                                                    full.sources())),
              0);
    EXPECT_EQ(sink.host.calls(Call::Open), 0);
}

// The unset mark differs by source: 0xFFFF for the 16-bit ids, zero for ISO. For the pair, an
// unset first value is enough to drop the record, although the second value is 3.
TEST(MakerNoteRecords, SkipUnsetValues) {
    kvParseMakerNoteSources s;
    s.idTwo = kvParseU16Pair{0xFFFF, 3};
    s.id9 = 0xFFFF;
    s.id15 = 0xFFFF;
    s.iso = 0;
    Sink sink;
    ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen,
                                                    "Kivra Omega 1X", 0, s)),
              0);
    EXPECT_TRUE(sink.host.data().empty());
}

// The records of an MN1 given alone (with an orientation, without which the
// writer writes nothing).
void writeWithMn1(Sink &sink, const Bytes &mn1Bytes, uint16_t specialModel) {
    // An orientation opens the way for the MN1 records, and its own record 7 is harmless because
    // callers look at one MN1 id at a time.
    ExactBlock mn1(mn1Bytes);
    kvParseMakerNoteSources s;
    s.orientation = kvParseOrientation{0, 0};
    s.mn1 = mn1.array();
    // A failed ASSERT returns from this helper alone, not from the calling test, which then goes
    // on to its own payload check.
    ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "",
                                                    specialModel, s)),
              0);
}

// Id 10 for MN1 of several sizes.
TEST(MakerNoteRecords, IdTenCountsTheBytesBeyondElementNine) {
    // Record 10 starts with a length word L = size - 18, capped at 18, followed by the bytes from
    // element 10 onward. L counts its own two bytes: size 24 gives L 6, the word plus elements 10
    // and 11. Size 40 would give 22 and is capped to 18, so element 17 is the last one carried and
    // element 18 is left out. The payload stays 18 bytes long, zero-filled after the L bytes.
    struct Case {
        const char *name;
        Bytes mn1;
        uint16_t special;
        Bytes payload; // empty: no record 10
    } cases[] = {
        {"size 18: L 0", makerNoteArray(9, {}), 0, {}},
        {"size 21: L 3", makerNoteArray(11, {{10, 1}}, 21), 0, {}},
        {"size 40: L 18", makerNoteArray(20, {{10, 10}, {11, 11}, {12, 12}, {17, 17}, {18, 18}}), 0,
         u16Bytes({18, 10, 11, 12, 0, 0, 0, 0, 17})},
        {"size 24, both unset", makerNoteArray(12, {{10, 0xFFFF}, {11, 0xFFFF}}), 0, {}},
        {"size 24, value 1 set", makerNoteArray(12, {{10, 5}, {11, 0xFFFF}}), 0,
         u16Bytes({6, 5, 0xFFFF, 0, 0, 0, 0, 0, 0})},
        {"size 23: the half value",
         makerNoteArray(12, {{10, 5}, {11, 0x1234}}, 23),
         0,
         {5, 0, 5, 0, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"special model: value 3 unset",
         makerNoteArray(14, {{10, 0xFFFF}, {11, 0xFFFF}, {12, 1}, {13, 0x7FFF}}),
         1,
         {}},
        {"other model: value 3 kept",
         makerNoteArray(14, {{10, 0xFFFF}, {11, 0xFFFF}, {12, 1}, {13, 0x7FFF}}), 0,
         u16Bytes({10, 0xFFFF, 0xFFFF, 1, 0x7FFF, 0, 0, 0, 0})},
        {"special model, L 6: value 3 absent", makerNoteArray(12, {{10, 0xFFFF}, {11, 1}}), 1,
         u16Bytes({6, 0xFFFF, 1, 0, 0, 0, 0, 0, 0})},
    };
    // Odd sizes split an element. Size 23 gives L 5: the length word, element 10 and the low byte
    // of element 11, so 0x1234 arrives as 0x34. Size 21 gives L 3, just half of element 10, and no
    // record results. For the special model, element 12 becomes 0xFFFF when L covers it; with L 6
    // it isn't covered and its place stays zero.
    for (const Case &c : cases) {
        Sink sink;
        writeWithMn1(sink, c.mn1, c.special);
        property_test::expectPayload(sink, PROP_MN1_10, c.payload, c.name);
    }
}

// The same scheme as record 10 at another offset: L = size - 62, capped at 14, and it again counts
// its own two bytes. Size 68 gives 6, the word plus elements 32 and 33; size 86 would give 24 and
// is capped to 14, ending with element 37.
TEST(MakerNoteRecords, IdTwentyFourCarriesLBytes) {
    struct Case {
        const char *name;
        Bytes mn1;
        Bytes payload;
    } cases[] = {
        {"size 64: L 2", makerNoteArray(32, {}), {}},
        {"size 68: L 6", makerNoteArray(34, {{32, 1}, {33, 0xFFFF}}), u16Bytes({6, 1, 0xFFFF})},
        {"size 68, unset", makerNoteArray(34, {{32, 0xFFFF}, {33, 0xFFFF}}), {}},
        {"size 86: L 14", makerNoteArray(43, {{32, 0xFFFF}, {33, 0xFFFF}, {34, 0xFFFF}, {37, 2}}),
         u16Bytes({14, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 2})},
        {"size 86, unset", makerNoteArray(43, {{32, 0xFFFF}, {33, 0xFFFF}, {34, 0xFFFF}}), {}},
    };
    // In the 86-byte rows elements 32 to 34 are unset. A 2 in element 37 is enough to bring the
    // record, while a zero there isn't, so zero and 0xFFFF both count as no value in that
    // position.
    for (const Case &c : cases) {
        Sink sink;
        writeWithMn1(sink, c.mn1, 0);
        property_test::expectPayload(sink, PROP_MN1_32, c.payload, c.name);
    }
}

// The record pairs a value m with MN4[17] / 32. For the newer model, a 1 in MN93[3] or in MN4[29]
// makes m 1, the latter even over a 4 in MN4[16]; otherwise m is MN4[16], and zero there means no
// record.
TEST(MakerNoteRecords, IdTwentyTwoFollowsTheModel) {
    struct Case {
        const char *name;
        uint32_t model;
        std::map<uint32_t, uint16_t> mn4;
        bool withMn93;
        uint16_t mn93Flag;
        // -1 can't collide with a real m, which is an unsigned 16-bit value.
        int m; // -1: no record
        // The same word reads differently by row: 0xFFE0 is 65504 unsigned, giving 65504 / 32 =
        // 2047.0 for the newer model, and -32 signed, giving -1.0 where the model's top bit is
        // clear.
        float f;
    } cases[] = {
        {"newer model, MN93[3] = 1", 0x80000E50, {{17, 0xFFE0}}, true, 1, 1, 2047.0f},
        {"newer model without MN93", 0x80000E50, {{17, 0xFFE0}}, false, 1, -1, 0},
        {"older model ignores MN93", 0x80000E42, {{17, 0xFFE0}}, true, 1, -1, 0},
        {"newer model, MN4[29] = 1", 0x80000E50, {{16, 4}, {29, 1}}, true, 0, 1, 0.0f},
        {"newer model, MN4[16] only", 0x80000E50, {{16, 3}, {17, 64}}, true, 0, 3, 2.0f},
        {"top bit clear", 0x01A52000, {{16, 2}, {17, 0xFFE0}}, true, 1, 2, -1.0f},
    };
    for (const Case &c : cases) {
        ExactBlock mn4(makerNoteArray(30, c.mn4));
        // Four elements are just enough to hold the flag at index 3. The block is built for each
        // row but handed over only when the row asks for it.
        ExactBlock mn93(makerNoteArray(4, {{3, c.mn93Flag}}));
        kvParseMakerNoteSources s;
        s.mn4 = mn4.array();
        if (c.withMn93) s.mn93 = mn93.array();
        s.modelId = c.model;
        Sink sink;
        ASSERT_EQ(
            toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 1, s)),
            0)
            << c.name;
        if (c.m < 0) {
            EXPECT_FALSE(sink.has(PROP_MN4_16)) << c.name;
        } else {
            const auto r = sink.only(PROP_MN4_16);
            // Both halves are checked, because m and the float follow separate rules: the MN4[29]
            // row has m 1 with a float of 0.0, since element 17 is zero there.
            EXPECT_EQ(r.u16(), c.m) << c.name;
            EXPECT_EQ(r.f32(2), c.f) << c.name;
        }
    }
    // MN4 of 34 bytes does not hold element 17.
    ExactBlock shortMn4(makerNoteArray(17, {{16, 2}}));
    // Seventeen elements end at index 16, so m could be read as 2 but the float has no source. The
    // record is dropped whole instead of being written with a made-up second half.
    kvParseMakerNoteSources s;
    s.mn4 = shortMn4.array();
    Sink sink;
    ASSERT_EQ(
        toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 0, s)), 0);
    EXPECT_FALSE(sink.has(PROP_MN4_16));
}

// Record 20 carries elements 23, 24 and 25 of MN1. If one of the first two is zero it takes the
// other's value, so 5, 0, 2 becomes 5, 5, 2; with both zero, or a zero in element 25, there is no
// record. Record 21 is left out only in the row where MN4[13] is 1 and MN1[29] is 0.
TEST(MakerNoteRecords, ConditionsOfIdsTwentyAndTwentyOne) {
    struct Case {
        const char *name;
        std::map<uint32_t, uint16_t> mn1;
        uint16_t mn4Element13;
        Bytes id20; // empty: none
        bool id21;
    } cases[] = {
        {"a zero b takes a", {{23, 5}, {25, 2}}, 0, u16Bytes({5, 5, 2}), true},
        {"both zero", {{25, 2}}, 0, {}, true},
        {"divisor zero", {{23, 5}, {24, 6}}, 0, {}, true},
        {"flash with MN1[29] 0", {{23, 5}, {25, 2}}, 1, u16Bytes({5, 5, 2}), false},
        {"flash with MN1[29] set", {{23, 5}, {25, 2}, {29, 4}}, 1, u16Bytes({5, 5, 2}), true},
    };
    for (const Case &c : cases) {
        ExactBlock mn1(makerNoteArray(30, c.mn1));
        // Fourteen elements end exactly at index 13, the one the flash condition reads.
        ExactBlock mn4(makerNoteArray(14, {{13, c.mn4Element13}}));
        kvParseMakerNoteSources s;
        s.mn1 = mn1.array();
        s.mn4 = mn4.array();
        Sink sink;
        ASSERT_EQ(
            toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 0, s)),
            0)
            << c.name;
        // Both records are checked in each row to show that their conditions are independent:
        // record 21 is still written when record 20 is not.
        property_test::expectPayload(sink, PROP_MN1_23, c.id20, c.name);
        EXPECT_EQ(sink.has(PROP_MN1_29), c.id21) << c.name;
    }
}

TEST(MakerNoteRecords, Mn93DefaultsBeyondItsSize) {
    // Eleven elements end at index 10, so 12 to 15 are absent. The records are written all the
    // same, with defaults: 0 for elements 12 and 13, 1 for elements 14 and 15.
    ExactBlock mn93(makerNoteArray(11, {{9, 9}, {10, 10}}));
    kvParseMakerNoteSources s;
    s.orientation = kvParseOrientation{0, 0};
    s.mn93 = mn93.array();
    Sink sink;
    ASSERT_EQ(
        toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 0, s)), 0);
    EXPECT_EQ(sink.only(PROP_MN0093_9).u16(), 9);
    EXPECT_EQ(sink.only(PROP_MN0093_12).u16(), 0);
    EXPECT_EQ(sink.only(PROP_MN0093_13).u16(), 0);
    EXPECT_EQ(sink.only(PROP_MN0093_14).u16(), 1);
    EXPECT_EQ(sink.only(PROP_MN0093_15).u16(), 1);
}

// Arrays that claim more than was delivered: only delivered elements count,
// and nothing past them is read (the blocks are exactly the delivered size).
TEST(MakerNoteRecords, ClaimsBeyondTheDeliveredBytesAreBounded) {
    // The third argument is the size the array claims in its first element. Here 20 bytes are
    // delivered and 200 claimed, so element 9 is the last that may be read.
    ExactBlock mn1(makerNoteArray(10, {{7, 5}, {9, 9}}, 200));
    ExactBlock mn4(makerNoteArray(5, {}, 200));
    ExactBlock mn93(makerNoteArray(10, {{9, 9}}, 200));
    kvParseMakerNoteSources s;
    s.mn1 = mn1.array();
    s.mn4 = mn4.array();
    s.mn93 = mn93.array();
    // A newer model makes the writer look at MN93[3] and MN4[29] for record 22. MN4 delivers five
    // elements, so neither element 29 nor 17 can be used, and 22 stays out.
    s.modelId = 0x80000E50;
    Sink sink;
    ASSERT_EQ(
        toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 1, s)), 0);
    // MN1 gives just record 18, from element 7, and MN4 gives nothing. The five MN93 records
    // appear regardless, with defaults for what wasn't delivered.
    EXPECT_EQ(sink.ids(), (Ids{18, 145, 146, 147, 150, 151}));
    EXPECT_EQ(sink.only(PROP_MN0093_9).u16(), 9); // bytes 18-19 of the 20 delivered
    EXPECT_EQ(sink.only(PROP_MN0093_14).u16(), 1);
}

TEST(MakerNoteRecords, OpenFlagAndFailures) {
    FullSources full;
    {
        Sink sink;
        // Old content in the stream must not end up before the records. The create mode and a
        // first id of 2 show that writing starts afresh.
        sink.host.data() = Bytes(3, 0xEE);
        ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose, "",
                                                        0, full.sources())),
                  0);
        EXPECT_EQ(sink.host.lastOpenMode(), KVL_OPEN_CREATE);
        EXPECT_FALSE(sink.host.isOpen());
        EXPECT_EQ(sink.ids().front(), 2);
    }
    {
        Sink sink;
        // The stream's own error code comes back unchanged, and a failed open stops the writer
        // before its first write.
        sink.host.failCall(Call::Open, 1, 0x0400A3A3);
        EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose, "",
                                                        0, full.sources())),
                  0x0400A3A3);
        EXPECT_EQ(sink.host.calls(Call::Write), 0);
    }
    {
        Sink sink;
        // The third write fails: two records are already out and stay there, no fourth write is
        // tried, and the stream is closed before the code is returned.
        sink.host.failCall(Call::Write, 3, 0x0400A8A8);
        EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose, "",
                                                        0, full.sources())),
                  0x0400A8A8);
        EXPECT_EQ(sink.host.calls(Call::Write), 3);
        EXPECT_EQ(sink.ids(), (Ids{2, 3}));
        EXPECT_FALSE(sink.host.isOpen());
    }
    {
        Sink sink;
        // All records are written by now, but a failing close still makes the call fail, so a
        // caller can't take unfinished output for a success.
        sink.host.failCall(Call::Close, 1, 0x0400A4A4);
        EXPECT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::OpenAndClose, "",
                                                        0, full.sources())),
                  0x0400A4A4);
    }
}

// Record 69 and the value derived from it.
class Mn4003 : public testing::Test {
protected:
    // T[3k - 2], T[3k - 1], T[3k] for k = 2 are 0x44, 0x55, 0x66.
    ExactBlock table{u16Bytes({0, 1, 2, 3, 0x44, 0x55, 0x66})};
    // The request's destination is the address of this pointer, not of the table, as for a value
    // delivered in an allocated block. It must be declared after the table and before the request,
    // since members are initialised in declaration order and each of these uses the one before it.
    void *tablePointer = table.data();
    kvlExifRequest exif69{
        EXIF_REQ_VALUE, 0x4003, 3, 1, reinterpret_cast<uintptr_t>(&tablePointer), 14, 0};
    // Element 10 is the k that picks a triple from the table. With k = 2 the triple is elements 4,
    // 5 and 6.
    ExactBlock mnA0{makerNoteArray(11, {{10, 2}})};
    // 0x7FFF in elements 14 and 42 marks them as open for replacement by the first two values of
    // the triple.
    ExactBlock mn1{makerNoteArray(43, {{10, 1}, {14, 0x7FFF}, {42, 0x7FFF}})};
};

// Follows one triple through both writers. T[6] = 0x66 becomes record 133, T[4] = 0x44 replaces
// MN1[14], and T[5] = 0x55 replaces MN1[42]. The replacements travel in the MakerArray, so record
// 69 has to be written before the maker-note records.
TEST_F(Mn4003, DerivedValueAndReplacementsReachLaterRecords) {
    Sink sink;
    MakerArray mn1Array = mn1.array();
    bool derived = false;
    ASSERT_EQ(toResult(kvParseWriteMn4003Records(sink.stream(), nullptr, &exif69, mnA0.array(),
                                                 mn1Array, &derived)),
              0);
    EXPECT_TRUE(derived);
    kvParseMakerNoteSources s;
    s.orientation = kvParseOrientation{0, 0};
    // This has to be the array the first writer changed. Its element 14 then shows up as the fifth
    // value of record 10, and its element 42 as the last MN1 record.
    s.mn1 = mn1Array;
    ASSERT_EQ(
        toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "", 0, s)), 0);
    EXPECT_EQ(sink.ids(), (Ids{69, 133, 7, 10, 19, 21, 24, 25, 26, 43, 44}));
    EXPECT_EQ(sink.only(PROP_MN4003).payload, Bytes(table.data(), table.data() + 14));
    EXPECT_EQ(sink.only(PROP_MN00B4).u16(), 0x66);
    EXPECT_EQ(sink.only(PROP_MN1_10).payload, u16Bytes({18, 1, 0, 0, 0, 0x44, 0, 0, 0}));
    EXPECT_EQ(sink.only(PROP_MN1_42).u16(), 0x55);
}

// The value is derived only if k and the whole triple are there. Twelve table bytes end at T[5],
// so T[6] is missing for k = 2. An MNA0 claim of 21 bytes ends in the middle of element 10, which
// takes bytes 20 and 21, so k itself doesn't count as present.
TEST_F(Mn4003, DerivationNeedsItsElements) {
    struct Case {
        const char *name;
        Bytes mnA0;
        uint32_t tableBytes; // delivered bytes of T
        Bytes mn1;
        bool derived;
        // Element 14 after the call. It changes to 0x44 only if a value was derived and the
        // element held 0x7FFF; a real value such as 7 is kept although the derivation succeeded.
        uint16_t mn1Element14;
    } cases[] = {
        {"k 0", makerNoteArray(11, {{10, 0}}), 14, makerNoteArray(15, {{14, 0x7FFF}}), false,
         0x7FFF},
        {"k 8", makerNoteArray(11, {{10, 8}}), 14, makerNoteArray(15, {{14, 0x7FFF}}), false,
         0x7FFF},
        {"T without element 3k", makerNoteArray(11, {{10, 2}}), 12,
         makerNoteArray(15, {{14, 0x7FFF}}), false, 0x7FFF},
        {"MNA0 claim short of element 10", makerNoteArray(11, {{10, 2}}, 21), 14,
         makerNoteArray(15, {{14, 0x7FFF}}), false, 0x7FFF},
        {"MN1 without element 42", makerNoteArray(11, {{10, 2}}), 14,
         makerNoteArray(15, {{14, 0x7FFF}}), true, 0x44},
        {"MN1 value kept", makerNoteArray(11, {{10, 2}}), 14, makerNoteArray(15, {{14, 7}}), true,
         7},
    };
    for (const Case &c : cases) {
        ExactBlock a0(c.mnA0);
        ExactBlock t(Bytes(table.data(), table.data() + c.tableBytes));
        ExactBlock m1(c.mn1);
        void *tp = t.data();
        // These rows pass the value as a heap request and leave the Exif one null; the other tests
        // of this fixture do the reverse, so both ways in are covered.
        kvlHeapRequest heap69{0x5003, 1, &tp, c.tableBytes};
        MakerArray mn1Array = m1.array();
        Sink sink;
        // Starts as true, so the rows that expect false also prove that the writer resets the flag
        // itself.
        bool derived = true;
        ASSERT_EQ(toResult(kvParseWriteMn4003Records(sink.stream(), &heap69, nullptr, a0.array(),
                                                     mn1Array, &derived)),
                  0)
            << c.name;
        EXPECT_EQ(derived, c.derived) << c.name;
        EXPECT_EQ(sink.has(PROP_MN00B4), c.derived) << c.name;
        // Record 69 doesn't depend on the derivation: it is written first in every row, including
        // those where 133 is missing.
        EXPECT_EQ(sink.ids().front(), PROP_MN4003) << c.name;
        EXPECT_EQ(mn1Array.at(14), c.mn1Element14) << c.name;
    }
}

// The derivation comes after a successful record 69. If that write fails, the flag is cleared and
// MN1 keeps its 0x7FFF, so later records can't carry values whose source was never written.
TEST_F(Mn4003, FailedRecordSixtyNineDerivesNothing) {
    Sink sink;
    sink.host.failCall(Call::Write, 1, 0x0400A8A8);
    MakerArray mn1Array = mn1.array();
    bool derived = true;
    EXPECT_EQ(toResult(kvParseWriteMn4003Records(sink.stream(), nullptr, &exif69, mnA0.array(),
                                                 mn1Array, &derived)),
              0x0400A8A8);
    EXPECT_FALSE(derived);
    EXPECT_EQ(mn1Array.at(14), 0x7FFF);
    // Without an MN 0x4003 value nothing is written.
    Sink none;
    kvlExifRequest missing = exif69;
    // A request that isn't marked as found counts as no value, even though its destination and
    // size are still filled in.
    missing.found = 0;
    EXPECT_EQ(toResult(kvParseWriteMn4003Records(none.stream(), nullptr, &missing, mnA0.array(),
                                                 mn1Array, &derived)),
              0);
    EXPECT_FALSE(derived);
    EXPECT_TRUE(none.host.data().empty());
}

// Writes all the small records into one stream and checks them afterwards by position, so the
// order of the calls below fixes the indexes used at the end. Calls that must write nothing are
// mixed in and would shift the ids if they did.
TEST(SmallRecords, ArraysMakeAndComments) {
    Sink sink;
    ExactBlock mnA0(makerNoteArray(13, {{12, 12}}));
    // The value is made from elements 2 and 3, with element 2 as the high half: 0x1234 and 0x5678
    // give 0x12345678.
    ExactBlock mn3(u16Bytes({0, 0, 0x1234, 0x5678}));
    ASSERT_EQ(toResult(kvParseWriteMnA0Records(sink.stream(), mnA0.array())), 0);
    ASSERT_EQ(toResult(kvParseWriteMnA0Records(sink.stream(), MakerArray())), 0);
    ASSERT_EQ(toResult(kvParseWriteMn3Record(sink.stream(), mn3.value())), 0);
    ASSERT_EQ(toResult(kvParseWriteMn3Record(sink.stream(), {})), 0);
    // The text ends at the first NUL, so the two letters after it must not appear. The stored
    // length is 6, counting the NUL.
    const char make[8] = {'T', 'a', 'v', 'e', 'x', 0, 'Z', 'Z'};
    // A text that fills its capacity is read no further than that. The writer adds the NUL, so
    // four letters are stored with length 5.
    const char full[4] = {'A', 'B', 'C', 'D'}; // no NUL within its capacity
    ASSERT_EQ(toResult(kvParseWriteMakeRecord(sink.stream(), make, 8)), 0);
    ASSERT_EQ(toResult(kvParseWriteMakeRecord(sink.stream(), full, 4)), 0);
    ASSERT_EQ(toResult(kvParseWriteCommentRecord(sink.stream(), nullptr, "hi", 2)), 0);
    // Just the 8-byte character code with no text behind it. No record comes of this, which is why
    // only two records 11 are expected.
    ExactBlock comment8(Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0});
    // The eighth byte of the code is an X here, and the record has zero in its place: seven bytes
    // of the code are kept and the last is cleared.
    ExactBlock comment(Bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 'X', 'a', 'b'});
    ASSERT_EQ(toResult(kvParseWriteUserCommentRecord(sink.stream(), comment8.value())), 0);
    ASSERT_EQ(toResult(kvParseWriteUserCommentRecord(sink.stream(), comment.value())), 0);

    const auto records = sink.records();
    ASSERT_EQ(fixtures::recordIds(records), (Ids{148, 149, 144, 128, 128, 11, 11}));
    EXPECT_EQ(records[0].u16(), 12);
    EXPECT_EQ(records[1].u16(), 0);
    EXPECT_EQ(records[2].payload.size(), 4u);
    EXPECT_EQ(records[2].u32(), 0x12345678u);
    EXPECT_EQ(records[3].payload, (Bytes{6, 0, 0, 0, 'T', 'a', 'v', 'e', 'x', 0}));
    EXPECT_EQ(records[4].payload, (Bytes{5, 0, 0, 0, 'A', 'B', 'C', 'D', 0}));
    // Layout of record 11: eight bytes of character code, all zero when none is given, a 32-bit
    // text length, then the text without a NUL.
    EXPECT_EQ(records[5].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}));
    EXPECT_EQ(records[6].payload,
              (Bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 2, 0, 0, 0, 'a', 'b'}));
}

// ---------------------------------------------------------------------------
// The writers over what the readers deliver.

constexpr uint16_t kShort = 3, kRational = 5, kSRational = 10, kUndefined = 7;

// Builds a TIFF image in both byte orders, runs the Exif reader over it and writes records from
// the list it filled. Expected values are the same for both orders, so the swapping has to be
// finished before the writer sees them.
TEST(ExifRecords, ComeFromIfdZeroAndTheExifIfd) {
    auto exifIfd = std::make_shared<fixtures::TiffIfd>();
    // A signed rational is stored as two 32-bit words, so -8 goes in as its two's complement
    // pattern and is read back with i32().
    exifIfd->entries = {fixtures::wordsEntry(33434, kRational, {1, 250}),
                        fixtures::wordsEntry(37377, kSRational, {uint32_t(-8), 1}),
                        fixtures::wordsEntry(37385, kShort, {16}),
                        fixtures::bytesEntry(36864, kUndefined, {'0', '2', '3', '0'}),
                        fixtures::wordsEntry(40961, kShort, {1}),
                        fixtures::wordsEntry(42240, kRational, {22, 10})};
    auto ifd1 = std::make_shared<fixtures::TiffIfd>();
    // IFD1 carries a white point that must not turn into a record. The image width beside it has a
    // request of its own, whose found mark proves that IFD1 was really visited.
    ifd1->entries = {fixtures::wordsEntry(256, kShort, {160}),
                     fixtures::wordsEntry(318, kRational, {1, 2, 3, 4})};
    fixtures::TiffIfd ifd0;
    ifd0.entries = {fixtures::asciiEntry(271, "Tavex"), fixtures::subEntry(34665, exifIfd)};
    ifd0.next = ifd1;

    for (bool bigEndian : {false, true}) {
        fixtures::TiffImage image = fixtures::buildTiff(ifd0, bigEndian);
        image.bytes.resize(image.bytes.size() + 4); // values end before the block's last byte
        Bytes payload = fixtures::app1Payload(image.bytes);
        ExactBlock block(payload);
        kvlExifBuffer buffer{};
        buffer.block = block.data();
        // An APP1 payload starts with the six bytes "Exif", NUL, NUL. The TIFF header follows
        // them, and offsets inside the image count from there.
        buffer.tiffHeader = block.data() + 6;
        buffer.tiffSize = uint32_t(image.bytes.size());

        // Declared inside the loop, so no found marks or values from the first byte order are left
        // over for the second.
        kvParseExifMainRequests list;
        ASSERT_EQ(kvParseExifProperty(&buffer, list.list), 0u);
        ASSERT_EQ(+list[EM1_IMAGE_WIDTH_S].found, 1); // IFD1 was read; its white point is not used

        Sink sink;
        ASSERT_EQ(toResult(kvParseWriteExifRecords(sink.stream(), list.list)), 0);
        // Seven records: the make from IFD0 and one for each of the six Exif IFD entries. Nothing
        // comes from IFD1.
        EXPECT_EQ(sink.ids(), (Ids{45, 47, 50, 51, 57, 128, 139})) << bigEndian;
        EXPECT_EQ(sink.only(PROP_EXPOSURE_TIME).u32(4), 250u);
        EXPECT_EQ(sink.only(PROP_SHUTTER_SPEED).i32(), -8);
        EXPECT_EQ(sink.only(PROP_FLASH).payload, u16Bytes({16}));
        EXPECT_EQ(sink.only(PROP_EXIF_VERSION).payload, (Bytes{'0', '2', '3', '0'}));
        EXPECT_EQ(sink.only(PROP_MAKE).payload, (Bytes{6, 0, 0, 0, 'T', 'a', 'v', 'e', 'x', 0}));
        EXPECT_EQ(sink.only(PROP_GAMMA).u32(), 22u);
    }
}

TEST(ExifRecords, StopAtTheFirstFailure) {
    kvParseExifMainRequests list;
    // Stands in for the reader by filling a request's destination, size and found mark. The copy
    // doesn't check the destination's capacity, so the values given must fit.
    auto give = [&](kvParseExifMainReq r, const Bytes &value) {
        std::memcpy(reinterpret_cast<void *>(list[r].dest), value.data(), value.size());
        list[r].size = uint32_t(value.size());
        list[r].found = 1;
    };
    give(EM_MAKE, {'T', 'a', 'v', 'e', 'x', 0});
    give(EM_EXPOSURE_TIME, {1, 0, 0, 0, 2, 0, 0, 0});
    give(EM_FLASH, {1, 0});
    Sink sink;
    // The writer goes by its own order, not the order of the calls above: exposure time (45),
    // flash (50), make (128). Failing the second write therefore leaves just 45.
    sink.host.failCall(Call::Write, 2, 0x0400A8A8);
    EXPECT_EQ(toResult(kvParseWriteExifRecords(sink.stream(), list.list)), 0x0400A8A8);
    EXPECT_EQ(sink.ids(), (Ids{45}));
    Sink whole;
    EXPECT_EQ(toResult(kvParseWriteExifRecords(whole.stream(), list.list)), 0);
    EXPECT_EQ(whole.ids(), (Ids{45, 50, 128}));
    EXPECT_EQ(toResult(kvParseWriteExifRecords(nullptr, list.list)), 0);
}

// Takes the sources from a real heap walk, so the reader's capacity limits and the writer's bounds
// are tested together, in both byte orders.
TEST(HeapRecords, WritersTakeTheHeapWalksResults) {
    using fixtures::HeapRecord;
    // MN1 claims 200 bytes but the record holds 60; MN4 is longer than the
    // request's capacity of 66.
    std::vector<uint32_t> mn1(30, 0), mn4(40, 0);
    mn1[0] = 200;
    mn1[7] = 5;
    mn1[20] = 9;
    mn4[0] = 80;
    // Elements 7 and 8 of MN4 come out together as the pair in one record.
    mn4[7] = 1;
    mn4[8] = 2;
    mn4[24] = 6;
    mn4[33] = 7; // beyond the capacity
    const std::vector<HeapRecord> records = {HeapRecord::subHeap(
        0x300B, {HeapRecord::u16(0x102D, std::vector<uint16_t>(mn1.begin(), mn1.end())),
                 HeapRecord::u16(0x102A, std::vector<uint16_t>(mn4.begin(), mn4.end())),
                 HeapRecord::u16(0x1084, {12, 0, 0, 0, 0}), HeapRecord::u32(0x1834, {0x80000E50u}),
                 HeapRecord::u32(0x1881, {0x04030201u, 0x08070605u})})};
    for (bool bigEndian : {false, true}) {
        Bytes heap = fixtures::buildHeap(records, bigEndian);
        ExactBlock block(heap);
        kvlHeapObject object{
            block.data(),       0, 0, {'T', 'V', 'D', 'R', 0}, block.data(), block.size(),
            uint16_t(bigEndian)};
        uint8_t mn1Buffer[92] = {}, mn4Buffer[66] = {}, modelBuffer[4] = {};
        void *mn93Block = nullptr, *record1881 = nullptr;
        // Where a capacity is given, the walk copies into the caller's buffer; the two entries
        // with capacity 0 get a pointer to a block instead. No count is passed with the list, so
        // it has to end in zero entries. The positions matter, since the lines below pick results
        // by index.
        std::vector<kvlHeapRequest> list = {
            {0x300B, 1, nullptr, 0},    {0x102D, 1, mn1Buffer, 92},  {0x102A, 1, mn4Buffer, 66},
            {0x1084, 1, &mn93Block, 0}, {0x1834, 1, modelBuffer, 4}, {0x1881, 1, &record1881, 0},
            {0, 0, nullptr, 0},         {0, 0, nullptr, 0}};
        ASSERT_EQ(kvParseHeapObject(object, list.data()), 0u);

        kvParseMakerNoteSources s;
        s.mn1 = MakerArray(kvParseHeapValue(&list[1], Delivery::Direct));
        s.mn4 = MakerArray(kvParseHeapValue(&list[2], Delivery::Direct));
        // The delivery mode must match how the request was set up: this destination holds a
        // pointer to the value, while the direct ones hold the value itself.
        s.mn93 = MakerArray(kvParseHeapValue(&list[3], Delivery::Allocated));
        const ValueView model = kvParseHeapValue(&list[4], Delivery::Direct);
        ASSERT_TRUE(model.present());
        uint32_t modelId;
        // Copying the bytes avoids assuming that the value is aligned for a 32-bit read. The check
        // above makes sure there is a value to copy.
        std::memcpy(&modelId, model.data(), 4);
        s.modelId = modelId;
        Sink sink;
        ASSERT_EQ(toResult(kvParseWriteMakerNoteRecords(sink.stream(), StreamUse::AlreadyOpen, "",
                                                        kvParseSpecialModelFlag(true, modelId), s)),
                  0);
        // Writes just the first 4 bytes of the 8 that record 0x1881 delivers.
        ASSERT_EQ(toResult(kvParseWritePropertyPrefix(sink.stream(), PROP_MN0080, &list[5], nullptr,
                                                      Delivery::Allocated, 4)),
                  0);
        // MN1 delivers 60 bytes: nothing from elements 30 onward (no 24, 43, 44);
        // MN4 delivers its 66 bytes of capacity.
        EXPECT_EQ(sink.ids(),
                  (Ids{6, 16, 23, 17, 18, 10, 19, 21, 25, 26, 145, 146, 147, 150, 151, 27}))
            << bigEndian;
        EXPECT_EQ(sink.only(PROP_MN4_7).payload, u16Bytes({1, 2}));
        EXPECT_EQ(sink.only(PROP_MN1_20).u16(), 9);
        // MN93 claims 12 bytes and delivers 10, elements 0 to 4, so element 14 takes its default
        // of 1.
        EXPECT_EQ(sink.only(PROP_MN0093_14).u16(), 1);
        EXPECT_EQ(sink.only(PROP_MN0080).payload, (Bytes{1, 2, 3, 4}));
        // The blocks from the two pointer requests belong to the caller and are freed only now,
        // after the last writer has read them.
        kvlFree(mn93Block);
        kvlFree(record1881);
    }
}

} // namespace

} // namespace property_writers_tests
