// The builders: block 0xF1 from a record list, and a complete trailer that
// puts the caller's blocks in place of the file's blocks of the same ids.
// Sizes are summed in 64 bits and refused beyond 32 bits; the bytes are then
// written through a view of exactly the size summed.
#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "trailer/optionalData.h"

namespace kv::parse {

namespace {

constexpr Code kInvalid = Code::BAD_REQUEST;
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;
constexpr uint32_t kIds = 256;
// The header after its text: the version 00 01 00 00 and the block area's
// length N; the footer after its text: N, and its last four bytes the tail.
constexpr uint32_t kHeaderVersionAt = 20;
constexpr uint32_t kTrailerVersion = 0x00010000;
constexpr uint32_t kHeaderAreaLengthAt = 24;
constexpr uint32_t kFooterAreaLengthAt = 20;
constexpr uint32_t kFooterTailAt = kvlTrailerFooterSize - 4;

// The head of a block at `at`: FF FF 00 id and the length of its data.
void putBlockHead(MutableByteView out, uint64_t at, uint8_t id, uint32_t length) {
    const MutableByteView head = out.sub(at, kvlTrailerBlockHeadSize);
    head.fill(0, 2, 0xFF);
    head.putU8(2, 0x00);
    head.putU8(3, id);
    head.putU32(4, length);
}

// A caller's block must be a whole block: its head names its id and the
// length of the data that follows.
bool isWholeBlock(const kvlTrailerBlockNode &node) {
    const ByteView block = viewOf(node.bytes, node.size, ByteOrder::Big);
    const std::optional<uint32_t> length = block.u32(4);
    return length && block.u8(3) == node.id &&
           uint64_t{*length} + kvlTrailerBlockHeadSize == node.size;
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
    const auto size = static_cast<uint32_t>(total + kvlTrailerBlockHeadSize);
    void *built = kvlAlloc(size);
    if (built == nullptr) return Code::NO_MEMORY;
    const MutableByteView out = mutableViewOf(built, size, ByteOrder::Big);
    putBlockHead(out, 0, kvlTrailerRecordBlockId, static_cast<uint32_t>(total));
    uint64_t at = kvlTrailerBlockHeadSize;
    for (const kvlTrailerRecordNode *r = list; r != nullptr; r = r->next) {
        const MutableByteView record = out.sub(at, kvlTrailerRecordHeadSize + uint64_t{r->length});
        record.putU16(0, r->id);
        record.putU32(2, r->length);
        const MutableByteView data = record.from(kvlTrailerRecordHeadSize);
        data.copyFrom(0, r->data, data.size());
        kvParseSwapTrailerWords(data.data(), data.size());
        at += record.size();
    }
    *block = built;
    *blockSize = size;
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
    const auto size = static_cast<uint32_t>(areaLength + kFrame);
    void *built = kvlAlloc(size);
    if (built == nullptr) return Code::NO_MEMORY;
    const MutableByteView out = mutableViewOf(built, size, ByteOrder::Big);

    const MutableByteView header = out.sub(0, kvlTrailerHeaderSize);
    header.copyFrom(0, kvlTrailerText, sizeof kvlTrailerText);
    header.putU32(kHeaderVersionAt, kTrailerVersion);
    header.putU32(kHeaderAreaLengthAt, static_cast<uint32_t>(areaLength));
    uint64_t at = kvlTrailerHeaderSize;
    for (uint32_t id = 0; id < kIds; ++id) {
        for (const kvlTrailerBlockNode *b = list; b != nullptr; b = b->next) {
            if (b->id != id) continue;
            out.copyFrom(at, b->bytes, b->size);
            at += b->size;
        }
        if (!fileBlocks.kept[id]) continue;
        const kvlTrailerSpan &data = fileBlocks.data[id];
        putBlockHead(out, at, static_cast<uint8_t>(id), data.length);
        at += kvlTrailerBlockHeadSize;
        const MutableByteView copy = out.sub(at, data.length);
        if (!copy.empty()) {
            status = file.source.readAt(data.position, copy.data(), copy.size());
            if (!status.ok()) {
                kvlFree(built);
                return status;
            }
        }
        at += data.length;
    }
    at += pad; // zero bytes
    const MutableByteView footer = out.sub(at, kvlTrailerFooterSize);
    footer.copyFrom(0, kvlTrailerText, sizeof kvlTrailerText);
    footer.putU32(kFooterAreaLengthAt, static_cast<uint32_t>(areaLength));
    footer.copyFrom(kFooterTailAt, tail, 4);
    *trailer = built;
    *trailerSize = size;
    return Code::OK;
}

} // namespace kv::parse
