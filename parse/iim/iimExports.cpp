// The IIM exports: reading a file's datasets, rewriting them in place or in
// a copy that gets a default IIM block when it has none, and the preserved
// IIM block ("TAVEXDC_IIM") a host stores apart from the image.
#include "edit/segmentEdit.h"
#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "iim/iimLocate.h"
#include "iim/iimRecords.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "io/viewStream.h"
#include "probe/containerProbe.h"
#include "support/byteView.h"
#include "support/kvlAlloc.h"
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

// The preserved block's head: its id, a big-endian u32 version of 1 at 12,
// and at 16 the order of its datasets' lengths (0 little-endian, 1
// big-endian).
constexpr uint32_t kPreservedHeadSize = 20;
const char kPreservedId[] = "TAVEXDC_IIM";
constexpr uint32_t kPreservedVersionAt = 12;
constexpr uint32_t kPreservedVersion = 1;
constexpr uint32_t kPreservedOrderAt = 16;
constexpr uint32_t kMaxPreservedDatasets = 100;
// A dataset's head as the exports exchange it: record, dataset, u32 length.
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
// The same for the bytes of a view.
Status readAll(Source &s, MutableByteView into) { return readAll(s, into.data(), into.size()); }
Status writeAll(Source &s, ByteView bytes) { return writeAll(s, bytes.data(), bytes.size()); }
Status readAllAt(Source &s, uint64_t position, MutableByteView into) {
    return readAllAt(s, position, into.data(), into.size());
}
Status writeAllAt(Source &s, uint64_t position, ByteView bytes) {
    return writeAllAt(s, position, bytes.data(), bytes.size());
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
// over from a builder with its size. Its bytes are reached through its view.
class Block {
public:
    Block() = default;
    explicit Block(uint32_t n) { allocate(n); }
    Block(void *owned, uint32_t n) : p_(owned), size_(owned != nullptr ? n : 0) {}
    ~Block() { kvlFree(p_); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // n new bytes in place of any held before; false when memory runs out.
    bool allocate(uint32_t n) {
        kvlFree(p_);
        p_ = kvlAllocUninit(n);
        size_ = p_ != nullptr ? n : 0;
        return p_ != nullptr;
    }
    bool present() const { return p_ != nullptr; }
    MutableByteView view(ByteOrder order = ByteOrder::Little) const {
        return mutableViewOf(p_, size_, order);
    }

private:
    void *p_ = nullptr;
    uint32_t size_ = 0;
};

// The head of a dataset record: record and dataset numbers, and the length
// in the view's order.
void putDatasetHead(MutableByteView record, uint8_t recordNumber, uint8_t datasetNumber,
                    uint32_t length) {
    record.putU8(0, recordNumber);
    record.putU8(1, datasetNumber);
    record.putU32(2, length);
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

// A kvlIimDataset record of length data bytes whose head is filled in (the
// length in host order); the caller reads the data into dataOf(record).
Status datasetRecord(uint8_t record, uint8_t dataset, uint32_t length, Block *out) {
    if (uint64_t{length} + kDatasetHead > 0xFFFFFFFFu) return kNoPlace;
    if (!out->allocate(length + kDatasetHead)) return Code::NO_MEMORY;
    putDatasetHead(out->view(hostByteOrder), record, dataset, length);
    return Code::OK;
}

MutableByteView dataOf(const Block &record) { return record.view().from(kDatasetHead); }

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
            status = datasetRecord(header.record, header.dataset, header.dataLength, &record);
            if (!status.ok()) return status;
            const MutableByteView data = dataOf(record);
            status = source.readAt(position + header.headerLength, data.data(), data.size());
            if (!status.ok()) return kvParseIimStatus(source, status);
            status = writeAll(output, record.view());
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
        const Block owned(block, static_cast<uint32_t>(n));
        const ByteView iim = owned.view();
        kvlStream view;
        kvlMemViewState state;
        kvParseInitViewStream(&view, &state, iim.data(), iim.size());
        Source viewSource(&view);
        const Status status = copyDatasets(viewSource, 0, iim.size(), output);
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
Status locateBlock(ProbedFile &file, uint32_t *start, uint32_t *end, Container *type) {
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
    const uint8_t orderFlag = bigEndian ? 1 : 0;
    const ByteOrder order = byteOrderOf(bigEndian);
    const uint32_t ifd0 = *ByteView(header, sizeof header, order).u32(4);
    uint8_t countBytes[2];
    const MutableByteView countField(countBytes, sizeof countBytes, order);
    status = source.readAt(ifd0, countBytes, sizeof countBytes);
    if (!status.ok()) return kvParseIimStatus(source, status);
    const uint16_t count = *countField.u16(0);

    int64_t p = kvParseNoPosition;
    status = source.hostFailureOr(kvParseFindIfdInsertPos(source, orderFlag, ifd0, kvlTagIptc, &p));
    if (!status.ok()) return status;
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
    const Block iimBlock(iim, static_cast<uint32_t>(n));
    if (uint64_t{size} + kEntrySize + static_cast<uint32_t>(n) > kMaxSeekPosition) return kNoPlace;

    // Everything from the new entry's place on moves back by one entry.
    Block tail(size - at);
    if (!tail.present()) return Code::NO_MEMORY;
    status = readAllAt(source, at, tail.view());
    countField.putU16(0, static_cast<uint16_t>(count + 1));
    if (status.ok()) status = writeAllAt(source, ifd0, countField);
    uint8_t entryBytes[kEntrySize];
    const MutableByteView entry(entryBytes, sizeof entryBytes, order);
    entry.putU16(0, kvlTagIptc);
    entry.putU16(2, tiff::Byte);
    entry.putU32(4, static_cast<uint32_t>(n));
    entry.putU32(8, static_cast<uint32_t>(h));
    if (status.ok()) status = writeAllAt(source, at, entry);
    if (status.ok()) status = writeAll(source, tail.view());
    if (status.ok()) status = kvParseShiftTiffOffsets(source, orderFlag, ifd0, at, kEntrySize);
    if (status.ok()) status = source.hostFailureOr(status);
    // The part of the shifted tail that followed the directory goes behind the IIM.
    const auto blockAt = static_cast<uint32_t>(h + kEntrySize);
    const MutableByteView behind = tail.view().sub(0, size - h);
    if (status.ok()) status = readAllAt(source, blockAt, behind);
    if (status.ok()) status = writeAllAt(source, blockAt, iimBlock.view());
    if (status.ok()) status = writeAll(source, behind);
    if (status.ok())
        status = kvParseShiftTiffOffsets(source, orderFlag, ifd0, blockAt, static_cast<int32_t>(n));
    if (status.ok()) status = source.hostFailureOr(status);
    // The entry's value field: where the IIM ended up.
    entry.putU32(8, blockAt);
    if (status.ok()) status = writeAllAt(source, uint64_t{at} + 8, entry.sub(8, 4));
    return status;
}

// A default IIM block in a new APP13 segment, placed before the first APPn
// segment with a higher number or after the last APPn segment.
Status insertIntoJpeg(ProbedFile &file) {
    Source &source = file.source;
    int64_t p = kvParseNoPosition;
    Status status = source.hostFailureOr(kvParseFindAppInsertPos(source, 0, 0xED, &p));
    if (!status.ok()) return status;
    if (p < 0) return kNoPlace;
    const auto at = static_cast<uint32_t>(p);
    uint32_t size = 0;
    status = source.size(&size);
    if (!status.ok()) return status;
    if (at > size) return kNoPlace;

    kvlAppMarkerData segment{0xFF, 0xED, 0, nullptr};
    status = kvParseBuildIimApp13(&file, nullptr, nullptr, &segment, IimSource::Default);
    if (!status.ok()) return status;
    const Block segmentBlock(segment.segment, segment.size);
    if (uint64_t{size} + segment.size > kMaxSeekPosition) return kNoPlace;
    Block tail(size - at);
    if (!tail.present()) return Code::NO_MEMORY;
    status = readAllAt(source, at, tail.view());
    if (status.ok()) status = writeAllAt(source, at, segmentBlock.view());
    if (status.ok()) status = writeAll(source, tail.view());
    return status;
}

// The IIM block of the output; one is inserted when the file has none, and
// the file, changed by the insertion, is probed again.
Status locateOrInsert(kvlStream *output, uint32_t *start, uint32_t *end) {
    Container type = Container::None;
    {
        ProbedFile file(output);
        const Status status = locateBlock(file, start, end, &type);
        if (status != kNoIim) return status;
        // Only JPEGs and TIFFs answer that they have no IIM.
        const Status inserted =
            type == Container::ExifJpeg ? insertIntoJpeg(file) : insertIntoTiff(file);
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

// Writes the head of a block made here: its datasets' lengths are little-endian.
Status writePreservedHead(Source &out) {
    uint8_t bytes[kPreservedHeadSize] = {};
    const MutableByteView head(bytes, sizeof bytes, ByteOrder::Big);
    head.copyFrom(0, kPreservedId, sizeof kPreservedId - 1);
    head.putU32(kPreservedVersionAt, kPreservedVersion);
    head.putU8(kPreservedOrderAt, 0);
    return writeAll(out, head);
}

// Reads the head of a preserved block: the order of its datasets' lengths,
// or CORRUPT for a head that is not one.
Status readPreservedHead(Source &from, ByteOrder *order) {
    uint8_t bytes[kPreservedHeadSize];
    const ByteView head(bytes, sizeof bytes, ByteOrder::Big);
    const Status status = readAll(from, bytes, sizeof bytes);
    if (!status.ok()) return status;
    const uint8_t flag = *head.u8(kPreservedOrderAt);
    if (std::memcmp(bytes, kPreservedId, sizeof kPreservedId - 1) != 0 ||
        head.u32(kPreservedVersionAt) != kPreservedVersion || flag > 1)
        return Code::CORRUPT;
    *order = byteOrderOf(flag == 1);
    return Code::OK;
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
    if (!out->allocate(static_cast<uint32_t>(total))) return Code::NO_MEMORY;
    const MutableByteView packed = out->view(ByteOrder::Little);
    uint64_t at = 0;
    for (kvlIimDataset *const *d = datasets; *d != nullptr; ++d) {
        const MutableByteView record = packed.sub(at, kDatasetHead + uint64_t{(*d)->length});
        putDatasetHead(record, (*d)->record, (*d)->dataset, (*d)->length);
        const MutableByteView data = record.from(kDatasetHead);
        data.copyFrom(0, (*d)->data, data.size());
        at += record.size();
    }
    *size = static_cast<uint32_t>(total);
    return Code::OK;
}

// Writes the datasets of a preserved block from position 20 on, each
// length checked against the bytes left in the block.
Status readPreserved(Source &preserved, uint32_t size, ByteOrder order, Source &output) {
    uint64_t position = kPreservedHeadSize;
    while (position < size) {
        uint8_t bytes[kDatasetHead];
        const ByteView head(bytes, sizeof bytes, order);
        if (position + kDatasetHead > size) return kNoPlace;
        Status status = readAll(preserved, bytes, sizeof bytes);
        if (!status.ok()) return status;
        const uint32_t length = *head.u32(2);
        if (length > size - position - kDatasetHead) return kNoPlace;
        Block record;
        status = datasetRecord(*head.u8(0), *head.u8(1), length, &record);
        if (status.ok()) status = readAll(preserved, dataOf(record));
        if (status.ok()) status = writeAll(output, record.view());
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
    result = guardedExport([&] {
        ProbedFile file(source);
        Source out(output);
        return writeFileDatasets(file, out);
    });
    result = closeStream(output, result);
    return closeStream(source, result);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseReplaceIIMInfo(kvlStream *file,
                                                                  kvlIimDataset **datasets) {
    if (!canRewrite(file) || datasets == nullptr) return kInvalid;
    kvlResult result = kvParseOpenStream(file, KVL_OPEN_READWRITE);
    if (result != 0) return result;
    result = guardedExport([&] {
        ProbedFile probed(file);
        uint32_t start = 0, end = 0;
        Status status = locateBlock(probed, &start, &end, nullptr);
        if (status.ok()) status = rewrite(probed.source, start, end, datasets);
        return status;
    });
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

    result = guardedExport([&] {
        Source from(source), to(output);
        Status status = copyWhole(from, to);
        uint32_t start = 0, end = 0;
        if (status.ok()) status = locateOrInsert(output, &start, &end);
        if (status.ok()) status = rewrite(to, start, end, datasets);
        return status;
    });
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
    Source from(kind == 1 ? stream : nullptr);
    kvlResult result;
    if (kind == 1) {
        const kvlResult opened = kvParseOpenSource(stream);
        if (opened != 0) return opened;
        Status status = from.size(&size);
        if (status.ok()) status = from.seek(0);
        if (status.ok() && size == 0) status = Code::CORRUPT;
        result = toResult(status);
    } else {
        result = guardedExport([&] {
            return packDatasets(static_cast<kvlIimDataset *const *>(source), &packed, &size);
        });
    }

    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            result = guardedExport([&] {
                Source out(output);
                Status status = writePreservedHead(out);
                if (status.ok())
                    status = kind == 1 ? copyBytes(from, out, size) : writeAll(out, packed.view());
                return status;
            });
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
    Source from(preserved);
    uint32_t size = 0;
    kv::ByteOrder order = kv::ByteOrder::Little;
    Status status = from.size(&size);
    if (status.ok() && size <= kPreservedHeadSize) status = Code::CORRUPT;
    if (status.ok()) status = from.seek(0);
    if (status.ok()) status = readPreservedHead(from, &order);
    result = toResult(status);
    if (result == 0) {
        result = kvParseOpenStream(output, KVL_OPEN_CREATE);
        if (result == 0) {
            result = guardedExport([&] {
                Source out(output);
                return readPreserved(from, size, order, out);
            });
            result = closeStream(output, result);
        }
    }
    return closeStream(preserved, result);
}
