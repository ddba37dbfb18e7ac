// Every position, count and offset read from the file is checked against the
// stream's size in 64 bits before it is used; directories are walked once
// each, so a damaged or cyclic file ends with a status.
#include "edit/segmentEdit.h"

#include "exif/ifdWalk.h"
#include "jpeg/jpegMarkers.h"
#include "support/byteView.h"
#include "support/kvlByteOrder.h"

namespace kv::parse {

namespace {

bool isApp(uint8_t code) { return code >= jpeg::App0 && code <= jpeg::App15; }

// The segment walk of both APP searches, from `from`.
// Find: the position of the wanted segment's 0xFF. Insert: see the header.
int64_t walkAppSegments(Window &window, uint32_t from, uint8_t marker, bool insert) {
    if (!window.seekTo(from).ok()) return kvParseNoPosition;
    int64_t result = kvParseNoPosition;
    for (;;) {
        const uint32_t pairAt = window.tell();
        uint8_t pair[2];
        if (!window.read(pair, 2).ok()) return result;
        if (!insert && pair[1] == 0x00) return kvParseNoPosition;
        if (pair[0] != 0xFF) continue;
        const uint8_t code = pair[1];
        if (!insert && code == marker) return pairAt;
        if (insert && isApp(code) && code > marker) return pairAt;
        if (kvParseIsStandaloneMarker(code)) continue;

        uint16_t length; // counts itself, not the marker
        if (!window.readU16BE(&length).ok()) return result;
        const uint64_t end = uint64_t{pairAt} + 2 + length;
        if (length < 2 || end > window.size()) return result;
        if (!window.seekTo(static_cast<uint32_t>(end)).ok()) return result;
        if (insert && isApp(code)) result = static_cast<int64_t>(end);
    }
}

// Runs a search through a window over the source: the window's failure to
// open (its lack of memory; a host's failure, which also stays in the
// source) is the answer, else 0 with the position the search found.
template <class Search>
Status searchThroughWindow(Source &source, int64_t *position, Search search) {
    *position = kvParseNoPosition;
    Window window(source);
    if (!window.openStatus().ok()) return window.openStatus();
    *position = search(window);
    return Code::OK;
}

int64_t ifdInsertPosition(Window &window, uint8_t bigEndian, uint32_t ifdOffset, uint16_t tag) {
    const ByteOrder order = byteOrderOf(bigEndian != 0);
    uint8_t bytes[2];
    if (!window.readAt(ifdOffset, bytes, 2).ok()) return kvParseNoPosition;
    const uint16_t count = *ByteView(bytes, 2, order).u16(0);
    const uint64_t first = uint64_t{ifdOffset} + 2;
    if (first + 12 * uint64_t{count} > window.size()) return kvParseNoPosition;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[12];
        if (!window.read(entry, sizeof entry).ok()) return kvParseNoPosition;
        if (*ByteView(entry, sizeof entry, order).u16(0) > tag)
            return static_cast<int64_t>(first + 12 * uint64_t{i});
    }
    return static_cast<int64_t>(first + 12 * uint64_t{count});
}

// ---------------------------------------------------------------------------
// Offsets of a TIFF file.

// An offset moved by delta when it lies at or past threshold. False when the
// moved offset leaves 0..limit, the range of the field that holds it.
bool shiftOffset(uint32_t value, uint32_t threshold, int32_t delta, uint32_t limit,
                 uint32_t *moved) {
    if (value < threshold) {
        *moved = value;
        return true;
    }
    const int64_t result = int64_t{value} + delta;
    if (result < 0 || result > int64_t{limit}) return false;
    *moved = static_cast<uint32_t>(result);
    return true;
}

// What an entry's tag means to the shift.
enum class Role {
    None,        // an offset only when the value does not fit the entry
    Offset,      // the value field is an offset
    Directory,   // an offset of an IFD to walk
    MakerNote,   // an offset of the maker note, walked with the maker-note table
    OffsetArray, // SHORT or LONG offsets, each shifted (strips, free space, tiles)
};

Role ordinaryRole(uint16_t tag) {
    switch (tag) {
    case 0x8769: // Exif IFD
    case 0x8825: // GPS IFD
    case 0xA005: // interoperability IFD
        return Role::Directory;
    case 0x927C: return Role::MakerNote;
    case 0x0201: // JPEGInterchangeFormat
        return Role::Offset;
    case 0x0111: // StripOffsets
    case 0x0120: // FreeOffsets
    case 0x0144: // TileOffsets
        return Role::OffsetArray;
    default: return Role::None;
    }
}

Role makerNoteRole(uint16_t tag) {
    switch (tag) {
    case 0x0080:
    case 0x0081:
    case 0x0083:
    case 0x00D0: return Role::Offset;
    default: return Role::None;
    }
}

// Bytes of one element of a TIFF type; 0 for types unknown to TIFF, whose
// values are taken to sit in the entry.
uint32_t tiffTypeSize(uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default: return 0;
    }
}

// True when the value (the whole 32-bit count of it) is stored elsewhere.
bool valueOutOfLine(uint16_t type, uint32_t count) {
    return uint64_t{count} * tiffTypeSize(type) > 4;
}

class OffsetShifter {
public:
    OffsetShifter(Source &source, bool bigEndian, uint32_t threshold, int32_t delta, uint64_t size)
        : source_(source), bigEndian_(bigEndian), threshold_(threshold), delta_(delta),
          size_(size) {}

    Status run(uint32_t ifd0Offset) {
        if (size_ < 8) return Code::CORRUPT; // no room for a TIFF header
        uint32_t ifd0 = 0;
        if (!shift(ifd0Offset, 0xFFFFFFFFu, &ifd0)) return Code::CORRUPT;
        if (ifd0 != ifd0Offset) {
            const Status status = putWord(4, ifd0);
            if (!status.ok()) return status;
        }
        enqueue(ifd0);
        for (size_t i = 0; i < queued_; ++i) {
            const Status status = walkIfd(queue_[i], int64_t{queue_[i]} == makerNote_);
            if (!status.ok()) return status;
        }
        return Code::OK;
    }

private:
    static constexpr size_t kMaxDirectories = 32;
    static constexpr uint32_t kChunk = 512; // bytes of an offset array handled at once

    bool shift(uint32_t value, uint32_t limit, uint32_t *moved) const {
        return shiftOffset(value, threshold_, delta_, limit, moved);
    }

    Status read(uint64_t position, void *bytes, uint32_t n) {
        return source_.readAt(position, bytes, n, Code::STREAM_READ_ERROR);
    }
    Status write(uint64_t position, const void *bytes, uint32_t n) {
        return source_.writeAt(position, bytes, n, Code::STREAM_WRITE_ERROR);
    }
    Status putWord(uint64_t position, uint32_t value) {
        uint8_t word[4];
        kvlPutU32Order(word, value, bigEndian_);
        return write(position, word, 4);
    }

    // Each directory is walked once; the queue is also the visited set.
    void enqueue(uint32_t position) {
        if (position == 0 || queued_ == kMaxDirectories) return;
        for (size_t i = 0; i < queued_; ++i)
            if (queue_[i] == position) return;
        queue_[queued_++] = position;
    }

    // Shifts n elements of 2 or 4 bytes in place; *changed tells whether any moved.
    bool shiftElements(uint8_t *p, uint32_t n, uint32_t elementSize, bool *changed) const {
        *changed = false;
        for (uint32_t i = 0; i < n; ++i, p += elementSize) {
            uint32_t value =
                elementSize == 2 ? kvlGetU16Order(p, bigEndian_) : kvlGetU32Order(p, bigEndian_);
            uint32_t moved = 0;
            if (!shift(value, elementSize == 2 ? 0xFFFFu : 0xFFFFFFFFu, &moved)) return false;
            if (moved == value) continue;
            *changed = true;
            if (elementSize == 2)
                kvlPutU16Order(p, static_cast<uint16_t>(moved), bigEndian_);
            else
                kvlPutU32Order(p, moved, bigEndian_);
        }
        return true;
    }

    // Shifts every element of an offset array stored at position.
    Status shiftArray(uint64_t position, uint64_t bytes, uint32_t elementSize) {
        if (position + bytes > size_) return Code::CORRUPT;
        uint8_t chunk[kChunk];
        while (bytes != 0) {
            const uint32_t n = bytes < kChunk ? static_cast<uint32_t>(bytes) : kChunk;
            Status status = read(position, chunk, n);
            if (!status.ok()) return status;
            bool changed = false;
            if (!shiftElements(chunk, n / elementSize, elementSize, &changed)) return Code::CORRUPT;
            if (changed) {
                status = write(position, chunk, n);
                if (!status.ok()) return status;
            }
            position += n;
            bytes -= n;
        }
        return Code::OK;
    }

    // An offset array entry at `at`: inline elements are shifted in the
    // entry, an array elsewhere is moved (its offset) and its elements
    // shifted there.
    Status shiftArrayEntry(uint8_t *entry, uint64_t at, uint16_t type, uint32_t count) {
        const uint32_t elementSize = type == tiff::Short ? 2 : 4;
        const uint64_t bytes = uint64_t{count} * elementSize;
        uint8_t *field = entry + 8;
        if (bytes <= 4) {
            bool changed = false;
            if (!shiftElements(field, count, elementSize, &changed)) return Code::CORRUPT;
            return changed ? write(at + 8, field, 4) : Status(Code::OK);
        }
        const uint32_t stored = kvlGetU32Order(field, bigEndian_);
        uint32_t moved = 0;
        if (!shift(stored, 0xFFFFFFFFu, &moved)) return Code::CORRUPT;
        if (moved != stored) {
            const Status status = putWord(at + 8, moved);
            if (!status.ok()) return status;
        }
        return shiftArray(moved, bytes, elementSize);
    }

    Status walkIfd(uint32_t position, bool makerNote) {
        if (uint64_t{position} + 2 > size_) return Code::CORRUPT;
        uint8_t entry[12];
        Status status = read(position, entry, 2);
        if (!status.ok()) return status;
        const uint16_t count = kvlGetU16Order(entry, bigEndian_);
        const uint64_t entriesEnd = uint64_t{position} + 2 + 12 * uint64_t{count};
        if (entriesEnd + 4 > size_) return Code::CORRUPT;

        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t{position} + 2 + 12 * uint64_t{i};
            status = read(at, entry, 12);
            if (!status.ok()) return status;
            const uint16_t tag = kvlGetU16Order(entry, bigEndian_);
            const uint16_t type = kvlGetU16Order(entry + 2, bigEndian_);
            const uint32_t valueCount = kvlGetU32Order(entry + 4, bigEndian_);
            const Role role = makerNote ? makerNoteRole(tag) : ordinaryRole(tag);
            if (role == Role::OffsetArray && (type == tiff::Short || type == tiff::Long)) {
                status = shiftArrayEntry(entry, at, type, valueCount);
                if (!status.ok()) return status;
                continue;
            }
            if (role == Role::None && !valueOutOfLine(type, valueCount)) continue;
            const uint32_t stored = kvlGetU32Order(entry + 8, bigEndian_);
            uint32_t moved = 0;
            if (!shift(stored, 0xFFFFFFFFu, &moved)) return Code::CORRUPT;
            if (moved != stored) {
                status = putWord(at + 8, moved);
                if (!status.ok()) return status;
            }
            if (role == Role::Directory || role == Role::MakerNote) enqueue(moved);
            if (role == Role::MakerNote) makerNote_ = moved;
        }

        uint8_t next[4];
        status = read(entriesEnd, next, 4);
        if (!status.ok()) return status;
        const uint32_t stored = kvlGetU32Order(next, bigEndian_);
        if (stored == 0) return Code::OK;
        uint32_t moved = 0;
        if (!shift(stored, 0xFFFFFFFFu, &moved)) return Code::CORRUPT;
        if (moved != stored) {
            status = putWord(entriesEnd, moved);
            if (!status.ok()) return status;
        }
        enqueue(moved);
        return Code::OK;
    }

    Source &source_;
    bool bigEndian_;
    uint32_t threshold_;
    int32_t delta_;
    uint64_t size_;
    uint32_t queue_[kMaxDirectories] = {};
    size_t queued_ = 0;
    int64_t makerNote_ = -1; // position of the maker note once an ordinary IFD named it
};

} // namespace

Status kvParseFindAppSegment(Source &source, uint32_t from, uint8_t marker, int64_t *position) {
    *position = kvParseNoPosition;
    if (!isApp(marker)) return Code::OK;
    return searchThroughWindow(source, position, [&](Window &window) {
        return walkAppSegments(window, from, marker, false);
    });
}

Status kvParseFindAppInsertPos(Source &source, uint32_t from, uint8_t marker, int64_t *position) {
    *position = kvParseNoPosition;
    if (!isApp(marker)) return Code::OK;
    return searchThroughWindow(source, position, [&](Window &window) {
        return walkAppSegments(window, from, marker, true);
    });
}

Status kvParseShiftTiffOffsets(Source &source, uint8_t bigEndian, uint32_t ifd0Offset,
                               uint32_t threshold, int32_t delta) {
    uint32_t size = 0;
    const Status status = source.size(&size);
    if (!status.ok()) return status;
    return OffsetShifter(source, bigEndian != 0, threshold, delta, size).run(ifd0Offset);
}

Status kvParseFindIfdInsertPos(Source &source, uint8_t bigEndian, uint32_t ifdOffset, uint16_t tag,
                               int64_t *position) {
    return searchThroughWindow(source, position, [&](Window &window) {
        return ifdInsertPosition(window, bigEndian, ifdOffset, tag);
    });
}

} // namespace kv::parse
