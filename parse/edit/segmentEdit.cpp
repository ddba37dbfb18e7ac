// Every position, count and offset read from the file is checked against the
// stream's size in 64 bits before it is used; directories are walked once
// each, so a damaged or cyclic file ends with a status.
#include "edit/segmentEdit.h"

#include "exif/ifdWalk.h"
#include "io/status.h"
#include "jpeg/jpegMarkers.h"
#include "support/kvlByteOrder.h"
#include "support/kvlStreamCalls.h"

namespace kv::parse {

namespace {

constexpr int32_t kCode = kvParseComponentBase;
constexpr int32_t kCorrupt = static_cast<int32_t>(kvParseResult(FILE_DATA_CORRUPT));
constexpr uint64_t kMaxSeek = 0x7FFFFFFF; // the farthest a 32-bit signed seek reaches

bool readBytes(kvlStream *stream, void *buffer, uint32_t n) {
    int32_t err = 0;
    kvlStreamReadAll(stream, buffer, n, kCode, &err);
    return err == 0;
}

uint32_t tell(kvlStream *stream, int32_t *err) {
    *err = 0;
    return stream->Tell(stream->context, err);
}

void seekTo(kvlStream *stream, uint64_t position, int32_t *err) {
    if (position > kMaxSeek) {
        *err = kCode | STREAM_SEEK_ERROR;
        return;
    }
    kvlStreamSeek(stream, KVL_SEEK_SET, static_cast<int32_t>(position), err);
}

bool isApp(uint8_t code) { return code >= JPEG_APP0 && code <= JPEG_APP15; }

// The segment walk of both APP searches, from the current position.
// Find: the position of the wanted segment's 0xFF. Insert: see the header.
int64_t walkAppSegments(kvlStream *stream, uint8_t marker, bool insert) {
    if (!isApp(marker)) return kvParseNoPosition;
    int32_t err = 0;
    uint64_t position = tell(stream, &err);
    if (err != 0) return kvParseNoPosition;
    const uint64_t size = kvlStreamSize(stream, &err);
    if (err != 0) return kvParseNoPosition;

    int64_t result = kvParseNoPosition;
    for (;;) {
        uint8_t pair[2];
        if (!readBytes(stream, pair, 2)) return result;
        position += 2;
        if (!insert && pair[1] == 0x00) return kvParseNoPosition;
        if (pair[0] != 0xFF) continue;
        const uint8_t code = pair[1];
        const int64_t markerAt = static_cast<int64_t>(position - 2);
        if (!insert && code == marker) return markerAt;
        if (insert && isApp(code) && code > marker) return markerAt;
        if (kvParseIsStandaloneMarker(code)) continue;

        uint8_t field[2];
        if (!readBytes(stream, field, 2)) return result;
        position += 2;
        const uint32_t length = kvlGetU16BE(field); // counts itself, not the marker
        const uint64_t end = position - 2 + length;
        if (length < 2 || end > size) return result;
        kvlStreamSeek(stream, KVL_SEEK_CUR, static_cast<int32_t>(length - 2), &err);
        if (err != 0) return result;
        position = end;
        if (insert && isApp(code)) result = static_cast<int64_t>(end);
    }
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
    OffsetShifter(kvlStream *stream, bool bigEndian, uint32_t threshold, int32_t delta,
                  uint64_t size)
        : stream_(stream), bigEndian_(bigEndian), threshold_(threshold), delta_(delta),
          size_(size) {}

    int32_t run(uint32_t ifd0Offset) {
        if (size_ < 8) return kCorrupt; // no room for a TIFF header
        uint32_t ifd0 = 0;
        if (!shift(ifd0Offset, 0xFFFFFFFFu, &ifd0)) return kCorrupt;
        if (ifd0 != ifd0Offset) {
            uint8_t word[4];
            kvlPutU32Order(word, ifd0, bigEndian_);
            int32_t err = 0;
            seekTo(stream_, 4, &err);
            if (err == 0) kvlStreamWriteAll(stream_, word, 4, kCode, &err);
            if (err != 0) return err;
        }
        enqueue(ifd0);
        for (size_t i = 0; i < queued_; ++i) {
            int32_t err = walkIfd(queue_[i], int64_t{queue_[i]} == makerNote_);
            if (err != 0) return err;
        }
        return 0;
    }

private:
    static constexpr size_t kMaxDirectories = 32;
    static constexpr uint32_t kChunk = 512; // bytes of an offset array handled at once

    bool shift(uint32_t value, uint32_t limit, uint32_t *moved) const {
        return shiftOffset(value, threshold_, delta_, limit, moved);
    }

    // Each directory is walked once; the queue is also the visited set.
    void enqueue(uint32_t position) {
        if (position == 0 || queued_ == kMaxDirectories) return;
        for (size_t i = 0; i < queued_; ++i)
            if (queue_[i] == position) return;
        queue_[queued_++] = position;
    }

    // Rewrites the 4 bytes just read (the stream stands right after them).
    int32_t rewriteLastWord(const uint8_t *word) {
        int32_t err = 0;
        kvlStreamSeek(stream_, KVL_SEEK_CUR, -4, &err);
        if (err == 0) kvlStreamWriteAll(stream_, word, 4, kCode, &err);
        return err;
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
    int32_t shiftArray(uint64_t position, uint64_t bytes, uint32_t elementSize) {
        if (position + bytes > size_) return kCorrupt;
        uint8_t chunk[kChunk];
        while (bytes != 0) {
            const uint32_t n = bytes < kChunk ? static_cast<uint32_t>(bytes) : kChunk;
            int32_t err = 0;
            seekTo(stream_, position, &err);
            if (err == 0) kvlStreamReadAll(stream_, chunk, n, kCode, &err);
            if (err != 0) return err;
            bool changed = false;
            if (!shiftElements(chunk, n / elementSize, elementSize, &changed)) return kCorrupt;
            if (changed) {
                seekTo(stream_, position, &err);
                if (err == 0) kvlStreamWriteAll(stream_, chunk, n, kCode, &err);
                if (err != 0) return err;
            }
            position += n;
            bytes -= n;
        }
        return 0;
    }

    // An offset array entry: inline elements are shifted in the entry, an
    // array elsewhere is moved (its offset) and its elements shifted there.
    int32_t shiftArrayEntry(uint8_t *entry, uint64_t entryEnd, uint16_t type, uint32_t count) {
        const uint32_t elementSize = type == TIFF_SHORT ? 2 : 4;
        const uint64_t bytes = uint64_t{count} * elementSize;
        uint8_t *field = entry + 8;
        if (bytes <= 4) {
            bool changed = false;
            if (!shiftElements(field, count, elementSize, &changed)) return kCorrupt;
            return changed ? rewriteLastWord(field) : 0;
        }
        const uint32_t stored = kvlGetU32Order(field, bigEndian_);
        uint32_t moved = 0;
        if (!shift(stored, 0xFFFFFFFFu, &moved)) return kCorrupt;
        int32_t err = 0;
        if (moved != stored) {
            kvlPutU32Order(field, moved, bigEndian_);
            err = rewriteLastWord(field);
            if (err != 0) return err;
        }
        err = shiftArray(moved, bytes, elementSize);
        if (err == 0) seekTo(stream_, entryEnd, &err);
        return err;
    }

    int32_t walkIfd(uint32_t position, bool makerNote) {
        if (uint64_t{position} + 2 > size_) return kCorrupt;
        int32_t err = 0;
        seekTo(stream_, position, &err);
        uint8_t entry[12];
        if (err == 0) kvlStreamReadAll(stream_, entry, 2, kCode, &err);
        if (err != 0) return err;
        const uint16_t count = kvlGetU16Order(entry, bigEndian_);
        const uint64_t entriesEnd = uint64_t{position} + 2 + 12 * uint64_t{count};
        if (entriesEnd + 4 > size_) return kCorrupt;

        for (uint32_t i = 0; i < count; ++i) {
            kvlStreamReadAll(stream_, entry, 12, kCode, &err);
            if (err != 0) return err;
            const uint16_t tag = kvlGetU16Order(entry, bigEndian_);
            const uint16_t type = kvlGetU16Order(entry + 2, bigEndian_);
            const uint32_t valueCount = kvlGetU32Order(entry + 4, bigEndian_);
            const Role role = makerNote ? makerNoteRole(tag) : ordinaryRole(tag);
            if (role == Role::OffsetArray && (type == TIFF_SHORT || type == TIFF_LONG)) {
                const uint64_t entryEnd = uint64_t{position} + 2 + 12 * uint64_t{i + 1};
                err = shiftArrayEntry(entry, entryEnd, type, valueCount);
                if (err != 0) return err;
                continue;
            }
            if (role == Role::None && !valueOutOfLine(type, valueCount)) continue;
            const uint32_t stored = kvlGetU32Order(entry + 8, bigEndian_);
            uint32_t moved = 0;
            if (!shift(stored, 0xFFFFFFFFu, &moved)) return kCorrupt;
            if (moved != stored) {
                kvlPutU32Order(entry + 8, moved, bigEndian_);
                err = rewriteLastWord(entry + 8);
                if (err != 0) return err;
            }
            if (role == Role::Directory || role == Role::MakerNote) enqueue(moved);
            if (role == Role::MakerNote) makerNote_ = moved;
        }

        uint8_t next[4];
        kvlStreamReadAll(stream_, next, 4, kCode, &err);
        if (err != 0) return err;
        const uint32_t stored = kvlGetU32Order(next, bigEndian_);
        if (stored == 0) return 0;
        uint32_t moved = 0;
        if (!shift(stored, 0xFFFFFFFFu, &moved)) return kCorrupt;
        if (moved != stored) {
            kvlPutU32Order(next, moved, bigEndian_);
            err = rewriteLastWord(next);
            if (err != 0) return err;
        }
        enqueue(moved);
        return 0;
    }

    kvlStream *stream_;
    bool bigEndian_;
    uint32_t threshold_;
    int32_t delta_;
    uint64_t size_;
    uint32_t queue_[kMaxDirectories] = {};
    size_t queued_ = 0;
    int64_t makerNote_ = -1; // position of the maker note once an ordinary IFD named it
};

} // namespace

uint8_t kvParseNextMarker(kvlStream *stream) {
    uint8_t byte = 0;
    for (;;) {
        do {
            if (!readBytes(stream, &byte, 1)) return 0;
        } while (byte != 0xFF);
        do {
            if (!readBytes(stream, &byte, 1)) return 0;
        } while (byte == 0xFF);
        if (byte != 0x00) return byte; // 0xFF 0x00 is a stuffed data byte
    }
}

int64_t kvParseFindAppSegment(kvlStream *stream, uint8_t marker) {
    return walkAppSegments(stream, marker, false);
}

int64_t kvParseFindAppInsertPos(kvlStream *stream, uint8_t marker) {
    return walkAppSegments(stream, marker, true);
}

uint16_t kvParsePutU16(uint8_t bigEndian, uint16_t value, uint8_t *out) {
    kvlPutU16Order(out, value, bigEndian != 0);
    return value;
}

uint32_t kvParsePutU32(uint8_t bigEndian, uint32_t value, uint8_t *out) {
    kvlPutU32Order(out, value, bigEndian != 0);
    return value;
}

int32_t kvParseShiftTiffOffsets(kvlStream *stream, uint8_t bigEndian, uint32_t ifd0Offset,
                                uint32_t threshold, int32_t delta) {
    int32_t err = 0;
    const uint32_t size = kvlStreamSize(stream, &err);
    if (err != 0) return err;
    return OffsetShifter(stream, bigEndian != 0, threshold, delta, size).run(ifd0Offset);
}

int64_t kvParseFindIfdInsertPos(kvlStream *stream, uint8_t bigEndian, uint32_t ifdOffset,
                                uint16_t tag, int32_t *err) {
    *err = 0;
    const uint64_t size = kvlStreamSize(stream, err);
    if (*err != 0) return kvParseNoPosition;
    seekTo(stream, ifdOffset, err);
    if (*err != 0) return kvParseNoPosition;
    uint8_t entry[12];
    if (!readBytes(stream, entry, 2)) return kvParseNoPosition;
    const uint16_t count = kvlGetU16Order(entry, bigEndian != 0);
    const uint64_t first = uint64_t{ifdOffset} + 2;
    if (first + 12 * uint64_t{count} > size) return kvParseNoPosition;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readBytes(stream, entry, 12)) return kvParseNoPosition;
        if (kvlGetU16Order(entry, bigEndian != 0) > tag)
            return static_cast<int64_t>(first + 12 * uint64_t{i});
    }
    return static_cast<int64_t>(first + 12 * uint64_t{count});
}

} // namespace kv::parse
