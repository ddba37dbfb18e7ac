// kvGetTRWdevelopInfo on TRW files laid out as the JA1 cameras write them:
// every slot of TRWDevelopInfo at the offset its record has in the export's
// interface (the table below, written from that interface, not from the
// code), records missing, longer and shorter than their slots, files that
// are no TRW file, damaged heaps and failing host streams. The caller's
// record is filled with a pattern first, so that every byte the export
// leaves zero shows. The heap object is released on every path after the
// probe made one (the sanitizer build's leak checker watches every case).
#include "JA1/ja1DevelopInfo.h"

#include "exifFileFixtures.h"
#include "heapFileFixtures.h"
#include "hostStream.h"
#include "ja1Fixtures.h"
#include "probeFixtures.h"
#include "publicNumbers.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fixtures::Bytes;
using fixtures::HeapRecord;
using fixtures::OlderTrwSpec;
using testing_support::Call;
using testing_support::HostStream;
namespace result = testing_support::result;
using status = kv::img::ja1::status;

// Every record slot of TRWDevelopInfo: the record, its offset and its size.
struct Slot {
    uint16_t tag;
    size_t offset;
    size_t size;
};
constexpr Slot kSlots[] = {
    {0x1803, 0, 8},       {0x1810, 8, 28},     {0x100A, 36, 2},    {0x1814, 40, 4},
    {0x080A, 44, 64},     {0x180B, 108, 4},    {0x1834, 112, 4},   {0x102C, 116, 26},
    {0x0032, 142, 768},   {0x1028, 910, 8},    {0x1029, 918, 8},   {0x102A, 926, 50},
    {0x102D, 976, 64},    {0x1030, 1040, 138}, {0x1031, 1178, 34}, {0x1835, 1212, 16},
    {0x0036, 1228, 2152},
};
constexpr size_t kInfoSize = 3380;
constexpr uint8_t kPrefill = 0xA5;

Bytes littleEndian(const std::vector<uint16_t> &words) {
    Bytes out;
    for (uint16_t w : words) out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
    return out;
}

bool leftOut(const OlderTrwSpec &spec, uint16_t tag) {
    return std::find(spec.leaveOut.begin(), spec.leaveOut.end(), tag) != spec.leaveOut.end();
}

// What each slot must hold: the record's words as little-endian bytes, cut
// to the slot and zero beyond the record; all zero for a record left out.
Bytes expectedSlot(const OlderTrwSpec &spec, const Slot &slot) {
    Bytes out(slot.size, 0);
    if (leftOut(spec, slot.tag)) return out;
    const Bytes record = littleEndian(spec.words.at(slot.tag));
    std::copy_n(record.begin(), std::min(record.size(), slot.size), out.begin());
    return out;
}

struct Export {
    int32_t result;
    Bytes info;
    int opens;
    int closes;
};

Export run(const Bytes &file, HostStream *host = nullptr) {
    HostStream own(file);
    HostStream &h = host != nullptr ? *host : own;
    TRWDevelopInfo info;
    std::memset(&info, kPrefill, sizeof info);
    Export e;
    e.result = kvGetTRWdevelopInfo(h.stream(), &info);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
    e.info.assign(bytes, bytes + sizeof info);
    e.opens = h.calls(Call::Open);
    e.closes = h.calls(Call::Close);
    return e;
}

Bytes trw(const OlderTrwSpec &spec) { return fixtures::olderTrwFile(spec, Bytes(64, 0x11)); }

void expectSlots(const Export &e, const OlderTrwSpec &spec) {
    ASSERT_EQ(e.info.size(), kInfoSize);
    for (const Slot &slot : kSlots) {
        SCOPED_TRACE(testing::Message() << "record 0x" << std::hex << slot.tag);
        const Bytes got(e.info.begin() + long(slot.offset),
                        e.info.begin() + long(slot.offset + slot.size));
        EXPECT_EQ(got, expectedSlot(spec, slot));
    }
    EXPECT_EQ(e.info[38], 0);
    EXPECT_EQ(e.info[39], 0);
}

TEST(Ja1DevelopInfo, EverySlotHoldsItsRecordAndAMissingOneStaysZero) {
    struct Case {
        const char *name;
        std::vector<uint16_t> leaveOut;
        bool bigEndian = false;
    };
    const Case cases[] = {
        {"every record", {}},
        {"every record, big-endian heap", {}, true},
        // Sub-heap 0x3003 is not written at all: its nested list is skipped.
        {"without heap 0x3003", {0x1814}},
        {"without heap 0x2807 and its 0x3004", {0x080A, 0x180B}},
        {"without heap 0x3004 inside 0x2807", {0x180B}},
        {"without top-level records", {0x1803, 0x1810, 0x100A}},
        {"without the model and the table", {0x0032, 0x0036}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OlderTrwSpec spec = fixtures::ja1TrwSpec();
        spec.leaveOut = c.leaveOut;
        spec.bigEndian = c.bigEndian;
        const Export e = run(trw(spec));
        EXPECT_EQ(e.result, status::Ok);
        expectSlots(e, spec);
        // The export leaves opening and closing to its caller.
        EXPECT_EQ(e.opens, 0);
        EXPECT_EQ(e.closes, 0);
    }
}

TEST(Ja1DevelopInfo, ARecordFillsItsSlotAndNothingBeyondIt) {
    struct Case {
        uint16_t tag;
        size_t bytes;
    };
    // Longer and shorter than their slots (8, 28, 34, 50, 768, 16, 2152).
    const Case cases[] = {{0x1803, 4},   {0x1810, 40}, {0x1031, 20},   {0x102A, 60}, {0x0032, 800},
                          {0x0032, 640}, {0x1835, 24}, {0x0036, 2200}, {0x1028, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.tag << std::dec << ", " << c.bytes << " bytes");
        OlderTrwSpec spec = fixtures::ja1TrwSpec();
        std::vector<uint16_t> pattern(c.bytes / 2);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint16_t(0x8100 + i);
        spec.words[c.tag] = pattern;
        const Export e = run(trw(spec));
        EXPECT_EQ(e.result, status::Ok);
        // Every slot, the neighbours of the changed one included.
        expectSlots(e, spec);
    }
}

TEST(Ja1DevelopInfo, AFileThatIsNoTrwFileGivesItsResultAndAZeroRecord) {
    const std::vector<HeapRecord> heapRecords =
        fixtures::olderTrwProperties(fixtures::ja1TrwSpec());
    struct Case {
        const char *name;
        Bytes file;
        uint32_t expected;
    };
    const Case cases[] = {
        // No heap: the parsing library's own answer.
        {"an Exif JPEG", fixtures::exifCameraJpeg({}).bytes, result::kUnrecognized},
        {"an empty file", {}, result::kInternalError},
        // A heap that is not a TRW file's: released, 0x0500002C.
        {"a JPEG carrying a heap", fixtures::heapJpeg(heapRecords), 0x0500002C},
        {"a TIFF carrying a heap", fixtures::heapTiff(heapRecords).bytes, 0x0500002C},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Export e = run(c.file);
        EXPECT_EQ(uint32_t(e.result), c.expected);
        EXPECT_EQ(e.info, Bytes(kInfoSize, 0));
    }
}

TEST(Ja1DevelopInfo, TheHeapReadersAnswerPassesThroughAfterTheHeapWasMade) {
    // In sub-heap 0x300B, record 0x1834's entry claims 3 of its 4 bytes: the
    // records no longer tile that level's data area.
    std::vector<HeapRecord> properties = fixtures::olderTrwProperties(fixtures::ja1TrwSpec());
    for (HeapRecord &r : properties)
        if (r.tag == 0x300B) r.records.at(0).entrySize = 3;
    const std::vector<HeapRecord> top = {HeapRecord::bytes(0x2005, Bytes(64, 0x11)),
                                         HeapRecord::subHeap(0x300A, properties)};
    fixtures::HeapFileOptions options;
    options.type = "TVDR";
    const Export e = run(fixtures::heapFile(top, options));
    EXPECT_EQ(uint32_t(e.result), result::kCorrupt);
    // What came before the damaged level is in place.
    EXPECT_EQ(e.info[0], 0x03);
    EXPECT_EQ(e.info[44], 'T');
}

TEST(Ja1DevelopInfo, AHostStreamsErrorAndNullArguments) {
    const Bytes file = trw(fixtures::ja1TrwSpec());
    constexpr int32_t kHostError = 0x7E57;
    // Each call of each kind in turn, the later ones after the heap was
    // read into memory.
    for (Call call : {Call::Read, Call::Seek, Call::Tell}) {
        for (int k = 1;; ++k) {
            HostStream host(file);
            host.failCall(call, k, kHostError);
            const Export e = run(file, &host);
            if (host.calls(call) < k) break;
            SCOPED_TRACE(testing::Message() << "call kind " << int(call) << " number " << k);
            EXPECT_EQ(e.result, kHostError);
            EXPECT_EQ(e.info, Bytes(kInfoSize, 0));
        }
    }

    // A null stream: the parsing library's answer, the record cleared.
    TRWDevelopInfo info;
    std::memset(&info, kPrefill, sizeof info);
    EXPECT_EQ(uint32_t(kvGetTRWdevelopInfo(nullptr, &info)), result::kInvalidParameter);
    EXPECT_EQ(info.imageFormat[0], 0u);
    EXPECT_EQ(info.developParamTable[2151], 0);
    // A null record: nothing to fill.
    HostStream host(file);
    EXPECT_EQ(kvGetTRWdevelopInfo(host.stream(), nullptr), status::MissingRecord);
    EXPECT_EQ(host.calls(Call::Read), 0);
}

TEST(Ja1DevelopInfo, EveryCallBuildsARequestListOfItsOwn) {
    TRWDevelopInfo a, b;
    const auto first = kv::img::ja1::developInfoRequests(&a);
    const auto second = kv::img::ja1::developInfoRequests(&b);
    size_t slots = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].found, 1);
        EXPECT_EQ(first[i].tag, second[i].tag);
        EXPECT_EQ(first[i].size, second[i].size);
        if (first[i].dest == nullptr) continue;
        ++slots;
        EXPECT_NE(first[i].dest, second[i].dest);
        // Each destination is a slot of the record of its own call.
        const auto offset =
            size_t(static_cast<uint8_t *>(first[i].dest) - reinterpret_cast<uint8_t *>(&a));
        const Slot *slot = std::find_if(std::begin(kSlots), std::end(kSlots),
                                        [&](const Slot &s) { return s.tag == first[i].tag; });
        ASSERT_NE(slot, std::end(kSlots)) << first[i].tag;
        EXPECT_EQ(offset, slot->offset);
        EXPECT_EQ(first[i].size, slot->size);
    }
    EXPECT_EQ(slots, std::size(kSlots));
}

} // namespace
