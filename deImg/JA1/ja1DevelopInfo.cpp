#include "JA1/ja1DevelopInfo.h"

#include "records/engineGuard.h"
#include "records/engineStatus.h"
#include "tqParse.h"

#include <cstring>

namespace kv::img::ja1 {

namespace {

// One entry of the request list: a record with its slot, a sub-heap whose
// nested list follows (no slot), or the end of a level (tag 0).
struct RequestRow {
    uint16_t tag = 0;
    uint16_t slot = 0;
    uint16_t capacity = 0;

    constexpr bool isRecord() const { return capacity != 0; }
    constexpr bool isSubHeap() const { return tag != 0 && capacity == 0; }
};

#define KV_JA1_SLOT(tag, field)                                                                    \
    RequestRow { tag, offsetof(TRWDevelopInfo, field), sizeof(TRWDevelopInfo::field) }
constexpr RequestRow subHeap(uint16_t tag) { return {tag, 0, 0}; }
constexpr RequestRow kEndOfLevel{};

constexpr std::array<RequestRow, kDevelopInfoRequestCount> kRequestRows = {
    KV_JA1_SLOT(0x1803, imageFormat),
    KV_JA1_SLOT(0x1810, imageInfo),
    KV_JA1_SLOT(0x100A, record100A),
    subHeap(0x3003),
    KV_JA1_SLOT(0x1814, record1814),
    kEndOfLevel,
    subHeap(0x2807),
    KV_JA1_SLOT(0x080A, makeModel),
    subHeap(0x3004),
    KV_JA1_SLOT(0x180B, record180B),
    kEndOfLevel,
    kEndOfLevel,
    subHeap(0x300B),
    KV_JA1_SLOT(0x1028, wbStatisticsWeights),
    KV_JA1_SLOT(0x102C, shotRecord),
    KV_JA1_SLOT(0x0032, wbParamRecord),
    KV_JA1_SLOT(0x1029, record1029),
    KV_JA1_SLOT(0x102A, shotInfo),
    KV_JA1_SLOT(0x102D, cameraSettings),
    KV_JA1_SLOT(0x1030, record1030),
    KV_JA1_SLOT(0x1834, cameraModelId),
    KV_JA1_SLOT(0x1031, sensorInfo),
    KV_JA1_SLOT(0x1835, decoderTable),
    KV_JA1_SLOT(0x0036, developParamTable),
    kEndOfLevel,
    kEndOfLevel,
};
#undef KV_JA1_SLOT

// Every sub-heap's list is closed, and the last row closes the whole list.
constexpr bool levelsBalance() {
    int depth = 0;
    for (size_t i = 0; i < kRequestRows.size(); ++i) {
        const RequestRow &r = kRequestRows[i];
        if (r.isSubHeap()) {
            const uint16_t type = r.tag & KVL_HEAP_TYPE_MASK;
            if (type != KVL_HEAP_TYPE_SUBHEAP && type != KVL_HEAP_TYPE_SUBHEAP2) return false;
            ++depth;
        } else if (r.tag == 0) {
            if (depth == 0) return i + 1 == kRequestRows.size();
            --depth;
        }
    }
    return false;
}

// The slots lie inside the record, overlap nowhere and cover it all but the
// two reserved bytes at 38.
constexpr bool slotsTileTheRecord() {
    uint32_t covered = 0;
    for (const RequestRow &a : kRequestRows) {
        if (!a.isRecord()) continue;
        if (a.slot + a.capacity > sizeof(TRWDevelopInfo)) return false;
        if (a.slot < offsetof(TRWDevelopInfo, reserved38) + 2 &&
            offsetof(TRWDevelopInfo, reserved38) < uint32_t(a.slot + a.capacity))
            return false;
        for (const RequestRow &b : kRequestRows)
            if (&a != &b && b.isRecord() && a.slot < b.slot + b.capacity &&
                b.slot < a.slot + a.capacity)
                return false;
        covered += a.capacity;
    }
    return covered == sizeof(TRWDevelopInfo) - sizeof(TRWDevelopInfo::reserved38);
}

static_assert(levelsBalance(), "the request list's levels are closed in order");
static_assert(slotsTileTheRecord(), "the slots tile TRWDevelopInfo but its reserved bytes");

} // namespace

DevelopInfoRequests developInfoRequests(TRWDevelopInfo *info) {
    DevelopInfoRequests list{};
    auto *base = reinterpret_cast<uint8_t *>(info);
    for (size_t i = 0; i < kRequestRows.size(); ++i) {
        const RequestRow &row = kRequestRows[i];
        list[i].tag = row.tag;
        list[i].found = 1;
        list[i].dest = row.isRecord() ? base + row.slot : nullptr;
        list[i].size = row.capacity;
    }
    return list;
}

} // namespace kv::img::ja1

using namespace kv::img::ja1;

extern "C" KVL_EXPORT int32_t KVL_STDCALL kvGetTRWdevelopInfo(kvlStream *stream,
                                                              TRWDevelopInfo *info) {
    return kv::img::core::guardedEntry([&]() -> int32_t {
        if (info == nullptr) return Status(status::MissingRecord).number();
        std::memset(info, 0, sizeof *info);

        // The probe's kind goes in as 2 and comes back as what it found; the
        // three records after the heap are its scratch.
        uint8_t kind = 2;
        kvlHeapObject heap{};
        kvlSofInfo sof{};
        kvlAppMarkerTable appMarkers{};
        kvlTiffInfo tiffInfo{};
        const kvlResult probed =
            kvParseGetPropHeapObject(stream, &kind, &heap, &sof, &appMarkers, &tiffInfo);
        // A failed probe made no heap object: nothing to free.
        if (probed != 0) return int32_t(probed);

        int32_t result = Status(status::NotTrwFile).number();
        if (kind == 1) {
            DevelopInfoRequests requests = developInfoRequests(info);
            result = int32_t(kvParseHeapObject(heap, requests.data()));
        }
        (void)kvParseFreeHeapObject(heap);
        return result;
    });
}
