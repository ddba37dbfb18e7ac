/*
 * Builds an Exif block from a request list in two passes over the same list. The sizing pass
 * checks the requests and adds up entries and data, and the block is allocated once from that
 * total; the writing pass then fills it level by level, recursing for sub-IFDs and looping over
 * chained IFDs. Both passes move a cursor through the list by reference, so a nested call leaves
 * it on the request that closes its level. The two must count alike: the builder compares their
 * totals and frees the block when they differ. Writing relies on zeroed memory, since zero fields
 * are skipped.
 */
#include "exif/exifWriter.h"

#include "exif/ifdWalk.h"
#include "io/exportGuard.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <cstring>

namespace kv::parse {

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kPayloadHead = 14;                          // identifier, pad, TIFF header
constexpr uint64_t kMaxTiffBytes = 0xFFFFFFFFu - kPayloadHead; // what one block can hold

// Fixed part of a level: count, entries and next-IFD word.
uint64_t levelHead(uint64_t count) { return kEntrySize * count + 6; }

// How a VALUE request of n bytes is written.
struct ValueLayout {
    uint32_t count = 0;   // count field
    uint32_t bytes = 0;   // bytes taken from dest
    uint32_t unit = 1;    // 1: bytes, 2: u16 words, 4: u32 words
    bool inEntry = false; // the bytes fill the value field
};

// Only whole values count: a rational has two 4-byte words, so n = 20 gives count 2 and 16 bytes,
// and the last 4 are dropped. Five bytes of SHORT give count 2 and 4 bytes, which fit in the
// entry. False for a type kvParseTiffElements does not know.
bool valueLayout(uint16_t type, uint32_t n, ValueLayout *v) {
    // The words of one value as the readers see them: rationals are two.
    uint32_t words, unit;
    if (!kvParseTiffElements(type, 1, &words, &unit)) return false;
    const uint32_t valueBytes = words * unit;
    v->count = n / valueBytes;
    v->bytes = v->count * valueBytes;
    v->unit = unit;
    // Rationals are at least 8 bytes, so they never land in the entry but
    // when they are empty.
    v->inEntry = v->bytes <= 4;
    return true;
}

// Host-order values from src to the chosen order at dst.
void putValues(uint8_t *dst, const uint8_t *src, const ValueLayout &v, bool bigEndian) {
    if (v.unit == 1) {
        if (v.bytes != 0) std::memcpy(dst, src, v.bytes);
    } else if (v.unit == 2) {
        for (uint32_t i = 0; i < v.bytes; i += 2) {
            uint16_t w;
            // Copied through a local because src need not be aligned for words.
            std::memcpy(&w, src + i, 2);
            kvlPutU16Order(dst + i, w, bigEndian);
        }
    } else {
        for (uint32_t i = 0; i < v.bytes; i += 4) {
            uint32_t w;
            std::memcpy(&w, src + i, 4);
            kvlPutU32Order(dst + i, w, bigEndian);
        }
    }
}

bool isClosing(uint16_t kind) {
    return kind == EXIF_REQ_END || kind == EXIF_REQ_NEXT_IFD || kind == EXIF_REQ_LEAVE;
}

// Adds up one level and, through recursion, the sub-IFDs in it. The sums are 64-bit and checked
// after each request, so they are refused long before they could wrap.
Status sizeLevel(kvlExifRequest *&cursor, uint64_t *count, uint64_t *data) {
    *count = 0;
    *data = 0;
    for (;; ++cursor) {
        kvlExifRequest &r = *cursor;
        if (isClosing(r.kind)) {
            *data += r.size; // extra bytes
            break;
        }
        switch (r.kind) {
        case EXIF_REQ_VALUE: {
            // A VALUE with tag 0 gets no entry; the writer makes the same test, or the totals
            // would differ.
            if (r.tag == 0) break;
            ValueLayout v;
            // An unsupported type is refused here, before a byte is written.
            if (!valueLayout(r.type, r.size, &v)) return Code::BAD_REQUEST;
            if (v.bytes != 0 && r.dest == 0) return Code::BAD_REQUEST;
            if (!v.inEntry) *data += v.bytes;
            ++*count;
            break;
        }
        case EXIF_REQ_LOCATE:
            // dest carries the length of the reserved area.
            if (r.dest > kMaxTiffBytes) return Code::NO_MEMORY;
            *data += r.dest;
            ++*count;
            break;
        case EXIF_REQ_ENTER: {
            ++*count;
            ++cursor;
            uint64_t subCount, subData;
            Status status = sizeLevel(cursor, &subCount, &subData);
            if (!status.ok()) return status;
            if (cursor->kind != EXIF_REQ_LEAVE) return Code::BAD_REQUEST;
            *data += subData + levelHead(subCount);
            break;
        }
        case EXIF_REQ_IGNORED: break;
        default: return Code::BAD_REQUEST;
        }
        if (*count > 0xFFFF) return Code::BAD_REQUEST;
        if (*data > kMaxTiffBytes) return Code::NO_MEMORY;
    }
    // The level's own head is added last, when the number of entries is known: 2 entries need 2 *
    // 12 + 6 = 30 bytes.
    if (*data + levelHead(*count) > kMaxTiffBytes) return Code::NO_MEMORY;
    return Code::OK;
}

} // namespace

// Both sums fit the narrower types, as sizeLevel refuses more than 65535 entries or more than
// kMaxTiffBytes. The outputs stay untouched on failure.
Status kvParseSizeIfd(kvlExifRequest *&cursor, uint16_t *count, uint32_t *dataSize) {
    uint64_t c, d;
    Status status = sizeLevel(cursor, &c, &d);
    if (!status.ok()) return status;
    *count = static_cast<uint16_t>(c);
    *dataSize = static_cast<uint32_t>(d);
    return Code::OK;
}

void kvParseWriteIfdEntry(uint8_t *entry, uint8_t bigEndian, uint16_t tag, uint16_t type,
                          uint32_t count, uint32_t value) {
    bool be = bigEndian != 0;
    kvlPutU16Order(entry, tag, be);
    kvlPutU16Order(entry + 2, type, be);
    kvlPutU32Order(entry + 4, count, be);
    // A zero value is not written, so the field keeps what it holds: zeros in a new block, which
    // putValues may then fill.
    if (value != 0) kvlPutU32Order(entry + 8, value, be);
}

Status kvParseWriteIfd(uint8_t bigEndian, kvlExifRequest *&cursor, uint32_t b, uint8_t *out,
                       uint32_t *written) {
    const bool be = bigEndian != 0;
    uint64_t total = 0;
    *written = 0;
    for (;;) {
        // The level is sized on a copy of the cursor, since the data area starts behind the last
        // entry and the entry count must be known before the first write.
        kvlExifRequest *probe = cursor;
        uint16_t count;
        uint32_t dataSize;
        Status status = kvParseSizeIfd(probe, &count, &dataSize);
        if (!status.ok()) return status;
        const uint64_t levelSize = dataSize + levelHead(count);

        kvlPutU16Order(out, count, be);
        uint8_t *entry = out + 2;
        uint8_t *data = out + levelHead(count);
        // d is the offset from the TIFF header of the byte that data points at, and the two move
        // together. With b = 8 and 2 entries they start at offset 38, and one rational written
        // there moves them to 46.
        uint64_t d = b + levelHead(count);

        for (; !isClosing(cursor->kind); ++cursor) {
            kvlExifRequest &r = *cursor;
            if (r.kind == EXIF_REQ_VALUE && r.tag != 0) {
                ValueLayout v;
                valueLayout(r.type, r.size, &v);
                const auto *src = reinterpret_cast<const uint8_t *>(r.dest);
                if (v.inEntry) {
                    kvParseWriteIfdEntry(entry, bigEndian, r.tag, r.type, v.count, 0);
                    putValues(entry + 8, src, v, be);
                } else {
                    kvParseWriteIfdEntry(entry, bigEndian, r.tag, r.type, v.count,
                                         static_cast<uint32_t>(d));
                    putValues(data, src, v, be);
                    data += v.bytes;
                    d += v.bytes;
                }
                entry += kEntrySize;
            } else if (r.kind == EXIF_REQ_LOCATE) {
                // The reserved area stays zero; the caller learns where it lies.
                uint32_t length = static_cast<uint32_t>(r.dest);
                kvParseWriteIfdEntry(entry, bigEndian, r.tag, r.type, r.size,
                                     static_cast<uint32_t>(d));
                // dest held the length and now holds the offset, so it must be set again before
                // the list is built a second time.
                r.dest = static_cast<uintptr_t>(d);
                data += length;
                d += length;
                entry += kEntrySize;
            } else if (r.kind == EXIF_REQ_ENTER) {
                // This entry is filled in after the sub-IFD, because a request size of 0 takes the
                // sub-IFD's length as the count, known only then.
                uint8_t *subEntry = entry;
                entry += kEntrySize;
                ++cursor;
                uint32_t subLength;
                status =
                    kvParseWriteIfd(bigEndian, cursor, static_cast<uint32_t>(d), data, &subLength);
                if (!status.ok()) return status;
                if (r.size == 0) r.size = subLength;
                kvParseWriteIfdEntry(subEntry, bigEndian, r.tag, r.type, r.size,
                                     static_cast<uint32_t>(d));
                data += subLength;
                d += subLength;
            }
        }

        // Extra bytes of the closing request; a footer among them learns
        // where its level lies.
        const kvlExifRequest &closing = *cursor;
        // Sizing counts closing.size even when dest is null, while nothing is written then; the
        // length checks turn that into OUT_OF_RANGE.
        if (closing.dest != 0 && closing.size != 0) {
            std::memcpy(data, reinterpret_cast<const void *>(closing.dest), closing.size);
            if (closing.size >= 8) kvlPutU32Order(data + 4, b, be);
            d += closing.size;
        }
        total += d - b;
        if (closing.kind != EXIF_REQ_NEXT_IFD) break;

        // The next-IFD word lies behind the last entry; a level that closes otherwise keeps it
        // zero, which ends the chain.
        kvlPutU32Order(out + 2 + kEntrySize * count, static_cast<uint32_t>(d), be);
        if (b + levelSize != d) return Code::OUT_OF_RANGE;
        ++cursor;
        out += d - b;
        b = static_cast<uint32_t>(d);
    }
    *written = static_cast<uint32_t>(total);
    return Code::OK;
}

Status kvParseBuildExifBlock(kvlExifRequest *list, kvlExifBuffer *out, ExifIdentifier identifier,
                             ByteOrder order) {
    const uint8_t bigEndian = order == ByteOrder::Big ? 1 : 0;
    if (list == nullptr || out == nullptr) return Code::BAD_REQUEST;
    std::memset(out, 0, sizeof *out);

    uint64_t total = 0;
    for (kvlExifRequest *cursor = list;; ++cursor) {
        uint16_t count;
        uint32_t dataSize;
        Status status = kvParseSizeIfd(cursor, &count, &dataSize);
        if (!status.ok()) return status;
        total += dataSize + levelHead(count);
        if (total > kMaxTiffBytes) return Code::NO_MEMORY;
        if (cursor->kind != EXIF_REQ_NEXT_IFD) break;
    }

    // The limit on total leaves room for the 14 bytes, so the sum fits 32 bits. A list with one
    // SHORT value gives a level of 18 bytes, a block of 32 and a tiffSize of 26.
    auto *block = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(total + kPayloadHead)));
    if (block == nullptr) return Code::NO_MEMORY;
    std::memcpy(block, identifier == ExifIdentifier::Ruza ? "RuZa" : "Exif", 5);
    const bool be = bigEndian != 0;
    block[6] = block[7] = be ? 'M' : 'I';
    kvlPutU16Order(block + 8, 42, be);
    kvlPutU32Order(block + 10, 8, be);

    kvlExifRequest *cursor = list;
    uint32_t written = 0;
    Status status = kvParseWriteIfd(bigEndian, cursor, 8, block + kPayloadHead, &written);
    if (status.ok() && written != total) status = Code::OUT_OF_RANGE;
    if (!status.ok()) {
        kvlFree(block);
        return status;
    }
    out->block = block;
    out->fileOffset = 0;
    out->tiffHeader = block + 6;
    out->tiffSize = static_cast<uint32_t>(total + kPayloadHead - 6);
    out->bigEndian = be ? 1 : 0;
    out->ifd0Offset = 8;
    return Code::OK;
}

} // namespace kv::parse

// Identifier 1 selects RuZa and any other number Exif; the block is little-endian in both cases.
extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseCreateExifProperty(kvlExifRequest *list,
                                                                      kvlExifBuffer *out,
                                                                      uint16_t identifier) {
    using namespace kv::parse;
    return guardedExport([&] {
        return toLibraryResult(kvParseBuildExifBlock(
            list, out, identifier == 1 ? ExifIdentifier::Ruza : ExifIdentifier::Exif,
            kv::ByteOrder::Little));
    });
}
