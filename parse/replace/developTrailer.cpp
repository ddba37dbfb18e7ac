#include "replace/developTrailer.h"

#include "props/recordList.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"
#include "trailer/optionalData.h"
#include "trailer/trailerScan.h"

namespace kv::parse {

namespace {

// The footer's last four bytes of a trailer that replacement writes.
constexpr uint8_t kFooterTail[4] = {0x00, 0x00, 0xFF, 0xD9};

} // namespace

kvlResult kvParsePlanDevelopTrailer(Source &source, kvlPropertyRecord *const *list,
                                    kvParseTrailerPlan *plan) {
    *plan = kvParseTrailerPlan{};
    kvParseRecordView record{};
    if (!kvParseFirstRecord(list, PROP_DEVELOP_PARAMS, &record)) return 0;

    kvlTrailerRecordNode data{kvlTrailerDevelopRecord, record.length, record.payload, nullptr};
    void *block = nullptr;
    uint32_t blockSize = 0;
    kvlResult result = kvParseBuildRecordBlock(&data, &block, &blockSize);
    if (result != 0) return result;
    kvlTrailerBlockNode node{kvlTrailerRecordBlockId, blockSize, block, nullptr};
    void *trailer = nullptr;
    uint32_t trailerSize = 0;
    result = kvParseBuildTrailer(istream->outer, &node, kFooterTail, &trailer, &trailerSize);
    kvlFree(block);
    if (result != 0) return result;

    // Over the file's trailer when it has one inside the file, else appended.
    // The new trailer reaches from the old header to at least the file's
    // end, so a trailer that other data follows is refused: writing it would
    // overwrite that data.
    kvlTrailerLocation location;
    result = kvParseTrailerLocate(istream, &location);
    const bool hadTrailer = result == 0;
    if (result == kvParseResult(INVALID_PARAMETER)) result = 0; // no trailer
    Status status = Code::OK;
    const uint32_t streamSize = result == 0 ? kvParseInternalSize(istream, &status) : 0;
    if (result == 0 && !status.ok()) result = kvParseTrailerFailure(istream, status);
    const uint32_t header = location.headerOffset;
    const uint64_t oldEnd =
        uint64_t{header} + kvlTrailerHeaderSize + location.areaLength + kvlTrailerFooterSize;
    if (result == 0 && hadTrailer && header != 0 && oldEnd < streamSize)
        result = kvParseResult(NOT_SUPPORTED);
    const uint32_t position =
        hadTrailer && header != 0 && header < streamSize ? header : streamSize;
    // The whole trailer must stay within the positions a stream can reach.
    if (result == 0 && uint64_t{position} + trailerSize > 0x7FFFFFFFu)
        result = toLibraryResult(Code::OUT_OF_RANGE);
    if (result != 0) {
        kvlFree(trailer);
        return result;
    }
    plan->trailer = trailer;
    plan->size = trailerSize;
    plan->position = position;
    return 0;
}

kvlResult kvParseWriteDevelopTrailer(Source &source,
                                     const kvParseTrailerPlan *plan) {
    if (plan->trailer == nullptr) return 0;
    return kvParseTrailerFailure(
        istream, source.writeAt(plan->position, plan->trailer, plan->size));
}

void kvParseFreeTrailerPlan(kvParseTrailerPlan *plan) {
    kvlFree(plan->trailer);
    *plan = kvParseTrailerPlan{};
}

} // namespace kv::parse
