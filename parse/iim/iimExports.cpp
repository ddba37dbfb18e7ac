// The IIM exports: reading a file's datasets, rewriting them in place or in
// a copy that gets a default IIM block when it has none, and the preserved
// IIM block ("TAVEXDC_IIM") a host stores apart from the image.
#include "edit/segmentEdit.h"
#include "exif/tiffTags.h"
#include "extract/cropStream.h"
#include "iim/iimLocate.h"
#include "iim/iimRecords.h"
#include "io/hostCalls.h"
#include "io/viewStream.h"
#include "io/watchedStream.h"
#include "probe/containerProbe.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::parse {

namespace {

constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);
constexpr kvlResult kNoIim = kvParseResult(PROPERTIES_UNAVAILABLE);
constexpr kvlResult kNoPlace = kvParseResult(FILE_DATA_CORRUPT);
constexpr kvlResult kNoMemory = kvParseResult(MEM_ALLOC_FAILED);
constexpr kvlResult kTooMany = kvParseResult(INTERNAL_ERROR);
constexpr uint64_t kMaxSeek = 0x7FFFFFFFu; // the farthest a 32-bit signed seek reaches
constexpr uint32_t kCopyChunk = 0x10000;
constexpr uint32_t kEntrySize = 12;

// The preserved block's head.
constexpr uint32_t kPreservedHeadSize = 20;
const char kPreservedId[] = "TAVEXDC_IIM";
constexpr uint32_t kMaxPreservedDatasets = 100;
constexpr uint32_t kDatasetHead = sizeof(kvlIimDataset);

bool canWriteOut(const kvlStream *s) { return s != nullptr && s->Open && s->Write && s->Close; }
bool canRewrite(const kvlStream *s) {
    return s != nullptr && s->Read && s->Write && s->Seek && s->Tell;
}

// A close error becomes the result when everything else succeeded.
kvlResult closeStream(kvlStream *s, kvlResult result) { return kvParseCloseSource(s, result); }

// Copies n bytes from the current position of one stream to the current
// position of another, in chunks.
kvlResult copyBytes(kvlStream *from, kvlStream *to, uint32_t n) {
    if (n == 0) return 0;
    void *chunk = kvlAllocUninit(std::min(n, kCopyChunk));
    if (chunk == nullptr) return kNoMemory;
    kvlResult result = 0;
    while (n != 0 && result == 0) {
        const uint32_t piece = std::min(n, kCopyChunk);
        result = kvParseReadBytes(from, chunk, piece);
        if (result == 0) result = kvParseWriteBytes(to, chunk, piece);
        n -= piece;
    }
    kvlFree(chunk);
    return result;
}

// An SDK block freed when it goes out of scope: allocated here, or taken
// over from a builder.
struct Block {
    Block() = default;
    explicit Block(uint32_t n) : p(static_cast<uint8_t *>(kvlAllocUninit(n))) {}
    explicit Block(void *owned) : p(static_cast<uint8_t *>(owned)) {}
    ~Block() { kvlFree(p); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    uint8_t *p = nullptr;
};

kvlResult writeRangeAt(kvlStream *s, uint64_t position, const void *data, uint32_t n) {
    const kvlResult result = kvParseSeekStream(s, position);
    return result != 0 ? result : kvParseWriteBytes(s, data, n);
}

// ---------------------------------------------------------------------------
// Reading datasets.

// The datasets KVParseGetIIMInfo hands out.
bool isOfInterest(uint8_t record, uint8_t dataset) {
    static const uint8_t kRecord1[] = {30, 60};
    static const uint8_t kRecord2[] = {5,  15, 20,  25,  40,  55,  60,  65, 80,
                                       85, 90, 103, 105, 110, 115, 120, 122};
    if (record == 1)
        return std::find(std::begin(kRecord1), std::end(kRecord1), dataset) != std::end(kRecord1);
    if (record == 2)
        return std::find(std::begin(kRecord2), std::end(kRecord2), dataset) != std::end(kRecord2);
    return false;
}

// A kvlIimDataset record of length data bytes whose head is filled in; the
// caller reads the data into it.
kvlResult datasetRecord(uint8_t record, uint8_t dataset, uint32_t length, Block *out) {
    if (uint64_t{length} + kDatasetHead > 0xFFFFFFFFu) return kNoPlace;
    out->p = static_cast<uint8_t *>(kvlAllocUninit(length + kDatasetHead));
    if (out->p == nullptr) return kNoMemory;
    out->p[0] = record;
    out->p[1] = dataset;
    std::memcpy(out->p + 2, &length, sizeof length); // host byte order
    return 0;
}

// Copies the datasets of interest of the block [start, end) to output;
// extended datasets are passed over.
kvlResult copyDatasets(Source &source, uint32_t start, uint32_t end,
                       kvlStream *output) {
    uint64_t position = start;
    for (;;) {
        kvParseIimHeader header;
        const Status status = kvParseReadIimHeader(istream, position, end, &header);
        if (status == Code::NOT_FOUND) return 0;
        if (!status.ok()) return kvParseIimResult(istream, status);
        if (!header.extended && isOfInterest(header.record, header.dataset)) {
            Block record;
            const uint32_t n = header.dataLength;
            kvlResult result = datasetRecord(header.record, header.dataset, n, &record);
            if (result != 0) return result;
            const Status read =
                source.readAt(position + header.headerLength, record.p + kDatasetHead, n);
            if (!read.ok()) return kvParseIimResult(istream, read);
            result = kvParseWriteBytes(output, record.p, n + kDatasetHead);
            if (result != 0) return result;
        }
        position += uint64_t{header.headerLength} + header.dataLength;
    }
}

// The datasets of the file's IIM, or of the default block built from the
// file (then kNoIim).
kvlResult writeFileDatasets(kvlStream *source, kvlStream *output) {
    kvParseInternalStream istream;
    kvParseWrapStream(source, &istream);
    uint32_t position = 0, count = 0;
    const kvlResult located = kvParseLocateIim(&istream, &position, &count, nullptr, nullptr);
    if (located == kNoIim) {
        void *block = nullptr;
        const int32_t n = kvParseBuildDefaultIim(&istream, nullptr, &block);
        if (istream.keptError != 0) return static_cast<kvlResult>(istream.keptError);
        if (n < 0) return kNoMemory;
        kvlStream view;
        kvlMemViewState state;
        kvParseInitViewStream(&view, &state, block, static_cast<uint32_t>(n));
        kvParseInternalStream viewStream;
        const kvlResult result = copyDatasets(kvParseWrapStream(&view, &viewStream), 0,
                                              static_cast<uint32_t>(n), output);
        kvlFree(block);
        return result != 0 ? result : kNoIim;
    }
    if (located != 0) return located;
    Status status = Code::OK;
    const uint32_t size = kvParseInternalSize(&istream, &status);
    if (!status.ok()) return kvParseIimResult(&istream, status);
    if (position > size) return kNoPlace;
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, size));
    return copyDatasets(&istream, position, end, output);
}

// ---------------------------------------------------------------------------
// Rewriting datasets.

// Where the located IIM block lies, bounded by the stream: 0x0400002D when
// it does not begin inside it.
kvlResult locateBlock(Source &source, uint32_t *start, uint32_t *end,
                      uint16_t *type) {
    uint32_t position = 0, count = 0;
    const kvlResult located = kvParseLocateIim(istream, &position, &count, type, nullptr);
    if (located != 0) return located;
    Status status = Code::OK;
    const uint32_t size = kvParseInternalSize(istream, &status);
    if (!status.ok()) return kvParseIimResult(istream, status);
    if (position >= size) return kNoPlace;
    *start = position;
    *end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, size));
    return 0;
}

kvlResult rewrite(Source &source, uint32_t start, uint32_t end,
                  kvlIimDataset *const *datasets) {
    const kvlResult result = kvParseRewriteIimVersions(istream, start, end);
    return result != 0 ? result : kvParseReplaceIimDatasets(istream, start, end, datasets);
}

// A default IIM block in a new tag 33723 of IFD0: the entry goes where the
// tag belongs, the block right after the directory, and every offset behind
// each insertion moves.
kvlResult insertIntoTiff(Source &source) {
    kvlStream *file = istream->outer;
    kvParseWatchedStream watched(file);
    uint8_t header[8];
    bool bigEndian;
    Status status = source.readAt(0, header, sizeof header);
    if (!status.ok()) return kvParseIimResult(istream, status);
    if (!kvParseOrderMark(header, &bigEndian)) return kNoPlace;
    const uint8_t order = bigEndian ? 1 : 0;
    const uint32_t ifd0 = kvlGetU32Order(header + 4, bigEndian);
    uint8_t countBytes[2];
    status = source.readAt(ifd0, countBytes, sizeof countBytes);
    if (!status.ok()) return kvParseIimResult(istream, status);
    const uint16_t count = kvlGetU16Order(countBytes, bigEndian);

    int32_t err = 0;
    const int64_t p = kvParseFindIfdInsertPos(watched.get(), order, ifd0, kvlTagIptc, &err);
    if (watched.error() != 0) return static_cast<kvlResult>(watched.error());
    if (err != 0) return static_cast<kvlResult>(err);
    uint32_t size;
    kvlResult result = kvParseStreamLength(file, &size);
    if (result != 0) return result;
    // The first byte after the directory and its next-directory offset.
    const uint64_t h = uint64_t{ifd0} + 2 + uint64_t{kEntrySize} * count + 4;
    if (p < 0 || static_cast<uint64_t>(p) > h || h > size || count == 0xFFFF) return kNoPlace;
    const auto at = static_cast<uint32_t>(p);

    void *iim = nullptr;
    const int32_t n = kvParseBuildDefaultIim(istream, nullptr, &iim);
    if (source.hostError() != 0) return static_cast<kvlResult>(source.hostError());
    if (n < 0) return kNoMemory;
    const Block iimBlock(iim);
    if (uint64_t{size} + kEntrySize + static_cast<uint32_t>(n) > kMaxSeek) return kNoPlace;

    Block tail(size - at);
    if (tail.p == nullptr) return kNoMemory;
    result = kvParseReadRange(file, size, at, size - at, tail.p);
    uint8_t entry[kEntrySize + 2];
    kvlPutU16Order(entry, static_cast<uint16_t>(count + 1), bigEndian);
    if (result == 0) result = writeRangeAt(file, ifd0, entry, 2);
    kvlPutU16Order(entry, kvlTagIptc, bigEndian);
    kvlPutU16Order(entry + 2, 1, bigEndian); // BYTE
    kvlPutU32Order(entry + 4, static_cast<uint32_t>(n), bigEndian);
    kvlPutU32Order(entry + 8, static_cast<uint32_t>(h), bigEndian);
    if (result == 0) result = writeRangeAt(file, at, entry, kEntrySize);
    if (result == 0) result = kvParseWriteBytes(file, tail.p, size - at);
    if (result == 0)
        result = static_cast<kvlResult>(
            kvParseShiftTiffOffsets(watched.get(), order, ifd0, at, kEntrySize));
    if (result == 0 && watched.error() != 0) result = static_cast<kvlResult>(watched.error());
    // The part of the shifted tail that followed the directory goes behind the IIM.
    const auto blockAt = static_cast<uint32_t>(h + kEntrySize);
    const uint32_t after = size - static_cast<uint32_t>(h);
    if (result == 0) result = kvParseReadRange(file, size + kEntrySize, blockAt, after, tail.p);
    if (result == 0) result = writeRangeAt(file, blockAt, iim, static_cast<uint32_t>(n));
    if (result == 0) result = kvParseWriteBytes(file, tail.p, after);
    if (result == 0)
        result = static_cast<kvlResult>(
            kvParseShiftTiffOffsets(watched.get(), order, ifd0, blockAt, static_cast<int32_t>(n)));
    if (result == 0 && watched.error() != 0) result = static_cast<kvlResult>(watched.error());
    kvlPutU32Order(entry, blockAt, bigEndian);
    if (result == 0) result = writeRangeAt(file, uint64_t{at} + 8, entry, 4);
    return result;
}

// A default IIM block in a new APP13 segment, placed before the first APPn
// segment with a higher number or after the last APPn segment.
kvlResult insertIntoJpeg(Source &source) {
    kvlStream *file = istream->outer;
    kvParseWatchedStream watched(file);
    kvlResult result = kvParseSeekStream(file, 0);
    if (result != 0) return result;
    const int64_t p = kvParseFindAppInsertPos(watched.get(), 0xED);
    if (watched.error() != 0) return static_cast<kvlResult>(watched.error());
    if (p < 0) return kNoPlace;
    const auto at = static_cast<uint32_t>(p);
    uint32_t size;
    result = kvParseStreamLength(file, &size);
    if (result != 0) return result;
    if (at > size) return kNoPlace;

    kvlAppMarkerData segment{0xFF, 0xED, 0, nullptr};
    result = kvParseBuildIimApp13(istream, nullptr, nullptr, &segment, IIM_SOURCE_DEFAULT);
    if (result != 0) return result;
    const Block segmentBlock(static_cast<void *>(segment.segment));
    if (uint64_t{size} + segment.size > kMaxSeek) return kNoPlace;
    Block tail(size - at);
    if (tail.p == nullptr) return kNoMemory;
    result = kvParseReadRange(file, size, at, size - at, tail.p);
    if (result == 0) result = writeRangeAt(file, at, segment.segment, segment.size);
    if (result == 0) result = kvParseWriteBytes(file, tail.p, size - at);
    return result;
}

// The IIM block of the output; one is inserted when the file has none.
kvlResult locateOrInsert(Source &source, uint32_t *start, uint32_t *end) {
    uint16_t type = CONTAINER_NONE;
    kvlResult result = locateBlock(istream, start, end, &type);
    if (result != kNoIim) return result;
    // Only JPEGs and TIFFs answer that they have no IIM.
    result = type == CONTAINER_EXIF_JPEG ? insertIntoJpeg(istream) : insertIntoTiff(istream);
    if (result != 0) return result;
    return locateBlock(istream, start, end, &type);
}

// Copies the whole source to the output from their starts.
kvlResult copyWhole(kvlStream *source, kvlStream *output) {
    uint32_t size;
    kvlResult result = kvParseStreamLength(source, &size);
    if (result == 0) result = kvParseSeekStream(source, 0);
    if (result == 0) result = kvParseSeekStream(output, 0);
    return result != 0 ? result : copyBytes(source, output, size);
}

// ---------------------------------------------------------------------------
// Preserved blocks.

void preservedHead(uint8_t head[kPreservedHeadSize]) {
    std::memset(head, 0, kPreservedHeadSize);
    std::memcpy(head, kPreservedId, sizeof kPreservedId - 1);
    head[15] = 1; // version 00 00 00 01; byte 16, the byte-order flag, 0: little-endian
}

// The datasets of an array with their 6-byte heads, lengths little-endian.
kvlResult packDatasets(kvlIimDataset *const *datasets, Block *out, uint32_t *size) {
    uint32_t count = 0;
    uint64_t total = 0;
    for (kvlIimDataset *const *d = datasets; *d != nullptr; ++d) {
        if (++count > kMaxPreservedDatasets) return kTooMany;
        total += kDatasetHead + uint64_t{(*d)->length};
    }
    if (total == 0) return kNoPlace;
    if (total + kPreservedHeadSize > 0xFFFFFFFFu) return kInvalid;
    out->p = static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(total)));
    if (out->p == nullptr) return kNoMemory;
    uint8_t *p = out->p;
    for (kvlIimDataset *const *d = datasets; *d != nullptr; ++d) {
        const uint32_t length = (*d)->length;
        p[0] = (*d)->record;
        p[1] = (*d)->dataset;
        kvlPutU32(p + 2, length);
        if (length != 0) std::memcpy(p + kDatasetHead, (*d)->data, length);
        p += kDatasetHead + length;
    }
    *size = static_cast<uint32_t>(total);
    return 0;
}

// Writes the datasets of a preserved block from position 20 on.
kvlResult readPreserved(kvlStream *preserved, uint32_t size, bool bigEndian, kvlStream *output) {
    uint64_t position = kPreservedHeadSize;
    while (position < size) {
        uint8_t head[kDatasetHead];
        if (position + kDatasetHead > size) return kNoPlace;
        kvlResult result = kvParseReadBytes(preserved, head, sizeof head);
        if (result != 0) return result;
        const uint32_t length = bigEndian ? kvlGetU32BE(head + 2) : kvlGetU32(head + 2);
        if (length > size - position - kDatasetHead) return kNoPlace;
        Block record;
        result = datasetRecord(head[0], head[1], length, &record);
        if (result == 0) result = kvParseReadBytes(preserved, record.p + kDatasetHead, length);
        if (result == 0) result = kvParseWriteBytes(output, record.p, length + kDatasetHead);
        if (result != 0) return result;
        position += kDatasetHead + uint64_t{length};
    }
    return 0;
}

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetIIMInfo(kvlStream *source,
                                                              kvlStream *output) {
    if (!kvParseCanRead(source) || !canWriteOut(output)) return kInvalid;
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    result = kvParseOpenStream(output, KVL_OPEN_CREATE);
    if (result != 0) return closeStream(source, result);
    result = writeFileDatasets(source, output);
    result = closeStream(output, result);
    return closeStream(source, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceIIMInfo(kvlStream *file,
                                                                  kvlIimDataset **datasets) {
    if (!canRewrite(file) || datasets == nullptr) return kInvalid;
    kvlResult result = kvParseOpenStream(file, KVL_OPEN_READWRITE);
    if (result != 0) return result;
    kvParseInternalStream istream;
    kvParseWrapStream(file, &istream);
    uint32_t start = 0, end = 0;
    result = locateBlock(&istream, &start, &end, nullptr);
    if (result == 0) result = rewrite(&istream, start, end, datasets);
    return closeStream(file, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseSetIIMInfo(kvlStream *source,
                                                              kvlIimDataset **datasets,
                                                              kvlStream *output) {
    if (!kvParseCanRead(source) || !canRewrite(output) || datasets == nullptr) return kInvalid;
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    result = kvParseOpenStream(output, KVL_OPEN_CREATE);
    if (result != 0) return closeStream(source, result);

    result = copyWhole(source, output);
    kvParseInternalStream istream;
    kvParseWrapStream(output, &istream);
    uint32_t start = 0, end = 0;
    if (result == 0) result = locateOrInsert(&istream, &start, &end);
    if (result == 0) result = rewrite(&istream, start, end, datasets);
    result = closeStream(output, result);
    return closeStream(source, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseMakePreserveIIMInfo(uint32_t kind, void *source,
                                                                       kvlStream *output) {
    if (source == nullptr || !canWriteOut(output) || (kind != 1 && kind != 2)) return kInvalid;
    auto *stream = static_cast<kvlStream *>(source);
    if (kind == 1 && !kvParseCanRead(stream)) return kInvalid;

    // The data: the whole stream, or the packed datasets of the array.
    Block packed;
    uint32_t size = 0;
    kvlResult result = 0;
    if (kind == 1) {
        result = kvParseOpenSource(stream);
        if (result != 0) return result;
        result = kvParseStreamLength(stream, &size);
        if (result == 0) result = kvParseSeekStream(stream, 0);
        if (result == 0 && size == 0) result = kNoPlace;
    } else {
        result = packDatasets(static_cast<kvlIimDataset *const *>(source), &packed, &size);
    }

    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            uint8_t head[kPreservedHeadSize];
            preservedHead(head);
            result = kvParseWriteBytes(output, head, sizeof head);
            if (result == 0)
                result = kind == 1 ? copyBytes(stream, output, size)
                                   : kvParseWriteBytes(output, packed.p, size);
            result = closeStream(output, result);
        }
    }
    return kind == 1 ? closeStream(stream, result) : result;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReadPreserveIIMInfo(kvlStream *preserved,
                                                                       kvlStream *output) {
    if (!kvParseCanRead(preserved) || !canWriteOut(output)) return kInvalid;
    kvlResult result = kvParseOpenSource(preserved);
    if (result != 0) return result;
    uint32_t size = 0;
    uint8_t head[kPreservedHeadSize];
    result = kvParseStreamLength(preserved, &size);
    if (result == 0 && size <= kPreservedHeadSize) result = kNoPlace;
    if (result == 0) result = kvParseSeekStream(preserved, 0);
    if (result == 0) result = kvParseReadBytes(preserved, head, sizeof head);
    static const uint8_t kVersion[4] = {0, 0, 0, 1};
    if (result == 0 && (std::memcmp(head, kPreservedId, sizeof kPreservedId - 1) != 0 ||
                        std::memcmp(head + 12, kVersion, sizeof kVersion) != 0 || head[16] > 1))
        result = kNoPlace;
    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            result = readPreserved(preserved, size, head[16] == 1, output);
            result = closeStream(output, result);
        }
    }
    return closeStream(preserved, result);
}

} // namespace kv::parse
