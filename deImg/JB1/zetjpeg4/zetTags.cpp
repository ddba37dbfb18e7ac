// Tag lookup in a TIFF-style directory (TIFF 6.0: a u16 entry count, then
// 12-byte entries sorted by tag) at the start of a maker note. Everything
// the directory says is bounded by the maker note's bytes: the directory
// itself, each value's size (in 64 bits) and each value offset, which
// counts from an origin baseOffset bytes before the maker note.
#include "zetjpeg4/zetDecoder.h"

#include <cstring>

namespace kv::img::zetjpeg4 {
namespace {

// The TIFF field types with a value rule here, and the sizes of types 1 to
// 12 (SBYTE 6, SSHORT 8 and FLOAT 11 have a size but no value rule).
namespace tiff {
constexpr uint16_t Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7, SLong = 9,
                   SRational = 10, Double = 12;
} // namespace tiff
constexpr uint8_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

struct Entry {
    uint32_t at = 0; // of the entry in the maker note
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t size = 0; // count x type size
};

ZetStatus findEntry(ByteView note, uint32_t tag, Entry &entry) {
    const auto entries = note.u16(0);
    if (!entries || !note.fits(2, uint64_t{*entries} * 12)) return ZetStatus::Malformed;
    for (uint32_t i = 0; i < *entries; ++i) {
        const uint32_t at = 2 + 12 * i;
        const uint16_t entryTag = *note.u16(at);
        if (entryTag > tag) break; // the directory is sorted
        if (entryTag != tag) continue;
        entry.at = at;
        entry.type = *note.u16(at + 2);
        entry.count = *note.u32(at + 4);
        if (entry.type < tiff::Byte || entry.type > tiff::Double) return ZetStatus::Unsupported;
        entry.size = uint64_t{entry.count} * kTypeSize[entry.type];
        // A value larger than the maker note cannot lie in it.
        if (entry.size > note.size()) return ZetStatus::Malformed;
        return ZetStatus::Ok;
    }
    return ZetStatus::TagNotFound;
}

// The n bytes a value offset addresses, as a view of the maker note.
ZetStatus valueAt(ByteView note, const Entry &entry, uint32_t baseOffset, uint64_t n,
                  ByteView &value) {
    const uint32_t offset = *note.u32(entry.at + 8);
    if (offset < baseOffset) return ZetStatus::Malformed;
    value = note.sub(uint64_t{offset} - baseOffset, n);
    return value.present() ? ZetStatus::Ok : ZetStatus::Malformed;
}

ByteView noteView(const void *makerNote, uint32_t size, int32_t bigEndian) {
    return viewOf(makerNote, size, byteOrderOf(bigEndian != 0));
}

} // namespace

ZetStatus jpgRGetTagSize(const void *makerNote, uint32_t makerNoteSize, int32_t bigEndian,
                         uint32_t tag, uint32_t *size) {
    if (makerNote == nullptr || size == nullptr) return ZetStatus::InvalidDecoder;
    Entry entry;
    const ZetStatus status = findEntry(noteView(makerNote, makerNoteSize, bigEndian), tag, entry);
    if (status != ZetStatus::Ok) return status;
    *size = static_cast<uint32_t>(entry.size);
    return ZetStatus::Ok;
}

ZetStatus jpgRGetTagValue(const void *makerNote, uint32_t makerNoteSize, int32_t bigEndian,
                          uint32_t baseOffset, uint32_t tag, void *destination) {
    if (makerNote == nullptr || destination == nullptr) return ZetStatus::InvalidDecoder;
    const ByteView note = noteView(makerNote, makerNoteSize, bigEndian);
    Entry entry;
    ZetStatus status = findEntry(note, tag, entry);
    if (status != ZetStatus::Ok) return status;
    auto *out = static_cast<uint8_t *>(destination);
    const ByteView inEntry = note.sub(entry.at + 8, 4);
    ByteView value;

    switch (entry.type) {
    case tiff::Byte:
    case tiff::Ascii:
    case tiff::Undefined:
        if (entry.count <= 4) {
            value = inEntry.sub(0, entry.count);
        } else if ((status = valueAt(note, entry, baseOffset, entry.count, value)) !=
                   ZetStatus::Ok) {
            return status;
        }
        (void)value.copyTo(0, out, entry.count);
        return ZetStatus::Ok;
    case tiff::Short: {
        if (entry.count <= 2) {
            value = inEntry;
        } else if ((status = valueAt(note, entry, baseOffset, entry.size, value)) !=
                   ZetStatus::Ok) {
            return status;
        }
        for (uint32_t i = 0; i < entry.count; ++i) {
            const uint16_t v = *value.u16(2 * uint64_t{i});
            std::memcpy(out + 2 * size_t{i}, &v, 2);
        }
        return ZetStatus::Ok;
    }
    case tiff::Long:
    case tiff::SLong: {
        if (entry.count != 1) return ZetStatus::Unsupported;
        const uint32_t v = *inEntry.u32(0);
        std::memcpy(out, &v, 4);
        return ZetStatus::Ok;
    }
    case tiff::Rational:
    case tiff::SRational: {
        // One pair (numerator, denominator), whatever the count; the rest
        // of what the size query reports is zeroed.
        if (entry.count == 0) return ZetStatus::Ok;
        if ((status = valueAt(note, entry, baseOffset, 8, value)) != ZetStatus::Ok) return status;
        const uint32_t pair[2] = {*value.u32(0), *value.u32(4)};
        std::memcpy(out, pair, 8);
        std::memset(out + 8, 0, static_cast<size_t>(entry.size - 8));
        return ZetStatus::Ok;
    }
    default: return ZetStatus::Unsupported;
    }
}

} // namespace kv::img::zetjpeg4
