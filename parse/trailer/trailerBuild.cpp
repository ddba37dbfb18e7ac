// The builders: block 0xF1 from a record list, and a complete trailer that
// puts the caller's blocks in place of the file's blocks of the same ids.
// Sizes are summed in 64 bits and refused beyond 32 bits.
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "trailer/optionalData.h"

#include <cstring>

namespace kv::parse {

namespace {

constexpr Code kInvalid = Code::BAD_REQUEST;
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;
constexpr uint32_t kIds = 256;

void putBlockHead(uint8_t *p, uint8_t id, uint32_t length) {
    p[0] = 0xFF;
    p[1] = 0xFF;
    p[2] = 0x00;
    p[3] = id;
    kvlPutU32BE(p + 4, length);
}

// A caller's block must be a whole block: its head names its id and the
// length of the data that follows.
bool isWholeBlock(const kvlTrailerBlockNode &node) {
    if (node.bytes == nullptr || node.size < kvlTrailerBlockHeadSize) return false;
    const auto *head = static_cast<const uint8_t *>(node.bytes);
    return head[3] == node.id &&
           uint64_t{kvlGetU32BE(head + 4)} + kvlTrailerBlockHeadSize == node.size;
}

// The file's blocks that survive a rebuild: for each id, the first block of
// the area with that id (the one every reader finds), when it lies inside
// the area and the caller's list has no block of that id. Readers know
// blocks 0xF0 to 0xF4 by their fourth byte alone; a block of another id is
// kept when its head is marked FF FF 00, so zero padding never counts.
struct FileBlocks {
    kvlTrailerSpan data[kIds];
    bool kept[kIds] = {};
};

Status collectFileBlocks(Source &source, const kvlTrailerLocation &location, const bool *replaced,
                         FileBlocks *blocks) {
    bool seen[kIds] = {};
    return kvParseTrailerScanBlocks(source, location.areaStart, location.areaLength,
                                    [&](const kvlTrailerBlockHead &head) {
                                        const bool known = head.id >= 0xF0 && head.id <= 0xF4;
                                        if (seen[head.id] || !(known || head.marked)) return true;
                                        seen[head.id] = true;
                                        if (head.fits && !replaced[head.id]) {
                                            blocks->kept[head.id] = true;
                                            blocks->data[head.id] = head.data;
                                        }
                                        return true;
                                    });
}

} // namespace

Status kvParseBuildRecordBlock(const kvlTrailerRecordNode *list, void **block,
                               uint32_t *blockSize) {
    if (block == nullptr || blockSize == nullptr) return kInvalid;
    *block = nullptr;
    *blockSize = 0;
    uint64_t total = 0;
    for (const kvlTrailerRecordNode *r = list; r != nullptr; r = r->next) {
        if (r->data == nullptr && r->length != 0) return kInvalid;
        total += kvlTrailerRecordHeadSize + uint64_t{r->length};
        if (total + kvlTrailerBlockHeadSize > kMaxSize) return kInvalid;
    }
    auto *out =
        static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(total + kvlTrailerBlockHeadSize)));
    if (out == nullptr) return Code::NO_MEMORY;
    putBlockHead(out, kvlTrailerRecordBlockId, static_cast<uint32_t>(total));
    uint8_t *p = out + kvlTrailerBlockHeadSize;
    for (const kvlTrailerRecordNode *r = list; r != nullptr; r = r->next) {
        kvlPutU16BE(p, r->id);
        kvlPutU32BE(p + 2, r->length);
        p += kvlTrailerRecordHeadSize;
        if (r->length != 0) std::memcpy(p, r->data, r->length);
        kvParseSwapTrailerWords(p, r->length);
        p += r->length;
    }
    *block = out;
    *blockSize = static_cast<uint32_t>(total + kvlTrailerBlockHeadSize);
    return Code::OK;
}

Status kvParseBuildTrailer(ProbedFile &file, const kvlTrailerBlockNode *list, const uint8_t tail[4],
                           void **trailer, uint32_t *trailerSize) {
    if (trailer == nullptr || trailerSize == nullptr) return kInvalid;
    *trailer = nullptr;
    *trailerSize = 0;
    if (tail == nullptr) return kInvalid;
    bool replaced[kIds] = {};
    uint64_t area = 0;
    for (const kvlTrailerBlockNode *b = list; b != nullptr; b = b->next) {
        if (!isWholeBlock(*b)) return kInvalid;
        replaced[b->id] = true;
        area += b->size;
        if (area > kMaxSize) return kInvalid;
    }

    kvlTrailerLocation location;
    Status status = kvParseTrailerLocate(file, &location);
    const bool hadTrailer = status.ok();
    if (!hadTrailer && status != kTrailerMissing) return status;
    FileBlocks fileBlocks;
    if (hadTrailer && location.areaLength != 0) {
        status = collectFileBlocks(file.source, location, replaced, &fileBlocks);
        if (!status.ok()) return status;
    }
    for (uint32_t id = 0; id < kIds; ++id)
        if (fileBlocks.kept[id])
            area += kvlTrailerBlockHeadSize + uint64_t{fileBlocks.data[id].length};

    // The new trailer reaches at least to the end of the file it replaces.
    constexpr uint64_t kFrame = kvlTrailerHeaderSize + kvlTrailerFooterSize;
    uint64_t pad = 0;
    if (hadTrailer) {
        const uint64_t oldSpan = location.streamSize - location.headerOffset;
        if (oldSpan > area + kFrame) pad = oldSpan - (area + kFrame);
    }
    const uint64_t areaLength = area + pad;
    if (areaLength + kFrame > kMaxSize) return kInvalid;
    auto *out = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(areaLength + kFrame)));
    if (out == nullptr) return Code::NO_MEMORY;

    std::memcpy(out, kvlTrailerText, sizeof kvlTrailerText);
    out[21] = 0x01;
    kvlPutU32BE(out + 24, static_cast<uint32_t>(areaLength));
    uint8_t *p = out + kvlTrailerHeaderSize;
    for (uint32_t id = 0; id < kIds; ++id) {
        for (const kvlTrailerBlockNode *b = list; b != nullptr; b = b->next) {
            if (b->id != id) continue;
            std::memcpy(p, b->bytes, b->size);
            p += b->size;
        }
        if (!fileBlocks.kept[id]) continue;
        const kvlTrailerSpan &data = fileBlocks.data[id];
        putBlockHead(p, static_cast<uint8_t>(id), data.length);
        p += kvlTrailerBlockHeadSize;
        if (data.length != 0) {
            status = file.source.readAt(data.position, p, data.length);
            if (!status.ok()) {
                kvlFree(out);
                return status;
            }
        }
        p += data.length;
    }
    p += pad; // zero bytes
    std::memcpy(p, kvlTrailerText, sizeof kvlTrailerText);
    kvlPutU32BE(p + 20, static_cast<uint32_t>(areaLength));
    std::memcpy(p + kvlTrailerFooterSize - 4, tail, 4);
    *trailer = out;
    *trailerSize = static_cast<uint32_t>(areaLength + kFrame);
    return Code::OK;
}

} // namespace kv::parse
