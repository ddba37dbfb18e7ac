// The IIM exports: reading a file's datasets, rewriting them in place or in
// a copy that gets a default IIM block when it has none, and the preserved
// IIM block ("TAVEXDC_IIM") a host stores apart from the image.
#include "edit/segmentEdit.h"
#include "exif/tiffTags.h"
#include "iim/iimLocate.h"
#include "iim/iimRecords.h"
#include "io/hostCalls.h"
#include "io/viewStream.h"
#include "probe/containerProbe.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::parse {

namespace {

constexpr Code kNoIim = Code::PROPERTIES_UNAVAILABLE;
constexpr Code kNoPlace = Code::CORRUPT;
constexpr Code kTooMany = Code::INTERNAL_ERROR;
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

// Whole transfers of the exports: a host may deliver in pieces, and a host
// that stops short gives the library's short-transfer numbers.
Status readAll(Source &s, void *data, uint32_t n) {
    return s.read(data, n, Code::STREAM_READ_ERROR);
}
Status writeAll(Source &s, const void *data, uint32_t n) {
    return s.write(data, n, Code::STREAM_WRITE_ERROR);
}
// Positioned forms; a position beyond the reach of the 32-bit signed seek
// is corrupt data.
Status readAllAt(Source &s, uint64_t position, void *data, uint32_t n) {
    if (position > kMaxSeekPosition) return kNoPlace;
    return s.readAt(position, data, n, Code::STREAM_READ_ERROR);
}
Status writeAllAt(Source &s, uint64_t position, const void *data, uint32_t n) {
    if (position > kMaxSeekPosition) return kNoPlace;
    return s.writeAt(position, data, n, Code::STREAM_WRITE_ERROR);
}

// Copies n bytes from the current position of one stream to the current
// position of another, in chunks.
Status copyBytes(Source &from, Source &to, uint32_t n) {
    if (n == 0) return Code::OK;
    void *chunk = kvlAllocUninit(std::min(n, kCopyChunk));
    if (chunk == nullptr) return Code::NO_MEMORY;
    Status status;
    while (n != 0 && status.ok()) {
        const uint32_t piece = std::min(n, kCopyChunk);
        status = readAll(from, chunk, piece);
        if (status.ok()) status = writeAll(to, chunk, piece);
        n -= piece;
    }
    kvlFree(chunk);
    return status;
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
Status datasetRecord(uint8_t record, uint8_t dataset, uint32_t length, Block *out) {
    if (uint64_t{length} + kDatasetHead > 0xFFFFFFFFu) return kNoPlace;
    out->p = static_cast<uint8_t *>(kvlAllocUninit(length + kDatasetHead));
    if (out->p == nullptr) return Code::NO_MEMORY;
    out->p[0] = record;
    out->p[1] = dataset;
    std::memcpy(out->p + 2, &length, sizeof length); // host byte order
    return Code::OK;
}

// Copies the datasets of interest of the block [start, end) to output;
// extended datasets are passed over.
Status copyDatasets(Source &source, uint32_t start, uint32_t end, Source &output) {
    uint64_t position = start;
    for (;;) {
        kvParseIimHeader header;
        Status status = kvParseReadIimHeader(source, position, end, &header);
        if (status == Code::NOT_FOUND) return Code::OK;
        if (!status.ok()) return kvParseIimStatus(source, status);
        if (!header.extended && isOfInterest(header.record, header.dataset)) {
            Block record;
            const uint32_t n = header.dataLength;
            status = datasetRecord(header.record, header.dataset, n, &record);
            if (!status.ok()) return status;
            status = source.readAt(position + header.headerLength, record.p + kDatasetHead, n);
            if (!status.ok()) return kvParseIimStatus(source, status);
            status = writeAll(output, record.p, n + kDatasetHead);
            if (!status.ok()) return status;
        }
        position += uint64_t{header.headerLength} + header.dataLength;
    }
}

// The datasets of the file's IIM, or of the default block built from the
// file (then kNoIim).
Status writeFileDatasets(ProbedFile &file, Source &output) {
    uint32_t position = 0, count = 0;
    const Status located = kvParseLocateIim(file, &position, &count, nullptr);
    if (located == kNoIim) {
        void *block = nullptr;
        const int32_t n = kvParseBuildDefaultIim(&file, nullptr, &block);
        if (file.source.hostError() != 0) return Status::host(file.source.hostError());
        if (n < 0) return Code::NO_MEMORY;
        const Block owned(block);
        kvlStream view;
        kvlMemViewState state;
        kvParseInitViewStream(&view, &state, block, static_cast<uint32_t>(n));
        Source viewSource(&view);
        const Status status = copyDatasets(viewSource, 0, static_cast<uint32_t>(n), output);
        return !status.ok() ? status : Status(kNoIim);
    }
    if (!located.ok()) return located;
    uint32_t size = 0;
    const Status status = file.source.size(&size);
    if (!status.ok()) return kvParseIimStatus(file.source, status);
    if (position > size) return kNoPlace;
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, size));
    return copyDatasets(file.source, position, end, output);
}

// ---------------------------------------------------------------------------
// Rewriting datasets.

// Where the located IIM block lies, bounded by the stream: kNoPlace when it
// does not begin inside it.
Status locateBlock(ProbedFile &file, uint32_t *start, uint32_t *end, uint16_t *type) {
    uint32_t position = 0, count = 0;
    const Status located = kvParseLocateIim(file, &position, &count, type);
    if (!located.ok()) return located;
    uint32_t size = 0;
    const Status status = file.source.size(&size);
    if (!status.ok()) return kvParseIimStatus(file.source, status);
    if (position >= size) return kNoPlace;
    *start = position;
    *end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + count, size));
    return Code::OK;
}

Status rewrite(Source &source, uint32_t start, uint32_t end, kvlIimDataset *const *datasets) {
    const Status status = kvParseRewriteIimVersions(source, start, end);
    return !status.ok() ? status : kvParseReplaceIimDatasets(source, start, end, datasets);
}

// A default IIM block in a new tag 33723 of IFD0: the entry goes where the
// tag belongs, the block right after the directory, and every offset behind
// each insertion moves.
Status insertIntoTiff(ProbedFile &file) {
    Source &source = file.source;
    uint8_t header[8];
    bool bigEndian;
    Status status = source.readAt(0, header, sizeof header);
    if (!status.ok()) return kvParseIimStatus(source, status);
    if (!kvParseOrderMark(header, &bigEndian)) return kNoPlace;
    const uint8_t order = bigEndian ? 1 : 0;
    const uint32_t ifd0 = kvlGetU32Order(header + 4, bigEndian);
    uint8_t countBytes[2];
    status = source.readAt(ifd0, countBytes, sizeof countBytes);
    if (!status.ok()) return kvParseIimStatus(source, status);
    const uint16_t count = kvlGetU16Order(countBytes, bigEndian);

    const int64_t p = kvParseFindIfdInsertPos(source, order, ifd0, kvlTagIptc);
    if (source.hostError() != 0) return Status::host(source.hostError());
    uint32_t size = 0;
    status = source.size(&size);
    if (!status.ok()) return status;
    // The first byte after the directory and its next-directory offset.
    const uint64_t h = uint64_t{ifd0} + 2 + uint64_t{kEntrySize} * count + 4;
    if (p < 0 || static_cast<uint64_t>(p) > h || h > size || count == 0xFFFF) return kNoPlace;
    const auto at = static_cast<uint32_t>(p);

    void *iim = nullptr;
    const int32_t n = kvParseBuildDefaultIim(&file, nullptr, &iim);
    if (source.hostError() != 0) return Status::host(source.hostError());
    if (n < 0) return Code::NO_MEMORY;
    const Block iimBlock(iim);
    if (uint64_t{size} + kEntrySize + static_cast<uint32_t>(n) > kMaxSeekPosition) return kNoPlace;

    Block tail(size - at);
    if (tail.p == nullptr) return Code::NO_MEMORY;
    status = readAllAt(source, at, tail.p, size - at);
    uint8_t entry[kEntrySize + 2];
    kvlPutU16Order(entry, static_cast<uint16_t>(count + 1), bigEndian);
    if (status.ok()) status = writeAllAt(source, ifd0, entry, 2);
    kvlPutU16Order(entry, kvlTagIptc, bigEndian);
    kvlPutU16Order(entry + 2, 1, bigEndian); // BYTE
    kvlPutU32Order(entry + 4, static_cast<uint32_t>(n), bigEndian);
    kvlPutU32Order(entry + 8, static_cast<uint32_t>(h), bigEndian);
    if (status.ok()) status = writeAllAt(source, at, entry, kEntrySize);
    if (status.ok()) status = writeAll(source, tail.p, size - at);
    if (status.ok()) status = kvParseShiftTiffOffsets(source, order, ifd0, at, kEntrySize);
    if (status.ok()) status = source.hostFailureOr(status);
    // The part of the shifted tail that followed the directory goes behind the IIM.
    const auto blockAt = static_cast<uint32_t>(h + kEntrySize);
    const uint32_t after = size - static_cast<uint32_t>(h);
    if (status.ok()) status = readAllAt(source, blockAt, tail.p, after);
    if (status.ok()) status = writeAllAt(source, blockAt, iim, static_cast<uint32_t>(n));
    if (status.ok()) status = writeAll(source, tail.p, after);
    if (status.ok())
        status = kvParseShiftTiffOffsets(source, order, ifd0, blockAt, static_cast<int32_t>(n));
    if (status.ok()) status = source.hostFailureOr(status);
    kvlPutU32Order(entry, blockAt, bigEndian);
    if (status.ok()) status = writeAllAt(source, uint64_t{at} + 8, entry, 4);
    return status;
}

// A default IIM block in a new APP13 segment, placed before the first APPn
// segment with a higher number or after the last APPn segment.
Status insertIntoJpeg(ProbedFile &file) {
    Source &source = file.source;
    const int64_t p = kvParseFindAppInsertPos(source, 0, 0xED);
    if (source.hostError() != 0) return Status::host(source.hostError());
    if (p < 0) return kNoPlace;
    const auto at = static_cast<uint32_t>(p);
    uint32_t size = 0;
    Status status = source.size(&size);
    if (!status.ok()) return status;
    if (at > size) return kNoPlace;

    kvlAppMarkerData segment{0xFF, 0xED, 0, nullptr};
    status = kvParseBuildIimApp13(&file, nullptr, nullptr, &segment, IIM_SOURCE_DEFAULT);
    if (!status.ok()) return status;
    const Block segmentBlock(static_cast<void *>(segment.segment));
    if (uint64_t{size} + segment.size > kMaxSeekPosition) return kNoPlace;
    Block tail(size - at);
    if (tail.p == nullptr) return Code::NO_MEMORY;
    status = readAllAt(source, at, tail.p, size - at);
    if (status.ok()) status = writeAllAt(source, at, segment.segment, segment.size);
    if (status.ok()) status = writeAll(source, tail.p, size - at);
    return status;
}

// The IIM block of the output; one is inserted when the file has none, and
// the file, changed by the insertion, is probed again.
Status locateOrInsert(kvlStream *output, uint32_t *start, uint32_t *end) {
    uint16_t type = CONTAINER_NONE;
    {
        ProbedFile file(output);
        const Status status = locateBlock(file, start, end, &type);
        if (status != kNoIim) return status;
        // Only JPEGs and TIFFs answer that they have no IIM.
        const Status inserted =
            type == CONTAINER_EXIF_JPEG ? insertIntoJpeg(file) : insertIntoTiff(file);
        if (!inserted.ok()) return inserted;
    }
    ProbedFile changed(output);
    return locateBlock(changed, start, end, &type);
}

// Copies the whole source to the output from their starts.
Status copyWhole(Source &source, Source &output) {
    uint32_t size = 0;
    Status status = source.size(&size);
    if (status.ok()) status = source.seek(0);
    if (status.ok()) status = output.seek(0);
    return !status.ok() ? status : copyBytes(source, output, size);
}

// ---------------------------------------------------------------------------
// Preserved blocks.

void preservedHead(uint8_t head[kPreservedHeadSize]) {
    std::memset(head, 0, kPreservedHeadSize);
    std::memcpy(head, kPreservedId, sizeof kPreservedId - 1);
    head[15] = 1; // version 00 00 00 01; byte 16, the byte-order flag, 0: little-endian
}

// The datasets of an array with their 6-byte heads, lengths little-endian.
Status packDatasets(kvlIimDataset *const *datasets, Block *out, uint32_t *size) {
    uint32_t count = 0;
    uint64_t total = 0;
    for (kvlIimDataset *const *d = datasets; *d != nullptr; ++d) {
        if (++count > kMaxPreservedDatasets) return kTooMany;
        total += kDatasetHead + uint64_t{(*d)->length};
    }
    if (total == 0) return kNoPlace;
    if (total + kPreservedHeadSize > 0xFFFFFFFFu) return Code::BAD_REQUEST;
    out->p = static_cast<uint8_t *>(kvlAllocUninit(static_cast<uint32_t>(total)));
    if (out->p == nullptr) return Code::NO_MEMORY;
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
    return Code::OK;
}

// Writes the datasets of a preserved block from position 20 on.
Status readPreserved(Source &preserved, uint32_t size, bool bigEndian, Source &output) {
    uint64_t position = kPreservedHeadSize;
    while (position < size) {
        uint8_t head[kDatasetHead];
        if (position + kDatasetHead > size) return kNoPlace;
        Status status = readAll(preserved, head, sizeof head);
        if (!status.ok()) return status;
        const uint32_t length = bigEndian ? kvlGetU32BE(head + 2) : kvlGetU32(head + 2);
        if (length > size - position - kDatasetHead) return kNoPlace;
        Block record;
        status = datasetRecord(head[0], head[1], length, &record);
        if (status.ok()) status = readAll(preserved, record.p + kDatasetHead, length);
        if (status.ok()) status = writeAll(output, record.p, length + kDatasetHead);
        if (!status.ok()) return status;
        position += kDatasetHead + uint64_t{length};
    }
    return Code::OK;
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

namespace {

constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);

} // namespace

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetIIMInfo(kvlStream *source,
                                                              kvlStream *output) {
    if (!kvParseCanRead(source) || !canWriteOut(output)) return kInvalid;
    kvlResult result = kvParseOpenSource(source);
    if (result != 0) return result;
    result = kvParseOpenStream(output, KVL_OPEN_CREATE);
    if (result != 0) return closeStream(source, result);
    {
        ProbedFile file(source);
        Source out(output);
        result = toResult(writeFileDatasets(file, out));
    }
    result = closeStream(output, result);
    return closeStream(source, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceIIMInfo(kvlStream *file,
                                                                  kvlIimDataset **datasets) {
    if (!canRewrite(file) || datasets == nullptr) return kInvalid;
    kvlResult result = kvParseOpenStream(file, KVL_OPEN_READWRITE);
    if (result != 0) return result;
    {
        ProbedFile probed(file);
        uint32_t start = 0, end = 0;
        Status status = locateBlock(probed, &start, &end, nullptr);
        if (status.ok()) status = rewrite(probed.source, start, end, datasets);
        result = toResult(status);
    }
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

    {
        Source from(source), to(output);
        Status status = copyWhole(from, to);
        uint32_t start = 0, end = 0;
        if (status.ok()) status = locateOrInsert(output, &start, &end);
        if (status.ok()) status = rewrite(to, start, end, datasets);
        result = toResult(status);
    }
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
    Status status;
    Source from(kind == 1 ? stream : nullptr);
    if (kind == 1) {
        const kvlResult opened = kvParseOpenSource(stream);
        if (opened != 0) return opened;
        status = from.size(&size);
        if (status.ok()) status = from.seek(0);
        if (status.ok() && size == 0) status = Code::CORRUPT;
    } else {
        status = packDatasets(static_cast<kvlIimDataset *const *>(source), &packed, &size);
    }

    kvlResult result = toResult(status);
    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            Source out(output);
            uint8_t head[kPreservedHeadSize];
            preservedHead(head);
            status = writeAll(out, head, sizeof head);
            if (status.ok())
                status = kind == 1 ? copyBytes(from, out, size) : writeAll(out, packed.p, size);
            result = closeStream(output, toResult(status));
        }
    }
    return kind == 1 ? closeStream(stream, result) : result;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReadPreserveIIMInfo(kvlStream *preserved,
                                                                       kvlStream *output) {
    if (!kvParseCanRead(preserved) || !canWriteOut(output)) return kInvalid;
    kvlResult result = kvParseOpenSource(preserved);
    if (result != 0) return result;
    Source from(preserved);
    uint32_t size = 0;
    uint8_t head[kPreservedHeadSize];
    Status status = from.size(&size);
    if (status.ok() && size <= kPreservedHeadSize) status = Code::CORRUPT;
    if (status.ok()) status = from.seek(0);
    if (status.ok()) status = readAll(from, head, sizeof head);
    static const uint8_t kVersion[4] = {0, 0, 0, 1};
    if (status.ok() && (std::memcmp(head, kPreservedId, sizeof kPreservedId - 1) != 0 ||
                        std::memcmp(head + 12, kVersion, sizeof kVersion) != 0 || head[16] > 1))
        status = Code::CORRUPT;
    result = toResult(status);
    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            Source out(output);
            result = closeStream(output, toResult(readPreserved(from, size, head[16] == 1, out)));
        }
    }
    return closeStream(preserved, result);
}
