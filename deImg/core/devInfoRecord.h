// The develop-information record: a fixed-slot image of a raw file's property
// records, filled by a write-only sink stream that the parsing library writes
// its records into. Each accepted record is stored whole (its 6-byte head
// included) at its id's slot, cut to the slot; a u32 count of the accepted
// records closes the record. Each engine lays its record out by a slot table
// of its own; one sink files into any of them.
#ifndef KV_IMG_CORE_DEV_INFO_RECORD_H
#define KV_IMG_CORE_DEV_INFO_RECORD_H

#include "kvlTypes.h"
#include "support/byteView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kv::img::core {

// One slot: the id it keeps, where it starts and its size, head included.
struct DevInfoSlot {
    uint16_t id;
    uint16_t offset;
    uint16_t size;
};

constexpr uint32_t kPropertyHeadSize = 6;

// The slots of a table (an array of DevInfoSlot) tile the record from its
// start, without gap or overlap, up to the u32 count of accepted records,
// which lies inside the record; every slot holds a head and a byte, and no
// id has two slots.
template <typename Slots>
constexpr bool slotsTile(const Slots &slots, uint32_t recordSize, uint32_t countOffset) {
    uint32_t at = 0;
    for (size_t n = 0; n < std::size(slots); ++n) {
        if (slots[n].offset != at || slots[n].size <= kPropertyHeadSize) return false;
        for (size_t m = 0; m < n; ++m)
            if (slots[m].id == slots[n].id) return false;
        at += slots[n].size;
    }
    return at == countOffset && uint64_t{countOffset} + 4 <= recordSize;
}

// What the filing does with a record that claims more bytes than the write
// still holds: it is left out, or its bytes that are there are filed (cut
// to its slot) and counted. Either way the write's filing ends with it.
enum class RecordOverrun : uint8_t { NotFiled, FiledAsFarAsItGoes };

// The most slots a table may have.
constexpr size_t kMaxDevInfoSlots = 64;

// An engine's develop-information record: its slot table, its size, where
// its count stands and how a record cut off by the end of a write is filed.
// Made by devInfoLayout, which refuses to compile a table that does not tile
// its record.
struct DevInfoLayout {
    const DevInfoSlot *slots;
    size_t slotCount;
    uint32_t recordSize;
    uint32_t countOffset;
    RecordOverrun overrun;

    // The slot of an id; null for an id the record does not keep.
    const DevInfoSlot *slot(uint16_t id) const;
    // The place of an id's slot in the table; slotCount for an id the record
    // does not keep.
    size_t slotIndex(uint16_t id) const;
};

template <const auto &Slots, uint32_t RecordSize, uint32_t CountOffset,
          RecordOverrun Overrun = RecordOverrun::NotFiled>
constexpr DevInfoLayout devInfoLayout() {
    static_assert(slotsTile(Slots, RecordSize, CountOffset),
                  "the slots tile the develop-information record up to its count");
    static_assert(std::size(Slots) <= kMaxDevInfoSlots, "a table of few slots");
    return {std::data(Slots), std::size(Slots), RecordSize, CountOffset, Overrun};
}

// The slots every engine's record opens with, in record order: ids 2 to 70,
// 132 to 134 among them, up to byte 2952. Id 21's slot ends where id 22's
// begins (8 bytes: the parser's 2-byte payload and its head), so no record
// can reach into the next slot, whatever length it claims. Each engine's
// own slots (its camera records, and its develop parameters or colour
// space) follow from kDevInfoCommonEnd.
inline constexpr DevInfoSlot kDevInfoCommonSlots[] = {
    {2, 0, 10},     {3, 10, 18},    {4, 28, 14},     {6, 42, 10},     {7, 52, 12},
    {8, 64, 32},    {9, 96, 8},     {10, 104, 24},   {12, 128, 8},    {13, 136, 38},
    {14, 174, 10},  {15, 184, 8},   {16, 192, 8},    {17, 200, 8},    {18, 208, 8},
    {19, 216, 8},   {20, 224, 12},  {21, 236, 8},    {22, 244, 12},   {23, 256, 10},
    {24, 266, 20},  {25, 286, 8},   {26, 294, 10},   {27, 304, 10},   {28, 314, 10},
    {29, 324, 52},  {30, 376, 70},  {31, 446, 56},   {32, 502, 38},   {33, 540, 14},
    {34, 554, 34},  {35, 588, 56},  {36, 644, 36},   {37, 680, 66},   {38, 746, 1158},
    {39, 1904, 10}, {40, 1914, 34}, {41, 1948, 102}, {42, 2050, 62},  {43, 2112, 8},
    {44, 2120, 8},  {45, 2128, 14}, {46, 2142, 14},  {47, 2156, 14},  {48, 2170, 14},
    {49, 2184, 14}, {50, 2198, 8},  {132, 2206, 8},  {133, 2214, 8},  {134, 2222, 16},
    {58, 2238, 10}, {69, 2248, 50}, {66, 2298, 40},  {70, 2338, 614},
};
constexpr uint32_t kDevInfoCommonEnd = 2952;
static_assert(std::size(kDevInfoCommonSlots) == 54 &&
                  slotsTile(kDevInfoCommonSlots, kDevInfoCommonEnd + 4, kDevInfoCommonEnd),
              "54 common slots, tiling the record's first 2952 bytes");

// An engine's slot table: the common slots, then the engine's own.
template <size_t N>
constexpr std::array<DevInfoSlot, std::size(kDevInfoCommonSlots) + N>
devInfoSlotsWith(const DevInfoSlot (&own)[N]) {
    std::array<DevInfoSlot, std::size(kDevInfoCommonSlots) + N> slots{};
    size_t n = 0;
    for (const DevInfoSlot &slot : kDevInfoCommonSlots) slots[n++] = slot;
    for (const DevInfoSlot &slot : own) slots[n++] = slot;
    return slots;
}

// The bytes the filing copied into each slot, head included, by the slot's
// place in its table (0 where nothing was filed; the last record of an id
// counts).
using DevInfoFiled = std::array<uint32_t, kMaxDevInfoSlots>;

// The bytes of a record read through its layout, with what the filing
// copied where it was told.
class DevInfoView {
public:
    DevInfoView(const DevInfoLayout &layout, const uint8_t *bytes,
                const DevInfoFiled *filed = nullptr)
        : layout_(&layout), bytes_(bytes), filed_(filed) {}

    // The records accepted so far.
    uint32_t count() const;
    // The length field of the stored record of that id (0 when none was stored).
    uint32_t storedLength(uint16_t id) const;
    // The payload bytes the slot keeps (slot size - 6), whatever the record
    // held: bytes a shorter record did not write stay as they were (0 in a
    // cleared record). Absent for an id without a slot.
    ByteView payload(uint16_t id) const;
    // The payload bytes the file's record really put into its slot: no more
    // than its length field claims, its slot keeps and, where the view knows
    // what the filing copied, were copied. Empty when no record was filed.
    ByteView filedPayload(uint16_t id) const;

private:
    const DevInfoLayout *layout_;
    const uint8_t *bytes_;
    const DevInfoFiled *filed_;
};

// A record of a layout, as bytes.
template <const DevInfoLayout &Layout> struct DevInfoRecordOf {
    uint8_t bytes[Layout.recordSize];

    DevInfoView view(const DevInfoFiled *filed = nullptr) const {
        return DevInfoView(Layout, bytes, filed);
    }
    uint32_t count() const { return view().count(); }
    uint32_t storedLength(uint16_t id) const { return view().storedLength(id); }
    ByteView payload(uint16_t id) const { return view().payload(id); }
};

// The JE engines' record: 9898 bytes, the count at 9894: the common slots,
// then the camera records, the develop parameters and the colour space.
constexpr uint32_t kDevInfoRecordSize = 9898;
constexpr uint32_t kDevInfoCountOffset = 9894;
inline constexpr auto kDevInfoSlots = devInfoSlotsWith({
    {67, 2952, 1170},
    {68, 4122, 5358},
    {71, 9480, 406},
    {57, 9886, 8},
});
inline constexpr DevInfoLayout kDevInfoLayout =
    devInfoLayout<kDevInfoSlots, kDevInfoRecordSize, kDevInfoCountOffset>();

using DevInfoRecord = DevInfoRecordOf<kDevInfoLayout>;
static_assert(sizeof(DevInfoRecord) == kDevInfoRecordSize, "the record is 9898 bytes");

// The slot of an id in the JE engines' record; null for an id it does not keep.
const DevInfoSlot *devInfoSlot(uint16_t id);

// A write-only stream over the bytes of a record of that layout: clears the
// record (and `filed`, which, when given, learns what each slot received
// and must outlive the sink) and makes the sink (null when it cannot be
// allocated; the record is cleared in any case).
kvlStream *makeDevInfoSink(const DevInfoLayout &layout, uint8_t *record,
                           DevInfoFiled *filed = nullptr);
template <const DevInfoLayout &Layout>
kvlStream *makeDevInfoSink(DevInfoRecordOf<Layout> *record, DevInfoFiled *filed = nullptr) {
    return makeDevInfoSink(Layout, record->bytes, filed);
}
// Frees the sink: 98 for null, else 0.
int32_t disposeDevInfoSink(kvlStream *sink);

// The sink's Write callback: files the records of the buffer into their
// slots, a record that runs past the buffer by the layout's rule. The
// context is the sink's own record of the layout and the bytes.
void KVL_STDCALL parseDevInfoRecords(void *context, const void *buffer, uint32_t *length,
                                     int32_t *err);

} // namespace kv::img::core

#endif
