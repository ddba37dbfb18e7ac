#include "replace/developTrailer.h"

#include "props/recordList.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"
#include "trailer/optionalData.h"

namespace kv::parse {

namespace {

// The footer's last four bytes of a trailer that replacement writes.
constexpr uint8_t kFooterTail[4] = {0x00, 0x00, 0xFF, 0xD9};

} // namespace

Status kvParsePlanDevelopTrailer(ProbedFile &file, kvlPropertyRecord *const *list,
                                 kvParseTrailerPlan *plan) {
    *plan = kvParseTrailerPlan{};
    kvParseRecordView record{};
    if (!kvParseFirstRecord(list, PROP_DEVELOP_PARAMS, &record)) return Code::OK;

    kvlTrailerRecordNode data{kvlTrailerDevelopRecord, record.length, record.payload, nullptr};
    void *block = nullptr;
    uint32_t blockSize = 0;
    Status status = kvParseBuildRecordBlock(&data, &block, &blockSize);
    if (!status.ok()) return status;
    kvlTrailerBlockNode node{kvlTrailerRecordBlockId, blockSize, block, nullptr};
    void *trailer = nullptr;
    uint32_t trailerSize = 0;
    status = kvParseBuildTrailer(file, &node, kFooterTail, &trailer, &trailerSize);
    kvlFree(block);
    if (!status.ok()) return status;

    // Over the file's trailer when it has one inside the file, else appended.
    // The new trailer reaches from the old header to at least the file's
    // end, so a trailer that other data follows is refused: writing it would
    // overwrite that data.
    kvlTrailerLocation location;
    status = kvParseTrailerLocate(file, &location);
    const bool hadTrailer = status.ok();
    if (status == kTrailerMissing) status = Code::OK;
    uint32_t streamSize = 0;
    if (status.ok()) status = file.source.size(&streamSize);
    const uint32_t header = location.headerOffset;
    const uint64_t oldEnd =
        uint64_t{header} + kvlTrailerHeaderSize + location.areaLength + kvlTrailerFooterSize;
    if (status.ok() && hadTrailer && header != 0 && oldEnd < streamSize)
        status = Code::NOT_SUPPORTED;
    const uint32_t position =
        hadTrailer && header != 0 && header < streamSize ? header : streamSize;
    // The whole trailer must stay within the positions a stream can reach.
    if (status.ok() && uint64_t{position} + trailerSize > kMaxSeekPosition)
        status = Code::OUT_OF_RANGE;
    if (!status.ok()) {
        kvlFree(trailer);
        return status;
    }
    plan->trailer = trailer;
    plan->size = trailerSize;
    plan->position = position;
    return Code::OK;
}

Status kvParseWriteDevelopTrailer(Source &source, const kvParseTrailerPlan *plan) {
    if (plan->trailer == nullptr) return Code::OK;
    return source.writeAt(plan->position, plan->trailer, plan->size);
}

void kvParseFreeTrailerPlan(kvParseTrailerPlan *plan) {
    kvlFree(plan->trailer);
    *plan = kvParseTrailerPlan{};
}

} // namespace kv::parse
