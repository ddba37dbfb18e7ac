// TIFF-based probes. Offsets and counts come from the file: every sum is
// formed in 64 bits and bounded by the stream's size before it is used.
#include "probe/tiffProbes.h"

#include "exif/ifdWalk.h"
#include "exif/tiffTags.h"
#include "heap/heapObject.h"
#include "io/source.h"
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
    // kvParseDecodeIfdEntry leaves two host-order SHORTs side by side in value, so copying the
    // first two bytes gives the first one on any host. Big-endian bytes 00 10 00 00 become {16, 0}
    // and give 16.
    if (info.type == tiff::Short) {
        uint16_t v;
        std::memcpy(&v, &info.value, sizeof v);
        return v;
    }
    if (info.type == tiff::Long) return info.value;
    // For single-byte types the first number is the first byte as stored, so raw is read and the
    // byte order plays no part.
    uint8_t b;
    std::memcpy(&b, &info.raw, 1);
    return b;
}

// The first directory as the 398-byte window shows it: at most its first 32
// entries.
struct WindowDirectory {
    uint8_t window[kvlTiffWindowSize];
    // Points into window above, so it is usable only while this record lives and stays where it
    // is.
    ByteView entries;
    // The count the file states, which may exceed the 32 entries the window holds.
    uint16_t count = 0;
    uint16_t bigEndian = 0;

    ByteView find(uint16_t tag) const {
        // With a count of 40 only the first 32 entries are searched; a tag further back counts as
        // absent.
        return kvParseFindIfdEntry(tag, std::min(count, kvlTiffWindowEntries), entries);
    }
    // The entry of a tag, decoded; false when it is absent or not decodable.
    bool decode(uint16_t tag, kvlIfdEntryInfo *info) const {
        const ByteView entry = find(tag);
        return entry.present() && kvParseDecodeIfdEntry(entry, info).ok();
    }
};

// Reads the window at 0 and, when the first directory is not at 8, the
// window at the directory. Code::NOT_FOUND for a stream shorter than the
// window, Code::OUT_OF_RANGE for a directory whose window lies beyond it.
Status readWindowDirectory(Window &window, WindowDirectory *d) {
    const uint32_t size = window.size();
    if (size < kvlTiffWindowSize) return Code::NOT_FOUND;
    Status status = window.readAt(0, d->window, kvlTiffWindowSize);
    if (!status.ok()) return status;
    const ByteView bytes(d->window, kvlTiffWindowSize);
    status = kvParseReadTiffHeader(bytes, &d->entries, &d->count, &d->bigEndian);
    // OK ends here too: the directory at 8 is already in the window. Only IFD0_NOT_AT_8 goes on,
    // and by then the byte order has been set.
    if (status != Code::IFD0_NOT_AT_8) return status;

    const ByteOrder order = byteOrderOf(d->bigEndian != 0);
    // Must be taken out before the second read, which overwrites the same bytes that this view
    // shows.
    const uint32_t at = *bytes.withOrder(order).u32(4);
    // A full window has to fit behind the directory's start: in a stream of 1000 bytes a directory
    // at 602 passes and one at 603 does not.
    if (uint64_t{at} + kvlTiffWindowSize > size) return Code::OUT_OF_RANGE;
    status = window.readAt(at, d->window, kvlTiffWindowSize);
    if (!status.ok()) return status;
    // The window now starts at the directory itself, so the count is at 0 and the entries at 2,
    // not at 8 and 10 as behind a file header.
    d->count = *bytes.withOrder(order).u16(0);
    d->entries = bytes.from(2).withOrder(order);
    return Code::OK;
}

// The entries of a directory read into a block of their own.
struct EntryBlock {
    EntryBlock() = default;
    EntryBlock(const EntryBlock &) = delete;
    EntryBlock &operator=(const EntryBlock &) = delete;
    ~EntryBlock() { kvlFree(block); }
    ByteView entries() const { return ByteView(block, kEntrySize * count, order); }
    uint8_t *block = nullptr;
    uint16_t count = 0;
    ByteOrder order = ByteOrder::Little;
};

// Reads the count, checks that all entries fit the stream, then reads them into a block that the
// EntryBlock owns from the allocation on, also when the read fails.
Status loadEntries(Window &window, uint32_t at, bool bigEndian, EntryBlock *block) {
    uint8_t countBytes[2];
    Status status = window.readAt(at, countBytes, 2);
    if (!status.ok()) return status;
    const uint16_t count = kvlGetU16Order(countBytes, bigEndian);
    const uint32_t bytes = kEntrySize * count;
    // The 2 is the count field. A directory at 8 with 10 entries ends at 8 + 2 + 120 = 130, so the
    // stream needs at least 130 bytes. This also bounds the allocation by the stream's size.
    if (uint64_t{at} + 2 + bytes > window.size()) return Code::BUF_PAST_END;
    block->block = static_cast<uint8_t *>(kvlAllocUninit(bytes));
    if (block->block == nullptr) return Code::NO_MEMORY;
    // Continues where the count ended, so no seek is needed; a read of something else in between
    // would shift the entries.
    status = window.read(block->block, bytes);
    if (status.ok()) {
        // Set only after a full read: until then count is 0 and entries() shows none of the
        // uninitialised block.
        block->count = count;
        block->order = byteOrderOf(bigEndian);
    }
    return status;
}

// The first directory of a plain TIFF file (TR2 with its signature): the
// buffer gets the byte order and the directory's offset.
Status openFirstDirectory(Window &window, bool tr2, kvlExifBuffer *exif, EntryBlock *block) {
    if (exif == nullptr) return Code::BAD_REQUEST;
    // Cleared before the first step that can fail. When loadEntries fails later, the byte order
    // and offset stay set, but there is no block to release.
    std::memset(exif, 0, sizeof *exif);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t header[16];
    // The TR2 signature starts at offset 8, behind the plain 8-byte header, so that probe needs
    // the longer read.
    const uint32_t headerSize = tr2 ? 16 : 8;
    Status status = window.readAt(0, header, headerSize);
    if (!status.ok()) return status;
    bool bigEndian;
    if (!kvParseOrderMark(header, &bigEndian)) return Code::NOT_THIS_FORMAT;
    if (tr2 && (header[8] != 'T' || header[9] != 'R' || header[10] != 2))
        return Code::NOT_THIS_FORMAT;
    exif->bigEndian = bigEndian ? 1 : 0;
    exif->ifd0Offset = kvlGetU32Order(header + 4, bigEndian);
    return loadEntries(window, exif->ifd0Offset, bigEndian, block);
}

Status probeExifDirectory(Source &source, kvlExifBuffer *exif, bool tr2) {
    Window window(source);
    EntryBlock block;
    const Status status = openFirstDirectory(window, tr2, exif, &block);
    if (!status.ok()) return status;
    // Only the tag's presence counts; the entry is not decoded. The entries are freed on return,
    // and the caller keeps just the byte order and the directory's offset.
    return kvParseFindIfdEntry(kvlTagExifIfd, block.count, block.entries()).present()
               ? Code::OK
               : Code::NOT_FOUND;
}

// An ASCII value of the window's directory, cut to 31 characters; empty for
// another type. The reader reads out-of-line values.
Status copyText(Window &window, const WindowDirectory &d, uint16_t tag, char *out) {
    const ByteView entry = d.find(tag);
    // A missing tag is an error, whereas an entry of another type gives OK and leaves out as it
    // was, so the caller has to empty out beforehand.
    if (!entry.present()) return Code::NOT_FOUND;
    kvlIfdEntryInfo info;
    if (!kvParseDecodeIfdEntry(entry, &info).ok() || info.type != tiff::Ascii) return Code::OK;
    char text[kTextCapacity] = {};
    const uint32_t n = std::min(info.byteCount, kTextCapacity);
    // Where the text lies depends on its full length, not on the cut one. A byteCount of 40 reads
    // 31 characters at the offset; a byteCount of 3 copies 3 from the entry.
    if (info.byteCount <= 4) {
        std::memcpy(text, &info.raw, n);
    } else {
        Status status = window.readAt(info.offset, text, n);
        if (!status.ok()) return status;
    }
    // A text cut at 31 characters has no NUL within n, hence the bounded search. The stored bytes
    // "ABC" and NUL give length 3, and out needs room for 32.
    const size_t length = strnlen(text, n);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return Code::OK;
}

} // namespace

Status kvParseReadTiffHeader(ByteView window, ByteView *entries, uint16_t *count,
                             uint16_t *bigEndian) {
    bool big;
    // Ten bytes cover the order mark, the directory offset at 4 and the count at 8, so the reads
    // below always find their bytes.
    if (!window.fits(0, 10) || !kvParseOrderMark(window.data(), &big)) return Code::NOT_THIS_FORMAT;
    *bigEndian = big ? 1 : 0;
    const ByteView header = window.withOrder(byteOrderOf(big));
    // bigEndian is written before this return because readWindowDirectory needs it to follow the
    // offset to a directory elsewhere.
    if (header.u32(4) != 8u) return Code::IFD0_NOT_AT_8;
    *count = *header.u16(8);
    *entries = header.from(10);
    return Code::OK;
}

ByteView kvParseFindIfdEntry(uint16_t tag, uint32_t count, ByteView entries) {
    for (uint32_t i = 0; i < count; ++i) {
        const ByteView entry = entries.sub(uint64_t{kEntrySize} * i, kEntrySize);
        // The view may hold fewer entries than count states; the search ends at whichever runs out
        // first. Of duplicate tags the first wins.
        if (!entry.present()) break;
        if (entry.u16(0) == tag) return entry;
    }
    return {};
}

Status kvParseDecodeIfdEntry(ByteView entry, kvlIfdEntryInfo *info) {
    // The one length check for all the field reads below, which reach up to byte 11.
    if (!entry.fits(0, kEntrySize)) return Code::NOT_THIS_FORMAT;
    uint32_t elementSize;
    const uint16_t type = *entry.u16(2);
    switch (type) {
    case tiff::Byte:
    case tiff::Ascii:
    case tiff::Undefined: elementSize = 1; break;
    case tiff::Short: elementSize = 2; break;
    case tiff::Long: elementSize = 4; break;
    case tiff::Rational: elementSize = 8; break;
    default: return Code::NOT_THIS_FORMAT;
    }
    // The product needs 64 bits: 0x40000000 LONGs make 0x100000000 bytes, which would wrap to 0
    // and pass for an inline value.
    const uint64_t byteCount = uint64_t{*entry.u32(4)} * elementSize;
    if (byteCount > 0xFFFFFFFFu) return Code::NOT_THIS_FORMAT;

    // Nothing is written to info before the type and length have passed, so a failure leaves the
    // record as it was.
    info->tag = *entry.u16(0);
    info->type = type;
    info->byteCount = static_cast<uint32_t>(byteCount);
    // Filled for inline values too, where it is no position but the value's own bytes; check
    // byteCount <= 4 before using it as an offset.
    info->offset = *entry.u32(8);
    entry.copyTo(8, &info->raw, 4);
    info->value = 0;
    if (byteCount <= 4) {
        if (type == tiff::Short) {
            // Each SHORT is turned on its own. Swapping the field as one u32 would exchange the
            // two on a little-endian host, and firstInlineNumber would return the second.
            const uint16_t shorts[2] = {*entry.u16(8), *entry.u16(10)};
            std::memcpy(&info->value, shorts, sizeof shorts);
        } else if (type == tiff::Long) {
            info->value = info->offset;
        } else {
            info->value = info->raw;
        }
    }
    return Code::OK;
}

Status kvParseProbeTiffHeap(Source &source, kvlHeapObject *heap, kvlTiffInfo *tiffInfo) {
    // Makes each early return below leave a heap without a block, so there is nothing to release.
    std::memset(heap, 0, sizeof *heap);
    Window window(source, kTiffProbeWindowSize);
    if (!window.openStatus().ok()) return window.openStatus();
    WindowDirectory d;
    Status status = readWindowDirectory(window, &d);
    // A directory too close to the end for the window is not one this probe
    // reads; the cascade goes on.
    if (status == Code::OUT_OF_RANGE) return Code::NOT_FOUND;
    if (!status.ok()) return status;
    // This probe refuses a directory of more than 32 entries, while the write-back and the
    // make-and-model reader search its first 32.
    if (d.count > kvlTiffWindowEntries) return Code::NOT_FOUND;

    // Collected locally; tiffInfo is written only once the heap has been accepted.
    kvlTiffInfo info{};
    kvlIfdEntryInfo entry;
    for (uint16_t tag : {kvlTagImageWidth, kvlTagImageLength}) {
        // A missing or undecodable width or height is no error and stays 0; one of a type other
        // than SHORT or LONG ends the probe.
        if (!d.decode(tag, &entry)) continue;
        if (entry.type != tiff::Short && entry.type != tiff::Long) return Code::NOT_THIS_FORMAT;
        const auto value =
            static_cast<uint16_t>(entry.byteCount <= 4 ? firstInlineNumber(entry) : 0);
        if (tag == kvlTagImageWidth)
            info.width = value;
        else
            info.height = value;
    }
    if (!d.decode(kvlTagPhotometric, &entry)) return Code::NOT_FOUND;
    const uint32_t photometric = entry.byteCount <= 4 ? firstInlineNumber(entry) : 0;
    // Only 1 and 2 are accepted, and only 2 sets rgb. A value stored outside the entry was taken
    // as 0 above and is refused with the rest.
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
    const uint32_t size = window.size();
    // The sum is formed in 64 bits, so a high offset cannot wrap: 200 bytes at offset 1000 need a
    // stream of at least 1200. The allocation below is thereby bounded by the stream as well.
    if (entry.byteCount >= size || uint64_t{entry.offset} + entry.byteCount > size ||
        entry.byteCount < kvlHeapHeaderSize)
        return Code::NOT_THIS_FORMAT;
    void *block = kvlAllocUninit(entry.byteCount);
    if (block == nullptr) return Code::NO_MEMORY;
    status = window.readAt(entry.offset, block, entry.byteCount);
    if (status.ok()) {
        // The block has to be in place before the call, which works on the heap object. On success
        // it belongs to the caller through heap.
        heap->block = block;
        status = kvParseHeapFromBlock(heap, "TIFP");
    }
    // Covers a failed read and a refused heap alike. The block is freed here, so heap is cleared
    // again, or the caller could release it a second time.
    if (!status.ok()) {
        kvlFree(block);
        std::memset(heap, 0, sizeof *heap);
        return status;
    }
    *tiffInfo = info;
    return Code::OK;
}

Status kvParseTiffHeapWriteBack(Source &source, const kvlHeapObject *heap) {
    // Expects the heap object that kvParseProbeTiffHeap filled; the file's directory is read again
    // to find where the value belongs.
    if (heap == nullptr || heap->block == nullptr) return Code::BAD_REQUEST;
    kvlIfdEntryInfo entry;
    uint32_t size;
    {
        Window window(source, kTiffProbeWindowSize);
        if (!window.openStatus().ok()) return window.openStatus();
        WindowDirectory d;
        Status status = readWindowDirectory(window, &d);
        if (!status.ok()) return status;
        const ByteView found = d.find(kvlTiffHeapTag);
        if (!found.present()) return Code::NOT_FOUND;
        status = kvParseDecodeIfdEntry(found, &entry);
        if (!status.ok()) return status;
        // Kept outside the scope because the checks below need it after the window is gone.
        size = window.size();
    }
    // The heap replaces the value in place: it must have the value's size
    // and the value must lie inside the file, or the write would run over
    // whatever follows.
    const uint64_t heapSize = uint64_t{heap->headerLength} + heap->heapLength;
    // The first test keeps the write from reading past the heap's block. The second refuses
    // shorter heaps as well as longer ones, since the entry is not rewritten: a header of 128 and
    // a body of 500 bytes need a byteCount of 628.
    if (heapSize > kvlBlockSize(heap->block) || heapSize != entry.byteCount)
        return Code::LENGTH_MISMATCH;
    if (uint64_t{entry.offset} + entry.byteCount > size) return Code::OUT_OF_RANGE;
    return source.writeAt(entry.offset, heap->block, entry.byteCount);
}

Status kvParseProbeTr2(Source &source, kvlExifBuffer *exif) {
    return probeExifDirectory(source, exif, true);
}

Status kvParseProbeExifTiff(Source &source, kvlExifBuffer *exif) {
    // The TR2 signature is not looked at here, so a file that passes kvParseProbeTr2 passes this
    // probe too; to tell them apart, TR2 has to be tried first.
    return probeExifDirectory(source, exif, false);
}

Status kvParseProbeTiff16(Source &source, kvlExifBuffer *exif) {
    Window window(source);
    EntryBlock block;
    const Status status = openFirstDirectory(window, false, exif, &block);
    if (!status.ok()) return status;
    const ByteView found = kvParseFindIfdEntry(kvlTagBitsPerSample, block.count, block.entries());
    kvlIfdEntryInfo entry;
    if (!found.present() || !kvParseDecodeIfdEntry(found, &entry).ok()) return Code::NOT_FOUND;

    uint32_t bits;
    // One or two SHORTs fit the entry. Three samples take 3 * 2 = 6 bytes, so an RGB file has its
    // values at the offset.
    if (entry.byteCount <= 4) {
        bits = firstInlineNumber(entry);
    } else {
        // The values lie at the entry's offset; the first one decides.
        uint8_t first[4];
        const bool big = exif->bigEndian != 0;
        if (entry.type == tiff::Short && window.readAt(entry.offset, first, 2).ok())
            bits = kvlGetU16Order(first, big);
        else if (entry.type == tiff::Long && window.readAt(entry.offset, first, 4).ok())
            bits = kvlGetU32Order(first, big);
        else if (entry.type == tiff::Byte && window.readAt(entry.offset, first, 1).ok())
            bits = first[0];
        else
            return Code::NOT_FOUND;
    }
    // Later samples are not compared: 16, 8, 8 passes as well.
    return bits == 16 ? Code::OK : Code::NOT_FOUND;
}

Status kvParseReadEmbeddedTiff(Source &source, uint32_t offset, kvlEmbeddedTiffInfo *info) {
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    uint8_t header[8];
    // Only four bytes at first, so that data without an order mark ends with OK and an untouched
    // record even when fewer than eight bytes are left.
    Status status = window.readAt(offset, header, 4);
    if (!status.ok()) return status;
    bool big;
    if (!kvParseOrderMark(header, &big)) return Code::OK;
    status = window.read(header + 4, 4);
    if (!status.ok()) return status;

    // Offsets inside the structure count from its header.
    const uint64_t ifd0 = uint64_t{offset} + kvlGetU32Order(header + 4, big);
    uint8_t word[4];
    status = window.readAt(ifd0, word, 2);
    if (!status.ok()) return status;
    // The link to the next directory follows the last entry. With the header at 100 and a first
    // offset of 8, ifd0 is 108; 5 entries put the link at 108 + 2 + 60 = 170.
    status = window.readAt(ifd0 + 2 + uint64_t{kEntrySize} * kvlGetU16Order(word, big), word, 4);
    if (!status.ok()) return status;
    // A link of 0, TIFF's sign for no further directory, gives an ifd1Offset equal to
    // headerOffset, not 0.
    const uint64_t ifd1 = uint64_t{offset} + kvlGetU32Order(word, big);
    if (ifd1 > 0xFFFFFFFFu) return Code::OUT_OF_RANGE;

    // Set only after every read has succeeded, so found = 1 means that all the fields below are
    // filled.
    info->found = 1;
    info->bigEndian = big ? 1 : 0;
    info->headerOffset = offset;
    info->ifd0Offset = static_cast<uint32_t>(ifd0);
    info->ifd1Offset = static_cast<uint32_t>(ifd1);
    return Code::OK;
}

Status kvParseReadTiffMakeModel(Source &source, char *model, char *make) {
    // Both texts are emptied before anything can fail, which gives the caller valid strings on
    // errors and for entries that are not ASCII.
    model[0] = '\0';
    make[0] = '\0';
    Window window(source, kTiffProbeWindowSize);
    if (!window.openStatus().ok()) return window.openStatus();
    WindowDirectory d;
    Status status = readWindowDirectory(window, &d);
    // Model comes first: when it is missing, Make is not looked up and stays empty, while a
    // missing Make leaves the model in place.
    if (status.ok()) status = copyText(window, d, kvlTagModel, model);
    if (status.ok()) status = copyText(window, d, kvlTagMake, make);
    return status;
}

Status kvParseLocateTiffTag(Source &source, uint16_t tag, uint16_t /*type*/, uint32_t *position,
                            uint32_t *count) {
    Window window(source);
    if (!window.openStatus().ok()) return source.hostFailureOr(window.openStatus());
    uint8_t header[8];
    if (!window.readAt(0, header, sizeof header).ok())
        return source.hostFailureOr(Code::NOT_THIS_FORMAT);
    bool bigEndian;
    if (!kvParseOrderMark(header, &bigEndian)) return Code::NOT_THIS_FORMAT;
    const ByteOrder order = byteOrderOf(bigEndian);
    const uint32_t ifd = *ByteView(header, sizeof header, order).u32(4);
    uint8_t countBytes[2];
    if (!window.readAt(ifd, countBytes, sizeof countBytes).ok())
        return source.hostFailureOr(Code::CORRUPT);
    const uint16_t entries = *ByteView(countBytes, 2, order).u16(0);
    // The whole directory has to fit, even if the tag would turn up early. It also keeps the
    // 32-bit position computed below from wrapping.
    if (uint64_t{ifd} + 2 + uint64_t{kEntrySize} * entries > window.size()) return Code::CORRUPT;
    for (uint16_t i = 0; i < entries; ++i) {
        uint8_t bytes[kEntrySize];
        // Relies on the reader standing right behind the count; each pass takes exactly one entry,
        // so skipping a tag needs no seek.
        if (!window.read(bytes, sizeof bytes).ok()) return source.hostFailureOr(Code::CORRUPT);
        const ByteView entry(bytes, sizeof bytes, order);
        if (entry.u16(0) != tag) continue;
        kvlIfdEntryInfo info;
        // The first entry with the tag decides, and the search does not go on past one it cannot
        // decode. An inline value lies 8 bytes into its entry: with the directory at 8 and i = 2,
        // position is 8 + 2 + 24 + 8 = 42.
        if (!kvParseDecodeIfdEntry(entry, &info).ok()) return Code::PROPERTIES_UNAVAILABLE;
        *position = info.byteCount <= 4 ? ifd + 2 + kEntrySize * i + 8 : info.offset;
        *count = info.byteCount;
        return Code::OK;
    }
    return Code::PROPERTIES_UNAVAILABLE;
}

} // namespace kv::parse
