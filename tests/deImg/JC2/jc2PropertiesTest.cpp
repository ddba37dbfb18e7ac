// The JC2 property block: the seventeen records in their slots in both byte
// orders, the two optional records present and absent, a required record
// missing (0x10AD refusing creation), a develop-parameter table longer and
// shorter than its slot, the root table's size limit, and the order in
// which a fill failure and a close error become the result.
#include "JC2/jc2RawObject.h"
#include "jc2TestSupport.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

namespace jc2_tests {
namespace {

using fixtures::HeapRecord;
using older_tests::Call;
using older_tests::kInjectedError;

const std::vector<uint16_t> &flatSamples() {
    static const std::vector<uint16_t> s(72 * 40, 2048);
    return s;
}

TEST(Jc2Properties, FillsTheSeventeenSlotsInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        OlderTrwSpec spec = fixtures::jc2TrwSpec();
        spec.bigEndian = big;
        spec.wbMode = 9;
        RawPropertyBlock block;
        ASSERT_EQ(readBlock(jc2File(spec, flatSamples()), &block), 0);
        EXPECT_EQ(recordI16(block, tag::ShotInfo, 4), 256);
        EXPECT_EQ(recordU16(block, tag::ShotInfo, 14), 9);
        EXPECT_EQ(recordU16(block, tag::SensorInfo, 2), 72);
        EXPECT_EQ(recordU16(block, tag::EngineParams, 4), 16); // the version word
        EXPECT_EQ(recordU16(block, tag::ColourTemperatures, 18), 5200);
        // Preset set 7 in words 29 to 32, the black levels in words 37 to 40.
        EXPECT_EQ(recordU16(block, tag::ColourBalance, 58), 1500 + 280);
        EXPECT_EQ(recordU16(block, tag::ColourBalance, 64), 1900 - 350);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(recordU16(block, tag::ColourBalance, 74 + 2 * i), spec.black[i]);
        EXPECT_EQ(recordU16(block, tag::TemperatureTable, 2), 12000);
        EXPECT_EQ(recordU16(block, tag::TemperatureTable, 60), 280 + 12 * 9);
        EXPECT_EQ(recordU16(block, tag::ColourSpace, 0), 1);
        EXPECT_EQ(recordU16(block, tag::GainScale, 0), 1024);
        // The develop-parameter table stays as stored, whatever the order.
        const kv::ByteView table = kv::img::older::propertySlot(block, tag::DevelopTable);
        EXPECT_EQ(Bytes(table.data(), table.data() + table.size()), spec.developTable);
    }
}

TEST(Jc2Properties, OptionalAndRequiredRecords) {
    struct Case {
        const char *what;
        std::vector<uint16_t> leaveOut;
        std::vector<uint16_t> colourSpace; // the record's word, when present
        int32_t expected;
        uint16_t gainScale;
        bool second; // the file's colour space is the second
    } cases[] = {
        {"every record", {}, {1}, 0, 1024, false},
        {"the second colour space", {}, {2}, 0, 1024, true},
        {"a colour space of 0", {}, {0}, 0, 1024, false},
        {"no colour space", {tag::ColourSpace}, {}, 0, 1024, false},
        {"no gain scale", {tag::GainScale}, {1}, 0, 0, false},
        {"neither optional record", {tag::ColourSpace, tag::GainScale}, {}, 0, 0, false},
        {"no temperature table", {tag::TemperatureTable}, {1}, 0x0400002C, 0, false},
        {"no colour balance", {tag::ColourBalance}, {1}, 0x0400002C, 0, false},
        {"no image format", {tag::ImageFormat}, {1}, 0x0400002C, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OlderTrwSpec spec = fixtures::jc2TrwSpec();
        spec.leaveOut = c.leaveOut;
        if (!c.colourSpace.empty()) spec.words[tag::ColourSpace] = c.colourSpace;
        RawPropertyBlock block;
        ASSERT_EQ(readBlock(jc2File(spec, flatSamples()), &block), c.expected);
        if (c.expected != 0) continue;
        EXPECT_EQ(recordU16(block, tag::GainScale, 0), c.gainScale);
        EXPECT_EQ(secondColourSpace(block), c.second);
        // A word of 0 (or none) has become 1 in the block.
        EXPECT_EQ(recordU16(block, tag::ColourSpace, 0), c.second ? 2 : 1);
    }
}

TEST(Jc2Properties, MissingTemperatureTableRefusesCreation) {
    OlderTrwSpec spec = fixtures::jc2TrwSpec();
    spec.leaveOut = {tag::TemperatureTable};
    HostStream host(jc2File(spec, flatSamples()));
    RawRecord stale;
    RawRecord *object = &stale; // cleared by the refusal
    EXPECT_EQ(CreateJC2RawObject(host.stream(), &object), 0x0400002C);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(host.isOpen());

    HostStream good(jc2File(fixtures::jc2TrwSpec(), flatSamples()));
    ASSERT_EQ(CreateJC2RawObject(good.stream(), &object), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(recordU16(*object->record, tag::TemperatureTable, 2), 12000);
    EXPECT_EQ(UnFocusJC2RawObject(object), 0);
    EXPECT_EQ(object->record, nullptr);
    object->size = 40;
    EXPECT_EQ(DisposeJC2RawObject(object), 96); // a wrong size word
    object->size = 24;
    EXPECT_EQ(DisposeJC2RawObject(object), 0);
}

TEST(Jc2Properties, DevelopTableLongerOrShorterThanItsSlot) {
    for (size_t size : {size_t(4000), size_t(100)}) {
        SCOPED_TRACE(size);
        OlderTrwSpec spec = fixtures::jc2TrwSpec();
        spec.developTable.assign(size, 0xAB);
        RawPropertyBlock block;
        ASSERT_EQ(readBlock(jc2File(spec, flatSamples()), &block), 0);
        const kv::ByteView table = kv::img::older::propertySlot(block, tag::DevelopTable);
        ASSERT_EQ(table.size(), fixtures::kJc2DevelopTableBytes);
        const size_t kept = std::min<size_t>(size, table.size());
        EXPECT_EQ(Bytes(table.data(), table.data() + kept), Bytes(kept, 0xAB));
        EXPECT_EQ(Bytes(table.data() + kept, table.data() + table.size()),
                  Bytes(table.size() - kept, 0));
        // The slots on either side keep their own records.
        EXPECT_EQ(recordU16(block, tag::ColourBalance, 80), 128);
        EXPECT_EQ(recordU16(block, tag::TemperatureTable, 2), 12000);
    }
}

TEST(Jc2Properties, RootTableSizeLimit) {
    // 3276 entries make a table of 32762 bytes; 3277 one of 32772.
    for (uint16_t count : {uint16_t(3276), uint16_t(3277)}) {
        std::vector<HeapRecord> top(count, HeapRecord::unusedSlot());
        top.back() =
            HeapRecord::subHeap(0x300A, fixtures::olderTrwProperties(fixtures::jc2TrwSpec()));
        fixtures::HeapFileOptions options;
        options.type = "TVDR";
        RawPropertyBlock block;
        EXPECT_EQ(readBlock(fixtures::heapFile(top, options), &block),
                  count == 3276 ? 0 : 0x0400002D);
    }
}

TEST(Jc2Properties, FillFailureWinsOverTheCloseError) {
    OlderTrwSpec missing = fixtures::jc2TrwSpec();
    missing.leaveOut = {tag::TemperatureTable};
    struct Case {
        const char *what;
        Bytes file;
        int32_t expected;
    } cases[] = {
        {"the close error alone", jc2File(fixtures::jc2TrwSpec(), flatSamples()), kInjectedError},
        {"a failed fill and a close error", jc2File(missing, flatSamples()), 0x0400002C},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostStream host(c.file);
        host.failCall(Call::Close, 1, kInjectedError);
        RawPropertyBlock block;
        EXPECT_EQ(ReadRawProperties(&block, host.stream()), c.expected);
    }
    // Every other stream fault ends the read with an error and the stream
    // closed.
    older_tests::forEachSourceFault(jc2File(fixtures::jc2TrwSpec(), flatSamples()),
                                    [](HostStream &host) {
                                        RawPropertyBlock block;
                                        return ReadRawProperties(&block, host.stream()).number();
                                    });
    EXPECT_EQ(ReadRawProperties(nullptr, HostStream().stream()), 98);
}

} // namespace
} // namespace jc2_tests
