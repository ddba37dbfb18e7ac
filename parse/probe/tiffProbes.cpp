// TIFF-based probes. Offsets and counts come from the file: every sum is
// formed in 64 bits and bounded by the stream's size before it is used.
#include "probe/tiffProbes.h"

#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "heap/heapObject.h"
#include "io/bufReader.h"
#include "io/positionedIo.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"

#include <algorithm>
#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kTextCapacity = 31; // characters of a make or model, without the NUL

// The first number of a value held in the entry itself.
uint32_t firstInlineNumber(const kvlIfdEntryInfo &info) {
    if (info.type == TIFF_SHORT) {
        uint16_t v;
        std::memcpy(&v, &info.value, sizeof v);
        return v;
    }
    if (info.type == TIFF_LONG) return info.value;
    uint8_t b;
    std::memcpy(&b, &info.raw, 1);
    return b;
}

// The first directory as the 398-byte window shows it.
struct WindowDirectory {
    uint8_t window[kvlTiffWindowSize];
    const uint8_t *entries = nullptr;
    uint16_t count = 0;
    uint16_t bigEndian = 0;

    const uint8_t *find(uint16_t tag) const {
        return kvParseFindIfdEntry(tag, std::min(count, kvlTiffWindowEntries), bigEndian, entries);
    }
    // The entry of a tag, decoded; false when it is absent or not decodable.
    bool decode(uint16_t tag, kvlIfdEntryInfo *info) const {
        const uint8_t *entry = find(tag);
        return entry != nullptr && kvParseDecodeIfdEntry(bigEndian, entry, info) == Code::OK;
    }
};

// Reads the window at 0 and, when the first directory is not at 8, the
// window at the directory. Code::NOT_FOUND for a stream shorter than the
// window, Code::OUT_OF_RANGE for a directory whose window lies beyond it.
Status readWindowDirectory(kvlScopedBufReader &reader, WindowDirectory *d) {
    const uint32_t size = reader.size();
    if (size < kvlTiffWindowSize) return Code::NOT_FOUND;
    Status status = reader.readAt(0, kvlTiffWindowSize, d->window);
    if (status != Code::OK) return status;
    status = kvParseReadTiffHeader(d->window, &d->entries, &d->count, &d->bigEndian);
    if (status != Code::IFD0_NOT_AT_8) return status;

    const uint32_t at = kvlGetU32Order(d->window + 4, d->bigEndian != 0);
    if (uint64_t{at} + kvlTiffWindowSize > size) return Code::OUT_OF_RANGE;
    status = reader.readAt(at, kvlTiffWindowSize, d->window);
    if (status != Code::OK) return status;
    d->count = kvlGetU16Order(d->window, d->bigEndian != 0);
    d->entries = d->window + 2;
    return Code::OK;
}

// The entries of a directory read into a block of their own.
struct EntryBlock {
    EntryBlock() = default;
    EntryBlock(const EntryBlock &) = delete;
    EntryBlock &operator=(const EntryBlock &) = delete;
    ~EntryBlock() { kvlFree(entries); }
    uint8_t *entries = nullptr;
    uint16_t count = 0;
};

Status loadEntries(kvlScopedBufReader &reader, uint32_t at, bool bigEndian,
                          EntryBlock *block) {
    uint8_t countBytes[2];
    Status status = reader.readAt(at, 2, countBytes);
    if (status != Code::OK) return status;
    const uint16_t count = kvlGetU16Order(countBytes, bigEndian);
    const uint32_t bytes = kEntrySize * count;
    if (uint64_t{at} + 2 + bytes > reader.size()) return Code::BUF_PAST_END;
    block->entries = static_cast<uint8_t *>(kvlAllocUninit(bytes));
    if (block->entries == nullptr) return Code::NO_MEMORY;
    status = kvlBufRead(reader.get(), bytes, block->entries);
    if (status == Code::OK) block->count = count;
    return status;
}

// The first directory of a plain TIFF file (TR2 with its signature): the
// buffer gets the byte order and the directory's offset.
Status openFirstDirectory(kvlScopedBufReader &reader, bool tr2, kvlExifBuffer *exif,
                                 EntryBlock *block) {
    if (exif == nullptr) return Code::BAD_REQUEST;
    std::memset(exif, 0, sizeof *exif);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    uint8_t header[16];
    const uint32_t headerSize = tr2 ? 16 : 8;
    Status status = reader.readAt(0, headerSize, header);
    if (status != Code::OK) return status;
    bool bigEndian;
    if (!kvParseOrderMark(header, &bigEndian)) return Code::NOT_THIS_FORMAT;
    if (tr2 && (header[8] != 'T' || header[9] != 'R' || header[10] != 2))
        return Code::NOT_THIS_FORMAT;
    exif->bigEndian = bigEndian ? 1 : 0;
    exif->ifd0Offset = kvlGetU32Order(header + 4, bigEndian);
    return loadEntries(reader, exif->ifd0Offset, bigEndian, block);
}

Status probeExifDirectory(kvParseInternalStream *istream, kvlExifBuffer *exif, bool tr2) {
    kvlScopedBufReader reader(istream, kvlBufDefaultSize);
    EntryBlock block;
    Status status = openFirstDirectory(reader, tr2, exif, &block);
    if (status != Code::OK) return status;
    return kvParseFindIfdEntry(kvlTagExifIfd, block.count, exif->bigEndian, block.entries) !=
                   nullptr
               ? Code::OK
               : Code::NOT_FOUND;
}

// An ASCII value of the window's directory, cut to 31 characters; empty for
// another type. The reader reads out-of-line values.
Status copyText(kvlScopedBufReader &reader, const WindowDirectory &d, uint16_t tag,
                       char *out) {
    const uint8_t *entry = d.find(tag);
    if (entry == nullptr) return Code::NOT_FOUND;
    kvlIfdEntryInfo info;
    if (kvParseDecodeIfdEntry(d.bigEndian, entry, &info) != Code::OK || info.type != TIFF_ASCII)
        return Code::OK;
    char text[kTextCapacity] = {};
    const uint32_t n = std::min(info.byteCount, kTextCapacity);
    if (info.byteCount <= 4) {
        std::memcpy(text, &info.raw, n);
    } else {
        Status status = reader.readAt(info.offset, n, text);
        if (status != Code::OK) return status;
    }
    const size_t length = strnlen(text, n);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return Code::OK;
}

} // namespace

Status kvParseReadTiffHeader(const uint8_t *window, const uint8_t **entries, uint16_t *count,
                                    uint16_t *bigEndian) {
    bool big;
    if (!kvParseOrderMark(window, &big)) return Code::NOT_THIS_FORMAT;
    *bigEndian = big ? 1 : 0;
    if (kvlGetU32Order(window + 4, big) != 8) return Code::IFD0_NOT_AT_8;
    *count = kvlGetU16Order(window + 8, big);
    *entries = window + 10;
    return Code::OK;
}

const uint8_t *kvParseFindIfdEntry(uint16_t tag, uint16_t count, uint16_t bigEndian,
                                   const uint8_t *entries) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *entry = entries + kEntrySize * i;
        if (kvlGetU16Order(entry, bigEndian != 0) == tag) return entry;
    }
    return nullptr;
}

Status kvParseDecodeIfdEntry(uint16_t bigEndian, const uint8_t *entry,
                                    kvlIfdEntryInfo *info) {
    const bool big = bigEndian != 0;
    uint32_t elementSize;
    const uint16_t type = kvlGetU16Order(entry + 2, big);
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_UNDEFINED: elementSize = 1; break;
    case TIFF_SHORT: elementSize = 2; break;
    case TIFF_LONG: elementSize = 4; break;
    case TIFF_RATIONAL: elementSize = 8; break;
    default: return Code::NOT_THIS_FORMAT;
    }
    const uint64_t byteCount = uint64_t{kvlGetU32Order(entry + 4, big)} * elementSize;
    if (byteCount > 0xFFFFFFFFu) return Code::NOT_THIS_FORMAT;

    info->tag = kvlGetU16Order(entry, big);
    info->type = type;
    info->byteCount = static_cast<uint32_t>(byteCount);
    info->offset = kvlGetU32Order(entry + 8, big);
    std::memcpy(&info->raw, entry + 8, 4);
    info->value = 0;
    if (byteCount <= 4) {
        if (type == TIFF_SHORT) {
            const uint16_t shorts[2] = {kvlGetU16Order(entry + 8, big),
                                        kvlGetU16Order(entry + 10, big)};
            std::memcpy(&info->value, shorts, sizeof shorts);
        } else if (type == TIFF_LONG) {
            info->value = info->offset;
        } else {
            info->value = info->raw;
        }
    }
    return Code::OK;
}

Status kvParseProbeTiffHeap(kvParseInternalStream *istream, kvlHeapObject *heap,
                                   kvlTiffInfo *tiffInfo) {
    std::memset(heap, 0, sizeof *heap);
    kvlScopedBufReader reader(istream, kvlBufTiffProbeSize);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    WindowDirectory d;
    Status status = readWindowDirectory(reader, &d);
    // A directory too close to the end for the window is not one this probe
    // reads; the cascade goes on.
    if (status == Code::OUT_OF_RANGE) return Code::NOT_FOUND;
    if (status != Code::OK) return status;
    if (d.count > kvlTiffWindowEntries) return Code::NOT_FOUND;

    kvlTiffInfo info{};
    kvlIfdEntryInfo entry;
    for (uint16_t tag : {kvlTagImageWidth, kvlTagImageLength}) {
        if (!d.decode(tag, &entry)) continue;
        if (entry.type != TIFF_SHORT && entry.type != TIFF_LONG) return Code::NOT_THIS_FORMAT;
        const auto value =
            static_cast<uint16_t>(entry.byteCount <= 4 ? firstInlineNumber(entry) : 0);
        if (tag == kvlTagImageWidth)
            info.width = value;
        else
            info.height = value;
    }
    if (!d.decode(kvlTagPhotometric, &entry)) return Code::NOT_FOUND;
    const uint32_t photometric = entry.byteCount <= 4 ? firstInlineNumber(entry) : 0;
    if (photometric == 2) {
        info.image = 1;
        info.rgb = 1;
    } else if (photometric == 1) {
        info.image = 1;
    } else {
        return Code::NOT_THIS_FORMAT;
    }

    if (!d.decode(kvlTiffHeapTag, &entry)) return Code::NOT_FOUND;
    // The value must lie wholly inside the stream; one shorter than a heap
    // header cannot be a heap.
    const uint32_t size = reader.size();
    if (entry.byteCount >= size || uint64_t{entry.offset} + entry.byteCount > size ||
        entry.byteCount < kvlHeapHeaderSize)
        return Code::NOT_THIS_FORMAT;
    void *block = kvlAllocUninit(entry.byteCount);
    if (block == nullptr) return Code::NO_MEMORY;
    status = reader.readAt(entry.offset, entry.byteCount, block);
    if (status == Code::OK) {
        heap->block = block;
        status = kvParseHeapFromBlock(heap, "TIFP");
    }
    if (status != Code::OK) {
        kvlFree(block);
        std::memset(heap, 0, sizeof *heap);
        return status;
    }
    *tiffInfo = info;
    return Code::OK;
}

Status kvParseTiffHeapWriteBack(kvParseInternalStream *istream, const kvlHeapObject *heap) {
    if (heap == nullptr || heap->block == nullptr) return Code::BAD_REQUEST;
    kvlIfdEntryInfo entry;
    uint32_t size;
    {
        kvlScopedBufReader reader(istream, kvlBufTiffProbeSize);
        if (reader.openStatus() != Code::OK) return reader.openStatus();
        WindowDirectory d;
        Status status = readWindowDirectory(reader, &d);
        if (status != Code::OK) return status;
        const uint8_t *found = d.find(kvlTiffHeapTag);
        if (found == nullptr) return Code::NOT_FOUND;
        status = kvParseDecodeIfdEntry(d.bigEndian, found, &entry);
        if (status != Code::OK) return status;
        size = reader.size();
    }
    // The heap replaces the value in place: it must have the value's size
    // and the value must lie inside the file, or the write would run over
    // whatever follows.
    const uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    if (heapSize > kvlBlockSize(heap->block) || heapSize != entry.byteCount)
        return Code::LENGTH_MISMATCH;
    if (uint64_t{entry.offset} + entry.byteCount > size) return Code::OUT_OF_RANGE;
    return kvParseWriteAt(istream, entry.offset, heap->block, entry.byteCount);
}

Status kvParseProbeTr2(kvParseInternalStream *istream, kvlExifBuffer *exif) {
    return probeExifDirectory(istream, exif, true);
}

Status kvParseProbeExifTiff(kvParseInternalStream *istream, kvlExifBuffer *exif) {
    return probeExifDirectory(istream, exif, false);
}

Status kvParseProbeTiff16(kvParseInternalStream *istream, kvlExifBuffer *exif) {
    kvlScopedBufReader reader(istream, kvlBufDefaultSize);
    EntryBlock block;
    Status status = openFirstDirectory(reader, false, exif, &block);
    if (status != Code::OK) return status;
    const uint8_t *found =
        kvParseFindIfdEntry(kvlTagBitsPerSample, block.count, exif->bigEndian, block.entries);
    kvlIfdEntryInfo entry;
    if (found == nullptr || kvParseDecodeIfdEntry(exif->bigEndian, found, &entry) != Code::OK)
        return Code::NOT_FOUND;

    uint32_t bits;
    if (entry.byteCount <= 4) {
        bits = firstInlineNumber(entry);
    } else {
        // The values lie at the entry's offset; the first one decides.
        uint8_t first[4];
        const bool big = exif->bigEndian != 0;
        if (entry.type == TIFF_SHORT && reader.readAt(entry.offset, 2, first) == Code::OK)
            bits = kvlGetU16Order(first, big);
        else if (entry.type == TIFF_LONG && reader.readAt(entry.offset, 4, first) == Code::OK)
            bits = kvlGetU32Order(first, big);
        else if (entry.type == TIFF_BYTE && reader.readAt(entry.offset, 1, first) == Code::OK)
            bits = first[0];
        else
            return Code::NOT_FOUND;
    }
    return bits == 16 ? Code::OK : Code::NOT_FOUND;
}

Status kvParseReadEmbeddedTiff(kvParseInternalStream *istream, uint32_t offset,
                                      kvlEmbeddedTiffInfo *info) {
    kvlScopedBufReader reader(istream, kvlBufDefaultSize);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    uint8_t header[8];
    Status status = reader.readAt(offset, 4, header);
    if (status != Code::OK) return status;
    bool big;
    if (!kvParseOrderMark(header, &big)) return Code::OK;
    status = kvlBufRead(reader.get(), 4, header + 4);
    if (status != Code::OK) return status;

    // Offsets inside the structure count from its header.
    const uint64_t ifd0 = uint64_t{offset} + kvlGetU32Order(header + 4, big);
    uint8_t word[4];
    status = reader.readAt(ifd0, 2, word);
    if (status != Code::OK) return status;
    status = reader.readAt(ifd0 + 2 + uint64_t{kEntrySize} * kvlGetU16Order(word, big), 4, word);
    if (status != Code::OK) return status;
    const uint64_t ifd1 = uint64_t{offset} + kvlGetU32Order(word, big);
    if (ifd1 > 0xFFFFFFFFu) return Code::OUT_OF_RANGE;

    info->found = 1;
    info->bigEndian = big ? 1 : 0;
    info->headerOffset = offset;
    info->ifd0Offset = static_cast<uint32_t>(ifd0);
    info->ifd1Offset = static_cast<uint32_t>(ifd1);
    return Code::OK;
}

Status kvParseReadTiffMakeModel(kvParseInternalStream *istream, char *model, char *make) {
    model[0] = '\0';
    make[0] = '\0';
    kvlScopedBufReader reader(istream, kvlBufTiffProbeSize);
    if (reader.openStatus() != Code::OK) return reader.openStatus();
    WindowDirectory d;
    Status status = readWindowDirectory(reader, &d);
    if (status == Code::OK) status = copyText(reader, d, kvlTagModel, model);
    if (status == Code::OK) status = copyText(reader, d, kvlTagMake, make);
    return status;
}

namespace {

// The host's own error when one of its callbacks failed, else the result.
kvlResult hostOr(const kvParseInternalStream *istream, kvlResult result) {
    return istream->keptError != 0 ? static_cast<kvlResult>(istream->keptError) : result;
}

constexpr kvlResult kNoData = kvParseResult(PROPERTIES_UNAVAILABLE);
constexpr kvlResult kNoPlace = kvParseResult(FILE_DATA_CORRUPT);

} // namespace

kvlResult kvParseLocateTiffTag(kvParseInternalStream *istream, uint16_t tag, uint16_t /*type*/,
                               uint32_t *position, uint32_t *count) {
    kvlScopedBufReader reader(istream);
    if (reader.openStatus() != Code::OK)
        return hostOr(istream, kvParseMapStatus(reader.openStatus()));
    uint8_t header[8];
    if (reader.readAt(0, sizeof header, header) != Code::OK)
        return hostOr(istream, kvParseResult(FILE_FORMAT_UNRECOGNIZED));
    bool bigEndian;
    if (!kvParseOrderMark(header, &bigEndian)) return kvParseResult(FILE_FORMAT_UNRECOGNIZED);
    const uint32_t ifd = kvlGetU32Order(header + 4, bigEndian);
    uint8_t countBytes[2];
    if (reader.readAt(ifd, sizeof countBytes, countBytes) != Code::OK)
        return hostOr(istream, kNoPlace);
    const uint16_t entries = kvlGetU16Order(countBytes, bigEndian);
    if (uint64_t{ifd} + 2 + uint64_t{kEntrySize} * entries > reader.size()) return kNoPlace;
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t entry[kEntrySize];
        if (kvlBufRead(reader.get(), sizeof entry, entry) != Code::OK)
            return hostOr(istream, kNoPlace);
        if (kvlGetU16Order(entry, bigEndian) != tag) continue;
        kvlIfdEntryInfo info;
        if (kvParseDecodeIfdEntry(bigEndian ? 1 : 0, entry, &info) != Code::OK) return kNoData;
        *position = info.byteCount <= 4 ? ifd + 2 + kEntrySize * i + 8 : info.offset;
        *count = info.byteCount;
        return 0;
    }
    return kNoData;
}

} // namespace kv::parse
