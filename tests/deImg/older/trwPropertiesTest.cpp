// The older engines' TRW property reader: the fourteen records in their
// slots in both byte orders, agreement with the parsing library's heap
// reader on the same file, the container's errors and bounds, nested
// records, and stream faults.
#include "older/trwProperties.h"

#include "JC1/jc1Properties.h"
#include "olderTestSupport.h"
#include "probeFixtures.h"
#include "statusNumbers.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace older_tests {
namespace {

using fixtures::HeapRecord;
using fixtures::OlderTrwSpec;
using namespace kv::img::older;
using namespace kv::img::jc1;

// Runs the reader over a fresh stream holding the file and hands back the plain status number. It
// also expects the stream to be closed afterwards, so a test that goes through here checks closing
// on refusals as well as on success.
int32_t readBlock(const Bytes &file, RawPropertyBlock *block) {
    HostStream host(file);
    const Status result = ReadRawProperties(block, host.stream());
    EXPECT_FALSE(host.isOpen());
    return result.number();
}

// Reads 16 bits at byte offset at of the tag's slot, in host order, which is how the reader leaves
// numbers. A read that yields no value gives 0xDEAD, so a missing slot or an offset past its end
// shows up as a failed comparison.
uint16_t word(const RawPropertyBlock &block, uint16_t tag, uint32_t at) {
    return propertySlot(block, tag).withOrder(kv::hostByteOrder).u16(at).value_or(0xDEAD);
}
uint32_t dword(const RawPropertyBlock &block, uint16_t tag, uint32_t at) {
    return propertySlot(block, tag).withOrder(kv::hostByteOrder).u32(at).value_or(0xDEAD);
}

// The decoder values differ in their bytes (0x30405, for one), so a missing or doubled byte swap
// cannot go unnoticed. The develop table has 3030 bytes, exactly its slot's size, which lets a
// test compare slot and table whole; its pattern i * 7 wraps at 256.
OlderTrwSpec sampleSpec(bool bigEndian) {
    OlderTrwSpec spec;
    spec.bigEndian = bigEndian;
    spec.decoder = {7, 0x102, 0x30405, 9};
    spec.black = {128, 129, 130, 131};
    spec.isoCode = 0x48;
    spec.wbMode = 3;
    spec.developTable.assign(3030, 0);
    for (size_t i = 0; i < spec.developTable.size(); ++i) spec.developTable[i] = uint8_t(i * 7);
    return spec;
}

TEST(TrwPropertyReader, FillsTheSlotsInHostOrderInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const OlderTrwSpec spec = sampleSpec(big);
        RawPropertyBlock block;
        ASSERT_EQ(readBlock(fixtures::olderTrwFile(spec, Bytes(100, 1)), &block), 0);
        EXPECT_EQ(word(block, 0x102A, 4), 0x48);
        EXPECT_EQ(word(block, 0x102A, 14), 3);
        for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(word(block, 0x1031, 2 * i), spec.sensor[i]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(dword(block, 0x1835, 4 * i), spec.decoder[i]);
            // Offsets are in bytes: the four black levels are consecutive words at 58, 60, 62 and
            // 64.
            EXPECT_EQ(word(block, 0x10A9, 58 + 2 * i), spec.black[i]);
        }
        // Stored in its table entry: two 32-bit values.
        EXPECT_EQ(dword(block, 0x5803, 0), 0x00020000u);
        EXPECT_EQ(dword(block, 0x5803, 4), 0u);
        // Bytes stay as stored, whatever the file's order.
        const kv::ByteView table = propertySlot(block, 0x0036);
        EXPECT_EQ(Bytes(table.data(), table.data() + table.size()), spec.developTable);
        // The comparison stops at the first zero byte, so the slot may be longer than the text.
        const kv::ByteView text = propertySlot(block, 0x080B);
        EXPECT_STREQ(reinterpret_cast<const char *>(text.data()), "Firmware 1.0.0");
    }
}

// The same file through the parsing library's heap reader: every slot
// holds what a request of the slot's size receives there.
TEST(TrwPropertyReader, AgreesWithTheParsingLibrarysHeapReader) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const Bytes file = fixtures::olderTrwFile(sampleSpec(big), Bytes(64, 0xFF));
        RawPropertyBlock ours;
        ASSERT_EQ(readBlock(file, &ours), 0);

        // The heap object points into this copy, so it has to live until the parse returns. The
        // requests deliver into theirs, which is why the copy can be freed before the results are
        // compared.
        auto *block = static_cast<uint8_t *>(kvlAlloc(uint32_t(file.size())));
        std::memcpy(block, file.data(), file.size());
        kvlHeapObject heap{block,
                           26,
                           0,
                           {'T', 'V', 'D', 'R', 0},
                           block + 26,
                           uint32_t(file.size() - 26),
                           uint16_t(big ? 1 : 0)};
        RawPropertyBlock theirs;
        // The first request names the heap that holds the properties and has no destination of its
        // own. The slots' requests therefore start at index 1, and the check of the found flags
        // below runs from 1 to the slot count inclusive.
        std::vector<kvlHeapRequest> list = {{0x300A, 1, nullptr, 0}};
        for (const PropertySlot &s : kPropertySlots)
            list.push_back({s.tag, 1, theirs.bytes + s.offset, s.size});
        list.push_back({0, 0, nullptr, 0});
        list.push_back({0, 0, nullptr, 0});
        ASSERT_EQ(kvParseHeapObject(heap, list.data()), 0u);
        kvlFree(block);
        // The unary plus passes a promoted copy of the flag, so the macro does not bind a
        // reference to the member itself.
        for (size_t i = 1; i <= kPropertySlots.size(); ++i) EXPECT_EQ(+list[i].found, 1) << i;
        // Compares the whole block, including bytes that no record filled, so both blocks must
        // start out with the same contents.
        EXPECT_EQ(std::memcmp(ours.bytes, theirs.bytes, sizeof ours.bytes), 0);
    }
}

TEST(TrwPropertyReader, SlotBoundsTheValue) {
    OlderTrwSpec spec;
    // 70 bytes too many: the reader has to cut the value at 3030 and still succeed.
    spec.developTable = Bytes(3100, 0xAB); // longer than its slot of 3030
    std::vector<HeapRecord> records = fixtures::olderTrwProperties(spec);
    for (HeapRecord &r : records)
        if (r.tag == 0x10A8) r.values.resize(3); // 6 of the slot's 16 bytes
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(fixtures::trwFile(records), &block), 0);
    const kv::ByteView table = propertySlot(block, 0x0036);
    EXPECT_EQ(Bytes(table.data(), table.data() + table.size()), Bytes(3030, 0xAB));
    // The slot after it (none: it is the last) and the bytes before it stay.
    EXPECT_EQ(block.bytes[1765], 0);
    const kv::ByteView temperatures = propertySlot(block, 0x10A8);
    // The opposite case: three words fill bytes 0 to 5, and bytes 6 to 15 keep the zeros the block
    // started with.
    EXPECT_EQ(Bytes(temperatures.data() + 6, temperatures.data() + 16), Bytes(10, 0));
}

TEST(TrwPropertyReader, FindsTheFirstRecordDepthFirstAtAnyNestingItCanReach) {
    OlderTrwSpec spec;
    std::vector<HeapRecord> records = fixtures::olderTrwProperties(spec);
    // Record 0x102A two heaps deep, and a second one later in the walk.
    HeapRecord shot = HeapRecord::u16(0x102A, std::vector<uint16_t>(27, 0x1111));
    HeapRecord later = HeapRecord::u16(0x102A, std::vector<uint16_t>(27, 0x2222));
    // The ordinary 0x102A is left out, so the two records made above are the only candidates and
    // their values tell which one was taken.
    std::vector<HeapRecord> withNested;
    for (HeapRecord &r : records)
        if (r.tag != 0x102A) withNested.push_back(r);
    // Placed first, so a depth-first walk meets the nested record before the one at the end of the
    // outer heap. A search that finished the outer level first would return 0x2222.
    withNested.insert(withNested.begin(),
                      HeapRecord::subHeap(0x2804, {HeapRecord::subHeap(0x3005, {shot})}));
    withNested.push_back(later);
    RawPropertyBlock block;
    ASSERT_EQ(readBlock(fixtures::trwFile(withNested), &block), 0);
    EXPECT_EQ(word(block, 0x102A, 0), 0x1111);

    // Nested deeper than the reader descends: the record counts as missing.
    HeapRecord deep = shot;
    for (int i = 0; i < kMaxNesting; ++i) deep = HeapRecord::subHeap(0x2804, {deep});
    withNested.front() = deep;
    // The later record has to go too; otherwise the reader would find it at the outer level and
    // succeed in spite of the depth limit.
    withNested.pop_back();
    EXPECT_EQ(readBlock(fixtures::trwFile(withNested), &block), status::FileCorrupt);
}

TEST(TrwPropertyReader, StructuresAreRecordsNotHeaps) {
    // Type 0x2000 is a structure copied as stored, as the heap format has
    // it: bytes that look like a heap holding 0x1031 are not searched.
    OlderTrwSpec spec;
    std::vector<HeapRecord> records = fixtures::olderTrwProperties(spec);
    std::vector<HeapRecord> without;
    HeapRecord sensor;
    // Moves 0x1031 aside and keeps the rest. The new element is created only when the second
    // branch is taken, so no empty record is left in the list.
    for (HeapRecord &r : records) (r.tag == 0x1031 ? sensor : without.emplace_back()) = r;
    without.push_back(HeapRecord::bytes(0x2001, fixtures::buildHeap({sensor}, false)));
    RawPropertyBlock block;
    EXPECT_EQ(readBlock(fixtures::trwFile(without), &block), status::FileCorrupt);
}

TEST(TrwPropertyReader, ContainerErrors) {
    const OlderTrwSpec spec;
    const Bytes good = fixtures::olderTrwFile(spec, Bytes(10, 0));
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
        return f;
    };
    // Overwrites the file's last four bytes, the root table's offset within the heap, lowest byte
    // first. With size - 26 - 5 the table would start one byte before this trailer, too little for
    // its two-byte entry count. With 0xFFFFFFFE, adding those two bytes in 32 bits would wrap to
    // 0.
    auto trailer = [&](uint32_t v) {
        Bytes f = good;
        for (int i = 0; i < 4; ++i) f[f.size() - 4 + i] = uint8_t(v >> (8 * i));
        return f;
    };
    std::vector<HeapRecord> missing = fixtures::olderTrwProperties(spec);
    // Goes by position, so a change in the order of the fixture's records would remove a different
    // one.
    missing.erase(missing.begin() + 10); // 0x10C2
    OlderTrwSpec badSensor = spec;
    badSensor.sensor[7] = 3; // crop right left of crop left
    OlderTrwSpec outside = spec;
    outside.sensor[12] = 40; // mask bottom below the sensor
    HeapRecord sensorElsewhere = HeapRecord::u16(0x1031, std::vector<uint16_t>(17, 1));
    // The length is the true one, 17 words of 2 bytes; only the offset is wrong. In 32 bits
    // 0xFFFFFFF0 + 34 wraps to 18, which would look like an end inside the heap, so the bounds
    // check must not rely on such a sum.
    sensorElsewhere.withEntry(34, 0xFFFFFFF0u); // value beyond the heap

    struct Case {
        const char *what;
        Bytes file;
        Status expected;
    } cases[] = {
        {"shorter than a header", Bytes(good.begin(), good.begin() + 25), status::FileCorrupt},
        {"unknown byte order", patched(0, {'I', 'M'}), status::FileCorrupt},
        {"header length below 26", patched(2, {25, 0, 0, 0}), status::FileCorrupt},
        {"header length beyond the file", patched(2, {0xFF, 0xFF, 0xFF, 0x7F}),
         status::FileCorrupt},
        {"root table beyond the heap", trailer(uint32_t(good.size() - 26 - 5)),
         status::FileCorrupt},
        {"root table offset near 2^32", trailer(0xFFFFFFFEu), status::FileCorrupt},
        {"no properties heap", fixtures::heapFile({HeapRecord::u16(0x1031, {1})}, {"TVDR"}),
         status::FileCorrupt},
        {"a record missing", fixtures::trwFile(missing), status::FileCorrupt},
        {"crop right left of crop left", fixtures::olderTrwFile(badSensor, {}),
         status::FileCorrupt},
        {"mask outside the sensor", fixtures::olderTrwFile(outside, {}), status::FileCorrupt},
        {"value outside the heap", fixtures::trwFile({sensorElsewhere}), status::FileCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawPropertyBlock block;
        EXPECT_EQ(readBlock(c.file, &block), c.expected);
    }
}

// A table takes 2 bytes for its count and 10 for an entry: 2 + 3276 * 10 = 32762 is accepted, and
// one entry more is refused.
TEST(TrwPropertyReader, RootTableSizeLimit) {
    // 3276 entries make a table of 32762 bytes; 3277 one of 32772.
    for (uint16_t count : {uint16_t(3276), uint16_t(3277)}) {
        std::vector<HeapRecord> top(count, HeapRecord::unusedSlot());
        // The properties sit in the last entry, so success also shows that the reader passes over
        // the unused slots before it.
        top.back() = HeapRecord::subHeap(0x300A, fixtures::olderTrwProperties({}));
        fixtures::HeapFileOptions options;
        options.type = "TVDR";
        RawPropertyBlock block;
        EXPECT_EQ(readBlock(fixtures::heapFile(top, options), &block),
                  count == 3276 ? status::Ok : status::FileTableTooLarge);
    }
}

TEST(TrwPropertyReader, StreamFaults) {
    const Bytes file = fixtures::olderTrwFile({}, Bytes(8, 0));
    forEachSourceFault(file, [](HostStream &host) {
        RawPropertyBlock block;
        return ReadRawProperties(&block, host.stream()).number();
    });
    HostStream noTell(file);
    // Without a tell callback the reader must refuse with a status of its own instead of calling
    // through the gap.
    noTell.drop(Call::Tell);
    RawPropertyBlock block;
    EXPECT_EQ(ReadRawProperties(&block, noTell.stream()), status::MissingCallback);
}

// The hook is a plain function without a context argument, so the text it receives is kept in a
// global. It is copied, as the report's buffer need not outlive the call.
std::string lastReport;
void keepReport(const char *text) { lastReport = text; }

TEST(TrwPropertyReader, ReportsGoToTheHookBounded) {
    setDebugHook(keepReport);
    complibReportError("COMPL", 2, "HeapFree () failed.");
    EXPECT_EQ(lastReport, "ERROR COMPL: HeapFree () failed.\n");
    // Code 2 gave the ERROR prefix above, while 9 gives none. The long text is cut to kReportLimit
    // - 1 characters, which leaves room for the terminating zero.
    complibReportError("COMPL", 9, std::string(1000, 'x').c_str());
    EXPECT_EQ(lastReport.size(), kReportLimit - 1);
    EXPECT_EQ(lastReport.substr(0, 7), "COMPL: ");
    // The hook is shared by the whole process, so it is removed before other tests can report into
    // it.
    setDebugHook(nullptr);

    // Handles: a null or damaged one is refused.
    EXPECT_EQ(trwKvCloseImageProps(nullptr), status::ReaderBadHandle);
    // The magic number is right but the fields after it describe no open properties, so a check of
    // the magic alone would accept this handle.
    trwKvPropsHandle fake{kPropsHandleMagic, 24, 0, nullptr, 0};
    EXPECT_EQ(trwKvCheckProps(&fake), nullptr);
    uint8_t out[4];
    EXPECT_EQ(trwKvGetPropData(&fake, 0x1031, out, 4), status::ReaderBadHandle);
    EXPECT_EQ(trwKvReadOpenImagePropsFromMemory(nullptr, 0, 0, nullptr), status::ReaderBadHandle);
}

} // namespace
} // namespace older_tests
